// Certificates: the items, the callback that keeps the derived data in
// step with decoding, copying and freeing, the signature information, and
// the small constructors, codecs and accessors.
#include <limits.h>
#include <stddef.h>
#include <string.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/evp.h>
#include <tessarn/evp_pkey.h>
#include <tessarn/libctx.h>
#include <tessarn/objects.h>
#include <tessarn/stack.h>
#include <tessarn/x509.h>
#include <tessarn/x509v3.h>

#include "crypto/asn1.h"
#include "crypto/evp_pkey.h"
#include "crypto/x509_algor.h"
#include "crypto/x509_cert.h"
#include "internal/obj_nids.h"
#include "pcy_local.h"
#include "tessarn/x509_purpose.h"
#include "x509_d2i.h"
#include "internal/refcount.h"

namespace {

constexpr uint32_t kExp = ASN1_TFLG_EXPLICIT;
// Implicit tagging replaces the field's own tag, while explicit tagging wraps the field in an
// outer one. The tag number is the second member of each template entry.
constexpr uint32_t kImp = ASN1_TFLG_IMPLICIT;

const ASN1_TEMPLATE kValTt[] = {
    {0, 0, offsetof(X509_VAL, notBefore), "notBefore", ASN1_TIME_it},
    {0, 0, offsetof(X509_VAL, notAfter), "notAfter", ASN1_TIME_it},
};

// Keeps the decoded bytes of the signed part in enc. Setters below raise enc.modified after a
// change; without that, encoding could return the old bytes.
const ASN1_AUX kCinfAux = {nullptr, ASN1_AFLG_ENCODING, 0, 0, nullptr,
                           offsetof(X509_CINF, enc), nullptr};

// Order and tags follow the X.509 layout. Version and extensions are explicit 0 and 3, and the
// unique identifiers are implicit 1 and 2, so a decoder can tell which optional fields are absent.
// Embedded entries live inside X509_CINF, the others are pointers.
const ASN1_TEMPLATE kCinfTt[] = {
    {kExp | ASN1_TFLG_OPTIONAL, 0, offsetof(X509_CINF, version), "version", ASN1_INTEGER_it},
    {ASN1_TFLG_EMBED, 0, offsetof(X509_CINF, serialNumber), "serialNumber", ASN1_INTEGER_it},
    {ASN1_TFLG_EMBED, 0, offsetof(X509_CINF, signature), "signature", X509_ALGOR_it},
    {0, 0, offsetof(X509_CINF, issuer), "issuer", X509_NAME_it},
    {ASN1_TFLG_EMBED, 0, offsetof(X509_CINF, validity), "validity", X509_VAL_it},
    {0, 0, offsetof(X509_CINF, subject), "subject", X509_NAME_it},
    {0, 0, offsetof(X509_CINF, key), "key", X509_PUBKEY_it},
    {kImp | ASN1_TFLG_OPTIONAL, 1, offsetof(X509_CINF, issuerUID), "issuerUID",
     ASN1_BIT_STRING_it},
    {kImp | ASN1_TFLG_OPTIONAL, 2, offsetof(X509_CINF, subjectUID), "subjectUID",
     ASN1_BIT_STRING_it},
    {kExp | ASN1_TFLG_SEQUENCE_OF | ASN1_TFLG_OPTIONAL, 3, offsetof(X509_CINF, extensions),
     "extensions", X509_EXTENSION_it},
};

// Five optional fields told apart by tag alone: trust is a plain SEQUENCE, reject and other carry
// implicit tags 0 and 1, and alias and keyid differ by string type. Changing a string type would
// therefore alter how records are parsed.
const ASN1_TEMPLATE kCertAuxTt[] = {
    {ASN1_TFLG_SEQUENCE_OF | ASN1_TFLG_OPTIONAL, 0, offsetof(X509_CERT_AUX, trust), "trust",
     ASN1_OBJECT_it},
    {kImp | ASN1_TFLG_SEQUENCE_OF | ASN1_TFLG_OPTIONAL, 0, offsetof(X509_CERT_AUX, reject),
     "reject", ASN1_OBJECT_it},
    {ASN1_TFLG_OPTIONAL, 0, offsetof(X509_CERT_AUX, alias), "alias", ASN1_UTF8STRING_it},
    {ASN1_TFLG_OPTIONAL, 0, offsetof(X509_CERT_AUX, keyid), "keyid", ASN1_OCTET_STRING_it},
    {kImp | ASN1_TFLG_SEQUENCE_OF | ASN1_TFLG_OPTIONAL, 1, offsetof(X509_CERT_AUX, other),
     "other", X509_ALGOR_it},
};

const ASN1_TEMPLATE kAkidTt[] = {
    {kImp | ASN1_TFLG_OPTIONAL, 0, offsetof(AUTHORITY_KEYID, keyid), "keyid",
     ASN1_OCTET_STRING_it},
    {kImp | ASN1_TFLG_SEQUENCE_OF | ASN1_TFLG_OPTIONAL, 1, offsetof(AUTHORITY_KEYID, issuer),
     "issuer", GENERAL_NAME_it},
    {kImp | ASN1_TFLG_OPTIONAL, 2, offsetof(AUTHORITY_KEYID, serial), "serial",
     ASN1_INTEGER_it},
};

// The data derived from the decoded fields, released before a new decode
// into the same object and when the object goes.
void release_derived(X509 *x)
{
    // Application data attached to the certificate goes along with the derived fields, so a new
    // decode does not inherit it. reset_derived sets it up again.
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_X509, x, &x->ex_data);
    X509_CERT_AUX_free(x->aux);
    ASN1_OCTET_STRING_free(x->skid);
    AUTHORITY_KEYID_free(x->akid);
    CRL_DIST_POINTS_free(reinterpret_cast<CRL_DIST_POINTS *>(x->crldp));
    GENERAL_NAMES_free(x->altname);
    NAME_CONSTRAINTS_free(static_cast<NAME_CONSTRAINTS *>(x->nc));
    ASN1_OCTET_STRING_free(x->distinguishing_id);
    tsrn_policy_cache_release(static_cast<X509_POLICY_CACHE *>(x->policy_cache));
    IPAddrBlocks_free(x->rfc3779_addr);
    ASIdentifiers_free(static_cast<ASIdentifiers *>(x->rfc3779_asid));
    // Pointers are cleared after freeing, so the object holds no dangling references while the
    // decode or the free continues.
    x->rfc3779_addr = nullptr;
    x->rfc3779_asid = nullptr;
    x->aux = nullptr;
    x->policy_cache = nullptr;
    x->skid = nullptr;
    x->akid = nullptr;
    x->crldp = nullptr;
    x->altname = nullptr;
    x->nc = nullptr;
    x->distinguishing_id = nullptr;
}

