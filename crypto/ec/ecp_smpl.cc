// Short Weierstrass curves y^2 = x^3 + a*x + b over GF(p): points in
// Jacobian coordinates (X/Z^2, Y/Z^3), reached through the method's field
// slots so that the Montgomery method reuses every routine here.
#include <cstring>

#include "crypto/ec.h"
#include "ec_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

using tsrn_ec::CtxGuard;
using tsrn_ec::Frame;

// Writes the field's own form of one into r. With an encoded field that is not the integer 1, and
// a literal 1 stored as Z would stand for a different element. points_make_affine uses it for a
// product that starts at a point at infinity and for the final Z of converted points.
int set_one(const EC_GROUP *group, BIGNUM *r, BN_CTX *ctx)
{
    if (group->meth->field_set_to_one != nullptr)
        return group->meth->field_set_to_one(group, r, ctx);
    return BN_assign_word(r, 1);
}

}  // namespace

// The group gets its three numbers or none of them: if an allocation fails, the rest are released
// and the pointers nulled, so a later finish cannot release them twice. No curve is set until
// group_set_curve fills them.
int tsrn_ec_GFp_simple_group_init(EC_GROUP *group)
{
    group->field = BN_create();
    group->a = BN_create();
    group->b = BN_create();
    if (group->field == nullptr || group->a == nullptr || group->b == nullptr) {
        BN_release(group->field);
        BN_release(group->a);
        BN_release(group->b);
        group->field = group->a = group->b = nullptr;
        return 0;
    }
    // A 1 here selects shorter formulas in dbl and is_on_curve that never read a, so the flag has
    // to stay 0 until set_curve has compared a with p - 3.
    group->a_is_minus3 = 0;
    return 1;
}

void tsrn_ec_GFp_simple_group_finish(EC_GROUP *group)
{
    BN_release(group->field);
    BN_release(group->a);
    BN_release(group->b);
    group->field = group->a = group->b = nullptr;
}

void tsrn_ec_GFp_simple_group_clear_finish(EC_GROUP *group)
{
    BN_release_wiped(group->field);
    BN_release_wiped(group->a);
    BN_release_wiped(group->b);
    group->field = group->a = group->b = nullptr;
}

// Assigns into numbers dst already owns, so dst must have been through group_init. The
// coefficients are copied in their stored form, encoded if src's method encodes, so both groups
// need the same encoding. A return of 0 can leave dst partly overwritten.
int tsrn_ec_GFp_simple_group_copy(EC_GROUP *dst, const EC_GROUP *src)
{
    if (BN_assign(dst->field, src->field) == nullptr || BN_assign(dst->a, src->a) == nullptr ||
        BN_assign(dst->b, src->b) == nullptr)
        return 0;
    dst->a_is_minus3 = src->a_is_minus3;
    return 1;
}

// Stores p, and a and b reduced modulo p in the method's form. p is meant to be a prime above 3;
// its size and parity are tested here, its primality is left to the caller.
int tsrn_ec_GFp_simple_group_set_curve(EC_GROUP *group, const BIGNUM *p, const BIGNUM *a,
                                       const BIGNUM *b, BN_CTX *ctx)
{
    // Short Weierstrass form needs a characteristic other than 2 and 3. Lengths up to 2 bits cover
    // 0 to 3, so 5 is the smallest value to pass. The halving step in add also depends on p being
    // odd.
    if (BN_bit_length(p) <= 2 || !BN_test_odd(p)) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_FIELD);
        return 0;
    }
    CtxGuard guard(ctx, group->libctx);
    if ((ctx = guard.get()) == nullptr)
        return 0;
    Frame f(ctx);
    BIGNUM *t = f.get();
    if (t == nullptr)
        return 0;
    if (BN_assign(group->field, p) == nullptr)
        return 0;
    BN_set_sign(group->field, 0);
    // t keeps the plain value of a beside the possibly encoded group->a, because the test for -3
    // at the end needs the unencoded number.
    if (!BN_nnmod(t, a, p, ctx))
        return 0;
    if (group->meth->field_encode != nullptr) {
        if (!group->meth->field_encode(group, group->a, t, ctx))
            return 0;
    } else if (BN_assign(group->a, t) == nullptr) {
        return 0;
    }
    if (!BN_nnmod(group->b, b, p, ctx))
        return 0;
    if (group->meth->field_encode != nullptr &&
        !group->meth->field_encode(group, group->b, group->b, ctx))
        return 0;
    if (!BN_increase_by_word(t, 3))
        return 0;
    // Plain a lies in 0 to p - 1, so a + 3 equals p exactly when a is -3 modulo p. With p = 23, a
    // = -3 was reduced to 20, and 20 + 3 = 23 sets the flag; a = 1 gives 4 and clears it.
    group->a_is_minus3 = BN_compare(t, group->field) == 0;
    return 1;
}

