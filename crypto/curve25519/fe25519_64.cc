// GF(2^255 - 19) in four 64-bit words, kept below 2^256 (reduced modulo
// 2^256 - 38 = 2p rather than p): MULX products summed in two independent
// ADCX/ADOX carry chains. Used by the X25519 ladder when the processor has
// BMI2 and ADX; the ladder checks fe25519_64_available() before any call.

#include <immintrin.h>

#include "crypto/curve25519.h"
#include "internal/cpucap.h"

#define FE64_TARGET __attribute__((target("bmi2,adx")))

namespace {

using ull = unsigned long long;

// Adds 38 * top (top < 2^32 or so) to the four words with a carry chain,
// then 38 once more into h0 when that carries out (cannot carry again).
FE64_TARGET inline void fold_top(uint64_t h[4], uint64_t top)
{
    ull hi, lo = _mulx_u64(top, 38, &hi);
    ull r0, r1, r2, r3;
    unsigned char c = _addcarryx_u64(0, h[0], lo, &r0);
    c = _addcarryx_u64(c, h[1], 0, &r1);
    c = _addcarryx_u64(c, h[2], 0, &r2);
    c = _addcarryx_u64(c, h[3], 0, &r3);
    r0 += (uint64_t)(-(int64_t)c) & 38;
    h[0] = r0;
    h[1] = r1;
    h[2] = r2;
    h[3] = r3;
}

// t[0..7] = 512-bit value; h = t mod (2^256 - 38), as a value below 2^256.
FE64_TARGET inline void reduce512(uint64_t h[4], const uint64_t t[8])
{
    ull lo[4], hi[4];
    for (int j = 0; j < 4; j++)
        lo[j] = _mulx_u64(t[4 + j], 38, &hi[j]);
    ull r0, r1, r2, r3;
    unsigned char ca = _addcarryx_u64(0, t[0], lo[0], &r0);
    ca = _addcarryx_u64(ca, t[1], lo[1], &r1);
    ca = _addcarryx_u64(ca, t[2], lo[2], &r2);
    ca = _addcarryx_u64(ca, t[3], lo[3], &r3);
    unsigned char cb = _addcarryx_u64(0, r1, hi[0], &r1);
    cb = _addcarryx_u64(cb, r2, hi[1], &r2);
    cb = _addcarryx_u64(cb, r3, hi[2], &r3);
    const uint64_t top = hi[3] + ca + cb;
    uint64_t h4[4] = {r0, r1, r2, r3};
    fold_top(h4, top);
    for (int j = 0; j < 4; j++)
        h[j] = h4[j];
}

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
    // v = b * 2^255 + w is congruent to w + 19 b. Add 19 more: bit 255 of
    // the sum says whether w + 19 b >= p; keep the sum minus 2^255, or take
    // the 19 back.
    const uint64_t b = f->v[3] >> 63;
    ull r0, r1, r2, r3;
    unsigned char c = _addcarryx_u64(0, f->v[0], 19 * b + 19, &r0);
    c = _addcarryx_u64(c, f->v[1], 0, &r1);
    c = _addcarryx_u64(c, f->v[2], 0, &r2);
    c = _addcarryx_u64(c, f->v[3] & 0x7fffffffffffffffULL, 0, &r3);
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
    ull r[4];
    unsigned char c = _addcarryx_u64(0, f->v[0], g->v[0], &r[0]);
    c = _addcarryx_u64(c, f->v[1], g->v[1], &r[1]);
    c = _addcarryx_u64(c, f->v[2], g->v[2], &r[2]);
    c = _addcarryx_u64(c, f->v[3], g->v[3], &r[3]);
    uint64_t t[4] = {r[0], r[1], r[2], r[3]};
    fold_top(t, c);
    for (int i = 0; i < 4; i++)
        h->v[i] = t[i];
}

