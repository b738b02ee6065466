// Processor variants for BMI2 and ADX: the word-row kernels, the schoolbook
// product and the fixed 4- and 8-word products and squares, built from the
// bodies of bn_kern.h with MULX available (flag-free multiplies leave the
// carry chains undisturbed). Branch-free; loop counts depend only on sizes.
#include "bn_kern.h"
#include "bn_local.h"
#include "internal/cpucap.h"

#define BN_MULX_TARGET __attribute__((target("bmi2,adx")))

namespace {

using namespace bn_kern;

// r[0..2n-1] = a[0..n-1]^2 for a fixed n: the cross products once, then
// doubled and joined with the word squares in one carry chain.
template <int N> BN_MULX_TARGET inline void sqr_fixed(BN_ULONG *r, const BN_ULONG *a)
{
    BN_ULONG t[2 * N];
    t[0] = 0;
    t[N] = mul_body(&t[1], &a[1], N - 1, a[0]);
#pragma GCC unroll 8
    for (int i = 1; i < N - 1; i++)
        t[N + i] = mul_add_body(&t[2 * i + 1], &a[i + 1], N - 1 - i, a[i]);
    t[2 * N - 1] = 0;
    double_add_squares(r, t, a, N);
}

template <int N>
BN_MULX_TARGET inline void mul_fixed(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b)
{
    r[N] = mul_body(r, a, N, b[0]);
#pragma GCC unroll 8
    for (int i = 1; i < N; i++)
        r[N + i] = mul_add_body(&r[i], a, N, b[i]);
}

} // namespace

extern "C" {

int tsrn_bn_mulx_usable(void)
{
    return tsrn_cap_bmi2() && tsrn_cap_adx();
}

BN_MULX_TARGET BN_ULONG tsrn_bn_words_mul_mulx(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG w)
{
    return mul_body(r, a, n, w);
}

BN_MULX_TARGET BN_ULONG tsrn_bn_words_mul_add_mulx(BN_ULONG *r, const BN_ULONG *a, int n,
                                                   BN_ULONG w)
{
    return mul_add_body(r, a, n, w);
}

BN_MULX_TARGET BN_ULONG tsrn_bn_words_mul_sub_mulx(BN_ULONG *r, const BN_ULONG *a, int n,
                                                   BN_ULONG w)
{
    return mul_sub_body(r, a, n, w);
}

BN_MULX_TARGET void tsrn_bn_mul_schoolbook_mulx(BN_ULONG *r, const BN_ULONG *a, int na,
                                                const BN_ULONG *b, int nb)
{
    if (na < nb) {
        int t = na;
        na = nb;
        nb = t;
        const BN_ULONG *p = a;
        a = b;
        b = p;
    }
    if (nb <= 0) {
        for (int i = 0; i < na; i++)
            r[i] = 0;
        return;
    }
    r[na] = mul_body(r, a, na, b[0]);
    for (int i = 1; i < nb; i++)
        r[na + i] = mul_add_body(r + i, a, na, b[i]);
}

BN_MULX_TARGET void tsrn_bn_comba_mul4_mulx(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b)
{
    mul_fixed<4>(r, a, b);
}

BN_MULX_TARGET void tsrn_bn_comba_mul8_mulx(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b)
{
    mul_fixed<8>(r, a, b);
}

BN_MULX_TARGET void tsrn_bn_comba_sqr4_mulx(BN_ULONG *r, const BN_ULONG *a)
{
    sqr_fixed<4>(r, a);
}

BN_MULX_TARGET void tsrn_bn_comba_sqr8_mulx(BN_ULONG *r, const BN_ULONG *a)
{
    sqr_fixed<8>(r, a);
}

} // extern "C"
