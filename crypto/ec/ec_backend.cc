// EC groups and keys as parameter arrays: the names of encodings, point
// forms and group checks, groups built from and written to arrays (explicit
// values only when they describe a built-in curve), and keys filled from
// them.
#include <cstddef>
#include <cstring>

#include "crypto/ec.h"
#include "crypto/ec_asn1.h"
#include "ec_local.h"
#include "internal/param_build_set.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/proverr.h"
#include "tessarn/str.h"
#include "tessarn/core_names.h"

namespace {

// One row of a table that maps a name used in parameter arrays to its constant. Values must not be
// negative, since value_of returns -1 for a name it does not find.
struct NameValue {
    const char *name;
    int value;
};

constexpr NameValue kEncodings[] = {{"explicit", EC_ENCODING_EXPLICIT},
                                    {"named_curve", EC_ENCODING_NAMED_CURVE}};
constexpr NameValue kForms[] = {{"uncompressed", EC_FORM_UNCOMPRESSED},
                                {"compressed", EC_FORM_COMPRESSED},
                                {"hybrid", EC_FORM_HYBRID}};
constexpr NameValue kGroupChecks[] = {{"default", 0},
                                      {"named", EC_KEY_FLAG_CHECK_NAMED_GROUP},
                                      {"named-nist", EC_KEY_FLAG_CHECK_NAMED_GROUP_NIST}};

// Compares without regard to case and returns the first match. name must not be null, so each
// caller replaces a null name with its default first.
template <size_t N>
int value_of(const NameValue (&table)[N], const char *name)
{
    for (const NameValue &e : table)
        if (TESSARN_ascii_casecmp(e.name, name) == 0)
            return e.value;
    return -1;
}

}  // namespace

// A null name means named_curve; a name outside the table gives -1, which callers have to check
// before they use the result.
int tsrn_ec_encoding_from_name(const char *name)
{
    return name == nullptr ? EC_ENCODING_NAMED_CURVE : value_of(kEncodings, name);
}

int tsrn_ec_point_form_from_name(const char *name)
{
    return name == nullptr ? EC_FORM_UNCOMPRESSED : value_of(kForms, name);
}

// The whole value must be equal, so a caller has to pass just the check bits of a key's flags;
// with other bits set the result is null. A value of 0 gives "default".
const char *tsrn_ec_group_check_type_name(int value)
{
    for (const NameValue &e : kGroupChecks)
        if (e.value == value)
            return e.name;
    return nullptr;
}

int tsrn_ec_key_set_cofactor_mode(EC_KEY *key, int mode)
{
    if (mode != 0 && mode != 1)
        return 0;
    const BIGNUM *cofactor = key->group != nullptr ? EC_GROUP_get0_cofactor(key->group) : nullptr;
    if (cofactor == nullptr)
        return 0;
    // Multiplying by a cofactor of one changes nothing, so either mode is accepted and the flags
    // stay as they are.
    if (BN_test_one(cofactor))
        return 1;
    if (mode == 1)
        EC_KEY_set_flags(key, EC_KEY_FLAG_COFACTOR_ECDH);
    else
        EC_KEY_clear_flags(key, EC_KEY_FLAG_COFACTOR_ECDH);
    return 1;
}

int tsrn_ec_key_set_group_check_by_name(EC_KEY *key, const char *name)
{
    const int value = value_of(kGroupChecks, name != nullptr ? name : "default");
    if (value < 0)
        return 0;
    // The old check bits are cleared before the new ones go in; otherwise changing from "named" to
    // "named-nist" would leave the bits of both, and "default", being 0, would change nothing.
    key->flags = (key->flags & ~EC_KEY_FLAG_CHECK_NAMED_GROUP_MASK) | value;
    key->dirty_cnt++;
    return 1;
}

// ---- Parameter arrays: parsing ----

