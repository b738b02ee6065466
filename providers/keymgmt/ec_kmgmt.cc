// The "EC", "SM2" and "curveSM2" key managers: elliptic-curve keys on named
// or explicit curves. One body of code serves the three; SM2 keys live on
// the SM2 curve, EC keys anywhere else.
#include <cstring>

#include "crypto/ec.h"
#include "crypto/ec_asn1.h"
#include "internal/obj_nids.h"
#include "internal/param_build_set.h"
#include "keymgmt_common.h"
#include "tessarn/ec.h"
#include "tessarn/ecdsa.h"

namespace {

using namespace tsrn_km;

constexpr int kPossible = TSRN_KEYMGMT_SELECT_ALL;
constexpr int kPriv = TSRN_KEYMGMT_SELECT_PRIVATE_KEY;
constexpr int kPub = TSRN_KEYMGMT_SELECT_PUBLIC_KEY;
constexpr int kDomain = TSRN_KEYMGMT_SELECT_DOMAIN_PARAMETERS;
constexpr int kOther = TSRN_KEYMGMT_SELECT_OTHER_PARAMETERS;

// What separates the three key managers.
struct Flavour {
    bool sm2;               // keys on the SM2 curve, SM2 parameter lists
    const char *sig_name;   // answer for the signature operation
    const char *exch_name;  // answer for the key-exchange operation
};
constexpr Flavour kEc = {false, "ECDSA", "ECDH"};
constexpr Flavour kSm2 = {true, "SM2", nullptr};
constexpr Flavour kCurveSm2 = {true, nullptr, "ECDH"};

struct BnCtx {
    explicit BnCtx(TSRN_LIB_CTX *libctx) : ctx(BN_CTX_create_in_libctx(libctx)) {}
    ~BnCtx() { BN_CTX_release(ctx); }
    BnCtx(const BnCtx &) = delete;
    BnCtx &operator=(const BnCtx &) = delete;
    BN_CTX *ctx;
};

bool on_sm2_curve(const EC_GROUP *group)
{
    return EC_GROUP_get_curve_name(group) == NID_SM2;
}

// ---- parameter decoding ----

// The blocks of the import/export lists; a decoder knows the keys of the
// blocks it is given. "point-format" may repeat: its first entry counts.
enum Block { kBlockPriv = 1, kBlockPub = 2, kBlockDomain = 4, kBlockOther = 8 };

struct SlotKey {
    const char *key;
    TSRN_PARAM *tsrn_ec_parsed_params::*member;
    int block;
};

constexpr SlotKey kSlotKeys[] = {
    {"priv", &tsrn_ec_parsed_params::priv, kBlockPriv},
    {"pub", &tsrn_ec_parsed_params::pub, kBlockPub},
    {"group", &tsrn_ec_parsed_params::group, kBlockDomain},
    {"encoding", &tsrn_ec_parsed_params::encoding, kBlockDomain},
    {"point-format", &tsrn_ec_parsed_params::point_format, kBlockDomain},
    {"field-type", &tsrn_ec_parsed_params::field_type, kBlockDomain},
    {"p", &tsrn_ec_parsed_params::p, kBlockDomain},
    {"a", &tsrn_ec_parsed_params::a, kBlockDomain},
    {"b", &tsrn_ec_parsed_params::b, kBlockDomain},
    {"generator", &tsrn_ec_parsed_params::generator, kBlockDomain},
    {"order", &tsrn_ec_parsed_params::order, kBlockDomain},
    {"cofactor", &tsrn_ec_parsed_params::cofactor, kBlockDomain},
    {"seed", &tsrn_ec_parsed_params::seed, kBlockDomain},
    {"decoded-from-explicit", &tsrn_ec_parsed_params::decoded_from_explicit, kBlockDomain},
    {"use-cofactor-flag", &tsrn_ec_parsed_params::use_cofactor_flag, kBlockOther},
    {"include-public", &tsrn_ec_parsed_params::include_public, kBlockOther},
    {"group-check", &tsrn_ec_parsed_params::group_check, kBlockOther},
};

// Walks params once, filling the slots of the keys that names lists (a key
// not in names is ignored) and refusing a repeat of any of them but
// "point-format". A null array decodes to empty slots.
bool decode_names(const TSRN_PARAM *params, const char *const *names, size_t n,
                  const TSRN_PARAM **found)
{
    for (size_t i = 0; i < n; i++)
        found[i] = nullptr;
    for (const TSRN_PARAM *p = params; p != nullptr && p->key != nullptr; p++) {
        for (size_t i = 0; i < n; i++) {
            if (std::strcmp(p->key, names[i]) != 0)
                continue;
            if (found[i] == nullptr) {
                found[i] = p;
            } else if (std::strcmp(names[i], "point-format") != 0) {
                ERR_raise_data(ERR_LIB_PROV, PROV_R_REPEATED_PARAMETER, "param %s is repeated",
                               p->key);
                return false;
            }
            break;
        }
    }
    return true;
}

template <size_t N>
bool decode_names(const TSRN_PARAM *params, const char *const (&names)[N],
                  const TSRN_PARAM *(&found)[N])
{
    return decode_names(params, names, N, found);
}

// The record of the import/export list number list (1 to 15).
bool decode_list(const TSRN_PARAM *params, int list, tsrn_ec_parsed_params *out)
{
    constexpr size_t n = sizeof(kSlotKeys) / sizeof(kSlotKeys[0]);
    const char *names[n];
    const TSRN_PARAM *found[n];
    size_t m = 0;
    for (const SlotKey &s : kSlotKeys)
        if ((s.block & list) != 0)
            names[m++] = s.key;
    if (!decode_names(params, names, m, found))
        return false;
    *out = tsrn_ec_parsed_params{};
    for (size_t i = 0; i < m; i++)
        for (const SlotKey &s : kSlotKeys)
            if (std::strcmp(s.key, names[i]) == 0)
                out->*s.member = const_cast<TSRN_PARAM *>(found[i]);
    return true;
}

// ---- the import/export type lists ----

#define EC_PRIV_TYPES p_uint("priv")
#define EC_PUB_TYPES p_octets("pub")
#define EC_DOMAIN_TYPES                                                                            \
    p_utf8("group"), p_utf8("encoding"), p_utf8("point-format"), p_utf8("field-type"), p_uint("p"), \
        p_uint("a"), p_uint("b"), p_octets("generator"), p_uint("order"), p_uint("cofactor"),      \
        p_octets("seed"), p_int("decoded-from-explicit")
#define EC_OTHER_TYPES p_int("use-cofactor-flag"), p_int("include-public"), p_utf8("group-check")

const TSRN_PARAM ec_types_1[] = {EC_PRIV_TYPES, p_end()};
const TSRN_PARAM ec_types_2[] = {EC_PUB_TYPES, p_end()};
const TSRN_PARAM ec_types_3[] = {EC_PRIV_TYPES, EC_PUB_TYPES, p_end()};
const TSRN_PARAM ec_types_4[] = {EC_DOMAIN_TYPES, p_end()};
const TSRN_PARAM ec_types_5[] = {EC_PRIV_TYPES, EC_DOMAIN_TYPES, p_end()};
const TSRN_PARAM ec_types_6[] = {EC_PUB_TYPES, EC_DOMAIN_TYPES, p_end()};
const TSRN_PARAM ec_types_7[] = {EC_PRIV_TYPES, EC_PUB_TYPES, EC_DOMAIN_TYPES, p_end()};
const TSRN_PARAM ec_types_8[] = {EC_OTHER_TYPES, p_end()};
const TSRN_PARAM ec_types_9[] = {EC_PRIV_TYPES, EC_OTHER_TYPES, p_end()};
const TSRN_PARAM ec_types_10[] = {EC_PUB_TYPES, EC_OTHER_TYPES, p_end()};
const TSRN_PARAM ec_types_11[] = {EC_PRIV_TYPES, EC_PUB_TYPES, EC_OTHER_TYPES, p_end()};
const TSRN_PARAM ec_types_12[] = {EC_DOMAIN_TYPES, EC_OTHER_TYPES, p_end()};
const TSRN_PARAM ec_types_13[] = {EC_PRIV_TYPES, EC_DOMAIN_TYPES, EC_OTHER_TYPES, p_end()};
const TSRN_PARAM ec_types_14[] = {EC_PUB_TYPES, EC_DOMAIN_TYPES, EC_OTHER_TYPES, p_end()};
const TSRN_PARAM ec_types_15[] = {EC_PRIV_TYPES, EC_PUB_TYPES, EC_DOMAIN_TYPES, EC_OTHER_TYPES,
                                  p_end()};

const TSRN_PARAM *const kTypeLists[16] = {
    nullptr,     ec_types_1,  ec_types_2,  ec_types_3,  ec_types_4,  ec_types_5,
    ec_types_6,  ec_types_7,  ec_types_8,  ec_types_9,  ec_types_10, ec_types_11,
    ec_types_12, ec_types_13, ec_types_14, ec_types_15};

int list_of(int selection)
{
    return ((selection & kOther) != 0 ? 8 : 0) + (selection & 0x07);
}

const TSRN_PARAM *ec_types(int selection)
{
    return kTypeLists[list_of(selection)];
}

// ---- new, load, free ----

void *ec_newdata(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    return EC_KEY_new_ex(libctx_of(provctx), nullptr);
}

void *sm2_newdata(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    return EC_KEY_new_by_curve_name_ex(libctx_of(provctx), nullptr, NID_SM2);
}

// A "legacy-object" is adopted when it is a key on a named curve in the
// provider's library context.
void *ec_newdata_ex(void *provctx, const TSRN_PARAM params[])
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *obj = static_cast<EC_KEY *>(legacy_object(params));
    if (obj == nullptr)
        return ec_newdata(provctx);
    const EC_GROUP *group = EC_KEY_get0_group(obj);
    if (group == nullptr)
        return nullptr;
    {
        BnCtx bn(tsrn_ec_key_get_libctx(obj));
        if (bn.ctx == nullptr || EC_GROUP_check_named_curve(group, 0, bn.ctx) <= 0)
            return nullptr;
    }
    if (!same_libctx(tsrn_ec_key_get_libctx(obj), provctx))
        return ec_newdata(provctx);
    return EC_KEY_up_ref(obj) ? obj : nullptr;
}

