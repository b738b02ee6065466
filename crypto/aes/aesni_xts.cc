// AES-XTS with the processor's AES instructions: tweaks doubled in vector
// registers, eight blocks per pass on 128-bit registers or sixteen on
// 256-bit ones (VAES), and ciphertext stealing for a partial last block.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <tessarn/crypto.h>

#include "aesni_local.h"
#include "crypto/aes_platform.h"

namespace tsrn::aes {
namespace {

// Tweak times x: the 128-bit little-endian value shifted left by one, with
// both 64-bit halves doubled at once; the bit leaving the low half enters
// the high half and the bit leaving the high half becomes 0x87.
TSRN_AESNI inline __m128i xts_double(__m128i t)
{
    const __m128i s = _mm_and_si128(_mm_shuffle_epi32(_mm_srai_epi32(t, 31), 0x13), _mm_setr_epi32(0x87, 0, 1, 0));
    return _mm_xor_si128(_mm_add_epi64(t, t), s);
}

// Tweak times x^8 (eight doublings at once): a byte shift of the whole value,
// with the byte shifted out folded back in by x^128 = x^7 + x^2 + x + 1,
// with a carry-less multiply (CL) or with shifts.
template <bool CL>
TSRN_AESNI_CL inline __m128i xts_mul_x8(__m128i t)
{
    const __m128i top = _mm_bsrli_si128(t, 15);
    __m128i red;
    if constexpr (CL)
        red = _mm_clmulepi64_si128(top, _mm_cvtsi32_si128(0x87), 0x00);
    else
        red = _mm_xor_si128(_mm_xor_si128(top, _mm_slli_epi64(top, 1)),
                            _mm_xor_si128(_mm_slli_epi64(top, 2), _mm_slli_epi64(top, 7)));
    return _mm_xor_si128(_mm_bslli_si128(t, 1), red);
}

// Two tweaks per 256-bit register, each times x^(8*BYTES); the bytes shifted
// out (at most 7) are folded back with a carry-less multiply by 0x87 (CL) or
// with shifts.
template <int BYTES, bool CL>
TSRN_VAES_CL inline __m256i xts_mul_wide(__m256i t)
{
    static_assert(BYTES >= 1 && BYTES <= 7, "fold must stay in the low half");
    const __m256i top = _mm256_bsrli_epi128(t, 16 - BYTES);
    __m256i red;
    if constexpr (CL) {
        red = _mm256_clmulepi64_epi128(top, _mm256_setr_epi64x(0x87, 0, 0x87, 0), 0x00);
    } else {
        red = _mm256_xor_si256(_mm256_xor_si256(top, _mm256_slli_epi64(top, 1)),
                               _mm256_xor_si256(_mm256_slli_epi64(top, 2), _mm256_slli_epi64(top, 7)));
    }
    return _mm256_xor_si256(_mm256_bslli_epi128(t, BYTES), red);
}

// N blocks with consecutive tweaks from t; t advances past them.
template <bool DEC, int N>
TSRN_AESNI inline void xts_n(const unsigned char *in, unsigned char *out, const AES_KEY *key, __m128i &t)
{
    __m128i b[N], tw[N];
#pragma GCC unroll 16
    for (int j = 0; j < N; j++) {
        tw[j] = t;
        b[j] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in) + j), t);
        t = xts_double(t);
    }
    if constexpr (DEC)
        dec_n<N>(b, key, key->rounds);
    else
        enc_n<N>(b, key, key->rounds);
#pragma GCC unroll 16
    for (int j = 0; j < N; j++)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out) + j, _mm_xor_si128(b[j], tw[j]));
}

template <bool DEC>
TSRN_AESNI void xts_tail(const unsigned char *in, unsigned char *out, uint64_t n, const AES_KEY *key, __m128i &t)
{
    switch (n) {
    case 1: xts_n<DEC, 1>(in, out, key, t); break;
    case 2: xts_n<DEC, 2>(in, out, key, t); break;
    case 3: xts_n<DEC, 3>(in, out, key, t); break;
    case 4: xts_n<DEC, 4>(in, out, key, t); break;
    case 5: xts_n<DEC, 5>(in, out, key, t); break;
    case 6: xts_n<DEC, 6>(in, out, key, t); break;
    case 7: xts_n<DEC, 7>(in, out, key, t); break;
    default: break;
    }
}

