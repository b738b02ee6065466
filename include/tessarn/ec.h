/*
 * Elliptic-curve groups and points over prime fields GF(p) and binary
 * fields GF(2^m): construction, arithmetic, scalar multiplication and the
 * SEC 1 octet forms of points.
 */
#ifndef TESSARN_EC_H
#define TESSARN_EC_H

#include <stddef.h>
#include <tessarn/bn.h>
#include <tessarn/ecerr.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ec_method_st EC_METHOD;
typedef struct ec_group_st EC_GROUP;
typedef struct ec_point_st EC_POINT;

/* Largest field, in bits, of a group built from outside data. */
#define EC_MAX_FIELD_BITS 661

/* Point conversion forms of the octet encoding. */
#define EC_FORM_COMPRESSED 2
#define EC_FORM_UNCOMPRESSED 4
#define EC_FORM_HYBRID 6

/* How a group is written in ASN.1. */
#define EC_ENCODING_EXPLICIT 0
#define EC_ENCODING_NAMED_CURVE 1

/* Field types (NIDs) and binary-field basis types. */
#define EC_FIELD_TYPE_PRIME 406
#define EC_FIELD_TYPE_BINARY 407
#define EC_BASIS_TRINOMIAL 682
#define EC_BASIS_PENTANOMIAL 683

/* Method flags. */
#define EC_METHOD_FLAG_GENERIC_OCT 1
#define EC_METHOD_FLAG_CUSTOM_CURVE 2
#define EC_METHOD_FLAG_NO_SIGN 4

/* Kinds of group precomputation. */
#define EC_PRECOMP_NONE 0
#define EC_PRECOMP_P256 5
#define EC_PRECOMP_GENERIC 6

/* The method tables. */
TSRN_EXPORT const EC_METHOD *tsrn_ec_GFp_simple_method_table(void);
TSRN_EXPORT const EC_METHOD *tsrn_ec_GFp_mont_method_table(void);
TSRN_EXPORT const EC_METHOD *tsrn_ec_GF2m_simple_method_table(void);

/* Groups. */
TSRN_EXPORT EC_GROUP *tsrn_ec_group_new_ex(TSRN_LIB_CTX *libctx, const char *propq,
                                           const EC_METHOD *meth);
TSRN_EXPORT void EC_GROUP_free(EC_GROUP *group);
TSRN_EXPORT int EC_GROUP_copy(EC_GROUP *dst, const EC_GROUP *src);
TSRN_EXPORT EC_GROUP *EC_GROUP_dup(const EC_GROUP *src);
TSRN_EXPORT int EC_GROUP_cmp(const EC_GROUP *a, const EC_GROUP *b, BN_CTX *ctx);

TSRN_EXPORT int EC_GROUP_set_curve(EC_GROUP *group, const BIGNUM *p, const BIGNUM *a,
                                   const BIGNUM *b, BN_CTX *ctx);
TSRN_EXPORT int EC_GROUP_get_curve(const EC_GROUP *group, BIGNUM *p, BIGNUM *a, BIGNUM *b,
                                   BN_CTX *ctx);
TSRN_EXPORT int EC_GROUP_get_degree(const EC_GROUP *group);
TSRN_EXPORT int EC_GROUP_check_discriminant(const EC_GROUP *group, BN_CTX *ctx);
TSRN_EXPORT int EC_GROUP_order_bits(const EC_GROUP *group);
TSRN_EXPORT int tsrn_ec_group_order_bits_generic(const EC_GROUP *group);
TSRN_EXPORT int tsrn_ec_group_security_bits(const EC_GROUP *group);
TSRN_EXPORT int EC_GROUP_set_generator(EC_GROUP *group, const EC_POINT *generator,
                                       const BIGNUM *order, const BIGNUM *cofactor);
TSRN_EXPORT const EC_POINT *EC_GROUP_get0_generator(const EC_GROUP *group);
TSRN_EXPORT const BIGNUM *EC_GROUP_get0_order(const EC_GROUP *group);
TSRN_EXPORT const BIGNUM *EC_GROUP_get0_cofactor(const EC_GROUP *group);
TSRN_EXPORT const unsigned char *EC_GROUP_get0_seed(const EC_GROUP *group);
TSRN_EXPORT size_t EC_GROUP_get_seed_len(const EC_GROUP *group);
TSRN_EXPORT BN_MONTGOMERY_CTX *tsrn_ec_group_get_mont_data(const EC_GROUP *group);
TSRN_EXPORT int EC_GROUP_get_order(const EC_GROUP *group, BIGNUM *order);
TSRN_EXPORT int EC_GROUP_get_cofactor(const EC_GROUP *group, BIGNUM *cofactor);
TSRN_EXPORT void EC_GROUP_set_curve_name(EC_GROUP *group, int nid);
TSRN_EXPORT int EC_GROUP_get_curve_name(const EC_GROUP *group);
TSRN_EXPORT void EC_GROUP_set_asn1_flag(EC_GROUP *group, int flag);
TSRN_EXPORT int EC_GROUP_get_asn1_flag(const EC_GROUP *group);
TSRN_EXPORT void EC_GROUP_set_point_conversion_form(EC_GROUP *group, int form);
TSRN_EXPORT int EC_GROUP_get_point_conversion_form(const EC_GROUP *group);
TSRN_EXPORT size_t EC_GROUP_set_seed(EC_GROUP *group, const unsigned char *seed, size_t len);
TSRN_EXPORT int EC_GROUP_get_field_type(const EC_GROUP *group);
TSRN_EXPORT int EC_GROUP_get_basis_type(const EC_GROUP *group);
TSRN_EXPORT int EC_GROUP_get_trinomial_basis(const EC_GROUP *group, unsigned int *k);
TSRN_EXPORT int EC_GROUP_get_pentanomial_basis(const EC_GROUP *group, unsigned int *k1,
                                               unsigned int *k2, unsigned int *k3);
