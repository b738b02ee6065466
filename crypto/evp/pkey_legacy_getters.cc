// Parameter gets on keys held in legacy form: a table of parameter keys and
// the routines that read each value out of the DH, DSA, EC or RSA key and
// hand it to the generic conversion of the control translation.
#include <stdlib.h>
#include <string.h>

#include "crypto/dh.h"
#include "crypto/dsa.h"
#include "crypto/ec.h"
#include "crypto/evp_pkey.h"
#include "crypto/rsa.h"
#include "ctrl_params_local.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/dh.h"
#include "tessarn/ec.h"
#include "tessarn/err.h"
#include "tessarn/ffc.h"
#include "tessarn/params.h"
#include "tessarn/rsa.h"
#include "tessarn/str.h"

namespace {

using tsrn_ctrl::GET;
using tsrn_ctrl::Record;
using tsrn_ctrl::Row;

// State value that goes into each table routine and on to default_fixup. The routines leave their
// own state argument unnamed and pass this constant on, so both sides agree only because
// evp_pkey_params_to_ctrl starts them with the same value.
constexpr int kStateKey = 0;

// p2 has two uses in turn: on entry it holds the key, later the value to convert. Call this, and
// the helpers built on it, before p2 is overwritten, or the cast yields a wrong object.
EVP_PKEY *key_of(const Record *rec)
{
    return static_cast<EVP_PKEY *>(rec->p2);
}

int base_type(const Record *rec)
{
    return EVP_PKEY_get_base_type(key_of(rec));
}

// Compares with the type the caller put in its own parameter, not with the type in the table row,
// so a getter can turn a request down before it touches the record.
bool wants(const Record *rec, uint32_t type)
{
    return rec->params->data_type == type;
}

int unsupported_type()
{
    ERR_raise(ERR_LIB_EVP, EVP_R_UNSUPPORTED_KEY_TYPE);
    return 0;
}

// Hands a number to the generic conversion; nothing when the caller did
// not ask for an unsigned integer or the value is missing.
int give_bn(const Row *row, Record *rec, const BIGNUM *bn)
{
    if (bn == nullptr || !wants(rec, TSRN_PARAM_UNSIGNED_INTEGER))
        return 0;
    // From here on the record no longer leads to the key. The number is only lent to the
    // conversion; its owner keeps it.
    rec->p2 = const_cast<BIGNUM *>(bn);
    return tsrn_ctrl::default_fixup(kStateKey, row, rec);
}

DH *dh_of(const Record *rec)
{
    return static_cast<DH *>(evp_pkey_get0_DH_int(key_of(rec)));
}

EC_KEY *ec_of(const Record *rec)
{
    return static_cast<EC_KEY *>(evp_pkey_get0_EC_KEY_int(key_of(rec)));
}

RSA *rsa_of(const Record *rec)
{
    return static_cast<RSA *>(evp_pkey_get0_RSA_int(key_of(rec)));
}

// Chains lookups from the key to a numeric group id and from the id to a name. Each step guards
// the next, so a key without a group, an id of 0 and an id without a name all leave name null. The
// choice goes by EVP_PKEY_get_id, so an EVP_PKEY_DHX key ends in the default branch.
int get_payload_group_name(int, const Row *row, Record *rec)
{
    const char *name = nullptr;
    switch (EVP_PKEY_get_id(key_of(rec))) {
    case EVP_PKEY_DH: {
        const DH *dh = dh_of(rec);
        const int uid = dh != nullptr ? DH_group_uid(dh) : 0;
        const FFC_NAMED_GROUP *g = uid != 0 ? tsrn_ffc_named_group_by_uid(uid) : nullptr;
        name = g != nullptr ? tsrn_ffc_named_group_name(g) : nullptr;
        break;
    }
    case 408:
    case 1172: {
        const EC_KEY *ec = ec_of(rec);
        const EC_GROUP *group = ec != nullptr ? EC_KEY_get0_group(ec) : nullptr;
        const int nid = group != nullptr ? EC_GROUP_get_curve_name(group) : 0;
        name = nid != 0 ? tsrn_ec_curve_nid2name(nid) : nullptr;
        break;
    }
    default:
        return unsupported_type();
    }
    // A group without a name counts as success and leaves the caller's parameter as it was. A
    // caller has to look at the parameter, not only at the result, to learn whether a name was
    // delivered.
    if (name == nullptr)
        return 1;
    // A string travels as a pointer in p2 and its length in p1, not counting the terminating zero:
    // a five-letter name gives p1 = 5.
    rec->p2 = const_cast<char *>(name);
    rec->p1 = static_cast<int>(strlen(name));
    return tsrn_ctrl::default_fixup(kStateKey, row, rec);
}

// The data type is checked first, so a wrong request returns 0 without an error for any key. The
// switch goes by EVP_PKEY_get_id and has no EVP_PKEY_DHX case, although get_payload_public_key
// accepts that type.
int get_payload_private_key(int, const Row *row, Record *rec)
{
    if (!wants(rec, TSRN_PARAM_UNSIGNED_INTEGER))
        return 0;
    const BIGNUM *priv = nullptr;
    switch (EVP_PKEY_get_id(key_of(rec))) {
    case EVP_PKEY_DH: {
        const DH *dh = dh_of(rec);
        priv = dh != nullptr ? dh->priv_key : nullptr;
        break;
    }
    case 408:
    case 1172: {
        const EC_KEY *ec = ec_of(rec);
        priv = ec != nullptr ? EC_KEY_get0_private_key(ec) : nullptr;
        break;
    }
    default:
        return unsupported_type();
    }
    rec->p2 = const_cast<BIGNUM *>(priv);
    return tsrn_ctrl::default_fixup(kStateKey, row, rec);
}

// The form of the public key depends on the key: DH and DHX give a number or an octet string, DSA
// only a number, type 408 only an octet string. That is why the "pub" row carries data type 0 and
// each branch tests the request itself.
int get_payload_public_key(int, const Row *row, Record *rec)
{
    EVP_PKEY *pkey = key_of(rec);
    // The key has to be saved in pkey before this line, which removes it from the record. The code
    // below reads the key through pkey only.
    rec->p2 = nullptr;
    switch (EVP_PKEY_get_base_type(pkey)) {
    case EVP_PKEY_DH:
    case EVP_PKEY_DHX: {
        DH *dh = static_cast<DH *>(evp_pkey_get0_DH_int(pkey));
        if (dh == nullptr)
            return 0;
        if (wants(rec, TSRN_PARAM_UNSIGNED_INTEGER)) {
            rec->p2 = dh->pub_key;
        } else if (wants(rec, TSRN_PARAM_OCTET_STRING)) {
            unsigned char *buf = nullptr;
            const size_t len = tsrn_dh_key2buf(dh, &buf, 0, 1);
            if (len == 0)
                return 0;
            // The encoding is a new buffer, unlike the number above, which stays in the DH object.
            // It is hung on the record because p2 must stay valid through default_fixup;
            // evp_pkey_params_to_ctrl calls release only after that.
            rec->allocated_buf = buf;
            rec->allocated_len = len;
            rec->p2 = buf;
            rec->size = len;
        } else {
            return 0;
        }
        break;
    }
    case EVP_PKEY_DSA: {
        if (!wants(rec, TSRN_PARAM_UNSIGNED_INTEGER))
            return 0;
        const DSA *dsa = static_cast<DSA *>(evp_pkey_get0_DSA_int(pkey));
        rec->p2 = dsa != nullptr ? dsa->pub_key : nullptr;
        break;
    }
    case 408: {
        if (!wants(rec, TSRN_PARAM_OCTET_STRING))
            return 0;
        const EC_KEY *ec = static_cast<EC_KEY *>(evp_pkey_get0_EC_KEY_int(pkey));
        if (ec == nullptr)
            return 0;
        BN_CTX *bnctx = BN_CTX_create_in_libctx(tsrn_ec_key_get_libctx(ec));
        unsigned char *buf = nullptr;
        // A compressed point is one lead byte followed by the x coordinate, so a curve over a
        // 256-bit field gives 33 bytes. A missing BN_CTX is folded into length 0 and takes the
        // same failure exit.
        const size_t len =
            bnctx != nullptr ? EC_KEY_key2buf(ec, EC_FORM_COMPRESSED, &buf, bnctx) : 0;
        // Released before the length is tested, so that both exits below are covered.
        BN_CTX_release(bnctx);
        if (len == 0)
            return 0;
        rec->allocated_buf = buf;
        rec->allocated_len = len;
        rec->p2 = buf;
        rec->size = len;
        break;
    }
    default:
        return unsupported_type();
    }
    return tsrn_ctrl::default_fixup(kStateKey, row, rec);
}

// Serves both the "qx" and the "qy" row: the two coordinates are computed together, then the key
// of the request selects one.
int get_payload_public_key_ec(int, const Row *row, Record *rec)
{
    if (EVP_PKEY_get_base_type(key_of(rec)) != 408)
        return unsupported_type();
    if (!wants(rec, TSRN_PARAM_UNSIGNED_INTEGER))
        return 0;
    const EC_KEY *ec = ec_of(rec);
    const EC_POINT *pub = ec != nullptr ? EC_KEY_get0_public_key(ec) : nullptr;
    if (pub == nullptr)
        return 0;
    BN_CTX *bnctx = BN_CTX_create_in_libctx(tsrn_ec_key_get_libctx(ec));
    BIGNUM *x = BN_create(), *y = BN_create();
    int ret = 0;
    if (bnctx != nullptr && x != nullptr && y != nullptr
        && EC_POINT_get_affine_coordinates(EC_KEY_get0_group(ec), pub, x, y, bnctx)) {
        // The comparison ignores case and looks at two characters. Whatever is not "qx" yields y,
        // which holds because only the rows "qx" and "qy" lead here; a further row would need its
        // own test.
        const bool want_x = TESSARN_ascii_ncasecmp(rec->params->key, "qx", 2) == 0;
        ret = give_bn(row, rec, want_x ? x : y);
    }
    // x and y are temporaries, so they may go only after give_bn has run the conversion on one of
    // them.
    BN_release(x);
    BN_release(y);
    BN_CTX_release(bnctx);
    return ret;
}

// p, q and g of a DH (PKCS#3 form) or DSA key.
int get_dh_dsa(const Row *row, Record *rec, char which)
{
    const int type = base_type(rec);
    const FFC_PARAMETERS *params = nullptr;
    if (type == EVP_PKEY_DH) {
        const DH *dh = dh_of(rec);
        params = dh != nullptr ? &dh->params : nullptr;
    } else if (type == EVP_PKEY_DSA) {
        const DSA *dsa = static_cast<DSA *>(evp_pkey_get0_DSA_int(key_of(rec)));
        params = dsa != nullptr ? &dsa->params : nullptr;
    } else if (which == 'p') {
        return unsupported_type();
    } else {
        return 0;
    }
    if (params == nullptr)
        return 0;
    const BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
    // The three pointers are borrowed from the key. One that is null, such as q in a DH group
    // without a subgroup order, makes give_bn return 0.
    tsrn_ffc_params_peek_pqg(params, &p, &q, &g);
    return give_bn(row, rec, which == 'p' ? p : which == 'q' ? q : g);
}

int get_dh_dsa_payload_p(int, const Row *row, Record *rec)
{
    return get_dh_dsa(row, rec, 'p');
}

int get_dh_dsa_payload_q(int, const Row *row, Record *rec)
{
    return get_dh_dsa(row, rec, 'q');
}

int get_dh_dsa_payload_g(int, const Row *row, Record *rec)
{
    return get_dh_dsa(row, rec, 'g');
}

bool is_rsa(const Record *rec)
{
    const int type = base_type(rec);
    return type == EVP_PKEY_RSA || type == EVP_PKEY_RSA_PSS;
}

// A key that is not RSA gives 0 with no error recorded. Any letter other than 'n' and 'e' selects
// the private exponent, so the wrappers below must pass exactly one of the three.
int get_rsa_payload_key(const Row *row, Record *rec, char which)
{
    if (!is_rsa(rec))
        return 0;
    const BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
    RSA_peek_key(rsa_of(rec), &n, &e, &d);
    return give_bn(row, rec, which == 'n' ? n : which == 'e' ? e : d);
}

int get_rsa_payload_n(int, const Row *row, Record *rec)
{
    return get_rsa_payload_key(row, rec, 'n');
}

int get_rsa_payload_e(int, const Row *row, Record *rec)
{
    return get_rsa_payload_key(row, rec, 'e');
}

int get_rsa_payload_d(int, const Row *row, Record *rec)
{
    return get_rsa_payload_key(row, rec, 'd');
}

// The index k of "rsa-factor<k>" and its siblings.
int index_of(const Record *rec, const char *prefix)
{
    // The prefix is skipped by its length and not compared, so it must be the one the table rows
    // of the calling getter start with. "rsa-factor10" gives 10. Without digits atoi gives 0,
    // which none of the callers' branches accept.
    return atoi(rec->params->key + strlen(prefix));
}

int get_rsa_payload_factor(int, const Row *row, Record *rec)
{
    if (!is_rsa(rec))
        return 0;
    const RSA *rsa = rsa_of(rec);
    const int k = index_of(rec, "rsa-factor");
    const BIGNUM *bn = nullptr;
    if (k == 1 || k == 2) {
        const BIGNUM *p = nullptr, *q = nullptr;
        RSA_peek_factors(rsa, &p, &q);
        bn = k == 1 ? p : q;
    } else if (k >= 3 && RSA_extra_prime_count(rsa) >= k - 2) {
        // Factors 1 and 2 are p and q, so the extra primes start at 3. For k = 3 one extra prime
        // is enough and primes[0] is read; k = 10 needs eight and reads primes[7]. With too few
        // primes bn stays null and give_bn returns 0.
        const BIGNUM *primes[TSRN_RSA_MAX_FACTORS] = {};
        RSA_peek_extra_primes(rsa, primes);
        bn = primes[k - 3];
    }
    return give_bn(row, rec, bn);
}

int get_rsa_payload_exponent(int, const Row *row, Record *rec)
{
    if (!is_rsa(rec))
        return 0;
    const RSA *rsa = rsa_of(rec);
    const int k = index_of(rec, "rsa-exponent");
    const BIGNUM *bn = nullptr;
    if (k == 1 || k == 2) {
        const BIGNUM *dmp1 = nullptr, *dmq1 = nullptr;
        RSA_peek_crt_params(rsa, &dmp1, &dmq1, nullptr);
        bn = k == 1 ? dmp1 : dmq1;
    } else if (k >= 3 && RSA_extra_prime_count(rsa) >= k - 2) {
        // Exponents are numbered like the factors, hence the same k - 3 below. The call fills
        // exponents and coefficients together, so both arrays are supplied although only exps is
        // read.
        const BIGNUM *exps[TSRN_RSA_MAX_FACTORS] = {}, *coeffs[TSRN_RSA_MAX_FACTORS] = {};
        RSA_peek_extra_prime_crt_values(rsa, exps, coeffs);
        bn = exps[k - 3];
    }
    return give_bn(row, rec, bn);
}

int get_rsa_payload_coefficient(int, const Row *row, Record *rec)
{
    if (!is_rsa(rec))
        return 0;
    const RSA *rsa = rsa_of(rec);
    const int k = index_of(rec, "rsa-coefficient");
    const BIGNUM *bn = nullptr;
    if (k == 1) {
        bn = RSA_peek_iqmp(rsa);
    } else if (k >= 2 && RSA_extra_prime_count(rsa) >= k - 1) {
        const BIGNUM *exps[TSRN_RSA_MAX_FACTORS] = {}, *coeffs[TSRN_RSA_MAX_FACTORS] = {};
        RSA_peek_extra_prime_crt_values(rsa, exps, coeffs);
        // There is one coefficient fewer than factors, because the first covers p and q together.
        // The offset is therefore 2, not 3: k = 2 needs one extra prime and reads coeffs[0], k = 9
        // needs eight and reads coeffs[7].
        bn = coeffs[k - 2];
    }
    return give_bn(row, rec, bn);
}

int get_ec_decoded_from_explicit_params(int, const Row *row, Record *rec)
{
    if (base_type(rec) != 408)
        return unsupported_type();
    const int flag = tsrn_ec_key_decoded_from_explicit_params(ec_of(rec));
    // A negative flag means the key could not answer. This is tested before the data type, so an
    // unusable key is reported even when the request has the wrong type.
    if (flag < 0) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_KEY);
        return 0;
    }
    if (!wants(rec, TSRN_PARAM_INTEGER))
        return 0;
    // An integer travels in p1 itself; p2 is left alone and still holds the key.
    rec->p1 = flag;
    return tsrn_ctrl::default_fixup(kStateKey, row, rec);
}

