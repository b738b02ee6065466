// The "EC", "SM2" and "curveSM2" key managers: elliptic-curve keys on named
// or explicit curves. One body of code serves the three; SM2 keys live on
// the SM2 curve, EC keys anywhere else. This file holds the key objects,
// their checks, import and export and the dispatch tables; the parameter
// lists are in ec_kmgmt_params.cc, generation in ec_kmgmt_gen.cc.
#include "ec_kmgmt_local.h"
#include "tessarn/core_names.h"

namespace tsrn_ec_km {

// ---- new, load, free ----

void *ec_newdata(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    // The key starts without a curve, which arrives later, for example through ec_import. An SM2
    // key is given its curve as soon as it is created.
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
    // There are three outcomes. No object, or one from another library context, yields a new empty
    // key; an object without a group or off the named curves yields null; a suitable one is shared
    // by taking a reference.
    if (obj == nullptr)
        return ec_newdata(provctx);
    const EC_GROUP *group = EC_KEY_get0_group(obj);
    if (group == nullptr)
        return nullptr;
    {
        BnCtx bn(tsrn_ec_key_get_libctx(obj));
        // The result is the identifier of the matching named curve, so zero or a negative value
        // means that none was found. The 0 argument accepts any built-in curve, not just the NIST
        // ones.
        if (bn.ctx == nullptr || EC_GROUP_check_named_curve(group, 0, bn.ctx) <= 0)
            return nullptr;
    }
    if (!same_libctx(tsrn_ec_key_get_libctx(obj), provctx))
        return ec_newdata(provctx);
    return EC_KEY_up_ref(obj) ? obj : nullptr;
}

// Gives back one reference, such as the one ec_newdata_ex took on an adopted key.
void ec_freedata(void *keydata)
{
    EC_KEY_free(static_cast<EC_KEY *>(keydata));
}

void *load_flavour(const void *reference, size_t reference_sz, bool sm2)
{
    // The size must be that of a pointer before anything is read, because the next line treats
    // reference as the address of a key pointer.
    if (!tsrn_prov_is_running() || reference == nullptr || reference_sz != sizeof(void *))
        return nullptr;
    const EC_KEY *key = *static_cast<EC_KEY *const *>(reference);
    const EC_GROUP *group = key == nullptr ? nullptr : EC_KEY_get0_group(key);
    // Works in both directions: the EC loader refuses a key on the SM2 curve, and the SM2 loader
    // refuses one on P-256. The test comes before take_reference, so a refused key has not been
    // taken from its holder.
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
    // With no relevant part selected, nothing can be missing, so the answer is yes.
    if ((selection & kPossible) == 0)
        return 1;
    bool ok = true;
    // Every selected part must be present. A key holding just a curve answers 1 for the domain
    // alone but 0 for domain and public key together.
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
    // The two groups are compared only on request, and a key without a curve then never matches,
    // not even another one without.
    if ((selection & kDomain) != 0)
        ok = g1 != nullptr && g2 != nullptr && EC_GROUP_cmp(g1, g2, bn.ctx) == 0;
    if (has_keypair(selection)) {
        // Records whether any key half could be compared. If one key has only a public value and
        // the other only a private one, nothing is compared and the match fails instead of passing
        // by default.
        bool compared = false;
        const EC_POINT *pa = EC_KEY_get0_public_key(k1);
        const EC_POINT *pb = EC_KEY_get0_public_key(k2);
        const BIGNUM *sa = EC_KEY_get0_private_key(k1);
        const BIGNUM *sb = EC_KEY_get0_private_key(k2);
        // The public points are preferred. The private scalars are compared only when public was
        // not selected or one of the points is missing, so a pair with both halves is judged by
        // its points.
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
    // The order belongs to the group and must not change, so the subtraction works on a copy. With
    // an order of 13 the limit is 12 and scalars 1 to 11 pass; 12 is refused because 1 + 12 is 0
    // modulo 13.
    BIGNUM *limit = BN_clone(order);
    const bool ok = limit != nullptr && BN_decrease_by_word(limit, 1) &&
                    BN_compare(priv, BN_const_one()) >= 0 && BN_compare(priv, limit) < 0;
    BN_release(limit);
    return ok;
}

// Shared by the EC and SM2 entry points. The checks run in the order domain, public, private,
// pair, and each one is skipped once an earlier one has failed. A curve is required even when only
// key halves are selected, since those are checked against it.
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
        // An EC key flagged for a named-group check must match a built-in curve, limited to NIST
        // curves if the flag says so. Other EC keys, and SM2 keys whatever their flags, have their
        // group parameters checked instead.
        if (!sm2 && (flags & EC_KEY_FLAG_CHECK_NAMED_GROUP_MASK) != 0)
            ok = EC_GROUP_check_named_curve(
                     group, (flags & EC_KEY_FLAG_CHECK_NAMED_GROUP_NIST) != 0, bn.ctx) > 0;
        else
            ok = EC_GROUP_check(group, bn.ctx) == 1;
    }
    // The only step that depends on checktype; the other checks are the same for quick and full
    // validation.
    if (ok && (selection & kPub) != 0)
        ok = checktype == TSRN_KEYMGMT_VALIDATE_QUICK_CHECK
                 ? tsrn_ec_key_public_check_quick(key, bn.ctx) == 1
                 : tsrn_ec_key_public_check(key, bn.ctx) == 1;
    // The SM2 range is one narrower at the top than the usual one, because it also leaves out
    // order - 1.
    if (ok && (selection & kPriv) != 0)
        ok = sm2 ? sm2_private_in_range(key) : tsrn_ec_key_private_check(key) == 1;
    // Needs both bits, since the test compares the private scalar with the public point.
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
    // The domain is mandatory, because key values cannot be read without the curve they belong to.
    if (!tsrn_prov_is_running() || key == nullptr || (selection & kDomain) == 0)
        return 0;
    tsrn_ec_parsed_params parsed;
    // Builds the selector for the parameter list: 4 stands for the domain alone, 12 adds the other
    // parameters, and the low two bits of selection are carried over. With both of those set this
    // gives 7, or 15 when kOther is selected too.
    if (!decode_list(params, ((selection & kOther) != 0 ? 12 : 4) | (selection & 0x03), &parsed))
        return 0;
    // The group has to be in the key before the public and private values are read, as they are
    // interpreted on that curve. A failure in a later step leaves this group in keydata.
    if (!tsrn_ec_group_fromdata_parsed(key, &parsed))
        return 0;
    const EC_GROUP *group = EC_KEY_get0_group(key);
    // Keeps the flavours apart: sm2_import accepts only the SM2 curve and ec_import accepts any
    // other. It is tested before any key value is read.
    if (group == nullptr || on_sm2_curve(group) != sm2)
        return 0;
    // The private value is read only if selected; for a public-only selection the last argument is
    // false.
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
    // No private key, or nowhere to write it, is success with nothing written, so a false result
    // always means a failure.
    if (priv == nullptr || (bld == nullptr && slot == nullptr))
        return true;
    const int bits = EC_GROUP_order_bits(EC_KEY_get0_group(key));
    if (bits <= 0)
        return false;
    // Bits are rounded up to whole bytes: an order of 256 bits gives 263 / 8 = 32, one of 521 bits
    // gives 528 / 8 = 66. A scalar of 5 on a 256-bit curve is therefore still written as 32 bytes.
    return tsrn_param_build_set_bn_pad(bld, slot, TSRN_PKEY_PARAM_PRIV, priv,
                                       ((size_t)bits + 7) / 8) != 0;
}

