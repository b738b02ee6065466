// MAC keys through the signature interface: HMAC, SipHash, Poly1305 and
// CMAC as digest-sign operations whose signature is the MAC.
#include <cstring>

#include "../keymgmt/mac_legacy_kmgmt.h"
#include "sig_common.h"
#include "tessarn/crypto.h"
#include "tessarn/evp.h"

namespace {

using tsrn_sig::libctx_of;

// Joins a MAC key to a running EVP_MAC computation. Creation fetches the MAC named by the table
// row, init loads key and parameters, updates feed data and final writes the MAC as the signature.
// The tables offer no verify entries, so checking a MAC means computing it again and comparing.
struct MacSigCtx {
    TSRN_LIB_CTX *libctx;
    // Private copy of the property query, freed with the context.
    char *propq;
    // A counted reference, null until the first init that brings a key.
    PROV_MAC_KEY *key;
    EVP_MAC_CTX *mac_ctx;
};

MacSigCtx *cast(void *v)
{
    return static_cast<MacSigCtx *>(v);
}

// Also cleans up contexts that were only partly built in mac_newctx and mac_dupctx. Both start
// from zeroed memory, so a member not yet set is null and the release calls must accept that.
void mac_freectx(void *vctx)
{
    MacSigCtx *c = cast(vctx);
    TSRN_free(c->propq);
    EVP_MAC_CTX_free(c->mac_ctx);
    tsrn_mac_key_free(c->key);
    TSRN_free(c);
}

void *mac_newctx(void *provctx, const char *propq, const char *macname)
{
    auto *c = static_cast<MacSigCtx *>(TSRN_zalloc(sizeof(MacSigCtx)));
    if (c == nullptr)
        return nullptr;
    c->libctx = libctx_of(provctx);
    if (!tsrn_sig::dup_propq(propq, &c->propq)) {
        // Nothing else is owned at this point, so freeing the bare context is enough.
        TSRN_free(c);
        return nullptr;
    }
    // A fetch failure and a context failure end in the same null mac_ctx and share one exit. The
    // fetched EVP_MAC can be released at once because the MAC context keeps its own reference.
    EVP_MAC *mac = EVP_MAC_fetch(c->libctx, macname, propq);
    c->mac_ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
    EVP_MAC_free(mac);
    if (c->mac_ctx == nullptr) {
        mac_freectx(c);
        return nullptr;
    }
    return c;
}

// Starts or restarts a MAC. A key is optional on a restart: with a null vkey the key from the
// earlier init is used again.
int mac_digest_sign_init(void *vctx, const char *mdname, void *vkey, const TSRN_PARAM params[])
{
    MacSigCtx *c = cast(vctx);
    if (c == nullptr)
        return 0;
    auto *key = static_cast<PROV_MAC_KEY *>(vkey);
    if (key != nullptr) {
        // The new reference comes first, so passing the key already held does not free it in
        // between.
        if (!tsrn_mac_key_up_ref(key))
            return 0;
        tsrn_mac_key_free(c->key);
        c->key = key;
    } else if (c->key == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_NO_KEY_SET);
        return 0;
    }
    // Only a key that carries a cipher yields a name, as a CMAC key does; otherwise null is passed
    // on.
    const char *ciphername =
        c->key->cipher.cipher != nullptr ? EVP_CIPHER_get0_name(c->key->cipher.cipher) : nullptr;
    // Cipher, digest and properties must be set on the MAC context before EVP_MAC_init, which
    // needs them to process the key.
    if (!tsrn_prov_set_macctx(c->mac_ctx, ciphername, mdname, c->key->properties, params))
        return 0;
    return EVP_MAC_init(c->mac_ctx, c->key->priv_key, c->key->priv_key_len, nullptr);
}

// Data goes straight into the MAC computation, so a message may arrive in pieces of any size
// without being buffered here.
int mac_digest_sign_update(void *vctx, const unsigned char *data, size_t len)
{
    MacSigCtx *c = cast(vctx);
    if (c == nullptr || c->mac_ctx == nullptr)
        return 0;
    return EVP_MAC_update(c->mac_ctx, data, len);
}

int mac_digest_sign_final(void *vctx, unsigned char *mac, size_t *maclen, size_t macsize)
{
    MacSigCtx *c = cast(vctx);
    if (c == nullptr || c->mac_ctx == nullptr)
        return 0;
    // Buffer, length pointer and buffer size pass through unchanged, so size queries and the check
    // for a short buffer are left to EVP_MAC_final.
    return EVP_MAC_final(c->mac_ctx, mac, maclen, macsize);
}

