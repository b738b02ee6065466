// Points as octet strings (SEC 1, with the hybrid form of X9.62) for prime
// and binary fields, and the recovery of a point from x and one bit of y.
#include <cstring>

#include "crypto/ec.h"
#include "crypto/ec_p256.h"
#include "ec_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

using tsrn_ec::CtxGuard;

// Runs a root or equation solver of the number library between an
// error-queue mark and its release. Its "no solution" failure (reason
// no_root) is replaced by "invalid compressed point"; any other failure
// keeps its record under "BN lib".
template <typename Solve> bool solve_marked(Solve solve, int no_root)
{
    // The mark is released on both outcomes, popped or cleared, so the queue never keeps a stray
    // one and records older than the call survive.
    ERR_set_mark();
    if (solve()) {
        ERR_clear_last_mark();
        return true;
    }
    const unsigned long err = ERR_peek_last_error();
    // Reason codes are numbered per library, so the library is compared as well as the reason
    // before the record is taken as "no solution".
    if (ERR_GET_LIB(err) == ERR_LIB_BN && ERR_GET_REASON(err) == no_root) {
        ERR_pop_to_mark();
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_COMPRESSED_POINT);
    } else {
        // Drops only the mark. The solver's own record stays, and the general one is raised on top
        // of it.
        ERR_clear_last_mark();
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
    }
    return false;
}

bool binary(const EC_GROUP *group)
{
    return group->meth->field_type == EC_FIELD_TYPE_BINARY;
}

// The degree in bits rounded up to whole octets: 384 gives 48, and 521 gives (521 + 7) / 8 = 66.
size_t field_octets(const EC_GROUP *group)
{
    return (static_cast<size_t>(EC_GROUP_get_degree(group)) + 7) / 8;
}

// The y-bit of a binary-field point: the low bit of y/x, 0 when x = 0.
int binary_ybit(const EC_GROUP *group, const BIGNUM *x, const BIGNUM *y, BIGNUM *t, BN_CTX *ctx,
                bool *ok)
{
    *ok = true;
    // y/x does not exist for x = 0, so the bit is fixed at 0 and this counts as success.
    if (BN_test_zero(x))
        return 0;
    if (!group->meth->field_div(group, t, y, x, ctx)) {
        *ok = false;
        // The 0 returned here is also a valid bit, so callers must read ok before they use the
        // result.
        return 0;
    }
    return BN_test_odd(t);
}

// Returns the encoded length, or 0 on failure. With a null buf it stops once the length is known,
// before any coordinate is computed, so a successful size query does not promise that the later
// write succeeds.
size_t point2oct(const EC_GROUP *group, const EC_POINT *point, int form, unsigned char *buf,
                 size_t len, BN_CTX *ctx)
{
    if (form != EC_FORM_COMPRESSED && form != EC_FORM_UNCOMPRESSED && form != EC_FORM_HYBRID) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_FORM);
        return 0;
    }
    if (EC_POINT_is_at_infinity(group, point)) {
        // Infinity is the single octet 0 whatever form was asked for. A null buf still gets the
        // length 1.
        if (buf != nullptr) {
            if (len < 1) {
                ERR_raise(ERR_LIB_EC, EC_R_BUFFER_TOO_SMALL);
                return 0;
            }
            buf[0] = 0;
        }
        return 1;
    }
    const size_t L = field_octets(group);
    // For a 521-bit field L is 66, so the compressed form takes 67 octets and the other two take
    // 133.
    const size_t ret = form == EC_FORM_COMPRESSED ? 1 + L : 1 + 2 * L;
    if (buf == nullptr)
        return ret;
    if (len < ret) {
        ERR_raise(ERR_LIB_EC, EC_R_BUFFER_TOO_SMALL);
        return 0;
    }
    CtxGuard guard(ctx, binary(group) ? nullptr : group->libctx);
    if ((ctx = guard.get()) == nullptr)
        return 0;
    // Stays 0 until the last check has passed. A failure after the lead octet is written therefore
    // returns 0 with buf partly filled.
    size_t result = 0;
    // From here on every exit goes through done, which closes this frame. The earlier returns come
    // before the frame is opened.
    BN_CTX_start(ctx);
    BIGNUM *x = BN_CTX_get(ctx), *y = BN_CTX_get(ctx), *t = BN_CTX_get(ctx);
    // Only the last of the three is tested, which relies on BN_CTX_get continuing to fail once it
    // has failed.
    if (t == nullptr || !EC_POINT_get_affine_coordinates(group, point, x, y, ctx))
        goto done;
    {
        // The inner block ends the scope of first and i before done, since C++ forbids a goto that
        // jumps past an initialisation into its scope.
        int first = form;
        if (form != EC_FORM_UNCOMPRESSED) {
            if (binary(group)) {
                bool ok;
                const int bit = binary_ybit(group, x, y, t, ctx, &ok);
                if (!ok)
                    goto done;
                // The form codes are even, so adding the bit only fills the low bit, which
                // oct2point splits off again.
                first += bit;
            } else {
                // The modulus is odd, so for nonzero y the values y and p - y differ in parity,
                // and this one bit tells them apart.
                first += BN_test_odd(y);
            }
        }
        buf[0] = static_cast<unsigned char>(first);
        size_t i = 1;
        // The size is tested first so the value is known to fit. The padded write then gives a
        // fixed width: x = 5 with L = 48 becomes 47 zero octets and 05.
        if (static_cast<size_t>(BN_bit_length(x) + 7) / 8 > L ||
            BN_to_bytes_be_padded(x, buf + i, static_cast<int>(L)) < 0) {
            ERR_raise(ERR_LIB_EC, ERR_R_INTERNAL_ERROR);
            goto done;
        }
        i += L;
        if (i != 1 + L) {
            ERR_raise(ERR_LIB_EC, ERR_R_INTERNAL_ERROR);
            goto done;
        }
        if (form != EC_FORM_COMPRESSED) {
            if (static_cast<size_t>(BN_bit_length(y) + 7) / 8 > L ||
                BN_to_bytes_be_padded(y, buf + i, static_cast<int>(L)) < 0) {
                ERR_raise(ERR_LIB_EC, ERR_R_INTERNAL_ERROR);
                goto done;
            }
            i += L;
        }
        if (i != ret) {
            ERR_raise(ERR_LIB_EC, ERR_R_INTERNAL_ERROR);
            goto done;
        }
        result = ret;
    }
