/* Algorithm identifiers and PKCS#8 private-key information inside the
 * library: the identifier helpers of RSA-PSS and RSA-OAEP (digest and MGF1
 * identifiers as RFC 4055 and RFC 8017 A.2 write them) and the layout of the
 * private-key information and attribute records. */
#ifndef TESSARN_CRYPTO_X509_ALGOR_H
#define TESSARN_CRYPTO_X509_ALGOR_H

#include <tessarn/asn1.h>
#include <tessarn/x509.h>

#ifdef __cplusplus
extern "C" {
#endif

struct pkcs8_priv_key_info_st {
    ASN1_INTEGER *version;
    X509_ALGOR *pkeyalg;
    ASN1_OCTET_STRING *pkey;
    TESSARN_STACK *attributes; /* X509_ATTRIBUTE records, or NULL */
    ASN1_BIT_STRING *kpub;     /* RFC 5958 public key, or NULL */
};

struct x509_attributes_st {
    ASN1_OBJECT *object;
    TESSARN_STACK *set; /* ASN1_TYPE values */
};

/* The constructor and destructor of an item's type. */
#define TSRN_ITEM_NEW_FREE(type)                                          \
    type *type##_new(void)                                                \
    {                                                                     \
        return reinterpret_cast<type *>(ASN1_item_new(type##_it()));      \
    }                                                                     \
    void type##_free(type *a)                                             \
    {                                                                     \
        ASN1_item_free(reinterpret_cast<ASN1_VALUE *>(a), type##_it());   \
    }

/* ASN1_item_d2i into a fresh value: on failure the cursor and *a are left
 * as they were; on success *a (when a is not NULL) is released and replaced
 * by the new value. */
ASN1_VALUE *tsrn_asn1_item_d2i_replace(ASN1_VALUE **a, const unsigned char **in, long len,
                                       const ASN1_ITEM *it);

/* A new identifier of object number nid with parameter (ptype, pval), which
 * it takes over on success; NULL on failure. */
X509_ALGOR *tsrn_X509_ALGOR_from_nid(int nid, int ptype, void *pval);

/* The digest an identifier names; SHA-1 for a NULL identifier (the default
 * of RSA-PSS and RSA-OAEP parameters). NULL with "unknown digest" when the
 * digest is not known. */
const EVP_MD *tsrn_x509_algor_get_md(const X509_ALGOR *alg);
/* *palg receives a new identifier of md; nothing is made (1) for no digest
 * or SHA-1, which the parameters leave out as the default. */
int tsrn_x509_algor_new_from_md(X509_ALGOR **palg, const EVP_MD *md);
/* *palg receives MGF1 over the identifier of mgf1md, or NULL (still 1) for
 * no digest or SHA-1. */
int tsrn_x509_algor_md_to_mgf1(X509_ALGOR **palg, const EVP_MD *mgf1md);
/* The digest identifier inside an MGF1 identifier (a new value), or NULL
 * when alg is not MGF1 or its parameter does not decode. */
X509_ALGOR *tsrn_x509_algor_mgf1_decode(const X509_ALGOR *alg);

#ifdef __cplusplus
}
#endif
#endif
