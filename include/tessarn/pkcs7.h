/*
 * PKCS#7 messages (RFC 2315): the six content types and their ASN.1
 * records, the detached-signature control, signed attributes, and the
 * content BIO chains through which data is signed, digested, encrypted
 * and verified.
 */
#ifndef TESSARN_PKCS7_H
#define TESSARN_PKCS7_H

#include <stdint.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/evp.h>
#include <tessarn/pkcs7err.h>
#include <tessarn/x509.h>
#include <tessarn/x509_cert.h>
#include <tessarn/x509_vfy.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library context (borrowed) and property query (owned) of a message:
 * every fetch made for the message uses them. */
typedef struct pkcs7_owner_ctx_st {
    TSRN_LIB_CTX *libctx;
    char *propq;
} PKCS7_OWNER_CTX;

typedef struct pkcs7_issuer_and_serial_st {
    X509_NAME *issuer;
    ASN1_INTEGER *serial;
} PKCS7_ISSUER_AND_SERIAL;

typedef struct pkcs7_signer_info_st {
    ASN1_INTEGER *version;
    PKCS7_ISSUER_AND_SERIAL *issuer_and_serial;
    X509_ALGOR *digest_alg;
    TESSARN_STACK *auth_attr; /* X509_ATTRIBUTE, kept in received order */
    X509_ALGOR *digest_enc_alg;
    ASN1_OCTET_STRING *enc_digest;
    TESSARN_STACK *unauth_attr; /* X509_ATTRIBUTE */
    EVP_PKEY *signing_key;      /* owned; set before signing */
    const PKCS7_OWNER_CTX *owner_ctx;
} PKCS7_SIGNER_INFO;
TSRN_DEFINE_STACK_OF(PKCS7_SIGNER_INFO)

typedef struct pkcs7_recip_info_st {
    ASN1_INTEGER *version;
    PKCS7_ISSUER_AND_SERIAL *issuer_and_serial;
    X509_ALGOR *key_enc_algor;
    ASN1_OCTET_STRING *enc_key;
    X509 *recipient_cert; /* owned */
    const PKCS7_OWNER_CTX *owner_ctx;
} PKCS7_RECIP_INFO;
TSRN_DEFINE_STACK_OF(PKCS7_RECIP_INFO)

typedef struct pkcs7_st PKCS7;

typedef struct pkcs7_signed_st {
    ASN1_INTEGER *version;
    TESSARN_STACK *md_algs; /* X509_ALGOR */
    STACK_OF(X509) *cert;
    STACK_OF(X509_CRL) *crl;
    STACK_OF(PKCS7_SIGNER_INFO) *signer_info;
    PKCS7 *contents;
} PKCS7_SIGNED;

typedef struct pkcs7_enc_content_st {
    ASN1_OBJECT *content_type;
    X509_ALGOR *algorithm;
    ASN1_OCTET_STRING *enc_data;
    const EVP_CIPHER *content_cipher; /* borrowed */
    const PKCS7_OWNER_CTX *owner_ctx;
} PKCS7_ENC_CONTENT;

typedef struct pkcs7_enveloped_st {
    ASN1_INTEGER *version;
    STACK_OF(PKCS7_RECIP_INFO) *recipientinfo;
    PKCS7_ENC_CONTENT *enc_data;
} PKCS7_ENVELOPE;

typedef struct pkcs7_signedandenveloped_st {
    ASN1_INTEGER *version;
    TESSARN_STACK *md_algs; /* X509_ALGOR */
    STACK_OF(X509) *cert;
    STACK_OF(X509_CRL) *crl;
    STACK_OF(PKCS7_SIGNER_INFO) *signer_info;
    PKCS7_ENC_CONTENT *enc_data;
    STACK_OF(PKCS7_RECIP_INFO) *recipientinfo;
} PKCS7_SIGN_ENVELOPE;

typedef struct pkcs7_digest_st {
    ASN1_INTEGER *version;
    X509_ALGOR *md;
    PKCS7 *contents;
    ASN1_OCTET_STRING *digest;
} PKCS7_DIGEST;

typedef struct pkcs7_encrypted_st {
    ASN1_INTEGER *version;
    PKCS7_ENC_CONTENT *enc_data;
} PKCS7_ENCRYPT;

