// GHASH with carry-less multiplication: the two-and-four-block family (SSE
// encodings) and the eight-block family (AVX encodings, with its eight-block
// pass on 256-bit registers where the processor multiplies them). Both keep
// H and its powers in the shifted bit-reflected form H' = H * x^-1, so that
// the plain 256-bit product of a byte-reversed block and a power needs no
// extra shift before the reduction; both are constant-time.
//
// Key table, one 128-bit little-endian value per entry:
//   0 H'   1 H^2   2 [K(H') | K(H^2)]   3 H^3   4 H^4   5 [K(H^3) | K(H^4)]
//   6 H^5  7 H^6   8 [K(H^5) | K(H^6)]  9 H^7  10 H^8  11 [K(H^8) | K(H^7)]
// where K(P) is the XOR of P's halves (the Karatsuba middle operand), low
// half first. The eight-block family uses all twelve, the other the first
// six. Entries 0 to 8 are also read by the stitched AES-GCM routine.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "crypto/modes.h"
#include "internal/cpucap.h"

#define TSRN_GH_CLMUL __attribute__((target("pclmul,ssse3")))
#define TSRN_GH_AVX __attribute__((target("avx,pclmul")))

namespace {

TSRN_GH_CLMUL inline __m128i bswap128(__m128i x)
{
    return _mm_shuffle_epi8(x, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

TSRN_GH_CLMUL inline __m128i load(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
TSRN_GH_CLMUL inline void store(void *p, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }
TSRN_GH_CLMUL inline __m128i entry(const gcm_u128 *t, int i) { return load(&t[i]); }

// Both halves := the XOR of the halves.
TSRN_GH_CLMUL inline __m128i fold(__m128i x) { return _mm_xor_si128(x, _mm_shuffle_epi32(x, 0x4e)); }

// An unreduced 256-bit sum of Karatsuba products.
struct Acc {
    __m128i lo, mid, hi;
};

// x * h, with k the entry whose low (KHI = 0) or high (KHI = 1) half is K(h).
template <int KHI>
TSRN_GH_CLMUL inline Acc mul(__m128i x, __m128i h, __m128i k)
{
    return {_mm_clmulepi64_si128(x, h, 0x00), _mm_clmulepi64_si128(fold(x), k, KHI ? 0x10 : 0x00),
            _mm_clmulepi64_si128(x, h, 0x11)};
}

template <int KHI>
TSRN_GH_CLMUL inline void mul_add(Acc &a, __m128i x, __m128i h, __m128i k)
{
    const Acc p = mul<KHI>(x, h, k);
    a.lo = _mm_xor_si128(a.lo, p.lo);
    a.mid = _mm_xor_si128(a.mid, p.mid);
    a.hi = _mm_xor_si128(a.hi, p.hi);
}

// Reduces a 256-bit reflected product modulo the GCM polynomial in two
// shift-and-XOR phases.
TSRN_GH_CLMUL inline __m128i reduce(const Acc &a)
{
    const __m128i mid = _mm_xor_si128(a.mid, _mm_xor_si128(a.lo, a.hi));
    __m128i lo = _mm_xor_si128(a.lo, _mm_slli_si128(mid, 8));
    const __m128i hi = _mm_xor_si128(a.hi, _mm_srli_si128(mid, 8));
    // Phase 1: fold the low 64 bits into the next 64.
    const __m128i t = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi64(lo, 63), _mm_slli_epi64(lo, 62)),
                                    _mm_slli_epi64(lo, 57));
    lo = _mm_xor_si128(lo, _mm_slli_si128(t, 8));
    // Phase 2: lo ^ lo>>1 ^ lo>>2 ^ lo>>7 as 128-bit shifts, into the high half.
    __m128i r = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi64(lo, 1), _mm_srli_epi64(lo, 2)), _mm_srli_epi64(lo, 7));
    const __m128i c = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi64(lo, 63), _mm_slli_epi64(lo, 62)),
                                    _mm_slli_epi64(lo, 57));
    r = _mm_xor_si128(r, _mm_srli_si128(c, 8));
    return _mm_xor_si128(hi, _mm_xor_si128(lo, r));
}

// a * b for two values in the shifted form, b's K computed on the spot.
TSRN_GH_CLMUL inline __m128i mul_reduce(__m128i a, __m128i b) { return reduce(mul<0>(a, b, fold(b))); }

