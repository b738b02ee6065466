// AES-128/192/256-CCM: the CCM framework bound to AES. The key setup picks
// AES-NI with its CCM bulk routines, or the vector-permutation (SSSE3) or
// portable bit-sliced block function.
#include "../digests/digest_common.h"
#include "cipher_aead_tables.h"
#include "cipher_ccm.h"
#include "cipher_common.h"
#include "crypto/aes_platform.h"
#include "internal/cpucap.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

namespace {

struct PROV_AES_CCM_CTX {
    PROV_CCM_CTX base;
    alignas(16) AES_KEY ks;
};

const AES_KEY *aes_key(const void *key)
{
    return static_cast<const AES_KEY *>(key);
}

void ct64_block(const unsigned char in[16], unsigned char out[16], const void *key)
{
    ct64_aes_encrypt(in, out, aes_key(key));
}

void vperm_block(const unsigned char in[16], unsigned char out[16], const void *key)
{
    vperm_aes_encrypt(in, out, aes_key(key));
}

void aesni_block(const unsigned char in[16], unsigned char out[16], const void *key)
{
    aesni_encrypt_block(in, out, aes_key(key));
}

using setkey_fn = int (*)(const unsigned char *, int, AES_KEY *);

int aes_ccm_hw_initkey(PROV_CCM_CTX *ctx, const unsigned char *key, size_t keylen, setkey_fn setkey,
                       block128_f block, ccm128_f enc_bulk, ccm128_f dec_bulk)
{
    auto *actx = reinterpret_cast<PROV_AES_CCM_CTX *>(ctx);
    if (setkey(key, (int)(keylen * 8), &actx->ks) < 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_KEY_SETUP_FAILED);
        return 0;
    }
    tsrn_ccm_bind_key(ctx, &actx->ks, block, enc_bulk, dec_bulk);
    return 1;
}

int ccm_generic_aes_initkey(PROV_CCM_CTX *ctx, const unsigned char *key, size_t keylen)
{
    if (tsrn_cap_ssse3())
        return aes_ccm_hw_initkey(ctx, key, keylen, vperm_aes_set_encrypt_key, vperm_block, nullptr,
                                  nullptr);
    return aes_ccm_hw_initkey(ctx, key, keylen, ct64_aes_set_encrypt_key, ct64_block, nullptr, nullptr);
}

int aesni_ccm_initkey(PROV_CCM_CTX *ctx, const unsigned char *key, size_t keylen)
{
    return aes_ccm_hw_initkey(ctx, key, keylen, aesni_set_encrypt_key, aesni_block, aesni_ccm64_enc,
                              aesni_ccm64_dec);
}

const PROV_CCM_HW aes_ccm_portable = {
    ccm_generic_aes_initkey,       tsrn_ccm_generic_setiv,        tsrn_ccm_generic_setaad,
    tsrn_ccm_generic_auth_encrypt, tsrn_ccm_generic_auth_decrypt, tsrn_ccm_generic_gettag,
};

const PROV_CCM_HW aes_ccm_aesni = {
    aesni_ccm_initkey,             tsrn_ccm_generic_setiv,        tsrn_ccm_generic_setaad,
    tsrn_ccm_generic_auth_encrypt, tsrn_ccm_generic_auth_decrypt, tsrn_ccm_generic_gettag,
};

template <size_t KBITS>
void *aes_ccm_newctx(void *)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *ctx = static_cast<PROV_AES_CCM_CTX *>(TSRN_zalloc(sizeof(PROV_AES_CCM_CTX)));
    if (ctx != nullptr)
        tsrn_ccm_initctx(&ctx->base, KBITS, tsrn_cap_aesni() ? &aes_ccm_aesni : &aes_ccm_portable);
    return ctx;
}

void aes_ccm_freectx(void *vctx)
{
    TSRN_clear_free(vctx, sizeof(PROV_AES_CCM_CTX));
}

void *aes_ccm_dupctx(void *vctx)
{
    if (!tsrn_prov_is_running() || vctx == nullptr)
        return nullptr;
    const auto *src = static_cast<const PROV_AES_CCM_CTX *>(vctx);
    auto *dst = static_cast<PROV_AES_CCM_CTX *>(TSRN_memdup(src, sizeof(*src)));
    if (dst != nullptr)
        dst->base.ccm_ctx.key = &dst->ks;
    return dst;
}

template <size_t KBITS>
int aes_ccm_get_params(TSRN_PARAM params[])
{
    return tsrn_cipher_generic_get_params(params, CCM_MODE, PROV_CIPHER_FLAG_AEAD | PROV_CIPHER_FLAG_CUSTOM_IV,
                                          KBITS, 8, 96);
}

#define AES_CCM_FUNCTIONS(kbits)                                                                  \
    {                                                                                             \
        {TSRN_FUNC_CIPHER_NEWCTX, tsrn_prov::fn(aes_ccm_newctx<kbits>)},                          \
        {TSRN_FUNC_CIPHER_FREECTX, tsrn_prov::fn(aes_ccm_freectx)},                               \
        {TSRN_FUNC_CIPHER_DUPCTX, tsrn_prov::fn(aes_ccm_dupctx)},                                 \
        {TSRN_FUNC_CIPHER_ENCRYPT_INIT, tsrn_prov::fn(tsrn_ccm_einit)},                           \
        {TSRN_FUNC_CIPHER_DECRYPT_INIT, tsrn_prov::fn(tsrn_ccm_dinit)},                           \
        {TSRN_FUNC_CIPHER_UPDATE, tsrn_prov::fn(tsrn_ccm_stream_update)},                         \
        {TSRN_FUNC_CIPHER_FINAL, tsrn_prov::fn(tsrn_ccm_stream_final)},                           \
        {TSRN_FUNC_CIPHER_CIPHER, tsrn_prov::fn(tsrn_ccm_cipher)},                                \
        {TSRN_FUNC_CIPHER_GET_PARAMS, tsrn_prov::fn(aes_ccm_get_params<kbits>)},                  \
        {TSRN_FUNC_CIPHER_GETTABLE_PARAMS, tsrn_prov::fn(tsrn_cipher_generic_gettable_params)},   \
        {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, tsrn_prov::fn(tsrn_ccm_get_ctx_params)},                \
        {TSRN_FUNC_CIPHER_SET_CTX_PARAMS, tsrn_prov::fn(tsrn_ccm_set_ctx_params)},                \
        {TSRN_FUNC_CIPHER_GETTABLE_CTX_PARAMS, tsrn_prov::fn(tsrn_ccm_gettable_ctx_params)},      \
        {TSRN_FUNC_CIPHER_SETTABLE_CTX_PARAMS, tsrn_prov::fn(tsrn_ccm_settable_ctx_params)},      \
        {0, nullptr},                                                                             \
    }

}  // namespace

const TSRN_DISPATCH_ENTRY tsrn_aes128ccm_functions[] = AES_CCM_FUNCTIONS(128);
const TSRN_DISPATCH_ENTRY tsrn_aes192ccm_functions[] = AES_CCM_FUNCTIONS(192);
const TSRN_DISPATCH_ENTRY tsrn_aes256ccm_functions[] = AES_CCM_FUNCTIONS(256);
