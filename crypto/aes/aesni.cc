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

#include "aesni_local.h"
#include "crypto/aes_platform.h"
#include "internal/cpucap.h"

namespace tsrn_aes {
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
        // sub3 lands here by passing 0, since it needs the substituted word without a round
        // constant. An rc missing from the list above would also be expanded with constant 0 and
        // raise no error.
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
        // Bytes 13, 14, 15, 12 are word 3 rotated left by one byte in memory order, which is
        // RotWord. Copying that word to all four columns is what lets AESENCLAST act as a plain
        // SubWord. The constant sits in the low byte of each 32-bit lane, the first byte of the
        // word in memory, where the key schedule expects it.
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
        // Bytes 12 to 15 keep their order, so there is no rotation, and the zero key operand adds
        // no constant. What remains is SubWord of word 3.
        const __m128i m = _mm_setr_epi8(12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15, 12, 13, 14, 15);
        return _mm_aesenclast_si128(_mm_shuffle_epi8(x, m), _mm_setzero_si128());
    }
};

// Turns words (a, b, c, d) into (a, a^b, a^b^c, a^b^c^d), the running xor that the key schedule
// applies from word to word. All three shift-and-xor steps are needed: after two of them the value
// is (a, b, a^c, b^d), which is not yet a running xor.
TSRN_AESNI inline __m128i prefix_xor(__m128i k)
{
    k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
    k = _mm_xor_si128(k, _mm_slli_si128(k, 4));
    return _mm_xor_si128(k, _mm_slli_si128(k, 4));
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

// Writes rounds + 2 round keys into slots 0 to rounds + 1 of the record. A supplies the SubWord
// steps. The caller must already have checked bits, because any value other than 128 or 192 is
// treated as 256 and reads 32 key bytes.
template <class A>
TSRN_AESNI void expand_key(const unsigned char *kb, int bits, AES_KEY *key)
{
    // The 128-bit schedule uses all ten constants, the 192-bit one the first eight and the 256-bit
    // one the first seven.
    static const int rcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};
    if (bits == 128) {
        __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kb));
        st(key, 0, k);
        for (int i = 0; i < 10; i++) {
            // Each new word is the running xor of the old words, xored with the transformed last
            // word. The first new word is w0 ^ f(w3), the second w0 ^ w1 ^ f(w3), and so on, so
            // one broadcast value serves all four lanes.
            k = _mm_xor_si128(prefix_xor(k), A::rot_sub3(k, rcon[i]));
            st(key, i + 1, k);
        }
        key->rounds = 9;
    } else if (bits == 192) {
        __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kb));
        // The low half of t3 holds words 4 and 5. An 8-byte load keeps the read inside the 24-byte
        // key.
        __m128i t3 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(kb + 16));
        __m128i pend = t3; // round key whose high half is still missing
        st(key, 0, t1);
        int slot = 1;
        // Each pass derives six words while a round key takes four, so two passes fill three
        // slots. Pass 0 writes slots 1 and 2, pass 1 writes slot 3, pass 2 writes slots 4 and 5,
        // and pass 7 ends with slot 12. An even pass first completes the key whose low half was
        // left in pend.
        for (int i = 0; i < 8; i++) {
            // The last of the previous six words is lane 1 of t3, hence rot_sub1 here and not
            // rot_sub3.
            __m128i t2 = A::rot_sub1(t3, rcon[i]);
            t1 = _mm_xor_si128(prefix_xor(t1), t2);
            __m128i w = _mm_shuffle_epi32(t1, 0xff);
            // Continues the running xor from t1 into words 4 and 5: lane 0 becomes t3[0] ^ w and
            // lane 1 becomes t3[0] ^ t3[1] ^ w. The upper two lanes collect leftovers, which do no
            // harm: the byte shift only moves data upward, and the later steps read only the low
            // half.
            t3 = _mm_xor_si128(_mm_xor_si128(t3, _mm_slli_si128(t3, 4)), w);
            if (i % 2 == 0) {
                st(key, slot, pick_lo_hi(pend, t1));
                if (slot + 1 <= 12)
                    st(key, slot + 1, pick_hi_lo(t1, t3));
                slot += 2;
            } else {
                st(key, slot, t1);
                // Only two words of the next round key exist at this point. The following even
                // pass joins them with the first two words of its new t1.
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
        // Slots 2 to 14 are filled in pairs, even ones from t1 and odd ones from t3. The seventh
        // pass writes slot 14 and stops, as slot 15 would lie beyond the 15 keys of this schedule.
        for (int i = 0; i < 7; i++) {
            t1 = _mm_xor_si128(prefix_xor(t1), A::rot_sub3(t3, rcon[i]));
            st(key, 2 * i + 2, t1);
            if (i == 6)
                break;
            // The second half of each 256-bit step uses SubWord without rotation or constant. It
            // depends on the t1 just computed, so the two updates cannot change places.
            t3 = _mm_xor_si128(prefix_xor(t3), A::sub3(t1));
            st(key, 2 * i + 3, t3);
        }
        key->rounds = 13;
    }
}

