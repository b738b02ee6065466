// Signed and unsigned addition and subtraction, and arithmetic with one word.
#include <string.h>

#include "crypto/bn.h"
#include <tessarn/crypto.h>
#include <tessarn/err.h>

extern "C" {

// Adds absolute values and ignores both signs. The longer operand is put first, so the shared
// words are added together and the carry then runs through the rest. Word pointers are read after
// bn_ensure_words, so an r that is also an operand is seen with its current array.
int BN_magnitude_add(BIGNUM *r, const BIGNUM *a, const BIGNUM *b)
{
    if (a->top < b->top) {
        const BIGNUM *t = a;
        a = b;
        b = t;
    }
    int max = a->top, min = b->top;
    if (bn_ensure_words(r, max + 1) == nullptr)
        return 0;
    BN_ULONG *rp = r->words;
    const BN_ULONG *ap = a->words + min;
    BN_ULONG carry = bn_words_add(rp, a->words, b->words, min);
    rp += min;
    for (int i = min; i < max; i++) {
        BN_ULONG t = *ap++ + carry;
        *rp++ = t;
        // Adding a carry of 1 overflows only when the word was all ones and t became 0; otherwise
        // the carry ends here.
        carry &= (BN_ULONG)(t == 0);
    }
    *rp = carry;
    // The extra word is written in any case but counted only when the carry is 1.
    r->top = max + (int)carry;
    r->negative = 0;
    return 1;
}

// Needs |a| >= |b|. Only the word counts are checked here; the signed functions compare the
// magnitudes first.
int BN_usub(BIGNUM *r, const BIGNUM *a, const BIGNUM *b)
{
    int max = a->top, min = b->top;
    if (max < min) {
        ERR_raise(ERR_LIB_BN, BN_R_ARG2_LT_ARG3);
        return 0;
    }
    if (bn_ensure_words(r, max) == nullptr)
        return 0;
    BN_ULONG *rp = r->words;
    const BN_ULONG *ap = a->words + min;
    BN_ULONG borrow = bn_words_sub(rp, a->words, b->words, min);
    rp += min;
    for (int i = min; i < max; i++) {
        BN_ULONG t = *ap++;
        *rp++ = t - borrow;
        // A borrow passes on only through a zero word, which wraps to all ones.
        borrow &= (BN_ULONG)(t == 0);
    }
    // Equal leading words cancel, so several top words can be zero; equal operands end with top =
    // 0.
    while (max > 0 && r->words[max - 1] == 0)
        max--;
    r->top = max;
    r->negative = 0;
    return 1;
}

// Equal signs add magnitudes; different signs subtract the smaller from the larger and take the
// larger one's sign, so 5 + (-7) gives -(7 - 5) = -2. The sign is read before r is written, as r
// may be an operand.
int BN_signed_add(BIGNUM *r, const BIGNUM *a, const BIGNUM *b)
{
    int r_neg, ret;
    if (a->negative == b->negative) {
        r_neg = a->negative;
        ret = BN_magnitude_add(r, a, b);
    } else {
        int cmp = BN_compare_magnitude(a, b);
        if (cmp > 0) {
            r_neg = a->negative;
            ret = BN_usub(r, a, b);
        } else if (cmp < 0) {
            r_neg = b->negative;
            ret = BN_usub(r, b, a);
        } else {
            r_neg = 0;
            BN_set_zero(r);
            ret = 1;
        }
    }
    // Zero is never left negative.
    r->negative = r->top != 0 ? r_neg : 0;
    return ret;
}

int BN_signed_sub(BIGNUM *r, const BIGNUM *a, const BIGNUM *b)
{
    int r_neg, ret;
    if (a->negative != b->negative) {
        r_neg = a->negative;
        ret = BN_magnitude_add(r, a, b);
    } else {
        int cmp = BN_compare_magnitude(a, b);
        if (cmp > 0) {
            r_neg = a->negative;
            ret = BN_usub(r, a, b);
        } else if (cmp < 0) {
            // With equal signs and |a| < |b| the result has the opposite sign: 3 - 5 = -2, and -3
            // - (-5) = 2.
            r_neg = !b->negative;
            ret = BN_usub(r, b, a);
        } else {
            r_neg = 0;
            BN_set_zero(r);
            ret = 1;
        }
    }
    r->negative = r->top != 0 ? r_neg : 0;
    return ret;
}

namespace {

// Subtracts w from a positive magnitude that is at least w, or, when a has
// one word smaller than w, replaces it by w - a and makes it negative.
void decrease_magnitude(BIGNUM *a, BN_ULONG w)
{
    if (a->top == 1 && a->words[0] < w) {
        a->words[0] = w - a->words[0];
        a->negative = 1;
        return;
    }
    int i = 0;
    for (;;) {
        // The borrow stops at the latest in the top word, which is nonzero. For words {0, 1} minus
        // 1, the low word wraps to all ones, the high word becomes 0 and top drops to 1.
        if (a->words[i] >= w) {
            a->words[i] -= w;
            break;
        }
        a->words[i] -= w; /* wraps */
        i++;
        w = 1;
    }
    if (a->words[i] == 0 && i == a->top - 1)
        a->top--;
}

} // namespace

int BN_increase_by_word(BIGNUM *a, BN_ULONG w)
{
    if (w == 0)
        return 1;
    if (a->top == 0)
        return BN_assign_word(a, w);
    // The helper expects a positive number, so the sign is removed and the outcome inverted: -3 +
    // 5 gives -2 from the helper, then 2, and -5 + 3 gives 2, then -2.
    if (a->negative) {
        a->negative = 0;
        decrease_magnitude(a, w);
        /* a was -m: the result is -(m - w), or w - m when that is positive */
        if (a->top != 0)
            a->negative = !a->negative;
        return 1;
    }
    int i;
    for (i = 0; w != 0 && i < a->top; i++) {
        BN_ULONG l = a->words[i] + w;
        a->words[i] = l;
        // A sum below its addend has wrapped, leaving a carry of 1 for the next word.
        w = (w > l) ? 1 : 0;
    }
    if (w != 0 && i == a->top) {
        if (bn_ensure_words(a, a->top + 1) == nullptr)
            return 0;
        a->top++;
        a->words[i] = w;
    }
    return 1;
}

int BN_decrease_by_word(BIGNUM *a, BN_ULONG w)
{
    if (w == 0)
        return 1;
    if (a->top == 0) {
        if (!BN_assign_word(a, w))
            return 0;
        BN_set_sign(a, 1);
        return 1;
    }
    // -m - w equals -(m + w), so the magnitude grows and the sign is put back even if the addition
    // fails.
    if (a->negative) {
        a->negative = 0;
        int ret = BN_increase_by_word(a, w);
        a->negative = 1;
        return ret;
    }
    decrease_magnitude(a, w);
    return 1;
}

int BN_scale_by_word(BIGNUM *a, BN_ULONG w)
{
    if (a->top == 0)
        return 1;
    if (w == 0) {
        BN_set_zero(a);
        return 1;
    }
    // Multiplies in place; the carry is the product's high word and needs a new top word only when
    // nonzero.
    BN_ULONG carry = bn_words_mul(a->words, a->words, a->top, w);
    if (carry != 0) {
        if (bn_ensure_words(a, a->top + 1) == nullptr)
            return 0;
        a->words[a->top++] = carry;
    }
    return 1;
}

// Leaves the quotient in a and returns the remainder. BN_MASK2 signals failure and cannot be a
// remainder, which is always below w.
BN_ULONG BN_divide_by_word(BIGNUM *a, BN_ULONG w)
{
    if (w == 0)
        return BN_MASK2;
    if (a->top == 0)
        return 0;
    // Shifts the divisor until its top bit is set, and the number by the same amount. The quotient
    // is unchanged and the remainder is scaled by 2^s, which the return undoes; for w = 10 and
    // 64-bit words, s = 60.
    int s = BN_BITS2 - bn_word_bit_length(w);
    w <<= s;
    if (!BN_lshift(a, a, s))
        return BN_MASK2;
    BN_ULONG rest = 0;
    for (int i = a->top - 1; i >= 0; i--) {
        BN_ULONG l = a->words[i];
        // rest is below w at each step, so the quotient of the two-word value fits one word.
        BN_ULONG d = bn_word_divide(rest, l, w);
        rest = l - d * w;
        a->words[i] = d;
    }
    if (a->top > 0 && a->words[a->top - 1] == 0)
        a->top--;
    if (a->top == 0)
        a->negative = 0;
    return rest >> s;
}

BN_ULONG BN_remainder_by_word(const BIGNUM *a, BN_ULONG w)
{
    if (w == 0)
        return BN_MASK2;
    // Here r < w <= 2^32, so r << 32 plus a half word fits in 64 bits and plain division suffices.
    if (w <= ((BN_ULONG)1 << 32)) {
        BN_ULONG r = 0;
        for (int i = a->top - 1; i >= 0; i--) {
            r = ((r << 32) | (a->words[i] >> 32)) % w;
            r = ((r << 32) | (a->words[i] & 0xffffffffu)) % w;
        }
        return r;
    }
    // A larger divisor goes through BN_divide_by_word, which overwrites its operand, so it works
    // on a copy.
    BIGNUM *t = BN_clone(a);
    if (t == nullptr)
        return BN_MASK2;
    BN_ULONG ret = BN_divide_by_word(t, w);
    BN_release(t);
    return ret;
}

} // extern "C"