// H' from H as two host-order words (word 0 = bytes 0-7 big-endian).
TSRN_GH_CLMUL inline __m128i shifted_h(const uint64_t H[2])
{
    const __m128i h = _mm_set_epi64x((long long)H[0], (long long)H[1]);
    const __m128i carry = _mm_srli_epi64(h, 63); // top bit of each half
    __m128i s = _mm_or_si128(_mm_slli_epi64(h, 1), _mm_slli_si128(carry, 8));
    // The bit shifted out of the top brings in x^-1 = C2000...01.
    const __m128i top = _mm_shuffle_epi32(_mm_sub_epi64(_mm_setzero_si128(), _mm_srli_si128(carry, 8)), 0x44);
    return _mm_xor_si128(s, _mm_and_si128(top, _mm_set_epi64x((long long)0xc200000000000000ull, 1)));
}

// Entries 0 to 5.
TSRN_GH_CLMUL inline void init_four(gcm_u128 *t, __m128i &h1, __m128i &h4)
{
    const __m128i h2 = mul_reduce(h1, h1), h3 = mul_reduce(h2, h1);
    h4 = mul_reduce(h3, h1);
    store(&t[0], h1);
    store(&t[1], h2);
    store(&t[2], _mm_unpacklo_epi64(fold(h1), fold(h2)));
    store(&t[3], h3);
    store(&t[4], h4);
    store(&t[5], _mm_unpacklo_epi64(fold(h3), fold(h4)));
}

// Clearing the registers that held key material is left to the callers'
// cipher code; the table itself belongs to the caller.

TSRN_GH_CLMUL void blocks_clmul(unsigned char acc[16], const gcm_u128 *t, const unsigned char *in, size_t len,
                                bool four)
{
    __m128i x = bswap128(load(acc));
    const __m128i h1 = entry(t, 0), h2 = entry(t, 1), k12 = entry(t, 2);
    if (len == 16) {
        x = reduce(mul<0>(_mm_xor_si128(x, bswap128(load(in))), h1, k12));
        store(acc, bswap128(x));
        return;
    }
    if (four && len >= 64) {
        const __m128i h3 = entry(t, 3), h4 = entry(t, 4), k34 = entry(t, 5);
        for (; len >= 64; len -= 64, in += 64) {
            Acc a = mul<1>(_mm_xor_si128(x, bswap128(load(in))), h4, k34);
            mul_add<0>(a, bswap128(load(in + 16)), h3, k34);
            mul_add<1>(a, bswap128(load(in + 32)), h2, k12);
            mul_add<0>(a, bswap128(load(in + 48)), h1, k12);
            x = reduce(a);
        }
    }
    for (; len >= 32; len -= 32, in += 32) {
        Acc a = mul<1>(_mm_xor_si128(x, bswap128(load(in))), h2, k12);
        mul_add<0>(a, bswap128(load(in + 16)), h1, k12);
        x = reduce(a);
    }
    if (len)
        x = reduce(mul<0>(_mm_xor_si128(x, bswap128(load(in))), h1, k12));
    store(acc, bswap128(x));
}

// The same reduction with two carry-less multiplications by the folded
// polynomial in place of the shifts (fewer instructions per pass).
TSRN_GH_AVX inline __m128i reduce_clmul(const Acc &a)
{
    const __m128i mid = _mm_xor_si128(a.mid, _mm_xor_si128(a.lo, a.hi));
    __m128i lo = _mm_xor_si128(a.lo, _mm_slli_si128(mid, 8));
    const __m128i hi = _mm_xor_si128(a.hi, _mm_srli_si128(mid, 8));
    const __m128i poly = _mm_set_epi64x((long long)0xc200000000000000ull, 1);
    lo = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4e), _mm_clmulepi64_si128(lo, poly, 0x10));
    lo = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4e), _mm_clmulepi64_si128(lo, poly, 0x10));
    return _mm_xor_si128(hi, lo);
}

