/*
 * Curve448 internals: GF(2^448 - 2^224 - 1) in eight 56-bit limbs, scalars
 * modulo the edwards448 group order L, points on the 4-isogenous twisted
 * curve -x^2 + y^2 = 1 - 39082 x^2 y^2, and X448, Ed448 and Ed448ph.
 */
#ifndef TESSARN_CRYPTO_CURVE448_H
#define TESSARN_CRYPTO_CURVE448_H

#include <stddef.h>
#include <stdint.h>

#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t c448_mask;

typedef struct {
    uint64_t limb[8];
} c448_field;

typedef struct {
    uint32_t limb[14];
} c448_scalar;

/* ---- Field ---- */
void c448_field_add(c448_field *r, const c448_field *a, const c448_field *b);
void c448_field_add_nr(c448_field *r, const c448_field *a, const c448_field *b);
void c448_field_sub(c448_field *r, const c448_field *a, const c448_field *b);
void c448_field_sub_nr(c448_field *r, const c448_field *a, const c448_field *b);
/* a - b + k p, weakly reduced: k is chosen so that k p covers b's bound. */
void c448_field_sub_bias(c448_field *r, const c448_field *a, const c448_field *b, uint32_t k);
/* r = a where take is all ones; r unchanged where it is zero. */
void c448_field_select(c448_field *r, const c448_field *a, c448_mask take);
void c448_field_cswap(c448_field *a, c448_field *b, c448_mask swap);
void c448_field_weak_reduce(c448_field *a);
void c448_field_strong_reduce(c448_field *a);
void c448_field_mul(c448_field *r, const c448_field *a, const c448_field *b);
void c448_field_sqr(c448_field *r, const c448_field *a);
void c448_field_mulw(c448_field *r, const c448_field *a, uint32_t w);
c448_mask c448_field_isr(c448_field *r, const c448_field *x);
c448_mask c448_field_eq(const c448_field *a, const c448_field *b);
c448_mask c448_field_lobit(const c448_field *a);
void c448_field_cond_neg(c448_field *a, c448_mask neg);
void c448_field_serialize(uint8_t out[56], const c448_field *a);
c448_mask c448_field_deserialize(c448_field *a, const uint8_t in[56]);
/* a^-1 (0 for 0). */
void c448_field_invert(c448_field *r, const c448_field *a);

/* ---- Scalars modulo L ---- */
void c448_scalar_add(c448_scalar *s, const c448_scalar *a, const c448_scalar *b);
void c448_scalar_sub(c448_scalar *s, const c448_scalar *a, const c448_scalar *b);
void c448_scalar_mul(c448_scalar *s, const c448_scalar *a, const c448_scalar *b);
void c448_scalar_halve(c448_scalar *s, const c448_scalar *a);
void c448_scalar_montmul(c448_scalar *s, const c448_scalar *a, const c448_scalar *b);
void c448_scalar_subx(c448_scalar *s, const uint32_t a[14], const c448_scalar *b,
                      const c448_scalar *m, uint32_t extra);
void c448_scalar_decode_short(c448_scalar *s, const uint8_t *in, size_t len);
void c448_scalar_decode_long(c448_scalar *s, const uint8_t *in, size_t len);
void c448_scalar_encode(uint8_t out[56], const c448_scalar *s);
void c448_scalar_destroy(c448_scalar *s);

/* ---- Points on the internal twisted curve ---- */
typedef struct {
    c448_field x, y, z, t;
} c448_point;
typedef struct {
    c448_field a, b, c;
} c448_niels;
typedef struct {
    c448_niels n;
    c448_field z;
} c448_pniels;

void c448_point_identity(c448_point *p);
void c448_point_add_niels(c448_point *p, const c448_niels *n, int before_double);
void c448_point_sub_niels(c448_point *p, const c448_niels *n, int before_double);
void c448_point_add_pniels(c448_point *p, const c448_pniels *q, int before_double);
void c448_point_sub_pniels(c448_point *p, const c448_pniels *q, int before_double);
void c448_point_double(c448_point *r, const c448_point *p, int before_double);
void c448_niels_to_point(c448_point *p, const c448_niels *n);
void c448_pniels_to_point(c448_point *p, const c448_pniels *q);
void c448_point_to_pniels(c448_pniels *q, const c448_point *p);
c448_mask c448_point_eq(const c448_point *p, const c448_point *q);
void c448_point_destroy(c448_point *p);
c448_mask c448_point_decode_ed448(c448_point *p, const uint8_t enc[57]);
void c448_point_encode_ed448(uint8_t enc[57], const c448_point *p);
/* u = (y/x)^2, the X448 form. */
void c448_point_encode_x448(uint8_t out[56], const c448_point *p);
/* R = s B_t, constant time. */
void c448_base_comb_mul(c448_point *r, const c448_scalar *s);
/* R = s1 B_t + s2 P, variable time (public values only). */
void c448_double_scalar_mul_vartime(c448_point *r, const c448_scalar *s1, const c448_point *p,
                                    const c448_scalar *s2);

/* ---- X448 and Ed448 ---- */
int tsrn_x448(uint8_t out[56], const uint8_t private_key[56], const uint8_t peer_public[56]);
void tsrn_x448_public_from_private(uint8_t out[56], const uint8_t private_key[56]);
/* The ladder alone: writes the u-coordinate, all-ones mask when not zero. */
c448_mask c448_x448_ladder(uint8_t out[56], const uint8_t scalar[56], const uint8_t u[56]);

int tsrn_ed448_public_from_private(TSRN_LIB_CTX *libctx, uint8_t out[57],
                                   const uint8_t private_key[57], const char *propq);
/* public_key must be the one derived from private_key (the key record
 * checks every pair it is given). */
int tsrn_ed448_sign(TSRN_LIB_CTX *libctx, uint8_t sig[114], const uint8_t *msg, size_t msg_len,
                    const uint8_t public_key[57], const uint8_t private_key[57],
                    const uint8_t *context, size_t context_len, uint8_t phflag, const char *propq);
int tsrn_ed448_verify(TSRN_LIB_CTX *libctx, const uint8_t *msg, size_t msg_len,
                      const uint8_t sig[114], const uint8_t public_key[57], const uint8_t *context,
                      uint8_t context_len, uint8_t phflag, const char *propq);

#ifdef __cplusplus
}
#endif

#endif
