/*
 * One 64-byte block of SHA-1 or SHA-256 with the SHA extensions, as inline
 * templates that call a hook after every step of four rounds (20 steps for
 * SHA-1, 16 for SHA-256): hook.template at<I>() with the step number as a
 * constant. The block functions pass a hook that does nothing; combined
 * routines pass one that issues their own instructions between the rounds.
 *
 * No target attribute here: include this header inside a target region
 * (internal/target_region.h) that has at least "sha,ssse3". The message
 * block is read in steps 0 to 3, before the hook of each of those steps.
 */
#ifndef TESSARN_CRYPTO_SHA_NI_BODY_H
#define TESSARN_CRYPTO_SHA_NI_BODY_H

#include <immintrin.h>
#include <stdint.h>

#include "crypto/sha.h"

namespace tsrn_sha_ni {

#define TSRN_SHA_NI_INLINE inline __attribute__((always_inline))

struct NoHook {
    template <int I>
    TSRN_SHA_NI_INLINE void at() {}
};

/* ---- SHA-1: state (abcd with a in the top lane, e in the top lane) ---- */

struct Sha1State {
    __m128i abcd, e0;
};

TSRN_SHA_NI_INLINE Sha1State sha1_load(const uint32_t h[5])
{
    return {_mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h)), 0x1b),
            _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0)};
}

TSRN_SHA_NI_INLINE void sha1_store(const Sha1State &s, uint32_t h[5])
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(h), _mm_shuffle_epi32(s.abcd, 0x1b));
    h[4] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(s.e0, 12)));
}

template <int I>
TSRN_SHA_NI_INLINE __m128i sha1_rnds4(__m128i abcd, __m128i e)
{
    return _mm_sha1rnds4_epu32(abcd, e, I / 5);
}

template <int I, class Hook>
TSRN_SHA_NI_INLINE void sha1_steps(__m128i &abcd, __m128i &e, __m128i &eprev, __m128i (&W)[4], const __m128i e0,
                                   const unsigned char *p, const __m128i rev, Hook &hook)
{
    if constexpr (I < 4)
        W[I] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * I)), rev);
    else
        W[I & 3] = _mm_sha1msg2_epu32(
            _mm_xor_si128(_mm_sha1msg1_epu32(W[I & 3], W[(I - 3) & 3]), W[(I - 2) & 3]), W[(I - 1) & 3]);
    if constexpr (I == 0)
        e = _mm_add_epi32(e0, W[0]);
    else
        e = _mm_sha1nexte_epu32(eprev, W[I & 3]);
    eprev = abcd;
    abcd = sha1_rnds4<I>(abcd, e);
    hook.template at<I>();
    if constexpr (I + 1 < 20)
        sha1_steps<I + 1>(abcd, e, eprev, W, e0, p, rev, hook);
}

template <class Hook>
TSRN_SHA_NI_INLINE void sha1_block(Sha1State &s, const unsigned char *p, Hook &hook)
{
    const __m128i rev = _mm_load_si128(reinterpret_cast<const __m128i *>(sha1_block_table + 40));
    const __m128i abcd_save = s.abcd;
    __m128i W[4], e = s.e0, eprev = s.abcd;
    sha1_steps<0>(s.abcd, e, eprev, W, s.e0, p, rev, hook);
    s.e0 = _mm_sha1nexte_epu32(eprev, s.e0);
    s.abcd = _mm_add_epi32(s.abcd, abcd_save);
}

/* ---- SHA-256: state (a,b,e,f) and (c,d,g,h), a and c in the top lanes ---- */

struct Sha256State {
    __m128i st0, st1;
};

TSRN_SHA_NI_INLINE Sha256State sha256_load(const uint32_t h[8])
{
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h)), 0xb1);
    __m128i st1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h + 4)), 0x1b);
    __m128i st0 = _mm_alignr_epi8(tmp, st1, 8);
    st1 = _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(tmp), _mm_castsi128_pd(st1)));
    return {st0, st1};
}

TSRN_SHA_NI_INLINE void sha256_store(const Sha256State &s, uint32_t h[8])
{
    __m128i tmp = _mm_shuffle_epi32(s.st0, 0x1b);
    __m128i st1 = _mm_shuffle_epi32(s.st1, 0xb1);
    __m128i abcd = _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(st1), _mm_castsi128_pd(tmp)));
    __m128i efgh = _mm_alignr_epi8(st1, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(h), abcd);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(h + 4), efgh);
}

/* Step I of SHA-256 (rounds 4I to 4I+3): reads the block's piece I in steps
 * 0 to 3, extends the schedule in W after. */
template <int I, bool Given = false>
TSRN_SHA_NI_INLINE void sha256_step(__m128i &st0, __m128i &st1, __m128i (&W)[4], const unsigned char *p,
                                    const __m128i bswap, const uint32_t *k)
{
    if constexpr (I < 4) {
        if constexpr (!Given)
            W[I] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * I)), bswap);
    } else {
        W[I & 3] = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(W[I & 3], W[(I - 3) & 3]),
                                                      _mm_alignr_epi8(W[(I - 1) & 3], W[(I - 2) & 3], 4)),
                                        W[(I - 1) & 3]);
    }
    const __m128i msg =
        _mm_add_epi32(W[I & 3], _mm_load_si128(reinterpret_cast<const __m128i *>(k + 8 * I)));
    st1 = _mm_sha256rnds2_epu32(st1, st0, msg);
    st0 = _mm_sha256rnds2_epu32(st0, st1, _mm_shuffle_epi32(msg, 0x0e));
}

/* With Given, the first sixteen message words are in W already (four to a
 * vector, the first word in the lowest lane) and p is not read. */
template <int I, bool Given = false, class Hook>
TSRN_SHA_NI_INLINE void sha256_steps(__m128i &st0, __m128i &st1, __m128i (&W)[4], const unsigned char *p,
                                     const __m128i bswap, const uint32_t *k, Hook &hook)
{
    sha256_step<I, Given>(st0, st1, W, p, bswap, k);
    hook.template at<I>();
    if constexpr (I + 1 < 16)
        sha256_steps<I + 1, Given>(st0, st1, W, p, bswap, k, hook);
}

template <class Hook>
TSRN_SHA_NI_INLINE void sha256_block(Sha256State &s, const unsigned char *p, Hook &hook)
{
    const __m128i bswap = _mm_load_si128(reinterpret_cast<const __m128i *>(sha256_block_table + 128));
    const __m128i save0 = s.st0, save1 = s.st1;
    // The round constants are read as memory operands inside each block:
    // hoisted out of a caller's block loop they would be copied to the stack
    // on every call, which costs a single-block call more than it saves.
    const uint32_t *k = sha256_block_table;
    __asm__("" : "+r"(k));
    __m128i W[4];
    sha256_steps<0>(s.st0, s.st1, W, p, bswap, k, hook);
    s.st0 = _mm_add_epi32(s.st0, save0);
    s.st1 = _mm_add_epi32(s.st1, save1);
}

#undef TSRN_SHA_NI_INLINE

} // namespace tsrn_sha_ni

#endif
