// AES-128/192/256-GCM: the GCM framework bound to AES. The key setup picks
// the AES routines once per key: AES-NI with the stitched AES-NI/AVX GCM
// routine for the bulk of each update, or table-driven AES with the
// bit-sliced counter routine on SSSE3 processors. Processor-specific GHASH
// (and wider kernels) are chosen by the GCM engine itself.
#include <cstring>

#include "../digests/digest_common.h"
#include "cipher_aead_tables.h"
#include "cipher_gcm.h"
#include "cipher_common.h"
#include "crypto/aes_platform.h"
#include "crypto/gcm_wide.h"
#include "internal/cpucap.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"




namespace {

struct PROV_AES_GCM_CTX {
    PROV_GCM_CTX base;
    alignas(16) AES_KEY ks;
};

const AES_KEY *aes_key(const void *key)
{
    return static_cast<const AES_KEY *>(key);
}

// The AES routines in the GCM engine's shapes.
void table_block(const unsigned char in[16], unsigned char out[16], const void *key)
{
    AES_encrypt_block(in, out, aes_key(key));
}

void bitsliced_ctr(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                   const unsigned char ivec[16])
{
    bitsliced_aes_ctr32_encrypt(in, out, blocks, aes_key(key), ivec);
}

void aesni_ctr(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
               const unsigned char ivec[16])
{
    aesni_ctr32_crypt(in, out, blocks, aes_key(key), ivec);
}

using setkey_fn = int (*)(const unsigned char *, int, AES_KEY *);

// Runs from this length go through the stitched routine.
constexpr size_t kStitchedMin = 1280;

int aes_gcm_hw_initkey(PROV_GCM_CTX *ctx, const unsigned char *key, size_t keylen, setkey_fn setkey,
                       block128_f block, ctr128_f ctr)
{
    auto *actx = reinterpret_cast<PROV_AES_GCM_CTX *>(ctx);
    if (setkey(key, (int)(keylen * 8), &actx->ks) < 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_KEY_SETUP_FAILED);
        return 0;
    }
    tsrn_gcm_bind_key(ctx, &actx->ks, block, ctr);
    return 1;
}

void ct64_block(const unsigned char in[16], unsigned char out[16], const void *key)
{
    ct64_aes_encrypt(in, out, aes_key(key));
}

void ct64_ctr(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
              const unsigned char ivec[16])
{
    ct64_aes_ctr32_encrypt(in, out, blocks, aes_key(key), ivec);
}

// Without SSSE3 (and AES-NI) the portable bit-sliced routines.
int aes_gcm_initkey(PROV_GCM_CTX *ctx, const unsigned char *key, size_t keylen)
{
    if (!tsrn_cap_ssse3())
        return aes_gcm_hw_initkey(ctx, key, keylen, ct64_aes_set_encrypt_key, ct64_block, ct64_ctr);
    return aes_gcm_hw_initkey(ctx, key, keylen, AES_set_encrypt_key, table_block, bitsliced_ctr);
}

// Keyed with the AES-NI block function the engine recognises, so it runs
// on the 512-bit kernels where the processor has them.
int aesni_gcm_initkey(PROV_GCM_CTX *ctx, const unsigned char *key, size_t keylen)
{
    return aes_gcm_hw_initkey(ctx, key, keylen, aesni_set_encrypt_key, gcm_wide_aesni_block, aesni_ctr);
}

int engine_crypt(PROV_GCM_CTX *ctx, const unsigned char *in, unsigned char *out, size_t len)
{
    GCM128_CONTEXT *g = &ctx->gcm;
    if (ctx->ctr == nullptr)
        return ctx->enc ? CRYPTO_gcm128_encrypt(g, in, out, len) : CRYPTO_gcm128_decrypt(g, in, out, len);
    return ctx->enc ? CRYPTO_gcm128_encrypt_bulk(g, in, out, len, ctx->ctr)
                    : CRYPTO_gcm128_decrypt_bulk(g, in, out, len, ctx->ctr);
}

// With AES-NI and the AVX GHASH, whole 96-byte batches go through the
// stitched routine once the state sits at a block boundary with its
// accumulator current; the engine does the head and the rest.
int aes_gcm_cipher_update(PROV_GCM_CTX *ctx, const unsigned char *in, size_t len, unsigned char *out)
{
    GCM128_CONTEXT *g = &ctx->gcm;
    // The stitched routine works on 96-byte batches and sets up its key
    // powers on every call: below about 1.25 KiB the engine's counter mode
    // and GHASH are faster (measured), so shorter runs stay with the engine.
    if (ctx->ctr == aesni_ctr && g->funcs.ghash == ghash_blocks_avx && len >= kStitchedMin) {
        if (CRYPTO_gcm128_check_len(g, len) != 0)
            return 0;
        // Completes an open message block, or closes open associated data.
        const size_t head = (16 - g->msg_pending % 16) % 16;
        if (engine_crypt(ctx, in, out, head) != 0)
            return 0;
        in += head;
        out += head;
        len -= head;
        if (g->msg_pending != 0) { // whole blocks the engine still holds
            g->funcs.ghash(g->accumulator, g->key_table, g->pending_blocks, g->msg_pending);
            g->msg_pending = 0;
        }
        const AES_KEY *key = aes_key(g->key);
        const uint64_t done = ctx->enc
                                  ? aesni_gcm_encrypt(in, out, len, key, g->counter_block, g->accumulator)
                                  : aesni_gcm_decrypt(in, out, len, key, g->counter_block, g->accumulator);
        g->msg_len += done;
        in += done;
        out += done;
        len -= (size_t)done;
    }
    return engine_crypt(ctx, in, out, len) == 0;
}

