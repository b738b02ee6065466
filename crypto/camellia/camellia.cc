// Camellia (RFC 3713): key schedule, block encryption and decryption over
// one subkey table, and CBC.
//
// F is computed from four 256-word tables, each an S-box spread over the
// bytes of the P function that take its output: with u the contribution of
// the left input word and v that of the right one, the left output word is
// u ^ v and the right one u ^ v ^ (u >>> 8).
#include "crypto/camellia.h"

#include <array>
#include <cstring>

#include "../modes/block_io.h"
#include "../modes/ctr_lanes.h"

namespace {

using u128 = unsigned __int128;
using tsrn_modes::ld32_be;
using tsrn_modes::st32_be;

// The only S-box stored. s1 to s4 derive the four S-boxes of the cipher from it, make_sp expands
// those into kSp during compilation, and the rounds and the key schedule read only kSp.
constexpr uint8_t kSbox1[256] = {
    112, 130, 44,  236, 179, 39,  192, 229, 228, 133, 87,  53,  234, 12,  174, 65,
    35,  239, 107, 147, 69,  25,  165, 33,  237, 14,  79,  78,  29,  101, 146, 189,
    134, 184, 175, 143, 124, 235, 31,  206, 62,  48,  220, 95,  94,  197, 11,  26,
    166, 225, 57,  202, 213, 71,  93,  61,  217, 1,   90,  214, 81,  86,  108, 77,
    139, 13,  154, 102, 251, 204, 176, 45,  116, 18,  43,  32,  240, 177, 132, 153,
    223, 76,  203, 194, 52,  126, 118, 5,   109, 183, 169, 49,  209, 23,  4,   215,
    20,  88,  58,  97,  222, 27,  17,  28,  50,  15,  156, 22,  83,  24,  242, 34,
    254, 68,  207, 178, 195, 181, 122, 145, 36,  8,   232, 168, 96,  252, 105, 80,
    170, 208, 160, 125, 161, 137, 98,  151, 84,  91,  30,  149, 224, 255, 100, 210,
    16,  196, 0,   72,  163, 247, 117, 219, 138, 3,   230, 218, 9,   63,  221, 148,
    135, 92,  131, 2,   205, 74,  144, 51,  115, 103, 246, 243, 157, 127, 191, 226,
    82,  155, 216, 38,  200, 55,  198, 59,  129, 150, 111, 75,  19,  190, 99,  46,
    233, 121, 167, 140, 159, 110, 188, 142, 41,  245, 249, 182, 47,  253, 180, 89,
    120, 152, 6,   106, 231, 70,  113, 186, 212, 37,  171, 66,  136, 162, 141, 250,
    114, 7,   185, 85,  248, 238, 172, 10,  54,  73,  42,  104, 60,  56,  241, 164,
    64,  40,  211, 123, 187, 201, 67,  193, 21,  227, 173, 244, 119, 199, 128, 158,
};

constexpr uint8_t rotl8(uint8_t x, int n) { return uint8_t((x << n) | (x >> (8 - n))); }
// The 32-bit rotations need n from 1 to 31, since 0 would shift by the full width.
constexpr uint32_t rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
constexpr uint32_t rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

constexpr uint8_t s1(int x) { return kSbox1[x]; }
constexpr uint8_t s2(int x) { return rotl8(kSbox1[x], 1); }
// Rotating left by 7 is rotating right by 1: entry 0 is 112 (0x70), so s2(0) is 0xE0 and s3(0) is
// 0x38.
constexpr uint8_t s3(int x) { return rotl8(kSbox1[x], 7); }
// Unlike s2 and s3 this rotates the index, not the output: s4(1) is kSbox1[2] = 44.
constexpr uint8_t s4(int x) { return kSbox1[rotl8(uint8_t(x), 1)]; }

// The digits in each name show, from the top byte down, where the S-box output is placed; a 0
// marks an empty byte.
struct SpTables {
    uint32_t sp1110[256], sp0222[256], sp3033[256], sp4404[256];
};

constexpr SpTables make_sp()
{
    SpTables t{};
    for (int x = 0; x < 256; x++) {
        // Multiplying by ones in chosen bytes copies the value there without carries: sp1110[0] is
        // 0x70707000.
        t.sp1110[x] = uint32_t(s1(x)) * 0x01010100u;
        t.sp0222[x] = uint32_t(s2(x)) * 0x00010101u;
        t.sp3033[x] = uint32_t(s3(x)) * 0x01000101u;
        t.sp4404[x] = uint32_t(s4(x)) * 0x01010001u;
    }
    return t;
}
// The alignment puts the table start on a 64-byte boundary, so the stride in touch_tables meets
// every line.
alignas(64) constexpr SpTables kSp = make_sp();

// (yl, yr) := F(xl, xr) with subkey (khi, klo), XORed into (*dl, *dr).
inline void feistel(uint32_t xl, uint32_t xr, uint32_t klo, uint32_t khi, uint32_t &dl, uint32_t &dr)
{
    xl ^= khi;
    xr ^= klo;
    const uint32_t u = kSp.sp1110[xl >> 24] ^ kSp.sp0222[(xl >> 16) & 0xff] ^
                       kSp.sp3033[(xl >> 8) & 0xff] ^ kSp.sp4404[xl & 0xff];
    const uint32_t v = kSp.sp0222[xr >> 24] ^ kSp.sp3033[(xr >> 16) & 0xff] ^
                       kSp.sp4404[(xr >> 8) & 0xff] ^ kSp.sp1110[xr & 0xff];
    const uint32_t yl = u ^ v;
    dl ^= yl;
    dr ^= yl ^ rotr32(u, 8);
}

// FL on (x1, x2) and FL^-1 on (y1, y2), subkeys as (lo, hi) word pairs.
inline void fl(uint32_t &x1, uint32_t &x2, const uint32_t *k)
{
    // The order matters: the second step uses the x2 just changed, and fl_inv can undo it only by
    // starting with that step.
    x2 ^= rotl32(x1 & k[1], 1);
    x1 ^= x2 | k[0];
}

inline void fl_inv(uint32_t &y1, uint32_t &y2, const uint32_t *k)
{
    y1 ^= y2 | k[0];
    y2 ^= rotl32(y1 & k[1], 1);
}

// F as a plain value for the key schedule; feistel XORs into its outputs, so they start at zero.
uint64_t f64(uint64_t x, uint64_t k)
{
    uint32_t yl = 0, yr = 0;
    feistel(uint32_t(x >> 32), uint32_t(x), uint32_t(k), uint32_t(k >> 32), yl, yr);
    return (uint64_t(yl) << 32) | yr;
}

constexpr uint64_t kSigma[6] = {0xA09E667F3BCC908BULL, 0xB67AE8584CAA73B2ULL, 0xC6EF372FE94F82BEULL,
                                0x54FF53A5F1D36F1CULL, 0x10E527FADE682D1DULL, 0xB05688C2B3E6C1FDULL};

// The zero case is separate because shifting 128 bits by 128 is undefined.
u128 rot128(u128 x, int n) { return n == 0 ? x : (x << n) | (x >> (128 - n)); }

u128 load128(const unsigned char *p)
{
    return (u128(tsrn_modes::ld64_be(p)) << 64) | tsrn_modes::ld64_be(p + 8);
}

// One subkey into the table as (lo, hi) words.
void put(uint32_t *table, int index, uint64_t k)
{
    // The low word comes first, so k[0] is the low and k[1] the high half wherever subkeys are
    // read.
    table[2 * index] = uint32_t(k);
    table[2 * index + 1] = uint32_t(k >> 32);
}

// Both 64-bit halves of x <<< n as subkeys index and index + 1.
void put_pair(uint32_t *table, int index, u128 x, int n)
{
    const u128 r = rot128(x, n);
    put(table, index, uint64_t(r >> 64));
    put(table, index + 1, uint64_t(r));
}

// These store one half only, for the 128-bit schedule, where k9 and k10 come from different
// rotated values.
void put_hi(uint32_t *table, int index, u128 x, int n) { put(table, index, uint64_t(rot128(x, n) >> 64)); }
void put_lo(uint32_t *table, int index, u128 x, int n) { put(table, index, uint64_t(rot128(x, n))); }

// Encryption of N blocks side by side (independent chains keep the
// lookups of several blocks in flight).
template <int N>
inline void encrypt_blocks(int grand, const unsigned char *in, const uint32_t *t, unsigned char *out)
{
    uint32_t d0[N], d1[N], d2[N], d3[N];
    for (int b = 0; b < N; b++) {
        // The first word of the block is the high half, hence t[1] before t[0]. All input is
        // loaded before any output is written, so in and out may be the same blocks.
        d0[b] = ld32_be(in + 16 * b) ^ t[1];
        d1[b] = ld32_be(in + 16 * b + 4) ^ t[0];
        d2[b] = ld32_be(in + 16 * b + 8) ^ t[3];
        d3[b] = ld32_be(in + 16 * b + 12) ^ t[2];
    }
    // Skips the two whitening subkeys. Each step of 16 words then covers six round subkeys (12
    // words) and the two FL subkeys (4 words).
    const uint32_t *k = t + 4;
    for (int g = 0;; g++, k += 16) {
        // Each pass does two rounds with the halves in exchanged roles, which saves swapping them.
        for (int r = 0; r < 12; r += 4) {
#pragma GCC unroll 4
            for (int b = 0; b < N; b++)
                feistel(d0[b], d1[b], k[r], k[r + 1], d2[b], d3[b]);
#pragma GCC unroll 4
            for (int b = 0; b < N; b++)
                feistel(d2[b], d3[b], k[r + 2], k[r + 3], d0[b], d1[b]);
        }
        // No FL layer follows the last group of six rounds. The exit test is for equality, so
        // grand must be at least 1.
        if (g == grand - 1)
            break;
        for (int b = 0; b < N; b++) {
            fl(d0[b], d1[b], k + 12);
            fl_inv(d2[b], d3[b], k + 14);
        }
    }
    // The final whitening subkeys, at t + 16 * grand: word 48 for three groups and word 64 for
    // four.
    const uint32_t *w = k + 12;
    for (int b = 0; b < N; b++) {
        // The right half is written first, which is the cipher's closing swap.
        st32_be(out + 16 * b, d2[b] ^ w[1]);
        st32_be(out + 16 * b + 4, d3[b] ^ w[0]);
        st32_be(out + 16 * b + 8, d0[b] ^ w[3]);
        st32_be(out + 16 * b + 12, d1[b] ^ w[2]);
    }
}

inline void encrypt_core(int grand, const unsigned char in[16], const uint32_t *t, unsigned char out[16])
{
    encrypt_blocks<1>(grand, in, t, out);
}

inline void decrypt_core(int grand, const unsigned char in[16], const uint32_t *t, unsigned char out[16])
{
    // Starts from the final whitening subkeys. Because encryption swapped the halves on output, d0
    // and d1 here hold what it kept in d2 and d3.
    const uint32_t *w = t + 16 * grand;
    uint32_t d0 = ld32_be(in) ^ w[1], d1 = ld32_be(in + 4) ^ w[0];
    uint32_t d2 = ld32_be(in + 8) ^ w[3], d3 = ld32_be(in + 12) ^ w[2];
    const uint32_t *k = t + 4 + 16 * (grand - 1);
    for (int g = grand - 1;; g--, k -= 16) {
        // The round subkeys are taken from last to first, with the same feistel as in encryption.
        feistel(d0, d1, k[10], k[11], d2, d3);
        feistel(d2, d3, k[8], k[9], d0, d1);
        feistel(d0, d1, k[6], k[7], d2, d3);
        feistel(d2, d3, k[4], k[5], d0, d1);
        feistel(d0, d1, k[2], k[3], d2, d3);
        feistel(d2, d3, k[0], k[1], d0, d1);
        if (g == 0)
            break;
        // Now k - 4 and k - 2 are the FL subkeys between this group and the one before. The halves
        // are exchanged, so fl undoes the earlier fl_inv with the second subkey, and fl_inv undoes
        // fl with the first.
        fl(d0, d1, k - 2);
        fl_inv(d2, d3, k - 4);
    }
    st32_be(out, d2 ^ t[1]);
    st32_be(out + 4, d3 ^ t[0]);
    st32_be(out + 8, d0 ^ t[3]);
    st32_be(out + 12, d1 ^ t[2]);
}

// Reads one word of every cache line of the lookup tables.
void touch_tables()
{
    // The volatile reads must be carried out even though acc is not used. A step of 16 words is 64
    // bytes, so 64 reads cover the 4096 bytes of tables.
    const volatile uint32_t *p = &kSp.sp1110[0];
    uint32_t acc = 0;
    for (size_t i = 0; i < sizeof(kSp) / 4; i += 16)
        acc ^= p[i];
    (void)acc;
}

} // namespace