// Eight blocks per pass. The tweaks live in a stack area that is wiped
// afterwards; each is folded into round key 0 on the way in and into the
// last round key on the way out, so the last AES step yields the output.
// Round keys are read from the record on every pass.
template <bool DEC, int ROUNDS, bool CL>
TSRN_AESNI_CL void xts8_loop(const unsigned char *&in_ref, unsigned char *&out_ref, uint64_t &blocks_ref,
                          const AES_KEY *key, __m128i &t_ref)
{
    const unsigned char *in = in_ref;
    unsigned char *out = out_ref;
    uint64_t blocks = blocks_ref;
    alignas(16) __m128i tw[8];
    tw[0] = t_ref;
#pragma GCC unroll 8
    for (int j = 1; j < 8; j++)
        tw[j] = xts_double(tw[j - 1]);
    while (blocks >= 8) {
        const AES_KEY *k = key;
        __asm__("" : "+r"(k)); // no copies of the round keys outside the record
        __m128i b[8];
        const __m128i k0 = ld(k, 0);
    #pragma GCC unroll 8
        for (int j = 0; j < 8; j++)
            b[j] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in) + j),
                                 _mm_xor_si128(tw[j], k0));
    #pragma GCC unroll 16
        for (int r = 1; r <= ROUNDS; r++) {
            const __m128i kr = ld(k, r);
        #pragma GCC unroll 8
            for (int j = 0; j < 8; j++)
                b[j] = aes_round<DEC>(b[j], kr);
        }
        const __m128i kl = ld(k, ROUNDS + 1);
    #pragma GCC unroll 8
        for (int j = 0; j < 8; j++) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out) + j, aes_last<DEC>(b[j], _mm_xor_si128(kl, tw[j])));
            tw[j] = xts_mul_x8<CL>(tw[j]);
        }
        in += 128;
        out += 128;
        blocks -= 8;
    }
    t_ref = tw[0];
    TESSARN_wipe(tw, sizeof(tw));
    in_ref = in;
    out_ref = out;
    blocks_ref = blocks;
}

// 2*W blocks per pass, two per 256-bit register; register j holds the
// tweaks of blocks 2j and 2j+1 and advances by x^(2W) per pass.
template <bool DEC, int ROUNDS, int W, bool CL>
TSRN_VAES_CL void xts_wide_loop(const unsigned char *&in_ref, unsigned char *&out_ref, uint64_t &blocks_ref,
                                const AES_KEY *key, __m128i &t_ref)
{
    static_assert(2 * W % 8 == 0, "whole-byte tweak steps");
    const unsigned char *in = in_ref;
    unsigned char *out = out_ref;
    uint64_t blocks = blocks_ref;
    WideKeys<ROUNDS> ks(key);
    alignas(32) __m256i tw[W];
    {
        const __m128i t = t_ref;
        const __m128i t1 = xts_double(t);
        tw[0] = _mm256_inserti128_si256(_mm256_castsi128_si256(t), t1, 1);
    #pragma GCC unroll 16
        for (int j = 1; j < W; j++) {
            // Two doublings per register: x^2 on each lane.
            const __m256i v = tw[j - 1];
            const __m256i s1 = _mm256_and_si256(_mm256_shuffle_epi32(_mm256_srai_epi32(v, 31), 0x13),
                                                _mm256_setr_epi32(0x87, 0, 1, 0, 0x87, 0, 1, 0));
            const __m256i d1 = _mm256_xor_si256(_mm256_add_epi64(v, v), s1);
            const __m256i s2 = _mm256_and_si256(_mm256_shuffle_epi32(_mm256_srai_epi32(d1, 31), 0x13),
                                                _mm256_setr_epi32(0x87, 0, 1, 0, 0x87, 0, 1, 0));
            tw[j] = _mm256_xor_si256(_mm256_add_epi64(d1, d1), s2);
        }
    }
    alignas(32) __m256i fin[W]; // this pass's tweaks xored into the last round key
    while (blocks >= 2 * W) {
        const __m256i *rk = ks.fresh();
        // Tweaks are read from and written to their areas in place; the
        // laundered pointers keep the compiler from copying them around.
        __m256i *twp = tw, *finp = fin;
        __asm__("" : "+r"(twp), "+r"(finp));
        __m256i b[W];
        const __m256i k0 = _mm256_load_si256(rk);
    #pragma GCC unroll 16
        for (int j = 0; j < W; j++)
            b[j] = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in) + j),
                                    _mm256_xor_si256(_mm256_load_si256(twp + j), k0));
        // The next pass's tweaks are made between the rounds of this one.
    #pragma GCC unroll 16
        for (int r = 1; r <= ROUNDS; r++) {
            const __m256i k = _mm256_load_si256(rk + r);
        #pragma GCC unroll 16
            for (int j = 0; j < W; j++) {
                if constexpr (DEC)
                    b[j] = _mm256_aesdec_epi128(b[j], k);
                else
                    b[j] = _mm256_aesenc_epi128(b[j], k);
            }
        #pragma GCC unroll 16
            for (int j = r - 1; j < W; j += ROUNDS) {
                const __m256i t = _mm256_load_si256(twp + j);
                _mm256_store_si256(finp + j, _mm256_xor_si256(t, _mm256_load_si256(rk + ROUNDS + 1)));
                _mm256_store_si256(twp + j, xts_mul_wide<2 * W / 8, CL>(t));
            }
        }
    #pragma GCC unroll 16
        for (int j = 0; j < W; j++) {
            if constexpr (DEC)
                b[j] = _mm256_aesdeclast_epi128(b[j], _mm256_load_si256(finp + j));
            else
                b[j] = _mm256_aesenclast_epi128(b[j], _mm256_load_si256(finp + j));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out) + j, b[j]);
        }
        in += 32 * W;
        out += 32 * W;
        blocks -= 2 * W;
    }
    t_ref = _mm256_castsi256_si128(tw[0]);
