// Fixed-size exponentiation drivers and their kernels (internal).
#pragma once

#include <stdint.h>

#include "crypto/bn.h"

extern "C" {

// Fixed-size exponentiation drivers and their processor tests. A test
// answers 0 when its kernels are not built or the processor lacks them.
int rsaz1024_avx2_eligible(void);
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

// With x = carry * 2^(64n) + r below 2m: r = x - m when that is not
// negative, else r is kept; the same instructions either way. Returns
// carry - borrow (0 when m was subtracted).
BN_ULONG bn_reduce_once_consttime(BN_ULONG *r, BN_ULONG carry, const BN_ULONG *m,
                                  BN_ULONG *scratch, int n);
// The number in the first ceil(in_bits / 8) little-endian bytes as 52-bit
// limbs, zero-filled up to out_limbs.
void bn_to_limbs52(BN_ULONG *out, int out_limbs, const unsigned char *in, int in_bits);
// Sum of in[i] * 2^(52i) as ceil(out_bits / 64) words; limbs below 2^52 and
// the value below 2^out_bits.
void bn_from_limbs52(BN_ULONG *out, int out_bits, const BN_ULONG *in);

// 1024-bit AVX2 kernels: 36 limbs of 29 bits in 40 words, radix 2^1044.
extern const BN_ULONG rsaz1024_one[40];
extern const BN_ULONG rsaz1024_two80[40];
void rsaz1024_mont_mul(BN_ULONG *ret, const BN_ULONG *a, const BN_ULONG *b, const BN_ULONG *m,
                       BN_ULONG k0);
void rsaz1024_mont_sqr_times(BN_ULONG *ret, const BN_ULONG *a, const BN_ULONG *m, BN_ULONG k0,
                             int times);
void rsaz1024_norm_to_red(BN_ULONG red[40], const BN_ULONG norm[16]);
void rsaz1024_red_to_norm(BN_ULONG norm[16], const BN_ULONG red[40]);
void rsaz1024_scatter(void *table, const BN_ULONG *value, int power);
void rsaz1024_gather(BN_ULONG *value, const void *table, int power);

// 512-bit kernels: eight words, radix 2^512; results below 2^512.
void rsaz512_mont_mul(BN_ULONG *ret, const BN_ULONG *a, const BN_ULONG *b, const BN_ULONG *m,
                      BN_ULONG k0);
void rsaz512_mont_sqr_times(BN_ULONG *ret, const BN_ULONG *a, const BN_ULONG *m, BN_ULONG k0,
                            int times);
void rsaz512_scatter(BN_ULONG *table, const BN_ULONG *value, int power);
void rsaz512_gather(BN_ULONG *value, const BN_ULONG *table, int power);
void rsaz512_mont_mul_gather(BN_ULONG *ret, const BN_ULONG *a, const BN_ULONG *table,
                             const BN_ULONG *m, BN_ULONG k0, int power);
void rsaz512_mont_mul_scatter(BN_ULONG *ret, const BN_ULONG *a, const BN_ULONG *m, BN_ULONG k0,
                              BN_ULONG *table, int power);
void rsaz512_from_mont(BN_ULONG *ret, const BN_ULONG *a, const BN_ULONG *m, BN_ULONG k0);

// 52-bit-limb kernels: almost-Montgomery multiplication (single, and dual on
// two numbers back to back with a pair of constants) and the dual read of a
// 32-entry table of number pairs.
typedef void (*rsaz52_amm_x1_fn)(BN_ULONG *res, const BN_ULONG *a, const BN_ULONG *b,
                                 const BN_ULONG *m, BN_ULONG k0);
typedef void (*rsaz52_amm_x2_fn)(BN_ULONG *res, const BN_ULONG *a, const BN_ULONG *b,
                                 const BN_ULONG *m, const BN_ULONG k0[2]);
typedef void (*rsaz52_extract_fn)(BN_ULONG *out, const BN_ULONG *table, uint64_t idx1,
                                  uint64_t idx2);
// Six entries each: AVX-IFMA then AVX-512 IFMA, for 1024, 1536, 2048 bits
// (null where a member is not built).
extern const rsaz52_amm_x1_fn rsaz52_amm_x1_table[6];
extern const rsaz52_amm_x2_fn rsaz52_amm_x2_table[6];
extern const rsaz52_extract_fn rsaz52_extract_table[6];

typedef struct {
    rsaz52_amm_x1_fn amm_x1;
    rsaz52_amm_x2_fn amm_x2;
    rsaz52_extract_fn extract;
} Rsaz52Kernels;
// The kernels for a size: the processor's (0 when none is built or usable)
// or, with reference set, a scalar build of the same arithmetic.
int rsaz52_kernels_for(int bits, int reference, Rsaz52Kernels *k);

int bn_rsaz_mod_exp_dual_limbs52(BN_ULONG *res, const BN_ULONG *base, const BN_ULONG *exp[2],
                                 const BN_ULONG *m, const BN_ULONG *rr, const BN_ULONG k0[2],
                                 int bits);
int bn_rsaz_mod_exp_dual_limbs52_with(BN_ULONG *res, const BN_ULONG *base,
                                      const BN_ULONG *exp[2], const BN_ULONG *m,
                                      const BN_ULONG *rr, const BN_ULONG k0[2], int bits,
                                      const Rsaz52Kernels *k);
int bn_rsaz_mod_exp_dual_with(BN_ULONG *result1, const BN_ULONG *base1, const BN_ULONG *exponent1,
                              const BN_ULONG *modulus1, const BN_ULONG *r_squared1,
                              BN_ULONG n_prime1, BN_ULONG *result2, const BN_ULONG *base2,
                              const BN_ULONG *exponent2, const BN_ULONG *modulus2,
                              const BN_ULONG *r_squared2, BN_ULONG n_prime2, int bits,
                              const Rsaz52Kernels *k);
}
