// AES-XTS with the processor's AES instructions: eight blocks per pass on
// 128-bit registers with the tweaks doubled in vector registers, or sixteen
// on 256-bit ones (VAES) with the tweaks doubled in general registers, and
// ciphertext stealing for a partial last block.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <tessarn/crypto.h>

#include "aesni_local.h"
#include "crypto/aes_platform.h"

namespace tsrn_aes {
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

// Sixteen blocks per pass on 256-bit registers (VAES), written as one
// assembly loop: ymm0 to ymm7 hold two blocks each, ymm15 the round key of
// the moment. The vector units are kept for the AES rounds; the tweaks are
// doubled in general registers (a chain of add, adc and the 0x87 feedback
// from the top bit), two doublings after each of the first eight rounds.
// The chain runs two passes ahead: pass c reads its sixteen tweaks from
// slot c & 3 of a ring of four 256-byte slots while it fills slot
// (c + 2) & 3, so every 32-byte tweak load finds its two 8-byte stores long
// retired. Round key 0 goes in with the tweaks and the last AES step takes
// tweak ^ last round key as its key, which yields the output block.
#define TSRN_XTS_J "0,1,2,3,4,5,6,7"
#define TSRN_XTS_R "1,2,3,4,5,6,7,8,9,10,11,12,13"
// Stores tweak E of the slot being filled, then doubles lo:hi.
#define TSRN_XTS_DOUBLE(E)                                                                                        \
    "mov %[lo], 16*(" E ")(%[wr])\n\t"                                                                                \
    "mov %[hi], 16*(" E ")+8(%[wr])\n\t"                                                                              \
    "mov %[hi], %[fb]\n\t"                                                                                            \
    "sar $63, %[fb]\n\t"                                                                                              \
    "and $0x87, %[fb]\n\t"                                                                                            \
    "add %[lo], %[lo]\n\t"                                                                                            \
    "adc %[hi], %[hi]\n\t"                                                                                            \
    "xor %[fb], %[lo]\n\t"
// One AES step in the direction of the dec operand.
#define TSRN_XTS_AES(ENC, DEC, ARGS) ".if %c[dec]\n\t" DEC " " ARGS "\n\t.else\n\t" ENC " " ARGS "\n\t.endif\n\t"
#define TSRN_XTS_PASSES                                                                                           \
    "1:\n\t"                                                                                                          \
    "mov %[c], %[rd]\n\t"                                                                                             \
    "and $3, %[rd]\n\t"                                                                                               \
    "shl $8, %[rd]\n\t"                                                                                               \
    "add %[ring], %[rd]\n\t"                                                                                          \
    "lea 2(%[c]), %[wr]\n\t"                                                                                          \
    "and $3, %[wr]\n\t"                                                                                               \
    "shl $8, %[wr]\n\t"                                                                                               \
    "add %[ring], %[wr]\n\t"                                                                                          \
    "vmovdqa (%[rk]), %%ymm15\n\t"                                                                                    \
    ".irp j," TSRN_XTS_J "\n\t"                                                                                       \
    "vmovdqu 32*\\j(%[in]), %%ymm\\j\n\t"                                                                             \
    "vpxor 32*\\j(%[rd]), %%ymm\\j, %%ymm\\j\n\t"                                                                     \
    "vpxor %%ymm15, %%ymm\\j, %%ymm\\j\n\t"                                                                           \
    ".endr\n\t"                                                                                                       \
    ".irp r," TSRN_XTS_R "\n\t"                                                                                       \
    ".if \\r <= %c[rounds]\n\t"                                                                                       \
    "vmovdqa 32*\\r(%[rk]), %%ymm15\n\t"                                                                              \
    ".irp j," TSRN_XTS_J "\n\t" TSRN_XTS_AES("vaesenc", "vaesdec", "%%ymm15, %%ymm\\j, %%ymm\\j")                     \
    ".endr\n\t"                                                                                                       \
    ".if \\r <= 8\n\t" TSRN_XTS_DOUBLE("2*\\r-2") TSRN_XTS_DOUBLE("2*\\r-1") ".endif\n\t"                             \
    ".endif\n\t"                                                                                                      \
    ".endr\n\t"                                                                                                       \
    "vmovdqa 32*%c[rounds]+32(%[rk]), %%ymm14\n\t"                                                                    \
    ".irp j," TSRN_XTS_J "\n\t"                                                                                       \
    "vpxor 32*\\j(%[rd]), %%ymm14, %%ymm13\n\t"                                                                       \
    TSRN_XTS_AES("vaesenclast", "vaesdeclast", "%%ymm13, %%ymm\\j, %%ymm\\j")                                         \
    "vmovdqu %%ymm\\j, 32*\\j(%[out])\n\t"                                                                            \
    ".endr\n\t"                                                                                                       \
    "add $1, %[c]\n\t"                                                                                                \
    "add $256, %[in]\n\t"                                                                                             \
    "add $256, %[out]\n\t"                                                                                            \
    "sub $16, %[n]\n\t"                                                                                               \
    "cmp $16, %[n]\n\t"                                                                                               \
    "jae 1b\n\t"

// Whole passes while 16 blocks or more are left (at least 16 on entry).
template <bool DEC, int ROUNDS>
TSRN_VAES void xts16_loop(const unsigned char *&in_ref, unsigned char *&out_ref, uint64_t &blocks_ref,
                          const AES_KEY *key, __m128i &t_ref)
{
    static_assert(ROUNDS >= 8 && ROUNDS <= 13, "two doublings after each of the first eight rounds");
    const unsigned char *in = in_ref;
    unsigned char *out = out_ref;
    uint64_t blocks = blocks_ref;
    WideKeys<ROUNDS> ks(key);
    alignas(32) uint64_t ring[4][32]; // four slots of sixteen tweaks (low, high halves)
    uint64_t lo = (uint64_t)_mm_cvtsi128_si64(t_ref), hi = (uint64_t)_mm_extract_epi64(t_ref, 1);
    // The first two passes' tweaks; lo:hi then holds the third pass's first.
    for (int slot = 0; slot < 2; slot++)
        for (int i = 0; i < 16; i++) {
            ring[slot][2 * i] = lo;
            ring[slot][2 * i + 1] = hi;
            const uint64_t fb = (uint64_t)((int64_t)hi >> 63) & 0x87;
            hi = (hi << 1) | (lo >> 63);
            lo = (lo << 1) ^ fb;
        }
    uint64_t c = 0, fb, rd, wr;
    __asm__ volatile(TSRN_XTS_PASSES
                     : [in] "+r"(in), [out] "+r"(out), [n] "+r"(blocks), [c] "+r"(c), [lo] "+r"(lo), [hi] "+r"(hi),
                       [fb] "=&r"(fb), [rd] "=&r"(rd), [wr] "=&r"(wr)
                     : [rk] "r"(ks.k), [ring] "r"(ring), [rounds] "i"(ROUNDS), [dec] "i"(DEC ? 1 : 0)
                     : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm13", "xmm14", "xmm15",
                       "cc", "memory");
    t_ref = _mm_load_si128(reinterpret_cast<const __m128i *>(ring[c & 3]));
    TESSARN_wipe(ring, sizeof(ring));
    in_ref = in;
    out_ref = out;
    blocks_ref = blocks;
    _mm256_zeroupper();
}
#undef TSRN_XTS_PASSES
#undef TSRN_XTS_AES
#undef TSRN_XTS_DOUBLE
#undef TSRN_XTS_R
#undef TSRN_XTS_J

template <bool DEC, int ROUNDS>
TSRN_AESNI void xts_bulk(const unsigned char *&in, unsigned char *&out, uint64_t &n, const AES_KEY *key,
                         __m128i &t)
{
    if (n >= 16 && wide())
        xts16_loop<DEC, ROUNDS>(in, out, n, key, t);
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
} // namespace tsrn_aes

using namespace tsrn_aes;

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
