// Poly1305 helpers shared by the portable and the vector routines: the
// base-2^64 multiply step, the conversions between base 2^64 and base 2^26,
// and access to the accumulator, r and the power table inside the block
// state.
#pragma once

#include <stdint.h>
#include <string.h>
#include <x86intrin.h>

#include "crypto/poly1305.h"

namespace tsrn_poly1305 {

using u128 = unsigned __int128;

inline uint64_t load_le64(const unsigned char *p)
{
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

inline void store_le64(unsigned char *p, uint64_t v) { memcpy(p, &v, 8); }

// h = h0 + h1*2^64 + h2*2^128.
struct H64 {
    uint64_t h0, h1, h2;
};

// r and s1 = r1 + r1/4 (5*r1/4, exact: clamping makes r1 a multiple of 4).
struct R64 {
    uint64_t r0, r1, s1;
};

inline R64 key_r(const uint64_t *st)
{
    const uint64_t r0 = st[POLY1305_STATE_R], r1 = st[POLY1305_STATE_R + 1];
    return {r0, r1, r1 + (r1 >> 2)};
}

// 32-bit view of the accumulator words: limbs 0..4, then the vector-form
// flag in the upper half of word 2.
inline uint32_t vector_form(const uint64_t *st) { return (uint32_t)(st[POLY1305_STATE_ACC + 2] >> 32); }

inline H64 load_h64(const uint64_t *st)
{
    return {st[POLY1305_STATE_ACC], st[POLY1305_STATE_ACC + 1], st[POLY1305_STATE_ACC + 2]};
}

inline void store_h64(uint64_t *st, const H64 &h)
{
    st[POLY1305_STATE_ACC] = h.h0;
    st[POLY1305_STATE_ACC + 1] = h.h1;
    st[POLY1305_STATE_ACC + 2] = h.h2; // h2 < 2^32: the vector-form flag reads 0
}

inline void load_limbs(const uint64_t *st, uint32_t l[5])
{
    const uint64_t w0 = st[POLY1305_STATE_ACC], w1 = st[POLY1305_STATE_ACC + 1],
                   w2 = st[POLY1305_STATE_ACC + 2];
    l[0] = (uint32_t)w0;
    l[1] = (uint32_t)(w0 >> 32);
    l[2] = (uint32_t)w1;
    l[3] = (uint32_t)(w1 >> 32);
    l[4] = (uint32_t)w2;
}

inline void store_limbs(uint64_t *st, const uint32_t l[5])
{
    st[POLY1305_STATE_ACC] = l[0] | ((uint64_t)l[1] << 32);
    st[POLY1305_STATE_ACC + 1] = l[2] | ((uint64_t)l[3] << 32);
    st[POLY1305_STATE_ACC + 2] = l[4] | ((uint64_t)1 << 32);
}

inline void mul64(uint64_t a, uint64_t b, uint64_t &lo, uint64_t &hi)
{
    const u128 p = (u128)a * b;
    lo = (uint64_t)p;
    hi = (uint64_t)(p >> 64);
}

// h := h + m + padbit*2^128 (m read as a little-endian 128-bit number).
inline void add_block(H64 &h, const unsigned char *m, uint64_t padbit)
{
    unsigned long long t0, t1;
    unsigned char c = _addcarry_u64(0, h.h0, load_le64(m), &t0);
    c = _addcarry_u64(c, h.h1, load_le64(m + 8), &t1);
    h.h0 = t0;
    h.h1 = t1;
    h.h2 += c + padbit;
}

// h := h * r, partially reduced modulo 2^130 - 5: the bits from 2^130 up
// fold back multiplied by 5, leaving h2 at most 4.
inline void mul_step(H64 &h, const R64 &r)
{
    uint64_t a0, a1, b0, b1;
    unsigned long long d0, d0h, d1, d1h;
    mul64(h.h0, r.r0, a0, a1);
    mul64(h.h1, r.s1, b0, b1);
    unsigned char c = _addcarry_u64(0, a0, b0, &d0);
    _addcarry_u64(c, a1, b1, &d0h);
    mul64(h.h0, r.r1, a0, a1);
    mul64(h.h1, r.r0, b0, b1);
    c = _addcarry_u64(0, a0, b0, &d1);
    _addcarry_u64(c, a1, b1, &d1h);
    c = _addcarry_u64(0, d1, d0h, &d1);
    _addcarry_u64(c, d1h, 0, &d1h);
    c = _addcarry_u64(0, d1, h.h2 * r.s1, &d1);
    _addcarry_u64(c, d1h, 0, &d1h);
    const uint64_t d2 = h.h2 * r.r0 + d1h;
    const uint64_t k = (d2 & ~(uint64_t)3) + (d2 >> 2);
    unsigned long long t0, t1;
    c = _addcarry_u64(0, d0, k, &t0);
    c = _addcarry_u64(c, d1, 0, &t1);
    h.h0 = t0;
    h.h1 = t1;
    h.h2 = (d2 & 3) + c;
}

inline void blocks64(H64 &h, const R64 &r, const unsigned char *in, size_t nblocks, uint64_t padbit)
{
    for (; nblocks > 0; nblocks--, in += 16) {
        add_block(h, in, padbit);
        mul_step(h, r);
    }
}

// blocks64 with the pad bit, as one instruction sequence per block that
// names every register it needs: for the loops that run beside the vector
// rounds of a cipher, where the compiler left to itself keeps the
// accumulator and the partial products in memory.
inline void blocks64_beside(H64 &h, const R64 &r, const unsigned char *in, size_t nblocks)
{
    uint64_t h0 = h.h0, h1 = h.h1, h2 = h.h2;
    for (; nblocks > 0; nblocks--, in += 16) {
        uint64_t d0, d0h, t;
        __asm__("addq 0(%[m]), %[h0]\n\t"
                "adcq 8(%[m]), %[h1]\n\t"
                "adcq $1, %[h2]\n\t"
                // d0 = h0*r0 + h1*s1
                "movq %[r0], %%rax\n\t"
                "mulq %[h0]\n\t"
                "movq %%rax, %[d0]\n\t"
                "movq %%rdx, %[d0h]\n\t"
                "movq %[s1], %%rax\n\t"
                "mulq %[h1]\n\t"
                "addq %%rax, %[d0]\n\t"
                "adcq %%rdx, %[d0h]\n\t"
                // d1 = h0*r1 + h1*r0 + h2*s1 + (d0 >> 64), low word in h0, high in t
                "movq %[r1], %%rax\n\t"
                "mulq %[h0]\n\t"
                "movq %%rax, %[h0]\n\t"
                "movq %%rdx, %[t]\n\t"
                "movq %[r0], %%rax\n\t"
                "mulq %[h1]\n\t"
                "addq %%rax, %[h0]\n\t"
                "adcq %%rdx, %[t]\n\t"
                "movq %[h2], %[h1]\n\t"
                "imulq %[s1], %[h1]\n\t"
                "imulq %[r0], %[h2]\n\t"
                "addq %[h1], %[h0]\n\t"
                "adcq $0, %[t]\n\t"
                "addq %[d0h], %[h0]\n\t"
                // t = d2 = h2*r0 + (d1 >> 64)
                "adcq %[h2], %[t]\n\t"
                // fold 5 * (d2 >> 2) back into the low words
                "movq %[t], %[h2]\n\t"
                "andq $3, %[h2]\n\t"
                "movq %[t], %[h1]\n\t"
                "shrq $2, %[t]\n\t"
                "andq $-4, %[h1]\n\t"
                "addq %[h1], %[t]\n\t"
                "addq %[t], %[d0]\n\t"
                "adcq $0, %[h0]\n\t"
                "adcq $0, %[h2]\n\t"
                "movq %[h0], %[h1]\n\t"
                "movq %[d0], %[h0]"
                : [h0] "+&r"(h0), [h1] "+&r"(h1), [h2] "+&r"(h2), [d0] "=&r"(d0), [d0h] "=&r"(d0h),
                  [t] "=&r"(t)
                : [m] "r"(in), "m"(*(const unsigned char(*)[16])in), [r0] "rm"(r.r0), [r1] "rm"(r.r1),
                  [s1] "rm"(r.s1)
                : "rax", "rdx", "cc");
    }
    h = {h0, h1, h2};
}

inline void to_limbs(const H64 &h, uint32_t l[5])
{
    const uint64_t m = 0x3ffffff;
    l[0] = (uint32_t)(h.h0 & m);
    l[1] = (uint32_t)((h.h0 >> 26) & m);
    l[2] = (uint32_t)(((h.h0 >> 52) | (h.h1 << 12)) & m);
    l[3] = (uint32_t)((h.h1 >> 14) & m);
    l[4] = (uint32_t)((h.h1 >> 40) | (h.h2 << 24));
}

// h0 + h1*2^64 + top*2^128 as an accumulator: the bits at and above 2^130
// folded back as 5 * (top >> 2).
inline H64 fold_top(uint64_t h0, uint64_t h1, uint64_t top)
{
    const uint64_t k = (top & ~(uint64_t)3) + (top >> 2);
    u128 t = (u128)h0 + k;
    H64 h;
    h.h0 = (uint64_t)t;
    t = (t >> 64) + h1;
    h.h1 = (uint64_t)t;
    h.h2 = (top & 3) + (uint64_t)(t >> 64);
    return h;
}

// Limbs (each possibly a few bits over 26) to base 2^64.
inline H64 from_limbs(const uint32_t l[5])
{
    u128 t = (u128)l[0] + ((u128)l[1] << 26) + ((u128)l[2] << 52);
    const uint64_t h0 = (uint64_t)t;
    t = (t >> 64) + ((u128)l[3] << 14) + ((u128)l[4] << 40);
    return fold_top(h0, (uint64_t)t, (uint64_t)(t >> 64));
}

// Power table cell: row (limb 0, limb 1, 5*limb 1, ..., 5*limb 4), column
// (0: r^2, 1: r^1, 2: r^4, 3: r^3).
inline unsigned char *power_cell(uint64_t *st, int row, int col)
{
    return (unsigned char *)(st + POLY1305_STATE_POWERS) + 4 * (4 * row + col);
}

inline uint32_t power_get(const uint64_t *st, int row, int col)
{
    uint32_t v;
    memcpy(&v, power_cell(const_cast<uint64_t *>(st), row, col), 4);
    return v;
}

// Limbs and 5*limbs of one power (column); s[0] is unused.
inline void power_limbs(const uint64_t *st, int col, uint32_t r[5], uint32_t s[5])
{
    r[0] = power_get(st, 0, col);
    s[0] = 0;
    for (int i = 1; i < 5; i++) {
        r[i] = power_get(st, 2 * i - 1, col);
        s[i] = power_get(st, 2 * i, col);
    }
}

void power_table(uint64_t *st);

// The base-2^64 block loop as a separate function, for the scalar peels of
// the vector routines.
void blocks64_call(H64 &h, const R64 &r, const unsigned char *in, size_t nblocks, uint64_t padbit);

void emit64(H64 h, unsigned char mac[16], const uint32_t s[4]);

}  // namespace tsrn_poly1305
