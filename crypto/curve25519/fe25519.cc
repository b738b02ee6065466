// GF(2^255 - 19) in ten signed limbs of radix 2^25.5: the portable field
// under the edwards25519 group and the X25519 public-key derivation.

#include <cstring>

#include <tessarn/crypto.h>

#include "crypto/curve25519.h"
#include "x25519_ladder.h"

namespace {

// Bytes are combined in little-endian order one at a time, so the pointer needs no alignment and
// the host's byte order does not matter.
inline uint64_t load3(const uint8_t *in)
{
    return (uint64_t)in[0] | ((uint64_t)in[1] << 8) | ((uint64_t)in[2] << 16);
}

inline uint64_t load4(const uint8_t *in)
{
    return load3(in) | ((uint64_t)in[3] << 24);
}

// Carries every limb to the nearest multiple of its radix, in the order that
// keeps all limbs bounded (|even| <= 2^25, |odd| <= 2^24 at the end).
inline __attribute__((always_inline)) void carry(fe25519 *out, int64_t h[10])
{
    // Adding half the radix before the arithmetic shift rounds c to the nearest integer and leaves
    // a signed limb: 2^26 - 1 becomes -1 with a carry of 1. The limb is reduced by a
    // multiplication because c may be negative.
    auto c26 = [&](int i) {
        int64_t c = (h[i] + ((int64_t)1 << 25)) >> 26;
        h[i + 1] += c;
        h[i] -= c * ((int64_t)1 << 26);
    };
    // The carry out of limb 9 has weight 2^255, which is 19 modulo p, so it re-enters at limb 0
    // times 19.
    auto c25 = [&](int i) {
        int64_t c = (h[i] + ((int64_t)1 << 24)) >> 25;
        if (i == 9)
            h[0] += c * 19;
        else
            h[i + 1] += c;
        h[i] -= c * ((int64_t)1 << 25);
    };
    // Two chains run interleaved, from limb 0 and from limb 4. Limb 4 is carried again after limb
    // 3 has fed it, and limb 0 again after limb 9 has wrapped into it.
    c26(0);
    c26(4);
    c25(1);
    c25(5);
    c26(2);
    c26(6);
    c25(3);
    c25(7);
    c26(4);
    c26(8);
    c25(9);
    c26(0);
    for (int i = 0; i < 10; i++)
        out->v[i] = (int32_t)h[i];
}

}  // namespace

void fe25519_0(fe25519 *h)
{
    std::memset(h, 0, sizeof(*h));
}

void fe25519_1(fe25519 *h)
{
    std::memset(h, 0, sizeof(*h));
    h->v[0] = 1;
}

void fe25519_copy(fe25519 *h, const fe25519 *f)
{
    *h = *f;
}

void fe25519_frombytes(fe25519 *h, const uint8_t s[32])
{
    // Limb i starts at bit 25.5 i, rounded up, and each shift is the distance from there to the
    // chunk's first bit: s + 4 starts at bit 32 and limb 1 at bit 26, hence 6. Chunks may overfill
    // their limb until carry runs.
    int64_t t[10];
    t[0] = (int64_t)load4(s);
    t[1] = (int64_t)(load3(s + 4) << 6);
    t[2] = (int64_t)(load3(s + 7) << 5);
    t[3] = (int64_t)(load3(s + 10) << 3);
    t[4] = (int64_t)(load3(s + 13) << 2);
    t[5] = (int64_t)load4(s + 16);
    t[6] = (int64_t)(load3(s + 20) << 7);
    t[7] = (int64_t)(load3(s + 23) << 5);
    t[8] = (int64_t)(load3(s + 26) << 4);
    // The mask keeps 23 bits, so bit 255 of the input is ignored.
    t[9] = (int64_t)((load3(s + 29) & 8388607) << 2);
    carry(h, t);
}

void fe25519_tobytes(uint8_t s[32], const fe25519 *f)
{
    int32_t h[10];
    for (int i = 0; i < 10; i++)
        h[i] = f->v[i];
    // This estimates the carry out of the top limb; the loop then refines it through all limbs. 19
    // * h[9] has to fit in 32 bits. For a negative value q is -1, and the same steps below add p:
    // -1 encodes as p - 1.
    int32_t q = (19 * h[9] + ((int32_t)1 << 24)) >> 25;
    for (int i = 0; i < 10; i++)
        q = (h[i] + q) >> ((i & 1) ? 25 : 26);
    // q is 1 when the value is at least p: subtract p by adding 19 and
    // dropping 2^255.
    h[0] += 19 * q;
    // These carries round down, unlike those in carry, so every limb ends non-negative and can be
    // packed as plain bits.
    for (int i = 0; i < 9; i++) {
        const int w = (i & 1) ? 25 : 26;
        const int32_t c = h[i] >> w;
        h[i + 1] += c;
        h[i] -= c * ((int32_t)1 << w);
    }
    h[9] &= ((int32_t)1 << 25) - 1;
    uint64_t acc = 0;
    int bits = 0, o = 0;
    for (int i = 0; i < 10; i++) {
        // Fewer than 8 bits are pending here, so acc never holds more than 33.
        acc |= (uint64_t)(uint32_t)h[i] << bits;
        bits += (i & 1) ? 25 : 26;
        while (bits >= 8) {
            s[o++] = (uint8_t)acc;
            acc >>= 8;
            bits -= 8;
        }
    }
    s[o] = (uint8_t)acc;  // the last 7 bits (255 = 31 * 8 + 7)
}

