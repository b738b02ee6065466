/*
 * Arbitrary-precision signed integers (BIGNUM), the temporary-number pool
 * (BN_CTX) and the arithmetic on them.
 *
 * Unless stated otherwise, functions return 1 on success and 0 on failure,
 * and every number they produce is trimmed (no leading zero words, zero is
 * never negative).
 */
#ifndef TESSARN_BN_H
#define TESSARN_BN_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>
#include <tessarn/bnerr.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t BN_ULONG;
#define BN_BYTES 8
#define BN_BITS2 64
#define BN_MASK2 UINT64_C(0xffffffffffffffff)

/* Flag bits of a number. */
#define BN_FLAG_MALLOCED 0x01
#define BN_FLAG_STATIC_DATA 0x02
#define BN_FLAG_CONSTTIME 0x04
#define BN_FLAG_SECURE 0x08

/* Progress callback of the long-running generators. */
typedef struct bn_progress_cb_st BN_PROGRESS_CB;
typedef int (*BN_PROGRESS_INT_FN)(int a, int b, BN_PROGRESS_CB *cb);

/* ---- Creation, release, copying ---- */
TSRN_EXPORT BIGNUM *BN_create(void);
TSRN_EXPORT BIGNUM *BN_create_secure(void);
TSRN_EXPORT void BN_init_empty(BIGNUM *bn);
TSRN_EXPORT void BN_release(BIGNUM *bn);
TSRN_EXPORT void BN_release_wiped(BIGNUM *bn);
TSRN_EXPORT void BN_wipe(BIGNUM *bn);
TSRN_EXPORT void BN_set_zero(BIGNUM *bn);
TSRN_EXPORT BIGNUM *BN_assign(BIGNUM *dst, const BIGNUM *src);
TSRN_EXPORT BIGNUM *BN_clone(const BIGNUM *src);
TSRN_EXPORT void BN_alias_with_flags(BIGNUM *dst, const BIGNUM *src, int extra);
TSRN_EXPORT void BN_cond_swap_consttime(BN_ULONG condition, BIGNUM *a, BIGNUM *b, int nwords);

/* ---- Values, signs, flags and bits ---- */
TSRN_EXPORT int BN_assign_word(BIGNUM *bn, BN_ULONG w);
TSRN_EXPORT BN_ULONG BN_word_value(const BIGNUM *bn);
TSRN_EXPORT int BN_magnitude_equals_word(const BIGNUM *bn, BN_ULONG w);
TSRN_EXPORT int BN_equals_word(const BIGNUM *bn, BN_ULONG w);
TSRN_EXPORT int BN_test_zero(const BIGNUM *bn);
TSRN_EXPORT int BN_test_one(const BIGNUM *bn);
TSRN_EXPORT int BN_test_odd(const BIGNUM *bn);
TSRN_EXPORT int BN_test_negative(const BIGNUM *bn);
TSRN_EXPORT void BN_set_sign(BIGNUM *bn, int want);
TSRN_EXPORT void BN_add_flags(BIGNUM *bn, int bits);
TSRN_EXPORT int BN_query_flags(const BIGNUM *bn, int bits);
TSRN_EXPORT int BN_bit_length(const BIGNUM *bn);
TSRN_EXPORT int BN_test_bit(const BIGNUM *bn, int n);
TSRN_EXPORT int BN_turn_bit_on(BIGNUM *bn, int n);
TSRN_EXPORT int BN_turn_bit_off(BIGNUM *bn, int n);
TSRN_EXPORT int BN_keep_low_bits(BIGNUM *bn, int n);

/* ---- Comparison ---- */
TSRN_EXPORT int BN_compare(const BIGNUM *a, const BIGNUM *b);
TSRN_EXPORT int BN_compare_magnitude(const BIGNUM *a, const BIGNUM *b);

/* ---- Byte strings ---- */
TSRN_EXPORT BIGNUM *BN_from_bytes_be(const unsigned char *bytes, int length, BIGNUM *ret);
TSRN_EXPORT BIGNUM *BN_from_bytes_le(const unsigned char *bytes, int length, BIGNUM *ret);
TSRN_EXPORT BIGNUM *BN_from_signed_bytes_le(const unsigned char *bytes, int length, BIGNUM *ret);
TSRN_EXPORT int BN_to_bytes_be(const BIGNUM *bn, unsigned char *out);
TSRN_EXPORT int BN_to_bytes_be_padded(const BIGNUM *bn, unsigned char *out, int outlength);
TSRN_EXPORT int BN_to_bytes_le_padded(const BIGNUM *bn, unsigned char *out, int outlength);
TSRN_EXPORT int BN_to_signed_bytes_le_padded(const BIGNUM *bn, unsigned char *out, int outlength);

