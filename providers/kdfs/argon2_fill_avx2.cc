// The Argon2 compression function on 256-bit registers: a row of sixteen
// words is four registers; a column is gathered from 128-bit halves.
#include <immintrin.h>

#include "argon2_local.h"

#define TARGET __attribute__((target("avx2")))

namespace {

TARGET inline __m256i rotr32(__m256i x)
{
    return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
}

TARGET inline __m256i rotr24(__m256i x)
{
    const __m256i m = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10, 3, 4,
                                       5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10);
    return _mm256_shuffle_epi8(x, m);
}

TARGET inline __m256i rotr16(__m256i x)
{
    const __m256i m = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9, 2, 3,
                                       4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9);
    return _mm256_shuffle_epi8(x, m);
}

TARGET inline __m256i rotr63(__m256i x)
{
    return _mm256_or_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x));
}

TARGET inline __m256i bla_mka(__m256i x, __m256i y)
{
    const __m256i z = _mm256_mul_epu32(x, y);
    return _mm256_add_epi64(_mm256_add_epi64(x, y), _mm256_add_epi64(z, z));
}

// Two independent half rounds interleaved, so the multiply chains of one
// hide the latency of the other.
TARGET inline void half_round2(__m256i &a0, __m256i &b0, __m256i &c0, __m256i &d0, __m256i &a1,
                               __m256i &b1, __m256i &c1, __m256i &d1)
{
    a0 = bla_mka(a0, b0);
    a1 = bla_mka(a1, b1);
    d0 = rotr32(_mm256_xor_si256(d0, a0));
    d1 = rotr32(_mm256_xor_si256(d1, a1));
    c0 = bla_mka(c0, d0);
    c1 = bla_mka(c1, d1);
    b0 = rotr24(_mm256_xor_si256(b0, c0));
    b1 = rotr24(_mm256_xor_si256(b1, c1));
    a0 = bla_mka(a0, b0);
    a1 = bla_mka(a1, b1);
    d0 = rotr16(_mm256_xor_si256(d0, a0));
    d1 = rotr16(_mm256_xor_si256(d1, a1));
    c0 = bla_mka(c0, d0);
    c1 = bla_mka(c1, d1);
    b0 = rotr63(_mm256_xor_si256(b0, c0));
    b1 = rotr63(_mm256_xor_si256(b1, c1));
}

TARGET inline void diagonalize(__m256i &b, __m256i &c, __m256i &d)
{
    b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(0, 3, 2, 1));
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(2, 1, 0, 3));
}

TARGET inline void undiagonalize(__m256i &b, __m256i &c, __m256i &d)
{
    b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(2, 1, 0, 3));
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(0, 3, 2, 1));
}

// The permutation P on two groups of sixteen words at once.
TARGET inline void round2(__m256i *v)
{
    half_round2(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    diagonalize(v[1], v[2], v[3]);
    diagonalize(v[5], v[6], v[7]);
    half_round2(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    undiagonalize(v[1], v[2], v[3]);
    undiagonalize(v[5], v[6], v[7]);
}

TARGET inline __m256i load2(const uint64_t *lo, const uint64_t *hi)
{
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(hi),
                               reinterpret_cast<const __m128i *>(lo));
}

TARGET inline void store2(uint64_t *lo, uint64_t *hi, __m256i v)
{
    _mm256_storeu2_m128i(reinterpret_cast<__m128i *>(hi), reinterpret_cast<__m128i *>(lo), v);
}

}  // namespace

TARGET void tsrn_argon2_fill_block_avx2(const Argon2Block *prev, const Argon2Block *ref,
                                        Argon2Block *next, bool with_xor)
{
    const auto *p = reinterpret_cast<const __m256i *>(prev->v);
    const auto *r = reinterpret_cast<const __m256i *>(ref->v);
    auto *n = reinterpret_cast<__m256i *>(next->v);
    // The reference block is anywhere in memory: ask for all its lines at
    // once rather than one miss after another.
    for (int k = 0; k < 32; k += 2)
        _mm_prefetch(reinterpret_cast<const char *>(r + k), _MM_HINT_T0);
    alignas(64) uint64_t w[kArgon2BlockWords];
    auto *wv = reinterpret_cast<__m256i *>(w);
    // Rows: sixteen consecutive words are four registers; two rows at a time.
#pragma GCC unroll 4
    for (int row = 0; row < 8; row += 2) {
        __m256i v[8];
        for (int k = 0; k < 8; k++)
            v[k] = _mm256_xor_si256(_mm256_load_si256(p + 4 * row + k),
                                    _mm256_load_si256(r + 4 * row + k));
        round2(v);
        for (int k = 0; k < 8; k++)
            _mm256_store_si256(wv + 4 * row + k, v[k]);
    }
    // Columns: word pairs 2c, 2c + 1 of every row; two columns at a time.
#pragma GCC unroll 4
    for (int col = 0; col < 8; col += 2) {
        __m256i v[8];
        for (int j = 0; j < 2; j++) {
            uint64_t *b = w + 2 * (col + j);
            v[4 * j] = load2(b, b + 16);
            v[4 * j + 1] = load2(b + 32, b + 48);
            v[4 * j + 2] = load2(b + 64, b + 80);
            v[4 * j + 3] = load2(b + 96, b + 112);
        }
        round2(v);
        for (int j = 0; j < 2; j++) {
            uint64_t *b = w + 2 * (col + j);
            store2(b, b + 16, v[4 * j]);
            store2(b + 32, b + 48, v[4 * j + 1]);
            store2(b + 64, b + 80, v[4 * j + 2]);
            store2(b + 96, b + 112, v[4 * j + 3]);
        }
    }
    // next = P(R) ^ R, with R = prev ^ ref, XORed into the old block if asked.
    if (with_xor) {
        for (int k = 0; k < 32; k++)
            _mm256_store_si256(n + k, _mm256_xor_si256(
                                          _mm256_xor_si256(wv[k], _mm256_load_si256(n + k)),
                                          _mm256_xor_si256(_mm256_load_si256(p + k),
                                                           _mm256_load_si256(r + k))));
    } else {
        for (int k = 0; k < 32; k++)
            _mm256_store_si256(n + k, _mm256_xor_si256(wv[k], _mm256_xor_si256(
                                                                  _mm256_load_si256(p + k),
                                                                  _mm256_load_si256(r + k))));
    }
}
