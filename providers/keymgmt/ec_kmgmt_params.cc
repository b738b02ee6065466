// The parameter lists of the elliptic-curve key managers: decoding of
// import, export and set requests, the import/export type lists, and the
// get and set parameters.
#include "ec_kmgmt_local.h"
#include "tessarn/core_names.h"

namespace tsrn_ec_km {

// ---- parameter decoding ----

// The blocks of the import/export lists; a decoder knows the keys of the
// blocks it is given. "point-format" may repeat: its first entry counts.
enum Block { kBlockPriv = 1, kBlockPub = 2, kBlockDomain = 4, kBlockOther = 8 };

// Ties a key to the record member it fills and to its block. The member pointer lets decode_list
// fill any field of the record in one loop.
struct SlotKey {
    const char *key;
    TSRN_PARAM *tsrn_ec_parsed_params::*member;
    int block;
};

// The one table behind all fifteen import/export decoders. A key added here also belongs in the
// EC_*_TYPES macro of its block, or the advertised lists and the decoder drift apart.
constexpr SlotKey kSlotKeys[] = {
    {TSRN_PKEY_PARAM_PRIV, &tsrn_ec_parsed_params::priv, kBlockPriv},
    {TSRN_PKEY_PARAM_PUB, &tsrn_ec_parsed_params::pub, kBlockPub},
    {TSRN_PKEY_PARAM_GROUP, &tsrn_ec_parsed_params::group, kBlockDomain},
    {TSRN_PKEY_PARAM_ENCODING, &tsrn_ec_parsed_params::encoding, kBlockDomain},
    {TSRN_PKEY_PARAM_POINT_FORMAT, &tsrn_ec_parsed_params::point_format, kBlockDomain},
    {TSRN_PKEY_PARAM_FIELD_TYPE, &tsrn_ec_parsed_params::field_type, kBlockDomain},
    {TSRN_PKEY_PARAM_P, &tsrn_ec_parsed_params::p, kBlockDomain},
    {TSRN_PKEY_PARAM_A, &tsrn_ec_parsed_params::a, kBlockDomain},
    {TSRN_PKEY_PARAM_B, &tsrn_ec_parsed_params::b, kBlockDomain},
    {TSRN_PKEY_PARAM_GENERATOR, &tsrn_ec_parsed_params::generator, kBlockDomain},
    {TSRN_PKEY_PARAM_ORDER, &tsrn_ec_parsed_params::order, kBlockDomain},
    {TSRN_PKEY_PARAM_COFACTOR, &tsrn_ec_parsed_params::cofactor, kBlockDomain},
    {TSRN_PKEY_PARAM_SEED, &tsrn_ec_parsed_params::seed, kBlockDomain},
    {TSRN_PKEY_PARAM_DECODED_FROM_EXPLICIT, &tsrn_ec_parsed_params::decoded_from_explicit,
     kBlockDomain},
    {TSRN_PKEY_PARAM_USE_COFACTOR_FLAG, &tsrn_ec_parsed_params::use_cofactor_flag, kBlockOther},
    {TSRN_PKEY_PARAM_INCLUDE_PUBLIC, &tsrn_ec_parsed_params::include_public, kBlockOther},
    {TSRN_PKEY_PARAM_GROUP_CHECK, &tsrn_ec_parsed_params::group_check, kBlockOther},
};

// Walks params once, filling the slots of the keys that names lists (a key
// not in names is ignored) and refusing a repeat of any of them but
// "point-format". A null array decodes to empty slots.
bool decode_names(const TSRN_PARAM *params, const char *const *names, size_t n,
                  const TSRN_PARAM **found)
{
    return tsrn_prov::read_named(params, names, n, found, TSRN_PKEY_PARAM_POINT_FORMAT);
}

// The record of the import/export list number list (1 to 15).
bool decode_list(const TSRN_PARAM *params, int list, tsrn_ec_parsed_params *out)
{
    // Room for the whole table, which list 15 needs; smaller lists use just the first m entries of
    // both arrays.
    constexpr size_t n = sizeof(kSlotKeys) / sizeof(kSlotKeys[0]);
    const char *names[n];
    const TSRN_PARAM *found[n];
    size_t m = 0;
    // A row is taken when its block bit is set in list. List 5, for example, is 1 + 4: the private
    // key and the twelve domain keys, so m ends at 13.
    for (const SlotKey &s : kSlotKeys)
        if ((s.block & list) != 0)
            names[m++] = s.key;
    // The record is reset only after this succeeds, so a refused request leaves *out untouched.
    // After the reset, members of blocks outside list are null.
    if (!decode_names(params, names, m, found))
        return false;
    *out = tsrn_ec_parsed_params{};
    // Only the key texts were collected above, so each is matched back to its row by comparison.
    // This relies on a key standing in the table once. The const is cast away because the record's
    // members are plain pointers; entries of a const request must still not be written through
    // them.
    for (size_t i = 0; i < m; i++)
        for (const SlotKey &s : kSlotKeys)
            if (std::strcmp(s.key, names[i]) == 0)
                out->*s.member = const_cast<TSRN_PARAM *>(found[i]);
    return true;
}

// ---- the import/export type lists ----

#define EC_PRIV_TYPES p_uint(TSRN_PKEY_PARAM_PRIV)
// Like its neighbours, this macro holds entries without a terminator so that blocks can be joined;
// the arrays add p_end().
#define EC_PUB_TYPES p_octets(TSRN_PKEY_PARAM_PUB)
// Keep this in step with the kBlockDomain rows of kSlotKeys. The get lists below reuse it, so a
// key added here is also advertised as gettable by both EC and SM2.
#define EC_DOMAIN_TYPES                                                                            \
    p_utf8(TSRN_PKEY_PARAM_GROUP), p_utf8(TSRN_PKEY_PARAM_ENCODING),                               \
        p_utf8(TSRN_PKEY_PARAM_POINT_FORMAT), p_utf8(TSRN_PKEY_PARAM_FIELD_TYPE),                  \
        p_uint(TSRN_PKEY_PARAM_P), p_uint(TSRN_PKEY_PARAM_A), p_uint(TSRN_PKEY_PARAM_B),           \
        p_octets(TSRN_PKEY_PARAM_GENERATOR), p_uint(TSRN_PKEY_PARAM_ORDER),                        \
        p_uint(TSRN_PKEY_PARAM_COFACTOR), p_octets(TSRN_PKEY_PARAM_SEED),                          \
        p_int(TSRN_PKEY_PARAM_DECODED_FROM_EXPLICIT)
// Also part of the EC get list, but not of the SM2 one.
#define EC_OTHER_TYPES                                                                             \
    p_int(TSRN_PKEY_PARAM_USE_COFACTOR_FLAG), p_int(TSRN_PKEY_PARAM_INCLUDE_PUBLIC),               \
        p_utf8(TSRN_PKEY_PARAM_GROUP_CHECK)

// The number in each array's name is the sum of its Block bits: ec_types_6 is 2 + 4, public key
// and domain, and ec_types_13 is 1 + 4 + 8, private key, domain and other.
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

// Indexed by that same sum. Entry 0 is null because a selection without any block has no list.
const TSRN_PARAM *const kTypeLists[16] = {
    nullptr,     ec_types_1,  ec_types_2,  ec_types_3,  ec_types_4,  ec_types_5,
    ec_types_6,  ec_types_7,  ec_types_8,  ec_types_9,  ec_types_10, ec_types_11,
    ec_types_12, ec_types_13, ec_types_14, ec_types_15};

// The low three bits of selection are used as they stand, and the kOther bit, wherever it lies,
// becomes 8. The low part is at most 7, so the sum stays within 0 to 15. Low bits 5 together with
// kOther give 13.
int list_of(int selection)
{
    return ((selection & kOther) != 0 ? 8 : 0) + (selection & 0x07);
}

// The index cannot leave the 16 entries, whatever selection holds, but the result may be null and
// callers have to allow for that.
const TSRN_PARAM *ec_types(int selection)
{
    return kTypeLists[list_of(selection)];
}

// ---- get_params ----

// The keys of the get requests, in list order.
constexpr const char *kEcGetKeys[] = {TSRN_PKEY_PARAM_BITS,
                                      TSRN_PKEY_PARAM_FIELD_DEGREE,
                                      TSRN_PKEY_PARAM_SECURITY_BITS,
                                      TSRN_PKEY_PARAM_MAX_SIZE,
                                      TSRN_PKEY_PARAM_SECURITY_CATEGORY,
                                      TSRN_PKEY_PARAM_DEFAULT_DIGEST,
                                      TSRN_PKEY_PARAM_ENCODED_PUB_KEY,
                                      TSRN_PKEY_PARAM_QX,
                                      TSRN_PKEY_PARAM_QY,
                                      TSRN_PKEY_PARAM_GROUP,
                                      TSRN_PKEY_PARAM_ENCODING,
                                      TSRN_PKEY_PARAM_POINT_FORMAT,
                                      TSRN_PKEY_PARAM_FIELD_TYPE,
                                      TSRN_PKEY_PARAM_P,
                                      TSRN_PKEY_PARAM_A,
                                      TSRN_PKEY_PARAM_B,
                                      TSRN_PKEY_PARAM_GENERATOR,
                                      TSRN_PKEY_PARAM_ORDER,
                                      TSRN_PKEY_PARAM_COFACTOR,
                                      TSRN_PKEY_PARAM_SEED,
                                      TSRN_PKEY_PARAM_DECODED_FROM_EXPLICIT,
                                      TSRN_PKEY_PARAM_M,
                                      TSRN_PKEY_PARAM_BASIS_TYPE,
                                      TSRN_PKEY_PARAM_TP,
                                      TSRN_PKEY_PARAM_K1,
                                      TSRN_PKEY_PARAM_K2,
                                      TSRN_PKEY_PARAM_K3,
                                      TSRN_PKEY_PARAM_PUB,
                                      TSRN_PKEY_PARAM_PRIV,
                                      TSRN_PKEY_PARAM_USE_COFACTOR_FLAG,
                                      TSRN_PKEY_PARAM_INCLUDE_PUBLIC,
                                      TSRN_PKEY_PARAM_GROUP_CHECK};
// A subset of the EC keys in its own order. The security category, the binary-field keys, the
// cofactor flag, include-public and the group check are missing, so an SM2 request for them is
// ignored and not refused.
constexpr const char *kSm2GetKeys[] = {TSRN_PKEY_PARAM_BITS,
                                       TSRN_PKEY_PARAM_FIELD_DEGREE,
                                       TSRN_PKEY_PARAM_SECURITY_BITS,
                                       TSRN_PKEY_PARAM_MAX_SIZE,
                                       TSRN_PKEY_PARAM_DEFAULT_DIGEST,
                                       TSRN_PKEY_PARAM_ENCODED_PUB_KEY,
                                       TSRN_PKEY_PARAM_GROUP,
                                       TSRN_PKEY_PARAM_ENCODING,
                                       TSRN_PKEY_PARAM_POINT_FORMAT,
                                       TSRN_PKEY_PARAM_FIELD_TYPE,
                                       TSRN_PKEY_PARAM_P,
                                       TSRN_PKEY_PARAM_A,
                                       TSRN_PKEY_PARAM_B,
                                       TSRN_PKEY_PARAM_GENERATOR,
                                       TSRN_PKEY_PARAM_ORDER,
                                       TSRN_PKEY_PARAM_COFACTOR,
                                       TSRN_PKEY_PARAM_SEED,
                                       TSRN_PKEY_PARAM_DECODED_FROM_EXPLICIT,
                                       TSRN_PKEY_PARAM_PUB,
                                       TSRN_PKEY_PARAM_PRIV,
                                       TSRN_PKEY_PARAM_QX,
                                       TSRN_PKEY_PARAM_QY};

// 32 EC keys and 22 SM2 keys as the lists stand. kMaxGetKeys also doubles as the "not found"
// value, being one past the last slot.
constexpr size_t kMaxGetKeys = sizeof(kEcGetKeys) / sizeof(kEcGetKeys[0]);
constexpr size_t kSm2GetCount = sizeof(kSm2GetKeys) / sizeof(kSm2GetKeys[0]);

// String equality that works in constant expressions. The loop stops at the first difference or at
// the end of a, and the last comparison holds only if both strings ended there: "ab" against "abc"
// compares the terminator with 'c' and gives false.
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
    // A linear search is enough, since the calls in this code are evaluated while compiling.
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
    // at[i] is the EC slot of kSm2GetKeys[i]. The default digest, for example, is entry 4 in the
    // SM2 list and slot 5 in the EC list, while the x coordinate is entry 20 there and slot 7
    // here.
    size_t at[kSm2GetCount];
};
constexpr Sm2Slots sm2_slots()
{
    Sm2Slots out{};
    // slot_of is used because a consteval get_slot cannot take an argument that depends on the
    // loop variable. An unknown key therefore yields kMaxGetKeys here and has to be caught
    // separately, by sm2_keys_known.
    for (size_t i = 0; i < kSm2GetCount; i++)
        out.at[i] = slot_of(kSm2GetKeys[i]);
    return out;
}
// Being constexpr, the map is finished at compile time, which is what allows the static_assert
// below to inspect it.
constexpr Sm2Slots kSm2Slots = sm2_slots();

