// AES with the processor's AES instructions: key schedules, single blocks,
// and the ECB, CBC and CTR bulk routines built on multi-block kernels.
//
// Records: round keys byte-identical to the table-driven schedule, rounds =
// AES round count minus one (9, 11, 13).

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <tessarn/crypto.h>

#include "aes_local.h"
#include "crypto/aes_platform.h"
#include "internal/cpucap.h"

#define TSRN_AESNI __attribute__((target("aes,sse4.1")))
#define TSRN_VAES __attribute__((target("aes,avx2,vaes")))
#define TSRN_AESNI_CL __attribute__((target("aes,sse4.1,pclmul")))
#define TSRN_VAES_CL __attribute__((target("aes,avx2,vaes,pclmul,vpclmulqdq")))

namespace tsrn::aes {
namespace {

// ---- key schedules ----

// Key-generation-assist method. The instruction needs its round constant as
// an immediate; the constant is public, so a switch is fine.
struct AssistKga {
    TSRN_AESNI static __m128i kga(__m128i x, int rc)
    {
        switch (rc) {
        case 0x01: return _mm_aeskeygenassist_si128(x, 0x01);
        case 0x02: return _mm_aeskeygenassist_si128(x, 0x02);
        case 0x04: return _mm_aeskeygenassist_si128(x, 0x04);
        case 0x08: return _mm_aeskeygenassist_si128(x, 0x08);
        case 0x10: return _mm_aeskeygenassist_si128(x, 0x10);
        case 0x20: return _mm_aeskeygenassist_si128(x, 0x20);
        case 0x40: return _mm_aeskeygenassist_si128(x, 0x40);
        case 0x80: return _mm_aeskeygenassist_si128(x, 0x80);
        case 0x1b: return _mm_aeskeygenassist_si128(x, 0x1b);
        case 0x36: return _mm_aeskeygenassist_si128(x, 0x36);
        default: return _mm_aeskeygenassist_si128(x, 0x00);
        }
    }
    // Every lane: SubWord(RotWord(word 3 of x)) ^ rc.
    TSRN_AESNI static __m128i rot_sub3(__m128i x, int rc) { return _mm_shuffle_epi32(kga(x, rc), 0xff); }
    // Every lane: SubWord(RotWord(word 1 of x)) ^ rc.
    TSRN_AESNI static __m128i rot_sub1(__m128i x, int rc) { return _mm_shuffle_epi32(kga(x, rc), 0x55); }
    // Every lane: SubWord(word 3 of x).
    TSRN_AESNI static __m128i sub3(__m128i x) { return _mm_shuffle_epi32(kga(x, 0), 0xaa); }
};

// Alternative method: broadcast (and rotate) the word with a byte shuffle,
// then AESENCLAST with the round constant in every lane does SubWord and the
// constant's xor (ShiftRows is void when all columns are equal).
struct AssistEncLast {
    TSRN_AESNI static __m128i rot_sub3(__m128i x, int rc)
    {
        const __m128i m = _mm_setr_epi8(13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15, 12);
        return _mm_aesenclast_si128(_mm_shuffle_epi8(x, m), _mm_set1_epi32(rc));
    }
    TSRN_AESNI static __m128i rot_sub1(__m128i x, int rc)
    {
        const __m128i m = _mm_setr_epi8(5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 4);
        return _mm_aesenclast_si128(_mm_shuffle_epi8(x, m), _mm_set1_epi32(rc));
    }
    TSRN_AESNI static __m128i sub3(__m128i x)
    {
        const __m128i m = _mm_setr_epi8(12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15);
        return _mm_aesenclast_si128(_mm_shuffle_epi8(x, m), _mm_setzero_si128());
    }
};

TSRN_AESNI inline __m128i prefix_xor(__m128i k)
{
    k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
    k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
    return _mm_xor_si128(k, _mm_slli_si128(k, 4));
}

TSRN_AESNI inline void st(AES_KEY *key, int i, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(key->round_keys) + i, v);
}

TSRN_AESNI inline __m128i ld(const AES_KEY *key, int i)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(key->round_keys) + i);
}

TSRN_AESNI inline __m128i pick_lo_hi(__m128i lo_src, __m128i hi_src)
{
    // Low 64 bits of lo_src, then low 64 bits of hi_src.
    return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(lo_src), _mm_castsi128_pd(hi_src), 0));
}