// A null output is skipped. The context is needed just for decoding, so a request for p alone, or
// a method without an encoding, returns before one is obtained.
int tsrn_ec_GFp_simple_group_get_curve(const EC_GROUP *group, BIGNUM *p, BIGNUM *a, BIGNUM *b,
                                       BN_CTX *ctx)
{
    if (p != nullptr && BN_assign(p, group->field) == nullptr)
        return 0;
    if (a == nullptr && b == nullptr)
        return 1;
    if (group->meth->field_decode == nullptr) {
        return (a == nullptr || BN_assign(a, group->a) != nullptr) &&
               (b == nullptr || BN_assign(b, group->b) != nullptr);
    }
    CtxGuard guard(ctx, group->libctx);
    if ((ctx = guard.get()) == nullptr)
        return 0;
    return (a == nullptr || group->meth->field_decode(group, a, group->a, ctx)) &&
           (b == nullptr || group->meth->field_decode(group, b, group->b, ctx));
}

// Over a prime field the degree is the bit length of p, for example 5 for p = 23.
int tsrn_ec_GFp_simple_group_get_degree(const EC_GROUP *group)
{
    return BN_bit_length(group->field);
}

// Returns 1 for a non-singular curve, and 0 both for a singular one and for a failed computation.
// With p = 23, a = 20 and b = 2, a^3 is 19 and 4 * 19 gives 7; 27 * 4 = 108, and 7 + 108 = 115 = 5
// * 23, so the curve is refused.
int tsrn_ec_GFp_simple_group_check_discriminant(const EC_GROUP *group, BN_CTX *ctx)
{
    CtxGuard guard(ctx, group->libctx);
    if ((ctx = guard.get()) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        return 0;
    }
    const BIGNUM *p = group->field;
    Frame f(ctx);
    BIGNUM *a = f.get(), *b = f.get(), *t0 = f.get(), *t1 = f.get();
    if (t1 == nullptr)
        return 0;
    // The BN_mod_* calls below work on plain numbers, so the coefficients are fetched decoded
    // rather than read from the group.
    if (!tsrn_ec_GFp_simple_group_get_curve(group, nullptr, a, b, ctx))
        return 0;
    // 4a^3 + 27b^2 != 0 (mod p)
    if (BN_test_zero(a))
        return !BN_test_zero(b);
    // With one coefficient zero a single term remains, and a prime above 3 divides neither 4 nor
    // 27, so the term vanishes just when its coefficient does. At this point a is known to be
    // nonzero.
    if (BN_test_zero(b))
        return 1;
    if (!BN_mod_square(t0, a, p, ctx) || !BN_mod_multiply(t1, t0, a, p, ctx) ||
        !BN_lshift(t0, t1, 2) || !BN_nnmod(t0, t0, p, ctx))
        return 0;
    // 27*b^2 is left unreduced, which is why the general modular addition is used and not the
    // prereduced one. The sum replaces the local a, which is no longer needed.
    if (!BN_mod_square(t1, b, p, ctx) || !BN_scale_by_word(t1, 27) ||
        !BN_mod_add_general(a, t0, t1, p, ctx))
        return 0;
    return !BN_test_zero(a);
}

int tsrn_ec_GFp_simple_point_init(EC_POINT *point)
{
    point->X = BN_create();
    point->Y = BN_create();
    point->Z = BN_create();
    // Z_is_one may be 1 only while Z holds the field's one, since add, dbl, cmp and is_on_curve
    // then leave Z out of their arithmetic.
    point->Z_is_one = 0;
    if (point->X == nullptr || point->Y == nullptr || point->Z == nullptr) {
        BN_release(point->X);
        BN_release(point->Y);
        BN_release(point->Z);
        return 0;
    }
    return 1;
}

void tsrn_ec_GFp_simple_point_finish(EC_POINT *point)
{
    BN_release(point->X);
    BN_release(point->Y);
    BN_release(point->Z);
}

void tsrn_ec_GFp_simple_point_clear_finish(EC_POINT *point)
{
    BN_release_wiped(point->X);
    BN_release_wiped(point->Y);
    BN_release_wiped(point->Z);
    point->Z_is_one = 0;
}

int tsrn_ec_GFp_simple_point_copy(EC_POINT *dst, const EC_POINT *src)
{
    if (BN_assign(dst->X, src->X) == nullptr || BN_assign(dst->Y, src->Y) == nullptr ||
        BN_assign(dst->Z, src->Z) == nullptr)
        return 0;
    // The flag has to travel with Z: a stale 1 beside a general Z would make the formulas take X
    // and Y for affine coordinates.
    dst->Z_is_one = src->Z_is_one;
    dst->curve_name = src->curve_name;
    return 1;
}

