// Key identifiers: the subject key identifier (given, or the SHA-1 of the
// subject's key bits) and the authority key identifier copied from the
// issuer certificate or derived from the issuer key.
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/str.h>
#include <tessarn/x509.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_cert.h"
#include "internal/obj_nids.h"
#include "v3_methods.h"

namespace {

char *i2s_skid(const X509V3_EXT_METHOD *method, void *ext)
{
    return i2s_ASN1_OCTET_STRING(method, static_cast<const ASN1_OCTET_STRING *>(ext));
}

// Accepts "none" for an empty identifier and "hash" for one computed from the subject's key; other
// text goes to the octet string parser. Only "hash" looks into the context here.
void *s2i_skey_id(const X509V3_EXT_METHOD *method, void *vctx, const char *str)
{
    auto *ctx = static_cast<X509V3_CTX *>(vctx);
    if (strcmp(str, "none") == 0)
        return ASN1_OCTET_STRING_new();
    if (strcmp(str, "hash") != 0)
        return s2i_ASN1_OCTET_STRING(method, ctx, str);
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_NO_SUBJECT_DETAILS);
        return nullptr;
    }
    // Test mode needs no certificate, so an empty identifier stands in for the hash. This check
    // has to come before the one for subject_cert.
    if (ctx->flags & X509V3_CTX_TEST)
        return ASN1_OCTET_STRING_new();
    if (ctx->subject_cert == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_NO_SUBJECT_DETAILS);
        return nullptr;
    }
    return tsrn_x509_pubkey_hash(X509_get_X509_PUBKEY(ctx->subject_cert));
}

// Options of the authority key identifier parts.
enum Option { kNo = 0, kNonSelfSigned = 1, kYes = 2, kAlways = 3 };

void akid_free(AUTHORITY_KEYID *akid)
{
    AUTHORITY_KEYID_free(akid);
}

// 1 when the issuer key is the key of the subject certificate.
bool key_matches(EVP_PKEY *key, X509 *cert)
{
    X509_PUBKEY *pub = nullptr;
    // A failed comparison only means "no match", so errors raised up to ERR_pop_to_mark are
    // dropped and do not reach the caller's error queue.
    ERR_set_mark();
    bool same = false;
    if (X509_PUBKEY_set(&pub, key)) {
        const X509_PUBKEY *mine = X509_get_X509_PUBKEY(cert);
        unsigned char *a = nullptr, *b = nullptr;
        const int la = i2d_X509_PUBKEY(pub, &a);
        const int lb = mine != nullptr ? i2d_X509_PUBKEY(mine, &b) : -1;
        // Compares complete encodings, algorithm included. The la > 0 test keeps two failed
        // encodings from counting as equal and guards the memcmp against null buffers.
        same = la > 0 && la == lb && memcmp(a, b, (size_t)la) == 0;
        TSRN_free(a);
        TSRN_free(b);
    }
    X509_PUBKEY_free(pub);
    ERR_pop_to_mark();
    return same;
}

