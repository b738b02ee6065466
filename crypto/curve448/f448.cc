// GF(p), p = 2^448 - 2^224 - 1, in eight 56-bit limbs held in 64-bit words,
// with eight bits of slack per limb. Products use Karatsuba over the
// golden-ratio split: 2^448 = 2^224 + 1 (mod p), so a carry out of the top
// folds into limbs 0 and 4. Every routine is constant time.

#include <cstring>

#include <tessarn/crypto.h>

#include "crypto/curve448.h"

namespace {

using u128 = unsigned __int128;
constexpr uint64_t kMask56 = (1ull << 56) - 1;

#define C448_INLINE inline __attribute__((always_inline))

constexpr uint64_t p_limb(int i)
{
    return i == 4 ? kMask56 - 1 : kMask56;
}

inline uint64_t wide_mask(c448_mask m)
{
    return 0 - (uint64_t)(m & 1);
}

inline c448_mask word_is_zero(uint64_t w)
{
    return (c448_mask)(0 - (uint32_t)(((w | (0 - w)) >> 63) ^ 1));
}

// Column k (0..6) of the product of two four-limb halves.
template <int K>
C448_INLINE u128 col4(const uint64_t *x, const uint64_t *y)
{
    constexpr int lo = K < 4 ? 0 : K - 3;
    constexpr int hi = K < 4 ? K : 3;
    u128 s = 0;
#ifndef __clang__
#pragma GCC unroll 4
#endif
    for (int i = lo; i <= hi; i++)
        s += (u128)x[i] * y[K - i];
    return s;
}

// Column k (0..6) of the square of a four-limb half, d = 2x.
template <int K>
C448_INLINE u128 sqcol4(const uint64_t *x, const uint64_t *d)
{
    constexpr int lo = K < 4 ? 0 : K - 3;
    u128 s = 0;
#ifndef __clang__
#pragma GCC unroll 4
#endif
    for (int i = lo; 2 * i < K; i++)
        s += (u128)d[i] * x[K - i];
    if constexpr ((K & 1) == 0)
        s += (u128)x[K / 2] * x[K / 2];
    return s;
}

// Carries eight folded columns into 56-bit limbs; the carry out of the top
// folds onto limbs 0 and 4. Limbs 0 and 4 may end a few units above 2^56.
C448_INLINE void carry_store(c448_field *r, u128 c0, u128 c1, u128 c2, u128 c3, u128 c4,
                             u128 c5, u128 c6, u128 c7)
{
    c1 += c0 >> 56;
    uint64_t l0 = (uint64_t)c0 & kMask56;
    c2 += c1 >> 56;
    const uint64_t l1 = (uint64_t)c1 & kMask56;
    c3 += c2 >> 56;
    const uint64_t l2 = (uint64_t)c2 & kMask56;
    c4 += c3 >> 56;
    const uint64_t l3 = (uint64_t)c3 & kMask56;
    c5 += c4 >> 56;
    uint64_t l4 = (uint64_t)c4 & kMask56;
    c6 += c5 >> 56;
    const uint64_t l5 = (uint64_t)c5 & kMask56;
    c7 += c6 >> 56;
    const uint64_t l6 = (uint64_t)c6 & kMask56;
    const uint64_t l7 = (uint64_t)c7 & kMask56;
    const u128 top = c7 >> 56;

    // Fold the top onto limbs 0 and 4 and carry each once into its neighbour.
    const u128 t0 = l0 + top;
    const u128 t4 = l4 + top;
    r->limb[0] = (uint64_t)t0 & kMask56;
    r->limb[1] = l1 + (uint64_t)(t0 >> 56);
    r->limb[2] = l2;
    r->limb[3] = l3;
    r->limb[4] = (uint64_t)t4 & kMask56;
    r->limb[5] = l5 + (uint64_t)(t4 >> 56);
    r->limb[6] = l6;
    r->limb[7] = l7;
}

// With t = 2^224, a = A0 + A1 t and t^2 = t + 1 (mod p):
//   a b = (A0 B0 + A1 B1) + ((A0 + A1)(B0 + B1) - A0 B0) t,
// three half products P = A0 B0, Q = A1 B1 and S (the halves' sums) of seven
// columns each. The high part S - P lands on limbs 4..10, and limbs 8..10
// fold again onto 0..2 and 4..6. Every folded column is a sum of products,
// so the differences below never go negative. The columns are plain locals:
// the compiler keeps them in registers instead of copying arrays.
#define C448_KARATSUBA(r, COL, x0, y0, x1, y1, xs, ys)                                         \
    do {                                                                                       \
        const u128 p0 = COL<0>(x0, y0), p1 = COL<1>(x0, y0), p2 = COL<2>(x0, y0),               \
                   p3 = COL<3>(x0, y0), p4 = COL<4>(x0, y0), p5 = COL<5>(x0, y0),               \
                   p6 = COL<6>(x0, y0);                                                        \
        const u128 s0 = COL<0>(xs, ys), s1 = COL<1>(xs, ys), s2 = COL<2>(xs, ys),               \
                   s3 = COL<3>(xs, ys), s4 = COL<4>(xs, ys), s5 = COL<5>(xs, ys),               \
                   s6 = COL<6>(xs, ys);                                                        \
        carry_store(r, p0 + COL<0>(x1, y1) + s4 - p4, p1 + COL<1>(x1, y1) + s5 - p5,           \
                    p2 + COL<2>(x1, y1) + s6 - p6, p3 + COL<3>(x1, y1),                        \
                    COL<4>(x1, y1) + s0 - p0 + s4, COL<5>(x1, y1) + s1 - p1 + s5,              \
                    COL<6>(x1, y1) + s2 - p2 + s6, s3 - p3);                                   \
    } while (0)

}  // namespace

