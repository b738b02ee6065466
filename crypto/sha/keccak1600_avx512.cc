// Keccak-f[1600] on 512-bit registers: plane y of the state (lanes x + 5y,
// x = 0..4) in register y, lanes 5 to 7 unused. Theta and chi are three-input
// logic instructions over lane permutations of a plane, rho a per-lane
// rotate, and pi a transposition of the rotated planes built from
// two-source permutes. Works on the plain state (no complemented lanes).

// GCC 12's AVX-512 intrinsics fill unused operands with deliberately
// undefined values, which its own uninitialised-use checks then report.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstddef>
#include <cstdint>

#include "keccak1600_x4_local.h"

#define TSRN_KECCAK512 __attribute__((target("avx512f")))

namespace {

// Lane x of a plane takes lane (x + k) mod 5.
constexpr int64_t kRot1[8] = {1, 2, 3, 4, 0, 5, 6, 7};
constexpr int64_t kRot2[8] = {2, 3, 4, 0, 1, 5, 6, 7};
constexpr int64_t kRot4[8] = {4, 0, 1, 2, 3, 5, 6, 7};

// Rho offsets of lane x + 5y, per plane.
constexpr int64_t kRho[5][8] = {
    {0, 1, 62, 28, 27, 0, 0, 0},
    {36, 44, 6, 55, 20, 0, 0, 0},
    {3, 10, 43, 25, 39, 0, 0, 0},
    {41, 45, 15, 21, 8, 0, 0, 0},
    {18, 2, 61, 56, 14, 0, 0, 0},
};

// Pi: new plane Y, lane X = old plane X, lane (X + k_Y) mod 5 with
// k = 0, 3, 1, 4, 2. Written as a transposition: with S_X[m] = old plane X,
// lane (m + X) mod 5, new plane Y is column k_Y of the rows S_0..S_4. Pairs of
// rows are interleaved first (the lane rotation folded into the indices),
// then each column takes four lanes from two pairs and one from plane 4.
//   P01 lo = S0[0] S1[0] S0[1] S1[1] S0[2] S1[2] S0[3] S1[3]; hi: S0[4] S1[4]
// Index j < 8 picks the first source, 8 + j the second.
constexpr int64_t kPairLo[2][8] = {
    // planes 0 and 1 (rotation 0 and 1)
    {0, 8 + 1, 1, 8 + 2, 2, 8 + 3, 3, 8 + 4},
    // planes 2 and 3 (rotation 2 and 3)
    {2, 8 + 3, 3, 8 + 4, 4, 8 + 0, 0, 8 + 1},
};
constexpr int64_t kPairHi[2][8] = {
    {4, 8 + 0, 0, 0, 0, 0, 0, 0},
    {1, 8 + 2, 0, 0, 0, 0, 0, 0},
};

struct Consts {
    alignas(64) int64_t rot1[8], rot2[8], rot4[8], rho[5][8];
    // Column m: from (pairs 01, pairs 23), lanes 0..3; then plane 4 lane
    // (m + 4) mod 5 into lane 4.
    alignas(64) int64_t col[5][8];
    alignas(64) int64_t p4[5][8];
};

constexpr Consts make_consts()
{
    Consts c{};
    for (int i = 0; i < 8; i++) {
        c.rot1[i] = kRot1[i];
        c.rot2[i] = kRot2[i];
        c.rot4[i] = kRot4[i];
        for (int y = 0; y < 5; y++)
            c.rho[y][i] = kRho[y][i];
    }
    for (int m = 0; m < 5; m++) {
        // Columns 0..3 come from the lo pair registers at lanes 2m, 2m+1;
        // column 4 from the hi pair registers at lanes 0, 1.
        const int base = m < 4 ? 2 * m : 0;
        c.col[m][0] = base;
        c.col[m][1] = base + 1;
        c.col[m][2] = 8 + base;
        c.col[m][3] = 8 + base + 1;
        for (int i = 4; i < 8; i++)
            c.col[m][i] = i;
        for (int i = 0; i < 8; i++)
            c.p4[m][i] = (m + 4) % 5;
    }
    return c;
}

constexpr Consts kC = make_consts();

TSRN_KECCAK512 __attribute__((always_inline)) inline __m512i ld(const int64_t *p) { return _mm512_loadu_si512(p); }

TSRN_KECCAK512 __attribute__((always_inline)) inline void rounds(__m512i &s0, __m512i &s1, __m512i &s2,
                                                                 __m512i &s3, __m512i &s4)
{
    // Local copies keep the planes in registers.
    __m512i a0 = s0, a1 = s1, a2 = s2, a3 = s3, a4 = s4;
    const __m512i rot1 = ld(kC.rot1), rot4 = ld(kC.rot4), rot2 = ld(kC.rot2);
    const __m512i pl01 = ld(kPairLo[0]), pl23 = ld(kPairLo[1]), ph01 = ld(kPairHi[0]), ph23 = ld(kPairHi[1]);
    const uint64_t *rc = tsrn_keccak_x4::kRoundConstants;
    for (int r = 0; r < 24; r++) {
        // Theta.
        const __m512i c = _mm512_ternarylogic_epi64(_mm512_ternarylogic_epi64(a0, a1, a2, 0x96), a3, a4, 0x96);
        const __m512i cm1 = _mm512_permutexvar_epi64(rot4, c);
        const __m512i cp1 = _mm512_rol_epi64(_mm512_permutexvar_epi64(rot1, c), 1);
        // Theta then rho.
        a0 = _mm512_rolv_epi64(_mm512_ternarylogic_epi64(a0, cm1, cp1, 0x96), ld(kC.rho[0]));
        a1 = _mm512_rolv_epi64(_mm512_ternarylogic_epi64(a1, cm1, cp1, 0x96), ld(kC.rho[1]));
        a2 = _mm512_rolv_epi64(_mm512_ternarylogic_epi64(a2, cm1, cp1, 0x96), ld(kC.rho[2]));
        a3 = _mm512_rolv_epi64(_mm512_ternarylogic_epi64(a3, cm1, cp1, 0x96), ld(kC.rho[3]));
        a4 = _mm512_rolv_epi64(_mm512_ternarylogic_epi64(a4, cm1, cp1, 0x96), ld(kC.rho[4]));
        // Pi.
        const __m512i lo01 = _mm512_permutex2var_epi64(a0, pl01, a1);
        const __m512i lo23 = _mm512_permutex2var_epi64(a2, pl23, a3);
        const __m512i hi01 = _mm512_permutex2var_epi64(a0, ph01, a1);
        const __m512i hi23 = _mm512_permutex2var_epi64(a2, ph23, a3);
        __m512i t[5];
#pragma GCC unroll 5
        for (int m = 0; m < 5; m++) {
            const __m512i pair = m < 4 ? _mm512_permutex2var_epi64(lo01, ld(kC.col[m]), lo23)
                                       : _mm512_permutex2var_epi64(hi01, ld(kC.col[m]), hi23);
            t[m] = _mm512_mask_permutexvar_epi64(pair, 0x10, ld(kC.p4[m]), a4);
        }
        // New plane Y is column k_Y, k = 0, 3, 1, 4, 2.
        a0 = t[0];
        a1 = t[3];
        a2 = t[1];
        a3 = t[4];
        a4 = t[2];
        // Chi: a ^= ~a[x+1] & a[x+2].
        a0 = _mm512_ternarylogic_epi64(a0, _mm512_permutexvar_epi64(rot1, a0), _mm512_permutexvar_epi64(rot2, a0), 0xd2);
        a1 = _mm512_ternarylogic_epi64(a1, _mm512_permutexvar_epi64(rot1, a1), _mm512_permutexvar_epi64(rot2, a1), 0xd2);
        a2 = _mm512_ternarylogic_epi64(a2, _mm512_permutexvar_epi64(rot1, a2), _mm512_permutexvar_epi64(rot2, a2), 0xd2);
        a3 = _mm512_ternarylogic_epi64(a3, _mm512_permutexvar_epi64(rot1, a3), _mm512_permutexvar_epi64(rot2, a3), 0xd2);
        a4 = _mm512_ternarylogic_epi64(a4, _mm512_permutexvar_epi64(rot1, a4), _mm512_permutexvar_epi64(rot2, a4), 0xd2);
        // Iota.
        a0 = _mm512_xor_si512(a0, _mm512_maskz_set1_epi64(1, (long long)rc[r]));
    }
    s0 = a0;
    s1 = a1;
    s2 = a2;
    s3 = a3;
    s4 = a4;
}

TSRN_KECCAK512 inline __m512i load_plane(const uint64_t *p, __mmask8 m) { return _mm512_maskz_loadu_epi64(m, p); }

TSRN_KECCAK512 inline void store_plane(uint64_t *p, __m512i v) { _mm512_mask_storeu_epi64(p, 0x1f, v); }

// Mask of the rate words of plane y.
inline __mmask8 rate_mask(size_t words, int y)
{
    const long n = (long)words - 5 * y;
    return n <= 0 ? 0 : n >= 5 ? 0x1f : (__mmask8)((1u << n) - 1);
}

} // namespace

