// AES mode routines on 512-bit registers with the vector AES instructions:
// CFB-128 in both directions, XTS for pairs of 128-bit and of 256-bit keys,
// and CBC decryption with one kernel per key size. Each family has an
// eligibility test on the capability vector; the callers choose once, when
// they set a cipher up, and use the AES-NI routines otherwise.
//
// All routines take AES-NI key records (rounds = AES rounds minus one) and
// give the bytes of the AES-NI routines and the portable modes. Partial
// blocks are read and written under byte masks, so nothing outside the given
// lengths is touched. Every routine body uses 128- and 256-bit forms of the
// EVEX instructions as well, so each test also asks for AVX512VL.

// GCC 12's AVX-512 intrinsics fill unused operands with deliberately
// undefined values, which its own uninitialised-use checks then report
// from inside the header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstddef>
#include <cstdint>

#include <tessarn/crypto.h>

#include "aes_local.h"
#include "crypto/aes_platform.h"
#include "internal/cpucap.h"

// The attribute enables these instructions for single functions only, so they may run only after
// the matching capability test has passed. Helpers with the smaller set can be inlined into XTS
// code, whose set includes it.
#define TSRN_AVX512 __attribute__((target("aes,avx2,avx512f,avx512dq,avx512bw,avx512vl,vaes")))
#define TSRN_AVX512_XTS \
    __attribute__((target("aes,pclmul,avx2,avx512f,avx512dq,avx512bw,avx512vl,vaes,vpclmulqdq,avx512vbmi2")))

