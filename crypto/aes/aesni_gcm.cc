// AES-GCM bulk routines for processors with the AES instructions,
// carry-less multiplication and AVX: counter mode with a 32-bit block
// counter and GHASH of the ciphertext in one pass over the data, six blocks
// (96 bytes) per pass, the AES rounds of six counter blocks beside the
// multiplications of six ciphertext blocks. Only whole 96-byte batches are
// done; the caller keeps the rest of GCM.
//
// The accumulator pointer xi is the GCM record's accumulator, followed by
// H and the AVX GHASH key table (H and its powers in the shifted form
// H * x^-1, entries 0, 1, 3, 4, 6, 7 = H^1 .. H^6).

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "aes_local.h"
#include "crypto/aes_platform.h"
#include "crypto/modes.h"

#define TSRN_GCM_AESNI __attribute__((target("aes,avx,pclmul,sse4.1")))

namespace tsrn::aes {
namespace {

TSRN_GCM_AESNI inline __m128i load(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
TSRN_GCM_AESNI inline void store(void *p, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }

TSRN_GCM_AESNI inline __m128i bswap(__m128i x)
{
    return _mm_shuffle_epi8(x, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

// Counter blocks: bytes 12 to 15 are kept as a little-endian word; bytes 0
// to 11 never change.
TSRN_GCM_AESNI inline __m128i ctr_swap(__m128i x)
{
    return _mm_shuffle_epi8(x, _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12));
}

// An unreduced 256-bit sum of products, each formed by four 64x64-bit
// multiplications.
struct Sum {
    __m128i lo, mid, hi;
};

TSRN_GCM_AESNI inline void mul_add(Sum &s, __m128i x, __m128i h)
{
    s.lo = _mm_xor_si128(s.lo, _mm_clmulepi64_si128(x, h, 0x00));
    s.hi = _mm_xor_si128(s.hi, _mm_clmulepi64_si128(x, h, 0x11));
    s.mid = _mm_xor_si128(s.mid, _mm_xor_si128(_mm_clmulepi64_si128(x, h, 0x01), _mm_clmulepi64_si128(x, h, 0x10)));
}

// Reduction modulo the GCM polynomial: the middle terms go into both
// halves, then the low half is folded twice by a multiplication with the
// reduction constant, each fold followed by a swap of the 64-bit halves.
TSRN_GCM_AESNI inline __m128i reduce(const Sum &s)
{
    const __m128i poly = _mm_set_epi64x((long long)0xc200000000000000ull, 0);
    __m128i lo = _mm_xor_si128(s.lo, _mm_bslli_si128(s.mid, 8));
    const __m128i hi = _mm_xor_si128(s.hi, _mm_bsrli_si128(s.mid, 8));
    __m128i t = _mm_clmulepi64_si128(lo, poly, 0x10);
    lo = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4e), t);
    t = _mm_clmulepi64_si128(lo, poly, 0x10);
    lo = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4e), t);
    return _mm_xor_si128(lo, hi);
}