TSRN_KECCAK512 void tsrn_keccak_x4::permute_avx512(uint64_t lanes[25])
{
    __m512i a0 = load_plane(lanes, 0x1f), a1 = load_plane(lanes + 5, 0x1f), a2 = load_plane(lanes + 10, 0x1f),
            a3 = load_plane(lanes + 15, 0x1f), a4 = load_plane(lanes + 20, 0x1f);
    rounds(a0, a1, a2, a3, a4);
    store_plane(lanes, a0);
    store_plane(lanes + 5, a1);
    store_plane(lanes + 10, a2);
    store_plane(lanes + 15, a3);
    store_plane(lanes + 20, a4);
    _mm256_zeroupper();
}

TSRN_KECCAK512 size_t tsrn_keccak_x4::absorb_avx512(uint64_t lanes[25], const unsigned char *in, size_t len, size_t rate)
{
    const size_t words = rate / 8;
    const __mmask8 m0 = rate_mask(words, 0), m1 = rate_mask(words, 1), m2 = rate_mask(words, 2),
                   m3 = rate_mask(words, 3), m4 = rate_mask(words, 4);
    __m512i a0 = load_plane(lanes, 0x1f), a1 = load_plane(lanes + 5, 0x1f), a2 = load_plane(lanes + 10, 0x1f),
            a3 = load_plane(lanes + 15, 0x1f), a4 = load_plane(lanes + 20, 0x1f);
    while (len >= rate) {
        const uint64_t *w = reinterpret_cast<const uint64_t *>(in);
        a0 = _mm512_xor_si512(a0, _mm512_maskz_loadu_epi64(m0, w));
        a1 = _mm512_xor_si512(a1, _mm512_maskz_loadu_epi64(m1, w + 5));
        a2 = _mm512_xor_si512(a2, _mm512_maskz_loadu_epi64(m2, w + 10));
        a3 = _mm512_xor_si512(a3, _mm512_maskz_loadu_epi64(m3, w + 15));
        a4 = _mm512_xor_si512(a4, _mm512_maskz_loadu_epi64(m4, w + 20));
        rounds(a0, a1, a2, a3, a4);
        in += rate;
        len -= rate;
    }
    store_plane(lanes, a0);
    store_plane(lanes + 5, a1);
    store_plane(lanes + 10, a2);
    store_plane(lanes + 15, a3);
    store_plane(lanes + 20, a4);
    _mm256_zeroupper();
    return len;
}

