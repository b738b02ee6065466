// SHA-1 block function: constant table, portable implementation and the
// per-call choice of implementation.
#include <stdint.h>

#include "crypto/md32_common.h"
#include "crypto/sha.h"
#include "internal/cpucap.h"

using tsrn_md32::load_be32;
using tsrn_md32::rotl32;

// Compresses whole 64-byte blocks into a SHA-1 chaining value and chooses the code that does it.
// Both entry points at the end go through the same selection, so the reported name is the one a
// block call would use. The scalar routine carries its constants inline and does not read the
// table. The AVX2 code reads it in aligned 32-byte pieces, so each round constant fills eight
// words, four per 128-bit half. Offsets are fixed: constants from word 0, the word shuffle at 32,
// the reversal at 40.
extern "C" alignas(64) const uint32_t sha1_block_table[32 + 8 + 4] = {
    0x5a827999u, 0x5a827999u, 0x5a827999u, 0x5a827999u, 0x5a827999u, 0x5a827999u, 0x5a827999u,
    0x5a827999u, 0x6ed9eba1u, 0x6ed9eba1u, 0x6ed9eba1u, 0x6ed9eba1u, 0x6ed9eba1u, 0x6ed9eba1u,
    0x6ed9eba1u, 0x6ed9eba1u, 0x8f1bbcdcu, 0x8f1bbcdcu, 0x8f1bbcdcu, 0x8f1bbcdcu, 0x8f1bbcdcu,
    0x8f1bbcdcu, 0x8f1bbcdcu, 0x8f1bbcdcu, 0xca62c1d6u, 0xca62c1d6u, 0xca62c1d6u, 0xca62c1d6u,
    0xca62c1d6u, 0xca62c1d6u, 0xca62c1d6u, 0xca62c1d6u,
    // big-endian word shuffle, twice: bytes 3,2,1,0, 7,6,5,4, ...
    0x00010203u, 0x04050607u, 0x08090a0bu, 0x0c0d0e0fu, 0x00010203u, 0x04050607u, 0x08090a0bu,
    0x0c0d0e0fu,
    // whole-vector reversal: bytes 15,14,...,0
    0x0c0d0e0fu, 0x08090a0bu, 0x04050607u, 0x00010203u};

namespace {

// Takes c where a bit of b is 1 and d where it is 0, without needing ~b: with b = 1 the d terms
// cancel in d ^ c ^ d.
#define SHA1_F0(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_F1(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_F2(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))

// One round; the caller rotates the variable names.
#define SHA1_R(a, b, c, d, e, f, k, w)                                                             \
    do {                                                                                           \
        e += rotl32(a, 5) + f(b, c, d) + (k) + (w);                                                \
        b = rotl32(b, 30);                                                                         \
    } while (0)

} // namespace

