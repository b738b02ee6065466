/*
 * The constant-time method of the P-384 and P-521 groups: the Montgomery
 * prime-field method with scalar multiplication and affine conversion done
 * by fixed-size code. The generator tables are written by
 * scripts/nist_fixed_table/.
 */
#ifndef TESSARN_CRYPTO_EC_NIST_FIXED_H
#define TESSARN_CRYPTO_EC_NIST_FIXED_H

#include <stdint.h>

#include "crypto/ec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The generator comb: signed windows of 6 bits, 32 odd and even multiples
 * per row, one row per window. */
#define EC_NIST_COMB_WIDTH 6
#define EC_NIST_COMB_SLOTS 32
#define EC_P384_WORDS 6
#define EC_P521_WORDS 9
#define EC_P384_COMB_ROWS 65
#define EC_P521_COMB_ROWS 87

typedef struct {
    uint64_t X[EC_P384_WORDS], Y[EC_P384_WORDS];
} EC_P384_POINT_AFFINE;

typedef struct {
    uint64_t X[EC_P521_WORDS], Y[EC_P521_WORDS];
} EC_P521_POINT_AFFINE;

/* A curve's constants as little-endian words: the modulus, the group order
 * and R mod p (one in Montgomery form, R = 2^(64*words)). */
typedef struct {
    uint64_t p[EC_P521_WORDS];
    uint64_t n[EC_P521_WORDS];
    uint64_t one[EC_P521_WORDS];
} EC_NIST_FIXED_CONSTS;

/* Row j, slot i: (i+1)*2^(6j)*G, affine, in Montgomery form. */
extern const EC_P384_POINT_AFFINE ec_p384_precomputed[EC_P384_COMB_ROWS][EC_NIST_COMB_SLOTS];
extern const EC_P521_POINT_AFFINE ec_p521_precomputed[EC_P521_COMB_ROWS][EC_NIST_COMB_SLOTS];
extern const EC_NIST_FIXED_CONSTS ec_p384_consts;
extern const EC_NIST_FIXED_CONSTS ec_p521_consts;

const EC_METHOD *ec_p384_method(void);
const EC_METHOD *ec_p521_method(void);

#ifdef __cplusplus
}
#endif
#endif