done:
    BN_CTX_close_frame(ctx);
    return result;
}

// Decodes in order of cost: the lead octet, then the exact length, then the coordinates. Checks up
// to the length return directly; once the context frame is open, failures leave through done with
// ret still 0.
int oct2point(const EC_GROUP *group, EC_POINT *point, const unsigned char *buf, size_t len,
              BN_CTX *ctx)
{
    if (len == 0) {
        ERR_raise(ERR_LIB_EC, EC_R_BUFFER_TOO_SMALL);
        return 0;
    }
    // An octet of 03 splits into form 2 and bit 1. An octet of 05 gives form 4 with bit 1, which
    // the next test refuses because the uncompressed form carries no y-bit.
    const int y_bit = buf[0] & 1;
    const int form = buf[0] & ~1;
    if ((form != 0 && form != EC_FORM_COMPRESSED && form != EC_FORM_UNCOMPRESSED &&
         form != EC_FORM_HYBRID) ||
        ((form == 0 || form == EC_FORM_UNCOMPRESSED) && y_bit)) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_ENCODING);
        return 0;
    }
    if (form == 0) {
        if (len != 1) {
            ERR_raise(ERR_LIB_EC, EC_R_INVALID_ENCODING);
            return 0;
        }
        return EC_POINT_set_to_infinity(group, point);
    }
    const size_t L = field_octets(group);
    const size_t enc_len = form == EC_FORM_COMPRESSED ? 1 + L : 1 + 2 * L;
    // The length must match exactly, so trailing octets are refused. The reads of L octets at buf
    // + 1 and, outside the compressed form, at buf + 1 + L depend on this test.
    if (len != enc_len) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_ENCODING);
        return 0;
    }
    // The P-256 method reads uncompressed points on its own words, with the
    // same checks and refusals and no big-number arithmetic.
    if (form == EC_FORM_UNCOMPRESSED && group->kernels->p256_octets) {
        // A result of 0 or more is final, including a refusal. Only a negative one falls through
        // to the general path below.
        const int set = ec_p256_set_affine_octets(group, point, buf + 1, buf + 1 + L, 0);
        if (set >= 0)
            return set;
    }
    CtxGuard guard(ctx, binary(group) ? nullptr : group->libctx);
    if ((ctx = guard.get()) == nullptr)
        return 0;
    int ret = 0;
    const int m = EC_GROUP_get_degree(group);
    BN_CTX_start(ctx);
    BIGNUM *x = BN_CTX_get(ctx), *y = BN_CTX_get(ctx), *t = BN_CTX_get(ctx);
    // Coordinates out of range are refused, not reduced; otherwise x = p would be a second
    // encoding of x = 0. In a binary field an element is a polynomial of degree below m, hence at
    // most m bits.
    auto in_range = [&](const BIGNUM *v) {
        return binary(group) ? BN_bit_length(v) <= m : BN_compare(v, group->field) < 0;
    };
    if (t == nullptr || BN_from_bytes_be(buf + 1, static_cast<int>(L), x) == nullptr)
        goto done;
    if (!in_range(x)) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_ENCODING);
        goto done;
    }
    if (form == EC_FORM_COMPRESSED) {
        // A binary-field point with x = 0 carries y-bit 0, as the hybrid form
        // below insists: 03 || 0 is not a second name for 02 || 0.
        if (binary(group) && y_bit != 0 && BN_test_zero(x)) {
            ERR_raise(ERR_LIB_EC, EC_R_INVALID_ENCODING);
            goto done;
        }
        ret = EC_POINT_set_compressed_coordinates(group, point, x, y_bit, ctx);
        goto done;
    }
    if (BN_from_bytes_be(buf + 1 + L, static_cast<int>(L), y) == nullptr)
        goto done;
    if (!in_range(y)) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_ENCODING);
        goto done;
    }
    if (form == EC_FORM_HYBRID) {
        int want;
        if (binary(group)) {
            bool ok;
            want = binary_ybit(group, x, y, t, ctx, &ok);
            if (!ok)
                goto done;
        } else {
            want = BN_test_odd(y);
        }
        // The hybrid form carries y in full and its bit as well, and the two must agree. Over a
        // prime field a lead octet of 07 with an even y is refused.
        if (want != y_bit) {
            ERR_raise(ERR_LIB_EC, EC_R_INVALID_ENCODING);
            goto done;
        }
    }
    // Nothing above tests the curve equation, so acceptance of the point rests on this call.
    ret = tsrn_ec_point_set_affine_checked(group, point, x, y, ctx);
