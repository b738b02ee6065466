// SHA-256 block function implementations for SSSE3, AVX, AVX2 with
// BMI1/BMI2, and the SHA extensions.
#include <immintrin.h>
#include <stdint.h>

#include "crypto/md32_common.h"
#include "crypto/sha.h"
#include "internal/target_region.h"
#include "sha2_rounds.h"

// Provides SHA-256 block compression for four instruction sets, plus helpers on the SHA extensions
// that interleave two independent blocks or finish an HMAC. The SSSE3 and AVX versions come from
// one included body. The AVX2 version computes the schedules of two blocks in parallel but runs
// their rounds in turn, because the blocks are chained. The HMAC helpers pass digest words from
// one hash to the next in registers, without a trip through bytes. No function here tests the CPU,
// so callers must choose by capability.
#define TSRN_SHA_TARGET __attribute__((target("ssse3")))
#define SHA256_VEC_NAME sha256_blocks_ssse3
#define SHA256_VEC_NS(x) x##_ssse3
#include "sha256_vec.inc"
#undef SHA256_VEC_NS
#undef SHA256_VEC_NAME
#undef TSRN_SHA_TARGET

#define TSRN_SHA_TARGET __attribute__((target("avx")))
#define SHA256_VEC_NAME sha256_blocks_avx
#define SHA256_VEC_NS(x) x##_avx
#include "sha256_vec.inc"
#undef SHA256_VEC_NS
#undef SHA256_VEC_NAME
#undef TSRN_SHA_TARGET

// ---- AVX2: two blocks per pass, block 1 in the lower and block 2 in the
// upper 128-bit halves ----
#define TSRN_SHA_TARGET __attribute__((target("avx2,bmi,bmi2")))

namespace {

TSRN_SHA_TARGET inline __m256i rotr_x2(__m256i x, int n)
{
    return _mm256_or_si256(_mm256_srli_epi32(x, n), _mm256_slli_epi32(x, 32 - n));
}

TSRN_SHA_TARGET inline __m256i sig0_x2(__m256i x)
{
    return _mm256_xor_si256(_mm256_xor_si256(rotr_x2(x, 7), rotr_x2(x, 18)),
                            _mm256_srli_epi32(x, 3));
}

TSRN_SHA_TARGET inline __m256i sig1_x2(__m256i x)
{
    return _mm256_xor_si256(_mm256_xor_si256(rotr_x2(x, 17), rotr_x2(x, 19)),
                            _mm256_srli_epi32(x, 10));
}

// Computes W[t] to W[t+3] as W[t-16] + s0(W[t-15]) + W[t-7] + s1(W[t-2]). The last two words need
// the first two through s1, so that term is added in two halves.
TSRN_SHA_TARGET inline __m256i sched_x2(__m256i m16, __m256i m12, __m256i m8, __m256i m4)
{
    const __m256i zero = _mm256_setzero_si256();
    // alignr works inside each 128-bit half, so the two blocks do not mix.
    __m256i tmp = _mm256_add_epi32(m16, sig0_x2(_mm256_alignr_epi8(m12, m16, 4)));
    tmp = _mm256_add_epi32(tmp, _mm256_alignr_epi8(m4, m8, 4));
    __m256i lo = sig1_x2(_mm256_shuffle_epi32(m4, _MM_SHUFFLE(3, 2, 3, 2)));
    // Mask 0xcc zeroes lanes 2 and 3, so lanes 0 and 1 become final here.
    tmp = _mm256_add_epi32(tmp, _mm256_blend_epi32(lo, zero, 0xcc));
    // The finished W[t] and W[t+1] are now the inputs for lanes 2 and 3; mask 0x33 then keeps
    // lanes 0 and 1 from getting a second term.
    __m256i hi = sig1_x2(_mm256_shuffle_epi32(tmp, _MM_SHUFFLE(1, 0, 1, 0)));
    return _mm256_add_epi32(tmp, _mm256_blend_epi32(hi, zero, 0x33));
}

TSRN_SHA_TARGET inline __m256i load_pair(const unsigned char *lo, const unsigned char *hi, int off)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(lo + off))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(hi + off)), 1);
}

TSRN_SHA_TARGET inline void sha256_rounds_staged(uint32_t *hs, const uint32_t *WK, int half)
{
    uint32_t a = hs[0], b = hs[1], c = hs[2], d = hs[3];
    uint32_t e = hs[4], f = hs[5], g = hs[6], h = hs[7];
// With base 8, i 5 and half 4 the index is 8 * 3 + 4 + 1 = 29, round 13 of the upper block.
#define WK_STAGED(i) WK[8 * ((base + (i)) >> 2) + half + ((base + (i)) & 3)]
#pragma GCC unroll 8
    // The macros use a to h and base by name, so these names must stay.
    for (int base = 0; base < 64; base += 8)
        SHA256_8ROUNDS(WK_STAGED);
#undef WK_STAGED
    hs[0] += a;
    hs[1] += b;
    hs[2] += c;
    hs[3] += d;
    hs[4] += e;
    hs[5] += f;
    hs[6] += g;
    hs[7] += h;
}

} // namespace

