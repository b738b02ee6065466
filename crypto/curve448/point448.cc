// Points on the twisted curve E_t: -x^2 + y^2 = 1 - 39082 x^2 y^2, which is
// 4-isogenous to edwards448. Ed448 encodings cross the isogeny; the base is
// multiplied through a signed comb (constant time) and verification uses a
// variable-time double multiplication with signed sliding windows.

#include <cstring>

#include <tessarn/crypto.h>

#include "crypto/curve448.h"
#include "crypto/ecx_vartime.h"
#include "curve448_local.h"

using namespace tsrn_c448;

namespace {

// Both constants are magnitudes, because c448_field_mulw takes an unsigned word; users subtract
// the product from zero to apply the negative coefficient.
constexpr uint32_t kEdD = 39081;    // edwards448: d = -39081
constexpr uint32_t kTwoD = 78164;   // E_t: 2d = -78164

const c448_field kOne = {{1}};
const c448_field kZero = {{0}};

// Adds a precomputed point in extended coordinates: na is y - x, nb is y + x and nc carries d x y,
// scaled so that p->z already stands for the 2 Z1 Z2 term. Subtraction adds the negated point,
// which swaps na with nb and flips the sign of K, so F and G trade formulas. With before_double
// set, p->t is left stale; c448_point_double does not read it, but another addition would.
void add_niels_to(c448_point *p, const c448_field &na, const c448_field &nb, const c448_field &nc,
                  bool sub, int before_double)
{
    c448_field a, b, c, d;
    c448_field_sub(&b, &p->y, &p->x);
    c448_field_mul(&a, sub ? &nb : &na, &b);  // A
    c448_field_add_nr(&b, &p->x, &p->y);
    c448_field_mul(&d, sub ? &na : &nb, &b);  // B
    c448_field_mul(&c, &nc, &p->t);           // K
    // H must be formed before the next line overwrites B with B - A.
    c448_field_add_nr(&b, &a, &d);            // H = A + B
    c448_field_sub(&d, &d, &a);               // E = B - A
    c448_field F, G;
    if (sub) {
        c448_field_add_nr(&F, &p->z, &c);
        c448_field_sub(&G, &p->z, &c);
    } else {
        c448_field_sub(&F, &p->z, &c);
        c448_field_add_nr(&G, &p->z, &c);
    }
    c448_field_mul(&p->z, &F, &G);
    c448_field_mul(&p->x, &d, &F);
    c448_field_mul(&p->y, &G, &b);
    if (!before_double)
        c448_field_mul(&p->t, &d, &b);
}

}  // namespace

void c448_point_identity(c448_point *p)
{
    p->x = kZero;
    p->y = kOne;
    p->z = kOne;
    p->t = kZero;
}

void c448_point_add_niels(c448_point *p, const c448_niels *n, int before_double)
{
    add_niels_to(p, n->a, n->b, n->c, false, before_double);
}

void c448_point_sub_niels(c448_point *p, const c448_niels *n, int before_double)
{
    add_niels_to(p, n->a, n->b, n->c, true, before_double);
}

void c448_point_add_pniels(c448_point *p, const c448_pniels *q, int before_double)
{
    // q->z is twice the point's Z, so this product is the 2 Z1 Z2 term and the shared addition
    // then applies unchanged.
    c448_field_mul(&p->z, &p->z, &q->z);
    add_niels_to(p, q->n.a, q->n.b, q->n.c, false, before_double);
}

void c448_point_sub_pniels(c448_point *p, const c448_pniels *q, int before_double)
{
    c448_field_mul(&p->z, &p->z, &q->z);
    add_niels_to(p, q->n.a, q->n.b, q->n.c, true, before_double);
}

