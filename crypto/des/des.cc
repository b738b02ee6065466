// DES (FIPS 46-3) key schedule and rounds, and the triple-DES EDE block
// operations and modes.
//
// The halves travel through the rounds rotated right by one bit, so that
// the expansion E reads the eight 6-bit groups at fixed shifts of the
// word (groups 0, 2, 4, 6) and of the word rotated left by 4 (groups 1, 3,
// 5, 7); each of the eight round tables combines one S-box with P and
// yields its output already rotated.
#include "crypto/des.h"

#include <array>
#include <cstring>

#include <tessarn/crypto.h>

#include "../modes/block_io.h"

namespace {

// Computes DES and triple-DES on 8-byte blocks read as two big-endian words, using tables worked
// out at compile time. A key schedule has to be built first; it lays out the key bits of each
// round to match the byte lookups in round_f. The three-key operations go through encrypt3 or
// decrypt3, which permute the block once at each end of 48 rounds. ECB and CBC decrypt with
// decrypt3, while the feedback modes run the cipher forwards in both directions. Chaining state is
// kept in the caller's ivec and, for the 64-bit feedback modes, a byte position in num.
constexpr uint8_t kSbox[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7, 0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8,
     4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0, 15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10, 3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15, 13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8, 13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1,
     13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7, 1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15, 13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9,
     10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4, 3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9, 14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6,
     4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14, 11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11, 10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8,
     9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6, 4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1, 13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6,
     1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2, 6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2,
     7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8, 2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11},
};

// Output bit 1 comes from input bit 16, and so on. make_sp folds P into the round tables, so it
// costs nothing at run time.
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
                            2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25};

// Entries count from 1 at the top bit. Positions 8, 16 and so on up to 64, the low bit of each key
// byte, do not appear, so parity bits have no effect on the schedule. The first 28 entries give C,
// the last 28 give D.
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// The first 24 entries lie in 1 to 28 and so read C, the last 24 read D: groups 0 to 3 of a round
// key come from C, groups 4 to 7 from D.
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The shifts add up to 28, a full turn, so C and D are back at their starting value after the
// sixteenth round.
constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Masking the reverse shift with 31 keeps n = 0 defined: a shift by 32 becomes a shift by 0 and
// the result is x.
constexpr uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> ((32 - n) & 31)); }
constexpr uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << ((32 - n) & 31)); }

// Bit permutation: output bit i (from the most significant) is input bit
// table[i] (1-based from the most significant of `width` bits).
template <size_t N> constexpr uint64_t permute(uint64_t x, const uint8_t (&table)[N], int width)
{
    // Bits enter at the bottom, so the first entry ends up highest. With width 56, an entry of 14
    // reads x >> 42. Entries must lie in 1 to width.
    uint64_t r = 0;
    for (size_t i = 0; i < N; i++)
        r = (r << 1) | ((x >> (width - table[i])) & 1);
    return r;
}

constexpr std::array<std::array<uint32_t, 64>, 8> make_sp()
{
    std::array<std::array<uint32_t, 64>, 8> sp{};
    for (int s = 0; s < 8; s++)
        for (int g = 0; g < 64; g++) {
            // The outer two bits of the group choose the row and the middle four the column. For g
            // = 27 (011011) that is row 1, column 13, so box 0 yields 5.
            const int row = ((g >> 4) & 2) | (g & 1), col = (g >> 1) & 15;
            // Box 0 fills the top four bits and box 7 the bottom four, the order in which P
            // numbers its input.
            const uint32_t v = uint32_t(kSbox[s][row * 16 + col]) << (28 - 4 * s);
            // Rotating the entry here lets the rounds XOR it straight into a half that is itself
            // held rotated.
            sp[s][g] = rotr(uint32_t(permute(v, kP, 32)), 1);
        }
    return sp;
}
// The round tables by whole byte: a group sits in bits 2 to 7 of its byte,
// so each entry stands four times and the lookup needs no mask.
constexpr std::array<std::array<uint32_t, 256>, 8> make_sp_bytes()
{
    const auto sp = make_sp();
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (int s = 0; s < 8; s++)
        for (int b = 0; b < 256; b++)
            t[s][b] = sp[s][b >> 2];
    return t;
}
alignas(64) constexpr auto kSP = make_sp_bytes();