int get_ec_field_degree(int, const Row *row, Record *rec)
{
    if (base_type(rec) != 408)
        return unsupported_type();
    const EC_KEY *ec = ec_of(rec);
    const EC_GROUP *group = ec != nullptr ? EC_KEY_get0_group(ec) : nullptr;
    if (group == nullptr) {
        ERR_raise(ERR_LIB_EVP, EVP_R_INVALID_KEY);
        return 0;
    }
    if (!wants(rec, TSRN_PARAM_INTEGER))
        return 0;
    rec->p1 = EC_GROUP_get_degree(group);
    return tsrn_ctrl::default_fixup(kStateKey, row, rec);
}

// Builds one row at compile time. Only the key, the data type and the routine differ between rows;
// the other fields are the same constants throughout.
constexpr Row getter(const char *key, int type, tsrn_ctrl::Fixup *fix)
{
    return Row{GET, -1, -1, -1, 0, nullptr, nullptr, key, type, fix};
}

// Expands to nine rows by joining string literals, so "rsa-factor" and "3" become "rsa-factor3".
// Factors and exponents add their tenth row by hand; coefficients stop at 9, one fewer than the
// factors.
#define TEN(prefix, fix)                                                                         \
    getter(prefix "1", TSRN_PARAM_UNSIGNED_INTEGER, fix),                                        \
        getter(prefix "2", TSRN_PARAM_UNSIGNED_INTEGER, fix),                                    \
        getter(prefix "3", TSRN_PARAM_UNSIGNED_INTEGER, fix),                                    \
        getter(prefix "4", TSRN_PARAM_UNSIGNED_INTEGER, fix),                                    \
        getter(prefix "5", TSRN_PARAM_UNSIGNED_INTEGER, fix),                                    \
        getter(prefix "6", TSRN_PARAM_UNSIGNED_INTEGER, fix),                                    \
        getter(prefix "7", TSRN_PARAM_UNSIGNED_INTEGER, fix),                                    \
        getter(prefix "8", TSRN_PARAM_UNSIGNED_INTEGER, fix),                                    \
        getter(prefix "9", TSRN_PARAM_UNSIGNED_INTEGER, fix)