// "pub" in the key's conversion form; *buf holds the encoding until the
// builder (or the caller's array) is done with it.
bool pub_todata(const EC_KEY *key, TSRN_PARAM_BLD *bld, TSRN_PARAM *slot, BN_CTX *ctx,
                unsigned char **buf)
{
    const EC_POINT *pub = EC_KEY_get0_public_key(key);
    if (pub == nullptr || (bld == nullptr && slot == nullptr))
        return true;
    // Allocates the encoding and stores it in *buf, which the caller must free; a length of zero
    // means failure. On a 256-bit curve the uncompressed form takes 65 bytes and the compressed
    // form 33.
    const size_t len = EC_POINT_point2buf(EC_KEY_get0_group(key), pub, EC_KEY_get_conv_form(key),
                                          buf, ctx);
    return len != 0 &&
           tsrn_param_build_set_octet_string(bld, slot, TSRN_PKEY_PARAM_PUB, *buf, len) != 0;
}

// "group-check", "include-public" (only when the public key is left out)
// and "use-cofactor-flag".
bool other_todata(const EC_KEY *key, TSRN_PARAM_BLD *bld, TSRN_PARAM *check, TSRN_PARAM *incl,
                  TSRN_PARAM *cofactor)
{
    const int flags = EC_KEY_get_flags(key);
    const char *name = tsrn_ec_group_check_type_name(flags & EC_KEY_FLAG_CHECK_NAMED_GROUP_MASK);
    // A check type without a name is left out rather than treated as an error.
    if (name != nullptr &&
        !tsrn_param_build_set_utf8_string(bld, check, TSRN_PKEY_PARAM_GROUP_CHECK, name))
        return false;
    // Written only as 0, so if the entry is absent, the public key is included.
    if ((EC_KEY_get_enc_flags(key) & EC_KEY_ENC_NO_PUBKEY) != 0 &&
        !tsrn_param_build_set_int(bld, incl, TSRN_PKEY_PARAM_INCLUDE_PUBLIC, 0))
        return false;
    // Unlike the two above, this is written every time, as 0 or 1.
    return tsrn_param_build_set_int(bld, cofactor, TSRN_PKEY_PARAM_USE_COFACTOR_FLAG,
                                    (flags & EC_KEY_FLAG_COFACTOR_ECDH) != 0 ? 1 : 0) != 0;
}