// Keeps the upper seven bits and picks the low bit so that the count of ones is odd: 0x03 becomes
// 0x02, 0x06 becomes 0x07 and 0x00 becomes 0x01.
constexpr std::array<uint8_t, 256> make_parity()
{
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; b++) {
        const int ones = __builtin_popcount(unsigned(b & 0xfe));
        t[b] = uint8_t((b & 0xfe) | ((ones & 1) ? 0 : 1));
    }
    return t;
}
constexpr auto kParity = make_parity();

using tsrn_modes::ld32_be;
using tsrn_modes::st32_be;

// Exchanges the bits of b under m with the bits of a under m << n. Applying it twice with the same
// arguments restores both words, which final_perm relies on. With n = 4 and m = 0x0f0f0f0f, a =
// 0xf0 and b = 0 become a = 0 and b = 0x0f.
inline void swap_mask(uint32_t &a, uint32_t &b, int n, uint32_t m)
{
    const uint32_t t = ((a >> n) ^ b) & m;
    b ^= t;
    a ^= t << n;
}

// Builds the DES initial permutation from five masked exchanges in place of 64 single bit moves.
// The order of the steps and of the arguments is part of the result.
inline void initial_perm(uint32_t &l, uint32_t &r)
{
    swap_mask(l, r, 4, 0x0f0f0f0f);
    swap_mask(l, r, 16, 0x0000ffff);
    swap_mask(r, l, 2, 0x33333333);
    swap_mask(r, l, 8, 0x00ff00ff);
    swap_mask(l, r, 1, 0x55555555);
}

// The same exchanges as initial_perm in reverse order. Each one undoes itself, so the sequence is
// the exact inverse; a change to one function needs the mirrored change in the other.
inline void final_perm(uint32_t &l, uint32_t &r)
{
    swap_mask(l, r, 1, 0x55555555);
    swap_mask(r, l, 8, 0x00ff00ff);
    swap_mask(r, l, 2, 0x33333333);
    swap_mask(l, r, 16, 0x0000ffff);
    swap_mask(l, r, 4, 0x0f0f0f0f);
}

// f(R, K), R and the result rotated right by one bit.
inline uint32_t round_f(uint32_t r, const uint32_t *k)
{
    // The key words are laid out like the data: u carries the even groups and t the odd ones, each
    // in the upper six bits of a byte. The two low bits of each byte are stray data that the byte
    // tables ignore.
    const uint32_t u = r ^ k[0], t = rotl(r, 4) ^ k[1];
    const uint32_t a = kSP[0][u >> 24] ^ kSP[2][(u >> 16) & 0xff];
    const uint32_t b = kSP[4][(u >> 8) & 0xff] ^ kSP[6][u & 0xff];
    const uint32_t c = kSP[1][t >> 24] ^ kSP[3][(t >> 16) & 0xff];
    const uint32_t d = kSP[5][(t >> 8) & 0xff] ^ kSP[7][t & 0xff];
    return (a ^ b) ^ (c ^ d);
}

// Sixteen rounds on rotated halves; the result is (R16, L16).
template <bool Enc> inline void rounds(uint32_t &l, uint32_t &r, const DES_KEY_SCHEDULE *ks)
{
#pragma GCC unroll 16
    // Two rounds per step let l and r trade roles without moving data.
    for (int i = 0; i < 16; i += 2) {
        // Decryption takes the round keys backwards: 15 and 14 in the first step, 1 and 0 in the
        // last.
        l ^= round_f(r, ks->k[Enc ? i : 15 - i]);
        r ^= round_f(l, ks->k[Enc ? i + 1 : 14 - i]);
    }
    // This exchange gives the order the final permutation expects, and also the order in which a
    // following pass takes its input.
    const uint32_t t = l;
    l = r;
    r = t;
}

