/* Layouts of the certificate, public-key record, extension and attribute
 * records inside the library. */
#ifndef TESSARN_CRYPTO_X509_CERT_H
#define TESSARN_CRYPTO_X509_CERT_H

#include <stdint.h>

#include <atomic>

#include <tessarn/asn1.h>
#include <tessarn/evp.h>
#include <tessarn/libctx.h>
#include <tessarn/x509.h>

#ifdef __cplusplus
extern "C" {
#endif

struct X509_pubkey_st {
    X509_ALGOR *algor;
    ASN1_BIT_STRING *public_key;
    EVP_PKEY *pkey;        /* the decoded key (one reference), or NULL */
    TSRN_LIB_CTX *libctx;  /* borrowed */
    char *propq;           /* owned, or NULL */
    uint32_t flags;        /* bit 0: decode the key only through the legacy method */
};

struct X509_extension_st {
    ASN1_OBJECT *object;
    ASN1_BOOLEAN critical; /* -1 when absent (not critical) */
    ASN1_OCTET_STRING value;
};

struct X509_val_st {
    ASN1_TIME *notBefore;
    ASN1_TIME *notAfter;
};

struct x509_cinf_st {
    ASN1_INTEGER *version; /* NULL for version 1 */
    ASN1_INTEGER serialNumber;
    X509_ALGOR signature;
    X509_NAME *issuer;
    X509_VAL validity;
    X509_NAME *subject;
    X509_PUBKEY *key;
    ASN1_BIT_STRING *issuerUID;
    ASN1_BIT_STRING *subjectUID;
    X509_EXTENSIONS *extensions;
    ASN1_ENCODING enc;
};

struct x509_cert_aux_st {
    TESSARN_STACK *trust;  /* OBJECT IDENTIFIERs */
    TESSARN_STACK *reject; /* OBJECT IDENTIFIERs */
    ASN1_UTF8STRING *alias;
    ASN1_OCTET_STRING *keyid;
    TESSARN_STACK *other; /* X509_ALGORs */
};

struct AUTHORITY_KEYID_st {
    ASN1_OCTET_STRING *keyid;
    GENERAL_NAMES *issuer;
    ASN1_INTEGER *serial;
};

struct x509_sig_info_st {
    int32_t mdnid;
    int32_t pknid;
    int32_t secbits;
    uint32_t flags;
};

/* Flags of the derived data. */
#define EXFLAG_SET 0x100
#define EXFLAG_SS 0x2000
#define EXFLAG_NO_FINGERPRINT 0x100000

struct x509_st {
    X509_CINF cert_info;
    X509_ALGOR sig_alg;
    ASN1_BIT_STRING signature;
    X509_SIGNATURE_INFO siginf;
    int32_t references;
    CRYPTO_EX_DATA ex_data;
    int32_t ex_pathlen;
    int32_t ex_pcpathlen;
    uint32_t ex_flags;
    uint32_t ex_kusage;
    uint32_t ex_xkusage;
    uint32_t ex_nscert;
    ASN1_OCTET_STRING *skid;
    AUTHORITY_KEYID *akid;
    void *policy_cache;
    TESSARN_STACK *crldp;
    GENERAL_NAMES *altname;
    void *nc;
    TESSARN_STACK *rfc3779_addr;
    void *rfc3779_asid;
    unsigned char sha1_hash[20];
    X509_CERT_AUX *aux;
    CRYPTO_RWLOCK *lock;
    /* 1 once the extension cache is complete. Stored with release order
     * after everything it covers and read with acquire order
     * (tsrn_x509_cached), so a thread that sees 1 sees complete data
     * without taking the lock. */
    std::atomic<int32_t> ex_cached;
    ASN1_OCTET_STRING *distinguishing_id;
    TSRN_LIB_CTX *libctx;
    char *propq;
};

/* Fills the extension cache once (tsrn_x509v3_cache_extensions), whatever
 * the extensions hold; 1 when the cache is there. */
int tsrn_x509_cache_derived(X509 *x);
static inline int tsrn_x509_cached(const X509 *x)
{
    return x->ex_cached.load(std::memory_order_acquire);
}
/* The CA status of x from its filled extension cache (as X509_ca_status
 * answers once the cache is there), for the purpose checks. */
int tsrn_x509_ca_status_cached(const X509 *x);
/* The signature information of x computed into *out (errors recorded as
 * x509_sig_info_init does); 1 or 0. */
int tsrn_x509_sig_info_compute(const X509 *x, X509_SIGNATURE_INFO *out);

/* The SubjectPublicKeyInfo structure alone, for the key decoders: no key
 * is decoded. Freed with x509_pubkey_free_bare. */
X509_PUBKEY *x509_pubkey_read_bare(const unsigned char **pp, long len, TSRN_LIB_CTX *libctx,
                                   const char *propq);
void x509_pubkey_free_bare(X509_PUBKEY *pub);

/* A SubjectPublicKeyInfo record already read from the bytes a decoder
 * source holds (crypto/encode_decode): len is the count of those bytes, used
 * the count the record took, pub the record (owned by whoever read it, read
 * only for everyone else). It travels with the source, explicitly: the
 * decoder context that starts from those bytes carries it
 * (tsrn_decoder_ctx_set0_parsed_spki), the first source gets it, and a
 * decoder that hands the same bytes on names it again with
 * TSRN_OBJECT_PARAM_PARSED_SPKI (internal/codec.h), which the decoder walk only honours for
 * the context's own record. */
typedef struct tsrn_parsed_spki_st {
    long len;
    long used;
    const X509_PUBKEY *pub;
} TSRN_PARSED_SPKI;

/* The record's key when it was read from exactly len bytes, else NULL (the
 * caller then reads the bytes itself); *used gets the count it took. */
const X509_PUBKEY *tsrn_parsed_spki_get0_pub(const TSRN_PARSED_SPKI *rec, long len, long *used);

/* Writes one attribute value for the text dumps; 1 when it was written.
 * SEQUENCE values of the attributes that hold names print as names. */
int x509_print_attribute_value(BIO *bio, int obj_nid, const ASN1_TYPE *av, int indent);

/* Index of the next element of an extension or attribute list after
 * lastpos whose object is that of nid: -1 for none or no list, -2 when the
 * NID has no object. */
int tsrn_x509_find_by_nid(const TESSARN_STACK *list, int nid, int lastpos);

#ifdef __cplusplus
}
#endif
#endif
