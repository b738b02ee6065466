// Curve groups: construction, copies, accessors and the generic front ends,
// which check their arguments and call the method's slots. Points are in
// ec_point.cc.
#include <cstddef>
#include <cstring>

#include "crypto/ec.h"
#include "crypto/ec_p256.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

// Flags, field type and kind, then 55 slots in the order the key, signature
// and key agreement code relies on.
static_assert(sizeof(EC_METHOD) == offsetof(EC_METHOD, group_init) + 55 * sizeof(void (*)(void)),
              "EC_METHOD has 55 slots");

namespace {

// Creates, copies, compares and frees curve groups, and passes field-specific work to the slots of
// the group's method. Creation allocates the order and cofactor unless the curve is custom, then
// lets the method set up its part; the curve, generator and order are set afterwards. Setting the
// generator also derives a missing cofactor and the Montgomery data that inversion modulo the
// order needs. Groups marked shared are refused by the setters and ignored by the free call, so
// many keys can point at one.
void drop_precomp(EC_GROUP *group)
{
    // The type field tells what the untyped pointer really is and so which release call fits.
    // Tables are counted by reference, so a copy of the group may go on using this one.
    if (group->pre_comp_type == EC_PRECOMP_GENERIC)
        tsrn_ec_wnaf_precomp_free(static_cast<EC_WNAF_PRECOMP *>(group->pre_comp));
    if (group->pre_comp_type == EC_PRECOMP_P256)
        ec_p256_gen_table_free(static_cast<EC_P256_GEN_TABLE *>(group->pre_comp));
    // Any other kind is ignored.
    if (group->pre_comp_type == EC_PRECOMP_GENERIC || group->pre_comp_type == EC_PRECOMP_P256)
        group->pre_comp = nullptr;
}

// A shared group stays as it was made: its setters refuse.
bool changeable(const EC_GROUP *group)
{
    if (!group->shared)
        return true;
    ERR_raise(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
    return false;
}

}  // namespace

// The new group has its method and encoding defaults but no generator. Returns null with an error
// raised when the method is missing or has no group_init.
EC_GROUP *tsrn_ec_group_new_ex(TSRN_LIB_CTX *libctx, const char *propq, const EC_METHOD *meth)
{
    if (meth == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_SLOT_FULL);
        return nullptr;
    }
    if (meth->group_init == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return nullptr;
    }
    auto *g = static_cast<EC_GROUP *>(TSRN_zalloc(sizeof(EC_GROUP)));
    if (g == nullptr)
        return nullptr;
    g->libctx = libctx;
    if (propq != nullptr && (g->propq = TSRN_strdup(propq)) == nullptr)
        goto err;
    g->meth = meth;
    g->kernels = tsrn_ec_kernels_select(meth);
    // Custom curves do without these numbers, so their order and cofactor stay null and callers
    // must test for that.
    if (!(meth->flags & EC_METHOD_FLAG_CUSTOM_CURVE)) {
        if ((g->order = BN_create()) == nullptr || (g->cofactor = BN_create()) == nullptr)
            goto err;
    }
    g->asn1_flag = EC_ENCODING_EXPLICIT;
    g->asn1_form = EC_FORM_UNCOMPRESSED;
    // Runs last, with the numbers and defaults already in place for the method to use or replace.
    if (!meth->group_init(g))
        goto err;
    return g;
err:
    // The group came zero-filled, so whatever was not reached is null here. The method's
    // group_finish is not called, so a failing group_init has to clean up after itself.
    BN_release(g->order);
    BN_release(g->cofactor);
    TSRN_free(g->propq);
    TSRN_free(g);
    return nullptr;
}

void EC_GROUP_free(EC_GROUP *group)
{
    // Ignoring shared groups lets a key release its group without asking who owns it.
    if (group == nullptr || group->shared)
        return;
    // The method releases its own data first, while the rest of the group is still intact.
    if (group->meth->group_finish != nullptr)
        group->meth->group_finish(group);
    drop_precomp(group);
    BN_MONTGOMERY_CTX_release(group->mont_data);
    EC_POINT_free(group->generator);
    BN_release(group->order);
    BN_release(group->cofactor);
    TSRN_free(group->seed);
    TSRN_free(group->propq);
    TSRN_free(group);
}

