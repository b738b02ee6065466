/*
 * ML-KEM (FIPS 203): the three parameter sets, the key object, key
 * generation, the encapsulation- and decapsulation-key encodings, and
 * encapsulation and decapsulation with implicit rejection.
 *
 * A key is empty, seed-only (64-byte seed d || z held, no material yet),
 * full (public and private part, possibly with its seed) or public-only.
 * A key is owned by one holder; concurrent read-only use of one key
 * (encapsulation, decapsulation, comparison, encoding) is safe.
 */
#ifndef TESSARN_CRYPTO_ML_KEM_H
#define TESSARN_CRYPTO_ML_KEM_H

#include <stddef.h>
#include <stdint.h>

#include <tessarn/evp.h>

#include "internal/obj_nids.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ML_KEM_DEGREE 256
#define ML_KEM_PRIME 3329
#define ML_KEM_SEED_BYTES 64
#define ML_KEM_RANDOM_BYTES 32
#define ML_KEM_SHARED_SECRET_BYTES 32
#define ML_KEM_PKHASH_BYTES 32

/* Algorithm numbers of the three sets. */
#define ML_KEM_512_TYPE NID_id_alg_ml_kem_512
#define ML_KEM_768_TYPE NID_id_alg_ml_kem_768
#define ML_KEM_1024_TYPE NID_id_alg_ml_kem_1024

/* Provider flags stored (not acted upon) by the key; 13 after creation. */
#define ML_KEM_KEY_RANDOM_PCT 1
#define ML_KEM_KEY_FIXED_PCT 2
#define ML_KEM_KEY_PREFER_SEED 4
#define ML_KEM_KEY_RETAIN_SEED 8
#define ML_KEM_KEY_DEFAULT_FLAGS                                                                   \
    (ML_KEM_KEY_RANDOM_PCT | ML_KEM_KEY_PREFER_SEED | ML_KEM_KEY_RETAIN_SEED)

/* One constant record per parameter set (sizes in bytes). */
typedef struct {
    const char *name;
    size_t prvkey_len;   /* encoded decapsulation key */
    size_t prv_alloc;    /* k polynomials of s, then z and d */
    size_t pubkey_len;   /* encoded encapsulation key */
    size_t pub_alloc;    /* k polynomials of t, then the k x k matrix */
    size_t ctext_len;    /* ciphertext */
    size_t vector_len;   /* one k-vector in 12-bit packing */
    size_t u_vector_len; /* compressed u part of a ciphertext */
    int evp_type;
    int bits;
    int rank;
    int du;
    int dv;
    int secbits;
    int category;
} ML_KEM_VINFO;

typedef struct ml_kem_key_st {
    const ML_KEM_VINFO *vinfo;
    TSRN_LIB_CTX *libctx;
    EVP_MD *shake128_md;
    EVP_MD *shake256_md;
    EVP_MD *sha3_256_md;
    EVP_MD *sha3_512_md;
    uint8_t *rho;     /* -> rho_buf once material exists */
    uint8_t *ek_hash; /* -> ek_hash_buf once material exists: SHA3-256(ek) */
    uint16_t *t;      /* public vector (NTT domain); start of the public allocation */
    uint16_t *m;      /* the matrix, stored transposed, behind t */
    uint16_t *s;      /* private vector (NTT domain); start of the private allocation */
    uint8_t *z;       /* implicit-rejection secret */
    uint8_t *d;       /* key-generation seed when held, directly behind z */
    int key_flags;
    uint8_t rho_buf[32];
    uint8_t ek_hash_buf[32];
    uint8_t *seed_store; /* z then d while only a seed is held (secure heap) */
    uint8_t *pending_dk; /* encoded decapsulation key attached by a decoder */
} ML_KEM_KEY;

#define tsrn_ml_kem_have_pubkey(key) ((key)->t != NULL)
#define tsrn_ml_kem_have_prvkey(key) ((key)->s != NULL)
#define tsrn_ml_kem_have_seed(key) ((key)->d != NULL)
#define tsrn_ml_kem_have_dkenc(key) ((key)->pending_dk != NULL)

/* Parameter sets and the key object. */
const ML_KEM_VINFO *tsrn_ml_kem_get_vinfo(int evp_type);
ML_KEM_KEY *tsrn_ml_kem_key_new(TSRN_LIB_CTX *libctx, const char *propq, int evp_type);
int tsrn_ml_kem_key_fetch_digests(ML_KEM_KEY *key, const char *propq);
void tsrn_ml_kem_key_reset(ML_KEM_KEY *key);
void tsrn_ml_kem_key_free(ML_KEM_KEY *key);
/* selection: bit 1 asks for the private part, bit 2 for the public part. */
ML_KEM_KEY *tsrn_ml_kem_key_dup(const ML_KEM_KEY *key, int selection);
int tsrn_ml_kem_pubkey_equal(const ML_KEM_KEY *key1, const ML_KEM_KEY *key2);
ML_KEM_KEY *tsrn_ml_kem_set_seed(const uint8_t *seed, size_t seed_len, ML_KEM_KEY *key);
int tsrn_ml_kem_encode_seed(uint8_t *out, size_t out_len, const ML_KEM_KEY *key);

/* Key generation and encodings. */
int tsrn_ml_kem_genkey(uint8_t *pubenc, size_t pubenc_len, ML_KEM_KEY *key);
int tsrn_ml_kem_encode_public_key(uint8_t *out, size_t out_len, const ML_KEM_KEY *key);
int tsrn_ml_kem_encode_private_key(uint8_t *out, size_t out_len, const ML_KEM_KEY *key);
int tsrn_ml_kem_parse_public_key(const uint8_t *in, size_t in_len, ML_KEM_KEY *key);
int tsrn_ml_kem_parse_private_key(const uint8_t *in, size_t in_len, ML_KEM_KEY *key);

/* Encapsulation and decapsulation; the shared secret is 32 bytes. */
int tsrn_ml_kem_encap_rand(uint8_t *ctext, size_t ctext_len, uint8_t *secret, size_t secret_len,
                           const ML_KEM_KEY *key);
int tsrn_ml_kem_encap_seed(uint8_t *ctext, size_t ctext_len, uint8_t *secret, size_t secret_len,
                           const uint8_t *entropy, size_t entropy_len, const ML_KEM_KEY *key);
int tsrn_ml_kem_decap(uint8_t *secret, size_t secret_len, const uint8_t *ctext, size_t ctext_len,
                      const ML_KEM_KEY *key);

/* Transform kernels over polynomials of 256 coefficients in [0, q), chosen
 * per operation from the processor capability vector; every set gives the
 * same results.
 * ntt / intt: forward and inverse transform in place.
 * dot: out = sum over j < k of a[j * a_stride] o b[j * 256] (NTT-domain
 *   products), added to out's previous value when acc is non-zero. */
typedef struct {
    const char *name;
    void (*ntt)(uint16_t *p);
    void (*intt)(uint16_t *p);
    void (*dot)(uint16_t *out, const uint16_t *a, size_t a_stride, const uint16_t *b, int k,
                int acc);
} TSRN_ML_KEM_KERNELS;

extern const TSRN_ML_KEM_KERNELS tsrn_ml_kem_kernels_portable;
extern const TSRN_ML_KEM_KERNELS tsrn_ml_kem_kernels_avx2;
/* The AVX2 set when the processor runs it, else the portable one. */
const TSRN_ML_KEM_KERNELS *tsrn_ml_kem_select_kernels(void);
/* Non-zero when the matrix is sampled four entries at a time. */
int tsrn_ml_kem_four_lane_sampling(void);

#ifdef __cplusplus
}
#endif
#endif