// Reads only x, y and z, so p->t may be stale, and reads them all before the first write, so r may
// be p. The result is x = 2XY / (Y^2 - X^2) and y = (X^2 + Y^2) / (2Z^2 - Y^2 + X^2), put over the
// common denominator t * a2.
void c448_point_double(c448_point *r, const c448_point *p, int before_double)
{
    c448_field q, a, d, t, b, x, z, a2;
    c448_field_sqr(&q, &p->x);
    c448_field_sqr(&a, &p->y);
    c448_field_add_nr(&d, &a, &q);
    c448_field_add_nr(&t, &p->x, &p->y);
    c448_field_sqr(&b, &t);
    // d is an uncarried sum of two squares, whose limbs can exceed those of 2p; the bias of 3p
    // keeps each limb difference from wrapping below zero.
    c448_field_sub_bias(&b, &b, &d, 3);
    c448_field_sub(&t, &a, &q);
    c448_field_sqr(&x, &p->z);
    c448_field_add_nr(&z, &x, &x);
    c448_field_sub_bias(&a2, &z, &t, 4);
    c448_field_mul(&r->x, &a2, &b);
    c448_field_mul(&r->z, &t, &a2);
    c448_field_mul(&r->y, &t, &d);
    if (!before_double)
        c448_field_mul(&r->t, &b, &d);
}

// Table entries hold halves, a = (y - x) / 2 and b = (y + x) / 2, so their difference and sum are
// x and y themselves.
void c448_niels_to_point(c448_point *p, const c448_niels *n)
{
    c448_field_sub(&p->x, &n->b, &n->a);
    c448_field_add(&p->y, &n->b, &n->a);
    p->z = kOne;
    c448_field_mul(&p->t, &p->x, &p->y);
}

// Here a and b are the full Y - X and Y + X and q->z is 2Z, so the result is (4XZ, 4YZ, 4Z^2) with
// t = 4XY, the same point rescaled.
void c448_pniels_to_point(c448_point *p, const c448_pniels *q)
{
    c448_field e, ymx;
    c448_field_add(&e, &q->n.b, &q->n.a);
    c448_field_sub(&ymx, &q->n.b, &q->n.a);
    c448_field_mul(&p->t, &ymx, &e);
    c448_field_mul(&p->x, &q->z, &ymx);
    c448_field_mul(&p->y, &q->z, &e);
    c448_field_sqr(&p->z, &q->z);
}

void c448_point_to_pniels(c448_pniels *q, const c448_point *p)
{
    c448_field_sub(&q->n.a, &p->y, &p->x);
    c448_field_add(&q->n.b, &p->x, &p->y);
    c448_field_mulw(&q->n.c, &p->t, kTwoD);
    c448_field_sub(&q->n.c, &kZero, &q->n.c);
    c448_field_add(&q->z, &p->z, &p->z);
}

// Compares the ratios x/y by cross-multiplication, so Z is not needed. (x, y) and (-x, -y) share a
// ratio and therefore compare equal.
c448_mask c448_point_eq(const c448_point *p, const c448_point *q)
{
    c448_field a, b;
    c448_field_mul(&a, &p->y, &q->x);
    c448_field_mul(&b, &q->y, &p->x);
    return c448_field_eq(&a, &b);
}

void c448_point_destroy(c448_point *p)
{
    TESSARN_wipe(p, sizeof(*p));
}

