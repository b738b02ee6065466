// Point arithmetic on edwards25519 over the portable radix-2^25.5 field:
// constant-time multiplication of the base point through a precomputed
// table, variable-time double multiplication for verification, and the
// RFC 8032 point encoding. The group entry points below choose between this
// form, the radix-2^51 form and the radix-2^64 form from the capability
// vector.

#include <cstring>

#include <tessarn/crypto.h>

#include "crypto/curve25519.h"
#include "crypto/ecx_vartime.h"
#include "ed25519_group.h"
#include "internal/cpucap.h"

namespace {

#include "ed25519_tables.inc"

// Binds the shared group templates to the radix-2^25.5 field. The templates find types, field
// operations, constants and tables through these names at compile time, so a renamed or missing
// member breaks their instantiation. The functions add no logic of their own.
struct Portable {
    using Fe = fe25519;
    using Ext = ed25519_point_ext;
    using Proj = ed25519_point_proj;
    using Completed = ed25519_point_completed;
    using Precomp = ed25519_point_precomp;
    using Cached = ed25519_point_cached;
    static void zero(Fe *h) { fe25519_0(h); }
    static void one(Fe *h) { fe25519_1(h); }
    static void copy(Fe *h, const Fe *f) { fe25519_copy(h, f); }
    static void add(Fe *h, const Fe *f, const Fe *g) { fe25519_add(h, f, g); }
    static void sub(Fe *h, const Fe *f, const Fe *g) { fe25519_sub(h, f, g); }
    static void neg(Fe *h, const Fe *f) { fe25519_neg(h, f); }
    static void mul(Fe *h, const Fe *f, const Fe *g) { fe25519_mul(h, f, g); }
    static void sq(Fe *h, const Fe *f) { fe25519_sq(h, f); }
    static void sq2(Fe *h, const Fe *f) { fe25519_sq2(h, f); }
    static void cmov(Fe *f, const Fe *g, unsigned int b) { fe25519_cmov(f, g, b); }
    static void frombytes(Fe *h, const uint8_t s[32]) { fe25519_frombytes(h, s); }
    static void tobytes(uint8_t s[32], const Fe *h) { fe25519_tobytes(s, h); }
    static void invert(Fe *h, const Fe *f) { fe25519_invert(h, f); }
    static void pow22523(Fe *h, const Fe *f) { fe25519_pow22523(h, f); }
    static int isnonzero(const Fe *f) { return fe25519_isnonzero(f); }
    static int isnegative(const Fe *f) { return fe25519_isnegative(f); }
    static const Fe &d() { return ed25519_d; }
    static const Fe &d2() { return ed25519_d2; }
    static const Fe &sqrtm1() { return ed25519_sqrtm1; }
    // Returns the start of row pos without a range check, so pos must lie within the table.
    static const Precomp *base_row(int pos) { return ed25519_base_table[pos]; }
    static const Precomp *base_odd() { return ed25519_base_odd_multiples; }
};

namespace grp = tsrn_ed25519;

// The radix-2^51 group multiplies with MULX.
bool fast_group()
{
    // Also asked before the IFMA form is chosen, because the four-lane group shares point
    // decoding, encoding and generator tables with the radix-2^51 group.
    return tsrn_cap_bmi2() != 0;
}

}  // namespace

// Yields only X, Y and Z. That is enough for a following doubling or for encoding, and cheaper
// than the extended form.
void ed25519_completed_to_proj(ed25519_point_proj *r, const ed25519_point_completed *p)
{
    grp::completed_to_proj<Portable>(r, p);
}

// Also yields T, which the next addition needs from its extended operand.
void ed25519_completed_to_ext(ed25519_point_ext *r, const ed25519_point_completed *p)
{
    grp::completed_to_ext<Portable>(r, p);
}

void ed25519_point_to_cached(ed25519_point_cached *r, const ed25519_point_ext *p)
{
    grp::to_cached<Portable>(r, p);
}

// The result is in completed form and has to be converted with one of the two functions above
// before it can enter another operation.
void ed25519_point_add(ed25519_point_completed *r, const ed25519_point_ext *p,
                       const ed25519_point_cached *q)
{
    grp::add_cached<Portable>(r, p, q, false);
}

// Shares add_cached with the addition; the final flag of true selects subtraction, so no negated
// copy of q is needed.
void ed25519_point_sub(ed25519_point_completed *r, const ed25519_point_ext *p,
                       const ed25519_point_cached *q)
{
    grp::add_cached<Portable>(r, p, q, true);
}

