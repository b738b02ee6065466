// The Montgomery prime-field method: field elements held as x*R mod p, with
// R = 2^(64*words of p), and every other operation borrowed from the simple
// prime-field method. Also the simple method's own table.
#include "crypto/ec.h"
#include "ec_local.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

// The slot is an untyped pointer, so the cast holds only because set_curve and group_copy store
// nothing but a Montgomery context there. It is null until a curve is set, which is why the field
// operations below test field_data1 first.
BN_MONTGOMERY_CTX *mont_of(const EC_GROUP *group)
{
    return static_cast<BN_MONTGOMERY_CTX *>(group->field_data1);
}

// Frees what this method adds to a group and nulls both slots, so a later call finds no stale
// pointers. That matters when set_curve fails and the group is finished afterwards. The wipe flag
// affects only field_data2.
void drop_field_data(EC_GROUP *group, bool wipe)
{
    BN_MONTGOMERY_CTX_release(mont_of(group));
    group->field_data1 = nullptr;
    if (wipe)
        BN_release_wiped(static_cast<BIGNUM *>(group->field_data2));
    else
        BN_release(static_cast<BIGNUM *>(group->field_data2));
    group->field_data2 = nullptr;
}

int mont_group_init(EC_GROUP *group)
{
    if (!tsrn_ec_GFp_simple_group_init(group))
        return 0;
    // Both slots must be null before the first set_curve, since that starts by dropping whatever
    // they hold.
    group->field_data1 = nullptr;
    group->field_data2 = nullptr;
    return 1;
}

void mont_group_finish(EC_GROUP *group)
{
    drop_field_data(group, false);
    tsrn_ec_GFp_simple_group_finish(group);
}

void mont_group_clear_finish(EC_GROUP *group)
{
    drop_field_data(group, true);
    tsrn_ec_GFp_simple_group_clear_finish(group);
}

// Makes a deep copy, so each group owns and frees its own context and constant. The old data of
// dst goes first; if a later step fails, dst is left with both slots null. A source with no curve
// set yet leaves them null too.
int mont_group_copy(EC_GROUP *dst, const EC_GROUP *src)
{
    drop_field_data(dst, true);
    if (!tsrn_ec_GFp_simple_group_copy(dst, src))
        return 0;
    if (src->field_data1 != nullptr) {
        BN_MONTGOMERY_CTX *m = BN_MONTGOMERY_CTX_create();
        if (m == nullptr)
            return 0;
        if (BN_MONTGOMERY_CTX_copy(m, mont_of(src)) == nullptr) {
            // Not yet attached to dst, so no later cleanup of the group would reach it.
            BN_MONTGOMERY_CTX_release(m);
            return 0;
        }
        dst->field_data1 = m;
    }
    if (src->field_data2 != nullptr) {
        BIGNUM *one = BN_clone(static_cast<const BIGNUM *>(src->field_data2));
        if (one == nullptr) {
            // Takes the context back out, so that dst does not end up with a context but no
            // matching constant.
            BN_MONTGOMERY_CTX_release(mont_of(dst));
            dst->field_data1 = nullptr;
            return 0;
        }
        dst->field_data2 = one;
    }
    return 1;
}

}  // namespace

