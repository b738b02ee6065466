// Reciprocal context: division by a fixed divisor through a cached
// reciprocal floor(2^shift / N), multiplication and shifts, with at most
// three corrections.
#include <string.h>

#include "crypto/bn.h"
#include <tessarn/crypto.h>
#include <tessarn/err.h>

extern "C" {

// A context goes through init, then set with a non-zero divisor, then any number of divisions or
// modular multiplications, then release. The reciprocal is computed by the first division that
// needs it and cached in the context, so calls sharing a context must not overlap.
void BN_RECIPROCAL_CTX_init(BN_RECIPROCAL_CTX *recp)
{
    memset(recp, 0, sizeof(*recp));
    BN_init_empty(&recp->divisor);
    BN_init_empty(&recp->reciprocal);
}

void BN_RECIPROCAL_CTX_release(BN_RECIPROCAL_CTX *recp)
{
    if (recp == nullptr)
        return;
    BN_release(&recp->divisor);
    BN_release(&recp->reciprocal);
    if (recp->flags & 1)
        TSRN_free(recp);
}

int BN_RECIPROCAL_CTX_set(BN_RECIPROCAL_CTX *recp, const BIGNUM *divisor, BN_CTX *ctx)
{
    (void)ctx;
    if (BN_test_zero(divisor) || BN_assign(&recp->divisor, divisor) == nullptr)
        return 0;
    recp->divisor.negative = 0;
    BN_set_zero(&recp->reciprocal);
    recp->divisor_bits = BN_bit_length(divisor);
    // No quotient is computed with shift 0, so the next one builds the reciprocal for the new
    // divisor.
    recp->shift = 0;
    return 1;
}

// dv must not be m, because q is written before m is read for the last time.
int BN_div_recp(BIGNUM *dv, BIGNUM *rem, const BIGNUM *m, BN_RECIPROCAL_CTX *recp, BN_CTX *ctx)
{
    int ret = 0;
    const BIGNUM *n = &recp->divisor;
    const int m_negative = m->negative; /* m may be the remainder itself */
    BN_CTX_start(ctx);
    BIGNUM *q = dv != nullptr ? dv : BN_CTX_get(ctx);
    BIGNUM *r = rem != nullptr ? rem : BN_CTX_get(ctx);
    BIGNUM *x = BN_CTX_get(ctx), *y = BN_CTX_get(ctx);
    if (q == nullptr || r == nullptr || y == nullptr)
        goto err;

    if (BN_compare_magnitude(m, n) < 0) {
        if (BN_assign(r, m) == nullptr)
            goto err;
        BN_set_zero(q);
        ret = 1;
        goto err;
    }
    {
        // Example with N = 7 and m = 45: j = 3, i = 6 and the reciprocal is 64 / 7 = 9. Then q =
        // (5 * 9) >> 3 = 5 and r = 45 - 35 = 10, and one correction gives q = 6, r = 3.
        int j = recp->divisor_bits;
        int i = BN_bit_length(m);
        // Inputs of up to 2j bits share one shift, so products of two reduced operands reuse the
        // same reciprocal.
        if (i < 2 * j)
            i = 2 * j;
        if (i != recp->shift) {
            BN_set_zero(x);
            if (BN_turn_bit_on(x, i) && BN_div(&recp->reciprocal, nullptr, x, n, ctx))
                recp->shift = i;
            else
                recp->shift = -1;
        }
        if (recp->shift == -1)
            goto err;

        /* q = ((m >> j) * reciprocal) >> (i - j); r = |m| - q*N */
        if (!BN_rshift(x, m, j) || !BN_multiply(y, x, &recp->reciprocal, ctx) ||
            !BN_rshift(q, y, i - j))
            goto err;
        q->negative = 0;
        if (!BN_multiply(y, n, q, ctx) || !BN_usub(r, m, y))
            goto err;

        // Each step rounds down, so q can only be too small: r does not go negative and
        // corrections only raise q.
        int corrections = 0;
        while (BN_compare_magnitude(r, n) >= 0) {
            if (corrections++ == 3) {
                ERR_raise(ERR_LIB_BN, BN_R_BAD_RECIPROCAL);
                goto err;
            }
            if (!BN_usub(r, r, n) || !BN_increase_by_word(q, 1))
                goto err;
        }
        BN_set_sign(r, m_negative);
        BN_set_sign(q, m_negative ^ n->negative);
    }
    ret = 1;
err:
    BN_CTX_close_frame(ctx);
    return ret;
}

int BN_mod_mul_reciprocal(BIGNUM *r, const BIGNUM *x, const BIGNUM *y, BN_RECIPROCAL_CTX *recp,
                          BN_CTX *ctx)
{
    int ret = 0;
    BN_CTX_start(ctx);
    BIGNUM *a = BN_CTX_get(ctx);
    const BIGNUM *ca = x;
    if (a == nullptr)
        goto err;
    // Without y this only reduces x. The product goes to scratch, so r may be x or y.
    if (y != nullptr) {
        if (x == y ? !BN_square(a, x, ctx) : !BN_multiply(a, x, y, ctx))
            goto err;
        ca = a;
    }
    ret = BN_div_recp(nullptr, r, ca, recp, ctx);
err:
    BN_CTX_close_frame(ctx);
    return ret;
}

}  // extern "C"
