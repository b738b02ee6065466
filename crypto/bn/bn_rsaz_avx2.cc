// 1024-bit Montgomery arithmetic on AVX2 over 36 limbs of 29 bits
// (radix 2^1044), a constant-time 32-entry power table, and the fixed
// window-5 exponentiation built on them. Used on processors with AVX2 that
// lack MULX/ADX; the others take the word-serial Montgomery path.
#include <immintrin.h>
#include <stdint.h>
#include <string.h>

#include "bn_local.h"
#include "internal/cpucap.h"
#include <tessarn/crypto.h>

#define TSRN_AVX2 __attribute__((target("avx2")))

extern "C" {

const BN_ULONG rsaz1024_one[40] = {1};
const BN_ULONG rsaz1024_two80[40] = {0, 0, 0x400000};

int rsaz1024_avx2_eligible(void)
{
    const unsigned int w = tsrn_cpucap()[2];
    const unsigned int bmi2_adx = (1u << 8) | (1u << 19);
    return (w & (1u << 5)) != 0 && (w & bmi2_adx) != bmi2_adx;
}

}  // extern "C"

namespace {

constexpr int kVecs = 10; /* 40 words in 4-lane vectors */
constexpr uint64_t kMask29 = 0x1fffffff;

/* a 320-byte buffer at p crosses a 4096-byte page boundary */
inline bool crosses_page(const void *p)
{
    return ((uintptr_t)p & 4095) + 320 >= 4096;
}

TSRN_AVX2 inline void load40(__m256i v[kVecs], const BN_ULONG *p)
{
    for (int i = 0; i < kVecs; i++)
        v[i] = _mm256_loadu_si256((const __m256i *)(p + 4 * i));
}

/* every limb keeps its low 29 bits and passes the rest one limb up; the
 * carry out of the top lane is dropped (always zero by the value bound) */
TSRN_AVX2 inline void carry_pass(__m256i v[kVecs])
{
    const __m256i mask = _mm256_set1_epi64x((long long)kMask29);
    __m256i c[kVecs];
    #pragma GCC unroll 10
    for (int i = 0; i < kVecs; i++) {
        c[i] = _mm256_srli_epi64(v[i], 29);
        v[i] = _mm256_and_si256(v[i], mask);
    }
    #pragma GCC unroll 10
    for (int i = 0; i < kVecs; i++) {
        __m256i up = _mm256_permute4x64_epi64(c[i], 0x93);
        __m256i prev = i == 0 ? _mm256_setzero_si256() : _mm256_permute4x64_epi64(c[i - 1], 0xFF);
        v[i] = _mm256_add_epi64(v[i], _mm256_blend_epi32(up, prev, 0x03));
    }
}

/* lane `lane` (a constant) of v */
template <int lane> TSRN_AVX2 inline uint64_t lane_of(__m256i v)
{
    if constexpr (lane < 2)
        return (uint64_t)_mm_extract_epi64(_mm256_castsi256_si128(v), lane);
    else
        return (uint64_t)_mm_extract_epi64(_mm256_extracti128_si256(v, 1), lane - 2);
}

/* in moved up by D lanes across the 40-lane number (zeros below) */
template <int D> TSRN_AVX2 inline void shift_up(__m256i out[kVecs], const __m256i in[kVecs])
{
    constexpr int rot = D == 1 ? 0x93 : D == 2 ? 0x4E : 0x39;
    constexpr int low = D == 1 ? 0x03 : D == 2 ? 0x0F : 0x3F;
    __m256i prev = _mm256_setzero_si256();
#pragma GCC unroll 10
    for (int j = 0; j < kVecs; j++) {
        __m256i r = _mm256_permute4x64_epi64(in[j], rot);
        out[j] = _mm256_blend_epi32(r, prev, low);
        prev = r;
    }
}

/* One digit of the Montgomery loop, at lane D of the lowest accumulator
 * vector: the products with b_i and the reduction digit are added at an
 * offset of D lanes (the pre-shifted copies), so the accumulator moves only
 * once per four digits, by a whole vector. The carry out of lane D is kept
 * in the scalar c for lane D + 1. */
template <int D>
TSRN_AVX2 inline void digit(__m256i acc[kVecs], const __m256i A[kVecs], const __m256i M[kVecs],
                            BN_ULONG bi, uint32_t k, BN_ULONG m0, uint64_t &c)
{
    const __m256i bv = _mm256_set1_epi64x((long long)(uint32_t)bi);
    #pragma GCC unroll 10
    for (int j = 0; j < kVecs; j++)
        acc[j] = _mm256_add_epi64(acc[j], _mm256_mul_epu32(A[j], bv));
    uint64_t t = lane_of<D>(acc[0]) + c;
    const uint32_t q = ((uint32_t)t * k) & (uint32_t)kMask29;
    const __m256i qv = _mm256_set1_epi64x(q);
    #pragma GCC unroll 10
    for (int j = 0; j < kVecs; j++)
        acc[j] = _mm256_add_epi64(acc[j], _mm256_mul_epu32(M[j], qv));
    t += (uint64_t)q * m0;
    c = t >> 29;
}

/* ret = a * b * 2^-1044 mod m (up to a multiple of m); limbs of a and b
 * below 2^32, of m below 2^29. ret may alias a or b. */
TSRN_AVX2 void mont_mul(BN_ULONG *ret, const BN_ULONG *a, const BN_ULONG *b, const BN_ULONG *m,
                        BN_ULONG k0)
{
    alignas(32) BN_ULONG mcopy[40];
    if (crosses_page(a)) {
        const BN_ULONG *t = a;
        a = b;
        b = t;
    }
    if (crosses_page(m)) {
        memcpy(mcopy, m, sizeof(mcopy));
        m = mcopy;
    }
    BN_ULONG bw[36];
    memcpy(bw, b, sizeof(bw));
    __m256i A[4][kVecs], M[4][kVecs], acc[kVecs];
    load40(A[0], a);
    load40(M[0], m);
    shift_up<1>(A[1], A[0]);
    shift_up<2>(A[2], A[0]);
    shift_up<3>(A[3], A[0]);
    shift_up<1>(M[1], M[0]);
    shift_up<2>(M[2], M[0]);
    shift_up<3>(M[3], M[0]);
    for (int i = 0; i < kVecs; i++)
        acc[i] = _mm256_setzero_si256();
    const uint32_t k = (uint32_t)k0;
    const BN_ULONG m0 = m[0];
    uint64_t c = 0;
    /* products of limbs below 2^32 (2^30 from this routine) are below 2^60;
     * one carry pass every four digits keeps each lane below 2^64 */
#pragma GCC unroll 9
    for (int blk = 0; blk < 9; blk++) {
        digit<0>(acc, A[0], M[0], bw[4 * blk], k, m0, c);
        digit<1>(acc, A[1], M[1], bw[4 * blk + 1], k, m0, c);
        digit<2>(acc, A[2], M[2], bw[4 * blk + 2], k, m0, c);
        digit<3>(acc, A[3], M[3], bw[4 * blk + 3], k, m0, c);
        /* the four reduced lanes leave; the carry enters the new lane 0 */
        #pragma GCC unroll 10
        for (int j = 0; j < kVecs - 1; j++)
            acc[j] = acc[j + 1];
        acc[kVecs - 1] = _mm256_setzero_si256();
        acc[0] = _mm256_add_epi64(acc[0], _mm256_set_epi64x(0, 0, 0, (long long)c));
        c = 0;
        carry_pass(acc);
    }
    carry_pass(acc);
    for (int i = 0; i < kVecs; i++)
        _mm256_storeu_si256((__m256i *)(ret + 4 * i), acc[i]);
    TESSARN_wipe(mcopy, sizeof(mcopy));
    TESSARN_wipe(bw, sizeof(bw));
}

}  // namespace

