// Poly1305 vector routines in base 2^26: AVX with two lanes, AVX2 with four
// lanes and its AVX-512 stage with eight lanes. Short calls on a base-2^64
// accumulator stay on the base-2^64 step; longer ones switch the
// accumulator to limbs and fill the power table once.
#include "internal/target_region.h"
#include <immintrin.h>
#include <stdint.h>

#include <tessarn/crypto.h>

#include "crypto/poly1305.h"
#include "internal/cpucap.h"
#include "poly1305_local.h"

using namespace tsrn_poly1305;

namespace {

TSRN_TARGET_REGION_BEGIN("avx")
#define POLY_NS(x) x##_avx

struct V128 {
    using T = __m128i;
    [[maybe_unused]] static constexpr int LANES = 2;
    static T set1(uint64_t v) { return _mm_set1_epi64x((long long)v); }
    static T lane0(uint64_t v) { return _mm_set_epi64x(0, (long long)v); }
    static T add(T a, T b) { return _mm_add_epi64(a, b); }
    static T mul(T a, T b) { return _mm_mul_epu32(a, b); }
    static T and_(T a, T b) { return _mm_and_si128(a, b); }
    template <int n>
    static T srl(T a) { return _mm_srli_epi64(a, n); }
    template <int n>
    static T sll(T a) { return _mm_slli_epi64(a, n); }
    static uint64_t hsum(T a) { return (uint64_t)_mm_cvtsi128_si64(_mm_add_epi64(a, _mm_unpackhi_epi64(a, a))); }
    static T or_(T a, T b) { return _mm_or_si128(a, b); }
    // Two blocks: low and high halves, block j in lane j.
    static void load_halves(const unsigned char *in, T &lo, T &hi)
    {
        const T a = _mm_loadu_si128((const __m128i *)in), b = _mm_loadu_si128((const __m128i *)(in + 16));
        lo = _mm_unpacklo_epi64(a, b);
        hi = _mm_unpackhi_epi64(a, b);
    }
};

#include "poly1305_kernels.inc"
#undef POLY_NS
TSRN_TARGET_REGION_END

TSRN_TARGET_REGION_BEGIN("avx2")
#define POLY_NS(x) x##_avx2

struct V256 {
    using T = __m256i;
    [[maybe_unused]] static constexpr int LANES = 4;
    static T set1(uint64_t v) { return _mm256_set1_epi64x((long long)v); }
    static T lane0(uint64_t v) { return _mm256_setr_epi64x((long long)v, 0, 0, 0); }
    static T add(T a, T b) { return _mm256_add_epi64(a, b); }
    static T mul(T a, T b) { return _mm256_mul_epu32(a, b); }
    static T and_(T a, T b) { return _mm256_and_si256(a, b); }
    template <int n>
    static T srl(T a) { return _mm256_srli_epi64(a, n); }
    template <int n>
    static T sll(T a) { return _mm256_slli_epi64(a, n); }
    static uint64_t hsum(T a)
    {
        __m128i s = _mm_add_epi64(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
        return (uint64_t)_mm_cvtsi128_si64(_mm_add_epi64(s, _mm_unpackhi_epi64(s, s)));
    }
    static T or_(T a, T b) { return _mm256_or_si256(a, b); }
    // Four blocks: low and high halves, lanes holding blocks 0, 2, 1, 3.
    static void load_halves(const unsigned char *in, T &lo, T &hi)
    {
        const T a = _mm256_loadu_si256((const __m256i *)in), b = _mm256_loadu_si256((const __m256i *)(in + 32));
        lo = _mm256_unpacklo_epi64(a, b);
        hi = _mm256_unpackhi_epi64(a, b);
    }
    // The power of each lane for the last pass: blocks 0, 2, 1, 3 take r^4,
    // r^2, r^3, r^1 (table columns 2, 0, 3, 1).
    static T final_powers(const uint64_t *st, int row)
    {
        const __m128i v = _mm_loadu_si128((const __m128i *)power_cell(const_cast<uint64_t *>(st), row, 0));
        return _mm256_cvtepu32_epi64(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 3, 0, 2)));
    }
};

