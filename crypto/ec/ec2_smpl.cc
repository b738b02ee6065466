// Curves y^2 + x*y = x^3 + a*x^2 + b over GF(2^m), the field given by a
// trinomial or pentanomial. Finite points are affine; scalar products run
// the generic ladder over the x-only steps of Lopez and Dahab.
#include <cstring>

#include "crypto/ec.h"
#include "ec_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

// Binary-field routines make their own BN_CTX without a library context.
class CtxGuard : public tsrn_ec::CtxGuard {
  public:
    // A null `given` leaves it to the base class to supply a context, while one passed by the
    // caller is reused. The functions below overwrite their ctx with guard.get() before they open
    // a frame on it.
    explicit CtxGuard(BN_CTX *given) : tsrn_ec::CtxGuard(given, nullptr) {}
};

// Widens v to the field's word count and zeroes the words above its value.
bool widen_field_element(BIGNUM *v, int m)
{
    // Rounds the bit count up to whole 64-bit words: m = 163 gives 226 / 64 = 3 words, m = 233
    // gives 296 / 64 = 4.
    const int words = (m + 63) / 64;
    if (bn_ensure_words(v, words) == nullptr)
        return false;
    // Growing the number does not define the words above its value, so they are zeroed here for
    // code that walks the full fixed width instead of stopping at the top word.
    bn_clear_words_above_top(v);
    return true;
}

// The shared prime-field cleanup handles the big numbers but knows nothing of the exponent list,
// which is reset here to zeros ended by -1.
void group_clear_finish(EC_GROUP *group)
{
    tsrn_ec_GFp_simple_group_clear_finish(group);
    const int empty[6] = {0, 0, 0, 0, 0, -1};
    memcpy(group->poly, empty, sizeof(empty));
}

// Copies the field polynomial, both coefficients and the exponent list. A failure part of the way
// leaves dst with a mix of old and new values, so the caller must not use dst after a 0.
int group_copy(EC_GROUP *dst, const EC_GROUP *src)
{
    if (BN_assign(dst->field, src->field) == nullptr || BN_assign(dst->a, src->a) == nullptr ||
        BN_assign(dst->b, src->b) == nullptr)
        return 0;
    memcpy(dst->poly, src->poly, sizeof(dst->poly));
    // The copies are widened again so that a and b in dst have the full field width whatever width
    // BN_assign gave them. The degree comes from dst->poly[0], which is why the exponents are
    // copied first.
    return widen_field_element(dst->a, dst->poly[0]) && widen_field_element(dst->b, dst->poly[0]);
}

// A null p, a or b means that the caller does not want that value. The copies run in order and
// stop at the first failure, so earlier outputs may already be written when 0 is returned.
int group_get_curve(const EC_GROUP *group, BIGNUM *p, BIGNUM *a, BIGNUM *b, BN_CTX *)
{
    return (p == nullptr || BN_assign(p, group->field) != nullptr) &&
           (a == nullptr || BN_assign(a, group->a) != nullptr) &&
           (b == nullptr || BN_assign(b, group->b) != nullptr);
}

// The polynomial of a degree m field has its top bit at position m and is thus m + 1 bits long:
// x^233 + x^74 + 1 has bit length 234, giving degree 233.
int group_get_degree(const EC_GROUP *group)
{
    return BN_bit_length(group->field) - 1;
}

int point_set_to_infinity(const EC_GROUP *group, EC_POINT *point)
{
    return tsrn_ec_GFp_simple_point_set_to_infinity(group, point);
}

// Multiplication and squaring reduce by the exponent list in group->poly, while division and
// inversion take the same polynomial as bits from group->field. Whoever changes one of the two
// must change the other, or the four operations work in different fields.
int field_mul(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx)
{
    return BN_GF2m_mod_mul_by_exponents(r, a, b, group->poly, ctx);
}

int field_sqr(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx)
{
    return BN_GF2m_mod_sqr_by_exponents(r, a, group->poly, ctx);
}

int field_div(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx)
{
    return BN_GF2m_mod_divide(r, a, b, group->field, ctx);
}

int field_inv(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx)
{
    if (!BN_GF2m_mod_inverse(r, a, group->field, ctx)) {
        ERR_raise(ERR_LIB_EC, EC_R_CANNOT_INVERT);
        return 0;
    }
    return 1;
}