// Z = 0 by itself marks infinity. X and Y keep their old values, so code has to test for infinity
// before it gives them a meaning.
int tsrn_ec_GFp_simple_point_set_to_infinity(const EC_GROUP *, EC_POINT *point)
{
    point->Z_is_one = 0;
    BN_set_zero(point->Z);
    return 1;
}

// A null coordinate leaves that field of the point as it was; the others are reduced to 0 to p - 1
// and then encoded. Whether the result lies on the curve is not checked here.
int tsrn_ec_GFp_simple_set_jacobian_coordinates(const EC_GROUP *group, EC_POINT *point,
                                                const BIGNUM *x, const BIGNUM *y, const BIGNUM *z,
                                                BN_CTX *ctx)
{
    CtxGuard guard(ctx, group->libctx);
    if ((ctx = guard.get()) == nullptr)
        return 0;
    const auto *m = group->meth;
    // A number already below the prime (decoded coordinates are checked
    // against it first, and Z is mostly one) is taken without a division.
    auto reduce = [&](BIGNUM *dst, const BIGNUM *v) {
        if (!BN_test_negative(v) && BN_compare(v, group->field) < 0)
            return BN_assign(dst, v) != nullptr;
        // Negative or too large input ends up in range as well: with p = 23, -3 becomes 20. The
        // quick and prereduced additions used elsewhere depend on operands below p.
        return BN_nnmod(dst, v, group->field, ctx) != 0;
    };
    auto store = [&](BIGNUM *dst, const BIGNUM *v) {
        if (!reduce(dst, v))
            return false;
        return m->field_encode == nullptr || m->field_encode(group, dst, dst, ctx) != 0;
    };
    if (x != nullptr && !store(point->X, x))
        return 0;
    if (y != nullptr && !store(point->Y, y))
        return 0;
    if (z != nullptr) {
        if (!reduce(point->Z, z))
            return 0;
        // Tested after the reduction, so that p + 1 counts as one, and before the encoding, after
        // which one no longer looks like the integer 1.
        const int is_one = BN_test_one(point->Z);
        if (m->field_encode != nullptr) {
            if (is_one && m->field_set_to_one != nullptr) {
                if (!m->field_set_to_one(group, point->Z, ctx))
                    return 0;
            } else if (!m->field_encode(group, point->Z, point->Z, ctx)) {
                return 0;
            }
        }
        point->Z_is_one = is_one;
    }
    return 1;
}

int tsrn_ec_GFp_simple_point_set_affine_coordinates(const EC_GROUP *group, EC_POINT *point,
                                                    const BIGNUM *x, const BIGNUM *y, BN_CTX *ctx)
{
    if (x == nullptr || y == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Passing Z = 1 makes the Jacobian setter raise Z_is_one, which make_affine checks for
    // afterwards.
    return EC_POINT_set_Jprojective_coordinates_GFp(group, point, x, y, BN_const_one(), ctx);
}

// Computes x = X/Z^2 and y = Y/Z^3 from a single inversion of Z; a null output is skipped. With p
// = 23, the point (14, 4, 17) has 1/Z = 19, 1/Z^2 = 16 and 1/Z^3 = 5, giving x = 14 * 16 = 17 and
// y = 4 * 5 = 20.
int tsrn_ec_GFp_simple_point_get_affine_coordinates(const EC_GROUP *group, const EC_POINT *point,
                                                    BIGNUM *x, BIGNUM *y, BN_CTX *ctx)
{
    if (EC_POINT_is_at_infinity(group, point)) {
        ERR_raise(ERR_LIB_EC, EC_R_POINT_AT_INFINITY);
        return 0;
    }
    CtxGuard guard(ctx, group->libctx);
    if ((ctx = guard.get()) == nullptr)
        return 0;
    const auto *m = group->meth;
    // With Z equal to one, X and Y are the affine coordinates already and need at most decoding.
    auto affine_xy = [&]() -> int {
        if (m->field_decode != nullptr)
            return (x == nullptr || m->field_decode(group, x, point->X, ctx)) &&
                   (y == nullptr || m->field_decode(group, y, point->Y, ctx));
        return (x == nullptr || BN_assign(x, point->X) != nullptr) &&
               (y == nullptr || BN_assign(y, point->Y) != nullptr);
    };
    // An affine point (a key's public point is kept so): Z is not looked at.
    if (point->Z_is_one)
        return affine_xy();
    Frame f(ctx);
    BIGNUM *Z = f.get(), *Zinv = f.get(), *Z2 = f.get(), *Z3 = f.get();
    if (Z3 == nullptr)
        return 0;
    const BIGNUM *Zp = point->Z;
    // Z is decoded first so that the comparison with 1 is meaningful and its inverse comes out as
    // a plain number.
    if (m->field_decode != nullptr) {
        if (!m->field_decode(group, Z, point->Z, ctx))
            return 0;
        Zp = Z;
    }
    // Z may be one without the flag being set, for instance after arithmetic; this saves the
    // inversion.
    if (BN_test_one(Zp))
        return affine_xy();
    if (!m->field_inv(group, Zinv, Zp, ctx)) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        return 0;
    }
    // Zinv is a plain number: with an encoding, field_mul of an encoded
    // coordinate and a plain number leaves a plain product.
    if (m->field_encode == nullptr) {
        if (!m->field_sqr(group, Z2, Zinv, ctx))
            return 0;
    } else if (!BN_mod_square(Z2, Zinv, group->field, ctx)) {
        return 0;
    }
    if (x != nullptr && !m->field_mul(group, x, point->X, Z2, ctx))
        return 0;
    if (y != nullptr) {
        // Both factors of the cube are plain, so with an encoding the ordinary modular product is
        // needed: field_mul of two plain numbers would leave a stray factor in the result.
        if (m->field_encode == nullptr) {
            if (!m->field_mul(group, Z3, Z2, Zinv, ctx))
                return 0;
        } else if (!BN_mod_multiply(Z3, Z2, Zinv, group->field, ctx)) {
            return 0;
        }
        if (!m->field_mul(group, y, point->Y, Z3, ctx))
            return 0;
    }
    return 1;
}