// The halves are copied in and out so that they stay in registers: the
// compiler cannot tell the caller's words from the key schedules.
inline void encrypt3(uint32_t &left, uint32_t &right, const DES_KEY_SCHEDULE *ks1, const DES_KEY_SCHEDULE *ks2,
                     const DES_KEY_SCHEDULE *ks3)
{
    uint32_t l = left, r = right;
    initial_perm(l, r);
    l = rotr(l, 1);
    r = rotr(r, 1);
    // Between passes the final permutation of one and the initial permutation of the next would
    // cancel, so neither is done. If ks1 equals ks2 the first two passes cancel too, leaving
    // single DES under ks3.
    rounds<true>(l, r, ks1);
    rounds<false>(l, r, ks2);
    rounds<true>(l, r, ks3);
    l = rotl(l, 1);
    r = rotl(r, 1);
    final_perm(l, r);
    left = l;
    right = r;
}

// Inverse of encrypt3: the schedules are taken last to first, and each pass runs in the opposite
// direction.
inline void decrypt3(uint32_t &left, uint32_t &right, const DES_KEY_SCHEDULE *ks1, const DES_KEY_SCHEDULE *ks2,
                     const DES_KEY_SCHEDULE *ks3)
{
    uint32_t l = left, r = right;
    initial_perm(l, r);
    l = rotr(l, 1);
    r = rotr(r, 1);
    rounds<false>(l, r, ks3);
    rounds<true>(l, r, ks2);
    rounds<false>(l, r, ks1);
    l = rotl(l, 1);
    r = rotl(r, 1);
    final_perm(l, r);
    left = l;
    right = r;
}

// E(ks1) D(ks2) E(ks3) of an 8-byte block from src into dst.
inline void ede3_block(const unsigned char *src, unsigned char *dst, const DES_KEY_SCHEDULE *ks1,
                       const DES_KEY_SCHEDULE *ks2, const DES_KEY_SCHEDULE *ks3)
{
    // Both words are loaded before anything is stored, so src and dst may be the same block; the
    // CFB64 and OFB64 modes call it that way.
    uint32_t l = ld32_be(src), r = ld32_be(src + 4);
    encrypt3(l, r, ks1, ks2, ks3);
    st32_be(dst, l);
    st32_be(dst + 4, r);
}

} // namespace

extern "C" void tsrn_des_set_key(const unsigned char key[8], DES_KEY_SCHEDULE *ks)
{
    uint64_t k = 0;
    for (int i = 0; i < 8; i++)
        k = (k << 8) | key[i];
    // C sits in the upper 28 bits of cd and D in the lower 28.
    const uint64_t cd = permute(k, kPC1, 64);
    uint32_t c = uint32_t(cd >> 28) & 0x0fffffff, d = uint32_t(cd) & 0x0fffffff;
    for (int i = 0; i < 16; i++) {
        const int s = kShifts[i];
        // A rotation within 28 bits: the mask drops what the left shift pushed above bit 27.
        c = ((c << s) | (c >> (28 - s))) & 0x0fffffff;
        d = ((d << s) | (d >> (28 - s))) & 0x0fffffff;
        const uint64_t sub = permute((uint64_t(c) << 28) | d, kPC2, 56);
        uint32_t a = 0, b = 0;
        for (int g = 0; g < 8; g++) {
            // Group 0 is the top six of the 48 bits (shift 42), group 7 the bottom six (shift 0).
            const uint32_t group = uint32_t(sub >> (42 - 6 * g)) & 63;
            if (g % 2 == 0)
                a |= group << (26 - 4 * g);
            else
                b |= group << (26 - 4 * (g - 1));
        }
        ks->k[i][0] = a;
        ks->k[i][1] = b;
    }
}

// Rewrites the key in place, changing at most the low bit of each byte, so the schedule built from
// it stays the same.
extern "C" void DES_set_odd_parity(unsigned char key[8])
{
    for (int i = 0; i < 8; i++)
        key[i] = kParity[key[i]];
}