// Puts the cache fields into the state of a certificate not yet examined. It overwrites pointers
// without freeing them, so it may run only on a new object or after release_derived. The library
// context and property query are left alone, which lets them survive a new decode.
int reset_derived(X509 *x)
{
    // Path lengths start at -1 because 0 is a real limit, meaning that no further intermediate
    // certificate may follow.
    x->ex_pathlen = -1;
    x->ex_pcpathlen = -1;
    // Clearing the cached mark makes later users derive the extension data again from the new
    // contents. Relaxed order gives no synchronisation, so the object must not be in use by other
    // threads here.
    x->ex_cached.store(0, std::memory_order_relaxed);
    x->ex_flags = 0;
    x->ex_kusage = 0;
    x->ex_xkusage = 0;
    x->ex_nscert = 0;
    x->skid = nullptr;
    x->akid = nullptr;
    x->policy_cache = nullptr;
    x->crldp = nullptr;
    x->altname = nullptr;
    x->nc = nullptr;
    x->rfc3779_addr = nullptr;
    x->rfc3779_asid = nullptr;
    x->distinguishing_id = nullptr;
    x->aux = nullptr;
    // siginf holds plain numbers, so zeroing it is enough. Its flags become 0, which leaves
    // X509_SIG_INFO_VALID unset.
    memset(&x->siginf, 0, sizeof(x->siginf));
    return CRYPTO_init_ex_data(CRYPTO_EX_INDEX_X509, x, &x->ex_data);
}

