// SHA-512 block function implementations for AVX, XOP and AVX2 with
// BMI1/BMI2. (An implementation with the SHA512 instructions is not built:
// this toolchain has neither intrinsics nor mnemonics for them.)
#include <immintrin.h>
#include <stdint.h>
#include <x86intrin.h>

#include "crypto/md32_common.h"
#include "crypto/sha.h"
#include "sha2_rounds.h"

#define TSRN_SHA_TARGET __attribute__((target("avx")))
namespace {
TSRN_SHA_TARGET inline __m128i rotr64_avx(__m128i x, int n)
{
    return _mm_or_si128(_mm_srli_epi64(x, n), _mm_slli_epi64(x, 64 - n));
}
} // namespace
#define SHA512_VEC_NAME sha512_blocks_avx
#define SHA512_VEC_NS(x) x##_avx
#define SHA512_VEC_ROTR(x, n) rotr64_avx(x, n)
#include "sha512_vec.inc"
#undef SHA512_VEC_ROTR
#undef SHA512_VEC_NS
#undef SHA512_VEC_NAME
#undef TSRN_SHA_TARGET

#define TSRN_SHA_TARGET __attribute__((target("avx,xop")))
#define SHA512_VEC_NAME sha512_blocks_xop
#define SHA512_VEC_NS(x) x##_xop
#define SHA512_VEC_ROTR(x, n) _mm_roti_epi64(x, 64 - (n))
#include "sha512_vec.inc"
#undef SHA512_VEC_ROTR
#undef SHA512_VEC_NS
#undef SHA512_VEC_NAME
#undef TSRN_SHA_TARGET

// The same one-block routine with BMI1/BMI2 for the rounds (rotations
// without a copy, and-not): the single-block choice where AVX2 is chosen
// for longer runs.
#define TSRN_SHA_TARGET __attribute__((target("avx,bmi,bmi2")))
#define SHA512_VEC_NAME sha512_blocks_avx_bmi2
#define SHA512_VEC_NS(x) x##_avx_bmi2
#define SHA512_VEC_ROTR(x, n) rotr64_avx(x, n)
#include "sha512_vec.inc"
#undef SHA512_VEC_ROTR
#undef SHA512_VEC_NS
#undef SHA512_VEC_NAME
#undef TSRN_SHA_TARGET

// ---- AVX2: two blocks per pass ----
#define TSRN_SHA_TARGET __attribute__((target("avx2,bmi,bmi2")))

namespace {

TSRN_SHA_TARGET inline __m256i rotr64_x2(__m256i x, int n)
{
    return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n));
}

TSRN_SHA_TARGET inline __m256i load_pair(const unsigned char *lo, const unsigned char *hi, int off)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(lo + off))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(hi + off)), 1);
}

// Words 2q, 2q+1 of both blocks from the pairs eight, seven, four, three
// and one before.
TSRN_SHA_TARGET inline __m256i sched_x2(__m256i m16, __m256i m14, __m256i m8, __m256i m6, __m256i m2)
{
    __m256i x = _mm256_alignr_epi8(m14, m16, 8);
    // Rotation by 8 is a byte rotation within each word: one shuffle.
    const __m256i ror8 = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8, 1, 2, 3, 4, 5, 6,
                                          7, 0, 9, 10, 11, 12, 13, 14, 15, 8);
    __m256i s0 = _mm256_xor_si256(_mm256_xor_si256(rotr64_x2(x, 1), _mm256_shuffle_epi8(x, ror8)),
                                  _mm256_srli_epi64(x, 7));
    __m256i s1 = _mm256_xor_si256(_mm256_xor_si256(rotr64_x2(m2, 19), rotr64_x2(m2, 61)),
                                  _mm256_srli_epi64(m2, 6));
    return _mm256_add_epi64(_mm256_add_epi64(m16, s0),
                            _mm256_add_epi64(_mm256_alignr_epi8(m6, m8, 8), s1));
}