TSRN_AESNI inline __m128i pick_hi_lo(__m128i a, __m128i b)
{
    // High 64 bits of a, then low 64 bits of b.
    return _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(a), _mm_castsi128_pd(b), 1));
}

template <class A>
TSRN_AESNI void expand_key(const unsigned char *kb, int bits, AES_KEY *key)
{
    static const int rcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};
    if (bits == 128) {
        __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kb));
        st(key, 0, k);
        for (int i = 0; i < 10; i++) {
            k = _mm_xor_si128(prefix_xor(k), A::rot_sub3(k, rcon[i]));
            st(key, i + 1, k);
        }
        key->rounds = 9;
    } else if (bits == 192) {
        __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kb));
        __m128i t3 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(kb + 16));
        __m128i pend = t3; // round key whose high half is still missing
        st(key, 0, t1);
        int slot = 1;
        for (int i = 0; i < 8; i++) {
            __m128i t2 = A::rot_sub1(t3, rcon[i]);
            t1 = _mm_xor_si128(prefix_xor(t1), t2);
            __m128i w = _mm_shuffle_epi32(t1, 0xff);
            t3 = _mm_xor_si128(_mm_xor_si128(t3, _mm_slli_si128(t3, 4)), w);
            if (i % 2 == 0) {
                st(key, slot, pick_lo_hi(pend, t1));
                if (slot + 1 <= 12)
                    st(key, slot + 1, pick_hi_lo(t1, t3));
                slot += 2;
            } else {
                st(key, slot, t1);
                pend = t3;
                slot += 1;
            }
        }
        key->rounds = 11;
    } else {
        __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kb));
        __m128i t3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kb + 16));
        st(key, 0, t1);
        st(key, 1, t3);
        for (int i = 0; i < 7; i++) {
            t1 = _mm_xor_si128(prefix_xor(t1), A::rot_sub3(t3, rcon[i]));
            st(key, 2 * i + 2, t1);
            if (i == 6)
                break;
            t3 = _mm_xor_si128(prefix_xor(t3), A::sub3(t1));
            st(key, 2 * i + 3, t3);
        }
        key->rounds = 13;
    }
}

// ---- kernels ----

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

template <int N>
TSRN_AESNI inline void ecb_n(const unsigned char *in, unsigned char *out, const AES_KEY *key, int enc)
{
    __m128i b[N];
#pragma GCC unroll 16
    for (int j = 0; j < N; j++)
        b[j] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in) + j);
    if (enc)
        enc_n<N>(b, key, key->rounds);
    else
        dec_n<N>(b, key, key->rounds);
#pragma GCC unroll 16
    for (int j = 0; j < N; j++)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out) + j, b[j]);
}

TSRN_AESNI void ecb_tail(const unsigned char *in, unsigned char *out, uint64_t n, const AES_KEY *key, int enc)
{
    switch (n) {
    case 1: ecb_n<1>(in, out, key, enc); break;
    case 2: ecb_n<2>(in, out, key, enc); break;
    case 3: ecb_n<3>(in, out, key, enc); break;
    case 4: ecb_n<4>(in, out, key, enc); break;
    case 5: ecb_n<5>(in, out, key, enc); break;
    case 6: ecb_n<6>(in, out, key, enc); break;
    case 7: ecb_n<7>(in, out, key, enc); break;
    default: break;
    }
}

// CBC decryption of N whole blocks; prev is the preceding ciphertext block
// and becomes the last ciphertext block of the group. Every input block is
// read before any output is written, so in place is safe.
template <int N>
TSRN_AESNI inline __m128i cbc_dec_n(const unsigned char *in, unsigned char *out, const AES_KEY *key,
                                    __m128i prev)
{
    __m128i c[N], b[N];
#pragma GCC unroll 16
    for (int j = 0; j < N; j++)
        b[j] = c[j] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in) + j);
    dec_n<N>(b, key, key->rounds);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_xor_si128(b[0], prev));
#pragma GCC unroll 16
    for (int j = 1; j < N; j++)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out) + j, _mm_xor_si128(b[j], c[j - 1]));
    return c[N - 1];
}

