// The parameter lists of the elliptic-curve key managers: decoding of
// import, export and set requests, the import/export type lists, and the
// get and set parameters.
#include "ec_kmgmt_local.h"

namespace tsrn_ec_km {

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

}  // namespace tsrn_ec_km