// ---- kernels ----

template <int N>
TSRN_AESNI inline void ecb_n(const unsigned char *in, unsigned char *out, const AES_KEY *key, int enc)
{
    // The whole group is loaded before anything is stored, so in and out may overlap freely within
    // one group of N blocks. enc selects the direction, and key must hold the schedule made for
    // that direction.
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

// Maps a run-time remainder to a kernel whose block count is a template argument. It handles 1 to
// 7 blocks; 0 does nothing, so callers need no test of their own.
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
    // b is decrypted in place, so c keeps the ciphertext that is still needed for chaining:
    // plaintext j is the decrypted block j xored with ciphertext j - 1. Block 0 has no predecessor
    // in the group and takes prev.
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
    // With no blocks left the chaining value passes through unchanged, which lets the caller
    // assign the result unconditionally.
    default: return prev;
    }
}

// The returned ciphertext block is also the chaining value for the next call. rk must hold rounds
// + 2 keys: one for whitening, one for each middle round and one for the last round.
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
    // The addition touches only the last 32-bit lane and wraps there. A base ending in 0xffffffff
    // with i = 1 gives a last word of 0, and the other 12 bytes stay as they were, as 32-bit
    // counter mode requires.
    return _mm_shuffle_epi8(_mm_add_epi32(base_le, _mm_setr_epi32(0, 0, 0, (int)i)), swap);
}

// Encrypts N counter blocks but applies only the first count of them, so a short tail can run on a
// larger kernel and drop the surplus keystream. count must not exceed N, the size of b. Input and
// output are touched only for count blocks.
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
    // ROUNDS middle rounds need ROUNDS + 2 keys, counting the whitening key and the last one. The
    // template argument must therefore match key->rounds.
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
            // AESENCLAST finishes by xoring its key operand. Passing key ^ x thus gives keystream
            // ^ x in one instruction, with no separate xor before the store.
            b[j] = _mm_aesenclast_si128(b[j], _mm_xor_si128(rk[ROUNDS + 1], x));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out) + j, b[j]);
        }
        in += 128;
        out += 128;
        blocks -= 8;
        i += 8;
    }
    // Hands the position back, so the caller's tail code resumes at the first unprocessed block
    // with the matching counter index. Fewer than 8 blocks remain.
    in_ref = in;
    out_ref = out;
    blocks_ref = blocks;
    i_ref = i;
}