void ec_freedata(void *keydata)
{
    EC_KEY_free(static_cast<EC_KEY *>(keydata));
}

void *load_flavour(const void *reference, size_t reference_sz, bool sm2)
{
    if (!tsrn_prov_is_running() || reference == nullptr || reference_sz != sizeof(void *))
        return nullptr;
    const EC_KEY *key = *static_cast<EC_KEY *const *>(reference);
    const EC_GROUP *group = key == nullptr ? nullptr : EC_KEY_get0_group(key);
    if (group == nullptr || on_sm2_curve(group) != sm2)
        return nullptr;
    return take_reference(reference, reference_sz);
}

void *ec_load(const void *reference, size_t reference_sz)
{
    return load_flavour(reference, reference_sz, false);
}

void *sm2_load(const void *reference, size_t reference_sz)
{
    return load_flavour(reference, reference_sz, true);
}

// ---- has, match, validate, dup ----

int ec_has(const void *keydata, int selection)
{
    const auto *key = static_cast<const EC_KEY *>(keydata);
    if (!tsrn_prov_is_running() || key == nullptr)
        return 0;
    if ((selection & kPossible) == 0)
        return 1;
    bool ok = true;
    if ((selection & kPub) != 0)
        ok = ok && EC_KEY_get0_public_key(key) != nullptr;
    if ((selection & kPriv) != 0)
        ok = ok && EC_KEY_get0_private_key(key) != nullptr;
    if ((selection & kDomain) != 0)
        ok = ok && EC_KEY_get0_group(key) != nullptr;
    return ok ? 1 : 0;
}

int ec_match(const void *keydata1, const void *keydata2, int selection)
{
    const auto *k1 = static_cast<const EC_KEY *>(keydata1);
    const auto *k2 = static_cast<const EC_KEY *>(keydata2);
    if (!tsrn_prov_is_running() || k1 == nullptr || k2 == nullptr)
        return 0;
    BnCtx bn(tsrn_ec_key_get_libctx(k1));
    if (bn.ctx == nullptr)
        return 0;
    const EC_GROUP *g1 = EC_KEY_get0_group(k1);
    const EC_GROUP *g2 = EC_KEY_get0_group(k2);
    bool ok = true;
    if ((selection & kDomain) != 0)
        ok = g1 != nullptr && g2 != nullptr && EC_GROUP_cmp(g1, g2, bn.ctx) == 0;
    if (has_keypair(selection)) {
        bool compared = false;
        const EC_POINT *pa = EC_KEY_get0_public_key(k1);
        const EC_POINT *pb = EC_KEY_get0_public_key(k2);
        const BIGNUM *sa = EC_KEY_get0_private_key(k1);
        const BIGNUM *sb = EC_KEY_get0_private_key(k2);
        if ((selection & kPub) != 0 && pa != nullptr && pb != nullptr) {
            ok = ok && g2 != nullptr && EC_POINT_cmp(g2, pa, pb, bn.ctx) == 0;
            compared = true;
        } else if ((selection & kPriv) != 0 && sa != nullptr && sb != nullptr) {
            ok = ok && BN_compare(sa, sb) == 0;
            compared = true;
        }
        ok = ok && compared;
    }
    return ok ? 1 : 0;
}

