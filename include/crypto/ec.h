/*
 * Inside view of the elliptic-curve engine: the group, point and method
 * records, and the routines the methods share.
 */
#ifndef TESSARN_CRYPTO_EC_H
#define TESSARN_CRYPTO_EC_H

#include <stddef.h>
#include <tessarn/ec.h>

#include "crypto/bn.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ec_key_st EC_KEY;
typedef struct ec_pub_oct_st EC_PUB_OCT;
typedef struct ecdsa_sig_st ECDSA_SIG;
typedef struct ec_wnaf_precomp_st EC_WNAF_PRECOMP;

/* The routine set a method declares it runs on; the group takes the named
 * set of its method's kind once, when it is made (crypto/ec/ec_select.cc). */
typedef enum {
    TSRN_EC_KIND_GFP_SIMPLE = 0, /* prime field through the method's field slots */
    TSRN_EC_KIND_GFP_MONT,       /* prime field, fixed-width Montgomery products */
    TSRN_EC_KIND_P256,           /* the constant-time P-256 words */
    TSRN_EC_KIND_NIST_FIXED,     /* the fixed-size P-384 / P-521 field code */
    TSRN_EC_KIND_GF2M            /* binary field, the Lopez-Dahab ladder */
} TSRN_EC_KIND;

typedef struct tsrn_ec_kernels_st {
    const char *name;
    TSRN_EC_KIND kind;
    /* The ladder keeps every value at the field's full word count and
     * multiplies through the fixed-width Montgomery kernel (field_data1). */
    int fixed_width_ladder;
    /* Uncompressed points are read on the P-256 words. */
    int p256_octets;
} TSRN_EC_KERNELS;

/* The named routine set of a method's declared kind (never NULL). */
const TSRN_EC_KERNELS *tsrn_ec_kernels_select(const EC_METHOD *meth);