// Fills the subkey table and returns the number of six-round groups, 3 or 4, which the block
// functions need to find the last subkeys. It does not check bits: anything but 128 and 192 reads
// a 32-byte key.
extern "C" int camellia_keygen(int bits, const unsigned char *user_key, uint32_t table[CAMELLIA_TABLE_WORDS])
{
    const u128 kl = load128(user_key);
    u128 kr = 0;
    if (bits == 192) {
        const uint64_t r = tsrn_modes::ld64_be(user_key + 16);
        // A 192-bit key supplies only half of kr; the other half is the complement of those 8
        // bytes.
        kr = (u128(r) << 64) | uint64_t(~r);
    } else if (bits != 128) {
        kr = load128(user_key + 16);
    }
    // Four F rounds over kl ^ kr, with kl mixed in again after the second, give ka. Each line uses
    // the half just updated, so the order is fixed.
    uint64_t d1 = uint64_t((kl ^ kr) >> 64), d2 = uint64_t(kl ^ kr);
    d2 ^= f64(d1, kSigma[0]);
    d1 ^= f64(d2, kSigma[1]);
    d1 ^= uint64_t(kl >> 64);
    d2 ^= uint64_t(kl);
    d2 ^= f64(d1, kSigma[2]);
    d1 ^= f64(d2, kSigma[3]);
    const u128 ka = (u128(d1) << 64) | d2;
    // The short schedule needs only kl and ka and fills 26 subkeys, or 52 words.
    if (bits == 128) {
        put_pair(table, 0, kl, 0);   // kw1, kw2
        put_pair(table, 2, ka, 0);   // k1, k2
        put_pair(table, 4, kl, 15);  // k3, k4
        put_pair(table, 6, ka, 15);  // k5, k6
        put_pair(table, 8, ka, 30);  // ke1, ke2
        put_pair(table, 10, kl, 45); // k7, k8
        put_hi(table, 12, ka, 45);   // k9
        put_lo(table, 13, kl, 60);   // k10
        put_pair(table, 14, ka, 60); // k11, k12
        put_pair(table, 16, kl, 77); // ke3, ke4
        put_pair(table, 18, kl, 94); // k13, k14
        put_pair(table, 20, ka, 94); // k15, k16
        put_pair(table, 22, kl, 111); // k17, k18
        put_pair(table, 24, ka, 111); // kw3, kw4
        return 3;
    }
    // Two more rounds over ka ^ kr give kb, used only by the longer keys.
    d1 = uint64_t((ka ^ kr) >> 64);
    d2 = uint64_t(ka ^ kr);
    d2 ^= f64(d1, kSigma[4]);
    d1 ^= f64(d2, kSigma[5]);
    const u128 kb = (u128(d1) << 64) | d2;
    // This schedule fills 34 subkeys, so the table must hold at least 68 words.
    put_pair(table, 0, kl, 0);    // kw1, kw2
    put_pair(table, 2, kb, 0);    // k1, k2
    put_pair(table, 4, kr, 15);   // k3, k4
    put_pair(table, 6, ka, 15);   // k5, k6
    put_pair(table, 8, kr, 30);   // ke1, ke2
    put_pair(table, 10, kb, 30);  // k7, k8
    put_pair(table, 12, kl, 45);  // k9, k10
    put_pair(table, 14, ka, 45);  // k11, k12
    put_pair(table, 16, kl, 60);  // ke3, ke4
    put_pair(table, 18, kr, 60);  // k13, k14
    put_pair(table, 20, kb, 60);  // k15, k16
    put_pair(table, 22, kl, 77);  // k17, k18
    put_pair(table, 24, ka, 77);  // ke5, ke6
    put_pair(table, 26, kr, 94);  // k19, k20
    put_pair(table, 28, ka, 94);  // k21, k22
    put_pair(table, 30, kl, 111); // k23, k24
    put_pair(table, 32, kb, 111); // kw3, kw4
    return 4;
}

