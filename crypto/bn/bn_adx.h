// The MULX/ADCX/ADOX row of the Montgomery kernels, in inline assembly:
// the compiler does not keep the two carry chains (CF and OF) apart when
// given the intrinsics, so the row is written out.
//
// t[0..n-1] += a[0..n-1] * w, returning the word carried out of t[n-1]
// (t + a*w < 2^(64(n+1)), so it fits). Per word: one MULX, the low half
// joined with t[j] on the CF chain and the previous high half on the OF
// chain. Blocks of four words, then single words; the loop counters run
// on LEA and JRCXZ, which leave both flags alone. The instruction
// sequence depends only on n.
//
// Only for callers compiled with (or checked for) BMI2 and ADX.
#pragma once

#include "crypto/bn.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define BN_ADX_ASM 1

namespace bn_adx {

static inline __attribute__((always_inline)) BN_ULONG addmul_row(BN_ULONG *t, const BN_ULONG *a,
                                                                 long n, BN_ULONG w)
{
    unsigned long blocks = (unsigned long)n >> 2;
    unsigned long rest = (unsigned long)n & 3;
    BN_ULONG lo, hi, h;
    __asm__ volatile(
        "xorl %k[h], %k[h]\n\t" /* h = 0, CF = OF = 0 */
        "1:\n\t"
        "jrcxz 2f\n\t"
        "mulx (%[a]), %[lo], %[hi]\n\t"
        "adcx (%[t]), %[lo]\n\t"
        "adox %[h], %[lo]\n\t"
        "movq %[lo], (%[t])\n\t"
        "mulx 8(%[a]), %[lo], %[h]\n\t"
        "adcx 8(%[t]), %[lo]\n\t"
        "adox %[hi], %[lo]\n\t"
        "movq %[lo], 8(%[t])\n\t"
        "mulx 16(%[a]), %[lo], %[hi]\n\t"
        "adcx 16(%[t]), %[lo]\n\t"
        "adox %[h], %[lo]\n\t"
        "movq %[lo], 16(%[t])\n\t"
        "mulx 24(%[a]), %[lo], %[h]\n\t"
        "adcx 24(%[t]), %[lo]\n\t"
        "adox %[hi], %[lo]\n\t"
        "movq %[lo], 24(%[t])\n\t"
        "leaq 32(%[a]), %[a]\n\t"
        "leaq 32(%[t]), %[t]\n\t"
        "leaq -1(%%rcx), %%rcx\n\t"
        "jmp 1b\n"
        "2:\n\t"
        "movq %[rest], %%rcx\n"
        "3:\n\t"
        "jrcxz 4f\n\t"
        "mulx (%[a]), %[lo], %[hi]\n\t"
        "adcx (%[t]), %[lo]\n\t"
        "adox %[h], %[lo]\n\t"
        "movq %[lo], (%[t])\n\t"
        "movq %[hi], %[h]\n\t"
        "leaq 8(%[a]), %[a]\n\t"
        "leaq 8(%[t]), %[t]\n\t"
        "leaq -1(%%rcx), %%rcx\n\t"
        "jmp 3b\n"
        "4:\n\t"
        "movl $0, %k[lo]\n\t" /* the two pending carries join the top word */
        "adcx %[lo], %[h]\n\t"
        "adox %[lo], %[h]\n\t"
        : [t] "+&r"(t), [a] "+&r"(a), "+&c"(blocks), [lo] "=&r"(lo), [hi] "=&r"(hi),
          [h] "=&r"(h)
        : [rest] "r"(rest), "d"(w)
        : "cc", "memory");
    return h;
}

}  // namespace bn_adx

#endif