// Lifecycle hook for X509, reached through kX509Aux. A decode releases and resets, construction
// only resets, and freeing releases and also drops the property query.
int x509_cb(int operation, ASN1_VALUE **pval, const ASN1_ITEM *, void *exarg)
{
    X509 *ret = reinterpret_cast<X509 *>(*pval);
    switch (operation) {
    case ASN1_OP_D2I_PRE:
        release_derived(ret);
        return reset_derived(ret);
    case ASN1_OP_NEW_POST:
        return reset_derived(ret);
    case ASN1_OP_FREE_POST:
        release_derived(ret);
        TSRN_free(ret->propq);
        ret->propq = nullptr;
        return 1;
    // exarg is the source certificate here. Only its context and query are carried over; the
    // derived data stays as reset and is computed again on demand.
    case ASN1_OP_DUP_POST: {
        const X509 *old = static_cast<const X509 *>(exarg);
        return tsrn_x509_set0_libctx(ret, old->libctx, old->propq);
    }
    case ASN1_OP_GET0_LIBCTX:
        *static_cast<TSRN_LIB_CTX **>(exarg) = ret->libctx;
        return 1;
    case ASN1_OP_GET0_PROPQ:
        *static_cast<const char **>(exarg) = ret->propq;
        return 1;
    default:
        return 1;
    }
}

const ASN1_AUX kX509Aux = {nullptr, ASN1_AFLG_REFCOUNT, offsetof(X509, references),
                           offsetof(X509, lock), x509_cb, 0, nullptr};

// The three parts are embedded, so pointers to them, such as those from X509_get0_signature, are
// valid only as long as the certificate.
const ASN1_TEMPLATE kX509Tt[] = {
    {ASN1_TFLG_EMBED, 0, offsetof(X509, cert_info), "cert_info", X509_CINF_it},
    {ASN1_TFLG_EMBED, 0, offsetof(X509, sig_alg), "sig_alg", X509_ALGOR_it},
    {ASN1_TFLG_EMBED, 0, offsetof(X509, signature), "signature", ASN1_BIT_STRING_it},
};