// Works in stages: read the options, decide whether the certificate is self-signed, find the key
// identifier, then decide whether issuer name and serial are needed. That last step depends on
// whether a key identifier was found. Until the end, ikeyid, isname and serial belong to this
// function, so each error path frees those it already holds.
void *v2i_AUTHORITY_KEYID(const X509V3_EXT_METHOD *, void *vctx, TESSARN_STACK *values)
{
    auto *ctx = static_cast<X509V3_CTX *>(vctx);
    AUTHORITY_KEYID *akeyid = AUTHORITY_KEYID_new();
    if (akeyid == nullptr)
        return nullptr;
    const int n = TESSARN_sk_num(values);
    // "none" is valid only as the sole entry; next to others it reaches the loop and is rejected
    // as a bad value.
    if (n == 1 && strcmp(static_cast<const CONF_VALUE *>(TESSARN_sk_value(values, 0))->name,
                         "none") == 0)
        return akeyid;
    int keyid = kNo, issuer = kNo;
    // These flags detect repeats; a second "keyid" or "issuer" fails the first two tests below and
    // ends as a bad value.
    bool have_keyid = false, have_issuer = false;
    for (int i = 0; i < n; i++) {
        const auto *cnf = static_cast<const CONF_VALUE *>(TESSARN_sk_value(values, i));
        int opt;
        // A bare "keyid" without a value means kYes: include it if it can be had, without an error
        // if it cannot.
        if (cnf->value == nullptr || *cnf->value == '\0')
            opt = kYes;
        else if (strcmp(cnf->value, "always") == 0)
            opt = kAlways;
        else if (strcmp(cnf->value, "nonss") == 0)
            opt = kNonSelfSigned;
        else {
            ERR_raise_data(ERR_LIB_X509V3, X509V3_R_UNKNOWN_OPTION, "name=%s option=%s",
                           cnf->name, cnf->value);
            akid_free(akeyid);
            return nullptr;
        }
        if (strcmp(cnf->name, "keyid") == 0 && !have_keyid) {
            keyid = opt;
            have_keyid = true;
        } else if (strcmp(cnf->name, "issuer") == 0 && !have_issuer) {
            issuer = opt;
            have_issuer = true;
        } else if (strcmp(cnf->name, "keyid") == 0 || strcmp(cnf->name, "issuer") == 0
                   || strcmp(cnf->name, "none") == 0) {
            ERR_raise_data(ERR_LIB_X509V3, X509V3_R_BAD_VALUE, "name=%s", cnf->name);
            akid_free(akeyid);
            return nullptr;
        } else {
            ERR_raise_data(ERR_LIB_X509V3, X509V3_R_UNKNOWN_VALUE, "name=%s", cnf->name);
            akid_free(akeyid);
            return nullptr;
        }
    }
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_X509V3, ERR_R_PASSED_NULL_PARAMETER);
        akid_free(akeyid);
        return nullptr;
    }
    // Comes after the option loop, so test mode still reports syntax errors, but before the issuer
    // check, so it needs no certificates.
    if (ctx->flags & X509V3_CTX_TEST)
        return akeyid;
    X509 *issuer_cert = ctx->issuer_cert;
    if (issuer_cert == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_NO_ISSUER_CERTIFICATE);
        akid_free(akeyid);
        return nullptr;
    }
    // Same certificate and self-signed are separate facts. With a signing key given, ss depends on
    // whether that key belongs to the subject; without one, passing the same certificate twice is
    // taken as self-signed. So same_issuer with ss false means the certificate was given as its
    // own issuer but is signed with another key.
    const bool same_issuer = ctx->subject_cert == issuer_cert;
    bool ss = same_issuer;
    if (ctx->issuer_pkey != nullptr)
        ss = ctx->subject_cert != nullptr && key_matches(ctx->issuer_pkey, ctx->subject_cert);

    ASN1_OCTET_STRING *ikeyid = nullptr;
    // kNonSelfSigned is the only setting that self-signing suppresses; kYes and kAlways look for
    // an identifier either way.
    if (keyid == kYes || keyid == kAlways || (keyid == kNonSelfSigned && !ss)) {
        const int i = X509_get_ext_by_NID(issuer_cert, NID_subjectKeyIdentifier, -1);
        X509_EXTENSION *ext;
        // The issuer's own subject key identifier is preferred. It is skipped when same_issuer
        // holds without ss, because it would then describe the subject's key and not the signing
        // key.
        if (i >= 0 && (ext = X509_get_ext(issuer_cert, i)) != nullptr
            && !(same_issuer && !ss)) {
            ikeyid = static_cast<ASN1_OCTET_STRING *>(X509V3_EXT_d2i(ext));
            // An identifier that is present but cannot be decoded fails the call under every
            // option, unlike one that is absent.
            if (ikeyid == nullptr) {
                akid_free(akeyid);
                return nullptr;
            }
            // An empty identifier, which s2i_skey_id produces for "none", counts as absent, so the
            // issuer name and serial can still be used instead.
            if (ikeyid->length == 0) {
                ASN1_OCTET_STRING_free(ikeyid);
                ikeyid = nullptr;
            }
        }
        // Here the signing key is known but its certificate is not, so the identifier is hashed
        // from the key, the same way "hash" does for a subject.
        if (ikeyid == nullptr && same_issuer && !ss && ctx->issuer_pkey != nullptr) {
            X509_PUBKEY *pub = nullptr;
            if (X509_PUBKEY_set(&pub, ctx->issuer_pkey))
                ikeyid = tsrn_x509_pubkey_hash(pub);
            X509_PUBKEY_free(pub);
        }
        if (keyid == kAlways && ikeyid == nullptr) {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_UNABLE_TO_GET_ISSUER_KEYID);
            akid_free(akeyid);
            return nullptr;
        }
    }

    X509_NAME *isname = nullptr;
    ASN1_INTEGER *serial = nullptr;
    // In this case issuer_cert is really the subject, so its name and serial would point to the
    // wrong certificate. "always" must fail, and the weaker options leave both out.
    if (same_issuer && !ss) {
        if (issuer == kAlways) {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_UNABLE_TO_GET_ISSUER_DETAILS);
            ASN1_OCTET_STRING_free(ikeyid);
            akid_free(akeyid);
            return nullptr;
        }
    } else if (issuer == kAlways || (ikeyid == nullptr && issuer == kYes)
               || (issuer == kNonSelfSigned && !ss)) {
        // This is the issuer name inside the issuer's certificate, not its subject name: together
        // with the serial number it identifies that certificate.
        isname = X509_NAME_dup(X509_get_issuer_name(issuer_cert));
        serial = ASN1_INTEGER_dup(X509_get_serialNumber(issuer_cert));
        if (issuer == kAlways && (isname == nullptr || serial == nullptr)) {
            ERR_raise(ERR_LIB_X509V3, X509V3_R_UNABLE_TO_GET_ISSUER_DETAILS);
            X509_NAME_free(isname);
            ASN1_INTEGER_free(serial);
            ASN1_OCTET_STRING_free(ikeyid);
            akid_free(akeyid);
            return nullptr;
        }
    }
    if (isname != nullptr) {
        GENERAL_NAMES *gens = sk_GENERAL_NAME_new_null();
        GENERAL_NAME *gen = GENERAL_NAME_new();
        bool ok = true;
        if (gen == nullptr) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
            ok = false;
        } else if (gens == nullptr || !sk_GENERAL_NAME_push(gens, gen)) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB);
            ok = false;
        }
        // gen is not in the stack on either failure, so the two are freed separately, and isname
        // is still owned here.
        if (!ok) {
            GENERAL_NAME_free(gen);
            sk_GENERAL_NAME_free(gens);
            X509_NAME_free(isname);
            ASN1_INTEGER_free(serial);
            ASN1_OCTET_STRING_free(ikeyid);
            akid_free(akeyid);
            return nullptr;
        }
        // From here gen owns isname and akeyid owns the stack, so neither may be freed separately.
        GENERAL_NAME_set0_value(gen, GEN_DIRNAME, isname);
        akeyid->issuer = gens;
    }
    akeyid->keyid = ikeyid;
    akeyid->serial = serial;
    return akeyid;
}