// Sixteen rounds without the initial and final permutations, on unrotated halves. The output
// halves come out exchanged, so passing them back with enc = 0 and the same schedule restores the
// input.
extern "C" void tsrn_des_rounds(uint32_t data[2], const DES_KEY_SCHEDULE *ks, int enc)
{
    uint32_t l = rotr(data[0], 1), r = rotr(data[1], 1);
    if (enc)
        rounds<true>(l, r, ks);
    else
        rounds<false>(l, r, ks);
    data[0] = rotl(l, 1);
    data[1] = rotl(r, 1);
}

extern "C" void tsrn_des_encrypt3(uint32_t data[2], const DES_KEY_SCHEDULE *ks1, const DES_KEY_SCHEDULE *ks2,
                                  const DES_KEY_SCHEDULE *ks3)
{
    encrypt3(data[0], data[1], ks1, ks2, ks3);
}

extern "C" void tsrn_des_decrypt3(uint32_t data[2], const DES_KEY_SCHEDULE *ks1, const DES_KEY_SCHEDULE *ks2,
                                  const DES_KEY_SCHEDULE *ks3)
{
    decrypt3(data[0], data[1], ks1, ks2, ks3);
}

extern "C" void tsrn_des_ecb3_encrypt(const unsigned char in[8], unsigned char out[8], const DES_KEY_SCHEDULE *ks1,
                                      const DES_KEY_SCHEDULE *ks2, const DES_KEY_SCHEDULE *ks3, int enc)
{
    uint32_t l = ld32_be(in), r = ld32_be(in + 4);
    if (enc)
        encrypt3(l, r, ks1, ks2, ks3);
    else
        decrypt3(l, r, ks1, ks2, ks3);
    st32_be(out, l);
    st32_be(out + 4, r);
}

extern "C" void tsrn_des_ede3_cbc_encrypt(const unsigned char *in, unsigned char *out, size_t len,
                                          const DES_KEY_SCHEDULE *ks1, const DES_KEY_SCHEDULE *ks2,
                                          const DES_KEY_SCHEDULE *ks3, unsigned char ivec[8], int enc)
{
    // An empty message leaves ivec as it was; the loops below handle at least one block.
    if (len == 0)
        return;
    uint32_t c0 = ld32_be(ivec), c1 = ld32_be(ivec + 4);
    if (enc) {
        for (;;) {
            // A short last block is filled up with zeros, and a full 8 bytes are still written: 13
            // bytes of input need 16 bytes of room in out. The true length is not recorded.
            unsigned char block[8] = {0};
            std::memcpy(block, in, len < 8 ? len : 8);
            c0 ^= ld32_be(block);
            c1 ^= ld32_be(block + 4);
            encrypt3(c0, c1, ks1, ks2, ks3);
            st32_be(out, c0);
            st32_be(out + 4, c1);
            if (len <= 8)
                break;
            len -= 8;
            in += 8;
            out += 8;
        }
    } else {
        for (;;) {
            // Decryption reads whole blocks, so the input must extend to a multiple of 8 even when
            // len does not. The ciphertext is kept in n0 and n1 because out may overwrite in and
            // the next block needs it.
            const uint32_t n0 = ld32_be(in), n1 = ld32_be(in + 4);
            uint32_t l = n0, r = n1;
            decrypt3(l, r, ks1, ks2, ks3);
            unsigned char block[8];
            st32_be(block, l ^ c0);
            st32_be(block + 4, r ^ c1);
            c0 = n0;
            c1 = n1;
            // Only the wanted bytes are written: for len = 13, 8 and then 5.
            std::memcpy(out, block, len < 8 ? len : 8);
            if (len <= 8)
                break;
            len -= 8;
            in += 8;
            out += 8;
        }
    }
    // The last ciphertext block becomes the next IV, so a message may continue in another call if
    // the split falls on a block boundary.
    st32_be(ivec, c0);
    st32_be(ivec + 4, c1);
}

