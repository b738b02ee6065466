// The P-256 field, order and point arithmetic on four 64-bit words. Included
// once per processor variant inside its own namespace, with K_ATTR (the
// attributes of the always-inlined steps), K_FUNC (those of the variant's
// entry points) and K_MULX (1: products through MULX, carries through the
// ADX intrinsics) defined; hence no include guard. The including file
// defines the constants kP, kN, kN0 and kOneMont.
//
// No branch and no memory index depends on the values, save one: the full
// addition of two equal points doubles instead, in double_if_same.

using u64 = uint64_t;

K_ATTR u64 addc(u64 a, u64 b, unsigned char &c)
{
    unsigned long long s;
#if K_MULX
    c = _addcarryx_u64(c, a, b, &s);
#else
    c = _addcarry_u64(c, a, b, &s);
#endif
    return s;
}

K_ATTR u64 subb(u64 a, u64 b, unsigned char &c)
{
    unsigned long long s;
    c = _subborrow_u64(c, a, b, &s);
    return s;
}

// lo of a*b, hi in hi
K_ATTR u64 mulw(u64 a, u64 b, u64 &hi)
{
#if K_MULX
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

// r = t - m when t4:t >= m, else t (t4:t below 2m).
K_ATTR void cond_sub(u64 *r, u64 t0, u64 t1, u64 t2, u64 t3, u64 t4, const u64 *m)
{
    unsigned char b = 0;
    const u64 d0 = subb(t0, m[0], b), d1 = subb(t1, m[1], b), d2 = subb(t2, m[2], b),
              d3 = subb(t3, m[3], b);
    (void)subb(t4, 0, b);
    const u64 keep = 0 - (u64)b;
    r[0] = (t0 & keep) | (d0 & ~keep);
    r[1] = (t1 & keep) | (d1 & ~keep);
    r[2] = (t2 & keep) | (d2 & ~keep);
    r[3] = (t3 & keep) | (d3 & ~keep);
}

K_ATTR void fadd(u64 *r, const u64 *a, const u64 *b)
{
    unsigned char c = 0;
    const u64 t0 = addc(a[0], b[0], c), t1 = addc(a[1], b[1], c), t2 = addc(a[2], b[2], c),
              t3 = addc(a[3], b[3], c);
    cond_sub(r, t0, t1, t2, t3, c, kP);
}

K_ATTR void fsub(u64 *r, const u64 *a, const u64 *b)
{
    unsigned char c = 0;
    const u64 t0 = subb(a[0], b[0], c), t1 = subb(a[1], b[1], c), t2 = subb(a[2], b[2], c),
              t3 = subb(a[3], b[3], c);
    const u64 mask = 0 - (u64)c;
    c = 0;
    r[0] = addc(t0, kP[0] & mask, c);
    r[1] = addc(t1, kP[1] & mask, c);
    r[2] = addc(t2, kP[2] & mask, c);
    r[3] = addc(t3, kP[3] & mask, c);
}

K_ATTR void fhalve(u64 *r, const u64 *a)
{
    const u64 mask = 0 - (a[0] & 1);
    unsigned char c = 0;
    const u64 t0 = addc(a[0], kP[0] & mask, c), t1 = addc(a[1], kP[1] & mask, c),
              t2 = addc(a[2], kP[2] & mask, c), t3 = addc(a[3], kP[3] & mask, c);
    r[0] = (t0 >> 1) | (t1 << 63);
    r[1] = (t1 >> 1) | (t2 << 63);
    r[2] = (t2 >> 1) | (t3 << 63);
    r[3] = (t3 >> 1) | ((u64)c << 63);
}

// One reduction step on four words: (l + m*p) / 2^64 with m = l0, which for
// this prime is l + m*2^96 - m + m*p3*2^192; the result fits four words.
K_ATTR void reduce_step(u64 &l0, u64 &l1, u64 &l2, u64 &l3)
{
    const u64 m = l0;
    u64 mh;
    const u64 ml = mulw(m, kP[3], mh);
    unsigned char c = 0;
    const u64 n0 = addc(l1, m << 32, c);
    const u64 n1 = addc(l2, m >> 32, c);
    const u64 n2 = addc(l3, ml, c);
    const u64 n3 = mh + c;
    l0 = n0;
    l1 = n1;
    l2 = n2;
    l3 = n3;
}

// t0..t4 += (a0..a3)*bi; returns the carry out of t4.
K_ATTR u64 mul_row(u64 &t0, u64 &t1, u64 &t2, u64 &t3, u64 &t4, u64 a0, u64 a1, u64 a2, u64 a3,
                   u64 bi)
{
    u64 h0, h1, h2, h3;
    const u64 l0 = mulw(a0, bi, h0), l1 = mulw(a1, bi, h1), l2 = mulw(a2, bi, h2),
              l3 = mulw(a3, bi, h3);
    unsigned char c = 0;
    t0 = addc(t0, l0, c);
    t1 = addc(t1, l1, c);
    t2 = addc(t2, l2, c);
    t3 = addc(t3, l3, c);
    t4 = addc(t4, 0, c);
    u64 t5 = c;
    c = 0;
    t1 = addc(t1, h0, c);
    t2 = addc(t2, h1, c);
    t3 = addc(t3, h2, c);
    t4 = addc(t4, h3, c);
    return t5 + c;
}

// r = a*b/2^256 mod p, operand scanning with one reduction step per word.
K_ATTR void fmul(u64 *r, const u64 *a, const u64 *b)
{
    const u64 a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
    u64 t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++) {
        const u64 t5 = mul_row(t0, t1, t2, t3, t4, a0, a1, a2, a3, b[i]);
        // add m*p with m = t0 and drop the low word
        const u64 m = t0;
        u64 mh;
        const u64 ml = mulw(m, kP[3], mh);
        unsigned char c = 0;
        t0 = addc(t1, m << 32, c);
        t1 = addc(t2, m >> 32, c);
        t2 = addc(t3, ml, c);
        t3 = addc(t4, mh, c);
        t4 = t5 + c;
    }
    cond_sub(r, t0, t1, t2, t3, t4, kP);
}

