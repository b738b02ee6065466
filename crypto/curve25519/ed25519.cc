// Ed25519, Ed25519ctx and Ed25519ph (RFC 8032 section 5.1), with the
// arithmetic modulo the group order L = 2^252 + 27742317777372353535851937790883648493
// in signed 21-bit limbs.

#include <cstring>

#include <tessarn/crypto.h>
#include <tessarn/evp.h>

#include "crypto/curve25519.h"
#include "crypto/ecx_vartime.h"

namespace {

// Carries are multiplied by this instead of shifted left, because they can be negative.
constexpr int64_t kOne21 = (int64_t)1 << 21;

// Limb k of a little-endian integer: bits 21k .. 21k + width - 1.
inline int64_t limb21(const uint8_t *s, size_t len, int k, int width)
{
    // At most eight bytes are gathered, stopping at len. Limb 11 of a 32-byte number starts at bit
    // 231, which is byte 28 with a shift of 7; the four bytes left give 32 - 7 = 25 bits, so a
    // width of 25 takes everything up to bit 255.
    const int bit = 21 * k;
    uint64_t w = 0;
    for (int b = 0; b < 8 && (size_t)(bit / 8 + b) < len; b++)
        w |= (uint64_t)s[bit / 8 + b] << (8 * b);
    w >>= bit % 8;
    return (int64_t)(w & (((uint64_t)1 << width) - 1));
}

// 2^252 = -(L - 2^252) (mod L), in signed 21-bit digits.
inline void fold(int64_t *s, int i)
{
    // Limb i weighs 2^252 times limb i - 12, so it can be replaced by multiples added to limbs i -
    // 12 to i - 7; i must be at least 12. fold(s, 12), for instance, changes limbs 0 to 5 and
    // clears limb 12.
    s[i - 12] += s[i] * 666643;
    s[i - 11] += s[i] * 470296;
    s[i - 10] += s[i] * 654183;
    s[i - 9] -= s[i] * 997805;
    s[i - 8] += s[i] * 136657;
    s[i - 7] -= s[i] * 683901;
    s[i] = 0;
}

// Carry to the nearest multiple of 2^21.
inline void carry_round(int64_t *s, int i)
{
    // Leaves the limb in -2^20 .. 2^20 - 1, which keeps later products small. A limb of 2097151
    // gives a carry of 1 and leaves -1.
    const int64_t c = (s[i] + (kOne21 >> 1)) >> 21;
    s[i + 1] += c;
    s[i] -= c * kOne21;
}

// Leaves the limb in 0 .. 2^21 - 1, as packing needs: -1 gives a carry of -1 and becomes 2097151.
inline void carry_floor(int64_t *s, int i)
{
    const int64_t c = s[i] >> 21;
    s[i + 1] += c;
    s[i] -= c * kOne21;
}

// Reduces s[0..23] (limb 23 may hold more than 21 bits) modulo L and packs
// the result into 32 bytes.
void reduce_limbs(uint8_t out[32], int64_t *s)
{
    // Limbs 23 to 18 land in limbs 6 to 16. These must then be carried down to about 21 bits
    // before the next round of folds, or the products could overflow 64 bits.
    for (int i = 23; i >= 18; i--)
        fold(s, i);
    for (int i = 6; i <= 16; i += 2)
        carry_round(s, i);
    for (int i = 7; i <= 15; i += 2)
        carry_round(s, i);
    for (int i = 17; i >= 12; i--)
        fold(s, i);
    for (int i = 0; i <= 10; i += 2)
        carry_round(s, i);
    // The carry out of limb 11 goes into limb 12, which the folds above have cleared, and the next
    // fold brings it back into limbs 0 to 5.
    for (int i = 1; i <= 11; i += 2)
        carry_round(s, i);
    fold(s, 12);
    for (int i = 0; i <= 11; i++)
        carry_floor(s, i);
    fold(s, 12);
    // This pass stops at limb 10 so that nothing is carried out again; limb 11 keeps whatever it
    // receives.
    for (int i = 0; i <= 10; i++)
        carry_floor(s, i);
    uint64_t w[5] = {0};
    for (int k = 0; k < 12; k++) {
        const int bit = 21 * k;
        const uint64_t v = (uint64_t)s[k];
        w[bit / 64] |= v << (bit % 64);
        // A limb may straddle two words: limb 3 starts at bit 63, so its lowest bit goes to w[0]
        // and the other 20 to w[1]. The test also avoids a shift by 64 when the offset is 0.
        if (bit % 64 + 21 > 64)
            w[bit / 64 + 1] |= v >> (64 - bit % 64);
    }
    for (int i = 0; i < 32; i++)
        out[i] = (uint8_t)(w[i / 8] >> (8 * (i % 8)));
}

}  // namespace

