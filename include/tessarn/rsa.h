/*
 * RSA keys (two-prime and multi-prime, up to five primes), the raw
 * operations through the key's operations table and the block formats:
 * PKCS#1 v1.5 (types 1 and 2, with implicit rejection), OAEP with MGF1,
 * X9.31 and no padding; EMSA-PSS and PKCS#1 v1.5 DigestInfo signatures;
 * key generation and checks; the DER key structures; the RSA controls of
 * a key-operation context.
 *
 * Unless stated otherwise, functions return 1 on success and 0 on failure;
 * the raw operations and the padding checks return a byte count or -1.
 * Failures record one error under ERR_LIB_RSA.
 */
#ifndef TESSARN_RSA_H
#define TESSARN_RSA_H

#include <stddef.h>
#include <tessarn/asn1.h>
#include <tessarn/bn.h>
#include <tessarn/evp.h>
#include <tessarn/evp_pkey.h>
#include <tessarn/macros.h>
#include <tessarn/rsaerr.h>
#include <tessarn/stack.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rsa_st RSA;
typedef struct rsa_operations_st RSA_OPERATIONS;
typedef struct rsa_prime_info_st RSA_PRIME_INFO;

/* Object-table numbers of the digests and schemes the RSA code names. */
enum {
    TSRN_NID_MD2 = 3,
    TSRN_NID_MD5 = 4,
    TSRN_NID_RSA = 6,
    TSRN_NID_SHA1 = 64,
    TSRN_NID_MDC2 = 95,
    TSRN_NID_MD5_SHA1 = 114,
    TSRN_NID_RIPEMD160 = 117,
    TSRN_NID_MD4 = 257,
    TSRN_NID_SHA256 = 672,
    TSRN_NID_SHA384 = 673,
    TSRN_NID_SHA512 = 674,
    TSRN_NID_SHA224 = 675,
    TSRN_NID_MGF1 = 911,
    TSRN_NID_RSASSA_PSS = 912,
    TSRN_NID_SHA512_224 = 1094,
    TSRN_NID_SHA512_256 = 1095,
    TSRN_NID_SHA3_224 = 1096,
    TSRN_NID_SHA3_256 = 1097,
    TSRN_NID_SHA3_384 = 1098,
    TSRN_NID_SHA3_512 = 1099,
    TSRN_NID_SM3 = 1143
};

/* Key type bits of a key's flags (mask 0xF000). */
#define TSRN_RSA_TYPE_MASK 0xF000
#define TSRN_RSA_TYPE_RSA 0x0000
#define TSRN_RSA_TYPE_RSASSAPSS 0x1000
#define RSA_TYPE_MASK TSRN_RSA_TYPE_MASK
#define RSA_TYPE_PSS TSRN_RSA_TYPE_RSASSAPSS

/* Key flags. */
#define RSA_KEEP_PUBLIC_MONT 0x2
#define RSA_KEEP_PRIVATE_MONT 0x4
#define RSA_EXTERNAL_PRIVATE 0x20
#define RSA_NO_BLINDING 0x80
/* A table flag never copied into a key. */
#define RSA_TABLE_ONLY_FLAG 0x400

/* Padding modes. */
#define RSA_PAD_PKCS1 1
#define RSA_PAD_NONE 3
#define RSA_PAD_OAEP 4
#define RSA_PAD_X931 5
#define RSA_PAD_PKCS1_NO_IMPLICIT_REJECT 8

/* Limits of the public operations. */
#define RSA_MAX_MODULUS_BITS 16384
#define RSA_SMALL_MODULUS_BITS 3072
#define RSA_MAX_PUBEXP_BITS 64
#define RSA_MAX_PRIME_COUNT 5

/* ---- Lifetime ---- */
TSRN_EXPORT RSA *RSA_create(void);
TSRN_EXPORT RSA *tsrn_rsa_create_in_libctx(TSRN_LIB_CTX *libctx);
TSRN_EXPORT int RSA_retain(RSA *rsa);
TSRN_EXPORT void RSA_release(RSA *rsa);
TSRN_EXPORT void tsrn_rsa_bind_libctx(RSA *rsa, TSRN_LIB_CTX *libctx);
TSRN_EXPORT TSRN_LIB_CTX *tsrn_rsa_libctx(const RSA *rsa);

/* ---- Accessors (borrowed pointers; every out-pointer may be NULL) ---- */
TSRN_EXPORT void RSA_peek_key(const RSA *rsa, const BIGNUM **n, const BIGNUM **e,
                              const BIGNUM **d);