// A parameter key without a row here makes evp_pkey_params_to_ctrl return -2. An added row also
// needs the count in the assertion below changed.
const Row kKeyTable[] = {
    getter("group", TSRN_PARAM_UTF8_STRING, get_payload_group_name),
    getter("priv", TSRN_PARAM_UNSIGNED_INTEGER, get_payload_private_key),
    getter("pub", 0, get_payload_public_key),
    getter("qx", TSRN_PARAM_UNSIGNED_INTEGER, get_payload_public_key_ec),
    getter("qy", TSRN_PARAM_UNSIGNED_INTEGER, get_payload_public_key_ec),
    getter("p", TSRN_PARAM_UNSIGNED_INTEGER, get_dh_dsa_payload_p),
    getter("g", TSRN_PARAM_UNSIGNED_INTEGER, get_dh_dsa_payload_g),
    getter("q", TSRN_PARAM_UNSIGNED_INTEGER, get_dh_dsa_payload_q),
    getter("n", TSRN_PARAM_UNSIGNED_INTEGER, get_rsa_payload_n),
    getter("e", TSRN_PARAM_UNSIGNED_INTEGER, get_rsa_payload_e),
    getter("d", TSRN_PARAM_UNSIGNED_INTEGER, get_rsa_payload_d),
    TEN("rsa-factor", get_rsa_payload_factor),
    getter("rsa-factor10", TSRN_PARAM_UNSIGNED_INTEGER, get_rsa_payload_factor),
    TEN("rsa-exponent", get_rsa_payload_exponent),
    getter("rsa-exponent10", TSRN_PARAM_UNSIGNED_INTEGER, get_rsa_payload_exponent),
    TEN("rsa-coefficient", get_rsa_payload_coefficient),
    getter("decoded-from-explicit", TSRN_PARAM_INTEGER, get_ec_decoded_from_explicit_params),
    getter("field-degree", TSRN_PARAM_INTEGER, get_ec_field_degree),
};
// The sum is 11 single rows from "group" to "d", 10 factors, 10 exponents, 9 coefficients and the
// last 2.
static_assert(sizeof(kKeyTable) / sizeof(kKeyTable[0]) == 42, "42 key parameter rows");