/* ---- Security strength, constants ---- */
TSRN_EXPORT int BN_security_strength(int L, int N);
TSRN_EXPORT const BIGNUM *BN_const_one(void);
TSRN_EXPORT BIGNUM *BN_modp_prime_1024(BIGNUM *ret);
TSRN_EXPORT BIGNUM *BN_modp_prime_2048(BIGNUM *ret);
TSRN_EXPORT BIGNUM *BN_modp_prime_3072(BIGNUM *ret);
TSRN_EXPORT BIGNUM *BN_modp_prime_4096(BIGNUM *ret);
TSRN_EXPORT BIGNUM *BN_modp_prime_8192(BIGNUM *ret);

/* ---- Progress-callback record ---- */
TSRN_EXPORT BN_PROGRESS_CB *BN_PROGRESS_CB_create(void);
TSRN_EXPORT void BN_PROGRESS_CB_release(BN_PROGRESS_CB *cb);
TSRN_EXPORT void BN_PROGRESS_CB_set_int_callback(BN_PROGRESS_CB *cb, BN_PROGRESS_INT_FN callback,
                                                 void *argument);

/* ---- Temporary-number pool ---- */
TSRN_EXPORT BN_CTX *BN_CTX_create_in_libctx(TSRN_LIB_CTX *libctx);
TSRN_EXPORT BN_CTX *BN_CTX_create(void);
TSRN_EXPORT BN_CTX *BN_CTX_create_secure_in_libctx(TSRN_LIB_CTX *libctx);
TSRN_EXPORT BN_CTX *BN_CTX_create_secure(void);
TSRN_EXPORT void BN_CTX_start(BN_CTX *ctx);
TSRN_EXPORT BIGNUM *BN_CTX_get(BN_CTX *ctx);
TSRN_EXPORT void BN_CTX_close_frame(BN_CTX *ctx);
TSRN_EXPORT void BN_CTX_release(BN_CTX *ctx);

/* ---- Addition, subtraction, word arithmetic, shifts ---- */
TSRN_EXPORT int BN_signed_add(BIGNUM *r, const BIGNUM *a, const BIGNUM *b);
TSRN_EXPORT int BN_signed_sub(BIGNUM *r, const BIGNUM *a, const BIGNUM *b);
TSRN_EXPORT int BN_magnitude_add(BIGNUM *r, const BIGNUM *a, const BIGNUM *b);
TSRN_EXPORT int BN_usub(BIGNUM *r, const BIGNUM *a, const BIGNUM *b);
TSRN_EXPORT int BN_increase_by_word(BIGNUM *a, BN_ULONG w);
TSRN_EXPORT int BN_decrease_by_word(BIGNUM *a, BN_ULONG w);
TSRN_EXPORT int BN_scale_by_word(BIGNUM *a, BN_ULONG w);
TSRN_EXPORT BN_ULONG BN_divide_by_word(BIGNUM *a, BN_ULONG w);
TSRN_EXPORT BN_ULONG BN_remainder_by_word(const BIGNUM *a, BN_ULONG w);
TSRN_EXPORT int BN_lshift(BIGNUM *r, const BIGNUM *a, int n);
TSRN_EXPORT int BN_rshift(BIGNUM *r, const BIGNUM *a, int n);
TSRN_EXPORT int BN_shift_left_one(BIGNUM *r, const BIGNUM *a);
TSRN_EXPORT int BN_shift_right_one(BIGNUM *r, const BIGNUM *a);

/* ---- Multiplication, squaring ---- */
TSRN_EXPORT int BN_multiply(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx);
TSRN_EXPORT int BN_square(BIGNUM *r, const BIGNUM *a, BN_CTX *ctx);

/* ---- Division and modular reduction ---- */
TSRN_EXPORT int BN_div(BIGNUM *quotient, BIGNUM *remainder, const BIGNUM *num,
                       const BIGNUM *divisor, BN_CTX *ctx);
TSRN_EXPORT int BN_nnmod(BIGNUM *r, const BIGNUM *a, const BIGNUM *m, BN_CTX *ctx);
TSRN_EXPORT int BN_mod_add_general(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m,
                                   BN_CTX *ctx);