// Takes a table entry in place of a cached point. Such entries have an implied Z of 1, which saves
// a multiplication.
void ed25519_point_madd(ed25519_point_completed *r, const ed25519_point_ext *p,
                        const ed25519_point_precomp *q)
{
    grp::add_precomp<Portable>(r, p, q, false);
}

void ed25519_point_msub(ed25519_point_completed *r, const ed25519_point_ext *p,
                        const ed25519_point_precomp *q)
{
    grp::add_precomp<Portable>(r, p, q, true);
}

// Doubling does not use T, so a projective input suffices and chains of doublings can skip
// computing it.
void ed25519_point_dbl(ed25519_point_completed *r, const ed25519_point_proj *p)
{
    grp::dbl<Portable>(r, p);
}

int ed25519_point_decode(ed25519_point_ext *h, const uint8_t s[32])
{
    return grp::decode<Portable>(h, s);
}

void ed25519_proj_encode(uint8_t s[32], const ed25519_point_proj *h)
{
    grp::proj_encode<Portable>(s, h);
}

void ed25519_point_encode(uint8_t s[32], const ed25519_point_ext *h)
{
    // The encoding depends only on X/Z and Y/Z, so T is dropped.
    const ed25519_point_proj p = {h->X, h->Y, h->Z};
    ed25519_proj_encode(s, &p);
}

void ed25519_precomp_cmov(ed25519_point_precomp *t, const ed25519_point_precomp *u, unsigned int b)
{
    grp::precomp_cmov<Portable>(t, u, b);
}

void ed25519_table_select(ed25519_point_precomp *t, int pos, signed char b)
{
    grp::table_select<Portable>(t, pos, b);
}

void ed25519_scalarmult_base(ed25519_point_ext *h, const uint8_t a[32])
{
    grp::scalarmult_base<Portable>(h, a);
}

// r receives one signed digit for each of the 256 scalar bits.
void ed25519_slide_digits(int8_t r[256], const uint8_t a[32])
{
    tsrn_ecx::slide_digits(r, a, 256, 15, 6);
}

// Computes aA + bB, with B the base point. The running time depends on the scalars, so they must
// be public, as they are in verification.
void ed25519_double_scalarmult_vartime(ed25519_point_proj *r, const uint8_t a[32],
                                       const ed25519_point_ext *A, const uint8_t b[32])
{
    grp::double_scalarmult_vartime<Portable>(r, a, A, b);
}

// Tries the forms in a fixed order: IFMA together with BMI2, then radix-2^64, then radix-2^51,
// then portable. A processor with BMI2 but neither of the first two forms gets radix-2^51. All
// forms must write identical bytes, and since signing passes secret scalars here, each has to run
// in constant time.
void ed25519_base_encode(uint8_t out[32], const uint8_t a[32])
{
    if (fast_group() && x25519_ifma_available())
        ed25519_base_encode_ifma(out, a);
    else if (fe25519_64_available())
        ed25519_base_encode_64(out, a);
    else if (fast_group())
        ed25519_base_encode_51(out, a);
    else
        grp::base_encode<Portable>(out, a);
}

// Keeps the same order of choice as ed25519_base_encode, so a change to one belongs in the other
// as well.
void ed25519_base_montgomery_u(uint8_t out[32], const uint8_t a[32])
{
    if (fast_group() && x25519_ifma_available())
        ed25519_base_montgomery_u_ifma(out, a);
    else if (fe25519_64_available())
        ed25519_base_montgomery_u_64(out, a);
    else if (fast_group())
        ed25519_base_montgomery_u_51(out, a);
    else
        grp::base_montgomery_u<Portable>(out, a);
}

// Passes on the chosen form's result, which tsrn_ed25519_verify takes as success when it is 0.
// Success only means that rcheck was computed: the caller still has to compare it with R, and has
// to check the range of s beforehand.
int ed25519_verify_point(uint8_t rcheck[32], const uint8_t h[32], const uint8_t pub[32],
                         const uint8_t s[32])
{
    if (fast_group() && x25519_ifma_available())
        return ed25519_verify_point_ifma(rcheck, h, pub, s);
    if (fe25519_64_available())
        return ed25519_verify_point_64(rcheck, h, pub, s);
    if (fast_group())
        return ed25519_verify_point_51(rcheck, h, pub, s);
    return grp::verify_point<Portable>(rcheck, h, pub, s);
}