// Adds up to three kinds of record in a fixed order: key identifier, issuer names, serial. Parts
// that are absent add nothing.
TESSARN_STACK *i2v_AUTHORITY_KEYID(const X509V3_EXT_METHOD *method, void *ext,
                                   TESSARN_STACK *extlist)
{
    const auto *akeyid = static_cast<const AUTHORITY_KEYID *>(ext);
    // Remembers whether the caller supplied a list, because extlist may be replaced by a new one
    // along the way.
    TESSARN_STACK *orig = extlist;
    if (akeyid->keyid != nullptr) {
        char *tmp = TESSARN_buf2hexstr(akeyid->keyid->data, akeyid->keyid->length);
        if (tmp == nullptr) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
            // Nothing has been added yet, so there is no list to clean up.
            return nullptr;
        }
        // The label is needed only to tell the identifier from other parts; when it stands alone,
        // it is listed without a name.
        const bool named = akeyid->issuer != nullptr || akeyid->serial != nullptr;
        const int ok = X509V3_add_text_value(named ? "keyid" : nullptr, tmp, &extlist);
        TSRN_free(tmp);
        if (!ok) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_X509_LIB);
            goto err;
        }
    }
    if (akeyid->issuer != nullptr) {
        TESSARN_STACK *tmp = i2v_GENERAL_NAMES(method, akeyid->issuer, extlist);
        if (tmp == nullptr) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_X509_LIB);
            goto err;
        }
        extlist = tmp;
    }
    if (akeyid->serial != nullptr) {
        char *tmp = i2s_ASN1_INTEGER(nullptr, akeyid->serial);
        if (tmp == nullptr) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_ASN1_LIB);
            goto err;
        }
        const int ok = X509V3_add_text_value("serial", tmp, &extlist);
        TSRN_free(tmp);
        if (!ok) {
            ERR_raise(ERR_LIB_X509V3, ERR_R_X509_LIB);
            goto err;
        }
    }
    return extlist;
