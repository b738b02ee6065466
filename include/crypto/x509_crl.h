/* Layouts of the CRL records inside the library. */
#ifndef TESSARN_CRYPTO_X509_CRL_H
#define TESSARN_CRYPTO_X509_CRL_H

#include <stdint.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/x509.h>

#include "crypto/x509_cert.h"

#ifdef __cplusplus
extern "C" {
#endif

struct X509_crl_info_st {
    ASN1_INTEGER *version; /* NULL for version 1 */
    X509_ALGOR sig_alg;
    X509_NAME *issuer;
    ASN1_TIME *lastUpdate;
    ASN1_TIME *nextUpdate;
    STACK_OF(X509_REVOKED) *revoked;
    X509_EXTENSIONS *extensions;
    ASN1_ENCODING enc;
};

struct X509_revoked_st {
    ASN1_INTEGER serialNumber;
    ASN1_TIME *revocationDate;
    X509_EXTENSIONS *extensions;
    GENERAL_NAMES *issuer; /* borrowed from the CRL's issuers; NULL when direct */
    int32_t reason;        /* -1 without a reason code */
};

struct x509_crl_method_st {
    uint32_t flags;
    int (*crl_init)(X509_CRL *crl);
    int (*crl_free)(X509_CRL *crl);
    int (*crl_lookup)(X509_CRL *crl, X509_REVOKED **ret, const ASN1_INTEGER *serial,
                      const X509_NAME *issuer);
    int (*crl_verify)(X509_CRL *crl, EVP_PKEY *pk);
};

/* crl_flags */
#define EXFLAG_INVALID 0x80
#define EXFLAG_CRITICAL 0x200
#define EXFLAG_FRESHEST 0x1000

/* idp_flags */
#define IDP_PRESENT 0x1
#define IDP_INVALID 0x2
#define IDP_ONLYUSER 0x4
#define IDP_ONLYCA 0x8
#define IDP_ONLYATTR 0x10
#define IDP_INDIRECT 0x20
#define IDP_REASONS 0x40

#define CRLDP_ALL_REASONS 0x807f

struct X509_crl_st {
    X509_CRL_INFO crl;
    X509_ALGOR sig_alg;
    ASN1_BIT_STRING signature;
    int32_t references;
    uint32_t flags;
    AUTHORITY_KEYID *akid;
    ISSUING_DIST_POINT *idp;
    uint32_t idp_flags;
    uint32_t idp_reasons;
    ASN1_INTEGER *crl_number;
    ASN1_INTEGER *base_crl_number;
    TESSARN_STACK *issuers; /* GENERAL_NAMES, owned */
    unsigned char sha1_hash[20];
    const X509_CRL_METHOD *meth;
    void *meth_data;
    CRYPTO_RWLOCK *lock;
    /* 1 once the revoked list is sorted: stored with release order after
     * the sort, under the lock, and read with acquire order, so a reader
     * that sees 1 searches a completely sorted list without the lock. */
    int32_t revoked_sorted;
    TSRN_LIB_CTX *libctx;
    char *propq;
};

/* Reason flags from text: a list of the short names ("keyCompromise,
 * CACompromise"); 0 for an unknown name or when *pbs is already set. No
 * error is recorded. */
int DIST_POINT_reasons_from_text(ASN1_BIT_STRING **pbs, const char *text);
/* "label:" on its own line, then the long names of the set reason bits on
 * the next, or "<EMPTY>". */
int DIST_POINT_reasons_print(BIO *out, const char *label, const ASN1_BIT_STRING *bits,
                             int indent);

int def_crl_lookup(X509_CRL *crl, X509_REVOKED **ret, const ASN1_INTEGER *serial,
                   const X509_NAME *issuer);
int def_crl_verify(X509_CRL *crl, EVP_PKEY *r);

#ifdef __cplusplus
}
#endif
#endif