// x := (x ^ c0) H^6 ^ c1 H^5 ^ ... ^ c5 H^1, six GHASH steps at once; c
// holds the ciphertext blocks in memory order.
TSRN_GCM_AESNI inline __m128i hash6(__m128i x, const __m128i (&c)[6], const __m128i (&h)[6])
{
    Sum s{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    mul_add(s, _mm_xor_si128(x, bswap(c[0])), h[5]);
#pragma GCC unroll 6
    for (int j = 1; j < 6; j++)
        mul_add(s, bswap(c[j]), h[5 - j]);
    return reduce(s);
}

// One pass: six counter blocks through AES, xored with the input; the
// hash of six earlier ciphertext blocks is computed in the same body so
// that the multiplications fill the gaps between the AES rounds.
template <int ROUNDS, bool HASH>
TSRN_GCM_AESNI inline void pass(const unsigned char *in, unsigned char *out, const AES_KEY *key, __m128i &ctr_le,
                                __m128i &x, const __m128i (&hc)[6], const __m128i (&h)[6], __m128i (&ct)[6])
{
    const __m128i *rk = reinterpret_cast<const __m128i *>(key->round_keys);
    const __m128i k0 = load(rk);
    __m128i b[6];
#pragma GCC unroll 6
    for (int j = 0; j < 6; j++)
        b[j] = _mm_xor_si128(ctr_swap(_mm_add_epi32(ctr_le, _mm_setr_epi32(0, 0, 0, j))), k0);
    ctr_le = _mm_add_epi32(ctr_le, _mm_setr_epi32(0, 0, 0, 6));
    Sum s{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
#pragma GCC unroll 16
    for (int r = 1; r <= ROUNDS; r++) {
        const __m128i k = load(rk + r);
    #pragma GCC unroll 6
        for (int j = 0; j < 6; j++)
            b[j] = _mm_aesenc_si128(b[j], k);
        if (HASH && r <= 6)
            mul_add(s, r == 1 ? _mm_xor_si128(x, bswap(hc[0])) : bswap(hc[r - 1]), h[6 - r]);
    }
    if (HASH)
        x = reduce(s);
    const __m128i kl = load(rk + ROUNDS + 1);
#pragma GCC unroll 6
    for (int j = 0; j < 6; j++) {
        const __m128i v = load(in + 16 * j);
        ct[j] = _mm_aesenclast_si128(b[j], _mm_xor_si128(kl, v));
        store(out + 16 * j, ct[j]);
    }
}

TSRN_GCM_AESNI inline void load_powers(const unsigned char *xi, __m128i (&h)[6])
{
    const unsigned char *t = xi + 32;
    static constexpr int idx[6] = {0, 1, 3, 4, 6, 7};
#pragma GCC unroll 6
    for (int j = 0; j < 6; j++)
        h[j] = load(t + 16 * idx[j]);
}

template <int ROUNDS>
TSRN_GCM_AESNI void gcm_dec(const unsigned char *in, unsigned char *out, uint64_t batches, const AES_KEY *key,
                            unsigned char *counter, unsigned char *xi)
{
    __m128i h[6];
    load_powers(xi, h);
    __m128i x = bswap(load(xi));
    __m128i ctr_le = ctr_swap(load(counter));
    for (; batches; batches--, in += 96, out += 96) {
        // The ciphertext is hashed in the pass that decrypts it; it is read
        // before the stores, so in place is fine.
        __m128i c[6], p[6];
    #pragma GCC unroll 6
        for (int j = 0; j < 6; j++)
            c[j] = load(in + 16 * j);
        pass<ROUNDS, true>(in, out, key, ctr_le, x, c, h, p);
    }
    store(counter, ctr_swap(ctr_le));
    store(xi, bswap(x));
}

template <int ROUNDS>
TSRN_GCM_AESNI void gcm_enc(const unsigned char *in, unsigned char *out, uint64_t batches, const AES_KEY *key,
                            unsigned char *counter, unsigned char *xi)
{
    __m128i h[6];
    load_powers(xi, h);
    __m128i x = bswap(load(xi));
    __m128i ctr_le = ctr_swap(load(counter));
    // The hash runs one batch behind the encryption.
    __m128i prev[6], cur[6];
    pass<ROUNDS, false>(in, out, key, ctr_le, x, prev, h, prev);
    for (batches--, in += 96, out += 96; batches; batches--, in += 96, out += 96) {
        pass<ROUNDS, true>(in, out, key, ctr_le, x, prev, h, cur);
    #pragma GCC unroll 6
        for (int j = 0; j < 6; j++)
            prev[j] = cur[j];
    }
    x = hash6(x, prev, h);
    store(counter, ctr_swap(ctr_le));
    store(xi, bswap(x));
}

template <bool DEC>
uint64_t gcm_bulk(const unsigned char *in, unsigned char *out, uint64_t len, const AES_KEY *key,
                  unsigned char *counter, unsigned char *xi)
{
    if (len < (DEC ? 96u : 288u))
        return 0;
    const uint64_t batches = len / 96;
    auto run = DEC ? (key->rounds < 11 ? gcm_dec<9> : key->rounds == 11 ? gcm_dec<11> : gcm_dec<13>)
                   : (key->rounds < 11 ? gcm_enc<9> : key->rounds == 11 ? gcm_enc<11> : gcm_enc<13>);
    run(in, out, batches, key, counter, xi);
    clear_vector_state();
    return 96 * batches;
}

} // namespace
} // namespace tsrn::aes

extern "C" {

uint64_t aesni_gcm_encrypt(const unsigned char *in, unsigned char *out, uint64_t len, const AES_KEY *key,
                           unsigned char counter[16], unsigned char *xi)
{
    return tsrn::aes::gcm_bulk<false>(in, out, len, key, counter, xi);
}

uint64_t aesni_gcm_decrypt(const unsigned char *in, unsigned char *out, uint64_t len, const AES_KEY *key,
                           unsigned char counter[16], unsigned char *xi)
{
    return tsrn::aes::gcm_bulk<true>(in, out, len, key, counter, xi);
}

} // extern "C"