// The general formula gives Z3 = 0 for equal points too, so doubling takes its own path. r may be
// a or b, as neither is read again once r->Z is written. On y^2 = x^3 + x + 1 with p = 23, (3, 10)
// + (9, 7) has H = 17, R = 3, T = 12 and M = 17, giving X3 = 14, Y3 = 4, Z3 = 17, which is the
// affine point (17, 20).
int tsrn_ec_GFp_simple_add(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, const EC_POINT *b,
                           BN_CTX *ctx)
{
    // Just a shortcut on the pointers. Equal points held in separate objects, perhaps with
    // different Z, are found further down by H = R = 0.
    if (a == b)
        return EC_POINT_dbl(group, r, a, ctx);
    if (EC_POINT_is_at_infinity(group, a))
        return EC_POINT_copy(r, b);
    if (EC_POINT_is_at_infinity(group, b))
        return EC_POINT_copy(r, a);

    const auto *m = group->meth;
    const BIGNUM *p = group->field;
    CtxGuard guard(ctx, group->libctx);
    if ((ctx = guard.get()) == nullptr)
        return 0;
    Frame f(ctx);
    BIGNUM *n0 = f.get(), *n1 = f.get(), *n2 = f.get(), *n3 = f.get(), *n4 = f.get(), *n5 = f.get(),
           *n6 = f.get();
    if (n6 == nullptr)
        return 0;

    // (u, s) = (X*Z'^2, Y*Z'^3) of one point scaled by the other's Z.
    auto scaled = [&](BIGNUM *u, BIGNUM *s, const EC_POINT *pt, const EC_POINT *other) {
        // Scaling by one changes nothing, so a copy replaces a squaring and three multiplications.
        if (other->Z_is_one)
            return BN_assign(u, pt->X) != nullptr && BN_assign(s, pt->Y) != nullptr;
        return m->field_sqr(group, n0, other->Z, ctx) && m->field_mul(group, u, pt->X, n0, ctx) &&
               m->field_mul(group, n0, n0, other->Z, ctx) && m->field_mul(group, s, pt->Y, n0, ctx);
    };
    // n1 = U1, n2 = S1; n3 = U2, n4 = S2
    if (!scaled(n1, n2, a, b) || !scaled(n3, n4, b, a))
        return 0;
    // n5 = H = U1 - U2, n6 = R = S1 - S2
    if (!BN_mod_sub_quick(n5, n1, n3, p) || !BN_mod_sub_quick(n6, n2, n4, p))
        return 0;
    // H = 0 means the same x. If R is 0 as well the points are equal and are doubled; otherwise
    // their y values are opposite and the sum is infinity.
    if (BN_test_zero(n5)) {
        if (BN_test_zero(n6))
            return EC_POINT_dbl(group, r, a, ctx);
        r->Z_is_one = 0;
        BN_set_zero(r->Z);
        return 1;
    }
    // n1 = T = U1 + U2, n2 = M = S1 + S2
    if (!BN_mod_add_prereduced(n1, n1, n3, p) || !BN_mod_add_prereduced(n2, n2, n4, p))
        return 0;
    // Z3 = Z1 * Z2 * H
    if (a->Z_is_one && b->Z_is_one) {
        if (BN_assign(r->Z, n5) == nullptr)
            return 0;
    } else {
        if (a->Z_is_one) {
            if (BN_assign(n0, b->Z) == nullptr)
                return 0;
        } else if (b->Z_is_one) {
            if (BN_assign(n0, a->Z) == nullptr)
                return 0;
        } else if (!m->field_mul(group, n0, a->Z, b->Z, ctx)) {
            return 0;
        }
        if (!m->field_mul(group, r->Z, n0, n5, ctx))
            return 0;
    }
    // Cleared after the Z3 step and not before, since r may be a or b, whose flags chose the
    // branch above.
    r->Z_is_one = 0;
    // X3 = R^2 - T*H^2
    if (!m->field_sqr(group, n0, n6, ctx) || !m->field_sqr(group, n4, n5, ctx) ||
        !m->field_mul(group, n3, n1, n4, ctx) || !BN_mod_sub_quick(r->X, n0, n3, p))
        return 0;
    // n0 = V = T*H^2 - 2*X3
    if (!BN_mod_double_prereduced(n0, r->X, p) || !BN_mod_sub_quick(n0, n3, n0, p))
        return 0;
    // W = V*R - M*H^3, Y3 = W / 2
    if (!m->field_mul(group, n0, n0, n6, ctx) || !m->field_mul(group, n5, n4, n5, ctx) ||
        !m->field_mul(group, n1, n2, n5, ctx) || !BN_mod_sub_quick(n0, n0, n1, p))
        return 0;
    // Halving modulo an odd p: an odd value becomes even by adding p, which does not change its
    // residue, and the shift is then exact. With p = 23, W = 8 gives 4, while W = 5 becomes 28 and
    // gives 14.
    if (BN_test_odd(n0) && !BN_magnitude_add(n0, n0, p))
        return 0;
    return BN_rshift(r->Y, n0, 1);
}

