// Poly1305 on eight lanes in base 2^44 (limbs of 44, 44 and 42 bits) with
// the 52-bit multiply-add instructions. Lane j takes blocks j, j + 8, ...;
// every pass multiplies the lanes by r^8, the last pass lane j by r^(8-j),
// and the lanes are summed into the base-2^64 accumulator, which this
// routine always leaves in that form: it needs no power table, and short
// calls before or after it stay on the base-2^64 step.
#include "internal/target_region.h"
#include <immintrin.h>
#include <stdint.h>

#include "crypto/poly1305.h"
#include "poly1305_local.h"

using namespace tsrn_poly1305;

namespace {

constexpr uint64_t kM44 = ((uint64_t)1 << 44) - 1;
constexpr uint64_t kM42 = ((uint64_t)1 << 42) - 1;

// Below this many bytes the base-2^64 step is as fast as the set-up.
constexpr size_t kMinLen = 256;

// Base 2^64 (partially reduced) to limbs of 44, 44 and 42(+) bits.
inline void to_limbs44(const H64 &h, uint64_t l[3])
{
    l[0] = h.h0 & kM44;
    l[1] = ((h.h0 >> 44) | (h.h1 << 20)) & kM44;
    l[2] = (h.h1 >> 24) | (h.h2 << 40);
}

// Limbs (each below 2^50) to base 2^64.
inline H64 from_limbs44(uint64_t l0, uint64_t l1, uint64_t l2)
{
    u128 t = (u128)l0 + ((u128)l1 << 44);
    const uint64_t h0 = (uint64_t)t;
    t = (t >> 64) + ((u128)l2 << 24);
    return fold_top(h0, (uint64_t)t, (uint64_t)(t >> 64));
}

TSRN_TARGET_REGION_BEGIN("avx512f,avx512ifma")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

using T = __m512i;

// A value per lane in three limbs; for a multiplier also 20 times limbs 1
// and 2 (2^132 = 20 modulo 2^130 - 5).
struct L3 {
    T l0, l1, l2;
};
struct Mul {
    T r0, r1, r2, s1, s2;
};

inline T set1(uint64_t v) { return _mm512_set1_epi64((long long)v); }

inline T times20(T v) { return _mm512_add_epi64(_mm512_slli_epi64(v, 4), _mm512_slli_epi64(v, 2)); }

inline Mul multiplier(const L3 &r) { return {r.l0, r.l1, r.l2, times20(r.l1), times20(r.l2)}; }

// h * r, limbs below 2^44 + 2^18 (limb 2 below 2^42 + 2^18) for inputs
// below 2^46: every 52-bit product half lands in the limb of its weight,
// the high halves 8 bits up (2^52 = 2^44 * 2^8) and those of limb 2
// folded back (2^140 = 5 * 2^10 modulo 2^130 - 5); then one carry step per
// limb, side by side.
inline L3 mul(const L3 &h, const Mul &r)
{
    const T z = _mm512_setzero_si512();
    // Two short chains per sum instead of one of three.
    T lo0 = _mm512_madd52lo_epu64(_mm512_madd52lo_epu64(z, h.l0, r.r0), h.l1, r.s2);
    T hi0 = _mm512_madd52hi_epu64(_mm512_madd52hi_epu64(z, h.l0, r.r0), h.l1, r.s2);
    T lo1 = _mm512_madd52lo_epu64(_mm512_madd52lo_epu64(z, h.l0, r.r1), h.l1, r.r0);
    T hi1 = _mm512_madd52hi_epu64(_mm512_madd52hi_epu64(z, h.l0, r.r1), h.l1, r.r0);
    T lo2 = _mm512_madd52lo_epu64(_mm512_madd52lo_epu64(z, h.l0, r.r2), h.l1, r.r1);
    T hi2 = _mm512_madd52hi_epu64(_mm512_madd52hi_epu64(z, h.l0, r.r2), h.l1, r.r1);
    lo0 = _mm512_add_epi64(lo0, _mm512_madd52lo_epu64(z, h.l2, r.s1));
    hi0 = _mm512_add_epi64(hi0, _mm512_madd52hi_epu64(z, h.l2, r.s1));
    lo1 = _mm512_add_epi64(lo1, _mm512_madd52lo_epu64(z, h.l2, r.s2));
    hi1 = _mm512_add_epi64(hi1, _mm512_madd52hi_epu64(z, h.l2, r.s2));
    lo2 = _mm512_add_epi64(lo2, _mm512_madd52lo_epu64(z, h.l2, r.r0));
    hi2 = _mm512_add_epi64(hi2, _mm512_madd52hi_epu64(z, h.l2, r.r0));
    const T t0 = _mm512_add_epi64(lo0, _mm512_add_epi64(_mm512_slli_epi64(hi2, 12), _mm512_slli_epi64(hi2, 10)));
    const T t1 = _mm512_add_epi64(lo1, _mm512_slli_epi64(hi0, 8));
    const T t2 = _mm512_add_epi64(lo2, _mm512_slli_epi64(hi1, 8));
    const T m44 = set1(kM44), c2 = _mm512_srli_epi64(t2, 42);
    return {_mm512_add_epi64(_mm512_and_si512(t0, m44), _mm512_add_epi64(c2, _mm512_slli_epi64(c2, 2))),
            _mm512_add_epi64(_mm512_and_si512(t1, m44), _mm512_srli_epi64(t0, 44)),
            _mm512_add_epi64(_mm512_and_si512(t2, set1(kM42)), _mm512_srli_epi64(t1, 44))};
}

// Eight blocks in lane order, each with the pad bit, as limbs.
inline L3 load8(const unsigned char *in, T pad)
{
    const T a = _mm512_loadu_si512(in), b = _mm512_loadu_si512(in + 64);
    const T lo = _mm512_permutex2var_epi64(a, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), b);
    const T hi = _mm512_permutex2var_epi64(a, _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), b);
    const T m44 = set1(kM44);
    return {_mm512_and_si512(lo, m44),
            _mm512_and_si512(_mm512_or_si512(_mm512_srli_epi64(lo, 44), _mm512_slli_epi64(hi, 20)), m44),
            _mm512_or_si512(_mm512_srli_epi64(hi, 24), pad)};
}

