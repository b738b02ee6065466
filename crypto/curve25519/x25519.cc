// X25519 (RFC 7748): the Montgomery ladder over the radix-2^51 or the
// radix-2^64 field, and the public key through the edwards25519 base table.

#include <cstring>

#include <tessarn/crypto.h>

#include "crypto/curve25519.h"

#define FE64_TARGET __attribute__((target("bmi2,adx")))

namespace {

inline void clamp(uint8_t e[32], const uint8_t k[32])
{
    std::memcpy(e, k, 32);
    e[0] &= 248;
    e[31] &= 127;
    e[31] |= 64;
}

// One ladder pass over a field with the operations of F; the two
// representations share it. No branch or index depends on the scalar.
template <typename Fe, typename F>
inline void ladder(Fe *x2, Fe *z2, const Fe &x1, const uint8_t e[32])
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

struct Ops51 {
    static void cswap(fe25519_51 *f, fe25519_51 *g, uint64_t m) { fe25519_51_cswap(f, g, m); }
    static void add(fe25519_51 *h, const fe25519_51 *f, const fe25519_51 *g) { fe25519_51_add(h, f, g); }
    static void sub(fe25519_51 *h, const fe25519_51 *f, const fe25519_51 *g) { fe25519_51_sub(h, f, g); }
    static void mul(fe25519_51 *h, const fe25519_51 *f, const fe25519_51 *g) { fe25519_51_mul(h, f, g); }
    static void sq(fe25519_51 *h, const fe25519_51 *f) { fe25519_51_sq(h, f); }
    static void mul121666(fe25519_51 *h, const fe25519_51 *f) { fe25519_51_mul121666(h, f); }
};

struct Ops64 {
    static void cswap(fe25519_64 *f, fe25519_64 *g, uint64_t m) { fe25519_64_cswap(f, g, m); }
    static void add(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g) { fe25519_64_add(h, f, g); }
    static void sub(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g) { fe25519_64_sub(h, f, g); }
    static void mul(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g) { fe25519_64_mul(h, f, g); }
    static void sq(fe25519_64 *h, const fe25519_64 *f) { fe25519_64_sq(h, f); }
    static void mul121666(fe25519_64 *h, const fe25519_64 *f) { fe25519_64_mul121666(h, f); }
};

}  // namespace

void x25519_ladder_51(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32])
{
    uint8_t e[32];
    clamp(e, scalar);
    fe25519_51 x1, x2, z2;
    fe25519_51_frombytes(&x1, u);
    ladder<fe25519_51, Ops51>(&x2, &z2, x1, e);
    fe25519_51_invert(&z2, &z2);
    fe25519_51_mul(&x2, &x2, &z2);
    fe25519_51_tobytes(out, &x2);
    TESSARN_wipe(e, sizeof(e));
    TESSARN_wipe(&x2, sizeof(x2));
    TESSARN_wipe(&z2, sizeof(z2));
}

FE64_TARGET void x25519_ladder_64(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32])
{
    uint8_t e[32];
    clamp(e, scalar);
    fe25519_64 x1, x2, z2;
    fe25519_64_frombytes(&x1, u);
    ladder<fe25519_64, Ops64>(&x2, &z2, x1, e);
    fe25519_64_invert(&z2, &z2);
    fe25519_64_mul(&x2, &x2, &z2);
    fe25519_64_tobytes(out, &x2);
    TESSARN_wipe(e, sizeof(e));
    TESSARN_wipe(&x2, sizeof(x2));
    TESSARN_wipe(&z2, sizeof(z2));
}

void x25519_ladder(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32])
{
    if (fe25519_64_available())
        x25519_ladder_64(out, scalar, u);
    else
        x25519_ladder_51(out, scalar, u);
}

int tsrn_x25519(uint8_t out[32], const uint8_t private_key[32], const uint8_t peer_public[32])
{
    static const uint8_t zero[32] = {0};
    x25519_ladder(out, private_key, peer_public);
    return CRYPTO_memcmp(out, zero, 32) != 0;
}

void tsrn_x25519_public_from_private(uint8_t out[32], const uint8_t private_key[32])
{
    uint8_t e[32];
    clamp(e, private_key);
    ed25519_point_ext A;
    ed25519_scalarmult_base(&A, e);
    // u = (1 + y) / (1 - y) = (Z + Y) / (Z - Y).
    fe25519 n, d;
    fe25519_add(&n, &A.Z, &A.Y);
    fe25519_sub(&d, &A.Z, &A.Y);
    fe25519_invert(&d, &d);
    fe25519_mul(&n, &n, &d);
    fe25519_tobytes(out, &n);
    TESSARN_wipe(e, sizeof(e));
    TESSARN_wipe(&A, sizeof(A));
}
