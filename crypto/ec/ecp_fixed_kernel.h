// Fixed-size prime-field arithmetic in Montgomery form for N 64-bit words,
// and the ladder step and Jacobian point formulas built on it. Included
// once per processor variant inside its own namespace, with FX_ATTR (the
// attributes of the small always-inlined helpers), FX_FUNC (those of the
// larger routines) and FX_MULX (1: products and carry chains through the
// MULX and ADX intrinsics, and at 6 and 9 words the wide products and
// squares of ecp_fixed_asm.h) defined; hence no include guard.
//
// The including file defines Fp<N> (the modulus p and n0 = -p^-1 mod
// 2^64). The field routines and the ladder step run in constant time: no
// branch and no memory index depends on the values. The point formulas
// branch on the flags they are given and on the outcome of an addition
// (public points only). Inputs are below p; results are too.

using u64 = BN_ULONG;

// The forms of modulus with a reduction of their own (template argument Form
// of the field routines).
constexpr int kFormGeneric = 0, kFormM521 = 1, kFormP384 = 2;

// out = a + b + carry_in; returns the carry.
FX_ATTR u64 add_carry(u64 a, u64 b, u64 carry_in, u64 &out)
{
    unsigned long long s;
#if FX_MULX
    const unsigned char c = _addcarryx_u64((unsigned char)carry_in, a, b, &s);
#else
    const unsigned char c = _addcarry_u64((unsigned char)carry_in, a, b, &s);
#endif
    out = s;
    return c;
}

// out = a - b - borrow_in; returns the borrow.
FX_ATTR u64 sub_borrow(u64 a, u64 b, u64 borrow_in, u64 &out)
{
    unsigned long long s;
    const unsigned char c = _subborrow_u64((unsigned char)borrow_in, a, b, &s);
    out = s;
    return c;
}

// r = hi:t - p when that does not borrow, else t (hi is 0 or 1 and hi:t < 2p).
template <int N> FX_ATTR void reduce_once(u64 *r, const u64 *t, u64 hi, const u64 *p)
{
    u64 d[N];
    u64 borrow = 0;
#pragma GCC unroll 16
    for (int i = 0; i < N; i++)
        borrow = sub_borrow(t[i], p[i], borrow, d[i]);
    // keep t when the subtraction borrows past hi (hi:t < p)
    u64 unused;
    const u64 keep = 0 - sub_borrow(hi, 0, borrow, unused);
#pragma GCC unroll 16
    for (int i = 0; i < N; i++)
        r[i] = (t[i] & keep) | (d[i] & ~keep);
}

// lo of a*b, hi in hi
FX_ATTR u64 mul_wide_word(u64 a, u64 b, u64 &hi)
{
#if FX_MULX
    unsigned long long h;
    const u64 lo = _mulx_u64(a, b, &h);
    hi = h;
    return lo;
#else
    const unsigned __int128 t = (unsigned __int128)a * b;
    hi = (u64)(t >> 64);
    return (u64)t;
#endif
}

#if FX_MULX
#include "ecp_fixed_asm.h"
#endif

// Words of the buffer product_wide writes: 2N, and at 9 words N more of
// scratch for the assembly's copy of b.
template <int N> constexpr int kWideWords = N == 9 && FX_MULX ? 3 * N : 2 * N;

// t[0..2N) = a*b: per word of b, the row of products first, then two carry
// chains (low halves, high halves). t holds kWideWords<N> words.
template <int N> FX_ATTR void product_wide(u64 *t, const u64 *a, const u64 *b)
{
#if FX_MULX
    if constexpr (N == 6)
        return product_wide_asm6(t, a, b);
    if constexpr (N == 9)
        return product_wide_asm9(t, a, b);
#endif
    u64 lo[N], hi[N];
#pragma GCC unroll 16
    for (int j = 0; j < N; j++)
        lo[j] = mul_wide_word(a[j], b[0], hi[j]);
    t[0] = lo[0];
    u64 c = 0;
#pragma GCC unroll 16
    for (int j = 1; j < N; j++)
        c = add_carry(lo[j], hi[j - 1], c, t[j]);
    t[N] = hi[N - 1] + c;
#pragma GCC unroll 16
    for (int i = 1; i < N; i++) {
#pragma GCC unroll 16
        for (int j = 0; j < N; j++)
            lo[j] = mul_wide_word(a[j], b[i], hi[j]);
        c = 0;
#pragma GCC unroll 16
        for (int j = 0; j < N; j++)
            c = add_carry(t[i + j], lo[j], c, t[i + j]);
        t[i + N] = c;
        c = 0;
#pragma GCC unroll 16
        for (int j = 0; j < N; j++)
            c = add_carry(t[i + j + 1], hi[j], c, t[i + j + 1]);
    }
}