// r = a^2/2^256 mod p: cross products once, doubled, plus the squares; the
// low half reduced in four steps, then the high half added.
K_ATTR void fsqr(u64 *r, const u64 *a)
{
    const u64 a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
    u64 h01, h02, h03, h12, h13, h23;
    u64 z1 = mulw(a0, a1, h01);
    const u64 l02 = mulw(a0, a2, h02), l03 = mulw(a0, a3, h03);
    const u64 l12 = mulw(a1, a2, h12), l13 = mulw(a1, a3, h13);
    const u64 l23 = mulw(a2, a3, h23);
    unsigned char c = 0;
    u64 z2 = addc(h01, l02, c);
    u64 z3 = addc(h02, l03, c);
    u64 z4 = addc(h03, 0, c);
    c = 0;
    z3 = addc(z3, l12, c);
    z4 = addc(z4, h12, c);
    u64 z5 = addc(h13, 0, c);
    c = 0;
    z4 = addc(z4, l13, c);
    z5 = addc(z5, l23, c);
    u64 z6 = addc(h23, 0, c);
    // double
    const u64 z7 = z6 >> 63;
    z6 = (z6 << 1) | (z5 >> 63);
    z5 = (z5 << 1) | (z4 >> 63);
    z4 = (z4 << 1) | (z3 >> 63);
    z3 = (z3 << 1) | (z2 >> 63);
    z2 = (z2 << 1) | (z1 >> 63);
    z1 <<= 1;
    // squares
    u64 s0h, s1h, s2h, s3h;
    u64 z0 = mulw(a0, a0, s0h);
    const u64 s1l = mulw(a1, a1, s1h), s2l = mulw(a2, a2, s2h), s3l = mulw(a3, a3, s3h);
    c = 0;
    z1 = addc(z1, s0h, c);
    z2 = addc(z2, s1l, c);
    z3 = addc(z3, s1h, c);
    z4 = addc(z4, s2l, c);
    z5 = addc(z5, s2h, c);
    z6 = addc(z6, s3l, c);
    u64 z7b = addc(z7, s3h, c);
    reduce_step(z0, z1, z2, z3);
    reduce_step(z0, z1, z2, z3);
    reduce_step(z0, z1, z2, z3);
    reduce_step(z0, z1, z2, z3);
    c = 0;
    z0 = addc(z0, z4, c);
    z1 = addc(z1, z5, c);
    z2 = addc(z2, z6, c);
    z3 = addc(z3, z7b, c);
    cond_sub(r, z0, z1, z2, z3, c, kP);
}

// r = a/2^256 mod p
K_ATTR void ffrom_mont(u64 *r, const u64 *a)
{
    u64 z0 = a[0], z1 = a[1], z2 = a[2], z3 = a[3];
    reduce_step(z0, z1, z2, z3);
    reduce_step(z0, z1, z2, z3);
    reduce_step(z0, z1, z2, z3);
    reduce_step(z0, z1, z2, z3);
    cond_sub(r, z0, z1, z2, z3, 0, kP);
}

