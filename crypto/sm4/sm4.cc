// SM4 (GB/T 32907): key schedule and one-block encryption and decryption.
// The outer four rounds on each side use the byte S-box and the linear
// transform; the 24 middle rounds use four 256-word tables that fold both.
#include "crypto/sm4.h"

#include <array>
#include <cstring>

#include "../modes/ctr_lanes.h"

namespace {

// The S-box is shared by the key schedule, the outer rounds and the generation of kT, so all three
// stay consistent.
constexpr uint8_t kSbox[256] = {
    0xd6, 0x90, 0xe9, 0xfe, 0xcc, 0xe1, 0x3d, 0xb7, 0x16, 0xb6, 0x14, 0xc2, 0x28, 0xfb, 0x2c, 0x05,
    0x2b, 0x67, 0x9a, 0x76, 0x2a, 0xbe, 0x04, 0xc3, 0xaa, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99,
    0x9c, 0x42, 0x50, 0xf4, 0x91, 0xef, 0x98, 0x7a, 0x33, 0x54, 0x0b, 0x43, 0xed, 0xcf, 0xac, 0x62,
    0xe4, 0xb3, 0x1c, 0xa9, 0xc9, 0x08, 0xe8, 0x95, 0x80, 0xdf, 0x94, 0xfa, 0x75, 0x8f, 0x3f, 0xa6,
    0x47, 0x07, 0xa7, 0xfc, 0xf3, 0x73, 0x17, 0xba, 0x83, 0x59, 0x3c, 0x19, 0xe6, 0x85, 0x4f, 0xa8,
    0x68, 0x6b, 0x81, 0xb2, 0x71, 0x64, 0xda, 0x8b, 0xf8, 0xeb, 0x0f, 0x4b, 0x70, 0x56, 0x9d, 0x35,
    0x1e, 0x24, 0x0e, 0x5e, 0x63, 0x58, 0xd1, 0xa2, 0x25, 0x22, 0x7c, 0x3b, 0x01, 0x21, 0x78, 0x87,
    0xd4, 0x00, 0x46, 0x57, 0x9f, 0xd3, 0x27, 0x52, 0x4c, 0x36, 0x02, 0xe7, 0xa0, 0xc4, 0xc8, 0x9e,
    0xea, 0xbf, 0x8a, 0xd2, 0x40, 0xc7, 0x38, 0xb5, 0xa3, 0xf7, 0xf2, 0xce, 0xf9, 0x61, 0x15, 0xa1,
    0xe0, 0xae, 0x5d, 0xa4, 0x9b, 0x34, 0x1a, 0x55, 0xad, 0x93, 0x32, 0x30, 0xf5, 0x8c, 0xb1, 0xe3,
    0x1d, 0xf6, 0xe2, 0x2e, 0x82, 0x66, 0xca, 0x60, 0xc0, 0x29, 0x23, 0xab, 0x0d, 0x53, 0x4e, 0x6f,
    0xd5, 0xdb, 0x37, 0x45, 0xde, 0xfd, 0x8e, 0x2f, 0x03, 0xff, 0x6a, 0x72, 0x6d, 0x6c, 0x5b, 0x51,
    0x8d, 0x1b, 0xaf, 0x92, 0xbb, 0xdd, 0xbc, 0x7f, 0x11, 0xd9, 0x5c, 0x41, 0x1f, 0x10, 0x5a, 0xd8,
    0x0a, 0xc1, 0x31, 0x88, 0xa5, 0xcd, 0x7b, 0xbd, 0x2d, 0x74, 0xd0, 0x12, 0xb8, 0xe5, 0xb4, 0xb0,
    0x89, 0x69, 0x97, 0x4a, 0x0c, 0x96, 0x77, 0x7e, 0x65, 0xb9, 0xf1, 0x09, 0xc5, 0x6e, 0xc6, 0x84,
    0x18, 0xf0, 0x7d, 0xec, 0x3a, 0xdc, 0x4d, 0x20, 0x79, 0xee, 0x5f, 0x3e, 0xd7, 0xcb, 0x39, 0x48,
};

// Xored into the four key words before the first round of the key schedule.
constexpr uint32_t kFK[4] = {0xa3b1bac6, 0x56aa3350, 0x677d9197, 0xb27022dc};

// n must be 1 to 31; n = 0 would shift right by 32, which is undefined for a 32-bit value.
constexpr uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// L of the round function and L' of the key schedule.
constexpr uint32_t lin(uint32_t b) { return b ^ rotl(b, 2) ^ rotl(b, 10) ^ rotl(b, 18) ^ rotl(b, 24); }
// The key schedule needs this lighter transform. Using lin here would give different round keys.
constexpr uint32_t lin_key(uint32_t b) { return b ^ rotl(b, 13) ^ rotl(b, 23); }

// Substitutes each of the four bytes on its own and keeps it in its position.
constexpr uint32_t tau(uint32_t x)
{
    return (uint32_t(kSbox[x >> 24]) << 24) | (uint32_t(kSbox[(x >> 16) & 0xff]) << 16) |
           (uint32_t(kSbox[(x >> 8) & 0xff]) << 8) | kSbox[x & 0xff];
}

// CK_i: byte j is (4i + j) * 7 mod 256, byte 0 most significant.
constexpr std::array<uint32_t, 32> make_ck()
{
    std::array<uint32_t, 32> ck{};
    for (unsigned i = 0; i < 32; i++) {
        uint32_t w = 0;
        // Bytes enter from the low end, so j = 0 finishes on top. For i = 1 the products are 28,
        // 35, 42 and 49, giving 0x1c232a31.
        for (unsigned j = 0; j < 4; j++)
            w = (w << 8) | (((4 * i + j) * 7) & 0xff);
        ck[i] = w;
    }
    return ck;
}
constexpr auto kCK = make_ck();

// T_j[x] = L(S(x) << (24 - 8j)).
constexpr std::array<std::array<uint32_t, 256>, 4> make_tables()
{
    std::array<std::array<uint32_t, 256>, 4> t{};
    // Table j covers the input byte j places from the top, already substituted and shifted into
    // position. lin is linear over xor, so the xor of four entries equals lin of the whole
    // substituted word.
    for (int j = 0; j < 4; j++)
        for (int x = 0; x < 256; x++)
            t[j][x] = lin(uint32_t(kSbox[x]) << (24 - 8 * j));
    return t;
}
constexpr auto kT = make_tables();

using tsrn_modes::ld32_be;
using tsrn_modes::st32_be;

// Gives the same result as t_table but reads only the 256-byte S-box instead of the 4 KB of
// tables.
inline uint32_t t_sbox(uint32_t x) { return lin(tau(x)); }

// Four lookups and three xors replace the substitution and the rotations; the index order must
// match the shifts in make_tables.
inline uint32_t t_table(uint32_t x)
{
    return kT[0][x >> 24] ^ kT[1][(x >> 16) & 0xff] ^ kT[2][(x >> 8) & 0xff] ^ kT[3][x & 0xff];
}

// The 32 rounds on N blocks side by side (independent chains keep the
// lookups of several blocks in flight), round keys taken upwards
// (encryption) or downwards.
template <bool Decrypt, int N>
inline void crypt_blocks(const uint8_t *in, uint8_t *out, const SM4_KEY *ks)
{
    uint32_t x0[N], x1[N], x2[N], x3[N];
    // All N blocks are loaded before any output is written, so in and out may be the same buffer.
    for (int b = 0; b < N; b++) {
        x0[b] = ld32_be(in + 16 * b);
        x1[b] = ld32_be(in + 16 * b + 4);
        x2[b] = ld32_be(in + 16 * b + 8);
        x3[b] = ld32_be(in + 16 * b + 12);
    }
    const uint32_t *rk = ks->rk;
#pragma GCC unroll 32
    // Each pass does four rounds, updating x0 to x3 in turn. The variables keep their roles this
    // way and no words need to be moved between rounds.
    for (int i = 0; i < 32; i += 4) {
        // True for the first pass (rounds 0 to 3) and the last (rounds 28 to 31).
        const bool outer = i < 4 || i >= 28;
        // Decryption is the same network with the keys reversed: the first pass takes rk[31],
        // rk[30], rk[29], rk[28], where encryption takes rk[0] to rk[3].
        const uint32_t k0 = rk[Decrypt ? 31 - i : i], k1 = rk[Decrypt ? 30 - i : i + 1];
        const uint32_t k2 = rk[Decrypt ? 29 - i : i + 2], k3 = rk[Decrypt ? 28 - i : i + 3];
        auto t = [outer](uint32_t x) { return outer ? t_sbox(x) : t_table(x); };
#pragma GCC unroll 4
        for (int b = 0; b < N; b++)
            x0[b] ^= t(x1[b] ^ x2[b] ^ x3[b] ^ k0);
#pragma GCC unroll 4
        // Uses the x0 just computed, so the four loops cannot be swapped or merged across rounds.
        for (int b = 0; b < N; b++)
            x1[b] ^= t(x2[b] ^ x3[b] ^ x0[b] ^ k1);
#pragma GCC unroll 4
        for (int b = 0; b < N; b++)
            x2[b] ^= t(x3[b] ^ x0[b] ^ x1[b] ^ k2);
#pragma GCC unroll 4
        for (int b = 0; b < N; b++)
            x3[b] ^= t(x0[b] ^ x1[b] ^ x2[b] ^ k3);
    }
    for (int b = 0; b < N; b++) {
        // The words leave in reverse order, x3 first. This final reversal is what lets the same
        // code decrypt when the round keys run backwards.
        st32_be(out + 16 * b, x3[b]);
        st32_be(out + 16 * b + 4, x2[b]);
        st32_be(out + 16 * b + 8, x1[b]);
        st32_be(out + 16 * b + 12, x0[b]);
    }
}

} // namespace

