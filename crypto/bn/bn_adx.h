// The MULX/ADCX/ADOX row of the Montgomery kernels, in inline assembly:
// the compiler does not keep the two carry chains (CF and OF) apart when
// given the intrinsics, so the row is written out.
//
// Each row adds q[0..n-1] * w into t[0..n-1] and carries one word out
// (t + q*w < 2^(64(n+1))). Per word: one MULX, the low half joined with
// t[j] on the CF chain and the previous high half on the OF chain. Blocks
// of eight words, then single words; the loop counters run on LEA and
// JRCXZ, which leave both flags alone. For word counts that are multiples
// of eight and known when compiling, the rows are unrolled by the
// assembler instead (no counter, no branch inside a row). The instruction
// sequence depends only on n.
//
// Only for callers compiled with (or checked for) BMI2 and ADX.
#pragma once

#include "crypto/bn.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define BN_ADX_ASM 1

namespace bn_adx {

// One row: t[0..n-1] += q[0..n-1] * rdx, with %[p] at t and %[q] at the
// operand; leaves %[p] and %[q] past the row and the carried-out word in
// %[h]. Expects the count of 8-word blocks in RCX and the remaining words
// (0-7) in REST; uses labels L0..L4 (JRCXZ reaches 127 bytes, so the
// entry test jumps through L4).
// Eight words of a row: t[0..7] += q[0..7] * rdx on the two carry chains,
// the high word of the last product left in %[h]; then %[p] and %[q] step
// past the block.
#define BN_ADX_BLOCK8                                                                            \
    "mulx (%[q]), %[lo], %[hi]\n\t"                                                              \
    "adcx (%[p]), %[lo]\n\t"                                                                     \
    "adox %[h], %[lo]\n\t"                                                                       \
    "movq %[lo], (%[p])\n\t"                                                                     \
    "mulx 8(%[q]), %[lo], %[h]\n\t"                                                              \
    "adcx 8(%[p]), %[lo]\n\t"                                                                    \
    "adox %[hi], %[lo]\n\t"                                                                      \
    "movq %[lo], 8(%[p])\n\t"                                                                    \
    "mulx 16(%[q]), %[lo], %[hi]\n\t"                                                            \
    "adcx 16(%[p]), %[lo]\n\t"                                                                   \
    "adox %[h], %[lo]\n\t"                                                                       \
    "movq %[lo], 16(%[p])\n\t"                                                                   \
    "mulx 24(%[q]), %[lo], %[h]\n\t"                                                             \
    "adcx 24(%[p]), %[lo]\n\t"                                                                   \
    "adox %[hi], %[lo]\n\t"                                                                      \
    "movq %[lo], 24(%[p])\n\t"                                                                   \
    "mulx 32(%[q]), %[lo], %[hi]\n\t"                                                            \
    "adcx 32(%[p]), %[lo]\n\t"                                                                   \
    "adox %[h], %[lo]\n\t"                                                                       \
    "movq %[lo], 32(%[p])\n\t"                                                                   \
    "mulx 40(%[q]), %[lo], %[h]\n\t"                                                             \
    "adcx 40(%[p]), %[lo]\n\t"                                                                   \
    "adox %[hi], %[lo]\n\t"                                                                      \
    "movq %[lo], 40(%[p])\n\t"                                                                   \
    "mulx 48(%[q]), %[lo], %[hi]\n\t"                                                            \
    "adcx 48(%[p]), %[lo]\n\t"                                                                   \
    "adox %[h], %[lo]\n\t"                                                                       \
    "movq %[lo], 48(%[p])\n\t"                                                                   \
    "mulx 56(%[q]), %[lo], %[h]\n\t"                                                             \
    "adcx 56(%[p]), %[lo]\n\t"                                                                   \
    "adox %[hi], %[lo]\n\t"                                                                      \
    "movq %[lo], 56(%[p])\n\t"                                                                   \
    "leaq 64(%[q]), %[q]\n\t"                                                                    \
    "leaq 64(%[p]), %[p]\n\t"

// The two pending carries join the row's top word.
#define BN_ADX_ROW_END                                                                           \
    "movl $0, %k[lo]\n\t"                                                                        \
    "adcx %[lo], %[h]\n\t"                                                                       \
    "adox %[lo], %[h]\n\t"

// One row: t[0..n-1] += q[0..n-1] * rdx, with %[p] at t and %[q] at the
// operand; leaves %[p] and %[q] past the row and the carried-out word in
// %[h]. Expects the count of 8-word blocks in RCX and the remaining words
// (0-7) in REST; uses labels L0..L4 (JRCXZ reaches 127 bytes, so the
// entry test jumps through L4).
#define BN_ADX_ROW(L, REST)                                                                      \
    "xorl %k[h], %k[h]\n" /* h = 0, CF = OF = 0 */                                               \
    "jrcxz " L "4f\n\t"                                                                          \
    "jmp " L "0f\n" L "4:\n\t"                                                                   \
    "jmp " L "1f\n" L "0:\n\t" BN_ADX_BLOCK8                                                     \
    "leaq -1(%%rcx), %%rcx\n\t"                                                                  \
    "jrcxz " L "1f\n\t"                                                                          \
    "jmp " L "0b\n" L "1:\n\t"                                                                   \
    "movq " REST ", %%rcx\n" L "2:\n\t"                                                          \
    "jrcxz " L "3f\n\t"                                                                          \
    "mulx (%[q]), %[lo], %[hi]\n\t"                                                              \
    "adcx (%[p]), %[lo]\n\t"                                                                     \
    "adox %[h], %[lo]\n\t"                                                                       \
    "movq %[lo], (%[p])\n\t"                                                                     \
    "movq %[hi], %[h]\n\t"                                                                       \
    "leaq 8(%[q]), %[q]\n\t"                                                                     \
    "leaq 8(%[p]), %[p]\n\t"                                                                     \
    "leaq -1(%%rcx), %%rcx\n\t"                                                                  \
    "jmp " L "2b\n" L "3:\n\t" BN_ADX_ROW_END

// The same row for n = 8 * %[nb] words known when compiling: the blocks
// are repeated by the assembler, with no counter and no branch.
#define BN_ADX_ROW_FIXED                                                                         \
    "xorl %k[h], %k[h]\n\t" /* h = 0, CF = OF = 0 */                                             \
    ".rept %c[nb]\n\t" BN_ADX_BLOCK8 ".endr\n\t" BN_ADX_ROW_END

// Closes reduction row i: the row's carried-out word, the bit above the
// previous rows and t[i + n] (at %[p]) summed into t[i + n], the new bit
// in %[top]; then steps %[t] to word i + 1 and counts the rows down.
#define BN_ADX_CLOSE                                                                             \
    "xorl %k[c], %k[c]\n\t"                                                                      \
    "addq %[top], %[h]\n\t"                                                                      \
    "adcq $0, %[c]\n\t"                                                                          \
    "addq (%[p]), %[h]\n\t"                                                                      \
    "adcq $0, %[c]\n\t"                                                                          \
    "movq %[h], (%[p])\n\t"                                                                      \
    "movq %[c], %[top]\n\t"                                                                      \
    "leaq 8(%[t]), %[t]\n\t"                                                                     \
    "decl %[count]\n\t"

// Reduction row i: m = t[i] * n0 (%[t] at word i), t[i..i+n-1] += N * m,
// closed as above.
#define BN_ADX_REDC_ROW                                                                          \
    "movq (%[t]), %%rdx\n\t"                                                                      \
    "imulq %[n0], %%rdx\n\t"                                                                      \
    "movq %[t], %[p]\n\t"                                                                         \
    "movq %[np], %[q]\n\t"                                                                        \
    "movq %[blocks], %%rcx\n\t" BN_ADX_ROW("2", "%[rest]") BN_ADX_CLOSE

// Reduction row i for n = 8 * %[nb] words.
#define BN_ADX_REDC_ROW_FIXED                                                                    \
    "movq (%[t]), %%rdx\n\t"                                                                      \
    "imulq %[n0], %%rdx\n\t"                                                                      \
    "movq %[t], %[p]\n\t"                                                                         \
    "movq %[np], %[q]\n\t" BN_ADX_ROW_FIXED BN_ADX_CLOSE

// Montgomery product rows: for i = 0..n-1, t[i..i+n-1] += a * b[i], the
// carried word into t[i+n]; then m = t[i] * n0 and t[i..i+n-1] += N * m,
// its carry joined with t[i+n] and the bit above. t[0..n-1] must be zero;
// t has 2n words. Returns the bit above t[2n-1].
static inline __attribute__((always_inline)) BN_ULONG mont_rows(BN_ULONG *t, const BN_ULONG *a,
                                                                const BN_ULONG *b,
                                                                const BN_ULONG *np, BN_ULONG n0,
                                                                int n)
{
    unsigned long blocks = (unsigned long)n >> 3, rest = (unsigned long)n & 7;
    int count = n;
    BN_ULONG top = 0, p, q, lo, hi, h, c, rcx, rdx;
    __asm__ volatile("90:\n\t"
                     "movq (%[b]), %%rdx\n\t"
                     "leaq 8(%[b]), %[b]\n\t"
                     "movq %[t], %[p]\n\t"
                     "movq %[a], %[q]\n\t"
                     "movq %[blocks], %%rcx\n\t" BN_ADX_ROW("1", "%[rest]")
                     "movq %[h], (%[p])\n\t"
                     BN_ADX_REDC_ROW "jnz 90b\n\t"
                     : [t] "+&r"(t), [b] "+&r"(b), [top] "+&r"(top), [count] "+m"(count),
                       [p] "=&r"(p), [q] "=&r"(q), [lo] "=&r"(lo), [hi] "=&r"(hi), [h] "=&r"(h),
                       [c] "=&r"(c), "=&c"(rcx), "=&d"(rdx)
                     : [a] "m"(a), [np] "m"(np), [n0] "m"(n0), [blocks] "m"(blocks),
                       [rest] "m"(rest)
                     : "cc", "memory");
    return top;
}

// Montgomery reduction rows over t[0..2n-1]: for i = 0..n-1, m = t[i] * n0
// and t[i..i+n-1] += N * m, the carry joined with t[i+n] and the bit
// above. Returns the bit above t[2n-1].
static inline __attribute__((always_inline)) BN_ULONG redc_rows(BN_ULONG *t, const BN_ULONG *np,
                                                                BN_ULONG n0, int n)
{
    unsigned long blocks = (unsigned long)n >> 3, rest = (unsigned long)n & 7;
    int count = n;
    BN_ULONG top = 0, p, q, lo, hi, h, c, rcx, rdx;
    __asm__ volatile("90:\n\t"
                     BN_ADX_REDC_ROW "jnz 90b\n\t"
                     : [t] "+&r"(t), [top] "+&r"(top), [count] "+m"(count), [p] "=&r"(p),
                       [q] "=&r"(q), [lo] "=&r"(lo), [hi] "=&r"(hi), [h] "=&r"(h), [c] "=&r"(c),
                       "=&c"(rcx), "=&d"(rdx)
                     : [np] "m"(np), [n0] "m"(n0), [blocks] "m"(blocks), [rest] "m"(rest)
                     : "cc", "memory");
    return top;
}

// mont_rows for n = 8 * NB words known when compiling (rows unrolled).
template <int NB>
static inline __attribute__((always_inline)) BN_ULONG mont_rows_fixed(BN_ULONG *t,
                                                                      const BN_ULONG *a,
                                                                      const BN_ULONG *b,
                                                                      const BN_ULONG *np,
                                                                      BN_ULONG n0)
{
    int count = 8 * NB;
    BN_ULONG top = 0, p, q, lo, hi, h, c, rdx;
    __asm__ volatile("90:\n\t"
                     "movq (%[b]), %%rdx\n\t"
                     "leaq 8(%[b]), %[b]\n\t"
                     "movq %[t], %[p]\n\t"
                     "movq %[a], %[q]\n\t" BN_ADX_ROW_FIXED
                     "movq %[h], (%[p])\n\t"
                     BN_ADX_REDC_ROW_FIXED "jnz 90b\n\t"
                     : [t] "+&r"(t), [b] "+&r"(b), [top] "+&r"(top), [count] "+m"(count),
                       [p] "=&r"(p), [q] "=&r"(q), [lo] "=&r"(lo), [hi] "=&r"(hi), [h] "=&r"(h),
                       [c] "=&r"(c), "=&d"(rdx)
                     : [a] "m"(a), [np] "m"(np), [n0] "m"(n0), [nb] "i"(NB)
                     : "cc", "memory");
    return top;
}

// redc_rows for n = 8 * NB words known when compiling.
template <int NB>
static inline __attribute__((always_inline)) BN_ULONG redc_rows_fixed(BN_ULONG *t,
                                                                      const BN_ULONG *np,
                                                                      BN_ULONG n0)
{
    int count = 8 * NB;
    BN_ULONG top = 0, p, q, lo, hi, h, c, rdx;
    __asm__ volatile("90:\n\t"
                     BN_ADX_REDC_ROW_FIXED "jnz 90b\n\t"
                     : [t] "+&r"(t), [top] "+&r"(top), [count] "+m"(count), [p] "=&r"(p),
                       [q] "=&r"(q), [lo] "=&r"(lo), [hi] "=&r"(hi), [h] "=&r"(h), [c] "=&r"(c),
                       "=&d"(rdx)
                     : [np] "m"(np), [n0] "m"(n0), [nb] "i"(NB)
                     : "cc", "memory");
    return top;
}

// The cross products of a square: for i = 0..n-2, t[2i+1..i+n-1] +=
// a[i+1..n-1] * a[i], the carried word into t[i+n]. t[0..n] must be zero;
// t[0] and t[2n-1] are left alone.
static inline __attribute__((always_inline)) void cross_rows(BN_ULONG *t, const BN_ULONG *a, int n)
{
    if (n < 2)
        return;
    unsigned long len = (unsigned long)n - 1, rest;
    BN_ULONG *row = t + 1;
    BN_ULONG p, q, lo, hi, h, rcx, rdx;
    __asm__ volatile("90:\n\t"
                     "movq (%[a]), %%rdx\n\t"
                     "leaq 8(%[a]), %[a]\n\t"
                     "movq %[row], %[p]\n\t"
                     "movq %[a], %[q]\n\t"
                     "movq %[len], %%rcx\n\t"
                     "movq %[len], %[rest]\n\t"
                     "shrq $3, %%rcx\n\t"
                     "andq $7, %[rest]\n\t" BN_ADX_ROW("3", "%[rest]")
                     "movq %[h], (%[p])\n\t"
                     "leaq 16(%[row]), %[row]\n\t"
                     "decq %[len]\n\t"
                     "jnz 90b\n\t"
                     : [row] "+&r"(row), [a] "+&r"(a), [len] "+&r"(len), [rest] "=&r"(rest),
                       [p] "=&r"(p), [q] "=&r"(q), [lo] "=&r"(lo), [hi] "=&r"(hi), [h] "=&r"(h),
                       "=&c"(rcx), "=&d"(rdx)
                     :
                     : "cc", "memory");
}

// r[0..n-1] = t - N on one SBB chain (four words a step, then single
// words; DEC and JRCXZ leave CF alone); returns the borrow out. n >= 1.
static inline __attribute__((always_inline)) BN_ULONG sub_words(BN_ULONG *r, const BN_ULONG *t,
                                                                const BN_ULONG *np, int n)
{
    unsigned long blocks = (unsigned long)n >> 2, rest = (unsigned long)n & 3, i, x, rcx;
    BN_ULONG borrow;
    __asm__ volatile("movq %[blocks], %%rcx\n\t"
                     "xorl %k[i], %k[i]\n\t" /* CF = 0 */
                     "jrcxz 2f\n"
                     "1:\n\t"
                     "movq (%[t],%[i],8), %[x]\n\t"
                     "sbbq (%[n],%[i],8), %[x]\n\t"
                     "movq %[x], (%[r],%[i],8)\n\t"
                     "movq 8(%[t],%[i],8), %[x]\n\t"
                     "sbbq 8(%[n],%[i],8), %[x]\n\t"
                     "movq %[x], 8(%[r],%[i],8)\n\t"
                     "movq 16(%[t],%[i],8), %[x]\n\t"
                     "sbbq 16(%[n],%[i],8), %[x]\n\t"
                     "movq %[x], 16(%[r],%[i],8)\n\t"
                     "movq 24(%[t],%[i],8), %[x]\n\t"
                     "sbbq 24(%[n],%[i],8), %[x]\n\t"
                     "movq %[x], 24(%[r],%[i],8)\n\t"
                     "leaq 4(%[i]), %[i]\n\t"
                     "decq %%rcx\n\t"
                     "jnz 1b\n"
                     "2:\n\t"
                     "movq %[rest], %%rcx\n\t"
                     "jrcxz 4f\n"
                     "3:\n\t"
                     "movq (%[t],%[i],8), %[x]\n\t"
                     "sbbq (%[n],%[i],8), %[x]\n\t"
                     "movq %[x], (%[r],%[i],8)\n\t"
                     "leaq 1(%[i]), %[i]\n\t"
                     "decq %%rcx\n\t"
                     "jnz 3b\n"
                     "4:\n\t"
                     "sbbq %[x], %[x]\n\t"
                     : [i] "=&r"(i), [x] "=&r"(x), "=&c"(rcx)
                     : [r] "r"(r), [t] "r"(t), [n] "r"(np), [blocks] "r"(blocks),
                       [rest] "r"(rest)
                     : "cc", "memory");
    borrow = x & 1;
    return borrow;
}

#undef BN_ADX_BLOCK8
#undef BN_ADX_ROW_END
#undef BN_ADX_ROW
#undef BN_ADX_ROW_FIXED
#undef BN_ADX_REDC_ROW_FIXED
#undef BN_ADX_CLOSE
#undef BN_ADX_REDC_ROW

}  // namespace bn_adx

#endif
