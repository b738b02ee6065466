// Reading PKCS#12 containers: the authenticated safes, the safe bags and
// their attributes, and PKCS12_parse, which checks the MAC and extracts a
// private key, its certificate and the other certificates. A failed parse
// leaves the caller's certificate list as it was.
#include <stddef.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/evp_pkey.h>
#include <tessarn/objects.h>
#include <tessarn/pkcs12.h>
#include <tessarn/pkcs5.h>
#include <tessarn/x509_cert.h>

#include "crypto/x509_algor.h"
#include "internal/obj_nids.h"
#include "p12_local.h"

namespace {

// Turns a container into a private key, its certificate and a list of other certificates.
// PKCS12_parse settles the password through the MAC, then walks the authenticated safes, unpacks
// or decrypts them into bags, and walks the bags, which may nest. A key goes straight to the
// caller's pointer, while certificates collect in a private list until the walk is over, because a
// certificate may come before the key it belongs to. Ownership then moves from that list to the
// caller, and the error exit releases what was built so far.
void safebags_free(STACK_OF(PKCS12_SAFEBAG) *bags)
{
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(bags), PKCS12_SAFEBAGS_it());
}

void authsafes_free(STACK_OF(PKCS7) *safes)
{
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(safes), PKCS12_AUTHSAFES_it());
}

void cert_free(X509 *x)
{
    X509_free(x);
}

struct ParseOut {
    // Null when no key is wanted. A non-null *pkey means a key has been found, and later key bags
    // are passed over.
    EVP_PKEY **pkey;
    // Null when neither a certificate nor a list is wanted; certificate bags are then skipped
    // undecoded.
    STACK_OF(X509) *ocerts;
};

bool key_from_info(const PKCS8_PRIV_KEY_INFO *p8, EVP_PKEY **pkey, TSRN_LIB_CTX *libctx,
                   const char *propq)
{
    *pkey = EVP_PKEY_from_pkcs8_ex(p8, libctx, propq);
    return *pkey != nullptr;
}

// Declared ahead because parse_bags and parse_bag call one another for nested safe contents.
bool parse_bag(const PKCS12_SAFEBAG *bag, const char *pass, int passlen, const ParseOut &o,
               TSRN_LIB_CTX *libctx, const char *propq);

bool parse_bags(const STACK_OF(PKCS12_SAFEBAG) *bags, const char *pass, int passlen,
                const ParseOut &o, TSRN_LIB_CTX *libctx, const char *propq)
{
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); i++)
        if (!parse_bag(sk_PKCS12_SAFEBAG_value(bags, i), pass, passlen, o, libctx, propq))
            return false;
    return true;
}