struct ec_method_st {
    int flags;
    int field_type;
    TSRN_EC_KIND kind;
    /* 1-9: groups */
    int (*group_init)(EC_GROUP *group);
    void (*group_finish)(EC_GROUP *group);
    void (*group_clear_finish)(EC_GROUP *group);
    int (*group_copy)(EC_GROUP *dst, const EC_GROUP *src);
    int (*group_set_curve)(EC_GROUP *group, const BIGNUM *p, const BIGNUM *a, const BIGNUM *b,
                           BN_CTX *ctx);
    int (*group_get_curve)(const EC_GROUP *group, BIGNUM *p, BIGNUM *a, BIGNUM *b, BN_CTX *ctx);
    int (*group_get_degree)(const EC_GROUP *group);
    int (*group_order_bits)(const EC_GROUP *group);
    int (*group_check_discriminant)(const EC_GROUP *group, BN_CTX *ctx);
    /* 10-19: points and their encodings */
    int (*point_init)(EC_POINT *point);
    void (*point_finish)(EC_POINT *point);
    void (*point_clear_finish)(EC_POINT *point);
    int (*point_copy)(EC_POINT *dst, const EC_POINT *src);
    int (*point_set_to_infinity)(const EC_GROUP *group, EC_POINT *point);
    int (*point_set_affine_coordinates)(const EC_GROUP *group, EC_POINT *point, const BIGNUM *x,
                                        const BIGNUM *y, BN_CTX *ctx);
    int (*point_get_affine_coordinates)(const EC_GROUP *group, const EC_POINT *point, BIGNUM *x,
                                        BIGNUM *y, BN_CTX *ctx);
    int (*point_set_compressed_coordinates)(const EC_GROUP *group, EC_POINT *point, const BIGNUM *x,
                                            int y_bit, BN_CTX *ctx);
    size_t (*point2oct)(const EC_GROUP *group, const EC_POINT *point, int form, unsigned char *buf,
                        size_t len, BN_CTX *ctx);
    int (*oct2point)(const EC_GROUP *group, EC_POINT *point, const unsigned char *buf, size_t len,
                     BN_CTX *ctx);
    /* 20-30: arithmetic */
    int (*add)(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, const EC_POINT *b,
               BN_CTX *ctx);
    int (*dbl)(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, BN_CTX *ctx);
    int (*invert)(const EC_GROUP *group, EC_POINT *point, BN_CTX *ctx);
    int (*is_at_infinity)(const EC_GROUP *group, const EC_POINT *point);
    int (*is_on_curve)(const EC_GROUP *group, const EC_POINT *point, BN_CTX *ctx);
    int (*point_cmp)(const EC_GROUP *group, const EC_POINT *a, const EC_POINT *b, BN_CTX *ctx);
    int (*make_affine)(const EC_GROUP *group, EC_POINT *point, BN_CTX *ctx);
    int (*points_make_affine)(const EC_GROUP *group, size_t num, EC_POINT *points[], BN_CTX *ctx);
    int (*mul)(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar, size_t num,
               const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *ctx);
    int (*precompute_mult)(EC_GROUP *group, BN_CTX *ctx);
    int (*have_precompute_mult)(const EC_GROUP *group);
    /* 31-37: the field */
    int (*field_mul)(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, const BIGNUM *b,
                     BN_CTX *ctx);
    int (*field_sqr)(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx);
    int (*field_div)(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, const BIGNUM *b,
                     BN_CTX *ctx);
    int (*field_inv)(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx);
    int (*field_encode)(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx);
    int (*field_decode)(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx);
    int (*field_set_to_one)(const EC_GROUP *group, BIGNUM *r, BN_CTX *ctx);
    /* 38-49: keys, key agreement and signatures (filled by the key code) */
    size_t (*priv2oct)(const EC_KEY *key, unsigned char *buf, size_t len);
    int (*oct2priv)(EC_KEY *key, const unsigned char *buf, size_t len);
    int (*set_private)(EC_KEY *key, const BIGNUM *priv);
    int (*keygen)(EC_KEY *key);
    int (*keycheck)(const EC_KEY *key);
    int (*keygenpub)(EC_KEY *key);
    int (*keycopy)(EC_KEY *dst, const EC_KEY *src);
    void (*keyfinish)(EC_KEY *key);
    int (*ecdh_compute_key)(unsigned char **out, size_t *outlen, const EC_POINT *peer,
                            const EC_KEY *key);
    int (*ecdsa_sign_setup)(EC_KEY *key, BN_CTX *ctx, BIGNUM **kinv, BIGNUM **r);
    ECDSA_SIG *(*ecdsa_sign_sig)(const unsigned char *digest, int digest_len, const BIGNUM *kinv,
                                 const BIGNUM *r, EC_KEY *key);
    int (*ecdsa_verify_sig)(const unsigned char *digest, int digest_len, const ECDSA_SIG *sig,
                            EC_KEY *key);
    /* 50-55 */
    int (*field_inverse_mod_ord)(const EC_GROUP *group, BIGNUM *r, const BIGNUM *x, BN_CTX *ctx);
    int (*blind_coordinates)(const EC_GROUP *group, EC_POINT *point, BN_CTX *ctx);
    int (*ladder_pre)(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *ctx);
    int (*ladder_step)(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *ctx);
    int (*ladder_post)(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p, BN_CTX *ctx);
    int (*group_full_init)(EC_GROUP *group, const unsigned char *data);
};

struct ec_group_st {
    const EC_METHOD *meth;
    const TSRN_EC_KERNELS *kernels; /* chosen from meth->kind when the group is made */
    EC_POINT *generator;
    BIGNUM *order;
    BIGNUM *cofactor;
    int curve_name;
    int asn1_flag;
    int decoded_from_explicit_params;
    int asn1_form;
    unsigned char *seed;
    size_t seed_len;
    BIGNUM *field;
    int poly[6];
    BIGNUM *a, *b;
    int a_is_minus3;
    void *field_data1;
    void *field_data2;
    int (*field_mod_func)(BIGNUM *r, const BIGNUM *a, const BIGNUM *m, BN_CTX *ctx);
    BN_MONTGOMERY_CTX *mont_data;
    int pre_comp_type;
    void *pre_comp;
    TSRN_LIB_CTX *libctx;
    char *propq;
    /* Set on the process-wide group of a built-in curve, which keys share
     * by pointer: it is never changed nor freed. */
    int shared;
};

