// The built-in curves: the curve-name tables, the group builder by NID over
// the records of ec_curve_data.cc, the recognition of explicit parameters as
// one of the built-in curves, and the group consistency check.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "crypto/ec.h"
#include "crypto/ec_nist_fixed.h"
#include "crypto/ec_p256.h"
#include "ec_curve_local.h"
#include "ec_local.h"
#include "internal/libctx.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/str.h"

namespace {

using namespace tsrn_ec_curve;

// The rows of the built-in curves, in table order.
const std::span<const CurveRow, kTsrnEcCurveRowCount> kCurves(tsrn_ec_curve_rows,
                                                             kTsrnEcCurveRowCount);

struct NistName {
    const char *name;
    int nid;
};

constexpr NistName kNistNames[] = {
    {"B-163", 723}, {"B-233", 727}, {"B-283", 730}, {"B-409", 732}, {"B-571", 734},
    {"K-163", 721}, {"K-233", 726}, {"K-283", 729}, {"K-409", 731}, {"K-571", 733},
    {"P-192", 409}, {"P-224", 713}, {"P-256", 415}, {"P-384", 715}, {"P-521", 716},
};

const CurveRow *row_of(int nid)
{
    if (nid <= 0)
        return nullptr;
    for (const CurveRow &r : kCurves)
        if (r.nid == nid)
            return &r;
    return nullptr;
}

// The i-th number of a record (0 p, 1 a, 2 b, 3 x, 4 y, 5 order).
const unsigned char *record_number(const CurveRow &r, size_t i)
{
    // The seed lies in front of the numbers. With a 20-byte seed and 32-byte numbers, the order (i
    // = 5) starts at 20 + 5 * 32 = 180.
    return r.data + r.header->seed_len + i * r.header->param_len;
}

bool read_number(const CurveRow &r, size_t i, BIGNUM *out)
{
    return BN_from_bytes_be(record_number(r, i), int(r.header->param_len), out) != nullptr;
}

// Builds a group by one of three routes: a method that fills in the whole group itself, a special
// method that is given the curve numbers, or the generic constructor for the field type. The last
// two share the steps for generator, seed and encoding. prototype_of is the one caller and passes
// null for libctx and propq.
EC_GROUP *group_from_row(TSRN_LIB_CTX *libctx, const char *propq, const CurveRow &row)
{
    tsrn_ec::CtxGuard guard(nullptr, libctx);
    BN_CTX *ctx = guard.get();
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        return nullptr;
    }
    tsrn_ec::Frame frame(ctx);
    BIGNUM *p = frame.get(), *a = frame.get(), *b = frame.get(), *x = frame.get(),
           *y = frame.get(), *order = frame.get(), *cofactor = frame.get();
    if (cofactor == nullptr || !read_number(row, 0, p) || !read_number(row, 1, a) ||
        !read_number(row, 2, b)) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        return nullptr;
    }
    EC_GROUP *group = nullptr;
    EC_POINT *generator = nullptr;
    bool ok = false;
    if (row.method != nullptr) {
        const EC_METHOD *meth = row.method();
        if ((group = tsrn_ec_group_new_ex(libctx, propq, meth)) == nullptr) {
            ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
            return nullptr;
        }
        // Such a method needs nothing from the steps below: the group gets its nid and is returned
        // at once, without the generator, seed or asn1_flag handling here.
        if (meth->group_full_init != nullptr) {
            if (!meth->group_full_init(group, row.data)) {
                ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
                EC_GROUP_free(group);
                return nullptr;
            }
            EC_GROUP_set_curve_name(group, row.nid);
            return group;
        }
        if (!meth->group_set_curve(group, p, a, b, ctx)) {
            ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
            EC_GROUP_free(group);
            return nullptr;
        }
    } else {
        group = row.header->field_type == EC_FIELD_TYPE_PRIME
                    ? EC_GROUP_new_curve_GFp(p, a, b, ctx)
                    : EC_GROUP_new_curve_GF2m(p, a, b, ctx);
        if (group == nullptr) {
            ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
            return nullptr;
        }
        // The constructors above know no library context or property query.
        group->libctx = libctx;
        if (propq != nullptr && (group->propq = TSRN_strdup(propq)) == nullptr) {
            EC_GROUP_free(group);
            return nullptr;
        }
    }
    EC_GROUP_set_curve_name(group, row.nid);
    // From here on a failure goes through done, which frees the half-built group. The generator is
    // freed on success too, so this relies on EC_GROUP_set_generator keeping a copy.
    if ((generator = EC_POINT_new(group)) == nullptr)
        goto done;
    if (!read_number(row, 3, x) || !read_number(row, 4, y) ||
        !EC_POINT_set_affine_coordinates(group, generator, x, y, ctx)) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    if (!read_number(row, 5, order) || !BN_assign_word(cofactor, row.header->cofactor)) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        goto done;
    }
    if (!EC_GROUP_set_generator(group, generator, order, cofactor)) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    if (row.header->seed_len != 0 && !EC_GROUP_set_seed(group, row.data, row.header->seed_len)) {
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
        goto done;
    }
    if (group->asn1_flag == EC_ENCODING_NAMED_CURVE) {
        const ASN1_OBJECT *obj = OBJ_nid2obj(row.nid);
        if (obj == nullptr) {
            ERR_raise(ERR_LIB_EC, ERR_R_OBJ_LIB);
            goto done;
        }
        // A nid can have an object with no identifier bytes, which could not be written as a curve
        // name. Switching the flag here also makes tsrn_ec_group_shared_by_curve_name turn the
        // curve down later.
        if (OBJ_get_length(obj) == 0)
            EC_GROUP_set_asn1_flag(group, EC_ENCODING_EXPLICIT);
    }
    ok = true;