#pragma GCC unroll 16
    for (int j = 0; j < W; j++) {
        _mm256_store_si256(&tw[j], _mm256_setzero_si256());
        _mm256_store_si256(&fin[j], _mm256_setzero_si256());
    }
    __asm__ volatile("" ::"m"(tw), "m"(fin));
    in_ref = in;
    out_ref = out;
    blocks_ref = blocks;
    _mm256_zeroupper();
}

template <bool DEC, int ROUNDS>
TSRN_AESNI void xts_bulk(const unsigned char *&in, unsigned char *&out, uint64_t &n, const AES_KEY *key,
                         __m128i &t)
{
    if (n >= 16 && wide()) {
        if (tsrn_cap_vpclmulqdq())
            xts_wide_loop<DEC, ROUNDS, 8, true>(in, out, n, key, t);
        else
            xts_wide_loop<DEC, ROUNDS, 8, false>(in, out, n, key, t);
    }
    if (n >= 8 && tsrn_cap_pclmul())
        xts8_loop<DEC, ROUNDS, true>(in, out, n, key, t);
    else if (n >= 8)
        xts8_loop<DEC, ROUNDS, false>(in, out, n, key, t);
}

template <bool DEC>
TSRN_AESNI void xts_crypt(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *key,
                          const AES_KEY *tweak_key, const unsigned char *iv)
{
    if (length < 16)
        return;
    __m128i t;
    {
        __m128i b[1] = {_mm_loadu_si128(reinterpret_cast<const __m128i *>(iv))};
        enc_n<1>(b, tweak_key, tweak_key->rounds);
        t = b[0];
    }
    const uint64_t rem = length % 16;
    uint64_t n = length / 16;
    if (DEC && rem)
        n--; // the last whole block is held back for stealing
    if (key->rounds < 11)
        xts_bulk<DEC, 9>(in, out, n, key, t);
    else if (key->rounds == 11)
        xts_bulk<DEC, 11>(in, out, n, key, t);
    else
        xts_bulk<DEC, 13>(in, out, n, key, t);
    xts_tail<DEC>(in, out, n, key, t);
    in += 16 * n;
    out += 16 * n;
    if (rem) {
        alignas(16) unsigned char blk[16], mixed[16];
        if constexpr (!DEC) {
            // The last whole ciphertext block gives its first rem bytes to
            // the partial output block and takes the partial input bytes in
            // their place; the mixed block is encrypted under the next tweak.
            unsigned char *last = out - 16;
            std::memcpy(mixed, last, 16);
            std::memcpy(mixed, in, rem);
            std::memcpy(out, last, rem);
            __m128i b[1] = {_mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i *>(mixed)), t)};
            enc_n<1>(b, key, key->rounds);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(last), _mm_xor_si128(b[0], t));
        } else {
            // The held-back block under the later tweak, then the mixed
            // block under this one.
            const __m128i t2 = xts_double(t);
            __m128i b[1] = {_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), t2)};
            dec_n<1>(b, key, key->rounds);
            _mm_store_si128(reinterpret_cast<__m128i *>(blk), _mm_xor_si128(b[0], t2));
            std::memcpy(mixed, blk, 16);
            std::memcpy(mixed, in + 16, rem);
            std::memcpy(out + 16, blk, rem);
            b[0] = _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i *>(mixed)), t);
            dec_n<1>(b, key, key->rounds);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_xor_si128(b[0], t));
        }
        TESSARN_wipe(blk, sizeof(blk));
        TESSARN_wipe(mixed, sizeof(mixed));
    }
}

// Data units of sixteen blocks or more with two 128-bit or two 256-bit keys
// go to the 512-bit kernels (aes_wide512.cc) where the processor has them.
inline bool xts512_takes(uint64_t length, const AES_KEY *data_key, const AES_KEY *tweak_key)
{
    return length >= 256 && (data_key->rounds == 9 || data_key->rounds == 13) &&
           tweak_key->rounds == data_key->rounds && aes_xts_avx512_capable();
}

} // namespace
} // namespace tsrn::aes

using namespace tsrn::aes;

extern "C" {

void aesni_xts_enc(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *data_key,
                   const AES_KEY *tweak_key, const unsigned char iv[16])
{
    if (xts512_takes(length, data_key, tweak_key)) {
        (data_key->rounds == 9 ? aes_xts128_avx512_encrypt : aes_xts256_avx512_encrypt)(in, out, length, data_key,
                                                                                         tweak_key, iv);
        return;
    }
    xts_crypt<false>(in, out, length, data_key, tweak_key, iv);
    clear_vector_state();
}

void aesni_xts_dec(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *data_key,
                   const AES_KEY *tweak_key, const unsigned char iv[16])
{
    if (xts512_takes(length, data_key, tweak_key)) {
        (data_key->rounds == 9 ? aes_xts128_avx512_decrypt : aes_xts256_avx512_decrypt)(in, out, length, data_key,
                                                                                         tweak_key, iv);
        return;
    }
    xts_crypt<true>(in, out, length, data_key, tweak_key, iv);
    clear_vector_state();
}
} // extern "C"
