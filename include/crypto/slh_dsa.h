/*
 * SLH-DSA (FIPS 205), the stateless hash-based signature: the twelve
 * parameter sets, the key object, the per-operation hash context, key
 * generation, signing and verification.
 *
 * A key is empty, public (PK.seed and PK.root) or private (all four values).
 * It is owned by one holder and used read-only by signing and verification
 * through a hash context, which borrows it: the key must outlive its hash
 * contexts. One hash context per operation and thread; several contexts may
 * share a key.
 */
#ifndef TESSARN_CRYPTO_SLH_DSA_H
#define TESSARN_CRYPTO_SLH_DSA_H

#include <stddef.h>
#include <stdint.h>

#include <tessarn/evp.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SLH_DSA_MAX_N 32
#define SLH_DSA_MAX_CONTEXT_STRING_LEN 255

/* Key selection bits. */
#define SLH_DSA_SELECT_PRIVATE 0x01
#define SLH_DSA_SELECT_PUBLIC 0x02

/* One constant record per parameter set. */
typedef struct slh_dsa_params_st {
    const char *name;
    int32_t type; /* object-identifier table number */
    int32_t is_shake;
    int32_t n;  /* hash output bytes */
    int32_t h;  /* total tree height */
    int32_t d;  /* hypertree layers */
    int32_t hp; /* height of one XMSS tree */
    int32_t a;  /* FORS tree height */
    int32_t k;  /* FORS trees */
    int32_t m;  /* H_msg output bytes */
    int32_t category;
    int32_t pk_len;
    int32_t sig_len;
} SLH_DSA_PARAMS;

typedef struct slh_adrs_func_st SLH_ADRS_FUNC;
typedef struct slh_hash_func_st SLH_HASH_FUNC;
typedef struct slh_dsa_hash_ctx_st SLH_DSA_HASH_CTX;

typedef struct slh_dsa_key_st {
    /* SK.seed, SK.prf, PK.seed, PK.root, n bytes each; the first 2n bytes
     * are secret. */
    uint8_t priv[4 * SLH_DSA_MAX_N];
    uint8_t *pub; /* PK.seed inside priv, or NULL without a public key */
    TSRN_LIB_CTX *libctx;
    char *propq;
    int has_priv;
    const SLH_DSA_PARAMS *params;
    const SLH_ADRS_FUNC *adrs_func;
    const SLH_HASH_FUNC *hash_func;
    EVP_MD *md;     /* "SHAKE-256" or "SHA2-256" */
    EVP_MD *md_big; /* "SHA2-512" for SHA-2 sets of categories 3 and 5 */
    EVP_MAC *hmac;  /* "HMAC" for SHA-2 sets */
} SLH_DSA_KEY;

/* The parameter-set table, ended by a record whose name is NULL. */
extern const SLH_DSA_PARAMS tsrn_slh_dsa_params_table[];
const SLH_DSA_PARAMS *tsrn_slh_dsa_params_get(const char *name);

/* ---- Key object ---- */
SLH_DSA_KEY *tsrn_slh_dsa_key_new(TSRN_LIB_CTX *libctx, const char *propq, const char *alg);
void tsrn_slh_dsa_key_free(SLH_DSA_KEY *key);
/* A copy holding the selected parts; a public-only copy holds no secret. */
SLH_DSA_KEY *tsrn_slh_dsa_key_dup(const SLH_DSA_KEY *key, int selection);
/* 1 equal, 0 different. */
int tsrn_slh_dsa_key_equal(const SLH_DSA_KEY *key1, const SLH_DSA_KEY *key2, int selection);
int tsrn_slh_dsa_key_has(const SLH_DSA_KEY *key, int selection);
/* Parameters "pub" (2n bytes) and "priv" (2n or 4n bytes). */
int tsrn_slh_dsa_key_fromdata(SLH_DSA_KEY *key, const TSRN_PARAM *param_pub,
                              const TSRN_PARAM *param_priv, int include_private);
int tsrn_slh_dsa_set_priv(SLH_DSA_KEY *key, const uint8_t *priv, size_t priv_len);
int tsrn_slh_dsa_set_pub(SLH_DSA_KEY *key, const uint8_t *pub, size_t pub_len);
int tsrn_slh_dsa_key_type_matches(const SLH_DSA_KEY *key, const char *alg);
int tsrn_slh_dsa_key_to_text(BIO *out, const SLH_DSA_KEY *key, int selection);

size_t tsrn_slh_dsa_key_get_n(const SLH_DSA_KEY *key);
const char *tsrn_slh_dsa_key_get_name(const SLH_DSA_KEY *key);
int tsrn_slh_dsa_key_get_type(const SLH_DSA_KEY *key);
const uint8_t *tsrn_slh_dsa_key_get_priv(const SLH_DSA_KEY *key);
size_t tsrn_slh_dsa_key_get_priv_len(const SLH_DSA_KEY *key);
const uint8_t *tsrn_slh_dsa_key_get_pub(const SLH_DSA_KEY *key);
size_t tsrn_slh_dsa_key_get_pub_len(const SLH_DSA_KEY *key);
int tsrn_slh_dsa_key_get_security_category(const SLH_DSA_KEY *key);
size_t tsrn_slh_dsa_key_get_sig_len(const SLH_DSA_KEY *key);

/* ---- Hash context ---- */
SLH_DSA_HASH_CTX *tsrn_slh_dsa_hash_ctx_new(const SLH_DSA_KEY *key);
SLH_DSA_HASH_CTX *tsrn_slh_dsa_hash_ctx_dup(const SLH_DSA_HASH_CTX *src);
void tsrn_slh_dsa_hash_ctx_free(SLH_DSA_HASH_CTX *ctx);

/* ---- Key generation, signing, verification ----
 * Key generation takes a hash context made for the same, still empty key;
 * entropy is NULL (or of length 0) to draw from the random generators, or
 * exactly 3n bytes SK.seed || SK.prf || PK.seed. */
int tsrn_slh_dsa_generate_key(SLH_DSA_HASH_CTX *ctx, SLH_DSA_KEY *key, TSRN_LIB_CTX *libctx,
                              const uint8_t *entropy, size_t entropy_len);
int tsrn_slh_dsa_key_pairwise_check(const SLH_DSA_KEY *key);
/* With encode set the message is signed as 0 || len(ctx) || ctx || msg;
 * otherwise the message itself (and the context is ignored). add_rand is n
 * bytes or NULL for deterministic signing. sig NULL: *siglen gets the size. */
int tsrn_slh_dsa_sign(SLH_DSA_HASH_CTX *slh_ctx, const uint8_t *msg, size_t msg_len,
                      const uint8_t *ctx, size_t ctx_len, const uint8_t *add_rand, int encode,
                      unsigned char *sig, size_t *siglen, size_t sigsize);
/* 1 valid, 0 otherwise. */
int tsrn_slh_dsa_verify(SLH_DSA_HASH_CTX *slh_ctx, const uint8_t *msg, size_t msg_len,
                        const uint8_t *ctx, size_t ctx_len, int encode, const uint8_t *sig,
                        size_t sig_len);

#ifdef __cplusplus
}
#endif
#endif
