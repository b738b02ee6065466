// Curve points: construction, copies and the generic front ends, which
// check that the points belong to the group and call the method's slots.
#include <cstring>

#include "crypto/ec.h"
#include "crypto/ec_p256.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

bool point_compatible(const EC_GROUP *group, const EC_POINT *point)
{
    return group->meth == point->meth && (group->curve_name == 0 || point->curve_name == 0 ||
                                          group->curve_name == point->curve_name);
}

// The front ends' common checks: the slot is filled (else "called a function
// you should not call") and every point belongs to the group's method and
// curve (else "incompatible objects").
template <typename... Points>
bool callable(const EC_GROUP *group, bool slot_filled, const Points *...points)
{
    if (!slot_filled) {
        ERR_raise(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return false;
    }
    if (!(point_compatible(group, points) && ...)) {
        ERR_raise(ERR_LIB_EC, EC_R_INCOMPATIBLE_OBJECTS);
        return false;
    }
    return true;
}

bool generic_oct(const EC_METHOD *m)
{
    return (m->flags & EC_METHOD_FLAG_GENERIC_OCT) != 0;
}

// Runs a decoder or setter on a scratch point and copies the result into the
// caller's point only on success: a refused input leaves it as it was.
template <typename Decode>
int decode_into(const EC_GROUP *group, EC_POINT *point, bool usable, Decode decode)
{
    if (!callable(group, usable, point))
        return 0;
    EC_POINT *t = EC_POINT_new(group);
    if (t == nullptr)
        return 0;
    const int ok = decode(t) && EC_POINT_copy(point, t);
    EC_POINT_free(t);
    return ok;
}

}  // namespace

