/* Password-based encryption: key and IV set-up from passwords (PBES1,
 * PBES2 with PBKDF2 or scrypt, the PKCS#12 PBE), the parameter structures
 * and their builders. */
#ifndef TESSARN_PKCS5_H
#define TESSARN_PKCS5_H

#include <stddef.h>
#include <stdint.h>

#include "tessarn/asn1.h"
#include "tessarn/evp.h"
#include "tessarn/x509.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PKCS5_DEFAULT_ITER 2048
#define PKCS5_SALT_LEN 8
#define PKCS5_PBES2_SALT_LEN 16

/* PBEPARAM: salt, iteration count (PBES1 and the PKCS#12 PBE). */
typedef struct PBEPARAM_st {
    ASN1_OCTET_STRING *salt;
    ASN1_INTEGER *iter;
} PBEPARAM;

/* PBES2-params: key-derivation function and encryption scheme. */
typedef struct PBE2PARAM_st {
    X509_ALGOR *keyfunc;
    X509_ALGOR *encryption;
} PBE2PARAM;

/* PBKDF2-params; an absent prf means hmacWithSHA1. */
typedef struct PBKDF2PARAM_st {
    ASN1_TYPE *salt;
    ASN1_INTEGER *iter;
    ASN1_INTEGER *keylength;
    X509_ALGOR *prf;
} PBKDF2PARAM;

/* PBMAC1-params. */
typedef struct PBMAC1PARAM_st {
    X509_ALGOR *keyDerivationFunc;
    X509_ALGOR *messageAuthScheme;
} PBMAC1PARAM;

/* scrypt-params. */
typedef struct SCRYPT_PARAMS_st {
    ASN1_OCTET_STRING *salt;
    ASN1_INTEGER *costParameter;
    ASN1_INTEGER *blockSize;
    ASN1_INTEGER *parallelizationParameter;
    ASN1_INTEGER *keyLength;
} SCRYPT_PARAMS;

TSRN_DECLARE_ITEM(PBEPARAM);
TSRN_DECLARE_ITEM(PBE2PARAM);
TSRN_DECLARE_ITEM(PBKDF2PARAM);
TSRN_DECLARE_ITEM(PBMAC1PARAM);
TSRN_DECLARE_ITEM(SCRYPT_PARAMS);
TSRN_EXPORT PBEPARAM *PBEPARAM_new(void);
TSRN_EXPORT void PBEPARAM_free(PBEPARAM *a);
TSRN_EXPORT PBE2PARAM *PBE2PARAM_new(void);
TSRN_EXPORT void PBE2PARAM_free(PBE2PARAM *a);
TSRN_EXPORT PBKDF2PARAM *PBKDF2PARAM_new(void);
TSRN_EXPORT void PBKDF2PARAM_free(PBKDF2PARAM *a);
TSRN_EXPORT PBMAC1PARAM *PBMAC1PARAM_new(void);
TSRN_EXPORT void PBMAC1PARAM_free(PBMAC1PARAM *a);
TSRN_EXPORT SCRYPT_PARAMS *SCRYPT_PARAMS_new(void);
TSRN_EXPORT void SCRYPT_PARAMS_free(SCRYPT_PARAMS *a);

/* Key set-up: 1 after ctx holds key and IV derived from the password. */
TSRN_EXPORT EVP_PBE_KEYGEN PKCS5_PBE_keyivgen;
TSRN_EXPORT EVP_PBE_KEYGEN_EX PKCS5_PBE_keyivgen_ex;
TSRN_EXPORT EVP_PBE_KEYGEN PKCS5_v2_PBE_keyivgen;
TSRN_EXPORT EVP_PBE_KEYGEN_EX PKCS5_v2_PBE_keyivgen_ex;
TSRN_EXPORT EVP_PBE_KEYGEN PKCS5_v2_PBKDF2_keyivgen;
TSRN_EXPORT EVP_PBE_KEYGEN_EX PKCS5_v2_PBKDF2_keyivgen_ex;
TSRN_EXPORT EVP_PBE_KEYGEN PKCS5_v2_scrypt_keyivgen;
TSRN_EXPORT EVP_PBE_KEYGEN_EX PKCS5_v2_scrypt_keyivgen_ex;
TSRN_EXPORT EVP_PBE_KEYGEN PKCS12_PBE_keyivgen;
TSRN_EXPORT EVP_PBE_KEYGEN_EX PKCS12_PBE_keyivgen_ex;

/* Derivations; 1 on success. */
TSRN_EXPORT int PKCS5_derive_pbkdf2(const char *pass, int passlen, const unsigned char *salt,
                                    int saltlen, int iter, const EVP_MD *digest, int keylen,
                                    unsigned char *out);
TSRN_EXPORT int PKCS5_derive_pbkdf2_ex(const char *pass, int passlen, const unsigned char *salt,
                                       int saltlen, int iter, const EVP_MD *digest, int keylen,
                                       unsigned char *out, TSRN_LIB_CTX *libctx,
                                       const char *propq);
/* With out NULL only the parameters are checked. maxmem 0: 32 MiB. */
TSRN_EXPORT int EVP_PBE_scrypt_ex(const char *pass, size_t passlen, const unsigned char *salt,
                                  size_t saltlen, uint64_t N, uint64_t r, uint64_t p,
                                  uint64_t maxmem, unsigned char *key, size_t keylen,
                                  TSRN_LIB_CTX *ctx, const char *propq);