// 1 <= priv < order - 1 (SM2 signing needs 1 + priv invertible).
bool sm2_private_in_range(const EC_KEY *key)
{
    const BIGNUM *priv = EC_KEY_get0_private_key(key);
    const EC_GROUP *group = EC_KEY_get0_group(key);
    const BIGNUM *order = group == nullptr ? nullptr : EC_GROUP_get0_order(group);
    if (priv == nullptr || order == nullptr)
        return false;
    BIGNUM *limit = BN_clone(order);
    const bool ok = limit != nullptr && BN_decrease_by_word(limit, 1) &&
                    BN_compare(priv, BN_const_one()) >= 0 && BN_compare(priv, limit) < 0;
    BN_release(limit);
    return ok;
}

int validate_flavour(const void *keydata, int selection, int checktype, bool sm2)
{
    const auto *key = static_cast<const EC_KEY *>(keydata);
    if (!tsrn_prov_is_running() || key == nullptr)
        return 0;
    if ((selection & kPossible) == 0)
        return 1;
    const EC_GROUP *group = EC_KEY_get0_group(key);
    if (group == nullptr)
        return 0;
    BnCtx bn(tsrn_ec_key_get_libctx(key));
    if (bn.ctx == nullptr)
        return 0;
    bool ok = true;
    if ((selection & kDomain) != 0) {
        const int flags = EC_KEY_get_flags(key);
        if (!sm2 && (flags & EC_KEY_FLAG_CHECK_NAMED_GROUP_MASK) != 0)
            ok = EC_GROUP_check_named_curve(
                     group, (flags & EC_KEY_FLAG_CHECK_NAMED_GROUP_NIST) != 0, bn.ctx) > 0;
        else
            ok = EC_GROUP_check(group, bn.ctx) == 1;
    }
    if (ok && (selection & kPub) != 0)
        ok = checktype == TSRN_KEYMGMT_VALIDATE_QUICK_CHECK
                 ? tsrn_ec_key_public_check_quick(key, bn.ctx) == 1
                 : tsrn_ec_key_public_check(key, bn.ctx) == 1;
    if (ok && (selection & kPriv) != 0)
        ok = sm2 ? sm2_private_in_range(key) : tsrn_ec_key_private_check(key) == 1;
    if (ok && (selection & TSRN_KEYMGMT_SELECT_KEYPAIR) == TSRN_KEYMGMT_SELECT_KEYPAIR)
        ok = tsrn_ec_key_pairwise_check(key, bn.ctx) == 1;
    return ok ? 1 : 0;
}

int ec_validate(const void *keydata, int selection, int checktype)
{
    return validate_flavour(keydata, selection, checktype, false);
}

int sm2_validate(const void *keydata, int selection, int checktype)
{
    return validate_flavour(keydata, selection, checktype, true);
}

void *ec_dup(const void *keydata, int selection)
{
    if (!tsrn_prov_is_running() || keydata == nullptr)
        return nullptr;
    return tsrn_ec_key_dup(static_cast<const EC_KEY *>(keydata), selection);
}

// ---- import and export ----

int import_flavour(void *keydata, int selection, const TSRN_PARAM params[], bool sm2)
{
    auto *key = static_cast<EC_KEY *>(keydata);
    if (!tsrn_prov_is_running() || key == nullptr || (selection & kDomain) == 0)
        return 0;
    tsrn_ec_parsed_params parsed;
    if (!decode_list(params, ((selection & kOther) != 0 ? 12 : 4) | (selection & 0x03), &parsed))
        return 0;
    if (!tsrn_ec_group_fromdata_parsed(key, &parsed))
        return 0;
    const EC_GROUP *group = EC_KEY_get0_group(key);
    if (group == nullptr || on_sm2_curve(group) != sm2)
        return 0;
    if (has_keypair(selection) &&
        !tsrn_ec_key_fromdata_parsed(key, &parsed, (selection & kPriv) != 0))
        return 0;
    if ((selection & kOther) != 0 && !tsrn_ec_key_extra_params_fromdata(key, &parsed))
        return 0;
    return 1;
}

int ec_import(void *keydata, int selection, const TSRN_PARAM params[])
{
    return import_flavour(keydata, selection, params, false);
}

int sm2_import(void *keydata, int selection, const TSRN_PARAM params[])
{
    return import_flavour(keydata, selection, params, true);
}

// The private scalar as an unsigned number of the order's byte length, so
// that the length never shows the scalar's own size.
bool priv_todata(const EC_KEY *key, TSRN_PARAM_BLD *bld, TSRN_PARAM *slot)
{
    const BIGNUM *priv = EC_KEY_get0_private_key(key);
    if (priv == nullptr || (bld == nullptr && slot == nullptr))
        return true;
    const int bits = EC_GROUP_order_bits(EC_KEY_get0_group(key));
    if (bits <= 0)
        return false;
    return tsrn_param_build_set_bn_pad(bld, slot, "priv", priv, ((size_t)bits + 7) / 8) != 0;
}

// "pub" in the key's conversion form; *buf holds the encoding until the
// builder (or the caller's array) is done with it.
bool pub_todata(const EC_KEY *key, TSRN_PARAM_BLD *bld, TSRN_PARAM *slot, BN_CTX *ctx,
                unsigned char **buf)
{
    const EC_POINT *pub = EC_KEY_get0_public_key(key);
    if (pub == nullptr || (bld == nullptr && slot == nullptr))
        return true;
    const size_t len = EC_POINT_point2buf(EC_KEY_get0_group(key), pub, EC_KEY_get_conv_form(key),
                                          buf, ctx);
    return len != 0 && tsrn_param_build_set_octet_string(bld, slot, "pub", *buf, len) != 0;
}

// "group-check", "include-public" (only when the public key is left out)
// and "use-cofactor-flag".
bool other_todata(const EC_KEY *key, TSRN_PARAM_BLD *bld, TSRN_PARAM *check, TSRN_PARAM *incl,
                  TSRN_PARAM *cofactor)
{
    const int flags = EC_KEY_get_flags(key);
    const char *name = tsrn_ec_group_check_type_name(flags & EC_KEY_FLAG_CHECK_NAMED_GROUP_MASK);
    if (name != nullptr && !tsrn_param_build_set_utf8_string(bld, check, "group-check", name))
        return false;
    if ((EC_KEY_get_enc_flags(key) & EC_KEY_ENC_NO_PUBKEY) != 0 &&
        !tsrn_param_build_set_int(bld, incl, "include-public", 0))
        return false;
    return tsrn_param_build_set_int(bld, cofactor, "use-cofactor-flag",
                                    (flags & EC_KEY_FLAG_COFACTOR_ECDH) != 0 ? 1 : 0) != 0;
}

