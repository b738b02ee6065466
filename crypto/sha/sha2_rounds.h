// Round macros of SHA-256 and SHA-512 shared by every implementation. They
// expand inside the implementation's own function, so each one is compiled
// for that function's instruction set (rorx / andn where BMI is enabled).
#pragma once

#include <stdint.h>

#include "crypto/md32_common.h"

#define SHA256_S0(x) (tsrn_md32::rotr32(x, 2) ^ tsrn_md32::rotr32(x, 13) ^ tsrn_md32::rotr32(x, 22))
#define SHA256_S1(x) (tsrn_md32::rotr32(x, 6) ^ tsrn_md32::rotr32(x, 11) ^ tsrn_md32::rotr32(x, 25))
#define SHA256_s0(x) (tsrn_md32::rotr32(x, 7) ^ tsrn_md32::rotr32(x, 18) ^ ((x) >> 3))
#define SHA256_s1(x) (tsrn_md32::rotr32(x, 17) ^ tsrn_md32::rotr32(x, 19) ^ ((x) >> 10))

#define SHA512_S0(x) (tsrn_md32::rotr64(x, 28) ^ tsrn_md32::rotr64(x, 34) ^ tsrn_md32::rotr64(x, 39))
#define SHA512_S1(x) (tsrn_md32::rotr64(x, 14) ^ tsrn_md32::rotr64(x, 18) ^ tsrn_md32::rotr64(x, 41))
#define SHA512_s0(x) (tsrn_md32::rotr64(x, 1) ^ tsrn_md32::rotr64(x, 8) ^ ((x) >> 7))
#define SHA512_s1(x) (tsrn_md32::rotr64(x, 19) ^ tsrn_md32::rotr64(x, 61) ^ ((x) >> 6))

// Ch as the sum of its two disjoint terms; Maj in a form whose a ^ b is the
// next round's b ^ c.
#define SHA2_CH(e, f, g) (((e) & (f)) + (~(e) & (g)))
#define SHA2_MAJ(a, b, c) ((((a) ^ (b)) & ((b) ^ (c))) ^ (b))

#define SHA256_ROUND(a, b, c, d, e, f, g, h, wk)                                                   \
    do {                                                                                           \
        uint32_t T1_ = (h) + SHA256_S1(e) + SHA2_CH(e, f, g) + (wk);                               \
        (d) += T1_;                                                                                \
        (h) = T1_ + SHA256_S0(a) + SHA2_MAJ(a, b, c);                                              \
    } while (0)

#define SHA512_ROUND(a, b, c, d, e, f, g, h, wk)                                                   \
    do {                                                                                           \
        uint64_t T1_ = (h) + SHA512_S1(e) + SHA2_CH(e, f, g) + (wk);                               \
        (d) += T1_;                                                                                \
        (h) = T1_ + SHA512_S0(a) + SHA2_MAJ(a, b, c);                                              \
    } while (0)

// Eight rounds with the working variables renamed in turn; WK(i) yields the
// sum W + K of round base + i.
#define SHA256_8ROUNDS(WK)                                                                         \
    do {                                                                                           \
        SHA256_ROUND(a, b, c, d, e, f, g, h, WK(0));                                               \
        SHA256_ROUND(h, a, b, c, d, e, f, g, WK(1));                                               \
        SHA256_ROUND(g, h, a, b, c, d, e, f, WK(2));                                               \
        SHA256_ROUND(f, g, h, a, b, c, d, e, WK(3));                                               \
        SHA256_ROUND(e, f, g, h, a, b, c, d, WK(4));                                               \
        SHA256_ROUND(d, e, f, g, h, a, b, c, WK(5));                                               \
        SHA256_ROUND(c, d, e, f, g, h, a, b, WK(6));                                               \
        SHA256_ROUND(b, c, d, e, f, g, h, a, WK(7));                                               \
    } while (0)