#include "poly1305_kernels.inc"
#undef POLY_NS
TSRN_TARGET_REGION_END

TSRN_TARGET_REGION_BEGIN("avx2,avx512f")
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define POLY_NS(x) x##_avx512

struct V512 {
    using T = __m512i;
    [[maybe_unused]] static constexpr int LANES = 8;
    static T set1(uint64_t v) { return _mm512_set1_epi64((long long)v); }
    static T lane0(uint64_t v) { return _mm512_maskz_set1_epi64(1, (long long)v); }
    static T add(T a, T b) { return _mm512_add_epi64(a, b); }
    static T mul(T a, T b) { return _mm512_mul_epu32(a, b); }
    static T and_(T a, T b) { return _mm512_and_si512(a, b); }
    template <int n>
    static T srl(T a) { return _mm512_srli_epi64(a, n); }
    template <int n>
    static T sll(T a) { return _mm512_slli_epi64(a, n); }
    static uint64_t hsum(T a) { return (uint64_t)_mm512_reduce_add_epi64(a); }
    static T or_(T a, T b) { return _mm512_or_si512(a, b); }
    // Eight blocks: low and high halves, lanes holding blocks 0, 4, 1, 5,
    // 2, 6, 3, 7.
    static void load_halves(const unsigned char *in, T &lo, T &hi)
    {
        const T a = _mm512_loadu_si512(in), b = _mm512_loadu_si512(in + 64);
        lo = _mm512_unpacklo_epi64(a, b);
        hi = _mm512_unpackhi_epi64(a, b);
    }
};

#include "poly1305_kernels.inc"
TSRN_TARGET_REGION_END

// The AVX2 copy of the arithmetic is needed inside the AVX-512 stage too.
TSRN_TARGET_REGION_BEGIN("avx2,avx512f")
#undef POLY_NS
#define POLY_NS(x) x##_avx512y
#include "poly1305_kernels.inc"
#undef POLY_NS
#pragma GCC diagnostic pop
TSRN_TARGET_REGION_END

// The address of the power vectors, opaque to the optimiser inside a loop:
// the multiplies then read them as memory operands instead of holding them
// in registers that the accumulators need.
template <class T>
[[gnu::always_inline]] inline T *opaque(T *p)
{
    __asm__("" : "+r"(p));
    return p;
}

// Runs len bytes (a multiple of 16) through the base-2^64 step.
inline void peel64(H64 &h, const R64 &r, const unsigned char *in, size_t len, uint32_t padbit)
{
    if (len)
        blocks64_call(h, r, in, len / 16, padbit);
}

