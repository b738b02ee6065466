/*
 * Curve25519 internals: the three field representations, the X25519 ladders,
 * the edwards25519 group and Ed25519 with its scalar arithmetic modulo the
 * group order.
 */
#ifndef TESSARN_CRYPTO_CURVE25519_H
#define TESSARN_CRYPTO_CURVE25519_H

#include <stddef.h>
#include <stdint.h>

#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Field GF(2^255 - 19) ---- */

/* Ten signed limbs of radix 2^25.5 (26, 25, 26, ... bits). */
typedef struct {
    int32_t v[10];
} fe25519;
/* Five unsigned limbs of radix 2^51, loosely reduced. */
typedef struct {
    uint64_t v[5];
} fe25519_51;
/* Four unsigned words of radix 2^64, any value in [0, 2^256). */
typedef struct {
    uint64_t v[4];
} fe25519_64;

void fe25519_frombytes(fe25519 *h, const uint8_t s[32]);
void fe25519_tobytes(uint8_t s[32], const fe25519 *h);
void fe25519_0(fe25519 *h);
void fe25519_1(fe25519 *h);
void fe25519_copy(fe25519 *h, const fe25519 *f);
void fe25519_add(fe25519 *h, const fe25519 *f, const fe25519 *g);
void fe25519_sub(fe25519 *h, const fe25519 *f, const fe25519 *g);
void fe25519_neg(fe25519 *h, const fe25519 *f);
void fe25519_mul(fe25519 *h, const fe25519 *f, const fe25519 *g);
void fe25519_sq(fe25519 *h, const fe25519 *f);
void fe25519_sq2(fe25519 *h, const fe25519 *f);
void fe25519_invert(fe25519 *out, const fe25519 *z);
void fe25519_pow22523(fe25519 *out, const fe25519 *z);
void fe25519_cmov(fe25519 *f, const fe25519 *g, unsigned int b);
int fe25519_isnonzero(const fe25519 *f);
int fe25519_isnegative(const fe25519 *f);

void fe25519_51_frombytes(fe25519_51 *h, const uint8_t s[32]);
void fe25519_51_tobytes(uint8_t s[32], const fe25519_51 *h);
void fe25519_51_add(fe25519_51 *h, const fe25519_51 *f, const fe25519_51 *g);
void fe25519_51_sub(fe25519_51 *h, const fe25519_51 *f, const fe25519_51 *g);
void fe25519_51_mul(fe25519_51 *h, const fe25519_51 *f, const fe25519_51 *g);
void fe25519_51_sq(fe25519_51 *h, const fe25519_51 *f);
void fe25519_51_mul121666(fe25519_51 *h, const fe25519_51 *f);
void fe25519_51_invert(fe25519_51 *out, const fe25519_51 *z);
void fe25519_51_cswap(fe25519_51 *f, fe25519_51 *g, uint64_t mask);

/* Nonzero (0x80100) when the processor has BMI2 and ADX. */
unsigned int fe25519_64_available(void);
/* The radix-2^64 routines run only when fe25519_64_available() says so. */
void fe25519_64_frombytes(fe25519_64 *h, const uint8_t s[32]);
void fe25519_64_tobytes(uint8_t s[32], const fe25519_64 *h);
void fe25519_64_add(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g);
void fe25519_64_sub(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g);
void fe25519_64_mul(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g);
void fe25519_64_sq(fe25519_64 *h, const fe25519_64 *f);
void fe25519_64_mul121666(fe25519_64 *h, const fe25519_64 *f);
void fe25519_64_invert(fe25519_64 *out, const fe25519_64 *z);
/* The same inverse (0 for 0) by constant-time divsteps rather than a power:
 * plain C++, faster than the power chain where the radix-2^64 field runs,
 * and what that field's X25519 and Ed25519 paths use. */
void fe25519_64_invert_divstep(fe25519_64 *out, const fe25519_64 *z);
void fe25519_64_cswap(fe25519_64 *f, fe25519_64 *g, uint64_t mask);

/* ---- X25519 ---- */

/* 1, or 0 when the shared secret is all zero (it stays in out). */
int tsrn_x25519(uint8_t out[32], const uint8_t private_key[32], const uint8_t peer_public[32]);
void tsrn_x25519_public_from_private(uint8_t out[32], const uint8_t private_key[32]);
/* The ladder chosen from the capability vector: the four-lane 52-bit
 * multiply-add ladder when the processor has AVX512F, AVX512VL and
 * AVX512IFMA, else the radix-2^64 one when it has BMI2 and ADX, else the
 * radix-2^51 one. x25519_ladder_name() names the choice. */
void x25519_ladder(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32]);
const char *x25519_ladder_name(void);
void x25519_ladder_51(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32]);
void x25519_ladder_64(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32]);
/* Nonzero when the processor has AVX512F, AVX512VL and AVX512IFMA. */
unsigned int x25519_ifma_available(void);
/* Runs only when x25519_ifma_available() says so. */
void x25519_ladder_ifma(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32]);
/* The same limb schedule on portable lanes, for any processor. */
void x25519_ladder_ifma_model(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32]);

/* ---- edwards25519 ---- */

typedef struct {
    fe25519 X, Y, Z;
} ed25519_point_proj;
typedef struct {
    fe25519 X, Y, Z, T;
} ed25519_point_ext;
typedef struct {
    fe25519 X, Y, Z, T;
} ed25519_point_completed;
typedef struct {
    fe25519 ypx, ymx, xy2d;
} ed25519_point_precomp;
typedef struct {
    fe25519 YpX, YmX, Z, T2d;
} ed25519_point_cached;

