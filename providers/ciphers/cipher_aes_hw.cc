// AES key setup and mode tables: AES-NI (with the wide-vector CBC
// decryption and CFB-128 where the processor has them), and otherwise the
// bit-sliced and vector-permutation routines (SSSE3) or the portable
// bit-sliced ones.
#include "cipher_aes.h"

#include <cstring>

#include "crypto/aes_platform.h"
#include "internal/cpucap.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"

namespace {

using Ctx = PROV_CIPHER_GENERIC_CTX;
using AesBlock = void (*)(const unsigned char *, unsigned char *, const AES_KEY *);
using AesCbc = void (*)(const unsigned char *, unsigned char *, uint64_t, const AES_KEY *,
                        unsigned char *, int);
using AesCtr = void (*)(const unsigned char *, unsigned char *, uint64_t, const AES_KEY *,
                        const unsigned char *);

// The AES routines in the mode engines' shapes.
template <AesBlock F>
void as_block(const unsigned char in[16], unsigned char out[16], const void *key)
{
    // Wrapping the call, instead of casting F's address to the engine's type, keeps it well
    // defined: C++ does not allow calling a function through a pointer of a different function
    // type.
    F(in, out, static_cast<const AES_KEY *>(key));
}

template <AesCbc F>
void as_cbc(const unsigned char *in, unsigned char *out, size_t len, const void *key,
            unsigned char ivec[16], int enc)
{
    F(in, out, len, static_cast<const AES_KEY *>(key), ivec, enc);
}

template <AesCtr F>
void as_ctr(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
            const unsigned char ivec[16])
{
    F(in, out, blocks, static_cast<const AES_KEY *>(key), ivec);
}

const AES_KEY *aes_ks(const Ctx *ctx)
{
    return static_cast<const AES_KEY *>(ctx->ks);
}

// Only ECB and CBC decryption run the block cipher backwards. The other modes use the forward
// cipher in both directions and so need the encryption schedule.
bool decrypts_with_inverse(const Ctx *ctx)
{
    return (ctx->mode == PROV_CIPHER_MODE_ECB || ctx->mode == PROV_CIPHER_MODE_CBC) && !ctx->enc;
}

void cipher_hw_aes_copyctx(Ctx *dst, const Ctx *src)
{
    auto *d = reinterpret_cast<PROV_AES_CTX *>(dst);
    std::memcpy(d, src, sizeof(*d));
    // After the byte copy ks still points into the source context. It is redirected to the copy's
    // own schedule, or the copy would depend on the source staying alive and keeping its key.
    d->base.ks = &d->ks;
}

// ---- Bit-sliced and vector-permutation with SSSE3, else portable bit-sliced ----

int cipher_hw_aes_initkey(Ctx *ctx, const unsigned char *key, size_t keylen)
{
    const bool ssse3 = tsrn_cap_ssse3() != 0;
    const bool inverse = decrypts_with_inverse(ctx);
    // CBC decryption can work on many blocks at once, which suits the bit-sliced code. CBC
    // encryption is serial, since each block needs the previous ciphertext, and falls through to
    // the vector-permutation routines.
    if (ssse3 && ctx->mode == PROV_CIPHER_MODE_CBC && !ctx->enc)
        return tsrn_cipher_set_aes_initkey(ctx, key, keylen, AES_set_decrypt_key,
                                           as_block<AES_decrypt_block>, nullptr,
                                           as_cbc<bitsliced_aes_cbc_encrypt>, nullptr);
    // Counter blocks are independent of one another, so this mode also takes the bit-sliced bulk
    // routine.
    if (ssse3 && ctx->mode == PROV_CIPHER_MODE_CTR)
        return tsrn_cipher_set_aes_initkey(ctx, key, keylen, AES_set_encrypt_key,
                                           as_block<AES_encrypt_block>, nullptr, nullptr,
                                           as_ctr<bitsliced_aes_ctr32_encrypt>);
    // Counter mode has already returned above, hence the null last argument. Passing a CBC routine
    // for other modes is harmless, because the common setup stores only what the mode uses.
    if (ssse3)
        return tsrn_cipher_set_aes_initkey(
            ctx, key, keylen, inverse ? vperm_aes_set_decrypt_key : vperm_aes_set_encrypt_key,
            inverse ? as_block<vperm_aes_decrypt> : as_block<vperm_aes_encrypt>, nullptr,
            as_cbc<vperm_aes_cbc_encrypt>, nullptr);
    return tsrn_cipher_set_aes_initkey(
        ctx, key, keylen, inverse ? ct64_aes_set_decrypt_key : ct64_aes_set_encrypt_key,
        inverse ? as_block<ct64_aes_decrypt> : as_block<ct64_aes_encrypt>, nullptr,
        as_cbc<ct64_aes_cbc_encrypt>, as_ctr<ct64_aes_ctr32_encrypt>);
}

// The tables differ only in the mode operation; key setup and context copy are shared, and the
// setup reads the mode from the context.
#define PORTABLE_TABLE(name, op) \
    const PROV_CIPHER_HW name = {cipher_hw_aes_initkey, op, cipher_hw_aes_copyctx}

PORTABLE_TABLE(aes_ecb, tsrn_cipher_hw_generic_ecb);
PORTABLE_TABLE(aes_cbc, tsrn_cipher_hw_generic_cbc);
PORTABLE_TABLE(aes_ofb128, tsrn_cipher_hw_generic_ofb128);
PORTABLE_TABLE(aes_cfb128, tsrn_cipher_hw_generic_cfb128);
PORTABLE_TABLE(aes_cfb1, tsrn_cipher_hw_generic_cfb1);
PORTABLE_TABLE(aes_cfb8, tsrn_cipher_hw_generic_cfb8);
PORTABLE_TABLE(aes_ctr, tsrn_cipher_hw_generic_ctr);

// ---- AES-NI ----

int cipher_hw_aesni_initkey(Ctx *ctx, const unsigned char *key, size_t keylen)
{
    // This branch is reached only for ECB and CBC, so no counter routine is passed. The expanded
    // key is the inverse one, matching the decrypting block function.
    if (decrypts_with_inverse(ctx))
        return tsrn_cipher_set_aes_initkey(ctx, key, keylen, aesni_expand_decrypt_key,
                                           as_block<aesni_decrypt_block>, nullptr,
                                           as_cbc<aesni_cbc_encrypt>, nullptr);
    return tsrn_cipher_set_aes_initkey(ctx, key, keylen, aesni_set_encrypt_key,
                                       as_block<aesni_encrypt_block>, nullptr,
                                       as_cbc<aesni_cbc_encrypt>, as_ctr<aesni_ctr32_crypt>);
}

int cipher_hw_aesni_ecb(Ctx *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    // Input shorter than one block is left unprocessed and still reported as success.
    if (len >= ctx->blocksize)
        aesni_ecb_crypt(in, out, len, aes_ks(ctx), ctx->enc);
    return 1;
}

int cipher_hw_aesni_cbc(Ctx *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    // ctx->iv is handed over as the working chaining value, so a later call continues where this
    // one ended.
    aesni_cbc_encrypt(in, out, len, aes_ks(ctx), ctx->iv, ctx->enc);
    return 1;
}

// Wide-vector CBC decryption for runs of 256 bytes or more.
int cipher_hw_vaes_cbc(Ctx *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    // The final 0 selects decryption. Encryption stays on the AES-NI routine for any length
    // because its blocks form a serial chain.
    if (!ctx->enc && len >= 256)
        aes_cbc_decrypt_vaes(in, out, len, aes_ks(ctx), ctx->iv, 0);
    else
        aesni_cbc_encrypt(in, out, len, aes_ks(ctx), ctx->iv, ctx->enc);
    return 1;
}

int cipher_hw_vaes_cfb128(Ctx *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    // The routines take a 64-bit position and the context stores 32 bits, so it goes through a
    // local. Writing it back lets the next call resume inside a partly used keystream block.
    uint64_t num = ctx->num;
    if (ctx->enc)
        aes_cfb128_vaes_encrypt(in, out, len, aes_ks(ctx), ctx->iv, &num);
    else
        aes_cfb128_vaes_decrypt(in, out, len, aes_ks(ctx), ctx->iv, &num);
    ctx->num = (uint32_t)num;
    return 1;
}

// The wide-vector tables share this key setup too, as their operations read the same AES-NI
// schedule.
#define AESNI_TABLE(name, op) \
    const PROV_CIPHER_HW name = {cipher_hw_aesni_initkey, op, cipher_hw_aes_copyctx}

AESNI_TABLE(aesni_ecb, cipher_hw_aesni_ecb);
AESNI_TABLE(aesni_cbc, cipher_hw_aesni_cbc);
AESNI_TABLE(vaes_cbc, cipher_hw_vaes_cbc);
AESNI_TABLE(vaes_cfb128, cipher_hw_vaes_cfb128);
AESNI_TABLE(aesni_cfb128, tsrn_cipher_hw_generic_cfb128);
AESNI_TABLE(aesni_cfb1, tsrn_cipher_hw_generic_cfb1);
AESNI_TABLE(aesni_cfb8, tsrn_cipher_hw_generic_cfb8);
AESNI_TABLE(aesni_ofb128, tsrn_cipher_hw_generic_ofb128);
AESNI_TABLE(aesni_ctr, tsrn_cipher_hw_generic_ctr);

// A null from the AES-NI selection means it has no table to offer, and the given portable one is
// used.
const PROV_CIPHER_HW *select_or(int kind, const PROV_CIPHER_HW *portable)
{
    const PROV_CIPHER_HW *hw = tsrn_cipher_hw_aesni_select(kind);
    return hw != nullptr ? hw : portable;
}

}  // namespace

