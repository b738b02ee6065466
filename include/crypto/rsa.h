/*
 * Internal view of RSA keys: the key record, the additional-prime record,
 * the operations table and the routines of the built-in table.
 */
#ifndef TESSARN_CRYPTO_RSA_H
#define TESSARN_CRYPTO_RSA_H

#include <stdint.h>

#include <tessarn/crypto.h>
#include <tessarn/libctx.h>
#include <tessarn/rsa.h>

#include "crypto/der_algid.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rsa_pss_params_st RSA_PSS_PARAMS;

typedef int (*RSA_RAW_FN)(int flen, const unsigned char *from, unsigned char *to, RSA *rsa,
                          int padding);
typedef int (*RSA_CRT_FN)(BIGNUM *r0, const BIGNUM *i, RSA *rsa, BN_CTX *ctx);
typedef int (*RSA_EXP_FN)(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m,
                          BN_CTX *ctx, BN_MONTGOMERY_CTX *mont);

struct rsa_operations_st {
    const char *name;
    RSA_RAW_FN public_encrypt;
    RSA_RAW_FN public_decrypt;
    RSA_RAW_FN private_encrypt;
    RSA_RAW_FN private_decrypt;
    RSA_CRT_FN crt_exp;
    RSA_EXP_FN mod_exp;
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
};

/* Releases decoded PSS parameters. Defined with the PSS parameter code; a
 * weak reference here, so keys link without it (and then never hold any). */
void RSA_PSS_PARAMS_free(RSA_PSS_PARAMS *pss) __attribute__((weak));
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
