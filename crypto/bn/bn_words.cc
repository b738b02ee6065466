// Word-array primitives: carry and borrow chains, multiply by a word, word
// squares and the double-word by word division. Portable forms built on
// 128-bit intermediates; four words per step, then the rest one by one.
#include "crypto/bn.h"
#include "internal/bn_ct.h"

typedef unsigned __int128 bn_dword;

namespace {

inline BN_ULONG add_step(BN_ULONG a, BN_ULONG b, BN_ULONG &carry)
{
    bn_dword t = (bn_dword)a + b + carry;
    carry = (BN_ULONG)(t >> 64);
    return (BN_ULONG)t;
}

inline BN_ULONG sub_step(BN_ULONG a, BN_ULONG b, BN_ULONG &borrow)
{
    bn_dword t = (bn_dword)a - b - borrow;
    borrow = (BN_ULONG)(t >> 64) & 1;
    return (BN_ULONG)t;
}

inline BN_ULONG mul_step(BN_ULONG a, BN_ULONG w, BN_ULONG &k)
{
    bn_dword t = (bn_dword)a * w + k;
    k = (BN_ULONG)(t >> 64);
    return (BN_ULONG)t;
}

inline BN_ULONG mul_add_step(BN_ULONG r, BN_ULONG a, BN_ULONG w, BN_ULONG &k)
{
    bn_dword t = (bn_dword)a * w + r + k;
    k = (BN_ULONG)(t >> 64);
    return (BN_ULONG)t;
}

} // namespace

extern "C" {

BN_ULONG bn_words_add(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int n)
{
    BN_ULONG c = 0;
    if (n <= 0)
        return 0;
    while (n >= 4) {
        r[0] = add_step(a[0], b[0], c);
        r[1] = add_step(a[1], b[1], c);
        r[2] = add_step(a[2], b[2], c);
        r[3] = add_step(a[3], b[3], c);
        a += 4;
        b += 4;
        r += 4;
        n -= 4;
    }
    while (n-- > 0)
        *r++ = add_step(*a++, *b++, c);
    return c;
}

BN_ULONG bn_words_sub(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int n)
{
    BN_ULONG c = 0;
    if (n <= 0)
        return 0;
    while (n >= 4) {
        r[0] = sub_step(a[0], b[0], c);
        r[1] = sub_step(a[1], b[1], c);
        r[2] = sub_step(a[2], b[2], c);
        r[3] = sub_step(a[3], b[3], c);
        a += 4;
        b += 4;
        r += 4;
        n -= 4;
    }
    while (n-- > 0)
        *r++ = sub_step(*a++, *b++, c);
    return c;
}

BN_ULONG bn_words_mul(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w)
{
    BN_ULONG k = 0;
    if (n <= 0)
        return 0;
    while (n >= 4) {
        r[0] = mul_step(a[0], w, k);
        r[1] = mul_step(a[1], w, k);
        r[2] = mul_step(a[2], w, k);
        r[3] = mul_step(a[3], w, k);
        a += 4;
        r += 4;
        n -= 4;
    }
    while (n-- > 0)
        *r++ = mul_step(*a++, w, k);
    return k;
}

BN_ULONG bn_words_mul_add(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w)
{
    BN_ULONG k = 0;
    if (n <= 0)
        return 0;
    while (n >= 4) {
        r[0] = mul_add_step(r[0], a[0], w, k);
        r[1] = mul_add_step(r[1], a[1], w, k);
        r[2] = mul_add_step(r[2], a[2], w, k);
        r[3] = mul_add_step(r[3], a[3], w, k);
        a += 4;
        r += 4;
        n -= 4;
    }
    while (n-- > 0) {
        *r = mul_add_step(*r, *a++, w, k);
        r++;
    }
    return k;
}

BN_ULONG bn_words_mul_sub(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w)
{
    BN_ULONG k = 0; /* word still to subtract: product high word plus borrow */
    if (n <= 0)
        return 0;
    for (int i = 0; i < n; i++) {
        bn_dword t = (bn_dword)a[i] * w + k;
        BN_ULONG lo = (BN_ULONG)t;
        BN_ULONG ri = r[i];
        r[i] = ri - lo;
        k = (BN_ULONG)(t >> 64) + (BN_ULONG)(ri < lo);
    }
    return k;
}

void bn_words_square(BN_ULONG *r, const BN_ULONG *a, int n)
{
    if (n <= 0)
        return;
    while (n >= 4) {
        for (int i = 0; i < 4; i++) {
            bn_dword t = (bn_dword)a[i] * a[i];
            r[2 * i] = (BN_ULONG)t;
            r[2 * i + 1] = (BN_ULONG)(t >> 64);
        }
        a += 4;
        r += 8;
        n -= 4;
    }
    while (n-- > 0) {
        bn_dword t = (bn_dword)a[0] * a[0];
        r[0] = (BN_ULONG)t;
        r[1] = (BN_ULONG)(t >> 64);
        a++;
        r += 2;
    }
}

BN_ULONG bn_word_divide(BN_ULONG h, BN_ULONG l, BN_ULONG d)
{
    if (d == 0)
        return BN_MASK2;
    if (h >= d)
        h -= d;
#if defined(__x86_64__)
    BN_ULONG q, rem;
    __asm__("divq %4" : "=a"(q), "=d"(rem) : "a"(l), "d"(h), "rm"(d) : "cc");
    (void)rem;
    return q;
#else
    return (BN_ULONG)((((bn_dword)h << 64) | l) / d);
#endif
}

} // extern "C"
