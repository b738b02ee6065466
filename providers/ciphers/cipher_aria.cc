// The ARIA ciphers of the default provider: ECB, CBC, OFB, CFB (128-, 1-
// and 8-bit feedback) and CTR on the generic cipher framework, and GCM and
// CCM on their frameworks, for 128-, 192- and 256-bit keys. One block
// function serves both directions; the key schedule decides which.
#include <cstring>

#include "cipher_block_aead.h"
#include "cipher_block_tables.h"
#include "crypto/aria.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

namespace {

// Connects the ARIA block cipher to the cipher frameworks: a small table for each mode supplies
// key setup and, outside GCM, the mode routines, and the macros at the end build the dispatch
// tables on top of these. Key setup writes the schedule into the family's own context and hands
// the framework a pointer to it together with aria_block, which the mode code then runs. base
// stays the first member of each context because key setup casts from it to the full type.
struct PROV_ARIA_CTX {
    PROV_CIPHER_GENERIC_CTX base;
    ARIA_KEY ks;
};

// The templates in cipher_block_aead.h rely on the member names base and ks here and in the CCM
// context: when duplicating, they repoint the copied key pointer to the copy's own ks.
struct PROV_ARIA_GCM_CTX {
    PROV_GCM_CTX base;
    ARIA_KEY ks;
};

struct PROV_ARIA_CCM_CTX {
    PROV_CCM_CTX base;
    ARIA_KEY ks;
};

// Gives ARIA the untyped key parameter the frameworks call with. Decryption runs the same rounds
// with different round keys, so no second function is needed.
void aria_block(const unsigned char in[16], unsigned char out[16], const void *key)
{
    tsrn_aria_encrypt(in, out, static_cast<const ARIA_KEY *>(key));
}

// The encryption schedule, or "key setup failed".
bool set_encrypt_key(ARIA_KEY *ks, const unsigned char *key, size_t keylen)
{
    if (tsrn_aria_set_encrypt_key(key, (int)(keylen * 8), ks) < 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_KEY_SETUP_FAILED);
        return false;
    }
    return true;
}

// Decrypting ECB and CBC take the decryption schedule; every other use runs
// the forward transform.
int cipher_hw_aria_initkey(PROV_CIPHER_GENERIC_CTX *ctx, const unsigned char *key, size_t keylen)
{
    auto *actx = reinterpret_cast<PROV_ARIA_CTX *>(ctx);
    // OFB, CFB and CTR combine the data with encrypted blocks in both directions: decrypting CTR
    // gives false here and builds the encryption schedule, while decrypting CBC gives true.
    const bool inverse = !ctx->enc && (ctx->mode == PROV_CIPHER_MODE_ECB || ctx->mode == PROV_CIPHER_MODE_CBC);
    if (inverse) {
        if (tsrn_aria_set_decrypt_key(key, (int)(keylen * 8), &actx->ks) < 0) {
            ERR_raise(ERR_LIB_PROV, PROV_R_KEY_SETUP_FAILED);
            return 0;
        }
    } else if (!set_encrypt_key(&actx->ks, key, keylen)) {
        return 0;
    }
    ctx->ks = &actx->ks;
    ctx->block = aria_block;
    return 1;
}

void cipher_hw_aria_copyctx(PROV_CIPHER_GENERIC_CTX *dst, const PROV_CIPHER_GENERIC_CTX *src)
{
    auto *d = reinterpret_cast<PROV_ARIA_CTX *>(dst);
    // Copies the full ARIA context although the parameters are typed as its base, so both must be
    // PROV_ARIA_CTX objects. Without the next line the copy would go on using the source's
    // schedule.
    std::memcpy(d, src, sizeof(*d));
    d->base.ks = &d->ks;
}

#define ARIA_HW(mode, op) \
    const PROV_CIPHER_HW aria_##mode = {cipher_hw_aria_initkey, op, cipher_hw_aria_copyctx};

ARIA_HW(ecb, tsrn_cipher_hw_generic_ecb)
ARIA_HW(cbc, tsrn_cipher_hw_chunked_cbc)
ARIA_HW(ofb128, tsrn_cipher_hw_chunked_ofb128)
ARIA_HW(cfb128, tsrn_cipher_hw_chunked_cfb128)
ARIA_HW(cfb1, tsrn_cipher_hw_generic_cfb1)
ARIA_HW(cfb8, tsrn_cipher_hw_chunked_cfb8)
ARIA_HW(ctr, tsrn_cipher_hw_generic_ctr)

#undef ARIA_HW

