// The Camellia ciphers of the default provider: ECB, CBC, CBC with
// ciphertext stealing, OFB, CFB (128-, 1- and 8-bit feedback) and CTR on
// the generic cipher framework, for 128-, 192- and 256-bit keys. CBC runs through Camellia's own CBC routine, CTR
// through a counter-mode routine that works on four blocks side by side.
#include <cstring>

#include "cipher_block_tables.h"
#include "cipher_common.h"
#include "crypto/camellia.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

namespace {

// Plugs Camellia into the provider's generic cipher framework. Key setup expands the key into the
// context and picks a block function and bulk routine from the mode and direction, and the generic
// mode functions in the PROV_CIPHER_HW tables work from those choices. The framework handles the
// context as its base record, so base has to stay the first member for the casts between the two
// types to hold. The base also keeps a pointer to the key schedule in the same object, which ties
// key setup and context copying together.
struct PROV_CAMELLIA_CTX {
    PROV_CIPHER_GENERIC_CTX base;
    CAMELLIA_KEY ks;
};

// Gives the typed Camellia routine the untyped key signature that ctx->block expects; key must
// point at a CAMELLIA_KEY that has been set up.
void camellia_enc_block(const unsigned char in[16], unsigned char out[16], const void *key)
{
    tsrn_camellia_encrypt(in, out, static_cast<const CAMELLIA_KEY *>(key));
}

void camellia_dec_block(const unsigned char in[16], unsigned char out[16], const void *key)
{
    tsrn_camellia_decrypt(in, out, static_cast<const CAMELLIA_KEY *>(key));
}

// Has the same adapter role for whole CBC runs: enc selects the direction here, so one function
// serves both, unlike the pair of block functions.
void camellia_cbc_bulk(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                  unsigned char ivec[16], int enc)
{
    camellia_cbc_encrypt(in, out, len, static_cast<const CAMELLIA_KEY *>(key), ivec, enc);
}

// Expands the key and selects the routines for the mode. ctx->enc and ctx->mode must be set before
// this runs, because both decide which functions are stored.
int cipher_hw_camellia_initkey(PROV_CIPHER_GENERIC_CTX *ctx, const unsigned char *key, size_t keylen)
{
    auto *cctx = reinterpret_cast<PROV_CAMELLIA_CTX *>(ctx);
    // The framework reaches the schedule through this pointer, which aims inside this very
    // context.
    ctx->ks = &cctx->ks;
    // The key setup takes its length in bits, so a 32-byte key is passed as 256. A negative result
    // means the key was refused, and no routine is chosen then.
    if (tsrn_camellia_set_key(key, (int)(keylen * 8), &cctx->ks) < 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_KEY_SETUP_FAILED);
        return 0;
    }
    // ECB and CBC decryption run the block cipher backwards. OFB, CFB and CTR make a keystream
    // with the forward cipher and XOR it in, so they need the encrypting block function in both
    // directions.
    const bool inverse = !ctx->enc && (ctx->mode == PROV_CIPHER_MODE_ECB || ctx->mode == PROV_CIPHER_MODE_CBC);
    ctx->block = inverse ? camellia_dec_block : camellia_enc_block;
    // CBC stores its bulk routine in stream.cbc. The other modes write stream.ctr, which is null
    // except in CTR mode.
    if (ctx->mode == PROV_CIPHER_MODE_CBC)
        ctx->stream.cbc = camellia_cbc_bulk;
    else
        ctx->stream.ctr = ctx->mode == PROV_CIPHER_MODE_CTR ? camellia_ctr32_encrypt_blocks : nullptr;
    return 1;
}

// Copies a whole context, base and key schedule together; both arguments must be the base of a
// PROV_CAMELLIA_CTX, since the full size is read and written.
void cipher_hw_camellia_copyctx(PROV_CIPHER_GENERIC_CTX *dst, const PROV_CIPHER_GENERIC_CTX *src)
{
    auto *d = reinterpret_cast<PROV_CAMELLIA_CTX *>(dst);
    std::memcpy(d, src, sizeof(*d));
    // After the memcpy this still points at the source's schedule. Without the change the copy
    // would use a key that goes away with the source.
    d->base.ks = &d->ks;
}

// The modes share key setup and copying and differ in the middle slot, the generic function that
// processes data.
#define CAMELLIA_HW(mode, op) \
    const PROV_CIPHER_HW camellia_##mode = {cipher_hw_camellia_initkey, op, cipher_hw_camellia_copyctx};