void c448_field_weak_reduce(c448_field *a)
{
    uint64_t *l = a->limb;
    const uint64_t c = l[7] >> 56;
    l[4] += c;
    for (int i = 7; i > 0; i--)
        l[i] = (l[i] & kMask56) + (l[i - 1] >> 56);
    l[0] = (l[0] & kMask56) + c;
}

void c448_field_strong_reduce(c448_field *a)
{
    c448_field_weak_reduce(a);
    // Subtract p; the final borrow is 0 (value was >= p) or -1.
    int64_t scarry = 0;
    for (int i = 0; i < 8; i++) {
        scarry = scarry + (int64_t)a->limb[i] - (int64_t)p_limb(i);
        a->limb[i] = (uint64_t)scarry & kMask56;
        scarry >>= 56;
    }
    const uint64_t add_back = (uint64_t)scarry;
    uint64_t carry = 0;
    for (int i = 0; i < 8; i++) {
        carry = carry + a->limb[i] + (p_limb(i) & add_back);
        a->limb[i] = carry & kMask56;
        carry >>= 56;
    }
}

void c448_field_add_nr(c448_field *r, const c448_field *a, const c448_field *b)
{
    for (int i = 0; i < 8; i++)
        r->limb[i] = a->limb[i] + b->limb[i];
}

void c448_field_add(c448_field *r, const c448_field *a, const c448_field *b)
{
    c448_field_add_nr(r, a, b);
    c448_field_weak_reduce(r);
}

void c448_field_sub_nr(c448_field *r, const c448_field *a, const c448_field *b)
{
    for (int i = 0; i < 8; i++)
        r->limb[i] = a->limb[i] - b->limb[i];
}

void c448_field_sub_bias(c448_field *r, const c448_field *a, const c448_field *b, uint32_t k)
{
    for (int i = 0; i < 8; i++)
        r->limb[i] = a->limb[i] - b->limb[i] + k * p_limb(i);
    c448_field_weak_reduce(r);
}

void c448_field_sub(c448_field *r, const c448_field *a, const c448_field *b)
{
    c448_field_sub_bias(r, a, b, 2);
}

// Own masks here: the barrier of internal/constant_time.h would stop these loops vectorising.
void c448_field_select(c448_field *r, const c448_field *a, c448_mask take)
{
    const uint64_t m = wide_mask(take);
    for (int i = 0; i < 8; i++)
        r->limb[i] = (a->limb[i] & m) | (r->limb[i] & ~m);
}

void c448_field_cswap(c448_field *a, c448_field *b, c448_mask swap)
{
    const uint64_t m = wide_mask(swap);
    for (int i = 0; i < 8; i++) {
        const uint64_t x = m & (a->limb[i] ^ b->limb[i]);
        a->limb[i] ^= x;
        b->limb[i] ^= x;
    }
}

void c448_field_mul(c448_field *r, const c448_field *as, const c448_field *bs)
{
    const uint64_t *a = as->limb, *b = bs->limb;
    uint64_t sa[4], sb[4];
    for (int i = 0; i < 4; i++) {
        sa[i] = a[i] + a[i + 4];
        sb[i] = b[i] + b[i + 4];
    }
    C448_KARATSUBA(r, col4, a, b, a + 4, b + 4, sa, sb);
}

void c448_field_sqr(c448_field *r, const c448_field *as)
{
    const uint64_t *a = as->limb;
    uint64_t d[8], sa[4], sd[4];
    for (int i = 0; i < 8; i++)
        d[i] = a[i] << 1;
    for (int i = 0; i < 4; i++) {
        sa[i] = a[i] + a[i + 4];
        sd[i] = sa[i] << 1;
    }
    C448_KARATSUBA(r, sqcol4, a, d, a + 4, d + 4, sa, sd);
}

void c448_field_mulw(c448_field *r, const c448_field *as, uint32_t w)
{
    const uint64_t *a = as->limb;
    u128 c[8];
    for (int i = 0; i < 8; i++)
        c[i] = (u128)w * a[i];
    carry_store(r, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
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
    uint64_t acc = 0;
    for (int i = 0; i < 8; i++)
        acc |= d.limb[i];
    return word_is_zero(acc);
}

c448_mask c448_field_lobit(const c448_field *a)
{
    c448_field t = *a;
    c448_field_strong_reduce(&t);
    return 0u - (uint32_t)(t.limb[0] & 1);
}

void c448_field_cond_neg(c448_field *a, c448_mask neg)
{
    static const c448_field zero = {{0}};
    c448_field n;
    c448_field_sub(&n, &zero, a);
    c448_field_select(a, &n, neg);
}

void c448_field_serialize(uint8_t out[56], const c448_field *x)
{
    c448_field t = *x;
    c448_field_strong_reduce(&t);
    for (int i = 0; i < 8; i++)
        for (int k = 0; k < 7; k++)
            out[7 * i + k] = (uint8_t)(t.limb[i] >> (8 * k));
}

c448_mask c448_field_deserialize(c448_field *a, const uint8_t in[56])
{
    for (int i = 0; i < 8; i++) {
        uint64_t w = 0;
        for (int k = 6; k >= 0; k--)
            w = (w << 8) | in[7 * i + k];
        a->limb[i] = w;
    }
    int64_t scarry = 0;
    for (int i = 0; i < 8; i++)
        scarry = (scarry + (int64_t)a->limb[i] - (int64_t)p_limb(i)) >> 56;
    return (c448_mask)scarry;  // all ones when the value is below p
}
