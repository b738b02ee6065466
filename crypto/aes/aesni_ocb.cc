// OCB bulk blocks with the processor's AES instructions: offsets from the
// caller's L table, eight blocks per pass on 128-bit registers or sixteen on
// 256-bit ones (VAES), the checksum kept beside.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <tessarn/crypto.h>

#include "aesni_local.h"
#include "crypto/aes_platform.h"

namespace tsrn_aes {
namespace {

#ifndef OCB_W
#define OCB_W 4
#endif

// N blocks numbered from idx: offset_i = offset_(i-1) ^ L[ntz(i)], then
// out = offset ^ E(in ^ offset), the checksum taking the plaintext. Round
// key 0 is folded into the offsets on the way in and the last round key on
// the way out, so each block needs one xor on either side of the rounds.
template <bool DEC, int ROUNDS, int N>
TSRN_AESNI inline void ocb_n(const unsigned char *in, unsigned char *out, const AES_KEY *key, uint64_t idx,
                             __m128i &off, const unsigned char (*l)[16], __m128i &sum)
{
    const __m128i k0 = ld(key, 0), kl = ld(key, ROUNDS + 1);
    __m128i b[N], o[N];
#pragma GCC unroll 16
    for (int j = 0; j < N; j++) {
        off = _mm_xor_si128(off, _mm_loadu_si128(reinterpret_cast<const __m128i *>(l[__builtin_ctzll(idx + j)])));
        o[j] = off;
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in) + j);
        if constexpr (!DEC)
            sum = _mm_xor_si128(sum, p);
        b[j] = _mm_xor_si128(p, _mm_xor_si128(off, k0));
    }
#pragma GCC unroll 16
    for (int r = 1; r <= ROUNDS; r++) {
        const __m128i k = ld(key, r);
    #pragma GCC unroll 16
        for (int j = 0; j < N; j++)
            b[j] = aes_round<DEC>(b[j], k);
    }
#pragma GCC unroll 16
    for (int j = 0; j < N; j++) {
        b[j] = aes_last<DEC>(b[j], _mm_xor_si128(kl, o[j]));
        if constexpr (DEC)
            sum = _mm_xor_si128(sum, b[j]);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out) + j, b[j]);
    }
}

// Sixteen blocks per pass, two per 256-bit register, starting at an index
// i = 1 (mod 16). The first fifteen blocks of a pass then use L[ntz] in a
// fixed pattern, so their offsets are the entry offset xored with fixed
// prefix sums C[j] of that pattern and need no serial chain; only the
// sixteenth takes L[ntz(i + 15)] on top. The checksum is summed per lane
// and folded at the end.
template <bool DEC, int ROUNDS>
TSRN_VAES void ocb16_loop(const unsigned char *&in_ref, unsigned char *&out_ref, uint64_t &blocks_ref,
                          const AES_KEY *key, uint64_t &idx_ref, __m128i &off_ref, const unsigned char (*l)[16],
                          __m128i &sum_ref)
{
    const unsigned char *in = in_ref;
    unsigned char *out = out_ref;
    uint64_t blocks = blocks_ref, idx = idx_ref;
    __m256i sum = _mm256_setzero_si256();
    WideKeys<ROUNDS> ks(key);
    // c[j] = [C[2j] | C[2j+1]], C[15] = C[14] (its L comes per pass).
    alignas(32) __m256i c[8];
    {
        alignas(16) __m128i pre[16];
        __m128i acc = _mm_setzero_si128();
        for (int j = 0; j < 15; j++) {
            acc = _mm_xor_si128(acc, _mm_loadu_si128(reinterpret_cast<const __m128i *>(l[__builtin_ctz(j + 1)])));
            pre[j] = acc;
        }
        pre[15] = acc;
        for (int j = 0; j < 8; j++)
            c[j] = _mm256_inserti128_si256(_mm256_castsi128_si256(pre[2 * j]), pre[2 * j + 1], 1);
        TESSARN_wipe(pre, sizeof(pre));
    }
    __m256i ob = _mm256_broadcastsi128_si256(off_ref);
    while (blocks >= 16) {
        const __m256i *rk = ks.fresh();
        const __m256i *cp = c;
        __asm__("" : "+r"(cp));
        // The sixteenth block's L, in the upper lane of the last pair.
        const __m256i last = _mm256_inserti128_si256(
            _mm256_setzero_si256(), _mm_loadu_si128(reinterpret_cast<const __m128i *>(l[__builtin_ctzll(idx + 15)])),
            1);
        const __m256i ob0 = _mm256_xor_si256(ob, _mm256_load_si256(rk));
        __m256i b[8];
    #pragma GCC unroll 8
        for (int j = 0; j < 8; j++) {
            const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in) + j);
            if constexpr (!DEC)
                sum = _mm256_xor_si256(sum, p);
            b[j] = _mm256_xor_si256(_mm256_xor_si256(p, ob0), _mm256_load_si256(cp + j));
        }
        b[7] = _mm256_xor_si256(b[7], last);
    #pragma GCC unroll 16
        for (int r = 1; r <= ROUNDS; r++) {
            const __m256i k = _mm256_load_si256(rk + r);
        #pragma GCC unroll 8
            for (int j = 0; j < 8; j++)
                b[j] = DEC ? _mm256_aesdec_epi128(b[j], k) : _mm256_aesenc_epi128(b[j], k);
        }
        const __m256i obl = _mm256_xor_si256(ob, _mm256_load_si256(rk + ROUNDS + 1));
    #pragma GCC unroll 8
        for (int j = 0; j < 8; j++) {
            __m256i f = _mm256_xor_si256(obl, _mm256_load_si256(cp + j));
            if (j == 7)
                f = _mm256_xor_si256(f, last);
            b[j] = DEC ? _mm256_aesdeclast_epi128(b[j], f) : _mm256_aesenclast_epi128(b[j], f);
            if constexpr (DEC)
                sum = _mm256_xor_si256(sum, b[j]);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out) + j, b[j]);
        }
        // Offset of the sixteenth block, in both lanes.
        ob = _mm256_permute4x64_epi64(_mm256_xor_si256(_mm256_xor_si256(ob, _mm256_load_si256(cp + 7)), last),
                                      0xee);
        in += 256;
        out += 256;
        blocks -= 16;
        idx += 16;
    }
    sum_ref = _mm_xor_si128(sum_ref, _mm_xor_si128(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1)));
    off_ref = _mm256_castsi256_si128(ob);
    for (auto &v : c)
        _mm256_store_si256(&v, _mm256_setzero_si256());
    __asm__ volatile("" ::"m"(c));
    in_ref = in;
    out_ref = out;
    blocks_ref = blocks;
    idx_ref = idx;
    _mm256_zeroupper();
}