// Guards the index used in common_get_params: an SM2 key missing from the EC list would carry slot
// 32 and be stored past the end of GetSlots::at.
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

    // The decoder hands entries back as const, but a get request has to be answered by writing
    // into them. Dropping const is legitimate because common_get_params receives the request as a
    // non-const array.
    TSRN_PARAM *operator[](size_t slot) const { return const_cast<TSRN_PARAM *>(at[slot]); }
};

// A key that was not asked for counts as done, so callers can chain these calls and treat false as
// a real failure.
bool set_int_if(TSRN_PARAM *p, int v)
{
    return p == nullptr || TSRN_PARAM_set_int(p, v);
}

// "encoded-pub-key": the public point uncompressed; a null buffer asks for
// the size.
bool encoded_pub_key(const EC_KEY *key, TSRN_PARAM *p, BN_CTX *ctx)
{
    const EC_POINT *pub = EC_KEY_get0_public_key(key);
    // Asking for the encoded point of a key without one is an error, whereas public_coordinates
    // leaves its entries unset in the same case.
    if (pub == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY);
        return false;
    }
    // The type is tested here because the bytes go straight into p->data and not through a
    // TSRN_PARAM setter.
    if (p->data_type != TSRN_PARAM_OCTET_STRING)
        return false;
    const EC_GROUP *group = EC_KEY_get0_group(key);
    // A first pass without a buffer measures the encoding, and 0 means failure. An uncompressed
    // point is one lead byte and two coordinates, so a 256-bit field needs 1 + 2 * 32 = 65 bytes.
    const size_t need =
        EC_POINT_point2oct(group, pub, EC_FORM_UNCOMPRESSED, nullptr, 0, ctx);
    if (need == 0)
        return false;
    // Stored before the buffer is looked at, so the caller learns the size both from a null
    // buffer, which succeeds, and from a short one, which fails.
    p->return_size = need;
    if (p->data == nullptr)
        return true;
    if (p->data_bytes < need)
        return false;
    // The second pass must write exactly the measured size; anything else, including 0, is a
    // failure.
    return EC_POINT_point2oct(group, pub, EC_FORM_UNCOMPRESSED,
                              static_cast<unsigned char *>(p->data), p->data_bytes, ctx) == need;
}