#undef TEN

}  // namespace

extern "C" {

// Works through the array up to the entry whose key is null and answers each entry from its table
// row. A null or empty array returns 1.
int evp_pkey_params_to_ctrl(const EVP_PKEY *pkey, int action, TSRN_PARAM *params)
{
    int ret = 1;
    for (TSRN_PARAM *p = params; p != nullptr && p->key != nullptr; p++) {
        Row tmpl{};
        tmpl.action = action;
        tmpl.keytype1 = tmpl.keytype2 = -1;
        tmpl.ops = -1;
        tmpl.param_key = p->key;
        const Row *row = tsrn_ctrl::find_translation(&tmpl, kKeyTable,
                                                     sizeof(kKeyTable) / sizeof(kKeyTable[0]));
        // An unknown key ends the whole call, with the entries before it already handled. No
        // record exists yet for this entry, so there is nothing to release.
        if (row == nullptr || row->action != GET || row->fixup == nullptr)
            return -2;
        // Each entry needs a fresh record, because the routine overwrites p2 and may leave a
        // buffer behind. The release has to follow the routine in the same round.
        Record rec{};
        rec.action = row->action;
        rec.p2 = const_cast<EVP_PKEY *>(pkey);
        rec.params = p;
        ret = row->fixup(kStateKey, row, &rec);
        tsrn_ctrl::release(&rec);
    }
    return ret;
}

int evp_pkey_get_params_to_ctrl(const EVP_PKEY *pkey, TSRN_PARAM *params)
{
    return evp_pkey_params_to_ctrl(pkey, GET, params);
}

}  // extern "C"