FE64_TARGET void fe25519_64_sub(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g)
{
    ull r[4];
    unsigned char b = _subborrow_u64(0, f->v[0], g->v[0], &r[0]);
    b = _subborrow_u64(b, f->v[1], g->v[1], &r[1]);
    b = _subborrow_u64(b, f->v[2], g->v[2], &r[2]);
    b = _subborrow_u64(b, f->v[3], g->v[3], &r[3]);
    // A borrow took 2^256 = 38 (mod 2p) too much: subtract 38, and once more
    // when that borrows again.
    b = _subborrow_u64(0, r[0], (uint64_t)(-(int64_t)b) & 38, &r[0]);
    b = _subborrow_u64(b, r[1], 0, &r[1]);
    b = _subborrow_u64(b, r[2], 0, &r[2]);
    b = _subborrow_u64(b, r[3], 0, &r[3]);
    r[0] -= (uint64_t)(-(int64_t)b) & 38;
    for (int i = 0; i < 4; i++)
        h->v[i] = r[i];
}

FE64_TARGET void fe25519_64_mul(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g)
{
    uint64_t t[8] = {0};
    for (int i = 0; i < 4; i++) {
        ull lo[4], hi[4];
        for (int j = 0; j < 4; j++)
            lo[j] = _mulx_u64(f->v[i], g->v[j], &hi[j]);
        ull a0, a1, a2, a3, a4;
        // Chain one adds the low halves at i..i+3, chain two the high halves
        // at i+1..i+4; the row's total stays below 2^(64(i+5)).
        unsigned char ca = _addcarryx_u64(0, t[i], lo[0], &a0);
        ca = _addcarryx_u64(ca, t[i + 1], lo[1], &a1);
        ca = _addcarryx_u64(ca, t[i + 2], lo[2], &a2);
        ca = _addcarryx_u64(ca, t[i + 3], lo[3], &a3);
        unsigned char cb = _addcarryx_u64(0, a1, hi[0], &a1);
        cb = _addcarryx_u64(cb, a2, hi[1], &a2);
        cb = _addcarryx_u64(cb, a3, hi[2], &a3);
        (void)_addcarryx_u64(cb, t[i + 4], hi[3] + ca, &a4);
        t[i] = a0;
        t[i + 1] = a1;
        t[i + 2] = a2;
        t[i + 3] = a3;
        t[i + 4] = a4;
    }
    reduce512(h->v, t);
}

FE64_TARGET void fe25519_64_sq(fe25519_64 *h, const fe25519_64 *f)
{
    const uint64_t *a = f->v;
    ull lo, hi;
    // Cross products a_i a_j (i < j) at positions 1..6.
    uint64_t x[8] = {0};
    ull r1, r2, r3, r4, r5, r6, r7;
    ull l01h, l01 = _mulx_u64(a[0], a[1], &l01h);
    ull l02h, l02 = _mulx_u64(a[0], a[2], &l02h);
    ull l03h, l03 = _mulx_u64(a[0], a[3], &l03h);
    ull l12h, l12 = _mulx_u64(a[1], a[2], &l12h);
    ull l13h, l13 = _mulx_u64(a[1], a[3], &l13h);
    ull l23h, l23 = _mulx_u64(a[2], a[3], &l23h);
    // Row a0: l01 at 1, l02 at 2, l03 at 3 (high halves one up).
    r1 = l01;
    unsigned char c = _addcarryx_u64(0, l01h, l02, &r2);
    c = _addcarryx_u64(c, l02h, l03, &r3);
    c = _addcarryx_u64(c, l03h, 0, &r4);
    // Rows a1, a2: l12 at 3, l13 at 4, l23 at 5.
    c = _addcarryx_u64(0, r3, l12, &r3);
    c = _addcarryx_u64(c, r4, l12h, &r4);
    r5 = c;
    c = _addcarryx_u64(0, r4, l13, &r4);
    c = _addcarryx_u64(c, r5, l13h, &r5);
    r6 = c;
    c = _addcarryx_u64(0, r5, l23, &r5);
    c = _addcarryx_u64(c, r6, l23h, &r6);
    r7 = c;
    // Double.
    r7 = (r7 << 1) | (r6 >> 63);
    r6 = (r6 << 1) | (r5 >> 63);
    r5 = (r5 << 1) | (r4 >> 63);
    r4 = (r4 << 1) | (r3 >> 63);
    r3 = (r3 << 1) | (r2 >> 63);
    r2 = (r2 << 1) | (r1 >> 63);
    r1 <<= 1;
    // Squares at 0, 2, 4, 6.
    lo = _mulx_u64(a[0], a[0], &hi);
    x[0] = lo;
    c = _addcarryx_u64(0, r1, hi, &r1);
    lo = _mulx_u64(a[1], a[1], &hi);
    c = _addcarryx_u64(c, r2, lo, &r2);
    c = _addcarryx_u64(c, r3, hi, &r3);
    lo = _mulx_u64(a[2], a[2], &hi);
    c = _addcarryx_u64(c, r4, lo, &r4);
    c = _addcarryx_u64(c, r5, hi, &r5);
    lo = _mulx_u64(a[3], a[3], &hi);
    c = _addcarryx_u64(c, r6, lo, &r6);
    (void)_addcarryx_u64(c, r7, hi, &r7);
    x[1] = r1;
    x[2] = r2;
    x[3] = r3;
    x[4] = r4;
    x[5] = r5;
    x[6] = r6;
    x[7] = r7;
    reduce512(h->v, x);
}