// Common end of the key setups above: expands the key into the context, then records the routines
// that go with it. setkey must match block and the bulk routines, because they all read the
// schedule it writes. On failure the previously recorded routines stay in place.
int tsrn_cipher_set_aes_initkey(PROV_CIPHER_GENERIC_CTX *ctx, const unsigned char *key,
                                size_t keylen, tsrn_aes_set_key_f setkey, block128_f block,
                                tsrn_ecb128_f ecb, tsrn_cbc128_f cbc, ctr128_f ctr)
{
    auto *actx = reinterpret_cast<PROV_AES_CTX *>(ctx);
    if (setkey(key, (int)(keylen * 8), &actx->ks) < 0) {
        ERR_raise(ERR_LIB_PROV, PROV_R_KEY_SETUP_FAILED);
        return 0;
    }
    ctx->ks = &actx->ks;
    ctx->block = block;
    // Cleared first, so that the CFB and OFB modes, which match no branch below, do not keep a
    // bulk routine from an earlier setup.
    ctx->stream.ctr = nullptr;
    if (ctx->mode == PROV_CIPHER_MODE_ECB)
        ctx->stream.ecb = ecb;
    else if (ctx->mode == PROV_CIPHER_MODE_CBC)
        ctx->stream.cbc = cbc;
    else if (ctx->mode == PROV_CIPHER_MODE_CTR)
        ctx->stream.ctr = ctr;
    return 1;
}