#define PKCS7_STREAM_FLAG 0x100u

struct pkcs7_st {
    uint32_t stream_flags;
    int detached;
    ASN1_OBJECT *type;
    union {
        char *ptr;
        ASN1_OCTET_STRING *data;
        PKCS7_SIGNED *sign;
        PKCS7_ENVELOPE *enveloped;
        PKCS7_SIGN_ENVELOPE *signed_and_enveloped;
        PKCS7_DIGEST *digest;
        PKCS7_ENCRYPT *encrypted;
        ASN1_TYPE *other;
    } d;
    PKCS7_OWNER_CTX ctx;
};
TSRN_DEFINE_STACK_OF(PKCS7)

/* Verification flags of PKCS7_get0_signers and PKCS7_verify. */
#define PKCS7_TEXT 0x1
#define PKCS7_NOSIGS 0x4
#define PKCS7_NOCHAIN 0x8
#define PKCS7_NOINTERN 0x10
#define PKCS7_NOVERIFY 0x20
#define PKCS7_NOCRL 0x2000
#define PKCS7_NO_DUAL_CONTENT 0x10000

/* PKCS7_ctrl operations. */
#define PKCS7_OP_SET_DETACHED_SIGNATURE 1
#define PKCS7_OP_GET_DETACHED_SIGNATURE 2

TSRN_DECLARE_ITEM(PKCS7);
TSRN_DECLARE_ITEM(PKCS7_SIGNED);
TSRN_DECLARE_ITEM(PKCS7_SIGNER_INFO);
TSRN_DECLARE_ITEM(PKCS7_ISSUER_AND_SERIAL);
TSRN_DECLARE_ITEM(PKCS7_RECIP_INFO);
TSRN_DECLARE_ITEM(PKCS7_ENC_CONTENT);
TSRN_DECLARE_ITEM(PKCS7_ENVELOPE);
TSRN_DECLARE_ITEM(PKCS7_SIGN_ENVELOPE);
TSRN_DECLARE_ITEM(PKCS7_DIGEST);
TSRN_DECLARE_ITEM(PKCS7_ENCRYPT);
/* Signed attributes as signed (SET OF, sorted into DER order; the list is
 * reordered to match) and as verified (stored order under the SET tag). */
TSRN_DECLARE_ITEM(PKCS7_ATTR_SIGN);
TSRN_DECLARE_ITEM(PKCS7_ATTR_VERIFY);

