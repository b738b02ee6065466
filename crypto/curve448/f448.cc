// GF(p), p = 2^448 - 2^224 - 1, in sixteen 28-bit limbs held in 32-bit
// words. Multiplication uses Karatsuba over the golden-ratio split:
// 2^448 = 2^224 + 1 (mod p), so a carry out of the top folds into limbs 0
// and 8. Every routine is constant time.

#include <cstring>

#include <tessarn/crypto.h>

#include "crypto/curve448.h"

namespace {

constexpr uint32_t kMask28 = (1u << 28) - 1;

inline uint32_t p_limb(int i)
{
    return i == 8 ? kMask28 - 1 : kMask28;
}

inline c448_mask word_is_zero(uint32_t w)
{
    return (c448_mask)(((uint64_t)w - 1) >> 32);
}

// r = a - b + k p limb-wise, then a weak reduction.
inline void sub_bias(c448_field *r, const c448_field *a, const c448_field *b, uint32_t k)
{
    for (int i = 0; i < 16; i++)
        r->limb[i] = a->limb[i] - b->limb[i] + k * p_limb(i);
    c448_field_weak_reduce(r);
}

}  // namespace

void c448_field_weak_reduce(c448_field *a)
{
    const uint32_t c = a->limb[15] >> 28;
    a->limb[8] += c;
    for (int i = 15; i > 0; i--)
        a->limb[i] = (a->limb[i] & kMask28) + (a->limb[i - 1] >> 28);
    a->limb[0] = (a->limb[0] & kMask28) + c;
}

void c448_field_strong_reduce(c448_field *a)
{
    c448_field_weak_reduce(a);
    // Subtract p; the final borrow is 0 (value was >= p) or -1.
    int64_t scarry = 0;
    for (int i = 0; i < 16; i++) {
        scarry = scarry + a->limb[i] - p_limb(i);
        a->limb[i] = (uint32_t)scarry & kMask28;
        scarry >>= 28;
    }
    const uint32_t add_back = (uint32_t)scarry;
    uint64_t carry = 0;
    for (int i = 0; i < 16; i++) {
        carry = carry + a->limb[i] + (p_limb(i) & add_back);
        a->limb[i] = (uint32_t)carry & kMask28;
        carry >>= 28;
    }
}

void c448_field_add_nr(c448_field *r, const c448_field *a, const c448_field *b)
{
    for (int i = 0; i < 16; i++)
        r->limb[i] = a->limb[i] + b->limb[i];
}

void c448_field_add(c448_field *r, const c448_field *a, const c448_field *b)
{
    c448_field_add_nr(r, a, b);
    c448_field_weak_reduce(r);
}

void c448_field_sub_nr(c448_field *r, const c448_field *a, const c448_field *b)
{
    for (int i = 0; i < 16; i++)
        r->limb[i] = a->limb[i] - b->limb[i];
}

void c448_field_sub(c448_field *r, const c448_field *a, const c448_field *b)
{
    sub_bias(r, a, b, 2);
}

void c448_field_mul(c448_field *cs, const c448_field *as, const c448_field *bs)
{
    const uint32_t *a = as->limb, *b = bs->limb;
    uint32_t c[16];
    uint32_t aa[8], bb[8];
    for (int i = 0; i < 8; i++) {
        aa[i] = a[i] + a[i + 8];
        bb[i] = b[i] + b[i + 8];
    }
    uint64_t accum0 = 0, accum1 = 0, accum2;
#pragma GCC unroll 8
    for (int j = 0; j < 8; j++) {
        accum2 = 0;
#pragma GCC unroll 8
        for (int i = 0; i <= j; i++) {
            accum2 += (uint64_t)a[j - i] * b[i];
            accum1 += (uint64_t)aa[j - i] * bb[i];
            accum0 += (uint64_t)a[8 + j - i] * b[8 + i];
        }
        accum1 -= accum2;
        accum0 += accum2;
        accum2 = 0;
#pragma GCC unroll 8
        for (int i = j + 1; i < 8; i++) {
            accum0 -= (uint64_t)a[8 + j - i] * b[i];
            accum2 += (uint64_t)aa[8 + j - i] * bb[i];
            accum1 += (uint64_t)a[16 + j - i] * b[8 + i];
        }
        accum1 += accum2;
        accum0 += accum2;
        c[j] = (uint32_t)accum0 & kMask28;
        c[j + 8] = (uint32_t)accum1 & kMask28;
        accum0 >>= 28;
        accum1 >>= 28;
    }
    accum0 += accum1;
    accum0 += c[8];
    accum1 += c[0];
    c[8] = (uint32_t)accum0 & kMask28;
    c[0] = (uint32_t)accum1 & kMask28;
    accum0 >>= 28;
    accum1 >>= 28;
    c[9] += (uint32_t)accum0;
    c[1] += (uint32_t)accum1;
    std::memcpy(cs->limb, c, sizeof(c));
}

void c448_field_sqr(c448_field *r, const c448_field *a)
{
    c448_field_mul(r, a, a);
}

