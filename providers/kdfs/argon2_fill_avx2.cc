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

TARGET inline void half_round(__m256i &a, __m256i &b, __m256i &c, __m256i &d)
{
    a = bla_mka(a, b);
    d = rotr32(_mm256_xor_si256(d, a));
    c = bla_mka(c, d);
    b = rotr24(_mm256_xor_si256(b, c));
    a = bla_mka(a, b);
    d = rotr16(_mm256_xor_si256(d, a));
    c = bla_mka(c, d);
    b = rotr63(_mm256_xor_si256(b, c));
}

TARGET inline void round(__m256i &a, __m256i &b, __m256i &c, __m256i &d)
{
    half_round(a, b, c, d);
    b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(0, 3, 2, 1));
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(2, 1, 0, 3));
    half_round(a, b, c, d);
    b = _mm256_permute4x64_epi64(b, _MM_SHUFFLE(2, 1, 0, 3));
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 3, 2));
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(0, 3, 2, 1));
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
    __m256i r[32], t[32];
    for (int k = 0; k < 32; k++) {
        r[k] = _mm256_xor_si256(_mm256_load_si256(reinterpret_cast<const __m256i *>(prev->v) + k),
                                _mm256_load_si256(reinterpret_cast<const __m256i *>(ref->v) + k));
        t[k] = with_xor ? _mm256_xor_si256(
                              r[k], _mm256_load_si256(reinterpret_cast<const __m256i *>(next->v) + k))
                        : r[k];
    }
    for (int row = 0; row < 8; row++)
        round(r[4 * row], r[4 * row + 1], r[4 * row + 2], r[4 * row + 3]);
    alignas(64) uint64_t w[kArgon2BlockWords];
    for (int k = 0; k < 32; k++)
        _mm256_store_si256(reinterpret_cast<__m256i *>(w) + k, r[k]);
    for (int col = 0; col < 8; col++) {
        uint64_t *b = w + 2 * col;
        __m256i a = load2(b, b + 16), bb = load2(b + 32, b + 48), c = load2(b + 64, b + 80),
                d = load2(b + 96, b + 112);
        round(a, bb, c, d);
        store2(b, b + 16, a);
        store2(b + 32, b + 48, bb);
        store2(b + 64, b + 80, c);
        store2(b + 96, b + 112, d);
    }
    for (int k = 0; k < 32; k++)
        _mm256_store_si256(
            reinterpret_cast<__m256i *>(next->v) + k,
            _mm256_xor_si256(t[k], _mm256_load_si256(reinterpret_cast<const __m256i *>(w) + k)));
}
