/*
 * PEM blocks: "-----BEGIN <label>-----", optional header lines, a base64
 * body and "-----END <label>-----". Reading, writing, the RFC 1421
 * "Proc-Type"/"DEK-Info" encryption, and the typed readers and writers.
 */
#ifndef TESSARN_PEM_H
#define TESSARN_PEM_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/bio.h>
#include <tessarn/dsa.h>
#include <tessarn/evp.h>
#include <tessarn/macros.h>
#include <tessarn/pemerr.h>
#include <tessarn/pkcs5.h>
#include <tessarn/rsa.h>
#include <tessarn/types.h>
#include <tessarn/ui.h>
#include <tessarn/x509.h>
#include <tessarn/x509_cert.h>
#include <tessarn/x509_crl.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PEM_STRING_X509_OLD "X509 CERTIFICATE"
#define PEM_STRING_X509 "CERTIFICATE"
#define PEM_STRING_X509_TRUSTED "TRUSTED CERTIFICATE"
#define PEM_STRING_X509_REQ_OLD "NEW CERTIFICATE REQUEST"
#define PEM_STRING_X509_REQ "CERTIFICATE REQUEST"
#define PEM_STRING_X509_CRL "X509 CRL"
#define PEM_STRING_EVP_PKEY "ANY PRIVATE KEY"
#define PEM_STRING_PUBLIC "PUBLIC KEY"
#define PEM_STRING_RSA "RSA PRIVATE KEY"
#define PEM_STRING_RSA_PUBLIC "RSA PUBLIC KEY"
#define PEM_STRING_DSA "DSA PRIVATE KEY"
#define PEM_STRING_DSA_PUBLIC "DSA PUBLIC KEY"
#define PEM_STRING_PKCS7 "PKCS7"
#define PEM_STRING_PKCS7_SIGNED "PKCS #7 SIGNED DATA"
#define PEM_STRING_PKCS8 "ENCRYPTED PRIVATE KEY"
#define PEM_STRING_PKCS8INF "PRIVATE KEY"
#define PEM_STRING_DHPARAMS "DH PARAMETERS"
#define PEM_STRING_DHXPARAMS "X9.42 DH PARAMETERS"
#define PEM_STRING_ECPARAMETERS "EC PARAMETERS"
#define PEM_STRING_ECPRIVATEKEY "EC PRIVATE KEY"
#define PEM_STRING_PARAMETERS "PARAMETERS"
#define PEM_STRING_CMS "CMS"

/* Flags of PEM_read_bio_ex. */
#define PEM_FLAG_SECURE 0x1
#define PEM_FLAG_EAY_COMPATIBLE 0x2
#define PEM_FLAG_ONLY_B64 0x4
#define PEM_READ_SECURE PEM_FLAG_SECURE
#define PEM_READ_TRIM_TRAILING PEM_FLAG_EAY_COMPATIBLE
#define PEM_READ_BASE64_ONLY PEM_FLAG_ONLY_B64

/* Sizes of the passphrase and header buffer and of a line. */
#define PEM_BUFSIZE 1024

/* An object encoder in the DER convention: with out NULL the length, else
 * the encoding written at *out (advanced); 0 or less on failure. */
typedef int i2d_of_void(const void *obj, unsigned char **out);
typedef int i2d_of_void_ctx(const void *obj, unsigned char **out, void *vctx);
typedef void *d2i_of_void(void **obj, const unsigned char **in, long len);

/* ---- Blocks ---- */
/* The next block: its label, header text (NUL-terminated) and decoded
 * body, all owned by the caller; 1, or 0 with every output NULL/0. */
TSRN_EXPORT int PEM_read_bio_ex(BIO *bp, char **name, char **header, unsigned char **data,
                                long *len, unsigned int flags);
TSRN_EXPORT int PEM_read_bio(BIO *bp, char **name, char **header, unsigned char **data,
                             long *len);
/* The next block whose label matches name (other blocks are skipped),
 * decrypted when its header says so. pnm receives the label (may be NULL). */
TSRN_EXPORT int PEM_bytes_read_bio(unsigned char **pdata, long *plen, char **pnm,
                                   const char *name, BIO *bp, pem_password_cb *cb, void *u);
TSRN_EXPORT int PEM_bytes_read_bio_secmem(unsigned char **pdata, long *plen, char **pnm,
                                          const char *name, BIO *bp, pem_password_cb *cb,
                                          void *u);
TSRN_EXPORT int PEM_get_EVP_CIPHER_INFO(char *header, EVP_CIPHER_INFO *cipher);
TSRN_EXPORT int PEM_do_header(EVP_CIPHER_INFO *cipher, unsigned char *data, long *len,
                              pem_password_cb *callback, void *u);