namespace {

// Records an EC error under the given function name.
void raise_in(const char *func, int reason)
{
    ERR_new();
    ERR_set_debug(TSRN_FILE, TSRN_LINE, func);
    ERR_set_error(ERR_LIB_EC, reason, nullptr);
}

// Gives the address of the field that belongs to key, so that parse can both test and fill it
// through one pointer. Keys are compared with case, unlike the names in the tables above; an
// unknown key gives null.
TSRN_PARAM **slot_for(tsrn_ec_parsed_params *r, const char *key)
{
    // Each row ties a key to a pointer-to-member, which is applied to the struct passed in. A new
    // parameter needs a field and a row here: without the row, parse skips the key in silence.
    struct Slot {
        const char *key;
        TSRN_PARAM *tsrn_ec_parsed_params::*member;
    };
    static constexpr Slot kSlots[] = {
        {TSRN_PKEY_PARAM_GROUP, &tsrn_ec_parsed_params::group},
        {TSRN_PKEY_PARAM_ENCODING, &tsrn_ec_parsed_params::encoding},
        {TSRN_PKEY_PARAM_POINT_FORMAT, &tsrn_ec_parsed_params::point_format},
        {TSRN_PKEY_PARAM_FIELD_TYPE, &tsrn_ec_parsed_params::field_type},
        {TSRN_PKEY_PARAM_P, &tsrn_ec_parsed_params::p},
        {TSRN_PKEY_PARAM_A, &tsrn_ec_parsed_params::a},
        {TSRN_PKEY_PARAM_B, &tsrn_ec_parsed_params::b},
        {TSRN_PKEY_PARAM_GENERATOR, &tsrn_ec_parsed_params::generator},
        {TSRN_PKEY_PARAM_ORDER, &tsrn_ec_parsed_params::order},
        {TSRN_PKEY_PARAM_COFACTOR, &tsrn_ec_parsed_params::cofactor},
        {TSRN_PKEY_PARAM_SEED, &tsrn_ec_parsed_params::seed},
        {TSRN_PKEY_PARAM_DECODED_FROM_EXPLICIT, &tsrn_ec_parsed_params::decoded_from_explicit},
        {TSRN_PKEY_PARAM_PUB, &tsrn_ec_parsed_params::pub},
        {TSRN_PKEY_PARAM_PRIV, &tsrn_ec_parsed_params::priv},
        {TSRN_PKEY_PARAM_USE_COFACTOR_FLAG, &tsrn_ec_parsed_params::use_cofactor_flag},
        {TSRN_PKEY_PARAM_INCLUDE_PUBLIC, &tsrn_ec_parsed_params::include_public},
        {TSRN_PKEY_PARAM_GROUP_CHECK, &tsrn_ec_parsed_params::group_check},
    };
    for (const Slot &s : kSlots)
        if (std::strcmp(s.key, key) == 0)
            return &(r->*s.member);
    return nullptr;
}

// The arrays are read whole before anything is applied, so that a repeated
// key is refused before it could take effect twice.
int parse(const TSRN_PARAM *params, tsrn_ec_parsed_params *parsed, const char *func)
{
    if (parsed == nullptr)
        return 0;
    *parsed = tsrn_ec_parsed_params{};
    // The array ends at an entry with a null key; a null array succeeds with every field null. The
    // fields point into the caller's array rather than copying it, so the array must outlive
    // parsed.
    for (const TSRN_PARAM *p = params; p != nullptr && p->key != nullptr; p++) {
        TSRN_PARAM **slot = slot_for(parsed, p->key);
        if (slot == nullptr)
            continue;
        if (*slot != nullptr) {
            // A repeated point format is no error: the first one stands and later ones are passed
            // over.
            if (slot == &parsed->point_format)
                continue;
            ERR_new();
            ERR_set_debug(TSRN_FILE, TSRN_LINE, func);
            ERR_set_error(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER, "param %s is repeated",
                          p->key);
            return 0;
        }
        *slot = const_cast<TSRN_PARAM *>(p);
    }
    return 1;
}

// A UTF-8 parameter given as a string or as a pointer to one.
bool string_of(const TSRN_PARAM *p, const char **out)
{
    if (p->data_type == TSRN_PARAM_UTF8_STRING) {
        *out = static_cast<const char *>(p->data);
        return true;
    }
    // For this type data holds the address of a string pointer, hence the second dereference.
    // Either type may yield a null name with a true result, so callers have to give null a meaning
    // or refuse it.
    if (p->data_type == TSRN_PARAM_UTF8_PTR) {
        *out = p->data != nullptr ? *static_cast<const char *const *>(p->data) : nullptr;
        return true;
    }
    return false;
}

// Lends the parameter's own memory and makes no copy. True says only that the type is right: the
// data may still be null or the length 0, which callers check for themselves.
bool octets_of(const TSRN_PARAM *p, const unsigned char **data, size_t *len)
{
    if (p->data_type != TSRN_PARAM_OCTET_STRING)
        return false;
    *data = static_cast<const unsigned char *>(p->data);
    *len = p->data_bytes;
    return true;
}

const char *form_name(int form)
{
    for (const NameValue &e : kForms)
        if (e.value == form)
            return e.name;
    return nullptr;
}

using GroupGuard = tsrn_ec::OwnedGroup;
using PointGuard = tsrn_ec::OwnedPoint;

// Of the other values in the array, the encoding, the point format, the seed and the
// decoded-from-explicit flag still apply to a named curve; p, a, b, the generator, order and
// cofactor are not read.
EC_GROUP *group_by_name(const tsrn_ec_parsed_params *parsed, TSRN_LIB_CTX *libctx,
                        const char *propq)
{
    const char *name = nullptr;
    if (!string_of(parsed->group, &name) || name == nullptr)
        return nullptr;
    const int nid = tsrn_ec_curve_name2nid(name);
    if (nid == 0) {
        raise_in("group_new_from_name", EC_R_INVALID_CURVE);
        return nullptr;
    }
    GroupGuard group;
    if ((group.ptr = EC_GROUP_new_by_curve_name_ex(libctx, propq, nid)) == nullptr ||
        !tsrn_ec_group_set_params_parsed(group.ptr, parsed))
        return nullptr;
    int from_explicit = 0;
    if (parsed->decoded_from_explicit != nullptr &&
        !TSRN_PARAM_get_int(parsed->decoded_from_explicit, &from_explicit)) {
        ERR_raise(ERR_LIB_EC, EC_R_WRONG_CURVE_PARAMETERS);
        return nullptr;
    }
    // An absent parameter leaves 0, and a negative number counts as no as well.
    group.ptr->decoded_from_explicit_params = from_explicit > 0;
    return group.release();
}

// The curve of "field-type", "p", "a" and "b", and the bit length of its
// field.
EC_GROUP *explicit_curve(const tsrn_ec_parsed_params *parsed, BN_CTX *ctx, int *field_bits)
{
    tsrn_ec::Frame frame(ctx);
    BIGNUM *p = frame.get(), *a = frame.get(), *b = frame.get(), *spare = frame.get();
    if (spare == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        return nullptr;
    }
    const TSRN_PARAM *ft = parsed->field_type;
    if (ft == nullptr || ft->data_type != TSRN_PARAM_UTF8_STRING || ft->data == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_FIELD);
        return nullptr;
    }
    const char *type = static_cast<const char *>(ft->data);
    const bool prime = TESSARN_ascii_casecmp(type, "prime-field") == 0;
    if (!prime && TESSARN_ascii_casecmp(type, "characteristic-two-field") != 0) {
        ERR_raise(ERR_LIB_EC, EC_R_UNSUPPORTED_FIELD);
        return nullptr;
    }
    if (parsed->a == nullptr || !TSRN_PARAM_get_BN(parsed->a, &a)) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_A);
        return nullptr;
    }
    if (parsed->b == nullptr || !TSRN_PARAM_get_BN(parsed->b, &b)) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_B);
        return nullptr;
    }
    if (parsed->p == nullptr || !TSRN_PARAM_get_BN(parsed->p, &p)) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_P);
        return nullptr;
    }
    EC_GROUP *group = nullptr;
    if (prime) {
        if (BN_test_zero(p) || BN_test_negative(p)) {
            ERR_raise(ERR_LIB_EC, EC_R_INVALID_P);
            return nullptr;
        }
        // The size is limited before the curve is built, as the cost of arithmetic grows with the
        // length of p.
        if (BN_bit_length(p) > EC_MAX_FIELD_BITS) {
            ERR_raise(ERR_LIB_EC, EC_R_FIELD_TOO_LARGE);
            return nullptr;
        }
        *field_bits = BN_bit_length(p);
        group = EC_GROUP_new_curve_GFp(p, a, b, ctx);
    } else {
        group = EC_GROUP_new_curve_GF2m(p, a, b, nullptr);
        // Here p is the field's polynomial, and its bit length is one more than the degree: x^4 +
        // x + 1 is 10011 in binary, five bits, but its degree is 4. The limit is therefore applied
        // to the degree the built group reports, and a group over it has to be freed by hand.
        if (group != nullptr && EC_GROUP_get_degree(group) > EC_MAX_FIELD_BITS) {
            EC_GROUP_free(group);
            ERR_raise(ERR_LIB_EC, EC_R_FIELD_TOO_LARGE);
            return nullptr;
        }
        if (group != nullptr)
            *field_bits = EC_GROUP_get_degree(group);
    }
    if (group == nullptr)
        ERR_raise(ERR_LIB_EC, ERR_R_EC_LIB);
    return group;
}