// Works in place on a 64-byte little-endian number. The result takes the first 32 bytes, and the
// upper 32 keep their old contents.
void sc25519_reduce(uint8_t s[64])
{
    int64_t t[24];
    for (int k = 0; k < 23; k++)
        t[k] = limb21(s, 64, k, 21);
    // Limb 23 starts at bit 483, so it needs 512 - 483 = 29 bits to reach the end.
    t[23] = limb21(s, 64, 23, 29);
    reduce_limbs(s, t);
    TESSARN_wipe(t, sizeof(t));
}

// Computes (a * b + c) mod L. The inputs need not be below L, since the top limb takes all bits
// from 231 to 255, and they are read completely before s is written.
void sc25519_muladd(uint8_t s[32], const uint8_t a[32], const uint8_t b[32], const uint8_t c[32])
{
    int64_t x[12], y[12], t[24] = {0};
    for (int k = 0; k < 12; k++) {
        const int w = k == 11 ? 25 : 21;
        x[k] = limb21(a, 32, k, w);
        y[k] = limb21(b, 32, k, w);
        t[k] = limb21(c, 32, k, w);
    }
    for (int i = 0; i < 12; i++)
        for (int j = 0; j < 12; j++)
            t[i + j] += x[i] * y[j];
    // The product sums reach limb 22 and are too large to be multiplied by the fold constants, so
    // they are carried first. Limb 23 receives only the carry from limb 22.
    for (int i = 0; i <= 22; i += 2)
        carry_round(t, i);
    for (int i = 1; i <= 21; i += 2)
        carry_round(t, i);
    reduce_limbs(s, t);
    TESSARN_wipe(x, sizeof(x));
    TESSARN_wipe(y, sizeof(y));
    TESSARN_wipe(t, sizeof(t));
}