// r may be a. A point with Y = 0 needs no special case, as Z3 = 2*Y*Z is then 0, which is
// infinity. On y^2 = x^3 + x + 1 with p = 23, doubling (3, 10) gives M = 5, Z3 = 20, S = 4, X3 =
// 17, T = 6 and Y3 = 21, which is the affine point (7, 12).
int tsrn_ec_GFp_simple_dbl(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, BN_CTX *ctx)
{
    if (EC_POINT_is_at_infinity(group, a)) {
        BN_set_zero(r->Z);
        r->Z_is_one = 0;
        return 1;
    }
    const auto *m = group->meth;
    const BIGNUM *p = group->field;
    CtxGuard guard(ctx, group->libctx);
    if ((ctx = guard.get()) == nullptr)
        return 0;
    Frame f(ctx);
    BIGNUM *n0 = f.get(), *n1 = f.get(), *n2 = f.get(), *n3 = f.get();
    if (n3 == nullptr)
        return 0;
    // n1 = M
    if (a->Z_is_one) {
        // M is 3*X^2 + a*Z^4, which for Z = 1 is 3*X^2 + a. The tripling is a doubling plus an
        // addition.
        if (!m->field_sqr(group, n0, a->X, ctx) || !BN_mod_double_prereduced(n1, n0, p) ||
            !BN_mod_add_prereduced(n0, n0, n1, p) || !BN_mod_add_prereduced(n1, n0, group->a, p))
            return 0;
    } else if (group->a_is_minus3) {
        // For a = -3, M factors into 3*(X + Z^2)*(X - Z^2): one squaring and one multiplication,
        // where the general branch takes three squarings and one multiplication.
        if (!m->field_sqr(group, n1, a->Z, ctx) || !BN_mod_add_prereduced(n0, a->X, n1, p) ||
            !BN_mod_sub_quick(n2, a->X, n1, p) || !m->field_mul(group, n1, n0, n2, ctx) ||
            !BN_mod_double_prereduced(n0, n1, p) || !BN_mod_add_prereduced(n1, n0, n1, p))
            return 0;
    } else {
        if (!m->field_sqr(group, n0, a->X, ctx) || !BN_mod_double_prereduced(n1, n0, p) ||
            !BN_mod_add_prereduced(n0, n0, n1, p) || !m->field_sqr(group, n1, a->Z, ctx) ||
            !m->field_sqr(group, n1, n1, ctx) || !m->field_mul(group, n1, n1, group->a, ctx) ||
            !BN_mod_add_prereduced(n1, n1, n0, p))
            return 0;
    }
    // Z3 = 2*Y*Z
    if (a->Z_is_one) {
        if (BN_assign(n0, a->Y) == nullptr)
            return 0;
    } else if (!m->field_mul(group, n0, a->Y, a->Z, ctx)) {
        return 0;
    }
    // If r is a, this overwrites a's Z, which nothing below reads. X and Y are still needed, so
    // r->X and r->Y are written later, after their last use as input.
    if (!BN_mod_double_prereduced(r->Z, n0, p))
        return 0;
    r->Z_is_one = 0;
    // n2 = S = 4*X*Y^2
    if (!m->field_sqr(group, n3, a->Y, ctx) || !m->field_mul(group, n2, a->X, n3, ctx) ||
        !BN_mod_lshift_quick(n2, n2, 2, p))
        return 0;
    // X3 = M^2 - 2*S
    if (!BN_mod_double_prereduced(n0, n2, p) || !m->field_sqr(group, r->X, n1, ctx) ||
        !BN_mod_sub_quick(r->X, r->X, n0, p))
        return 0;
    // n3 = T = 8*Y^4
    if (!m->field_sqr(group, n0, n3, ctx) || !BN_mod_lshift_quick(n3, n0, 3, p))
        return 0;
    // Y3 = M*(S - X3) - T
    if (!BN_mod_sub_quick(n0, n2, r->X, p) || !m->field_mul(group, n0, n1, n0, ctx) ||
        !BN_mod_sub_quick(r->Y, n0, n3, p))
        return 0;
    return 1;
}