// t[0..2N) = a^2: the products a[i]*a[j] for i < j once, doubled, plus the
// squares of the words.
template <int N> FX_ATTR void square_wide(u64 *t, const u64 *a)
{
#if FX_MULX
    if constexpr (N == 6)
        return square_wide_asm6(t, a);
    if constexpr (N == 9)
        return square_wide_asm9(t, a);
#endif
    u64 lo[N], hi[N];
#pragma GCC unroll 20
    for (int k = 0; k < 2 * N; k++)
        t[k] = 0;
#pragma GCC unroll 16
    for (int i = 0; i < N - 1; i++) {
#pragma GCC unroll 16
        for (int j = i + 1; j < N; j++)
            lo[j] = mul_wide_word(a[j], a[i], hi[j]);
        u64 c = 0;
#pragma GCC unroll 16
        for (int j = i + 1; j < N; j++)
            c = add_carry(t[i + j], lo[j], c, t[i + j]);
        t[i + N] = c;
        c = 0;
#pragma GCC unroll 16
        for (int j = i + 1; j < N; j++)
            c = add_carry(t[i + j + 1], hi[j], c, t[i + j + 1]);
    }
    // t = 2*t (the doubled sum stays below 2^(128N))
#pragma GCC unroll 20
    for (int k = 2 * N - 1; k > 0; k--)
        t[k] = (t[k] << 1) | (t[k - 1] >> 63);
    t[0] <<= 1;
#pragma GCC unroll 16
    for (int i = 0; i < N; i++)
        lo[i] = mul_wide_word(a[i], a[i], hi[i]);
    u64 c = 0;
#pragma GCC unroll 16
    for (int i = 0; i < N; i++) {
        c = add_carry(t[2 * i], lo[i], c, t[2 * i]);
        c = add_carry(t[2 * i + 1], hi[i], c, t[2 * i + 1]);
    }
}

// r = t/R mod p for t < p*R (2N words), R = 2^(64N): one row m*p per word,
// m = t[i]*n0, added as an (N+1)-word value; the carry out of each row
// rides on the top word of the next (that word is at most 2^64 - 2).
// Special forms (Form): kFormM521, p = 2^521 - 1 (N = 9): n0 = 1, and the
// row multipliers are t[0..7] themselves and m8 = t[8] + (t[0] << 9), so
// with M = (t[0..7], m8), t + M*p = t - M + M*2^521 and the quotient by R is
// (t[8..17] + M*2^9 - m8)/2^64: one carry chain over shifted words, no
// dependence between rows. kFormP384, p = 2^384 - c with c = 2^128 + 2^96 - 2^32 + 1
// (N = 6): n0 = 2^32 + 1, and adding m*p subtracts the four words of m*c
// and adds m at word i+6.
template <int N, int Form> FX_ATTR void reduce_wide(u64 *r, u64 *t, const Fp<N> &f)
{
    static_assert(Form == kFormGeneric || (Form == kFormM521 && N == 9) ||
                  (Form == kFormP384 && N == 6));
    if constexpr (Form == kFormM521) {
        u64 s[N], m8;
        // word 0 of the sum: t[8] + (t[0] << 9) - m8 = 0, its carry goes on
        u64 c = add_carry(t[8], t[0] << 9, 0, m8);
#pragma GCC unroll 16
        for (int k = 1; k < 8; k++)
            c = add_carry(t[8 + k], (t[k] << 9) | (t[k - 1] >> 55), c, s[k - 1]);
        c = add_carry(t[16], (m8 << 9) | (t[7] >> 55), c, s[7]);
        c = add_carry(t[17], m8 >> 55, c, s[8]);
        reduce_once<N>(r, s, c, f.p);
        return;
    }
    u64 cy = 0;
#pragma GCC unroll 16
    for (int i = 0; i < N; i++) {
        if constexpr (Form == kFormP384) {
            const u64 m = t[i] + (t[i] << 32);
            // w = m*c = (m + m*2^96 + m*2^128) - m*2^32
            u64 a2, w0, w1, w2, w3;
            const u64 a3 = add_carry(m, m >> 32, 0, a2);
            u64 b = sub_borrow(m, m << 32, 0, w0);
            b = sub_borrow(m << 32, m >> 32, b, w1);
            b = sub_borrow(a2, 0, b, w2);
            b = sub_borrow(a3, 0, b, w3);
            b = sub_borrow(t[i], w0, 0, t[i]);
            b = sub_borrow(t[i + 1], w1, b, t[i + 1]);
            b = sub_borrow(t[i + 2], w2, b, t[i + 2]);
            b = sub_borrow(t[i + 3], w3, b, t[i + 3]);
            b = sub_borrow(t[i + 4], 0, b, t[i + 4]);
            b = sub_borrow(t[i + 5], 0, b, t[i + 5]);
            cy = add_carry(t[i + 6], m - b, cy, t[i + 6]);
        } else {
            const u64 m = t[i] * f.n0;
            u64 q[N + 1], lo[N], hi[N];
#pragma GCC unroll 16
            for (int j = 0; j < N; j++)
                lo[j] = mul_wide_word(m, f.p[j], hi[j]);
            q[0] = lo[0];
            u64 c = 0;
#pragma GCC unroll 16
            for (int j = 1; j < N; j++)
                c = add_carry(lo[j], hi[j - 1], c, q[j]);
            q[N] = hi[N - 1] + c + cy;
            c = 0;
#pragma GCC unroll 16
            for (int j = 0; j <= N; j++)
                c = add_carry(t[i + j], q[j], c, t[i + j]);
            cy = c;
        }
    }
    reduce_once<N>(r, t + N, cy, f.p);
}