namespace tsrn_aes {
namespace {

// The load and store helpers take unaligned addresses, so callers' buffers need no alignment.
TSRN_AVX512 inline __m128i ld1(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
TSRN_AVX512 inline void st1(void *p, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }
TSRN_AVX512 inline __m512i ld4(const void *p) { return _mm512_loadu_si512(p); }
TSRN_AVX512 inline void st4(void *p, __m512i v) { _mm512_storeu_si512(p, v); }
// The low lane (the compiler's cast intrinsic warns about its own header).
TSRN_AVX512 inline __m128i low(__m512i v)
{
    __m128i r;
    __builtin_memcpy(&r, &v, 16);
    return r;
}

// The first n bytes (0 to 16) of p under a byte mask.
TSRN_AVX512 inline __mmask16 byte_mask(size_t n) { return (__mmask16)((1u << n) - 1u); }
// Bytes whose mask bit is clear are neither read nor written, and cannot fault. For n = 5 the mask
// is 0x1f; for n = 16 it is 0xffff, and 1u << 16 still fits the 32-bit type. Bytes that are not
// loaded come out as zero.
TSRN_AVX512 inline __m128i ld_part(const unsigned char *p, size_t n) { return _mm_maskz_loadu_epi8(byte_mask(n), p); }
TSRN_AVX512 inline void st_part(unsigned char *p, __m128i v, size_t n) { _mm_mask_storeu_epi8(p, byte_mask(n), v); }

// Round keys broadcast to the four lanes, in a stack area wiped on exit.
template <int ROUNDS>
struct Keys4 {
    // ROUNDS is the count of middle rounds, 9, 11 or 13, so the schedule has ROUNDS + 2 keys: 11,
    // 13 or 15.
    alignas(64) __m512i k[ROUNDS + 2];
    TSRN_AVX512 explicit Keys4(const AES_KEY *key)
    {
#pragma GCC unroll 16
        for (int r = 0; r < ROUNDS + 2; r++)
            k[r] = _mm512_maskz_broadcast_i32x4((__mmask16)0xffff, ld1(key->round_keys + 4 * r));
    }
    // Runs at the end of the scope and clears the vector registers along with the array, so
    // results must have been stored or returned by value before then.
    TSRN_AVX512 ~Keys4() { avx512_clear_scratch(k, ROUNDS + 2); }
    // All four lanes are equal, so the low 16 bytes serve the single-block code without a second
    // copy of the schedule.
    TSRN_AVX512 __m128i one(int r) const { return _mm_load_si128(reinterpret_cast<const __m128i *>(&k[r])); }
};

// Runs 4 * N blocks at once. Each round goes over all N registers before the next round starts, so
// that independent AES instructions overlap in the pipeline. With DEC the key record must be a
// decryption schedule, because the aesdec instructions expect inner round keys that have been
// through InvMixColumns.
template <bool DEC, int ROUNDS, int N>
TSRN_AVX512 inline void rounds4(__m512i (&b)[N], const Keys4<ROUNDS> &ks)
{
#pragma GCC unroll 4
    for (int j = 0; j < N; j++)
        b[j] = _mm512_xor_si512(b[j], ks.k[0]);
#pragma GCC unroll 16
    for (int r = 1; r <= ROUNDS; r++) {
    #pragma GCC unroll 4
        for (int j = 0; j < N; j++)
            b[j] = DEC ? _mm512_aesdec_epi128(b[j], ks.k[r]) : _mm512_aesenc_epi128(b[j], ks.k[r]);
    }
#pragma GCC unroll 4
    for (int j = 0; j < N; j++)
        b[j] = DEC ? _mm512_aesdeclast_epi128(b[j], ks.k[ROUNDS + 1]) : _mm512_aesenclast_epi128(b[j], ks.k[ROUNDS + 1]);
}

// The single-block counterpart of rounds4, used for serial modes, tails and tweaks.
template <bool DEC, int ROUNDS>
TSRN_AVX512 inline __m128i rounds1(__m128i b, const Keys4<ROUNDS> &ks)
{
    b = _mm_xor_si128(b, ks.one(0));
#pragma GCC unroll 16
    for (int r = 1; r <= ROUNDS; r++)
        b = DEC ? _mm_aesdec_si128(b, ks.one(r)) : _mm_aesenc_si128(b, ks.one(r));
    return DEC ? _mm_aesdeclast_si128(b, ks.one(ROUNDS + 1)) : _mm_aesenclast_si128(b, ks.one(ROUNDS + 1));
}

// [x's last block, v's first three]: the blocks of v shifted up by one.
TSRN_AVX512 inline __m512i shift_in(__m512i v, __m512i x) { return _mm512_alignr_epi64(v, x, 6); }

// ---- CFB-128 ----

// The open key-stream block: up to 16 - p bytes at position p.
template <bool DEC>
void cfb_head(const unsigned char *&in, unsigned char *&out, uint64_t &len, unsigned char *ivec, uint64_t &p)
{
    // Takes what is left of the block or of the input, whichever is less. With p = 5 and len = 20
    // it handles 11 bytes and p becomes 0; with len = 3 it handles 3 and p becomes 8.
    const size_t n = 16 - p < len ? 16 - p : (size_t)len;
    for (size_t i = 0; i < n; i++) {
        // The input byte is read before out is written, so both may be the same buffer. ivec takes
        // the ciphertext byte in both directions, and once p wraps to 0 it holds a complete
        // ciphertext block, ready to be encrypted next.
        const unsigned char c = in[i];
        const unsigned char o = (unsigned char)(c ^ ivec[p + i]);
        out[i] = o;
        ivec[p + i] = DEC ? c : o;
    }
    in += n;
    out += n;
    len -= n;
    p = (p + n) % 16;
}

// The last r bytes: K = AES(register); out = in ^ K; the register takes the
// r ciphertext bytes followed by the rest of K.
template <bool DEC, int ROUNDS>
TSRN_AVX512 __m128i cfb_tail(const unsigned char *in, unsigned char *out, size_t r, __m128i reg,
                             const Keys4<ROUNDS> &ks)
{
    // CFB uses the forward cipher in both directions, so decryption takes an encryption schedule
    // too.
    const __m128i k = rounds1<false>(reg, ks);
    const __m128i x = ld_part(in, r);
    const __m128i o = _mm_xor_si128(k, x);
    st_part(out, o, r);
    // The unused key-stream bytes stay at positions r to 15, where cfb_head finds them when the
    // next call resumes at position r.
    return _mm_mask_mov_epi8(k, byte_mask(r), DEC ? x : o);
}

// Serial by nature: each register value is the ciphertext just produced, so blocks cannot be run
// in parallel.
template <int ROUNDS>
TSRN_AVX512 void cfb_enc(const unsigned char *in, unsigned char *out, uint64_t len, const AES_KEY *key,
                         unsigned char *ivec, uint64_t *num)
{
    const Keys4<ROUNDS> ks(key);
    __m128i reg = ld1(ivec);
    for (; len >= 16; len -= 16, in += 16, out += 16) {
        reg = _mm_xor_si128(rounds1<false>(reg, ks), ld1(in));
        st1(out, reg);
    }
    // len is now below 16. It becomes the new *num, which is 0 if the data ended on a block
    // boundary.
    if (len)
        reg = cfb_tail<false>(in, out, (size_t)len, reg, ks);
    st1(ivec, reg);
    *num = len;
}

// Here all register values are known ciphertext, so blocks run in parallel, 16 at a time, then 4,
// then singly. Loads come before the stores of the same group, which allows decryption in place.
template <int ROUNDS>
TSRN_AVX512 void cfb_dec(const unsigned char *in, unsigned char *out, uint64_t len, const AES_KEY *key,
                         unsigned char *ivec, uint64_t *num)
{
    const Keys4<ROUNDS> ks(key);
    __m128i reg = ld1(ivec);
    // The register sits in the top lane of prev, so that shift_in puts it
    // before the first loaded block.
    __m512i prev = _mm512_inserti64x2(_mm512_setzero_si512(), reg, 3);
    for (; len >= 256; len -= 256, in += 256, out += 256) {
        __m512i c[4], b[4];
    #pragma GCC unroll 4
        for (int j = 0; j < 4; j++)
            c[j] = ld4(in + 64 * j);
        // The cipher input for each block is the ciphertext block before it: the first lane comes
        // from prev, the rest from the register itself.
        b[0] = shift_in(c[0], prev);
    #pragma GCC unroll 4
        for (int j = 1; j < 4; j++)
            b[j] = shift_in(c[j], c[j - 1]);
        prev = c[3];
        rounds4<false>(b, ks);
    #pragma GCC unroll 4
        for (int j = 0; j < 4; j++)
            st4(out + 64 * j, _mm512_xor_si512(b[j], c[j]));
    }
    for (; len >= 64; len -= 64, in += 64, out += 64) {
        __m512i c = ld4(in), b[1] = {shift_in(c, prev)};
        prev = c;
        rounds4<false>(b, ks);
        st4(out, _mm512_xor_si512(b[0], c));
    }
    // Copies the top lane, the last ciphertext block seen or the original register if no group
    // ran, to where low can take it.
    reg = low(_mm512_shuffle_i64x2(prev, prev, 0xff));
    for (; len >= 16; len -= 16, in += 16, out += 16) {
        const __m128i c = ld1(in);
        st1(out, _mm_xor_si128(rounds1<false>(reg, ks), c));
        reg = c;
    }
    if (len)
        reg = cfb_tail<true>(in, out, (size_t)len, reg, ks);
    st1(ivec, reg);
    *num = len;
}

// First uses up key stream left from an earlier call, then hands whole blocks and the tail to the
// kernel for the key size. An empty input leaves ivec and *num unchanged.
template <bool DEC>
TSRN_AVX512 void cfb_crypt(const unsigned char *in, unsigned char *out, uint64_t len, const AES_KEY *key,
                           unsigned char *ivec, uint64_t *num)
{
    if (len == 0)
        return;
    uint64_t p = *num % 16;
    if (p) {
        cfb_head<DEC>(in, out, len, ivec, p);
        if (len == 0) {
            *num = p;
            // Nothing has been loaded into vector registers by this code yet, so it can return
            // without clearing them.
            return;
        }
    }
    // The record's round field is the AES round count minus one, hence 9, 11 and 13. Both
    // directions give one function pointer type, which lets the conditional choose between them.
    auto run = DEC ? (key->rounds <= 9 ? cfb_dec<9> : key->rounds <= 11 ? cfb_dec<11> : cfb_dec<13>)
                   : (key->rounds <= 9 ? cfb_enc<9> : key->rounds <= 11 ? cfb_enc<11> : cfb_enc<13>);
    run(in, out, len, key, ivec, num);
    // Clears the upper register halves, which avoids slow transitions when SSE code runs next.
    _mm256_zeroupper();
    clear_vector_state();
}

// ---- XTS ----

TSRN_AVX512_XTS inline __m128i xts_double1(__m128i t)
{
    // Each 64-bit half is doubled on its own, and s adds what crosses the halves. The arithmetic
    // shift turns each 32-bit sign into a mask; the shuffle brings the sign of bit 127 to word 0,
    // selecting 0x87, and that of bit 63 to word 2, selecting the carry 1. A tweak with only bit
    // 63 set thus becomes one with only bit 64 set.
    const __m128i s = _mm_and_si128(_mm_shuffle_epi32(_mm_srai_epi32(t, 31), 0x13), _mm_setr_epi32(0x87, 0, 1, 0));
    return _mm_xor_si128(_mm_add_epi64(t, t), s);
}

// Each lane times x^(8*BYTES): a byte shift with the bytes shifted out
// reduced by a carry-less multiplication by 0x87.
template <int BYTES>
TSRN_AVX512_XTS inline __m512i xts_mul4(__m512i t)
{
    // With BYTES = 2 the top part has at most 16 bits, and its product with 0x87 at most 23. One
    // reduction is therefore enough.
    const __m512i top = _mm512_bsrli_epi128(t, 16 - BYTES);
    const __m512i red = _mm512_clmulepi64_epi128(top, _mm512_set1_epi64(0x87), 0x00);
    return _mm512_xor_si512(_mm512_bslli_epi128(t, BYTES), red);
}

template <bool DEC, int ROUNDS>
TSRN_AVX512_XTS inline __m128i xts_one(__m128i x, __m128i t, const Keys4<ROUNDS> &ks)
{
    return _mm_xor_si128(rounds1<DEC>(_mm_xor_si128(x, t), ks), t);
}

// Both records must have ROUNDS + 2 round keys. The tweak key is always an encryption schedule,
// while the data key must match the direction. Less than one block of input returns without
// writing anything, since stealing needs a whole block.
template <bool DEC, int ROUNDS>
TSRN_AVX512_XTS void xts_crypt(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *key,
                           const AES_KEY *tweak_key, const unsigned char *iv)
{
    if (length < 16)
        return;
    __m128i t;
    {
        // The inner scope ends the life of the expanded tweak key before the data key is expanded.
        const Keys4<ROUNDS> tk(tweak_key);
        t = rounds1<false>(ld1(iv), tk);
    }
    const Keys4<ROUNDS> ks(key);
    const uint64_t r = length % 16;
    uint64_t n = length / 16;
    // A length of 40 gives r = 8 and one block for the ordinary loops; the second whole block goes
    // to the stealing step.
    if (DEC && r)
        n--; // the last whole block is held back for stealing
    // Below eight blocks the set-up of sixteen tweaks is skipped and t, the first tweak, goes
    // straight to the single-block loop.
    if (n >= 8) {
        // Tweaks of sixteen consecutive blocks, four per register.
        alignas(64) __m128i first[16];
        first[0] = t;
        for (int j = 1; j < 16; j++)
            first[j] = xts_double1(first[j - 1]);
        __m512i tw[4];
    #pragma GCC unroll 4
        for (int j = 0; j < 4; j++)
            tw[j] = _mm512_load_si512(&first[4 * j]);
        TESSARN_wipe(first, sizeof(first));
        for (; n >= 16; n -= 16, in += 256, out += 256) {
            __m512i b[4];
        #pragma GCC unroll 4
            for (int j = 0; j < 4; j++)
                b[j] = _mm512_xor_si512(ld4(in + 64 * j), tw[j]);
            rounds4<DEC>(b, ks);
        #pragma GCC unroll 4
            for (int j = 0; j < 4; j++) {
                st4(out + 64 * j, _mm512_xor_si512(b[j], tw[j]));
                // Two bytes are a factor of x^16, which moves each lane on by sixteen blocks and
                // keeps the four registers consecutive.
                tw[j] = xts_mul4<2>(tw[j]);
            }
        }
        if (n >= 8) {
            __m512i b[2];
        #pragma GCC unroll 2
            for (int j = 0; j < 2; j++)
                b[j] = _mm512_xor_si512(ld4(in + 64 * j), tw[j]);
            rounds4<DEC>(b, ks);
        #pragma GCC unroll 2
            for (int j = 0; j < 2; j++)
                st4(out + 64 * j, _mm512_xor_si512(b[j], tw[j]));
            // Eight tweaks have been used, so the next one is the low lane of tw[2]. Moving it to
            // tw[0] lets the line after this branch pick up the right tweak in either case.
            tw[0] = tw[2];
            in += 128;
            out += 128;
            n -= 8;
        }
        t = low(tw[0]);
    }
    // At most seven blocks arrive here. Afterwards t is the tweak of the next unused position, as
    // the stealing step expects.
    for (; n; n--, in += 16, out += 16) {
        st1(out, xts_one<DEC>(ld1(in), t, ks));
        t = xts_double1(t);
    }
    if (r) {
        if constexpr (!DEC) {
            // The last whole ciphertext block gives its first r bytes to the
            // partial output and takes the r plaintext bytes in their place.
            const __m128i last = ld1(out - 16);
            // The partial input is loaded before the partial output is stored, because in place
            // they are the same bytes. For a length of 20, the four last plaintext bytes are
            // joined to bytes 4 to 15 of the ciphertext block, and the result is encrypted over
            // that block with the next tweak.
            const __m128i mixed = _mm_mask_mov_epi8(last, byte_mask(r), ld_part(in, r));
            st_part(out, last, r);
            st1(out - 16, xts_one<false>(mixed, t, ks));
        } else {
            // The tweaks are used in reverse order: encryption gave the later tweak to the block
            // that now comes first, so the held-back block is decrypted with t2 and the rebuilt
            // one with t.
            const __m128i t2 = xts_double1(t);
            const __m128i pp = xts_one<true>(ld1(in), t2, ks);
            const __m128i mixed = _mm_mask_mov_epi8(pp, byte_mask(r), ld_part(in + 16, r));
            st_part(out + 16, pp, r);
            st1(out, xts_one<true>(mixed, t, ks));
        }
    }
    _mm256_zeroupper();
    clear_vector_state();
}

// ---- CBC decryption ----

template <int ROUNDS>
TSRN_AVX512 void cbc_dec(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *key,
                         unsigned char *iv)
{
    // Needs at least one whole block, since next_iv is read at index n - 1. Only length / 16
    // blocks are processed, and key must be a decryption schedule.
    const Keys4<ROUNDS> ks(key);
    uint64_t n = length / 16;
    // The new IV is read before any output is written (in place).
    const __m128i next_iv = ld1(in + 16 * (n - 1));
    __m512i prev = _mm512_inserti64x2(_mm512_setzero_si512(), ld1(iv), 3);
    for (; n >= 16; n -= 16, in += 256, out += 256) {
        __m512i c[4], b[4];
    #pragma GCC unroll 4
        for (int j = 0; j < 4; j++)
            b[j] = c[j] = ld4(in + 64 * j);
        rounds4<true>(b, ks);
        // Each plaintext block is the cipher output XORed with the ciphertext before it. That
        // ciphertext comes from c and prev, not from memory, because the stores may already have
        // overwritten the input.
        st4(out, _mm512_xor_si512(b[0], shift_in(c[0], prev)));
    #pragma GCC unroll 4
        for (int j = 1; j < 4; j++)
            st4(out + 64 * j, _mm512_xor_si512(b[j], shift_in(c[j], c[j - 1])));
        prev = c[3];
    }
    for (; n >= 4; n -= 4, in += 64, out += 64) {
        const __m512i c = ld4(in);
        __m512i b[1] = {c};
        rounds4<true>(b, ks);
        st4(out, _mm512_xor_si512(b[0], shift_in(c, prev)));
        prev = c;
    }
    // The top lane is the last ciphertext block processed, or the caller's IV if neither wide loop
    // ran.
    __m128i chain = low(_mm512_shuffle_i64x2(prev, prev, 0xff));
    for (; n; n--, in += 16, out += 16) {
        const __m128i c = ld1(in);
        st1(out, _mm_xor_si128(rounds1<true>(c, ks), chain));
        chain = c;
    }
    st1(iv, next_iv);
}

template <int ROUNDS>
TSRN_AVX512 void cbc_kernel(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *key,
                            unsigned char *iv)
{
    // Without this guard a zero block count would make cbc_dec read 16 bytes before in. The
    // register clearing below runs in either case.
    if (length >= 16)
        cbc_dec<ROUNDS>(in, out, length, key, iv);
    _mm256_zeroupper();
    clear_vector_state();
}

} // namespace
} // namespace tsrn_aes

using namespace tsrn_aes;

extern "C" {

// Nonzero only if the processor has all the extensions that TSRN_AVX512 adds beyond the AES and
// AVX2 ones. Callers should test for nonzero, not for 1.
int aes_cfb128_vaes_capable(void)
{
    return tsrn_cap_avx512f() && tsrn_cap_avx512dq() && tsrn_cap_avx512bw() && tsrn_cap_avx512vl() &&
                   tsrn_cap_vaes()
               ? 0x200
               : 0;
}

// ivec and *num carry the state between calls: *num is the position in the open block, so data may
// be split at any byte. key is an encryption schedule, here and in the decrypt entry.
void aes_cfb128_vaes_encrypt(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *key,
                             unsigned char ivec[16], uint64_t *num)
{
    cfb_crypt<false>(in, out, length, key, ivec, num);
}

void aes_cfb128_vaes_decrypt(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *key,
                             unsigned char ivec[16], uint64_t *num)
{
    cfb_crypt<true>(in, out, length, key, ivec, num);
}

// Asks for two more extensions than the CFB test: xts_mul4 uses the vector carry-less multiply,
// and the XTS attribute lets the compiler use VBMI2.
int aes_xts_avx512_capable(void)
{
    return tsrn_cap_avx512f() && tsrn_cap_avx512dq() && tsrn_cap_avx512bw() && tsrn_cap_avx512vl() &&
                   tsrn_cap_avx512vbmi2() && tsrn_cap_vaes() && tsrn_cap_vpclmulqdq()
               ? 0x640
               : 0;
}

// The round count is fixed by the entry point and key->rounds is not consulted, so both records
// must belong to 128-bit keys. The 256-bit entries below have the same rule with 13 middle rounds.
void aes_xts128_avx512_encrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                               const AES_KEY *data_key, const AES_KEY *tweak_key, const unsigned char iv[16])
{
    xts_crypt<false, 9>(in, out, length, data_key, tweak_key, iv);
}

void aes_xts128_avx512_decrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                               const AES_KEY *data_key, const AES_KEY *tweak_key, const unsigned char iv[16])
{
    xts_crypt<true, 9>(in, out, length, data_key, tweak_key, iv);
}

