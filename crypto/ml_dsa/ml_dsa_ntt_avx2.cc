// AVX2 transform, inverse transform and pointwise product for ML-DSA: eight
// coefficients per register, Montgomery products on the even and odd lanes
// as 64-bit products. The layers of length 8 and more pair whole registers;
// the last three (4, 2, 1) work on two registers (16 coefficients) whose
// lanes are regrouped so that every butterfly partner sits in the same lane
// of the other register, and are put back in standard order afterwards.
// Results equal the portable routines exactly (all values stay in [0, q)).
#include <immintrin.h>

#include "ml_dsa_local.h"

namespace tsrn_ml_dsa {

namespace {

#define AVX2 __attribute__((target("avx2")))

// Root vectors of the last three forward layers (and first three inverse
// layers), laid out for the lane groupings below; one row per 16 coefficients.
struct TailRoots {
    uint32_t len4[16][8];
    uint32_t len2[16][8];
    uint32_t len1[16][8];
};

// Forward: group g of the layer with `groups` groups uses zetas[groups + g];
// inverse: q - zetas[2 * groups - 1 - g].
uint32_t root(bool inverse, size_t groups, size_t g)
{
    return inverse ? Q - zetas[2 * groups - 1 - g] : zetas[groups + g];
}

TailRoots make_tail(bool inverse)
{
    TailRoots t{};
    for (size_t i = 0; i < 16; i++) {
        for (size_t k = 0; k < 4; k++) {
            t.len4[i][k] = root(inverse, 32, 2 * i);
            t.len4[i][4 + k] = root(inverse, 32, 2 * i + 1);
        }
        static const size_t g2[8] = {0, 0, 2, 2, 1, 1, 3, 3};
        static const size_t g1[8] = {0, 4, 1, 5, 2, 6, 3, 7};
        for (size_t k = 0; k < 8; k++) {
            t.len2[i][k] = root(inverse, 64, 4 * i + g2[k]);
            t.len1[i][k] = root(inverse, 128, 8 * i + g1[k]);
        }
    }
    return t;
}

const TailRoots &fwd_tail()
{
    static const TailRoots t = make_tail(false);
    return t;
}

const TailRoots &inv_tail()
{
    static const TailRoots t = make_tail(true);
    return t;
}

AVX2 inline __m256i load(const uint32_t *p) { return _mm256_loadu_si256((const __m256i *)p); }
AVX2 inline void store(uint32_t *p, __m256i v) { _mm256_storeu_si256((__m256i *)p, v); }

AVX2 inline __m256i reduce_v(__m256i r)
{
    return _mm256_min_epu32(r, _mm256_sub_epi32(r, _mm256_set1_epi32((int)Q)));
}

AVX2 inline __m256i mont_mul_v(__m256i a, __m256i b)
{
    const __m256i q = _mm256_set1_epi32((int)Q);
    const __m256i qinv = _mm256_set1_epi32((int)QINV_NEG);
    __m256i pe = _mm256_mul_epu32(a, b);
    __m256i po = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
    const __m256i me = _mm256_mul_epu32(_mm256_mul_epu32(pe, qinv), q);
    const __m256i mo = _mm256_mul_epu32(_mm256_mul_epu32(po, qinv), q);
    pe = _mm256_add_epi64(pe, me);
    po = _mm256_add_epi64(po, mo);
    return reduce_v(_mm256_blend_epi32(_mm256_srli_epi64(pe, 32), po, 0xAA));
}

AVX2 inline __m256i add_v(__m256i a, __m256i b) { return reduce_v(_mm256_add_epi32(a, b)); }

AVX2 inline __m256i sub_v(__m256i a, __m256i b)
{
    return reduce_v(_mm256_add_epi32(_mm256_sub_epi32(a, b), _mm256_set1_epi32((int)Q)));
}

AVX2 inline void fwd_bfly(__m256i &a, __m256i &b, __m256i z)
{
    const __m256i t = mont_mul_v(z, b);
    b = sub_v(a, t);
    a = add_v(a, t);
}

AVX2 inline void inv_bfly(__m256i &a, __m256i &b, __m256i z)
{
    const __m256i d = _mm256_add_epi32(_mm256_sub_epi32(a, b), _mm256_set1_epi32((int)Q));
    a = add_v(a, b);
    b = mont_mul_v(z, d);
}

// Regroupings of two registers V0, V1 (coefficients 0..7 and 8..15 of a
// 16-coefficient chunk) into butterfly operands a, b, and back.
AVX2 inline void split4(__m256i v0, __m256i v1, __m256i &a, __m256i &b)
{
    a = _mm256_permute2x128_si256(v0, v1, 0x20);
    b = _mm256_permute2x128_si256(v0, v1, 0x31);
}
AVX2 inline void split2(__m256i v0, __m256i v1, __m256i &a, __m256i &b)
{
    a = _mm256_unpacklo_epi64(v0, v1);
    b = _mm256_unpackhi_epi64(v0, v1);
}
AVX2 inline void split1(__m256i v0, __m256i v1, __m256i &a, __m256i &b)
{
    a = _mm256_blend_epi32(v0, _mm256_slli_epi64(v1, 32), 0xAA);
    b = _mm256_blend_epi32(_mm256_srli_epi64(v0, 32), v1, 0xAA);
}

AVX2 void ntt_avx2_impl(Poly *p)
{
    uint32_t *w = p->c;
    for (size_t len = 128, groups = 1; len >= 8; len >>= 1, groups <<= 1) {
        for (size_t g = 0; g < groups; g++) {
            const __m256i z = _mm256_set1_epi32((int)zetas[groups + g]);
            const size_t start = 2 * len * g;
            for (size_t j = start; j < start + len; j += 8) {
                __m256i a = load(w + j), b = load(w + j + len);
                fwd_bfly(a, b, z);
                store(w + j, a);
                store(w + j + len, b);
            }
        }
    }
    const TailRoots &t = fwd_tail();
    for (size_t i = 0; i < 16; i++) {
        __m256i v0 = load(w + 16 * i), v1 = load(w + 16 * i + 8), a, b;
        split4(v0, v1, a, b);
        fwd_bfly(a, b, load(t.len4[i]));
        split4(a, b, v0, v1);
        split2(v0, v1, a, b);
        fwd_bfly(a, b, load(t.len2[i]));
        split2(a, b, v0, v1);
        split1(v0, v1, a, b);
        fwd_bfly(a, b, load(t.len1[i]));
        split1(a, b, v0, v1);
        store(w + 16 * i, v0);
        store(w + 16 * i + 8, v1);
    }
}

AVX2 void ntt_inverse_avx2_impl(Poly *p)
{
    uint32_t *w = p->c;
    const TailRoots &t = inv_tail();
    for (size_t i = 0; i < 16; i++) {
        __m256i v0 = load(w + 16 * i), v1 = load(w + 16 * i + 8), a, b;
        split1(v0, v1, a, b);
        inv_bfly(a, b, load(t.len1[i]));
        split1(a, b, v0, v1);
        split2(v0, v1, a, b);
        inv_bfly(a, b, load(t.len2[i]));
        split2(a, b, v0, v1);
        split4(v0, v1, a, b);
        inv_bfly(a, b, load(t.len4[i]));
        split4(a, b, v0, v1);
        store(w + 16 * i, v0);
        store(w + 16 * i + 8, v1);
    }
    for (size_t len = 8, groups = 16; len < N; len <<= 1, groups >>= 1) {
        for (size_t g = 0; g < groups; g++) {
            const __m256i z = _mm256_set1_epi32((int)(Q - zetas[2 * groups - 1 - g]));
            const size_t start = 2 * len * g;
            for (size_t j = start; j < start + len; j += 8) {
                __m256i a = load(w + j), b = load(w + j + len);
                inv_bfly(a, b, z);
                store(w + j, a);
                store(w + j + len, b);
            }
        }
    }
    const __m256i f = _mm256_set1_epi32((int)INV_FACTOR);
    for (size_t j = 0; j < N; j += 8)
        store(w + j, mont_mul_v(load(w + j), f));
}

AVX2 void mul_avx2_impl(const Poly *a, const Poly *b, Poly *out)
{
    for (size_t j = 0; j < N; j += 8)
        store(out->c + j, mont_mul_v(load(a->c + j), load(b->c + j)));
}

// Compaction indices: for each 8-bit mask of accepted lanes, the accepted
// lane numbers first, in order.
struct CompactTable {
    uint8_t idx[256][8];
};

constexpr CompactTable make_compact()
{
    CompactTable t{};
    for (unsigned m = 0; m < 256; m++) {
        unsigned n = 0;
        for (unsigned b = 0; b < 8; b++)
            if (m & (1u << b))
                t.idx[m][n++] = (uint8_t)b;
    }
    return t;
}

constexpr CompactTable kCompact = make_compact();

} // namespace

// Eight 3-byte candidates (24 bytes) per step while eight more slots are
// free, then the portable loop for the rest of the block.
AVX2 size_t rej_ntt_block_avx2(Poly *p, size_t done, const uint8_t *buf)
{
    const __m256i spread = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i bytes = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, //
                                           0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i low23 = _mm256_set1_epi32(0x7FFFFF);
    const __m256i q = _mm256_set1_epi32((int)Q);
    size_t pos = 0;
    for (; pos + 24 <= SHAKE128_RATE && done + 8 <= N; pos += 24) {
        const __m128i lo = _mm_loadu_si128((const __m128i *)(buf + pos));
        const __m128i hi = _mm_loadl_epi64((const __m128i *)(buf + pos + 16));
        // Dwords 0..3 = bytes 0..15 in the low half, dwords 3..6 = bytes 12..27
        // in the high half: each half then holds four whole candidates.
        __m256i v = _mm256_permutevar8x32_epi32(_mm256_set_m128i(hi, lo), spread);
        v = _mm256_and_si256(_mm256_shuffle_epi8(v, bytes), low23);
        const unsigned mask = (unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(q, v)));
        const __m256i order = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)kCompact.idx[mask]));
        _mm256_storeu_si256((__m256i *)(p->c + done), _mm256_permutevar8x32_epi32(v, order));
        done += (size_t)__builtin_popcount(mask);
    }
    return rej_ntt_scalar(p, done, buf, pos);
}

#undef AVX2

const NttImpl ntt_avx2 = {"avx2", ntt_avx2_impl, ntt_inverse_avx2_impl, mul_avx2_impl};

} // namespace tsrn_ml_dsa
