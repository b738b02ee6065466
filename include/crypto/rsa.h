/*
 * Internal view of RSA keys: the key record, the additional-prime record,
 * the operations table and the routines of the built-in table.
 */
#ifndef TESSARN_CRYPTO_RSA_H
#define TESSARN_CRYPTO_RSA_H

#include <stdint.h>

#include <tessarn/asn1.h>
#include <tessarn/crypto.h>
#include <tessarn/libctx.h>
#include <tessarn/param_build.h>
#include <tessarn/params.h>
#include <tessarn/rsa.h>
#include <tessarn/x509.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Restrictions of an RSASSA-PSS key; all zero means unrestricted. */
typedef struct tsrn_rsa_pss_restriction_st {
    int hash_nid;
    int mgf_nid;
    int mgf1_hash_nid;
    int salt_len;
    int trailer_field;
} TSRN_RSA_PSS_RESTRICTION;
typedef TSRN_RSA_PSS_RESTRICTION RSA_PSS_RESTRICTION;

/* RSASSA-PSS-params of RFC 8017 A.2.3; maskHash is the digest identifier
 * decoded from maskGenAlgorithm, kept beside the DER fields. */
typedef struct rsa_pss_params_st {
    X509_ALGOR *hashAlgorithm;
    X509_ALGOR *maskGenAlgorithm;
    ASN1_INTEGER *saltLength;
    ASN1_INTEGER *trailerField;
    X509_ALGOR *maskHash;
} RSA_PSS_PARAMS;

/* RSAES-OAEP-params of RFC 8017 A.2.1, with the decoded MGF1 digest. */
typedef struct rsa_oaep_params_st {
    X509_ALGOR *hashFunc;
    X509_ALGOR *maskGenFunc;
    X509_ALGOR *pSourceFunc;
    X509_ALGOR *maskHash;
} RSA_OAEP_PARAMS;

typedef int (*RSA_RAW_FN)(int flen, const unsigned char *from, unsigned char *to, RSA *rsa,
                          int padding);
typedef int (*RSA_CRT_FN)(BIGNUM *r0, const BIGNUM *i, RSA *rsa, BN_CTX *ctx);
typedef int (*RSA_EXP_FN)(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m,
                          BN_CTX *ctx, BN_MONTGOMERY_CTX *mont);

typedef struct tsrn_rsa_crt_kernels_st TSRN_RSA_CRT_KERNELS;

struct rsa_operations_st {
    const char *name;
    RSA_RAW_FN public_encrypt;
    RSA_RAW_FN public_decrypt;
    RSA_RAW_FN private_encrypt;
    RSA_RAW_FN private_decrypt;
    RSA_CRT_FN crt_exp;
    RSA_EXP_FN mod_exp; /* NULL: the library's own, at fixed width */
    int (*init)(RSA *rsa);
    int (*finish)(RSA *rsa);
    int flags;
    void *app_data;
    int (*sign)(int type, const unsigned char *m, unsigned int m_length, unsigned char *sigret,
                unsigned int *siglen, const RSA *rsa);
    int (*verify)(int dtype, const unsigned char *m, unsigned int m_length,
                  const unsigned char *sigbuf, unsigned int siglen, const RSA *rsa);
    int (*keygen)(RSA *rsa, int bits, BIGNUM *e, BN_PROGRESS_CB *cb);
    int (*multi_prime_keygen)(RSA *rsa, int bits, int primes, BIGNUM *e, BN_PROGRESS_CB *cb,
                              int p_residue, int q_residue);
};

struct rsa_prime_info_st {
    BIGNUM *r;  /* the prime */
    BIGNUM *d;  /* d mod (r - 1) */
    BIGNUM *t;  /* pp^-1 mod r */
    BIGNUM *pp; /* product of the primes before this one */
    BN_MONTGOMERY_CTX *m;
};

struct rsa_st {
    int32_t pad;
    TSRN_LIB_CTX *libctx;
    int32_t version; /* 0 two primes, 1 multi-prime */
    const RSA_OPERATIONS *meth;
    BIGNUM *n, *e, *d, *p, *q, *dmp1, *dmq1, *iqmp;
    TSRN_RSA_PSS_RESTRICTION pss_params;
    RSA_PSS_PARAMS *pss; /* the decoded PSS parameters the key was read with */
    TESSARN_STACK *prime_infos; /* of RSA_PRIME_INFO */
    CRYPTO_EX_DATA ex_data;
    int references;
    int flags;
    BN_MONTGOMERY_CTX *mont_n, *mont_p, *mont_q;
    TSRN_SPARSE_ARRAY *blindings; /* BN_BLINDING by thread id */
    CRYPTO_RWLOCK *lock;
    int dirty_cnt;
    const TSRN_RSA_CRT_KERNELS *crt_kernels; /* chosen at the first CRT operation */
};

