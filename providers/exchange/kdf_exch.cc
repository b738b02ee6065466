// TLS1-PRF, HKDF and scrypt offered as key exchange: the exchange holds a
// context of the named KDF, forwards every parameter to it and derives
// through it. The key is a parameter-less KDF key.
#include "../common/param_reader.h"
#include "../digests/digest_common.h"
#include "crypto/prov_util.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"
#include "../prov_ctx.h"
#include "../keymgmt/mac_legacy_kmgmt.h"
#include "tessarn/core_dispatch_pkey.h"

namespace {

// The exchange is a thin shell around an EVP_KDF_CTX: creation fetches the KDF by name, parameters
// pass straight through to it, and derive asks it for the output. One set of functions serves the
// three KDFs, with small constructors and templates supplying the name. Init stores a counted
// reference on the key, but the derived bytes come from the KDF context alone, so all inputs must
// arrive as parameters. No peer key is involved.
struct KdfExchCtx {
    void *provctx;
    EVP_KDF_CTX *kdfctx;
    PROV_KDF_KEY *kdfdata;
};

void *newctx(void *provctx, const char *kdfname)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<KdfExchCtx *>(TSRN_zalloc(sizeof(KdfExchCtx)));
    if (c == nullptr)
        return nullptr;
    c->provctx = provctx;
    EVP_KDF *kdf = EVP_KDF_fetch(tsrn_prov::libctx_of(provctx), kdfname, nullptr);
    if (kdf != nullptr)
        c->kdfctx = EVP_KDF_CTX_new(kdf);
    // The KDF context keeps its own reference to the algorithm, so the fetched one is dropped here
    // on success and failure alike; freeing null does nothing.
    EVP_KDF_free(kdf);
    // Covers a failed fetch and a failed context creation together, as kdfctx is still null from
    // the zeroed allocation in both cases. Every context that leaves newctx thus has a usable
    // kdfctx, and the other functions do not test it.
    if (c->kdfctx == nullptr) {
        TSRN_free(c);
        return nullptr;
    }
    return c;
}

void *tls1_prf_newctx(void *provctx)
{
    return newctx(provctx, "TLS1-PRF");
}

void *hkdf_newctx(void *provctx)
{
    return newctx(provctx, "HKDF");
}

void *scrypt_newctx(void *provctx)
{
    return newctx(provctx, "SCRYPT");
}

// References the new key before dropping the old one, so the same key may be given again.
// Parameters are added to those already in the KDF context; nothing is reset first.
int kdf_init(void *vctx, void *vkdf, const TSRN_PARAM params[])
{
    auto *c = static_cast<KdfExchCtx *>(vctx);
    auto *key = static_cast<PROV_KDF_KEY *>(vkdf);
    if (!tsrn_prov_is_running() || c == nullptr || key == nullptr || !tsrn_kdf_key_up_ref(key))
        return 0;
    tsrn_kdf_key_free(c->kdfdata);
    c->kdfdata = key;
    return EVP_KDF_CTX_set_params(c->kdfctx, params);
}

