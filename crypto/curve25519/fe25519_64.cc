// GF(2^255 - 19) in four 64-bit words, kept below 2^256 (reduced modulo
// 2^256 - 38 = 2p rather than p): MULX products with add-with-carry chains.
// Used by the X25519 ladder when the processor has BMI2 and ADX; nothing
// here runs before fe25519_64_available() has said so.

#include <immintrin.h>

#include "crypto/curve25519.h"
#include "internal/cpucap.h"
#include "x25519_ladder.h"

#define FE64_TARGET __attribute__((target("bmi2,adx")))
#define FE64_INLINE inline __attribute__((always_inline))

namespace {

using u128 = unsigned __int128;
using ull = unsigned long long;

// h = r[0..3] + 38 * r[4..7] folded until it fits in four words.
FE64_INLINE void reduce512(uint64_t h[4], const uint64_t r[8])
{
    u128 t = (u128)r[4] * 38 + r[0];
    uint64_t h0 = (uint64_t)t;
    t = (t >> 64) + (u128)r[5] * 38 + r[1];
    uint64_t h1 = (uint64_t)t;
    t = (t >> 64) + (u128)r[6] * 38 + r[2];
    uint64_t h2 = (uint64_t)t;
    t = (t >> 64) + (u128)r[7] * 38 + r[3];
    uint64_t h3 = (uint64_t)t;
    const uint64_t top = (uint64_t)(t >> 64);  // below 39
    ull s0, s1, s2, s3;
    unsigned char c = _addcarry_u64(0, h0, top * 38, &s0);
    c = _addcarry_u64(c, h1, 0, &s1);
    c = _addcarry_u64(c, h2, 0, &s2);
    c = _addcarry_u64(c, h3, 0, &s3);
    // A carry out leaves s0 small: adding 38 once more cannot carry.
    h[0] = s0 + ((0 - (uint64_t)c) & 38);
    h[1] = s1;
    h[2] = s2;
    h[3] = s3;
}

__attribute__((noinline)) FE64_TARGET void mul_i(uint64_t h[4], const uint64_t f[4], const uint64_t g[4])
{
    uint64_t r[8];
    u128 t = 0;
#pragma GCC unroll 4
    for (int j = 0; j < 4; j++) {
        t += (u128)f[0] * g[j];
        r[j] = (uint64_t)t;
        t >>= 64;
    }
    r[4] = (uint64_t)t;
#pragma GCC unroll 3
    for (int i = 1; i < 4; i++) {
        t = 0;
#pragma GCC unroll 4
        for (int j = 0; j < 4; j++) {
            t += (u128)f[i] * g[j] + r[i + j];
            r[i + j] = (uint64_t)t;
            t >>= 64;
        }
        r[i + 4] = (uint64_t)t;
    }
    reduce512(h, r);
}

__attribute__((noinline)) FE64_TARGET void sq_i(uint64_t h[4], const uint64_t f[4])
{
    uint64_t r[8];
    // Cross products f_i f_j (i < j), doubled, then the squares.
    u128 t = (u128)f[0] * f[1];
    r[1] = (uint64_t)t;
    t = (t >> 64) + (u128)f[0] * f[2];
    r[2] = (uint64_t)t;
    t = (t >> 64) + (u128)f[0] * f[3];
    r[3] = (uint64_t)t;
    r[4] = (uint64_t)(t >> 64);
    t = (u128)f[1] * f[2] + r[3];
    r[3] = (uint64_t)t;
    t = (t >> 64) + (u128)f[1] * f[3] + r[4];
    r[4] = (uint64_t)t;
    r[5] = (uint64_t)(t >> 64);
    t = (u128)f[2] * f[3] + r[5];
    r[5] = (uint64_t)t;
    r[6] = (uint64_t)(t >> 64);
    r[7] = r[6] >> 63;
    r[6] = (r[6] << 1) | (r[5] >> 63);
    r[5] = (r[5] << 1) | (r[4] >> 63);
    r[4] = (r[4] << 1) | (r[3] >> 63);
    r[3] = (r[3] << 1) | (r[2] >> 63);
    r[2] = (r[2] << 1) | (r[1] >> 63);
    r[1] <<= 1;
    u128 s = (u128)f[0] * f[0];
    r[0] = (uint64_t)s;
    t = (u128)r[1] + (uint64_t)(s >> 64);
    r[1] = (uint64_t)t;
#pragma GCC unroll 3
    for (int i = 1; i < 4; i++) {
        s = (u128)f[i] * f[i];
        t = (t >> 64) + r[2 * i] + (uint64_t)s;
        r[2 * i] = (uint64_t)t;
        t = (t >> 64) + r[2 * i + 1] + (uint64_t)(s >> 64);
        r[2 * i + 1] = (uint64_t)t;
    }
    reduce512(h, r);
}

FE64_INLINE void add_i(uint64_t h[4], const uint64_t f[4], const uint64_t g[4])
{
    ull r0, r1, r2, r3;
    unsigned char c = _addcarry_u64(0, f[0], g[0], &r0);
    c = _addcarry_u64(c, f[1], g[1], &r1);
    c = _addcarry_u64(c, f[2], g[2], &r2);
    c = _addcarry_u64(c, f[3], g[3], &r3);
    // 2^256 = 38: fold the carry, and once more when that carries.
    c = _addcarry_u64(0, r0, (0 - (uint64_t)c) & 38, &r0);
    c = _addcarry_u64(c, r1, 0, &r1);
    c = _addcarry_u64(c, r2, 0, &r2);
    c = _addcarry_u64(c, r3, 0, &r3);
    h[0] = r0 + ((0 - (uint64_t)c) & 38);
    h[1] = r1;
    h[2] = r2;
    h[3] = r3;
}

FE64_INLINE void sub_i(uint64_t h[4], const uint64_t f[4], const uint64_t g[4])
{
    ull r0, r1, r2, r3;
    unsigned char b = _subborrow_u64(0, f[0], g[0], &r0);
    b = _subborrow_u64(b, f[1], g[1], &r1);
    b = _subborrow_u64(b, f[2], g[2], &r2);
    b = _subborrow_u64(b, f[3], g[3], &r3);
    b = _subborrow_u64(0, r0, (0 - (uint64_t)b) & 38, &r0);
    b = _subborrow_u64(b, r1, 0, &r1);
    b = _subborrow_u64(b, r2, 0, &r2);
    b = _subborrow_u64(b, r3, 0, &r3);
    h[0] = r0 - ((0 - (uint64_t)b) & 38);
    h[1] = r1;
    h[2] = r2;
    h[3] = r3;
}

FE64_INLINE void mul121666_i(uint64_t h[4], const uint64_t f[4])
{
    u128 t = (u128)f[0] * 121666;
    uint64_t r[4];
    r[0] = (uint64_t)t;
    t = (t >> 64) + (u128)f[1] * 121666;
    r[1] = (uint64_t)t;
    t = (t >> 64) + (u128)f[2] * 121666;
    r[2] = (uint64_t)t;
    t = (t >> 64) + (u128)f[3] * 121666;
    r[3] = (uint64_t)t;
    const uint64_t top = (uint64_t)(t >> 64);
    ull s0, s1, s2, s3;
    unsigned char c = _addcarry_u64(0, r[0], top * 38, &s0);
    c = _addcarry_u64(c, r[1], 0, &s1);
    c = _addcarry_u64(c, r[2], 0, &s2);
    c = _addcarry_u64(c, r[3], 0, &s3);
    h[0] = s0 + ((0 - (uint64_t)c) & 38);
    h[1] = s1;
    h[2] = s2;
    h[3] = s3;
}

FE64_INLINE void cswap_i(fe25519_64 *f, fe25519_64 *g, uint64_t mask)
{
    for (int i = 0; i < 4; i++) {
        const uint64_t x = mask & (f->v[i] ^ g->v[i]);
        f->v[i] ^= x;
        g->v[i] ^= x;
    }
}

struct Ops64 {
    static void frombytes(fe25519_64 *h, const uint8_t s[32]) { fe25519_64_frombytes(h, s); }
    static void tobytes(uint8_t s[32], const fe25519_64 *h) { fe25519_64_tobytes(s, h); }
    static FE64_INLINE void cswap(fe25519_64 *f, fe25519_64 *g, uint64_t m) { cswap_i(f, g, m); }
    static FE64_INLINE void add(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g) { add_i(h->v, f->v, g->v); }
    static FE64_INLINE void sub(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g) { sub_i(h->v, f->v, g->v); }
    static FE64_INLINE void mul(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g) { mul_i(h->v, f->v, g->v); }
    static FE64_INLINE void sq(fe25519_64 *h, const fe25519_64 *f) { sq_i(h->v, f->v); }
    static FE64_INLINE void mul121666(fe25519_64 *h, const fe25519_64 *f) { mul121666_i(h->v, f->v); }
};

}  // namespace

