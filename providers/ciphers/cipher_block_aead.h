// GCM and CCM ciphers over a 128-bit block cipher with a single key
// schedule and no bulk routine: the context lifecycle and dispatch tables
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

// The GCM data slot: through the cipher's counter-mode routine when key
// setup installed one (ctr), else block by block.
inline int tsrn_block_gcm_cipher_update(PROV_GCM_CTX *ctx, const unsigned char *in, size_t len, unsigned char *out)
{
    if (ctx->ctr != nullptr)
        return (ctx->enc ? CRYPTO_gcm128_encrypt_bulk(&ctx->gcm, in, out, len, ctx->ctr)
                         : CRYPTO_gcm128_decrypt_bulk(&ctx->gcm, in, out, len, ctx->ctr)) == 0;
    return tsrn_gcm_cipher_update(ctx, in, len, out);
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
    const TSRN_DISPATCH_ENTRY name##_functions[] = {                                              \
        {TSRN_FUNC_CIPHER_NEWCTX, tsrn_prov::fn(name##_newctx)},                                  \
        {TSRN_FUNC_CIPHER_FREECTX, tsrn_prov::fn(tsrn_block_aead_freectx<Ctx>)},                  \
        {TSRN_FUNC_CIPHER_DUPCTX, tsrn_prov::fn(tsrn_block_gcm_dupctx<Ctx>)},                     \
        {TSRN_FUNC_CIPHER_ENCRYPT_INIT, tsrn_prov::fn(tsrn_gcm_einit)},                           \
        {TSRN_FUNC_CIPHER_DECRYPT_INIT, tsrn_prov::fn(tsrn_gcm_dinit)},                           \
        {TSRN_FUNC_CIPHER_UPDATE, tsrn_prov::fn(tsrn_gcm_stream_update)},                         \
        {TSRN_FUNC_CIPHER_FINAL, tsrn_prov::fn(tsrn_gcm_stream_final)},                           \
        {TSRN_FUNC_CIPHER_CIPHER, tsrn_prov::fn(tsrn_gcm_cipher)},                                \
        {TSRN_FUNC_CIPHER_GET_PARAMS, tsrn_prov::fn(tsrn_block_aead_get_params<GCM_MODE, kbits>)}, \
        {TSRN_FUNC_CIPHER_GETTABLE_PARAMS, tsrn_prov::fn(tsrn_cipher_generic_gettable_params)},   \
        {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, tsrn_prov::fn(tsrn_gcm_get_ctx_params)},                \
        {TSRN_FUNC_CIPHER_SET_CTX_PARAMS, tsrn_prov::fn(tsrn_gcm_set_ctx_params)},                \
        {TSRN_FUNC_CIPHER_GETTABLE_CTX_PARAMS, tsrn_prov::fn(tsrn_gcm_gettable_ctx_params)},      \
        {TSRN_FUNC_CIPHER_SETTABLE_CTX_PARAMS, tsrn_prov::fn(tsrn_gcm_settable_ctx_params)},      \
        {0, nullptr},                                                                             \
    }

// Defines <name>_functions for one CCM cipher of key size kbits.
#define TSRN_BLOCK_CCM_FUNCTIONS(name, Ctx, hwexpr, kbits)                                        \
    static void *name##_newctx(void *)                                                            \
    {                                                                                             \
        return tsrn_block_ccm_newctx<Ctx>(kbits, hwexpr);                                         \
    }                                                                                             \
    const TSRN_DISPATCH_ENTRY name##_functions[] = {                                              \
        {TSRN_FUNC_CIPHER_NEWCTX, tsrn_prov::fn(name##_newctx)},                                  \
        {TSRN_FUNC_CIPHER_FREECTX, tsrn_prov::fn(tsrn_block_aead_freectx<Ctx>)},                  \
        {TSRN_FUNC_CIPHER_DUPCTX, tsrn_prov::fn(tsrn_block_ccm_dupctx<Ctx>)},                     \
        {TSRN_FUNC_CIPHER_ENCRYPT_INIT, tsrn_prov::fn(tsrn_ccm_einit)},                           \
        {TSRN_FUNC_CIPHER_DECRYPT_INIT, tsrn_prov::fn(tsrn_ccm_dinit)},                           \
        {TSRN_FUNC_CIPHER_UPDATE, tsrn_prov::fn(tsrn_ccm_stream_update)},                         \
        {TSRN_FUNC_CIPHER_FINAL, tsrn_prov::fn(tsrn_ccm_stream_final)},                           \
        {TSRN_FUNC_CIPHER_CIPHER, tsrn_prov::fn(tsrn_ccm_cipher)},                                \
        {TSRN_FUNC_CIPHER_GET_PARAMS, tsrn_prov::fn(tsrn_block_aead_get_params<CCM_MODE, kbits>)}, \
        {TSRN_FUNC_CIPHER_GETTABLE_PARAMS, tsrn_prov::fn(tsrn_cipher_generic_gettable_params)},   \
        {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, tsrn_prov::fn(tsrn_ccm_get_ctx_params)},                \
        {TSRN_FUNC_CIPHER_SET_CTX_PARAMS, tsrn_prov::fn(tsrn_ccm_set_ctx_params)},                \
        {TSRN_FUNC_CIPHER_GETTABLE_CTX_PARAMS, tsrn_prov::fn(tsrn_ccm_gettable_ctx_params)},      \
        {TSRN_FUNC_CIPHER_SETTABLE_CTX_PARAMS, tsrn_prov::fn(tsrn_ccm_settable_ctx_params)},      \
        {0, nullptr},                                                                             \
    }

#endif
