// Montgomery multiplication kernels on word arrays: the word-serial product,
// the product and squaring paths by columns (product scanning) on the carry
// chains of bn_kern.h, the 32-entry interleaved power table (scatter, masked gather,
// exponent windows) and the gathered product and five-squarings step of the
// fixed 5-bit-window exponentiation.
//
// Every body exists twice: portable, and compiled for BMI2/ADX (MULX). The
// choice depends only on the word count, on whether both factors are the
// same array and on the capability vector. No branch or memory address
// depends on the values; final reductions select with masks and the
// gathers read every table entry.
#include <string.h>

#include <type_traits>
#include <utility>

#include <emmintrin.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "crypto/bn.h"
#include "internal/bn_ct.h"
#include "internal/cpucap.h"
#include "bn_adx.h"
#include "bn_cols.h"
#include "bn_rows.h"
#include "bn_kern.h"
#include "bn_local.h"

#define BN_MONT_MULX_TARGET __attribute__((target("bmi,bmi2,adx")))

namespace {

using namespace bn_kern;

// Largest word count the kernels serve (the callers stop at 512).
constexpr int kMaxWords = 512;

// Zeroes scratch words; the empty assembly statement that takes the
// address keeps the stores from being dropped as dead.
BN_KERN_INLINE void wipe_words(BN_ULONG *p, int n)
{
    memset(p, 0, (size_t)n * sizeof(BN_ULONG));
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

// r = t - N when that does not borrow through the top word `hi`, else t,
// given r = t - N and its borrow: r is replaced by t under a mask (r must
// not overlap t). The cases that occur are hi = 0 (borrow or not) and
// hi = 1 with a borrow; only hi = 0 with a borrow keeps t.
BN_KERN_INLINE void keep_unless_borrow(BN_ULONG *r, const BN_ULONG *t, BN_ULONG hi,
                                       BN_ULONG borrow, int num)
{
    BN_ULONG keep = tsrn_bnct::barrier((BN_ULONG)0 - (borrow & (hi ^ 1)));
    for (int i = 0; i < num; i++)
        r[i] ^= (r[i] ^ t[i]) & keep;
}

BN_KERN_INLINE void final_subtract(BN_ULONG *r, const BN_ULONG *t, BN_ULONG hi, const BN_ULONG *n,
                                   int num)
{
    keep_unless_borrow(r, t, hi, sub_body(r, t, n, num), num);
}

// Word-serial product: one word of b per step, product and reduction in
// one pass over a scratch of num + 2 words.
BN_KERN_INLINE void mul_serial_body(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b,
                                    const BN_ULONG *n, BN_ULONG n0, int num)
{
    BN_ULONG t[kMaxWords + 2];
    for (int j = 0; j <= num; j++)
        t[j] = 0;
    for (int i = 0; i < num; i++) {
        BN_ULONG bi = b[i];
        dword p = (dword)a[0] * bi + t[0];
        BN_ULONG c1 = (BN_ULONG)(p >> 64), lo = (BN_ULONG)p;
        BN_ULONG m = lo * n0;
        dword q = (dword)n[0] * m + lo;
        BN_ULONG c2 = (BN_ULONG)(q >> 64);
        for (int j = 1; j < num; j++) {
            p = (dword)a[j] * bi + t[j] + c1;
            c1 = (BN_ULONG)(p >> 64);
            q = (dword)n[j] * m + (BN_ULONG)p + c2;
            c2 = (BN_ULONG)(q >> 64);
            t[j - 1] = (BN_ULONG)q;
        }
        dword s = (dword)t[num] + c1 + c2;
        t[num - 1] = (BN_ULONG)s;
        t[num] = (BN_ULONG)(s >> 64);
    }
    final_subtract(r, t, t[num], n, num);
    for (int j = 0; j <= num + 1; j++)
        ((volatile BN_ULONG *)t)[j] = (BN_ULONG)num;
}

// Column accumulator of the product-scanning forms: 128 low bits and a
// word above them (a column sums at most 2 * 512 products).
struct Acc {
    dword lo = 0;
    BN_ULONG hi = 0;
};

BN_KERN_INLINE void mac(Acc &s, BN_ULONG x, BN_ULONG y)
{
    s.hi += __builtin_add_overflow(s.lo, (dword)x * y, &s.lo);
}

BN_KERN_INLINE void acc_add(Acc &s, const Acc &t)
{
    s.hi += t.hi + __builtin_add_overflow(s.lo, t.lo, &s.lo);
}

BN_KERN_INLINE BN_ULONG acc_low(const Acc &s)
{
    return (BN_ULONG)s.lo;
}

// Moves the accumulator down one word (the low word has been used).
BN_KERN_INLINE void acc_shift(Acc &s)
{
    s.lo = (s.lo >> 64) | ((dword)s.hi << 64);
    s.hi = 0;
}

// s += x[0]*y[0] + x[1]*y[-1] + ... over cnt terms (y walks down).
BN_KERN_INLINE void dot(Acc &s, const BN_ULONG *x, const BN_ULONG *y, int cnt)
{
#pragma GCC unroll 4
    for (int j = 0; j < cnt; j++)
        mac(s, x[j], y[-j]);
}

// Two such sums of equal length in one pass (independent carry chains).
BN_KERN_INLINE void dot2(Acc &s, const BN_ULONG *x, const BN_ULONG *y, Acc &u, const BN_ULONG *v,
                         const BN_ULONG *w, int cnt)
{
#pragma GCC unroll 4
    for (int j = 0; j < cnt; j++) {
        mac(s, x[j], y[-j]);
        mac(u, v[j], w[-j]);
    }
}

// Ends column k: adds its two sums to the running accumulator; below num
// the low word fixes m[k] (and becomes zero), above it is result word
// k - num; then moves to the next column.
BN_KERN_INLINE void column_close(Acc &acc, const Acc &x, const Acc &y, BN_ULONG *m, BN_ULONG *t,
                                 const BN_ULONG *n, BN_ULONG n0, int num, int k)
{
    acc_add(acc, x);
    acc_add(acc, y);
    if (k < num) {
        BN_ULONG mk = acc_low(acc) * n0;
        m[k] = mk;
        mac(acc, mk, n[0]);
    } else {
        t[k - num] = acc_low(acc);
    }
    acc_shift(acc);
}

// One column of the Montgomery product: a[i]*b[k-i] and m[i]*n[k-i] in two
// independent accumulators; below num the column's low word fixes m[k]
// (and becomes zero), above it gives result word k - num.
BN_KERN_INLINE void mul_column(Acc &acc, BN_ULONG *m, BN_ULONG *t, const BN_ULONG *a,
                               const BN_ULONG *b, const BN_ULONG *n, BN_ULONG n0, int num, int k)
{
    Acc x, y;
    if (k < num) {
        dot2(x, a, b + k, y, m, n + k, k);
        mac(x, a[k], b[0]);
    } else {
        int lo = k - num + 1;
        dot2(x, a + lo, b + num - 1, y, m + lo, n + num - 1, num - lo);
    }
    column_close(acc, x, y, m, t, n, n0, num, k);
}

// One column of the square: the cross products a[i]*a[k-i] (doubled), the
// diagonal square for even k and the reduction products m[i]*n[k-i]; below
// num the column fixes m[k], above it gives result word k - num.
BN_KERN_INLINE void sqr_column(Acc &acc, BN_ULONG *m, BN_ULONG *t, const BN_ULONG *a,
                               const BN_ULONG *n, BN_ULONG n0, int num, int k)
{
    int lo = k < num ? 0 : k - num + 1;
    int cross = (k + 1) / 2 - lo;        /* i in [lo, k - i) */
    int reds = (k < num ? k : num) - lo; /* i in [lo, min(k, num)) */
    Acc x, y;
    dot2(x, a + lo, a + k - lo, y, m + lo, n + k - lo, cross);
    dot(y, m + lo + cross, n + k - lo - cross, reds - cross);
    /* double the cross products */
    x.hi = (x.hi << 1) | (BN_ULONG)(x.lo >> 127);
    x.lo <<= 1;
    if ((k & 1) == 0)
        mac(x, a[k / 2], a[k / 2]);
    column_close(acc, x, y, m, t, n, n0, num, k);
}

BN_KERN_INLINE void columns_finish(BN_ULONG *r, Acc &acc, BN_ULONG *m, BN_ULONG *t,
                                   const BN_ULONG *n, int num)
{
    t[num - 1] = acc_low(acc);
    final_subtract(r, t, (BN_ULONG)(acc.lo >> 64), n, num);
    wipe_words(m, num);
    wipe_words(t, num);
}

// The product for any word count.
BN_KERN_INLINE void mul_columns_body(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b,
                                     const BN_ULONG *n, BN_ULONG n0, int num)
{
    BN_ULONG m[kMaxWords], t[kMaxWords];
    Acc acc;
    for (int k = 0; k < 2 * num - 1; k++)
        mul_column(acc, m, t, a, b, n, n0, num, k);
    columns_finish(r, acc, m, t, n, num);
}

// The square for any word count.
BN_KERN_INLINE void sqr_columns_body(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *n, BN_ULONG n0,
                                     int num)
{
    BN_ULONG m[kMaxWords], t[kMaxWords];
    Acc acc;
    for (int k = 0; k < 2 * num - 1; k++)
        sqr_column(acc, m, t, a, n, n0, num, k);
    columns_finish(r, acc, m, t, n, num);
}

// The square for a word count known when compiling: every column's loop
// bounds are constants.
template <int N, int... K>
BN_KERN_INLINE void sqr_columns_fixed(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *n,
                                      BN_ULONG n0, std::integer_sequence<int, K...>)
{
    BN_ULONG m[N], t[N];
    Acc acc;
    (sqr_column(acc, m, t, a, n, n0, N, K), ...);
    columns_finish(r, acc, m, t, n, N);
}

// The product for a word count known when compiling.
template <int N, int... K>
BN_KERN_INLINE void mul_columns_fixed(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b,
                                      const BN_ULONG *n, BN_ULONG n0,
                                      std::integer_sequence<int, K...>)
{
    BN_ULONG m[N], t[N];
    Acc acc;
    (mul_column(acc, m, t, a, b, n, n0, N, K), ...);
    columns_finish(r, acc, m, t, n, N);
}

#if defined(BN_ADX_ASM)

// Calls rows(std::integral_constant<int, NB>) for the word counts 8 * NB
// served by the unrolled rows (the RSA and Diffie-Hellman sizes, 2048 to
// 4096 bits; 16 and 24 words have the kernels of bn_rows.h),
// rows(std::integral_constant<int, 0>) for the looped ones.
template <typename Rows> BN_KERN_INLINE void adx_rows_for(int num, Rows rows)
{
    switch (num) {
    case 32:
        return rows(std::integral_constant<int, 4>());
    case 48:
        return rows(std::integral_constant<int, 6>());
    case 64:
        return rows(std::integral_constant<int, 8>());
    default:
        return rows(std::integral_constant<int, 0>());
    }
}

// final_subtract with the subtraction on one SBB chain in assembly.
BN_KERN_INLINE void final_subtract_adx(BN_ULONG *r, const BN_ULONG *t, BN_ULONG hi,
                                       const BN_ULONG *n, int num)
{
    keep_unless_borrow(r, t, hi, bn_adx::sub_words(r, t, n, num), num);
}

#if defined(BN_ROWS_ASM)
// The row kernels of bn_rows.h, each in its own function; the final
// subtraction is formed inside them and only selected here.
template <int N>
BN_MONT_MULX_TARGET __attribute__((noinline)) void mul_rows_adx(BN_ULONG *r, const BN_ULONG *a,
                                                                const BN_ULONG *b,
                                                                const BN_ULONG *n, BN_ULONG n0)
{
    BN_ULONG s[2 * N];
    BN_ULONG top, borrow;
    if constexpr (N == 16)
        top = bn_rows::mont_mul16(r, &borrow, s, a, b, n, n0);
    else
        top = bn_rows::mont_mul24(r, &borrow, s, a, b, n, n0);
    keep_unless_borrow(r, s + N, top, borrow, N);
    wipe_words(s, 2 * N);
}

template <int N>
BN_MONT_MULX_TARGET __attribute__((noinline)) void sqr_rows_adx(BN_ULONG *r, const BN_ULONG *a,
                                                                const BN_ULONG *n, BN_ULONG n0)
{
    BN_ULONG s[2 * N];
    BN_ULONG top, borrow;
    if constexpr (N == 16)
        top = bn_rows::mont_sqr16(r, &borrow, s, a, n, n0);
    else
        top = bn_rows::mont_sqr24(r, &borrow, s, a, n, n0);
    keep_unless_borrow(r, s + N, top, borrow, N);
    wipe_words(s, 2 * N);
}
#endif

// The MULX/ADX product: at 16 and 24 words the rows of bn_rows.h;
// otherwise for each word of b, the row a * b[i] and then the reduction
// row m * N (m fixing word i), both added at word i of a scratch of
// 2 * num words, so the reduction follows the product row by row and
// nothing is shifted.
BN_MONT_MULX_TARGET void mul_adx(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b,
                                 const BN_ULONG *n, BN_ULONG n0, int num)
{
#if defined(BN_ROWS_ASM)
    if (num == 16)
        return mul_rows_adx<16>(r, a, b, n, n0);
    if (num == 24)
        return mul_rows_adx<24>(r, a, b, n, n0);
#endif
    BN_ULONG t[2 * kMaxWords];
    for (int j = 0; j < num; j++)
        t[j] = 0;
    BN_ULONG top = 0;
    adx_rows_for(num, [&](auto nb) __attribute__((always_inline)) {
        if constexpr (nb() == 0)
            top = bn_adx::mont_rows(t, a, b, n, n0, num);
        else
            top = bn_adx::mont_rows_fixed<nb()>(t, a, b, n, n0);
    });
    final_subtract_adx(r, t + num, top, n, num);
    wipe_words(t, 2 * num);
}

// The MULX/ADX square: at 16 and 24 words the straight-line rows of
// bn_rows.h; otherwise each cross product a[i] * a[j] (i < j) once, in
// rows; the rows doubled and joined with the word squares in one carry
// chain; then the reduction rows m * N over the low half.
BN_MONT_MULX_TARGET void sqr_adx(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *n, BN_ULONG n0,
                                 int num)
{
#if defined(BN_ROWS_ASM)
    if (num == 16)
        return sqr_rows_adx<16>(r, a, n, n0);
    if (num == 24)
        return sqr_rows_adx<24>(r, a, n, n0);
#endif
    BN_ULONG t[2 * kMaxWords];
    for (int j = 0; j <= num; j++)
        t[j] = 0;
    t[2 * num - 1] = 0;
    bn_adx::cross_rows(t, a, num);
    double_add_squares(t, t, a, num);
    BN_ULONG top = 0;
    adx_rows_for(num, [&](auto nb) __attribute__((always_inline)) {
        if constexpr (nb() == 0)
            top = bn_adx::redc_rows(t, n, n0, num);
        else
            top = bn_adx::redc_rows_fixed<nb()>(t, n, n0);
    });
    final_subtract_adx(r, t + num, top, n, num);
    wipe_words(t, 2 * num);
}

#endif

#if defined(BN_COLS_ASM) && defined(BN_ADX_ASM)
#define BN_MONT_BMI2_TARGET __attribute__((target("bmi,bmi2")))

// The column squares of bn_cols.h (MULX and ADC, no ADX), each in its own
// function: the squares at 16 and 24 words where the processor has BMI2
// but not ADX.
template <int N>
BN_MONT_BMI2_TARGET __attribute__((noinline)) void sqr_cols_bmi2(BN_ULONG *r, const BN_ULONG *a,
                                                                 const BN_ULONG *n, BN_ULONG n0)
{
    BN_ULONG s[2 * N];
    BN_ULONG top;
    if constexpr (N == 16)
        top = bn_cols::mont_sqr16(s, a, n, n0);
    else
        top = bn_cols::mont_sqr24(s, a, n, n0);
    final_subtract_adx(r, s + N, top, n, N);
    wipe_words(s, 2 * N);
}

bool cols_sqr_for(int num)
{
    return (num == 16 || num == 24) && tsrn_cap_bmi2() && !tsrn_cap_adx();
}
#endif

// The 16 pair masks of a table index: lane k of mask j is all ones when
// 2j + k is the index.
BN_KERN_INLINE void index_masks(__m128i masks[16], int index)
{
    for (int j = 0; j < 16; j++) {
        BN_ULONG m0 = tsrn_bnct::mask_eq((BN_ULONG)(2 * j), (BN_ULONG)index);
        BN_ULONG m1 = tsrn_bnct::mask_eq((BN_ULONG)(2 * j + 1), (BN_ULONG)index);
        masks[j] = _mm_set_epi64x((long long)m1, (long long)m0);
    }
}

// Word i of the selected entry: all 256 bytes of row i, masked and folded.
BN_KERN_INLINE BN_ULONG gather_row(const BN_ULONG *row, const __m128i masks[16])
{
    __m128i acc = _mm_setzero_si128();
    for (int j = 0; j < 16; j++) {
        __m128i v = _mm_load_si128((const __m128i *)(row + 2 * j));
        acc = _mm_or_si128(acc, _mm_and_si128(v, masks[j]));
    }
    acc = _mm_or_si128(acc, _mm_unpackhi_epi64(acc, acc));
    return (BN_ULONG)_mm_cvtsi128_si64(acc);
}

BN_KERN_INLINE void gather_body(BN_ULONG *dest, int num, const BN_ULONG *table, int index)
{
    __m128i masks[16];
    index_masks(masks, index);
    for (int i = 0; i < num; i++)
        dest[i] = gather_row(table + 32 * i, masks);
}

#if defined(__x86_64__)
#define BN_GATHER_AVX512_TARGET __attribute__((target("avx2,avx512f")))

// gather_body on 512-bit vectors: four masks of the index (lane l of mask q
// all ones when 8q + l is the index), each row's 32 entries read in four
// loads, masked, and folded to one word.
BN_GATHER_AVX512_TARGET void gather_avx512(BN_ULONG *dest, int num, const BN_ULONG *table,
                                           int index)
{
    const __m512i idx = _mm512_set1_epi64((long long)index);
    const __m512i ones = _mm512_set1_epi64(-1);
    __m512i masks[4];
    for (int q = 0; q < 4; q++) {
        __m512i pos = _mm512_set_epi64(8 * q + 7, 8 * q + 6, 8 * q + 5, 8 * q + 4, 8 * q + 3,
                                       8 * q + 2, 8 * q + 1, 8 * q);
        /* a vector compare into a mask register, expanded to lanes */
        masks[q] = _mm512_maskz_mov_epi64(_mm512_cmpeq_epi64_mask(pos, idx), ones);
    }
    for (int i = 0; i < num; i++) {
        const BN_ULONG *row = table + 32 * i;
        __m512i acc = _mm512_and_si512(_mm512_loadu_si512(row), masks[0]);
        /* (entries & mask) | acc */
        acc = _mm512_ternarylogic_epi64(_mm512_loadu_si512(row + 8), masks[1], acc, 0xEA);
        acc = _mm512_ternarylogic_epi64(_mm512_loadu_si512(row + 16), masks[2], acc, 0xEA);
        acc = _mm512_ternarylogic_epi64(_mm512_loadu_si512(row + 24), masks[3], acc, 0xEA);
        /* the masked forms of the extracts: their unmasked forms leave a
         * deliberately undefined operand that GCC 12 warns about */
        __m256i h = _mm256_or_si256(_mm512_maskz_extracti64x4_epi64(0xF, acc, 0),
                                    _mm512_maskz_extracti64x4_epi64(0xF, acc, 1));
        __m128i x = _mm_or_si128(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
        x = _mm_or_si128(x, _mm_unpackhi_epi64(x, x));
        dest[i] = (BN_ULONG)_mm_cvtsi128_si64(x);
    }
}
#endif

// The table read: on 512-bit vectors where the processor has them.
BN_KERN_INLINE void gather_entry(BN_ULONG *dest, int num, const BN_ULONG *table, int index)
{
#if defined(__x86_64__)
    if (tsrn_cap_avx512f()) {
        gather_avx512(dest, num, table, index);
        return;
    }
#endif
    gather_body(dest, num, table, index);
}

// ---- the two instantiations of each body ----

void mul_serial(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, const BN_ULONG *n, BN_ULONG n0,
                int num)
{
    mul_serial_body(r, a, b, n, n0, num);
}

template <int N>
void mul_fixed(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, const BN_ULONG *n, BN_ULONG n0)
{
    mul_columns_fixed<N>(r, a, b, n, n0, std::make_integer_sequence<int, 2 * N - 1>());
}

template <int N>
BN_MONT_MULX_TARGET void mul_fixed_mulx(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b,
                                        const BN_ULONG *n, BN_ULONG n0)
{
    mul_columns_fixed<N>(r, a, b, n, n0, std::make_integer_sequence<int, 2 * N - 1>());
}

template <int N> void sqr_fixed(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *n, BN_ULONG n0)
{
    sqr_columns_fixed<N>(r, a, n, n0, std::make_integer_sequence<int, 2 * N - 1>());
}

template <int N>
BN_MONT_MULX_TARGET void sqr_fixed_mulx(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *n,
                                        BN_ULONG n0)
{
    sqr_columns_fixed<N>(r, a, n, n0, std::make_integer_sequence<int, 2 * N - 1>());
}

// Fixed forms for the RSA-CRT half sizes up to 1536 bits (larger ones
// outgrow the instruction cache), the column loops otherwise.
void mul_columns(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, const BN_ULONG *n, BN_ULONG n0,
                 int num)
{
    switch (num) {
    case 8:
        return mul_fixed<8>(r, a, b, n, n0);
    case 16:
        return mul_fixed<16>(r, a, b, n, n0);
    case 24:
        return mul_fixed<24>(r, a, b, n, n0);
    default:
        return mul_columns_body(r, a, b, n, n0, num);
    }
}

BN_MONT_MULX_TARGET void mul_columns_mulx(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b,
                                          const BN_ULONG *n, BN_ULONG n0, int num)
{
    switch (num) {
    case 8:
        return mul_fixed_mulx<8>(r, a, b, n, n0);
    case 16:
        return mul_fixed_mulx<16>(r, a, b, n, n0);
    case 24:
        return mul_fixed_mulx<24>(r, a, b, n, n0);
    default:
        return mul_columns_body(r, a, b, n, n0, num);
    }
}

void sqr_columns(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *n, BN_ULONG n0, int num)
{
    switch (num) {
    case 8:
        return sqr_fixed<8>(r, a, n, n0);
    case 16:
        return sqr_fixed<16>(r, a, n, n0);
    case 24:
        return sqr_fixed<24>(r, a, n, n0);
    default:
        return sqr_columns_body(r, a, n, n0, num);
    }
}

BN_MONT_MULX_TARGET void sqr_columns_mulx(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *n,
                                          BN_ULONG n0, int num)
{
    switch (num) {
    case 8:
        return sqr_fixed_mulx<8>(r, a, n, n0);
    case 16:
        return sqr_fixed_mulx<16>(r, a, n, n0);
    case 24:
        return sqr_fixed_mulx<24>(r, a, n, n0);
    default:
        return sqr_columns_body(r, a, n, n0, num);
    }
}

// Product with a table entry, gathered with masks into a scratch that is
// wiped afterwards.
template <void (*Mul)(BN_ULONG *, const BN_ULONG *, const BN_ULONG *, const BN_ULONG *, BN_ULONG,
                      int)>
BN_KERN_INLINE void gathered_product(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *table,
                                     const BN_ULONG *n, BN_ULONG n0, int num, int power)
{
    BN_ULONG b[kMaxWords];
    b[0] = 0; /* num >= 1 words are gathered; this tells the compiler so */
    gather_entry(b, num, table, power);
    Mul(r, a, b, n, n0, num);
    wipe_words(b, num);
}

void mul_gather(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *table, const BN_ULONG *n,
                BN_ULONG n0, int num, int power)
{
    gathered_product<mul_columns>(r, a, table, n, n0, num, power);
}

BN_MONT_MULX_TARGET void mul_gather_mulx(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *table,
                                         const BN_ULONG *n, BN_ULONG n0, int num, int power)
{
    gathered_product<mul_columns_mulx>(r, a, table, n, n0, num, power);
}

void power5(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *table, const BN_ULONG *n, BN_ULONG n0,
            int num, int power)
{
    sqr_columns(r, a, n, n0, num);
    for (int i = 0; i < 4; i++)
        sqr_columns(r, r, n, n0, num);
    mul_gather(r, r, table, n, n0, num, power);
}

BN_MONT_MULX_TARGET void power5_mulx(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *table,
                                     const BN_ULONG *n, BN_ULONG n0, int num, int power)
{
    sqr_columns_mulx(r, a, n, n0, num);
    for (int i = 0; i < 4; i++)
        sqr_columns_mulx(r, r, n, n0, num);
    mul_gather_mulx(r, r, table, n, n0, num, power);
}

bool gather_mulx_usable()
{
    return tsrn_cap_bmi1() && tsrn_cap_bmi2() && tsrn_cap_adx();
}

#if defined(BN_ADX_ASM)
// Word counts served by the MULX/ADX kernels: up to 64, except 8 words,
// where the unrolled column forms are faster. The squares and products at
// 16 and 24 words run the rows of bn_rows.h (on an AMD EPYC without
// AVX-512: squares 0.75 to 0.8x the time of the straight-line columns of
// bn_cols.h, products 0.87 to 0.9x the time of the interleaved rows).
// From 32 words on the squares stay on the looped rows: the straight-line
// columns outgrow the instruction cache (36 KB of code at 32 words), and
// on the same processor they took 1.0 to 1.2x the rows' time at 32 words
// and 1.2 to 1.3x at 48 and 64.
constexpr int kAdxMaxWords = 64;

bool adx_mul_for(int num)
{
    return num <= kAdxMaxWords && num != 8 && tsrn_bn_mulx_usable();
}

bool adx_sqr_for(int num)
{
    return adx_mul_for(num);
}

// Five squarings with Sqr, then the product with the gathered entry on
// the rows.
template <void (*Sqr)(BN_ULONG *, const BN_ULONG *, const BN_ULONG *, BN_ULONG, int)>
BN_MONT_MULX_TARGET void power5_adx(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *table,
                                    const BN_ULONG *n, BN_ULONG n0, int num, int power)
{
    Sqr(r, a, n, n0, num);
    for (int i = 0; i < 4; i++)
        Sqr(r, r, n, n0, num);
    gathered_product<mul_adx>(r, r, table, n, n0, num, power);
}
#endif

}  // namespace

extern "C" {

int bn_mont_mul_words(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, const BN_ULONG *n,
                      const BN_ULONG *n_prime, int num)
{
#if defined(BN_ADX_ASM)
    if (a == b && adx_sqr_for(num)) {
        sqr_adx(r, a, n, *n_prime, num);
        return 1;
    }
    if (a != b && adx_mul_for(num)) {
        mul_adx(r, a, b, n, *n_prime, num);
        return 1;
    }
#endif
    if (num % 4 != 0 || num < 8) {
        mul_serial(r, a, b, n, *n_prime, num);
    } else if (a == b && num % 8 == 0) {
#if defined(BN_COLS_ASM) && defined(BN_ADX_ASM)
        if (cols_sqr_for(num)) {
            if (num == 16)
                sqr_cols_bmi2<16>(r, a, n, *n_prime);
            else
                sqr_cols_bmi2<24>(r, a, n, *n_prime);
            return 1;
        }
#endif
        if (tsrn_bn_mulx_usable())
            sqr_columns_mulx(r, a, n, *n_prime, num);
        else
            sqr_columns(r, a, n, *n_prime, num);
    } else if (tsrn_bn_mulx_usable()) {
        mul_columns_mulx(r, a, b, n, *n_prime, num);
    } else {
        mul_columns(r, a, b, n, *n_prime, num);
    }
    return 1;
}

int bn_mont_mul_gather5(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *table, const BN_ULONG *n,
                        const BN_ULONG *n_prime, int num, int power)
{
#if defined(BN_ADX_ASM)
    if (adx_mul_for(num)) {
        gathered_product<mul_adx>(r, a, table, n, *n_prime, num, power);
        return 1;
    }
#endif
    if (num % 8 != 0) {
        gathered_product<mul_serial>(r, a, table, n, *n_prime, num, power);
    } else if (gather_mulx_usable()) {
        mul_gather_mulx(r, a, table, n, *n_prime, num, power);
    } else {
        mul_gather(r, a, table, n, *n_prime, num, power);
    }
    return 1;
}

int bn_mont_power5(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *table, const BN_ULONG *n,
                   const BN_ULONG *n_prime, int num, int power)
{
#if defined(BN_ADX_ASM)
    if (adx_sqr_for(num)) {
        power5_adx<sqr_adx>(r, a, table, n, *n_prime, num, power);
        return 1;
    }
    if (adx_mul_for(num) && gather_mulx_usable()) {
        power5_adx<sqr_columns_mulx>(r, a, table, n, *n_prime, num, power);
        return 1;
    }
#endif
    if (gather_mulx_usable())
        power5_mulx(r, a, table, n, *n_prime, num, power);
    else
        power5(r, a, table, n, *n_prime, num, power);
    return 1;
}

void bn_table_scatter5(const BN_ULONG *source, int num, BN_ULONG *table, int index)
{
    for (int i = 0; i < num; i++)
        table[32 * i + index] = source[i];
}

void bn_table_gather5(BN_ULONG *dest, int num, const BN_ULONG *table, int index)
{
    gather_entry(dest, num, table, index);
}

int bn_table_get_bits5(const BN_ULONG *words, int offset)
{
    const unsigned char *bytes = (const unsigned char *)words;
    int q = offset / 16, s = offset % 16;
    int at = 2 * q;
    if (s > 11) {
        at += 1;
        s -= 8;
    }
    unsigned int v = (unsigned int)bytes[at] | ((unsigned int)bytes[at + 1] << 8);
    return (int)((v >> s) & 31);
}

}  // extern "C"
