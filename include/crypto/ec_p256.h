/*
 * The constant-time P-256 curve method and the fixed-size kernels under it.
 *
 * Field elements are four 64-bit words, least significant first, in
 * Montgomery form with R = 2^256 and fully reduced. A Jacobian point is X, Y,
 * Z (Z = 0 is the point at infinity); an affine point is X, Y (all zero is
 * the point at infinity). The kernels hold no state, cannot fail, and choose
 * their processor variant from the capability vector at every call: field,
 * order and point arithmetic on BMI2 + ADX, table selection on AVX2.
 */
#ifndef TESSARN_CRYPTO_EC_P256_H
#define TESSARN_CRYPTO_EC_P256_H

#include <stddef.h>
#include <stdint.h>

#include "crypto/ec.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    BN_ULONG X[4];
    BN_ULONG Y[4];
    BN_ULONG Z[4];
} EC_P256_POINT;

typedef struct {
    BN_ULONG X[4];
    BN_ULONG Y[4];
} EC_P256_POINT_AFFINE;

/* Rows and slots of a generator table: row j, slot i holds (i+1)*2^(7j)*G. */
#define EC_P256_TABLE_ROWS 37
#define EC_P256_TABLE_SLOTS 64

/* The generator table of the standard generator (page aligned, read only). */
extern const EC_P256_POINT_AFFINE ec_p256_precomputed[EC_P256_TABLE_ROWS][EC_P256_TABLE_SLOTS];

/* Field arithmetic modulo p. */
void ec_p256_field_add(BN_ULONG r[4], const BN_ULONG a[4], const BN_ULONG b[4]);
void ec_p256_field_sub(BN_ULONG r[4], const BN_ULONG a[4], const BN_ULONG b[4]);
void ec_p256_field_neg(BN_ULONG r[4], const BN_ULONG a[4]);
void ec_p256_field_double(BN_ULONG r[4], const BN_ULONG a[4]);
void ec_p256_field_triple(BN_ULONG r[4], const BN_ULONG a[4]);
void ec_p256_field_halve(BN_ULONG r[4], const BN_ULONG a[4]);
void ec_p256_field_mul(BN_ULONG r[4], const BN_ULONG a[4], const BN_ULONG b[4]);
void ec_p256_field_sqr(BN_ULONG r[4], const BN_ULONG a[4]);
void ec_p256_field_to_mont(BN_ULONG r[4], const BN_ULONG a[4]);
void ec_p256_field_from_mont(BN_ULONG r[4], const BN_ULONG a[4]);

/* Montgomery arithmetic modulo the group order n. order_sqr squares rep
 * (at least 1) times in a row. */
void ec_p256_order_mul(BN_ULONG r[4], const BN_ULONG a[4], const BN_ULONG b[4]);
void ec_p256_order_sqr(BN_ULONG r[4], const BN_ULONG a[4], uint64_t rep);

/* Point formulas (curve coefficient a = -3). The full addition handles
 * infinity on either side and equal inputs; the mixed addition handles
 * infinity on either side but not equal inputs. */
void ec_p256_jacobian_double(EC_P256_POINT *r, const EC_P256_POINT *a);
void ec_p256_jacobian_add(EC_P256_POINT *r, const EC_P256_POINT *a, const EC_P256_POINT *b);
void ec_p256_jacobian_add_affine(EC_P256_POINT *r, const EC_P256_POINT *a,
                                 const EC_P256_POINT_AFFINE *b);

/* Tables: width 5 holds P..16P (store by multiple 1..16), a width-7 row 64
 * affine points (store by slot 0..63). Selection takes 0 for the all-zero
 * point and k for slot k-1, reading every slot whatever the index. */
void ec_p256_table_put_w5(EC_P256_POINT table[16], const EC_P256_POINT *point, int index);
void ec_p256_table_select_w5(EC_P256_POINT *out, const EC_P256_POINT table[16], int index);
void ec_p256_table_put_w7(EC_P256_POINT_AFFINE row[64], const EC_P256_POINT_AFFINE *point,
                          int slot);
void ec_p256_table_select_w7(EC_P256_POINT_AFFINE *out, const EC_P256_POINT_AFFINE row[64],
                             int index);

/* The method, for groups over the P-256 parameters. */
const EC_METHOD *ec_p256_method(void);

/* The generator-table precomputation a group may hold (shared between
 * copies of the group through a reference count). */
typedef struct ec_p256_gen_table_st EC_P256_GEN_TABLE;
EC_P256_GEN_TABLE *ec_p256_gen_table_up_ref(EC_P256_GEN_TABLE *record);
void ec_p256_gen_table_free(EC_P256_GEN_TABLE *record);

/* The method's routines, for the curve table and for tests. */
int ec_p256_points_mul(const EC_GROUP *group, EC_POINT *r, const BIGNUM *scalar, size_t num,
                       const EC_POINT *points[], const BIGNUM *scalars[], BN_CTX *ctx);
int ec_p256_windowed_mul(const EC_GROUP *group, EC_P256_POINT *out, const BIGNUM **scalars,
                         const EC_POINT **points, size_t num, BN_CTX *ctx);
int ec_p256_mult_precompute(EC_GROUP *group, BN_CTX *ctx);
int ec_p256_have_precompute(const EC_GROUP *group);
int ec_p256_get_affine(const EC_GROUP *group, const EC_POINT *point, BIGNUM *x, BIGNUM *y,
                       BN_CTX *ctx);
int ec_p256_inv_mod_ord(const EC_GROUP *group, BIGNUM *r, const BIGNUM *x, BN_CTX *ctx);
/* Sets up a fresh group from the curve parameter block: a 20-byte seed, then
 * p, a, b, the generator's x and y, the order n, R^2 mod p and R^2 mod n,
 * 32 bytes big-endian each. */
int ec_p256_group_full_init(EC_GROUP *group, const unsigned char *params);
/* An uncompressed point's coordinates (32 big-endian octets each) set on
 * point as the generic decoder sets them: each must be below p (else
 * "invalid encoding"), the point gets them with Z = 1 and must lie on the
 * curve (else "point is not on curve"; the point then holds them, or is left
 * as it was with keep_on_refusal). 1 on success, 0 on a refusal, -1 when
 * the group's field is not the P-256 prime (nothing was done: the generic
 * decoder takes over). */
int ec_p256_set_affine_octets(const EC_GROUP *group, EC_POINT *point, const unsigned char *x_be,
                              const unsigned char *y_be, int keep_on_refusal);
/* a^-1 (Montgomery form in and out) by a fixed exponentiation chain. */
void ec_p256_field_inverse(BN_ULONG r[4], const BN_ULONG a[4]);

#ifdef __cplusplus
}
#endif
#endif
