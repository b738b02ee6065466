// The edwards25519 group over the radix-2^51 field, compiled for MULX: base
// multiplication, the verification equation and the Montgomery u of a base
// multiple. Nothing here runs unless the capability vector has BMI2.

#include <cstring>

#include <tessarn/crypto.h>

#include "crypto/curve25519.h"
#include "ed25519_51.h"
#include "ed25519_group.h"
#include "fe25519_51_inline.h"
#include "x25519_ladder.h"

// Binds the shared group templates to arithmetic on five 51-bit limbs and exports the results as
// plain functions. The templates are inlined into entry points carrying this target attribute, so
// callers must check for BMI2 first. Sums and differences stay uncarried until a multiplication or
// squaring reduces them. The accessors at the end need no such target: they lend the tables,
// private to this file, to the radix-2^64 and four-lane groups.
#define GROUP51_TARGET __attribute__((target("bmi2")))

namespace {

#include "ed25519_tables_51.inc"

struct Radix51 : tsrn_ed25519::LimbPoints<fe25519_51> {
    using Precomp = ed25519_precomp_51;

    // Limb loops are written out: left as loops, the compiler turns them
    // into vector code that goes through memory.
    static ED25519_INLINE void add(Fe *h, const Fe *f, const Fe *g)
    {
        // No carry is made: two limbs below 2^52 sum to below 2^53, far from wrapping, but such a
        // sum may be too large to be the second operand of sub.
        const uint64_t h0 = f->v[0] + g->v[0], h1 = f->v[1] + g->v[1], h2 = f->v[2] + g->v[2];
        const uint64_t h3 = f->v[3] + g->v[3], h4 = f->v[4] + g->v[4];
        h->v[0] = h0;
        h->v[1] = h1;
        h->v[2] = h2;
        h->v[3] = h3;
        h->v[4] = h4;
    }
    // f + 2p - g: every limb of g is below 2^52 - 2 (a product, a table
    // entry, a decoded value or 1), so no limb goes below zero.
    static ED25519_INLINE void sub(Fe *h, const Fe *f, const Fe *g)
    {
        // 2p limb by limb: 2(2^51 - 19) = 2^52 - 38 in limb 0 and 2(2^51 - 1) = 2^52 - 2 in the
        // others, so adding it leaves the value mod p unchanged.
        constexpr uint64_t two_p0 = 0xfffffffffffdaULL, two_p = 0xffffffffffffeULL;
        const uint64_t h0 = f->v[0] + two_p0 - g->v[0], h1 = f->v[1] + two_p - g->v[1];
        const uint64_t h2 = f->v[2] + two_p - g->v[2], h3 = f->v[3] + two_p - g->v[3];
        const uint64_t h4 = f->v[4] + two_p - g->v[4];
        h->v[0] = h0;
        h->v[1] = h1;
        h->v[2] = h2;
        h->v[3] = h3;
        h->v[4] = h4;
    }
    static ED25519_INLINE void neg(Fe *h, const Fe *f)
    {
        const Fe z{};
        sub(h, &z, f);
    }
    static ED25519_INLINE void mul(Fe *h, const Fe *f, const Fe *g) { tsrn_fe51::mul_i(h, f, g); }
    static ED25519_INLINE void sq(Fe *h, const Fe *f) { tsrn_fe51::sq_i(h, f); }
    static ED25519_INLINE void sq2(Fe *h, const Fe *f)
    {
        tsrn_fe51::sq_i(h, f);
        add(h, h, h);
    }
    static ED25519_INLINE void cmov(Fe *f, const Fe *g, unsigned int b)
    {
        // b must be 0 or 1: 1 gives an all-ones mask that replaces f with g, 0 leaves f alone, and
        // both do the same work.
        const uint64_t mask = 0 - (uint64_t)b;
        f->v[0] ^= mask & (f->v[0] ^ g->v[0]);
        f->v[1] ^= mask & (f->v[1] ^ g->v[1]);
        f->v[2] ^= mask & (f->v[2] ^ g->v[2]);
        f->v[3] ^= mask & (f->v[3] ^ g->v[3]);
        f->v[4] ^= mask & (f->v[4] ^ g->v[4]);
    }
    static void frombytes(Fe *h, const uint8_t s[32]) { fe25519_51_frombytes(h, s); }
    static void tobytes(uint8_t s[32], const Fe *h) { fe25519_51_tobytes(s, h); }
    static ED25519_INLINE void invert(Fe *h, const Fe *f) { tsrn_x25519_vec::invert_power<Fe, Radix51>(h, f); }
    static ED25519_INLINE void pow22523(Fe *h, const Fe *f)
    {
        tsrn_x25519_vec::pow22523<Fe, Radix51>(h, f);
    }
    // The limbs alone cannot tell: sub(f, f) leaves the limbs of 2p, which are not 0 yet stand for
    // 0.
    static int isnonzero(const Fe *f) { return tsrn_ed25519::encoded_isnonzero<Radix51>(f); }
    static int isnegative(const Fe *f) { return tsrn_ed25519::encoded_isnegative<Radix51>(f); }
    static const Fe &d() { return ed25519_d_51; }
    static const Fe &d2() { return ed25519_d2_51; }
    static const Fe &sqrtm1() { return ed25519_sqrtm1_51; }
    static const Precomp *base_row(int pos) { return ed25519_base_table_51[pos]; }
    static const Precomp *base_odd() { return ed25519_base_odd_multiples_51; }
};

namespace grp = tsrn_ed25519;

}  // namespace