unsigned int fe25519_64_available(void)
{
    const unsigned int w = tsrn_cpucap()[2];
    return (w & 0x80100u) == 0x80100u ? 0x80100u : 0u;
}

void fe25519_64_frombytes(fe25519_64 *h, const uint8_t s[32])
{
    for (int i = 0; i < 4; i++) {
        uint64_t w = 0;
        for (int b = 7; b >= 0; b--)
            w = (w << 8) | s[8 * i + b];
        h->v[i] = w;
    }
    h->v[3] &= 0x7fffffffffffffffULL;
}

FE64_TARGET void fe25519_64_tobytes(uint8_t s[32], const fe25519_64 *f)
{
    // v = b 2^255 + w is congruent to w + 19 b. Add 19 more: bit 255 of the
    // sum says whether w + 19 b >= p; keep the sum less 2^255, or take the
    // 19 back.
    const uint64_t b = f->v[3] >> 63;
    ull r0, r1, r2, r3;
    unsigned char c = _addcarry_u64(0, f->v[0], 19 * b + 19, &r0);
    c = _addcarry_u64(c, f->v[1], 0, &r1);
    c = _addcarry_u64(c, f->v[2], 0, &r2);
    (void)_addcarry_u64(c, f->v[3] & 0x7fffffffffffffffULL, 0, &r3);
    const uint64_t ge = r3 >> 63;
    r3 &= 0x7fffffffffffffffULL;
    const uint64_t back = (ge - 1) & 19;  // 19 when the value was below p
    unsigned char bw = _subborrow_u64(0, r0, back, &r0);
    bw = _subborrow_u64(bw, r1, 0, &r1);
    bw = _subborrow_u64(bw, r2, 0, &r2);
    (void)_subborrow_u64(bw, r3, 0, &r3);
    const uint64_t w[4] = {r0, r1, r2, r3};
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 8; k++)
            s[8 * i + k] = (uint8_t)(w[i] >> (8 * k));
}

FE64_TARGET void fe25519_64_add(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g)
{
    add_i(h->v, f->v, g->v);
}

FE64_TARGET void fe25519_64_sub(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g)
{
    sub_i(h->v, f->v, g->v);
}

FE64_TARGET void fe25519_64_mul(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g)
{
    mul_i(h->v, f->v, g->v);
}

FE64_TARGET void fe25519_64_sq(fe25519_64 *h, const fe25519_64 *f)
{
    sq_i(h->v, f->v);
}

FE64_TARGET void fe25519_64_mul121666(fe25519_64 *h, const fe25519_64 *f)
{
    mul121666_i(h->v, f->v);
}

void fe25519_64_cswap(fe25519_64 *f, fe25519_64 *g, uint64_t mask)
{
    cswap_i(f, g, mask);
}

FE64_TARGET void fe25519_64_invert(fe25519_64 *out, const fe25519_64 *z)
{
    tsrn::x25519::invert<fe25519_64, Ops64>(out, z);
}

FE64_TARGET void x25519_ladder_64(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32])
{
    tsrn::x25519::scalarmult<fe25519_64, Ops64>(out, scalar, u);
}