extern "C" void tsrn_des_ede3_cfb64_encrypt(const unsigned char *in, unsigned char *out, size_t len,
                                            const DES_KEY_SCHEDULE *ks1, const DES_KEY_SCHEDULE *ks2,
                                            const DES_KEY_SCHEDULE *ks3, unsigned char ivec[8], int *num, int enc)
{
    // n is the next unused byte of ivec. Starting at 5, four bytes use positions 5, 6, 7 and 0,
    // with a fresh block made before the last, and num ends as 1.
    unsigned n = unsigned(*num) & 7;
    for (size_t i = 0; i < len; i++) {
        if (n == 0)
            ede3_block(ivec, ivec, ks1, ks2, ks3);
        // Read before out[i] is written, so in and out may be the same buffer.
        const unsigned char c = in[i];
        out[i] = ivec[n] ^ c;
        // The used keystream byte gives way to the ciphertext byte, so after eight bytes ivec
        // holds the full ciphertext block to encrypt next.
        ivec[n] = enc ? out[i] : c;
        n = (n + 1) & 7;
    }
    *num = int(n);
}

extern "C" void tsrn_des_ede3_cfb_encrypt(const unsigned char *in, unsigned char *out, int numbits, size_t len,
                                          const DES_KEY_SCHEDULE *ks1, const DES_KEY_SCHEDULE *ks2,
                                          const DES_KEY_SCHEDULE *ks3, unsigned char ivec[8], int enc)
{
    if (numbits < 1 || numbits > 64)
        return;
    // Bytes per unit, rounded up: 1 to 8 bits take one byte, 9 bits take two, 64 take eight.
    const size_t n = size_t(numbits + 7) / 8;
    uint64_t reg = (uint64_t(ld32_be(ivec)) << 32) | ld32_be(ivec + 4);
    // Only whole units are processed; a remainder shorter than n bytes is left unwritten.
    for (; len >= n; len -= n, in += n, out += n) {
        unsigned char ks[8];
        uint32_t l = uint32_t(reg >> 32), r = uint32_t(reg);
        encrypt3(l, r, ks1, ks2, ks3);
        st32_be(ks, l);
        st32_be(ks + 4, r);
        unsigned char c[8] = {0};
        // The feedback is always ciphertext: when decrypting it is saved before out can overwrite
        // it, when encrypting it is taken from out afterwards.
        if (!enc)
            std::memcpy(c, in, n);
        for (size_t i = 0; i < n; i++)
            out[i] = in[i] ^ ks[i];
        if (enc)
            std::memcpy(c, out, n);
        // The register followed by the ciphertext, numbits further on.
        const unsigned __int128 v = ((unsigned __int128)reg << 64) | ((uint64_t(ld32_be(c)) << 32) | ld32_be(c + 4));
        // For numbits = 8 the shift is 56, which keeps the low 56 bits of the register and appends
        // the first ciphertext byte. For 64 the shift is 0 and the ciphertext replaces the
        // register.
        reg = uint64_t(v >> (64 - numbits));
    }
    st32_be(ivec, uint32_t(reg >> 32));
    st32_be(ivec + 4, uint32_t(reg));
}

extern "C" void tsrn_des_ede3_ofb64_encrypt(const unsigned char *in, unsigned char *out, size_t len,
                                            const DES_KEY_SCHEDULE *ks1, const DES_KEY_SCHEDULE *ks2,
                                            const DES_KEY_SCHEDULE *ks3, unsigned char ivec[8], int *num)
{
    unsigned n = unsigned(*num) & 7;
    unsigned char stream[8];
    // Works on a copy of the current keystream block; ivec holds that block between calls, and n
    // tells how much of it is used.
    std::memcpy(stream, ivec, 8);
    bool made = false;
    for (size_t i = 0; i < len; i++) {
        if (n == 0) {
            ede3_block(stream, stream, ks1, ks2, ks3);
            made = true;
        }
        out[i] = in[i] ^ stream[n];
        n = (n + 1) & 7;
    }
    // Without a new block the copy still equals ivec, so there is nothing to store.
    if (made)
        std::memcpy(ivec, stream, 8);
    *num = int(n);
    TESSARN_wipe(stream, sizeof stream);
}