// Seed, generator, order and cofactor of an explicit array.
bool explicit_generator(EC_GROUP *group, const tsrn_ec_parsed_params *parsed, BN_CTX *ctx,
                        int field_bits)
{
    const unsigned char *data = nullptr;
    size_t len = 0;
    // The seed is optional and an empty one is accepted without being stored, but a seed of
    // another type is an error.
    if (parsed->seed != nullptr) {
        if (!octets_of(parsed->seed, &data, &len) ||
            (len != 0 && (data == nullptr || EC_GROUP_set_seed(group, data, len) == 0))) {
            ERR_raise(ERR_LIB_EC, EC_R_INVALID_SEED);
            return false;
        }
    }
    if (parsed->generator == nullptr || !octets_of(parsed->generator, &data, &len) ||
        data == nullptr || len == 0) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_GENERATOR);
        return false;
    }
    PointGuard point;
    // The low bit of the first octet carries the parity of y in compressed and hybrid points, so
    // clearing it leaves the form: 03 becomes 02, 07 becomes 06, and 04 stays 04.
    EC_GROUP_set_point_conversion_form(group, data[0] & ~1);
    if ((point.ptr = EC_POINT_new(group)) == nullptr ||
        !EC_POINT_oct2point(group, point.ptr, data, len, ctx)) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_GENERATOR);
        return false;
    }
    tsrn_ec::Frame frame(ctx);
    BIGNUM *order = frame.get(), *cofactor = frame.get();
    if (cofactor == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        return false;
    }
    // The number of points on a curve over a field of q elements is at most q + 1 + 2 sqrt(q), so
    // the order can be no more than one bit longer than the field. With a 256-bit field, 257 bits
    // pass and 258 are refused.
    if (parsed->order == nullptr || !TSRN_PARAM_get_BN(parsed->order, &order) ||
        BN_test_zero(order) || BN_test_negative(order) ||
        BN_bit_length(order) > field_bits + 1) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_GROUP_ORDER);
        return false;
    }
    if (parsed->cofactor != nullptr && !TSRN_PARAM_get_BN(parsed->cofactor, &cofactor)) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_COFACTOR);
        return false;
    }
    if (!EC_GROUP_set_generator(group, point.ptr, order,
                                parsed->cofactor != nullptr ? cofactor : nullptr)) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_GENERATOR);
        return false;
    }
    return true;
}