// r = a*b/2^256 mod n, word-serial Montgomery multiplication; fully reduced
// whenever a*b < 2^256 * n.
K_ATTR void omul(u64 *r, const u64 *a, const u64 *b)
{
    const u64 a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
    u64 t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++) {
        u64 t5 = mul_row(t0, t1, t2, t3, t4, a0, a1, a2, a3, b[i]);
        // add m*n, which clears the low word, and drop it
        const u64 m = t0 * kN0;
        t5 += mul_row(t0, t1, t2, t3, t4, kN[0], kN[1], kN[2], kN[3], m);
        t0 = t1;
        t1 = t2;
        t2 = t3;
        t3 = t4;
        t4 = t5;
    }
    cond_sub(r, t0, t1, t2, t3, t4, kN);
}

// All ones when the four words are zero.
K_ATTR u64 zero_mask(const u64 *a)
{
    const u64 acc = a[0] | a[1] | a[2] | a[3];
    return ((acc | (0 - acc)) >> 63) - 1;
}

K_ATTR void select4(u64 *r, const u64 *a, const u64 *b, u64 mask_b)
{
    for (int i = 0; i < 4; i++)
        r[i] = (a[i] & ~mask_b) | (b[i] & mask_b);
}

// 2*(X, Y, Z); Z = 0 gives Z3 = 0.
K_ATTR void point_double(EC_P256_POINT *r, const EC_P256_POINT *a)
{
    u64 S[4], M[4], Zsqr[4], T[4], X3[4], Y3[4], Z3[4];
    fadd(S, a->Y, a->Y);
    fsqr(S, S);
    fsqr(Zsqr, a->Z);
    fmul(Z3, a->Y, a->Z);
    fadd(Z3, Z3, Z3);
    fadd(M, a->X, Zsqr);
    fsub(Zsqr, a->X, Zsqr);
    fmul(M, M, Zsqr);
    fadd(T, M, M);
    fadd(M, T, M);
    fsqr(T, S);
    fhalve(T, T);
    fmul(S, S, a->X);
    fadd(Y3, S, S);
    fsqr(X3, M);
    fsub(X3, X3, Y3);
    fsub(Y3, S, X3);
    fmul(Y3, Y3, M);
    fsub(Y3, Y3, T);
    std::memcpy(r->X, X3, 32);
    std::memcpy(r->Y, Y3, 32);
    std::memcpy(r->Z, Z3, 32);
}

// The one data-dependent branch: r = 2a when same is all ones. Kept out of
// line so that constant-time checks can name it.
[[gnu::noinline]] K_FUNC void double_if_same(EC_P256_POINT *r, const EC_P256_POINT *a, u64 same)
{
    if (same != 0)
        point_double(r, a);
}

K_ATTR void point_add(EC_P256_POINT *r, const EC_P256_POINT *a, const EC_P256_POINT *b)
{
    u64 Z1sqr[4], Z2sqr[4], U1[4], U2[4], S1[4], S2[4], H[4], R[4], Hsqr[4], Rsqr[4], Hcub[4];
    EC_P256_POINT in1 = *a, out;
    const u64 inf1 = zero_mask(a->Z), inf2 = zero_mask(b->Z);
    fsqr(Z2sqr, b->Z);
    fsqr(Z1sqr, a->Z);
    fmul(S1, Z2sqr, b->Z);
    fmul(S2, Z1sqr, a->Z);
    fmul(S1, S1, a->Y);
    fmul(S2, S2, b->Y);
    fsub(R, S2, S1);
    fmul(U1, a->X, Z2sqr);
    fmul(U2, b->X, Z1sqr);
    fsub(H, U2, U1);
    const u64 same = zero_mask(H) & zero_mask(R) & ~inf1 & ~inf2;
    fsqr(Rsqr, R);
    fmul(out.Z, H, a->Z);
    fsqr(Hsqr, H);
    fmul(out.Z, out.Z, b->Z);
    fmul(Hcub, Hsqr, H);
    fmul(U2, U1, Hsqr);
    fadd(Hsqr, U2, U2);
    fsub(out.X, Rsqr, Hsqr);
    fsub(out.X, out.X, Hcub);
    fsub(out.Y, U2, out.X);
    fmul(out.Y, out.Y, R);
    fmul(S2, S1, Hcub);
    fsub(out.Y, out.Y, S2);
    // b when a is at infinity, a when b is
    select4(out.X, out.X, b->X, inf1);
    select4(out.Y, out.Y, b->Y, inf1);
    select4(out.Z, out.Z, b->Z, inf1);
    select4(out.X, out.X, a->X, inf2);
    select4(out.Y, out.Y, a->Y, inf2);
    select4(out.Z, out.Z, a->Z, inf2);
    *r = out;
    double_if_same(r, &in1, same);
}