int ec_export(void *keydata, int selection, TSRN_CALLBACK *cb, void *cbarg)
{
    auto *key = static_cast<EC_KEY *>(keydata);
    // The domain must be selected, and a private key is exported only together with its public
    // key: domain and private without public is refused.
    if (!tsrn_prov_is_running() || key == nullptr || cb == nullptr ||
        (selection & kDomain) == 0 || ((selection & kPriv) != 0 && (selection & kPub) == 0))
        return 0;
    const EC_GROUP *group = EC_KEY_get0_group(key);
    if (group == nullptr)
        return 0;
    BnCtx bn(tsrn_ec_key_get_libctx(key));
    TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
    // Both start as null so that the frees at the end never see an unset pointer, whichever steps
    // were reached.
    unsigned char *genbuf = nullptr, *pubbuf = nullptr;
    int ok = 0;
    if (bn.ctx != nullptr && bld != nullptr) {
        BN_CTX_start(bn.ctx);
        // The curve goes in first for every selection, and each later part is added only while ok
        // still holds.
        ok = tsrn_ec_group_todata(group, bld, nullptr, tsrn_ec_key_get_libctx(key),
                                  tsrn_ec_key_get0_propq(key), bn.ctx, &genbuf);
        if (ok && has_keypair(selection))
            ok = pub_todata(key, bld, nullptr, bn.ctx, &pubbuf) &&
                 ((selection & kPriv) == 0 || priv_todata(key, bld, nullptr));
        if (ok && (selection & kOther) != 0)
            ok = other_todata(key, bld, nullptr, nullptr, nullptr);
        // The callback runs inside this call, while genbuf and pubbuf still exist. They may back
        // the entries it reads, so they must not be freed any earlier.
        if (ok)
            ok = export_built(bld, cb, cbarg);
        // Closes the frame opened above on success and failure alike, before bn goes out of scope.
        BN_CTX_close_frame(bn.ctx);
    }
    TSRN_PARAM_BLD_free(bld);
    TSRN_free(genbuf);
    TSRN_free(pubbuf);
    return ok;
}


}  // namespace tsrn_ec_km

namespace {

using namespace tsrn_ec_km;

// What separates the three key managers.
struct Flavour {
    bool sm2;               // keys on the SM2 curve, SM2 parameter lists
    const char *sig_name;   // answer for the signature operation
    const char *exch_name;  // answer for the key-exchange operation
};
// These objects have static storage, which query_operation_name needs in order to take one by
// reference as a template argument. A null name means that the manager does not offer the
// operation.
constexpr Flavour kEc = {false, "ECDSA", "ECDH"};
constexpr Flavour kSm2 = {true, "SM2", nullptr};
constexpr Flavour kCurveSm2 = {true, nullptr, "ECDH"};

// One plain function per flavour, so the table entry needs no context to tell the managers apart.
// For kCurveSm2 a key exchange gives "ECDH" and a signature gives null; for kSm2 a signature gives
// "SM2" and a key exchange null. Any other operation gives null.
template <const Flavour &F> const char *query_operation_name(int operation_id)
{
    if (operation_id == TSRN_OP_KEYEXCH)
        return F.exch_name;
    if (operation_id == TSRN_OP_SIGNATURE)
        return F.sig_name;
    return nullptr;
}

}  // namespace

// Entries common to all three tables. It ends without a comma, so whatever follows it in a table
// must be separated by one.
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

// The whole SM2 table, including its end marker. The flavour argument reaches only
// query_operation_name, so the two managers built from it share every other function and differ
// solely in the operations they name.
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

// Only this table has the entries for adopting an existing key object and for reading parameters
// from a generation context. It writes its own end marker, because EC_SHARED_FUNCTIONS does not
// contain one.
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

// Both tables hold keys on the same curve. As in the table above, extern gives these const arrays
// external linkage.
extern const TSRN_DISPATCH_ENTRY tsrn_sm2_keymgmt_functions[] = {SM2_FUNCTIONS(kSm2)};
extern const TSRN_DISPATCH_ENTRY tsrn_curve_sm2_keymgmt_functions[] = {SM2_FUNCTIONS(kCurveSm2)};