// The built-in curve the values describe, or the built group itself when
// it passes as a named curve with its seed and cofactor.
EC_GROUP *match_builtin(GroupGuard &built, TSRN_LIB_CTX *libctx, const char *propq)
{
    const int nid = tsrn_ec_group_builtin_match(built.ptr);
    if (nid < 0) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_NAMED_GROUP_CONVERSION);
        return nullptr;
    }
    if (nid == 0) {
        if (EC_GROUP_check_named_curve(built.ptr, 0, nullptr) == 0) {
            ERR_raise(ERR_LIB_EC, EC_R_UNKNOWN_GROUP);
            return nullptr;
        }
        // release() takes the group out of the caller's guard, so that built and the guard for the
        // result do not both own it.
        return built.release();
    }
    EC_GROUP *named = EC_GROUP_new_by_curve_name_ex(libctx, propq, nid);
    if (named == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_NAMED_GROUP_CONVERSION);
        return nullptr;
    }
    // The values given served for the comparison alone; the result is the built-in group. It is
    // marked explicit because it was described that way, and an encoding in the array can still
    // change this, as tsrn_ec_group_set_params_parsed runs afterwards.
    EC_GROUP_set_asn1_flag(named, EC_ENCODING_EXPLICIT);
    // The built-in curve may come with a seed; it is dropped when the given values had none, so
    // that writing the group does not add one.
    if (EC_GROUP_get_seed_len(built.ptr) == 0)
        EC_GROUP_set_seed(named, nullptr, 0);
    return named;
}

// With neither a builder nor a slot nobody asked for the value, which counts as success, so
// callers can treat false as a real failure.
bool put_string(TSRN_PARAM_BLD *bld, TSRN_PARAM *slot, const char *key, const char *value)
{
    if (bld == nullptr && slot == nullptr)
        return true;
    return tsrn_param_build_set_utf8_string(bld, slot, key, value) != 0;
}

