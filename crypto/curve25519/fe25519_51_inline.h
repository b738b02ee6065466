// Multiplication and squaring in GF(2^255 - 19) over five limbs of radix
// 2^51, inlined into the X25519 ladder and the edwards25519 group built on
// this form. Inputs may carry up to about 2^54 per limb; outputs are below
// 2^52 per limb.
#pragma once

#include <cstdint>

#include "crypto/curve25519.h"

namespace tsrn_fe51 {

using u128 = unsigned __int128;
constexpr uint64_t kMask51 = ((uint64_t)1 << 51) - 1;

// One carry pass 0 -> 1 -> 2 -> 3 -> 4 on the 128-bit column sums, the top
// carry folded back times 19, and one more carry 0 -> 1.
inline __attribute__((always_inline)) void reduce(fe25519_51 *h, u128 c[5])
{
    c[1] += c[0] >> 51;
    c[2] += c[1] >> 51;
    c[3] += c[2] >> 51;
    c[4] += c[3] >> 51;
    const u128 t = (c[4] >> 51) * 19 + ((uint64_t)c[0] & kMask51);
    h->v[0] = (uint64_t)t & kMask51;
    h->v[1] = ((uint64_t)c[1] & kMask51) + (uint64_t)(t >> 51);
    h->v[2] = (uint64_t)c[2] & kMask51;
    h->v[3] = (uint64_t)c[3] & kMask51;
    h->v[4] = (uint64_t)c[4] & kMask51;
}

inline __attribute__((always_inline)) void mul_i(fe25519_51 *h, const fe25519_51 *f, const fe25519_51 *g)
{
    const uint64_t f0 = f->v[0], f1 = f->v[1], f2 = f->v[2], f3 = f->v[3], f4 = f->v[4];
    const uint64_t g0 = g->v[0], g1 = g->v[1], g2 = g->v[2], g3 = g->v[3], g4 = g->v[4];
    const uint64_t g1_19 = 19 * g1, g2_19 = 19 * g2, g3_19 = 19 * g3, g4_19 = 19 * g4;
    u128 c[5];
    c[0] = (u128)f0 * g0 + (u128)f1 * g4_19 + (u128)f2 * g3_19 + (u128)f3 * g2_19 + (u128)f4 * g1_19;
    c[1] = (u128)f0 * g1 + (u128)f1 * g0 + (u128)f2 * g4_19 + (u128)f3 * g3_19 + (u128)f4 * g2_19;
    c[2] = (u128)f0 * g2 + (u128)f1 * g1 + (u128)f2 * g0 + (u128)f3 * g4_19 + (u128)f4 * g3_19;
    c[3] = (u128)f0 * g3 + (u128)f1 * g2 + (u128)f2 * g1 + (u128)f3 * g0 + (u128)f4 * g4_19;
    c[4] = (u128)f0 * g4 + (u128)f1 * g3 + (u128)f2 * g2 + (u128)f3 * g1 + (u128)f4 * g0;
    reduce(h, c);
}

inline __attribute__((always_inline)) void sq_i(fe25519_51 *h, const fe25519_51 *f)
{
    const uint64_t f0 = f->v[0], f1 = f->v[1], f2 = f->v[2], f3 = f->v[3], f4 = f->v[4];
    const uint64_t f0_2 = 2 * f0, f1_2 = 2 * f1;
    const uint64_t f1_38 = 38 * f1, f2_38 = 38 * f2, f3_38 = 38 * f3;
    const uint64_t f3_19 = 19 * f3, f4_19 = 19 * f4;
    u128 c[5];
    c[0] = (u128)f0 * f0 + (u128)f1_38 * f4 + (u128)f2_38 * f3;
    c[1] = (u128)f0_2 * f1 + (u128)f2_38 * f4 + (u128)f3_19 * f3;
    c[2] = (u128)f0_2 * f2 + (u128)f1 * f1 + (u128)f3_38 * f4;
    c[3] = (u128)f0_2 * f3 + (u128)f1_2 * f2 + (u128)f4_19 * f4;
    c[4] = (u128)f0_2 * f4 + (u128)f1_2 * f3 + (u128)f2 * f2;
    reduce(h, c);
}

}  // namespace tsrn_fe51