// The digest and key of a signature algorithm, and the security level.
int sig_info_init(X509_SIGNATURE_INFO *siginf, const X509_ALGOR *alg, const ASN1_STRING *sig,
                  const EVP_PKEY *pubkey, TSRN_LIB_CTX *libctx, const char *propq)
{
    // Results start as unknown, so a failure part way leaves secbits at -1 or unset flags rather
    // than figures from an earlier call.
    siginf->mdnid = NID_UNDEF;
    siginf->pknid = NID_UNDEF;
    siginf->secbits = -1;
    siginf->flags = 0;
    int mdnid = NID_UNDEF, pknid = NID_UNDEF;
    // Splits the signature algorithm into digest and key type; sha256WithRSAEncryption, for
    // example, gives SHA-256 and RSA. A missing digest is allowed and handled below, but a missing
    // key type is an error.
    if (!OBJ_find_sigid_algs(OBJ_obj2nid(alg->algorithm), &mdnid, &pknid)
        || pknid == NID_UNDEF) {
        ERR_raise(ERR_LIB_X509, X509_R_UNKNOWN_SIGID_ALGS);
        return 0;
    }
    siginf->mdnid = mdnid;
    siginf->pknid = pknid;
    switch (mdnid) {
    case NID_UNDEF: {
        // The algorithm names no separate digest (EdDSA, RSA-PSS, ...):
        // the key method may know better, else the key's own level.
        const EVP_PKEY_AMETH *ameth = evp_pkey_ameth_by_nid(pknid);
        // On success the method has filled siginf itself, and the break leads to the shared code
        // that adds the valid flag.
        if (ameth != nullptr && ameth->sig_info_set != nullptr
            && ameth->sig_info_set(siginf, alg, sig))
            break;
        int bits = pubkey == nullptr ? 0 : EVP_PKEY_get_security_bits(pubkey);
        // Covers both a missing key, counted as 0 bits, and a key whose strength cannot be
        // determined.
        if (bits <= 0) {
            ERR_raise(ERR_LIB_X509, X509_R_ERROR_USING_SIGINF_SET);
            return 0;
        }
        siginf->secbits = bits;
        break;
    }
    // Digests whose collision resistance is far below half their size.
    case NID_MD5:
        siginf->secbits = 39;
        break;
    case NID_SHA1:
        siginf->secbits = 63;
        break;
    case NID_md_gost94:
        siginf->secbits = 105;
        break;
    default: {
        char name[80];
        const char *txt = OBJ_nid2ln(mdnid);
        if (txt == nullptr)
            txt = OBJ_nid2sn(mdnid);
        if (txt == nullptr) {
            // Last resort for a digest with no registered name: the final argument 1 asks for the
            // dotted number, which is then used as the fetch name. The buffer lives in this block,
            // so txt must not be used beyond it.
            if (OBJ_obj2txt(name, sizeof(name), OBJ_nid2obj(mdnid), 1) <= 0) {
                ERR_raise_data(ERR_LIB_X509, X509_R_ERROR_GETTING_MD_BY_NID, "nid=%d", mdnid);
                return 0;
            }
            txt = name;
        }
        // Fetching honours the certificate's own context and property query, so a digest
        // unavailable there makes the computation fail.
        EVP_MD *md = EVP_MD_fetch(libctx, txt, propq);
        if (md == nullptr) {
            ERR_raise_data(ERR_LIB_X509, X509_R_ERROR_GETTING_MD_BY_NID, "nid=%d name=%s",
                           mdnid, txt);
            return 0;
        }
        const int size = EVP_MD_get_size(md);
        EVP_MD_free(md);
        if (size <= 0)
            return 0;
        // Collision resistance is half the digest length in bits, which is four bits per byte.
        // SHA-256 has 32 bytes and gives 128; SHA-512 has 64 and gives 256.
        siginf->secbits = size * 4;
        break;
    }
    }
    // Tests the local mdnid, not siginf->mdnid. For algorithms without a separate digest it stays
    // NID_UNDEF, so the TLS flag must then come from the key method.
    if (mdnid == NID_SHA1 || mdnid == NID_SHA256 || mdnid == NID_SHA384 || mdnid == NID_SHA512)
        siginf->flags |= X509_SIG_INFO_TLS;
    siginf->flags |= X509_SIG_INFO_VALID;
    return 1;
}

// Shared body of the alias and key identifier setters; field selects which string to work on. A
// null value removes the string, and succeeds even when there is no certificate or no auxiliary
// record. Otherwise the record and the string are created on first use.
int aux_string_set(X509 *x, ASN1_STRING **(*field)(X509_CERT_AUX *), int type,
                   const unsigned char *value, int len)
{
    if (value == nullptr) {
        if (x != nullptr && x->aux != nullptr) {
            ASN1_STRING **s = field(x->aux);
            ASN1_STRING_free(*s);
            *s = nullptr;
        }
        return 1;
    }
    // A length of -1 is the one negative value accepted and means that value ends with a NUL.
    if (x == nullptr || len < -1)
        return 0;
    if (x->aux == nullptr) {
        x->aux = reinterpret_cast<X509_CERT_AUX *>(ASN1_item_new(X509_CERT_AUX_it()));
        if (x->aux == nullptr)
            return 0;
    }
    ASN1_STRING **s = field(x->aux);
    // An existing string object is reused, so type matters only when one is first created.
    if (*s == nullptr && (*s = ASN1_STRING_type_new(type)) == nullptr)
        return 0;
    if (len == -1)
        len = static_cast<int>(strlen(reinterpret_cast<const char *>(value)));
    return ASN1_STRING_set1_data(*s, value, static_cast<size_t>(len));
}

ASN1_STRING **alias_field(X509_CERT_AUX *aux)
{
    return &aux->alias;
}

ASN1_STRING **keyid_field(X509_CERT_AUX *aux)
{
    return &aux->keyid;
}

X509 *d2i_fresh(const unsigned char **in, long len)
{
    return reinterpret_cast<X509 *>(ASN1_item_d2i(nullptr, in, len, X509_it()));
}

}  // namespace