int ec_export(void *keydata, int selection, TSRN_CALLBACK *cb, void *cbarg)
{
    auto *key = static_cast<EC_KEY *>(keydata);
    if (!tsrn_prov_is_running() || key == nullptr || cb == nullptr ||
        (selection & kDomain) == 0 || ((selection & kPriv) != 0 && (selection & kPub) == 0))
        return 0;
    const EC_GROUP *group = EC_KEY_get0_group(key);
    if (group == nullptr)
        return 0;
    BnCtx bn(tsrn_ec_key_get_libctx(key));
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    unsigned char *genbuf = nullptr, *pubbuf = nullptr;
    int ok = 0;
    if (bn.ctx != nullptr && bld != nullptr) {
        BN_CTX_start(bn.ctx);
        ok = tsrn_ec_group_todata(group, bld, nullptr, tsrn_ec_key_get_libctx(key),
                                  tsrn_ec_key_get0_propq(key), bn.ctx, &genbuf);
        if (ok && has_keypair(selection))
            ok = pub_todata(key, bld, nullptr, bn.ctx, &pubbuf) &&
                 ((selection & kPriv) == 0 || priv_todata(key, bld, nullptr));
        if (ok && (selection & kOther) != 0)
            ok = other_todata(key, bld, nullptr, nullptr, nullptr);
        if (ok)
            ok = export_built(bld, cb, cbarg);
        BN_CTX_close_frame(bn.ctx);
    }
    TSRN_PARAM_BLD_free(bld);
    TSRN_free(genbuf);
    TSRN_free(pubbuf);
    return ok;
}

// ---- get_params ----

// The keys of the get requests, in list order.
constexpr const char *kEcGetKeys[] = {
    "bits",      "field-degree", "security-bits",   "max-size",
    "security-category", "default-digest", "encoded-pub-key", "qx",
    "qy",        "group",        "encoding",        "point-format",
    "field-type", "p",           "a",               "b",
    "generator", "order",        "cofactor",        "seed",
    "decoded-from-explicit", "m", "basis-type",     "tp",
    "k1",        "k2",           "k3",              "pub",
    "priv",      "use-cofactor-flag", "include-public", "group-check"};
constexpr const char *kSm2GetKeys[] = {
    "bits",     "field-degree", "security-bits", "max-size", "default-digest", "encoded-pub-key",
    "group",    "encoding",     "point-format",  "field-type", "p",            "a",
    "b",        "generator",    "order",         "cofactor",   "seed",         "decoded-from-explicit",
    "pub",      "priv",         "qx",            "qy"};

constexpr size_t kMaxGetKeys = sizeof(kEcGetKeys) / sizeof(kEcGetKeys[0]);
constexpr size_t kSm2GetCount = sizeof(kSm2GetKeys) / sizeof(kSm2GetKeys[0]);

