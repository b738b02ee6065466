/*
 * Constant-time helpers.
 *
 * A mask is all ones (true) or all zeros (false). Every helper computes its
 * result without branches and without memory accesses that depend on its
 * operands, so secret values may flow through them. The value barriers
 * keep the optimiser from turning a mask back into a conditional jump.
 *
 * Suffixes: none = unsigned int, _s = size_t, _8 = unsigned char result,
 * _32 = uint32_t, _64 = uint64_t, _bn = big-number word (uint64_t),
 * _int = int operands.
 *
 * Declassification: constant_time_declassify_*() mark a value derived from
 * secret data as public; they return their argument unchanged through a
 * value barrier. constant_time_secret() and constant_time_declassify() mark
 * the places where secret data enters and leaves; the constant-time
 * harnesses mark their own inputs for the validation tool.
 */
#ifndef TESSARN_INTERNAL_CONSTANT_TIME_H
#define TESSARN_INTERNAL_CONSTANT_TIME_H

#include <limits.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Value barriers ---- */

static inline unsigned int value_barrier(unsigned int a)
{
    __asm__("" : "+r"(a));
    return a;
}
static inline uint32_t value_barrier_32(uint32_t a)
{
    __asm__("" : "+r"(a));
    return a;
}
static inline uint64_t value_barrier_64(uint64_t a)
{
    __asm__("" : "+r"(a));
    return a;
}
static inline size_t value_barrier_s(size_t a)
{
    __asm__("" : "+r"(a));
    return a;
}
static inline unsigned char value_barrier_8(unsigned char a)
{
    __asm__("" : "+r"(a));
    return a;
}

/* ---- Top-bit masks ---- */

/* All ones when the top bit of a is set. */
static inline unsigned int constant_time_msb(unsigned int a)
{
    return 0 - (a >> (sizeof(a) * CHAR_BIT - 1));
}
static inline uint32_t constant_time_msb_32(uint32_t a)
{
    return 0 - (a >> 31);
}
static inline uint64_t constant_time_msb_64(uint64_t a)
{
    return 0 - (a >> 63);
}
static inline size_t constant_time_msb_s(size_t a)
{
    return 0 - (a >> (sizeof(a) * CHAR_BIT - 1));
}
/* All ones (0xff) when bit 7 of the byte is set. */
static inline unsigned char constant_time_msb_8(unsigned char a)
{
    return (unsigned char)constant_time_msb((unsigned int)a << (sizeof(unsigned int) * CHAR_BIT - 8));
}

/* ---- Less than / greater or equal (unsigned) ---- */

static inline unsigned int constant_time_lt(unsigned int a, unsigned int b)
{
    return constant_time_msb(a ^ ((a ^ b) | ((a - b) ^ b)));
}
static inline size_t constant_time_lt_s(size_t a, size_t b)
{
    return constant_time_msb_s(a ^ ((a ^ b) | ((a - b) ^ b)));
}
static inline uint32_t constant_time_lt_32(uint32_t a, uint32_t b)
{
    return constant_time_msb_32(a ^ ((a ^ b) | ((a - b) ^ b)));
}
static inline uint64_t constant_time_lt_64(uint64_t a, uint64_t b)
{
    return constant_time_msb_64(a ^ ((a ^ b) | ((a - b) ^ b)));
}
static inline uint64_t constant_time_lt_bn(uint64_t a, uint64_t b)
{
    return constant_time_lt_64(a, b);
}
static inline unsigned char constant_time_lt_8(unsigned int a, unsigned int b)
{
    return (unsigned char)constant_time_lt(a, b);
}

