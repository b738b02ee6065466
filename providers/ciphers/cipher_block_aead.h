// GCM and CCM ciphers over a 128-bit block cipher with a single key
// schedule: the context lifecycle and dispatch tables
// shared by such families. A family's context type Ctx holds `base` (the
// PROV_GCM_CTX or PROV_CCM_CTX) first and its key schedule `ks` after it;
// the family brings its PROV_GCM_HW / PROV_CCM_HW table.
#ifndef TESSARN_PROVIDERS_CIPHERS_CIPHER_BLOCK_AEAD_H
#define TESSARN_PROVIDERS_CIPHERS_CIPHER_BLOCK_AEAD_H

#include "../digests/digest_common.h"
#include "cipher_ccm.h"
#include "cipher_common.h"
#include "cipher_gcm.h"
#include "tessarn/crypto.h"

// The fourteen entries of an AEAD cipher's dispatch table, in one order;
// the gettable algorithm parameters are the generic ones.
#define TSRN_AEAD_DISPATCH(newctx, freectx, dupctx, einit, dinit, update, final, cipher, get_params,        \
                           get_ctx_params, set_ctx_params, gettable_ctx_params, settable_ctx_params)         \
    {                                                                                                     \
        {TSRN_FUNC_CIPHER_NEWCTX, tsrn_cipher_fn(newctx)},                                                \
        {TSRN_FUNC_CIPHER_FREECTX, tsrn_cipher_fn(freectx)},                                              \
        {TSRN_FUNC_CIPHER_DUPCTX, tsrn_cipher_fn(dupctx)},                                                \
        {TSRN_FUNC_CIPHER_ENCRYPT_INIT, tsrn_cipher_fn(einit)},                                           \
        {TSRN_FUNC_CIPHER_DECRYPT_INIT, tsrn_cipher_fn(dinit)},                                           \
        {TSRN_FUNC_CIPHER_UPDATE, tsrn_cipher_fn(update)},                                                \
        {TSRN_FUNC_CIPHER_FINAL, tsrn_cipher_fn(final)},                                                  \
        {TSRN_FUNC_CIPHER_CIPHER, tsrn_cipher_fn(cipher)},                                                \
        {TSRN_FUNC_CIPHER_GET_PARAMS, tsrn_cipher_fn(get_params)},                                        \
        {TSRN_FUNC_CIPHER_GETTABLE_PARAMS, tsrn_cipher_fn(tsrn_cipher_generic_gettable_params)},          \
        {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, tsrn_cipher_fn(get_ctx_params)},                                \
        {TSRN_FUNC_CIPHER_SET_CTX_PARAMS, tsrn_cipher_fn(set_ctx_params)},                                \
        {TSRN_FUNC_CIPHER_GETTABLE_CTX_PARAMS, tsrn_cipher_fn(gettable_ctx_params)},                      \
        {TSRN_FUNC_CIPHER_SETTABLE_CTX_PARAMS, tsrn_cipher_fn(settable_ctx_params)},                      \
        {0, nullptr},                                                                                     \
    }

// Parameter descriptors of the AEAD ciphers' lists.
namespace tsrn_aead_param {
constexpr TSRN_PARAM size_param(const char *key) { return {key, TSRN_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0}; }
constexpr TSRN_PARAM octets_param(const char *key) { return {key, TSRN_PARAM_OCTET_STRING, nullptr, 0, 0}; }
inline constexpr TSRN_PARAM keylen = size_param(TSRN_CIPHER_PARAM_KEYLEN);
inline constexpr TSRN_PARAM ivlen = size_param(TSRN_CIPHER_PARAM_IVLEN);
inline constexpr TSRN_PARAM taglen = size_param(TSRN_CIPHER_PARAM_AEAD_TAGLEN);
inline constexpr TSRN_PARAM tls_aad_pad = size_param(TSRN_CIPHER_PARAM_AEAD_TLS1_AAD_PAD);
inline constexpr TSRN_PARAM iv = octets_param(TSRN_CIPHER_PARAM_IV);
inline constexpr TSRN_PARAM updated_iv = octets_param(TSRN_CIPHER_PARAM_UPDATED_IV);
inline constexpr TSRN_PARAM tag = octets_param(TSRN_CIPHER_PARAM_AEAD_TAG);
inline constexpr TSRN_PARAM tls_aad = octets_param(TSRN_CIPHER_PARAM_AEAD_TLS1_AAD);
inline constexpr TSRN_PARAM tls_iv_fixed = octets_param(TSRN_CIPHER_PARAM_AEAD_TLS1_IV_FIXED);
inline constexpr TSRN_PARAM tls_set_iv_inv = octets_param(TSRN_CIPHER_PARAM_AEAD_TLS1_SET_IV_INV);
inline constexpr TSRN_PARAM tls_get_iv_gen = octets_param(TSRN_CIPHER_PARAM_AEAD_TLS1_GET_IV_GEN);
inline constexpr TSRN_PARAM speed = {TSRN_CIPHER_PARAM_SPEED, TSRN_PARAM_UNSIGNED_INTEGER, nullptr,
                                     sizeof(unsigned int), 0};
} // namespace tsrn_aead_param