K_ATTR void point_add_affine(EC_P256_POINT *r, const EC_P256_POINT *a,
                             const EC_P256_POINT_AFFINE *b)
{
    u64 Z1sqr[4], U2[4], S2[4], H[4], R[4], Hsqr[4], Rsqr[4], Hcub[4];
    EC_P256_POINT out;
    const u64 inf1 = zero_mask(a->Z);
    u64 any[4];
    for (int i = 0; i < 4; i++)
        any[i] = b->X[i] | b->Y[i];
    const u64 inf2 = zero_mask(any);
    fsqr(Z1sqr, a->Z);
    fmul(U2, b->X, Z1sqr);
    fmul(S2, Z1sqr, a->Z);
    fsub(H, U2, a->X);
    fmul(S2, S2, b->Y);
    fsub(R, S2, a->Y);
    fmul(out.Z, H, a->Z);
    fsqr(Hsqr, H);
    fsqr(Rsqr, R);
    fmul(Hcub, Hsqr, H);
    fmul(U2, a->X, Hsqr);
    fadd(Hsqr, U2, U2);
    fsub(out.X, Rsqr, Hsqr);
    fsub(out.X, out.X, Hcub);
    fsub(out.Y, U2, out.X);
    fmul(out.Y, out.Y, R);
    fmul(S2, a->Y, Hcub);
    fsub(out.Y, out.Y, S2);
    // (X2, Y2, 1) when a is at infinity, a when b is
    select4(out.X, out.X, b->X, inf1);
    select4(out.Y, out.Y, b->Y, inf1);
    select4(out.Z, out.Z, kOneMont, inf1);
    select4(out.X, out.X, a->X, inf2);
    select4(out.Y, out.Y, a->Y, inf2);
    select4(out.Z, out.Z, a->Z, inf2);
    *r = out;
}

// The variant's entry points.
K_FUNC void field_mul(u64 *r, const u64 *a, const u64 *b)
{
    fmul(r, a, b);
}

K_FUNC void field_sqr(u64 *r, const u64 *a)
{
    fsqr(r, a);
}

K_FUNC void order_mul(u64 *r, const u64 *a, const u64 *b)
{
    omul(r, a, b);
}

K_FUNC void order_sqr(u64 *r, const u64 *a, uint64_t rep)
{
    u64 t[4] = {a[0], a[1], a[2], a[3]};
    for (uint64_t i = 0; i < rep; i++)
        omul(t, t, t);
    std::memcpy(r, t, sizeof(t));
}

K_FUNC void jacobian_double(EC_P256_POINT *r, const EC_P256_POINT *a)
{
    point_double(r, a);
}

K_FUNC void jacobian_add(EC_P256_POINT *r, const EC_P256_POINT *a, const EC_P256_POINT *b)
{
    point_add(r, a, b);
}

K_FUNC void jacobian_add_affine(EC_P256_POINT *r, const EC_P256_POINT *a,
                                const EC_P256_POINT_AFFINE *b)
{
    point_add_affine(r, a, b);
}

K_ATTR void sqr_n(u64 *x, int n)
{
    for (int i = 0; i < n; i++)
        fsqr(x, x);
}

// a^(p-2): a fixed chain of 255 squarings and 13 multiplications.
K_FUNC void field_inverse(u64 *r, const u64 *a)
{
    // run[i] = a^(2^(2^(i+1)) - 1): runs of 2, 4, 8, 16 and 32 ones
    u64 run[5][4], t[4];
    fsqr(t, a);
    fmul(run[0], t, a);
    for (int i = 1; i < 5; i++) {
        std::memcpy(t, run[i - 1], 32);
        sqr_n(t, 1 << i);
        fmul(run[i], t, run[i - 1]);
    }
    // p - 2 from the top: 32 ones, then per step square k times and
    // multiply by the factor
    struct Step {
        int k;
        const u64 *factor;
    };
    const Step steps[] = {{32, a},     {128, run[4]}, {32, run[4]}, {16, run[3]},
                          {8, run[2]}, {4, run[1]},   {2, run[0]},  {2, a}};
    std::memcpy(t, run[4], 32);
    for (const Step &s : steps) {
        sqr_n(t, s.k);
        fmul(t, t, s.factor);
    }
    std::memcpy(r, t, 32);
}