// Negates Y as p - Y in place; with p = 23, Y = 10 becomes 13. Y = 0 is left alone because p - 0
// would be p itself, outside the range 0 to p - 1.
int tsrn_ec_GFp_simple_invert(const EC_GROUP *group, EC_POINT *point, BN_CTX *)
{
    if (EC_POINT_is_at_infinity(group, point) || BN_test_zero(point->Y))
        return 1;
    return BN_usub(point->Y, group->field, point->Y);
}

int tsrn_ec_GFp_simple_is_at_infinity(const EC_GROUP *, const EC_POINT *point)
{
    return BN_test_zero(point->Z);
}

// Returns 1 if the point is on the curve, 0 if not and -1 on failure, so the result must not be
// used as a plain truth value. Infinity counts as on the curve. On y^2 = x^3 + x + 1 with p = 23,
// (3, 10) gives (9 + 1) * 3 + 1 = 31 = 8 on the right and 100 = 8 on the left.
int tsrn_ec_GFp_simple_is_on_curve(const EC_GROUP *group, const EC_POINT *point, BN_CTX *ctx)
{
    if (EC_POINT_is_at_infinity(group, point))
        return 1;
    const auto *m = group->meth;
    const BIGNUM *p = group->field;
    CtxGuard guard(ctx, group->libctx);
    if ((ctx = guard.get()) == nullptr)
        return -1;
    Frame f(ctx);
    BIGNUM *rh = f.get(), *tmp = f.get(), *Z4 = f.get(), *Z6 = f.get();
    if (Z6 == nullptr)
        return -1;
    // Y^2 = X^3 + a*X*Z^4 + b*Z^6
    if (!m->field_sqr(group, rh, point->X, ctx))
        return -1;
    if (!point->Z_is_one) {
        if (!m->field_sqr(group, tmp, point->Z, ctx) || !m->field_sqr(group, Z4, tmp, ctx) ||
            !m->field_mul(group, Z6, Z4, tmp, ctx))
            return -1;
        // Both branches form (X^2 + a*Z^4)*X, which saves a multiplication over separate terms.
        // For a = -3 the product a*Z^4 is a subtraction of 3*Z^4.
        if (group->a_is_minus3) {
            if (!BN_mod_double_prereduced(tmp, Z4, p) || !BN_mod_add_prereduced(tmp, tmp, Z4, p) ||
                !BN_mod_sub_quick(rh, rh, tmp, p) || !m->field_mul(group, rh, rh, point->X, ctx))
                return -1;
        } else {
            if (!m->field_mul(group, tmp, Z4, group->a, ctx) ||
                !BN_mod_add_prereduced(rh, rh, tmp, p) ||
                !m->field_mul(group, rh, rh, point->X, ctx))
                return -1;
        }
        if (!m->field_mul(group, tmp, group->b, Z6, ctx) || !BN_mod_add_prereduced(rh, rh, tmp, p))
            return -1;
    } else {
        if (!BN_mod_add_prereduced(rh, rh, group->a, p) ||
            !m->field_mul(group, rh, rh, point->X, ctx) ||
            !BN_mod_add_prereduced(rh, rh, group->b, p))
            return -1;
    }
    if (!m->field_sqr(group, tmp, point->Y, ctx))
        return -1;
    return BN_compare_magnitude(tmp, rh) == 0;
}