extern "C" {

const ASN1_ITEM *X509_VAL_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kValTt, 2, nullptr,
                                 sizeof(X509_VAL), "X509_VAL"};
    return &it;
}

const ASN1_ITEM *X509_CINF_it(void)
{
    // The 10 must match the number of entries in kCinfTt, or fields at the end would be skipped or
    // read past the table.
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kCinfTt, 10, &kCinfAux,
                                 sizeof(X509_CINF), "X509_CINF"};
    return &it;
}

const ASN1_ITEM *X509_CERT_AUX_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kCertAuxTt, 5, nullptr,
                                 sizeof(X509_CERT_AUX), "X509_CERT_AUX"};
    return &it;
}

const ASN1_ITEM *AUTHORITY_KEYID_it(void)
{
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kAkidTt, 3, nullptr,
                                 sizeof(AUTHORITY_KEYID), "AUTHORITY_KEYID"};
    return &it;
}

const ASN1_ITEM *X509_it(void)
{
    // Ties the templates to x509_cb through kX509Aux, so creating, decoding, copying and freeing
    // by this item keep the derived data in step.
    static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, kX509Tt, 3, &kX509Aux,
                                 sizeof(X509), "X509"};
    return &it;
}

TSRN_ITEM_NEW_FREE(AUTHORITY_KEYID)

void X509_CERT_AUX_free(X509_CERT_AUX *a)
{
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(a), X509_CERT_AUX_it());
}

X509_CERT_AUX *d2i_X509_CERT_AUX(X509_CERT_AUX **a, const unsigned char **in, long len)
{
    return reinterpret_cast<X509_CERT_AUX *>(tsrn_asn1_item_d2i_replace(
        reinterpret_cast<ASN1_VALUE **>(a), in, len, X509_CERT_AUX_it()));
}

int i2d_X509_CERT_AUX(const X509_CERT_AUX *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, X509_CERT_AUX_it());
}

// Creates the certificate and then stores the context and a copy of the query in it. If the copy
// cannot be made, the certificate is freed and null is returned.
X509 *X509_new_ex(TSRN_LIB_CTX *libctx, const char *propq)
{
    X509 *x = reinterpret_cast<X509 *>(ASN1_item_new_ex(X509_it(), libctx, propq));
    if (x != nullptr && !tsrn_x509_set0_libctx(x, libctx, propq)) {
        X509_free(x);
        return nullptr;
    }
    return x;
}

X509 *X509_new(void)
{
    return X509_new_ex(nullptr, nullptr);
}

// Drops one reference; the contents go, through FREE_POST, when the last reference does.
void X509_free(X509 *x)
{
    ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(x), X509_it());
}

int X509_up_ref(X509 *x)
{
    const int n = tsrn_ref_up(&x->references);
    // A caller must already hold a reference, so a valid increment ends at 2 or more. Going from 1
    // to 2 returns 1, while reaching 1 means the object had no owner and returns 0.
    return n > 1;
}

X509 *X509_dup(const X509 *x)
{
    return static_cast<X509 *>(ASN1_item_dup(X509_it(), x));
}

X509 *d2i_X509(X509 **a, const unsigned char **in, long len)
{
    return tsrn_x509::d2i_keep_on_error(a, in, len, X509_it(), d2i_fresh, X509_free);
}

int i2d_X509(const X509 *a, unsigned char **out)
{
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(a), out, X509_it());
}

// Reads a certificate optionally followed by its auxiliary record. Work is done on the local
// pointer q, and *pp moves only when both parts succeed.
X509 *d2i_X509_AUX(X509 **a, const unsigned char **pp, long length)
{
    const unsigned char *q = *pp;
    // Must be noted before decoding, because d2i_X509 may fill *a and hide whether the caller
    // supplied the object.
    const bool freeret = a == nullptr || *a == nullptr;
    X509 *ret = d2i_X509(a, &q, length);
    if (ret == nullptr)
        return nullptr;
    // What remains after the certificate belongs to the auxiliary record. With 1000 bytes given
    // and 900 consumed, 100 are left; with 0 left the record is simply absent.
    length -= static_cast<long>(q - *pp);
    if (length > 0 && d2i_X509_CERT_AUX(&ret->aux, &q, length) == nullptr) {
        // Only a certificate created by this call is freed, and *a is cleared so the caller is not
        // left with a dangling pointer. One supplied by the caller remains the caller's.
        if (freeret) {
            X509_free(ret);
            if (a != nullptr)
                *a = nullptr;
        }
        return nullptr;
    }
    *pp = q;
    return ret;
}

