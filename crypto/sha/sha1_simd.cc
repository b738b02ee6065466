// SHA-1 block function implementations for SSSE3, AVX, AVX2 with BMI1/BMI2,
// and the SHA extensions.
#include <immintrin.h>
#include <stdint.h>

#include "crypto/md32_common.h"
#include "crypto/sha.h"
#include "internal/target_region.h"

// Provides SHA-1 block compression for four instruction sets, with each function compiled for its
// own target. The SSSE3 and AVX versions are one shared body included twice under different
// macros. The AVX2 version expands the message schedules of two blocks side by side, then runs the
// rounds of one block after the other, since the second starts from the first's result. The SHA
// extension version keeps its state in vector form between blocks. Nothing here tests the CPU, so
// the caller must pick a routine it supports.
#define TSRN_SHA_TARGET __attribute__((target("ssse3")))
#define SHA1_VEC_NAME sha1_blocks_ssse3
#define SHA1_VEC_NS(x) x##_ssse3
#include "sha1_vec.inc"
#undef SHA1_VEC_NS
#undef SHA1_VEC_NAME
#undef TSRN_SHA_TARGET

#define TSRN_SHA_TARGET __attribute__((target("avx")))
#define SHA1_VEC_NAME sha1_blocks_avx
#define SHA1_VEC_NS(x) x##_avx
#include "sha1_vec.inc"
#undef SHA1_VEC_NS
#undef SHA1_VEC_NAME
#undef TSRN_SHA_TARGET

// ---- AVX2: the schedules of two blocks at once, one per 128-bit half ----
#define TSRN_SHA_TARGET __attribute__((target("avx2,bmi,bmi2")))

namespace {

TSRN_SHA_TARGET inline __m256i rotl_x2(__m256i x, int n)
{
    return _mm256_or_si256(_mm256_slli_epi32(x, n), _mm256_srli_epi32(x, 32 - n));
}

TSRN_SHA_TARGET inline __m256i load_pair(const unsigned char *lo, const unsigned char *hi, int off)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(lo + off))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(hi + off)), 1);
}

// 80 rounds from the staged sums; half selects the block (0 lower, 4 upper).
TSRN_SHA_TARGET inline void sha1_rounds_staged(uint32_t h[5], const uint32_t *WK, int half)
{
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
#pragma GCC unroll 80
    for (int t = 0; t < 80; t++) {
        uint32_t f;
        if (t < 20)
            f = (b & c) | (~b & d);
        else if (t < 40 || t >= 60)
            f = b ^ c ^ d;
        else
            f = (b & c) | (d & (b | c));
        // Each group of eight words in WK holds four sums for the lower block, then four for the
        // upper: round 5 reads word 9 with half 0 and word 13 with half 4.
        uint32_t tmp = tsrn_md32::rotl32(a, 5) + f + e + WK[8 * (t >> 2) + half + (t & 3)];
        e = d;
        d = c;
        c = tsrn_md32::rotl32(b, 30);
        b = a;
        a = tmp;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

} // namespace

extern "C" TSRN_SHA_TARGET void sha1_blocks_avx2(SHA_CTX *ctx, const void *in, size_t num)
{
    const unsigned char *p = static_cast<const unsigned char *>(in);
    const __m256i bswap =
        _mm256_load_si256(reinterpret_cast<const __m256i *>(sha1_block_table + 32));
    alignas(128) uint32_t WK[160];
    uint32_t h[5] = {ctx->h[0], ctx->h[1], ctx->h[2], ctx->h[3], ctx->h[4]};

    while (num != 0) {
        // Upper halves: the next block, or for a lone last block one that is
        // read anyway (itself when num was 1, else the block before it).
        const unsigned char *second = num >= 2 ? p + 64 : (p == in ? p : p - 64);
        // Eight groups are 32 words per block, as far back as the later schedule step reads.
        __m256i Wv[8];
        for (int g = 0; g < 4; g++) {
            Wv[g] = _mm256_shuffle_epi8(load_pair(p, second, 16 * g), bswap);
            _mm256_store_si256(
                reinterpret_cast<__m256i *>(WK + 8 * g),
                _mm256_add_epi32(Wv[g], _mm256_load_si256(
                                            reinterpret_cast<const __m256i *>(sha1_block_table))));
        }
#pragma GCC unroll 16
        for (int g = 4; g < 20; g++) {
            __m256i w;
            if (g < 8) {
                __m256i m16 = Wv[(g - 4) & 7], m12 = Wv[(g - 3) & 7], m8 = Wv[(g - 2) & 7],
                        m4 = Wv[(g - 1) & 7];
                // Shifting m4 gives W[t-3] to W[t-1] and a zero in the top lane, whose word W[t]
                // is not known yet.
                __m256i t = _mm256_xor_si256(_mm256_srli_si256(m4, 4), m8);
                t = _mm256_xor_si256(t, _mm256_alignr_epi8(m12, m16, 8));
                t = _mm256_xor_si256(t, m16);
                // The top lane still lacks rotl(W[t], 1). W[t] is lane 0 of the sum rotated by 1,
                // so lane 0 moved to the top and rotated by 2 supplies it.
                w = _mm256_xor_si256(rotl_x2(t, 1), rotl_x2(_mm256_slli_si256(t, 12), 2));
            } else {
                // From word 32 on, the recurrence can be written as rotl(W[t-6] ^ W[t-16] ^
                // W[t-28] ^ W[t-32], 2), which needs no word of its own group.
                __m256i t = _mm256_xor_si256(
                    _mm256_alignr_epi8(Wv[(g - 1) & 7], Wv[(g - 2) & 7], 8), Wv[(g - 4) & 7]);
                t = _mm256_xor_si256(t, _mm256_xor_si256(Wv[(g - 7) & 7], Wv[g & 7]));
                w = rotl_x2(t, 2);
            }
            Wv[g & 7] = w;
            // Five groups are twenty rounds: g = 4 still takes the first constant, g = 5 the
            // second.
            _mm256_store_si256(
                reinterpret_cast<__m256i *>(WK + 8 * g),
                _mm256_add_epi32(w, _mm256_load_si256(reinterpret_cast<const __m256i *>(
                                        sha1_block_table + 8 * (g / 5)))));
        }

        sha1_rounds_staged(h, WK, 0);
        for (int i = 0; i < 5; i++)
            ctx->h[i] = h[i];
        // The lone block's result is stored by now; stopping here drops the filler half and keeps
        // num - 2 from wrapping.
        if (num == 1)
            break;
        sha1_rounds_staged(h, WK, 4);
        for (int i = 0; i < 5; i++)
            ctx->h[i] = h[i];
        p += 128;
        num -= 2;
    }
    // Clears the upper register halves so that later SSE code is not slowed.
    _mm256_zeroupper();
}

#undef TSRN_SHA_TARGET

// ---- SHA extensions ----
TSRN_TARGET_REGION_BEGIN("sha,ssse3")
#include "crypto/sha_ni_body.h"

extern "C" void sha1_blocks_shani(SHA_CTX *ctx, const void *in, size_t num)
{
    const unsigned char *p = static_cast<const unsigned char *>(in);
    // The state stays in vector form for the whole run; ctx->h is written only once, after the
    // loop.
    tsrn_sha_ni::Sha1State s = tsrn_sha_ni::sha1_load(ctx->h);
    tsrn_sha_ni::NoHook none;
    while (num-- != 0) {
        tsrn_sha_ni::sha1_block(s, p, none);
        p += 64;
    }
    tsrn_sha_ni::sha1_store(s, ctx->h);
}
TSRN_TARGET_REGION_END