// p is written even when the encoding is bad, so callers must test the returned mask before using
// it.
c448_mask c448_point_decode_ed448(c448_point *p, const uint8_t enc[57])
{
    uint8_t copy[57];
    std::memcpy(copy, enc, 57);
    const c448_mask sign = 0u - (uint32_t)(copy[56] >> 7);
    copy[56] &= 0x7f;
    c448_field x, y, num, den, r, t;
    c448_mask ok = c448_field_deserialize(&y, copy);
    // A zero byte minus one wraps to 64 ones and shifts to 0xffffffff; a byte of 5 gives 4, which
    // shifts to 0.
    ok &= (c448_mask)(((uint64_t)copy[56] - 1) >> 32);  // nothing but the sign in byte 56

    c448_field_sqr(&t, &y);
    c448_field_sub(&num, &kOne, &t);  // 1 - y^2
    c448_field_mulw(&den, &t, kEdD);
    c448_field_sub(&den, &kZero, &den);
    c448_field_sub(&den, &kOne, &den);  // 1 + 39081 y^2
    c448_field_mul(&t, &num, &den);
    // r is 1 / sqrt(num * den), which makes r * num the wanted root without an inversion. The mask
    // is clear for a non-square and also for zero: y = 1 makes num zero, so the identity's
    // encoding is refused.
    ok &= c448_field_isr(&r, &t);
    c448_field_mul(&x, &r, &num);  // sqrt(num / den)
    // Either root may come out; it is negated when its parity differs from the sign bit.
    c448_field_cond_neg(&x, c448_field_lobit(&x) ^ sign);

    // Onto E_t: x_t = 2xy / (y^2 - x^2), y_t = (y^2 + x^2) / (2 - x^2 - y^2).
    c448_field c, a, d, b, z2, a2;
    c448_field_sqr(&c, &x);
    c448_field_sqr(&a, &y);
    c448_field_add(&d, &c, &a);
    c448_field_add_nr(&t, &y, &x);
    c448_field_sqr(&b, &t);
    c448_field_sub(&b, &b, &d);
    c448_field_sub(&t, &a, &c);
    c448_field_add(&z2, &kOne, &kOne);
    c448_field_sub(&a2, &z2, &d);
    c448_field_mul(&p->x, &a2, &b);
    c448_field_mul(&p->z, &t, &a2);
    c448_field_mul(&p->y, &t, &d);
    c448_field_mul(&p->t, &b, &d);

    TESSARN_wipe(copy, sizeof(copy));
    TESSARN_wipe(&x, sizeof(x));
    TESSARN_wipe(&r, sizeof(r));
    return ok;
}

// Decoding and encoding cross the isogeny and its dual, which together multiply by four. Callers
// that want s times the base therefore pass s / 4 modulo L to the comb.
void c448_point_encode_ed448(uint8_t enc[57], const c448_point *p)
{
    // Onto edwards448: x_e = 2xy / (x^2 + y^2), y_e = (y^2 - x^2) / (2 - y^2 + x^2).
    c448_field x2, t, u, z, y, zz, tt, X, Y, Z;
    c448_field_sqr(&x2, &p->x);
    c448_field_sqr(&t, &p->y);
    c448_field_add(&u, &x2, &t);
    c448_field_add(&z, &p->y, &p->x);
    c448_field_sqr(&y, &z);
    c448_field_sub(&y, &y, &u);  // 2XY
    c448_field_sub(&z, &t, &x2);  // Y^2 - X^2
    c448_field_sqr(&zz, &p->z);
    c448_field_add(&tt, &zz, &zz);
    c448_field_sub(&tt, &tt, &z);
    c448_field_mul(&X, &tt, &y);
    c448_field_mul(&Y, &z, &u);
    c448_field_mul(&Z, &u, &tt);

    // Both coordinates share the denominator u * tt, so one inversion serves them.
    c448_field_invert(&Z, &Z);
    c448_field_mul(&t, &X, &Z);
    c448_field_mul(&u, &Y, &Z);
    enc[56] = 0;
    c448_field_serialize(enc, &u);
    enc[56] |= (uint8_t)(c448_field_lobit(&t) & 0x80);
    TESSARN_wipe(&X, sizeof(X));
    TESSARN_wipe(&Y, sizeof(Y));
    TESSARN_wipe(&t, sizeof(t));
    TESSARN_wipe(&u, sizeof(u));
}

// Computes u = (y / x)^2, in which Z cancels. This map brings in a factor of two, so the caller
// halves its scalar once.
void c448_point_encode_x448(uint8_t out[56], const c448_point *p)
{
    c448_field t;
    c448_field_invert(&t, &p->x);
    c448_field_mul(&t, &t, &p->y);
    c448_field_sqr(&t, &t);
    c448_field_serialize(out, &t);
    TESSARN_wipe(&t, sizeof(t));
}