extern "C" {

TSRN_AVX2 void rsaz1024_mont_mul(BN_ULONG *ret, const BN_ULONG *a, const BN_ULONG *b,
                                 const BN_ULONG *m, BN_ULONG k0)
{
    mont_mul(ret, a, b, m, k0);
}

TSRN_AVX2 void rsaz1024_mont_sqr_times(BN_ULONG *ret, const BN_ULONG *a, const BN_ULONG *m,
                                       BN_ULONG k0, int times)
{
    mont_mul(ret, a, a, m, k0);
    for (int i = 1; i < times; i++)
        mont_mul(ret, ret, ret, m, k0);
}

void rsaz1024_norm_to_red(BN_ULONG red[40], const BN_ULONG norm[16])
{
    for (int i = 0; i < 36; i++) {
        const int bit = 29 * i, w = bit / 64, off = bit % 64;
        BN_ULONG v = norm[w] >> off;
        if (off > 64 - 29 && w + 1 < 16)
            v |= norm[w + 1] << (64 - off);
        red[i] = v & kMask29;
    }
    red[36] = red[37] = red[38] = red[39] = 0;
}

void rsaz1024_red_to_norm(BN_ULONG norm[16], const BN_ULONG red[40])
{
    /* exact 29-bit limbs first, then pack them */
    BN_ULONG limbs[36];
    BN_ULONG carry = 0;
    for (int i = 0; i < 36; i++) {
        BN_ULONG v = red[i] + carry;
        limbs[i] = v & kMask29;
        carry = v >> 29;
    }
    for (int w = 0; w < 16; w++)
        norm[w] = 0;
    for (int i = 0; i < 36; i++) {
        const int bit = 29 * i, w = bit / 64, off = bit % 64;
        norm[w] |= limbs[i] << off;
        if (off > 64 - 29 && w + 1 < 16)
            norm[w + 1] |= limbs[i] >> (64 - off);
    }
    TESSARN_wipe(limbs, sizeof(limbs));
}

void rsaz1024_scatter(void *table, const BN_ULONG *value, int power)
{
    uint32_t *t = (uint32_t *)table;
    for (int k = 0; k < 9; k++)
        for (int j = 0; j < 4; j++)
            t[128 * k + 4 * power + j] = (uint32_t)value[4 * k + j];
}

TSRN_AVX2 void rsaz1024_gather(BN_ULONG *value, const void *table, int power)
{
    const unsigned char *t = (const unsigned char *)table;
    const __m256i want = _mm256_set1_epi32(power);
    const __m256i step = _mm256_set1_epi32(2);
    for (int k = 0; k < 9; k++) {
        __m256i idx = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
        __m256i acc = _mm256_setzero_si256();
        for (int p = 0; p < 32; p += 2) {
            __m256i mask = _mm256_cmpeq_epi32(idx, want);
            __m256i row = _mm256_load_si256((const __m256i *)(t + 512 * k + 16 * p));
            acc = _mm256_or_si256(acc, _mm256_and_si256(row, mask));
            idx = _mm256_add_epi32(idx, step);
        }
        __m128i limbs = _mm_or_si128(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        _mm256_storeu_si256((__m256i *)(value + 4 * k), _mm256_cvtepu32_epi64(limbs));
    }
    value[36] = value[37] = value[38] = value[39] = 0;
}

namespace {

/* the 5 bits of the exponent starting at bit n (n a public position) */
inline unsigned window5(const BN_ULONG *e, int n, int words)
{
    const int w = n / 64, off = n % 64;
    BN_ULONG v = e[w] >> off;
    if (off > 59 && w + 1 < words)
        v |= e[w + 1] << (64 - off);
    return (unsigned)(v & 31);
}

}  // namespace

void bn_rsaz_1024_mod_exp_avx2(BN_ULONG result[16], const BN_ULONG base[16],
                               const BN_ULONG exponent[16], const BN_ULONG modulus[16],
                               const BN_ULONG r_squared[16], BN_ULONG k0)
{
    alignas(64) unsigned char storage[5632];
    alignas(64) BN_ULONG temp[40];
    BN_ULONG *slot = (BN_ULONG *)storage;
    BN_ULONG *m, *res, *a;
    if (((uintptr_t)slot & 4095) > 4096 - 320) {
        res = slot;
        a = slot + 40;
        m = slot + 80;
    } else {
        m = slot;
        res = slot + 40;
        a = slot + 80;
    }
    unsigned char *table = storage + 3 * 320;
    BN_ULONG *r2 = (BN_ULONG *)table;

    rsaz1024_norm_to_red(m, modulus);
    rsaz1024_norm_to_red(a, base);
    rsaz1024_norm_to_red(r2, r_squared);
    /* R^2 for 2^1024 into R^2 for 2^1044 */
    rsaz1024_mont_mul(r2, r2, r2, m, k0);
    rsaz1024_mont_mul(r2, r2, rsaz1024_two80, m, k0);
    rsaz1024_mont_mul(res, r2, rsaz1024_one, m, k0);
    rsaz1024_mont_mul(a, a, r2, m, k0);

    rsaz1024_scatter(table, res, 0);
    rsaz1024_scatter(table, a, 1);
    memcpy(temp, a, sizeof(temp));
    for (int k = 2; k < 32; k++) {
        if (k % 2 == 0) {
            rsaz1024_gather(temp, table, k / 2);
            rsaz1024_mont_sqr_times(temp, temp, m, k0, 1);
        } else {
            rsaz1024_mont_mul(temp, temp, a, m, k0);
        }
        rsaz1024_scatter(table, temp, k);
    }

    rsaz1024_gather(res, table, (int)window5(exponent, 1019, 16));
    for (int n = 1014; n >= 4; n -= 5) {
        rsaz1024_mont_sqr_times(res, res, m, k0, 5);
        rsaz1024_gather(a, table, (int)window5(exponent, n, 16));
        rsaz1024_mont_mul(res, res, a, m, k0);
    }
    rsaz1024_mont_sqr_times(res, res, m, k0, 4);
    rsaz1024_gather(a, table, (int)(exponent[0] & 15));
    rsaz1024_mont_mul(res, res, a, m, k0);

    /* out of Montgomery form: at most m, then one masked subtraction */
    rsaz1024_mont_mul(res, res, rsaz1024_one, m, k0);
    rsaz1024_red_to_norm(result, res);
    bn_reduce_once_consttime(result, 0, modulus, temp, 16);
    TESSARN_wipe(storage, sizeof(storage));
    TESSARN_wipe(temp, sizeof(temp));
}

}  // extern "C"