// r = a*b/R mod p, R = 2^(64N).
template <int N, int Form>
FX_ATTR void mul_inline(u64 *r, const u64 *a, const u64 *b, const Fp<N> &f)
{
    u64 t[kWideWords<N>];
    product_wide<N>(t, a, b);
    reduce_wide<N, Form>(r, t, f);
}

// The same as a called routine, for the point formulas (the ladder step,
// the hot path, inlines every product).
template <int N, int Form> FX_FUNC void mul(u64 *r, const u64 *a, const u64 *b, const Fp<N> &f)
{
    mul_inline<N, Form>(r, a, b, f);
}

// r = a^2/R mod p
template <int N, int Form> FX_FUNC void sqr(u64 *r, const u64 *a, const Fp<N> &f)
{
    u64 t[2 * N];
    square_wide<N>(t, a);
    reduce_wide<N, Form>(r, t, f);
}

// r = a + b mod p
template <int N> FX_ATTR void add(u64 *r, const u64 *a, const u64 *b, const Fp<N> &f)
{
    u64 t[N];
    u64 c = 0;
#pragma GCC unroll 16
    for (int i = 0; i < N; i++)
        c = add_carry(a[i], b[i], c, t[i]);
    reduce_once<N>(r, t, c, f.p);
}

// r = a - b mod p
template <int N> FX_ATTR void sub(u64 *r, const u64 *a, const u64 *b, const Fp<N> &f)
{
    u64 t[N];
    u64 borrow = 0;
#pragma GCC unroll 16
    for (int i = 0; i < N; i++)
        borrow = sub_borrow(a[i], b[i], borrow, t[i]);
    const u64 mask = 0 - borrow;
    u64 c = 0;
#pragma GCC unroll 16
    for (int i = 0; i < N; i++)
        c = add_carry(t[i], f.p[i] & mask, c, r[i]);
}

// The ladder step's product: inlined up to 6 words; at 9 words a called
// routine keeps the step's registers for its own values (measured faster).
template <int N, int Form> FX_ATTR void lmul(u64 *r, const u64 *a, const u64 *b, const Fp<N> &f)
{
    if constexpr (N <= 6)
        mul_inline<N, Form>(r, a, b, f);
    else
        mul<N, Form>(r, a, b, f);
}