// Returns null both without AES-NI and for an unknown kind. The tables are constants, so the
// caller does not own the result.
const PROV_CIPHER_HW *tsrn_cipher_hw_aesni_select(int kind)
{
    if (!tsrn_cap_aesni())
        return nullptr;
    switch (kind) {
    case TSRN_AES_MODE_KIND_ECB:
        return &aesni_ecb;
    case TSRN_AES_MODE_KIND_CBC:
        // The wide-vector code needs more than AES-NI, so it has its own check on top of the one
        // above.
        return aes_cbc_decrypt_vaes_capable() ? &vaes_cbc : &aesni_cbc;
    case TSRN_AES_MODE_KIND_CFB128:
        return aes_cfb128_vaes_capable() ? &vaes_cfb128 : &aesni_cfb128;
    case TSRN_AES_MODE_KIND_CFB8:
        return &aesni_cfb8;
    case TSRN_AES_MODE_KIND_CFB1:
        return &aesni_cfb1;
    case TSRN_AES_MODE_KIND_OFB:
        return &aesni_ofb128;
    case TSRN_AES_MODE_KIND_CTR:
        return &aesni_ctr;
    default:
        return nullptr;
    }
}

// The key size is ignored here and in the getters below, since one table serves all sizes and the
// key setup is given the length.
const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aes_ecb(size_t)
{
    return select_or(TSRN_AES_MODE_KIND_ECB, &aes_ecb);
}

const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aes_cbc(size_t)
{
    return select_or(TSRN_AES_MODE_KIND_CBC, &aes_cbc);
}

const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aes_ofb128(size_t)
{
    return select_or(TSRN_AES_MODE_KIND_OFB, &aes_ofb128);
}

const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aes_cfb128(size_t)
{
    return select_or(TSRN_AES_MODE_KIND_CFB128, &aes_cfb128);
}

const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aes_cfb1(size_t)
{
    return select_or(TSRN_AES_MODE_KIND_CFB1, &aes_cfb1);
}

const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aes_cfb8(size_t)
{
    return select_or(TSRN_AES_MODE_KIND_CFB8, &aes_cfb8);
}

const PROV_CIPHER_HW *tsrn_prov_cipher_hw_aes_ctr(size_t)
{
    return select_or(TSRN_AES_MODE_KIND_CTR, &aes_ctr);
}