TSRN_EXPORT int BN_mod_sub_general(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m,
                                   BN_CTX *ctx);
TSRN_EXPORT int BN_mod_multiply(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m,
                                BN_CTX *ctx);
TSRN_EXPORT int BN_mod_square(BIGNUM *r, const BIGNUM *a, const BIGNUM *m, BN_CTX *ctx);
TSRN_EXPORT int BN_mod_add_prereduced(BIGNUM *r, const BIGNUM *a, const BIGNUM *b,
                                      const BIGNUM *m);
TSRN_EXPORT int BN_mod_double_prereduced(BIGNUM *r, const BIGNUM *a, const BIGNUM *m);
TSRN_EXPORT int BN_mod_sub_quick(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m);
TSRN_EXPORT int BN_mod_lshift_quick(BIGNUM *r, const BIGNUM *a, int n, const BIGNUM *m);

/* ---- Inverse, greatest common divisor, Kronecker symbol ---- */
/* a^-1 mod n in [0, n); a new number when result is NULL; NULL on failure
 * (reason BN_R_NO_INVERSE when there is none). */
TSRN_EXPORT BIGNUM *BN_mod_inverse(BIGNUM *result, const BIGNUM *a, const BIGNUM *n, BN_CTX *ctx);
/* r = gcd(|a|, |b|), in constant time for non-zero operands. */
TSRN_EXPORT int BN_greatest_common_divisor(BIGNUM *r, const BIGNUM *a, const BIGNUM *b,
                                           BN_CTX *ctx);
/* 1 when a is invertible modulo b; marks a constant-time. Leaves no error. */
TSRN_EXPORT int BN_test_coprime(BIGNUM *a, const BIGNUM *b, BN_CTX *ctx);
/* (a/b): -1, 0 or 1; -2 on failure. */
TSRN_EXPORT int BN_kronecker_symbol(const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx);

/* ---- Montgomery and reciprocal contexts ---- */
typedef struct bn_montgomery_ctx_st BN_MONTGOMERY_CTX;
typedef struct bn_reciprocal_ctx_st BN_RECIPROCAL_CTX;

TSRN_EXPORT BN_MONTGOMERY_CTX *BN_MONTGOMERY_CTX_create(void);
TSRN_EXPORT void BN_MONTGOMERY_CTX_release(BN_MONTGOMERY_CTX *mont);
TSRN_EXPORT BN_MONTGOMERY_CTX *BN_MONTGOMERY_CTX_copy(BN_MONTGOMERY_CTX *dst,
                                                      const BN_MONTGOMERY_CTX *src);
TSRN_EXPORT int BN_MONTGOMERY_CTX_setup(BN_MONTGOMERY_CTX *mont, const BIGNUM *modulus,
                                        BN_CTX *ctx);
/* Returns the context in *slot, creating it on first use; the lock guards
 * the slot only. */
TSRN_EXPORT BN_MONTGOMERY_CTX *BN_MONTGOMERY_CTX_setup_shared(BN_MONTGOMERY_CTX **slot,
                                                              CRYPTO_RWLOCK *lock,
                                                              const BIGNUM *modulus, BN_CTX *ctx);
/* Takes caller-vouched constants: R^2 mod N as big-endian bytes and
 * -N^-1 mod 2^64 as two 32-bit halves. */
TSRN_EXPORT int BN_MONTGOMERY_CTX_setup_precomputed(BN_MONTGOMERY_CTX *mont, const BIGNUM *modulus,
                                                    int r_bits, const unsigned char *rr,
                                                    size_t rr_length, uint32_t n_prime_low,
                                                    uint32_t n_prime_high);
TSRN_EXPORT int BN_mod_multiply_montgomery(BIGNUM *r, const BIGNUM *a, const BIGNUM *b,
                                           BN_MONTGOMERY_CTX *mont, BN_CTX *ctx);
TSRN_EXPORT int BN_to_montgomery_form(BIGNUM *r, const BIGNUM *a, BN_MONTGOMERY_CTX *mont,
                                      BN_CTX *ctx);
TSRN_EXPORT int BN_from_montgomery_form(BIGNUM *r, const BIGNUM *a, BN_MONTGOMERY_CTX *mont,
                                        BN_CTX *ctx);