// One ladder step on x-only projective pairs: s = r + s (difference x),
// r = 2r, for y^2 = x^3 + a*x + b; b4 = 4*b. All values in Montgomery form.
template <int N, int Form>
FX_FUNC void ladder_step(u64 *rX, u64 *rZ, u64 *sX, u64 *sZ, const u64 *x, const u64 *a,
                         const u64 *b4, const Fp<N> &f)
{
    u64 t0[N], t1[N], t2[N], t3[N], t4[N], t5[N];
    // s = r + s
    lmul<N, Form>(t0, rX, sZ, f);
    lmul<N, Form>(t1, rZ, sX, f);
    lmul<N, Form>(t2, rX, sX, f);
    lmul<N, Form>(t3, rZ, sZ, f);
    lmul<N, Form>(t4, a, t3, f);
    add<N>(t2, t2, t4, f);
    add<N>(t4, t0, t1, f);
    lmul<N, Form>(t2, t2, t4, f);
    add<N>(t2, t2, t2, f);
    lmul<N, Form>(t3, t3, t3, f);
    lmul<N, Form>(t3, t3, b4, f);
    add<N>(t2, t2, t3, f);
    sub<N>(t0, t0, t1, f);
    lmul<N, Form>(sZ, t0, t0, f);
    lmul<N, Form>(t4, x, sZ, f);
    sub<N>(sX, t2, t4, f);
    // r = 2r
    lmul<N, Form>(t0, rX, rX, f);
    lmul<N, Form>(t1, rZ, rZ, f);
    lmul<N, Form>(t2, a, t1, f);
    sub<N>(t3, t0, t2, f);
    lmul<N, Form>(t3, t3, t3, f);
    lmul<N, Form>(t4, rX, rZ, f);
    lmul<N, Form>(t5, t1, t4, f);
    lmul<N, Form>(t5, t5, b4, f);
    add<N>(t5, t5, t5, f);
    add<N>(t0, t0, t2, f);
    lmul<N, Form>(t0, t0, t4, f);
    add<N>(t0, t0, t0, f);
    add<N>(t0, t0, t0, f);
    lmul<N, Form>(t1, t1, t1, f);
    lmul<N, Form>(t1, t1, b4, f);
    sub<N>(rX, t3, t5, f);
    add<N>(rZ, t0, t1, f);
}

// r = a/2 mod p
template <int N> FX_ATTR void half(u64 *r, const u64 *a, const Fp<N> &f)
{
    const u64 mask = 0 - (a[0] & 1);
    u64 t[N];
    u64 c = 0;
#pragma GCC unroll 16
    for (int i = 0; i < N; i++)
        c = add_carry(a[i], f.p[i] & mask, c, t[i]);
#pragma GCC unroll 16
    for (int i = 0; i < N - 1; i++)
        r[i] = (t[i] >> 1) | (t[i + 1] << 63);
    r[N - 1] = (t[N - 1] >> 1) | (c << 63);
}

// All ones when a is zero.
template <int N> FX_ATTR u64 is_zero(const u64 *a)
{
    u64 acc = 0;
#pragma GCC unroll 16
    for (int i = 0; i < N; i++)
        acc |= a[i];
    return 0 - (((acc | (0 - acc)) >> 63) ^ 1);
}

