// AVX2 transform kernels of ML-KEM: forward and inverse NTT and the
// NTT-domain products, sixteen 16-bit coefficients per register. Results
// equal the portable routines' exactly (every output is fully reduced):
// multiplications by table constants use Shoup's method (a precomputed
// quotient word, remainder in [0, 2q), one conditional subtraction), the
// products of two variables signed Montgomery steps that are scaled back
// by 2^32 mod q at the end.
#include <stdint.h>
#include <string.h>

#include <immintrin.h>

#include "crypto/ml_kem.h"
#include "ml_kem_local.h"

using namespace tsrn_ml_kem;

namespace {

#define AVX2 __attribute__((target("avx2")))

constexpr uint16_t shoup(uint32_t z)
{
    return (uint16_t)((z << 16) / kQ);
}

// Montgomery constants for R = 2^16.
constexpr int16_t kQInv = (int16_t)62209;  // q^-1 mod 2^16
constexpr uint32_t kR = (1u << 16) % kQ;
constexpr int16_t kR2 = (int16_t)((uint64_t)kR * kR % kQ);
static_assert((3329u * 62209u & 0xffffu) == 1, "q^-1 mod 2^16");

// Twiddles of the three layers whose butterflies lie inside one register
// pair (lengths 8, 4 and 2), laid out lane by lane for pairs of registers
// shuffled as in the kernels below; [direction][layer][pair][lane].
struct PairTables {
    uint16_t z[2][3][8][16];
    uint16_t zs[2][3][8][16];
    uint16_t gamma_r[16][16];  // products: gamma * R mod q at odd lanes
};

// Coefficient index of lane l of the low register of pair p at the layer
// with butterfly length len.
constexpr int lane_coefficient(int len, int p, int l)
{
    if (len == 8)
        return 32 * p + 16 * (l / 8) + l % 8;
    if (len == 4) {
        const int u = l / 4;
        return 32 * p + 16 * (u & 1) + 8 * (u >> 1) + l % 4;
    }
    const int u = l / 2;
    return 32 * p + 16 * (u & 1) + 4 * (u >> 1) + l % 2;
}

constexpr PairTables make_pair_tables()
{
    PairTables t{};
    const int lens[3] = {8, 4, 2};
    for (int dir = 0; dir < 2; dir++)
        for (int li = 0; li < 3; li++) {
            const int len = lens[li];
            for (int p = 0; p < 8; p++)
                for (int l = 0; l < 16; l++) {
                    const int block = lane_coefficient(len, p, l) / (2 * len);
                    const uint16_t z = dir == 0 ? kTables.fwd[128 / len + block]
                                                : kTables.inv[129 - 256 / len + block];
                    t.z[dir][li][p][l] = z;
                    t.zs[dir][li][p][l] = shoup(z);
                }
        }
    for (int v = 0; v < 16; v++)
        for (int l = 0; l < 16; l++)
            t.gamma_r[v][l] =
                (l & 1) ? (uint16_t)((uint64_t)kTables.base[8 * v + l / 2] * kR % kQ) : 0;
    return t;
}

alignas(32) constexpr PairTables kPair = make_pair_tables();

AVX2 inline __m256i load(const uint16_t *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

AVX2 inline void store(uint16_t *p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

// x in [0, 2q) to [0, q).
AVX2 inline __m256i csub(__m256i x, __m256i q)
{
    return _mm256_min_epu16(x, _mm256_sub_epi16(x, q));
}

// x * z mod q in [0, q) for any 16-bit unsigned x; zs = floor(z 2^16 / q).
AVX2 inline __m256i mulmod(__m256i x, __m256i z, __m256i zs, __m256i q)
{
    const __m256i qhat = _mm256_mulhi_epu16(x, zs);
    const __m256i r = _mm256_sub_epi16(_mm256_mullo_epi16(x, z), _mm256_mullo_epi16(qhat, q));
    return csub(r, q);
}

AVX2 inline void fwd_bf(__m256i &a, __m256i &b, __m256i z, __m256i zs, __m256i q)
{
    const __m256i t = mulmod(b, z, zs, q);
    const __m256i d = _mm256_sub_epi16(a, t);
    b = _mm256_min_epu16(d, _mm256_add_epi16(d, q));
    a = csub(_mm256_add_epi16(a, t), q);
}

AVX2 inline void inv_bf(__m256i &a, __m256i &b, __m256i z, __m256i zs, __m256i q)
{
    const __m256i d = _mm256_add_epi16(_mm256_sub_epi16(a, b), q);
    a = csub(_mm256_add_epi16(a, b), q);
    b = mulmod(d, z, zs, q);
}

// The shuffles that bring the butterfly partners of the lengths 8, 4, 2
// of two registers into two registers (lo, hi), and back.
AVX2 inline void split(int len, __m256i a, __m256i b, __m256i &lo, __m256i &hi)
{
    if (len == 8) {
        lo = _mm256_permute2x128_si256(a, b, 0x20);
        hi = _mm256_permute2x128_si256(a, b, 0x31);
    } else if (len == 4) {
        lo = _mm256_unpacklo_epi64(a, b);
        hi = _mm256_unpackhi_epi64(a, b);
    } else {
        lo = _mm256_blend_epi32(a, _mm256_slli_epi64(b, 32), 0xaa);
        hi = _mm256_blend_epi32(_mm256_srli_epi64(a, 32), b, 0xaa);
    }
}

AVX2 inline void join(int len, __m256i lo, __m256i hi, __m256i &a, __m256i &b)
{
    if (len == 8) {
        a = _mm256_permute2x128_si256(lo, hi, 0x20);
        b = _mm256_permute2x128_si256(lo, hi, 0x31);
    } else if (len == 4) {
        a = _mm256_unpacklo_epi64(lo, hi);
        b = _mm256_unpackhi_epi64(lo, hi);
    } else {
        a = _mm256_blend_epi32(lo, _mm256_slli_epi64(hi, 32), 0xaa);
        b = _mm256_blend_epi32(_mm256_srli_epi64(lo, 32), hi, 0xaa);
    }
}

AVX2 void ntt_avx2(uint16_t *p)
{
    const __m256i q = _mm256_set1_epi16((short)kQ);
    __m256i r[16];
    for (int i = 0; i < 16; i++)
        r[i] = load(p + 16 * i);
    // Lengths 128 to 16: partners are whole registers.
    for (int len = 128, k = 1; len >= 16; len >>= 1) {
        const int step = len / 16;
        for (int start = 0; start < 16; start += 2 * step, k++) {
            const __m256i z = _mm256_set1_epi16((short)kTables.fwd[k]);
            const __m256i zs = _mm256_set1_epi16((short)shoup(kTables.fwd[k]));
            for (int j = start; j < start + step; j++)
                fwd_bf(r[j], r[j + step], z, zs, q);
        }
    }
    const int lens[3] = {8, 4, 2};
    for (int li = 0; li < 3; li++)
        for (int pr = 0; pr < 8; pr++) {
            __m256i lo, hi;
            split(lens[li], r[2 * pr], r[2 * pr + 1], lo, hi);
            fwd_bf(lo, hi, load(kPair.z[0][li][pr]), load(kPair.zs[0][li][pr]), q);
            join(lens[li], lo, hi, r[2 * pr], r[2 * pr + 1]);
        }
    for (int i = 0; i < 16; i++)
        store(p + 16 * i, r[i]);
}

AVX2 void intt_avx2(uint16_t *p)
{
    const __m256i q = _mm256_set1_epi16((short)kQ);
    __m256i r[16];
    for (int i = 0; i < 16; i++)
        r[i] = load(p + 16 * i);
    const int lens[3] = {2, 4, 8};
    for (int li = 0; li < 3; li++)
        for (int pr = 0; pr < 8; pr++) {
            __m256i lo, hi;
            split(lens[li], r[2 * pr], r[2 * pr + 1], lo, hi);
            inv_bf(lo, hi, load(kPair.z[1][2 - li][pr]), load(kPair.zs[1][2 - li][pr]), q);
            join(lens[li], lo, hi, r[2 * pr], r[2 * pr + 1]);
        }
    for (int len = 16, k = 113; len <= 128; len <<= 1) {
        const int step = len / 16;
        for (int start = 0; start < 16; start += 2 * step, k++) {
            const __m256i z = _mm256_set1_epi16((short)kTables.inv[k]);
            const __m256i zs = _mm256_set1_epi16((short)shoup(kTables.inv[k]));
            for (int j = start; j < start + step; j++)
                inv_bf(r[j], r[j + step], z, zs, q);
        }
    }
    const __m256i n = _mm256_set1_epi16((short)kInvN);
    const __m256i ns = _mm256_set1_epi16((short)shoup(kInvN));
    for (int i = 0; i < 16; i++)
        store(p + 16 * i, mulmod(r[i], n, ns, q));
}

// a * b * 2^-16 mod q in (-q, q) for |a b| < q 2^15.
AVX2 inline __m256i montmul(__m256i a, __m256i b, __m256i q, __m256i qinv)
{
    const __m256i lo = _mm256_mullo_epi16(a, b);
    const __m256i hi = _mm256_mulhi_epi16(a, b);
    const __m256i t = _mm256_mullo_epi16(lo, qinv);
    return _mm256_sub_epi16(hi, _mm256_mulhi_epi16(t, q));
}

AVX2 void dot_avx2(uint16_t *out, const uint16_t *a, size_t a_stride, const uint16_t *b, int k,
                   int acc)
{
    const __m256i q = _mm256_set1_epi16((short)kQ);
    const __m256i qinv = _mm256_set1_epi16(kQInv);
    const __m256i r2 = _mm256_set1_epi16(kR2);
    for (int v = 0; v < 16; v++) {
        const __m256i g = load(kPair.gamma_r[v]);
        __m256i sum = _mm256_setzero_si256();
        for (int j = 0; j < k; j++) {
            const __m256i x = load(a + j * a_stride + 16 * v);
            const __m256i y = load(b + j * kN + 16 * v);
            const __m256i ys = _mm256_or_si256(_mm256_slli_epi32(y, 16), _mm256_srli_epi32(y, 16));
            // Even lanes a0 b0, odd lanes a1 b1; then a0 b1, a1 b0.
            const __m256i pr = montmul(x, y, q, qinv);
            const __m256i cr = montmul(x, ys, q, qinv);
            const __m256i g1 = montmul(pr, g, q, qinv);  // odd lanes: a1 b1 gamma
            const __m256i c0 = _mm256_add_epi16(pr, _mm256_srli_epi32(g1, 16));
            const __m256i c1 = _mm256_add_epi16(cr, _mm256_slli_epi32(cr, 16));
            sum = _mm256_add_epi16(sum, _mm256_blend_epi16(c0, c1, 0xaa));
        }
        __m256i c = montmul(sum, r2, q, qinv);
        c = _mm256_add_epi16(c, _mm256_and_si256(q, _mm256_srai_epi16(c, 15)));
        if (acc)
            c = csub(_mm256_add_epi16(c, load(out + 16 * v)), q);
        store(out + 16 * v, c);
    }
}

#undef AVX2

}  // namespace

extern "C" const TSRN_ML_KEM_KERNELS tsrn_ml_kem_kernels_avx2 = {"avx2", ntt_avx2, intt_avx2,
                                                                 dot_avx2};