TSRN_AESNI __m128i cbc_dec_tail(const unsigned char *in, unsigned char *out, uint64_t n, const AES_KEY *key,
                                __m128i prev)
{
    switch (n) {
    case 1: return cbc_dec_n<1>(in, out, key, prev);
    case 2: return cbc_dec_n<2>(in, out, key, prev);
    case 3: return cbc_dec_n<3>(in, out, key, prev);
    case 4: return cbc_dec_n<4>(in, out, key, prev);
    case 5: return cbc_dec_n<5>(in, out, key, prev);
    case 6: return cbc_dec_n<6>(in, out, key, prev);
    case 7: return cbc_dec_n<7>(in, out, key, prev);
    default: return prev;
    }
}

TSRN_AESNI inline __m128i cbc_enc_one(__m128i p, __m128i chain, const __m128i *rk, int rounds)
{
    __m128i b = _mm_xor_si128(_mm_xor_si128(p, chain), rk[0]);
#pragma GCC unroll 16
    for (int r = 1; r <= rounds; r++)
        b = _mm_aesenc_si128(b, rk[r]);
    return _mm_aesenclast_si128(b, rk[rounds + 1]);
}

// Processors with MOVBE but without XSAVE keep 6 blocks in flight.
inline bool six_wide() { return tsrn_cap_movbe() && !tsrn_cap_xsave(); }

// Counter block i from the byte-swapped base (last word little-endian).
TSRN_AESNI inline __m128i ctr_block(__m128i base_le, uint32_t i, __m128i swap)
{
    return _mm_shuffle_epi8(_mm_add_epi32(base_le, _mm_setr_epi32(0, 0, 0, (int)i)), swap);
}

template <int N>
TSRN_AESNI inline void ctr_n(const unsigned char *in, unsigned char *out, const AES_KEY *key, __m128i base_le,
                             uint32_t i0, __m128i swap, int count)
{
    __m128i b[N];
#pragma GCC unroll 16
    for (int j = 0; j < N; j++)
        b[j] = ctr_block(base_le, i0 + (uint32_t)j, swap);
    enc_n<N>(b, key, key->rounds);
#pragma GCC unroll 16
    for (int j = 0; j < count; j++) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in) + j);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out) + j, _mm_xor_si128(x, b[j]));
    }
}

// Eight blocks per pass with the input folded into the last round key, so
// that AESENCLAST yields the output directly.
template <int ROUNDS>
TSRN_AESNI void ctr8_loop(const unsigned char *&in_ref, unsigned char *&out_ref, uint64_t &blocks_ref,
                          const AES_KEY *key, __m128i base_le, uint32_t &i_ref, __m128i swap)
{
    // Local copies: the stores below could otherwise alias the references.
    const unsigned char *in = in_ref;
    unsigned char *out = out_ref;
    uint64_t blocks = blocks_ref;
    uint32_t i = i_ref;
    __m128i rk[ROUNDS + 2];
#pragma GCC unroll 16
    for (int r = 0; r < ROUNDS + 2; r++)
        rk[r] = ld(key, r);
    while (blocks >= 8) {
        __m128i b[8];
    #pragma GCC unroll 16
        for (int j = 0; j < 8; j++)
            b[j] = _mm_xor_si128(ctr_block(base_le, i + (uint32_t)j, swap), rk[0]);
    #pragma GCC unroll 16
        for (int r = 1; r <= ROUNDS; r++)
        #pragma GCC unroll 16
            for (int j = 0; j < 8; j++)
                b[j] = _mm_aesenc_si128(b[j], rk[r]);
    #pragma GCC unroll 16
        for (int j = 0; j < 8; j++) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in) + j);
            b[j] = _mm_aesenclast_si128(b[j], _mm_xor_si128(rk[ROUNDS + 1], x));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out) + j, b[j]);
        }
        in += 128;
        out += 128;
        blocks -= 8;
        i += 8;
    }
    in_ref = in;
    out_ref = out;
    blocks_ref = blocks;
    i_ref = i;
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