void c448_field_mulw(c448_field *cs, const c448_field *as, uint32_t w)
{
    const uint32_t *a = as->limb;
    uint32_t c[16];
    uint64_t accum0 = 0, accum8 = 0;
    for (int i = 0; i < 8; i++) {
        accum0 += (uint64_t)w * a[i];
        accum8 += (uint64_t)w * a[i + 8];
        c[i] = (uint32_t)accum0 & kMask28;
        accum0 >>= 28;
        c[i + 8] = (uint32_t)accum8 & kMask28;
        accum8 >>= 28;
    }
    accum0 += accum8 + c[8];
    c[8] = (uint32_t)accum0 & kMask28;
    c[9] += (uint32_t)(accum0 >> 28);
    accum8 += c[0];
    c[0] = (uint32_t)accum8 & kMask28;
    c[1] += (uint32_t)(accum8 >> 28);
    std::memcpy(cs->limb, c, sizeof(c));
}

namespace {

void sqrn(c448_field *r, const c448_field *a, int n)
{
    c448_field_sqr(r, a);
    for (int i = 1; i < n; i++)
        c448_field_sqr(r, r);
}

}  // namespace

// x^((p - 3) / 4) = x^(2^446 - 2^222 - 1) = (x^(2^223 - 1))^(2^223) * x^(2^222 - 1),
// through x^(2^k - 1) for k = 2, 3, 6, 12, 24, 30, 48, 96, 192, 222, 223.
c448_mask c448_field_isr(c448_field *r, const c448_field *x)
{
    c448_field a2, a3, a6, a12, a24, a30, a48, a96, a192, a222, a223, t;
    c448_field_sqr(&t, x);
    c448_field_mul(&a2, &t, x);
    c448_field_sqr(&t, &a2);
    c448_field_mul(&a3, &t, x);
    sqrn(&t, &a3, 3);
    c448_field_mul(&a6, &t, &a3);
    sqrn(&t, &a6, 6);
    c448_field_mul(&a12, &t, &a6);
    sqrn(&t, &a12, 12);
    c448_field_mul(&a24, &t, &a12);
    sqrn(&t, &a24, 6);
    c448_field_mul(&a30, &t, &a6);
    sqrn(&t, &a24, 24);
    c448_field_mul(&a48, &t, &a24);
    sqrn(&t, &a48, 48);
    c448_field_mul(&a96, &t, &a48);
    sqrn(&t, &a96, 96);
    c448_field_mul(&a192, &t, &a96);
    sqrn(&t, &a192, 30);
    c448_field_mul(&a222, &t, &a30);
    c448_field_sqr(&t, &a222);
    c448_field_mul(&a223, &t, x);
    sqrn(&t, &a223, 223);
    c448_field_mul(r, &t, &a222);

    c448_field one = {{1}};
    c448_field_sqr(&t, r);
    c448_field_mul(&t, &t, x);
    return c448_field_eq(&t, &one);
}

void c448_field_invert(c448_field *r, const c448_field *a)
{
    c448_field t, u;
    c448_field_sqr(&t, a);
    (void)c448_field_isr(&u, &t);  // a^((p - 3) / 2)
    c448_field_sqr(&t, &u);        // a^(p - 3)
    c448_field_mul(r, &t, a);      // a^(p - 2)
}

c448_mask c448_field_eq(const c448_field *a, const c448_field *b)
{
    c448_field d;
    c448_field_sub(&d, a, b);
    c448_field_strong_reduce(&d);
    uint32_t acc = 0;
    for (int i = 0; i < 16; i++)
        acc |= d.limb[i];
    return word_is_zero(acc);
}

c448_mask c448_field_lobit(const c448_field *a)
{
    c448_field t = *a;
    c448_field_strong_reduce(&t);
    return 0u - (t.limb[0] & 1);
}

void c448_field_cond_neg(c448_field *a, c448_mask neg)
{
    static const c448_field zero = {{0}};
    c448_field n;
    c448_field_sub(&n, &zero, a);
    for (int i = 0; i < 16; i++)
        a->limb[i] = (n.limb[i] & neg) | (a->limb[i] & ~neg);
}

void c448_field_serialize(uint8_t out[56], const c448_field *x)
{
    c448_field t = *x;
    c448_field_strong_reduce(&t);
    for (int i = 0; i < 8; i++) {
        const uint64_t w = (uint64_t)t.limb[2 * i] | ((uint64_t)t.limb[2 * i + 1] << 28);
        for (int k = 0; k < 7; k++)
            out[7 * i + k] = (uint8_t)(w >> (8 * k));
    }
}

c448_mask c448_field_deserialize(c448_field *a, const uint8_t in[56])
{
    for (int i = 0; i < 8; i++) {
        uint64_t w = 0;
        for (int k = 6; k >= 0; k--)
            w = (w << 8) | in[7 * i + k];
        a->limb[2 * i] = (uint32_t)w & kMask28;
        a->limb[2 * i + 1] = (uint32_t)(w >> 28);
    }
    int64_t scarry = 0;
    for (int i = 0; i < 16; i++) {
        scarry = (scarry + a->limb[i] - p_limb(i)) >> 28;
    }
    return (c448_mask)scarry;  // all ones when the value is below p
}
