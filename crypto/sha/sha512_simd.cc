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
    __m256i s0 = _mm256_xor_si256(_mm256_xor_si256(rotr64_x2(x, 1), rotr64_x2(x, 8)),
                                  _mm256_srli_epi64(x, 7));
    __m256i s1 = _mm256_xor_si256(_mm256_xor_si256(rotr64_x2(m2, 19), rotr64_x2(m2, 61)),
                                  _mm256_srli_epi64(m2, 6));
    return _mm256_add_epi64(_mm256_add_epi64(m16, s0),
                            _mm256_add_epi64(_mm256_alignr_epi8(m6, m8, 8), s1));
}

inline void sha512_rounds_staged(uint64_t *hs, const uint64_t *WK, int half)
{
    uint64_t a = hs[0], b = hs[1], c = hs[2], d = hs[3];
    uint64_t e = hs[4], f = hs[5], g = hs[6], h = hs[7];
#define WK_STAGED(i) WK[4 * ((base + (i)) >> 1) + half + ((base + (i)) & 1)]
#pragma GCC unroll 10
    for (int base = 0; base < 80; base += 8)
        SHA512_8ROUNDS(WK_STAGED);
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
    const unsigned char *p = static_cast<const unsigned char *>(in);
    const __m256i bswap =
        _mm256_load_si256(reinterpret_cast<const __m256i *>(sha512_block_table + 160));
    alignas(64) uint64_t WK[320];
    alignas(64) unsigned char spare[128] = {0};
    uint64_t hs[8];
    for (int i = 0; i < 8; i++)
        hs[i] = ctx->h[i];

    while (num != 0) {
        const unsigned char *second = num >= 2 ? p + 128 : spare;
        __m256i V[8];
        for (int q = 0; q < 8; q++) {
            V[q] = _mm256_shuffle_epi8(load_pair(p, second, 16 * q), bswap);
            _mm256_store_si256(reinterpret_cast<__m256i *>(WK + 4 * q),
                               _mm256_add_epi64(V[q], _mm256_load_si256(
                                                          reinterpret_cast<const __m256i *>(
                                                              sha512_block_table + 4 * q))));
        }
        // Rounds of the first block, with the schedule of both blocks for
        // eight pairs ahead computed alongside.
        uint64_t a = hs[0], b = hs[1], c = hs[2], d = hs[3];
        uint64_t e = hs[4], f = hs[5], g = hs[6], h = hs[7];
#pragma GCC unroll 40
        for (int q = 0; q < 40; q++) {
#pragma GCC unroll 2
            for (int j = 0; j < 2; j++) {
                uint64_t T1 = h + SHA512_S1(e) + SHA2_CH(e, f, g) + WK[4 * q + j];
                uint64_t T2 = SHA512_S0(a) + SHA2_MAJ(a, b, c);
                h = g;
                g = f;
                f = e;
                e = d + T1;
                d = c;
                c = b;
                b = a;
                a = T1 + T2;
            }
            const int nq = q + 8;
            if (nq < 40) {
                __m256i w = sched_x2(V[nq & 7], V[(nq + 1) & 7], V[(nq + 4) & 7],
                                     V[(nq + 5) & 7], V[(nq + 7) & 7]);
                V[nq & 7] = w;
                _mm256_store_si256(reinterpret_cast<__m256i *>(WK + 4 * nq),
                                   _mm256_add_epi64(w, _mm256_load_si256(
                                                           reinterpret_cast<const __m256i *>(
                                                               sha512_block_table + 4 * nq))));
            }
        }
        hs[0] += a;
        hs[1] += b;
        hs[2] += c;
        hs[3] += d;
        hs[4] += e;
        hs[5] += f;
        hs[6] += g;
        hs[7] += h;
        for (int i = 0; i < 8; i++)
            ctx->h[i] = hs[i];
        if (num == 1)
            break;
        sha512_rounds_staged(hs, WK, 2);
        for (int i = 0; i < 8; i++)
            ctx->h[i] = hs[i];
        p += 256;
        num -= 2;
    }
    _mm256_zeroupper();
}

#pragma GCC pop_options
