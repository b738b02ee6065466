// Constant-time point arithmetic and scalar products of the P-384 and P-521
// method, on the fixed-size field code of ecp_fixed_kernel.h (included
// first, in the same namespace, with the same FX_ATTR, FX_FUNC and FX_MULX;
// the including file defines Jac<N> and Selectors<N>). Hence no include
// guard.
//
// Points are Jacobian (X, Y, Z) in Montgomery form, Z = 0 the point at
// infinity; affine table points have X = Y = 0 for infinity. No branch and
// no memory index depends on a scalar or a coordinate, save one: the full
// addition of two equal points doubles instead, in double_if_same.

// r = mask ? a : r
template <int N> FX_ATTR void cmov(u64 *r, const u64 *a, u64 mask)
{
#pragma GCC unroll 16
    for (int i = 0; i < N; i++)
        r[i] = (a[i] & mask) | (r[i] & ~mask);
}

// y = -y mod p when mask is all ones (y below p; zero stays zero).
template <int N> FX_ATTR void cneg(u64 *y, u64 mask, const Fp<N> &f)
{
    u64 z[N] = {}, ny[N];
    sub<N>(ny, z, y, f);
    cmov<N>(y, ny, mask);
}

template <int N, int Form> FX_FUNC void point_double(Jac<N> *r, const Jac<N> *a, const Fp<N> &f)
{
    jacobian_dbl<N, Form>(r->X, r->Y, r->Z, a->X, a->Y, a->Z, false, true, nullptr, f);
}

template <int N, int Form>
[[gnu::noinline]] FX_FUNC void double_if_same(Jac<N> *r, const Jac<N> *a, u64 same,
                                              const Fp<N> &f)
{
    if (same != 0)
        point_double<N, Form>(r, a, f);
}

// r = a + b for any two points (r may alias either).
template <int N, int Form>
FX_FUNC void point_add(Jac<N> *r, const Jac<N> *a, const Jac<N> *b, const Fp<N> &f)
{
    u64 z1s[N], z2s[N], u1[N], u2[N], s1[N], s2[N], h[N], rr[N], hs[N], hc[N], t[N];
    Jac<N> in1 = *a, out;
    const u64 inf1 = is_zero<N>(a->Z), inf2 = is_zero<N>(b->Z);
    sqr<N, Form>(z2s, b->Z, f);
    sqr<N, Form>(z1s, a->Z, f);
    mul<N, Form>(s1, z2s, b->Z, f);
    mul<N, Form>(s2, z1s, a->Z, f);
    mul<N, Form>(s1, s1, a->Y, f);
    mul<N, Form>(s2, s2, b->Y, f);
    sub<N>(rr, s2, s1, f);
    mul<N, Form>(u1, a->X, z2s, f);
    mul<N, Form>(u2, b->X, z1s, f);
    sub<N>(h, u2, u1, f);
    const u64 same = is_zero<N>(h) & is_zero<N>(rr) & ~inf1 & ~inf2;
    mul<N, Form>(out.Z, h, a->Z, f);
    mul<N, Form>(out.Z, out.Z, b->Z, f);
    sqr<N, Form>(hs, h, f);
    mul<N, Form>(hc, hs, h, f);
    mul<N, Form>(u2, u1, hs, f);
    sqr<N, Form>(t, rr, f);
    add<N>(hs, u2, u2, f);
    sub<N>(out.X, t, hs, f);
    sub<N>(out.X, out.X, hc, f);
    sub<N>(out.Y, u2, out.X, f);
    mul<N, Form>(out.Y, out.Y, rr, f);
    mul<N, Form>(t, s1, hc, f);
    sub<N>(out.Y, out.Y, t, f);
    // b when a is at infinity, a when b is
    cmov<N>(out.X, b->X, inf1);
    cmov<N>(out.Y, b->Y, inf1);
    cmov<N>(out.Z, b->Z, inf1);
    cmov<N>(out.X, in1.X, inf2);
    cmov<N>(out.Y, in1.Y, inf2);
    cmov<N>(out.Z, in1.Z, inf2);
    *r = out;
    double_if_same<N, Form>(r, &in1, same, f);
}