// CTR over 2*W blocks per pass (W 256-bit registers, two blocks each).
// The counter blocks are made in byte order by adding to the last byte
// directly while that byte cannot carry within the pass; otherwise (one pass
// in sixteen, and the 32-bit wrap) they are formed from the little-endian
// counter with a byte shuffle each.
template <int ROUNDS, int W>
TSRN_VAES void ctr_wide_loop(const unsigned char *&in_ref, unsigned char *&out_ref, uint64_t &blocks_ref,
                             const AES_KEY *key, __m128i base_le, uint32_t &i_ref)
{
    const unsigned char *in = in_ref;
    unsigned char *out = out_ref;
    uint64_t blocks = blocks_ref;
    uint32_t i = i_ref;
    const uint32_t n = (uint32_t)_mm_extract_epi32(base_le, 3);
    WideKeys<ROUNDS> ks(key);
    const __m256i swap = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12, 0, 1, 2, 3, 4, 5,
                                          6, 7, 8, 9, 10, 11, 15, 14, 13, 12);
    __m256i ctr = _mm256_add_epi32(_mm256_broadcastsi128_si256(base_le),
                                   _mm256_setr_epi32(0, 0, 0, (int)i, 0, 0, 0, (int)i + 1));
    while (blocks >= 2 * W) {
        const __m256i *rk = ks.fresh();
        __m256i b[W];
        if (((n + i) & 0xff) <= 256 - 2 * W) {
            const __m256i be = _mm256_shuffle_epi8(ctr, swap);
        #pragma GCC unroll 16
            for (int j = 0; j < W; j++) {
                const __m256i d = _mm256_setr_epi32(0, 0, 0, (2 * j) << 24, 0, 0, 0, (2 * j) << 24);
                b[j] = _mm256_xor_si256(_mm256_add_epi32(be, d), _mm256_load_si256(rk));
            }
        } else {
        #pragma GCC unroll 16
            for (int j = 0; j < W; j++) {
                const __m256i d = _mm256_setr_epi32(0, 0, 0, 2 * j, 0, 0, 0, 2 * j);
                b[j] = _mm256_xor_si256(_mm256_shuffle_epi8(_mm256_add_epi32(ctr, d), swap),
                                        _mm256_load_si256(rk));
            }
        }
        ctr = _mm256_add_epi32(ctr, _mm256_setr_epi32(0, 0, 0, 2 * W, 0, 0, 0, 2 * W));
    #pragma GCC unroll 16
        for (int r = 1; r <= ROUNDS; r++) {
            const __m256i k = _mm256_load_si256(rk + r);
        #pragma GCC unroll 16
            for (int j = 0; j < W; j++)
                b[j] = _mm256_aesenc_epi128(b[j], k);
        }
    #pragma GCC unroll 16
        for (int j = 0; j < W; j++) {
            __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in) + j);
            b[j] = _mm256_aesenclast_epi128(b[j], _mm256_xor_si256(_mm256_load_si256(rk + ROUNDS + 1), x));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out) + j, b[j]);
        }
        in += 32 * W;
        out += 32 * W;
        blocks -= 2 * W;
        i += 2 * W;
    }
    in_ref = in;
    out_ref = out;
    blocks_ref = blocks;
    i_ref = i;
    _mm256_zeroupper();
}

// CBC decryption over 2*W blocks per pass.
template <int ROUNDS, int W>
TSRN_VAES __m128i cbc_dec_wide_loop(const unsigned char *&in_ref, unsigned char *&out_ref, uint64_t &blocks_ref,
                                    const AES_KEY *key, __m128i prev)
{
    const unsigned char *in = in_ref;
    unsigned char *out = out_ref;
    uint64_t blocks = blocks_ref;
    WideKeys<ROUNDS> ks(key);
    while (blocks >= 2 * W) {
        const __m256i *rk = ks.fresh();
        __m256i b[W];
    #pragma GCC unroll 16
        for (int j = 0; j < W; j++)
            b[j] = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in) + j),
                                    _mm256_load_si256(rk));
    #pragma GCC unroll 16
        for (int r = 1; r <= ROUNDS; r++) {
            const __m256i k = _mm256_load_si256(rk + r);
        #pragma GCC unroll 16
            for (int j = 0; j < W; j++)
                b[j] = _mm256_aesdec_epi128(b[j], k);
        }
        // Chaining values: the ciphertext shifted by one block. Each is read
        // before the store that could overwrite it when in == out.
        const __m256i last = _mm256_load_si256(rk + ROUNDS + 1);
        __m256i t = _mm256_xor_si256(
            last, _mm256_inserti128_si256(_mm256_castsi128_si256(prev),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), 1));
    #pragma GCC unroll 16
        for (int j = 0; j < W; j++) {
            __m256i tn;
            if (j + 1 < W)
                tn = _mm256_xor_si256(last, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 32 * j + 16)));
            else
                prev = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 32 * W - 16));
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out) + j, _mm256_aesdeclast_epi128(b[j], t));
            if (j + 1 < W)
                t = tn;
        }
        in += 32 * W;
        out += 32 * W;
        blocks -= 2 * W;
    }
    in_ref = in;
    out_ref = out;
    blocks_ref = blocks;
    _mm256_zeroupper();
    return prev;
}

