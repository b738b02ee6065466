// Word-array primitives: carry and borrow chains, multiply by a word, word
// squares and the double-word by word division. Portable forms built on
// carry chains (see bn_kern.h); four words per step, then the rest one by
// one. The multiply forms switch to their MULX bodies when available.
#include "crypto/bn.h"
#include "internal/bn_ct.h"
#include "bn_kern.h"
#include "bn_local.h"

typedef unsigned __int128 bn_dword;

extern "C" {

BN_ULONG bn_words_add(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int n)
{
    if (n <= 0)
        return 0;
    return bn_kern::add_body(r, a, b, n);
}

BN_ULONG bn_words_sub(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int n)
{
    if (n <= 0)
        return 0;
    return bn_kern::sub_body(r, a, b, n);
}

BN_ULONG bn_words_mul(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w)
{
    if (n <= 0)
        return 0;
    if (tsrn_bn_mulx_usable())
        return tsrn_bn_words_mul_mulx(r, a, n, w);
    return bn_kern::mul_body(r, a, n, w);
}

BN_ULONG bn_words_mul_add(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w)
{
    if (n <= 0)
        return 0;
    if (tsrn_bn_mulx_usable())
        return tsrn_bn_words_mul_add_mulx(r, a, n, w);
    return bn_kern::mul_add_body(r, a, n, w);
}

BN_ULONG bn_words_mul_sub(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w)
{
    if (n <= 0)
        return 0;
    if (tsrn_bn_mulx_usable())
        return tsrn_bn_words_mul_sub_mulx(r, a, n, w);
    return bn_kern::mul_sub_body(r, a, n, w);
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