// Affine addition that also serves doubling. Infinity on either side is answered by copying the
// other point. Otherwise both inputs are copied into scratch numbers and r is written last, so r
// may be the same object as a or b.
int add(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, const EC_POINT *b, BN_CTX *ctx)
{
    if (EC_POINT_is_at_infinity(group, a))
        return EC_POINT_copy(r, b);
    if (EC_POINT_is_at_infinity(group, b))
        return EC_POINT_copy(r, a);
    CtxGuard guard(ctx);
    if ((ctx = guard.get()) == nullptr)
        return 0;
    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *x0 = BN_CTX_get(ctx), *y0 = BN_CTX_get(ctx), *x1 = BN_CTX_get(ctx),
           *y1 = BN_CTX_get(ctx), *x2 = BN_CTX_get(ctx), *y2 = BN_CTX_get(ctx),
           *s = BN_CTX_get(ctx), *t = BN_CTX_get(ctx);
    // Testing the last number covers the other seven, since the code relies on BN_CTX_get to keep
    // returning null once a request has failed.
    if (t == nullptr)
        goto done;
    if (a->Z_is_one) {
        if (BN_assign(x0, a->X) == nullptr || BN_assign(y0, a->Y) == nullptr)
            goto done;
    } else if (!EC_POINT_get_affine_coordinates(group, a, x0, y0, ctx)) {
        goto done;
    }
    if (b->Z_is_one) {
        if (BN_assign(x1, b->X) == nullptr || BN_assign(y1, b->Y) == nullptr)
            goto done;
    } else if (!EC_POINT_get_affine_coordinates(group, b, x1, y1, ctx)) {
        goto done;
    }
    // Different x means the chord formula; equal x means that the points are either equal or each
    // other's negatives, because a given x has just the two solutions y and x + y.
    if (BN_compare_magnitude(x0, x1) != 0) {
        // lambda = (y0 + y1) / (x0 + x1), x2 = lambda^2 + a + lambda + t
        if (!BN_GF2m_sum(t, x0, x1) || !BN_GF2m_sum(s, y0, y1) ||
            !group->meth->field_div(group, s, s, t, ctx) ||
            !group->meth->field_sqr(group, x2, s, ctx) || !BN_GF2m_sum(x2, x2, group->a) ||
            !BN_GF2m_sum(x2, x2, s) || !BN_GF2m_sum(x2, x2, t))
            goto done;
    } else {
        // Equal x with different y is P + (-P), which is infinity. With x = 0 the negative (0, 0 +
        // y) is the point itself, so doubling it also gives infinity, and the tangent slope y1/x1
        // would divide by zero.
        if (BN_compare_magnitude(y0, y1) != 0 || BN_test_zero(x1)) {
            ret = EC_POINT_set_to_infinity(group, r);
            goto done;
        }
        // lambda = y1/x1 + x1, x2 = lambda^2 + lambda + a
        if (!group->meth->field_div(group, s, y1, x1, ctx) || !BN_GF2m_sum(s, s, x1) ||
            !group->meth->field_sqr(group, x2, s, ctx) || !BN_GF2m_sum(x2, x2, s) ||
            !BN_GF2m_sum(x2, x2, group->a))
            goto done;
    }
    // y2 = (x1 + x2)*lambda + x2 + y1
    if (!BN_GF2m_sum(y2, x1, x2) || !group->meth->field_mul(group, y2, y2, s, ctx) ||
        !BN_GF2m_sum(y2, y2, x2) || !BN_GF2m_sum(y2, y2, y1))
        goto done;
    // The result is stored through the checking setter, so its verdict on the computed point
    // becomes the return value of the addition.
    ret = tsrn_ec_point_set_affine_checked(group, r, x2, y2, ctx);
done:
    BN_CTX_close_frame(ctx);
    return ret;
}

// Passing a twice makes both x and y agree inside add, which selects its tangent branch or, for x
// = 0, infinity.
int dbl(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, BN_CTX *ctx)
{
    return add(group, r, a, a, ctx);
}

// Reads both coordinates into scratch numbers before touching the point, and sets Z_is_one last,
// after X, Y and Z have been stored. Infinity is left as it is and counts as success.
int make_affine(const EC_GROUP *group, EC_POINT *point, BN_CTX *ctx)
{
    if (point->Z_is_one || EC_POINT_is_at_infinity(group, point))
        return 1;
    CtxGuard guard(ctx);
    if ((ctx = guard.get()) == nullptr)
        return 0;
    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *x = BN_CTX_get(ctx), *y = BN_CTX_get(ctx);
    if (y != nullptr && EC_POINT_get_affine_coordinates(group, point, x, y, ctx) &&
        BN_assign(point->X, x) != nullptr && BN_assign(point->Y, y) != nullptr &&
        BN_assign_word(point->Z, 1)) {
        point->Z_is_one = 1;
        ret = 1;
    }
    BN_CTX_close_frame(ctx);
    return ret;
}

