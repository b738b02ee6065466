/*
 * ML-DSA (FIPS 204): parameter sets, the key object, key generation and
 * import, the key and signature encodings, signing and verification.
 *
 * A key is owned by one holder. While it has neither encoding it may hold a
 * seed and/or a waiting private encoding (the pre-key state), which
 * tsrn_ml_dsa_generate_key or tsrn_ml_dsa_sk_decode turn into a full key.
 */
#ifndef TESSARN_CRYPTO_ML_DSA_H
#define TESSARN_CRYPTO_ML_DSA_H

#include <stddef.h>
#include <stdint.h>

#include <tessarn/evp.h>
#include <tessarn/types.h>

#include "crypto/ml_dsa_mu.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ML_DSA_Q 8380417
#define ML_DSA_N 256
#define ML_DSA_SEED_BYTES 32
#define ML_DSA_RHO_BYTES 32
#define ML_DSA_K_BYTES 32
#define ML_DSA_TR_BYTES 64
#define ML_DSA_RND_BYTES 32

/* Key flags. */
#define ML_DSA_KEY_PREFER_SEED 1 /* regenerate from the seed and check the encoding */
#define ML_DSA_KEY_RETAIN_SEED 2 /* the private-key encoder writes the seed */

typedef struct ml_dsa_params_st {
    const char *name;
    int evp_type;
    int tau;
    int lambda; /* collision strength in bits; c~ is lambda / 4 bytes */
    int gamma1;
    int gamma2;
    size_t k;
    size_t l;
    int eta;
    int beta;
    int omega;
    int category;
    size_t sk_len;
    size_t pk_len;
    size_t sig_len;
} ML_DSA_PARAMS;

typedef struct ml_dsa_key_st ML_DSA_KEY;

const ML_DSA_PARAMS *tsrn_ml_dsa_params_by_type(int evp_type);

ML_DSA_KEY *tsrn_ml_dsa_key_new(TSRN_LIB_CTX *libctx, const char *propq, int evp_type);
int tsrn_ml_dsa_key_fetch_digests(ML_DSA_KEY *key, const char *propq);
int tsrn_ml_dsa_set_prekey(ML_DSA_KEY *key, int flags_set, int flags_clr,
                           const unsigned char *seed, size_t seed_len, const unsigned char *sk,
                           size_t sk_len);
void tsrn_ml_dsa_key_reset(ML_DSA_KEY *key);
void tsrn_ml_dsa_key_free(ML_DSA_KEY *key);
ML_DSA_KEY *tsrn_ml_dsa_key_dup(const ML_DSA_KEY *key, int selection);
int tsrn_ml_dsa_key_equal(const ML_DSA_KEY *key1, const ML_DSA_KEY *key2, int selection);
int tsrn_ml_dsa_key_has(const ML_DSA_KEY *key, int selection);
int tsrn_ml_dsa_key_type_matches(const ML_DSA_KEY *key, int evp_type);

const ML_DSA_PARAMS *tsrn_ml_dsa_key_params(const ML_DSA_KEY *key);
const char *tsrn_ml_dsa_key_get_name(const ML_DSA_KEY *key);
int tsrn_ml_dsa_key_get_collision_strength_bits(const ML_DSA_KEY *key);
int tsrn_ml_dsa_key_get_security_category(const ML_DSA_KEY *key);
size_t tsrn_ml_dsa_key_get_priv_len(const ML_DSA_KEY *key);
size_t tsrn_ml_dsa_key_get_pub_len(const ML_DSA_KEY *key);
size_t tsrn_ml_dsa_key_get_sig_len(const ML_DSA_KEY *key);
const unsigned char *tsrn_ml_dsa_key_get_pub(const ML_DSA_KEY *key);
const unsigned char *tsrn_ml_dsa_key_get_priv(const ML_DSA_KEY *key);
const unsigned char *tsrn_ml_dsa_key_get_seed(const ML_DSA_KEY *key);
int tsrn_ml_dsa_key_get_flags(const ML_DSA_KEY *key);

/* Vector storage: t1 (plain heap), s1/s2/t0 (one secure block). Each fails
 * when its storage already exists. */
int tsrn_ml_dsa_key_pub_alloc(ML_DSA_KEY *key);
int tsrn_ml_dsa_key_priv_alloc(ML_DSA_KEY *key);

/* Encodings. */
int tsrn_ml_dsa_pk_encode(ML_DSA_KEY *key);
int tsrn_ml_dsa_pk_decode(ML_DSA_KEY *key, const unsigned char *in, size_t in_len);
int tsrn_ml_dsa_sk_encode(ML_DSA_KEY *key);

/* Key generation (from the held seed, else a fresh one), private-key import
 * and the consistency check of a full key. */
int tsrn_ml_dsa_generate_key(ML_DSA_KEY *key);
int tsrn_ml_dsa_sk_decode(ML_DSA_KEY *key, const unsigned char *in, size_t in_len);
int tsrn_ml_dsa_key_pairwise_check(const ML_DSA_KEY *key);

/* Signing and verification. With msg_is_mu the message is the 64-byte mu;
 * otherwise mu = SHAKE256(tr || M', 64), M' carrying (0, context length,
 * context) when encode is set. A NULL sig makes signing a size query. */
int tsrn_ml_dsa_sign(const ML_DSA_KEY *key, int msg_is_mu, const unsigned char *msg,
                     size_t msg_len, const unsigned char *context, size_t context_len,
                     const unsigned char *rnd, size_t rnd_len, int encode, unsigned char *sig,
                     size_t *sig_len_out, size_t sig_size);
int tsrn_ml_dsa_verify(const ML_DSA_KEY *key, int msg_is_mu, const unsigned char *msg,
                       size_t msg_len, const unsigned char *context, size_t context_len,
                       int encode, const unsigned char *sig, size_t sig_len);
EVP_MD_CTX *tsrn_ml_dsa_mu_init(const ML_DSA_KEY *key, int encode, const unsigned char *context,
                                size_t context_len);

#ifdef __cplusplus
}
#endif

#endif