done:
    EC_POINT_free(generator);
    if (!ok) {
        EC_GROUP_free(group);
        return nullptr;
    }
    return group;
}

// The library context comes from ctx, or is null when ctx is null, and there is no property query.
// Generator and order are left for the caller to set.
EC_GROUP *new_curve(const EC_METHOD *meth, const BIGNUM *p, const BIGNUM *a, const BIGNUM *b,
                    BN_CTX *ctx)
{
    EC_GROUP *group = tsrn_ec_group_new_ex(ctx != nullptr ? tsrn_bn_ctx_libctx(ctx) : nullptr,
                                           nullptr, meth);
    if (group == nullptr)
        return nullptr;
    if (!EC_GROUP_set_curve(group, p, a, b, ctx)) {
        EC_GROUP_free(group);
        return nullptr;
    }
    return group;
}

}  // namespace

EC_GROUP *EC_GROUP_new_curve_GFp(const BIGNUM *p, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx)
{
    return new_curve(tsrn_ec_GFp_mont_method_table(), p, a, b, ctx);
}

EC_GROUP *EC_GROUP_new_curve_GF2m(const BIGNUM *p, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx)
{
    return new_curve(tsrn_ec_GF2m_simple_method_table(), p, a, b, ctx);
}

namespace {

// One finished group per built-in curve, made on first use and kept for the
// life of the process. It never changes: callers of the public constructors
// get copies, which cost a fraction of a construction (no number parsing, no
// Montgomery set-up, no generator check), and keys of the default context
// share it by pointer (tsrn_ec_group_shared_by_curve_name).
std::atomic<EC_GROUP *> prototypes[kTsrnEcCurveRowCount];

// Takes a row of kCurves itself, not a copy, as the slot index is the row's distance from the
// table start. A failed build stores nothing, so the next call tries again.
const EC_GROUP *prototype_of(const CurveRow &row)
{
    std::atomic<EC_GROUP *> &slot = prototypes[size_t(&row - kCurves.data())];
    // The acquire load pairs with the release in the exchange below: a thread that sees the
    // pointer also sees the finished group behind it.
    EC_GROUP *made = slot.load(std::memory_order_acquire);
    if (made != nullptr)
        return made;
    if ((made = group_from_row(nullptr, nullptr, row)) == nullptr)
        return nullptr;
    made->shared = 1;
    EC_GROUP *expected = nullptr;
    // Two threads may both find null and both build. If A stores first, B's exchange fails and
    // puts A's pointer in expected, so B drops its own group and both return A's.
    if (!slot.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
        // Another thread was first: use its group.
        made->shared = 0;
        EC_GROUP_free(made);
        return expected;
    }
    return made;
}

// The caller owns the result. It is made with the prototype's own method, so that source and
// target of the copy agree on it.
EC_GROUP *group_from_prototype(TSRN_LIB_CTX *libctx, const char *propq, const CurveRow &row)
{
    const EC_GROUP *proto = prototype_of(row);
    if (proto == nullptr)
        return nullptr;
    EC_GROUP *group = tsrn_ec_group_new_ex(libctx, propq, proto->meth);
    if (group == nullptr)
        return nullptr;
    if (!EC_GROUP_copy(group, proto)) {
        EC_GROUP_free(group);
        return nullptr;
    }
    // Set again after the copy, so that the caller's context holds even if the copy brought over
    // the prototype's null one.
    group->libctx = libctx;
    return group;
}

}  // namespace

