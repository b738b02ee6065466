// The edwards25519 group written once over a field form: the traits type G
// names the field element and point types, the field operations and the
// base tables, and each field file instantiates the routines with its own
// operations inlined.
//
// G provides the types Fe, Ext, Proj, Completed, Precomp and Cached and the
// static functions zero, one, copy, add, sub, neg, mul, sq, sq2, cmov, frombytes,
// tobytes, invert, pow22523, isnonzero and isnegative, the constants d, d2
// and sqrtm1, and base_row(pos) (eight precomputed multiples) and
// base_odd() (B, 3B, ..., 15B). G may add row_select(t, row, babs), the
// entry babs (0 for the neutral element) of a row read in full.
//
// Subtraction may assume its second operand is a product, a table entry or
// a decoded coordinate: the formulas below are arranged so that it always is.
#pragma once

#include <cstdint>

#include <tessarn/crypto.h>

#include "crypto/ecx_vartime.h"

#define ED25519_INLINE inline __attribute__((always_inline))

namespace tsrn_ed25519 {

// The point types and the constants 0 and 1 of a field form whose element
// is a struct of unsigned limbs v[], least significant first.
template <typename F>
struct LimbPoints {
    using Fe = F;
    struct Ext {
        Fe X, Y, Z, T;
    };
    struct Proj {
        Fe X, Y, Z;
    };
    struct Completed {
        Fe X, Y, Z, T;
    };
    struct Cached {
        Fe YpX, YmX, Z, T2d;
    };
    static ED25519_INLINE void zero(Fe *h) { *h = Fe{}; }
    static ED25519_INLINE void one(Fe *h)
    {
        *h = Fe{};
        h->v[0] = 1;
    }
    static ED25519_INLINE void copy(Fe *h, const Fe *f) { *h = *f; }
};

// Whether f is not 0, and its sign bit, from the canonical encoding.
template <typename G>
int encoded_isnonzero(const typename G::Fe *f)
{
    uint8_t s[32];
    G::tobytes(s, f);
    uint8_t acc = 0;
    for (int i = 0; i < 32; i++)
        acc |= s[i];
    return acc != 0;
}

template <typename G>
int encoded_isnegative(const typename G::Fe *f)
{
    uint8_t s[32];
    G::tobytes(s, f);
    return s[0] & 1;
}

template <typename G>
ED25519_INLINE void completed_to_proj(typename G::Proj *r, const typename G::Completed *p)
{
    G::mul(&r->X, &p->X, &p->T);
    G::mul(&r->Y, &p->Y, &p->Z);
    G::mul(&r->Z, &p->Z, &p->T);
}

template <typename G>
ED25519_INLINE void completed_to_ext(typename G::Ext *r, const typename G::Completed *p)
{
    G::mul(&r->X, &p->X, &p->T);
    G::mul(&r->Y, &p->Y, &p->Z);
    G::mul(&r->Z, &p->Z, &p->T);
    G::mul(&r->T, &p->X, &p->Y);
}

template <typename G>
ED25519_INLINE void to_cached(typename G::Cached *r, const typename G::Ext *p)
{
    G::add(&r->YpX, &p->Y, &p->X);
    G::sub(&r->YmX, &p->Y, &p->X);
    G::copy(&r->Z, &p->Z);
    G::mul(&r->T2d, &p->T, &G::d2());
}

// (A - B, A + B, D + E, D - E) from the four products, or with the last
// two exchanged for a subtraction.
template <typename G>
ED25519_INLINE void finish_add(typename G::Completed *r, const typename G::Fe &A,
                               const typename G::Fe &B, const typename G::Fe &D,
                               const typename G::Fe &E, bool sub)
{
    G::sub(&r->X, &A, &B);
    G::add(&r->Y, &A, &B);
    if (sub) {
        G::sub(&r->Z, &D, &E);
        G::add(&r->T, &D, &E);
    } else {
        G::add(&r->Z, &D, &E);
        G::sub(&r->T, &D, &E);
    }
}

template <typename G>
ED25519_INLINE void add_cached(typename G::Completed *r, const typename G::Ext *p,
                               const typename G::Cached *q, bool sub)
{
    typename G::Fe ypx, ymx, A, B, D, E;
    G::add(&ypx, &p->Y, &p->X);
    G::sub(&ymx, &p->Y, &p->X);
    G::mul(&A, &ypx, sub ? &q->YmX : &q->YpX);
    G::mul(&B, &ymx, sub ? &q->YpX : &q->YmX);
    G::mul(&E, &q->T2d, &p->T);
    G::mul(&D, &p->Z, &q->Z);
    G::add(&D, &D, &D);
    finish_add<G>(r, A, B, D, E, sub);
}

template <typename G>
ED25519_INLINE void add_precomp(typename G::Completed *r, const typename G::Ext *p,
                                const typename G::Precomp *q, bool sub)
{
    typename G::Fe ypx, ymx, A, B, D, E;
    G::add(&ypx, &p->Y, &p->X);
    G::sub(&ymx, &p->Y, &p->X);
    G::mul(&A, &ypx, sub ? &q->ymx : &q->ypx);
    G::mul(&B, &ymx, sub ? &q->ypx : &q->ymx);
    G::mul(&E, &q->xy2d, &p->T);
    G::add(&D, &p->Z, &p->Z);
    finish_add<G>(r, A, B, D, E, sub);
}

// X' = (X + Y)^2 - Y^2 - X^2, Y' = Y^2 + X^2, Z' = Y^2 - X^2,
// T' = 2 Z^2 + X^2 - Y^2.
template <typename G>
ED25519_INLINE void dbl(typename G::Completed *r, const typename G::Proj *p)
{
    typename G::Fe XX, YY, B, A, s;
    G::sq(&XX, &p->X);
    G::sq(&YY, &p->Y);
    G::sq2(&B, &p->Z);
    G::add(&s, &p->X, &p->Y);
    G::sq(&A, &s);
    G::add(&r->Y, &YY, &XX);
    G::sub(&r->Z, &YY, &XX);
    G::sub(&r->X, &A, &YY);
    G::sub(&r->X, &r->X, &XX);
    G::add(&r->T, &B, &XX);
    G::sub(&r->T, &r->T, &YY);
}

// 0, or -1 when the bytes encode no point.
template <typename G>
ED25519_INLINE int decode(typename G::Ext *h, const uint8_t s[32])
{
    typename G::Fe yy, u, v, v3, vxx, check, one;
    G::one(&one);
    G::frombytes(&h->Y, s);
    G::one(&h->Z);
    G::sq(&yy, &h->Y);
    G::mul(&v, &yy, &G::d());
    G::sub(&u, &yy, &one);  // y^2 - 1
    G::add(&v, &v, &one);  // d y^2 + 1
    // x = u v^3 (u v^7)^((p - 5) / 8), one exponentiation.
    G::sq(&v3, &v);
    G::mul(&v3, &v3, &v);  // v^3
    G::sq(&h->X, &v3);
    G::mul(&h->X, &h->X, &v);
    G::mul(&h->X, &h->X, &u);  // u v^7
    G::pow22523(&h->X, &h->X);
    G::mul(&h->X, &h->X, &v3);
    G::mul(&h->X, &h->X, &u);  // u v^3 (u v^7)^((p - 5) / 8)
    G::sq(&vxx, &h->X);
    G::mul(&vxx, &vxx, &v);
    // v x^2 - u and v x^2 + u, subtracting only y^2 and 1.
    G::add(&check, &vxx, &one);
    G::sub(&check, &check, &yy);
    if (G::isnonzero(&check)) {
        G::add(&check, &vxx, &yy);
        G::sub(&check, &check, &one);
        if (G::isnonzero(&check))
            return -1;
        G::mul(&h->X, &h->X, &G::sqrtm1());
    }
    if (G::isnegative(&h->X) != (s[31] >> 7))
        G::neg(&h->X, &h->X);
    G::mul(&h->T, &h->X, &h->Y);
    return 0;
}

template <typename G>
ED25519_INLINE void proj_encode(uint8_t s[32], const typename G::Proj *h)
{
    typename G::Fe recip, x, y;
    G::invert(&recip, &h->Z);
    G::mul(&x, &h->X, &recip);
    G::mul(&y, &h->Y, &recip);
    G::tobytes(s, &y);
    s[31] ^= (uint8_t)(G::isnegative(&x) << 7);
}

template <typename G>
ED25519_INLINE void precomp_cmov(typename G::Precomp *t, const typename G::Precomp *u,
                                 unsigned int b)
{
    G::cmov(&t->ypx, &u->ypx, b);
    G::cmov(&t->ymx, &u->ymx, b);
    G::cmov(&t->xy2d, &u->xy2d, b);
}

// b * 256^pos * B for b in [-8, 8], reading all eight entries of the row.
template <typename G>
ED25519_INLINE void table_select(typename G::Precomp *t, int pos, signed char b)
{
    const unsigned int bnegative = (unsigned int)((uint8_t)b >> 7);
    const unsigned int babs = (unsigned int)(b - (((-(int)bnegative) & b) * 2));
    const typename G::Precomp *row = G::base_row(pos);
    if constexpr (requires { G::row_select(t, row, babs); }) {
        G::row_select(t, row, babs);  // a field form with its own masked scan
    } else {
        G::one(&t->ypx);
        G::one(&t->ymx);
        G::zero(&t->xy2d);
        for (unsigned int j = 1; j <= 8; j++)
            precomp_cmov<G>(t, &row[j - 1], (((babs & 0xff) ^ j) - 1) >> 31);
    }
    typename G::Precomp minus;
    G::copy(&minus.ypx, &t->ymx);
    G::copy(&minus.ymx, &t->ypx);
    G::neg(&minus.xy2d, &t->xy2d);
    precomp_cmov<G>(t, &minus, bnegative);
}

// a (a[31] <= 127) as 64 signed radix-16 digits in [-8, 8], without a
// branch.
ED25519_INLINE void recode16(signed char e[64], const uint8_t a[32])
{
    for (int i = 0; i < 32; i++) {
        e[2 * i] = (signed char)(a[i] & 15);
        e[2 * i + 1] = (signed char)((a[i] >> 4) & 15);
    }
    signed char carry = 0;
    for (int i = 0; i < 63; i++) {
        e[i] = (signed char)(e[i] + carry);
        carry = (signed char)((e[i] + 8) >> 4);
        e[i] = (signed char)(e[i] - carry * 16);
    }
    e[63] = (signed char)(e[63] + carry);
}

// a B for a[31] <= 127, in signed radix-16 digits: the odd digits through
// the table, four doublings, then the even digits.
template <typename G>
ED25519_INLINE void scalarmult_base(typename G::Ext *h, const uint8_t a[32])
{
    signed char e[64];
    recode16(e, a);

    typename G::Completed r;
    typename G::Proj s;
    typename G::Precomp t;
    G::zero(&h->X);
    G::one(&h->Y);
    G::one(&h->Z);
    G::zero(&h->T);
    for (int i = 1; i < 64; i += 2) {
        table_select<G>(&t, i / 2, e[i]);
        add_precomp<G>(&r, h, &t, false);
        completed_to_ext<G>(h, &r);
    }
    G::copy(&s.X, &h->X);
    G::copy(&s.Y, &h->Y);
    G::copy(&s.Z, &h->Z);
    for (int k = 0; k < 3; k++) {
        dbl<G>(&r, &s);
        completed_to_proj<G>(&s, &r);
    }
    dbl<G>(&r, &s);
    completed_to_ext<G>(h, &r);
    for (int i = 0; i < 64; i += 2) {
        table_select<G>(&t, i / 2, e[i]);
        add_precomp<G>(&r, h, &t, false);
        completed_to_ext<G>(h, &r);
    }
    TESSARN_wipe(e, sizeof(e));
    TESSARN_wipe(&r, sizeof(r));
    TESSARN_wipe(&s, sizeof(s));
    TESSARN_wipe(&t, sizeof(t));
}

// a A + b B on public values, with width-5 signed sliding windows.
template <typename G>
ED25519_INLINE void double_scalarmult_vartime(typename G::Proj *r, const uint8_t a[32],
                                              const typename G::Ext *A, const uint8_t b[32])
{
    int8_t aslide[256], bslide[256];
    tsrn_ecx::slide_digits(aslide, a, 256, 15, 6);
    tsrn_ecx::slide_digits(bslide, b, 256, 15, 6);
    const typename G::Precomp *Bi = G::base_odd();

    typename G::Cached Ai[8];
    typename G::Completed t;
    typename G::Ext u, A2;
    typename G::Proj Ap;
    to_cached<G>(&Ai[0], A);
    G::copy(&Ap.X, &A->X);
    G::copy(&Ap.Y, &A->Y);
    G::copy(&Ap.Z, &A->Z);
    dbl<G>(&t, &Ap);
    completed_to_ext<G>(&A2, &t);
    for (int k = 0; k < 7; k++) {
        add_cached<G>(&t, &A2, &Ai[k], false);
        completed_to_ext<G>(&u, &t);
        to_cached<G>(&Ai[k + 1], &u);
    }

    G::zero(&r->X);
    G::one(&r->Y);
    G::one(&r->Z);
    int i = 255;
    while (i >= 0 && !aslide[i] && !bslide[i])
        i--;
    for (; i >= 0; i--) {
        dbl<G>(&t, r);
        if (aslide[i]) {
            completed_to_ext<G>(&u, &t);
            add_cached<G>(&t, &u, &Ai[(aslide[i] < 0 ? -aslide[i] : aslide[i]) / 2], aslide[i] < 0);
        }
        if (bslide[i]) {
            completed_to_ext<G>(&u, &t);
            add_precomp<G>(&t, &u, &Bi[(bslide[i] < 0 ? -bslide[i] : bslide[i]) / 2], bslide[i] < 0);
        }
        completed_to_proj<G>(r, &t);
    }
}

// Ed25519 verification's group part: the encoding of s B - h A, or -1 when
// the public key encodes no point.
template <typename G>
ED25519_INLINE int verify_point(uint8_t rcheck[32], const uint8_t h[32], const uint8_t pub[32],
                                const uint8_t s[32])
{
    typename G::Ext A;
    if (decode<G>(&A, pub) != 0)
        return -1;
    G::neg(&A.X, &A.X);
    G::neg(&A.T, &A.T);
    typename G::Proj R;
    double_scalarmult_vartime<G>(&R, h, &A, s);
    proj_encode<G>(rcheck, &R);
    return 0;
}

// The encoding of a B (a[31] <= 127).
template <typename G>
ED25519_INLINE void base_encode(uint8_t out[32], const uint8_t a[32])
{
    typename G::Ext A;
    typename G::Proj P;
    scalarmult_base<G>(&A, a);
    G::copy(&P.X, &A.X);
    G::copy(&P.Y, &A.Y);
    G::copy(&P.Z, &A.Z);
    proj_encode<G>(out, &P);
    TESSARN_wipe(&A, sizeof(A));
    TESSARN_wipe(&P, sizeof(P));
}

// The Montgomery u = (1 + y) / (1 - y) = (Z + Y) / (Z - Y) of a B.
template <typename G>
ED25519_INLINE void base_montgomery_u(uint8_t out[32], const uint8_t a[32])
{
    typename G::Ext A;
    typename G::Fe n, d;
    scalarmult_base<G>(&A, a);
    G::add(&n, &A.Z, &A.Y);
    G::sub(&d, &A.Z, &A.Y);
    G::invert(&d, &d);
    G::mul(&n, &n, &d);
    G::tobytes(out, &n);
    TESSARN_wipe(&A, sizeof(A));
    TESSARN_wipe(&n, sizeof(n));
    TESSARN_wipe(&d, sizeof(d));
}

}  // namespace tsrn_ed25519