/* With u: u is the NUL-terminated passphrase. Without: asks at the terminal. */
TSRN_EXPORT int PEM_def_callback(char *buf, int num, int rwflag, void *userdata);
/* Body characters written, 0 on failure. */
TSRN_EXPORT int PEM_write_bio(BIO *bp, const char *name, const char *hdr,
                              const unsigned char *data, long len);
TSRN_EXPORT int PEM_ASN1_write_bio(i2d_of_void *i2d, const char *name, BIO *bp, const void *x,
                                   const EVP_CIPHER *enc, const unsigned char *kstr, int klen,
                                   pem_password_cb *cb, void *u);
TSRN_EXPORT int PEM_ASN1_write_bio_ctx(i2d_of_void_ctx *i2d, void *vctx, const char *name,
                                       BIO *bp, const void *x, const EVP_CIPHER *enc,
                                       const unsigned char *kstr, int klen, pem_password_cb *cb,
                                       void *u);
/* Reads the matching block and decodes it with d2i; NULL on failure. */
TSRN_EXPORT void *PEM_ASN1_read_bio(d2i_of_void *d2i, const char *name, BIO *bp, void **x,
                                    pem_password_cb *cb, void *u);

/* ---- Typed readers and writers ----
 * Readers: x may point to an object the decoder reuses; NULL on failure.
 * Writers: 1 on success, 0 on failure. */
TSRN_EXPORT X509 *PEM_read_bio_X509(BIO *bp, X509 **x, pem_password_cb *cb, void *u);
TSRN_EXPORT X509 *PEM_read_bio_X509_AUX(BIO *bp, X509 **x, pem_password_cb *cb, void *u);
TSRN_EXPORT X509_CRL *PEM_read_bio_X509_CRL(BIO *bp, X509_CRL **x, pem_password_cb *cb,
                                            void *u);
TSRN_EXPORT X509_PUBKEY *PEM_read_bio_X509_PUBKEY(BIO *bp, X509_PUBKEY **x, pem_password_cb *cb,
                                                  void *u);
TSRN_EXPORT EVP_PKEY *PEM_read_bio_PUBKEY(BIO *bp, EVP_PKEY **x, pem_password_cb *cb, void *u);
TSRN_EXPORT X509_SIG *PEM_read_bio_PKCS8(BIO *bp, X509_SIG **x, pem_password_cb *cb, void *u);
TSRN_EXPORT PKCS8_PRIV_KEY_INFO *PEM_read_bio_PKCS8_PRIV_KEY_INFO(BIO *bp,
                                                                  PKCS8_PRIV_KEY_INFO **x,
                                                                  pem_password_cb *cb, void *u);
TSRN_EXPORT int PEM_write_bio_X509(BIO *bp, const X509 *x);
TSRN_EXPORT int PEM_write_bio_X509_CRL(BIO *bp, const X509_CRL *x);
TSRN_EXPORT int PEM_write_bio_X509_PUBKEY(BIO *bp, const X509_PUBKEY *x);
TSRN_EXPORT int PEM_write_bio_PUBKEY(BIO *bp, const EVP_PKEY *x);
TSRN_EXPORT int PEM_write_bio_PKCS8(BIO *bp, const X509_SIG *x);
TSRN_EXPORT int PEM_write_bio_PKCS8_PRIV_KEY_INFO(BIO *bp, const PKCS8_PRIV_KEY_INFO *x);

/* Private keys: the decoder chains first, then the PEM labels of PKCS#8,
 * encrypted PKCS#8 and the type-specific forms. The callback is asked at
 * most once per call. */
TSRN_EXPORT EVP_PKEY *PEM_read_bio_PrivateKey_ex(BIO *bp, EVP_PKEY **x, pem_password_cb *cb,
                                                 void *u, TSRN_LIB_CTX *libctx,
                                                 const char *propq);
TSRN_EXPORT EVP_PKEY *PEM_read_bio_PrivateKey(BIO *bp, EVP_PKEY **x, pem_password_cb *cb,
                                              void *u);
/* PKCS#8 "PRIVATE KEY"; with a cipher "ENCRYPTED PRIVATE KEY" under PBES2
 * (the passphrase is kstr/klen, else from cb or the default callback). */
TSRN_EXPORT int PEM_write_bio_PrivateKey_ex(BIO *bp, const EVP_PKEY *x, const EVP_CIPHER *enc,
                                            const unsigned char *kstr, int klen,
                                            pem_password_cb *cb, void *u, TSRN_LIB_CTX *libctx,
                                            const char *propq);