// Hands out the prototype itself, so the caller must not change it. Null may simply mean that no
// shared group fits, as with a property query; the caller then needs a group of its own.
const EC_GROUP *tsrn_ec_group_shared_by_curve_name(TSRN_LIB_CTX *libctx, const char *propq,
                                                   int nid)
{
    // The shared group records no context: it reaches the default one.
    if (propq != nullptr || (libctx != nullptr && !tsrn_lib_ctx_is_global_default(libctx)))
        return nullptr;
    const CurveRow *row = row_of(nid);
    const EC_GROUP *group = row != nullptr ? prototype_of(*row) : nullptr;
    // A curve without an object identifier is written with explicit
    // parameters: its keys keep a group of their own.
    return group != nullptr && group->asn1_flag == EC_ENCODING_NAMED_CURVE ? group : nullptr;
}

EC_GROUP *EC_GROUP_new_by_curve_name_ex(TSRN_LIB_CTX *libctx, const char *propq, int nid)
{
    const CurveRow *row = row_of(nid);
    EC_GROUP *group = row != nullptr ? group_from_prototype(libctx, propq, *row) : nullptr;
    if (group == nullptr) {
        const char *sn = OBJ_nid2sn(nid);
        ERR_raise_data(ERR_LIB_EC, EC_R_UNKNOWN_GROUP, "name=%s", sn != nullptr ? sn : "");
    }
    return group;
}

EC_GROUP *EC_GROUP_new_by_curve_name(int nid)
{
    return EC_GROUP_new_by_curve_name_ex(nullptr, nullptr, nid);
}

const char *tsrn_ec_curve_nid2name(int nid)
{
    const CurveRow *row = row_of(nid);
    return row != nullptr ? row->name : nullptr;
}

// NIST names come first and must match in case; the row names are then compared without regard to
// case. So "P-256" gives 415 from the first table, while "p-256" misses it and depends on the row
// names. Null and unknown names give 0.
int tsrn_ec_curve_name2nid(const char *name)
{
    if (name == nullptr)
        return 0;
    for (const NistName &n : kNistNames)
        if (std::strcmp(n.name, name) == 0)
            return n.nid;
    for (const CurveRow &r : kCurves)
        if (TESSARN_ascii_casecmp(r.name, name) == 0)
            return r.nid;
    return 0;
}

const char *tsrn_ec_curve_nid2nist_int(int nid)
{
    for (const NistName &n : kNistNames)
        if (n.nid == nid)
            return n.name;
    return nullptr;
}

const char *EC_curve_nid2nist(int nid)
{
    return tsrn_ec_curve_nid2nist_int(nid);
}

int tsrn_ec_builtin_curve_nid(size_t index)
{
    return index < std::size(kCurves) ? kCurves[index].nid : 0;
}