// Copies a context in the middle of a computation. The key is shared by reference, but the MAC
// state is duplicated, so both contexts can continue with different data.
void *mac_dupctx(void *vctx)
{
    const MacSigCtx *src = cast(vctx);
    auto *d = static_cast<MacSigCtx *>(TSRN_zalloc(sizeof(MacSigCtx)));
    if (d == nullptr)
        return nullptr;
    d->libctx = src->libctx;
    bool ok = tsrn_sig::dup_propq(src->propq, &d->propq);
    // d->key is assigned only after the reference is obtained. If that fails it stays null, and
    // mac_freectx does not release a reference the copy never had.
    if (ok && src->key != nullptr) {
        ok = tsrn_mac_key_up_ref(src->key) != 0;
        if (ok)
            d->key = src->key;
    }
    if (ok && src->mac_ctx != nullptr) {
        d->mac_ctx = EVP_MAC_CTX_dup(src->mac_ctx);
        ok = d->mac_ctx != nullptr;
    }
    // One exit for each failed step: ok stops the later steps, and mac_freectx releases whatever
    // was already copied.
    if (!ok) {
        mac_freectx(d);
        return nullptr;
    }
    return d;
}

int mac_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    MacSigCtx *c = cast(vctx);
    return EVP_MAC_CTX_set_params(c->mac_ctx, params);
}

// Asks the MAC itself what can be set, so the answer follows the row's algorithm. The MAC is
// fetched just for this question, and a failed fetch gives null.
const TSRN_PARAM *mac_settable(void *provctx, const char *macname)
{
    EVP_MAC *mac = EVP_MAC_fetch(libctx_of(provctx), macname, nullptr);
    if (mac == nullptr)
        return nullptr;
    const TSRN_PARAM *list = EVP_MAC_settable_ctx_params(mac);
    EVP_MAC_free(mac);
    return list;
}

// There is nothing to read back: the parameters are left untouched and the call succeeds for a
// non-null context.
int mac_get_ctx_params(void *vctx, TSRN_PARAM[])
{
    return vctx != nullptr ? 1 : 0;
}

const TSRN_PARAM *mac_gettable_ctx_params(void *, void *)
{
    static const TSRN_PARAM none[] = {tsrn_sig::p_end()};
    return none;
}

// The per-row entries: the MAC fetched and listed under the row's name.
template <const char *Name>
void *row_newctx(void *provctx, const char *propq)
{
    return mac_newctx(provctx, propq, Name);
}

// This entry is called without a useful signature context, so the MAC is looked up through the
// provider context in the second argument.
template <const char *Name>
const TSRN_PARAM *row_settable(void *, void *provctx)
{
    return mac_settable(provctx, Name);
}

// Named arrays and not literals, because a string literal cannot be a template argument and each
// row passes its name that way.
constexpr char kHmac[] = "HMAC";
constexpr char kSiphash[] = "SIPHASH";
constexpr char kPoly1305[] = "POLY1305";
constexpr char kCmac[] = "CMAC";

}  // namespace

#define TSRN_MAC_SIG_TABLE(Name)                                                                   \
    {                                                                                              \
        TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_NEWCTX, row_newctx<Name>),                                 \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DIGEST_SIGN_INIT, mac_digest_sign_init),               \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DIGEST_SIGN_UPDATE, mac_digest_sign_update),           \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DIGEST_SIGN_FINAL, mac_digest_sign_final),             \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_FREECTX, mac_freectx),                                 \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_DUPCTX, mac_dupctx),                                   \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SET_CTX_PARAMS, mac_set_ctx_params),                   \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_SETTABLE_CTX_PARAMS, row_settable<Name>),              \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_GET_CTX_PARAMS, mac_get_ctx_params),                   \
            TSRN_SIG_FN(TSRN_FUNC_SIGNATURE_GETTABLE_CTX_PARAMS, mac_gettable_ctx_params),         \
            {0, nullptr},                                                                          \
    }

// The rows differ in the MAC name alone, which reaches the new-context and settable-parameter
// entries; the remaining functions are shared.
extern const TSRN_DISPATCH_ENTRY tsrn_hmac_signature_functions[] = TSRN_MAC_SIG_TABLE(kHmac);
extern const TSRN_DISPATCH_ENTRY tsrn_siphash_signature_functions[] = TSRN_MAC_SIG_TABLE(kSiphash);
extern const TSRN_DISPATCH_ENTRY tsrn_poly1305_signature_functions[] =
    TSRN_MAC_SIG_TABLE(kPoly1305);
extern const TSRN_DISPATCH_ENTRY tsrn_cmac_signature_functions[] = TSRN_MAC_SIG_TABLE(kCmac);