TSRN_EXPORT int PEM_write_bio_PrivateKey(BIO *bp, const EVP_PKEY *x, const EVP_CIPHER *enc,
                                         const unsigned char *kstr, int klen,
                                         pem_password_cb *cb, void *u);
/* The type-specific form ("<TYPE> PRIVATE KEY"); with a cipher, the legacy
 * "Proc-Type"/"DEK-Info" encryption with an MD5-derived key. */
TSRN_EXPORT int PEM_write_bio_PrivateKey_traditional(BIO *bp, const EVP_PKEY *x,
                                                     const EVP_CIPHER *enc,
                                                     const unsigned char *kstr, int klen,
                                                     pem_password_cb *cb, void *u);

/* Every certificate, CRL and private key of the stream, appended to sk (a
 * new list when NULL). Encrypted keys stay in enc_data. On failure sk is
 * restored to its former length and NULL returned. */
TSRN_EXPORT STACK_OF(X509_INFO) *PEM_X509_INFO_read_bio_ex(BIO *bp, STACK_OF(X509_INFO) *sk,
                                                           pem_password_cb *cb, void *u,
                                                           TSRN_LIB_CTX *libctx,
                                                           const char *propq);
TSRN_EXPORT STACK_OF(X509_INFO) *PEM_X509_INFO_read_bio(BIO *bp, STACK_OF(X509_INFO) *sk,
                                                        pem_password_cb *cb, void *u);

/* ---- Microsoft key blobs and PVK files (RSA and DSA keys) ----
 * Blob bit lengths above TSRN_BLOB_MAX_BITS are refused. PVK encryption
 * levels: 0 none, 1 the 40-bit RC4 key (for old readers; only on request),
 * 2 the full key (the default). Encrypted PVK needs the "PVKKDF" KDF and
 * the "RC4" cipher from a provider. */
#define TSRN_BLOB_MAX_BITS 16384
#define TSRN_PVK_ENCLEVEL_NONE 0
#define TSRN_PVK_ENCLEVEL_WEAK 1
#define TSRN_PVK_ENCLEVEL_FULL 2
#define TSRN_PVK_ENCLEVEL_DEFAULT TSRN_PVK_ENCLEVEL_FULL

/* Body length of a blob (after its 16-byte header), in 64 bits. */
TSRN_EXPORT size_t tsrn_blob_length(uint32_t bitlen, int isdss, int ispub);
/* isdss/ispub: 0 or 1 to require, any other value for either; set to what
 * the data holds. 1, 0 on a failed check, -1 on an unknown magic. */
TSRN_EXPORT int tsrn_do_blob_header(const unsigned char **in, size_t length, uint32_t *pmagic,
                                    uint32_t *pbitlen, int *pisdss, int *pispub);
TSRN_EXPORT RSA *tsrn_b2i_RSA_after_header(const unsigned char **in, uint32_t bitlen,
                                           int ispub);
/* A DSA key from p, q (20 bytes), g and y, or x (20 bytes, y computed);
 * the cursor stops before the 24-byte seed record, which is not read. */
TSRN_EXPORT DSA *tsrn_b2i_DSA_after_header(const unsigned char **in, uint32_t bitlen,
                                           int ispub);
/* The key of a blob, NULL on failure: an RSA key when *isdss comes back 0,
 * a DSA key when it comes back 1. */
TSRN_EXPORT void *tsrn_do_b2i_key(const unsigned char **in, size_t length, int *isdss,
                                  int *ispub);
TSRN_EXPORT RSA *b2i_RSA_PrivateKey(const unsigned char **in, long length);
TSRN_EXPORT RSA *b2i_RSA_PublicKey(const unsigned char **in, long length);
TSRN_EXPORT DSA *b2i_DSA_PrivateKey(const unsigned char **in, long length);
TSRN_EXPORT DSA *b2i_DSA_PublicKey(const unsigned char **in, long length);
/* Blob length (header and body), or -1. out NULL: only the length; *out
 * NULL: a new buffer; else written at *out, which advances. */
TSRN_EXPORT int tsrn_do_i2b_RSA(unsigned char **out, const RSA *rsa, int ispub);
TSRN_EXPORT int i2b_RSA_bio(BIO *out, const RSA *rsa, int ispub);
/* As tsrn_do_i2b_RSA. p must be a whole number of bytes, q 160 bits, x at
 * most 160 bits, g and y no longer than p. */