EC_POINT *EC_POINT_new(const EC_GROUP *group)
{
    if (group == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (group->meth->point_init == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return nullptr;
    }
    auto *p = static_cast<EC_POINT *>(TSRN_zalloc(sizeof(EC_POINT)));
    if (p == nullptr)
        return nullptr;
    p->meth = group->meth;
    p->curve_name = group->curve_name;
    if (!group->meth->point_init(p)) {
        TSRN_free(p);
        return nullptr;
    }
    return p;
}

void EC_POINT_free(EC_POINT *point)
{
    if (point == nullptr)
        return;
    if (point->meth->point_finish != nullptr)
        point->meth->point_finish(point);
    TSRN_free(point);
}

void EC_POINT_clear_free(EC_POINT *point)
{
    if (point == nullptr)
        return;
    if (point->meth->point_clear_finish != nullptr)
        point->meth->point_clear_finish(point);
    else if (point->meth->point_finish != nullptr)
        point->meth->point_finish(point);
    TSRN_clear_free(point, sizeof(*point));
}

int EC_POINT_copy(EC_POINT *dst, const EC_POINT *src)
{
    if (dst->meth->point_copy == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    if (dst->meth != src->meth ||
        (dst->curve_name != 0 && src->curve_name != 0 && dst->curve_name != src->curve_name)) {
        ERR_raise(ERR_LIB_EC, EC_R_INCOMPATIBLE_OBJECTS);
        return 0;
    }
    if (dst == src)
        return 1;
    return dst->meth->point_copy(dst, src);
}

EC_POINT *EC_POINT_dup(const EC_POINT *src, const EC_GROUP *group)
{
    if (src == nullptr)
        return nullptr;
    EC_POINT *p = EC_POINT_new(group);
    if (p == nullptr)
        return nullptr;
    if (!EC_POINT_copy(p, src)) {
        EC_POINT_free(p);
        return nullptr;
    }
    return p;
}

int EC_POINT_set_to_infinity(const EC_GROUP *group, EC_POINT *point)
{
    if (group->meth->point_set_to_infinity == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    if (group->meth != point->meth) {
        ERR_raise(ERR_LIB_EC, EC_R_INCOMPATIBLE_OBJECTS);
        return 0;
    }
    return group->meth->point_set_to_infinity(group, point);
}

int EC_POINT_set_Jprojective_coordinates_GFp(const EC_GROUP *group, EC_POINT *point,
                                             const BIGNUM *x, const BIGNUM *y, const BIGNUM *z,
                                             BN_CTX *ctx)
{
    if (!callable(group, group->meth->field_type == EC_FIELD_TYPE_PRIME, point))
        return 0;
    return tsrn_ec_GFp_simple_set_jacobian_coordinates(group, point, x, y, z, ctx);
}

int tsrn_ec_point_set_affine_checked(const EC_GROUP *group, EC_POINT *point, const BIGNUM *x,
                                     const BIGNUM *y, BN_CTX *ctx)
{
    if (!group->meth->point_set_affine_coordinates(group, point, x, y, ctx))
        return 0;
    if (EC_POINT_is_on_curve(group, point, ctx) <= 0) {
        ERR_raise(ERR_LIB_EC, EC_R_POINT_IS_NOT_ON_CURVE);
        return 0;
    }
    return 1;
}

int EC_POINT_set_affine_coordinates(const EC_GROUP *group, EC_POINT *point, const BIGNUM *x,
                                    const BIGNUM *y, BN_CTX *ctx)
{
    // Set on a scratch point: coordinates off the curve leave the caller's
    // point as it was.
    return decode_into(
        group, point, group->meth->point_set_affine_coordinates != nullptr,
        [&](EC_POINT *t) { return tsrn_ec_point_set_affine_checked(group, t, x, y, ctx); });
}

int EC_POINT_get_affine_coordinates(const EC_GROUP *group, const EC_POINT *point, BIGNUM *x,
                                    BIGNUM *y, BN_CTX *ctx)
{
    if (!callable(group, group->meth->point_get_affine_coordinates != nullptr, point))
        return 0;
    if (EC_POINT_is_at_infinity(group, point)) {
        ERR_raise(ERR_LIB_EC, EC_R_POINT_AT_INFINITY);
        return 0;
    }
    if (!point->Z_is_one)
        return group->meth->point_get_affine_coordinates(group, point, x, y, ctx);
    if (group->meth->field_decode == nullptr) {
        if (x != nullptr && BN_assign(x, point->X) == nullptr)
            return 0;
        if (y != nullptr && BN_assign(y, point->Y) == nullptr)
            return 0;
        return 1;
    }
    BN_CTX *own = nullptr;
    if (ctx == nullptr && (ctx = own = BN_CTX_create_in_libctx(group->libctx)) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    int ok = (x == nullptr || group->meth->field_decode(group, x, point->X, ctx)) &&
             (y == nullptr || group->meth->field_decode(group, y, point->Y, ctx));
    BN_CTX_release(own);
    return ok;
}

int EC_POINT_add(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, const EC_POINT *b,
                 BN_CTX *ctx)
{
    if (!callable(group, group->meth->add != nullptr, r, a, b))
        return 0;
    return group->meth->add(group, r, a, b, ctx);
}

int EC_POINT_dbl(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, BN_CTX *ctx)
{
    if (!callable(group, group->meth->dbl != nullptr, r, a))
        return 0;
    return group->meth->dbl(group, r, a, ctx);
}

int EC_POINT_invert(const EC_GROUP *group, EC_POINT *point, BN_CTX *ctx)
{
    if (!callable(group, group->meth->invert != nullptr, point))
        return 0;
    return group->meth->invert(group, point, ctx);
}

int EC_POINT_is_at_infinity(const EC_GROUP *group, const EC_POINT *point)
{
    if (!callable(group, group->meth->is_at_infinity != nullptr, point))
        return 0;
    return group->meth->is_at_infinity(group, point);
}

int EC_POINT_is_on_curve(const EC_GROUP *group, const EC_POINT *point, BN_CTX *ctx)
{
    if (!callable(group, group->meth->is_on_curve != nullptr, point))
        return 0;
    return group->meth->is_on_curve(group, point, ctx);
}

int EC_POINT_cmp(const EC_GROUP *group, const EC_POINT *a, const EC_POINT *b, BN_CTX *ctx)
{
    if (!callable(group, group->meth->point_cmp != nullptr, a, b))
        return -1;
    return group->meth->point_cmp(group, a, b, ctx);
}

int EC_POINT_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *g_scalar, const EC_POINT *point,
                 const BIGNUM *p_scalar, BN_CTX *ctx)
{
    if (!point_compatible(group, r) || (point != nullptr && !point_compatible(group, point))) {
        ERR_raise(ERR_LIB_EC, EC_R_INCOMPATIBLE_OBJECTS);
        return 0;
    }
    if (g_scalar == nullptr && p_scalar == nullptr)
        return EC_POINT_set_to_infinity(group, r);
    BN_CTX *own = nullptr;
    if (ctx == nullptr && (ctx = own = BN_CTX_create_secure()) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    const size_t num = (point != nullptr && p_scalar != nullptr) ? 1 : 0;
    const EC_POINT *points[1] = {point};
    const BIGNUM *scalars[1] = {p_scalar};
    int ok;
    if (group->meth->mul != nullptr)
        ok = group->meth->mul(group, r, g_scalar, num, points, scalars, ctx);
    else
        ok = tsrn_ec_wNAF_mul(group, r, g_scalar, num, points, scalars, ctx);
    BN_CTX_release(own);
    return ok;
}

int tsrn_ec_point_blind(const EC_GROUP *group, EC_POINT *point, BN_CTX *ctx)
{
    if (group->meth->blind_coordinates == nullptr)
        return 1;
    return group->meth->blind_coordinates(group, point, ctx);
}

// The octet forms: the generic routines of the field type when the method
// asks for them, else the method's own slot.
size_t EC_POINT_point2oct(const EC_GROUP *group, const EC_POINT *point, int form,
                          unsigned char *buf, size_t len, BN_CTX *ctx)
{
    if (point == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const bool generic = group->meth->flags & EC_METHOD_FLAG_GENERIC_OCT;
    if (!callable(group, generic || group->meth->point2oct != nullptr, point))
        return 0;
    if (!generic)
        return group->meth->point2oct(group, point, form, buf, len, ctx);
    if (group->meth->field_type == EC_FIELD_TYPE_PRIME)
        return tsrn_ec_GFp_simple_point2oct(group, point, form, buf, len, ctx);
    return tsrn_ec_GF2m_simple_point2oct(group, point, form, buf, len, ctx);
}

int EC_POINT_oct2point(const EC_GROUP *group, EC_POINT *point, const unsigned char *buf, size_t len,
                       BN_CTX *ctx)
{
    const EC_METHOD *m = group->meth;
    // An uncompressed P-256 point is checked before it is written, so it
    // needs no scratch point to keep the caller's point on a refusal.
    if (m == ec_p256_method() && buf != nullptr && len == 65 && buf[0] == EC_FORM_UNCOMPRESSED) {
        if (!callable(group, true, point))
            return 0;
        const int set = ec_p256_set_affine_octets(group, point, buf + 1, buf + 33, 1);
        if (set >= 0)
            return set;
    }
    return decode_into(group, point, generic_oct(m) || m->oct2point != nullptr, [&](EC_POINT *t) {
        if (!(m->flags & EC_METHOD_FLAG_GENERIC_OCT))
            return m->oct2point(group, t, buf, len, ctx);
        if (m->field_type == EC_FIELD_TYPE_PRIME)
            return tsrn_ec_GFp_simple_oct2point(group, t, buf, len, ctx);
        return tsrn_ec_GF2m_simple_oct2point(group, t, buf, len, ctx);
    });
}

int EC_POINT_set_compressed_coordinates(const EC_GROUP *group, EC_POINT *point, const BIGNUM *x,
                                        int y_bit, BN_CTX *ctx)
{
    const EC_METHOD *m = group->meth;
    return decode_into(
        group, point, generic_oct(m) || m->point_set_compressed_coordinates != nullptr,
        [&](EC_POINT *t) {
            if (!(m->flags & EC_METHOD_FLAG_GENERIC_OCT))
                return m->point_set_compressed_coordinates(group, t, x, y_bit, ctx);
            if (m->field_type == EC_FIELD_TYPE_PRIME)
                return tsrn_ec_GFp_simple_set_compressed_coordinates(group, t, x, y_bit, ctx);
            return tsrn_ec_GF2m_simple_set_compressed_coordinates(group, t, x, y_bit, ctx);
        });
}

size_t EC_POINT_point2buf(const EC_GROUP *group, const EC_POINT *point, int form,
                          unsigned char **out, BN_CTX *ctx)
{
    const size_t len = EC_POINT_point2oct(group, point, form, nullptr, 0, ctx);
    if (len == 0)
        return 0;
    auto *buf = static_cast<unsigned char *>(TSRN_malloc(len));
    if (buf == nullptr)
        return 0;
    if (EC_POINT_point2oct(group, point, form, buf, len, ctx) != len) {
        TSRN_free(buf);
        return 0;
    }
    *out = buf;
    return len;
}
