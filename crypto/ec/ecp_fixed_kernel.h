// Fixed-size prime-field arithmetic in Montgomery form for N 64-bit words,
// and the ladder step built on it. Included once per processor variant
// inside its own namespace, with FX_ATTR (the function attributes of the
// variant) and FX_MULX (1: products and carry chains through the MULX and
// ADX intrinsics) defined; hence no include guard.
//
// The including file defines Fp<N> (the modulus p and n0 = -p^-1 mod
// 2^64). Every routine runs in constant time: no branch and no memory index
// depends on the values. Inputs are below p (the field modulus); results
// are too.

using u64 = BN_ULONG;

// (carry, lo) = a*b + c + carry
FX_ATTR u64 mul_add(u64 a, u64 b, u64 c, u64 &carry)
{
#if FX_MULX
    unsigned long long hi, lo, s;
    lo = _mulx_u64(a, b, &hi);
    unsigned char cf = _addcarryx_u64(0, lo, c, &s);
    hi += cf;
    cf = _addcarryx_u64(0, s, carry, &s);
    carry = hi + cf;
    return s;
#else
    const unsigned __int128 t = (unsigned __int128)a * b + c + carry;
    carry = (u64)(t >> 64);
    return (u64)t;
#endif
}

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
template <int N>
FX_ATTR void reduce_once(u64 *r, const u64 *t, u64 hi, const u64 *p)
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

// r = a*b/R mod p, R = 2^(64N) (word-serial Montgomery multiplication).
template <int N>
FX_ATTR void mul(u64 *r, const u64 *a, const u64 *b, const Fp<N> &f)
{
    u64 t[N + 2] = {};
    #pragma GCC unroll 16
    for (int i = 0; i < N; i++) {
        u64 c = 0;
        #pragma GCC unroll 16
        for (int j = 0; j < N; j++)
            t[j] = mul_add(a[j], b[i], t[j], c);
        u64 c2 = add_carry(t[N], c, 0, t[N]);
        t[N + 1] = c2;
        const u64 m = t[0] * f.n0;
        c = 0;
        mul_add(m, f.p[0], t[0], c);
        #pragma GCC unroll 16
        for (int j = 1; j < N; j++)
            t[j - 1] = mul_add(m, f.p[j], t[j], c);
        c2 = add_carry(t[N], c, 0, t[N - 1]);
        t[N] = t[N + 1] + c2;
    }
    reduce_once<N>(r, t, t[N], f.p);
}

template <int N>
FX_ATTR void sqr(u64 *r, const u64 *a, const Fp<N> &f)
{
    mul<N>(r, a, a, f);
}

// r = a + b mod p
template <int N>
FX_ATTR void add(u64 *r, const u64 *a, const u64 *b, const Fp<N> &f)
{
    u64 t[N];
    u64 c = 0;
    #pragma GCC unroll 16
    for (int i = 0; i < N; i++)
        c = add_carry(a[i], b[i], c, t[i]);
    reduce_once<N>(r, t, c, f.p);
}

// r = a - b mod p
template <int N>
FX_ATTR void sub(u64 *r, const u64 *a, const u64 *b, const Fp<N> &f)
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

// One ladder step on x-only projective pairs: s = r + s (difference x),
// r = 2r, for y^2 = x^3 + a*x + b; b4 = 4*b. All values in Montgomery form.
template <int N>
FX_ATTR void ladder_step(u64 *rX, u64 *rZ, u64 *sX, u64 *sZ, const u64 *x, const u64 *a,
                         const u64 *b4, const Fp<N> &f)
{
    u64 t0[N], t1[N], t2[N], t3[N], t4[N], t5[N];
    // s = r + s
    mul<N>(t0, rX, sZ, f);
    mul<N>(t1, rZ, sX, f);
    mul<N>(t2, rX, sX, f);
    mul<N>(t3, rZ, sZ, f);
    mul<N>(t4, a, t3, f);
    add<N>(t2, t2, t4, f);
    add<N>(t4, t0, t1, f);
    mul<N>(t2, t2, t4, f);
    add<N>(t2, t2, t2, f);
    sqr<N>(t3, t3, f);
    mul<N>(t3, t3, b4, f);
    add<N>(t2, t2, t3, f);
    sub<N>(t0, t0, t1, f);
    sqr<N>(sZ, t0, f);
    mul<N>(t4, x, sZ, f);
    sub<N>(sX, t2, t4, f);
    // r = 2r
    sqr<N>(t0, rX, f);
    sqr<N>(t1, rZ, f);
    mul<N>(t2, a, t1, f);
    sub<N>(t3, t0, t2, f);
    sqr<N>(t3, t3, f);
    mul<N>(t4, rX, rZ, f);
    mul<N>(t5, t1, t4, f);
    mul<N>(t5, t5, b4, f);
    add<N>(t5, t5, t5, f);
    add<N>(t0, t0, t2, f);
    mul<N>(t0, t0, t4, f);
    add<N>(t0, t0, t0, f);
    add<N>(t0, t0, t0, f);
    sqr<N>(t1, t1, f);
    mul<N>(t1, t1, b4, f);
    sub<N>(rX, t3, t5, f);
    add<N>(rZ, t0, t1, f);
}