TSRN_EXPORT void BN_RECIPROCAL_CTX_release(BN_RECIPROCAL_CTX *recp);
TSRN_EXPORT int BN_RECIPROCAL_CTX_set(BN_RECIPROCAL_CTX *recp, const BIGNUM *divisor, BN_CTX *ctx);
TSRN_EXPORT int BN_div_recp(BIGNUM *quotient, BIGNUM *remainder, const BIGNUM *m,
                            BN_RECIPROCAL_CTX *recp, BN_CTX *ctx);
TSRN_EXPORT int BN_mod_mul_reciprocal(BIGNUM *r, const BIGNUM *x, const BIGNUM *y,
                                      BN_RECIPROCAL_CTX *recp, BN_CTX *ctx);

/* ---- Modular exponentiation ---- */
/* mont (optional) must already be set up for m. */
TSRN_EXPORT int BN_mod_exp_any(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m,
                               BN_CTX *ctx);
TSRN_EXPORT int BN_mod_exp_mont(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m,
                                BN_CTX *ctx, BN_MONTGOMERY_CTX *mont);
TSRN_EXPORT int BN_mod_exp_mont_word(BIGNUM *r, BN_ULONG a, const BIGNUM *p, const BIGNUM *m,
                                     BN_CTX *ctx, BN_MONTGOMERY_CTX *mont);
TSRN_EXPORT int BN_mod_exp_recp(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m,
                                BN_CTX *ctx);
TSRN_EXPORT int BN_mod_exp_mont_pair(BIGNUM *r1, const BIGNUM *a1, const BIGNUM *p1,
                                     const BIGNUM *m1, BN_MONTGOMERY_CTX *mont1, BIGNUM *r2,
                                     const BIGNUM *a2, const BIGNUM *p2, const BIGNUM *m2,
                                     BN_MONTGOMERY_CTX *mont2, BN_CTX *ctx);
TSRN_EXPORT int BN_mod_exp2_mont(BIGNUM *r, const BIGNUM *a1, const BIGNUM *p1, const BIGNUM *a2,
                                 const BIGNUM *p2, const BIGNUM *m, BN_CTX *ctx,
                                 BN_MONTGOMERY_CTX *mont);

/* ---- Random numbers ---- */
/* Top rule: no requirement, the top bit set, the two top bits set.
 * Bottom rule: no requirement, odd. */
#define BN_RAND_TOP_ANY -1
#define BN_RAND_TOP_ONE 0
#define BN_RAND_TOP_TWO 1
#define BN_RAND_BOTTOM_ANY 0
#define BN_RAND_BOTTOM_ODD 1

/* A random number of at most `bits` bits from the private (secrets) or the
 * public generator of the context's library context. */
TSRN_EXPORT int BN_rand_private_bits(BIGNUM *rnd, int bits, int top, int bottom,
                                     unsigned int strength, BN_CTX *ctx);
TSRN_EXPORT int BN_rand_public_bits(BIGNUM *rnd, int bits, int top, int bottom,
                                    unsigned int strength, BN_CTX *ctx);
/* A uniform number in [0, range). */
TSRN_EXPORT int BN_rand_private_below(BIGNUM *r, const BIGNUM *range, unsigned int strength,
                                      BN_CTX *ctx);
TSRN_EXPORT int BN_rand_public_below(BIGNUM *r, const BIGNUM *range, unsigned int strength,
                                     BN_CTX *ctx);

/* ---- Primes ---- */
/* 1 to continue, 0 to stop; a NULL record always continues. */
TSRN_EXPORT int BN_PROGRESS_CB_invoke(BN_PROGRESS_CB *cb, int a, int b);
/* 1 probable prime, 0 not prime, -1 failure to test (ctx may be NULL). */
TSRN_EXPORT int BN_test_probable_prime(const BIGNUM *w, BN_CTX *ctx, BN_PROGRESS_CB *cb);
/* A prime of `bits` bits, a safe prime (p and (p-1)/2 prime) when `safe`,
 * with p = rem (mod add) when add is given (rem may then be NULL). */
TSRN_EXPORT int BN_generate_prime_ex2(BIGNUM *ret, int bits, int safe, const BIGNUM *add,
                                      const BIGNUM *rem, BN_PROGRESS_CB *cb, BN_CTX *ctx);

/* ---- Blinding ---- */
typedef struct bn_blinding_st BN_BLINDING;
typedef int (*BN_BLINDING_EXP_FN)(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m,
                                  BN_CTX *ctx, BN_MONTGOMERY_CTX *mont);
/* Creates a pair for modulus m (b NULL) or draws a new pair into b; the
 * exponent e may be NULL to keep the stored one. */
