/*
 * Internal view of the big-number library: the records behind BIGNUM and
 * BN_CTX, the word-array primitives and the fixed-top operations.
 *
 * A fixed-top number keeps `top` at a chosen width (normally a modulus's
 * word count) and may carry leading zero words; only the functions whose
 * names end in _fixed_top produce such numbers, and they must be trimmed
 * before they leave the library.
 */
#ifndef TESSARN_CRYPTO_BN_H
#define TESSARN_CRYPTO_BN_H

#include <stddef.h>
#include <stdint.h>
#include <tessarn/bn.h>

#ifdef __cplusplus
extern "C" {
#endif

struct bignum_st {
    BN_ULONG *words; /* least significant word first */
    int top;         /* words in use */
    int allocated;   /* words in the array */
    int negative;    /* 1 when negative */
    int flags;       /* BN_FLAG_* */
};

/* A constant number over a static word array (least significant first). */
#define TSRN_STATIC_BN(words)                                                                      \
    {                                                                                              \
        const_cast<BN_ULONG *>(words), (int)(sizeof(words) / sizeof(BN_ULONG)),                    \
            (int)(sizeof(words) / sizeof(BN_ULONG)), 0, BN_FLAG_STATIC_DATA                        \
    }

/* Numbers never reach this many words. */
#define BN_MAX_WORDS 0x800000

#define BN_CTX_POOL_SIZE 16
#define BN_CTX_FLAG_SECURE 8

typedef struct bn_pool_item_st {
    BIGNUM numbers[BN_CTX_POOL_SIZE];
    struct bn_pool_item_st *previous;
    struct bn_pool_item_st *next;
} BN_POOL_ITEM;

struct bignum_ctx {
    BN_POOL_ITEM *pool_head;
    BN_POOL_ITEM *pool_current;
    BN_POOL_ITEM *pool_tail;
    unsigned int pool_used;
    unsigned int pool_size;
    unsigned int *frame_marks;
    unsigned int frame_depth;
    unsigned int frame_capacity;
    unsigned int used;
    int error_depth;
    int too_many;
    int flags;
    TSRN_LIB_CTX *libctx;
};

typedef void (*BN_PROGRESS_VOID_FN)(int a, int b, void *arg);

struct bn_progress_cb_st {
    int form; /* 1: callback returns nothing; 2: callback returns int */
    void *arg;
    union {
        BN_PROGRESS_VOID_FN void_fn;
        BN_PROGRESS_INT_FN int_fn;
    } callback;
};

/* ---- Object, growth, trimming ---- */
BIGNUM *bn_ensure_words(BIGNUM *bn, int n);
BIGNUM *bn_expand_internal(BIGNUM *bn, int n);
int bn_word_bit_length(BN_ULONG w);
void bn_trim_top(BIGNUM *bn);
void bn_trim_top_consttime(BIGNUM *bn);

/* Byte orders and signedness of the general byte converters. */
#define BN_ORDER_BIG 0
#define BN_ORDER_LITTLE 1
#define BN_UNSIGNED 0
#define BN_SIGNED 1
BIGNUM *bn_bytes_to_number(const unsigned char *bytes, int length, BIGNUM *ret, int order,
                           int signedness);
int bn_number_to_bytes(const BIGNUM *bn, unsigned char *out, int outlength, int order,
                       int signedness);

int bn_set_top_fixed(BIGNUM *bn, int n);
int bn_set_words(BIGNUM *bn, const BN_ULONG *source, int n);
int bn_export_words_padded(BN_ULONG *out, const BIGNUM *bn, int n);
void bn_clear_words_above_top(BIGNUM *bn);
int tsrn_bn_equals_word_fixed_top(const BIGNUM *bn, BN_ULONG w);
int bn_keep_low_bits_fixed_top(BIGNUM *bn, int n);

TSRN_LIB_CTX *tsrn_bn_ctx_libctx(const BN_CTX *ctx);

/* The shared static MODP primes (2048, 3072, 4096, 6144 and 8192 bits) for
 * the finite-field group table; read-only. NULL for other sizes. */
const BIGNUM *tsrn_bn_modp_static(int bits);

/* ---- Word primitives (portable forms; r may equal a, and b for add/sub) ---- */
BN_ULONG bn_words_add(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int n);
BN_ULONG bn_words_sub(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int n);
BN_ULONG bn_words_mul(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w);
BN_ULONG bn_words_mul_add(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w);
/* r[0..n-1] -= a * w; returns the word that remains to be subtracted above. */
BN_ULONG bn_words_mul_sub(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w);
void bn_words_square(BN_ULONG *r, const BN_ULONG *a, int n);
BN_ULONG bn_word_divide(BN_ULONG h, BN_ULONG l, BN_ULONG d);

/* ---- Shifts and recoding ---- */
int bn_shift_left_fixed_top(BIGNUM *r, const BIGNUM *a, int n);
int bn_shift_right_fixed_top(BIGNUM *r, const BIGNUM *a, int n);
signed char *bn_compute_wNAF(const BIGNUM *scalar, int w, size_t *length);

/* ---- Multiplication ---- */
int bn_multiply_fixed_top(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx);
void bn_multiply_schoolbook(BN_ULONG *r, const BN_ULONG *a, int na, const BN_ULONG *b, int nb);
void bn_multiply_karatsuba(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int m, int dna,
                           int dnb, BN_ULONG *t);
void bn_multiply_karatsuba_partial(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int n,
                                   int tna, int tnb, BN_ULONG *t);
int bn_compare_words(const BN_ULONG *a, const BN_ULONG *b, int n);
int bn_compare_words_uneven(const BN_ULONG *a, const BN_ULONG *b, int cl, int dl);
BN_ULONG bn_words_sub_uneven(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int cl, int dl);
void bn_comba_mul4(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b);
void bn_comba_mul8(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b);
void bn_comba_sqr4(BN_ULONG *r, const BN_ULONG *a);
void bn_comba_sqr8(BN_ULONG *r, const BN_ULONG *a);

/* ---- Squaring ---- */
int bn_square_fixed_top(BIGNUM *r, const BIGNUM *a, BN_CTX *ctx);
void bn_square_words_schoolbook(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG *scratch);
void bn_square_words_recursive(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG *scratch);

/* ---- Division ---- */
int bn_divide_fixed_top(BIGNUM *quotient, BIGNUM *remainder, const BIGNUM *num,
                        const BIGNUM *divisor, BN_CTX *ctx);
int bn_mod_plus_fixed_top(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m);
int bn_mod_minus_fixed_top(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, const BIGNUM *m);

/* ---- Inverse ---- */
/* Sets *no_inverse to 1 when a has no inverse modulo n; records no error. */
BIGNUM *bn_mod_inverse_core(BIGNUM *result, const BIGNUM *a, const BIGNUM *n, BN_CTX *ctx,
                            int *no_inverse);
BIGNUM *bn_mod_inverse_divisions(BIGNUM *result, const BIGNUM *a, const BIGNUM *n, BN_CTX *ctx,
                                 int *no_inverse);

/* ---- Montgomery and reciprocal contexts ---- */
struct bn_montgomery_ctx_st {
    BIGNUM r_squared; /* R^2 mod N at N's word count */
    BIGNUM modulus;   /* N */
    BN_ULONG n_prime; /* -N^-1 mod 2^64 */
    int r_bits;       /* R = 2^r_bits */
    int flags;        /* 1: heap record */
};

struct bn_reciprocal_ctx_st {
    BIGNUM divisor;
    BIGNUM reciprocal; /* floor(2^shift / divisor) */
    int divisor_bits;
    int shift; /* 0 before the first division, -1 after a failed computation */
    int flags; /* 1: heap record */
};

void BN_RECIPROCAL_CTX_init(BN_RECIPROCAL_CTX *recp);
int bn_montgomery_multiply_fixed_top(BIGNUM *r, const BIGNUM *a, const BIGNUM *b,
                                     BN_MONTGOMERY_CTX *mont, BN_CTX *ctx);
int bn_enter_montgomery_fixed_top(BIGNUM *r, const BIGNUM *a, BN_MONTGOMERY_CTX *mont, BN_CTX *ctx);
int bn_from_montgomery_fixed_top(BIGNUM *r, const BIGNUM *a, BN_MONTGOMERY_CTX *mont, BN_CTX *ctx);
/* r = t * R^-1 mod N; t (0 <= t < N*R) is consumed and grown to 2w words. */
int bn_montgomery_reduce(BIGNUM *r, BIGNUM *t, BN_MONTGOMERY_CTX *mont);

/* ---- Montgomery word kernels (all num words significant, r may alias a/b) ---- */
int bn_mont_mul_words(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, const BN_ULONG *n,
                      const BN_ULONG *n_prime, int num);
/* table: 32 entries interleaved by word (word i of entry k at i*32 + k). */
int bn_mont_mul_gather5(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *table, const BN_ULONG *n,
                        const BN_ULONG *n_prime, int num, int power);
/* Five squarings of a, then a product with table[power]; num % 8 == 0. */
int bn_mont_power5(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *table, const BN_ULONG *n,
                   const BN_ULONG *n_prime, int num, int power);
void bn_table_scatter5(const BN_ULONG *source, int num, BN_ULONG *table, int index);
void bn_table_gather5(BN_ULONG *dest, int num, const BN_ULONG *table, int index);
int bn_table_get_bits5(const BN_ULONG *words, int offset);

/* ---- Exponentiation ---- */
int bn_mod_exp_mont_fixed_top(BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m,
                              BN_CTX *ctx, BN_MONTGOMERY_CTX *mont);
BN_ULONG bn_window_bits_at(const BIGNUM *a, int position);
int bn_gather_window_consttime(BIGNUM *b, int top, const BN_ULONG *table, int index, int w);

/* ---- Random numbers and primes ---- */
#define BNRAND_PUBLIC 0
#define BNRAND_PRIVATE 1
int bnrand(int which, BIGNUM *rnd, int bits, int top, int bottom, unsigned int strength,
           BN_CTX *ctx);
int bnrand_range(int which, BIGNUM *r, const BIGNUM *range, unsigned int strength, BN_CTX *ctx);
/* Uniform in [0, range), kept at the word count of range's bit length and
 * marked constant-time. */
int tsrn_bn_priv_rand_range_fixed_top(BIGNUM *r, const BIGNUM *range, unsigned int strength,
                                      BN_CTX *ctx);
/* A secret nonce in [0, range) from SHA-512 over the private key, the
 * message and fresh private random bytes; fixed width, constant-time. */
int tsrn_bn_gen_dsa_nonce_fixed_top(BIGNUM *out, const BIGNUM *range, const BIGNUM *priv,
                                    const unsigned char *message, size_t message_len,
                                    BN_CTX *ctx);

#define BN_SMALL_PRIME_COUNT 2048
/* The first 2048 primes, 2 to 17863. */
const uint16_t *tsrn_bn_small_primes(void);
int bn_trial_division_count(int bits);
/* The product of the odd primes 3 to 751. */
const BIGNUM *bn_small_factors_product(void);
/* Residues of |a| modulo the table primes of entries 1 .. count-1, into
 * mods[1 .. count-1]. */
void bn_small_prime_residues(const BIGNUM *a, uint16_t *mods, int count);
/* The least entry i in [from, limit) (from >= 1) whose prime divides |a|,
 * or 0. */
int bn_small_factor_index(const BIGNUM *a, int from, int limit);

/* Miller-Rabin outcomes. */
#define BN_PRIMETEST_COMPOSITE 0
#define BN_PRIMETEST_COMPOSITE_WITH_FACTOR 1
#define BN_PRIMETEST_NOT_PRIME_POWER 2
#define BN_PRIMETEST_PROBABLY_PRIME 3
/* 1 when the test ran (*status set); iterations 0 picks the default. */
int bn_miller_rabin_test(const BIGNUM *w, int iterations, BN_CTX *ctx, BN_PROGRESS_CB *cb,
                         int enhanced, int *status);
int bn_test_probable_prime_internal(const BIGNUM *w, int iterations, BN_CTX *ctx,
                                    int do_trial_division, BN_PROGRESS_CB *cb);
int bn_test_probable_prime_checks(const BIGNUM *w, int iterations, BN_CTX *ctx,
                                  BN_PROGRESS_CB *cb);
int bn_probable_prime_sieve(BIGNUM *rnd, int bits, int safe, uint16_t *mods, BN_CTX *ctx);
int bn_probable_prime_sieve_congruent(BIGNUM *rnd, int bits, int safe, uint16_t *mods,
                                      const BIGNUM *add, const BIGNUM *rem, BN_CTX *ctx);

/* RSA primes from auxiliary primes (FIPS 186-5). Given X values replace
 * the draws; a is 0 or the wanted odd residue of p modulo 8. */
int bn_rsa_fips186_5_find_aux_prime(const BIGNUM *Xp1, BIGNUM *p1, BN_CTX *ctx, int rounds,
                                    BN_PROGRESS_CB *cb);
int tsrn_bn_rsa_fips186_5_derive_prime(BIGNUM *Y, BIGNUM *X, const BIGNUM *Xin, const BIGNUM *r1,
                                       const BIGNUM *r2, int nlen, const BIGNUM *e, BN_CTX *ctx,
                                       BN_PROGRESS_CB *cb, int a);
int tsrn_bn_rsa_fips186_5_gen_prime(BIGNUM *p, BIGNUM *Xout, BIGNUM *p1, BIGNUM *p2,
                                    const BIGNUM *Xp, const BIGNUM *Xp1, const BIGNUM *Xp2,
                                    int nlen, const BIGNUM *e, BN_CTX *ctx, BN_PROGRESS_CB *cb,
                                    int a);

/* ---- Blinding ---- */
struct bn_blinding_st {
    BIGNUM *blinding_factor;   /* r^e (Montgomery form with a context) */
    BIGNUM *unblinding_factor; /* r^-1 (likewise) */
    BIGNUM *exponent;          /* may be NULL */
    BIGNUM *modulus;
    uint32_t thread_id; /* thread that created the record */
    int32_t counter;    /* -1 fresh, else uses since the pair was drawn */
    BN_MONTGOMERY_CTX *montgomery; /* borrowed, may be NULL */
    BN_BLINDING_EXP_FN exp_function;
    CRYPTO_RWLOCK *lock;
};

/* ---- GF(2^m) ---- */
/* r[0..3] = (a1 x^64 + a0)(b1 x^64 + b0), least significant word first;
 * carry-less multiply instructions when the processor has them. */
void bn_GF2m_mul_2x2_words(BN_ULONG *r, BN_ULONG a1, BN_ULONG a0, BN_ULONG b1, BN_ULONG b0);

/* Registers the texts of the BN_R_* reasons with the error queue. */

#ifdef __cplusplus
}
#endif
#endif