namespace {

// Initialises ctx with SHA-512 and feeds the dom2 prefix when asked.
int hash_init_dom2(EVP_MD_CTX *ctx, const EVP_MD *sha512, uint8_t dom2_flag, uint8_t phflag,
                   const uint8_t *context, size_t context_len)
{
    static const char prefix[] = "SigEd25519 no Ed25519 collisions";
    if (!EVP_DigestInit_ex(ctx, sha512, nullptr))
        return 0;
    // Plain Ed25519 hashes no prefix at all, which keeps its signatures apart from those of the
    // other two variants.
    if (!dom2_flag)
        return 1;
    if (context_len > 255)
        return 0;
    // The length byte marks where the context ends and the following data begins; it is also why a
    // context is limited to 255 bytes.
    const uint8_t two[2] = {(uint8_t)(phflag ? 1 : 0), (uint8_t)context_len};
    return EVP_DigestUpdate(ctx, prefix, sizeof(prefix) - 1) && EVP_DigestUpdate(ctx, two, 2) &&
           EVP_DigestUpdate(ctx, context, context_len);
}

// Flag and context rules shared by signing and verification.
int context_ok(uint8_t dom2_flag, uint8_t context_required, const uint8_t *context,
               size_t *context_len)
{
    if (context == nullptr)
        *context_len = 0;
    if (context_required && *context_len == 0)
        return 0;
    // A context passed to plain Ed25519 is refused, since it would otherwise be left out of the
    // hash unnoticed.
    if (!dom2_flag && *context_len != 0)
        return 0;
    return *context_len <= 255;
}

// S < L, byte by byte from the top (S is public).
int scalar_is_canonical(const uint8_t s[32])
{
    static const uint8_t L[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                  0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
    // S + L would yield the same point as S, so without this bound one signature would have
    // further accepted encodings.
    return tsrn_ecx::le_below(s, L, 32);
}

}  // namespace

int tsrn_ed25519_public_from_private(TSRN_LIB_CTX *libctx, uint8_t out[32], const uint8_t seed[32],
                                     const char *propq)
{
    EVP_MD *sha512 = EVP_MD_fetch(libctx, "SHA512", propq);
    if (sha512 == nullptr)
        return 0;
    uint8_t az[64];
    const int ok = EVP_Digest_oneshot(seed, 32, az, nullptr, sha512, nullptr);
    EVP_MD_free(sha512);
    if (!ok) {
        TESSARN_wipe(az, sizeof(az));
        return 0;
    }
    // Clamping clears the low three bits and bit 255 and sets bit 254, making the scalar a
    // multiple of 8 in 2^254 .. 2^255 - 1.
    az[0] &= 248;
    az[31] &= 127;
    az[31] |= 64;
    ed25519_base_encode(out, az);
    TESSARN_wipe(az, sizeof(az));
    return 1;
}

// Writes R and then S. public_key is hashed but not checked against seed, so the caller must pass
// the matching one. phflag changes only the prefix byte; msg is hashed as given.
int tsrn_ed25519_sign(uint8_t sig[64], const uint8_t *msg, size_t msg_len,
                      const uint8_t public_key[32], const uint8_t seed[32], uint8_t dom2_flag,
                      uint8_t phflag, uint8_t context_required, const uint8_t *context,
                      size_t context_len, TSRN_LIB_CTX *libctx, const char *propq)
{
    EVP_MD *sha512 = EVP_MD_fetch(libctx, "SHA512", propq);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    uint8_t az[64], nonce[64], hram[64];
    int ok = 0;
    unsigned int len;

    if (!context_ok(dom2_flag, context_required, context, &context_len) || sha512 == nullptr ||
        ctx == nullptr)
        goto end;
    if (!EVP_DigestInit_ex(ctx, sha512, nullptr) || !EVP_DigestUpdate(ctx, seed, 32) ||
        !EVP_DigestFinal_ex(ctx, az, &len))
        goto end;
    az[0] &= 248;
    az[31] &= 127;
    az[31] |= 64;

    // The nonce comes from the secret second half of az and the message, so signing needs no
    // random source and repeats exactly for equal input.
    if (!hash_init_dom2(ctx, sha512, dom2_flag, phflag, context, context_len) ||
        !EVP_DigestUpdate(ctx, az + 32, 32) || !EVP_DigestUpdate(ctx, msg, msg_len) ||
        !EVP_DigestFinal_ex(ctx, nonce, &len))
        goto end;
    sc25519_reduce(nonce);
    ed25519_base_encode(sig, nonce);

    // R must already be in sig, because the challenge hash covers it.
    if (!hash_init_dom2(ctx, sha512, dom2_flag, phflag, context, context_len) ||
        !EVP_DigestUpdate(ctx, sig, 32) || !EVP_DigestUpdate(ctx, public_key, 32) ||
        !EVP_DigestUpdate(ctx, msg, msg_len) || !EVP_DigestFinal_ex(ctx, hram, &len))
        goto end;
    sc25519_reduce(hram);
    sc25519_muladd(sig + 32, hram, az, nonce);
    ok = 1;

end:
    // Failing paths also arrive here, so the secret scalar and nonce are wiped whatever happened.
    // hram is derived from public values.
    TESSARN_wipe(az, sizeof(az));
    TESSARN_wipe(nonce, sizeof(nonce));
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(sha512);
    return ok;
}

int tsrn_ed25519_verify(const uint8_t *msg, size_t msg_len, const uint8_t sig[64],
                        const uint8_t public_key[32], uint8_t dom2_flag, uint8_t phflag,
                        uint8_t context_required, const uint8_t *context, size_t context_len,
                        TSRN_LIB_CTX *libctx, const char *propq)
{
    if (!context_ok(dom2_flag, context_required, context, &context_len))
        return 0;
    if (!scalar_is_canonical(sig + 32))
        return 0;
    EVP_MD *sha512 = EVP_MD_fetch(libctx, "SHA512", propq);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    uint8_t h[64], rcheck[32];
    unsigned int len;
    int ok = 0;
    if (sha512 == nullptr || ctx == nullptr)
        goto end;
    if (!hash_init_dom2(ctx, sha512, dom2_flag, phflag, context, context_len) ||
        !EVP_DigestUpdate(ctx, sig, 32) || !EVP_DigestUpdate(ctx, public_key, 32) ||
        !EVP_DigestUpdate(ctx, msg, msg_len) || !EVP_DigestFinal_ex(ctx, h, &len))
        goto end;
    sc25519_reduce(h);
    // ed25519_verify_point returns 0 on success, and only then is rcheck read. R is compared as
    // bytes and not decoded here, so a different encoding of the same point fails.
    ok = ed25519_verify_point(rcheck, h, public_key, sig + 32) == 0 &&
         CRYPTO_memcmp(rcheck, sig, 32) == 0;
end:
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(sha512);
    return ok;
}