// Returns 0 on success, -1 for a null pointer and -2 for an unsupported key size; on error the key
// is not written.
extern "C" int tsrn_camellia_set_key(const unsigned char *user_key, int bits, CAMELLIA_KEY *key)
{
    if (user_key == nullptr || key == nullptr)
        return -1;
    if (bits != 128 && bits != 192 && bits != 256)
        return -2;
    key->grand_rounds = camellia_keygen(bits, user_key, key->subkeys);
    return 0;
}

// grand_rounds must be the value camellia_keygen returned for this table, since it also locates
// the final whitening subkeys.
extern "C" void camellia_encrypt_rounds(int grand_rounds, const unsigned char in[16],
                                        const uint32_t table[CAMELLIA_TABLE_WORDS], unsigned char out[16])
{
    encrypt_core(grand_rounds, in, table, out);
}

extern "C" void camellia_decrypt_rounds(int grand_rounds, const unsigned char in[16],
                                        const uint32_t table[CAMELLIA_TABLE_WORDS], unsigned char out[16])
{
    decrypt_core(grand_rounds, in, table, out);
}

// Derives the group count from the key size in bits, in step with what camellia_keygen returns.
extern "C" void camellia_encrypt_block(int bits, const unsigned char in[16],
                                       const uint32_t table[CAMELLIA_TABLE_WORDS], unsigned char out[16])
{
    encrypt_core(bits <= 128 ? 3 : 4, in, table, out);
}

