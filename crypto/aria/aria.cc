// ARIA (RFC 5794): encryption and decryption key schedules and the block
// function.
//
// The state is four big-endian words. Each substitution table holds its
// S-box output in three of the four bytes of a word, the zero at the byte
// the S-box serves, so four lookups per word give the substitution and the
// first diffusion step (each byte the XOR of the other three). The rest of
// the diffusion layer is word XORs (mix) around a byte shuffle (permute).
#include "crypto/aria.h"

#include <array>
#include <cstring>

#include <tessarn/crypto.h>

#include "../modes/block_io.h"

namespace {

using tsrn_modes::ld32_be;
using tsrn_modes::st32_be;

// SB2 of RFC 5794; SB1 is the AES S-box, SB3 and SB4 the inverses of SB1
// and SB2.
constexpr uint8_t kSb2[256] = {
    0xe2, 0x4e, 0x54, 0xfc, 0x94, 0xc2, 0x4a, 0xcc, 0x62, 0x0d, 0x6a, 0x46, 0x3c, 0x4d, 0x8b, 0xd1,
    0x5e, 0xfa, 0x64, 0xcb, 0xb4, 0x97, 0xbe, 0x2b, 0xbc, 0x77, 0x2e, 0x03, 0xd3, 0x19, 0x59, 0xc1,
    0x1d, 0x06, 0x41, 0x6b, 0x55, 0xf0, 0x99, 0x69, 0xea, 0x9c, 0x18, 0xae, 0x63, 0xdf, 0xe7, 0xbb,
    0x00, 0x73, 0x66, 0xfb, 0x96, 0x4c, 0x85, 0xe4, 0x3a, 0x09, 0x45, 0xaa, 0x0f, 0xee, 0x10, 0xeb,
    0x2d, 0x7f, 0xf4, 0x29, 0xac, 0xcf, 0xad, 0x91, 0x8d, 0x78, 0xc8, 0x95, 0xf9, 0x2f, 0xce, 0xcd,
    0x08, 0x7a, 0x88, 0x38, 0x5c, 0x83, 0x2a, 0x28, 0x47, 0xdb, 0xb8, 0xc7, 0x93, 0xa4, 0x12, 0x53,
    0xff, 0x87, 0x0e, 0x31, 0x36, 0x21, 0x58, 0x48, 0x01, 0x8e, 0x37, 0x74, 0x32, 0xca, 0xe9, 0xb1,
    0xb7, 0xab, 0x0c, 0xd7, 0xc4, 0x56, 0x42, 0x26, 0x07, 0x98, 0x60, 0xd9, 0xb6, 0xb9, 0x11, 0x40,
    0xec, 0x20, 0x8c, 0xbd, 0xa0, 0xc9, 0x84, 0x04, 0x49, 0x23, 0xf1, 0x4f, 0x50, 0x1f, 0x13, 0xdc,
    0xd8, 0xc0, 0x9e, 0x57, 0xe3, 0xc3, 0x7b, 0x65, 0x3b, 0x02, 0x8f, 0x3e, 0xe8, 0x25, 0x92, 0xe5,
    0x15, 0xdd, 0xfd, 0x17, 0xa9, 0xbf, 0xd4, 0x9a, 0x7e, 0xc5, 0x39, 0x67, 0xfe, 0x76, 0x9d, 0x43,
    0xa7, 0xe1, 0xd0, 0xf5, 0x68, 0xf2, 0x1b, 0x34, 0x70, 0x05, 0xa3, 0x8a, 0xd5, 0x79, 0x86, 0xa8,
    0x30, 0xc6, 0x51, 0x4b, 0x1e, 0xa6, 0x27, 0xf6, 0x35, 0xd2, 0x6e, 0x24, 0x16, 0x82, 0x5f, 0xda,
    0xe6, 0x75, 0xa2, 0xef, 0x2c, 0xb2, 0x1c, 0x9f, 0x5d, 0x6f, 0x80, 0x0a, 0x72, 0x44, 0x9b, 0x6c,
    0x90, 0x0b, 0x5b, 0x33, 0x7d, 0x5a, 0x52, 0xf3, 0x61, 0xa1, 0xf7, 0xb0, 0xd6, 0x3f, 0x7c, 0x6d,
    0xed, 0x14, 0xe0, 0xa5, 0x3d, 0x22, 0xb3, 0xf8, 0x89, 0xde, 0x71, 0x1a, 0xaf, 0xba, 0xb5, 0x81,
};

constexpr uint8_t gf_mul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b != 0) {
        if (b & 1)
            r ^= a;
        a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
        b >>= 1;
    }
    return r;
}

constexpr uint8_t gf_inv(uint8_t a)
{
    // a^254 = a^2 * a^4 * ... * a^128 in GF(2^8) mod x^8 + x^4 + x^3 + x + 1;
    // 0 maps to 0.
    uint8_t r = 1, sq = a;
    for (int i = 1; i < 8; i++) {
        sq = gf_mul(sq, sq);
        r = gf_mul(r, sq);
    }
    return r;
}

