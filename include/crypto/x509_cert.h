/* Layouts of the certificate, public-key record, extension and attribute
 * records inside the library. */
#ifndef TESSARN_CRYPTO_X509_CERT_H
#define TESSARN_CRYPTO_X509_CERT_H

#include <stdint.h>

#include <tessarn/asn1.h>
#include <tessarn/evp.h>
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

/* Index of the next element of an extension or attribute list after
 * lastpos whose object is that of nid: -1 for none or no list, -2 when the
 * NID has no object. */
int tsrn_x509_find_by_nid(const TESSARN_STACK *list, int nid, int lastpos);

#ifdef __cplusplus
}
#endif
#endif