struct ec_point_st {
    const EC_METHOD *meth;
    int curve_name;
    BIGNUM *X;
    BIGNUM *Y;
    BIGNUM *Z;
    int Z_is_one;
};

/* The generic precomputation: odd multiples of the generator in blocks. */
struct ec_wnaf_precomp_st {
    const EC_GROUP *owner_group;
    size_t block_size;
    size_t block_count;
    size_t window;
    EC_POINT **points;
    size_t point_count;
    int refcount;
};

EC_WNAF_PRECOMP *tsrn_ec_wnaf_precomp_up_ref(EC_WNAF_PRECOMP *pre);
void tsrn_ec_wnaf_precomp_free(EC_WNAF_PRECOMP *pre);
/* Builds the generic precomputation for the group's generator. */
int tsrn_ec_wNAF_precompute_mult(EC_GROUP *group, BN_CTX *ctx);
int tsrn_ec_wNAF_have_precompute_mult(const EC_GROUP *group);

/* The affine setter and membership test on the given point itself (which
 * holds the coordinates even when they are refused): for callers whose
 * point is already a scratch or an output. */
int tsrn_ec_point_set_affine_checked(const EC_GROUP *group, EC_POINT *point, const BIGNUM *x,
                                     const BIGNUM *y, BN_CTX *ctx);

/* Simple prime-field operations (shared with the Montgomery method). */
int tsrn_ec_GFp_simple_group_init(EC_GROUP *group);
void tsrn_ec_GFp_simple_group_finish(EC_GROUP *group);
void tsrn_ec_GFp_simple_group_clear_finish(EC_GROUP *group);
int tsrn_ec_GFp_simple_group_copy(EC_GROUP *dst, const EC_GROUP *src);
int tsrn_ec_GFp_simple_group_set_curve(EC_GROUP *group, const BIGNUM *p, const BIGNUM *a,
                                       const BIGNUM *b, BN_CTX *ctx);
int tsrn_ec_GFp_simple_group_get_curve(const EC_GROUP *group, BIGNUM *p, BIGNUM *a, BIGNUM *b,
                                       BN_CTX *ctx);
int tsrn_ec_GFp_simple_group_get_degree(const EC_GROUP *group);
int tsrn_ec_GFp_simple_group_check_discriminant(const EC_GROUP *group, BN_CTX *ctx);
int tsrn_ec_GFp_simple_point_init(EC_POINT *point);
void tsrn_ec_GFp_simple_point_finish(EC_POINT *point);
void tsrn_ec_GFp_simple_point_clear_finish(EC_POINT *point);
int tsrn_ec_GFp_simple_point_copy(EC_POINT *dst, const EC_POINT *src);
int tsrn_ec_GFp_simple_point_set_to_infinity(const EC_GROUP *group, EC_POINT *point);
int tsrn_ec_GFp_simple_set_jacobian_coordinates(const EC_GROUP *group, EC_POINT *point,
                                                const BIGNUM *x, const BIGNUM *y, const BIGNUM *z,
                                                BN_CTX *ctx);
int tsrn_ec_GFp_simple_point_set_affine_coordinates(const EC_GROUP *group, EC_POINT *point,
                                                    const BIGNUM *x, const BIGNUM *y, BN_CTX *ctx);
int tsrn_ec_GFp_simple_point_get_affine_coordinates(const EC_GROUP *group, const EC_POINT *point,
                                                    BIGNUM *x, BIGNUM *y, BN_CTX *ctx);
int tsrn_ec_GFp_simple_add(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, const EC_POINT *b,
                           BN_CTX *ctx);
int tsrn_ec_GFp_simple_dbl(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, BN_CTX *ctx);
int tsrn_ec_GFp_simple_invert(const EC_GROUP *group, EC_POINT *point, BN_CTX *ctx);
int tsrn_ec_GFp_simple_is_at_infinity(const EC_GROUP *group, const EC_POINT *point);
int tsrn_ec_GFp_simple_is_on_curve(const EC_GROUP *group, const EC_POINT *point, BN_CTX *ctx);
int tsrn_ec_GFp_simple_cmp(const EC_GROUP *group, const EC_POINT *a, const EC_POINT *b,
                           BN_CTX *ctx);
