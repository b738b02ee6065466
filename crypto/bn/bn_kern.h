// Bodies of the word-array kernels, inlined into the portable functions and
// into the processor variants (compiled with BMI2/ADX enabled, where the
// compiler forms the products with MULX).
//
// The multiply forms work in blocks of four words with two carry chains
// that never interleave: chain A joins the low product words with the high
// words of their neighbours and closes inside the block (its carry lands in
// the block's top high word, which cannot overflow), chain B adds the block
// into r and runs across blocks. The instruction sequence depends only on n.
#pragma once

#include "crypto/bn.h"

#if defined(__x86_64__)
#include <x86intrin.h>
#define BN_KERN_X86 1
#endif

#define BN_KERN_INLINE static inline __attribute__((always_inline))

namespace bn_kern {

typedef unsigned __int128 dword;
typedef unsigned long long ull;

#if defined(BN_KERN_X86)

// The sums go through a local of the intrinsic's own type, so that the
// compiler can keep accumulators in registers.
BN_KERN_INLINE unsigned char adc(unsigned char c, BN_ULONG a, BN_ULONG b, BN_ULONG *r)
{
    ull t;
    c = _addcarry_u64(c, a, b, &t);
    *r = t;
    return c;
}

BN_KERN_INLINE unsigned char sbb(unsigned char c, BN_ULONG a, BN_ULONG b, BN_ULONG *r)
{
    ull t;
    c = _subborrow_u64(c, a, b, &t);
    *r = t;
    return c;
}

#else

BN_KERN_INLINE unsigned char adc(unsigned char c, BN_ULONG a, BN_ULONG b, BN_ULONG *r)
{
    dword t = (dword)a + b + c;
    *r = (BN_ULONG)t;
    return (unsigned char)(t >> 64);
}

BN_KERN_INLINE unsigned char sbb(unsigned char c, BN_ULONG a, BN_ULONG b, BN_ULONG *r)
{
    dword t = (dword)a - b - c;
    *r = (BN_ULONG)t;
    return (unsigned char)((t >> 64) & 1);
}

#endif

BN_KERN_INLINE BN_ULONG add_body(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int n)
{
    unsigned char c = 0;
    for (; n >= 4; n -= 4, a += 4, b += 4, r += 4) {
        c = adc(c, a[0], b[0], &r[0]);
        c = adc(c, a[1], b[1], &r[1]);
        c = adc(c, a[2], b[2], &r[2]);
        c = adc(c, a[3], b[3], &r[3]);
    }
    for (; n > 0; n--)
        c = adc(c, *a++, *b++, r++);
    return c;
}

BN_KERN_INLINE BN_ULONG sub_body(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int n)
{
    unsigned char c = 0;
    for (; n >= 4; n -= 4, a += 4, b += 4, r += 4) {
        c = sbb(c, a[0], b[0], &r[0]);
        c = sbb(c, a[1], b[1], &r[1]);
        c = sbb(c, a[2], b[2], &r[2]);
        c = sbb(c, a[3], b[3], &r[3]);
    }
    for (; n > 0; n--)
        c = sbb(c, *a++, *b++, r++);
    return c;
}

// s[0..3] = a[0..3] * w + k; returns the top word.
BN_KERN_INLINE BN_ULONG mul_block(BN_ULONG s[4], const BN_ULONG *a, BN_ULONG w, BN_ULONG k)
{
    dword p0 = (dword)a[0] * w, p1 = (dword)a[1] * w;
    dword p2 = (dword)a[2] * w, p3 = (dword)a[3] * w;
    unsigned char c = adc(0, (BN_ULONG)p0, k, &s[0]);
    c = adc(c, (BN_ULONG)p1, (BN_ULONG)(p0 >> 64), &s[1]);
    c = adc(c, (BN_ULONG)p2, (BN_ULONG)(p1 >> 64), &s[2]);
    c = adc(c, (BN_ULONG)p3, (BN_ULONG)(p2 >> 64), &s[3]);
    return (BN_ULONG)(p3 >> 64) + c;
}

// s = a * w + k for one word; returns the high word.
BN_KERN_INLINE BN_ULONG mul_word(BN_ULONG *s, BN_ULONG a, BN_ULONG w, BN_ULONG k)
{
    dword p = (dword)a * w;
    unsigned char c = adc(0, (BN_ULONG)p, k, s);
    return (BN_ULONG)(p >> 64) + c;
}

BN_KERN_INLINE BN_ULONG mul_body(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w)
{
    BN_ULONG k = 0;
    for (; n >= 4; n -= 4, a += 4, r += 4)
        k = mul_block(r, a, w, k);
    for (; n > 0; n--)
        k = mul_word(r++, *a++, w, k);
    return k;
}

BN_KERN_INLINE BN_ULONG mul_add_body(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w)
{
    BN_ULONG k = 0, s[4];
    unsigned char c = 0;
    for (; n >= 4; n -= 4, a += 4, r += 4) {
        k = mul_block(s, a, w, k);
        c = adc(c, r[0], s[0], &r[0]);
        c = adc(c, r[1], s[1], &r[1]);
        c = adc(c, r[2], s[2], &r[2]);
        c = adc(c, r[3], s[3], &r[3]);
    }
    for (; n > 0; n--, r++) {
        k = mul_word(&s[0], *a++, w, k);
        c = adc(c, r[0], s[0], &r[0]);
    }
    /* r + a*w < 2^(64(n+1)): the top word takes the carry without overflow */
    return k + c;
}

BN_KERN_INLINE BN_ULONG mul_sub_body(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w)
{
    BN_ULONG k = 0, s[4];
    unsigned char c = 0;
    for (; n >= 4; n -= 4, a += 4, r += 4) {
        k = mul_block(s, a, w, k);
        c = sbb(c, r[0], s[0], &r[0]);
        c = sbb(c, r[1], s[1], &r[1]);
        c = sbb(c, r[2], s[2], &r[2]);
        c = sbb(c, r[3], s[3], &r[3]);
    }
    for (; n > 0; n--, r++) {
        k = mul_word(&s[0], *a++, w, k);
        c = sbb(c, r[0], s[0], &r[0]);
    }
    /* the word still to subtract from r[n]: product top word plus borrow */
    return k + c;
}

// r[0..n-1] += b AND mask; returns the carry. Branch-free in the mask.
BN_KERN_INLINE BN_ULONG add_masked_body(BN_ULONG *r, const BN_ULONG *b, BN_ULONG mask, int n)
{
    unsigned char c = 0;
    for (; n >= 4; n -= 4, b += 4, r += 4) {
        c = adc(c, r[0], b[0] & mask, &r[0]);
        c = adc(c, r[1], b[1] & mask, &r[1]);
        c = adc(c, r[2], b[2] & mask, &r[2]);
        c = adc(c, r[3], b[3] & mask, &r[3]);
    }
    for (; n > 0; n--, r++)
        c = adc(c, r[0], *b++ & mask, r);
    return c;
}

// r[0..2n-1] = 2 * t + the squares of a[0..n-1] at the even words: the
// cross products of a square (t, 2n words, t[0] and t[2n-1] zero)
// doubled and joined with the word squares in one carry chain. r may be t.
BN_KERN_INLINE void double_add_squares(BN_ULONG *r, BN_ULONG *t, const BN_ULONG *a, int n)
{
    unsigned char c = 0;
    BN_ULONG prev = 0;
#pragma GCC unroll 8
    for (int i = 0; i < n; i++) {
        dword sq = (dword)a[i] * a[i];
        BN_ULONG lo = t[2 * i], hi = t[2 * i + 1];
        BN_ULONG d0 = (lo << 1) | (prev >> 63);
        BN_ULONG d1 = (hi << 1) | (lo >> 63);
        prev = hi;
        c = adc(c, d0, (BN_ULONG)sq, &r[2 * i]);
        c = adc(c, d1, (BN_ULONG)(sq >> 64), &r[2 * i + 1]);
    }
}

} // namespace bn_kern