/* ---- PSS restriction (all setters and getters accept NULL) ---- */
TSRN_EXPORT int tsrn_rsa_pss_restriction_reset(RSA_PSS_RESTRICTION *rec);
TSRN_EXPORT int tsrn_rsa_pss_restriction_copy(RSA_PSS_RESTRICTION *dst,
                                              const RSA_PSS_RESTRICTION *src);
TSRN_EXPORT int tsrn_rsa_pss_restriction_is_unset(const RSA_PSS_RESTRICTION *rec);
TSRN_EXPORT int tsrn_rsa_pss_restriction_hash_nid(const RSA_PSS_RESTRICTION *rec);
TSRN_EXPORT int tsrn_rsa_pss_restriction_mgf_nid(const RSA_PSS_RESTRICTION *rec);
TSRN_EXPORT int tsrn_rsa_pss_restriction_mgf1_hash_nid(const RSA_PSS_RESTRICTION *rec);
TSRN_EXPORT int tsrn_rsa_pss_restriction_salt_length(const RSA_PSS_RESTRICTION *rec);
TSRN_EXPORT int tsrn_rsa_pss_restriction_trailer(const RSA_PSS_RESTRICTION *rec);
TSRN_EXPORT int tsrn_rsa_pss_restriction_put_hash_nid(RSA_PSS_RESTRICTION *rec, int nid);
TSRN_EXPORT int tsrn_rsa_pss_restriction_put_mgf1_hash_nid(RSA_PSS_RESTRICTION *rec, int nid);
TSRN_EXPORT int tsrn_rsa_pss_restriction_put_salt_length(RSA_PSS_RESTRICTION *rec, int saltlen);
TSRN_EXPORT int tsrn_rsa_pss_restriction_put_trailer(RSA_PSS_RESTRICTION *rec, int trailer);

/* Digest names of PSS and OAEP parameters (seven digests) and MGF1. */
TSRN_EXPORT const char *tsrn_rsa_digest_name_from_nid(int nid);
TSRN_EXPORT int tsrn_rsa_digest_nid_of(const EVP_MD *md);
TSRN_EXPORT const char *tsrn_rsa_mgf_name_from_nid(int nid);

/* Parameters of a PSS restriction found by name ("digest", "properties",
 * "mgf", "mgf1-digest", "saltlen"); absent ones are NULL. */
typedef struct tsrn_rsa_pss_located_st {
    TSRN_PARAM *digest, *properties, *mgf, *mgf1_digest, *saltlen;
} TSRN_RSA_PSS_LOCATED;

/* Fills rec from the located parameters, resetting it first (once, noted in
 * *reset_done) when any restriction parameter is present. A digest outside
 * the seven is refused. */
TSRN_EXPORT int tsrn_rsa_pss_restriction_from_params(RSA_PSS_RESTRICTION *rec, int *reset_done,
                                                     const TSRN_RSA_PSS_LOCATED *located,
                                                     TSRN_LIB_CTX *libctx);
TSRN_EXPORT int tsrn_rsa_pss_restriction_to_params(const RSA_PSS_RESTRICTION *rec,
                                                   TSRN_PARAM_BLD *builder, TSRN_PARAM params[]);
TSRN_EXPORT int tsrn_rsa_pss_restriction_write(const RSA_PSS_RESTRICTION *rec,
                                               TSRN_PARAM_BLD *builder,
                                               const TSRN_RSA_PSS_LOCATED *located);
/* Locates "digest", "mgf", "mgf1-digest" and "saltlen"; a repeated one
 * fails with "repeated parameter". */
TSRN_EXPORT int rsa_pss_todata_decoder(TSRN_PARAM params[], TSRN_RSA_PSS_LOCATED *located);

/* ---- RSASSA-PSS parameters in DER ---- */
TSRN_EXPORT const ASN1_ITEM *RSA_PSS_PARAMS_item(void);
TSRN_EXPORT const ASN1_ITEM *RSA_PSS_PARAMS_it(void);
TSRN_EXPORT RSA_PSS_PARAMS *RSA_PSS_PARAMS_create(void);
TSRN_EXPORT void RSA_PSS_PARAMS_release(RSA_PSS_PARAMS *pss);
TSRN_EXPORT RSA_PSS_PARAMS *RSA_PSS_PARAMS_clone(const RSA_PSS_PARAMS *pss);
TSRN_EXPORT RSA_PSS_PARAMS *d2i_RSA_PSS_PARAMS(RSA_PSS_PARAMS **out, const unsigned char **in,
                                               long len);
