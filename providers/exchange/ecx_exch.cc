// X25519 and X448 key exchange (RFC 7748) over X-curve keys.
#include "../common/param_reader.h"
#include "../digests/digest_common.h"
#include "../prov_ctx.h"
#include "crypto/prov_util.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"
#include "crypto/ecx.h"
#include "tessarn/core_dispatch_pkey.h"

namespace {

// Both curves share one context type and one set of functions, and differ only in the key length
// fixed when the context is created. Init and set_peer go through bind, which admits a key only if
// its length matches, so an X448 key cannot enter an X25519 context. The context holds a counted
// reference on each key, and derive passes both to the shared compute function. There are no
// parameters to set or read.
struct EcxCtx {
    size_t keylen;
    ECX_KEY *key;
    ECX_KEY *peerkey;
};

// Zeroed memory leaves both keys null, which ecx_freectx and ecx_dupctx rely on for a context that
// was never initialised.
void *newctx(size_t keylen)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<EcxCtx *>(TSRN_zalloc(sizeof(EcxCtx)));
    if (c != nullptr)
        c->keylen = keylen;
    return c;
}

void *x25519_newctx(void *)
{
    // The lengths are 32 bytes for X25519 and 56 for X448.
    return newctx(X25519_KEYLEN);
}

void *x448_newctx(void *)
{
    return newctx(X448_KEYLEN);
}

// Takes a reference on a key of the context's length into *slot.
int bind(EcxCtx *c, ECX_KEY *key, ECX_KEY **slot)
{
    // The null test on c must stay first: callers pass a null slot together with a null context,
    // and slot is not touched until these tests pass.
    if (c == nullptr || key == nullptr || key->key_length != c->keylen ||
        !tsrn_ecx_key_up_ref(key)) {
        ERR_raise(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The old key goes only after the new reference is held, so binding the same key again is
    // harmless and a refused key leaves the slot unchanged.
    tsrn_ecx_key_free(*slot);
    *slot = key;
    return 1;
}

int ecx_init(void *vctx, void *vkey, const TSRN_PARAM *)
{
    if (!tsrn_prov_is_running())
        return 0;
    auto *c = static_cast<EcxCtx *>(vctx);
    // Avoids forming a member address from a null context; bind then reports the error.
    return bind(c, static_cast<ECX_KEY *>(vkey), c == nullptr ? nullptr : &c->key);
}

int ecx_set_peer(void *vctx, void *vkey)
{
    if (!tsrn_prov_is_running())
        return 0;
    auto *c = static_cast<EcxCtx *>(vctx);
    return bind(c, static_cast<ECX_KEY *>(vkey), c == nullptr ? nullptr : &c->peerkey);
}

int ecx_derive(void *vctx, unsigned char *secret, size_t *secretlen, size_t outlen)
{
    auto *c = static_cast<EcxCtx *>(vctx);
    if (!tsrn_prov_is_running() || c == nullptr)
        return 0;
    // Passes the keys on as they stand, null if init or set_peer has not run, and leaves the size
    // query and the buffer check to the compute function.
    return tsrn_ecx_compute_key(c->peerkey, c->key, c->keylen, secret, secretlen, outlen);
}

void ecx_freectx(void *vctx)
{
    auto *c = static_cast<EcxCtx *>(vctx);
    if (c == nullptr)
        return;
    tsrn_ecx_key_free(c->key);
    tsrn_ecx_key_free(c->peerkey);
    TSRN_free(c);
}

// The duplicate shares the key objects and takes its own reference on each, so either context can
// be freed first.
void *ecx_dupctx(void *vctx)
{
    const auto *src = static_cast<const EcxCtx *>(vctx);
    if (!tsrn_prov_is_running() || src == nullptr)
        return nullptr;
    auto *c = static_cast<EcxCtx *>(TSRN_zalloc(sizeof(EcxCtx)));
    if (c == nullptr)
        return nullptr;
    c->keylen = src->keylen;
    bool ok = true;
    // The pointer is stored only once its reference is held. On failure c therefore contains
    // nothing that ecx_freectx should not release.
    if (src->key != nullptr)
        ok = tsrn_ecx_key_up_ref(src->key) && (c->key = src->key) != nullptr;
    if (ok && src->peerkey != nullptr)
        ok = tsrn_ecx_key_up_ref(src->peerkey) && (c->peerkey = src->peerkey) != nullptr;
    if (!ok) {
        ERR_raise(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        ecx_freectx(c);
        return nullptr;
    }
    return c;
}

int ecx_get_ctx_params(void *, TSRN_PARAM *)
{
    return 1;
}

// Holds just the terminator, which tells callers that no parameter can be read.
const TSRN_PARAM kNone[] = {{nullptr, 0, nullptr, 0, 0}};

const TSRN_PARAM *ecx_gettable_ctx_params(void *, void *)
{
    return kNone;
}

#define FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)

}  // namespace

// The two tables differ only in the constructor, since the key length it stores is what tells the
// curves apart afterwards.
#define ECX_EXCH_FUNCTIONS(newf)                                                                   \
    {TSRN_FUNC_KEYEXCH_NEWCTX, FN(newf)}, {TSRN_FUNC_KEYEXCH_INIT, FN(ecx_init)},                  \
        {TSRN_FUNC_KEYEXCH_DERIVE, FN(ecx_derive)},                                                \
        {TSRN_FUNC_KEYEXCH_SET_PEER, FN(ecx_set_peer)},                                            \
        {TSRN_FUNC_KEYEXCH_FREECTX, FN(ecx_freectx)}, {TSRN_FUNC_KEYEXCH_DUPCTX, FN(ecx_dupctx)},  \
        {TSRN_FUNC_KEYEXCH_GET_CTX_PARAMS, FN(ecx_get_ctx_params)},                                \
        {TSRN_FUNC_KEYEXCH_GETTABLE_CTX_PARAMS, FN(ecx_gettable_ctx_params)}, {0, nullptr}

// extern gives the const tables external linkage so that the provider's algorithm rows can refer
// to them.
extern const TSRN_DISPATCH_ENTRY tsrn_x25519_keyexch_functions[] = {
    ECX_EXCH_FUNCTIONS(x25519_newctx)};
extern const TSRN_DISPATCH_ENTRY tsrn_x448_keyexch_functions[] = {ECX_EXCH_FUNCTIONS(x448_newctx)};