static inline unsigned int constant_time_ge(unsigned int a, unsigned int b)
{
    return ~constant_time_lt(a, b);
}
static inline size_t constant_time_ge_s(size_t a, size_t b)
{
    return ~constant_time_lt_s(a, b);
}
static inline uint64_t constant_time_ge_64(uint64_t a, uint64_t b)
{
    return ~constant_time_lt_64(a, b);
}
static inline unsigned char constant_time_ge_8(unsigned int a, unsigned int b)
{
    return (unsigned char)constant_time_ge(a, b);
}
static inline unsigned char constant_time_ge_8_s(size_t a, size_t b)
{
    return (unsigned char)constant_time_ge_s(a, b);
}

/* ---- Zero and equality ---- */

static inline unsigned int constant_time_is_zero(unsigned int a)
{
    return constant_time_msb(~a & (a - 1));
}
static inline size_t constant_time_is_zero_s(size_t a)
{
    return constant_time_msb_s(~a & (a - 1));
}
static inline uint32_t constant_time_is_zero_32(uint32_t a)
{
    return constant_time_msb_32(~a & (a - 1));
}
static inline uint64_t constant_time_is_zero_64(uint64_t a)
{
    return constant_time_msb_64(~a & (a - 1));
}
static inline uint64_t constant_time_is_zero_bn(uint64_t a)
{
    return constant_time_is_zero_64(a);
}
static inline unsigned char constant_time_is_zero_8(unsigned int a)
{
    return (unsigned char)constant_time_is_zero(a);
}

static inline unsigned int constant_time_eq(unsigned int a, unsigned int b)
{
    return constant_time_is_zero(a ^ b);
}
static inline size_t constant_time_eq_s(size_t a, size_t b)
{
    return constant_time_is_zero_s(a ^ b);
}
static inline uint32_t constant_time_eq_32(uint32_t a, uint32_t b)
{
    return constant_time_is_zero_32(a ^ b);
}
static inline uint64_t constant_time_eq_64(uint64_t a, uint64_t b)
{
    return constant_time_is_zero_64(a ^ b);
}
static inline uint64_t constant_time_eq_bn(uint64_t a, uint64_t b)
{
    return constant_time_is_zero_64(a ^ b);
}
static inline unsigned char constant_time_eq_8(unsigned int a, unsigned int b)
{
    return (unsigned char)constant_time_eq(a, b);
}
static inline unsigned char constant_time_eq_8_s(size_t a, size_t b)
{
    return (unsigned char)constant_time_eq_s(a, b);
}
static inline unsigned int constant_time_eq_int(int a, int b)
{
    return constant_time_eq((unsigned int)a, (unsigned int)b);
}
static inline unsigned char constant_time_eq_int_8(int a, int b)
{
    return constant_time_eq_8((unsigned int)a, (unsigned int)b);
}

/* ---- Selection: mask ? a : b ---- */

static inline unsigned int constant_time_select(unsigned int mask, unsigned int a, unsigned int b)
{
    return (value_barrier(mask) & a) | (value_barrier(~mask) & b);
}
static inline size_t constant_time_select_s(size_t mask, size_t a, size_t b)
{
    return (value_barrier_s(mask) & a) | (value_barrier_s(~mask) & b);
}
static inline uint32_t constant_time_select_32(uint32_t mask, uint32_t a, uint32_t b)
{
    return (value_barrier_32(mask) & a) | (value_barrier_32(~mask) & b);
}
static inline uint64_t constant_time_select_64(uint64_t mask, uint64_t a, uint64_t b)
{
    return (value_barrier_64(mask) & a) | (value_barrier_64(~mask) & b);
}
static inline uint64_t constant_time_select_bn(uint64_t mask, uint64_t a, uint64_t b)
{
    return constant_time_select_64(mask, a, b);
}
static inline unsigned char constant_time_select_8(unsigned char mask, unsigned char a,
                                                   unsigned char b)
{
    return (unsigned char)constant_time_select(mask, a, b);
}
static inline int constant_time_select_int(unsigned int mask, int a, int b)
{
    return (int)constant_time_select(mask, (unsigned int)a, (unsigned int)b);
}
static inline int constant_time_select_int_s(size_t mask, int a, int b)
{
    return (int)constant_time_select((unsigned int)mask, (unsigned int)a, (unsigned int)b);
}