TSRN_EXPORT int i2d_RSA_PSS_PARAMS(const RSA_PSS_PARAMS *pss, unsigned char **out);
TSRN_EXPORT int tsrn_rsa_pss_params_asn1_cb(int operation, ASN1_VALUE **pval, const ASN1_ITEM *it,
                                            void *exarg);
TSRN_EXPORT RSA_PSS_PARAMS *tsrn_rsa_pss_decode_algorithm(const X509_ALGOR *alg);
TSRN_EXPORT int tsrn_rsa_pss_params_unpack(const RSA_PSS_PARAMS *pss, const EVP_MD **md,
                                           const EVP_MD **mgf1md, int *saltlen, int *trailer);
TSRN_EXPORT int tsrn_rsa_param_decode(RSA *rsa, const X509_ALGOR *alg);

/* ---- RSAES-OAEP parameters in DER ---- */
TSRN_EXPORT const ASN1_ITEM *RSA_OAEP_PARAMS_it(void);
TSRN_EXPORT RSA_OAEP_PARAMS *RSA_OAEP_PARAMS_create(void);
TSRN_EXPORT void RSA_OAEP_PARAMS_release(RSA_OAEP_PARAMS *oaep);
TSRN_EXPORT int tsrn_rsa_oaep_params_asn1_cb(int operation, ASN1_VALUE **pval,
                                             const ASN1_ITEM *it, void *exarg);

/* ---- DigestInfo ---- */
/* *out receives a new buffer holding the DigestInfo prefix of type and m;
 * the caller wipes and frees it. */
TSRN_EXPORT int encode_pkcs1(unsigned char **out, size_t *out_len, int type,
                             const unsigned char *m, size_t m_len);
/* Compares with m, or with rm given extracts the digest into rm. */
TSRN_EXPORT int tsrn_rsa_verify(int type, const unsigned char *m, unsigned int m_len,
                                unsigned char *rm, size_t *prm_len, const unsigned char *sigbuf,
                                size_t siglen, RSA *rsa);

/* ---- Key generation ---- */
TSRN_EXPORT int rsa_multiprime_keygen(RSA *rsa, int bits, int primes, BIGNUM *e,
                                      BN_PROGRESS_CB *cb);
TSRN_EXPORT int tsrn_rsa_sp800_56b_keygen(RSA *rsa, int bits, const BIGNUM *e, BN_PROGRESS_CB *cb,
                                          int p_residue, int q_residue);
TSRN_EXPORT int tsrn_rsa_fips186_5_gen_prob_primes(RSA *rsa, void *test, int bits,
                                                   const BIGNUM *e, BN_CTX *ctx,
                                                   BN_PROGRESS_CB *cb, int p_residue,
                                                   int q_residue);
TSRN_EXPORT int tsrn_rsa_sp800_56b_derive_from_pq(RSA *rsa, int bits, const BIGNUM *e,
                                                  BN_CTX *ctx);
TSRN_EXPORT int tsrn_rsa_sp800_56b_pairwise_test(RSA *rsa, BN_CTX *ctx);
TSRN_EXPORT int tsrn_rsa_multiprime_derive_crt(RSA *rsa, int bits, int primes, BIGNUM *e,
                                               TESSARN_STACK *factors, TESSARN_STACK *exps,
                                               TESSARN_STACK *coeffs);
TSRN_EXPORT int tsrn_rsa_lcm_of_p1_q1(BN_CTX *ctx, const BIGNUM *p, const BIGNUM *q, BIGNUM *lcm,
                                      BIGNUM *gcd, BIGNUM *p1, BIGNUM *q1, BIGNUM *p1q1);
TSRN_EXPORT int tsrn_rsa_check_prime_distance(BIGNUM *diff, const BIGNUM *p, const BIGNUM *q,
                                              int bits);
TSRN_EXPORT int tsrn_rsa_public_exponent_ok(const BIGNUM *e);

/* ---- Key checks ---- */
TSRN_EXPORT int rsa_validate_keypair_multiprime(const RSA *rsa, BN_PROGRESS_CB *cb);
TSRN_EXPORT int tsrn_rsa_sp800_56b_check_public(const RSA *rsa);
TSRN_EXPORT int tsrn_rsa_sp800_56b_private_in_range(const RSA *rsa);

/* ---- Parameter arrays, duplication, PKCS#8 ---- */
#define TSRN_RSA_MAX_FACTORS 10
#define TSRN_RSA_MAX_EXPONENTS 10
#define TSRN_RSA_MAX_COEFFICIENTS 9

