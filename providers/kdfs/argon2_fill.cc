// The Argon2 compression function G (RFC 9106 section 3.5): the BLAKE2b
// round with multiplication-hardened mixing over rows, then columns.
#include <cstring>

#include "argon2_local.h"
#include "internal/cpucap.h"

namespace {

// Computes one Argon2 block from two others in portable code and chooses between that and the AVX2
// form at run time. The two inputs are XORed, and the 128 words are mixed as an 8 by 8 grid of
// word pairs, first along rows, then along columns. The unmixed XOR is added back at the end.
inline uint64_t rotr64(uint64_t x, unsigned n)
{
    return (x >> n) | (x << (64 - n));
}

// Adds twice the product of the low halves to the sum, modulo 2^64: 3 and 5 give 8 + 30 = 38.
inline uint64_t bla_mka(uint64_t x, uint64_t y)
{
    return x + y + 2 * (uint64_t)(uint32_t)x * (uint32_t)y;
}

inline void gb(uint64_t &a, uint64_t &b, uint64_t &c, uint64_t &d)
{
    a = bla_mka(a, b);
    d = rotr64(d ^ a, 32);
    c = bla_mka(c, d);
    b = rotr64(b ^ c, 24);
    a = bla_mka(a, b);
    d = rotr64(d ^ a, 16);
    c = bla_mka(c, d);
    b = rotr64(b ^ c, 63);
}

// The permutation P over sixteen words given by their indices in r.
inline void permute(uint64_t *r, const size_t (&i)[16])
{
    gb(r[i[0]], r[i[4]], r[i[8]], r[i[12]]);
    gb(r[i[1]], r[i[5]], r[i[9]], r[i[13]]);
    gb(r[i[2]], r[i[6]], r[i[10]], r[i[14]]);
    gb(r[i[3]], r[i[7]], r[i[11]], r[i[15]]);
    // The second half mixes along diagonals, so that words from different columns meet.
    gb(r[i[0]], r[i[5]], r[i[10]], r[i[15]]);
    gb(r[i[1]], r[i[6]], r[i[11]], r[i[12]]);
    gb(r[i[2]], r[i[7]], r[i[8]], r[i[13]]);
    gb(r[i[3]], r[i[4]], r[i[9]], r[i[14]]);
}

}  // namespace

void tsrn_argon2_fill_block_portable(const Argon2Block *prev, const Argon2Block *ref,
                                     Argon2Block *next, bool with_xor)
{
    Argon2Block r, t;
    for (size_t k = 0; k < kArgon2BlockWords; k++)
        r.v[k] = prev->v[k] ^ ref->v[k];
    // Saved before the mixing overwrites r. As next is written only at the end, it may be the same
    // block as ref, which fill_segment relies on.
    t = r;
    if (with_xor)
        for (size_t k = 0; k < kArgon2BlockWords; k++)
            t.v[k] ^= next->v[k];
    for (size_t row = 0; row < 8; row++) {
        const size_t b = 16 * row;
        const size_t idx[16] = {b,     b + 1, b + 2,  b + 3,  b + 4,  b + 5,  b + 6,  b + 7,
                                b + 8, b + 9, b + 10, b + 11, b + 12, b + 13, b + 14, b + 15};
        permute(r.v, idx);
    }
    for (size_t col = 0; col < 8; col++) {
        // Column 1 takes words 2, 3, 18, 19 and so on up to 114, 115.
        const size_t b = 2 * col;
        const size_t idx[16] = {b,      b + 1,  b + 16, b + 17, b + 32, b + 33,
                                b + 48, b + 49, b + 64, b + 65, b + 80, b + 81,
                                b + 96, b + 97, b + 112, b + 113};
        permute(r.v, idx);
    }
    for (size_t k = 0; k < kArgon2BlockWords; k++)
        next->v[k] = t.v[k] ^ r.v[k];
}

Argon2FillBlockFn tsrn_argon2_fill_block_select()
{
    if (tsrn_cap_avx2())
        return tsrn_argon2_fill_block_avx2;
    return tsrn_argon2_fill_block_portable;
}