err:
    // Only a list begun here is freed; a caller's list remains the caller's, even if records were
    // already added.
    if (orig == nullptr)
        TESSARN_sk_pop_free(extlist, [](void *p) { X509V3_conf_free(static_cast<CONF_VALUE *>(p)); });
    return nullptr;
}

}  // namespace

// Hashes only the key bits, not the algorithm identifier around them, and returns the SHA-1 digest
// as a new octet string that the caller must free, or null on failure.
extern "C" ASN1_OCTET_STRING *tsrn_x509_pubkey_hash(X509_PUBKEY *pubkey)
{
    if (pubkey == nullptr) {
        ERR_raise(ERR_LIB_X509V3, X509V3_R_NO_PUBLIC_KEY);
        return nullptr;
    }
    TSRN_LIB_CTX *libctx = nullptr;
    const char *propq = nullptr;
    // The digest is fetched with the library context and property query tied to the key, so both
    // uses of this hash follow the key's own settings.
    if (!tsrn_x509_PUBKEY_get0_libctx(&libctx, &propq, pubkey))
        return nullptr;
    EVP_MD *md = EVP_MD_fetch(libctx, "SHA1", propq);
    if (md == nullptr)
        return nullptr;
    const unsigned char *pk = nullptr;
    int pklen = 0;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int dlen = 0;
    ASN1_OCTET_STRING *oct = nullptr;
    // The body runs only if the last step, storing the digest, fails. If an earlier step fails,
    // oct is still null; if all succeed, oct holds the result. All paths then meet at EVP_MD_free.
    if (X509_PUBKEY_get0_param(nullptr, &pk, &pklen, nullptr, pubkey)
        && EVP_Digest_oneshot(pk, (size_t)pklen, digest, &dlen, md, nullptr)
        && (oct = ASN1_OCTET_STRING_new()) != nullptr
        && !ASN1_STRING_set1_data(oct, digest, dlen)) {
        ASN1_OCTET_STRING_free(oct);
        oct = nullptr;
    }
    EVP_MD_free(md);
    return oct;
}

// A single value, so it uses the string conversions; the authority entry below has several parts
// and uses the list conversions instead.
const X509V3_EXT_METHOD tsrn_v3_skey_id = {
    NID_subjectKeyIdentifier, 0, ASN1_OCTET_STRING_it, nullptr, nullptr, nullptr, nullptr,
    i2s_skid, s2i_skey_id, nullptr, nullptr, nullptr, nullptr, nullptr};
const X509V3_EXT_METHOD tsrn_v3_akey_id = {
    NID_authorityKeyIdentifier, X509V3_EXT_MULTILINE, AUTHORITY_KEYID_it, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, i2v_AUTHORITY_KEYID, v2i_AUTHORITY_KEYID, nullptr,
    nullptr, nullptr};