void c448_base_comb_mul(c448_point *r, const c448_scalar *s)
{
    c448_scalar sp;
    // The comb reads each bit of sp as a sign, 1 for plus and 0 for minus its power of two; the
    // offset and the halving recode s into that form, so no digit is zero.
    c448_scalar_add(&sp, s, &c448_comb_offset);
    c448_scalar_halve(&sp, &sp);
    c448_niels ni;
    for (int i = 18; i >= 1; i--) {
        if (i != 18)
            c448_point_double(r, r, 0);
        for (int j = 0; j < 5; j++) {
            uint32_t v = 0;
            for (int k = 0; k < 5; k++) {
                // Tooth k of comb j. In the first round, j = 0 reads bits 17, 35, 53, 71 and 89.
                // The highest index is 449, beyond the 448 stored bits, but sp is below L and so
                // below 2^446, and skipped bits count as zero.
                const int bit = (i - 1) + 18 * (k + 5 * j);
                if (bit < 446)
                    v |= ((sp.limb[bit / 32] >> (bit % 32)) & 1) << k;
            }
            const c448_mask neg = ((v >> 4) & 1) - 1;  // all ones when bit 4 is clear
            // Flipping all five signs negates the digit, so 16 entries cover 32 patterns: v =
            // 00101 becomes 1010, entry 10, to be negated.
            v = (v ^ neg) & 15;
            ni = c448_comb_table[16 * j];
            // Reads all 16 entries whatever v is, so memory access does not reveal the digit.
            for (uint32_t t = 1; t < 16; t++) {
                const c448_mask take = (c448_mask)(((uint64_t)(t ^ v) - 1) >> 32);
                c448_field_select(&ni.a, &c448_comb_table[16 * j + t].a, take);
                c448_field_select(&ni.b, &c448_comb_table[16 * j + t].b, take);
                c448_field_select(&ni.c, &c448_comb_table[16 * j + t].c, take);
            }
            c448_field_cswap(&ni.a, &ni.b, neg);
            c448_field_cond_neg(&ni.c, neg);
            // The first entry initialises r. Later additions skip t only when a doubling follows;
            // the last round keeps it so that the result is complete.
            if (i == 18 && j == 0)
                c448_niels_to_point(r, &ni);
            else
                c448_point_add_niels(r, &ni, j == 4 && i != 1);
        }
    }
    TESSARN_wipe(&ni, sizeof(ni));
    c448_scalar_destroy(&sp);
}

// Sets r to s1 times the base plus s2 times p. Timing depends on both scalars, so they must be
// public.
void c448_double_scalar_mul_vartime(c448_point *r, const c448_scalar *s1, const c448_point *p,
                                    const c448_scalar *s2)
{
    uint8_t b1[56], b2[56];
    c448_scalar_encode(b1, s1);
    c448_scalar_encode(b2, s2);
    int8_t d1[448], d2[448];
    tsrn_ecx::slide_digits(d1, b1, 448, 63, 7);
    tsrn_ecx::slide_digits(d2, b2, 448, 15, 6);

    // Holds the odd multiples p, 3p, up to 15p. The digit lookups divide by two: 13 selects
    // tab[6], and -5 subtracts tab[2], which is 5p.
    c448_pniels tab[8];
    c448_point q, twice;
    c448_point_to_pniels(&tab[0], p);
    c448_point_double(&twice, p, 0);
    c448_pniels twop;
    c448_point_to_pniels(&twop, &twice);
    q = *p;
    for (int i = 1; i < 8; i++) {
        c448_point_add_pniels(&q, &twop, 0);
        c448_point_to_pniels(&tab[i], &q);
    }

    c448_point_identity(r);
    int i = 447;
    // Skips doublings of the identity; if both scalars are zero, i reaches -1 and r stays the
    // identity.
    while (i >= 0 && !d1[i] && !d2[i])
        i--;
    for (; i >= 0; i--) {
        // t is kept throughout, because the digits decide whether an addition comes next.
        c448_point_double(r, r, 0);
        if (d2[i] > 0)
            c448_point_add_pniels(r, &tab[d2[i] / 2], 0);
        else if (d2[i] < 0)
            c448_point_sub_pniels(r, &tab[-d2[i] / 2], 0);
        if (d1[i] > 0)
            c448_point_add_niels(r, &c448_wnaf_base_table[d1[i] / 2], 0);
        else if (d1[i] < 0)
            c448_point_sub_niels(r, &c448_wnaf_base_table[-d1[i] / 2], 0);
    }
}