// Middle products of two blocks at once: a times the power whose K is in
// the low half of k, b times the one whose K is in the high half.
TSRN_GH_AVX inline __m128i mid_pair(__m128i a, __m128i b, __m128i k)
{
    const __m128i f = _mm_xor_si128(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
    return _mm_xor_si128(_mm_clmulepi64_si128(f, k, 0x00), _mm_clmulepi64_si128(f, k, 0x11));
}

TSRN_GH_AVX inline __m128i x3(__m128i a, __m128i b, __m128i c) { return _mm_xor_si128(_mm_xor_si128(a, b), c); }

// One eight-block pass: (x ^ B0) H^8 ^ B1 H^7 ^ ... ^ B7 H, reduced once.
TSRN_GH_AVX inline __m128i pass8(__m128i x, const unsigned char *in, const gcm_u128 *t)
{
    __m128i b[8];
    for (int i = 0; i < 8; i++)
        b[i] = bswap128(load(in + 16 * i));
    b[0] = _mm_xor_si128(b[0], x);
    const __m128i p8 = entry(t, 10), p7 = entry(t, 9), p6 = entry(t, 7), p5 = entry(t, 6);
    const __m128i p4 = entry(t, 4), p3 = entry(t, 3), p2 = entry(t, 1), p1 = entry(t, 0);
    Acc a;
    a.lo = _mm_xor_si128(
        x3(_mm_clmulepi64_si128(b[0], p8, 0x00), _mm_clmulepi64_si128(b[1], p7, 0x00),
           _mm_clmulepi64_si128(b[2], p6, 0x00)),
        x3(_mm_clmulepi64_si128(b[3], p5, 0x00), _mm_clmulepi64_si128(b[4], p4, 0x00),
           _mm_xor_si128(_mm_clmulepi64_si128(b[5], p3, 0x00),
                         _mm_xor_si128(_mm_clmulepi64_si128(b[6], p2, 0x00), _mm_clmulepi64_si128(b[7], p1, 0x00)))));
    a.hi = _mm_xor_si128(
        x3(_mm_clmulepi64_si128(b[0], p8, 0x11), _mm_clmulepi64_si128(b[1], p7, 0x11),
           _mm_clmulepi64_si128(b[2], p6, 0x11)),
        x3(_mm_clmulepi64_si128(b[3], p5, 0x11), _mm_clmulepi64_si128(b[4], p4, 0x11),
           _mm_xor_si128(_mm_clmulepi64_si128(b[5], p3, 0x11),
                         _mm_xor_si128(_mm_clmulepi64_si128(b[6], p2, 0x11), _mm_clmulepi64_si128(b[7], p1, 0x11)))));
    a.mid = _mm_xor_si128(_mm_xor_si128(mid_pair(b[0], b[1], entry(t, 11)), mid_pair(b[3], b[2], entry(t, 8))),
                          _mm_xor_si128(mid_pair(b[5], b[4], entry(t, 5)), mid_pair(b[7], b[6], entry(t, 2))));
    return reduce(a);
}

#define TSRN_GH_WIDE __attribute__((target("avx2,pclmul,vpclmulqdq")))

// The eight-block pass on processors whose carry-less multiply also works on
// 256-bit registers: two blocks per register, the same products, half the
// instructions. The powers come from the same table.
struct WidePowers {
    __m256i p[4], k[4]; // p[i] = [H^(8-2i) | H^(7-2i)], k[i] their K in every qword of a lane
};

TSRN_GH_WIDE inline __m256i pair(const gcm_u128 *t, int lo, int hi)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(entry(t, lo)), entry(t, hi), 1);
}

TSRN_GH_WIDE inline void wide_powers(WidePowers &w, const gcm_u128 *t)
{
    w.p[0] = pair(t, 10, 9);
    w.p[1] = pair(t, 7, 6);
    w.p[2] = pair(t, 4, 3);
    w.p[3] = pair(t, 1, 0);
    for (int i = 0; i < 4; i++)
        w.k[i] = _mm256_xor_si256(w.p[i], _mm256_shuffle_epi32(w.p[i], 0x4e));
}

TSRN_GH_WIDE inline __m128i pass8_wide(__m128i x, const unsigned char *in, const WidePowers &w)
{
    const __m256i rev = _mm256_broadcastsi128_si256(
        _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
    // Both loops unrolled, so that the blocks stay in registers and only
    // the first block's product waits for x.
    __m256i d[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++)
        d[i] = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 32 * i)), rev);
    d[0] = _mm256_xor_si256(d[0], _mm256_zextsi128_si256(x));
    __m256i lo = _mm256_setzero_si256(), hi = lo, mid = lo;
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++) {
        lo = _mm256_xor_si256(lo, _mm256_clmulepi64_epi128(d[i], w.p[i], 0x00));
        hi = _mm256_xor_si256(hi, _mm256_clmulepi64_epi128(d[i], w.p[i], 0x11));
        const __m256i f = _mm256_xor_si256(d[i], _mm256_shuffle_epi32(d[i], 0x4e));
        mid = _mm256_xor_si256(mid, _mm256_clmulepi64_epi128(f, w.k[i], 0x00));
    }
    const Acc a = {_mm_xor_si128(_mm256_castsi256_si128(lo), _mm256_extracti128_si256(lo, 1)),
                   _mm_xor_si128(_mm256_castsi256_si128(mid), _mm256_extracti128_si256(mid, 1)),
                   _mm_xor_si128(_mm256_castsi256_si128(hi), _mm256_extracti128_si256(hi, 1))};
    return reduce_clmul(a);
}

TSRN_GH_WIDE __m128i blocks_wide(__m128i x, const gcm_u128 *t, const unsigned char *&in, size_t &len)
{
    WidePowers w;
    wide_powers(w, t);
    for (; len >= 128; len -= 128, in += 128)
        x = pass8_wide(x, in, w);
    _mm256_zeroupper();
    return x;
}