void ed25519_point_add(ed25519_point_completed *r, const ed25519_point_ext *p,
                       const ed25519_point_cached *q);
void ed25519_point_sub(ed25519_point_completed *r, const ed25519_point_ext *p,
                       const ed25519_point_cached *q);
void ed25519_point_madd(ed25519_point_completed *r, const ed25519_point_ext *p,
                        const ed25519_point_precomp *q);
void ed25519_point_msub(ed25519_point_completed *r, const ed25519_point_ext *p,
                        const ed25519_point_precomp *q);
void ed25519_point_dbl(ed25519_point_completed *r, const ed25519_point_proj *p);
void ed25519_point_to_cached(ed25519_point_cached *r, const ed25519_point_ext *p);
void ed25519_completed_to_proj(ed25519_point_proj *r, const ed25519_point_completed *p);
void ed25519_completed_to_ext(ed25519_point_ext *r, const ed25519_point_completed *p);
/* 0, or -1 when the bytes encode no point. */
int ed25519_point_decode(ed25519_point_ext *h, const uint8_t s[32]);
void ed25519_point_encode(uint8_t s[32], const ed25519_point_ext *h);
void ed25519_proj_encode(uint8_t s[32], const ed25519_point_proj *h);
/* a[31] <= 127. */
void ed25519_scalarmult_base(ed25519_point_ext *h, const uint8_t a[32]);
void ed25519_double_scalarmult_vartime(ed25519_point_proj *r, const uint8_t a[32],
                                       const ed25519_point_ext *A, const uint8_t b[32]);
void ed25519_slide_digits(int8_t r[256], const uint8_t a[32]);
void ed25519_table_select(ed25519_point_precomp *t, int pos, signed char b);
/* The group operations of signing, verification and X25519 key generation,
 * over the field form the capability vector selects (the IFMA lanes, else
 * radix 2^64 with MULX and ADX, else radix 2^51 with MULX, else the
 * portable form), and the radix-2^51 versions themselves.
 * ed25519_base_encode: the encoding of a B (a[31] <= 127).
 * ed25519_base_montgomery_u: the Montgomery u coordinate of a B.
 * ed25519_verify_point: the encoding of s B - h A into rcheck, or -1 when
 * pub encodes no point; h and s are below 2^253 (the window recoding has no
 * room for a carry out of bit 255). */
void ed25519_base_encode(uint8_t out[32], const uint8_t a[32]);
void ed25519_base_montgomery_u(uint8_t out[32], const uint8_t a[32]);
int ed25519_verify_point(uint8_t rcheck[32], const uint8_t h[32], const uint8_t pub[32],
                         const uint8_t s[32]);
/* The same three on the four lanes of the IFMA X25519 ladder (only when
 * x25519_ifma_available() and BMI2), and on their portable twin. */
void ed25519_base_encode_ifma(uint8_t out[32], const uint8_t a[32]);
void ed25519_base_montgomery_u_ifma(uint8_t out[32], const uint8_t a[32]);
void ed25519_base_encode_ifma_model(uint8_t out[32], const uint8_t a[32]);
void ed25519_base_montgomery_u_ifma_model(uint8_t out[32], const uint8_t a[32]);
int ed25519_verify_point_ifma(uint8_t rcheck[32], const uint8_t h[32], const uint8_t pub[32],
                              const uint8_t s[32]);
int ed25519_verify_point_ifma_model(uint8_t rcheck[32], const uint8_t h[32], const uint8_t pub[32],
                                    const uint8_t s[32]);
void ed25519_base_encode_51(uint8_t out[32], const uint8_t a[32]);
void ed25519_base_montgomery_u_51(uint8_t out[32], const uint8_t a[32]);
int ed25519_verify_point_51(uint8_t rcheck[32], const uint8_t h[32], const uint8_t pub[32],
                            const uint8_t s[32]);
/* The same three over the radix-2^64 MULX/ADX field (only when
 * fe25519_64_available()). */
void ed25519_base_encode_64(uint8_t out[32], const uint8_t a[32]);
void ed25519_base_montgomery_u_64(uint8_t out[32], const uint8_t a[32]);
int ed25519_verify_point_64(uint8_t rcheck[32], const uint8_t h[32], const uint8_t pub[32],
                            const uint8_t s[32]);
void ed25519_precomp_cmov(ed25519_point_precomp *t, const ed25519_point_precomp *u,
                          unsigned int b);

/* ---- Ed25519 ---- */

void sc25519_reduce(uint8_t s[64]);
void sc25519_muladd(uint8_t s[32], const uint8_t a[32], const uint8_t b[32], const uint8_t c[32]);

int tsrn_ed25519_public_from_private(TSRN_LIB_CTX *libctx, uint8_t out[32],
                                     const uint8_t seed[32], const char *propq);
/* public_key must be the one derived from seed: the key record checks every
 * pair it is given (a mismatched pair would reveal the secret scalar). */
int tsrn_ed25519_sign(uint8_t sig[64], const uint8_t *msg, size_t msg_len,
                      const uint8_t public_key[32], const uint8_t seed[32], uint8_t dom2_flag,
                      uint8_t phflag, uint8_t context_required, const uint8_t *context,
                      size_t context_len, TSRN_LIB_CTX *libctx, const char *propq);
int tsrn_ed25519_verify(const uint8_t *msg, size_t msg_len, const uint8_t sig[64],
                        const uint8_t public_key[32], uint8_t dom2_flag, uint8_t phflag,
                        uint8_t context_required, const uint8_t *context, size_t context_len,
                        TSRN_LIB_CTX *libctx, const char *propq);

#ifdef __cplusplus
}
#endif

#endif