int aria_gcm_initkey(PROV_GCM_CTX *ctx, const unsigned char *key, size_t keylen)
{
    auto *actx = reinterpret_cast<PROV_ARIA_GCM_CTX *>(ctx);
    if (!set_encrypt_key(&actx->ks, key, keylen))
        return 0;
    // GCM uses the forward cipher for its counter stream and its hash key, so decryption takes the
    // encryption schedule as well.
    tsrn_gcm_bind_key(ctx, &actx->ks, aria_block, nullptr);
    return 1;
}

int aria_ccm_initkey(PROV_CCM_CTX *ctx, const unsigned char *key, size_t keylen)
{
    auto *actx = reinterpret_cast<PROV_ARIA_CCM_CTX *>(ctx);
    if (!set_encrypt_key(&actx->ks, key, keylen))
        return 0;
    // The counter stream and the CBC-MAC of CCM both run the forward cipher, so one schedule
    // serves both directions.
    tsrn_ccm_bind_key(ctx, &actx->ks, aria_block, nullptr, nullptr);
    return 1;
}

const PROV_GCM_HW aria_gcm = {aria_gcm_initkey};

// The entries are positional; ARIA supplies the key setup and takes the rest from the generic CCM
// code.
const PROV_CCM_HW aria_ccm = {
    aria_ccm_initkey,              tsrn_ccm_generic_setiv,        tsrn_ccm_generic_setaad,
    tsrn_ccm_generic_auth_encrypt, tsrn_ccm_generic_auth_decrypt, tsrn_ccm_generic_gettag,
};

}  // namespace

// Mode tables; the key length is not used.
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aria_ecb(size_t) { return &aria_ecb; }
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aria_cbc(size_t) { return &aria_cbc; }
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aria_ofb128(size_t) { return &aria_ofb128; }
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aria_cfb128(size_t) { return &aria_cfb128; }
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aria_cfb1(size_t) { return &aria_cfb1; }
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aria_cfb8(size_t) { return &aria_cfb8; }
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aria_ctr(size_t) { return &aria_ctr; }

const PROV_GCM_HW *tsrn_prov_aria_hw_gcm(size_t)
{
    return &aria_gcm;
}

const PROV_CCM_HW *tsrn_prov_aria_hw_ccm(size_t)
{
    return &aria_ccm;
}

// kbits has to be a bare number, as it is pasted into names such as tsrn_aria256cbc and also used
// as a value. The stream modes declare a block of 8 bits against 128 for ECB and CBC, and ECB has
// an IV of 0 bits. The three CFB variants share one mode constant and differ in their hardware
// table.
#define ARIA_CIPHERS(kbits)                                                                        \
    TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aria##kbits##ecb, PROV_ARIA_CTX, tsrn_prov_cipher_hw_aria_ecb(kbits),   \
                                  PROV_CIPHER_MODE_ECB, 0, kbits, 128, 0, block);                  \
    TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aria##kbits##cbc, PROV_ARIA_CTX, tsrn_prov_cipher_hw_aria_cbc(kbits),   \
                                  PROV_CIPHER_MODE_CBC, 0, kbits, 128, 128, block);                \
    TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aria##kbits##ofb, PROV_ARIA_CTX, tsrn_prov_cipher_hw_aria_ofb128(kbits), \
                                  PROV_CIPHER_MODE_OFB, 0, kbits, 8, 128, stream);                 \
    TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aria##kbits##cfb, PROV_ARIA_CTX, tsrn_prov_cipher_hw_aria_cfb128(kbits), \
                                  PROV_CIPHER_MODE_CFB, 0, kbits, 8, 128, stream);                 \
    TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aria##kbits##cfb1, PROV_ARIA_CTX, tsrn_prov_cipher_hw_aria_cfb1(kbits), \
                                  PROV_CIPHER_MODE_CFB, 0, kbits, 8, 128, stream);                 \
    TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aria##kbits##cfb8, PROV_ARIA_CTX, tsrn_prov_cipher_hw_aria_cfb8(kbits), \
                                  PROV_CIPHER_MODE_CFB, 0, kbits, 8, 128, stream);                 \
    TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_aria##kbits##ctr, PROV_ARIA_CTX, tsrn_prov_cipher_hw_aria_ctr(kbits),   \
                                  PROV_CIPHER_MODE_CTR, 0, kbits, 8, 128, stream);                 \
    TSRN_BLOCK_GCM_FUNCTIONS(tsrn_aria##kbits##gcm, PROV_ARIA_GCM_CTX, tsrn_prov_aria_hw_gcm(kbits), kbits); \
    TSRN_BLOCK_CCM_FUNCTIONS(tsrn_aria##kbits##ccm, PROV_ARIA_CCM_CTX, tsrn_prov_aria_hw_ccm(kbits), kbits)

// Each line defines nine tables, which need their declarations in cipher_block_tables.h to be
// visible to other source files.
ARIA_CIPHERS(256);
ARIA_CIPHERS(192);
ARIA_CIPHERS(128);
