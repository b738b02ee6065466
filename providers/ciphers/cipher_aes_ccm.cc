// AES-128/192/256-CCM: the CCM framework bound to AES. The key setup picks
// AES-NI with its CCM bulk routines, or the vector-permutation (SSSE3) or
// portable bit-sliced block function.
#include "../digests/digest_common.h"
#include "cipher_aead_tables.h"
#include "cipher_block_aead.h"
#include "crypto/aes_platform.h"
#include "internal/cpucap.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

namespace {

// Binds AES key schedules to the shared CCM code. The dispatch macros at the bottom receive this
// context type and a hardware table picked by aes_ccm_hw; the table's first entry expands the key
// into ks and binds it with a block function and optional bulk routines, while its other entries
// are the generic CCM steps. base must stay the first member, because the key setup casts a
// pointer to it back to the whole context.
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
    // keylen is in bytes and the setup routines take bits, so 16 becomes 128. A negative result is
    // a failure, and nothing is bound then.
    if (setkey(key, (int)(keylen * 8), &actx->ks) < 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_KEY_SETUP_FAILED);
        return 0;
    }
    tsrn_ccm_bind_key(ctx, &actx->ks, block, enc_bulk, dec_bulk);
    return 1;
}

int ccm_generic_aes_initkey(PROV_CCM_CTX *ctx, const unsigned char *key, size_t keylen)
{
    // Each branch takes key setup and block function from one family, since the block function
    // must understand the schedule layout in ks. Null bulk routines leave only the block function.
    if (tsrn_cap_ssse3())
        return aes_ccm_hw_initkey(ctx, key, keylen, vperm_aes_set_encrypt_key, vperm_block, nullptr,
                                  nullptr);
    return aes_ccm_hw_initkey(ctx, key, keylen, ct64_aes_set_encrypt_key, ct64_block, nullptr, nullptr);
}

int aesni_ccm_initkey(PROV_CCM_CTX *ctx, const unsigned char *key, size_t keylen)
{
    // CCM runs AES forwards in both directions, so the decrypting bulk routine also uses the
    // encryption schedule.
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

const PROV_CCM_HW *aes_ccm_hw()
{
    return tsrn_cap_aesni() ? &aes_ccm_aesni : &aes_ccm_portable;
}

}  // namespace

TSRN_BLOCK_CCM_FUNCTIONS(tsrn_aes128ccm, PROV_AES_CCM_CTX, aes_ccm_hw(), 128);
TSRN_BLOCK_CCM_FUNCTIONS(tsrn_aes192ccm, PROV_AES_CCM_CTX, aes_ccm_hw(), 192);
TSRN_BLOCK_CCM_FUNCTIONS(tsrn_aes256ccm, PROV_AES_CCM_CTX, aes_ccm_hw(), 256);
