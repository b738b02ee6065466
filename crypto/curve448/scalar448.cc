// Scalars modulo the edwards448 group order L, in fourteen 32-bit words,
// with Montgomery products (R = 2^448). Constant time.

#include <cstring>

#include <tessarn/crypto.h>

#include "crypto/curve448.h"
#include "curve448_local.h"

using namespace tsrn_c448;

// Computes a - b, where extra is a's carry word above 2^448, and adds m back if the difference is
// negative. The result is below m only if the difference lies between -m and m.
void c448_scalar_subx(c448_scalar *s, const uint32_t a[14], const c448_scalar *b,
                      const c448_scalar *m, uint32_t extra)
{
    int64_t chain = 0;
    for (int i = 0; i < 14; i++) {
        chain = chain + a[i] - b->limb[i];
        s->limb[i] = (uint32_t)chain;
        chain >>= 32;
    }
    // A carry of 1 cancels a borrow of -1, leaving zero; a borrow without a carry leaves all ones
    // and selects m.
    const uint32_t borrow = (uint32_t)chain + extra;  // all ones or zero
    uint64_t carry = 0;
    for (int i = 0; i < 14; i++) {
        carry = carry + s->limb[i] + (m->limb[i] & borrow);
        s->limb[i] = (uint32_t)carry;
        carry >>= 32;
    }
}

// Returns a b / 2^448 mod L, one word of a at a time. If one factor is below L, the other may be
// any 448-bit value: the sum before the last subtraction is below 2L, so one subtraction is
// enough.
void c448_scalar_montmul(c448_scalar *s, const c448_scalar *a, const c448_scalar *b)
{
    uint32_t acc[14] = {0};
    uint32_t hi_carry = 0;
    for (int i = 0; i < 14; i++) {
        const uint32_t v = a->limb[i];
        uint64_t chain = 0;
        for (int j = 0; j < 14; j++) {
            // This cannot overflow: (2^32 - 1)^2 + 2(2^32 - 1) = 2^64 - 1.
            chain += (uint64_t)v * b->limb[j] + acc[j];
            acc[j] = (uint32_t)chain;
            chain >>= 32;
        }
        const uint64_t top = chain + hi_carry;
        // q is chosen so that adding q L clears the lowest word, which the loop below drops while
        // moving the others down one place.
        const uint32_t q = acc[0] * c448_montgomery_factor;
        chain = 0;
        for (int j = 0; j < 14; j++) {
            chain += (uint64_t)q * c448_order.limb[j] + acc[j];
            if (j > 0)
                acc[j - 1] = (uint32_t)chain;
            chain >>= 32;
        }
        chain += top;
        acc[13] = (uint32_t)chain;
        hi_carry = (uint32_t)(chain >> 32);
    }
    c448_scalar_subx(s, acc, &c448_order, &c448_order, hi_carry);
    TESSARN_wipe(acc, sizeof(acc));
}

// Both inputs must be below L, so that the sum is below 2L and one subtraction reduces it.
void c448_scalar_add(c448_scalar *s, const c448_scalar *a, const c448_scalar *b)
{
    uint32_t sum[14];
    uint64_t chain = 0;
    for (int i = 0; i < 14; i++) {
        chain = chain + a->limb[i] + b->limb[i];
        sum[i] = (uint32_t)chain;
        chain >>= 32;
    }
    c448_scalar_subx(s, sum, &c448_order, &c448_order, (uint32_t)chain);
}

void c448_scalar_sub(c448_scalar *s, const c448_scalar *a, const c448_scalar *b)
{
    const c448_scalar t = *a;
    c448_scalar_subx(s, t.limb, b, &c448_order, 0);
}

void c448_scalar_mul(c448_scalar *s, const c448_scalar *a, const c448_scalar *b)
{
    c448_scalar t;
    c448_scalar_montmul(&t, a, b);
    // The first product carries a stray factor 1 / R; multiplying by R^2 in Montgomery form
    // removes it.
    c448_scalar_montmul(s, &t, &c448_r2);
    c448_scalar_destroy(&t);
}

// L is odd, so adding it to an odd value makes an even one with the same residue. Modulo 13, half
// of 5 is (5 + 13) / 2 = 9.
void c448_scalar_halve(c448_scalar *s, const c448_scalar *a)
{
    const uint32_t mask = 0u - (a->limb[0] & 1);
    uint64_t chain = 0;
    for (int i = 0; i < 14; i++) {
        chain = chain + a->limb[i] + (c448_order.limb[i] & mask);
        s->limb[i] = (uint32_t)chain;
        chain >>= 32;
    }
    for (int i = 0; i < 13; i++)
        s->limb[i] = (s->limb[i] >> 1) | (s->limb[i + 1] << 31);
    s->limb[13] = (s->limb[13] >> 1) | ((uint32_t)chain << 31);
}

// Little-endian load without reduction; len must be at most 56, the size of the limbs.
void c448_scalar_decode_short(c448_scalar *s, const uint8_t *in, size_t len)
{
    std::memset(s, 0, sizeof(*s));
    for (size_t k = 0; k < len; k++)
        s->limb[k / 4] |= (uint32_t)in[k] << (8 * (k % 4));
}

namespace {

// t mod L for t below 2^448.
void reduce_short(c448_scalar *t)
{
    static const c448_scalar one = {{1}};
    // Multiplying by 1 gives t / R already below L, and the second product restores the factor R.
    c448_scalar_montmul(t, t, &one);
    c448_scalar_montmul(t, t, &c448_r2);
}

}  // namespace

void c448_scalar_decode_long(c448_scalar *s, const uint8_t *in, size_t len)
{
    if (len == 0) {
        std::memset(s, 0, sizeof(*s));
        return;
    }
    // Finds the start of the top block, which may be partial: 57 bytes start at 56, 114 at 112,
    // and 112 step back to 56. Inputs shorter than 56 bytes are below L already and skip the loop.
    size_t i = len - len % 56;
    if (i == len)
        i -= 56;
    c448_scalar t, u;
    c448_scalar_decode_short(&t, in + i, len - i);
    if (len == 56) {
        reduce_short(&t);
        *s = t;
        c448_scalar_destroy(&t);
        return;
    }
    while (i > 0) {
        i -= 56;
        // Montgomery multiplication by R^2 multiplies t by 2^448, a shift of one 56-byte block,
        // and also reduces a full top block.
        c448_scalar_montmul(&t, &t, &c448_r2);
        c448_scalar_decode_short(&u, in + i, 56);
        reduce_short(&u);
        c448_scalar_add(&t, &t, &u);
    }
    *s = t;
    c448_scalar_destroy(&t);
    c448_scalar_destroy(&u);
}

void c448_scalar_encode(uint8_t out[56], const c448_scalar *s)
{
    for (int k = 0; k < 56; k++)
        out[k] = (uint8_t)(s->limb[k / 4] >> (8 * (k % 4)));
}

void c448_scalar_destroy(c448_scalar *s)
{
    TESSARN_wipe(s, sizeof(*s));
}