// Converts one point after another and stops at the first failure, leaving the earlier ones
// converted. An empty array succeeds.
int points_make_affine(const EC_GROUP *group, size_t num, EC_POINT *points[], BN_CTX *ctx)
{
    for (size_t i = 0; i < num; i++)
        if (!group->meth->make_affine(group, points[i], ctx))
            return 0;
    return 1;
}

int invert(const EC_GROUP *group, EC_POINT *point, BN_CTX *ctx)
{
    if (EC_POINT_is_at_infinity(group, point) || BN_test_zero(point->Y))
        return 1;
    // The negative of (x, y) is (x, x + y) in affine coordinates, so the point must be affine
    // before X is added to Y. X stays unchanged, and a second inversion restores y because x + x =
    // 0 in this field.
    if (!group->meth->make_affine(group, point, ctx))
        return 0;
    return BN_GF2m_sum(point->Y, point->X, point->Y);
}

// Returns 1 for a point on the curve, 0 for one off it, and -1 when no answer was reached, which
// includes a point that is not marked affine. Callers must not treat the result as a plain
// boolean, since -1 is true in C.
int is_on_curve(const EC_GROUP *group, const EC_POINT *point, BN_CTX *ctx)
{
    if (EC_POINT_is_at_infinity(group, point))
        return 1;
    if (!point->Z_is_one)
        return -1;
    CtxGuard guard(ctx);
    if ((ctx = guard.get()) == nullptr)
        return -1;
    int ret = -1;
    BN_CTX_start(ctx);
    // Multiplied out, the nested form is X^3 + a*X^2 + X*Y + b + Y^2. Addition and subtraction
    // coincide here, so the sum is zero exactly when both sides of the curve equation agree.
    // Nesting saves field multiplications.
    BIGNUM *lh = BN_CTX_get(ctx), *y2 = BN_CTX_get(ctx);
    const auto *m = group->meth;
    // ((X + a)*X + Y)*X + b + Y^2 = 0
    if (y2 != nullptr && BN_GF2m_sum(lh, point->X, group->a) &&
        m->field_mul(group, lh, lh, point->X, ctx) && BN_GF2m_sum(lh, lh, point->Y) &&
        m->field_mul(group, lh, lh, point->X, ctx) && BN_GF2m_sum(lh, lh, group->b) &&
        m->field_sqr(group, y2, point->Y, ctx) && BN_GF2m_sum(lh, lh, y2))
        ret = BN_test_zero(lh);
    BN_CTX_close_frame(ctx);
    return ret;
}

// Returns 0 for equal, 1 for different and -1 on error. A quick result of -2 means that the
// shortcut could not decide, and only then are both points read as affine coordinates and
// compared.
int point_cmp(const EC_GROUP *group, const EC_POINT *a, const EC_POINT *b, BN_CTX *ctx)
{
    const int quick = tsrn_ec::cmp_without_arithmetic(group, a, b);
    if (quick != -2)
        return quick;
    CtxGuard guard(ctx);
    if ((ctx = guard.get()) == nullptr)
        return -1;
    int ret = -1;
    BN_CTX_start(ctx);
    BIGNUM *ax = BN_CTX_get(ctx), *ay = BN_CTX_get(ctx), *bx = BN_CTX_get(ctx),
           *by = BN_CTX_get(ctx);
    if (by != nullptr && EC_POINT_get_affine_coordinates(group, a, ax, ay, ctx) &&
        EC_POINT_get_affine_coordinates(group, b, bx, by, ctx))
        ret = (BN_compare(ax, bx) == 0 && BN_compare(ay, by) == 0) ? 0 : 1;
    BN_CTX_close_frame(ctx);
    return ret;
}