int i2d_re_X509_tbs(X509 *x, unsigned char **pp)
{
    // Forces the signed part to be encoded from its current fields instead of the saved bytes, as
    // is needed before signing again.
    x->cert_info.enc.modified = 1;
    return ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(&x->cert_info), pp,
                         X509_CINF_it());
}

// Returns the encoded number, which is one less than the usual name: a v3 certificate holds 2.
long X509_get_version(const X509 *x)
{
    return ASN1_INTEGER_get(x->cert_info.version);
}

int X509_get_signature_nid(const X509 *x)
{
    return OBJ_obj2nid(x->sig_alg.algorithm);
}

// Points into the certificate. Writing through it does not raise enc.modified, so follow such a
// change with i2d_re_X509_tbs.
ASN1_INTEGER *X509_get_serialNumber(X509 *x)
{
    return &x->cert_info.serialNumber;
}

X509_NAME *X509_get_issuer_name(const X509 *x)
{
    return x->cert_info.issuer;
}

X509_NAME *X509_get_subject_name(const X509 *x)
{
    return x->cert_info.subject;
}

int X509_set_issuer_name(X509 *x, const X509_NAME *name)
{
    if (x == nullptr || !X509_NAME_set(&x->cert_info.issuer, name))
        return 0;
    // Reached only after the name was replaced, so a failed call leaves the saved encoding in use.
    x->cert_info.enc.modified = 1;
    return 1;
}

int X509_set_subject_name(X509 *x, const X509_NAME *name)
{
    if (x == nullptr || !X509_NAME_set(&x->cert_info.subject, name))
        return 0;
    x->cert_info.enc.modified = 1;
    return 1;
}

X509_PUBKEY *X509_get_X509_PUBKEY(const X509 *x)
{
    return x->cert_info.key;
}

// Gives the key bits as they stand in the certificate, without decoding them into a usable key.
// Null means there is no certificate or no key field.
ASN1_BIT_STRING *X509_get0_public_key_bits(const X509 *x)
{
    if (x == nullptr || x->cert_info.key == nullptr)
        return nullptr;
    return x->cert_info.key->public_key;
}

const X509_EXTENSIONS *X509_get0_extensions(const X509 *x)
{
    return x->cert_info.extensions;
}

// Either output may be null if not wanted. The results point into the certificate and must not be
// freed.
void X509_get0_signature(const ASN1_BIT_STRING **psig, const X509_ALGOR **palg, const X509 *x)
{
    if (psig != nullptr)
        *psig = &x->signature;
    if (palg != nullptr)
        *palg = &x->sig_alg;
}

// Stores the context pointer as given but duplicates the query string. A null certificate counts
// as success. If duplication fails, the new context is already in place and the query is left
// null.
int tsrn_x509_set0_libctx(X509 *x, TSRN_LIB_CTX *libctx, const char *propq)
{
    if (x == nullptr)
        return 1;
    x->libctx = libctx;
    TSRN_free(x->propq);
    x->propq = nullptr;
    if (propq != nullptr && (x->propq = TSRN_strdup(propq)) == nullptr)
        return 0;
    return 1;
}

int X509_alias_set1(X509 *x, const unsigned char *name, int len)
{
    return aux_string_set(x, alias_field, V_ASN1_UTF8STRING, name, len);
}

int X509_keyid_set1(X509 *x, const unsigned char *id, int len)
{
    return aux_string_set(x, keyid_field, V_ASN1_OCTET_STRING, id, len);
}

// Returns the certificate's own buffer. When there is no alias, *len is not written, so test the
// result before using the length.
unsigned char *X509_alias_get0(X509 *x, int *len)
{
    if (x->aux == nullptr || x->aux->alias == nullptr)
        return nullptr;
    if (len != nullptr)
        *len = x->aux->alias->length;
    return x->aux->alias->data;
}

