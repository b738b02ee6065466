// Pieces of the radix-2^51 edwards25519 group that the four-lane group
// shares: point decoding and encoding, and the generator's tables.
#pragma once

#include <cstdint>

#include "crypto/curve25519.h"

struct ed25519_precomp_51 {
    fe25519_51 ypx, ymx, xy2d;
};

// -A in extended coordinates (X, Y, Z, T) from its encoding, or -1 when
// the bytes encode no point.
int ed25519_decode_neg_51(fe25519_51 xyzt[4], const uint8_t s[32]);
// The encoding of (X : Y : Z).
void ed25519_proj_encode_51(uint8_t s[32], const fe25519_51 xyz[3]);
// B, 3B, ..., 127B as (y + x, y - x, 2dxy), and 2d.
const ed25519_precomp_51 *ed25519_base_odd_wide_51(void);
// j 256^pos B for j = 1..8, as (y + x, y - x, 2dxy).
const ed25519_precomp_51 *ed25519_base_row_51(int pos);
const fe25519_51 *ed25519_2d_51(void);
// d and the square root of -1 (the radix-2^64 group converts them).
const fe25519_51 *ed25519_d_51_value(void);
const fe25519_51 *ed25519_sqrtm1_51_value(void);
