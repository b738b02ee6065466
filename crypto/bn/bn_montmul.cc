// Montgomery multiplication kernels on word arrays: the word-serial product,
// the product and squaring paths built on the multiply-add rows of
// bn_kern.h, the 32-entry interleaved power table (scatter, masked gather,
// exponent windows) and the gathered product and five-squarings step of the
// fixed 5-bit-window exponentiation.
//
// Every body exists twice: portable, and compiled for BMI2/ADX (MULX). The
// choice depends only on the word count, on whether both factors are the
// same array and on the capability vector. No branch or memory address
// depends on the values; final reductions select with masks and the
// gathers read every table entry.
#include <string.h>

#include <emmintrin.h>

#include "crypto/bn.h"
#include "internal/bn_ct.h"
#include "internal/cpucap.h"
#include "bn_kern.h"
#include "bn_local.h"

#define BN_MONT_MULX_TARGET __attribute__((target("bmi,bmi2,adx")))

namespace {

using namespace bn_kern;

// Largest word count the kernels serve (the callers stop at 512).
constexpr int kMaxWords = 512;

BN_KERN_INLINE void wipe_words(BN_ULONG *p, int n)
{
    volatile BN_ULONG *v = p;
    for (int i = 0; i < n; i++)
        v[i] = 0;
}

// r = t - N when that does not borrow through the top word `hi`, else t;
// chosen by mask for every word.
BN_KERN_INLINE void final_subtract(BN_ULONG *r, const BN_ULONG *t, BN_ULONG hi, const BN_ULONG *n,
                                   int num)
{
    BN_ULONG d[kMaxWords];
    BN_ULONG borrow = sub_body(d, t, n, num);
    BN_ULONG keep = tsrn::bnct::barrier(hi - borrow); /* all ones when t < N */
    for (int i = 0; i < num; i++)
        r[i] = (t[i] & keep) | (d[i] & ~keep);
    wipe_words(d, num);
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

// t[0..2num-1] (consumed) times R^-1, reduced below N into r.
BN_KERN_INLINE void reduce_body(BN_ULONG *r, BN_ULONG *t, const BN_ULONG *n, BN_ULONG n0, int num)
{
    unsigned char carry = 0;
    for (int i = 0; i < num; i++) {
        BN_ULONG v = mul_add_body(&t[i], n, num, t[i] * n0);
        BN_ULONG s;
        unsigned char c = adc(0, t[i + num], v, &s);
        c += adc(carry, s, 0, &t[i + num]);
        carry = c;
    }
    final_subtract(r, &t[num], carry, n, num);
    wipe_words(t, 2 * num);
}

// t[0..2num-1] = a * b by multiply-add rows.
BN_KERN_INLINE void product_body(BN_ULONG *t, const BN_ULONG *a, const BN_ULONG *b, int num)
{
    t[num] = mul_body(t, a, num, b[0]);
    for (int i = 1; i < num; i++)
        t[num + i] = mul_add_body(&t[i], a, num, b[i]);
}

// t[0..2num-1] = a^2: cross products once, doubled and joined with the word
// squares in one carry chain.
BN_KERN_INLINE void square_body(BN_ULONG *t, const BN_ULONG *a, int num)
{
    t[0] = 0;
    t[num] = mul_body(&t[1], &a[1], num - 1, a[0]);
    for (int i = 1; i < num - 1; i++)
        t[num + i] = mul_add_body(&t[2 * i + 1], &a[i + 1], num - 1 - i, a[i]);
    t[2 * num - 1] = 0;
    unsigned char c = 0;
    BN_ULONG prev = 0;
    for (int i = 0; i < num; i++) {
        dword sq = (dword)a[i] * a[i];
        BN_ULONG lo = t[2 * i], hi = t[2 * i + 1];
        BN_ULONG d0 = (lo << 1) | (prev >> 63);
        BN_ULONG d1 = (hi << 1) | (lo >> 63);
        prev = hi;
        c = adc(c, d0, (BN_ULONG)sq, &t[2 * i]);
        c = adc(c, d1, (BN_ULONG)(sq >> 64), &t[2 * i + 1]);
    }
}

BN_KERN_INLINE void mul_rows_body(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b,
                                  const BN_ULONG *n, BN_ULONG n0, int num)
{
    BN_ULONG t[2 * kMaxWords];
    product_body(t, a, b, num);
    reduce_body(r, t, n, n0, num);
}

BN_KERN_INLINE void sqr_rows_body(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *n,
                                  BN_ULONG n0, int num)
{
    /* keep the scratch off the input's address modulo 4096 */
    alignas(64) BN_ULONG space[2 * kMaxWords + 64];
    uintptr_t delta = ((uintptr_t)space - (uintptr_t)a) & 4095;
    BN_ULONG *t = space;
    if (delta < 256)
        t += 32;
    square_body(t, a, num);
    reduce_body(r, t, n, n0, num);
}

// The 16 pair masks of a table index: lane k of mask j is all ones when
// 2j + k is the index.
BN_KERN_INLINE void index_masks(__m128i masks[16], int index)
{
    for (int j = 0; j < 16; j++) {
        BN_ULONG m0 = tsrn::bnct::mask_eq((BN_ULONG)(2 * j), (BN_ULONG)index);
        BN_ULONG m1 = tsrn::bnct::mask_eq((BN_ULONG)(2 * j + 1), (BN_ULONG)index);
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

BN_KERN_INLINE void mul_gather_body(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *table,
                                    const BN_ULONG *n, BN_ULONG n0, int num, int power)
{
    BN_ULONG b[kMaxWords];
    gather_body(b, num, table, power);
    mul_rows_body(r, a, b, n, n0, num);
    wipe_words(b, num);
}

BN_KERN_INLINE void power5_body(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *table,
                                const BN_ULONG *n, BN_ULONG n0, int num, int power)
{
    sqr_rows_body(r, a, n, n0, num);
    for (int i = 0; i < 4; i++)
        sqr_rows_body(r, r, n, n0, num);
    mul_gather_body(r, r, table, n, n0, num, power);
}

// ---- the two instantiations of each body ----

void mul_serial(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, const BN_ULONG *n,
                BN_ULONG n0, int num)
{
    mul_serial_body(r, a, b, n, n0, num);
}

void mul_gather_serial(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *table, const BN_ULONG *n,
                       BN_ULONG n0, int num, int power)
{
    BN_ULONG b[kMaxWords];
    gather_body(b, num, table, power);
    mul_serial_body(r, a, b, n, n0, num);
    wipe_words(b, num);
}

void mul_rows(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, const BN_ULONG *n, BN_ULONG n0,
              int num)
{
    mul_rows_body(r, a, b, n, n0, num);
}

BN_MONT_MULX_TARGET void mul_rows_mulx(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b,
                                       const BN_ULONG *n, BN_ULONG n0, int num)
{
    mul_rows_body(r, a, b, n, n0, num);
}

void sqr_rows(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *n, BN_ULONG n0, int num)
{
    sqr_rows_body(r, a, n, n0, num);
}

BN_MONT_MULX_TARGET void sqr_rows_mulx(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *n,
                                       BN_ULONG n0, int num)
{
    sqr_rows_body(r, a, n, n0, num);
}

void mul_gather(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *table, const BN_ULONG *n,
                BN_ULONG n0, int num, int power)
{
    mul_gather_body(r, a, table, n, n0, num, power);
}

BN_MONT_MULX_TARGET void mul_gather_mulx(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *table,
                                         const BN_ULONG *n, BN_ULONG n0, int num, int power)
{
    mul_gather_body(r, a, table, n, n0, num, power);
}

void power5(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *table, const BN_ULONG *n,
            BN_ULONG n0, int num, int power)
{
    power5_body(r, a, table, n, n0, num, power);
}

BN_MONT_MULX_TARGET void power5_mulx(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *table,
                                     const BN_ULONG *n, BN_ULONG n0, int num, int power)
{
    power5_body(r, a, table, n, n0, num, power);
}

bool gather_mulx_usable()
{
    return tsrn_cap_bmi1() && tsrn_cap_bmi2() && tsrn_cap_adx();
}

} // namespace

extern "C" {

int bn_mont_mul_words(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, const BN_ULONG *n,
                      const BN_ULONG *n_prime, int num)
{
    if (num % 4 != 0 || num < 8) {
        mul_serial(r, a, b, n, *n_prime, num);
    } else if (a == b && num % 8 == 0) {
        if (tsrn_bn_mulx_usable())
            sqr_rows_mulx(r, a, n, *n_prime, num);
        else
            sqr_rows(r, a, n, *n_prime, num);
    } else if (tsrn_bn_mulx_usable()) {
        mul_rows_mulx(r, a, b, n, *n_prime, num);
    } else {
        mul_rows(r, a, b, n, *n_prime, num);
    }
    return 1;
}

int bn_mont_mul_gather5(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *table, const BN_ULONG *n,
                        const BN_ULONG *n_prime, int num, int power)
{
    if (num % 8 != 0) {
        mul_gather_serial(r, a, table, n, *n_prime, num, power);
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
    gather_body(dest, num, table, index);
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

} // extern "C"