// Answers the keys that exist only for binary fields. For any other field it succeeds at once and
// leaves those entries unset.
bool binary_field_params(const EC_GROUP *group, const GetSlots &s)
{
    if (EC_GROUP_get_field_type(group) != EC_FIELD_TYPE_BINARY)
        return true;
    // For a binary field the degree is m, the same number that is returned as the field degree.
    if (!set_int_if(s[get_slot(TSRN_PKEY_PARAM_M)], EC_GROUP_get_degree(group)))
        return false;
    const int basis = EC_GROUP_get_basis_type(group);
    // The reduction polynomial is x^m + x^k + 1, so one exponent describes it. The K1 to K3
    // entries are left unset.
    if (basis == EC_BASIS_TRINOMIAL) {
        unsigned int k = 0;
        if (!EC_GROUP_get_trinomial_basis(group, &k))
            return false;
        return (s[get_slot(TSRN_PKEY_PARAM_BASIS_TYPE)] == nullptr ||
                TSRN_PARAM_set_utf8_string(s[get_slot(TSRN_PKEY_PARAM_BASIS_TYPE)], "tpBasis")) &&
               set_int_if(s[get_slot(TSRN_PKEY_PARAM_TP)], (int)k);
    }
    // Here the polynomial has three middle exponents, which go to K1, K2 and K3, and the TP entry
    // is left unset.
    if (basis == EC_BASIS_PENTANOMIAL) {
        unsigned int k1 = 0, k2 = 0, k3 = 0;
        if (!EC_GROUP_get_pentanomial_basis(group, &k1, &k2, &k3))
            return false;
        return (s[get_slot(TSRN_PKEY_PARAM_BASIS_TYPE)] == nullptr ||
                TSRN_PARAM_set_utf8_string(s[get_slot(TSRN_PKEY_PARAM_BASIS_TYPE)], "ppBasis")) &&
               set_int_if(s[get_slot(TSRN_PKEY_PARAM_K1)], (int)k1) &&
               set_int_if(s[get_slot(TSRN_PKEY_PARAM_K2)], (int)k2) &&
               set_int_if(s[get_slot(TSRN_PKEY_PARAM_K3)], (int)k3);
    }
    // A binary group with neither basis fails the whole get request, even if no basis key was
    // asked for.
    return false;
}