// Fewer than sixteen blocks on 128-bit registers.
template <bool DEC, int ROUNDS>
TSRN_AESNI void ocb_short(const unsigned char *&in, unsigned char *&out, uint64_t n, const AES_KEY *key,
                          uint64_t &idx, __m128i &off, const unsigned char (*l)[16], __m128i &sum)
{
    if (n >= 8) {
        ocb_n<DEC, ROUNDS, 8>(in, out, key, idx, off, l, sum);
        in += 128;
        out += 128;
        n -= 8;
        idx += 8;
    }
    switch (n) {
    case 1: ocb_n<DEC, ROUNDS, 1>(in, out, key, idx, off, l, sum); break;
    case 2: ocb_n<DEC, ROUNDS, 2>(in, out, key, idx, off, l, sum); break;
    case 3: ocb_n<DEC, ROUNDS, 3>(in, out, key, idx, off, l, sum); break;
    case 4: ocb_n<DEC, ROUNDS, 4>(in, out, key, idx, off, l, sum); break;
    case 5: ocb_n<DEC, ROUNDS, 5>(in, out, key, idx, off, l, sum); break;
    case 6: ocb_n<DEC, ROUNDS, 6>(in, out, key, idx, off, l, sum); break;
    case 7: ocb_n<DEC, ROUNDS, 7>(in, out, key, idx, off, l, sum); break;
    default: break;
    }
    in += 16 * n;
    out += 16 * n;
    idx += n;
}

template <bool DEC, int ROUNDS>
TSRN_AESNI void ocb_rounds(const unsigned char *in, unsigned char *out, uint64_t blocks, const AES_KEY *key,
                           uint64_t idx, __m128i &off, const unsigned char (*l)[16], __m128i &sum)
{
    const uint64_t head = (17 - idx % 16) % 16; // blocks before an index = 1 (mod 16)
    if (blocks >= head + 16 && wide()) {
        ocb_short<DEC, ROUNDS>(in, out, head, key, idx, off, l, sum);
        blocks -= head;
        ocb16_loop<DEC, ROUNDS>(in, out, blocks, key, idx, off, l, sum);
    }
    while (blocks >= 8) {
        ocb_n<DEC, ROUNDS, 8>(in, out, key, idx, off, l, sum);
        in += 128;
        out += 128;
        blocks -= 8;
        idx += 8;
    }
    ocb_short<DEC, ROUNDS>(in, out, blocks, key, idx, off, l, sum);
}

template <bool DEC>
TSRN_AESNI void ocb_crypt(const unsigned char *in, unsigned char *out, uint64_t blocks, const AES_KEY *key,
                          uint64_t idx, unsigned char *offset, const unsigned char (*l)[16], unsigned char *checksum)
{
    __m128i off = _mm_loadu_si128(reinterpret_cast<const __m128i *>(offset));
    __m128i sum = _mm_loadu_si128(reinterpret_cast<const __m128i *>(checksum));
    if (key->rounds < 11)
        ocb_rounds<DEC, 9>(in, out, blocks, key, idx, off, l, sum);
    else if (key->rounds == 11)
        ocb_rounds<DEC, 11>(in, out, blocks, key, idx, off, l, sum);
    else
        ocb_rounds<DEC, 13>(in, out, blocks, key, idx, off, l, sum);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(offset), off);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(checksum), sum);
}

} // namespace
} // namespace tsrn_aes

using namespace tsrn_aes;

extern "C" {

void aesni_ocb_enc(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                   size_t first_index, unsigned char offset[16], const unsigned char l_table[][16],
                   unsigned char checksum[16])
{
    ocb_crypt<false>(in, out, blocks, static_cast<const AES_KEY *>(key), first_index, offset, l_table, checksum);
    clear_vector_state();
}

void aesni_ocb_dec(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                   size_t first_index, unsigned char offset[16], const unsigned char l_table[][16],
                   unsigned char checksum[16])
{
    ocb_crypt<true>(in, out, blocks, static_cast<const AES_KEY *>(key), first_index, offset, l_table, checksum);
    clear_vector_state();
}
} // extern "C"
