// The reference for the P-256 tests: arithmetic modulo p and n and affine
// point arithmetic with GMP, straight from the curve's published parameters,
// and conversions between GMP numbers and the kernels' four-word form.
#ifndef TESSARN_TEST_CRYPTO_EC_P256_P256_REF_H
#define TESSARN_TEST_CRYPTO_EC_P256_P256_REF_H

#include <gmp.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "cap_override.h"
#include "crypto/ec_p256.h"

namespace p256_ref {

using W4 = std::array<BN_ULONG, 4>;

struct Z {
    mpz_t v;
    Z() { mpz_init(v); }
    Z(unsigned long x) { mpz_init_set_ui(v, x); }
    explicit Z(const char *hex) { mpz_init_set_str(v, hex, 16); }
    Z(const Z &o) { mpz_init_set(v, o.v); }
    Z &operator=(const Z &o)
    {
        mpz_set(v, o.v);
        return *this;
    }
    ~Z() { mpz_clear(v); }
    std::string hex() const
    {
        char *s = mpz_get_str(nullptr, 16, v);
        std::string r = s;
        void (*freefunc)(void *, size_t);
        mp_get_memory_functions(nullptr, nullptr, &freefunc);
        freefunc(s, r.size() + 1);
        return r;
    }
    bool operator==(const Z &o) const { return mpz_cmp(v, o.v) == 0; }
};

// SP 800-186: P-256.
inline const Z &P()
{
    static const Z p("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
    return p;
}
inline const Z &N()
{
    static const Z n("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    return n;
}
inline const Z &B()
{
    static const Z b("5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b");
    return b;
}
inline const char *kGx = "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296";
inline const char *kGy = "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";

inline Z mod(const Z &a, const Z &m)
{
    Z r;
    mpz_mod(r.v, a.v, m.v);
    return r;
}
inline Z mul(const Z &a, const Z &b, const Z &m)
{
    Z r;
    mpz_mul(r.v, a.v, b.v);
    return mod(r, m);
}
inline Z add(const Z &a, const Z &b, const Z &m)
{
    Z r;
    mpz_add(r.v, a.v, b.v);
    return mod(r, m);
}
inline Z sub(const Z &a, const Z &b, const Z &m)
{
    Z r;
    mpz_sub(r.v, a.v, b.v);
    return mod(r, m);
}
inline Z inv(const Z &a, const Z &m)
{
    Z r;
    mpz_invert(r.v, a.v, m.v);
    return r;
}
inline Z pow2(unsigned long e)
{
    Z r;
    mpz_setbit(r.v, e);
    return r;
}
// a * 2^256 mod m and a * 2^-256 mod m
inline Z to_mont(const Z &a, const Z &m)
{
    return mul(a, pow2(256), m);
}
inline Z from_mont(const Z &a, const Z &m)
{
    return mul(a, inv(pow2(256), m), m);
}

inline W4 words(const Z &a)
{
    W4 w{};
    for (int i = 0; i < 4; i++) {
        Z t;
        mpz_tdiv_q_2exp(t.v, a.v, 64 * i);
        mpz_fdiv_r_2exp(t.v, t.v, 64);
        w[i] = mpz_get_ui(t.v);
    }
    return w;
}
inline Z number(const BN_ULONG *w)
{
    Z r;
    for (int i = 3; i >= 0; i--) {
        mpz_mul_2exp(r.v, r.v, 64);
        mpz_add_ui(r.v, r.v, w[i]);
    }
    return r;
}

// A uniform value below m.
inline Z below(std::mt19937_64 &rng, const Z &m)
{
    Z r;
    for (int i = 0; i < 5; i++) {
        mpz_mul_2exp(r.v, r.v, 64);
        mpz_add_ui(r.v, r.v, rng());
    }
    return mod(r, m);
}

// Affine points; inf marks the point at infinity.
struct Pt {
    Z x, y;
    bool inf = false;
    bool operator==(const Pt &o) const { return inf == o.inf && (inf || (x == o.x && y == o.y)); }
};

inline Pt generator()
{
    return {Z(kGx), Z(kGy)};
}

inline Pt neg(const Pt &a)
{
    if (a.inf)
        return a;
    return {a.x, sub(Z(0ul), a.y, P())};
}

inline Pt add(const Pt &a, const Pt &b)
{
    if (a.inf)
        return b;
    if (b.inf)
        return a;
    const Z &p = P();
    Z l;
    if (a.x == b.x) {
        if (!(a.y == b.y) || mpz_sgn(a.y.v) == 0)
            return {Z(), Z(), true};
        Z t = mul(a.x, a.x, p);
        mpz_mul_ui(t.v, t.v, 3);
        mpz_sub_ui(t.v, t.v, 3);
        l = mul(t, inv(add(a.y, a.y, p), p), p);
    } else {
        l = mul(sub(b.y, a.y, p), inv(sub(b.x, a.x, p), p), p);
    }
    Pt r;
    r.x = sub(sub(mul(l, l, p), a.x, p), b.x, p);
    r.y = sub(mul(l, sub(a.x, r.x, p), p), a.y, p);
    return r;
}

// k*a for any integer k (reduced modulo n first).
inline Pt mul(const Z &k, const Pt &a)
{
    const Z e = mod(k, N());
    Pt r{Z(), Z(), true};
    for (long i = (long)mpz_sizeinbase(e.v, 2) - 1; i >= 0; i--) {
        r = add(r, r);
        if (mpz_tstbit(e.v, (mp_bitcnt_t)i))
            r = add(r, a);
    }
    return r;
}

// The kernels' Jacobian form of an affine point with the given Z (non-zero).
inline EC_P256_POINT jacobian(const Pt &a, const Z &z)
{
    EC_P256_POINT r{};
    if (a.inf)
        return r;
    const Z &p = P();
    const Z z2 = mul(z, z, p), z3 = mul(z2, z, p);
    const W4 X = words(to_mont(mul(a.x, z2, p), p)), Y = words(to_mont(mul(a.y, z3, p), p)),
             ZZ = words(to_mont(z, p));
    std::copy(X.begin(), X.end(), r.X);
    std::copy(Y.begin(), Y.end(), r.Y);
    std::copy(ZZ.begin(), ZZ.end(), r.Z);
    return r;
}

inline Pt affine(const EC_P256_POINT &j)
{
    const Z &p = P();
    const Z z = from_mont(number(j.Z), p);
    if (mpz_sgn(z.v) == 0)
        return {Z(), Z(), true};
    const Z zi = inv(z, p), zi2 = mul(zi, zi, p);
    return {mul(from_mont(number(j.X), p), zi2, p),
            mul(from_mont(number(j.Y), p), mul(zi2, zi, p), p)};
}

// The processor paths: the arithmetic kernels (MULX/ADX or plain) crossed
// with the selections (AVX2 or SSE2). The fast ones run only where the
// machine has them.
struct Path {
    const char *name;
    bool mulx, avx2;
};

inline const Path kPaths[] = {
    {"mulx+avx2", true, true},
    {"mulx+sse2", true, false},
    {"plain+avx2", false, true},
    {"plain+sse2", false, false},
};

// Forces the path; false when the machine lacks what it needs.
inline bool force(TsrnCapScope &scope, const Path &path)
{
    const bool has_mulx = tsrn_cap_bmi2() && tsrn_cap_adx();
    if ((path.mulx && !has_mulx) || (path.avx2 && !tsrn_cap_avx2()))
        return false;
    if (!path.mulx)
        scope.clear(2, 19);
    if (!path.avx2)
        scope.clear(2, 5);
    return true;
}

}  // namespace p256_ref

#endif