// The power H^n (1 to 8) and its K half, as laid out in the table.
// Multiplies x by H^N (1 to 8), reading the power and its K half from the
// table: K(H^n) sits in the high half of its entry for n = 2, 4, 6, 7 and
// in the low half for n = 1, 3, 5, 8.
template <int N>
TSRN_GH_AVX inline void mul_power(Acc &a, bool first, __m128i x, const gcm_u128 *t)
{
    constexpr int hidx[9] = {0, 0, 1, 3, 4, 6, 7, 9, 10};
    constexpr int kidx[9] = {0, 2, 2, 5, 5, 8, 8, 11, 11};
    constexpr int khi = (N == 2 || N == 4 || N == 6 || N == 7) ? 1 : 0;
    if (first)
        a = mul<khi>(x, entry(t, hidx[N]), entry(t, kidx[N]));
    else
        mul_add<khi>(a, x, entry(t, hidx[N]), entry(t, kidx[N]));
}

// Blocks 0 .. n-1 of in (n below 8) times H^n .. H^1, block 0 XORed with x
// first.
template <int N>
TSRN_GH_AVX inline __m128i run_tail(__m128i x, const unsigned char *in, const gcm_u128 *t)
{
    Acc a;
    mul_power<N>(a, true, _mm_xor_si128(x, bswap128(load(in))), t);
    if constexpr (N > 1)
        mul_power<N - 1>(a, false, bswap128(load(in + 16)), t);
    if constexpr (N > 2)
        mul_power<N - 2>(a, false, bswap128(load(in + 32)), t);
    if constexpr (N > 3)
        mul_power<N - 3>(a, false, bswap128(load(in + 48)), t);
    if constexpr (N > 4)
        mul_power<N - 4>(a, false, bswap128(load(in + 64)), t);
    if constexpr (N > 5)
        mul_power<N - 5>(a, false, bswap128(load(in + 80)), t);
    if constexpr (N > 6)
        mul_power<N - 6>(a, false, bswap128(load(in + 96)), t);
    return reduce_clmul(a);
}

} // namespace

extern "C" {

TSRN_GH_CLMUL void ghash_init_clmul(gcm_u128 table[16], const uint64_t H[2])
{
    __m128i h1 = shifted_h(H), h4;
    init_four(table, h1, h4);
}

TSRN_GH_CLMUL void ghash_mul_clmul(unsigned char acc[16], const gcm_u128 table[16])
{
    const __m128i x = bswap128(load(acc));
    store(acc, bswap128(reduce(mul<0>(x, entry(table, 0), entry(table, 2)))));
}

void ghash_mul_avx(unsigned char acc[16], const gcm_u128 table[16]) __attribute__((alias("ghash_mul_clmul")));

void ghash_blocks_clmul(unsigned char acc[16], const gcm_u128 table[16], const unsigned char *in, size_t len)
{
    // Processors with MOVBE but without XSAVE run the four-block pass slower
    // than the two-block one.
    const bool four = !(tsrn_cap_movbe() && !tsrn_cap_xsave());
    blocks_clmul(acc, table, in, len, four);
}

TSRN_GH_AVX void ghash_init_avx(gcm_u128 table[16], const uint64_t H[2])
{
    __m128i h1 = shifted_h(H), h4;
    init_four(table, h1, h4);
    const __m128i h5 = mul_reduce(h4, h1), h6 = mul_reduce(h5, h1);
    const __m128i h7 = mul_reduce(h6, h1), h8 = mul_reduce(h7, h1);
    store(&table[6], h5);
    store(&table[7], h6);
    store(&table[8], _mm_unpacklo_epi64(fold(h5), fold(h6)));
    store(&table[9], h7);
    store(&table[10], h8);
    store(&table[11], _mm_unpacklo_epi64(fold(h8), fold(h7)));
}

TSRN_GH_AVX void ghash_blocks_avx(unsigned char acc[16], const gcm_u128 table[16], const unsigned char *in,
                                  size_t len)
{
    __m128i x = bswap128(load(acc));
    if (len >= 128 && tsrn_cap_vpclmulqdq() && tsrn_cap_avx2())
        x = blocks_wide(x, table, in, len);
    for (; len >= 128; len -= 128, in += 128)
        x = pass8(x, in, table);
    switch (len / 16) {
    case 7: x = run_tail<7>(x, in, table); break;
    case 6: x = run_tail<6>(x, in, table); break;
    case 5: x = run_tail<5>(x, in, table); break;
    case 4: x = run_tail<4>(x, in, table); break;
    case 3: x = run_tail<3>(x, in, table); break;
    case 2: x = run_tail<2>(x, in, table); break;
    case 1: x = run_tail<1>(x, in, table); break;
    default: break;
    }
    store(acc, bswap128(x));
}

} // extern "C"