// Common entry of the vector routines: the representation switch and the
// scalar peel. Returns false when nothing is left for the vector loop;
// otherwise acc holds the limbs and in/len the whole passes left.
template <size_t Pass>
bool enter(uint64_t *st, const unsigned char *&in, size_t &len, uint32_t padbit, uint32_t acc[5])
{
    const R64 r = key_r(st);
    if (!vector_form(st)) {
        if (len < 128) {
            H64 h = load_h64(st);
            peel64(h, r, in, len & ~(size_t)15, padbit);
            store_h64(st, h);
            return false;
        }
        len &= ~(size_t)15;
        H64 h = load_h64(st);
        const size_t peel = len % Pass;
        peel64(h, r, in, peel, padbit);
        in += peel;
        len -= peel;
        to_limbs(h, acc);
        power_table(st);
        return true;
    }
    len &= ~(size_t)15;
    if (len == 0)
        return false;
    load_limbs(st, acc);
    const size_t peel = len % Pass;
    if (peel) {
        H64 h = from_limbs(acc);
        peel64(h, r, in, peel, padbit);
        in += peel;
        len -= peel;
        if (padbit == 0) {
            store_h64(st, h);
            return false;
        }
        to_limbs(h, acc);
        if (len == 0) {
            store_limbs(st, acc);
            return false;
        }
    }
    return true;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("avx2,avx512f"))) void blocks_avx512_8lane(const uint64_t *st, const unsigned char *in,
                                                                 size_t len, uint32_t acc[5])
{
    using T8 = __m512i;
    using T4 = __m256i;
    uint32_t r4l[5], s4l[5];
    power_limbs(st, 2, r4l, s4l);

    T8 h[5], r8[5], s8[5], m[5];
    broadcast_avx512<V512>(r8, s8, r4l, s4l);
    square_avx512<V512>(r8, s8, r8, s8);
    first_avx512<V512>(h, in, acc);
    in += 128;
    len -= 128;
    for (; len >= 128; in += 128, len -= 128) {
        mul_avx512<V512>(h, opaque(r8), opaque(s8));
        load_msg_avx512<V512>(in, m);
#pragma GCC unroll 5
        for (int i = 0; i < 5; i++)
            h[i] = V512::add(h[i], m[i]);
    }
    // Eight lanes to four: lane k times r^4 plus lane k + 4, in the AVX2
    // lane order (blocks 0, 2, 1, 3).
    const T8 even = _mm512_setr_epi64(0, 4, 2, 6, 0, 0, 0, 0), odd = _mm512_setr_epi64(1, 5, 3, 7, 0, 0, 0, 0);
    T4 h4[5], o4[5], r4[5], s4[5];
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++) {
        h4[i] = _mm512_castsi512_si256(_mm512_permutexvar_epi64(even, h[i]));
        o4[i] = _mm512_castsi512_si256(_mm512_permutexvar_epi64(odd, h[i]));
    }
    broadcast_avx512y<V256>(r4, s4, r4l, s4l);
    mul_avx512y<V256>(h4, r4, s4);
    for (int i = 0; i < 5; i++)
        h4[i] = V256::add(h4[i], o4[i]);
    if (len) { // one more pass of four blocks
        mul_avx512y<V256>(h4, r4, s4);
        load_msg_avx512y<V256>(in, o4);
#pragma GCC unroll 5
        for (int i = 0; i < 5; i++)
            h4[i] = V256::add(h4[i], o4[i]);
    }
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++) {
        r4[i] = V256::final_powers(st, i ? 2 * i - 1 : 0);
        s4[i] = i ? V256::final_powers(st, 2 * i) : V256::set1(0);
    }
    mul_avx512y<V256>(h4, r4, s4);
    collapse_avx512y<V256>(h4, acc);
}
#pragma GCC diagnostic pop

__attribute__((target("avx"), noinline)) void blocks_avx(uint64_t *st, const unsigned char *in, size_t len,
                                                        uint32_t padbit)
{
    uint32_t acc[5];
    if (!enter<32>(st, in, len, padbit, acc))
        return;
    using T = __m128i;
    uint32_t rl[5], sl[5];
    T h[5], m[5], r2[5], s2[5], r4[5], s4[5];
    power_limbs(st, 0, rl, sl);
    broadcast_avx<V128>(r2, s2, rl, sl);
    power_limbs(st, 2, rl, sl);
    broadcast_avx<V128>(r4, s4, rl, sl);
    first_avx<V128>(h, in, acc);
    in += 32;
    len -= 32;
    // Two passes per step: h*r^4 + m*r^2 + m'.
    for (; len >= 64; in += 64, len -= 64) {
        T d[5];
#pragma GCC unroll 5
        for (int i = 0; i < 5; i++)
            d[i] = V128::set1(0);
        mulacc_avx<V128>(d, h, opaque(r4), opaque(s4));
        load_msg_avx<V128>(in, m);
        mulacc_avx<V128>(d, m, opaque(r2), opaque(s2));
        carry_avx<V128>(h, d);
        load_msg_avx<V128>(in + 32, m);
#pragma GCC unroll 5
        for (int i = 0; i < 5; i++)
            h[i] = V128::add(h[i], m[i]);
    }
    if (len) {
        mul_avx<V128>(h, r2, s2);
        load_msg_avx<V128>(in, m);
#pragma GCC unroll 5
        for (int i = 0; i < 5; i++)
            h[i] = V128::add(h[i], m[i]);
    }
    // Last pass: lane 0 (the earlier block) by r^2, lane 1 by r^1.
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++) {
        const int row = i ? 2 * i - 1 : 0;
        r2[i] = _mm_cvtepu32_epi64(_mm_loadl_epi64((const __m128i *)power_cell(st, row, 0)));
        s2[i] = i ? _mm_cvtepu32_epi64(_mm_loadl_epi64((const __m128i *)power_cell(st, 2 * i, 0)))
                  : V128::set1(0);
    }
    mul_avx<V128>(h, r2, s2);
    collapse_avx<V128>(h, acc);
    store_limbs(st, acc);
}

