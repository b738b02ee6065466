// CCM bulk blocks with the processor's AES instructions: the counter-mode
// key stream and the CBC-MAC computed side by side.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <tessarn/crypto.h>

#include "aesni_local.h"
#include "crypto/aes_platform.h"

namespace tsrn_aes {
namespace {

// The counter is the big-endian 64-bit integer in bytes 8 to 15; it is kept
// little-endian in the high lane and byte-swapped back per block.
template <bool DEC, int ROUNDS>
TSRN_AESNI void ccm64_crypt(const unsigned char *in, unsigned char *out, uint64_t blocks, const AES_KEY *key,
                            const unsigned char *iv, unsigned char *mac)
{
    const __m128i swap = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 15, 14, 13, 12, 11, 10, 9, 8);
    const __m128i one = _mm_set_epi64x(1, 0);
    __m128i rk[ROUNDS + 2];
#pragma GCC unroll 16
    for (int r = 0; r < ROUNDS + 2; r++)
        rk[r] = ld(key, r);
    __m128i ctr = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(iv)), swap);
    __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i *>(mac));
    // Two AES computations side by side: the counter block c and the MAC
    // input m.
    auto both = [&](__m128i &c, __m128i &x) TSRN_AESNI {
        c = _mm_xor_si128(c, rk[0]);
        x = _mm_xor_si128(x, rk[0]);
    #pragma GCC unroll 16
        for (int r = 1; r <= ROUNDS; r++) {
            c = _mm_aesenc_si128(c, rk[r]);
            x = _mm_aesenc_si128(x, rk[r]);
        }
        c = _mm_aesenclast_si128(c, rk[ROUNDS + 1]);
        x = _mm_aesenclast_si128(x, rk[ROUNDS + 1]);
    };
    if constexpr (!DEC) {
        for (; blocks; blocks--, in += 16, out += 16) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
            __m128i c = _mm_shuffle_epi8(ctr, swap);
            ctr = _mm_add_epi64(ctr, one);
            m = _mm_xor_si128(m, p);
            both(c, m);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_xor_si128(p, c));
        }
    } else {
        // Key stream of the first block alone; then each block's MAC update
        // runs beside the next block's key stream.
        __m128i ks = _mm_shuffle_epi8(ctr, swap);
        ctr = _mm_add_epi64(ctr, one);
        ks = _mm_xor_si128(ks, rk[0]);
    #pragma GCC unroll 16
        for (int r = 1; r <= ROUNDS; r++)
            ks = _mm_aesenc_si128(ks, rk[r]);
        ks = _mm_aesenclast_si128(ks, rk[ROUNDS + 1]);
        for (;; in += 16, out += 16) {
            const __m128i p = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), ks);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), p);
            m = _mm_xor_si128(m, p);
            if (--blocks == 0)
                break;
            ks = _mm_shuffle_epi8(ctr, swap);
            ctr = _mm_add_epi64(ctr, one);
            both(ks, m);
        }
        m = _mm_xor_si128(m, rk[0]);
    #pragma GCC unroll 16
        for (int r = 1; r <= ROUNDS; r++)
            m = _mm_aesenc_si128(m, rk[r]);
        m = _mm_aesenclast_si128(m, rk[ROUNDS + 1]);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(mac), m);
}

template <bool DEC>
TSRN_AESNI void ccm64(const unsigned char *in, unsigned char *out, uint64_t blocks, const AES_KEY *key,
                      const unsigned char *iv, unsigned char *mac)
{
    if (blocks == 0)
        return;
    if (key->rounds < 11)
        ccm64_crypt<DEC, 9>(in, out, blocks, key, iv, mac);
    else if (key->rounds == 11)
        ccm64_crypt<DEC, 11>(in, out, blocks, key, iv, mac);
    else
        ccm64_crypt<DEC, 13>(in, out, blocks, key, iv, mac);
}

} // namespace
} // namespace tsrn_aes

using namespace tsrn_aes;

extern "C" {

void aesni_ccm64_enc(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                     const unsigned char iv[16], unsigned char mac[16])
{
    ccm64<false>(in, out, blocks, static_cast<const AES_KEY *>(key), iv, mac);
    clear_vector_state();
}

void aesni_ccm64_dec(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                     const unsigned char iv[16], unsigned char mac[16])
{
    ccm64<true>(in, out, blocks, static_cast<const AES_KEY *>(key), iv, mac);
    clear_vector_state();
}

} // extern "C"
