// Bit shifts (trimmed and fixed-top) and shifts by one bit. The masks that
// stand in for a shift by 64 bits are computed arithmetically.
#include <string.h>

#include "crypto/bn.h"
#include <tessarn/err.h>

extern "C" {

// Splits a shift count into whole words and leftover bits, so a shift by 70 moves one word and
// then 6 bits. The fixed-top forms do this work and may leave leading zero words, which BN_lshift
// and BN_rshift trim after refusing a negative count. The one-bit forms pass a single bit from
// word to word and settle the top themselves. The result may be the same number as the input, and
// this dictates the direction of each loop.
int bn_shift_left_fixed_top(BIGNUM *r, const BIGNUM *a, int n)
{
    int nw = n / BN_BITS2;
    unsigned int lb = (unsigned int)n % BN_BITS2;
    unsigned int rb = (BN_BITS2 - lb) % BN_BITS2;
    BN_ULONG rmask = (BN_ULONG)0 - rb;
    // With lb = 0, rb and the mask are both 0, which drops the neighbour's bits. For rb from 1 to
    // 63 the subtraction sets the high bytes and this fold fills the low one, giving all ones.
    rmask |= rmask >> 8;

    int atop = a->top;
    if (bn_ensure_words(r, atop + nw + 1) == nullptr)
        return 0;
    const BN_ULONG *f = a->words;
    BN_ULONG *t = r->words + nw;
    if (atop != 0) {
        BN_ULONG l = f[atop - 1];
        t[atop] = (l >> rb) & rmask;
        for (int i = atop - 1; i > 0; i--) {
            BN_ULONG m = l << lb;
            l = f[i - 1];
            t[i] = m | ((l >> rb) & rmask);
        }
        t[0] = l << lb;
    } else {
        t[0] = 0;
    }
    // Cleared last, because with r == a these words are still input to the loop above.
    if (nw > 0)
        memset(r->words, 0, (size_t)nw * sizeof(BN_ULONG));
    r->negative = a->negative;
    r->top = atop + nw + 1;
    return 1;
}

int BN_lshift(BIGNUM *r, const BIGNUM *a, int n)
{
    if (n < 0) {
        ERR_raise(ERR_LIB_BN, BN_R_INVALID_SHIFT);
        return 0;
    }
    int ret = bn_shift_left_fixed_top(r, a, n);
    bn_trim_top(r);
    return ret;
}

int bn_shift_right_fixed_top(BIGNUM *r, const BIGNUM *a, int n)
{
    int nw = n / BN_BITS2;
    unsigned int lb = (unsigned int)n % BN_BITS2;
    unsigned int rb = (BN_BITS2 - lb) % BN_BITS2;
    BN_ULONG mask = (BN_ULONG)0 - rb;
    mask |= mask >> 8;

    if (nw >= a->top) {
        BN_set_zero(r);
        return 1;
    }
    int k = a->top - nw;
    if (r != a && bn_ensure_words(r, k) == nullptr)
        return 0;
    BN_ULONG *t = r->words;
    const BN_ULONG *f = a->words + nw;
    int neg = a->negative;
    BN_ULONG m;
    // Goes upward so that, with r == a, a word is overwritten only after its last use as a source.
    for (int i = 0; i < k - 1; i++) {
        m = f[i + 1];
        t[i] = (f[i] >> lb) | ((m << rb) & mask);
    }
    t[k - 1] = f[k - 1] >> lb;
    r->negative = neg;
    r->top = k;
    return 1;
}

int BN_rshift(BIGNUM *r, const BIGNUM *a, int n)
{
    if (n < 0) {
        ERR_raise(ERR_LIB_BN, BN_R_INVALID_SHIFT);
        return 0;
    }
    int ret = bn_shift_right_fixed_top(r, a, n);
    bn_trim_top(r);
    return ret;
}

int BN_shift_left_one(BIGNUM *r, const BIGNUM *a)
{
    if (r != a) {
        r->negative = a->negative;
        if (bn_ensure_words(r, a->top + 1) == nullptr)
            return 0;
        r->top = a->top;
    } else {
        if (bn_ensure_words(r, a->top + 1) == nullptr)
            return 0;
    }
    const BN_ULONG *ap = a->words;
    BN_ULONG *rp = r->words;
    BN_ULONG c = 0;
    for (int i = 0; i < a->top; i++) {
        BN_ULONG t = *ap++;
        *rp++ = (t << 1) | c;
        c = t >> (BN_BITS2 - 1);
    }
    *rp = c;
    // The carry is 0 or 1, so the top grows only if a bit fell out: 2^63 becomes the words 0 and
    // 1.
    r->top += (int)c;
    return 1;
}

int BN_shift_right_one(BIGNUM *r, const BIGNUM *a)
{
    if (a->top == 0) {
        BN_set_zero(r);
        return 1;
    }
    int i = a->top;
    const BN_ULONG *ap = a->words;
    if (a != r) {
        if (bn_ensure_words(r, i) == nullptr)
            return 0;
        r->negative = a->negative;
    }
    BN_ULONG *rp = r->words;
    r->top = i;
    BN_ULONG t = ap[--i];
    rp[i] = t >> 1;
    BN_ULONG c = t << (BN_BITS2 - 1);
    // A top word of 1 shifts to zero and is dropped from the length.
    r->top -= (t == 1);
    while (i > 0) {
        t = ap[--i];
        rp[i] = (t >> 1) | c;
        c = t << (BN_BITS2 - 1);
    }
    if (r->top == 0)
        r->negative = 0;
    return 1;
}

} // extern "C"