constexpr bool same_key(const char *a, const char *b)
{
    while (*a != '\0' && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

// The position of a get key in the EC list (kMaxGetKeys when it is not one).
constexpr size_t slot_of(const char *key)
{
    for (size_t i = 0; i < kMaxGetKeys; i++)
        if (same_key(kEcGetKeys[i], key))
            return i;
    return kMaxGetKeys;
}

// The same, worked out by the compiler: the slots are looked up by these
// numbers, never by comparing names. A key outside the list reads past its
// end, which does not compile.
consteval size_t get_slot(const char *key)
{
    const size_t slot = slot_of(key);
    return kEcGetKeys[slot] != nullptr ? slot : kMaxGetKeys;
}

// Each SM2 key's position in the EC list.
struct Sm2Slots {
    size_t at[kSm2GetCount];
};
constexpr Sm2Slots sm2_slots()
{
    Sm2Slots out{};
    for (size_t i = 0; i < kSm2GetCount; i++)
        out.at[i] = slot_of(kSm2GetKeys[i]);
    return out;
}
constexpr Sm2Slots kSm2Slots = sm2_slots();

constexpr bool sm2_keys_known()
{
    for (size_t slot : kSm2Slots.at)
        if (slot >= kMaxGetKeys)
            return false;
    return true;
}
static_assert(sm2_keys_known(), "every SM2 get key is an EC get key");

// The request's entries by EC slot (null when not asked for or not in the
// key manager's list).
struct GetSlots {
    const TSRN_PARAM *at[kMaxGetKeys];

    TSRN_PARAM *operator[](size_t slot) const { return const_cast<TSRN_PARAM *>(at[slot]); }
};

bool set_int_if(TSRN_PARAM *p, int v)
{
    return p == nullptr || TSRN_PARAM_set_int(p, v);
}

// "encoded-pub-key": the public point uncompressed; a null buffer asks for
// the size.
bool encoded_pub_key(const EC_KEY *key, TSRN_PARAM *p, BN_CTX *ctx)
{
    const EC_POINT *pub = EC_KEY_get0_public_key(key);
    if (pub == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY);
        return false;
    }
    if (p->data_type != TSRN_PARAM_OCTET_STRING)
        return false;
    const EC_GROUP *group = EC_KEY_get0_group(key);
    const size_t need =
        EC_POINT_point2oct(group, pub, EC_FORM_UNCOMPRESSED, nullptr, 0, ctx);
    if (need == 0)
        return false;
    p->return_size = need;
    if (p->data == nullptr)
        return true;
    if (p->data_bytes < need)
        return false;
    return EC_POINT_point2oct(group, pub, EC_FORM_UNCOMPRESSED,
                              static_cast<unsigned char *>(p->data), p->data_bytes, ctx) == need;
}

bool binary_field_params(const EC_GROUP *group, const GetSlots &s)
{
    if (EC_GROUP_get_field_type(group) != EC_FIELD_TYPE_BINARY)
        return true;
    if (!set_int_if(s[get_slot("m")], EC_GROUP_get_degree(group)))
        return false;
    const int basis = EC_GROUP_get_basis_type(group);
    if (basis == EC_BASIS_TRINOMIAL) {
        unsigned int k = 0;
        if (!EC_GROUP_get_trinomial_basis(group, &k))
            return false;
        return (s[get_slot("basis-type")] == nullptr ||
                TSRN_PARAM_set_utf8_string(s[get_slot("basis-type")], "tpBasis")) &&
               set_int_if(s[get_slot("tp")], (int)k);
    }
    if (basis == EC_BASIS_PENTANOMIAL) {
        unsigned int k1 = 0, k2 = 0, k3 = 0;
        if (!EC_GROUP_get_pentanomial_basis(group, &k1, &k2, &k3))
            return false;
        return (s[get_slot("basis-type")] == nullptr ||
                TSRN_PARAM_set_utf8_string(s[get_slot("basis-type")], "ppBasis")) &&
               set_int_if(s[get_slot("k1")], (int)k1) && set_int_if(s[get_slot("k2")], (int)k2) &&
               set_int_if(s[get_slot("k3")], (int)k3);
    }
    return false;
}

bool public_coordinates(const EC_KEY *key, const GetSlots &s, BN_CTX *ctx)
{
    TSRN_PARAM *qx = s[get_slot("qx")], *qy = s[get_slot("qy")];
    const EC_POINT *pub = EC_KEY_get0_public_key(key);
    if ((qx == nullptr && qy == nullptr) || pub == nullptr)
        return true;
    BN_CTX_start(ctx);
    BIGNUM *x = BN_CTX_get(ctx);
    BIGNUM *y = BN_CTX_get(ctx);
    const bool ok = y != nullptr &&
                    EC_POINT_get_affine_coordinates(EC_KEY_get0_group(key), pub, x, y, ctx) &&
                    (qx == nullptr || TSRN_PARAM_set_BN(qx, x)) &&
                    (qy == nullptr || TSRN_PARAM_set_BN(qy, y));
    BN_CTX_close_frame(ctx);
    return ok;
}

int common_get_params(const EC_KEY *key, TSRN_PARAM params[], bool sm2)
{
    const EC_GROUP *group = EC_KEY_get0_group(key);
    if (group == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_NO_PARAMETERS_SET);
        return 0;
    }
    GetSlots s{};
    if (sm2) {
        const TSRN_PARAM *found[kSm2GetCount];
        if (!decode_names(params, kSm2GetKeys, kSm2GetCount, found))
            return 0;
        for (size_t i = 0; i < kSm2GetCount; i++)
            s.at[kSm2Slots.at[i]] = found[i];
    } else if (!decode_names(params, kEcGetKeys, kMaxGetKeys, s.at)) {
        return 0;
    }
    BnCtx bn(tsrn_ec_key_get_libctx(key));
    if (bn.ctx == nullptr)
        return 0;
    TSRN_PARAM *p;
    if (!set_int_if(s[get_slot("max-size")], ECDSA_size(key)) ||
        !set_int_if(s[get_slot("bits")], EC_GROUP_order_bits(group)) ||
        !set_int_if(s[get_slot("field-degree")], EC_GROUP_get_degree(group)) ||
        !set_int_if(s[get_slot("security-bits")], tsrn_ec_group_security_bits(group)))
        return 0;
    if (!sm2 && !set_int_if(s[get_slot("security-category")], 0))
        return 0;
    if ((p = s[get_slot("decoded-from-explicit")]) != nullptr) {
        const int explicit_params = tsrn_ec_key_decoded_from_explicit_params(key);
        if (explicit_params < 0 || !TSRN_PARAM_set_int(p, explicit_params))
            return 0;
    }
    if ((p = s[get_slot("default-digest")]) != nullptr &&
        !TSRN_PARAM_set_utf8_string(p, sm2 ? "SM3" : "SHA256"))
        return 0;
    if (!sm2 && !set_int_if(s[get_slot("use-cofactor-flag")],
                            (EC_KEY_get_flags(key) & EC_KEY_FLAG_COFACTOR_ECDH) != 0 ? 1 : 0))
        return 0;
    if ((p = s[get_slot("encoded-pub-key")]) != nullptr && !encoded_pub_key(key, p, bn.ctx))
        return 0;
    if (!binary_field_params(group, s))
        return 0;
    tsrn_ec_parsed_params domain{};
    domain.group = s[get_slot("group")];
    domain.encoding = s[get_slot("encoding")];
    domain.point_format = s[get_slot("point-format")];
    domain.field_type = s[get_slot("field-type")];
    domain.p = s[get_slot("p")];
    domain.a = s[get_slot("a")];
    domain.b = s[get_slot("b")];
    domain.generator = s[get_slot("generator")];
    domain.order = s[get_slot("order")];
    domain.cofactor = s[get_slot("cofactor")];
    domain.seed = s[get_slot("seed")];
    domain.decoded_from_explicit = s[get_slot("decoded-from-explicit")];
    unsigned char *genbuf = nullptr, *pubbuf = nullptr;
    bool ok = tsrn_ec_group_todata_parsed(group, nullptr, &domain, tsrn_ec_key_get_libctx(key),
                                          tsrn_ec_key_get0_propq(key), bn.ctx, &genbuf) != 0;
    ok = ok && pub_todata(key, nullptr, s[get_slot("pub")], bn.ctx, &pubbuf) &&
         public_coordinates(key, s, bn.ctx) && priv_todata(key, nullptr, s[get_slot("priv")]);
    if (ok && !sm2)
        ok = other_todata(key, nullptr, s[get_slot("group-check")], s[get_slot("include-public")], nullptr);
    TSRN_free(genbuf);
    TSRN_free(pubbuf);
    return ok ? 1 : 0;
}

int ec_get_params(void *keydata, TSRN_PARAM params[])
{
    const auto *key = static_cast<const EC_KEY *>(keydata);
    if (key == nullptr)
        return 0;
    return common_get_params(key, params, false);
}

int sm2_get_params(void *keydata, TSRN_PARAM params[])
{
    const auto *key = static_cast<const EC_KEY *>(keydata);
    if (key == nullptr)
        return 0;
    return common_get_params(key, params, true);
}

const TSRN_PARAM ec_gettable[] = {p_int("bits"),
                                  p_int("field-degree"),
                                  p_int("security-bits"),
                                  p_int("max-size"),
                                  p_int("security-category"),
                                  p_utf8("default-digest"),
                                  p_octets("encoded-pub-key"),
                                  p_uint("qx"),
                                  p_uint("qy"),
                                  EC_DOMAIN_TYPES,
                                  p_int("m"),
                                  p_utf8("basis-type"),
                                  p_int("tp"),
                                  p_int("k1"),
                                  p_int("k2"),
                                  p_int("k3"),
                                  p_octets("pub"),
                                  p_uint("priv"),
                                  EC_OTHER_TYPES,
                                  p_end()};