// Expands the key into 32 round keys with the same four-word recurrence as the cipher, but with
// lin_key in place of lin. One schedule serves both directions, since crypt_blocks picks the
// order. It returns 1 in every case.
extern "C" int tsrn_sm4_set_key(const uint8_t key[16], SM4_KEY *ks)
{
    uint32_t k0 = ld32_be(key) ^ kFK[0], k1 = ld32_be(key + 4) ^ kFK[1];
    uint32_t k2 = ld32_be(key + 8) ^ kFK[2], k3 = ld32_be(key + 12) ^ kFK[3];
    for (int i = 0; i < 32; i += 4) {
        // Each line uses the words updated just above it, and the new word is itself the round
        // key.
        k0 ^= lin_key(tau(k1 ^ k2 ^ k3 ^ kCK[i]));
        k1 ^= lin_key(tau(k2 ^ k3 ^ k0 ^ kCK[i + 1]));
        k2 ^= lin_key(tau(k3 ^ k0 ^ k1 ^ kCK[i + 2]));
        k3 ^= lin_key(tau(k0 ^ k1 ^ k2 ^ kCK[i + 3]));
        ks->rk[i] = k0;
        ks->rk[i + 1] = k1;
        ks->rk[i + 2] = k2;
        ks->rk[i + 3] = k3;
    }
    return 1;
}

