// BLAKE2 compression with one row of the state per vector register: BLAKE2s
// on 128-bit AVX vectors; BLAKE2b on 256-bit and BLAKE2s with a faster
// message schedule for AVX2 and for AVX-512 (blake2_vec.inc). The column step
// works on all four columns at once; rotating rows turns the diagonals into
// columns and back.
#include <immintrin.h>
#include <string.h>

#include "blake2_local.h"

namespace tsrn_blake2 {
namespace {

// Each round's message words in the order the vector routines take them:
// column step even then odd positions, diagonal step in the a[j-1] lane
// order (see blake2_vec.inc).
constexpr uint8_t kLaneOrder[16] = {0, 2, 4, 6, 1, 3, 5, 7, 14, 8, 10, 12, 15, 9, 11, 13};

// For each round, two rows of eight 64-bit word indices. A row fills 64 bytes, so the alignment of
// the table holds for each row. The struct is there because a function cannot return an array.
struct B2bIdx {
    alignas(64) uint64_t v[10][2][8];
};
// All sixteen 32-bit indices of a round fit in one 64-byte row.
struct B2sIdx {
    alignas(64) uint32_t v[10][16];
};

// Composes the two orders: entry i names the message word at schedule position kLaneOrder[i]. In
// round 1, i = 1 takes position 2, which is word 4, and i = 8 takes position 14, which is word 5,
// stored at v[1][1][0].
constexpr B2bIdx make_b2b_idx()
{
    B2bIdx t{};
    for (int r = 0; r < 10; r++)
        for (int i = 0; i < 16; i++)
            t.v[r][i / 8][i % 8] = kSigma[r][kLaneOrder[i]];
    return t;
}

constexpr B2sIdx make_b2s_idx()
{
    B2sIdx t{};
    for (int r = 0; r < 10; r++)
        for (int i = 0; i < 16; i++)
            t.v[r][i] = kSigma[r][kLaneOrder[i]];
    return t;
}

// Evaluated when compiling, so the tables need no initialisation at run time.
constexpr B2bIdx kB2bIdxTable = make_b2b_idx();
constexpr B2sIdx kB2sIdxTable = make_b2s_idx();
// References to the inner arrays, so that a round's row is reached as kB2bIdx[r] without naming
// the struct member.
constexpr const auto &kB2bIdx = kB2bIdxTable.v;
constexpr const auto &kB2sIdx = kB2sIdxTable.v;

namespace avx2 {
// The shared body is included twice with different settings. The enclosing namespaces keep the two
// sets of equal names apart, and both macros must be undefined before the second inclusion.
#define B2_TARGET __attribute__((target("avx2")))
#define B2_AVX512 0
#include "blake2_vec.inc"
#undef B2_TARGET
#undef B2_AVX512
} // namespace avx2

// GCC 12 reports the deliberately undefined upper parts of its AVX-512
// extract and permute intrinsics as uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
namespace avx512 {
// The target applies per function, so the rest of the program need not be built for AVX-512. These
// are the three features the dispatcher checks before choosing these routines.
#define B2_TARGET __attribute__((target("avx2,avx512f,avx512vl")))
#define B2_AVX512 1
#include "blake2_vec.inc"
#undef B2_TARGET
#undef B2_AVX512
} // namespace avx512
#pragma GCC diagnostic pop

} // namespace

void blake2b_compress_avx2(BLAKE2B_CTX *ctx, const uint8_t *data, size_t len) { avx2::b2b_compress(ctx, data, len); }
void blake2b_compress_avx512(BLAKE2B_CTX *ctx, const uint8_t *data, size_t len)
{
    avx512::b2b_compress(ctx, data, len);
}
void blake2s_compress_avx2(BLAKE2S_CTX *ctx, const uint8_t *data, size_t len) { avx2::b2s_compress(ctx, data, len); }
void blake2s_compress_avx512(BLAKE2S_CTX *ctx, const uint8_t *data, size_t len)
{
    avx512::b2s_compress(ctx, data, len);
}

// Keeps the state as rows a = v[0..3], b = v[4..7], c = v[8..11] and d = v[12..15], so that one
// instruction does a step of G for four columns. The caller must have checked for AVX.
__attribute__((target("avx"))) void blake2s_compress_avx(BLAKE2S_CTX *ctx, const uint8_t *data,
                                                          size_t len)
{
    // Rotations by whole bytes need a single shuffle. For the rotation by 8, bytes 11 22 33 44
    // become 22 33 44 11, that is 0x44332211 becomes 0x11443322.
    const __m128i rot16 = _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    const __m128i rot8 = _mm_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12);
    const __m128i iv_lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kIV32));
    const __m128i iv_hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kIV32 + 4));
    // The chaining value stays in registers across blocks and is stored once after the loop,
    // whereas the counter in ctx is updated for each block.
    __m128i h_lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ctx->h));
    __m128i h_hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ctx->h + 4));
    const uint32_t step = static_cast<uint32_t>(len < BLAKE2S_BLOCKBYTES ? len : BLAKE2S_BLOCKBYTES);

    do {
        ctx->t[0] += step;
        if (ctx->t[0] < step)
            ctx->t[1]++;
        uint32_t m[16];
        // Copies 64 bytes whatever len is, so a short last block must already be padded.
        memcpy(m, data, sizeof(m));

        __m128i a = h_lo, b = h_hi, c = iv_lo;
        __m128i d = _mm_xor_si128(iv_hi, _mm_setr_epi32(static_cast<int>(ctx->t[0]),
                                                        static_cast<int>(ctx->t[1]),
                                                        static_cast<int>(ctx->f[0]),
                                                        static_cast<int>(ctx->f[1])));

#define B2S_MSG(s, i, j, k, l)                                                                     \
    _mm_setr_epi32(static_cast<int>(m[s[i]]), static_cast<int>(m[s[j]]),                           \
                   static_cast<int>(m[s[k]]), static_cast<int>(m[s[l]]))
// First half of G, with rotations by 16 and 12. Twelve is not a whole number of bytes, so it takes
// two shifts that add up to 32.
#define B2S_HALF1(x)                                                                               \
    a = _mm_add_epi32(_mm_add_epi32(a, b), (x));                                                   \
    d = _mm_shuffle_epi8(_mm_xor_si128(d, a), rot16);                                              \
    c = _mm_add_epi32(c, d);                                                                       \
    b = _mm_xor_si128(b, c);                                                                       \
    b = _mm_or_si128(_mm_srli_epi32(b, 12), _mm_slli_epi32(b, 20))
// Second half, with rotations by 8 and 7.
#define B2S_HALF2(x)                                                                               \
    a = _mm_add_epi32(_mm_add_epi32(a, b), (x));                                                   \
    d = _mm_shuffle_epi8(_mm_xor_si128(d, a), rot8);                                               \
    c = _mm_add_epi32(c, d);                                                                       \
    b = _mm_xor_si128(b, c);                                                                       \
    b = _mm_or_si128(_mm_srli_epi32(b, 7), _mm_slli_epi32(b, 25))

#pragma GCC unroll 10
        for (int r = 0; r < 10; r++) {
            const uint8_t *s = kSigma[r];
            // Even schedule positions feed the first half of the four column mixes, odd positions
            // the second half.
            B2S_HALF1(B2S_MSG(s, 0, 2, 4, 6));
            B2S_HALF2(B2S_MSG(s, 1, 3, 5, 7));
            // Rotates rows b, c and d by one, two and three lanes. Lane 0 then holds v[0], v[5],
            // v[10] and v[15], the first diagonal, and row a can stay in place.
            b = _mm_shuffle_epi32(b, _MM_SHUFFLE(0, 3, 2, 1));
            c = _mm_shuffle_epi32(c, _MM_SHUFFLE(1, 0, 3, 2));
            d = _mm_shuffle_epi32(d, _MM_SHUFFLE(2, 1, 0, 3));
            B2S_HALF1(B2S_MSG(s, 8, 10, 12, 14));
            B2S_HALF2(B2S_MSG(s, 9, 11, 13, 15));
            // The inverse lane rotations, without which the next round's column step would mix the
            // wrong words.
            b = _mm_shuffle_epi32(b, _MM_SHUFFLE(2, 1, 0, 3));
            c = _mm_shuffle_epi32(c, _MM_SHUFFLE(1, 0, 3, 2));
            d = _mm_shuffle_epi32(d, _MM_SHUFFLE(0, 3, 2, 1));
        }
#undef B2S_MSG
#undef B2S_HALF1
#undef B2S_HALF2

        // Equivalent to h[i] ^= v[i] ^ v[i + 8], with rows a and c covering the low four words and
        // b and d the high four.
        h_lo = _mm_xor_si128(h_lo, _mm_xor_si128(a, c));
        h_hi = _mm_xor_si128(h_hi, _mm_xor_si128(b, d));
        data += step;
        len -= step;
    } while (len > 0);

    _mm_storeu_si128(reinterpret_cast<__m128i *>(ctx->h), h_lo);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(ctx->h + 4), h_hi);
}

} // namespace tsrn_blake2