void aes_xts256_avx512_encrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                               const AES_KEY *data_key, const AES_KEY *tweak_key, const unsigned char iv[16])
{
    xts_crypt<false, 13>(in, out, length, data_key, tweak_key, iv);
}

void aes_xts256_avx512_decrypt(const unsigned char *in, unsigned char *out, uint64_t length,
                               const AES_KEY *data_key, const AES_KEY *tweak_key, const unsigned char iv[16])
{
    xts_crypt<true, 13>(in, out, length, data_key, tweak_key, iv);
}

int aes_cbc_vaes_built(void) { return 1; }

int aes_cbc_decrypt_vaes_capable(void)
{
    if (!aes_cbc_vaes_built())
        return 0;
    return tsrn_cap_avx512f() && tsrn_cap_avx512dq() && tsrn_cap_avx512bw() && tsrn_cap_avx512vl() &&
                   tsrn_cap_vaes()
               ? 1
               : 0;
}

// The number in the name is the full round count, one more than the template argument. key->rounds
// is not checked here; aes_cbc_decrypt_vaes does the matching.
void aes_cbc_decrypt_vaes_r10(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *key,
                              unsigned char iv[16])
{
    cbc_kernel<9>(in, out, length, key, iv);
}

void aes_cbc_decrypt_vaes_r12(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *key,
                              unsigned char iv[16])
{
    cbc_kernel<11>(in, out, length, key, iv);
}