TSRN_EXPORT BN_BLINDING *BN_BLINDING_create_param(BN_BLINDING *b, const BIGNUM *e,
                                                  const BIGNUM *m, BN_CTX *ctx,
                                                  BN_BLINDING_EXP_FN exp_function,
                                                  BN_MONTGOMERY_CTX *mont);
/* n = n * A mod m; r (may be NULL) receives the matching unblinding factor. */
TSRN_EXPORT int BN_BLINDING_convert_ex(BIGNUM *n, BIGNUM *r, BN_BLINDING *b, BN_CTX *ctx);
/* n = n * r mod m, with the stored unblinding factor when r is NULL. */
TSRN_EXPORT int BN_BLINDING_invert_ex(BIGNUM *n, const BIGNUM *r, BN_BLINDING *b, BN_CTX *ctx);
TSRN_EXPORT void BN_BLINDING_free(BN_BLINDING *b);

/* ---- Square root modulo a prime ---- */
/* r with r^2 = a (mod p); a new number when result is NULL; NULL on failure. */
TSRN_EXPORT BIGNUM *BN_mod_sqrt(BIGNUM *result, const BIGNUM *a, const BIGNUM *p, BN_CTX *ctx);

/* ---- GF(2^m) polynomial arithmetic ----
 * Polynomials are non-negative numbers (bit i = coefficient of x^i). The
 * exponent form of a modulus lists the exponents of its terms, highest
 * first, ending with 0 and then -1 when the array has room. */
TSRN_EXPORT int BN_GF2m_sum(BIGNUM *r, const BIGNUM *a, const BIGNUM *b);
/* Number of exponents + 1, or 0 for an even p or a degree above 661. */
TSRN_EXPORT int BN_GF2m_poly_to_exponents(const BIGNUM *p, int *exponents, int max);
TSRN_EXPORT int BN_GF2m_reduce_by_exponents(BIGNUM *r, const BIGNUM *a, const int *exponents);
TSRN_EXPORT int BN_GF2m_mod_mul_by_exponents(BIGNUM *r, const BIGNUM *a, const BIGNUM *b,
                                             const int *exponents, BN_CTX *ctx);
TSRN_EXPORT int BN_GF2m_mod_sqr_by_exponents(BIGNUM *r, const BIGNUM *a, const int *exponents,
                                             BN_CTX *ctx);
/* r = a^b, b an ordinary non-negative integer. */
TSRN_EXPORT int BN_GF2m_mod_exp_by_exponents(BIGNUM *r, const BIGNUM *a, const BIGNUM *b,
                                             const int *exponents, BN_CTX *ctx);
TSRN_EXPORT int BN_GF2m_mod_sqrt_by_exponents(BIGNUM *r, const BIGNUM *a, const int *exponents,
                                              BN_CTX *ctx);
/* A z with z^2 + z = a. */
TSRN_EXPORT int BN_GF2m_mod_solve_quad_arr(BIGNUM *r, const BIGNUM *a, const int *exponents,
                                           BN_CTX *ctx);
TSRN_EXPORT int BN_GF2m_mod_mul(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *p,
                                BN_CTX *ctx);
/* Variable time in a: use BN_GF2m_mod_inverse for secrets. */
TSRN_EXPORT int BN_GF2m_mod_inverse_euclid(BIGNUM *r, const BIGNUM *a, const BIGNUM *p,
                                           BN_CTX *ctx);
TSRN_EXPORT int BN_GF2m_mod_inverse(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, BN_CTX *ctx);
/* r = y / x. */
TSRN_EXPORT int BN_GF2m_mod_divide(BIGNUM *r, const BIGNUM *y, const BIGNUM *x, const BIGNUM *p,
                                   BN_CTX *ctx);

/* ---- Text ---- */
/* Both returned texts are freed with CRYPTO_free / TSRN_free. */
TSRN_EXPORT char *BN_to_decimal_text(const BIGNUM *bn);
TSRN_EXPORT char *BN_to_hex_text(const BIGNUM *bn);
TSRN_EXPORT int BN_hex2bn(BIGNUM **out, const char *text);
TSRN_EXPORT int BN_from_decimal_text(BIGNUM **out, const char *text);
TSRN_EXPORT int BN_from_prefixed_text(BIGNUM **out, const char *text);
/* Upper-case hexadecimal of the number written to a BIO, one character per write. */
TSRN_EXPORT int BN_print_hex(BIO *bio, const BIGNUM *bn);

#ifdef __cplusplus
}
#endif
#endif