// Message words 0-15 of a block pair into V, their sums with K0-K15 staged.
// Entry 4q + 2k + j of a staging area is W + K of word 2q + j of block k.
TSRN_SHA_TARGET __attribute__((always_inline)) inline void load_x2(__m256i *V, const unsigned char *p0,
                                                   const unsigned char *p1, const uint64_t *K,
                                                   uint64_t *out)
{
    const __m256i bswap = _mm256_load_si256(reinterpret_cast<const __m256i *>(K + 160));
#pragma GCC unroll 8
    for (int q = 0; q < 8; q++) {
        V[q] = _mm256_shuffle_epi8(load_pair(p0, p1, 16 * q), bswap);
        _mm256_store_si256(reinterpret_cast<__m256i *>(out + 4 * q),
                           _mm256_add_epi64(V[q], _mm256_load_si256(reinterpret_cast<const __m256i *>(K + 4 * q))));
    }
}

} // namespace

// One schedule step: the next two words of both blocks into V[j], W + K to
// wr[4j..4j+3]. Eight steps take V back to the same register naming.
#define SCHED_STEP(j)                                                                              \
    do {                                                                                           \
        __m256i w_ = sched_x2(V[j], V[((j) + 1) & 7], V[((j) + 4) & 7], V[((j) + 5) & 7],          \
                              V[((j) + 7) & 7]);                                                   \
        V[j] = w_;                                                                                 \
        _mm256_store_si256(reinterpret_cast<__m256i *>(wr + 4 * (j)),                              \
                           _mm256_add_epi64(w_, _mm256_load_si256(                                 \
                                                    reinterpret_cast<const __m256i *>(kp + 4 * (j))))); \
    } while (0)

// Forty rounds reading the staged sums at rd (one block's half), with eight
// schedule steps of the next pair spread over them, one every five rounds.
#define STAGED(i) rd[4 * ((i) >> 1) + ((i) & 1)]
#define ROUNDS40_SCHED8() \
    SHA512_ROUND(a, b, c, d, e, f, g, h, STAGED(0)); \
    SHA512_ROUND(h, a, b, c, d, e, f, g, STAGED(1)); \
    SHA512_ROUND(g, h, a, b, c, d, e, f, STAGED(2)); \
    SHA512_ROUND(f, g, h, a, b, c, d, e, STAGED(3)); \
    SHA512_ROUND(e, f, g, h, a, b, c, d, STAGED(4)); \
    SCHED_STEP(0); \
    SHA512_ROUND(d, e, f, g, h, a, b, c, STAGED(5)); \
    SHA512_ROUND(c, d, e, f, g, h, a, b, STAGED(6)); \
    SHA512_ROUND(b, c, d, e, f, g, h, a, STAGED(7)); \
    SHA512_ROUND(a, b, c, d, e, f, g, h, STAGED(8)); \
    SHA512_ROUND(h, a, b, c, d, e, f, g, STAGED(9)); \
    SCHED_STEP(1); \
    SHA512_ROUND(g, h, a, b, c, d, e, f, STAGED(10)); \
    SHA512_ROUND(f, g, h, a, b, c, d, e, STAGED(11)); \
    SHA512_ROUND(e, f, g, h, a, b, c, d, STAGED(12)); \
    SHA512_ROUND(d, e, f, g, h, a, b, c, STAGED(13)); \
    SHA512_ROUND(c, d, e, f, g, h, a, b, STAGED(14)); \
    SCHED_STEP(2); \
    SHA512_ROUND(b, c, d, e, f, g, h, a, STAGED(15)); \
    SHA512_ROUND(a, b, c, d, e, f, g, h, STAGED(16)); \
    SHA512_ROUND(h, a, b, c, d, e, f, g, STAGED(17)); \
    SHA512_ROUND(g, h, a, b, c, d, e, f, STAGED(18)); \
    SHA512_ROUND(f, g, h, a, b, c, d, e, STAGED(19)); \
    SCHED_STEP(3); \
    SHA512_ROUND(e, f, g, h, a, b, c, d, STAGED(20)); \
    SHA512_ROUND(d, e, f, g, h, a, b, c, STAGED(21)); \
    SHA512_ROUND(c, d, e, f, g, h, a, b, STAGED(22)); \
    SHA512_ROUND(b, c, d, e, f, g, h, a, STAGED(23)); \
    SHA512_ROUND(a, b, c, d, e, f, g, h, STAGED(24)); \
    SCHED_STEP(4); \
    SHA512_ROUND(h, a, b, c, d, e, f, g, STAGED(25)); \
    SHA512_ROUND(g, h, a, b, c, d, e, f, STAGED(26)); \
    SHA512_ROUND(f, g, h, a, b, c, d, e, STAGED(27)); \
    SHA512_ROUND(e, f, g, h, a, b, c, d, STAGED(28)); \
    SHA512_ROUND(d, e, f, g, h, a, b, c, STAGED(29)); \
    SCHED_STEP(5); \
    SHA512_ROUND(c, d, e, f, g, h, a, b, STAGED(30)); \
    SHA512_ROUND(b, c, d, e, f, g, h, a, STAGED(31)); \
    SHA512_ROUND(a, b, c, d, e, f, g, h, STAGED(32)); \
    SHA512_ROUND(h, a, b, c, d, e, f, g, STAGED(33)); \
    SHA512_ROUND(g, h, a, b, c, d, e, f, STAGED(34)); \
    SCHED_STEP(6); \
    SHA512_ROUND(f, g, h, a, b, c, d, e, STAGED(35)); \
    SHA512_ROUND(e, f, g, h, a, b, c, d, STAGED(36)); \
    SHA512_ROUND(d, e, f, g, h, a, b, c, STAGED(37)); \
    SHA512_ROUND(c, d, e, f, g, h, a, b, STAGED(38)); \
    SHA512_ROUND(b, c, d, e, f, g, h, a, STAGED(39)); \
    SCHED_STEP(7);