// Jacobian doubling (X3, Y3, Z3) = 2*(X, Y, Z) of a point not at infinity;
// z_one says Z is one, minus3 that a = -3. The curve coefficient a is in
// Montgomery form. Outputs may alias the inputs.
template <int N, int Form>
FX_FUNC void jacobian_dbl(u64 *X3, u64 *Y3, u64 *Z3, const u64 *X, const u64 *Y, const u64 *Z,
                          bool z_one, bool minus3, const u64 *a, const Fp<N> &f)
{
    u64 m[N], s[N], t[N], u[N], zz[N];
    // with a = -3 and Z not one, Z^2 is kept for Z3 = (Y + Z)^2 - Y^2 - Z^2
    const bool z_squared = minus3 && !z_one;
    // m = 3*X^2 + a*Z^4
    if (z_one) {
        sqr<N, Form>(t, X, f);
        add<N>(m, t, t, f);
        add<N>(m, m, t, f);
        add<N>(m, m, a, f);
    } else if (minus3) {
        sqr<N, Form>(zz, Z, f);
        add<N>(t, X, zz, f);
        sub<N>(s, X, zz, f);
        mul<N, Form>(u, t, s, f);
        add<N>(m, u, u, f);
        add<N>(m, m, u, f);
    } else {
        sqr<N, Form>(t, X, f);
        add<N>(m, t, t, f);
        add<N>(m, m, t, f);
        sqr<N, Form>(u, Z, f);
        sqr<N, Form>(u, u, f);
        mul<N, Form>(u, u, a, f);
        add<N>(m, m, u, f);
    }
    // Z3 = 2*Y*Z
    if (z_one) {
        std::memcpy(u, Y, sizeof(u));
    } else if (z_squared) {
        add<N>(u, Y, Z, f);
        sqr<N, Form>(u, u, f);
    } else {
        mul<N, Form>(u, Y, Z, f);
    }
    u64 y2[N];
    sqr<N, Form>(y2, Y, f);
    // s = 4*X*Y^2
    mul<N, Form>(s, X, y2, f);
    add<N>(s, s, s, f);
    add<N>(s, s, s, f);
    if (z_squared) {
        sub<N>(u, u, y2, f);
        sub<N>(Z3, u, zz, f);
    } else {
        add<N>(Z3, u, u, f);
    }
    // X3 = m^2 - 2*s
    sqr<N, Form>(t, m, f);
    add<N>(u, s, s, f);
    sub<N>(X3, t, u, f);
    // Y3 = m*(s - X3) - 8*Y^4
    sqr<N, Form>(t, y2, f);
    add<N>(t, t, t, f);
    add<N>(t, t, t, f);
    add<N>(t, t, t, f);
    sub<N>(u, s, X3, f);
    mul<N, Form>(u, m, u, f);
    sub<N>(Y3, u, t, f);
}

// Jacobian addition of two points not at infinity. Returns 0 done, 1 when
// the points are equal (the caller doubles), 2 when they are opposite (the
// sum is at infinity). Branches on the outcome: for public points only.
template <int N, int Form>
FX_FUNC int jacobian_add(u64 *X3, u64 *Y3, u64 *Z3, const u64 *X1, const u64 *Y1, const u64 *Z1,
                         bool z1_one, const u64 *X2, const u64 *Y2, const u64 *Z2, bool z2_one,
                         const Fp<N> &f)
{
    u64 u1[N], s1[N], u2[N], s2[N], h[N], r[N], t[N];
    // (u, s) = (X*Z'^2, Y*Z'^3)
    if (z2_one) {
        std::memcpy(u1, X1, sizeof(u1));
        std::memcpy(s1, Y1, sizeof(s1));
    } else {
        sqr<N, Form>(t, Z2, f);
        mul<N, Form>(u1, X1, t, f);
        mul<N, Form>(t, t, Z2, f);
        mul<N, Form>(s1, Y1, t, f);
    }
    if (z1_one) {
        std::memcpy(u2, X2, sizeof(u2));
        std::memcpy(s2, Y2, sizeof(s2));
    } else {
        sqr<N, Form>(t, Z1, f);
        mul<N, Form>(u2, X2, t, f);
        mul<N, Form>(t, t, Z1, f);
        mul<N, Form>(s2, Y2, t, f);
    }
    sub<N>(h, u1, u2, f);
    sub<N>(r, s1, s2, f);
    if (is_zero<N>(h))
        return is_zero<N>(r) ? 1 : 2;
    // T = U1 + U2, M = S1 + S2
    add<N>(u1, u1, u2, f);
    add<N>(s1, s1, s2, f);
    // Z3 = Z1*Z2*H
    if (z1_one && z2_one) {
        std::memcpy(Z3, h, sizeof(h));
    } else {
        if (z1_one)
            std::memcpy(t, Z2, sizeof(t));
        else if (z2_one)
            std::memcpy(t, Z1, sizeof(t));
        else
            mul<N, Form>(t, Z1, Z2, f);
        mul<N, Form>(Z3, t, h, f);
    }
    // X3 = R^2 - T*H^2
    u64 h2[N], th2[N];
    sqr<N, Form>(t, r, f);
    sqr<N, Form>(h2, h, f);
    mul<N, Form>(th2, u1, h2, f);
    sub<N>(X3, t, th2, f);
    // V = T*H^2 - 2*X3; W = V*R - M*H^3; Y3 = W/2
    add<N>(t, X3, X3, f);
    sub<N>(t, th2, t, f);
    mul<N, Form>(t, t, r, f);
    mul<N, Form>(h2, h2, h, f);
    mul<N, Form>(h2, s1, h2, f);
    sub<N>(t, t, h2, f);
    half<N>(Y3, t, f);
    return 0;
}