const PROV_GCM_HW aes_gcm_portable = {
    aes_gcm_initkey, tsrn_gcm_setiv, tsrn_gcm_aad_update, aes_gcm_cipher_update,
    tsrn_gcm_cipher_final, tsrn_gcm_one_shot,
};

const PROV_GCM_HW aes_gcm_aesni = {
    aesni_gcm_initkey, tsrn_gcm_setiv, tsrn_gcm_aad_update, aes_gcm_cipher_update,
    tsrn_gcm_cipher_final, tsrn_gcm_one_shot,
};

const PROV_GCM_HW *aes_gcm_select(size_t)
{
    return tsrn_cap_aesni() ? &aes_gcm_aesni : &aes_gcm_portable;
}

void *aes_gcm_newctx(void *provctx, size_t keybits)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *ctx = static_cast<PROV_AES_GCM_CTX *>(TSRN_zalloc(sizeof(PROV_AES_GCM_CTX)));
    if (ctx != nullptr)
        tsrn_gcm_initctx(provctx, &ctx->base, keybits, aes_gcm_select(keybits));
    return ctx;
}

void aes_gcm_freectx(void *vctx)
{
    TSRN_clear_free(vctx, sizeof(PROV_AES_GCM_CTX));
}

void *aes_gcm_dupctx(void *vctx)
{
    if (!tsrn_prov_is_running() || vctx == nullptr)
        return nullptr;
    const auto *src = static_cast<const PROV_AES_GCM_CTX *>(vctx);
    auto *dst = static_cast<PROV_AES_GCM_CTX *>(TSRN_memdup(src, sizeof(*src)));
    if (dst != nullptr && dst->base.gcm.key != nullptr)
        dst->base.gcm.key = &dst->ks;
    return dst;
}

template <size_t KBITS>
void *aes_gcm_newctx_k(void *provctx)
{
    return aes_gcm_newctx(provctx, KBITS);
}

template <size_t KBITS>
int aes_gcm_get_params(TSRN_PARAM params[])
{
    return tsrn_cipher_generic_get_params(params, GCM_MODE, PROV_CIPHER_FLAG_AEAD | PROV_CIPHER_FLAG_CUSTOM_IV,
                                          KBITS, 8, 96);
}

#define AES_GCM_FUNCTIONS(kbits)                                                                  \
    {                                                                                             \
        {TSRN_FUNC_CIPHER_NEWCTX, tsrn_prov::fn(aes_gcm_newctx_k<kbits>)},                        \
        {TSRN_FUNC_CIPHER_FREECTX, tsrn_prov::fn(aes_gcm_freectx)},                               \
        {TSRN_FUNC_CIPHER_DUPCTX, tsrn_prov::fn(aes_gcm_dupctx)},                                 \
        {TSRN_FUNC_CIPHER_ENCRYPT_INIT, tsrn_prov::fn(tsrn_gcm_einit)},                           \
        {TSRN_FUNC_CIPHER_DECRYPT_INIT, tsrn_prov::fn(tsrn_gcm_dinit)},                           \
        {TSRN_FUNC_CIPHER_UPDATE, tsrn_prov::fn(tsrn_gcm_stream_update)},                         \
        {TSRN_FUNC_CIPHER_FINAL, tsrn_prov::fn(tsrn_gcm_stream_final)},                           \
        {TSRN_FUNC_CIPHER_CIPHER, tsrn_prov::fn(tsrn_gcm_cipher)},                                \
        {TSRN_FUNC_CIPHER_GET_PARAMS, tsrn_prov::fn(aes_gcm_get_params<kbits>)},                  \
        {TSRN_FUNC_CIPHER_GETTABLE_PARAMS, tsrn_prov::fn(tsrn_cipher_generic_gettable_params)},   \
        {TSRN_FUNC_CIPHER_GET_CTX_PARAMS, tsrn_prov::fn(tsrn_gcm_get_ctx_params)},                \
        {TSRN_FUNC_CIPHER_SET_CTX_PARAMS, tsrn_prov::fn(tsrn_gcm_set_ctx_params)},                \
        {TSRN_FUNC_CIPHER_GETTABLE_CTX_PARAMS, tsrn_prov::fn(tsrn_gcm_gettable_ctx_params)},      \
        {TSRN_FUNC_CIPHER_SETTABLE_CTX_PARAMS, tsrn_prov::fn(tsrn_gcm_settable_ctx_params)},      \
        {0, nullptr},                                                                             \
    }

}  // namespace

const TSRN_DISPATCH_ENTRY tsrn_aes128gcm_functions[] = AES_GCM_FUNCTIONS(128);
const TSRN_DISPATCH_ENTRY tsrn_aes192gcm_functions[] = AES_GCM_FUNCTIONS(192);
const TSRN_DISPATCH_ENTRY tsrn_aes256gcm_functions[] = AES_GCM_FUNCTIONS(256);