bool parse_bag(const PKCS12_SAFEBAG *bag, const char *pass, int passlen, const ParseOut &o,
               TSRN_LIB_CTX *libctx, const char *propq)
{
    const ASN1_TYPE *fname = PKCS12_SAFEBAG_find_attr(bag, NID_friendlyName);
    const ASN1_TYPE *lkid = PKCS12_SAFEBAG_find_attr(bag, NID_localKeyID);
    // The attribute types are checked before the bag type, so a wrongly typed name or key ID fails
    // the parse even in a bag that would be skipped. The reads of bmpstring and octet_string below
    // rely on it.
    if (fname != nullptr && fname->type != V_ASN1_BMPSTRING)
        return false;
    if (lkid != nullptr && lkid->type != V_ASN1_OCTET_STRING)
        return false;

    switch (PKCS12_SAFEBAG_get_type_nid(bag)) {
    case NID_keyBag:
        if (o.pkey == nullptr || *o.pkey != nullptr)
            return true;
        return key_from_info(bag->value.keybag, o.pkey, libctx, propq);
    case NID_pkcs8ShroudedKeyBag: {
        // The test comes before decryption, so a second key bag costs no key derivation and cannot
        // fail the parse by needing another password.
        if (o.pkey == nullptr || *o.pkey != nullptr)
            return true;
        PKCS8_PRIV_KEY_INFO *p8 = PKCS12_SAFEBAG_decrypt_key_ex(bag, pass, passlen, libctx, propq);
        if (p8 == nullptr)
            return false;
        const bool ok = key_from_info(p8, o.pkey, libctx, propq);
        PKCS8_PRIV_KEY_INFO_free(p8);
        return ok;
    }
    case NID_certBag: {
        if (o.ocerts == nullptr || PKCS12_SAFEBAG_get_inner_nid(bag) != NID_x509Certificate)
            return true;
        X509 *x = PKCS12_SAFEBAG_decode_cert_ex(bag, libctx, propq);
        if (x == nullptr)
            return false;
        if (lkid != nullptr
            && !X509_keyid_set1(x, lkid->value.octet_string->data,
                                lkid->value.octet_string->length)) {
            X509_free(x);
            return false;
        }
        if (fname != nullptr) {
            unsigned char *data = nullptr;
            const int len = ASN1_STRING_to_UTF8(&data, fname->value.bmpstring);
            // A name that does not convert leaves the certificate without an alias; a failure to
            // store a converted name ends the parse.
            if (len >= 0) {
                const int r = X509_alias_set1(x, data, len);
                TSRN_free(data);
                if (!r) {
                    X509_free(x);
                    return false;
                }
            }
        }
        if (!sk_X509_push(o.ocerts, x)) {
            X509_free(x);
            return false;
        }
        return true;
    }
    case NID_safeContentsBag:
        return parse_bags(bag->value.safes, pass, passlen, o, libctx, propq);
    // CRL, secret and unknown bags are passed over, so their presence does not spoil the parse.
    default:
        return true;
    }
}

bool parse_safes(PKCS12 *p12, const char *pass, int passlen, const ParseOut &o)
{
    STACK_OF(PKCS7) *asafes = PKCS12_unpack_authsafes(p12);
    if (asafes == nullptr)
        return false;
    bool ok = true;
    for (int i = 0; ok && i < sk_PKCS7_num(asafes); i++) {
        PKCS7 *p7 = sk_PKCS7_value(asafes, i);
        STACK_OF(PKCS12_SAFEBAG) *bags = nullptr;
        const int nid = OBJ_obj2nid(p7->type);
        if (nid == NID_pkcs7_data)
            bags = PKCS12_unpack_p7data(p7);
        else if (nid == NID_pkcs7_encryptedData)
            bags = PKCS12_unpack_p7encdata(p7, pass, passlen);
        else
            continue;
        if (bags == nullptr) {
            ok = false;
            break;
        }
        // The context is the safe's own, which PKCS12_unpack_authsafes copied from the container.
        ok = parse_bags(bags, pass, passlen, o, p7->ctx.libctx, p7->ctx.propq);
        safebags_free(bags);
    }
    authsafes_free(asafes);
    return ok;
}

// The MAC check of PKCS12_parse: which password the rest of the parse
// uses. False with "mac verify failure" when none verifies.
bool choose_password(PKCS12 *p12, const char **pass)
{
    // Without a MAC nothing can tell an empty password from an absent one, so an empty one is
    // turned into null for the decryption that follows.
    if (!PKCS12_has_mac(p12)) {
        if (*pass != nullptr && **pass == '\0')
            *pass = nullptr;
        return true;
    }
    // PKCS#12 key derivation gives different keys for no password and for an empty one, which
    // still contributes a two-byte terminator. A container may have been made either way, so both
    // are tried, null first, and *pass is set to the form that matched so that decryption uses it
    // too.
    if (*pass == nullptr || **pass == '\0') {
        // The mark lets a success drop the errors left by a failed try; when both fail,
        // ERR_clear_last_mark keeps them beneath the final error.
        ERR_set_mark();
        if (PKCS12_verify_mac(p12, nullptr, 0)) {
            ERR_pop_to_mark();
            *pass = nullptr;
            return true;
        }
        if (PKCS12_verify_mac(p12, "", 0)) {
            ERR_pop_to_mark();
            *pass = "";
            return true;
        }
        ERR_clear_last_mark();
    } else if (PKCS12_verify_mac(p12, *pass, -1)) {
        return true;
    }
    ERR_raise(ERR_LIB_PKCS12, PKCS12_R_MAC_VERIFY_FAILURE);
    return false;
}

}  // namespace