FE64_TARGET void fe25519_64_mul121666(fe25519_64 *h, const fe25519_64 *f)
{
    ull lo[4], hi[4];
    for (int j = 0; j < 4; j++)
        lo[j] = _mulx_u64(f->v[j], 121666, &hi[j]);
    ull r1, r2, r3;
    unsigned char c = _addcarryx_u64(0, lo[1], hi[0], &r1);
    c = _addcarryx_u64(c, lo[2], hi[1], &r2);
    c = _addcarryx_u64(c, lo[3], hi[2], &r3);
    uint64_t t[4] = {lo[0], r1, r2, r3};
    fold_top(t, hi[3] + c);
    for (int i = 0; i < 4; i++)
        h->v[i] = t[i];
}

void fe25519_64_cswap(fe25519_64 *f, fe25519_64 *g, uint64_t mask)
{
    for (int i = 0; i < 4; i++) {
        const uint64_t x = mask & (f->v[i] ^ g->v[i]);
        f->v[i] ^= x;
        g->v[i] ^= x;
    }
}

namespace {

FE64_TARGET void sqn(fe25519_64 *h, const fe25519_64 *f, int n)
{
    fe25519_64_sq(h, f);
    for (int i = 1; i < n; i++)
        fe25519_64_sq(h, h);
}

}  // namespace

FE64_TARGET void fe25519_64_invert(fe25519_64 *out, const fe25519_64 *z)
{
    fe25519_64 t0, t1, t2, z11;
    fe25519_64_sq(&t0, z);
    sqn(&t1, &t0, 2);
    fe25519_64_mul(&t1, z, &t1);
    fe25519_64_mul(&z11, &t0, &t1);
    fe25519_64_sq(&t0, &z11);
    fe25519_64_mul(&t0, &t1, &t0);
    sqn(&t1, &t0, 5);
    fe25519_64_mul(&t0, &t1, &t0);
    sqn(&t1, &t0, 10);
    fe25519_64_mul(&t1, &t1, &t0);
    sqn(&t2, &t1, 20);
    fe25519_64_mul(&t1, &t2, &t1);
    sqn(&t1, &t1, 10);
    fe25519_64_mul(&t0, &t1, &t0);
    sqn(&t1, &t0, 50);
    fe25519_64_mul(&t1, &t1, &t0);
    sqn(&t2, &t1, 100);
    fe25519_64_mul(&t1, &t2, &t1);
    sqn(&t1, &t1, 50);
    fe25519_64_mul(&t0, &t1, &t0);
    sqn(&t0, &t0, 5);
    fe25519_64_mul(out, &t0, &z11);
}
