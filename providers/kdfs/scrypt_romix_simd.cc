// ROMix with the Salsa20/8 rounds on 128-bit vectors. Every 64-byte block is
// kept in the diagonal order (0 5 10 15 | 12 1 6 11 | 8 13 2 7 | 4 9 14 3)
// for the whole mixing, so a column round and a row round are four vector
// steps each with three lane rotations between them; the order is applied
// on entry and undone on exit.
#include <immintrin.h>

#include <cstring>

#include "scrypt_local.h"

namespace {

// Runs scrypt's ROMix with each Salsa20 block held in four SSE vectors. romix permutes the input
// into the first entry of V, fills the other entries by repeated block_mix, mixes N more times
// with entries chosen by the data, and writes the words back in standard order. Entry k of this
// table names the standard word kept at position k, so position 4 holds word 12. Both entry points
// share the one inlined body and keep their state in the caller's work buffer.
constexpr int kOrder[16] = {0, 5, 10, 15, 12, 1, 6, 11, 8, 13, 2, 7, 4, 9, 14, 3};

__attribute__((always_inline)) inline __m128i rotl(__m128i x, int n)
{
    // The two shifted halves share no bits, so XOR joins them just as OR would.
    return _mm_xor_si128(_mm_slli_epi32(x, n), _mm_srli_epi32(x, 32 - n));
}

// y = Salsa20/8(y), four vectors in diagonal order.
__attribute__((always_inline)) inline void salsa(__m128i &y0, __m128i &y1, __m128i &y2,
                                                 __m128i &y3)
{
    __m128i x0 = y0, x1 = y1, x2 = y2, x3 = y3;
    // Each pass is a column round and a row round, so four passes make the eight rounds.
    for (int i = 0; i < 4; i++) {
        x3 = _mm_xor_si128(x3, rotl(_mm_add_epi32(x0, x1), 7));
        x2 = _mm_xor_si128(x2, rotl(_mm_add_epi32(x3, x0), 9));
        x1 = _mm_xor_si128(x1, rotl(_mm_add_epi32(x2, x3), 13));
        x0 = _mm_xor_si128(x0, rotl(_mm_add_epi32(x1, x2), 18));
        // These rotations line the lanes up for the row round: x3 goes from (4 9 14 3) to (3 4 9
        // 14) and x1 from (12 1 6 11) to (1 6 11 12).
        x3 = _mm_shuffle_epi32(x3, 0x93);
        x2 = _mm_shuffle_epi32(x2, 0x4e);
        x1 = _mm_shuffle_epi32(x1, 0x39);
        x1 = _mm_xor_si128(x1, rotl(_mm_add_epi32(x0, x3), 7));
        x2 = _mm_xor_si128(x2, rotl(_mm_add_epi32(x1, x0), 9));
        x3 = _mm_xor_si128(x3, rotl(_mm_add_epi32(x2, x1), 13));
        x0 = _mm_xor_si128(x0, rotl(_mm_add_epi32(x3, x2), 18));
        // x1 and x3 swap rotation constants here, which restores the diagonal order for the next
        // pass and for the final addition.
        x1 = _mm_shuffle_epi32(x1, 0x93);
        x2 = _mm_shuffle_epi32(x2, 0x4e);
        x3 = _mm_shuffle_epi32(x3, 0x39);
    }
    y0 = _mm_add_epi32(y0, x0);
    y1 = _mm_add_epi32(y1, x1);
    y2 = _mm_add_epi32(y2, x2);
    y3 = _mm_add_epi32(y3, x3);
}

inline __m128i ld(const __m128i *p, size_t i)
{
    return _mm_loadu_si128(p + i);
}

// BlockMix of (in XOR v) into out, v optional; blocks as 4 vectors each.
template <bool Xor>
__attribute__((always_inline)) inline void block_mix(__m128i *out, const __m128i *in,
                                                     const __m128i *v, size_t r)
{
    // The chain starts from the last of the 2r blocks; for r = 8 that is vector 60. Out must not
    // overlap in or v: step 1 already writes block r, which is still to be read at step r.
    const size_t last = (2 * r - 1) * 4;
    __m128i y0 = ld(in, last), y1 = ld(in, last + 1), y2 = ld(in, last + 2),
            y3 = ld(in, last + 3);
    if (Xor) {
        y0 = _mm_xor_si128(y0, ld(v, last));
        y1 = _mm_xor_si128(y1, ld(v, last + 1));
        y2 = _mm_xor_si128(y2, ld(v, last + 2));
        y3 = _mm_xor_si128(y3, ld(v, last + 3));
    }
    for (size_t i = 0; i < 2 * r; i++) {
        const size_t o = 4 * i;
        y0 = _mm_xor_si128(y0, ld(in, o));
        y1 = _mm_xor_si128(y1, ld(in, o + 1));
        y2 = _mm_xor_si128(y2, ld(in, o + 2));
        y3 = _mm_xor_si128(y3, ld(in, o + 3));
        if (Xor) {
            y0 = _mm_xor_si128(y0, ld(v, o));
            y1 = _mm_xor_si128(y1, ld(v, o + 1));
            y2 = _mm_xor_si128(y2, ld(v, o + 2));
            y3 = _mm_xor_si128(y3, ld(v, o + 3));
        }
        salsa(y0, y1, y2, y3);
        // Even steps go to block i / 2 and odd ones to r + i / 2, so with r = 8 step 5 lands in
        // block 10.
        __m128i *dst = out + 4 * ((i & 1) * r + i / 2);
        _mm_storeu_si128(dst, y0);
        _mm_storeu_si128(dst + 1, y1);
        _mm_storeu_si128(dst + 2, y2);
        _mm_storeu_si128(dst + 3, y3);
    }
}

__attribute__((always_inline)) inline void romix(unsigned char *b, size_t r, uint64_t N,
                                                 __m128i *work)
{
    const size_t vecs = 8 * r, words = 32 * r;
    __m128i *x = work, *t = work + vecs, *v = work + 2 * vecs;
    auto *vw = reinterpret_cast<uint32_t *>(v);
    // k & ~15 finds the block and kOrder the word inside it: k = 20 reads word 16 + 12 = 28. The
    // byte copies put no alignment demand on b.
    for (size_t k = 0; k < words; k++) {
        uint32_t w;
        std::memcpy(&w, b + 4 * ((k & ~size_t{15}) + kOrder[k & 15]), 4);
        vw[k] = w;
    }
    // V[0] is the permuted input itself, and X becomes the mix of V[N - 1].
    for (uint64_t i = 1; i < N; i++)
        block_mix<false>(v + i * vecs, v + (i - 1) * vecs, nullptr, r);
    block_mix<false>(x, v + (N - 1) * vecs, nullptr, r);
    for (uint64_t i = 0; i < N; i++) {
        // Word 0 of the last block sits first in diagonal order too.
        const uint64_t j = (uint64_t)(uint32_t)_mm_cvtsi128_si32(x[vecs - 4]) & (N - 1);
        const __m128i *vj = v + j * vecs;
        for (size_t k = 0; k < vecs; k += 4)
            _mm_prefetch(reinterpret_cast<const char *>(vj + k), _MM_HINT_T0);
        block_mix<true>(t, x, vj, r);
        // Swapping the pointers makes the new result the next input without a copy, and keeps
        // block_mix from writing over what it reads.
        __m128i *s = x;
        x = t;
        t = s;
    }
    const auto *xw = reinterpret_cast<const uint32_t *>(x);
    for (size_t k = 0; k < words; k++)
        std::memcpy(b + 4 * ((k & ~size_t{15}) + kOrder[k & 15]), xw + k, 4);
}

}  // namespace

void tsrn_scrypt_romix_sse2(unsigned char *b, size_t r, uint64_t N, uint32_t *work)
{
    romix(b, r, N, reinterpret_cast<__m128i *>(work));
}

// The target attribute lets the inlined helpers be encoded as AVX instructions, still on 128-bit
// vectors. The caller must know that the CPU has AVX, as tsrn_scrypt_romix checks.
__attribute__((target("avx"))) void tsrn_scrypt_romix_avx(unsigned char *b, size_t r,
                                                          uint64_t N, uint32_t *work)
{
    romix(b, r, N, reinterpret_cast<__m128i *>(work));
}