extern "C" TSRN_SHA_TARGET void sha256_blocks_avx2(SHA256_CTX *ctx, const void *in, size_t num)
{
    const unsigned char *p = static_cast<const unsigned char *>(in);
    const __m256i bswap =
        _mm256_load_si256(reinterpret_cast<const __m256i *>(sha256_block_table + 128));
    alignas(64) uint32_t WK[128];
    // A lone last block is paired with these zeros, so the upper load does not read past the
    // input; their schedule is not used.
    alignas(64) unsigned char spare[64] = {0};
    uint32_t hs[8];
    for (int i = 0; i < 8; i++)
        hs[i] = ctx->h[i];

    while (num != 0) {
        const unsigned char *second = num >= 2 ? p + 64 : spare;
        __m256i Wv[4];
        for (int g = 0; g < 4; g++) {
            Wv[g] = _mm256_shuffle_epi8(load_pair(p, second, 16 * g), bswap);
            _mm256_store_si256(reinterpret_cast<__m256i *>(WK + 8 * g),
                               _mm256_add_epi32(Wv[g], _mm256_load_si256(
                                                           reinterpret_cast<const __m256i *>(
                                                               sha256_block_table + 8 * g))));
        }
#pragma GCC unroll 12
        for (int g = 4; g < 16; g++) {
            // Slot g & 3 holds the oldest group, W[t-16], and is overwritten only after sched_x2
            // has read it.
            __m256i w = sched_x2(Wv[g & 3], Wv[(g + 1) & 3], Wv[(g + 2) & 3], Wv[(g + 3) & 3]);
            Wv[g & 3] = w;
            _mm256_store_si256(reinterpret_cast<__m256i *>(WK + 8 * g),
                               _mm256_add_epi32(w, _mm256_load_si256(
                                                       reinterpret_cast<const __m256i *>(
                                                           sha256_block_table + 8 * g))));
        }
        sha256_rounds_staged(hs, WK, 0);
        for (int i = 0; i < 8; i++)
            ctx->h[i] = hs[i];
        // num is unsigned, so taking 2 from 1 would wrap and the loop would go on.
        if (num == 1)
            break;
        sha256_rounds_staged(hs, WK, 4);
        for (int i = 0; i < 8; i++)
            ctx->h[i] = hs[i];
        p += 128;
        num -= 2;
    }
    _mm256_zeroupper();
}

#undef TSRN_SHA_TARGET

// ---- SHA extensions ----
TSRN_TARGET_REGION_BEGIN("sha,ssse3")
#include "crypto/sha_ni_body.h"

extern "C" void sha256_blocks_shani(SHA256_CTX *ctx, const void *in, size_t num)
{
    const unsigned char *p = static_cast<const unsigned char *>(in);
    tsrn_sha_ni::Sha256State s = tsrn_sha_ni::sha256_load(ctx->h);
    tsrn_sha_ni::NoHook none;
    while (num-- != 0) {
        tsrn_sha_ni::sha256_block(s, p, none);
        p += 64;
    }
    tsrn_sha_ni::sha256_store(s, ctx->h);
}

namespace {

// Runs the steps of a second, independent block between those of the
// first, so that the two chains of rounds overlap; with Given, its message
// words are in W already.
template <bool Given>
struct SecondBlock {
    // A reference, so the caller's state advances in place. The steps do not add the starting
    // value; the caller saves it and adds it afterwards.
    tsrn_sha_ni::Sha256State &s;
    const unsigned char *p;
    __m128i bswap;
    const uint32_t *k;
    __m128i W[4];
    template <int I>
    inline __attribute__((always_inline)) void at()
    {
        tsrn_sha_ni::sha256_step<I, Given>(s.st0, s.st1, W, p, bswap, k);
    }
};

inline __attribute__((always_inline)) __m128i bswap_words()
{
    return _mm_load_si128(reinterpret_cast<const __m128i *>(sha256_block_table + 128));
}

// The state's words a..d and e..h, the first in the lowest lane.
inline __attribute__((always_inline)) void state_words(const tsrn_sha_ni::Sha256State &s, __m128i &abcd, __m128i &efgh)
{
    // st0 becomes a, b, e, f and st1 becomes g, h, c, d, lowest lane first. The next two lines
    // join the matching halves.
    const __m128i tmp = _mm_shuffle_epi32(s.st0, 0x1b), st1 = _mm_shuffle_epi32(s.st1, 0xb1);
    abcd = _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(st1), _mm_castsi128_pd(tmp)));
    efgh = _mm_alignr_epi8(st1, tmp, 8);
}