// Returns 0 for equal points, 1 for different ones and -1 on failure. Cross-multiplying by the
// other point's Z powers avoids inversions. With p = 23, (14, 4, 17) equals affine (17, 20): 17 *
// 17^2 = 14 and 20 * 17^3 = 4.
int tsrn_ec_GFp_simple_cmp(const EC_GROUP *group, const EC_POINT *a, const EC_POINT *b, BN_CTX *ctx)
{
    // A result of -2 means the question is still open; any other value is the final answer.
    const int quick = tsrn_ec::cmp_without_arithmetic(group, a, b);
    if (quick != -2)
        return quick;
    const auto *m = group->meth;
    CtxGuard guard(ctx, group->libctx);
    if ((ctx = guard.get()) == nullptr)
        return -1;
    Frame f(ctx);
    BIGNUM *t1 = f.get(), *t2 = f.get(), *zb = f.get(), *za = f.get();
    if (za == nullptr)
        return -1;
    const BIGNUM *ta = a->X, *tb = b->X;
    // X1*Z2^2 against X2*Z1^2
    if (!b->Z_is_one) {
        // zb, like za below, keeps the square of Z, and the y comparison extends it to the cube
        // with one more multiplication.
        if (!m->field_sqr(group, zb, b->Z, ctx) || !m->field_mul(group, t1, a->X, zb, ctx))
            return -1;
        ta = t1;
    }
    if (!a->Z_is_one) {
        if (!m->field_sqr(group, za, a->Z, ctx) || !m->field_mul(group, t2, b->X, za, ctx))
            return -1;
        tb = t2;
    }
    if (BN_compare(ta, tb) != 0)
        return 1;
    // Y1*Z2^3 against Y2*Z1^3
    ta = a->Y;
    tb = b->Y;
    if (!b->Z_is_one) {
        if (!m->field_mul(group, zb, zb, b->Z, ctx) || !m->field_mul(group, t1, a->Y, zb, ctx))
            return -1;
        ta = t1;
    }
    if (!a->Z_is_one) {
        if (!m->field_mul(group, za, za, a->Z, ctx) || !m->field_mul(group, t2, b->Y, za, ctx))
            return -1;
        tb = t2;
    }
    return BN_compare(ta, tb) != 0 ? 1 : 0;
}