int kdf_derive(void *vctx, unsigned char *secret, size_t *secretlen, size_t outlen)
{
    auto *c = static_cast<KdfExchCtx *>(vctx);
    if (!tsrn_prov_is_running() || c == nullptr || secretlen == nullptr)
        return 0;
    // SIZE_MAX means that the KDF can produce any length, and a size query hands that value to the
    // caller unchanged.
    const size_t size = EVP_KDF_CTX_get_kdf_size(c->kdfctx);
    if (secret == nullptr) {
        *secretlen = size;
        return 1;
    }
    // With a free-length KDF, outlen is the number of bytes to derive, not just the room
    // available. With a fixed size of 32, outlen 64 writes 32 bytes and reports 32, while outlen
    // 16 fails.
    size_t len = outlen;
    if (size != SIZE_MAX) {
        if (outlen < size) {
            ERR_raise(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
            return 0;
        }
        len = size;
    }
    if (EVP_KDF_derive(c->kdfctx, secret, len, nullptr) <= 0)
        return 0;
    *secretlen = len;
    return 1;
}

void kdf_freectx(void *vctx)
{
    auto *c = static_cast<KdfExchCtx *>(vctx);
    if (c == nullptr)
        return;
    EVP_KDF_CTX_free(c->kdfctx);
    tsrn_kdf_key_free(c->kdfdata);
    TSRN_free(c);
}

// Copies the KDF context with the parameters set so far, then shares the key through a new
// reference. The two can afterwards be configured and freed independently.
void *kdf_dupctx(void *vctx)
{
    const auto *src = static_cast<const KdfExchCtx *>(vctx);
    if (!tsrn_prov_is_running() || src == nullptr)
        return nullptr;
    auto *c = static_cast<KdfExchCtx *>(TSRN_zalloc(sizeof(KdfExchCtx)));
    if (c == nullptr)
        return nullptr;
    c->provctx = src->provctx;
    if ((c->kdfctx = EVP_KDF_CTX_dup(src->kdfctx)) == nullptr) {
        TSRN_free(c);
        return nullptr;
    }
    // The key is optional, since a context may be duplicated before kdf_init has run.
    if (src->kdfdata != nullptr) {
        if (!tsrn_kdf_key_up_ref(src->kdfdata)) {
            EVP_KDF_CTX_free(c->kdfctx);
            TSRN_free(c);
            return nullptr;
        }
        c->kdfdata = src->kdfdata;
    }
    return c;
}

int kdf_set_ctx_params(void *vctx, const TSRN_PARAM params[])
{
    auto *c = static_cast<KdfExchCtx *>(vctx);
    return c == nullptr ? 0 : EVP_KDF_CTX_set_params(c->kdfctx, params);
}

int kdf_get_ctx_params(void *vctx, TSRN_PARAM params[])
{
    auto *c = static_cast<KdfExchCtx *>(vctx);
    return c == nullptr ? 0 : EVP_KDF_CTX_get_params(c->kdfctx, params);
}

// The named KDF's own list (settable or gettable).
const TSRN_PARAM *kdf_list(void *provctx, const char *kdfname, bool settable)
{
    EVP_KDF *kdf = EVP_KDF_fetch(tsrn_prov::libctx_of(provctx), kdfname, nullptr);
    if (kdf == nullptr)
        return nullptr;
    // The list comes from the KDF itself, so the exchange advertises exactly what
    // kdf_set_ctx_params and kdf_get_ctx_params can forward.
    const TSRN_PARAM *list =
        settable ? EVP_KDF_settable_ctx_params(kdf) : EVP_KDF_gettable_ctx_params(kdf);
    EVP_KDF_free(kdf);
    return list;
}

// The dispatch signature has no place for a KDF name, so the name is a template argument and each
// KDF gets a function of its own.
template <const char *Name> const TSRN_PARAM *settable(void *, void *provctx)
{
    return kdf_list(provctx, Name, true);
}

template <const char *Name> const TSRN_PARAM *gettable(void *, void *provctx)
{
    return kdf_list(provctx, Name, false);
}

// Named arrays are needed because a string literal cannot be a template argument. They must match
// the names used by the constructors above, or the lists would describe a different KDF from the
// one that runs.
constexpr char kTls1Prf[] = "TLS1-PRF";
constexpr char kHkdf[] = "HKDF";
constexpr char kScrypt[] = "SCRYPT";

#define FN(f) reinterpret_cast<TSRN_FUNC_PTR>(f)

}  // namespace

// newf and name must belong to the same KDF: the first decides what is derived, the second which
// parameters are listed.
#define KDF_EXCH_FUNCTIONS(newf, name)                                                             \
    {TSRN_FUNC_KEYEXCH_NEWCTX, FN(newf)}, {TSRN_FUNC_KEYEXCH_INIT, FN(kdf_init)},                  \
        {TSRN_FUNC_KEYEXCH_DERIVE, FN(kdf_derive)},                                                \
        {TSRN_FUNC_KEYEXCH_FREECTX, FN(kdf_freectx)}, {TSRN_FUNC_KEYEXCH_DUPCTX, FN(kdf_dupctx)},  \
        {TSRN_FUNC_KEYEXCH_SET_CTX_PARAMS, FN(kdf_set_ctx_params)},                                \
        {TSRN_FUNC_KEYEXCH_GET_CTX_PARAMS, FN(kdf_get_ctx_params)},                                \
        {TSRN_FUNC_KEYEXCH_SETTABLE_CTX_PARAMS, FN(settable<name>)},                               \
        {TSRN_FUNC_KEYEXCH_GETTABLE_CTX_PARAMS, FN(gettable<name>)}, {0, nullptr}

// extern is required for the const tables to be visible outside this file, where the algorithm
// rows refer to them.
extern const TSRN_DISPATCH_ENTRY tsrn_tls1_prf_keyexch_functions[] = {
    KDF_EXCH_FUNCTIONS(tls1_prf_newctx, kTls1Prf)};
extern const TSRN_DISPATCH_ENTRY tsrn_hkdf_keyexch_functions[] = {
    KDF_EXCH_FUNCTIONS(hkdf_newctx, kHkdf)};
extern const TSRN_DISPATCH_ENTRY tsrn_scrypt_keyexch_functions[] = {
    KDF_EXCH_FUNCTIONS(scrypt_newctx, kScrypt)};