TSRN_EXPORT void RSA_peek_factors(const RSA *rsa, const BIGNUM **p, const BIGNUM **q);
TSRN_EXPORT void RSA_peek_crt_params(const RSA *rsa, const BIGNUM **dmp1, const BIGNUM **dmq1,
                                     const BIGNUM **iqmp);
TSRN_EXPORT const BIGNUM *RSA_peek_iqmp(const RSA *rsa);
TSRN_EXPORT int RSA_extra_prime_count(const RSA *rsa);
/* primes[i] = the i-th additional prime; 0 when there is none. */
TSRN_EXPORT int RSA_peek_extra_primes(const RSA *rsa, const BIGNUM *primes[]);
TSRN_EXPORT int RSA_peek_extra_prime_crt_values(const RSA *rsa, const BIGNUM *exps[],
                                                const BIGNUM *coeffs[]);
/* Pushes p, q, r3...; dmp1, dmq1, d3...; iqmp, t3... onto the stacks. */
TSRN_EXPORT int tsrn_rsa_peek_all_params(RSA *rsa, TESSARN_STACK *primes, TESSARN_STACK *exps,
                                         TESSARN_STACK *coeffs);
TSRN_EXPORT int RSA_modulus_bits(const RSA *rsa);
TSRN_EXPORT int RSA_modulus_bytes(const RSA *rsa);
TSRN_EXPORT int RSA_operation_flags(const RSA *rsa);
TSRN_EXPORT int tsrn_rsa_method_is_foreign(const RSA *rsa);
TSRN_EXPORT void RSA_add_flags(RSA *rsa, int mask);
TSRN_EXPORT void RSA_remove_flags(RSA *rsa, int mask);
TSRN_EXPORT int RSA_query_flags(const RSA *rsa, int mask);

/* ---- Taking over numbers (the key owns what it is given) ---- */
TSRN_EXPORT int RSA_put_key(RSA *rsa, BIGNUM *n, BIGNUM *e, BIGNUM *d);
TSRN_EXPORT int RSA_put_factors(RSA *rsa, BIGNUM *p, BIGNUM *q);
TSRN_EXPORT int RSA_put_crt_params(RSA *rsa, BIGNUM *dmp1, BIGNUM *dmq1, BIGNUM *iqmp);
/* Stacks of BIGNUM: primes, CRT exponents, coefficients; entries are taken
 * off the stacks as the key takes them over. */
TSRN_EXPORT int tsrn_rsa_put_all_params(RSA *rsa, TESSARN_STACK *primes, TESSARN_STACK *exps,
                                        TESSARN_STACK *coeffs);

/* ---- Sizes and strength ---- */
TSRN_EXPORT int RSA_strength_bits(const RSA *rsa);
TSRN_EXPORT uint16_t tsrn_modulus_security_bits(int bits);
TSRN_EXPORT int tsrn_rsa_max_primes(int bits);
TSRN_EXPORT int tsrn_rsa_check_factor_sizes(const RSA *rsa);

/* ---- Additional-prime records ---- */
TSRN_EXPORT RSA_PRIME_INFO *RSA_PRIME_INFO_create(void);
TSRN_EXPORT void RSA_PRIME_INFO_release(RSA_PRIME_INFO *rec);
TSRN_EXPORT void RSA_PRIME_INFO_release_shallow(RSA_PRIME_INFO *rec);
TSRN_EXPORT int tsrn_rsa_prime_products(RSA *rsa);

/* ---- Operations table ---- */
TSRN_EXPORT const RSA_OPERATIONS *RSA_builtin_operations(void);
TSRN_EXPORT const RSA_OPERATIONS *RSA_default_operations(void);

/* ---- Raw operations (through the key's table) ---- */
TSRN_EXPORT int RSA_encrypt_public(int flen, const unsigned char *from, unsigned char *to,
                                   RSA *rsa, int padding);
TSRN_EXPORT int RSA_decrypt_public(int flen, const unsigned char *from, unsigned char *to,
                                   RSA *rsa, int padding);
TSRN_EXPORT int RSA_encrypt_private(int flen, const unsigned char *from, unsigned char *to,
                                    RSA *rsa, int padding);
TSRN_EXPORT int RSA_decrypt_private(int flen, const unsigned char *from, unsigned char *to,
                                    RSA *rsa, int padding);

/* ---- Blinding ---- */
TSRN_EXPORT BN_BLINDING *RSA_setup_blinding(RSA *rsa, BN_CTX *ctx);

/* ---- PKCS#1 v1.5 ---- */
TSRN_EXPORT int RSA_padding_add_PKCS1_type_1(unsigned char *to, int tlen,
                                             const unsigned char *from, int flen);
