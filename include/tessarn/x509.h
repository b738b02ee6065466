/* Certificates: what exists so far. */
#ifndef TESSARN_X509_H
#define TESSARN_X509_H

#include <tessarn/asn1.h>
#include <tessarn/evp.h>
#include <tessarn/macros.h>
#include <tessarn/x509err.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The default certificate area (the installation's configuration folder),
 * where the default configuration file lives; NULL when there is none. */
TSRN_EXPORT const char *X509_get_default_cert_area(void);

/* ---- Algorithm identifiers ----
 * AlgorithmIdentifier ::= SEQUENCE { algorithm OBJECT IDENTIFIER,
 *                                    parameters ANY DEFINED BY algorithm OPTIONAL }
 * An absent parameter is a NULL pointer; a present ASN.1 NULL is a parameter
 * of type V_ASN1_NULL. */
typedef struct X509_algor_st {
    ASN1_OBJECT *algorithm;
    ASN1_TYPE *parameter;
} X509_ALGOR;

TSRN_DECLARE_ITEM(X509_ALGOR);
TSRN_EXPORT X509_ALGOR *X509_ALGOR_new(void);
TSRN_EXPORT void X509_ALGOR_free(X509_ALGOR *a);
TSRN_EXPORT X509_ALGOR *X509_ALGOR_dup(const X509_ALGOR *a);
/* On failure the cursor and *a are left as they were; on success *a (when
 * a is not NULL) is released and replaced by the new value. */
TSRN_EXPORT X509_ALGOR *d2i_X509_ALGOR(X509_ALGOR **a, const unsigned char **in, long len);
TSRN_EXPORT int i2d_X509_ALGOR(const X509_ALGOR *a, unsigned char **out);

/* Each output may be NULL. *pptype is V_ASN1_UNDEF when there is no
 * parameter; *ppval is written only when there is one. */
TSRN_EXPORT void X509_ALGOR_get0_fields(const ASN1_OBJECT **paobj, int *pptype,
                                        const void **ppval, const X509_ALGOR *algor);
/* Takes over aobj and pval. ptype V_ASN1_UNDEF removes the parameter, 0
 * keeps it as it is, any other type replaces it with (ptype, pval). */
TSRN_EXPORT int X509_ALGOR_set0(X509_ALGOR *alg, ASN1_OBJECT *aobj, int ptype, void *pval);
/* 0 when the objects and the parameters are equal (an absent parameter only
 * equals an absent one). */
TSRN_EXPORT int X509_ALGOR_cmp(const X509_ALGOR *a, const X509_ALGOR *b);

/* ---- Attributes ----
 * Attribute ::= SEQUENCE { type OBJECT IDENTIFIER, values SET OF ANY } */
typedef struct x509_attributes_st X509_ATTRIBUTE;

TSRN_DECLARE_ITEM(X509_ATTRIBUTE);
TSRN_EXPORT X509_ATTRIBUTE *X509_ATTRIBUTE_new(void);
TSRN_EXPORT void X509_ATTRIBUTE_free(X509_ATTRIBUTE *a);

/* ---- PKCS#8 private-key information (RFC 5208, RFC 5958) ----
 * OneAsymmetricKey ::= SEQUENCE { version INTEGER (0 or 1),
 *     privateKeyAlgorithm AlgorithmIdentifier, privateKey OCTET STRING,
 *     attributes [0] IMPLICIT SET OF Attribute OPTIONAL,
 *     publicKey [1] IMPLICIT BIT STRING OPTIONAL (version 1 only) }
 * The private-key octets are wiped when the structure is released. */
typedef struct pkcs8_priv_key_info_st PKCS8_PRIV_KEY_INFO;

TSRN_DECLARE_ITEM(PKCS8_PRIV_KEY_INFO);
TSRN_EXPORT PKCS8_PRIV_KEY_INFO *PKCS8_PRIV_KEY_INFO_new(void);
TSRN_EXPORT void PKCS8_PRIV_KEY_INFO_free(PKCS8_PRIV_KEY_INFO *a);
/* On failure the cursor and *a are left as they were. */
TSRN_EXPORT PKCS8_PRIV_KEY_INFO *d2i_PKCS8_PRIV_KEY_INFO(PKCS8_PRIV_KEY_INFO **a,
                                                         const unsigned char **in, long len);
