// Multiplication: the dispatcher, schoolbook rows, and Karatsuba recursion
// (full, for operands of a power-of-two size, and partial, for operands a
// little longer than a power of two).
#include <string.h>

#include "crypto/bn.h"
#include "bn_local.h"

extern "C" {

// Multiplies little-endian word arrays and wraps the result as a signed BIGNUM. BN_multiply goes
// through bn_multiply_fixed_top, which picks a fixed 8 by 8 kernel, the row method, or recursion
// when both operands have at least 16 words and their lengths differ by at most one. The recursive
// routines split each operand at word n, take differences of the halves with the uneven helpers,
// form three smaller products and merge them in karatsuba_combine. All levels share one scratch
// array t: each keeps its differences and their product at the front and hands the rest down. The
// product must not overlap an input, because inputs are still read while it is written.
int bn_compare_words(const BN_ULONG *a, const BN_ULONG *b, int n)
{
    for (int i = n - 1; i >= 0; i--) {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

// Compares numbers that share cl low words. A positive dl means a has dl extra high words, a
// negative one means b has -dl extra; a nonzero extra word decides the result at once.
int bn_compare_words_uneven(const BN_ULONG *a, const BN_ULONG *b, int cl, int dl)
{
    int n = cl - 1;
    if (dl < 0) {
        for (int i = dl; i < 0; i++) {
            if (b[n - i] != 0)
                return -1;
        }
    }
    if (dl > 0) {
        for (int i = dl; i > 0; i--) {
            if (a[n + i] != 0)
                return 1;
        }
    }
    return bn_compare_words(a, b, cl);
}

BN_ULONG bn_words_sub_uneven(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int cl, int dl)
{
    BN_ULONG c = bn_words_sub(r, a, b, cl);
    if (dl == 0)
        return c;
    r += cl;
    a += cl;
    b += cl;
    if (dl < 0) {
        for (int i = 0; i < -dl; i++) {
            BN_ULONG t = b[i];
            // The shorter operand counts as zero here. Once a borrow exists it stays, since 0 - t
            // - 1 borrows even for t = 0.
            r[i] = 0 - t - c;
            if (t != 0)
                c = 1;
        }
    } else {
        int i = 0;
        for (; i < dl && c != 0; i++) {
            BN_ULONG t = a[i];
            r[i] = t - c;
            c = (t == 0) ? 1 : 0;
        }
        // With no borrow left, the remaining high words of a pass through unchanged.
        for (; i < dl; i++)
            r[i] = a[i];
    }
    return c;
}

void bn_multiply_schoolbook(BN_ULONG *r, const BN_ULONG *a, int na, const BN_ULONG *b, int nb)
{
    // The variant orders the operands and handles an empty one itself, so it can be called before
    // the swap below.
    if (tsrn_bn_mulx_usable()) {
        tsrn_bn_mul_schoolbook_mulx(r, a, na, b, nb);
        return;
    }
    // The longer operand becomes the row, which gives fewer passes with longer inner loops.
    if (na < nb) {
        int itmp = na;
        na = nb;
        nb = itmp;
        const BN_ULONG *ltmp = a;
        a = b;
        b = ltmp;
    }
    BN_ULONG *rr = &r[na];
    if (nb <= 0) {
        if (na > 0)
            memset(r, 0, (size_t)na * sizeof(BN_ULONG));
        return;
    }
    // The first row stores rather than adds, so r needs no clearing. Each later row adds into
    // words already written and stores its carry in the next fresh word, r[na + row].
    rr[0] = bn_words_mul(r, a, na, b[0]);
    for (;;) {
        if (--nb <= 0)
            return;
        rr[1] = bn_words_mul_add(&r[1], a, na, b[1]);
        if (--nb <= 0)
            return;
        rr[2] = bn_words_mul_add(&r[2], a, na, b[2]);
        if (--nb <= 0)
            return;
        rr[3] = bn_words_mul_add(&r[3], a, na, b[3]);
        if (--nb <= 0)
            return;
        rr[4] = bn_words_mul_add(&r[4], a, na, b[4]);
        rr += 4;
        r += 4;
        b += 4;
    }
}

} // extern "C"

namespace {

// Adds the carry of a Karatsuba combination into r[at ..], upward.
inline void propagate_carry(BN_ULONG *p, BN_ULONG c)
{
    BN_ULONG lo = *p;
    BN_ULONG ln = lo + c;
    *p = ln;
    // A sum smaller than c means the addition wrapped. The ripple has no length limit; it ends
    // because the complete product fits in r.
    if (ln < c) {
        do {
            p++;
            lo = *p;
            ln = lo + 1;
            *p = ln;
        } while (ln == 0);
    }
}

// t[0..m-1] = a0b0 + a1b1; t[m..] holds |a0-a1|*|b1-b0|; adds the middle
// term into r at word n and propagates the carry.
inline void karatsuba_combine(BN_ULONG *r, BN_ULONG *t, int n, int m, int neg)
{
    // The middle term a0b1 + a1b0 equals a0b0 + a1b1 + (a0-a1)(b1-b0). For a1,a0 = 3,5 and b1,b0 =
    // 2,4 that is 6 + 20 - 4 = 22, which matches 10 + 12. The sum overwrites the differences in t,
    // so their product must already be finished.
    int c1 = (int)bn_words_add(t, r, &r[m], m);
    if (neg)
        c1 -= (int)bn_words_sub(&t[m], t, &t[m], m);
    else
        c1 += (int)bn_words_add(&t[m], &t[m], t, m);
    c1 += (int)bn_words_add(&r[n], &r[n], &t[m], m);
    if (c1)
        propagate_carry(&r[n + m], (BN_ULONG)c1);
}

} // namespace

extern "C" {

// Operands have m + dna and m + dnb words, with dna and dnb zero or negative. All 2m words of r
// are written, and this level uses 2m words of t, so with halving at each level less than 4m are
// needed in total.
void bn_multiply_karatsuba(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int m, int dna,
                           int dnb, BN_ULONG *t)
{
    int n = m / 2;
    int tna = n + dna, tnb = n + dnb;
    int neg = 0, zero = 0;

    if (m == 8 && dna == 0 && dnb == 0) {
        bn_comba_mul8(r, a, b);
        return;
    }
    if (m < 16) {
        bn_multiply_schoolbook(r, a, m + dna, b, m + dnb);
        // Short operands leave the top of r unwritten; it is cleared because the caller's combine
        // step reads full-length halves.
        if (dna + dnb < 0)
            memset(&r[2 * m + dna + dnb], 0, sizeof(BN_ULONG) * (size_t)(-(dna + dnb)));
        return;
    }

    int c1 = bn_compare_words_uneven(a, &a[n], tna, n - tna);
    int c2 = bn_compare_words_uneven(&b[n], b, tnb, tnb - n);
    // c1 is the sign of a0-a1 and c2 that of b1-b0, so c1 * 3 + c2 is distinct for each pair. Each
    // branch subtracts the smaller half from the larger, leaving no final borrow, and neg records
    // that the signed product is negative.
    switch (c1 * 3 + c2) {
    case -4:
        bn_words_sub_uneven(t, &a[n], a, tna, tna - n);
        bn_words_sub_uneven(&t[n], b, &b[n], tnb, n - tnb);
        break;
    case -2:
        bn_words_sub_uneven(t, &a[n], a, tna, tna - n);
        bn_words_sub_uneven(&t[n], &b[n], b, tnb, tnb - n);
        neg = 1;
        break;
    case 2:
        bn_words_sub_uneven(t, a, &a[n], tna, n - tna);
        bn_words_sub_uneven(&t[n], b, &b[n], tnb, n - tnb);
        neg = 1;
        break;
    case 4:
        bn_words_sub_uneven(t, a, &a[n], tna, n - tna);
        bn_words_sub_uneven(&t[n], &b[n], b, tnb, tnb - n);
        break;
    default: /* a pair of halves is equal */
        zero = 1;
        break;
    }

    if (n == 8 && dna == 0 && dnb == 0) {
        if (!zero)
            bn_comba_mul8(&t[m], t, &t[n]);
        else
            memset(&t[m], 0, sizeof(BN_ULONG) * 16);
        bn_comba_mul8(r, a, b);
        bn_comba_mul8(&r[m], &a[n], &b[n]);
    } else {
        BN_ULONG *p = &t[m * 2];
        if (!zero)
            bn_multiply_karatsuba(&t[m], t, &t[n], n, 0, 0, p);
        else
            memset(&t[m], 0, sizeof(BN_ULONG) * (size_t)m);
        bn_multiply_karatsuba(r, a, b, n, 0, 0, p);
        // The low halves are always full, so only the high product inherits the length shortfall.
        bn_multiply_karatsuba(&r[m], &a[n], &b[n], n, dna, dnb, p);
    }
    karatsuba_combine(r, t, n, m, neg);
}

// Operands have n + tna and n + tnb words, where the tails are at most n long and differ by at
// most one word. For n of 8 or more, r must have room for 4n words, beyond the product's own
// length, as the high part is padded with zeros.
void bn_multiply_karatsuba_partial(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int n,
                                   int tna, int tnb, BN_ULONG *t)
{
    int n2 = n * 2;
    int neg = 0;

    if (n < 8) {
        bn_multiply_schoolbook(r, a, n + tna, b, n + tnb);
        return;
    }

    int c1 = bn_compare_words_uneven(a, &a[n], tna, n - tna);
    int c2 = bn_compare_words_uneven(&b[n], b, tnb, tnb - n);
    switch (c1 * 3 + c2) {
    case -4:
        bn_words_sub_uneven(t, &a[n], a, tna, tna - n);
        bn_words_sub_uneven(&t[n], b, &b[n], tnb, n - tnb);
        break;
    case -3:
    case -2:
        bn_words_sub_uneven(t, &a[n], a, tna, tna - n);
        bn_words_sub_uneven(&t[n], &b[n], b, tnb, tnb - n);
        neg = 1;
        break;
    case -1:
    // Equal halves need no separate flag here, as a zero difference makes the product zero. In
    // case 1 the b subtraction wraps, but it is multiplied by a zero a difference.
    case 0:
    case 1:
    case 2:
        bn_words_sub_uneven(t, a, &a[n], tna, n - tna);
        bn_words_sub_uneven(&t[n], b, &b[n], tnb, n - tnb);
        neg = 1;
        break;
    default: /* 3, 4 */
        bn_words_sub_uneven(t, a, &a[n], tna, n - tna);
        bn_words_sub_uneven(&t[n], &b[n], b, tnb, tnb - n);
        break;
    }

    if (n == 8) {
        bn_comba_mul8(&t[n2], t, &t[n]);
        bn_comba_mul8(r, a, b);
        bn_multiply_schoolbook(&r[n2], &a[n], tna, &b[n], tnb);
        memset(&r[n2 + tna + tnb], 0, sizeof(BN_ULONG) * (size_t)(n2 - tna - tnb));
    } else {
        BN_ULONG *p = &t[n2 * 2];
        bn_multiply_karatsuba(&t[n2], t, &t[n], n, 0, 0, p);
        bn_multiply_karatsuba(r, a, b, n, 0, 0, p);
        int i = n / 2;
        // d compares the longer tail with half of n, to choose a recursion size that fits the
        // tails.
        int d = (tna > tnb ? tna : tnb) - i;
        if (d == 0) {
            bn_multiply_karatsuba(&r[n2], &a[n], &b[n], i, tna - i, tnb - i, p);
            memset(&r[n2 + i * 2], 0, sizeof(BN_ULONG) * (size_t)(n2 - i * 2));
        } else if (d > 0) {
            bn_multiply_karatsuba_partial(&r[n2], &a[n], &b[n], i, tna - i, tnb - i, p);
            // The callee may fall back to the row method and write only tna + tnb words, so the
            // padding is cleared afterwards.
            memset(&r[n2 + tna + tnb], 0, sizeof(BN_ULONG) * (size_t)(n2 - tna - tnb));
        } else {
            // The calls below may fill only part of this area, so it is cleared first.
            memset(&r[n2], 0, sizeof(BN_ULONG) * (size_t)n2);
            if (tna < 16 && tnb < 16) {
                bn_multiply_schoolbook(&r[n2], &a[n], tna, &b[n], tnb);
            } else {
                for (;;) {
                    // Halving stops at the largest power of two not above the longer tail. With n
                    // = 64 and tails of 20, i goes from 32 to 16 and the partial routine gets 16
                    // plus 4.
                    i /= 2;
                    if (i < tna || i < tnb) {
                        bn_multiply_karatsuba_partial(&r[n2], &a[n], &b[n], i, tna - i, tnb - i,
                                                      p);
                        break;
                    }
                    if (i == tna || i == tnb) {
                        bn_multiply_karatsuba(&r[n2], &a[n], &b[n], i, tna - i, tnb - i, p);
                        break;
                    }
                }
            }
        }
    }
    karatsuba_combine(r, t, n, n2, neg);
}

// Leaves top at al + bl even if the highest word is zero, so the length depends on the operand
// sizes alone.
int bn_multiply_fixed_top(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx)
{
    int ret = 0;
    int al = a->top, bl = b->top;

    if (al == 0 || bl == 0) {
        BN_set_zero(r);
        return 1;
    }
    int top = al + bl;
    int neg = a->negative ^ b->negative;

    BN_CTX_start(ctx);
    BIGNUM *rr = r;
    // An aliased result is built in a temporary and copied to r before the context frame closes.
    if (r == a || r == b) {
        rr = BN_CTX_get(ctx);
        if (rr == nullptr)
            goto err;
    }

    if (al == 8 && bl == 8) {
        if (bn_ensure_words(rr, 16) == nullptr)
            goto err;
        bn_comba_mul8(rr->words, a->words, b->words);
        rr->top = 16;
    } else if (al < 16 || bl < 16 || al - bl > 1 || bl - al > 1) {
        if (bn_ensure_words(rr, top) == nullptr)
            goto err;
        bn_multiply_schoolbook(rr->words, a->words, al, b->words, bl);
        rr->top = top;
    } else {
        int L = al >= bl ? al : bl;
        // j is the largest power of two not above the longer length: 20 words give bit length 5
        // and j = 16, with tails of 4.
        int j = 1 << (bn_word_bit_length((BN_ULONG)L) - 1);
        BIGNUM *t = BN_CTX_get(ctx);
        if (t == nullptr)
            goto err;
        if (al > j || bl > j) {
            // The partial routine uses 4j words of scratch itself and passes on what lies above,
            // hence 8j.
            if (bn_ensure_words(t, j * 8) == nullptr || bn_ensure_words(rr, j * 8) == nullptr)
                goto err;
            bn_multiply_karatsuba_partial(rr->words, a->words, b->words, j, al - j, bl - j,
                                          t->words);
        } else {
            if (bn_ensure_words(t, j * 4) == nullptr || bn_ensure_words(rr, j * 4) == nullptr)
                goto err;
            bn_multiply_karatsuba(rr->words, a->words, b->words, j, al - j, bl - j, t->words);
        }
        rr->top = top;
    }
    rr->negative = neg;
    if (rr != r && BN_assign(r, rr) == nullptr)
        goto err;
    ret = 1;
err:
    BN_CTX_close_frame(ctx);
    return ret;
}

int BN_multiply(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx)
{
    int ret = bn_multiply_fixed_top(r, a, b, ctx);
    // This runs on failure too, so r is normalised whatever ret holds.
    bn_trim_top(r);
    return ret;
}

} // extern "C"