TSRN_EXPORT void tsrn_ec_group_clear_precomp(EC_GROUP *group);
TSRN_EXPORT int tsrn_ec_group_invert_mod_order(const EC_GROUP *group, BIGNUM *r, const BIGNUM *x,
                                               BN_CTX *ctx);

/* Points. */
TSRN_EXPORT EC_POINT *EC_POINT_new(const EC_GROUP *group);
TSRN_EXPORT void EC_POINT_free(EC_POINT *point);
TSRN_EXPORT void EC_POINT_clear_free(EC_POINT *point);
TSRN_EXPORT int EC_POINT_copy(EC_POINT *dst, const EC_POINT *src);
TSRN_EXPORT EC_POINT *EC_POINT_dup(const EC_POINT *src, const EC_GROUP *group);
TSRN_EXPORT int EC_POINT_set_to_infinity(const EC_GROUP *group, EC_POINT *point);
TSRN_EXPORT int EC_POINT_set_Jprojective_coordinates_GFp(const EC_GROUP *group, EC_POINT *point,
                                                         const BIGNUM *x, const BIGNUM *y,
                                                         const BIGNUM *z, BN_CTX *ctx);
TSRN_EXPORT int EC_POINT_set_affine_coordinates(const EC_GROUP *group, EC_POINT *point,
                                                const BIGNUM *x, const BIGNUM *y, BN_CTX *ctx);
TSRN_EXPORT int EC_POINT_get_affine_coordinates(const EC_GROUP *group, const EC_POINT *point,
                                                BIGNUM *x, BIGNUM *y, BN_CTX *ctx);
TSRN_EXPORT int EC_POINT_set_compressed_coordinates(const EC_GROUP *group, EC_POINT *point,
                                                    const BIGNUM *x, int y_bit, BN_CTX *ctx);
TSRN_EXPORT size_t EC_POINT_point2oct(const EC_GROUP *group, const EC_POINT *point, int form,
                                      unsigned char *buf, size_t len, BN_CTX *ctx);
TSRN_EXPORT int EC_POINT_oct2point(const EC_GROUP *group, EC_POINT *point, const unsigned char *buf,
                                   size_t len, BN_CTX *ctx);
TSRN_EXPORT size_t EC_POINT_point2buf(const EC_GROUP *group, const EC_POINT *point, int form,
                                      unsigned char **out, BN_CTX *ctx);
TSRN_EXPORT int EC_POINT_add(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a,
                             const EC_POINT *b, BN_CTX *ctx);
TSRN_EXPORT int EC_POINT_dbl(const EC_GROUP *group, EC_POINT *r, const EC_POINT *a, BN_CTX *ctx);
TSRN_EXPORT int EC_POINT_invert(const EC_GROUP *group, EC_POINT *point, BN_CTX *ctx);
TSRN_EXPORT int EC_POINT_is_at_infinity(const EC_GROUP *group, const EC_POINT *point);
TSRN_EXPORT int EC_POINT_is_on_curve(const EC_GROUP *group, const EC_POINT *point, BN_CTX *ctx);
TSRN_EXPORT int EC_POINT_cmp(const EC_GROUP *group, const EC_POINT *a, const EC_POINT *b,
                             BN_CTX *ctx);
TSRN_EXPORT int EC_POINT_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *g_scalar,
                             const EC_POINT *point, const BIGNUM *p_scalar, BN_CTX *ctx);
TSRN_EXPORT int tsrn_ec_point_blind(const EC_GROUP *group, EC_POINT *point, BN_CTX *ctx);

/* The two engines of scalar multiplication. */
TSRN_EXPORT int tsrn_ec_scalar_mul_ladder(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar,
                                          const EC_POINT *point, BN_CTX *ctx);
TSRN_EXPORT int tsrn_ec_wNAF_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar,
                                 size_t num, const EC_POINT *points[], const BIGNUM *scalars[],
                                 BN_CTX *ctx);

/* Built-in curves by NID and name, and group checks. */
TSRN_EXPORT EC_GROUP *EC_GROUP_new_curve_GFp(const BIGNUM *p, const BIGNUM *a, const BIGNUM *b,
                                             BN_CTX *ctx);
TSRN_EXPORT EC_GROUP *EC_GROUP_new_curve_GF2m(const BIGNUM *p, const BIGNUM *a, const BIGNUM *b,
                                              BN_CTX *ctx);
TSRN_EXPORT EC_GROUP *EC_GROUP_new_by_curve_name_ex(TSRN_LIB_CTX *libctx, const char *propq,
                                                    int nid);
TSRN_EXPORT EC_GROUP *EC_GROUP_new_by_curve_name(int nid);
TSRN_EXPORT const char *tsrn_ec_curve_nid2name(int nid);
TSRN_EXPORT int tsrn_ec_curve_name2nid(const char *name);
TSRN_EXPORT const char *tsrn_ec_curve_nid2nist_int(int nid);
TSRN_EXPORT const char *EC_curve_nid2nist(int nid);
/* The NID of the index-th built-in curve, 0 past the end of the table. */
TSRN_EXPORT int tsrn_ec_builtin_curve_nid(size_t index);
TSRN_EXPORT int tsrn_ec_curve_nid_from_params(const EC_GROUP *group, BN_CTX *ctx);
TSRN_EXPORT int EC_GROUP_check_named_curve(const EC_GROUP *group, int nist_only, BN_CTX *ctx);
TSRN_EXPORT int EC_GROUP_check(const EC_GROUP *group, BN_CTX *ctx);

#ifdef __cplusplus
}
#endif
#endif