// Ladder steps: r and s as x-only pairs (X : Z); p is the affine base point.
int ladder_pre(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *ctx)
{
    // Sets up s = p and r = 2p. The steps use p->X as the plain x-coordinate, so a base point with
    // another Z is refused.
    if (!p->Z_is_one)
        return 0;
    const auto *m = group->meth;
    const int bits = BN_bit_length(group->field) - 1;
    // Scaling X and Z by the same nonzero factor keeps the ratio X/Z, so a random Z hides the
    // intermediate values without changing the point. Zero is drawn again because it would turn
    // the pair into (0 : 0). Drawing m bits stays below degree m.
    do {
        if (!BN_rand_private_bits(s->Z, bits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY, 0, ctx)) {
            ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
            return 0;
        }
    } while (BN_test_zero(s->Z));
    if (!m->field_mul(group, s->X, p->X, s->Z, ctx))
        return 0;
    do {
        if (!BN_rand_private_bits(r->Y, bits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY, 0, ctx)) {
            ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
            return 0;
        }
    } while (BN_test_zero(r->Y));
    // This is the doubling formula with Z = 1: X = x^4 + b and Z = x^2, both then multiplied by
    // the second random factor. That factor sits in r->Y, which is free since the ladder tracks no
    // y.
    if (!m->field_sqr(group, r->Z, p->X, ctx) || !m->field_sqr(group, r->X, r->Z, ctx) ||
        !BN_GF2m_sum(r->X, r->X, group->b) || !m->field_mul(group, r->Z, r->Z, r->Y, ctx) ||
        !m->field_mul(group, r->X, r->X, r->Y, ctx))
        return 0;
    s->Z_is_one = 0;
    r->Z_is_one = 0;
    return 1;
}

// The sum formula holds only while r and s differ by p, which ladder_pre establishes and this step
// keeps: from r and s = r ± p it makes 2r and r + s. The sum comes first because the doubling
// overwrites r. Both Y fields are scratch. If r is infinity (Z1 = 0), B is 0 and s becomes (x*A^2
// : A^2), which is p's x-coordinate.
int ladder_step(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *ctx)
{
    const auto *m = group->meth;
    // s = r + s with A = X1*Z2, B = X2*Z1: Z3 = (A + B)^2, X3 = x*Z3 + A*B
    if (!m->field_mul(group, r->Y, r->X, s->Z, ctx) ||
        !m->field_mul(group, s->Z, s->X, r->Z, ctx) ||
        !m->field_mul(group, s->X, r->Y, s->Z, ctx) || !BN_GF2m_sum(s->Z, r->Y, s->Z) ||
        !m->field_sqr(group, s->Z, s->Z, ctx) || !m->field_mul(group, r->Y, p->X, s->Z, ctx) ||
        !BN_GF2m_sum(s->X, s->X, r->Y))
        return 0;
    // r = 2r: X = X1^4 + b*Z1^4, Z = X1^2*Z1^2
    if (!m->field_sqr(group, r->Z, r->Z, ctx) || !m->field_sqr(group, r->X, r->X, ctx) ||
        !m->field_sqr(group, s->Y, r->Z, ctx) || !m->field_sqr(group, r->Y, r->X, ctx) ||
        !m->field_mul(group, r->Z, r->X, r->Z, ctx) ||
        !m->field_mul(group, s->Y, s->Y, group->b, ctx) || !BN_GF2m_sum(r->X, r->Y, s->Y))
        return 0;
    return 1;
}

}  // namespace

int tsrn_ec_GF2m_simple_group_set_curve(EC_GROUP *group, const BIGNUM *p, const BIGNUM *a,
                                        const BIGNUM *b, BN_CTX *)
{
    // The polynomial is stored before it is checked, so a refused field still leaves group->field
    // and group->poly changed.
    if (BN_assign(group->field, p) == nullptr)
        return 0;
    // For x^233 + x^74 + 1 the list is 233, 74, 0, -1, so the count is 4 and poly[2] must be 0.
    // For five terms poly[4] must be. A polynomial without constant term is divisible by x and
    // cannot define a field. The count is tested first, which keeps the index in range.
    const int i = BN_GF2m_poly_to_exponents(group->field, group->poly, 6);
    // The count includes the closing -1: 4 for a trinomial, 6 for a pentanomial.
    if ((i != 6 && i != 4) || group->poly[i - 2] != 0 || group->poly[0] > EC_MAX_FIELD_BITS) {
        ERR_raise(ERR_LIB_EC, EC_R_UNSUPPORTED_FIELD);
        return 0;
    }
    if (!BN_GF2m_reduce_by_exponents(group->a, a, group->poly) ||
        !widen_field_element(group->a, group->poly[0]))
        return 0;
    if (!BN_GF2m_reduce_by_exponents(group->b, b, group->poly) ||
        !widen_field_element(group->b, group->poly[0]))
        return 0;
    return 1;
}

