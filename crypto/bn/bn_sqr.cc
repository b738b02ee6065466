// Squaring: cross products computed once and doubled; Karatsuba recursion
// for power-of-two word counts.
#include <string.h>

#include "crypto/bn.h"

extern "C" {

// Squares word arrays and, on top of them, whole numbers. The schoolbook routine adds up the
// products of unlike words, doubles the sum and adds the word squares; the recursive one splits
// the input in halves and ends in the fixed-size or schoolbook code. bn_square_fixed_top picks a
// routine by length and supplies scratch space, and BN_square trims its result. The array routines
// write r while still reading a, so the two must not overlap.
void bn_square_words_schoolbook(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG *scratch)
{
    int max = n * 2;
    const BN_ULONG *ap = a;
    BN_ULONG *rp = r;
    rp[0] = rp[max - 1] = 0;
    rp++;
    int j = n;
    if (--j > 0) {
        ap++;
        rp[j] = bn_words_mul(rp, ap, j, ap[-1]);
        rp += 2;
    }
    // Each row starts two words higher and is one shorter, so its carry lands in a word not yet
    // written: for n = 4 the carries go to r[4], r[5] and r[6].
    for (int i = n - 2; i > 0; i--) {
        j--;
        ap++;
        rp[j] = bn_words_mul_add(rp, ap, j, ap[-1]);
        rp += 2;
    }
    bn_words_add(r, r, r, max);
    bn_words_square(scratch, a, n);
    bn_words_add(r, r, scratch, max);
}

void bn_square_words_recursive(BN_ULONG *r, const BN_ULONG *a, int n2, BN_ULONG *t)
{
    if (n2 == 4) {
        bn_comba_sqr4(r, a);
        return;
    }
    if (n2 == 8) {
        bn_comba_sqr8(r, a);
        return;
    }
    if (n2 < 16) {
        bn_square_words_schoolbook(r, a, n2, t);
        return;
    }
    int n = n2 / 2;
    int zero = 0;
    int c1 = bn_compare_words(a, &a[n], n);
    if (c1 > 0)
        bn_words_sub(t, a, &a[n], n);
    else if (c1 < 0)
        bn_words_sub(t, &a[n], a, n);
    else
        zero = 1;

    // This level uses 2 * n2 words of t and the halves share what follows, so 4 * n2 words suffice
    // in total.
    BN_ULONG *p = &t[n2 * 2];
    if (!zero)
        bn_square_words_recursive(&t[n2], t, n, p);
    else
        memset(&t[n2], 0, sizeof(BN_ULONG) * (size_t)n2);
    bn_square_words_recursive(r, a, n, p);
    bn_square_words_recursive(&r[n2], &a[n], n, p);

    // The middle term is lo^2 + hi^2 - (lo - hi)^2 = 2 * lo * hi; for halves 3 and 5 that is 9 +
    // 25 - 4 = 30. It is added n words up, and c1 gathers the carries.
    c1 = (int)bn_words_add(t, r, &r[n2], n2);
    c1 -= (int)bn_words_sub(&t[n2], t, &t[n2], n2);
    c1 += (int)bn_words_add(&r[n], &r[n], &t[n2], n2);
    if (c1) {
        BN_ULONG *q = &r[n + n2];
        BN_ULONG ln = *q + (BN_ULONG)c1;
        *q = ln;
        if (ln < (BN_ULONG)c1) {
            do {
                q++;
                ln = *q + 1;
                *q = ln;
            } while (ln == 0);
        }
    }
}

int bn_square_fixed_top(BIGNUM *r, const BIGNUM *a, BN_CTX *ctx)
{
    int ret = 0;
    int al = a->top;

    if (al <= 0) {
        r->top = 0;
        r->negative = 0;
        return 1;
    }
    BN_CTX_start(ctx);
    // Squaring in place goes through a temporary that is copied back at the end.
    BIGNUM *rr = (a != r) ? r : BN_CTX_get(ctx);
    BIGNUM *tmp = BN_CTX_get(ctx);
    if (rr == nullptr || tmp == nullptr)
        goto err;

    {
        // The braces end the scope of max before err, since a goto may not jump into the scope of
        // an initialized variable.
        int max = 2 * al;
        if (bn_ensure_words(rr, max) == nullptr)
            goto err;
        if (al == 4) {
            bn_comba_sqr4(rr->words, a->words);
        } else if (al == 8) {
            bn_comba_sqr8(rr->words, a->words);
        } else if (al >= 16) {
            // The largest power of two not above al: 24 gives 16, so 24 words take the schoolbook
            // path.
            int j = 1 << (bn_word_bit_length((BN_ULONG)al) - 1);
            if (al == j) {
                if (bn_ensure_words(tmp, al * 4) == nullptr)
                    goto err;
                bn_square_words_recursive(rr->words, a->words, al, tmp->words);
            } else {
                if (bn_ensure_words(tmp, max) == nullptr)
                    goto err;
                bn_square_words_schoolbook(rr->words, a->words, al, tmp->words);
            }
        } else {
            // At most 15 words arrive here, needing 30 of scratch.
            BN_ULONG scratch[32];
            bn_square_words_schoolbook(rr->words, a->words, al, scratch);
        }
        rr->negative = 0;
        rr->top = max;
        if (rr != r && BN_assign(r, rr) == nullptr)
            goto err;
    }
    ret = 1;
err:
    BN_CTX_close_frame(ctx);
    return ret;
}

int BN_square(BIGNUM *r, const BIGNUM *a, BN_CTX *ctx)
{
    int ret = bn_square_fixed_top(r, a, ctx);
    bn_trim_top(r);
    return ret;
}

} // extern "C"