const TSRN_PARAM sm2_gettable[] = {p_int("bits"),
                                   p_int("field-degree"),
                                   p_int("security-bits"),
                                   p_int("max-size"),
                                   p_utf8("default-digest"),
                                   p_octets("encoded-pub-key"),
                                   EC_DOMAIN_TYPES,
                                   p_octets("pub"),
                                   p_uint("priv"),
                                   p_uint("qx"),
                                   p_uint("qy"),
                                   p_end()};

const TSRN_PARAM *ec_gettable_params(void *)
{
    return ec_gettable;
}

const TSRN_PARAM *sm2_gettable_params(void *)
{
    return sm2_gettable;
}

// ---- set_params ----

const char *const kSetKeys[] = {"use-cofactor-flag", "encoded-pub-key", "encoding",
                                "point-format",      "seed",            "include-public",
                                "group-check"};

int ec_set_params(void *keydata, const TSRN_PARAM params[])
{
    auto *key = static_cast<EC_KEY *>(keydata);
    if (key == nullptr)
        return 0;
    if (params == nullptr || params->key == nullptr)
        return 1;
    const TSRN_PARAM *found[7];
    if (!decode_names(params, kSetKeys, found))
        return 0;
    tsrn_ec_parsed_params parsed{};
    parsed.use_cofactor_flag = const_cast<TSRN_PARAM *>(found[0]);
    parsed.encoding = const_cast<TSRN_PARAM *>(found[2]);
    parsed.point_format = const_cast<TSRN_PARAM *>(found[3]);
    parsed.seed = const_cast<TSRN_PARAM *>(found[4]);
    parsed.include_public = const_cast<TSRN_PARAM *>(found[5]);
    parsed.group_check = const_cast<TSRN_PARAM *>(found[6]);
    if ((parsed.encoding != nullptr || parsed.point_format != nullptr || parsed.seed != nullptr) &&
        (key->group == nullptr || !tsrn_ec_key_own_group(key) ||
         !tsrn_ec_group_set_params_parsed(key->group, &parsed)))
        return 0;
    if (const TSRN_PARAM *p = found[1]; p != nullptr) {
        const void *buf = nullptr;
        size_t len = 0;
        if (p->data_type != TSRN_PARAM_OCTET_STRING ||
            !TSRN_PARAM_get_octet_string_ptr(p, &buf, &len))
            return 0;
        BnCtx bn(tsrn_ec_key_get_libctx(key));
        if (bn.ctx == nullptr ||
            !EC_KEY_oct2key(key, static_cast<const unsigned char *>(buf), len, bn.ctx))
            return 0;
    }
    return tsrn_ec_key_extra_params_fromdata(key, &parsed);
}

const TSRN_PARAM ec_settable[] = {p_int("use-cofactor-flag"), p_octets("encoded-pub-key"),
                                  p_utf8("encoding"),         p_utf8("point-format"),
                                  p_octets("seed"),           p_int("include-public"),
                                  p_utf8("group-check"),      p_end()};

const TSRN_PARAM *ec_settable_params(void *)
{
    return ec_settable;
}

// ---- generation ----

struct EcGenCtx {
    TSRN_LIB_CTX *libctx;
    char *group_name, *encoding, *pt_format, *group_check, *field_type;
    BIGNUM *p, *a, *b, *order, *cofactor;
    unsigned char *gen;
    size_t gen_len;
    unsigned char *seed;
    size_t seed_len;
    int selection;
    int ecdh_mode;
    EC_GROUP *gen_group;
    unsigned char *dhkem_ikm;
    size_t dhkem_ikmlen;
};

enum GenKey {
    kGenGroup,
    kGenCofactorFlag,
    kGenEncoding,
    kGenPointFormat,
    kGenFieldType,
    kGenGroupCheck,
    kGenP,
    kGenA,
    kGenB,
    kGenGenerator,
    kGenOrder,
    kGenCofactor,
    kGenSeed,
    kGenIkm,
    kGenKeys
};

const char *const kEcGenKeys[kGenKeys] = {
    "group", "use-cofactor-flag", "encoding", "point-format", "field-type", "group-check", "p",
    "a",     "b",                 "generator", "order",       "cofactor",   "seed",        "dhkem-ikm"};

bool replace_bytes(unsigned char **slot, size_t *len, const TSRN_PARAM *p, bool secret)
{
    if (p->data_type != TSRN_PARAM_OCTET_STRING)
        return false;
    unsigned char *copy = nullptr;
    if (p->data_bytes != 0) {
        if (p->data == nullptr || (copy = static_cast<unsigned char *>(
                                       TSRN_memdup(p->data, p->data_bytes))) == nullptr)
            return false;
    }
    if (secret)
        secret_free(slot, len);
    else
        TSRN_free(*slot);
    *slot = copy;
    *len = p->data_bytes;
    return true;
}

bool read_bn(BIGNUM **slot, const TSRN_PARAM *p)
{
    return p == nullptr || TSRN_PARAM_get_BN(p, slot);
}

// Applies the decoded generation settings (SM2's decoder leaves the slots
// of use-cofactor-flag, group-check and dhkem-ikm empty).
bool apply_gen(EcGenCtx *g, const TSRN_PARAM *const *d)
{
    if (d[kGenCofactorFlag] != nullptr && !TSRN_PARAM_get_int(d[kGenCofactorFlag], &g->ecdh_mode))
        return false;
    struct {
        int slot;
        char **field;
    } strings[] = {{kGenGroup, &g->group_name},
                   {kGenFieldType, &g->field_type},
                   {kGenEncoding, &g->encoding},
                   {kGenPointFormat, &g->pt_format},
                   {kGenGroupCheck, &g->group_check}};
    for (const auto &s : strings)
        if (d[s.slot] != nullptr && !replace_string(s.field, d[s.slot]))
            return false;
    if (!read_bn(&g->p, d[kGenP]) || !read_bn(&g->a, d[kGenA]) || !read_bn(&g->b, d[kGenB]) ||
        !read_bn(&g->order, d[kGenOrder]) || !read_bn(&g->cofactor, d[kGenCofactor]))
        return false;
    if (d[kGenSeed] != nullptr && !replace_bytes(&g->seed, &g->seed_len, d[kGenSeed], false))
        return false;
    if (d[kGenGenerator] != nullptr &&
        !replace_bytes(&g->gen, &g->gen_len, d[kGenGenerator], false))
        return false;
    if (d[kGenIkm] != nullptr && !replace_bytes(&g->dhkem_ikm, &g->dhkem_ikmlen, d[kGenIkm], true))
        return false;
    return true;
}