// With a builder every value is wanted, while an array takes just those it has an entry for.
bool wanted(const TSRN_PARAM_BLD *bld, const TSRN_PARAM *slot)
{
    return bld != nullptr || slot != nullptr;
}

}  // namespace

extern "C" {

int ec_group_fromdata_decoder(const TSRN_PARAM *params, tsrn_ec_parsed_params *parsed)
{
    return parse(params, parsed, "ec_group_fromdata_decoder");
}

int ec_group_todata_decoder(const TSRN_PARAM *params, tsrn_ec_parsed_params *parsed)
{
    return parse(params, parsed, "ec_group_todata_decoder");
}

// *out is written on success alone, and no error is raised here, which is left to the caller. A
// null string inside the parameter means named_curve, but a null param is refused.
int tsrn_ec_encoding_from_param(const TSRN_PARAM *param, int *out)
{
    const char *name = nullptr;
    if (param == nullptr || !string_of(param, &name))
        return 0;
    const int v = tsrn_ec_encoding_from_name(name);
    if (v < 0)
        return 0;
    *out = v;
    return 1;
}

int tsrn_ec_point_form_from_param(const TSRN_PARAM *param, int *out)
{
    const char *name = nullptr;
    if (param == nullptr || !string_of(param, &name))
        return 0;
    const int v = tsrn_ec_point_form_from_name(name);
    if (v < 0)
        return 0;
    *out = v;
    return 1;
}

int tsrn_ec_group_set_params_parsed(EC_GROUP *group, const tsrn_ec_parsed_params *parsed)
{
    if (group == nullptr || parsed == nullptr)
        return 0;
    // Both names are decoded into locals before the group is touched, so an unknown point format
    // or encoding leaves it unchanged. The seed comes next, and the form and flag are set once
    // nothing can fail any more.
    int form = 0, encoding = 0;
    if (parsed->point_format != nullptr &&
        !tsrn_ec_point_form_from_param(parsed->point_format, &form)) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_FORM);
        return 0;
    }
    if (parsed->encoding != nullptr && !tsrn_ec_encoding_from_param(parsed->encoding, &encoding)) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_FORM);
        return 0;
    }
    const unsigned char *seed = nullptr;
    size_t seed_len = 0;
    if (parsed->seed != nullptr &&
        (!octets_of(parsed->seed, &seed, &seed_len) ||
         (seed_len != 0 && (seed == nullptr || EC_GROUP_set_seed(group, seed, seed_len) == 0)))) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_SEED);
        return 0;
    }
    if (parsed->point_format != nullptr)
        EC_GROUP_set_point_conversion_form(group, form);
    if (parsed->encoding != nullptr)
        EC_GROUP_set_asn1_flag(group, encoding);
    return 1;
}

EC_GROUP *tsrn_ec_group_new_from_params(const TSRN_PARAM *params, TSRN_LIB_CTX *libctx,
                                        const char *propq)
{
    tsrn_ec_parsed_params parsed;
    if (!ec_group_fromdata_decoder(params, &parsed))
        return nullptr;
    return tsrn_ec_group_new_from_params_parsed(&parsed, libctx, propq);
}

EC_GROUP *tsrn_ec_group_new_from_params_parsed(const tsrn_ec_parsed_params *parsed,
                                               TSRN_LIB_CTX *libctx, const char *propq)
{
    if (parsed == nullptr)
        return nullptr;
    if (parsed->group != nullptr)
        return group_by_name(parsed, libctx, propq);
    tsrn_ec::CtxGuard ctx(nullptr, libctx);
    if (ctx.get() == nullptr) {
        ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
        return nullptr;
    }
    int field_bits = 0;
    GroupGuard built;
    // explicit_curve reports the field's bit length, which explicit_generator needs for its bound
    // on the order, so the two run in this order and share one context.
    if ((built.ptr = explicit_curve(parsed, ctx.get(), &field_bits)) == nullptr ||
        !explicit_generator(built.ptr, parsed, ctx.get(), field_bits))
        return nullptr;
    GroupGuard result;
    if ((result.ptr = match_builtin(built, libctx, propq)) == nullptr ||
        !tsrn_ec_group_set_params_parsed(result.ptr, parsed))
        return nullptr;
    // Set after the array's settings, and without regard to a decoded-from-explicit entry in it:
    // these values were explicit whatever the array says.
    result.ptr->decoded_from_explicit_params = 1;
    return result.release();
}