TSRN_EXPORT int tsrn_do_i2b_DSA(unsigned char **out, const DSA *dsa, int ispub);
TSRN_EXPORT int i2b_DSA_bio(BIO *out, const DSA *dsa, int ispub);

TSRN_EXPORT int tsrn_do_PVK_header(const unsigned char **in, size_t length, int skip_magic,
                                   int *isdss, uint32_t *psaltlen, uint32_t *pkeylen);
/* weak_key (may be NULL) is set to 1 when the file needed the 40-bit key. */
TSRN_EXPORT void *tsrn_do_PVK_body_key(const unsigned char **in, uint32_t saltlen,
                                       uint32_t keylen, pem_password_cb *cb, void *u,
                                       int *isdss, int *ispub, TSRN_LIB_CTX *libctx,
                                       const char *propq, int *weak_key);
TSRN_EXPORT void *tsrn_do_PVK_key_bio(BIO *in, pem_password_cb *cb, void *u, int *isdss,
                                      int *ispub, TSRN_LIB_CTX *libctx, const char *propq,
                                      int *weak_key);
TSRN_EXPORT RSA *b2i_RSA_PVK_bio_ex(BIO *in, pem_password_cb *cb, void *u,
                                    TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT DSA *b2i_DSA_PVK_bio_ex(BIO *in, pem_password_cb *cb, void *u,
                                    TSRN_LIB_CTX *libctx, const char *propq);
/* PVK length or -1 (out as for tsrn_do_i2b_RSA). */
TSRN_EXPORT int i2b_RSA_PVK(unsigned char **out, const RSA *rsa, int enclevel,
                            pem_password_cb *cb, void *u, TSRN_LIB_CTX *libctx,
                            const char *propq);
TSRN_EXPORT int i2b_RSA_PVK_bio_ex(BIO *out, const RSA *rsa, int enclevel, pem_password_cb *cb,
                                   void *u, TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT int i2b_DSA_PVK(unsigned char **out, const DSA *dsa, int enclevel,
                            pem_password_cb *cb, void *u, TSRN_LIB_CTX *libctx,
                            const char *propq);
TSRN_EXPORT int i2b_DSA_PVK_bio_ex(BIO *out, const DSA *dsa, int enclevel, pem_password_cb *cb,
                                   void *u, TSRN_LIB_CTX *libctx, const char *propq);
/* Write at TSRN_PVK_ENCLEVEL_DEFAULT. */
TSRN_EXPORT int i2b_RSA_PVK_bio(BIO *out, const RSA *rsa, pem_password_cb *cb, void *u);
TSRN_EXPORT int i2b_DSA_PVK_bio(BIO *out, const DSA *dsa, pem_password_cb *cb, void *u);

/* The same formats over key objects holding an RSA or a DSA key (other key
 * types are refused: NULL or -1). Readers take either kind; a BIO reader
 * consumes the header and exactly the body it announces. */
TSRN_EXPORT EVP_PKEY *b2i_PrivateKey(const unsigned char **in, long length);
TSRN_EXPORT EVP_PKEY *b2i_PublicKey(const unsigned char **in, long length);
TSRN_EXPORT EVP_PKEY *b2i_PrivateKey_bio(BIO *in);
TSRN_EXPORT EVP_PKEY *b2i_PublicKey_bio(BIO *in);
/* Blob length written, or -1. */
TSRN_EXPORT int i2b_PrivateKey_bio(BIO *out, const EVP_PKEY *pk);
TSRN_EXPORT int i2b_PublicKey_bio(BIO *out, const EVP_PKEY *pk);
/* cb NULL: PEM_def_callback. */
TSRN_EXPORT EVP_PKEY *b2i_PVK_bio(BIO *in, pem_password_cb *cb, void *u);
TSRN_EXPORT EVP_PKEY *b2i_PVK_bio_ex(BIO *in, pem_password_cb *cb, void *u,
                                     TSRN_LIB_CTX *libctx, const char *propq);
/* PVK length or -1 (out as for tsrn_do_i2b_RSA). */
TSRN_EXPORT int i2b_PVK(unsigned char **out, const EVP_PKEY *pk, int enclevel,
                        pem_password_cb *cb, void *u, TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT int i2b_PVK_bio(BIO *out, const EVP_PKEY *pk, int enclevel, pem_password_cb *cb,
                            void *u);
TSRN_EXPORT int i2b_PVK_bio_ex(BIO *out, const EVP_PKEY *pk, int enclevel, pem_password_cb *cb,
                               void *u, TSRN_LIB_CTX *libctx, const char *propq);

#ifdef __cplusplus
}
#endif
#endif