TSRN_EXPORT int i2d_PKCS8_PRIV_KEY_INFO(const PKCS8_PRIV_KEY_INFO *a, unsigned char **out);

/* Borrowed views of the fields; each output may be NULL (the length is
 * written with the key bytes). */
TSRN_EXPORT int PKCS8_pkey_get0(const ASN1_OBJECT **ppkalg, const unsigned char **pk,
                                int *ppklen, const X509_ALGOR **pa,
                                const PKCS8_PRIV_KEY_INFO *p8);
/* Takes over aobj, pval and penc (when given). A negative version leaves the
 * version as it is; otherwise it must be 0 or 1. Nothing changes on
 * failure. */
TSRN_EXPORT int PKCS8_pkey_set0(PKCS8_PRIV_KEY_INFO *priv, ASN1_OBJECT *aobj, int version,
                                int ptype, void *pval, unsigned char *penc, int penclen);

/* ---- Private keys from DER ----
 * keytype is a legacy key type (EVP_PKEY_RSA, ...). On success the cursor
 * moves past the key and *a (when given) receives it; on failure the cursor
 * and *a stay as they were. */
TSRN_EXPORT EVP_PKEY *d2i_PrivateKey_ex(int keytype, EVP_PKEY **a, const unsigned char **pp,
                                        long length, TSRN_LIB_CTX *libctx, const char *propq);
/* The type guessed from the structure: 6 elements DSA, 4 EC, 3 PKCS#8,
 * anything else RSA. */
TSRN_EXPORT EVP_PKEY *d2i_AutoPrivateKey_ex(EVP_PKEY **a, const unsigned char **pp, long length,
                                            TSRN_LIB_CTX *libctx, const char *propq);
/* The legacy per-type decoders only (no provider decoders). */
TSRN_EXPORT EVP_PKEY *tsrn_d2i_PrivateKey_legacy(int keytype, EVP_PKEY **a,
                                                 const unsigned char **pp, long length,
                                                 TSRN_LIB_CTX *libctx, const char *propq);
/* The whole of bp as one DER private key of any type. */
TSRN_EXPORT EVP_PKEY *d2i_PrivateKey_ex_bio(BIO *bp, EVP_PKEY **a, TSRN_LIB_CTX *libctx,
                                            const char *propq);
/* A key from a decoded PrivateKeyInfo. */
TSRN_EXPORT EVP_PKEY *EVP_PKEY_from_pkcs8_ex(const PKCS8_PRIV_KEY_INFO *p8,
                                             TSRN_LIB_CTX *libctx, const char *propq);

/* ---- Signatures over items ----
 * 1 for a good signature, 0 for a bad one, -1 for an error. id is the
 * distinguishing identifier, or NULL. */
TSRN_EXPORT int ASN1_item_verify_ex(const ASN1_ITEM *it, const X509_ALGOR *alg,
                                    const ASN1_BIT_STRING *signature, const void *data,
                                    const ASN1_OCTET_STRING *id, EVP_PKEY *pkey,
                                    TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT int ASN1_item_verify(const ASN1_ITEM *it, const X509_ALGOR *alg,
                                 const ASN1_BIT_STRING *signature, const void *data,
                                 EVP_PKEY *pkey);

/* ---- The PEM private-key container ---- */
typedef struct {
    const EVP_CIPHER *cipher;
    unsigned char iv[EVP_MAX_IV_LENGTH];
} EVP_CIPHER_INFO;

typedef struct {
    int version;
    X509_ALGOR *enc_algor;
    ASN1_OCTET_STRING *enc_pkey;
    EVP_PKEY *dec_pkey;
    int key_length;
    char *key_data;
    int key_free; /* non-zero when key_data is owned */
    EVP_CIPHER_INFO cipher;
} X509_PKEY;

TSRN_EXPORT X509_PKEY *X509_PKEY_new(void);
TSRN_EXPORT void X509_PKEY_free(X509_PKEY *a);

#ifdef __cplusplus
}
#endif

#include <tessarn/x509_cert.h>

#endif
