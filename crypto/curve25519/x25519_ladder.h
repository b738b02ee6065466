// The X25519 Montgomery ladder (RFC 7748 section 5), written once over a
// field type and its operations so that each field file instantiates it
// with its own routines inlined.
#pragma once

#include <cstdint>
#include <cstring>

#include <tessarn/crypto.h>

namespace tsrn_x25519_vec {

inline void clamp(uint8_t e[32], const uint8_t k[32])
{
    std::memcpy(e, k, 32);
    e[0] &= 248;
    e[31] &= 127;
    e[31] |= 64;
}

// 255 steps from bit 254 down; no branch or index depends on the scalar.
// F provides cswap, add, sub, mul, sq and mul121666.
template <typename Fe, typename F>
inline __attribute__((always_inline)) void ladder(Fe *x2, Fe *z2, const Fe &x1, const uint8_t e[32])
{
    Fe x3 = x1, z3{}, t0, t1;
    *x2 = Fe{};
    *z2 = Fe{};
    x2->v[0] = 1;
    z3.v[0] = 1;
    uint64_t swap = 0;
    for (int pos = 254; pos >= 0; pos--) {
        const uint64_t b = (e[pos / 8] >> (pos & 7)) & 1;
        swap ^= b;
        F::cswap(x2, &x3, 0 - swap);
        F::cswap(z2, &z3, 0 - swap);
        swap = b;
        F::sub(&t0, &x3, &z3);
        F::sub(&t1, x2, z2);
        F::add(x2, x2, z2);
        F::add(z2, &x3, &z3);
        F::mul(&z3, &t0, x2);
        F::mul(z2, z2, &t1);
        F::sq(&t0, &t1);
        F::sq(&t1, x2);
        F::add(&x3, &z3, z2);
        F::sub(z2, &z3, z2);
        F::mul(x2, &t1, &t0);
        F::sub(&t1, &t1, &t0);
        F::sq(z2, z2);
        F::mul121666(&z3, &t1);
        F::sq(&x3, &x3);
        F::add(&t0, &t0, &z3);
        F::mul(&z3, &x1, z2);
        F::mul(z2, &t1, &t0);
    }
    // Bit 0 of a clamped scalar is 0: no swap is left pending.
    TESSARN_wipe(&x3, sizeof(x3));
    TESSARN_wipe(&z3, sizeof(z3));
    TESSARN_wipe(&t0, sizeof(t0));
    TESSARN_wipe(&t1, sizeof(t1));
}

// h = f^(2^n), n >= 1.
template <typename Fe, typename F>
inline __attribute__((always_inline)) void sqn(Fe *h, const Fe *f, int n)
{
    if constexpr (requires { F::sqn(h, f, n); }) {
        F::sqn(h, f, n);  // a field form with its own repeated squaring
    } else {
        F::sq(h, f);
        for (int i = 1; i < n; i++)
            F::sq(h, h);
    }
}

// z^(2^250 - 1) into t250 and z^11 into z11: the common head of inversion
// and of the square-root exponent.
template <typename Fe, typename F>
inline __attribute__((always_inline)) void chain250(Fe *t250, Fe *z11, const Fe *z)
{
    Fe t0, t1, t2;
    F::sq(&t0, z);
    sqn<Fe, F>(&t1, &t0, 2);
    F::mul(&t1, z, &t1);
    F::mul(z11, &t0, &t1);
    F::sq(&t0, z11);
    F::mul(&t0, &t1, &t0);  // 2^5 - 1
    sqn<Fe, F>(&t1, &t0, 5);
    F::mul(&t0, &t1, &t0);  // 2^10 - 1
    sqn<Fe, F>(&t1, &t0, 10);
    F::mul(&t1, &t1, &t0);  // 2^20 - 1
    sqn<Fe, F>(&t2, &t1, 20);
    F::mul(&t1, &t2, &t1);  // 2^40 - 1
    sqn<Fe, F>(&t1, &t1, 10);
    F::mul(&t0, &t1, &t0);  // 2^50 - 1
    sqn<Fe, F>(&t1, &t0, 50);
    F::mul(&t1, &t1, &t0);  // 2^100 - 1
    sqn<Fe, F>(&t2, &t1, 100);
    F::mul(&t1, &t2, &t1);  // 2^200 - 1
    sqn<Fe, F>(&t1, &t1, 50);
    F::mul(t250, &t1, &t0);  // 2^250 - 1
}

// a^(p - 2) = a^(2^255 - 21): 254 squarings and 11 multiplications.
template <typename Fe, typename F>
inline __attribute__((always_inline)) void invert_power(Fe *out, const Fe *z)
{
    Fe t, z11;
    chain250<Fe, F>(&t, &z11, z);
    sqn<Fe, F>(&t, &t, 5);
    F::mul(out, &t, &z11);
}

// 1 / a (0 for 0): the field form's own inversion where it has one.
template <typename Fe, typename F>
inline __attribute__((always_inline)) void invert(Fe *out, const Fe *z)
{
    if constexpr (requires { F::invert(out, z); })
        F::invert(out, z);
    else
        invert_power<Fe, F>(out, z);
}

// a^((p - 5) / 8) = a^(2^252 - 3).
template <typename Fe, typename F>
inline __attribute__((always_inline)) void pow22523(Fe *out, const Fe *z)
{
    Fe t, z11;
    chain250<Fe, F>(&t, &z11, z);
    F::sq(&t, &t);
    F::sq(&t, &t);
    F::mul(out, &t, z);
}

// X25519(scalar, u): clamp, ladder, x2 / z2, canonical bytes; F also
// provides frombytes and tobytes.
template <typename Fe, typename F>
inline __attribute__((always_inline)) void scalarmult(uint8_t out[32], const uint8_t scalar[32],
                                                      const uint8_t u[32])
{
    uint8_t e[32];
    clamp(e, scalar);
    Fe x1, x2, z2;
    F::frombytes(&x1, u);
    ladder<Fe, F>(&x2, &z2, x1, e);
    invert<Fe, F>(&z2, &z2);
    F::mul(&x2, &x2, &z2);
    F::tobytes(out, &x2);
    TESSARN_wipe(e, sizeof(e));
    TESSARN_wipe(&x2, sizeof(x2));
    TESSARN_wipe(&z2, sizeof(z2));
}

}  // namespace tsrn_x25519_vec