// Leaves a point at infinity or one already marked affine as it is. The coordinates go through
// temporaries, so the point is not changed while it is still being read.
int tsrn_ec_GFp_simple_make_affine(const EC_GROUP *group, EC_POINT *point, BN_CTX *ctx)
{
    if (point->Z_is_one || EC_POINT_is_at_infinity(group, point))
        return 1;
    CtxGuard guard(ctx, group->libctx);
    if ((ctx = guard.get()) == nullptr)
        return 0;
    Frame f(ctx);
    BIGNUM *x = f.get(), *y = f.get();
    if (y == nullptr)
        return 0;
    if (!EC_POINT_get_affine_coordinates(group, point, x, y, ctx) ||
        !tsrn_ec_point_set_affine_checked(group, point, x, y, ctx))
        return 0;
    // Callers rely on the flag after success, so a setter that did not raise it is reported as an
    // internal error.
    if (!point->Z_is_one) {
        ERR_raise(ERR_LIB_EC, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

// Converts the whole array with one inversion. With p = 23 and Z values 2, 3, 5 the running
// products are 2, 6, 7, and the inverse of 7 is 10. Going back, 1/5 = 6 * 10 = 14, leaving 10 * 5
// = 4; 1/3 = 2 * 4 = 8, leaving 4 * 3 = 12 = 1/2. Points at infinity are skipped and stay as they
// are.
int tsrn_ec_GFp_simple_points_make_affine(const EC_GROUP *group, size_t num, EC_POINT *points[],
                                          BN_CTX *ctx)
{
    if (num == 0)
        return 1;
    const auto *m = group->meth;
    CtxGuard guard(ctx, group->libctx);
    if ((ctx = guard.get()) == nullptr)
        return 0;
    Frame f(ctx);
    BIGNUM *inv = f.get(), *t = f.get();
    if (t == nullptr)
        return 0;
    // Zeroed memory matters: if a later BN_create fails, the cleanup loop still walks over all num
    // entries and must find null in the unfilled ones.
    auto **prod = static_cast<BIGNUM **>(TSRN_zalloc_array(num, sizeof(BIGNUM *)));
    if (prod == nullptr)
        return 0;
    int ret = 0;
    for (size_t i = 0; i < num; i++)
        if ((prod[i] = BN_create()) == nullptr)
            goto err;

    // prod[i] = Z_0 * ... * Z_i, points at infinity counted as Z = 1
    if (!BN_test_zero(points[0]->Z)) {
        if (BN_assign(prod[0], points[0]->Z) == nullptr)
            goto err;
    } else if (!set_one(group, prod[0], ctx)) {
        goto err;
    }
    for (size_t i = 1; i < num; i++) {
        if (!BN_test_zero(points[i]->Z)) {
            if (!m->field_mul(group, prod[i], prod[i - 1], points[i]->Z, ctx))
                goto err;
        } else if (BN_assign(prod[i], prod[i - 1]) == nullptr) {
            goto err;
        }
    }
    if (!m->field_inv(group, inv, prod[num - 1], ctx)) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        goto err;
    }
    if (m->field_encode != nullptr) {
        // Inverting the encoded R*H gives (R*H)^-1; encoding twice gives R*H^-1.
        if (!m->field_encode(group, inv, inv, ctx) || !m->field_encode(group, inv, inv, ctx))
            goto err;
    }
    // On entry to step i, inv is the inverse of Z_0 * ... * Z_i. Multiplying by prod[i - 1]
    // isolates 1/Z_i, and multiplying by the old Z_i prepares inv for step i - 1, so that has to
    // happen before Z_i is replaced.
    for (size_t i = num - 1; i > 0; i--) {
        if (BN_test_zero(points[i]->Z))
            continue;
        if (!m->field_mul(group, t, prod[i - 1], inv, ctx) ||
            !m->field_mul(group, inv, inv, points[i]->Z, ctx) ||
            BN_assign(points[i]->Z, t) == nullptr)
            goto err;
    }
    if (!BN_test_zero(points[0]->Z) && BN_assign(points[0]->Z, inv) == nullptr)
        goto err;

    // Z holds its own inverse at this point, so multiplying by its square and cube yields the
    // affine X and Y. Until this loop has handled a point, its three coordinates do not belong
    // together.
    for (size_t i = 0; i < num; i++) {
        EC_POINT *pt = points[i];
        if (BN_test_zero(pt->Z))
            continue;
        if (!m->field_sqr(group, t, pt->Z, ctx) || !m->field_mul(group, pt->X, pt->X, t, ctx) ||
            !m->field_mul(group, t, t, pt->Z, ctx) || !m->field_mul(group, pt->Y, pt->Y, t, ctx) ||
            !set_one(group, pt->Z, ctx))
            goto err;
        pt->Z_is_one = 1;
    }
    ret = 1;
err:
    for (size_t i = 0; i < num; i++)
        BN_release_wiped(prod[i]);
    TSRN_free(prod);
    return ret;
}

int tsrn_ec_GFp_simple_field_mul(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, const BIGNUM *b,
                                 BN_CTX *ctx)
{
    return BN_mod_multiply(r, a, b, group->field, ctx);
}

int tsrn_ec_GFp_simple_field_sqr(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx)
{
    return BN_mod_square(r, a, group->field, ctx);
}

// The inversion sees the product a*e and not a itself. With p = 23, a = 7 and e = 3 the product is
// 21, its inverse 11, and 11 * 3 = 33 = 10, which is 1/7.
int tsrn_ec_GFp_simple_field_inv(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx)
{
    CtxGuard guard(ctx, group->libctx, true);
    if ((ctx = guard.get()) == nullptr)
        return 0;
    Frame f(ctx);
    BIGNUM *e = f.get();
    if (e == nullptr)
        return 0;
    // Blinded: (a*e)^-1 * e
    do {
        // e must be nonzero: a zero factor would turn the product into 0, which has no inverse.
        if (!BN_rand_private_below(e, group->field, 0, ctx))
            return 0;
    } while (BN_test_zero(e));
    if (!group->meth->field_mul(group, r, a, e, ctx))
        return 0;
    // An input a = 0 ends here, as its product with e is 0 too.
    if (BN_mod_inverse(r, r, group->field, ctx) == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_CANNOT_INVERT);
        return 0;
    }
    // Both products go through the method's slot. If field_mul brings in a constant factor, as a
    // Montgomery product does, the first one is inverted along with the product and cancels
    // against the second.
    return group->meth->field_mul(group, r, r, e, ctx);
}

// Replaces (X, Y, Z) by (l^2*X, l^3*Y, l*Z) for a random nonzero l, which is the same point in
// other coordinates. With p = 23 and l = 17, (17, 20, 1) becomes (14, 4, 17). No context is
// created here, so the caller has to supply ctx.
int tsrn_ec_GFp_simple_blind_coordinates(const EC_GROUP *group, EC_POINT *p, BN_CTX *ctx)
{
    const auto *m = group->meth;
    Frame f(ctx);
    BIGNUM *lambda = f.get(), *t = f.get();
    if (t == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        return 0;
    }
    ERR_set_mark();
    do {
        // If no random number can be had, the point stays unchanged and the call still succeeds,
        // with the generator's errors dropped back to the mark. The coordinates remain valid, just
        // not randomised.
        if (!BN_rand_private_below(lambda, group->field, 0, ctx)) {
            ERR_pop_to_mark();
            return 1;
        }
    } while (BN_test_zero(lambda));
    ERR_pop_to_mark();
    if (m->field_encode != nullptr && !m->field_encode(group, lambda, lambda, ctx))
        return 0;
    if (!m->field_mul(group, p->Z, p->Z, lambda, ctx) || !m->field_sqr(group, t, lambda, ctx) ||
        !m->field_mul(group, p->X, p->X, t, ctx) || !m->field_mul(group, t, t, lambda, ctx) ||
        !m->field_mul(group, p->Y, p->Y, t, ctx))
        return 0;
    // Z is now l times its old value, so the affine shortcuts must no longer apply.
    p->Z_is_one = 0;
    return 1;
}