extern "C" void sha1_blocks_scalar(SHA_CTX *ctx, const void *in, size_t num)
{
    const unsigned char *p = static_cast<const unsigned char *>(in);
    alignas(64) uint32_t X[16];

    uint32_t h0 = ctx->h[0], h1 = ctx->h[1], h2 = ctx->h[2], h3 = ctx->h[3], h4 = ctx->h[4];
    while (num-- != 0) {
        uint32_t a = h0, b = h1, c = h2, d = h3, e = h4;

#define W_LOAD(t) (X[t] = load_be32(p + 4 * (t)))
// Slots are taken modulo 16, so +13, +8 and +2 mean t-3, t-8 and t-14. For t = 16 it mixes slots
// 13, 8, 2 and 0, then overwrites slot 0, whose old word is not needed again.
#define W_NEXT(t)                                                                                  \
    (X[(t) & 15] = rotl32(X[((t) + 13) & 15] ^ X[((t) + 8) & 15] ^ X[((t) + 2) & 15] ^             \
                              X[(t) & 15],                                                         \
                          1))
// Five rounds bring the renamed variables back to their places, so each R5 can start from a. W
// changes X, so the rounds must run in rising t and evaluate W once per round.
#define R5(t, f, k, W)                                                                             \
    SHA1_R(a, b, c, d, e, f, k, W(t));                                                             \
    SHA1_R(e, a, b, c, d, f, k, W(t + 1));                                                         \
    SHA1_R(d, e, a, b, c, f, k, W(t + 2));                                                         \
    SHA1_R(c, d, e, a, b, f, k, W(t + 3));                                                         \
    SHA1_R(b, c, d, e, a, f, k, W(t + 4))

        R5(0, SHA1_F0, 0x5a827999u, W_LOAD);
        R5(5, SHA1_F0, 0x5a827999u, W_LOAD);
        R5(10, SHA1_F0, 0x5a827999u, W_LOAD);
        // Round 15 takes the last message word and round 16 the first computed one, so this group
        // of five is written out.
        SHA1_R(a, b, c, d, e, SHA1_F0, 0x5a827999u, W_LOAD(15));
        SHA1_R(e, a, b, c, d, SHA1_F0, 0x5a827999u, W_NEXT(16));
        SHA1_R(d, e, a, b, c, SHA1_F0, 0x5a827999u, W_NEXT(17));
        SHA1_R(c, d, e, a, b, SHA1_F0, 0x5a827999u, W_NEXT(18));
        SHA1_R(b, c, d, e, a, SHA1_F0, 0x5a827999u, W_NEXT(19));
        R5(20, SHA1_F1, 0x6ed9eba1u, W_NEXT);
        R5(25, SHA1_F1, 0x6ed9eba1u, W_NEXT);
        R5(30, SHA1_F1, 0x6ed9eba1u, W_NEXT);
        R5(35, SHA1_F1, 0x6ed9eba1u, W_NEXT);
        R5(40, SHA1_F2, 0x8f1bbcdcu, W_NEXT);
        R5(45, SHA1_F2, 0x8f1bbcdcu, W_NEXT);
        R5(50, SHA1_F2, 0x8f1bbcdcu, W_NEXT);
        R5(55, SHA1_F2, 0x8f1bbcdcu, W_NEXT);
        R5(60, SHA1_F1, 0xca62c1d6u, W_NEXT);
        R5(65, SHA1_F1, 0xca62c1d6u, W_NEXT);
        R5(70, SHA1_F1, 0xca62c1d6u, W_NEXT);
        R5(75, SHA1_F1, 0xca62c1d6u, W_NEXT);
#undef R5
#undef W_NEXT
#undef W_LOAD

        // 80 rounds are 16 full turns of the names, so a to e line up with h0 to h4 here.
        h0 += a;
        h1 += b;
        h2 += c;
        h3 += d;
        h4 += e;
        ctx->h[0] = h0;
        ctx->h[1] = h1;
        ctx->h[2] = h2;
        ctx->h[3] = h3;
        ctx->h[4] = h4;
        p += 64;
    }
}

namespace {

struct Sha1Routine {
    void (*fn)(SHA_CTX *, const void *, size_t);
    const char *name;
};

// The routine the capability vector selects. The vector is read once per
// call: a 64-byte message makes two calls, short enough for the reads to
// show.
Sha1Routine select_sha1()
{
    const unsigned int *cap = tsrn_cpucap();
    auto has = [cap](int word, int bit) { return ((cap[word] >> bit) & 1u) != 0; };
    // This bit gates all vector code, the SHA extensions included. After it the first match wins,
    // and the SSSE3 routine needs no further bit.
    if (!has(1, 9))
        return {sha1_blocks_scalar, "sha1_scalar"};
    else if (has(2, 29))
        return {sha1_blocks_shani, "sha1_shani"};
    else if (has(2, 3) && has(2, 5) && has(2, 8))
        return {sha1_blocks_avx2, "sha1_avx2"};
    else if (has(1, 28) && has(0, 30))
        return {sha1_blocks_avx, "sha1_avx"};
    else
        return {sha1_blocks_ssse3, "sha1_ssse3"};
}

}  // namespace

// One selection covers all num blocks, so a long run passed at once pays for it once.
extern "C" void sha1_blocks(SHA_CTX *ctx, const void *in, size_t num)
{
    select_sha1().fn(ctx, in, num);
}

extern "C" const char *tsrn_sha1_blocks_name(void)
{
    return select_sha1().name;
}