int tsrn_ec_GFp_mont_group_set_curve(EC_GROUP *group, const BIGNUM *p, const BIGNUM *a,
                                     const BIGNUM *b, BN_CTX *ctx)
{
    drop_field_data(group, false);
    BN_CTX *own = nullptr;
    if (ctx == nullptr && (ctx = own = BN_CTX_create_in_libctx(group->libctx)) == nullptr)
        return 0;
    int ret = 0;
    BN_MONTGOMERY_CTX *mont = BN_MONTGOMERY_CTX_create();
    BIGNUM *one = BN_create();
    if (mont == nullptr || one == nullptr)
        goto err;
    if (!BN_MONTGOMERY_CTX_setup(mont, p, ctx)) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        goto err;
    }
    // Caches the field's 1 in Montgomery form, R mod p. For p = 13, one word long, R is 2^64 and
    // the stored value is 3.
    if (!BN_to_montgomery_form(one, BN_const_one(), mont, ctx))
        goto err;
    // The data must be in place before the shared set_curve runs: the ladder uses group->a and
    // group->b directly as Montgomery factors, and field_encode refuses to work while field_data1
    // is null.
    group->field_data1 = mont;
    group->field_data2 = one;
    // The group owns both objects now; clearing the locals keeps the releases at err from freeing
    // them.
    mont = nullptr;
    one = nullptr;
    ret = tsrn_ec_GFp_simple_group_set_curve(group, p, a, b, ctx);
    // A rejected curve leaves no Montgomery data behind, so later field operations fail instead of
    // using the wrong modulus.
    if (!ret)
        drop_field_data(group, false);
err:
    BN_release(one);
    BN_MONTGOMERY_CTX_release(mont);
    BN_CTX_release(own);
    return ret;
}

int tsrn_ec_GFp_mont_field_encode(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx)
{
    if (group->field_data1 == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_NOT_INITIALIZED);
        return 0;
    }
    return BN_to_montgomery_form(r, a, mont_of(group), ctx);
}

int tsrn_ec_GFp_mont_field_decode(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx)
{
    if (group->field_data1 == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_NOT_INITIALIZED);
        return 0;
    }
    return BN_from_montgomery_form(r, a, mont_of(group), ctx);
}

// Copies the cached R mod p. A plain 1 would be wrong here, because in Montgomery form it stands
// for R^-1.
int tsrn_ec_GFp_mont_field_set_to_one(const EC_GROUP *group, BIGNUM *r, BN_CTX *)
{
    if (group->field_data2 == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_NOT_INITIALIZED);
        return 0;
    }
    return BN_assign(r, static_cast<const BIGNUM *>(group->field_data2)) != nullptr;
}

// Computes a^(p-2) mod p, the inverse by Fermat's little theorem for prime p. With p = 13 and a =
// 5 the exponent is 11 and the result 8, as 5*8 = 40 = 1 mod 13. The exponentiation takes and
// returns ordinary residues, so callers decode a first and encode the result, as the ladder's
// Field::inv does.
int tsrn_ec_GFp_mont_field_inv(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx)
{
    if (group->field_data1 == nullptr)
        return 0;
    BN_CTX *own = nullptr;
    if (ctx == nullptr && (ctx = own = BN_CTX_create_secure_in_libctx(group->libctx)) == nullptr)
        return 0;
    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *e = BN_CTX_get(ctx);
    if (e != nullptr && BN_assign_word(e, 2) && BN_signed_sub(e, group->field, e) &&
        BN_mod_exp_mont(r, a, e, group->field, ctx, mont_of(group))) {
        // For prime p the power is zero only when a is a multiple of p, which has no inverse. By
        // then r has already been overwritten with zero.
        if (BN_test_zero(r))
            ERR_raise(ERR_LIB_EC, EC_R_CANNOT_INVERT);
        else
            ret = 1;
    }
    BN_CTX_close_frame(ctx);
    BN_CTX_release(own);
    return ret;
}