// Writes the affine coordinates of the public point. Either one may be requested alone, and a key
// without a public point is no error.
bool public_coordinates(const EC_KEY *key, const GetSlots &s, BN_CTX *ctx)
{
    TSRN_PARAM *qx = s[get_slot(TSRN_PKEY_PARAM_QX)], *qy = s[get_slot(TSRN_PKEY_PARAM_QY)];
    const EC_POINT *pub = EC_KEY_get0_public_key(key);
    if ((qx == nullptr && qy == nullptr) || pub == nullptr)
        return true;
    // x and y live in this frame of ctx. The outcome is gathered in ok instead of returning early,
    // so that the frame is closed on failure too.
    BN_CTX_start(ctx);
    BIGNUM *x = BN_CTX_get(ctx);
    BIGNUM *y = BN_CTX_get(ctx);
    // Testing y alone relies on BN_CTX_get continuing to fail once it has failed, so a null x
    // implies a null y.
    const bool ok = y != nullptr &&
                    EC_POINT_get_affine_coordinates(EC_KEY_get0_group(key), pub, x, y, ctx) &&
                    (qx == nullptr || TSRN_PARAM_set_BN(qx, x)) &&
                    (qy == nullptr || TSRN_PARAM_set_BN(qy, y));
    BN_CTX_close_frame(ctx);
    return ok;
}