constexpr uint8_t rotl8(uint8_t x, int n) { return uint8_t((x << n) | (x >> (8 - n))); }

struct Sboxes {
    uint8_t sb[4][256];
};

constexpr Sboxes make_sboxes()
{
    Sboxes s{};
    for (int x = 0; x < 256; x++) {
        const uint8_t b = gf_inv(uint8_t(x));
        const uint8_t v = uint8_t(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
        s.sb[0][x] = v;
        s.sb[2][v] = uint8_t(x);
        s.sb[1][x] = kSb2[x];
        s.sb[3][kSb2[x]] = uint8_t(x);
    }
    return s;
}
constexpr Sboxes kS = make_sboxes();

// Table j: SB(j+1) in every byte but byte j (byte 0 the most significant).
struct Tables {
    uint32_t t[4][256];
};

constexpr Tables make_tables()
{
    constexpr uint32_t spread[4] = {0x00010101u, 0x01000101u, 0x01010001u, 0x01010100u};
    Tables t{};
    for (int j = 0; j < 4; j++)
        for (int x = 0; x < 256; x++)
            t.t[j][x] = kS.sb[j][x] * spread[j];
    return t;
}
alignas(64) constexpr Tables kT = make_tables();

inline uint32_t rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Substitution layer 1 (SB1 SB2 SB3 SB4) with the in-word step.
inline uint32_t sub1(uint32_t x)
{
    return kT.t[0][x >> 24] ^ kT.t[1][(x >> 16) & 0xff] ^ kT.t[2][(x >> 8) & 0xff] ^ kT.t[3][x & 0xff];
}

// Substitution layer 2 (SB3 SB4 SB1 SB2) with the in-word step: the
// tables' zero bytes sit two places off, which a half-word rotation puts
// right.
inline uint32_t sub2(uint32_t x)
{
    return rotl32(kT.t[2][x >> 24] ^ kT.t[3][(x >> 16) & 0xff] ^ kT.t[0][(x >> 8) & 0xff] ^
                      kT.t[1][x & 0xff],
                  16);
}

inline void mix(uint32_t &t0, uint32_t &t1, uint32_t &t2, uint32_t &t3)
{
    t1 ^= t2;
    t2 ^= t3;
    t0 ^= t1;
    t3 ^= t1;
    t2 ^= t0;
    t1 ^= t2;
}

inline void permute(uint32_t &t1, uint32_t &t2, uint32_t &t3)
{
    t1 = ((t1 << 8) & 0xff00ff00u) ^ ((t1 >> 8) & 0x00ff00ffu);
    t2 = rotl32(t2, 16);
    t3 = __builtin_bswap32(t3);
}

// The diffusion layer after the in-word step.
inline void diffuse(uint32_t &t0, uint32_t &t1, uint32_t &t2, uint32_t &t3)
{
    mix(t0, t1, t2, t3);
    permute(t1, t2, t3);
    mix(t0, t1, t2, t3);
}

// Each byte becomes the XOR of the other three.
inline uint32_t in_word(uint32_t x) { return rotl32(x, 8) ^ rotl32(x, 16) ^ rotl32(x, 24); }

// The whole diffusion layer A on a round key.
void diffusion(const uint32_t in[4], uint32_t out[4])
{
    uint32_t t0 = in_word(in[0]), t1 = in_word(in[1]), t2 = in_word(in[2]), t3 = in_word(in[3]);
    diffuse(t0, t1, t2, t3);
    out[0] = t0;
    out[1] = t1;
    out[2] = t2;
    out[3] = t3;
}

inline void round_odd(uint32_t w[4], const uint32_t *rk)
{
    uint32_t t0 = sub1(w[0] ^ rk[0]), t1 = sub1(w[1] ^ rk[1]), t2 = sub1(w[2] ^ rk[2]), t3 = sub1(w[3] ^ rk[3]);
    diffuse(t0, t1, t2, t3);
    w[0] = t0;
    w[1] = t1;
    w[2] = t2;
    w[3] = t3;
}

inline void round_even(uint32_t w[4], const uint32_t *rk)
{
    uint32_t t0 = sub2(w[0] ^ rk[0]), t1 = sub2(w[1] ^ rk[1]), t2 = sub2(w[2] ^ rk[2]), t3 = sub2(w[3] ^ rk[3]);
    diffuse(t0, t1, t2, t3);
    w[0] = t0;
    w[1] = t1;
    w[2] = t2;
    w[3] = t3;
}

// 128-bit values as four big-endian words, w[0] the most significant.
struct W128 {
    uint32_t w[4];
};

W128 xor128(const W128 &a, const W128 &b)
{
    return {{a.w[0] ^ b.w[0], a.w[1] ^ b.w[1], a.w[2] ^ b.w[2], a.w[3] ^ b.w[3]}};
}

// Right rotation by n bits (0 < n < 128).
W128 rotr128(const W128 &a, int n)
{
    const int words = n / 32, bits = n % 32;
    W128 r{};
    for (int i = 0; i < 4; i++) {
        const uint32_t hi = a.w[(i - words + 4) % 4], lo = a.w[(i - words + 3) % 4];
        r.w[i] = bits == 0 ? hi : (hi >> bits) | (lo << (32 - bits));
    }
    return r;
}

constexpr uint32_t kC[5][4] = {
    {0x517cc1b7, 0x27220a94, 0xfe13abe8, 0xfa9a6ee0},
    {0x6db14acc, 0x9e21c820, 0xff28b1d5, 0xef5de2b0},
    {0xdb92371d, 0x2126e970, 0x03249775, 0x04e8c90e},
    {0x517cc1b7, 0x27220a94, 0xfe13abe8, 0xfa9a6ee0},
    {0x6db14acc, 0x9e21c820, 0xff28b1d5, 0xef5de2b0},
};


W128 load(const unsigned char *p)
{
    return {{ld32_be(p), ld32_be(p + 4), ld32_be(p + 8), ld32_be(p + 12)}};
}

// FO and FE of the key schedule: one round on x with the constant c.
W128 fo(const W128 &x, const uint32_t *c)
{
    W128 r = x;
    round_odd(r.w, c);
    return r;
}

W128 fe(const W128 &x, const uint32_t *c)
{
    W128 r = x;
    round_even(r.w, c);
    return r;
}

void put(ARIA_KEY *key, int i, const W128 &v)
{
    std::memcpy(key->rd_key[i], v.w, sizeof v.w);
}

} // namespace

