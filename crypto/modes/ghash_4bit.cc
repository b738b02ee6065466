// GHASH with 4-bit key tables: the portable family, for processors without
// carry-less multiplication. Lookups depend on the key and the data, so this
// family is not constant-time.

#include <array>
#include <cstdint>
#include <cstring>

#include <tessarn/crypto.h>

#include "block_io.h"
#include "crypto/modes.h"

using namespace tsrn_modes;

namespace {

// Carry-less product of two small polynomials.
constexpr uint64_t clmul_small(uint64_t a, uint64_t b)
{
    uint64_t r = 0;
    for (int i = 0; i < 64; i++)
        if ((b >> i) & 1)
            r ^= a << i;
    return r;
}

// Reduction of the 4 bits shifted out of the low end, into the high word:
// entry i = (i (x) 1C2) << 52.
constexpr std::array<uint64_t, 16> make_rem4()
{
    std::array<uint64_t, 16> t{};
    for (uint64_t i = 0; i < 16; i++)
        t[i] = clmul_small(i, 0x1c2) << 52;
    return t;
}

// Reduction of 8 bits shifted out: entry i = i (x) 1C2, placed in the top 16
// bits of the high word.
constexpr std::array<uint16_t, 256> make_rem8()
{
    std::array<uint16_t, 256> t{};
    for (uint64_t i = 0; i < 256; i++)
        t[i] = (uint16_t)clmul_small(i, 0x1c2);
    return t;
}

alignas(64) constexpr std::array<uint64_t, 16> ghash_rem4_table = make_rem4();
alignas(64) constexpr std::array<uint16_t, 256> ghash_rem8_table = make_rem8();

// Z := Z * x (GCM bit order: a right shift, 0xE1 feedback into the top).
inline gcm_u128 mul_x(gcm_u128 z)
{
    const uint64_t fb = (uint64_t)0 - (z.lo & 1);
    z.lo = (z.lo >> 1) | (z.hi << 63);
    z.hi = (z.hi >> 1) ^ (fb & 0xe100000000000000ull);
    return z;
}

inline gcm_u128 xor128(gcm_u128 a, gcm_u128 b) { return {a.hi ^ b.hi, a.lo ^ b.lo}; }

} // namespace

extern "C" {

void gcm_init_4bit(gcm_u128 table[16], const uint64_t H[2])
{
    gcm_u128 v = {H[0], H[1]};
    table[0] = {0, 0};
    table[8] = v;
    v = mul_x(v);
    table[4] = v;
    v = mul_x(v);
    table[2] = v;
    v = mul_x(v);
    table[1] = v;
    for (int i : {3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15}) {
        const int top = 1 << (31 - __builtin_clz((unsigned)i));
        table[i] = xor128(table[top], table[i ^ top]);
    }
}

void ghash_mul_4bit(unsigned char acc[16], const gcm_u128 table[16])
{
    gcm_u128 z = {0, 0};
    for (int i = 15; i >= 0; i--) {
        const unsigned b = acc[i];
        for (unsigned nib : {b & 15u, b >> 4}) {
            const unsigned rem = (unsigned)(z.lo & 15);
            z.lo = (z.lo >> 4) | (z.hi << 60);
            z.hi = (z.hi >> 4) ^ ghash_rem4_table[rem];
            z = xor128(z, table[nib]);
        }
    }
    st64_be(acc, z.hi);
    st64_be(acc + 8, z.lo);
}

void ghash_blocks_4bit(unsigned char acc[16], const gcm_u128 table[16], const unsigned char *in,
                       size_t len)
{
    // table[n] times x^4: the low nibble of each byte stands four places
    // further along than the high one.
    gcm_u128 shifted[16];
    for (int i = 0; i < 16; i++) {
        gcm_u128 v = table[i];
        const unsigned rem = (unsigned)(v.lo & 15);
        v.lo = (v.lo >> 4) | (v.hi << 60);
        v.hi = (v.hi >> 4) ^ ghash_rem4_table[rem];
        shifted[i] = v;
    }
    uint64_t xh = ld64_be(acc), xl = ld64_be(acc + 8);
    for (; len >= 16; len -= 16, in += 16) {
        xh ^= ld64_be(in);
        xl ^= ld64_be(in + 8);
        gcm_u128 z = {0, 0};
        for (int i = 15; i >= 0; i--) {
            const unsigned b = (unsigned)((i < 8 ? xh >> (8 * (7 - i)) : xl >> (8 * (15 - i))) & 0xff);
            const unsigned rem = (unsigned)(z.lo & 0xff);
            z.lo = (z.lo >> 8) | (z.hi << 56);
            z.hi = (z.hi >> 8) ^ ((uint64_t)ghash_rem8_table[rem] << 48);
            z = xor128(z, xor128(table[b >> 4], shifted[b & 15]));
        }
        xh = z.hi;
        xl = z.lo;
    }
    st64_be(acc, xh);
    st64_be(acc + 8, xl);
    TESSARN_wipe(shifted, sizeof(shifted));
}

} // extern "C"