namespace {

// Builds either table at compile time. Slots left unassigned stay null from the value
// initialization.
constexpr EC_METHOD make_prime_method(bool mont)
{
    EC_METHOD m{};
    m.flags = EC_METHOD_FLAG_GENERIC_OCT;
    m.field_type = EC_FIELD_TYPE_PRIME;
    m.kind = mont ? TSRN_EC_KIND_GFP_MONT : TSRN_EC_KIND_GFP_SIMPLE;
    m.group_init = mont ? mont_group_init : tsrn_ec_GFp_simple_group_init;
    m.group_finish = mont ? mont_group_finish : tsrn_ec_GFp_simple_group_finish;
    m.group_clear_finish = mont ? mont_group_clear_finish : tsrn_ec_GFp_simple_group_clear_finish;
    m.group_copy = mont ? mont_group_copy : tsrn_ec_GFp_simple_group_copy;
    m.group_set_curve =
        mont ? tsrn_ec_GFp_mont_group_set_curve : tsrn_ec_GFp_simple_group_set_curve;
    m.group_get_curve = tsrn_ec_GFp_simple_group_get_curve;
    m.group_get_degree = tsrn_ec_GFp_simple_group_get_degree;
    m.group_order_bits = tsrn_ec_group_order_bits_generic;
    m.group_check_discriminant = tsrn_ec_GFp_simple_group_check_discriminant;
    m.point_init = tsrn_ec_GFp_simple_point_init;
    m.point_finish = tsrn_ec_GFp_simple_point_finish;
    m.point_clear_finish = tsrn_ec_GFp_simple_point_clear_finish;
    m.point_copy = tsrn_ec_GFp_simple_point_copy;
    m.point_set_to_infinity = tsrn_ec_GFp_simple_point_set_to_infinity;
    m.point_set_affine_coordinates = tsrn_ec_GFp_simple_point_set_affine_coordinates;
    m.point_get_affine_coordinates = tsrn_ec_GFp_simple_point_get_affine_coordinates;
    // The Montgomery versions try the fixed-size kernels and fall back to the simple formulas for
    // infinity, for a == b in an addition, or for an unserved field size.
    m.add = mont ? tsrn_ec_GFp_mont_add : tsrn_ec_GFp_simple_add;
    m.dbl = mont ? tsrn_ec_GFp_mont_dbl : tsrn_ec_GFp_simple_dbl;
    m.invert = tsrn_ec_GFp_simple_invert;
    m.is_at_infinity = tsrn_ec_GFp_simple_is_at_infinity;
    m.is_on_curve = tsrn_ec_GFp_simple_is_on_curve;
    m.point_cmp = tsrn_ec_GFp_simple_cmp;
    m.make_affine = tsrn_ec_GFp_simple_make_affine;
    m.points_make_affine = tsrn_ec_GFp_simple_points_make_affine;
    m.field_mul = mont ? tsrn_ec_GFp_mont_field_mul : tsrn_ec_GFp_simple_field_mul;
    m.field_sqr = mont ? tsrn_ec_GFp_mont_field_sqr : tsrn_ec_GFp_simple_field_sqr;
    m.field_inv = mont ? tsrn_ec_GFp_mont_field_inv : tsrn_ec_GFp_simple_field_inv;
    // In the simple table these slots stay null, which callers read as "elements are plain
    // residues" and skip the conversion.
    if (mont) {
        m.field_encode = tsrn_ec_GFp_mont_field_encode;
        m.field_decode = tsrn_ec_GFp_mont_field_decode;
        m.field_set_to_one = tsrn_ec_GFp_mont_field_set_to_one;
    }
    m.blind_coordinates = tsrn_ec_GFp_simple_blind_coordinates;
    // Both methods share the first and last ladder stages, which adapt to the representation
    // themselves; only the step has a fixed-size variant.
    m.ladder_pre = tsrn_ec_GFp_simple_ladder_pre;
    m.ladder_step = mont ? tsrn_ec_GFp_mont_ladder_step : tsrn_ec_GFp_simple_ladder_step;
    m.ladder_post = tsrn_ec_GFp_simple_ladder_post;
    tsrn_ec::fill_key_slots(m);
    return m;
}

constexpr EC_METHOD kSimpleMethod = make_prime_method(false);
constexpr EC_METHOD kMontMethod = make_prime_method(true);

}  // namespace

// Returns the address of a static constant, the same on every call, so the caller has nothing to
// free.
const EC_METHOD *tsrn_ec_GFp_simple_method_table(void)
{
    return &kSimpleMethod;
}

const EC_METHOD *tsrn_ec_GFp_mont_method_table(void)
{
    return &kMontMethod;
}