/* ---- Conditional swaps (mask all ones: swap) ---- */

static inline void constant_time_cond_swap_32(uint32_t mask, uint32_t *a, uint32_t *b)
{
    uint32_t x = *a ^ *b;
    x &= value_barrier_32(mask);
    *a ^= x;
    *b ^= x;
}
static inline void constant_time_cond_swap_64(uint64_t mask, uint64_t *a, uint64_t *b)
{
    uint64_t x = *a ^ *b;
    x &= value_barrier_64(mask);
    *a ^= x;
    *b ^= x;
}
static inline void constant_time_cond_swap_buff(unsigned char mask, unsigned char *a,
                                                unsigned char *b, size_t len)
{
    size_t i;
    for (i = 0; i < len; i++) {
        unsigned char x = (unsigned char)((a[i] ^ b[i]) & value_barrier_8(mask));
        a[i] ^= x;
        b[i] ^= x;
    }
}

/*
 * Copies row idx of a table of numrows rows of rowsize bytes into out,
 * touching every row.
 */
static inline void constant_time_lookup(void *out, const void *table, size_t rowsize,
                                        size_t numrows, size_t idx)
{
    size_t i, j;
    const unsigned char *tablec = (const unsigned char *)table;
    unsigned char *outc = (unsigned char *)out;
    unsigned char mask;

    for (j = 0; j < rowsize; j++)
        outc[j] = 0;
    for (i = 0; i < numrows; i++, idx--) {
        mask = (unsigned char)constant_time_is_zero_s(idx);
        for (j = 0; j < rowsize; j++)
            outc[j] |= (unsigned char)(tablec[i * rowsize + j] & mask);
    }
}

/* ---- Declassification for constant-time validation ----
 * A validation build of a program defines TSRN_CONSTANT_TIME_VALGRIND before
 * including this header: the markings then become memcheck client requests
 * (secret = undefined, declassified = defined again), which do nothing when
 * the program does not run under valgrind. Otherwise they compile to
 * nothing. The libraries never define it. */
#ifdef TSRN_CONSTANT_TIME_VALGRIND
#include <valgrind/memcheck.h>
#endif

/* Marks len bytes at p as secret (undefined to the validation tool). */
static inline void constant_time_secret(const void *p, size_t len)
{
#ifdef TSRN_CONSTANT_TIME_VALGRIND
    (void)VALGRIND_MAKE_MEM_UNDEFINED(p, len);
#else
    (void)p;
    (void)len;
#endif
}
/* Marks len bytes at p as public again. */
static inline void constant_time_declassify(const void *p, size_t len)
{
#ifdef TSRN_CONSTANT_TIME_VALGRIND
    (void)VALGRIND_MAKE_MEM_DEFINED(p, len);
#else
    (void)p;
    (void)len;
#endif
}
static inline uint32_t constant_time_declassify_u32(uint32_t v)
{
    constant_time_declassify(&v, sizeof(v));
    return value_barrier_32(v);
}
static inline uint64_t constant_time_declassify_u64(uint64_t v)
{
    constant_time_declassify(&v, sizeof(v));
    return value_barrier_64(v);
}
static inline unsigned int constant_time_declassify_uint(unsigned int v)
{
    constant_time_declassify(&v, sizeof(v));
    return value_barrier(v);
}
static inline int constant_time_declassify_int(int v)
{
    constant_time_declassify(&v, sizeof(v));
    return (int)value_barrier((unsigned int)v);
}
static inline size_t constant_time_declassify_s(size_t v)
{
    constant_time_declassify(&v, sizeof(v));
    return value_barrier_s(v);
}
static inline uint64_t constant_time_declassify_bn(uint64_t v)
{
    return constant_time_declassify_u64(v);
}

#ifdef __cplusplus
}
#endif
#endif