/* Key parameters found by name; absent ones are NULL. */
typedef struct tsrn_rsa_key_located_st {
    TSRN_PARAM *n, *e, *d;
    TSRN_PARAM *factor[TSRN_RSA_MAX_FACTORS];
    TSRN_PARAM *exponent[TSRN_RSA_MAX_EXPONENTS];
    TSRN_PARAM *coefficient[TSRN_RSA_MAX_COEFFICIENTS];
    TSRN_PARAM *derive_from_pq; /* import only */
} TSRN_RSA_KEY_LOCATED;

TSRN_EXPORT int tsrn_rsa_fromdata_parsed(RSA *rsa, const TSRN_RSA_KEY_LOCATED *located,
                                         int include_private);
TSRN_EXPORT int tsrn_rsa_key_to_params(RSA *rsa, TSRN_PARAM_BLD *builder, TSRN_PARAM params[],
                                       int include_private);
TSRN_EXPORT int tsrn_rsa_key_write_params(RSA *rsa, TSRN_PARAM_BLD *builder,
                                          const TSRN_RSA_KEY_LOCATED *located,
                                          int include_private);
/* Locates "n", "e", "d" and the factor, exponent and coefficient names; a
 * repeated one fails with "repeated parameter". */
TSRN_EXPORT int rsa_key_todata_decoder(TSRN_PARAM params[], TSRN_RSA_KEY_LOCATED *located);
TSRN_EXPORT RSA *tsrn_rsa_clone_selected(const RSA *rsa, int selection);
TSRN_EXPORT RSA *tsrn_rsa_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO *p8info, TSRN_LIB_CTX *libctx,
                                         const char *propq);
TSRN_EXPORT int tsrn_rsa_asn1_cb(int operation, ASN1_VALUE **pval, const ASN1_ITEM *it,
                                 void *exarg);
TSRN_EXPORT int tsrn_rsa_put_pss_params(RSA *rsa, RSA_PSS_PARAMS *pss);
TSRN_EXPORT TSRN_RSA_PSS_RESTRICTION *tsrn_rsa_pss_restriction_of_key(RSA *rsa);

RSA *rsa_new_intern(TSRN_LIB_CTX *libctx);

/* ---- Built-in operations ---- */
int rsa_tsrn_public_encrypt(int flen, const unsigned char *from, unsigned char *to, RSA *rsa,
                            int padding);
int rsa_tsrn_public_decrypt(int flen, const unsigned char *from, unsigned char *to, RSA *rsa,
                            int padding);
int rsa_tsrn_private_encrypt(int flen, const unsigned char *from, unsigned char *to, RSA *rsa,
                             int padding);
int rsa_tsrn_private_decrypt(int flen, const unsigned char *from, unsigned char *to, RSA *rsa,
                             int padding);
int rsa_tsrn_crt_exp(BIGNUM *r0, const BIGNUM *i, RSA *rsa, BN_CTX *ctx);
/* The CRT routine set for the key's shape and table: the two-prime
 * constant-time path, the general path, or the general path over the
 * table's own mod_exp. A key that keeps its Montgomery contexts keeps the
 * set chosen at its first CRT operation beside them. */
const TSRN_RSA_CRT_KERNELS *tsrn_rsa_crt_select(const RSA *rsa);
const char *tsrn_rsa_crt_kernels_name(const TSRN_RSA_CRT_KERNELS *kernels);
/* The table's mod_exp; a table without one uses the library's. */
RSA_EXP_FN tsrn_rsa_mod_exp(const RSA *rsa);
int rsa_tsrn_init_hook(RSA *rsa);
int rsa_tsrn_finish_hook(RSA *rsa);

/* ---- Per-thread blinding ---- */
BN_BLINDING *tsrn_rsa_blinding_for_thread(RSA *rsa, BN_CTX *ctx);
int tsrn_rsa_blinding_invert(BN_BLINDING *b, BIGNUM *ret, BN_CTX *ctx);
TSRN_SPARSE_ARRAY *tsrn_rsa_blinding_table_new(void);
void tsrn_rsa_blinding_table_free(RSA *rsa);

/* The 32-byte implicit-rejection key: HMAC-SHA256 keyed with SHA-256 of d
 * (num bytes) over the ciphertext left-padded to num bytes. buf is num bytes
 * of scratch. */
int derive_kdk(int flen, const unsigned char *from, RSA *rsa, unsigned char *buf, int num,
               unsigned char *kdk);

#ifdef __cplusplus
}
#endif
#endif