int gen_set_flavour(void *genctx, const TSRN_PARAM params[], bool sm2)
{
    auto *g = static_cast<EcGenCtx *>(genctx);
    if (g == nullptr)
        return 0;
    const TSRN_PARAM *found[kGenKeys] = {};
    if (sm2) {
        // The SM2 decoder knows neither the cofactor mode, nor the group
        // check, nor DHKEM keying material.
        static const char *const keys[] = {"group", "encoding", "point-format", "field-type",
                                           "p",     "a",        "b",            "generator",
                                           "order", "cofactor", "seed"};
        static const int slots[] = {kGenGroup, kGenEncoding, kGenPointFormat, kGenFieldType,
                                    kGenP,     kGenA,        kGenB,           kGenGenerator,
                                    kGenOrder, kGenCofactor, kGenSeed};
        const TSRN_PARAM *sm2_found[11];
        if (!decode_names(params, keys, sm2_found))
            return 0;
        for (size_t i = 0; i < 11; i++)
            found[slots[i]] = sm2_found[i];
    } else if (!decode_names(params, kEcGenKeys, found)) {
        return 0;
    }
    return apply_gen(g, found) ? 1 : 0;
}

int ec_gen_set_params(void *genctx, const TSRN_PARAM params[])
{
    return gen_set_flavour(genctx, params, false);
}

int sm2_gen_set_params(void *genctx, const TSRN_PARAM params[])
{
    return gen_set_flavour(genctx, params, true);
}

void ec_gen_cleanup(void *genctx)
{
    auto *g = static_cast<EcGenCtx *>(genctx);
    if (g == nullptr)
        return;
    secret_free(&g->dhkem_ikm, &g->dhkem_ikmlen);
    EC_GROUP_free(g->gen_group);
    BN_release(g->p);
    BN_release(g->a);
    BN_release(g->b);
    BN_release(g->order);
    BN_release(g->cofactor);
    TSRN_free(g->group_name);
    TSRN_free(g->field_type);
    TSRN_free(g->pt_format);
    TSRN_free(g->encoding);
    TSRN_free(g->seed);
    TSRN_free(g->gen);
    TSRN_free(g->group_check);
    TSRN_free(g);
}

void *gen_init_flavour(void *provctx, int selection, const TSRN_PARAM params[], bool sm2)
{
    if (!tsrn_prov_is_running() || (selection & kPossible) == 0)
        return nullptr;
    auto *g = static_cast<EcGenCtx *>(TSRN_zalloc(sizeof(EcGenCtx)));
    if (g == nullptr)
        return nullptr;
    g->libctx = libctx_of(provctx);
    g->selection = selection;
    g->ecdh_mode = 0;
    if (!gen_set_flavour(g, params, sm2)) {
        ec_gen_cleanup(g);
        return nullptr;
    }
    if (sm2 && g->group_name == nullptr &&
        (g->group_name = TSRN_strdup("sm2")) == nullptr) {
        ec_gen_cleanup(g);
        return nullptr;
    }
    return g;
}

void *ec_gen_init(void *provctx, int selection, const TSRN_PARAM params[])
{
    return gen_init_flavour(provctx, selection, params, false);
}

void *sm2_gen_init(void *provctx, int selection, const TSRN_PARAM params[])
{
    return gen_init_flavour(provctx, selection, params, true);
}

// Replaces the group to generate on with a copy of the template's.
int ec_gen_set_group(EcGenCtx *g, const EC_GROUP *group)
{
    EC_GROUP *copy = EC_GROUP_dup(group);
    if (copy == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_INVALID_CURVE);
        return 0;
    }
    EC_GROUP_free(g->gen_group);
    g->gen_group = copy;
    return 1;
}

int ec_gen_set_template(void *genctx, void *templ)
{
    auto *g = static_cast<EcGenCtx *>(genctx);
    const auto *key = static_cast<const EC_KEY *>(templ);
    if (!tsrn_prov_is_running() || g == nullptr || key == nullptr ||
        EC_KEY_get0_group(key) == nullptr)
        return 0;
    return ec_gen_set_group(g, EC_KEY_get0_group(key));
}

// The group described by the context's settings.
EC_GROUP *group_from_settings(const EcGenCtx *g)
{
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    if (bld == nullptr)
        return nullptr;
    bool ok = true;
    auto push_str = [&](const char *key, const char *v) {
        ok = ok && (v == nullptr || TSRN_PARAM_BLD_push_utf8_string(bld, key, v, 0));
    };
    push_str("encoding", g->encoding);
    push_str("point-format", g->pt_format);
    if (g->group_name != nullptr) {
        push_str("group", g->group_name);
    } else {
        ok = ok && g->field_type != nullptr && g->p != nullptr && g->a != nullptr &&
             g->b != nullptr && g->order != nullptr && g->gen != nullptr;
        push_str("field-type", g->field_type);
        ok = ok && TSRN_PARAM_BLD_push_BN(bld, "p", g->p) &&
             TSRN_PARAM_BLD_push_BN(bld, "a", g->a) && TSRN_PARAM_BLD_push_BN(bld, "b", g->b) &&
             TSRN_PARAM_BLD_push_BN(bld, "order", g->order);
        ok = ok && (g->cofactor == nullptr || TSRN_PARAM_BLD_push_BN(bld, "cofactor", g->cofactor));
        ok = ok && (g->seed == nullptr ||
                    TSRN_PARAM_BLD_push_octet_string(bld, "seed", g->seed, g->seed_len));
        ok = ok && TSRN_PARAM_BLD_push_octet_string(bld, "generator", g->gen, g->gen_len);
    }
    TSRN_PARAM *params = ok ? TSRN_PARAM_BLD_to_param(bld) : nullptr;
    TSRN_PARAM_BLD_free(bld);
    EC_GROUP *group =
        params == nullptr ? nullptr : tsrn_ec_group_new_from_params(params, g->libctx, nullptr);
    TSRN_PARAM_free(params);
    return group;
}

// The encoding and point form named in the context, applied to the
// template's group.
bool apply_names_to_template(const EcGenCtx *g)
{
    if (g->encoding != nullptr) {
        const int v = tsrn_ec_encoding_from_name(g->encoding);
        if (v < 0)
            return false;
        EC_GROUP_set_asn1_flag(g->gen_group, v);
    }
    if (g->pt_format != nullptr) {
        const int v = tsrn_ec_point_form_from_name(g->pt_format);
        if (v < 0)
            return false;
        EC_GROUP_set_point_conversion_form(g->gen_group, v);
    }
    return true;
}