// The HMAC from the inner chaining value h over its last block and the
// outer chaining value: the state of the outer hash's end.
inline __attribute__((always_inline)) tsrn_sha_ni::Sha256State hmac_end(const uint32_t h[8], const void *last, const uint32_t outer[8])
{
    using namespace tsrn_sha_ni;
    NoHook none;
    Sha256State s = sha256_load(h);
    // last must be a complete 64-byte block with the inner message's padding already in it, as
    // none is added.
    sha256_block(s, static_cast<const unsigned char *>(last), none);
    // The digest words are the outer block's first eight message words,
    // then the padding of a 32-byte message after one block: 768 bits.
    __m128i W[4];
    state_words(s, W[0], W[1]);
    W[2] = _mm_set_epi32(0, 0, 0, static_cast<int>(0x80000000u));
    // Lane 3 is word 15, the low half of the bit length: 64 bytes of outer pad block and 32 of
    // digest make 96 * 8 = 768.
    W[3] = _mm_set_epi32(768, 0, 0, 0);
    Sha256State o = sha256_load(outer);
    // sha256_steps runs the rounds alone, so the starting value is kept for the final addition.
    const __m128i save0 = o.st0, save1 = o.st1;
    const uint32_t *k = sha256_block_table;
    // The empty asm makes the compiler treat k as unknown, so constants are addressed from this
    // register.
    __asm__("" : "+r"(k));
    sha256_steps<0, true>(o.st0, o.st1, W, nullptr, __m128i{}, k, none);
    o.st0 = _mm_add_epi32(o.st0, save0);
    o.st1 = _mm_add_epi32(o.st1, save1);
    return o;
}

} // namespace

// a and b must be different records: both are read before either is written, so with one record
// the second store would replace the first.
extern "C" void sha256_pair_shani(SHA256_CTX *a, const void *pa, SHA256_CTX *b, const void *pb)
{
    tsrn_sha_ni::Sha256State sa = tsrn_sha_ni::sha256_load(a->h);
    tsrn_sha_ni::Sha256State sb = tsrn_sha_ni::sha256_load(b->h);
    const __m128i save0 = sb.st0, save1 = sb.st1;
    SecondBlock<false> second{sb, static_cast<const unsigned char *>(pb), bswap_words(), sha256_block_table, {}};
    // The steps of b's block run between those of a's. The call completes sa; sb still needs its
    // starting value added.
    tsrn_sha_ni::sha256_block(sa, static_cast<const unsigned char *>(pa), second);
    sb.st0 = _mm_add_epi32(sb.st0, save0);
    sb.st1 = _mm_add_epi32(sb.st1, save1);
    tsrn_sha_ni::sha256_store(sa, a->h);
    tsrn_sha_ni::sha256_store(sb, b->h);
}

// h is the inner state before the last block and outer the state after the outer pad block;
// neither is changed.
extern "C" void sha256_hmac_tail_shani(const uint32_t h[8], const void *last, const uint32_t outer[8],
                                       unsigned char out[32])
{
    __m128i abcd, efgh;
    state_words(hmac_end(h, last, outer), abcd, efgh);
    // The MAC: the words big-endian.
    const __m128i bswap = bswap_words();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(abcd, bswap));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_shuffle_epi8(efgh, bswap));
}

extern "C" void sha256_hmac_tail_key_shani(const uint32_t h[8], const void *last, const uint32_t outer[8],
                                           uint32_t key_inner[8], uint32_t key_outer[8])
{
    using namespace tsrn_sha_ni;
    static const uint32_t iv[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                   0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
    // The MAC's words are the first eight of the key block, zeros the rest;
    // the two pad blocks over it are compressed together from the initial
    // value.
    __m128i mac[2];
    state_words(hmac_end(h, last, outer), mac[0], mac[1]);
    const __m128i ipad = _mm_set1_epi32(0x36363636), opad = _mm_set1_epi32(0x5c5c5c5c);
    // Key words 8 to 15 are zero, so their XOR with the pad is the pad itself.
    __m128i Wi[4] = {_mm_xor_si128(mac[0], ipad), _mm_xor_si128(mac[1], ipad), ipad, ipad};
    Sha256State si = sha256_load(iv), so = si;
    // Both pad blocks start from the same initial value, so one saved copy serves both final
    // additions below.
    const __m128i save0 = si.st0, save1 = si.st1;
    SecondBlock<true> second{so, nullptr, __m128i{}, sha256_block_table,
                             {_mm_xor_si128(mac[0], opad), _mm_xor_si128(mac[1], opad), opad, opad}};
    const uint32_t *k = sha256_block_table;
    __asm__("" : "+r"(k));
    sha256_steps<0, true>(si.st0, si.st1, Wi, nullptr, __m128i{}, k, second);
    si.st0 = _mm_add_epi32(si.st0, save0);
    si.st1 = _mm_add_epi32(si.st1, save1);
    so.st0 = _mm_add_epi32(so.st0, save0);
    so.st1 = _mm_add_epi32(so.st1, save1);
    // These are the states after the inner and outer pad blocks, so a later HMAC keyed with this
    // MAC can start from them.
    sha256_store(si, key_inner);
    sha256_store(so, key_outer);
}
TSRN_TARGET_REGION_END
