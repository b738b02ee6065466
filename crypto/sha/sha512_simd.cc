// SHA-512 block function implementations for AVX, XOP and AVX2 with
// BMI1/BMI2. (An implementation with the SHA512 instructions is not built:
// this toolchain has neither intrinsics nor mnemonics for them.)
#include <immintrin.h>
#include <stdint.h>
#if defined(__GNUC__) && !defined(__clang__)
#include <x86intrin.h>
#endif

#include "crypto/md32_common.h"
#include "crypto/sha.h"
#include "sha2_rounds.h"

#pragma GCC push_options
#pragma GCC target("avx")
namespace {
inline __m128i rotr64_avx(__m128i x, int n)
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
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx,xop")
#define SHA512_VEC_NAME sha512_blocks_xop
#define SHA512_VEC_NS(x) x##_xop
#define SHA512_VEC_ROTR(x, n) _mm_roti_epi64(x, 64 - (n))
#include "sha512_vec.inc"
#undef SHA512_VEC_ROTR
#undef SHA512_VEC_NS
#undef SHA512_VEC_NAME
#pragma GCC pop_options

// ---- AVX2: two blocks per pass ----
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2")

namespace {

inline __m256i rotr64_x2(__m256i x, int n)
{
    return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n));
}

inline __m256i load_pair(const unsigned char *lo, const unsigned char *hi, int off)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(lo + off))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(hi + off)), 1);
}

// Words 2q, 2q+1 of both blocks from the pairs eight, seven, four, three
// and one before.
inline __m256i sched_x2(__m256i m16, __m256i m14, __m256i m8, __m256i m6, __m256i m2)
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

// Message schedule of a block pair, W + K of both blocks for all 80 rounds,
// produced in 40 steps of one register pair-word each (steps 0-7 load the
// message, 8-39 extend it). Entry 4q + 2k + j of the output is word 2q + j of
// block k. The schedule of the next pair runs step by step between the
// rounds of the current one, on the vector units, while the rounds use the
// integer units.
struct Sched2 {
    __m256i V[8];
    const unsigned char *p0, *p1;
    const uint64_t *K;
    uint64_t *out;

    __attribute__((always_inline)) inline void step(int q)
    {
        __m256i w;
        if (q < 8)
            w = _mm256_shuffle_epi8(load_pair(p0, p1, 16 * q),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(K + 160)));
        else
            w = sched_x2(V[q & 7], V[(q + 1) & 7], V[(q + 4) & 7], V[(q + 5) & 7], V[(q + 7) & 7]);
        V[q & 7] = w;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * q),
                            _mm256_add_epi64(w, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(K + 4 * q))));
    }
};

// The 80 rounds of one block (half 0 or 2 of the staged words), with the
// schedule steps first..first+19 of the next pair spread over them.
__attribute__((always_inline)) inline void rounds_and_sched(uint64_t *hs, const uint64_t *WK, int half,
                                                            Sched2 &next, int first)
{
    uint64_t a = hs[0], b = hs[1], c = hs[2], d = hs[3];
    uint64_t e = hs[4], f = hs[5], g = hs[6], h = hs[7];
#define WK_STAGED(i) WK[4 * ((base + (i)) >> 1) + half + ((base + (i)) & 1)]
#pragma GCC unroll 10
    for (int base = 0; base < 80; base += 8) {
        SHA512_ROUND(a, b, c, d, e, f, g, h, WK_STAGED(0));
        SHA512_ROUND(h, a, b, c, d, e, f, g, WK_STAGED(1));
        SHA512_ROUND(g, h, a, b, c, d, e, f, WK_STAGED(2));
        SHA512_ROUND(f, g, h, a, b, c, d, e, WK_STAGED(3));
        next.step(first + base / 4);
        SHA512_ROUND(e, f, g, h, a, b, c, d, WK_STAGED(4));
        SHA512_ROUND(d, e, f, g, h, a, b, c, WK_STAGED(5));
        SHA512_ROUND(c, d, e, f, g, h, a, b, WK_STAGED(6));
        SHA512_ROUND(b, c, d, e, f, g, h, a, WK_STAGED(7));
        next.step(first + base / 4 + 1);
    }
#undef WK_STAGED
    hs[0] += a;
    hs[1] += b;
    hs[2] += c;
    hs[3] += d;
    hs[4] += e;
    hs[5] += f;
    hs[6] += g;
    hs[7] += h;
}

} // namespace

extern "C" void sha512_blocks_avx2(SHA512_CTX *ctx, const void *in, size_t num)
{
    if (num == 0)
        return;
    const unsigned char *p = static_cast<const unsigned char *>(in);
    uint64_t WK[2][160];
    unsigned char spare[128] = {0};
    uint64_t hs[8];
    for (int i = 0; i < 8; i++)
        hs[i] = ctx->h[i];

    Sched2 s;
    s.p0 = p;
    s.p1 = num >= 2 ? p + 128 : spare;
    s.K = sha512_block_table;
    s.out = WK[0];
#pragma GCC unroll 40
    for (int q = 0; q < 40; q++)
        s.step(q);

    int cur = 0;
    while (true) {
        // The next pair (or the spare block past the end).
        s.p0 = num >= 3 ? p + 256 : spare;
        s.p1 = num >= 4 ? p + 384 : spare;
        s.out = WK[cur ^ 1];
        // Keep the constants where they are instead of copies on the stack.
        const uint64_t *k = sha512_block_table;
        __asm__("" : "+r"(k));
        s.K = k;
        rounds_and_sched(hs, WK[cur], 0, s, 0);
        for (int i = 0; i < 8; i++)
            ctx->h[i] = hs[i];
        if (num == 1)
            break;
        rounds_and_sched(hs, WK[cur], 2, s, 20);
        for (int i = 0; i < 8; i++)
            ctx->h[i] = hs[i];
        if (num == 2)
            break;
        p += 256;
        num -= 2;
        cur ^= 1;
    }
    _mm256_zeroupper();
}

#pragma GCC pop_options