namespace tsrn_pkcs12 {

bool pbe_iterations_allowed(const X509_ALGOR *alg)
{
    if (alg == nullptr)
        return true;
    int64_t iter = 0;
    bool have = false;
    // PBES2 nests its count one level deeper, in the parameters of the key derivation function;
    // the other schemes keep it in PBEPARAM.
    if (OBJ_obj2nid(alg->algorithm) == NID_PBES2) {
        PBE2PARAM *p2 =
            static_cast<PBE2PARAM *>(ASN1_TYPE_unpack_sequence(PBE2PARAM_it(), alg->parameter));
        if (p2 != nullptr && p2->keyfunc != nullptr
            && OBJ_obj2nid(p2->keyfunc->algorithm) == NID_PBKDF2) {
            PBKDF2PARAM *kdf = static_cast<PBKDF2PARAM *>(
                ASN1_TYPE_unpack_sequence(PBKDF2PARAM_it(), p2->keyfunc->parameter));
            if (kdf != nullptr)
                have = ASN1_INTEGER_get_int64(&iter, kdf->iter) == 1;
            PBKDF2PARAM_free(kdf);
        }
        PBE2PARAM_free(p2);
    } else {
        PBEPARAM *p =
            static_cast<PBEPARAM *>(ASN1_TYPE_unpack_sequence(PBEPARAM_it(), alg->parameter));
        if (p != nullptr)
            have = ASN1_INTEGER_get_int64(&iter, p->iter) == 1;
        PBEPARAM_free(p);
    }
    // With have false no count was read, because the parameters did not decode or PBES2 names a
    // key function other than PBKDF2, and there is nothing to compare.
    return !have || iteration_count_allowed(iter);
}

}  // namespace tsrn_pkcs12

extern "C" {

// The container must not be null. The caller owns the returned list, whose elements carry the
// container's context.
STACK_OF(PKCS7) *PKCS12_unpack_authsafes(const PKCS12 *p12)
{
    if (p12->authsafes == nullptr || OBJ_obj2nid(p12->authsafes->type) != NID_pkcs7_data) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_CONTENT_TYPE_NOT_DATA);
        return nullptr;
    }
    if (p12->authsafes->d.data == nullptr) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_DECODE_ERROR);
        return nullptr;
    }
    const PKCS7 *owner = p12->authsafes;
    STACK_OF(PKCS7) *safes = static_cast<STACK_OF(PKCS7) *>(ASN1_item_unpack_ex(
        owner->d.data, PKCS12_AUTHSAFES_it(), owner->ctx.libctx, owner->ctx.propq));
    if (safes == nullptr)
        return nullptr;
    for (int i = 0; i < sk_PKCS7_num(safes); i++) {
        // Decoded entries need the context given to them, since the later unpacking and decryption
        // read it from the PKCS7 and not from the container.
        if (!tsrn_pkcs7_ctx_propagate(owner, sk_PKCS7_value(safes, i))) {
            authsafes_free(safes);
            return nullptr;
        }
    }
    return safes;
}

STACK_OF(PKCS12_SAFEBAG) *PKCS12_unpack_p7data(PKCS7 *p7)
{
    if (OBJ_obj2nid(p7->type) != NID_pkcs7_data) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_CONTENT_TYPE_NOT_DATA);
        return nullptr;
    }
    if (p7->d.data == nullptr) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_DECODE_ERROR);
        return nullptr;
    }
    return static_cast<STACK_OF(PKCS12_SAFEBAG) *>(
        ASN1_item_unpack_ex(p7->d.data, PKCS12_SAFEBAGS_it(), p7->ctx.libctx, p7->ctx.propq));
}