// r = a + (bx, by) for an affine point (all zero: infinity) that is never
// equal to a (the comb's rows guarantee it); one is R mod p.
template <int N, int Form>
FX_FUNC void point_add_affine(Jac<N> *r, const Jac<N> *a, const u64 *bx, const u64 *by,
                              const u64 *one, const Fp<N> &f)
{
    u64 z1s[N], u2[N], s2[N], h[N], rr[N], hs[N], hc[N], t[N], any[N];
    Jac<N> out;
    const u64 inf1 = is_zero<N>(a->Z);
#pragma GCC unroll 16
    for (int i = 0; i < N; i++)
        any[i] = bx[i] | by[i];
    const u64 inf2 = is_zero<N>(any);
    sqr<N, Form>(z1s, a->Z, f);
    mul<N, Form>(u2, bx, z1s, f);
    mul<N, Form>(s2, z1s, a->Z, f);
    sub<N>(h, u2, a->X, f);
    mul<N, Form>(s2, s2, by, f);
    sub<N>(rr, s2, a->Y, f);
    mul<N, Form>(out.Z, h, a->Z, f);
    sqr<N, Form>(hs, h, f);
    sqr<N, Form>(t, rr, f);
    mul<N, Form>(hc, hs, h, f);
    mul<N, Form>(u2, a->X, hs, f);
    add<N>(hs, u2, u2, f);
    sub<N>(out.X, t, hs, f);
    sub<N>(out.X, out.X, hc, f);
    sub<N>(out.Y, u2, out.X, f);
    mul<N, Form>(out.Y, out.Y, rr, f);
    mul<N, Form>(t, a->Y, hc, f);
    sub<N>(out.Y, out.Y, t, f);
    // (bx, by, 1) when a is at infinity, a when b is
    cmov<N>(out.X, bx, inf1);
    cmov<N>(out.Y, by, inf1);
    cmov<N>(out.Z, one, inf1);
    cmov<N>(out.X, a->X, inf2);
    cmov<N>(out.Y, a->Y, inf2);
    cmov<N>(out.Z, a->Z, inf2);
    *r = out;
}

// r = a^(2^k)
template <int N, int Form> FX_FUNC void sqr_n(u64 *r, const u64 *a, int k, const Fp<N> &f)
{
    sqr<N, Form>(r, a, f);
    for (int i = 1; i < k; i++)
        sqr<N, Form>(r, r, f);
}

// r = a^(p-2) = a^-1 (0 for 0) by a fixed addition chain on the modulus's
// runs of ones.
template <int N, int Form> FX_FUNC void field_inverse(u64 *r, const u64 *a, const Fp<N> &f)
{
    u64 x2[N], x3[N], t[N], acc[N];
    sqr<N, Form>(t, a, f);
    mul<N, Form>(x2, t, a, f);
    sqr<N, Form>(t, x2, f);
    mul<N, Form>(x3, t, a, f);
    if constexpr (Form == kFormM521) {
        // p - 2 = 2^521 - 3: 519 ones, then 01
        u64 x7[N], x8[N];
        sqr_n<N, Form>(t, x3, 2, f);
        mul<N, Form>(t, t, x2, f);  // x^(2^5 - 1)
        sqr_n<N, Form>(x7, t, 2, f);
        mul<N, Form>(x7, x7, x2, f);  // x^(2^7 - 1)
        sqr<N, Form>(x8, x7, f);
        mul<N, Form>(x8, x8, a, f);  // x^(2^8 - 1)
        std::memcpy(acc, x8, sizeof(acc));
        for (int k = 8; k < 512; k *= 2) {
            sqr_n<N, Form>(t, acc, k, f);
            mul<N, Form>(acc, t, acc, f);  // x^(2^(2k) - 1)
        }
        sqr_n<N, Form>(t, acc, 7, f);
        mul<N, Form>(acc, t, x7, f);  // x^(2^519 - 1)
        sqr_n<N, Form>(t, acc, 2, f);
        mul<N, Form>(r, t, a, f);
    } else {
        // p - 2 = 2^384 - 2^128 - 2^96 + 2^32 - 3: 255 ones, 0, 32 ones,
        // 64 zeros, 30 ones, 01
        static_assert(N == 6);
        u64 x6[N], x12[N], x15[N], x30[N], x32[N];
        sqr_n<N, Form>(t, x3, 3, f);
        mul<N, Form>(x6, t, x3, f);
        sqr_n<N, Form>(t, x6, 6, f);
        mul<N, Form>(x12, t, x6, f);
        sqr_n<N, Form>(t, x12, 3, f);
        mul<N, Form>(x15, t, x3, f);
        sqr_n<N, Form>(t, x15, 15, f);
        mul<N, Form>(x30, t, x15, f);
        sqr_n<N, Form>(t, x30, 2, f);
        mul<N, Form>(x32, t, x2, f);
        sqr_n<N, Form>(t, x30, 30, f);
        mul<N, Form>(acc, t, x30, f);  // 60
        sqr_n<N, Form>(t, acc, 60, f);
        mul<N, Form>(acc, t, acc, f);  // 120
        sqr_n<N, Form>(t, acc, 120, f);
        mul<N, Form>(acc, t, acc, f);  // 240
        sqr_n<N, Form>(t, acc, 15, f);
        mul<N, Form>(acc, t, x15, f);  // 255
        sqr_n<N, Form>(t, acc, 33, f);
        mul<N, Form>(acc, t, x32, f);
        sqr_n<N, Form>(t, acc, 94, f);
        mul<N, Form>(acc, t, x30, f);
        sqr_n<N, Form>(t, acc, 2, f);
        mul<N, Form>(r, t, a, f);
    }
}

