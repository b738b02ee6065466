// Elliptic-curve key checks: the whole key, the public point (quick and
// full), the private scalar and the pairwise check.
#include "crypto/ec.h"
#include "ec_key_local.h"
#include "ec_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

using namespace tsrn_ec_key;

// Tells whether a key is valid for its curve. The entry point hands over to the group method's own
// check; the simple version runs the public check and, when a scalar is present, the private range
// check and the pairwise check. The public check builds on the quick one and adds a multiplication
// by the order where the cofactor calls for it. Each check returns 1 or 0, changes nothing in the
// key, and can be called alone.
int EC_KEY_check_key(const EC_KEY *key)
{
    if (key == nullptr || key->group == nullptr || key->pub_key == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (key->group->meth->keycheck == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    return key->group->meth->keycheck(key);
}

int tsrn_ec_key_simple_check_key(const EC_KEY *key)
{
    if (key == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    tsrn_ec::CtxGuard guard(nullptr, key->libctx);
    if (guard.get() == nullptr)
        return 0;
    if (!tsrn_ec_key_public_check(key, guard.get()))
        return 0;
    // A key with only a public half is valid. The range is tested before the pairwise check, which
    // spares the multiplication for a scalar that is already ruled out.
    if (key->priv_key != nullptr &&
        (!tsrn_ec_key_private_check(key) || !tsrn_ec_key_pairwise_check(key, guard.get())))
        return 0;
    return 1;
}

int tsrn_ec_key_public_check_quick(const EC_KEY *key, BN_CTX *ctx)
{
    if (key == nullptr || key->group == nullptr || key->pub_key == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Tested first because the point at infinity has no affine coordinates to fetch below.
    if (EC_POINT_is_at_infinity(key->group, key->pub_key)) {
        ERR_raise(ERR_LIB_EC, EC_R_POINT_AT_INFINITY);
        return 0;
    }
    {
        tsrn_ec::Frame frame(ctx);
        BIGNUM *x = frame.get(), *y = frame.get();
        // Only y is tested for null: it was requested last, and the code relies on it failing too
        // if x did.
        bool in_range = y != nullptr && EC_POINT_get_affine_coordinates(key->group, key->pub_key,
                                                                        x, y, ctx);
        // Over a prime field each coordinate must lie in 0 to p - 1, so a value of p or more is
        // refused even if it reduces to a valid one.
        if (in_range && EC_GROUP_get_field_type(key->group) == EC_FIELD_TYPE_PRIME) {
            in_range = !BN_test_negative(x) && !BN_test_negative(y) &&
                       BN_compare(x, key->group->field) < 0 &&
                       BN_compare(y, key->group->field) < 0;
        } else if (in_range) {
            // Binary field elements are polynomials of degree below m, so at degree 233 a
            // coordinate has at most 233 bits.
            const int m = EC_GROUP_get_degree(key->group);
            in_range = BN_bit_length(x) <= m && BN_bit_length(y) <= m;
        }
        if (!in_range) {
            ERR_raise(ERR_LIB_EC, EC_R_COORDINATES_OUT_OF_RANGE);
            return 0;
        }
    }
    // A negative result means the test itself failed, and it is refused just like a point off the
    // curve.
    if (EC_POINT_is_on_curve(key->group, key->pub_key, ctx) <= 0) {
        ERR_raise(ERR_LIB_EC, EC_R_POINT_IS_NOT_ON_CURVE);
        return 0;
    }
    return 1;
}

int tsrn_ec_key_public_check(const EC_KEY *key, BN_CTX *ctx)
{
    if (!tsrn_ec_key_public_check_quick(key, ctx))
        return 0;
    const BIGNUM *cofactor = EC_GROUP_get0_cofactor(key->group);
    // With cofactor 1 the curve has exactly as many points as the order, so any point on it is in
    // the right group. Zero means unknown and takes the full test.
    if (cofactor != nullptr && BN_test_one(cofactor))
        return 1;
    if (!has_order(key->group)) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_GROUP_ORDER);
        return 0;
    }
    EC_POINT *point = EC_POINT_new(key->group);
    if (point == nullptr)
        return 0;
    // Computes order times the public point, which is infinity exactly when the point lies in the
    // subgroup of that order; a point with a component outside it gives something else.
    int ok = EC_POINT_mul(key->group, point, nullptr, key->pub_key,
                          EC_GROUP_get0_order(key->group), ctx);
    if (!ok)
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
    else if (!(ok = EC_POINT_is_at_infinity(key->group, point)))
        ERR_raise(ERR_LIB_EC, EC_R_WRONG_ORDER);
    EC_POINT_free(point);
    return ok;
}

int tsrn_ec_key_private_check(const EC_KEY *key)
{
    if (key == nullptr || key->group == nullptr || key->priv_key == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const BIGNUM *order = EC_GROUP_get0_order(key->group);
    // Accepts 1 to order - 1: with an order of 23, both 0 and 23 are refused and 22 passes. The
    // missing order is caught before the second comparison uses it.
    if (BN_compare(key->priv_key, BN_const_one()) < 0 || order == nullptr ||
        BN_compare(key->priv_key, order) >= 0) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_PRIVATE_KEY);
        return 0;
    }
    return 1;
}

int tsrn_ec_key_pairwise_check(const EC_KEY *key, BN_CTX *ctx)
{
    if (key == nullptr || key->group == nullptr || key->pub_key == nullptr ||
        key->priv_key == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    EC_POINT *point = EC_POINT_new(key->group);
    if (point == nullptr)
        return 0;
    // Recomputes the public point as scalar times generator. Any nonzero comparison result, an
    // error included, counts as a mismatch.
    int ok = EC_POINT_mul(key->group, point, key->priv_key, nullptr, nullptr, ctx);
    if (!ok)
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
    else if (EC_POINT_cmp(key->group, point, key->pub_key, ctx) != 0) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_PRIVATE_KEY);
        ok = 0;
    }
    EC_POINT_free(point);
    return ok;
}