CAMELLIA_HW(ecb, tsrn_cipher_hw_generic_ecb)
CAMELLIA_HW(cbc, tsrn_cipher_hw_generic_cbc)
CAMELLIA_HW(ofb128, tsrn_cipher_hw_generic_ofb128)
CAMELLIA_HW(cfb128, tsrn_cipher_hw_generic_cfb128)
CAMELLIA_HW(cfb1, tsrn_cipher_hw_generic_cfb1)
CAMELLIA_HW(cfb8, tsrn_cipher_hw_generic_cfb8)
CAMELLIA_HW(ctr, tsrn_cipher_hw_generic_ctr)

#undef CAMELLIA_HW

}  // namespace

// Mode tables; the key length is not used.
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_camellia_ecb(size_t) { return &camellia_ecb; }
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_camellia_cbc(size_t) { return &camellia_cbc; }
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_camellia_ofb128(size_t) { return &camellia_ofb128; }
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_camellia_cfb128(size_t) { return &camellia_cfb128; }
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_camellia_cfb1(size_t) { return &camellia_cfb1; }
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_camellia_cfb8(size_t) { return &camellia_cfb8; }
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_camellia_ctr(size_t) { return &camellia_ctr; }

// Defines seven ciphers for one key size. The numbers after the flags are key, block and IV bits:
// ECB has a 128-bit block and no IV, CBC has 128 for both, and the rest report an 8-bit block
// because they work as streams. CFB, CFB1 and CFB8 pass the same mode constant, so the hardware
// table is what tells them apart.
#define CAMELLIA_CIPHERS(kbits)                                                                     \
    TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_camellia##kbits##ecb, PROV_CAMELLIA_CTX,                     \
                                  tsrn_prov_cipher_hw_camellia_ecb(kbits), PROV_CIPHER_MODE_ECB, 0, \
                                  kbits, 128, 0, block);                                            \
    TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_camellia##kbits##cbc, PROV_CAMELLIA_CTX,                     \
                                  tsrn_prov_cipher_hw_camellia_cbc(kbits), PROV_CIPHER_MODE_CBC, 0, \
                                  kbits, 128, 128, block);                                          \
    TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_camellia##kbits##ofb, PROV_CAMELLIA_CTX,                     \
                                  tsrn_prov_cipher_hw_camellia_ofb128(kbits), PROV_CIPHER_MODE_OFB, \
                                  0, kbits, 8, 128, stream);                                        \
    TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_camellia##kbits##cfb, PROV_CAMELLIA_CTX,                     \
                                  tsrn_prov_cipher_hw_camellia_cfb128(kbits), PROV_CIPHER_MODE_CFB, \
                                  0, kbits, 8, 128, stream);                                        \
    TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_camellia##kbits##cfb1, PROV_CAMELLIA_CTX,                    \
                                  tsrn_prov_cipher_hw_camellia_cfb1(kbits), PROV_CIPHER_MODE_CFB,   \
                                  0, kbits, 8, 128, stream);                                        \
    TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_camellia##kbits##cfb8, PROV_CAMELLIA_CTX,                    \
                                  tsrn_prov_cipher_hw_camellia_cfb8(kbits), PROV_CIPHER_MODE_CFB,   \
                                  0, kbits, 8, 128, stream);                                        \
    TSRN_CIPHER_GENERIC_FUNCTIONS(tsrn_camellia##kbits##ctr, PROV_CAMELLIA_CTX,                     \
                                  tsrn_prov_cipher_hw_camellia_ctr(kbits), PROV_CIPHER_MODE_CTR, 0, \
                                  kbits, 8, 128, stream)

CAMELLIA_CIPHERS(256);
CAMELLIA_CIPHERS(192);
CAMELLIA_CIPHERS(128);

// Ciphertext stealing reuses the plain CBC tables; the stealing itself comes from the CTS function
// set.
TSRN_CIPHER_CTS_FUNCTIONS(tsrn_camellia256cbc_cts, PROV_CAMELLIA_CTX, tsrn_prov_cipher_hw_camellia_cbc(256), 256, 128, 128);
TSRN_CIPHER_CTS_FUNCTIONS(tsrn_camellia192cbc_cts, PROV_CAMELLIA_CTX, tsrn_prov_cipher_hw_camellia_cbc(192), 192, 128, 128);
TSRN_CIPHER_CTS_FUNCTIONS(tsrn_camellia128cbc_cts, PROV_CAMELLIA_CTX, tsrn_prov_cipher_hw_camellia_cbc(128), 128, 128, 128);
