// BLAKE2 internals shared by the portable and the vector compression
// functions.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "crypto/blake2.h"

namespace tsrn_blake2 {

// Message word order of each round (round r uses row r % 10).
inline constexpr uint8_t kSigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

inline constexpr uint64_t kIV64[8] = {0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull,
                                      0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
                                      0x510e527fade682d1ull, 0x9b05688c2b3e6c1full,
                                      0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};
inline constexpr uint32_t kIV32[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                      0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

// Vector compression function, with the contract of the portable one: len
// is a multiple of the block size or at most one block; the counter advances
// by min(len, 64) per block; runs at least once.
void blake2s_compress_avx(BLAKE2S_CTX *ctx, const uint8_t *data, size_t len);
void blake2s_compress_avx2(BLAKE2S_CTX *ctx, const uint8_t *data, size_t len);
void blake2s_compress_avx512(BLAKE2S_CTX *ctx, const uint8_t *data, size_t len);
void blake2b_compress_avx2(BLAKE2B_CTX *ctx, const uint8_t *data, size_t len);
void blake2b_compress_avx512(BLAKE2B_CTX *ctx, const uint8_t *data, size_t len);

} // namespace tsrn_blake2