// The discriminant of this curve form is b itself, so the curve is singular exactly when b reduces
// to zero. An allocation failure also yields 0.
int tsrn_ec_GF2m_simple_group_check_discriminant(const EC_GROUP *group, BN_CTX *ctx)
{
    CtxGuard guard(ctx);
    if ((ctx = guard.get()) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        return 0;
    }
    BN_CTX_start(ctx);
    BIGNUM *b = BN_CTX_get(ctx);
    int ret =
        b != nullptr && BN_GF2m_reduce_by_exponents(b, group->b, group->poly) && !BN_test_zero(b);
    BN_CTX_close_frame(ctx);
    return ret;
}

// Stores the coordinates as given, without reducing them; whether they satisfy the equation is for
// is_on_curve to answer. Signs are dropped because field elements have none.
int tsrn_ec_GF2m_simple_point_set_affine_coordinates(const EC_GROUP *, EC_POINT *point,
                                                     const BIGNUM *x, const BIGNUM *y, BN_CTX *)
{
    if (x == nullptr || y == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (BN_assign(point->X, x) == nullptr || BN_assign(point->Y, y) == nullptr ||
        !BN_assign_word(point->Z, 1))
        return 0;
    BN_set_sign(point->X, 0);
    BN_set_sign(point->Y, 0);
    point->Z_is_one = 1;
    return 1;
}

int tsrn_ec_GF2m_simple_point_get_affine_coordinates(const EC_GROUP *group, const EC_POINT *point,
                                                     BIGNUM *x, BIGNUM *y, BN_CTX *)
{
    if (EC_POINT_is_at_infinity(group, point)) {
        ERR_raise(ERR_LIB_EC, EC_R_POINT_AT_INFINITY);
        return 0;
    }
    // Nothing here divides by Z, so a pair (X : Z) from the ladder is refused until ladder_post
    // has made it affine. Either output may be null if the caller wants one coordinate.
    if (BN_compare(point->Z, BN_const_one()) != 0) {
        ERR_raise(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    if (x != nullptr) {
        if (BN_assign(x, point->X) == nullptr)
            return 0;
        BN_set_sign(x, 0);
    }
    if (y != nullptr) {
        if (BN_assign(y, point->Y) == nullptr)
            return 0;
        BN_set_sign(y, 0);
    }
    return 1;
}

namespace {

// Recovers the affine y of r from the x-only pairs r and s = r + p together with the full base
// point p.
int ladder_post(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *ctx)
{
    if (BN_test_zero(r->Z))
        return EC_POINT_set_to_infinity(group, r);
    // With s = r + p at infinity, r must be -p. The general formula cannot be used there, as it
    // divides by Z2.
    if (BN_test_zero(s->Z)) {
        if (!EC_POINT_copy(r, p) || !EC_POINT_invert(group, r, ctx)) {
            ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
            return 0;
        }
        return 1;
    }
    const auto *m = group->meth;
    int ret = 0;
    // The scratch value t2 brings x*Z1*Z2 to the one inversion, which then serves both x and y.
    // r->Z holds X1*x*Z2 meanwhile, so it has to be reset to 1 at the end.
    BN_CTX_start(ctx);
    BIGNUM *t0 = BN_CTX_get(ctx), *t1 = BN_CTX_get(ctx), *t2 = BN_CTX_get(ctx);
    if (t2 == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        goto done;
    }
    // t1 = x*Z1*Z2, inverted once
    if (!m->field_mul(group, t0, r->Z, s->Z, ctx) || !m->field_mul(group, t1, p->X, r->Z, ctx) ||
        !BN_GF2m_sum(t1, r->X, t1) ||                 // X1 + x*Z1
        !m->field_mul(group, t2, p->X, s->Z, ctx) ||  //
        !m->field_mul(group, r->Z, r->X, t2, ctx) ||  // X1 * x*Z2
        !BN_GF2m_sum(t2, t2, s->X) ||                 // X2 + x*Z2
        !m->field_mul(group, t1, t1, t2, ctx) ||      // (X1+xZ1)(X2+xZ2)
        !m->field_sqr(group, t2, p->X, ctx) ||        //
        !BN_GF2m_sum(t2, p->Y, t2) ||                 // x^2 + y
        !m->field_mul(group, t2, t2, t0, ctx) ||      // (x^2+y) Z1 Z2
        !BN_GF2m_sum(t1, t2, t1) ||                   //
        !m->field_mul(group, t2, p->X, t0, ctx) ||    // x Z1 Z2
        !m->field_inv(group, t2, t2, ctx) ||          //
        !m->field_mul(group, t1, t1, t2, ctx) ||      // [..] / (x Z1 Z2)
        !m->field_mul(group, r->X, r->Z, t2, ctx) ||  // X1 x Z2 / (x Z1 Z2) = X1/Z1
        !BN_GF2m_sum(t2, p->X, r->X) ||               // x + x_r
        !m->field_mul(group, t2, t2, t1, ctx) ||      //
        !BN_GF2m_sum(r->Y, p->Y, t2) || !BN_assign_word(r->Z, 1))
        goto done;
    r->Z_is_one = 1;
    BN_set_sign(r->X, 0);
    BN_set_sign(r->Y, 0);
    ret = 1;
done:
    BN_CTX_close_frame(ctx);
    return ret;
}

}  // namespace

int ec_GF2m_simple_points_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar, size_t num,
                              const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *ctx)
{
    // The ladder needs a known order and cofactor and handles one product at a time; other inputs
    // go to the wNAF routine.
    if (num > 1 || BN_test_zero(group->order) || BN_test_zero(group->cofactor))
        return tsrn_ec_wNAF_mul(group, r, scalar, num, points, scalars, ctx);
    if (scalar != nullptr && num == 0)
        return tsrn_ec_scalar_mul_ladder(group, r, scalar, nullptr, ctx);
    if (scalar == nullptr && num == 1)
        return tsrn_ec_scalar_mul_ladder(group, r, scalars[0], points[0], ctx);
    EC_POINT *t = EC_POINT_new(group);
    if (t == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        return 0;
    }
    // A null point selects the generator. Its product goes into t, since r is needed for the
    // second product, and the two are then added.
    int ret = tsrn_ec_scalar_mul_ladder(group, t, scalar, nullptr, ctx) &&
              tsrn_ec_scalar_mul_ladder(group, r, scalars[0], points[0], ctx) &&
              EC_POINT_add(group, r, t, r, ctx);
    EC_POINT_free(t);
    return ret;
}

namespace {

// Memory handling, infinity and point copying are shared with the prime-field code, as they do not
// depend on the field arithmetic. The empty initializer leaves unset slots null until
// fill_key_slots runs.
constexpr EC_METHOD make_binary_method()
{
    EC_METHOD m{};
    m.flags = EC_METHOD_FLAG_GENERIC_OCT;
    m.field_type = EC_FIELD_TYPE_BINARY;
    m.kind = TSRN_EC_KIND_GF2M;
    m.group_init = tsrn_ec_GFp_simple_group_init;
    m.group_finish = tsrn_ec_GFp_simple_group_finish;
    m.group_clear_finish = group_clear_finish;
    m.group_copy = group_copy;
    m.group_set_curve = tsrn_ec_GF2m_simple_group_set_curve;
    m.group_get_curve = group_get_curve;
    m.group_get_degree = group_get_degree;
    m.group_order_bits = tsrn_ec_group_order_bits_generic;
    m.group_check_discriminant = tsrn_ec_GF2m_simple_group_check_discriminant;
    m.point_init = tsrn_ec_GFp_simple_point_init;
    m.point_finish = tsrn_ec_GFp_simple_point_finish;
    m.point_clear_finish = tsrn_ec_GFp_simple_point_clear_finish;
    m.point_copy = tsrn_ec_GFp_simple_point_copy;
    m.point_set_to_infinity = point_set_to_infinity;
    m.point_set_affine_coordinates = tsrn_ec_GF2m_simple_point_set_affine_coordinates;
    m.point_get_affine_coordinates = tsrn_ec_GF2m_simple_point_get_affine_coordinates;
    m.add = add;
    m.dbl = dbl;
    m.invert = invert;
    m.is_at_infinity = tsrn_ec_GFp_simple_is_at_infinity;
    m.is_on_curve = is_on_curve;
    m.point_cmp = point_cmp;
    m.make_affine = make_affine;
    m.points_make_affine = points_make_affine;
    m.mul = ec_GF2m_simple_points_mul;
    m.field_mul = field_mul;
    m.field_sqr = field_sqr;
    m.field_div = field_div;
    m.field_inv = field_inv;
    m.ladder_pre = ladder_pre;
    m.ladder_step = ladder_step;
    m.ladder_post = ladder_post;
    tsrn_ec::fill_key_slots(m);
    return m;
}

constexpr EC_METHOD kBinaryMethod = make_binary_method();

}  // namespace

const EC_METHOD *tsrn_ec_GF2m_simple_method_table(void)
{
    return &kBinaryMethod;
}