// Writes the group's six numbers into a buffer laid out like a record and compares bytes with each
// candidate row. The result is the row's nid, 0 when no row matches, or -1 when the field,
// generator or order is missing or a step fails.
int tsrn_ec_curve_nid_from_params(const EC_GROUP *group, BN_CTX *ctx)
{
    const int curve_nid = EC_GROUP_get_curve_name(group);
    // The process-wide group of a built-in curve was made from that curve's
    // row and never changes: the comparison below would find the same row.
    if (group->shared)
        return curve_nid;
    const int field_type = EC_GROUP_get_field_type(group);
    const unsigned char *seed = EC_GROUP_get0_seed(group);
    const size_t seed_len = EC_GROUP_get_seed_len(group);
    const BIGNUM *cofactor = EC_GROUP_get0_cofactor(group);
    const EC_POINT *generator = EC_GROUP_get0_generator(group);
    const BIGNUM *order = EC_GROUP_get0_order(group);
    if (generator == nullptr || order == nullptr)
        return -1;
    // The width of the field number itself: a binary field's polynomial has
    // one bit more than the degree, which takes a byte more when the degree
    // is a multiple of 8 (c2pnb176v1, c2pnb208w1, ...).
    if (group->field == nullptr)
        return -1;
    const int field_bytes = (BN_bit_length(group->field) + 7) / 8;
    const int order_bytes = (BN_bit_length(order) + 7) / 8;
    // The wider of field and order sets the width, as the order can be the longer one: a 160-bit
    // prime takes 20 bytes and a 161-bit order 21, so all six numbers are padded to 21.
    const size_t param_len = size_t(field_bytes > order_bytes ? field_bytes : order_bytes);

    tsrn_ec::Frame frame(ctx);
    BIGNUM *nums[6];
    for (BIGNUM *&n : nums)
        n = frame.get();
    if (nums[5] == nullptr)
        return -1;
    auto *buf = static_cast<unsigned char *>(TSRN_malloc(6 * param_len));
    if (buf == nullptr)
        return -1;
    int result = -1;
    if (EC_GROUP_get_curve(group, nums[0], nums[1], nums[2], ctx) &&
        EC_POINT_get_affine_coordinates(group, generator, nums[3], nums[4], ctx) &&
        EC_GROUP_get_order(group, nums[5])) {
        bool written = true;
        for (size_t i = 0; i < 6 && written; i++)
            written = BN_to_bytes_be_padded(nums[i], buf + i * param_len, int(param_len)) > 0;
        if (written) {
            result = 0;
            for (const CurveRow &r : kCurves) {
                const CurveHeader &h = *r.header;
                if (int(h.field_type) != field_type || h.param_len != param_len)
                    continue;
                // A named group is tested against its own row alone: if its numbers differ from
                // that row the answer is 0, even when they fit another. An unnamed group gets the
                // first row that fits.
                if (curve_nid > 0 && curve_nid != r.nid)
                    continue;
                if (cofactor != nullptr && !BN_test_zero(cofactor) &&
                    !BN_equals_word(cofactor, h.cofactor))
                    continue;
                // Seeds count only when both sides have one, so a group rebuilt from bare numbers
                // still finds a row with a seed.
                if (seed_len != 0 && h.seed_len != 0 &&
                    (seed_len != h.seed_len || std::memcmp(seed, r.data, seed_len) != 0))
                    continue;
                // One comparison covers p, a, b, x, y and order. Anything a record holds after
                // those six numbers, such as Montgomery constants, is left out.
                if (std::memcmp(buf, record_number(r, 0), 6 * param_len) != 0)
                    continue;
                result = r.nid;
                break;
            }
        }
    }
    TSRN_free(buf);
    return result;
}

// The lookup's -1 is passed on, so a caller must test for more than zero, not for nonzero. With
// nist_only, a match outside kNistNames becomes 0.
int EC_GROUP_check_named_curve(const EC_GROUP *group, int nist_only, BN_CTX *ctx)
{
    if (group == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    tsrn_ec::CtxGuard guard(ctx, nullptr);
    if (guard.get() == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        return 0;
    }
    int nid = tsrn_ec_curve_nid_from_params(group, guard.get());
    if (nid > 0 && nist_only && EC_curve_nid2nist(nid) == nullptr)
        nid = 0;
    return nid;
}

// Goes from a nonzero discriminant to a generator on the curve, a nonzero order, and last order
// times generator, so the multiplication runs only on a point known to lie on the curve.
int EC_GROUP_check(const EC_GROUP *group, BN_CTX *ctx)
{
    if (group == nullptr || group->meth == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (group->meth->flags & EC_METHOD_FLAG_CUSTOM_CURVE)
        return 1;
    tsrn_ec::CtxGuard guard(ctx, nullptr);
    if ((ctx = guard.get()) == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        return 0;
    }
    if (!EC_GROUP_check_discriminant(group, ctx)) {
        ERR_raise(ERR_LIB_EC, EC_R_DISCRIMINANT_IS_ZERO);
        return 0;
    }
    const EC_POINT *generator = EC_GROUP_get0_generator(group);
    if (generator == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_UNDEFINED_GENERATOR);
        return 0;
    }
    if (EC_POINT_is_on_curve(group, generator, ctx) <= 0) {
        ERR_raise(ERR_LIB_EC, EC_R_POINT_IS_NOT_ON_CURVE);
        return 0;
    }
    const BIGNUM *order = EC_GROUP_get0_order(group);
    if (order == nullptr)
        return 0;
    // A zero order would pass the last test, because zero times any point is infinity.
    if (BN_test_zero(order)) {
        ERR_raise(ERR_LIB_EC, EC_R_UNDEFINED_ORDER);
        return 0;
    }
    EC_POINT *point = EC_POINT_new(group);
    if (point == nullptr)
        return 0;
    // With no second point, EC_POINT_mul computes order times generator. Infinity shows that order
    // is a multiple of the generator's true order, not that it is prime or the smallest such
    // number. A multiplication that fails is reported as a wrong order too.
    int ok = EC_POINT_mul(group, point, order, nullptr, nullptr, ctx) &&
             EC_POINT_is_at_infinity(group, point);
    EC_POINT_free(point);
    if (!ok)
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_GROUP_ORDER);
    return ok;
}