extern "C" void camellia_decrypt_block(int bits, const unsigned char in[16],
                                       const uint32_t table[CAMELLIA_TABLE_WORDS], unsigned char out[16])
{
    decrypt_core(bits <= 128 ? 3 : 4, in, table, out);
}

extern "C" void tsrn_camellia_encrypt(const unsigned char in[16], unsigned char out[16], const CAMELLIA_KEY *key)
{
    encrypt_core(key->grand_rounds, in, key->subkeys, out);
}

extern "C" void tsrn_camellia_decrypt(const unsigned char in[16], unsigned char out[16], const CAMELLIA_KEY *key)
{
    decrypt_core(key->grand_rounds, in, key->subkeys, out);
}

extern "C" void camellia_cbc_encrypt(const unsigned char *in, unsigned char *out, size_t len,
                                     const CAMELLIA_KEY *key, unsigned char ivec[16], int enc)
{
    using tsrn_modes::xor_block;
    if (len == 0)
        return;
    touch_tables();
    const int grand = key->grand_rounds;
    const uint32_t *t = key->subkeys;
    if (enc) {
        // The chaining value lives in a local copy, and ivec is updated only at the end.
        unsigned char chain[16];
        std::memcpy(chain, ivec, 16);
        for (; len >= 16; len -= 16, in += 16, out += 16) {
            xor_block(chain, chain, in);
            encrypt_core(grand, chain, t, chain);
            std::memcpy(out, chain, 16);
        }
        // A short tail is padded with zeros and written as a full block, so out needs room for len
        // rounded up to 16: a length of 20 writes 32 bytes.
        if (len != 0) {
            unsigned char last[16] = {0};
            std::memcpy(last, in, len);
            xor_block(chain, chain, last);
            encrypt_core(grand, chain, t, chain);
            std::memcpy(out, chain, 16);
        }
        std::memcpy(ivec, chain, 16);
        return;
    }
    unsigned char chain[16], next[16], plain[16];
    std::memcpy(chain, ivec, 16);
    for (;;) {
        // Reads a whole block even for a short tail: a length of 20 reads 32 bytes and writes 20.
        // The copy also keeps the ciphertext for chaining when out overwrites in.
        std::memcpy(next, in, 16);
        decrypt_core(grand, next, t, plain);
        xor_block(plain, plain, chain);
        std::memcpy(chain, next, 16);
        if (len <= 16) {
            std::memcpy(out, plain, len);
            break;
        }
        std::memcpy(out, plain, 16);
        len -= 16;
        in += 16;
        out += 16;
    }
    // The last ciphertext block becomes the next ivec, as in encryption, so a message may be split
    // over calls at block boundaries.
    std::memcpy(ivec, chain, 16);
}

// Counts in whole blocks, not bytes, and uses only the encryption direction, as counter mode
// needs. ivec is const, so advancing the counter between calls is up to the caller.
extern "C" void camellia_ctr32_encrypt_blocks(const unsigned char *in, unsigned char *out, size_t blocks,
                                              const void *key, const unsigned char ivec[16])
{
    const auto *ks = static_cast<const CAMELLIA_KEY *>(key);
    // Supplies a four-block and a one-block encryptor over the same key.
    tsrn_modes::ctr32_lanes<4>(
        in, out, blocks, ivec,
        [ks](const unsigned char *i, unsigned char *o) { encrypt_blocks<4>(ks->grand_rounds, i, ks->subkeys, o); },
        [ks](const unsigned char *i, unsigned char *o) { encrypt_blocks<1>(ks->grand_rounds, i, ks->subkeys, o); });
}