STACK_OF(PKCS12_SAFEBAG) *PKCS12_unpack_p7encdata(PKCS7 *p7, const char *pass, int passlen)
{
    if (OBJ_obj2nid(p7->type) != NID_pkcs7_encryptedData)
        return nullptr;
    if (p7->d.encrypted == nullptr || p7->d.encrypted->enc_data == nullptr
        || p7->d.encrypted->enc_data->enc_data == nullptr) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_DECODE_ERROR);
        return nullptr;
    }
    const PKCS7_ENC_CONTENT *ec = p7->d.encrypted->enc_data;
    // Checked before decrypting, because the work of deriving the key grows with the count the
    // file asks for.
    if (!tsrn_pkcs12::pbe_iterations_allowed(ec->algorithm))
        return nullptr;
    return static_cast<STACK_OF(PKCS12_SAFEBAG) *>(
        PKCS12_item_decrypt_d2i_ex(ec->algorithm, PKCS12_SAFEBAGS_it(), pass, passlen,
                                   ec->enc_data, 1, p7->ctx.libctx, p7->ctx.propq));
}

int PKCS12_SAFEBAG_get_type_nid(const PKCS12_SAFEBAG *bag)
{
    return OBJ_obj2nid(bag->type);
}

int PKCS12_SAFEBAG_get_inner_nid(const PKCS12_SAFEBAG *bag)
{
    const int t = PKCS12_SAFEBAG_get_type_nid(bag);
    // value.bag is the live union member for these three types alone; for another type the same
    // storage holds a different pointer.
    if (t != NID_certBag && t != NID_crlBag && t != NID_secretBag)
        return -1;
    return bag->value.bag != nullptr ? OBJ_obj2nid(bag->value.bag->type) : -1;
}

const PKCS8_PRIV_KEY_INFO *PKCS12_SAFEBAG_get0_keyinfo(const PKCS12_SAFEBAG *bag)
{
    return PKCS12_SAFEBAG_get_type_nid(bag) == NID_keyBag ? bag->value.keybag : nullptr;
}

const STACK_OF(PKCS12_SAFEBAG) *PKCS12_SAFEBAG_get0_nested(const PKCS12_SAFEBAG *bag)
{
    return PKCS12_SAFEBAG_get_type_nid(bag) == NID_safeContentsBag ? bag->value.safes : nullptr;
}

const ASN1_TYPE *PKCS12_attr_lookup(const TESSARN_STACK *attrs, int nid)
{
    for (int i = 0; i < TESSARN_sk_num(attrs); i++) {
        X509_ATTRIBUTE *a = static_cast<X509_ATTRIBUTE *>(TESSARN_sk_value(attrs, i));
        // The first attribute with this NID decides, and its first value is returned; further
        // values and duplicate attributes are not looked at.
        if (OBJ_obj2nid(X509_ATTRIBUTE_get0_object(a)) == nid)
            return X509_ATTRIBUTE_get0_type(a, 0);
    }
    return nullptr;
}

const ASN1_TYPE *PKCS12_SAFEBAG_find_attr(const PKCS12_SAFEBAG *bag, int nid)
{
    return PKCS12_attr_lookup(bag->attrib, nid);
}

X509 *PKCS12_SAFEBAG_decode_cert_ex(const PKCS12_SAFEBAG *bag, TSRN_LIB_CTX *libctx,
                                    const char *propq)
{
    if (PKCS12_SAFEBAG_get_type_nid(bag) != NID_certBag
        || PKCS12_SAFEBAG_get_inner_nid(bag) != NID_x509Certificate
        || bag->value.bag->value.x509cert == nullptr)
        return nullptr;
    const ASN1_OCTET_STRING *os = bag->value.bag->value.x509cert;
    const unsigned char *p = os->data;
    X509 *x = d2i_X509(nullptr, &p, os->length);
    if (x == nullptr)
        return nullptr;
    if (!tsrn_x509_set0_libctx(x, libctx, propq)) {
        X509_free(x);
        return nullptr;
    }
    return x;
}