// Serves both flavours. The request is decoded once into EC slots, then each group of keys is
// answered from there. The first failure ends the call with 0, and entries written before it keep
// their values.
int common_get_params(const EC_KEY *key, TSRN_PARAM params[], bool sm2)
{
    const EC_GROUP *group = EC_KEY_get0_group(key);
    if (group == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_NO_PARAMETERS_SET);
        return 0;
    }
    // Zeroed so that EC slots without an SM2 counterpart read as "not asked for" after the SM2
    // decoding.
    GetSlots s{};
    if (sm2) {
        const TSRN_PARAM *found[kSm2GetCount];
        if (!decode_names(params, kSm2GetKeys, kSm2GetCount, found))
            return 0;
        // Moves each entry from its place in the SM2 list to its EC slot, so the code below can
        // use one numbering for both.
        for (size_t i = 0; i < kSm2GetCount; i++)
            s.at[kSm2Slots.at[i]] = found[i];
    } else if (!decode_names(params, kEcGetKeys, kMaxGetKeys, s.at)) {
        return 0;
    }
    // Created in the key's own library context and shared by the calls below; it is released on
    // every return from here on.
    BnCtx bn(tsrn_ec_key_get_libctx(key));
    if (bn.ctx == nullptr)
        return 0;
    TSRN_PARAM *p;
    if (!set_int_if(s[get_slot(TSRN_PKEY_PARAM_MAX_SIZE)], ECDSA_size(key)) ||
        !set_int_if(s[get_slot(TSRN_PKEY_PARAM_BITS)], EC_GROUP_order_bits(group)) ||
        !set_int_if(s[get_slot(TSRN_PKEY_PARAM_FIELD_DEGREE)], EC_GROUP_get_degree(group)) ||
        !set_int_if(s[get_slot(TSRN_PKEY_PARAM_SECURITY_BITS)], tsrn_ec_group_security_bits(group)))
        return 0;
    // The category reported for an EC key is 0. SM2 has no such key, so its slot would be null in
    // any case.
    if (!sm2 && !set_int_if(s[get_slot(TSRN_PKEY_PARAM_SECURITY_CATEGORY)], 0))
        return 0;
    // The result has three states: negative is a failure to find out, and only 0 or a positive
    // value is passed on.
    if ((p = s[get_slot(TSRN_PKEY_PARAM_DECODED_FROM_EXPLICIT)]) != nullptr) {
        const int explicit_params = tsrn_ec_key_decoded_from_explicit_params(key);
        if (explicit_params < 0 || !TSRN_PARAM_set_int(p, explicit_params))
            return 0;
    }
    // The one answer whose value, and not merely its presence, depends on the flavour.
    if ((p = s[get_slot(TSRN_PKEY_PARAM_DEFAULT_DIGEST)]) != nullptr &&
        !TSRN_PARAM_set_utf8_string(p, sm2 ? "SM3" : "SHA256"))
        return 0;
    if (!sm2 && !set_int_if(s[get_slot(TSRN_PKEY_PARAM_USE_COFACTOR_FLAG)],
                            (EC_KEY_get_flags(key) & EC_KEY_FLAG_COFACTOR_ECDH) != 0 ? 1 : 0))
        return 0;
    if ((p = s[get_slot(TSRN_PKEY_PARAM_ENCODED_PUB_KEY)]) != nullptr &&
        !encoded_pub_key(key, p, bn.ctx))
        return 0;
    if (!binary_field_params(group, s))
        return 0;
    // Repackages the domain slots as the record that tsrn_ec_group_todata_parsed takes. The
    // members stay null for keys that were not requested.
    tsrn_ec_parsed_params domain{};
    domain.group = s[get_slot(TSRN_PKEY_PARAM_GROUP)];
    domain.encoding = s[get_slot(TSRN_PKEY_PARAM_ENCODING)];
    domain.point_format = s[get_slot(TSRN_PKEY_PARAM_POINT_FORMAT)];
    domain.field_type = s[get_slot(TSRN_PKEY_PARAM_FIELD_TYPE)];
    domain.p = s[get_slot(TSRN_PKEY_PARAM_P)];
    domain.a = s[get_slot(TSRN_PKEY_PARAM_A)];
    domain.b = s[get_slot(TSRN_PKEY_PARAM_B)];
    domain.generator = s[get_slot(TSRN_PKEY_PARAM_GENERATOR)];
    domain.order = s[get_slot(TSRN_PKEY_PARAM_ORDER)];
    domain.cofactor = s[get_slot(TSRN_PKEY_PARAM_COFACTOR)];
    domain.seed = s[get_slot(TSRN_PKEY_PARAM_SEED)];
    domain.decoded_from_explicit = s[get_slot(TSRN_PKEY_PARAM_DECODED_FROM_EXPLICIT)];
    // The calls below receive the addresses of these pointers for buffers they may need. Both
    // start null and are freed at the end, so a call that stops early leaves nothing undefined to
    // free.
    unsigned char *genbuf = nullptr, *pubbuf = nullptr;
    // The null second argument stands where a parameter builder would go; a get request fills the
    // caller's own entries. The same holds for the todata calls that follow.
    bool ok = tsrn_ec_group_todata_parsed(group, nullptr, &domain, tsrn_ec_key_get_libctx(key),
                                          tsrn_ec_key_get0_propq(key), bn.ctx, &genbuf) != 0;
    // From here failures are collected in ok, not returned, because genbuf and pubbuf still have
    // to be freed.
    ok = ok && pub_todata(key, nullptr, s[get_slot(TSRN_PKEY_PARAM_PUB)], bn.ctx, &pubbuf) &&
         public_coordinates(key, s, bn.ctx) &&
         priv_todata(key, nullptr, s[get_slot(TSRN_PKEY_PARAM_PRIV)]);
    // The cofactor argument is null because the cofactor flag was already answered above from the
    // key's flags.
    if (ok && !sm2)
        ok = other_todata(key, nullptr, s[get_slot(TSRN_PKEY_PARAM_GROUP_CHECK)],
                          s[get_slot(TSRN_PKEY_PARAM_INCLUDE_PUBLIC)], nullptr);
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