// a[31] <= 127 keeps the last digit within the table: 7 plus a carry is 8, the last entry. With
// a[31] = 0x8f it would be 9, which matches no entry and silently adds the neutral element.
GROUP51_TARGET void ed25519_base_encode_51(uint8_t out[32], const uint8_t a[32])
{
    grp::base_encode<Radix51>(out, a);
}

GROUP51_TARGET void ed25519_base_montgomery_u_51(uint8_t out[32], const uint8_t a[32])
{
    grp::base_montgomery_u<Radix51>(out, a);
}

// On -1 rcheck is left unwritten. The time taken depends on all inputs, so they must be public.
GROUP51_TARGET int ed25519_verify_point_51(uint8_t rcheck[32], const uint8_t h[32],
                                           const uint8_t pub[32], const uint8_t s[32])
{
    return grp::verify_point<Radix51>(rcheck, h, pub, s);
}

GROUP51_TARGET int ed25519_decode_neg_51(fe25519_51 xyzt[4], const uint8_t s[32])
{
    Radix51::Ext A;
    if (grp::decode<Radix51>(&A, s) != 0)
        return -1;
    // Negating X and T negates the point. decode may already have negated X, but 2p - x has no
    // limb above that of 2p, so subtracting again cannot underflow.
    Radix51::neg(&A.X, &A.X);
    Radix51::neg(&A.T, &A.T);
    xyzt[0] = A.X;
    xyzt[1] = A.Y;
    xyzt[2] = A.Z;
    xyzt[3] = A.T;
    return 0;
}

GROUP51_TARGET void ed25519_proj_encode_51(uint8_t s[32], const fe25519_51 xyz[3])
{
    const Radix51::Proj P = {xyz[0], xyz[1], xyz[2]};
    grp::proj_encode<Radix51>(s, &P);
}

// Entry k is (2k + 1) B, so an odd digit n is found at n / 2: 127 at entry 63.
const ed25519_precomp_51 *ed25519_base_odd_wide_51(void)
{
    return ed25519_base_odd_multiples_wide_51;
}

// pos runs from 0 to 31 unchecked; entry j of the row is (j + 1) 256^pos B.
const ed25519_precomp_51 *ed25519_base_row_51(int pos)
{
    return ed25519_base_table_51[pos];
}

const fe25519_51 *ed25519_2d_51(void)
{
    return &::ed25519_d2_51;
}

const fe25519_51 *ed25519_d_51_value(void)
{
    return &::ed25519_d_51;
}

const fe25519_51 *ed25519_sqrtm1_51_value(void)
{
    return &::ed25519_sqrtm1_51;
}
