// Helpers shared by the routines built on the processor's AES instructions
// (aesni.cc, aesni_xts.cc, aesni_ocb.cc, aesni_ccm.cc): round-key access,
// multi-block round kernels and broadcast round keys for the wide loops.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "aes_local.h"
#include "internal/cpucap.h"

#define TSRN_AESNI __attribute__((target("aes,sse4.1")))
#define TSRN_VAES __attribute__((target("aes,avx2,vaes")))
#define TSRN_AESNI_CL __attribute__((target("aes,sse4.1,pclmul")))
#define TSRN_VAES_CL __attribute__((target("aes,avx2,vaes,pclmul,vpclmulqdq")))

namespace tsrn_aes {
namespace {

TSRN_AESNI inline void st(AES_KEY *key, int i, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(key->round_keys) + i, v);
}

TSRN_AESNI inline __m128i ld(const AES_KEY *key, int i)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(key->round_keys) + i);
}

template <int N>
TSRN_AESNI inline void enc_n(__m128i (&b)[N], const AES_KEY *key, int rounds)
{
    __m128i k = ld(key, 0);
#pragma GCC unroll 16
    for (int j = 0; j < N; j++)
        b[j] = _mm_xor_si128(b[j], k);
#pragma GCC unroll 16
    for (int r = 1; r <= rounds; r++) {
        k = ld(key, r);
    #pragma GCC unroll 16
        for (int j = 0; j < N; j++)
            b[j] = _mm_aesenc_si128(b[j], k);
    }
    k = ld(key, rounds + 1);
#pragma GCC unroll 16
    for (int j = 0; j < N; j++)
        b[j] = _mm_aesenclast_si128(b[j], k);
}

template <int N>
TSRN_AESNI inline void dec_n(__m128i (&b)[N], const AES_KEY *key, int rounds)
{
    __m128i k = ld(key, 0);
#pragma GCC unroll 16
    for (int j = 0; j < N; j++)
        b[j] = _mm_xor_si128(b[j], k);
#pragma GCC unroll 16
    for (int r = 1; r <= rounds; r++) {
        k = ld(key, r);
    #pragma GCC unroll 16
        for (int j = 0; j < N; j++)
            b[j] = _mm_aesdec_si128(b[j], k);
    }
    k = ld(key, rounds + 1);
#pragma GCC unroll 16
    for (int j = 0; j < N; j++)
        b[j] = _mm_aesdeclast_si128(b[j], k);
}

// One middle or last round in the direction DEC.
template <bool DEC>
TSRN_AESNI inline __m128i aes_round(__m128i b, __m128i k)
{
    if constexpr (DEC)
        return _mm_aesdec_si128(b, k);
    else
        return _mm_aesenc_si128(b, k);
}

template <bool DEC>
TSRN_AESNI inline __m128i aes_last(__m128i b, __m128i k)
{
    if constexpr (DEC)
        return _mm_aesdeclast_si128(b, k);
    else
        return _mm_aesenclast_si128(b, k);
}

// ---- wide (VAES, two blocks per 256-bit register) ----

TSRN_VAES inline __m256i ld2(const AES_KEY *key, int r)
{
    return _mm256_broadcastsi128_si256(ld(key, r));
}

// Broadcast round keys for the wide loops, kept in a stack area that the
// loops read as instruction operands: the data blocks then have the vector
// registers to themselves.
template <int ROUNDS>
struct WideKeys {
    alignas(32) __m256i k[ROUNDS + 2];
    TSRN_VAES explicit WideKeys(const AES_KEY *key)
    {
#pragma GCC unroll 16
        for (int r = 0; r < ROUNDS + 2; r++)
            _mm256_store_si256(&k[r], ld2(key, r));
    }
    // The pointer is laundered once per pass so that the compiler reloads
    // round keys from the area instead of spilling copies of them.
    TSRN_VAES const __m256i *fresh() const
    {
        const __m256i *p = k;
        __asm__("" : "+r"(p));
        return p;
    }
    TSRN_VAES ~WideKeys()
    {
#pragma GCC unroll 16
        for (int r = 0; r < ROUNDS + 2; r++)
            _mm256_store_si256(&k[r], _mm256_setzero_si256());
        __asm__ volatile("" ::"m"(k));
    }
};

inline bool wide() { return tsrn_cap_vaes() && tsrn_cap_avx2() && tsrn_cap_avx(); }

} // namespace

// CTR bulk on 512-bit registers (aes_ctr512.cc), for whole passes of 32
// blocks; in, out, blocks and the block index i advance past them.
bool ctr32_wide512_usable();
void ctr32_wide512(const unsigned char *&in, unsigned char *&out, uint64_t &blocks, const AES_KEY *key,
                   __m128i base_le, uint32_t &i);

} // namespace tsrn_aes