// What an EC key advertises as readable. It must name the same keys as kEcGetKeys, though the
// order may differ, because the slots come from that list and not from this one.
const TSRN_PARAM ec_gettable[] = {p_int(TSRN_PKEY_PARAM_BITS),
                                  p_int(TSRN_PKEY_PARAM_FIELD_DEGREE),
                                  p_int(TSRN_PKEY_PARAM_SECURITY_BITS),
                                  p_int(TSRN_PKEY_PARAM_MAX_SIZE),
                                  p_int(TSRN_PKEY_PARAM_SECURITY_CATEGORY),
                                  p_utf8(TSRN_PKEY_PARAM_DEFAULT_DIGEST),
                                  p_octets(TSRN_PKEY_PARAM_ENCODED_PUB_KEY),
                                  p_uint(TSRN_PKEY_PARAM_QX),
                                  p_uint(TSRN_PKEY_PARAM_QY),
                                  EC_DOMAIN_TYPES,
                                  p_int(TSRN_PKEY_PARAM_M),
                                  p_utf8(TSRN_PKEY_PARAM_BASIS_TYPE),
                                  p_int(TSRN_PKEY_PARAM_TP),
                                  p_int(TSRN_PKEY_PARAM_K1),
                                  p_int(TSRN_PKEY_PARAM_K2),
                                  p_int(TSRN_PKEY_PARAM_K3),
                                  p_octets(TSRN_PKEY_PARAM_PUB),
                                  p_uint(TSRN_PKEY_PARAM_PRIV),
                                  EC_OTHER_TYPES,
                                  p_end()};
