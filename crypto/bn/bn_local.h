// Private declarations shared by the files of the big-number library.
#pragma once

#include "crypto/bn.h"

extern "C" {

// Processor variants (MULX and ADX); usable when the capability vector
// reports both extensions. Same contracts as the portable routines.
int tsrn_bn_mulx_usable(void);
void tsrn_bn_mul_schoolbook_mulx(BN_ULONG *r, const BN_ULONG *a, int na, const BN_ULONG *b,
                                 int nb);
BN_ULONG tsrn_bn_words_mul_mulx(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w);
BN_ULONG tsrn_bn_words_mul_add_mulx(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w);
BN_ULONG tsrn_bn_words_mul_sub_mulx(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w);
void tsrn_bn_comba_mul4_mulx(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b);
void tsrn_bn_comba_mul8_mulx(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b);
void tsrn_bn_comba_sqr4_mulx(BN_ULONG *r, const BN_ULONG *a);
void tsrn_bn_comba_sqr8_mulx(BN_ULONG *r, const BN_ULONG *a);
}

extern "C" {

// Fixed-size exponentiation drivers and their processor tests (a later
// addition; until then every test answers 0 and the drivers are never
// reached).
int rsaz1024_avx2_eligible(void);
int rsaz512_eligible(void);
int rsaz52_ifma_eligible(void);
int rsaz52_avxifma_eligible(void);
void bn_rsaz_1024_mod_exp_avx2(BN_ULONG result[16], const BN_ULONG base[16],
                               const BN_ULONG exponent[16], const BN_ULONG modulus[16],
                               const BN_ULONG r_squared[16], BN_ULONG n_prime);
void bn_rsaz_512_mod_exp(BN_ULONG result[8], const BN_ULONG base[8], const BN_ULONG exponent[8],
                         const BN_ULONG modulus[8], BN_ULONG n_prime, const BN_ULONG r_squared[8]);
int bn_rsaz_mod_exp_dual(BN_ULONG *result1, const BN_ULONG *base1, const BN_ULONG *exponent1,
                         const BN_ULONG *modulus1, const BN_ULONG *r_squared1, BN_ULONG n_prime1,
                         BN_ULONG *result2, const BN_ULONG *base2, const BN_ULONG *exponent2,
                         const BN_ULONG *modulus2, const BN_ULONG *r_squared2, BN_ULONG n_prime2,
                         int bits);
}