void aes_cbc_decrypt_vaes_r14(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *key,
                              unsigned char iv[16])
{
    cbc_kernel<13>(in, out, length, key, iv);
}

// Handles both directions, but only decryption gains from wide registers: CBC encryption is serial
// and goes to the AES-NI routine.
void aes_cbc_decrypt_vaes(const unsigned char *in, unsigned char *out, uint64_t length, const AES_KEY *key,
                          unsigned char iv[16], int enc)
{
    if (length == 0)
        return;
    if (enc) {
        aesni_cbc_encrypt(in, out, length, key, iv, 1);
        return;
    }
    // The wide kernels get whole blocks only. Trailing bytes are left undecrypted, and an input
    // shorter than one block leaves out and iv unchanged.
    const uint64_t whole = length & ~(uint64_t)15;
    if (whole == 0)
        return;
    switch (key->rounds) {
    case 9: aes_cbc_decrypt_vaes_r10(in, out, whole, key, iv); break;
    case 11: aes_cbc_decrypt_vaes_r12(in, out, whole, key, iv); break;
    case 13: aes_cbc_decrypt_vaes_r14(in, out, whole, key, iv); break;
    // A record with another round count has no wide kernel and takes the AES-NI routine with the
    // original length.
    default: aesni_cbc_encrypt(in, out, length, key, iv, 0); break;
    }
}

// blocks counts 64-byte units, so a Keys4 array passes its element count. Memory is wiped first,
// so that anything the wipe leaves in vector registers is cleared as well. vzeroall reaches only
// registers 0 to 15, which is why 16 to 31 are cleared one by one. The clobber list tells the
// compiler that no value survives in them.
TSRN_AVX512 void avx512_clear_scratch(void *p, size_t blocks)
{
    TESSARN_wipe(p, 64 * blocks);
    __asm__ volatile("vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
                     "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
                     "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
                     "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
                     "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
                     "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
                     "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
                     "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31\n\tvzeroall" ::
                         : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10",
                           "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19",
                           "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27", "xmm28",
                           "xmm29", "xmm30", "xmm31", "memory");
}

} // extern "C"