// Limbs are not carried, so bounds add up. The sum of two carried elements is still a valid
// fe25519_mul operand, but long chains of additions are not.
void fe25519_add(fe25519 *h, const fe25519 *f, const fe25519 *g)
{
    for (int i = 0; i < 10; i++)
        h->v[i] = f->v[i] + g->v[i];
}

void fe25519_sub(fe25519 *h, const fe25519 *f, const fe25519 *g)
{
    for (int i = 0; i < 10; i++)
        h->v[i] = f->v[i] - g->v[i];
}

void fe25519_neg(fe25519 *h, const fe25519 *f)
{
    for (int i = 0; i < 10; i++)
        h->v[i] = -f->v[i];
}

// b must be 0 or 1: the mask is then zero or all ones, and the selection takes no branch.
void fe25519_cmov(fe25519 *f, const fe25519 *g, unsigned int b)
{
    const int32_t mask = -(int32_t)b;
    for (int i = 0; i < 10; i++)
        f->v[i] ^= mask & (f->v[i] ^ g->v[i]);
}

void fe25519_mul(fe25519 *h, const fe25519 *f, const fe25519 *g)
{
    int64_t t[10] = {0};
    // These are 32-bit products, so the limbs of g must stay below 2^31 / 19, a little under 2^27.
    int32_t g19[10];
    for (int i = 0; i < 10; i++)
        g19[i] = 19 * g->v[i];
#pragma GCC unroll 10
    for (int i = 0; i < 10; i++) {
        const int64_t fi = f->v[i], fi2 = (i & 1) ? 2 * fi : fi;
#pragma GCC unroll 10
        for (int j = 0; j < 10; j++) {
            // Odd times odd limbs carry the half bit of the radix twice.
            const int64_t a = (j & 1) ? fi2 : fi;
            // Columns from 10 up wrap with a factor of 19. For i = 9, j = 1 the weights are 2^230
            // and 2^26, so the product counts 2 * 19 times in limb 0.
            if (i + j < 10)
                t[i + j] += a * g->v[j];
            else
                t[i + j - 10] += a * g19[j];
        }
    }
    carry(h, t);
}

namespace {

// Only pairs with j >= i are visited, so a cross product counts twice, and twice more if both
// limbs are odd: f1 f3 enters limb 4 four times.
inline void square(fe25519 *h, const fe25519 *f, bool twice)
{
    int64_t t[10] = {0};
#pragma GCC unroll 10
    for (int i = 0; i < 10; i++) {
        const int64_t fi = f->v[i];
#pragma GCC unroll 10
        for (int j = i; j < 10; j++) {
            int64_t p = fi * (int64_t)f->v[j];
            if ((i & 1) && (j & 1))
                p *= 2;
            if (j != i)
                p *= 2;
            if (i + j < 10)
                t[i + j] += p;
            else
                t[i + j - 10] += 19 * p;
        }
    }
    // Doubling before the carry gives 2 f^2 with carried limbs, which adding the square to itself
    // afterwards would not.
    if (twice)
        for (int i = 0; i < 10; i++)
            t[i] *= 2;
    carry(h, t);
}

}  // namespace

void fe25519_sq(fe25519 *h, const fe25519 *f)
{
    square(h, f, false);
}

void fe25519_sq2(fe25519 *h, const fe25519 *f)
{
    square(h, f, true);
}

namespace {

struct OpsPortable {
    static void sq(fe25519 *h, const fe25519 *f) { fe25519_sq(h, f); }
    static void mul(fe25519 *h, const fe25519 *f, const fe25519 *g) { fe25519_mul(h, f, g); }
};

}  // namespace

void fe25519_invert(fe25519 *out, const fe25519 *z)
{
    tsrn_x25519_vec::invert<fe25519, OpsPortable>(out, z);
}

void fe25519_pow22523(fe25519 *out, const fe25519 *z)
{
    tsrn_x25519_vec::pow22523<fe25519, OpsPortable>(out, z);
}

// One value has several limb forms, so the test is made on the canonical bytes, where both 0 and p
// become zero.
int fe25519_isnonzero(const fe25519 *f)
{
    static const uint8_t zero[32] = {0};
    uint8_t s[32];
    fe25519_tobytes(s, f);
    return CRYPTO_memcmp(s, zero, 32) != 0;
}

// The sign is the low bit of the canonical encoding: 1 counts as negative, while -1, encoded as
// the even number p - 1, does not.
int fe25519_isnegative(const fe25519 *f)
{
    uint8_t s[32];
    fe25519_tobytes(s, f);
    return s[0] & 1;
}
