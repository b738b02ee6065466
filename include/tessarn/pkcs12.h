/*
 * PKCS#12 containers (RFC 7292): the container with its optional password
 * MAC (PKCS#12 key derivation or PBMAC1 of RFC 9579), the authenticated
 * safes, the safe bags, and the parse call that extracts a private key,
 * its certificate and the other certificates.
 */
#ifndef TESSARN_PKCS12_H
#define TESSARN_PKCS12_H

#include <stdint.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/evp.h>
#include <tessarn/pkcs12err.h>
#include <tessarn/pkcs5.h>
#include <tessarn/pkcs7.h>
#include <tessarn/x509.h>
#include <tessarn/x509_cert.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PKCS12_MAC_KEY_LENGTH 20
#define PKCS12_KEY_ID 1
#define PKCS12_IV_ID 2
#define PKCS12_MAC_ID 3
/* Longest MAC (and MAC key) a container may use. */
#define PKCS12_MAX_MAC_LENGTH 64

typedef struct pkcs12_mac_data_st {
    X509_SIG *dinfo;
    ASN1_OCTET_STRING *salt;
    ASN1_INTEGER *iter; /* absent: 1 */
} PKCS12_MAC_DATA;

typedef struct pkcs12_st {
    ASN1_INTEGER *version;
    PKCS12_MAC_DATA *mac;
    PKCS7 *authsafes;
} PKCS12;

typedef struct pkcs12_bag_st {
    ASN1_OBJECT *type;
    union {
        ASN1_OCTET_STRING *x509cert;
        ASN1_OCTET_STRING *x509crl;
        ASN1_OCTET_STRING *octet;
        ASN1_IA5STRING *sdsicert;
        ASN1_TYPE *other;
    } value;
} PKCS12_BAGS;

typedef struct pkcs12_safebag_st PKCS12_SAFEBAG;
TSRN_DEFINE_STACK_OF(PKCS12_SAFEBAG)

struct pkcs12_safebag_st {
    ASN1_OBJECT *type;
    union {
        PKCS12_BAGS *bag;
        PKCS8_PRIV_KEY_INFO *keybag;
        X509_SIG *shkeybag;
        STACK_OF(PKCS12_SAFEBAG) *safes;
        ASN1_TYPE *other;
    } value;
    TESSARN_STACK *attrib; /* X509_ATTRIBUTE */
};

TSRN_DECLARE_ITEM(PKCS12);
TSRN_DECLARE_ITEM(PKCS12_MAC_DATA);
TSRN_DECLARE_ITEM(PKCS12_SAFEBAG);
TSRN_DECLARE_ITEM(PKCS12_BAGS);
TSRN_DECLARE_ITEM(PKCS12_AUTHSAFES);
TSRN_DECLARE_ITEM(PKCS12_SAFEBAGS);

TSRN_EXPORT PKCS12 *PKCS12_new(void);
TSRN_EXPORT void PKCS12_free(PKCS12 *p12);
TSRN_EXPORT void PKCS12_SAFEBAG_free(PKCS12_SAFEBAG *bag);
/* On failure the cursor and *a are left as they were. */
TSRN_EXPORT PKCS12 *d2i_PKCS12(PKCS12 **a, const unsigned char **in, long len);
TSRN_EXPORT int i2d_PKCS12(const PKCS12 *a, unsigned char **out);
/* Reads one DER object from bp; decodes it with the library context and
 * property query of *p12 when given. */
TSRN_EXPORT PKCS12 *d2i_PKCS12_bio(BIO *bp, PKCS12 **p12);
TSRN_EXPORT int i2d_PKCS12_bio(BIO *bp, const PKCS12 *p12);
TSRN_EXPORT const PKCS7_OWNER_CTX *tsrn_pkcs12_get0_pkcs7ctx(const PKCS12 *p12);

/* ---- MAC ---- */
TSRN_EXPORT int PKCS12_has_mac(const PKCS12 *p12);
/* 1 when the MAC verifies with pass (NULL: no password; passlen -1:
 * strlen), else 0. */
TSRN_EXPORT int PKCS12_verify_mac(PKCS12 *p12, const char *pass, int passlen);
typedef int PKCS12_KEYGEN_FN(const char *pass, int passlen, const unsigned char *salt,
                             int saltlen, int id, int iter, int n, unsigned char *out,
                             const EVP_MD *md, TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT int pkcs12_gen_mac(PKCS12 *p12, const char *pass, int passlen, unsigned char *mac,
                               unsigned int *maclen, int pbmac1_md_nid, int pbmac1_kdf_nid,
                               PKCS12_KEYGEN_FN *pkcs12_key_gen);
TSRN_EXPORT int PBMAC1_PBKDF2_HMAC(TSRN_LIB_CTX *ctx, const char *propq, const char *pass,
                                   int passlen, const X509_ALGOR *macalg, unsigned char *key);

/* Upper limit of the iteration counts read from containers (MAC key
 * derivation and the password-based encryption of bags); 0, the default,
 * means no limit. Counts above it fail before any derivation runs. */
TSRN_EXPORT void PKCS12_set_max_iterations(uint64_t max_iter);
TSRN_EXPORT uint64_t PKCS12_get_max_iterations(void);

/* ---- Safes and bags ---- */
TSRN_EXPORT STACK_OF(PKCS7) *PKCS12_unpack_authsafes(const PKCS12 *p12);
TSRN_EXPORT STACK_OF(PKCS12_SAFEBAG) *PKCS12_unpack_p7data(PKCS7 *p7);
TSRN_EXPORT STACK_OF(PKCS12_SAFEBAG) *PKCS12_unpack_p7encdata(PKCS7 *p7, const char *pass,
                                                             int passlen);
TSRN_EXPORT int PKCS12_SAFEBAG_get_type_nid(const PKCS12_SAFEBAG *bag);
TSRN_EXPORT int PKCS12_SAFEBAG_get_inner_nid(const PKCS12_SAFEBAG *bag);
TSRN_EXPORT const PKCS8_PRIV_KEY_INFO *PKCS12_SAFEBAG_get0_keyinfo(const PKCS12_SAFEBAG *bag);
TSRN_EXPORT const STACK_OF(PKCS12_SAFEBAG) *PKCS12_SAFEBAG_get0_nested(const PKCS12_SAFEBAG *bag);
TSRN_EXPORT const ASN1_TYPE *PKCS12_SAFEBAG_find_attr(const PKCS12_SAFEBAG *bag, int nid);
TSRN_EXPORT const ASN1_TYPE *PKCS12_attr_lookup(const TESSARN_STACK *attrs, int nid);
TSRN_EXPORT X509 *PKCS12_SAFEBAG_decode_cert_ex(const PKCS12_SAFEBAG *bag, TSRN_LIB_CTX *libctx,
                                                const char *propq);
TSRN_EXPORT PKCS8_PRIV_KEY_INFO *PKCS12_SAFEBAG_decrypt_key_ex(const PKCS12_SAFEBAG *bag,
                                                               const char *pass, int passlen,
                                                               TSRN_LIB_CTX *libctx,
                                                               const char *propq);

/* ---- Parse ----
 * Verifies the MAC and extracts the first private key, the certificate
 * that matches it and the other certificates (appended to *ca, created
 * when NULL). On failure *pkey and *cert are NULL and *ca is as it was. */
TSRN_EXPORT int PKCS12_parse(PKCS12 *p12, const char *pass, EVP_PKEY **pkey, X509 **cert,
                             STACK_OF(X509) **ca);

#ifdef __cplusplus
}
#endif
#endif
