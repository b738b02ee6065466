// The SM4 ciphers of the default provider: ECB, CBC, CTR, OFB and CFB on
// the generic cipher framework, and GCM and CCM on their frameworks. One
// key schedule serves both directions; decryption applies the round keys
// in reverse order. CTR and GCM take a counter-mode routine that works on
// four blocks side by side. There is no SM4-instruction path: the
// toolchain has no intrinsics for those instructions, so the portable
// routines always run.
#include <cstring>

#include "cipher_block_aead.h"
#include "cipher_block_tables.h"
#include "crypto/sm4.h"

namespace {

struct PROV_SM4_CTX {
    PROV_CIPHER_GENERIC_CTX base;
    SM4_KEY ks;
};

struct PROV_SM4_GCM_CTX {
    PROV_GCM_CTX base;
    SM4_KEY ks;
};

struct PROV_SM4_CCM_CTX {
    PROV_CCM_CTX base;
    SM4_KEY ks;
};

void sm4_enc_block(const unsigned char in[16], unsigned char out[16], const void *key)
{
    tsrn_sm4_encrypt(in, out, static_cast<const SM4_KEY *>(key));
}

void sm4_dec_block(const unsigned char in[16], unsigned char out[16], const void *key)
{
    tsrn_sm4_decrypt(in, out, static_cast<const SM4_KEY *>(key));
}

int cipher_hw_sm4_initkey(PROV_CIPHER_GENERIC_CTX *ctx, const unsigned char *key, size_t)
{
    auto *sctx = reinterpret_cast<PROV_SM4_CTX *>(ctx);
    ctx->ks = &sctx->ks;
    tsrn_sm4_set_key(key, &sctx->ks);
    const bool inverse = !ctx->enc && (ctx->mode == PROV_CIPHER_MODE_ECB || ctx->mode == PROV_CIPHER_MODE_CBC);
    ctx->block = inverse ? sm4_dec_block : sm4_enc_block;
    ctx->stream.ctr = ctx->mode == PROV_CIPHER_MODE_CTR ? tsrn_sm4_ctr32_encrypt_blocks : nullptr;
    return 1;
}

void cipher_hw_sm4_copyctx(PROV_CIPHER_GENERIC_CTX *dst, const PROV_CIPHER_GENERIC_CTX *src)
{
    auto *d = reinterpret_cast<PROV_SM4_CTX *>(dst);
    std::memcpy(d, src, sizeof(*d));
    d->base.ks = &d->ks;
}

#define SM4_HW(mode, op) const PROV_CIPHER_HW sm4_##mode = {cipher_hw_sm4_initkey, op, cipher_hw_sm4_copyctx};

SM4_HW(ecb, tsrn_cipher_hw_generic_ecb)
SM4_HW(cbc, tsrn_cipher_hw_generic_cbc)
SM4_HW(ctr, tsrn_cipher_hw_generic_ctr)
SM4_HW(ofb128, tsrn_cipher_hw_generic_ofb128)
SM4_HW(cfb128, tsrn_cipher_hw_generic_cfb128)

#undef SM4_HW

int sm4_gcm_initkey(PROV_GCM_CTX *ctx, const unsigned char *key, size_t)
{
    auto *sctx = reinterpret_cast<PROV_SM4_GCM_CTX *>(ctx);
    tsrn_sm4_set_key(key, &sctx->ks);
    tsrn_gcm_bind_key(ctx, &sctx->ks, sm4_enc_block, tsrn_sm4_ctr32_encrypt_blocks);
    return 1;
}

int sm4_ccm_initkey(PROV_CCM_CTX *ctx, const unsigned char *key, size_t)
{
    auto *sctx = reinterpret_cast<PROV_SM4_CCM_CTX *>(ctx);
    tsrn_sm4_set_key(key, &sctx->ks);
    tsrn_ccm_bind_key(ctx, &sctx->ks, sm4_enc_block, nullptr, nullptr);
    return 1;
}

const PROV_GCM_HW sm4_gcm = {sm4_gcm_initkey};

const PROV_CCM_HW sm4_ccm = {
    sm4_ccm_initkey,               tsrn_ccm_generic_setiv,        tsrn_ccm_generic_setaad,
    tsrn_ccm_generic_auth_encrypt, tsrn_ccm_generic_auth_decrypt, tsrn_ccm_generic_gettag,
};

}  // namespace

// Mode tables; the key length is not used.
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_sm4_ecb(size_t) { return &sm4_ecb; }
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_sm4_cbc(size_t) { return &sm4_cbc; }
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_sm4_ctr(size_t) { return &sm4_ctr; }
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_sm4_ofb128(size_t) { return &sm4_ofb128; }
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_sm4_cfb128(size_t) { return &sm4_cfb128; }
const PROV_GCM_HW *tsrn_prov_sm4_hw_gcm(size_t) { return &sm4_gcm; }
const PROV_CCM_HW *tsrn_prov_sm4_hw_ccm(size_t) { return &sm4_ccm; }

TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_sm4128ecb, PROV_SM4_CTX, tsrn_prov_cipher_hw_sm4_ecb(128), PROV_CIPHER_MODE_ECB,
                              0, 128, 128, 0, block);
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_sm4128cbc, PROV_SM4_CTX, tsrn_prov_cipher_hw_sm4_cbc(128), PROV_CIPHER_MODE_CBC,
                              0, 128, 128, 128, block);
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_sm4128ctr, PROV_SM4_CTX, tsrn_prov_cipher_hw_sm4_ctr(128), PROV_CIPHER_MODE_CTR,
                              0, 128, 8, 128, stream);
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_sm4128ofb128, PROV_SM4_CTX, tsrn_prov_cipher_hw_sm4_ofb128(128),
                              PROV_CIPHER_MODE_OFB, 0, 128, 8, 128, stream);
TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_sm4128cfb128, PROV_SM4_CTX, tsrn_prov_cipher_hw_sm4_cfb128(128),
                              PROV_CIPHER_MODE_CFB, 0, 128, 8, 128, stream);
TSRN_BLOCK_GCM_FUNCTIONS(tsrn_sm4128gcm, PROV_SM4_GCM_CTX, tsrn_prov_sm4_hw_gcm(128), 128);
TSRN_BLOCK_CCM_FUNCTIONS(tsrn_sm4128ccm, PROV_SM4_CCM_CTX, tsrn_prov_sm4_hw_ccm(128), 128);