// The SM2 counterpart of kSm2GetKeys; the same rule applies to this pair.
const TSRN_PARAM sm2_gettable[] = {p_int(TSRN_PKEY_PARAM_BITS),
                                   p_int(TSRN_PKEY_PARAM_FIELD_DEGREE),
                                   p_int(TSRN_PKEY_PARAM_SECURITY_BITS),
                                   p_int(TSRN_PKEY_PARAM_MAX_SIZE),
                                   p_utf8(TSRN_PKEY_PARAM_DEFAULT_DIGEST),
                                   p_octets(TSRN_PKEY_PARAM_ENCODED_PUB_KEY),
                                   EC_DOMAIN_TYPES,
                                   p_octets(TSRN_PKEY_PARAM_PUB),
                                   p_uint(TSRN_PKEY_PARAM_PRIV),
                                   p_uint(TSRN_PKEY_PARAM_QX),
                                   p_uint(TSRN_PKEY_PARAM_QY),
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

const char *const kSetKeys[] = {TSRN_PKEY_PARAM_USE_COFACTOR_FLAG,
                                TSRN_PKEY_PARAM_ENCODED_PUB_KEY,
                                TSRN_PKEY_PARAM_ENCODING,
                                TSRN_PKEY_PARAM_POINT_FORMAT,
                                TSRN_PKEY_PARAM_SEED,
                                TSRN_PKEY_PARAM_INCLUDE_PUBLIC,
                                TSRN_PKEY_PARAM_GROUP_CHECK};

// Changes an existing key in three steps: group settings, then the public point, then the flags
// and checks. Nothing is undone when a later step fails, so a refused call may have changed the
// group already.
int ec_set_params(void *keydata, const TSRN_PARAM params[])
{
    auto *key = static_cast<EC_KEY *>(keydata);
    if (key == nullptr)
        return 0;
    // An empty request succeeds without touching the key, even one that has no group yet.
    if (params == nullptr || params->key == nullptr)
        return 1;
    // Entries follow kSetKeys by position, so the fixed indices below depend on its order. The
    // length is checked at compile time by decode_names, the order is not.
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
    // The group is touched only if one of its three settings is present. tsrn_ec_key_own_group has
    // to succeed before key->group is written, and a key without a group is refused.
    if ((parsed.encoding != nullptr || parsed.point_format != nullptr || parsed.seed != nullptr) &&
        (key->group == nullptr || !tsrn_ec_key_own_group(key) ||
         !tsrn_ec_group_set_params_parsed(key->group, &parsed)))
        return 0;
    // The encoded public key has no place in the parsed record, so it is handled by itself. It
    // comes after the group settings and before the extra ones.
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
    // Handles the remaining members, such as the cofactor flag, include-public and group check,
    // and its result is the result of the whole call.
    return tsrn_ec_key_extra_params_fromdata(key, &parsed);
}

// Has to advertise the same seven keys as kSetKeys.
const TSRN_PARAM ec_settable[] = {
    p_int(TSRN_PKEY_PARAM_USE_COFACTOR_FLAG), p_octets(TSRN_PKEY_PARAM_ENCODED_PUB_KEY),
    p_utf8(TSRN_PKEY_PARAM_ENCODING),         p_utf8(TSRN_PKEY_PARAM_POINT_FORMAT),
    p_octets(TSRN_PKEY_PARAM_SEED),           p_int(TSRN_PKEY_PARAM_INCLUDE_PUBLIC),
    p_utf8(TSRN_PKEY_PARAM_GROUP_CHECK),      p_end()};

const TSRN_PARAM *ec_settable_params(void *)
{
    return ec_settable;
}

}  // namespace tsrn_ec_km