__attribute__((target("avx2"), noinline)) void blocks_avx2(uint64_t *st, const unsigned char *in, size_t len,
                                                          uint32_t padbit)
{
    uint32_t acc[5];
    if (!enter<64>(st, in, len, padbit, acc))
        return;
    if (len >= 512 && tsrn_cap_avx512f()) {
        blocks_avx512_8lane(st, in, len, acc);
        store_limbs(st, acc);
        _mm256_zeroupper();
        return;
    }
    using T = __m256i;
    uint32_t rl[5], sl[5];
    T h[5], m[5], r4[5], s4[5];
    power_limbs(st, 2, rl, sl);
    broadcast_avx2<V256>(r4, s4, rl, sl);
    first_avx2<V256>(h, in, acc);
    in += 64;
    len -= 64;
    if (len >= 256) {
        // Two passes per step: h*r^8 + m*r^4 + m', one carry.
        T r8[5], s8[5];
        square_avx2<V256>(r8, s8, r4, s4);
        for (; len >= 128; in += 128, len -= 128) {
            T d[5];
#pragma GCC unroll 5
            for (int i = 0; i < 5; i++)
                d[i] = V256::set1(0);
            mulacc_avx2<V256>(d, h, opaque(r8), opaque(s8));
            load_msg_avx2<V256>(in, m);
            mulacc_avx2<V256>(d, m, opaque(r4), opaque(s4));
            carry_avx2<V256>(h, d);
            load_msg_avx2<V256>(in + 64, m);
#pragma GCC unroll 5
            for (int i = 0; i < 5; i++)
                h[i] = V256::add(h[i], m[i]);
        }
    }
    for (; len; in += 64, len -= 64) {
        mul_avx2<V256>(h, opaque(r4), opaque(s4));
        load_msg_avx2<V256>(in, m);
#pragma GCC unroll 5
        for (int i = 0; i < 5; i++)
            h[i] = V256::add(h[i], m[i]);
    }
#pragma GCC unroll 5
    for (int i = 0; i < 5; i++) {
        r4[i] = V256::final_powers(st, i ? 2 * i - 1 : 0);
        s4[i] = i ? V256::final_powers(st, 2 * i) : V256::set1(0);
    }
    mul_avx2<V256>(h, r4, s4);
    collapse_avx2<V256>(h, acc);
    store_limbs(st, acc);
    _mm256_zeroupper();
}

}  // namespace

extern "C" {

// Short calls on a base-2^64 accumulator go straight to the base-2^64 step,
// without the set-up of the vector routines.
void poly1305_blocks_avx_2lane(uint64_t *st, const unsigned char *in, size_t len, uint32_t padbit)
{
    if (len < 128 && !vector_form(st))
        poly1305_blocks_scalar(st, in, len, padbit);
    else
        blocks_avx(st, in, len, padbit);
}

void poly1305_blocks_avx2_4lane(uint64_t *st, const unsigned char *in, size_t len, uint32_t padbit)
{
    if (len < 128 && !vector_form(st))
        poly1305_blocks_scalar(st, in, len, padbit);
    else
        blocks_avx2(st, in, len, padbit);
}

}  // extern "C"