inline bool wide() { return tsrn_cap_vaes() && tsrn_cap_avx2() && tsrn_cap_avx(); }

// ---- XTS ----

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

template <bool DEC>
TSRN_AESNI inline __m128i xts_round(__m128i b, __m128i k)
{
    if constexpr (DEC)
        return _mm_aesdec_si128(b, k);
    else
        return _mm_aesenc_si128(b, k);
}

template <bool DEC>
TSRN_AESNI inline __m128i xts_last(__m128i b, __m128i k)
{
    if constexpr (DEC)
        return _mm_aesdeclast_si128(b, k);
    else
        return _mm_aesenclast_si128(b, k);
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
                b[j] = xts_round<DEC>(b[j], kr);
        }
        const __m128i kl = ld(k, ROUNDS + 1);
    #pragma GCC unroll 8
        for (int j = 0; j < 8; j++) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out) + j, xts_last<DEC>(b[j], _mm_xor_si128(kl, tw[j])));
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

// ---- OCB ----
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
            b[j] = xts_round<DEC>(b[j], k);
    }
#pragma GCC unroll 16
    for (int j = 0; j < N; j++) {
        b[j] = xts_last<DEC>(b[j], _mm_xor_si128(kl, o[j]));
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

// ---- CCM ----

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
} // namespace tsrn::aes

using namespace tsrn::aes;

extern "C" {

int aesni_set_encrypt_key(const unsigned char *key_bytes, int bits, AES_KEY *key)
{
    if (key_bytes == nullptr || key == nullptr)
        return -1;
    if (bits != 128 && bits != 192 && bits != 256)
        return -2;
    if (tsrn_cap_avx() && !tsrn_cap_xop())
        expand_key<AssistEncLast>(key_bytes, bits, key);
    else
        expand_key<AssistKga>(key_bytes, bits, key);
    clear_vector_state();
    return 0;
}

TSRN_AESNI int aesni_expand_decrypt_key(const unsigned char *key_bytes, int bits, AES_KEY *key)
{
    int rc = aesni_set_encrypt_key(key_bytes, bits, key);
    if (rc != 0)
        return rc;
    int i = 0, j = key->rounds + 1;
    __m128i a = ld(key, i), z = ld(key, j);
    st(key, i, z);
    st(key, j, a);
    for (i++, j--; i < j; i++, j--) {
        a = _mm_aesimc_si128(ld(key, i));
        z = _mm_aesimc_si128(ld(key, j));
        st(key, i, z);
        st(key, j, a);
    }
    st(key, i, _mm_aesimc_si128(ld(key, i)));
    clear_vector_state();
    return 0;
}

TSRN_AESNI void aesni_encrypt_block(const unsigned char *in, unsigned char *out, const AES_KEY *key)
{
    ecb_n<1>(in, out, key, 1);
    clear_vector_state();
}

TSRN_AESNI void aesni_decrypt_block(const unsigned char *in, unsigned char *out, const AES_KEY *key)
{
    ecb_n<1>(in, out, key, 0);
    clear_vector_state();
}

TSRN_AESNI void aesni_ecb_crypt(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *key,
                                int enc)
{
    uint64_t n = length / 16;
    if (n == 0)
        return;
    while (n >= 8) {
        ecb_n<8>(in, out, key, enc);
        in += 128;
        out += 128;
        n -= 8;
    }
    ecb_tail(in, out, n, key, enc);
    clear_vector_state();
}

TSRN_AESNI void aesni_cbc_encrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                                  const AES_KEY *key, unsigned char *iv, int enc)
{
    if (length == 0)
        return;
    const uint64_t whole = length & ~(uint64_t)15;
    const uint64_t rem = length - whole;
    __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i *>(iv));
    if (enc) {
        const int rounds = key->rounds;
        __m128i rk[15];
    #pragma GCC unroll 16
        for (int r = 0; r < rounds + 2; r++)
            rk[r] = ld(key, r);
        for (uint64_t off = 0; off < whole; off += 16) {
            chain = cbc_enc_one(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + off)), chain, rk, rounds);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + off), chain);
        }
        if (rem) {
            alignas(16) unsigned char last[16] = {0};
            std::memcpy(last, in + whole, rem);
            chain = cbc_enc_one(_mm_load_si128(reinterpret_cast<const __m128i *>(last)), chain, rk, rounds);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + whole), chain);
            TESSARN_wipe(last, sizeof(last));
        }
        TESSARN_wipe(rk, sizeof(rk));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(iv), chain);
        clear_vector_state();
        return;
    }

    uint64_t n = whole / 16;
    if (n >= 16 && wide()) {
        if (key->rounds < 11)
            chain = cbc_dec_wide_loop<9, 8>(in, out, n, key, cbc_dec_wide_loop<9, 12>(in, out, n, key, chain));
        else if (key->rounds == 11)
            chain = cbc_dec_wide_loop<11, 8>(in, out, n, key, cbc_dec_wide_loop<11, 12>(in, out, n, key, chain));
        else
            chain = cbc_dec_wide_loop<13, 8>(in, out, n, key, cbc_dec_wide_loop<13, 12>(in, out, n, key, chain));
    }
    if (six_wide()) {
        while (n >= 6) {
            chain = cbc_dec_n<6>(in, out, key, chain);
            in += 96;
            out += 96;
            n -= 6;
        }
    } else {
        while (n >= 8) {
            chain = cbc_dec_n<8>(in, out, key, chain);
            in += 128;
            out += 128;
            n -= 8;
        }
    }
    chain = cbc_dec_tail(in, out, n, key, chain);
    in += 16 * n;
    out += 16 * n;
    if (rem) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        __m128i b[1] = {c};
        dec_n<1>(b, key, key->rounds);
        alignas(16) unsigned char last[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(last), _mm_xor_si128(b[0], chain));
        std::memcpy(out, last, rem);
        TESSARN_wipe(last, sizeof(last));
        chain = c;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(iv), chain);
    clear_vector_state();
}