PKCS8_PRIV_KEY_INFO *PKCS12_SAFEBAG_decrypt_key_ex(const PKCS12_SAFEBAG *bag, const char *pass,
                                                   int passlen, TSRN_LIB_CTX *libctx,
                                                   const char *propq)
{
    if (PKCS12_SAFEBAG_get_type_nid(bag) != NID_pkcs8ShroudedKeyBag
        || bag->value.shkeybag == nullptr)
        return nullptr;
    if (!tsrn_pkcs12::pbe_iterations_allowed(bag->value.shkeybag->algor))
        return nullptr;
    return PKCS8_decrypt_ex(bag->value.shkeybag, pass, passlen, libctx, propq);
}

int PKCS12_parse(PKCS12 *p12, const char *pass, EVP_PKEY **pkey, X509 **cert,
                 STACK_OF(X509) **ca)
{
    // Snapshot of the caller's list. New certificates are appended, so a failure pops from the end
    // down to ca_count: with 2 entries at the start and 3 added, 5 shrinks to the original 2.
    const bool had_ca = ca != nullptr && *ca != nullptr;
    const int ca_count = had_ca ? sk_X509_num(*ca) : 0;
    STACK_OF(X509) *ocerts = nullptr;
    X509 *x = nullptr;
    // The outputs are cleared before anything can fail, as the error exit frees what they point to
    // and must not meet a pointer left by the caller.
    if (pkey != nullptr)
        *pkey = nullptr;
    if (cert != nullptr)
        *cert = nullptr;
    if (p12 == nullptr) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_INVALID_NULL_PKCS12_POINTER);
        return 0;
    }
    if (!choose_password(p12, &pass))
        goto err;
    // Needed for cert alone too, since the match is made after the key is known.
    if (cert != nullptr || ca != nullptr) {
        ocerts = sk_X509_new_null();
        if (ocerts == nullptr) {
            ERR_raise(ERR_LIB_PKCS12, ERR_R_CRYPTO_LIB);
            goto err;
        }
    }
    if (!parse_safes(p12, pass, -1, ParseOut{pkey, ocerts})) {
        const unsigned long e = ERR_peek_last_error();
        if (ERR_GET_LIB(e) != ERR_LIB_EVP && ERR_GET_REASON(e) != 156)
            ERR_raise(ERR_LIB_PKCS12, PKCS12_R_PARSE_ERROR);
        goto err;
    }
    // Certificates leave the list from the front, which keeps container order in *ca. x belongs to
    // the loop until it is handed to *cert or *ca, or freed.
    while ((x = sk_X509_shift(ocerts)) != nullptr) {
        if (pkey != nullptr && *pkey != nullptr && cert != nullptr && *cert == nullptr) {
            // A mismatch is an expected answer here, so the errors it records are dropped.
            ERR_set_mark();
            const int match = X509_check_private_key(x, *pkey);
            ERR_pop_to_mark();
            if (match) {
                *cert = x;
                continue;
            }
        }
        if (ca != nullptr) {
            if (*ca == nullptr && (*ca = sk_X509_new_null()) == nullptr)
                goto err;
            if (!sk_X509_push(*ca, x))
                goto err;
            x = nullptr;
        } else {
            X509_free(x);
        }
    }
    sk_X509_free(ocerts);
    return 1;

err:
    // x is non-null here when a certificate had left ocerts but could not be added to *ca.
    X509_free(x);
    if (pkey != nullptr) {
        EVP_PKEY_free(*pkey);
        *pkey = nullptr;
    }
    if (cert != nullptr) {
        X509_free(*cert);
        *cert = nullptr;
    }
    if (ca != nullptr && *ca != nullptr) {
        while (sk_X509_num(*ca) > ca_count)
            X509_free(sk_X509_pop(*ca));
        if (!had_ca) {
            sk_X509_free(*ca);
            *ca = nullptr;
        }
    }
    sk_X509_pop_free(ocerts, cert_free);
    return 0;
}

}  // extern "C"