int tsrn_ec_group_fromdata_parsed(EC_KEY *key, const tsrn_ec_parsed_params *parsed)
{
    if (key == nullptr)
        return 0;
    EC_GROUP *group = tsrn_ec_group_new_from_params_parsed(parsed, key->libctx, key->propq);
    // EC_KEY_set_group does not take over the group, so the reference made here is released in
    // either case.
    const int ok = EC_KEY_set_group(key, group);
    EC_GROUP_free(group);
    return ok;
}

int tsrn_ec_group_todata(const EC_GROUP *group, TSRN_PARAM_BLD *builder, TSRN_PARAM *params,
                         TSRN_LIB_CTX *libctx, const char *propq, BN_CTX *ctx,
                         unsigned char **genbuf)
{
    tsrn_ec_parsed_params parsed{};
    if (params != nullptr && !ec_group_todata_decoder(params, &parsed))
        return 0;
    return tsrn_ec_group_todata_parsed(group, builder, &parsed, libctx, propq, ctx, genbuf);
}

int tsrn_ec_group_todata_parsed(const EC_GROUP *group, TSRN_PARAM_BLD *builder,
                                const tsrn_ec_parsed_params *parsed, TSRN_LIB_CTX *,
                                const char *, BN_CTX *ctx, unsigned char **genbuf)
{
    if (group == nullptr) {
        ERR_raise(ERR_LIB_EC, EC_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const tsrn_ec_parsed_params none{};
    if (parsed == nullptr)
        parsed = &none;
    const char *form = form_name(EC_GROUP_get_point_conversion_form(group));
    if (form == nullptr ||
        !put_string(builder, parsed->point_format, TSRN_PKEY_PARAM_POINT_FORMAT, form)) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_FORM);
        return 0;
    }
    const char *encoding =
        (EC_GROUP_get_asn1_flag(group) & EC_ENCODING_NAMED_CURVE) ? "named_curve" : "explicit";
    if (!put_string(builder, parsed->encoding, TSRN_PKEY_PARAM_ENCODING, encoding)) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_ENCODING);
        return 0;
    }
    if (wanted(builder, parsed->decoded_from_explicit) &&
        !tsrn_param_build_set_int(builder, parsed->decoded_from_explicit,
                                  TSRN_PKEY_PARAM_DECODED_FROM_EXPLICIT,
                                  group->decoded_from_explicit_params))
        return 0;
    const int nid = EC_GROUP_get_curve_name(group);
    // An array gets the explicit values it has entries for, even on a named curve. A builder gets
    // them just for a curve without a name; for a named one the name is enough.
    if (builder == nullptr || nid == 0) {
        if (!ec_group_explicit_todata(group, builder, parsed, ctx, genbuf))
            return 0;
        if (nid == 0)
            return 1;
    }
    const char *name = tsrn_ec_curve_nid2name(nid);
    if (name == nullptr || !put_string(builder, parsed->group, TSRN_PKEY_PARAM_GROUP, name)) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_CURVE);
        return 0;
    }
    return 1;
}