done:
    BN_CTX_close_frame(ctx);
    return ret;
}

}  // namespace

// The prime and binary entry points share one body, which picks its field rules from the group's
// method and not from the entry point used.
size_t tsrn_ec_GFp_simple_point2oct(const EC_GROUP *group, const EC_POINT *point, int form,
                                    unsigned char *buf, size_t len, BN_CTX *ctx)
{
    return point2oct(group, point, form, buf, len, ctx);
}

size_t tsrn_ec_GF2m_simple_point2oct(const EC_GROUP *group, const EC_POINT *point, int form,
                                     unsigned char *buf, size_t len, BN_CTX *ctx)
{
    return point2oct(group, point, form, buf, len, ctx);
}

int tsrn_ec_GFp_simple_oct2point(const EC_GROUP *group, EC_POINT *point, const unsigned char *buf,
                                 size_t len, BN_CTX *ctx)
{
    return oct2point(group, point, buf, len, ctx);
}

int tsrn_ec_GF2m_simple_oct2point(const EC_GROUP *group, EC_POINT *point, const unsigned char *buf,
                                  size_t len, BN_CTX *ctx)
{
    return oct2point(group, point, buf, len, ctx);
}

// Computes the right side of y^2 = x^3 + a*x + b, takes a square root and picks the root whose
// parity is y_bit. The arithmetic is on plain residues, so where the method has a field_decode, a
// and b are decoded before use.
int tsrn_ec_GFp_simple_set_compressed_coordinates(const EC_GROUP *group, EC_POINT *point,
                                                  const BIGNUM *x_in, int y_bit, BN_CTX *ctx)
{
    CtxGuard guard(ctx, group->libctx);
    if ((ctx = guard.get()) == nullptr)
        return 0;
    // Any nonzero value counts as 1, so that the parity comparisons below hold.
    y_bit = y_bit != 0;
    const auto *m = group->meth;
    const BIGNUM *p = group->field;
    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *tmp1 = BN_CTX_get(ctx), *tmp2 = BN_CTX_get(ctx), *x = BN_CTX_get(ctx),
           *y = BN_CTX_get(ctx);
    if (y == nullptr || !BN_nnmod(x, x_in, p, ctx))
        goto done;
    // tmp1 = x^3 + a*x + b, plain
    if (m->field_decode == nullptr) {
        // Without a field_decode the method's own products are already plain. With one, they would
        // follow the encoded representation, so the other branch uses ordinary modular arithmetic.
        if (!m->field_sqr(group, tmp2, x_in, ctx) || !m->field_mul(group, tmp1, tmp2, x_in, ctx))
            goto done;
    } else if (!BN_mod_square(tmp2, x, p, ctx) || !BN_mod_multiply(tmp1, tmp2, x, p, ctx)) {
        goto done;
    }
    if (group->a_is_minus3) {
        // Here a*x is -3x, so 2x + x is built and subtracted. The quick helpers need operands
        // already below p, which the reduction of x ensures.
        if (!BN_mod_double_prereduced(tmp2, x, p) || !BN_mod_add_prereduced(tmp2, tmp2, x, p) ||
            !BN_mod_sub_quick(tmp1, tmp1, tmp2, p))
            goto done;
    } else {
        if (m->field_decode != nullptr) {
            if (!m->field_decode(group, tmp2, group->a, ctx) ||
                !BN_mod_multiply(tmp2, tmp2, x, p, ctx))
                goto done;
        } else if (!m->field_mul(group, tmp2, group->a, x, ctx)) {
            goto done;
        }
        if (!BN_mod_add_prereduced(tmp1, tmp1, tmp2, p))
            goto done;
    }
    if (m->field_decode != nullptr) {
        if (!m->field_decode(group, tmp2, group->b, ctx) ||
            !BN_mod_add_prereduced(tmp1, tmp1, tmp2, p))
            goto done;
    } else if (!BN_mod_add_prereduced(tmp1, tmp1, group->b, p)) {
        goto done;
    }

    if (!solve_marked([&] { return BN_mod_sqrt(y, tmp1, p, ctx) != nullptr; }, BN_R_NOT_A_SQUARE))
        goto done;
    // The roots are y and p - y, of opposite parity: modulo 7, 3 pairs with 4. For y = 0 there is
    // one root, which is even, so a y_bit of 1 cannot be met.
    if (y_bit != BN_test_odd(y)) {
        if (BN_test_zero(y)) {
            // The symbol only selects which error is reported, as the point is refused either way.
            // A value of -2 means the computation itself failed.
            const int kron = BN_kronecker_symbol(x, p, ctx);
            if (kron == -2)
                goto done;
            if (kron == 1)
                ERR_raise(ERR_LIB_EC, EC_R_INVALID_COMPRESSION_BIT);
            else
                ERR_raise(ERR_LIB_EC, EC_R_INVALID_COMPRESSED_POINT);
            goto done;
        }
        if (!BN_usub(y, p, y))
            goto done;
    }
    if (y_bit != BN_test_odd(y)) {
        ERR_raise(ERR_LIB_EC, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    ret = tsrn_ec_point_set_affine_checked(group, point, x, y, ctx);
done:
    BN_CTX_close_frame(ctx);
    return ret;
}

// Dividing y^2 + x*y = x^3 + a*x^2 + b by x^2 and setting z = y/x gives a quadratic in z alone. It
// is solved for z, and y is recovered as x*z.
int tsrn_ec_GF2m_simple_set_compressed_coordinates(const EC_GROUP *group, EC_POINT *point,
                                                   const BIGNUM *x_in, int y_bit, BN_CTX *ctx)
{
    CtxGuard guard(ctx, nullptr);
    if ((ctx = guard.get()) == nullptr)
        return 0;
    y_bit = y_bit != 0;
    const auto *m = group->meth;
    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *tmp = BN_CTX_get(ctx), *x = BN_CTX_get(ctx), *y = BN_CTX_get(ctx), *z = BN_CTX_get(ctx);
    if (z == nullptr || !BN_GF2m_reduce_by_exponents(x, x_in, group->poly))
        goto done;
    // With x = 0 the equation shrinks to y^2 = b, which has exactly one root in a binary field, so
    // y_bit has nothing to choose.
    if (BN_test_zero(x)) {
        if (!BN_GF2m_mod_sqrt_by_exponents(y, group->b, group->poly, ctx))
            goto done;
    } else {
        // z^2 + z = x + a + b/x^2, y = x*z
        if (!m->field_sqr(group, tmp, x, ctx) || !m->field_div(group, tmp, group->b, tmp, ctx) ||
            !BN_GF2m_sum(tmp, group->a, tmp) || !BN_GF2m_sum(tmp, x, tmp))
            goto done;
        if (!solve_marked([&] { return BN_GF2m_mod_solve_quad_arr(z, tmp, group->poly, ctx) != 0; },
                          BN_R_NO_SOLUTION))
            goto done;
        if (!m->field_mul(group, y, x, z, ctx))
            goto done;
        // The two solutions are z and z + 1, which differ in the low bit. Moving to the other one
        // turns y into x*(z + 1) = y + x, so one addition replaces a second product.
        if (BN_test_odd(z) != y_bit && !BN_GF2m_sum(y, y, x))
            goto done;
    }
    ret = tsrn_ec_point_set_affine_checked(group, point, x, y, ctx);
done:
    BN_CTX_close_frame(ctx);
    return ret;
}