TSRN_AESNI void aesni_ctr32_crypt(const unsigned char *in, unsigned char *out, uint64_t blocks,
                                  const AES_KEY *key, const unsigned char *iv)
{
    if (blocks == 0)
        return;
    const __m128i swap = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12);
    const __m128i base_le = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(iv)), swap);
    uint32_t i = 0;
    if (blocks >= 16 && wide()) {
        if (key->rounds < 11)
            { ctr_wide_loop<9, 12>(in, out, blocks, key, base_le, i); ctr_wide_loop<9, 8>(in, out, blocks, key, base_le, i); }
        else if (key->rounds == 11)
            { ctr_wide_loop<11, 12>(in, out, blocks, key, base_le, i); ctr_wide_loop<11, 8>(in, out, blocks, key, base_le, i); }
        else
            { ctr_wide_loop<13, 12>(in, out, blocks, key, base_le, i); ctr_wide_loop<13, 8>(in, out, blocks, key, base_le, i); }
    }
    if (six_wide()) {
        while (blocks >= 6) {
            ctr_n<6>(in, out, key, base_le, i, swap, 6);
            in += 96;
            out += 96;
            blocks -= 6;
            i += 6;
        }
    } else if (blocks >= 8) {
        if (key->rounds < 11)
            ctr8_loop<9>(in, out, blocks, key, base_le, i, swap);
        else if (key->rounds == 11)
            ctr8_loop<11>(in, out, blocks, key, base_le, i, swap);
        else
            ctr8_loop<13>(in, out, blocks, key, base_le, i, swap);
    }
    switch (blocks) {
    case 0: break;
    case 1: ctr_n<1>(in, out, key, base_le, i, swap, 1); break;
    case 2:
    case 3: ctr_n<3>(in, out, key, base_le, i, swap, (int)blocks); break;
    case 4: ctr_n<4>(in, out, key, base_le, i, swap, 4); break;
    default: ctr_n<8>(in, out, key, base_le, i, swap, (int)blocks); break;
    }
    clear_vector_state();
}

void aesni_xts_enc(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *data_key,
                   const AES_KEY *tweak_key, const unsigned char iv[16])
{
    xts_crypt<false>(in, out, length, data_key, tweak_key, iv);
    clear_vector_state();
}

void aesni_xts_dec(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *data_key,
                   const AES_KEY *tweak_key, const unsigned char iv[16])
{
    xts_crypt<true>(in, out, length, data_key, tweak_key, iv);
    clear_vector_state();
}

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