// An array that holds "tag" alone: the per-message tag read or set, which
// goes straight to its field without the general decoding.
inline bool tsrn_aead_tag_alone(const TSRN_PARAM *params)
{
    const char *k = params[0].key;
    return k != nullptr && k[0] == 't' && k[1] == 'a' && k[2] == 'g' && k[3] == '\0' && params[1].key == nullptr;
}

// A gettable or settable parameter list of the given descriptors, in the
// shape of the dispatch table's list functions.
template <const TSRN_PARAM &...P>
const TSRN_PARAM *tsrn_aead_param_list(void *, void *)
{
    static const TSRN_PARAM list[] = {P..., {nullptr, 0, nullptr, 0, 0}};
    return list;
}

template <typename Ctx>
void *tsrn_block_gcm_newctx(void *provctx, size_t kbits, const PROV_GCM_HW *hw)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *ctx = static_cast<Ctx *>(TSRN_zalloc(sizeof(Ctx)));
    if (ctx != nullptr)
        tsrn_gcm_initctx(provctx, &ctx->base, kbits, hw);
    return ctx;
}

template <typename Ctx>
void *tsrn_block_ccm_newctx(size_t kbits, const PROV_CCM_HW *hw)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *ctx = static_cast<Ctx *>(TSRN_zalloc(sizeof(Ctx)));
    if (ctx != nullptr)
        tsrn_ccm_initctx(&ctx->base, kbits, hw);
    return ctx;
}

template <typename Ctx>
void tsrn_block_aead_freectx(void *vctx)
{
    TSRN_clear_free(vctx, sizeof(Ctx));
}

// Byte copy; the copy's engine key pointer, when set, refers to its own
// schedule.
template <typename Ctx>
void *tsrn_block_gcm_dupctx(void *vctx)
{
    if (!tsrn_prov_is_running() || vctx == nullptr)
        return nullptr;
    auto *dst = static_cast<Ctx *>(TSRN_memdup(vctx, sizeof(Ctx)));
    if (dst != nullptr && dst->base.gcm.key != nullptr)
        dst->base.gcm.key = &dst->ks;
    return dst;
}

template <typename Ctx>
void *tsrn_block_ccm_dupctx(void *vctx)
{
    if (!tsrn_prov_is_running() || vctx == nullptr)
        return nullptr;
    auto *dst = static_cast<Ctx *>(TSRN_memdup(vctx, sizeof(Ctx)));
    if (dst != nullptr && dst->base.ccm_ctx.key != nullptr)
        dst->base.ccm_ctx.key = &dst->ks;
    return dst;
}

template <unsigned Mode, size_t KBITS>
int tsrn_block_aead_get_params(TSRN_PARAM params[])
{
    return tsrn_cipher_generic_get_params(params, Mode, PROV_CIPHER_FLAG_AEAD | PROV_CIPHER_FLAG_CUSTOM_IV,
                                          KBITS, 8, 96);
}

// Defines <name>_functions for one GCM cipher of key size kbits.
#define TSRN_BLOCK_GCM_FUNCTIONS(name, Ctx, hwexpr, kbits)                                        \
    static void *name##_newctx(void *provctx)                                                     \
    {                                                                                             \
        return tsrn_block_gcm_newctx<Ctx>(provctx, kbits, hwexpr);                                \
    }                                                                                             \
    const TSRN_DISPATCH_ENTRY name##_functions[] = TSRN_AEAD_DISPATCH(                            \
        name##_newctx, tsrn_block_aead_freectx<Ctx>, tsrn_block_gcm_dupctx<Ctx>, tsrn_gcm_einit,  \
        tsrn_gcm_dinit, tsrn_gcm_stream_update, tsrn_gcm_stream_final, tsrn_gcm_cipher,           \
        (tsrn_block_aead_get_params<GCM_MODE, kbits>), tsrn_gcm_get_ctx_params,                   \
        tsrn_gcm_set_ctx_params, tsrn_gcm_gettable_ctx_params, tsrn_gcm_settable_ctx_params)

// Defines <name>_functions for one CCM cipher of key size kbits.
#define TSRN_BLOCK_CCM_FUNCTIONS(name, Ctx, hwexpr, kbits)                                        \
    static void *name##_newctx(void *)                                                            \
    {                                                                                             \
        return tsrn_block_ccm_newctx<Ctx>(kbits, hwexpr);                                         \
    }                                                                                             \
    const TSRN_DISPATCH_ENTRY name##_functions[] = TSRN_AEAD_DISPATCH(                            \
        name##_newctx, tsrn_block_aead_freectx<Ctx>, tsrn_block_ccm_dupctx<Ctx>, tsrn_ccm_einit,  \
        tsrn_ccm_dinit, tsrn_ccm_stream_update, tsrn_ccm_stream_final, tsrn_ccm_cipher,           \
        (tsrn_block_aead_get_params<CCM_MODE, kbits>), tsrn_ccm_get_ctx_params,                   \
        tsrn_ccm_set_ctx_params, tsrn_ccm_gettable_ctx_params, tsrn_ccm_settable_ctx_params)

#endif