unsigned char *X509_keyid_get0(X509 *x, int *len)
{
    if (x->aux == nullptr || x->aux->keyid == nullptr)
        return nullptr;
    if (len != nullptr)
        *len = x->aux->keyid->length;
    return x->aux->keyid->data;
}

// Replaces flags as a whole. A key method that calls this from sig_info_set supplies the TLS flag
// itself, while sig_info_init adds the valid flag afterwards.
void X509_SIGNATURE_INFO_set(X509_SIGNATURE_INFO *siginf, int mdnid, int pknid, int secbits,
                             uint32_t flags)
{
    siginf->mdnid = mdnid;
    siginf->pknid = pknid;
    siginf->secbits = secbits;
    siginf->flags = flags;
}

// Computes into a caller's structure and leaves the certificate unchanged. It uses the key object
// already held by the public key field; a null one matters only for algorithms without a separate
// digest.
int tsrn_x509_sig_info_compute(const X509 *x, X509_SIGNATURE_INFO *out)
{
    const EVP_PKEY *pkey = x->cert_info.key == nullptr ? nullptr : x->cert_info.key->pkey;
    return sig_info_init(out, &x->sig_alg, &x->signature, pkey, x->libctx, x->propq);
}

int tsrn_x509_init_sig_info(X509 *x)
{
    return tsrn_x509_sig_info_compute(x, &x->siginf);
}

// Success is judged by the cached mark after the attempt, not by what the extension pass reports.
int tsrn_x509_cache_derived(X509 *x)
{
    tsrn_x509v3_cache_extensions(x);
    return tsrn_x509_cached(x);
}

int X509_get_signature_info(X509 *x, int *mdnid, int *pknid, int *secbits, uint32_t *flags)
{
    // Fills the cache, which holds the signature information, whatever the
    // extensions say.
    X509_purpose_check(x, -1, -1);
    // Without a filled cache siginf cannot be relied on, so the outputs are left untouched.
    if (!tsrn_x509_cached(x))
        return 0;
    if (mdnid != nullptr)
        *mdnid = x->siginf.mdnid;
    if (pknid != nullptr)
        *pknid = x->siginf.pknid;
    if (secbits != nullptr)
        *secbits = x->siginf.secbits;
    if (flags != nullptr)
        *flags = x->siginf.flags;
    // The outputs may be written even when this returns 0: the cache can be filled while the
    // signature algorithm was not understood.
    return (x->siginf.flags & X509_SIG_INFO_VALID) != 0;
}

int X509_get_ext_count(const X509 *x)
{
    return X509v3_get_ext_count(x->cert_info.extensions);
}

X509_EXTENSION *X509_get_ext(const X509 *x, int loc)
{
    return X509v3_get_ext(x->cert_info.extensions, loc);
}

int X509_get_ext_by_NID(const X509 *x, int nid, int lastpos)
{
    return X509v3_get_ext_by_NID(x->cert_info.extensions, nid, lastpos);
}

void *X509_get_ext_d2i(const X509 *x, int nid, int *crit, int *idx)
{
    return X509V3_get_d2i(x->cert_info.extensions, nid, crit, idx);
}

// Inserts into the certificate's extension list, passing its address so that the list can be
// created or replaced. A failed insertion returns before the saved encoding is marked stale.
int X509_add_ext(X509 *x, const X509_EXTENSION *ex, int loc)
{
    if (X509v3_add_ext(&x->cert_info.extensions, ex, loc) == nullptr)
        return 0;
    if (TESSARN_sk_num(x->cert_info.extensions) == 0) {
        TESSARN_sk_free(x->cert_info.extensions);
        x->cert_info.extensions = nullptr;
    }
    x->cert_info.enc.modified = 1;
    return 1;
}

X509_EXTENSION *X509_delete_ext(X509 *x, int loc)
{
    X509_EXTENSION *ret = X509v3_delete_ext(&x->cert_info.extensions, loc);
    // If nothing was removed, the saved encoding still matches the fields and stays in use.
    if (ret != nullptr)
        x->cert_info.enc.modified = 1;
    return ret;
}

}  // extern "C"