int tsrn_ec_GFp_simple_make_affine(const EC_GROUP *group, EC_POINT *point, BN_CTX *ctx);
int tsrn_ec_GFp_simple_points_make_affine(const EC_GROUP *group, size_t num, EC_POINT *points[],
                                          BN_CTX *ctx);
int tsrn_ec_GFp_simple_field_mul(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, const BIGNUM *b,
                                 BN_CTX *ctx);
int tsrn_ec_GFp_simple_field_sqr(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx);
int tsrn_ec_GFp_simple_field_inv(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx);
int tsrn_ec_GFp_simple_blind_coordinates(const EC_GROUP *group, EC_POINT *p, BN_CTX *ctx);
int tsrn_ec_GFp_simple_ladder_pre(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p,
                                  BN_CTX *ctx);
int tsrn_ec_GFp_simple_ladder_step(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p,
                                   BN_CTX *ctx);
int tsrn_ec_GFp_simple_ladder_post(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p,
                                   BN_CTX *ctx);

/* The Montgomery method's field. */
int tsrn_ec_GFp_mont_group_set_curve(EC_GROUP *group, const BIGNUM *p, const BIGNUM *a,
                                     const BIGNUM *b, BN_CTX *ctx);
int tsrn_ec_GFp_mont_field_mul(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, const BIGNUM *b,
                               BN_CTX *ctx);
int tsrn_ec_GFp_mont_field_sqr(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx);
int tsrn_ec_GFp_mont_field_encode(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx);
int tsrn_ec_GFp_mont_field_decode(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx);
int tsrn_ec_GFp_mont_field_set_to_one(const EC_GROUP *group, BIGNUM *r, BN_CTX *ctx);
int tsrn_ec_GFp_mont_field_inv(const EC_GROUP *group, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx);
/* Point addition and doubling on fixed-size words for fields of 4, 6 and
 * 9 words, else the simple method's. */
int tsrn_ec_GFp_mont_add(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, const EC_POINT *b,
                         BN_CTX *ctx);
int tsrn_ec_GFp_mont_dbl(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, BN_CTX *ctx);
/* The ladder step on fixed-size words for fields of 4, 6 and 9 words,
 * else the simple method's step. */
int tsrn_ec_GFp_mont_ladder_step(const EC_GROUP *group, EC_POINT *r, EC_POINT *s, EC_POINT *p,
                                 BN_CTX *ctx);

/* Binary fields. */
int tsrn_ec_GF2m_simple_group_set_curve(EC_GROUP *group, const BIGNUM *p, const BIGNUM *a,
                                        const BIGNUM *b, BN_CTX *ctx);
int tsrn_ec_GF2m_simple_group_check_discriminant(const EC_GROUP *group, BN_CTX *ctx);
int tsrn_ec_GF2m_simple_point_set_affine_coordinates(const EC_GROUP *group, EC_POINT *point,
                                                     const BIGNUM *x, const BIGNUM *y, BN_CTX *ctx);
int tsrn_ec_GF2m_simple_point_get_affine_coordinates(const EC_GROUP *group, const EC_POINT *point,
                                                     BIGNUM *x, BIGNUM *y, BN_CTX *ctx);
int ec_GF2m_simple_points_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar, size_t num,
                              const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *ctx);

/* Octet forms. */
size_t tsrn_ec_GFp_simple_point2oct(const EC_GROUP *group, const EC_POINT *point, int form,
                                    unsigned char *buf, size_t len, BN_CTX *ctx);
int tsrn_ec_GFp_simple_oct2point(const EC_GROUP *group, EC_POINT *point, const unsigned char *buf,
                                 size_t len, BN_CTX *ctx);
int tsrn_ec_GFp_simple_set_compressed_coordinates(const EC_GROUP *group, EC_POINT *point,
                                                  const BIGNUM *x, int y_bit, BN_CTX *ctx);
