// Schoolbook product rows with MULX (flag-free multiply) and the ADX
// add-with-carry forms, for processors with BMI2 and ADX.
#include <immintrin.h>

#include "bn_local.h"
#include "internal/cpucap.h"

namespace {

typedef unsigned long long ull;

// r[0..n-1] = a * w, returns the carry word.
__attribute__((target("bmi2,adx"))) BN_ULONG row_mul(BN_ULONG *r, const BN_ULONG *a, int n,
                                                     BN_ULONG w)
{
    ull hi, lo, k = 0;
    unsigned char c = 0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        ull h0, h1, h2, h3;
        ull l0 = _mulx_u64(a[i], w, &h0);
        ull l1 = _mulx_u64(a[i + 1], w, &h1);
        ull l2 = _mulx_u64(a[i + 2], w, &h2);
        ull l3 = _mulx_u64(a[i + 3], w, &h3);
        c = _addcarryx_u64(c, l0, k, (ull *)&r[i]);
        c = _addcarryx_u64(c, l1, h0, (ull *)&r[i + 1]);
        c = _addcarryx_u64(c, l2, h1, (ull *)&r[i + 2]);
        c = _addcarryx_u64(c, l3, h2, (ull *)&r[i + 3]);
        k = h3;
    }
    for (; i < n; i++) {
        lo = _mulx_u64(a[i], w, &hi);
        c = _addcarryx_u64(c, lo, k, (ull *)&r[i]);
        k = hi;
    }
    _addcarryx_u64(c, k, 0, &k);
    return k;
}

// r[0..n-1] += a * w, returns the carry word.
__attribute__((target("bmi2,adx"))) BN_ULONG row_mul_add(BN_ULONG *r, const BN_ULONG *a, int n,
                                                         BN_ULONG w)
{
    ull hi, lo, k = 0, t;
    unsigned char c1 = 0, c2 = 0; /* product chain and accumulation chain */
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        ull h0, h1, h2, h3;
        ull l0 = _mulx_u64(a[i], w, &h0);
        ull l1 = _mulx_u64(a[i + 1], w, &h1);
        ull l2 = _mulx_u64(a[i + 2], w, &h2);
        ull l3 = _mulx_u64(a[i + 3], w, &h3);
        c1 = _addcarryx_u64(c1, l0, k, &t);
        c2 = _addcarryx_u64(c2, t, r[i], (ull *)&r[i]);
        c1 = _addcarryx_u64(c1, l1, h0, &t);
        c2 = _addcarryx_u64(c2, t, r[i + 1], (ull *)&r[i + 1]);
        c1 = _addcarryx_u64(c1, l2, h1, &t);
        c2 = _addcarryx_u64(c2, t, r[i + 2], (ull *)&r[i + 2]);
        c1 = _addcarryx_u64(c1, l3, h2, &t);
        c2 = _addcarryx_u64(c2, t, r[i + 3], (ull *)&r[i + 3]);
        k = h3;
    }
    for (; i < n; i++) {
        lo = _mulx_u64(a[i], w, &hi);
        c1 = _addcarryx_u64(c1, lo, k, &t);
        c2 = _addcarryx_u64(c2, t, r[i], (ull *)&r[i]);
        k = hi;
    }
    /* k + c1 + c2 fits in a word: the row value is below 2^(64(n+1)) */
    _addcarryx_u64(c1, k, 0, &k);
    _addcarryx_u64(c2, k, 0, &k);
    return k;
}

} // namespace

extern "C" {

int tsrn_bn_mulx_usable(void)
{
    return tsrn_cap_bmi2() && tsrn_cap_adx();
}

void tsrn_bn_mul_schoolbook_mulx(BN_ULONG *r, const BN_ULONG *a, int na, const BN_ULONG *b,
                                 int nb)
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
    r[na] = row_mul(r, a, na, b[0]);
    for (int i = 1; i < nb; i++)
        r[na + i] = row_mul_add(r + i, a, na, b[i]);
}

} // extern "C"
