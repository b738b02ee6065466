// RIPEMD-160 as an instance of the 64-byte block framework.
#include <string.h>

#include "crypto/md32_common.h"
#include "crypto/ripemd.h"

using tsrn_md32::load_le32;
using tsrn_md32::rotl32;

namespace {

// Message-word order and rotation amounts of the left and right lines.
constexpr unsigned char kRL[80] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15, 7,  4,  13, 1,
    10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8, 3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5,
    12, 1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2, 4, 0, 5, 9, 7, 12, 2, 10, 14, 1,
    3, 8, 11, 6, 15, 13};
// Each run of 16 entries is a permutation of 0 to 15, so a round uses each message word once on
// either line.
constexpr unsigned char kRR[80] = {
    5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12, 6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8,
    12, 4, 9, 1, 2, 15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13, 8, 6, 4, 1, 3, 11, 15,
    0, 5, 12, 2, 13, 9, 7, 10, 14, 12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11};
// Amounts lie between 5 and 15, which keeps rotl32 away from shifts by 0 or 32.
constexpr unsigned char kSL[80] = {
    11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8, 7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15,
    9, 11, 7, 13, 12, 11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5, 11, 12, 14, 15, 14,
    15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12, 9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6};
constexpr unsigned char kSR[80] = {
    8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6, 9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12,
    7, 6, 15, 13, 11, 9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5, 15, 5, 8, 11, 14,
    14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8, 8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11};
constexpr uint32_t kKL[5] = {0x00000000u, 0x5a827999u, 0x6ed9eba1u, 0x8f1bbcdcu, 0xa953fd4eu};
constexpr uint32_t kKR[5] = {0x50a28be6u, 0x5c4dd124u, 0x6d703ef3u, 0x7a6d76e9u, 0x00000000u};

// Boolean function of round r (0..4).
inline uint32_t rmd_f(int r, uint32_t x, uint32_t y, uint32_t z)
{
    switch (r) {
    case 0:
        return x ^ y ^ z;
    case 1:
        // Bitwise choice without a branch: where x has a 1 the result is y, elsewhere z. Case 3
        // does the same with z choosing between x and y.
        return z ^ (x & (y ^ z));
    case 2:
        return (x | ~y) ^ z;
    case 3:
        return y ^ (z & (x ^ y));
    default:
        return x ^ (y | ~z);
    }
}

} // namespace

// num counts whole 64-byte blocks, not bytes; zero leaves the state as it was.
extern "C" void ripemd160_blocks(RIPEMD160_CTX *c, const void *in, size_t num)
{
    const unsigned char *p = static_cast<const unsigned char *>(in);

    while (num-- != 0) {
        uint32_t X[16];
        for (int i = 0; i < 16; i++)
            X[i] = load_le32(p + 4 * i);

        uint32_t al = c->h[0], bl = c->h[1], cl = c->h[2], dl = c->h[3], el = c->h[4];
        uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
#pragma GCC unroll 80
        for (int j = 0; j < 80; j++) {
            const int r = j / 16;
            // At j = 16, r becomes 1, so the left line adds X[7] and 0x5a827999 and rotates by 7,
            // while the right line adds X[6] and rotates by 9.
            uint32_t t = rotl32(al + rmd_f(r, bl, cl, dl) + X[kRL[j]] + kKL[r], kSL[j]) + el;
            al = el;
            el = dl;
            dl = rotl32(cl, 10);
            cl = bl;
            bl = t;
            t = rotl32(ar + rmd_f(4 - r, br, cr, dr) + X[kRR[j]] + kKR[r], kSR[j]) + er;
            ar = er;
            er = dr;
            dr = rotl32(cr, 10);
            cr = br;
            br = t;
        }
        // Each new word mixes an old state word with one word from either line. The new h[0] waits
        // in t because h[4] still needs the old h[0].
        uint32_t t = c->h[1] + cl + dr;
        c->h[1] = c->h[2] + dl + er;
        c->h[2] = c->h[3] + el + ar;
        c->h[3] = c->h[4] + al + br;
        c->h[4] = c->h[0] + bl + cr;
        c->h[0] = t;
        p += 64;
    }
}

extern "C" {

int RIPEMD160_Init(RIPEMD160_CTX *c)
{
    memset(c, 0, sizeof(*c));
    c->h[0] = 0x67452301u;
    c->h[1] = 0xefcdab89u;
    c->h[2] = 0x98badcfeu;
    c->h[3] = 0x10325476u;
    c->h[4] = 0xc3d2e1f0u;
    return 1;
}

int RIPEMD160_Update(RIPEMD160_CTX *c, const void *data, size_t len)
{
    return tsrn_md32::update<RIPEMD160_CTX, ripemd160_blocks>(c, data, len);
}

int RIPEMD160_Final(unsigned char *md, RIPEMD160_CTX *c)
{
    // The padded tail must go through ripemd160_blocks before c->h holds the digest, so the 20
    // output bytes are written only afterwards.
    tsrn_md32::finish<RIPEMD160_CTX, ripemd160_blocks, false>(c);
    tsrn_md32::write_words<false>(md, c->h, 5);
    return 1;
}

} // extern "C"