size_t tsrn_ec_GF2m_simple_point2oct(const EC_GROUP *group, const EC_POINT *point, int form,
                                     unsigned char *buf, size_t len, BN_CTX *ctx);
int tsrn_ec_GF2m_simple_oct2point(const EC_GROUP *group, EC_POINT *point, const unsigned char *buf,
                                  size_t len, BN_CTX *ctx);
int tsrn_ec_GF2m_simple_set_compressed_coordinates(const EC_GROUP *group, EC_POINT *point,
                                                   const BIGNUM *x, int y_bit, BN_CTX *ctx);

/* An EC key's behaviour table: generation, key agreement and signatures. */
typedef struct ec_key_method_st {
    const char *name;
    int flags;
    int (*init)(EC_KEY *key);
    void (*finish)(EC_KEY *key);
    int (*copy)(EC_KEY *dst, const EC_KEY *src);
    int (*set_group)(EC_KEY *key, const EC_GROUP *grp);
    int (*set_private)(EC_KEY *key, const BIGNUM *priv_key);
    int (*set_public)(EC_KEY *key, const EC_POINT *pub_key);
    int (*keygen)(EC_KEY *key);
    int (*compute_key)(unsigned char **out, size_t *outlen, const EC_POINT *peer,
                       const EC_KEY *key);
    int (*sign)(int type, const unsigned char *digest, int digest_len, unsigned char *sig,
                unsigned int *siglen, const BIGNUM *kinv, const BIGNUM *r, EC_KEY *key);
    int (*sign_setup)(EC_KEY *key, BN_CTX *ctx, BIGNUM **kinv, BIGNUM **r);
    ECDSA_SIG *(*sign_sig)(const unsigned char *digest, int digest_len, const BIGNUM *kinv,
                           const BIGNUM *r, EC_KEY *key);
    int (*verify)(int type, const unsigned char *digest, int digest_len,
                  const unsigned char *sig, int sig_len, EC_KEY *key);
    int (*verify_sig)(const unsigned char *digest, int digest_len, const ECDSA_SIG *sig,
                      EC_KEY *key);
} EC_KEY_METHOD;

struct ec_key_st {
    const EC_KEY_METHOD *meth;
    int version;
    EC_GROUP *group;
    EC_POINT *pub_key;
    BIGNUM *priv_key;
    unsigned int enc_flag;
    int references;
    int flags;
    TSRN_LIB_CTX *libctx;
    char *propq;
    size_t dirty_cnt;
    EC_PUB_OCT *pub_oct; /* the public point's octets, or NULL (ec_key.cc) */
};

/* The public point's octets in the key's point form, kept by the calls that
 * set the point, its group or its form (never by a reader), together with
 * what they were made from: the group, the form and the point's
 * coordinates. A reader takes them only while all three are unchanged. */
#define EC_PUB_OCT_MAX_FIELD 72 /* bytes of a field element (571 bits) */
#define EC_PUB_OCT_MAX_WORDS ((EC_PUB_OCT_MAX_FIELD + BN_BYTES - 1) / BN_BYTES)
struct ec_pub_oct_st {
    const EC_GROUP *group;
    int form;
    int xtop, ytop;
    BN_ULONG x[EC_PUB_OCT_MAX_WORDS], y[EC_PUB_OCT_MAX_WORDS];
    size_t len; /* 0: nothing kept */
    unsigned char oct[1 + 2 * EC_PUB_OCT_MAX_FIELD];
};
/* The kept octets of the public point in form, or 0 when none are kept for
 * the key as it is now. */
size_t tsrn_ec_key_pub_oct(const EC_KEY *key, int form, const unsigned char **oct);

/* The process-wide group of a built-in curve for keys of the default library
 * context without a property query, or NULL when that group cannot serve
 * (another context or query, a curve without a short name, or no memory).
 * EC_GROUP_free on it does nothing, its setters refuse, and EC_GROUP_dup
 * makes a private copy; EC_KEY_set_group shares it instead of copying. */
const EC_GROUP *tsrn_ec_group_shared_by_curve_name(TSRN_LIB_CTX *libctx, const char *propq,
                                                   int nid);