extern "C" void tsrn_sm4_encrypt(const uint8_t in[16], uint8_t out[16], const SM4_KEY *ks)
{
    crypt_blocks<false, 1>(in, out, ks);
}

extern "C" void tsrn_sm4_decrypt(const uint8_t in[16], uint8_t out[16], const SM4_KEY *ks)
{
    crypt_blocks<true, 1>(in, out, ks);
}

// CTR mode only ever encrypts counter blocks, so this one function serves both encryption and
// decryption of data. key must point to an SM4_KEY already filled by tsrn_sm4_set_key.
extern "C" void tsrn_sm4_ctr32_encrypt_blocks(const unsigned char *in, unsigned char *out, size_t blocks,
                                              const void *key, const unsigned char ivec[16])
{
    const auto *ks = static_cast<const SM4_KEY *>(key);
    // The lane count 4 must agree with crypt_blocks<false, 4>, which reads and writes 64 bytes per
    // call. The second callback handles a single block.
    tsrn_modes::ctr32_lanes<4>(
        in, out, blocks, ivec, [ks](const uint8_t *i, uint8_t *o) { crypt_blocks<false, 4>(i, o, ks); },
        [ks](const uint8_t *i, uint8_t *o) { crypt_blocks<false, 1>(i, o, ks); });
}