TSRN_EXPORT int RSA_padding_check_PKCS1_type_1(unsigned char *to, int tlen,
                                               const unsigned char *from, int flen, int num);
TSRN_EXPORT int tsrn_rsa_padding_add_PKCS1_type_2_ex(TSRN_LIB_CTX *libctx, unsigned char *to,
                                                     int tlen, const unsigned char *from,
                                                     int flen);
TSRN_EXPORT int RSA_padding_check_PKCS1_type_2(unsigned char *to, int tlen,
                                               const unsigned char *from, int flen, int num);
/* Implicit rejection: a bad block yields a synthetic message derived from
 * the 32-byte key kdk and queues no error. */
TSRN_EXPORT int tsrn_rsa_padding_check_PKCS1_type_2(TSRN_LIB_CTX *libctx, unsigned char *to,
                                                    int tlen, const unsigned char *from,
                                                    int flen, int num,
                                                    const unsigned char *kdk);
TSRN_EXPORT int tsrn_rsa_padding_check_PKCS1_type_2_TLS(TSRN_LIB_CTX *libctx, unsigned char *to,
                                                        size_t tlen, const unsigned char *from,
                                                        size_t flen, int client_version,
                                                        int alt_version);
/* 0 on success, -1 on failure. */
TSRN_EXPORT int tsrn_rsa_prf(TSRN_LIB_CTX *libctx, unsigned char *to, size_t tlen,
                             const char *label, size_t llen, const unsigned char *kdk,
                             uint16_t bitlen);

/* ---- OAEP and MGF1 ---- */
/* 0 on success, -1 on failure. */
TSRN_EXPORT int RSA_mask_generate_mgf1(unsigned char *mask, long len, const unsigned char *seed,
                                       long seedlen, const EVP_MD *digest);
TSRN_EXPORT int tsrn_rsa_padding_add_PKCS1_OAEP_mgf1_ex(TSRN_LIB_CTX *libctx, unsigned char *to,
                                                        int tlen, const unsigned char *from,
                                                        int flen, const unsigned char *label,
                                                        int llen, const EVP_MD *md,
                                                        const EVP_MD *mgf1md);
TSRN_EXPORT int RSA_padding_check_PKCS1_OAEP_mgf1(unsigned char *to, int tlen,
                                                  const unsigned char *from, int flen, int num,
                                                  const unsigned char *label, int llen,
                                                  const EVP_MD *md, const EVP_MD *mgf1md);
TSRN_EXPORT int RSA_padding_check_OAEP_default(unsigned char *to, int tlen,
                                               const unsigned char *from, int flen, int num);

/* ---- X9.31 and no padding ---- */
TSRN_EXPORT int RSA_padding_add_none(unsigned char *to, int tlen, const unsigned char *from,
                                     int flen);
/* 1, or -1 on error. */
TSRN_EXPORT int RSA_padding_add_X931(unsigned char *to, int tlen, const unsigned char *from,
                                     int flen);
TSRN_EXPORT int RSA_padding_check_X931(unsigned char *to, int tlen, const unsigned char *from,
                                       int flen, int num);
TSRN_EXPORT int RSA_X931_digest_code(int nid);

/* ---- EMSA-PSS ---- */
/* Special salt lengths: the digest length; any length on verification
 * (the maximum on signing); the maximum; the maximum capped at the digest
 * length on signing and any length on verification. */
#define RSA_PSS_SALT_DIGEST -1
#define RSA_PSS_SALT_AUTO -2
#define RSA_PSS_SALT_MAX -3
#define RSA_PSS_SALT_AUTO_DIGEST_MAX -4

/* EM receives RSA_modulus_bytes(rsa) bytes; mgf1Hash NULL means Hash.
 * *sLen is a length or a special value and receives the length used. */
TSRN_EXPORT int tsrn_rsa_padding_add_PKCS1_PSS_mgf1(RSA *rsa, unsigned char *EM,
                                                    const unsigned char *mHash,
                                                    const EVP_MD *Hash, const EVP_MD *mgf1Hash,
                                                    int *sLen);
/* 1 when EM (RSA_modulus_bytes(rsa) bytes, the opened signature) encodes
 * mHash; *sLen receives the salt length found. */
TSRN_EXPORT int tsrn_rsa_verify_PKCS1_PSS_mgf1(RSA *rsa, const unsigned char *mHash,
                                               const EVP_MD *Hash, const EVP_MD *mgf1Hash,
                                               const unsigned char *EM, int *sLen);

/* ---- PKCS#1 v1.5 signatures with DigestInfo ---- */
/* type is the digest's object number; m_len must be the digest length.
 * sigret receives RSA_modulus_bytes(rsa) bytes. */