/* Gives the key a private copy of its group when it shares one, before the
 * group is changed. */
int tsrn_ec_key_own_group(EC_KEY *key);

const EC_KEY_METHOD *tsrn_ec_key_builtin_method(void);
EC_KEY *tsrn_ec_key_new_method_int(TSRN_LIB_CTX *libctx, const char *propq);
int tsrn_ec_key_method_keygen(EC_KEY *key);
/* Generation, with the pairwise consistency test when asked. */
int ec_generate_key(EC_KEY *key, int pairwise_test);

/* The key slots every method shares (38 to 46). */
size_t tsrn_ec_key_simple_priv2oct(const EC_KEY *key, unsigned char *buf, size_t len);
int tsrn_ec_key_simple_oct2priv(EC_KEY *key, const unsigned char *buf, size_t len);
int tsrn_ec_key_simple_generate_key(EC_KEY *key);
int tsrn_ec_key_simple_check_key(const EC_KEY *key);
int tsrn_ec_key_simple_generate_public_key(EC_KEY *key);
int tsrn_ecdh_simple_compute_key(unsigned char **out, size_t *outlen, const EC_POINT *peer,
                                 const EC_KEY *key);
int tsrn_ecdh_compute_key(unsigned char **out, size_t *outlen, const EC_POINT *peer,
                          const EC_KEY *key);

/* ---- ECDSA: the generic slots (47 to 49) and the built-in key hooks ---- */
int ecdsa_sign_setup(EC_KEY *key, BN_CTX *ctx, BIGNUM **kinvp, BIGNUM **rp,
                     const unsigned char *dgst, int dlen, unsigned int nonce_type,
                     const char *digestname, TSRN_LIB_CTX *libctx, const char *propq);
int tsrn_ecdsa_simple_sign_setup(EC_KEY *key, BN_CTX *ctx, BIGNUM **kinvp, BIGNUM **rp);
ECDSA_SIG *tsrn_ecdsa_simple_sign_sig(const unsigned char *dgst, int dlen, const BIGNUM *kinv,
                                      const BIGNUM *r, EC_KEY *key);
int tsrn_ecdsa_simple_verify_sig(const unsigned char *dgst, int dlen, const ECDSA_SIG *sig,
                                 EC_KEY *key);
int tsrn_ecdsa_sign(int type, const unsigned char *dgst, int dlen, unsigned char *sig,
                    unsigned int *siglen, const BIGNUM *kinv, const BIGNUM *r, EC_KEY *key);
int tsrn_ecdsa_sign_setup(EC_KEY *key, BN_CTX *ctx, BIGNUM **kinvp, BIGNUM **rp);
ECDSA_SIG *tsrn_ecdsa_sign_sig(const unsigned char *dgst, int dlen, const BIGNUM *kinv,
                               const BIGNUM *r, EC_KEY *key);
int tsrn_ecdsa_verify(int type, const unsigned char *dgst, int dlen, const unsigned char *sig,
                      int siglen, EC_KEY *key);
int tsrn_ecdsa_verify_sig(const unsigned char *dgst, int dlen, const ECDSA_SIG *sig,
                          EC_KEY *key);
/* m = the digest cut to the order's bit length; *cut_len (optional) gets
 * the number of digest bytes used. */
int tsrn_ecdsa_digest_number(BIGNUM *m, const unsigned char *dgst, int dlen, const BIGNUM *order,
                             int *cut_len);

/* Reduction of a scalar of w words below n (w words, its top word non-zero,
 * nbits bits) in constant time: w words in, k mod n out. */
void tsrn_ec_scalar_reduce_consttime(BN_ULONG *k, const BN_ULONG *n, int w, int nbits);

/* ---- DHKEM (RFC 9180) private keys from input keying material ---- */
/* The private scalar of the key's curve derived from ikm: 1 on success, 0
 * on failure, -2 when the curve has no DHKEM suite. */
int tsrn_ec_dhkem_derive_private(const EC_KEY *key, BIGNUM *priv, const unsigned char *ikm,
                                 size_t ikmlen);

#ifdef __cplusplus
}
#endif
#endif
