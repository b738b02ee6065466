// Long division with remainder on a normalised divisor. Apart from the
// correction of each quotient-word estimate, the steps depend on the word
// counts of the operands only.
#include <string.h>

#include "crypto/bn.h"
#include "bn_kern.h"
#include <tessarn/err.h>

typedef unsigned __int128 bn_dword;

namespace {

// Shifts the number left in place so that its top word has its top bit
// set; returns the shift. The number must be trimmed and non-zero.
int left_align(BIGNUM *num)
{
    BN_ULONG *d = num->words;
    int top = num->top;
    unsigned int rshift = (unsigned int)bn_word_bit_length(d[top - 1]);
    unsigned int lshift = BN_BITS2 - rshift;
    rshift %= BN_BITS2;
    BN_ULONG rmask = (BN_ULONG)0 - rshift;
    rmask |= rmask >> 8;
    BN_ULONG m = 0;
    for (int i = 0; i < top; i++) {
        BN_ULONG n = d[i];
        d[i] = (n << lshift) | m;
        m = (n >> rshift) & rmask;
    }
    return (int)lshift;
}

} // namespace

extern "C" {

int bn_divide_fixed_top(BIGNUM *quotient, BIGNUM *remainder, const BIGNUM *num,
                        const BIGNUM *divisor, BN_CTX *ctx)
{
    int ret = 0;
    const int num_neg = num->negative;
    const int res_neg = num->negative ^ divisor->negative;

    BN_CTX_start(ctx);
    BIGNUM *res = quotient == nullptr ? BN_CTX_get(ctx) : quotient;
    BIGNUM *snum = BN_CTX_get(ctx);
    BIGNUM *sdiv = BN_CTX_get(ctx);
    if (res == nullptr || sdiv == nullptr)
        goto err;

    {
        if (BN_assign(sdiv, divisor) == nullptr)
            goto err;
        int norm_shift = left_align(sdiv);
        sdiv->negative = 0;
        if (!bn_shift_left_fixed_top(snum, num, norm_shift))
            goto err;

        int div_n = sdiv->top;
        int num_n = snum->top;
        if (num_n <= div_n) {
            if (bn_ensure_words(snum, div_n + 1) == nullptr)
                goto err;
            memset(&snum->words[num_n], 0, (size_t)(div_n - num_n + 1) * sizeof(BN_ULONG));
            snum->top = num_n = div_n + 1;
        }
        int loop = num_n - div_n;

        BN_ULONG d0 = sdiv->words[div_n - 1];
        BN_ULONG d1 = (div_n == 1) ? 0 : sdiv->words[div_n - 2];

        if (bn_ensure_words(res, loop) == nullptr)
            goto err;
        res->negative = res_neg;
        res->top = loop;
        BN_ULONG *resp = &res->words[loop];
        BN_ULONG *wnum = &snum->words[loop];
        BN_ULONG *wnumtop = &snum->words[num_n - 1];
        const BN_ULONG *dp = sdiv->words;

        for (int i = 0; i < loop; i++, wnumtop--) {
            BN_ULONG q;
            wnum--;
            BN_ULONG n0 = wnumtop[0];
            BN_ULONG n1 = wnumtop[-1];
            if (n0 == d0) {
                q = BN_MASK2;
            } else {
                BN_ULONG n2 = (div_n == 1) ? 0 : wnumtop[-2];
                q = bn_word_divide(n0, n1, d0);
                BN_ULONG rem = n1 - q * d0;
                bn_dword t2 = (bn_dword)d1 * q;
                for (;;) {
                    if (t2 <= (((bn_dword)rem << 64) | n2))
                        break;
                    q--;
                    rem += d0;
                    if (rem < d0)
                        break; /* the remainder overflowed: q is now right */
                    t2 -= d1;
                }
            }
            /* window -= sdiv * q over dn + 1 words; l0 = the borrow out */
            BN_ULONG hi = bn_words_mul_sub(wnum, dp, div_n, q);
            BN_ULONG wtop = wnum[div_n];
            wnum[div_n] = wtop - hi;
            BN_ULONG l0 = (BN_ULONG)(wtop < hi);
            q -= l0;
            /* add sdiv back under a mask (no branch on the borrow) */
            BN_ULONG c = bn_kern::add_masked_body(wnum, dp, (BN_ULONG)0 - l0, div_n);
            *wnumtop += c;
            *--resp = q;
        }
        snum->negative = num_neg;
        snum->top = div_n;
        if (remainder != nullptr && !bn_shift_right_fixed_top(remainder, snum, norm_shift))
            goto err;
    }
    ret = 1;
err:
    BN_CTX_close_frame(ctx);
    return ret;
}

int BN_div(BIGNUM *quotient, BIGNUM *remainder, const BIGNUM *num, const BIGNUM *divisor,
           BN_CTX *ctx)
{
    if (divisor->top == 0) {
        ERR_raise(ERR_LIB_BN, BN_R_DIV_BY_ZERO);
        return 0;
    }
    if (divisor->words[divisor->top - 1] == 0) {
        ERR_raise(ERR_LIB_BN, BN_R_NOT_INITIALIZED);
        return 0;
    }
    int ret = bn_divide_fixed_top(quotient, remainder, num, divisor, ctx);
    if (ret) {
        if (quotient != nullptr)
            bn_trim_top(quotient);
        if (remainder != nullptr)
            bn_trim_top(remainder);
    }
    return ret;
}

} // extern "C"