int ec_group_explicit_todata(const EC_GROUP *group, TSRN_PARAM_BLD *builder,
                             const tsrn_ec_parsed_params *parsed, BN_CTX *ctx,
                             unsigned char **genbuf)
{
    const tsrn_ec_parsed_params none{};
    if (parsed == nullptr)
        parsed = &none;
    const int field_type = EC_GROUP_get_field_type(group);
    if (field_type != EC_FIELD_TYPE_PRIME && field_type != EC_FIELD_TYPE_BINARY) {
        ERR_raise(ERR_LIB_EC, EC_R_INVALID_FIELD);
        return 0;
    }
    // One call fetches p, a and b together, so asking for any of them makes room for all three;
    // each is then written just where it is wanted.
    if (wanted(builder, parsed->p) || wanted(builder, parsed->a) || wanted(builder, parsed->b)) {
        // A builder keeps references to the numbers until the array is
        // made: they are taken from the caller's context, whose frame the
        // caller ends afterwards. Values written into an array are copied
        // at once and may use a context of their own.
        tsrn_ec::CtxGuard guard(builder != nullptr ? ctx : nullptr, group->libctx);
        // With a builder the caller's ctx is required: a null one leaves the three numbers null
        // and ends in the error below.
        BN_CTX *bctx = builder != nullptr ? ctx : guard.get();
        BIGNUM *p = bctx != nullptr ? BN_CTX_get(bctx) : nullptr;
        BIGNUM *a = bctx != nullptr ? BN_CTX_get(bctx) : nullptr;
        BIGNUM *b = bctx != nullptr ? BN_CTX_get(bctx) : nullptr;
        // Once BN_CTX_get has failed, later calls on the context fail too, so testing the last
        // number covers the other two.
        if (b == nullptr) {
            ERR_raise(ERR_LIB_EC, ERR_R_BN_LIB);
            return 0;
        }
        if (!EC_GROUP_get_curve(group, p, a, b, bctx)) {
            ERR_raise(ERR_LIB_EC, EC_R_INVALID_CURVE);
            return 0;
        }
        if ((wanted(builder, parsed->p) &&
             !tsrn_param_build_put_bignum(builder, parsed->p, TSRN_PKEY_PARAM_P, p)) ||
            (wanted(builder, parsed->a) &&
             !tsrn_param_build_put_bignum(builder, parsed->a, TSRN_PKEY_PARAM_A, a)) ||
            (wanted(builder, parsed->b) &&
             !tsrn_param_build_put_bignum(builder, parsed->b, TSRN_PKEY_PARAM_B, b))) {
            ERR_raise(ERR_LIB_EC, ERR_R_CRYPTO_LIB);
            return 0;
        }
    }
    if (wanted(builder, parsed->order)) {
        const BIGNUM *order = EC_GROUP_get0_order(group);
        if (order == nullptr) {
            ERR_raise(ERR_LIB_EC, EC_R_INVALID_GROUP_ORDER);
            return 0;
        }
        if (!tsrn_param_build_put_bignum(builder, parsed->order, TSRN_PKEY_PARAM_ORDER, order)) {
            ERR_raise(ERR_LIB_EC, ERR_R_CRYPTO_LIB);
            return 0;
        }
    }
    if (wanted(builder, parsed->field_type) &&
        !put_string(builder, parsed->field_type, TSRN_PKEY_PARAM_FIELD_TYPE,
                    field_type == EC_FIELD_TYPE_PRIME ? "prime-field"
                                                      : "characteristic-two-field")) {
        ERR_raise(ERR_LIB_EC, ERR_R_CRYPTO_LIB);
        return 0;
    }
    if (wanted(builder, parsed->generator)) {
        const EC_POINT *gen = EC_GROUP_get0_generator(group);
        // genbuf is needed because the encoded point goes into a buffer that this function never
        // frees; it is left to the caller, also when a later step fails.
        if (gen == nullptr || genbuf == nullptr) {
            ERR_raise(ERR_LIB_EC, EC_R_INVALID_GENERATOR);
            return 0;
        }
        const size_t len = EC_POINT_point2buf(group, gen, EC_GROUP_get_point_conversion_form(group),
                                              genbuf, ctx);
        if (len == 0) {
            ERR_raise(ERR_LIB_EC, EC_R_INVALID_GENERATOR);
            return 0;
        }
        if (!tsrn_param_build_set_octet_string(builder, parsed->generator,
                                               TSRN_PKEY_PARAM_GENERATOR, *genbuf, len)) {
            ERR_raise(ERR_LIB_EC, ERR_R_CRYPTO_LIB);
            return 0;
        }
    }
    const BIGNUM *cofactor = EC_GROUP_get0_cofactor(group);
    // A missing cofactor or seed is left out and is no error, unlike a missing order or generator.
    if (wanted(builder, parsed->cofactor) && cofactor != nullptr &&
        !tsrn_param_build_put_bignum(builder, parsed->cofactor, TSRN_PKEY_PARAM_COFACTOR,
                                     cofactor)) {
        ERR_raise(ERR_LIB_EC, ERR_R_CRYPTO_LIB);
        return 0;
    }
    const size_t seed_len = EC_GROUP_get_seed_len(group);
    if (wanted(builder, parsed->seed) && seed_len != 0 &&
        !tsrn_param_build_set_octet_string(builder, parsed->seed, TSRN_PKEY_PARAM_SEED,
                                           EC_GROUP_get0_seed(group), seed_len)) {
        ERR_raise(ERR_LIB_EC, ERR_R_CRYPTO_LIB);
        return 0;
    }
    return 1;
}

// ---- Keys from parameter arrays ----