// One term's table: P, 2P, ..., 16P (t[i] = (i+1)P).
template <int N, int Form> FX_FUNC void fill_table(Jac<N> *t, const Jac<N> *P, const Fp<N> &f)
{
    t[0] = *P;
    for (int m = 2; m <= 16; m++) {
        if (m % 2 == 0)
            point_double<N, Form>(&t[m - 1], &t[m / 2 - 1], f);
        else
            point_add<N, Form>(&t[m - 1], &t[m - 2], &t[0], f);
    }
}

// A recoded digit: magnitude in the low seven bits, sign in the top bit.
FX_ATTR u64 sign_mask(unsigned char d)
{
    return 0 - (u64)(d >> 7);
}

// r = sum of the terms' products: num points with 5-bit signed windows
// (digits[j*windows + i] for term j, window i, shared doublings), plus the
// comb over a generator table (rows signed 6-bit digits) when comb_digits is
// given. tables holds 16 points per term.
template <int N, int Form>
FX_FUNC void product(Jac<N> *r, Jac<N> *tables, const Jac<N> *pts, size_t num,
                     const unsigned char *digits, int windows, const unsigned char *comb_digits,
                     const u64 *comb_table, int rows, const u64 *one, const Selectors<N> &sel,
                     const Fp<N> &f)
{
    Jac<N> acc, t;
    std::memset(&acc, 0, sizeof(acc));
    for (size_t j = 0; j < num; j++)
        fill_table<N, Form>(tables + 16 * j, &pts[j], f);
    for (int i = num != 0 ? windows - 1 : -1; i >= 0; i--) {
        if (i != windows - 1)
            for (int d = 0; d < 5; d++)
                point_double<N, Form>(&acc, &acc, f);
        for (size_t j = 0; j < num; j++) {
            const unsigned char d = digits[j * (size_t)windows + (size_t)i];
            sel.jac(t.X, tables[16 * j].X, 16, d & 0x7f);
            cneg<N>(t.Y, sign_mask(d), f);
            point_add<N, Form>(&acc, &acc, &t, f);
        }
    }
    if (comb_digits != nullptr) {
        Jac<N> c;
        std::memset(&c, 0, sizeof(c));
        u64 a[2 * N];
        for (int row = 0; row < rows; row++) {
            const unsigned char d = comb_digits[row];
            sel.aff(a, comb_table + (size_t)row * 32 * 2 * N, 32, d & 0x7f);
            cneg<N>(a + N, sign_mask(d), f);
            point_add_affine<N, Form>(&c, &c, a, a + N, one, f);
        }
        point_add<N, Form>(&acc, &acc, &c, f);
        TESSARN_wipe(a, sizeof(a));
        TESSARN_wipe(&c, sizeof(c));
    }
    *r = acc;
    TESSARN_wipe(&acc, sizeof(acc));
    TESSARN_wipe(&t, sizeof(t));
}