// Copies src into an existing group of the same method. A failure part way leaves dst a mix of old
// and new, fit only to be freed, which is what EC_GROUP_dup does.
int EC_GROUP_copy(EC_GROUP *dst, const EC_GROUP *src)
{
    if (dst->meth->group_copy == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    if (dst->meth != src->meth) {
        ERR_raise(ERR_LIB_EC, EC_R_INCOMPATIBLE_OBJECTS);
        return 0;
    }
    // Must come before anything is released: copying a group onto itself would otherwise free the
    // very seed it is about to read.
    if (dst == src)
        return 1;
    if (!changeable(dst))
        return 0;
    dst->libctx = src->libctx;
    dst->curve_name = src->curve_name;

    // The old table is released while its type is still known; the type is overwritten on the next
    // line. The new table is not duplicated but shared through one more reference.
    drop_precomp(dst);
    dst->pre_comp_type = src->pre_comp_type;
    if (src->pre_comp_type == EC_PRECOMP_GENERIC)
        dst->pre_comp = tsrn_ec_wnaf_precomp_up_ref(static_cast<EC_WNAF_PRECOMP *>(src->pre_comp));
    if (src->pre_comp_type == EC_PRECOMP_P256)
        dst->pre_comp = ec_p256_gen_table_up_ref(static_cast<EC_P256_GEN_TABLE *>(src->pre_comp));

    if (src->mont_data != nullptr) {
        // An existing context is reused, so memory is needed only when dst had none.
        if (dst->mont_data == nullptr && (dst->mont_data = BN_MONTGOMERY_CTX_create()) == nullptr)
            return 0;
        if (BN_MONTGOMERY_CTX_copy(dst->mont_data, src->mont_data) == nullptr)
            return 0;
    } else {
        // Without this dst would keep reduction data for its former order and invert modulo the
        // wrong number.
        BN_MONTGOMERY_CTX_release(dst->mont_data);
        dst->mont_data = nullptr;
    }

    if (src->generator != nullptr) {
        // The point is made for dst, so it belongs to dst and is freed with it.
        if (dst->generator == nullptr && (dst->generator = EC_POINT_new(dst)) == nullptr)
            return 0;
        if (!EC_POINT_copy(dst->generator, src->generator))
            return 0;
    } else {
        EC_POINT_clear_free(dst->generator);
        dst->generator = nullptr;
    }

    // The order and cofactor exist only for ordinary curves; a custom curve has null in both
    // groups.
    if (!(src->meth->flags & EC_METHOD_FLAG_CUSTOM_CURVE)) {
        if (BN_assign(dst->order, src->order) == nullptr ||
            BN_assign(dst->cofactor, src->cofactor) == nullptr)
            return 0;
    }
    dst->asn1_flag = src->asn1_flag;
    dst->asn1_form = src->asn1_form;
    dst->decoded_from_explicit_params = src->decoded_from_explicit_params;

    TSRN_free(dst->seed);
    // Cleared before the duplication, so a failed allocation leaves no dangling pointer and no
    // stale length.
    dst->seed = nullptr;
    dst->seed_len = 0;
    if (src->seed != nullptr) {
        if ((dst->seed = static_cast<unsigned char *>(TSRN_memdup(src->seed, src->seed_len))) ==
            nullptr)
            return 0;
        dst->seed_len = src->seed_len;
    }
    // The method copies its own data last, and its result becomes the result of the whole call.
    return dst->meth->group_copy(dst, src);
}

// The shared mark is not among the members EC_GROUP_copy sets, which is how tsrn_ec_key_own_group
// gets a group it can change from one it cannot.
EC_GROUP *EC_GROUP_dup(const EC_GROUP *src)
{
    if (src == nullptr)
        return nullptr;
    EC_GROUP *g = tsrn_ec_group_new_ex(src->libctx, src->propq, src->meth);
    if (g == nullptr)
        return nullptr;
    if (!EC_GROUP_copy(g, src)) {
        EC_GROUP_free(g);
        return nullptr;
    }
    return g;
}

int EC_GROUP_set_curve(EC_GROUP *group, const BIGNUM *p, const BIGNUM *a, const BIGNUM *b,
                       BN_CTX *ctx)
{
    if (!changeable(group))
        return 0;
    if (group->meth->group_set_curve == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    return group->meth->group_set_curve(group, p, a, b, ctx);
}

int EC_GROUP_get_curve(const EC_GROUP *group, BIGNUM *p, BIGNUM *a, BIGNUM *b, BN_CTX *ctx)
{
    if (group->meth->group_get_curve == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    return group->meth->group_get_curve(group, p, a, b, ctx);
}

int EC_GROUP_get_degree(const EC_GROUP *group)
{
    if (group->meth->group_get_degree == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    return group->meth->group_get_degree(group);
}

int EC_GROUP_check_discriminant(const EC_GROUP *group, BN_CTX *ctx)
{
    if (group->meth->group_check_discriminant == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    return group->meth->group_check_discriminant(group, ctx);
}

// Goes through the method because a custom curve has no order number to measure.
int EC_GROUP_order_bits(const EC_GROUP *group)
{
    return group->meth->group_order_bits(group);
}

int tsrn_ec_group_order_bits_generic(const EC_GROUP *group)
{
    return group->order == nullptr ? 0 : BN_bit_length(group->order);
}

// Maps the order's length to the usual strength levels, about half the bits: 256 gives 128, 384
// gives 192 and 521 gives 256. Below 160 it is simply half, so 112 gives 56.
int tsrn_ec_group_security_bits(const EC_GROUP *group)
{
    const int b = EC_GROUP_order_bits(group);
    if (b > 511)
        return 256;
    if (b > 383)
        return 192;
    if (b > 255)
        return 128;
    if (b >= 224)
        return 112;
    if (b >= 160)
        return 80;
    return b / 2;
}

// Sets generator, order and cofactor together, with the data derived from them. The curve must be
// set first, as the field is needed for the checks. Arguments are tested before anything is
// written, but a later failure can leave the new generator and order in place.
int EC_GROUP_set_generator(EC_GROUP *group, const EC_POINT *generator, const BIGNUM *order,
                           const BIGNUM *cofactor)
{
    if (generator == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (!changeable(group))
        return 0;
    if (group->field == nullptr || BN_test_zero(group->field) || BN_test_negative(group->field)) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_FIELD);
        return 0;
    }
    const int fbits = BN_bit_length(group->field);
    // By Hasse's bound a curve has about as many points as its field has elements, so the order
    // can be at most one bit longer than the field.
    if (order == nullptr || BN_test_zero(order) || BN_test_negative(order) ||
        BN_bit_length(order) > fbits + 1) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_GROUP_ORDER);
        return 0;
    }
    if (cofactor != nullptr && BN_test_negative(cofactor)) {
        ERR_raise(ERR_LIB_EC, EC_R_UNKNOWN_COFACTOR);
        return 0;
    }
    if (group->generator == nullptr && (group->generator = EC_POINT_new(group)) == nullptr)
        return 0;
    if (!EC_POINT_copy(group->generator, generator))
        return 0;
    if (BN_assign(group->order, order) == nullptr)
        return 0;

    // A given cofactor is taken as it is. A null or zero one is computed when the order is long
    // enough to determine it, which for a 256-bit field means more than 257 / 2 + 3 = 131 bits.
    if (cofactor != nullptr && !BN_test_zero(cofactor)) {
        if (BN_assign(group->cofactor, cofactor) == nullptr)
            return 0;
    } else if ((fbits + 1) / 2 + 3 < BN_bit_length(order)) {
        // Hasse's bound: h = (q + 1 + n/2) / n, rounded, with q the field size.
        BN_CTX *ctx = BN_CTX_create_in_libctx(group->libctx);
        bool ok = ctx != nullptr;
        if (ok) {
            BN_CTX_start(ctx);
            BIGNUM *q = BN_CTX_get(ctx);
            ok = q != nullptr;
            if (ok && group->meth->field_type == EC_FIELD_TYPE_PRIME)
                ok = BN_assign(q, group->field) != nullptr;
            else if (ok) {
                // A binary field's polynomial has one bit more than its degree, so the field size
                // is 2^(fbits - 1): degree 233 gives fbits 234 and sets bit 233.
                BN_set_zero(q);
                ok = BN_turn_bit_on(q, fbits - 1) != 0;
            }
            // The half order is added so that the division rounds to the nearest. With q = 251 and
            // n = 131 this is (65 + 1 + 251) / 131 = 317 / 131, so the cofactor is 2.
            ok = ok && BN_rshift(group->cofactor, group->order, 1) &&
                 BN_increase_by_word(group->cofactor, 1) &&
                 BN_signed_add(group->cofactor, group->cofactor, q) &&
                 BN_div(group->cofactor, nullptr, group->cofactor, group->order, ctx);
            BN_CTX_close_frame(ctx);
        }
        BN_CTX_release(ctx);
        if (!ok) {
            // The cofactor was used as the working value, so a half-finished result is cleared to
            // zero, which stands for unknown.
            BN_set_zero(group->cofactor);
            return 0;
        }
    } else {
        // The order is too short for the bound to single out one cofactor, so it is recorded as
        // unknown.
        BN_set_zero(group->cofactor);
    }

    // This data belongs to the previous order and must not outlive it, even if building the new
    // set fails.
    BN_MONTGOMERY_CTX_release(group->mont_data);
    group->mont_data = nullptr;
    // Montgomery reduction needs an odd modulus. An even order is accepted without it, and
    // tsrn_ec_group_invert_mod_order then works only if the method has its own inversion.
    if (!BN_test_odd(group->order))
        return 1;
    BN_CTX *ctx = BN_CTX_create_in_libctx(group->libctx);
    BN_MONTGOMERY_CTX *mont = BN_MONTGOMERY_CTX_create();
    int ok = ctx != nullptr && mont != nullptr && BN_MONTGOMERY_CTX_setup(mont, group->order, ctx);
    BN_CTX_release(ctx);
    if (!ok) {
        BN_MONTGOMERY_CTX_release(mont);
        return 0;
    }
    group->mont_data = mont;
    return 1;
}

const EC_POINT *EC_GROUP_get0_generator(const EC_GROUP *group)
{
    return group->generator;
}

const BIGNUM *EC_GROUP_get0_order(const EC_GROUP *group)
{
    return group->order;
}

const BIGNUM *EC_GROUP_get0_cofactor(const EC_GROUP *group)
{
    return group->cofactor;
}

const unsigned char *EC_GROUP_get0_seed(const EC_GROUP *group)
{
    return group->seed;
}

size_t EC_GROUP_get_seed_len(const EC_GROUP *group)
{
    return group->seed_len;
}

BN_MONTGOMERY_CTX *tsrn_ec_group_get_mont_data(const EC_GROUP *group)
{
    return group->mont_data;
}

int EC_GROUP_get_order(const EC_GROUP *group, BIGNUM *order)
{
    if (group->order == nullptr || BN_assign(order, group->order) == nullptr)
        return 0;
    // The value is copied out in any case; 0 is also returned for a zero order, meaning none was
    // set.
    return !BN_test_zero(order);
}

int EC_GROUP_get_cofactor(const EC_GROUP *group, BIGNUM *cofactor)
{
    if (group->cofactor == nullptr || BN_assign(cofactor, group->cofactor) == nullptr)
        return 0;
    // A zero cofactor is unknown, so the caller gets 0 even though the copy succeeded.
    return !BN_test_zero(group->cofactor);
}

void EC_GROUP_set_curve_name(EC_GROUP *group, int nid)
{
    if (!changeable(group))
        return;
    group->curve_name = nid;
    // The name also picks the encoding: a curve with a name is written by it, and nid 0 goes back
    // to explicit parameters.
    group->asn1_flag = nid != 0 ? EC_ENCODING_NAMED_CURVE : EC_ENCODING_EXPLICIT;
}

int EC_GROUP_get_curve_name(const EC_GROUP *group)
{
    return group->curve_name;
}

void EC_GROUP_set_asn1_flag(EC_GROUP *group, int flag)
{
    if (!changeable(group))
        return;
    group->asn1_flag = flag;
}

int EC_GROUP_get_asn1_flag(const EC_GROUP *group)
{
    return group->asn1_flag;
}

void EC_GROUP_set_point_conversion_form(EC_GROUP *group, int form)
{
    // There is no return value, so a refusal shows only in the error queue; set_conv_form makes
    // sure the key owns its group first.
    if (!changeable(group))
        return;
    group->asn1_form = form;
}

int EC_GROUP_get_point_conversion_form(const EC_GROUP *group)
{
    return group->asn1_form;
}

// Returns the seed's length on success, 1 when the seed is just cleared by a null or empty one,
// and 0 on failure.
size_t EC_GROUP_set_seed(EC_GROUP *group, const unsigned char *seed, size_t len)
{
    if (!changeable(group))
        return 0;
    TSRN_free(group->seed);
    group->seed = nullptr;
    group->seed_len = 0;
    if (seed == nullptr || len == 0)
        return 1;
    if ((group->seed = static_cast<unsigned char *>(TSRN_memdup(seed, len))) == nullptr)
        return 0;
    group->seed_len = len;
    return len;
}

int EC_GROUP_get_field_type(const EC_GROUP *group)
{
    return group->meth->field_type;
}

int EC_GROUP_get_basis_type(const EC_GROUP *group)
{
    if (group->meth->field_type != EC_FIELD_TYPE_BINARY)
        return 0;
    // The exponents of the reduction polynomial are stored from the highest down and end with 0,
    // the constant term. So x^233 + x^74 + 1 is {233, 74, 0}, with three terms, and five terms put
    // the 0 at index 4.
    if (group->poly[0] != 0 && group->poly[1] != 0 && group->poly[2] == 0)
        return EC_BASIS_TRINOMIAL;
    if (group->poly[0] != 0 && group->poly[1] != 0 && group->poly[2] != 0 && group->poly[3] != 0 &&
        group->poly[4] == 0)
        return EC_BASIS_PENTANOMIAL;
    return 0;
}

int EC_GROUP_get_trinomial_basis(const EC_GROUP *group, unsigned int *k)
{
    if (group == nullptr)
        return 0;
    if (EC_GROUP_get_basis_type(group) != EC_BASIS_TRINOMIAL) {
        ERR_raise(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    if (k != nullptr)
        *k = static_cast<unsigned int>(group->poly[1]);
    return 1;
}

int EC_GROUP_get_pentanomial_basis(const EC_GROUP *group, unsigned int *k1, unsigned int *k2,
                                   unsigned int *k3)
{
    if (group == nullptr)
        return 0;
    if (EC_GROUP_get_basis_type(group) != EC_BASIS_PENTANOMIAL) {
        ERR_raise(ERR_LIB_EC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    // The outputs run from the smallest exponent up, against the stored order: {163, 7, 6, 3, 0}
    // gives k1 = 3, k2 = 6 and k3 = 7. A null output is skipped.
    if (k1 != nullptr)
        *k1 = static_cast<unsigned int>(group->poly[3]);
    if (k2 != nullptr)
        *k2 = static_cast<unsigned int>(group->poly[2]);
    if (k3 != nullptr)
        *k3 = static_cast<unsigned int>(group->poly[1]);
    return 1;
}

void tsrn_ec_group_clear_precomp(EC_GROUP *group)
{
    drop_precomp(group);
}

// Returns 0 for equal groups, 1 for different ones and -1 when that could not be decided, so the
// result must not be read as a plain yes or no.
int EC_GROUP_cmp(const EC_GROUP *a, const EC_GROUP *b, BN_CTX *ctx)
{
    if (a->meth->field_type != b->meth->field_type)
        return 1;
    // Names settle the matter only when both groups have one and they differ; otherwise the
    // parameters are compared.
    if (a->curve_name != 0 && b->curve_name != 0 && a->curve_name != b->curve_name)
        return 1;
    // Custom curves have no order or generic parameters to compare, so agreement in field type and
    // name is enough.
    if (a->meth->flags & EC_METHOD_FLAG_CUSTOM_CURVE)
        return 0;

    BN_CTX *own = nullptr;
    if (ctx == nullptr && (ctx = own = BN_CTX_create()) == nullptr)
        return -1;
    // Stays -1 until a comparison reaches a verdict, so jumping to done from a failed allocation
    // or a missing generator reports an error.
    int r = -1;
    BN_CTX_start(ctx);
    BIGNUM *a1 = BN_CTX_get(ctx), *a2 = BN_CTX_get(ctx), *a3 = BN_CTX_get(ctx);
    BIGNUM *b1 = BN_CTX_get(ctx), *b2 = BN_CTX_get(ctx), *b3 = BN_CTX_get(ctx);
    // Testing the last number covers all six, since once one request to the context fails the
    // later ones fail too.
    if (b3 == nullptr)
        goto done;
    if (a->meth->group_get_curve == nullptr || b->meth->group_get_curve == nullptr ||
        !a->meth->group_get_curve(a, a1, a2, a3, ctx) ||
        !b->meth->group_get_curve(b, b1, b2, b3, ctx) || BN_compare(a1, b1) != 0 ||
        BN_compare(a2, b2) != 0 || BN_compare(a3, b3) != 0) {
        r = 1;
        goto done;
    }
    if (a->generator == nullptr || b->generator == nullptr)
        goto done;
    if (EC_POINT_cmp(a, a->generator, b->generator, ctx) != 0) {
        r = 1;
        goto done;
    }
    if (a->order == nullptr || b->order == nullptr)
        goto done;
    if (BN_compare(a->order, b->order) != 0) {
        r = 1;
        goto done;
    }
    // An unknown cofactor on either side matches anything; only two known, differing values make
    // the groups different.
    r = (BN_test_zero(a->cofactor) || BN_test_zero(b->cofactor) ||
         BN_compare(a->cofactor, b->cofactor) == 0)
            ? 0
            : 1;
done:
    BN_CTX_close_frame(ctx);
    // Frees only a context made here; own is null when the caller passed one.
    BN_CTX_release(own);
    return r;
}

// Computes the inverse of x modulo the group order, through the method's slot if it has one and by
// exponentiation otherwise. The second way needs the data EC_GROUP_set_generator builds for an odd
// order.
int tsrn_ec_group_invert_mod_order(const EC_GROUP *group, BIGNUM *r, const BIGNUM *x, BN_CTX *ctx)
{
    if (group->meth->field_inverse_mod_ord != nullptr)
        return group->meth->field_inverse_mod_ord(group, r, x, ctx);
    if (group->mont_data == nullptr)
        return 0;
    BN_CTX *own = nullptr;
    // The input may be a secret such as a signature nonce, so a context made here uses secure
    // memory.
    if (ctx == nullptr && (ctx = own = BN_CTX_create_secure()) == nullptr)
        return 0;
    int ok = 0;
    BN_CTX_start(ctx);
    // Holds the exponent n - 2. With n = 7 and x = 3 the result is 3^5 = 243, which is 5 modulo 7,
    // and 3 * 5 = 15 is indeed 1 modulo 7.
    BIGNUM *e = BN_CTX_get(ctx);
    // Fermat: x^(n-2) mod n, n prime.
    if (e != nullptr && BN_assign_word(e, 2) && BN_signed_sub(e, group->order, e))
        ok = bn_mod_exp_mont_fixed_top(r, x, e, group->order, ctx, group->mont_data);
    // A secret input keeps the order's full width: trimming would test
    // whether the inverse's top word is zero. Public inputs are trimmed.
    if (ok && BN_query_flags(x, BN_FLAG_CONSTTIME | BN_FLAG_SECURE) == 0)
        bn_trim_top(r);
    BN_CTX_close_frame(ctx);
    BN_CTX_release(own);
    return ok;
}