int tsrn_ec_key_fromdata_parsed(EC_KEY *key, const tsrn_ec_parsed_params *parsed,
                                int include_private)
{
    if (key == nullptr || key->group == nullptr || parsed == nullptr)
        return 0;
    tsrn_ec::CtxGuard ctx(nullptr, key->libctx);
    if (ctx.get() == nullptr)
        return 0;
    const EC_GROUP *group = key->group;
    unsigned char *pub_octets = nullptr;
    size_t pub_len = 0;
    PointGuard pub;
    BIGNUM *priv = nullptr;
    int ok = 0;
    if (parsed->pub != nullptr) {
        void *buf = nullptr;
        // The null buf makes the getter allocate the octets, which are released at done.
        if (!TSRN_PARAM_get_octet_string(parsed->pub, &buf, 0, &pub_len))
            goto done;
        pub_octets = static_cast<unsigned char *>(buf);
        if ((pub.ptr = EC_POINT_new(group)) == nullptr ||
            !EC_POINT_oct2point(group, pub.ptr, pub_octets, pub_len, ctx.get()))
            goto done;
    }
    // A private value is ignored rather than refused when include_private is 0.
    if (parsed->priv != nullptr && include_private) {
        const BIGNUM *order = EC_GROUP_get0_order(group);
        if (order == nullptr || BN_test_zero(order))
            goto done;
        // The number is put in secure memory and given the order's words plus two before the
        // secret is read, so that a value of the order's size does not make it grow and move.
        if ((priv = BN_create_secure()) == nullptr || bn_ensure_words(priv, order->top + 2) == nullptr)
            goto done;
        BN_add_flags(priv, BN_FLAG_CONSTTIME);
        if (!TSRN_PARAM_get_BN(parsed->priv, &priv))
            goto done;
    }
    // Both values have been read and decoded by now, so a malformed one leaves the key unchanged.
    // The private value goes in first because the computation below starts from it.
    if (priv != nullptr && !EC_KEY_set_private_key(key, priv))
        goto done;
    if (pub.ptr != nullptr && !EC_KEY_set_public_key(key, pub.ptr))
        goto done;
    // For a private value without a public one, the key is first given an empty point, which
    // tsrn_ec_key_simple_generate_public_key then fills.
    if (priv != nullptr && pub.ptr == nullptr) {
        PointGuard fresh;
        if ((fresh.ptr = EC_POINT_new(group)) == nullptr || !EC_KEY_set_public_key(key, fresh.ptr) ||
            !tsrn_ec_key_simple_generate_public_key(key))
            goto done;
    }
    ok = 1;
done:
    // priv is released on success as well, so the key does not take it over; being secret, it is
    // wiped.
    BN_release_wiped(priv);
    TSRN_free(pub_octets);
    return ok;
}

int tsrn_ec_key_extra_params_fromdata(EC_KEY *key, const tsrn_ec_parsed_params *parsed)
{
    if (key == nullptr || parsed == nullptr)
        return 0;
    // Entries that are absent leave their setting alone. The others are applied one by one, so a
    // failure further down returns 0 with the earlier ones already in force.
    if (parsed->use_cofactor_flag != nullptr) {
        int mode = 0;
        if (!TSRN_PARAM_get_int(parsed->use_cofactor_flag, &mode) ||
            !tsrn_ec_key_set_cofactor_mode(key, mode))
            return 0;
    }
    if (parsed->include_public != nullptr) {
        int include = 0;
        if (!TSRN_PARAM_get_int(parsed->include_public, &include))
            return 0;
        // The sense is reversed, as the flag says to leave the point out; the other encoding flags
        // are kept. i2d_ECPrivateKey acts on this bit.
        if (include)
            EC_KEY_set_enc_flags(key, EC_KEY_get_enc_flags(key) & ~EC_KEY_ENC_NO_PUBKEY);
        else
            EC_KEY_set_enc_flags(key, EC_KEY_get_enc_flags(key) | EC_KEY_ENC_NO_PUBKEY);
    }
    if (parsed->point_format != nullptr) {
        const char *name = nullptr;
        if (!string_of(parsed->point_format, &name)) {
            raise_in("ec_key_point_format_fromdata", EC_R_INVALID_FORM);
            return 0;
        }
        // A null string means uncompressed, as it does for groups.
        const int form = tsrn_ec_point_form_from_name(name);
        if (form < 0) {
            raise_in("ec_key_point_format_fromdata", EC_R_INVALID_FORM);
            return 0;
        }
        EC_KEY_set_conv_form(key, form);
    }
    if (parsed->group_check != nullptr) {
        const char *name = nullptr;
        // A null string selects "default" and so clears the check bits.
        if (!string_of(parsed->group_check, &name) ||
            !tsrn_ec_key_set_group_check_by_name(key, name))
            return 0;
    }
    return 1;
}

}  // extern "C"