TSRN_EXPORT PKCS7 *PKCS7_new(void);
TSRN_EXPORT PKCS7 *PKCS7_new_ex(TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT void PKCS7_free(PKCS7 *p7);
TSRN_EXPORT PKCS7_SIGNER_INFO *PKCS7_SIGNER_INFO_new(void);
TSRN_EXPORT void PKCS7_SIGNER_INFO_free(PKCS7_SIGNER_INFO *si);
TSRN_EXPORT PKCS7_RECIP_INFO *PKCS7_RECIP_INFO_new(void);
TSRN_EXPORT void PKCS7_RECIP_INFO_free(PKCS7_RECIP_INFO *ri);
/* Decodes with the library context and property query of *a when given;
 * on failure the cursor and *a are left as they were. */
TSRN_EXPORT PKCS7 *d2i_PKCS7(PKCS7 **a, const unsigned char **in, long len);
TSRN_EXPORT int i2d_PKCS7(const PKCS7 *a, unsigned char **out);
TSRN_EXPORT PKCS7 *d2i_PKCS7_bio(BIO *bp, PKCS7 **p7);
TSRN_EXPORT int i2d_PKCS7_bio(BIO *bp, const PKCS7 *p7);

TSRN_EXPORT long PKCS7_ctrl(PKCS7 *p7, int cmd, long larg, char *parg);
#define PKCS7_get_detached(p) PKCS7_ctrl(p, PKCS7_OP_GET_DETACHED_SIGNATURE, 0, NULL)
#define PKCS7_set_detached(p, v) PKCS7_ctrl(p, PKCS7_OP_SET_DETACHED_SIGNATURE, v, NULL)

TSRN_EXPORT const PKCS7_OWNER_CTX *tsrn_pkcs7_get0_ctx(const PKCS7 *p7);
TSRN_EXPORT TSRN_LIB_CTX *tsrn_pkcs7_ctx_get0_libctx(const PKCS7_OWNER_CTX *ctx);
TSRN_EXPORT const char *tsrn_pkcs7_ctx_get0_propq(const PKCS7_OWNER_CTX *ctx);
/* Copies the library context and property query of from into to; 0 only
 * when copying the string fails. */
TSRN_EXPORT int tsrn_pkcs7_ctx_propagate(const PKCS7 *from, PKCS7 *to);
TSRN_EXPORT void tsrn_pkcs7_resolve_libctx(PKCS7 *p7);

TSRN_EXPORT int PKCS7_type_is_other(const PKCS7 *p7);
TSRN_EXPORT STACK_OF(PKCS7_SIGNER_INFO) *PKCS7_get0_signer_infos(const PKCS7 *p7);
TSRN_EXPORT STACK_OF(X509) *PKCS7_get0_certificates(const PKCS7 *p7);
TSRN_EXPORT ASN1_OCTET_STRING *PKCS7_get0_content_octets(const PKCS7 *p7);
TSRN_EXPORT ASN1_OCTET_STRING *tsrn_pkcs7_get0_stream_content(PKCS7 *p7);
TSRN_EXPORT int tsrn_pkcs7_set_streaming(PKCS7 *p7);
/* A new OCTET STRING with the bytes that signing or digesting of the inner
 * content covers, or NULL. */
TSRN_EXPORT ASN1_OCTET_STRING *pkcs7_copy_inner_data(PKCS7 *inner, int streaming);

/* Signed attributes: add, or replace the attribute of that object. */
TSRN_EXPORT int pkcs7_attribute_set(TESSARN_STACK **sk, int nid, int atrtype, void *value);
TSRN_EXPORT int PKCS7_add_auth_attribute(PKCS7_SIGNER_INFO *si, int nid, int atrtype,
                                         void *value);
TSRN_EXPORT int PKCS7_add0_attrib_signing_time(PKCS7_SIGNER_INFO *si, ASN1_TIME *t);
TSRN_EXPORT int PKCS7_add1_attrib_message_digest(PKCS7_SIGNER_INFO *si,
                                                 const unsigned char *md, int mdlen);
/* The first value of the signed (unsigned) attribute of that object. */
TSRN_EXPORT ASN1_TYPE *PKCS7_get_signed_attribute(const PKCS7_SIGNER_INFO *si, int nid);

/* ---- Content chains, signing and verification ---- */
TSRN_EXPORT BIO *PKCS7_dataInit(PKCS7 *p7, BIO *bio);
TSRN_EXPORT int PKCS7_dataFinal(PKCS7 *p7, BIO *bio);
TSRN_EXPORT int PKCS7_SIGNER_INFO_sign(PKCS7_SIGNER_INFO *si);
TSRN_EXPORT BIO *PKCS7_find_digest(EVP_MD_CTX **pmd, BIO *bio, int nid);
TSRN_EXPORT int pkcs7_bio_add_digest(BIO **pbio, X509_ALGOR *alg, const PKCS7_OWNER_CTX *ctx);
/* 1 verified; 0 the check could not run; -1 it did not verify. */
TSRN_EXPORT int PKCS7_signatureVerify(BIO *bio, PKCS7 *p7, PKCS7_SIGNER_INFO *si, X509 *x509);
TSRN_EXPORT STACK_OF(X509) *PKCS7_get0_signers(PKCS7 *p7, STACK_OF(X509) *certs, int flags);
TSRN_EXPORT int PKCS7_verify(PKCS7 *p7, STACK_OF(X509) *certs, X509_STORE *store, BIO *indata,
                             BIO *out, int flags);
TSRN_EXPORT X509 *X509_lookup_issuer_serial(STACK_OF(X509) *sk, const X509_NAME *name,
                                            const ASN1_INTEGER *serial);
TSRN_EXPORT int tsrn_x509_append_certs_new(STACK_OF(X509) **p_sk, STACK_OF(X509) *certs,
                                           int flags);

#ifdef __cplusplus
}
#endif
#endif