// The rounds of a pair run as a short loop (forty rounds per pass) so that
// the loop body stays in the decoded-instruction cache; the schedule of the
// following pair (or of the spare block past the end) is worked in between.
extern "C" TSRN_SHA_TARGET void sha512_blocks_avx2(SHA512_CTX *ctx, const void *in, size_t num)
{
    if (num == 0)
        return;
    const unsigned char *p = static_cast<const unsigned char *>(in);
    alignas(64) uint64_t WK[2][160];
    alignas(32) unsigned char spare[128] = {0};
    const uint64_t *K = sha512_block_table;
    __m256i V[8];
    uint64_t *cur = WK[0], *nxt = WK[1];

    // Schedule of the first pair, up front.
    load_x2(V, p, num >= 2 ? p + 128 : spare, K, cur);
    {
        uint64_t *wr = cur + 32;
        const uint64_t *kp = K + 32;
        // Fully unrolled, so that V stays in registers.
#pragma GCC unroll 4
        for (int it = 0; it < 4; it++) {
#pragma GCC unroll 8
            for (int j = 0; j < 8; j++)
                SCHED_STEP(j);
            wr += 32;
            kp += 32;
        }
    }

    uint64_t a = ctx->h[0], b = ctx->h[1], c = ctx->h[2], d = ctx->h[3];
    uint64_t e = ctx->h[4], f = ctx->h[5], g = ctx->h[6], h = ctx->h[7];
    for (;;) {
        load_x2(V, num >= 3 ? p + 256 : spare, num >= 4 ? p + 384 : spare, K, nxt);
        const uint64_t *rd = cur;
        uint64_t *wr = nxt + 32;
        const uint64_t *kp = K + 32;
        // Keep the constants where they are instead of copies on the stack.
        __asm__("" : "+r"(kp));
        bool last = false;
#pragma GCC unroll 1
        for (int it = 0; it < 4; it++) {
            ROUNDS40_SCHED8();
            rd += 80;
            wr += 32;
            kp += 32;
            if (it & 1) {
                a = ctx->h[0] += a;
                b = ctx->h[1] += b;
                c = ctx->h[2] += c;
                d = ctx->h[3] += d;
                e = ctx->h[4] += e;
                f = ctx->h[5] += f;
                g = ctx->h[6] += g;
                h = ctx->h[7] += h;
                if (it == 1) {
                    if (num == 1) {
                        last = true;
                        break;
                    }
                    rd = cur + 2; // the second block's halves
                }
            }
        }
        if (last || num == 2)
            break;
        uint64_t *t = cur;
        cur = nxt;
        nxt = t;
        p += 256;
        num -= 2;
    }
    _mm256_zeroupper();
}

#undef ROUNDS40_SCHED8
#undef STAGED
#undef SCHED_STEP

#undef TSRN_SHA_TARGET