extern "C" int tsrn_aria_set_encrypt_key(const unsigned char *user_key, int bits, ARIA_KEY *key)
{
    if (user_key == nullptr || key == nullptr)
        return -1;
    if (bits != 128 && bits != 192 && bits != 256)
        return -2;
    const uint32_t(*ck)[4] = &kC[(bits - 128) / 64];
    const W128 w0 = load(user_key);
    W128 kr{};
    if (bits >= 192) {
        kr.w[0] = ld32_be(user_key + 16);
        kr.w[1] = ld32_be(user_key + 20);
    }
    if (bits == 256) {
        kr.w[2] = ld32_be(user_key + 24);
        kr.w[3] = ld32_be(user_key + 28);
    }
    const W128 w1 = xor128(fo(w0, ck[0]), kr);
    const W128 w2 = xor128(fe(w1, ck[1]), w0);
    const W128 w3 = xor128(fo(w2, ck[2]), w1);
    const W128 w[4] = {w0, w1, w2, w3};
    key->rounds = (bits + 256) / 32;
    // ek(4j + i + 1) = W(i) ^ (W(i + 1) rotated right by r_j), with W(4) = W(0)
    // on the left: ek4 = (W0 >>> 19) ^ W3 and so on; left rotations by 61 and
    // 31 are right rotations by 67 and 97.
    constexpr int kRot[5] = {19, 31, 67, 97, 109};
    for (int i = 0; i <= key->rounds; i++) {
        const int j = i / 4, k = i % 4;
        const W128 v = k == 3 ? xor128(rotr128(w[0], kRot[j]), w[3]) : xor128(w[k], rotr128(w[k + 1], kRot[j]));
        put(key, i, v);
    }
    return 0;
}

extern "C" int tsrn_aria_set_decrypt_key(const unsigned char *user_key, int bits, ARIA_KEY *key)
{
    if (key == nullptr)
        return -1;
    ARIA_KEY ek;
    const int r = tsrn_aria_set_encrypt_key(user_key, bits, &ek);
    if (r != 0)
        return r;
    const int n = ek.rounds;
    key->rounds = n;
    std::memcpy(key->rd_key[0], ek.rd_key[n], 16);
    std::memcpy(key->rd_key[n], ek.rd_key[0], 16);
    for (int i = 1; i < n; i++)
        diffusion(ek.rd_key[n - i], key->rd_key[i]);
    TESSARN_wipe(&ek, sizeof ek);
    return 0;
}

extern "C" void tsrn_aria_encrypt(const unsigned char in[16], unsigned char out[16], const ARIA_KEY *key)
{
    if (in == nullptr || out == nullptr || key == nullptr)
        return;
    const int n = key->rounds;
    if (n != 12 && n != 14 && n != 16)
        return;
    uint32_t w[4] = {ld32_be(in), ld32_be(in + 4), ld32_be(in + 8), ld32_be(in + 12)};
    const uint32_t(*rk)[4] = key->rd_key;
    for (int i = 0; i < n - 2; i += 2) {
        round_odd(w, rk[i]);
        round_even(w, rk[i + 1]);
    }
    round_odd(w, rk[n - 2]);
    const uint32_t *k = rk[n - 1], *last = rk[n];
    for (int j = 0; j < 4; j++) {
        const uint32_t x = w[j] ^ k[j];
        const uint32_t y = (uint32_t(kS.sb[2][x >> 24]) << 24) | (uint32_t(kS.sb[3][(x >> 16) & 0xff]) << 16) |
                           (uint32_t(kS.sb[0][(x >> 8) & 0xff]) << 8) | kS.sb[1][x & 0xff];
        st32_be(out + 4 * j, y ^ last[j]);
    }
}