inline L3 add(const L3 &a, const L3 &b)
{
    return {_mm512_add_epi64(a.l0, b.l0), _mm512_add_epi64(a.l1, b.l1), _mm512_add_epi64(a.l2, b.l2)};
}

inline L3 blend(__mmask8 k, const L3 &a, const L3 &b)
{
    return {_mm512_mask_blend_epi64(k, a.l0, b.l0), _mm512_mask_blend_epi64(k, a.l1, b.l1),
            _mm512_mask_blend_epi64(k, a.l2, b.l2)};
}

inline L3 permute(const L3 &a, T idx)
{
    return {_mm512_permutexvar_epi64(idx, a.l0), _mm512_permutexvar_epi64(idx, a.l1),
            _mm512_permutexvar_epi64(idx, a.l2)};
}

// nblocks (a multiple of 8, at least 8) blocks into h.
__attribute__((noinline)) H64 blocks8(const H64 &h, const R64 &r, const unsigned char *in, size_t nblocks,
                                     uint32_t padbit)
{
    uint64_t rl[3], hl[3];
    to_limbs44({r.r0, r.r1, 0}, rl);
    to_limbs44(h, hl);
    // Powers r^1..r^8 in lanes 0..7: square, then multiply by 1 or r^2 in
    // alternate lane pairs, then by 1 or r^4 in the upper half.
    const L3 one = {set1(1), _mm512_setzero_si512(), _mm512_setzero_si512()};
    const L3 p1 = {set1(rl[0]), set1(rl[1]), set1(rl[2])};
    const L3 p2 = mul(p1, multiplier(p1));
    const L3 p4 = mul(p2, multiplier(p2));
    const L3 w = blend(0xaa, p1, p2);                             // r, r^2, r, r^2, ...
    const L3 z = mul(w, multiplier(blend(0xcc, one, p2)));        // r..r^4, r..r^4
    const L3 powers = mul(z, multiplier(blend(0xf0, one, p4)));  // r..r^8
    const Mul r8 = multiplier(permute(powers, set1(7)));
    const Mul last = multiplier(permute(powers, _mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0)));

    const T pad = set1((uint64_t)padbit << 40);
    L3 acc = load8(in, pad);
    acc.l0 = _mm512_add_epi64(acc.l0, _mm512_setr_epi64((long long)hl[0], 0, 0, 0, 0, 0, 0, 0));
    acc.l1 = _mm512_add_epi64(acc.l1, _mm512_setr_epi64((long long)hl[1], 0, 0, 0, 0, 0, 0, 0));
    acc.l2 = _mm512_add_epi64(acc.l2, _mm512_setr_epi64((long long)hl[2], 0, 0, 0, 0, 0, 0, 0));
    for (size_t i = 8; i < nblocks; i += 8) {
        in += 128;
        acc = add(mul(acc, r8), load8(in, pad));
    }
    acc = mul(acc, last);
    const H64 out = from_limbs44((uint64_t)_mm512_reduce_add_epi64(acc.l0), (uint64_t)_mm512_reduce_add_epi64(acc.l1),
                                 (uint64_t)_mm512_reduce_add_epi64(acc.l2));
    _mm256_zeroupper();
    return out;
}

#pragma GCC diagnostic pop
TSRN_TARGET_REGION_END

}  // namespace

extern "C" void poly1305_blocks_avx512ifma_8lane(uint64_t *st, const unsigned char *in, size_t len,
                                                 uint32_t padbit)
{
    // An accumulator the base-2^26 routines left in limbs stays with them.
    if (vector_form(st)) {
        poly1305_blocks_avx2_4lane(st, in, len, padbit);
        return;
    }
    const size_t nblocks = len / 16;
    H64 h = load_h64(st);
    const R64 r = key_r(st);
    size_t done = 0;
    if (len >= kMinLen) {
        done = nblocks & ~(size_t)7;
        h = blocks8(h, r, in, done, padbit);
    }
    blocks64(h, r, in + 16 * done, nblocks - done, padbit);
    store_h64(st, h);
}