// ---- wide (VAES, two blocks per 256-bit register) ----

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
    // The starting counter word as a plain integer. n + i is the counter of the pass's first
    // block, used below to look at its low byte.
    const uint32_t n = (uint32_t)_mm_extract_epi32(base_le, 3);
    WideKeys<ROUNDS> ks(key);
    const __m256i swap = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12, 0, 1, 2, 3, 4, 5,
                                          6, 7, 8, 9, 10, 11, 15, 14, 13, 12);
    // The low half holds the counter for block i and the high half the one for block i + 1. Each
    // register of a pass therefore needs only an even offset, 2 * j, added to both halves.
    __m256i ctr = _mm256_add_epi32(_mm256_broadcastsi128_si256(base_le),
                                   _mm256_setr_epi32(0, 0, 0, (int)i, 0, 0, 0, (int)i + 1));
    while (blocks >= 2 * W) {
        const __m256i *rk = ks.fresh();
        __m256i b[W];
        // The largest amount added to the low byte in a pass is 2 * W - 1. With W = 8 the limit is
        // 240: a low byte of 240 reaches 255 at most and takes the short way, while 241 could
        // reach 256 and carry, so it takes the other branch.
        if (((n + i) & 0xff) <= 256 - 2 * W) {
            const __m256i be = _mm256_shuffle_epi8(ctr, swap);
        #pragma GCC unroll 16
            for (int j = 0; j < W; j++) {
                // In byte order the counter's lowest byte is byte 15, the top byte of the last
                // little-endian lane, so the offset is shifted by 24. A carry out of that byte
                // would be lost, which is why the test above must hold.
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
        // ctr stays in little-endian form whichever branch ran, so the lane addition carries
        // across bytes correctly and wraps at 32 bits.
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
    // The code that follows works on 128-bit registers. Clearing the upper halves avoids the
    // penalty for mixing 256-bit AVX state with legacy SSE instructions.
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
        // The chaining value is folded into the last round key, so AESDECLAST yields plaintext
        // directly. For the first register the two chaining blocks are prev and ciphertext block
        // 0.
        __m256i t = _mm256_xor_si256(
            last, _mm256_inserti128_si256(_mm256_castsi128_si256(prev),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), 1));
    #pragma GCC unroll 16
        for (int j = 0; j < W; j++) {
            __m256i tn;
            // Register j + 1 needs ciphertext blocks 2j + 1 and 2j + 2, and the store for register
            // j overwrites blocks 2j and 2j + 1 when working in place. For j = 0, bytes 16 to 47
            // are read before bytes 0 to 31 are written. The last register has no successor, so
            // the group's final ciphertext block is saved as prev at that point instead.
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
    // If fewer than 2 * W blocks were left on entry, prev comes back unchanged, so calls with
    // different widths can be chained.
    return prev;
}

} // namespace
} // namespace tsrn_aes

using namespace tsrn_aes;