TSRN_EXPORT int RSA_sign(int type, const unsigned char *m, unsigned int m_len,
                         unsigned char *sigret, unsigned int *siglen, RSA *rsa);
TSRN_EXPORT int RSA_verify_digest(int type, const unsigned char *m, unsigned int m_len,
                                  const unsigned char *sigbuf, unsigned int siglen, RSA *rsa);
/* Signs the DER OCTET STRING of m (type is not used). */
TSRN_EXPORT int RSA_sign_ASN1_OCTET_STRING(int type, const unsigned char *m, unsigned int m_len,
                                           unsigned char *sigret, unsigned int *siglen, RSA *rsa);

/* ---- Key generation and checks ---- */
/* primes 2 to 5; e may be NULL only for two primes of at least 2048 bits;
 * p_residue and q_residue are 0 or the wanted residue (1, 3, 5, 7) of the
 * primes modulo 8 on the FIPS 186-5 path. */
TSRN_EXPORT int RSA_generate_multiprime_key(RSA *rsa, int bits, int primes, BIGNUM *e,
                                            BN_PROGRESS_CB *cb, int p_residue, int q_residue);
/* 1 when every number of the private key is consistent. */
TSRN_EXPORT int RSA_validate_key(const RSA *rsa);
TSRN_EXPORT int tsrn_rsa_validate_public(const RSA *rsa);
TSRN_EXPORT int tsrn_rsa_validate_private(const RSA *rsa);

/* ---- DER key structures (RFC 8017 A.1) ---- */
/* Decoding into *out replaces it only on success; encoding returns the
 * length or a negative value. */
TSRN_EXPORT RSA *RSA_private_key_from_der(RSA **out, const unsigned char **der, long len);
TSRN_EXPORT RSA *RSA_public_key_from_der(RSA **out, const unsigned char **der, long len);
TSRN_EXPORT int RSA_private_key_to_der(const RSA *rsa, unsigned char **out);
TSRN_EXPORT int RSA_public_key_to_der(const RSA *rsa, unsigned char **out);
TSRN_EXPORT const ASN1_ITEM *RSAPrivateKey_it(void);
TSRN_EXPORT const ASN1_ITEM *RSAPublicKey_it(void);
TSRN_EXPORT const ASN1_ITEM *RSA_PRIME_INFO_item(void);

/* Selection bits of tsrn_rsa_clone_selected. */
#define TSRN_RSA_SELECT_PRIVATE 1
#define TSRN_RSA_SELECT_PUBLIC 2

/* ---- Controls of a key-operation context ---- */
/* Commands of EVP_PKEY_CTX_ctrl for RSA and RSASSA-PSS keys. */
#define EVP_PKEY_CTRL_RSA_PADDING 0x1001
#define EVP_PKEY_CTRL_RSA_PSS_SALTLEN 0x1002
#define EVP_PKEY_CTRL_RSA_MGF1_MD 0x1005
#define EVP_PKEY_CTRL_QUERY_RSA_PADDING 0x1006
#define EVP_PKEY_CTRL_QUERY_RSA_PSS_SALTLEN 0x1007
#define EVP_PKEY_CTRL_QUERY_RSA_MGF1_MD 0x1008

/* Each returns -1 for a NULL context or one whose key is neither RSA nor
 * RSASSA-PSS (the control is then not issued); otherwise the result of
 * EVP_PKEY_CTX_ctrl. The padding controls apply to any operation, the salt
 * length to signature operations, the MGF1 digest to signature, encryption
 * and decryption. */
TSRN_EXPORT int EVP_PKEY_CTX_choose_rsa_padding(EVP_PKEY_CTX *ctx, int pad_mode);
TSRN_EXPORT int EVP_PKEY_CTX_choose_rsa_pss_saltlen(EVP_PKEY_CTX *ctx, int saltlen);
TSRN_EXPORT int EVP_PKEY_CTX_choose_rsa_mgf1_md(EVP_PKEY_CTX *ctx, const EVP_MD *md);
TSRN_EXPORT int EVP_PKEY_CTX_query_rsa_padding(EVP_PKEY_CTX *ctx, int *pad_mode);
TSRN_EXPORT int EVP_PKEY_CTX_query_rsa_pss_saltlen(EVP_PKEY_CTX *ctx, int *saltlen);
TSRN_EXPORT int EVP_PKEY_CTX_query_rsa_mgf1_md(EVP_PKEY_CTX *ctx, const EVP_MD **md);

#ifdef __cplusplus
}
#endif
#endif