TSRN_EXPORT int PKCS12_key_gen_bmp_ex(const unsigned char *pass, int passlen,
                                      const unsigned char *salt, int saltlen, int id, int iter,
                                      int n, unsigned char *out, const EVP_MD *md_type,
                                      TSRN_LIB_CTX *ctx, const char *propq);
TSRN_EXPORT int PKCS12_key_gen_utf8_ex(const char *pass, int passlen, const unsigned char *salt,
                                       int saltlen, int id, int iter, int n, unsigned char *out,
                                       const EVP_MD *md_type, TSRN_LIB_CTX *ctx,
                                       const char *propq);
/* Big-endian UTF-16 of a UTF-8 text with two closing zero bytes (invalid
 * UTF-8: each byte widened); a new buffer (also in *uni, length in *unilen
 * with the terminator) or NULL. asclen -1: strlen. */
TSRN_EXPORT unsigned char *TESSARN_utf8_to_bmp(const char *asc, int asclen, unsigned char **uni,
                                               int *unilen);

/* Parameter builders. */
TSRN_EXPORT int PKCS5_pbe_set0_algor_ex(X509_ALGOR *algor, int alg, int iter,
                                        const unsigned char *salt, int saltlen,
                                        TSRN_LIB_CTX *libctx);
TSRN_EXPORT X509_ALGOR *PKCS5_pbe_set_ex(int alg, int iter, const unsigned char *salt,
                                         int saltlen, TSRN_LIB_CTX *libctx);
TSRN_EXPORT X509_ALGOR *PKCS5_pbkdf2_set_ex(int iter, unsigned char *salt, int saltlen,
                                            int prf_nid, int keylen, TSRN_LIB_CTX *libctx);
TSRN_EXPORT X509_ALGOR *PKCS5_pbe2_set_iv_ex(const EVP_CIPHER *cipher, int iter,
                                             unsigned char *salt, int saltlen,
                                             unsigned char *aiv, int prf_nid,
                                             TSRN_LIB_CTX *libctx);

/* EncryptedPrivateKeyInfo (algorithm, encrypted key) and the DigestInfo of
 * a PKCS#12 MAC. */
typedef struct X509_sig_st {
    X509_ALGOR *algor;
    ASN1_OCTET_STRING *digest;
} X509_SIG;

TSRN_DECLARE_ITEM(X509_SIG);
TSRN_EXPORT X509_SIG *X509_SIG_new(void);
TSRN_EXPORT void X509_SIG_free(X509_SIG *a);
TSRN_EXPORT X509_SIG *d2i_X509_SIG(X509_SIG **a, const unsigned char **in, long len);
/* The record's DER written to a BIO: 1 or 0. */
TSRN_EXPORT int i2d_X509_SIG_bio(BIO *bp, const X509_SIG *sig);
TSRN_EXPORT int i2d_X509_SIG(const X509_SIG *a, unsigned char **out);

/* Item encryption under a password-based algorithm. */
TSRN_EXPORT unsigned char *PKCS12_pbe_crypt_ex(const X509_ALGOR *algor, const char *pass,
                                               int passlen, const unsigned char *in, int inlen,
                                               unsigned char **data, int *datalen, int en_de,
                                               TSRN_LIB_CTX *libctx, const char *propq);
TSRN_EXPORT unsigned char *PKCS12_pbe_crypt(const X509_ALGOR *algor, const char *pass,
                                            int passlen, const unsigned char *in, int inlen,
                                            unsigned char **data, int *datalen, int en_de);
TSRN_EXPORT ASN1_OCTET_STRING *PKCS12_item_i2d_encrypt_ex(X509_ALGOR *algor, const ASN1_ITEM *it,
                                                          const char *pass, int passlen,
                                                          void *obj, int zbuf,
                                                          TSRN_LIB_CTX *ctx, const char *propq);
TSRN_EXPORT void *PKCS12_item_decrypt_d2i_ex(const X509_ALGOR *algor, const ASN1_ITEM *it,
                                             const char *pass, int passlen,
                                             const ASN1_OCTET_STRING *oct, int zbuf,
                                             TSRN_LIB_CTX *libctx, const char *propq);

/* Encrypted PKCS#8 private keys. pbe_nid -1: PBES2 with cipher and its
 * default PRF; a PRF number: PBES2 with that PRF; else a PBES1 or PKCS#12
 * algorithm. iter below 1: 2048. */
TSRN_EXPORT X509_SIG *PKCS8_encrypt_ex(int pbe_nid, const EVP_CIPHER *cipher, const char *pass,
                                       int passlen, unsigned char *salt, int saltlen, int iter,
                                       PKCS8_PRIV_KEY_INFO *p8inf, TSRN_LIB_CTX *libctx,
                                       const char *propq);
TSRN_EXPORT X509_SIG *PKCS8_set0_pbe_ex(const char *pass, int passlen,
                                        PKCS8_PRIV_KEY_INFO *p8inf, X509_ALGOR *pbe,
                                        TSRN_LIB_CTX *ctx, const char *propq);
TSRN_EXPORT PKCS8_PRIV_KEY_INFO *PKCS8_decrypt_ex(const X509_SIG *p8, const char *pass,
                                                  int passlen, TSRN_LIB_CTX *ctx,
                                                  const char *propq);
TSRN_EXPORT PKCS8_PRIV_KEY_INFO *PKCS8_decrypt(const X509_SIG *p8, const char *pass,
                                               int passlen);

#ifdef __cplusplus
}
#endif

#endif
