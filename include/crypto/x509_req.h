/* Layouts of certificate requests, signed public keys and challenges and
 * attribute certificates inside the library. */
#ifndef TESSARN_CRYPTO_X509_REQ_H
#define TESSARN_CRYPTO_X509_REQ_H

#include <stdint.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/x509.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_cert.h"

/* Holds the in-memory records of three signed structures: certificate requests, public keys with a
   challenge, and attribute certificates. Each outer record pairs the signed content with a
   signature algorithm and the signature bits. Members held by value live inside the enclosing
   allocation and can't be freed or replaced on their own, unlike pointer members. */
struct X509_req_info_st {
    ASN1_ENCODING enc; /* the received encoding */
    ASN1_INTEGER *version;
    X509_NAME *subject;
    X509_PUBKEY *pubkey;
    TESSARN_STACK *attributes; /* X509_ATTRIBUTE; made empty with the record */
};

struct X509_req_st {
    X509_REQ_INFO req_info;
    X509_ALGOR sig_alg;
    ASN1_BIT_STRING *signature;
    int32_t references;
    CRYPTO_RWLOCK *lock;
    ASN1_OCTET_STRING *distinguishing_id; /* owned */
    TSRN_LIB_CTX *libctx;                 /* borrowed */
    char *propq;                          /* owned copy */
};

struct Netscape_spkac_st {
    X509_PUBKEY *pubkey;
    ASN1_IA5STRING *challenge;
};

struct Netscape_spki_st {
    NETSCAPE_SPKAC *spkac;
    X509_ALGOR sig_algor;
    ASN1_BIT_STRING *signature;
};

/* The standard's syntax makes all three members optional, so check each pointer before following
   it. */
struct X509_holder_st {
    TSRN_ISSUER_SERIAL *baseCertificateID;
    GENERAL_NAMES *entityName;
    TSRN_OBJECT_DIGEST_INFO *objectDigestInfo;
};

struct X509_acert_issuer_v2form_st {
    GENERAL_NAMES *issuerName;
    TSRN_ISSUER_SERIAL *baseCertificateId;
    TSRN_OBJECT_DIGEST_INFO *objectDigestInfo;
};

#define X509_ACERT_ISSUER_V1 0
#define X509_ACERT_ISSUER_V2 1
struct X509_acert_issuer_st {
    /* Selects the valid union member and must change together with it: 0 means u.v1Form, 1 means
       u.v2Form. */
    int32_t type;
    union {
        GENERAL_NAMES *v1Form;
        X509_ACERT_ISSUER_V2FORM *v2Form;
    } u;
};

struct X509_acert_info_st {
    ASN1_INTEGER version;
    X509_HOLDER holder;
    X509_ACERT_ISSUER issuer;
    /* An algorithm identifier inside the signed content, not signature bits; the standard requires
       it to match the outer sig_alg. */
    X509_ALGOR signature;
    ASN1_INTEGER serialNumber;
    X509_VAL validityPeriod;
    TESSARN_STACK *attributes; /* X509_ATTRIBUTE */
    ASN1_BIT_STRING *issuerUID;
    X509_EXTENSIONS *extensions;
};

struct X509_acert_st {
    X509_ACERT_INFO *acinfo;
    X509_ALGOR sig_alg;
    ASN1_BIT_STRING signature;
};

#endif