int ec_gen_assign_group(const EcGenCtx *g, EC_KEY *key)
{
    if (g->gen_group == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_NO_PARAMETERS_SET);
        return 0;
    }
    return EC_KEY_set_group(key, g->gen_group);
}

void *gen_flavour(void *genctx, bool sm2)
{
    auto *g = static_cast<EcGenCtx *>(genctx);
    if (!tsrn_prov_is_running() || g == nullptr)
        return nullptr;
    EC_KEY *key = EC_KEY_new_ex(g->libctx, nullptr);
    if (key == nullptr)
        return nullptr;
    bool ok = true;
    if (g->gen_group != nullptr)
        ok = apply_names_to_template(g);
    else if (g->group_name != nullptr || g->field_type != nullptr || g->p != nullptr ||
             g->gen != nullptr)
        ok = (g->gen_group = group_from_settings(g)) != nullptr;
    ok = ok && ec_gen_assign_group(g, key);
    if (ok && has_keypair(g->selection)) {
        EC_GROUP_set_point_conversion_form(key->group, EC_FORM_UNCOMPRESSED);
        if (!sm2 && g->dhkem_ikm != nullptr && g->dhkem_ikmlen != 0)
            ok = tsrn_ec_generate_key_dhkem(key, g->dhkem_ikm, g->dhkem_ikmlen) == 1;
        else
            ok = EC_KEY_generate_key(key) == 1;
    }
    if (!sm2) {
        if (ok && g->ecdh_mode != -1)
            ok = tsrn_ec_key_set_cofactor_mode(key, g->ecdh_mode) == 1;
        if (ok && g->group_check != nullptr)
            ok = tsrn_ec_key_set_group_check_by_name(key, g->group_check) == 1;
    }
    if (!ok) {
        EC_KEY_free(key);
        return nullptr;
    }
    return key;
}

void *ec_gen(void *genctx, TSRN_CALLBACK *, void *)
{
    return gen_flavour(genctx, false);
}

void *sm2_gen(void *genctx, TSRN_CALLBACK *, void *)
{
    return gen_flavour(genctx, true);
}

int ec_gen_get_params(void *genctx, TSRN_PARAM *)
{
    return genctx != nullptr ? 1 : 0;
}

const TSRN_PARAM ec_gen_gettable[] = {p_end()};

const TSRN_PARAM *ec_gen_gettable_params(void *, void *)
{
    return ec_gen_gettable;
}

#define EC_GEN_COMMON_TYPES                                                                        \
    p_utf8("group"), p_utf8("encoding"), p_utf8("point-format"), p_utf8("field-type"),             \
        p_uint("p"), p_uint("a"), p_uint("b"), p_octets("generator"), p_uint("order"),             \
        p_uint("cofactor"), p_octets("seed")

const TSRN_PARAM ec_gen_settable[] = {p_utf8("group"),
                                      p_int("use-cofactor-flag"),
                                      p_utf8("encoding"),
                                      p_utf8("point-format"),
                                      p_utf8("field-type"),
                                      p_utf8("group-check"),
                                      p_uint("p"),
                                      p_uint("a"),
                                      p_uint("b"),
                                      p_octets("generator"),
                                      p_uint("order"),
                                      p_uint("cofactor"),
                                      p_octets("seed"),
                                      p_octets("dhkem-ikm"),
                                      p_end()};
const TSRN_PARAM sm2_gen_settable[] = {EC_GEN_COMMON_TYPES, p_end()};

const TSRN_PARAM *ec_gen_settable_params(void *, void *)
{
    return ec_gen_settable;
}

const TSRN_PARAM *sm2_gen_settable_params(void *, void *)
{
    return sm2_gen_settable;
}

template <const Flavour &F> const char *query_operation_name(int operation_id)
{
    if (operation_id == TSRN_OP_KEYEXCH)
        return F.exch_name;
    if (operation_id == TSRN_OP_SIGNATURE)
        return F.sig_name;
    return nullptr;
}

}  // namespace

#define EC_SHARED_FUNCTIONS                                                                        \
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SET_TEMPLATE, ec_gen_set_template),                           \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_CLEANUP, ec_gen_cleanup),                                 \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_FREE, ec_freedata),                                           \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_SET_PARAMS, ec_set_params),                                   \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_SETTABLE_PARAMS, ec_settable_params),                         \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_HAS, ec_has), TSRN_KM_FN(TSRN_FUNC_KEYMGMT_MATCH, ec_match),  \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT_TYPES, ec_types),                                      \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT, ec_export),                                           \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_EXPORT_TYPES, ec_types),                                      \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_DUP, ec_dup)

#define SM2_FUNCTIONS(flavour)                                                                     \
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW, sm2_newdata),                                                \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_INIT, sm2_gen_init),                                      \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SET_PARAMS, sm2_gen_set_params),                          \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS, sm2_gen_settable_params),                \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN, sm2_gen), TSRN_KM_FN(TSRN_FUNC_KEYMGMT_LOAD, sm2_load),  \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GET_PARAMS, sm2_get_params),                                  \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GETTABLE_PARAMS, sm2_gettable_params),                        \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_VALIDATE, sm2_validate),                                      \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT, sm2_import),                                          \
        TSRN_KM_FN(TSRN_FUNC_KEYMGMT_QUERY_OPERATION_NAME, query_operation_name<flavour>),         \
        EC_SHARED_FUNCTIONS, { 0, nullptr }

extern const TSRN_DISPATCH_ENTRY tsrn_ec_keymgmt_functions[] = {
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW, ec_newdata),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_NEW_EX, ec_newdata_ex),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_INIT, ec_gen_init),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SET_PARAMS, ec_gen_set_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_SETTABLE_PARAMS, ec_gen_settable_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_GET_PARAMS, ec_gen_get_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN_GETTABLE_PARAMS, ec_gen_gettable_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GEN, ec_gen),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_LOAD, ec_load),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GET_PARAMS, ec_get_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_GETTABLE_PARAMS, ec_gettable_params),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_VALIDATE, ec_validate),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_IMPORT, ec_import),
    TSRN_KM_FN(TSRN_FUNC_KEYMGMT_QUERY_OPERATION_NAME, query_operation_name<kEc>),
    EC_SHARED_FUNCTIONS,
    {0, nullptr},
};

extern const TSRN_DISPATCH_ENTRY tsrn_sm2_keymgmt_functions[] = {SM2_FUNCTIONS(kSm2)};
extern const TSRN_DISPATCH_ENTRY tsrn_curve_sm2_keymgmt_functions[] = {SM2_FUNCTIONS(kCurveSm2)};