extern "C" {

// Returns -1 for a null pointer and -2 for an unsupported key length, in both cases before the
// record is written, and 0 on success.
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

// Builds the schedule AESDEC expects: the encryption keys in reverse order, with InvMixColumns
// applied to all but the first and last. On failure it returns the error of aesni_set_encrypt_key.
TSRN_AESNI int aesni_expand_decrypt_key(const unsigned char *key_bytes, int bits, AES_KEY *key)
{
    int rc = aesni_set_encrypt_key(key_bytes, bits, key);
    if (rc != 0)
        return rc;
    int i = 0, j = key->rounds + 1;
    // The two outer keys are only swapped. They are used for whitening and the last round, which
    // have no InvMixColumns step.
    __m128i a = ld(key, i), z = ld(key, j);
    st(key, i, z);
    st(key, j, a);
    for (i++, j--; i < j; i++, j--) {
        a = _mm_aesimc_si128(ld(key, i));
        z = _mm_aesimc_si128(ld(key, j));
        st(key, i, z);
        st(key, j, a);
    }
    // The number of round keys is odd, so i and j meet on a middle key that the loop leaves alone.
    // With 11 keys the loop swaps pairs 1 and 9 through 4 and 6, and key 5 is transformed here in
    // its own slot.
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
    // Only whole blocks are processed. A length of 40 gives two blocks, and the last 8 bytes are
    // neither read nor written.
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

// iv is both input and output: it receives the last ciphertext block, so a following call
// continues the chain. Decryption needs the schedule from aesni_expand_decrypt_key, encryption the
// one from aesni_set_encrypt_key.
TSRN_AESNI void aesni_cbc_encrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                                  const AES_KEY *key, unsigned char *iv, int enc)
{
    if (length == 0)
        return;
    // A length of 37 splits into whole = 32 and rem = 5.
    const uint64_t whole = length & ~(uint64_t)15;
    const uint64_t rem = length - whole;
    __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i *>(iv));
    if (enc) {
        const int rounds = key->rounds;
        // Fifteen keys are the largest case, 13 middle rounds plus 2.
        __m128i rk[15];
    #pragma GCC unroll 16
        for (int r = 0; r < rounds + 2; r++)
            rk[r] = ld(key, r);
        for (uint64_t off = 0; off < whole; off += 16) {
            chain = cbc_enc_one(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + off)), chain, rk, rounds);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + off), chain);
        }
        // A partial last block is padded with zeros and written as a full 16 bytes, so out needs
        // room for length rounded up to a multiple of 16. For length 37 that is 48 bytes.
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
    if (n >= 16 && aes_cbc_decrypt_vaes_capable()) {
        // Whole blocks on 512-bit registers; the kernel leaves the last
        // ciphertext block in the chaining value.
        alignas(16) unsigned char chain_bytes[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(chain_bytes), chain);
        if (key->rounds < 11)
            aes_cbc_decrypt_vaes_r10(in, out, 16 * n, key, chain_bytes);
        else if (key->rounds == 11)
            aes_cbc_decrypt_vaes_r12(in, out, 16 * n, key, chain_bytes);
        else
            aes_cbc_decrypt_vaes_r14(in, out, 16 * n, key, chain_bytes);
        chain = _mm_load_si128(reinterpret_cast<const __m128i *>(chain_bytes));
        in += 16 * n;
        out += 16 * n;
        // Makes the narrower loops and the tail below fall through, while a partial last block is
        // still handled after them.
        n = 0;
    }
    // The inner call is evaluated first, as an argument, and moves in, out and n through its
    // references. The outer call then continues from there. With 40 blocks the 12-register loop
    // takes 24 and the 8-register loop the other 16.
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
    // At most 7 blocks are left on either path. The tail does not change n, so the steps below can
    // use it to move the pointers to the partial block.
    chain = cbc_dec_tail(in, out, n, key, chain);
    in += 16 * n;
    out += 16 * n;
    if (rem) {
        // A full 16-byte ciphertext block is read even when rem is smaller, matching the padded
        // block that encryption writes. Only the first rem plaintext bytes reach out.
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        __m128i b[1] = {c};
        dec_n<1>(b, key, key->rounds);
        alignas(16) unsigned char last[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(last), _mm_xor_si128(b[0], chain));
        std::memcpy(out, last, rem);
        TESSARN_wipe(last, sizeof(last));
        // The chain must advance to this ciphertext block only after the xor above has used the
        // previous one.
        chain = c;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(iv), chain);
    clear_vector_state();
}

// Takes a count of blocks, not bytes. iv is only read, so a caller that continues the stream must
// advance the counter itself.
TSRN_AESNI void aesni_ctr32_crypt(const unsigned char *in, unsigned char *out, uint64_t blocks,
                                  const AES_KEY *key, const unsigned char *iv)
{
    if (blocks == 0)
        return;
    // Reverses the last four bytes only, turning the big-endian counter into a native integer. The
    // mask is its own inverse, so the kernels use it again to go back to byte order.
    const __m128i swap = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12);
    const __m128i base_le = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(iv)), swap);
    // Index of the next counter block relative to iv. The stages below share it along with in, out
    // and blocks, so each one picks up where the one before stopped.
    uint32_t i = 0;
    if (blocks >= 32 && ctr32_wide512_usable())
        ctr32_wide512(in, out, blocks, key, base_le, i);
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
    // At most 7 blocks remain here. Counts without a kernel of their own use the next larger one:
    // 2 runs on three blocks, and 5 to 7 run on eight, with the real count limiting what is
    // written.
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
} // extern "C"
