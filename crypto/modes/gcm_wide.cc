// AES-GCM on 512-bit vectors, built twice from one body
// (gcm_wide_body.inc): on AVX-512 registers with VAES and VPCLMULQDQ, which
// the GCM engine selects when the capability vector has them, and on four
// 128-bit registers per vector with AES-NI and PCLMULQDQ, which runs the
// same steps on any processor with those and serves the tests.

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
#include <cstring>

#include "crypto/aes_platform.h"
#include "crypto/gcm_wide.h"
#include "internal/cpucap.h"
#include "internal/target_region.h"

namespace tsrn_gcm_wide {
namespace {

// ---- constant tables ----

alignas(64) constexpr unsigned char byte_reverse_mask[64] = {
    15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
    15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

// Four lanes of (low 0x00000001C2000000, high 0xC200000000000000).
alignas(64) constexpr uint64_t ghash_poly2[8] = {0x00000001C2000000ull, 0xC200000000000000ull,
                                                 0x00000001C2000000ull, 0xC200000000000000ull,
                                                 0x00000001C2000000ull, 0xC200000000000000ull,
                                                 0x00000001C2000000ull, 0xC200000000000000ull};
// As a 128-bit value this has 1 in the low qword and 0xC2 in the top byte, the same constant that
// ghash_clmul.cc XORs in when it forms H' and multiplies by in its carry-less reduction.
alignas(64) constexpr uint64_t ghash_poly[2] = {1, 0xC200000000000000ull};
alignas(64) constexpr uint32_t ghash_two_one[4] = {1, 0, 0, 1};

// 0..15, then 16 x 0xFF, then 16 x 0: the window at p shifts a block down
// by p bytes (shuffle control); the window at 32 - n keeps n bytes (mask).
alignas(64) constexpr unsigned char byte_shift_table[48] = {
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};

// Only byte 15 is set, so bytes 12 to 15 read as a big-endian 32-bit word give 1.
alignas(64) constexpr unsigned char one_high[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
// Steps for byte-reversed counter blocks, where the big-endian counter of bytes 12 to 15 has
// become the low 32-bit word of the lane. A 32-bit add then wraps as GCM's counter must:
// 0xFFFFFFFF plus 2 gives 1, and nothing carries into the nonce words above it.
alignas(64) constexpr uint32_t ctr_inc_1234[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
// Moves a whole vector on by four blocks: lanes holding n+1 to n+4 become n+5 to n+8.
alignas(64) constexpr uint32_t ctr_inc_4444[16] = {4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0};
// Added as 32-bit words to natural-order counter blocks: byte 15 of lane k
// gets k + 1 (or 4), which carries nowhere while that byte cannot wrap.
alignas(64) constexpr uint32_t ctr_inc_be_1234[16] = {0, 0, 0, 1u << 24, 0, 0, 0, 2u << 24,
                                                      0, 0, 0, 3u << 24, 0, 0, 0, 4u << 24};
// 4u << 24 is stored as bytes 0, 0, 0, 4, so the 4 lands in byte 15. From 0xFB the sum is 0xFF and
// still right; from 0xFC it would be 0x100, whose carry falls off the top of the word instead of
// reaching byte 14. Beyond that point the counter has to be stepped in the byte-reversed form.
alignas(64) constexpr uint32_t ctr_inc_be_4444[16] = {0, 0, 0, 4u << 24, 0, 0, 0, 4u << 24,
                                                      0, 0, 0, 4u << 24, 0, 0, 0, 4u << 24};

} // namespace

// ---- four 128-bit registers per vector ----

TSRN_TARGET_REGION_BEGIN("sse4.1,aes,pclmul")
namespace emu {
namespace {

// The vector interface that the shared body is compiled against. The body is included inside this
// namespace, after the struct, so its uses of V bind to this one; avx512::V offers the same names.
// A member changed or added here needs the same result, lane for lane, in the other struct, or the
// two builds drift apart.
struct V {
    struct vec {
        __m128i l[4];
    };
    static vec zero() { return vec{{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()}}; }
    static __m128i ld(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
    static vec loadu(const void *p)
    {
        const unsigned char *q = static_cast<const unsigned char *>(p);
        return vec{{ld(q), ld(q + 16), ld(q + 32), ld(q + 48)}};
    }
    static void storeu(void *p, vec v)
    {
        unsigned char *q = static_cast<unsigned char *>(p);
        for (int i = 0; i < 4; i++)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(q + 16 * i), v.l[i]);
    }
    // Byte-masked forms: the bytes outside the mask are neither read nor
    // written.
    static __m128i load16(const void *p, unsigned n)
    {
        // The buffer starts as zeros so that bytes from n up to 15 come out as zero, as the
        // zero-masked load of the 512-bit build gives. n must not exceed 16.
        alignas(16) unsigned char b[16] = {0};
        std::memcpy(b, p, n);
        return _mm_load_si128(reinterpret_cast<const __m128i *>(b));
    }
    static void store16(void *p, __m128i v, unsigned n)
    {
        // No initialiser is needed because the full 16-byte store fills the buffer before n bytes
        // of it are copied out.
        alignas(16) unsigned char b[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(b), v);
        std::memcpy(p, b, n);
    }
    // How many of the first n bytes of a vector fall in lane i, from 0 to 16. For n = 37 the lanes
    // get 16, 16, 5 and 0. The comparison comes first because the subtraction is unsigned and
    // would wrap for lanes past the end; n above 64 simply fills all four lanes.
    static unsigned part(unsigned n, int i) { return n > 16u * i ? (n - 16u * i > 16 ? 16 : n - 16u * i) : 0; }
    static vec load_bytes(const void *p, unsigned n)
    {
        const unsigned char *q = static_cast<const unsigned char *>(p);
        vec r;
        for (int i = 0; i < 4; i++)
            r.l[i] = load16(q + 16 * i, part(n, i));
        return r;
    }
    static void store_bytes(void *p, vec v, unsigned n)
    {
        unsigned char *q = static_cast<unsigned char *>(p);
        for (int i = 0; i < 4; i++)
            store16(q + 16 * i, v.l[i], part(n, i));
    }
    static vec keep_bytes(vec v, unsigned n)
    {
        // The mask window slides over the table's 0xFF and zero runs. With 5 bytes to keep it
        // starts at offset 27, giving five 0xFF bytes and eleven zeros; with 16 it starts at 16
        // and keeps the lot, with 0 it starts at 32 and clears the lane. The last window ends
        // exactly at the table's 48 bytes.
        for (int i = 0; i < 4; i++)
            v.l[i] = _mm_and_si128(v.l[i], ld(byte_shift_table + 32 - part(n, i)));
        return v;
    }
    static vec load_lanes(const void *p, unsigned lanes) { return load_bytes(p, 16 * lanes); }
    static vec bcast128(__m128i x) { return vec{{x, x, x, x}}; }
    static vec bcast(const void *p) { return bcast128(ld(p)); }
    static vec from4(__m128i a, __m128i b, __m128i c, __m128i d) { return vec{{a, b, c, d}}; }
    static __m128i lane0(vec v) { return v.l[0]; }
    static __m128i lane(vec v, unsigned i) { return v.l[i]; }
    static vec xor_lane0(vec v, __m128i x)
    {
        v.l[0] = _mm_xor_si128(v.l[0], x);
        return v;
    }
    // XOR of the four lanes. Addition in the GHASH field is XOR, so lane-wise partial products can
    // be summed this way before a single reduction.
    static __m128i fold(vec v)
    {
        return _mm_xor_si128(_mm_xor_si128(v.l[0], v.l[2]), _mm_xor_si128(v.l[1], v.l[3]));
    }
// One 128-bit operation on each lane.
#define TSRN_EMU_LANES(expr) \
    vec r; \
    for (int i = 0; i < 4; i++) \
        r.l[i] = (expr); \
    return r

    static vec bxor(vec a, vec b) { TSRN_EMU_LANES(_mm_xor_si128(a.l[i], b.l[i])); }
    static vec xor3(vec a, vec b, vec c) { TSRN_EMU_LANES(_mm_xor_si128(a.l[i], _mm_xor_si128(b.l[i], c.l[i]))); }
    // Bytes are reversed within each lane and the lanes keep their places, so one 16-byte row of
    // the mask serves all four.
    static vec bswap(vec a) { TSRN_EMU_LANES(_mm_shuffle_epi8(a.l[i], ld(byte_reverse_mask))); }
    static vec add32(vec a, vec b) { TSRN_EMU_LANES(_mm_add_epi32(a.l[i], b.l[i])); }
    static vec aesenc(vec a, vec k) { TSRN_EMU_LANES(_mm_aesenc_si128(a.l[i], k.l[i])); }
    static vec aesenclast(vec a, vec k) { TSRN_EMU_LANES(_mm_aesenclast_si128(a.l[i], k.l[i])); }
    // IMM is a template argument because the instruction encodes it as an immediate. Bit 0 picks
    // the qword of a and bit 4 that of b: 0x00 is low by low, 0x11 high by high, 0x10 the low half
    // of a by the high half of b.
    template <int IMM>
    static vec clmul(vec a, vec b)
    {
        TSRN_EMU_LANES(_mm_clmulepi64_si128(a.l[i], b.l[i], IMM));
    }
    // The shift stays inside each 128-bit lane: bytes leaving one lane are dropped, not passed to
    // its neighbour, and zeros come in.
    template <int N>
    static vec bsrli(vec a)
    {
        TSRN_EMU_LANES(_mm_srli_si128(a.l[i], N));
    }
    template <int N>
    static vec bslli(vec a)
    {
        TSRN_EMU_LANES(_mm_slli_si128(a.l[i], N));
    }
#undef TSRN_EMU_LANES
};

#include "gcm_wide_body.inc"

} // namespace

inline const AES_KEY *aes(const void *key) { return static_cast<const AES_KEY *>(key); }

int k_init_key(const void *key, GCM128_CONTEXT *ctx) { return init_key(aes(key), ctx); }
int k_set_iv(const void *key, GCM128_CONTEXT *ctx, const unsigned char *iv, uint64_t iv_len)
{
    return set_iv(aes(key), ctx, iv, iv_len);
}
// The direction is a template argument, so encryption and decryption are separate instantiations
// of one routine and the choice costs no test at run time.
int k_encrypt(const void *key, GCM128_CONTEXT *ctx, uint32_t *partial, const unsigned char *in, uint64_t len,
              unsigned char *out)
{
    return crypt_any<false>(aes(key), ctx, partial, in, len, out);
}
int k_decrypt(const void *key, GCM128_CONTEXT *ctx, uint32_t *partial, const unsigned char *in, uint64_t len,
              unsigned char *out)
{
    return crypt_any<true>(aes(key), ctx, partial, in, len, out);
}

} // namespace emu
TSRN_TARGET_REGION_END

// ---- 512-bit registers ----

TSRN_TARGET_REGION_BEGIN("avx512f,avx512bw,avx512vl,avx512dq,vaes,vpclmulqdq,aes,pclmul")
namespace avx512 {
namespace {

struct V {
    using vec = __m512i;
    // One bit for each of the first n bytes: n = 5 gives 0x1F and n = 0 gives 0. A shift by 64 is
    // undefined in C++, hence the separate case for a full vector.
    static uint64_t mask64(unsigned n) { return n >= 64 ? ~0ull : (1ull << n) - 1; }
    static vec zero() { return _mm512_setzero_si512(); }
    static vec loadu(const void *p) { return _mm512_loadu_si512(p); }
    static void storeu(void *p, vec v) { _mm512_storeu_si512(p, v); }
    // Masked-out bytes read as zero and raise no fault, so a short tail may end right at the edge
    // of a mapped page. For n = 16 the mask narrows to 0xFFFF.
    static __m128i load16(const void *p, unsigned n) { return _mm_maskz_loadu_epi8((__mmask16)mask64(n), p); }
    static void store16(void *p, __m128i v, unsigned n) { _mm_mask_storeu_epi8(p, (__mmask16)mask64(n), v); }
    static vec load_bytes(const void *p, unsigned n) { return _mm512_maskz_loadu_epi8(mask64(n), p); }
    static void store_bytes(void *p, vec v, unsigned n) { _mm512_mask_storeu_epi8(p, mask64(n), v); }
    static vec keep_bytes(vec v, unsigned n) { return _mm512_maskz_mov_epi8(mask64(n), v); }
    static vec load_lanes(const void *p, unsigned lanes)
    {
        // Two mask bits per lane, since the mask counts qwords: three lanes give 0x3F, which is 48
        // bytes, and four give 0xFF. The lanes left out are zero.
        return _mm512_maskz_loadu_epi64((__mmask8)((1u << (2 * lanes)) - 1), p);
    }
    static vec bcast128(__m128i x) { return _mm512_broadcast_i32x4(x); }
    static vec bcast(const void *p) { return bcast128(_mm_loadu_si128(static_cast<const __m128i *>(p))); }
    static vec from4(__m128i a, __m128i b, __m128i c, __m128i d)
    {
        // The widening casts leave the upper half undefined, which is harmless only because the
        // following insert overwrites it. a ends up in the lowest lane and d in the highest.
        const __m256i lo = _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
        const __m256i hi = _mm256_inserti128_si256(_mm256_castsi128_si256(c), d, 1);
        return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
    }
    static __m128i lane0(vec v) { return _mm512_castsi512_si128(v); }
    static __m128i lane(vec v, unsigned i)
    {
        // Extraction by immediate cannot take a run-time index, so the lane's two qwords are
        // selected by mask and packed down to the bottom. For i = 2 the mask is 0x30, which picks
        // qwords 4 and 5.
        return _mm512_castsi512_si128(_mm512_maskz_compress_epi64((__mmask8)(3u << (2 * i)), v));
    }
    // Mask 0x03 limits the XOR to the two qwords of lane 0 and takes the rest from v, so the
    // undefined upper part of the widened x never reaches the result.
    static vec xor_lane0(vec v, __m128i x) { return _mm512_mask_xor_epi64(v, 0x03, v, _mm512_castsi128_si512(x)); }
    static __m128i fold(vec v)
    {
        // Halves the width twice: lanes 0 ^ 2 and 1 ^ 3 first, then those two together.
        const __m256i h = _mm256_xor_si256(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
        return _mm_xor_si128(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
    }
    static vec bxor(vec a, vec b) { return _mm512_xor_si512(a, b); }
    // 0x96 is the truth table of a three-way XOR: bits 1, 2, 4 and 7 are set, the input
    // combinations with an odd number of ones.
    static vec xor3(vec a, vec b, vec c) { return _mm512_ternarylogic_epi64(a, b, c, 0x96); }
    // The byte shuffle works within 128-bit lanes, which is why the mask repeats its 16-byte row
    // four times. The load is an aligned one and relies on the table's alignas(64).
    static vec bswap(vec a) { return _mm512_shuffle_epi8(a, _mm512_load_si512(byte_reverse_mask)); }
    static vec add32(vec a, vec b) { return _mm512_add_epi32(a, b); }
    // One AES round on four independent blocks. Each lane uses its own lane of k, so a round key
    // has to be broadcast to all four before it gets here.
    static vec aesenc(vec a, vec k) { return _mm512_aesenc_epi128(a, k); }
    static vec aesenclast(vec a, vec k) { return _mm512_aesenclast_epi128(a, k); }
    template <int IMM>
    static vec clmul(vec a, vec b)
    {
        return _mm512_clmulepi64_epi128(a, b, IMM);
    }
    template <int N>
    static vec bsrli(vec a)
    {
        return _mm512_bsrli_epi128(a, N);
    }
    template <int N>
    static vec bslli(vec a)
    {
        return _mm512_bslli_epi128(a, N);
    }
};

#include "gcm_wide_body.inc"

} // namespace

// Entry points of this build; each that works on 512-bit registers clears
// the upper vector state on exit.
inline const AES_KEY *aes(const void *key) { return static_cast<const AES_KEY *>(key); }

int k_init_key(const void *key, GCM128_CONTEXT *ctx)
{
    const int r = init_key(aes(key), ctx);
    // Dirty upper halves can slow down legacy SSE code that runs afterwards. The result is held in
    // an integer, so clearing the vector state does not touch it.
    _mm256_zeroupper();
    return r;
}
int k_set_iv(const void *key, GCM128_CONTEXT *ctx, const unsigned char *iv, uint64_t iv_len)
{
    const int r = set_iv(aes(key), ctx, iv, iv_len);
    _mm256_zeroupper();
    return r;
}
void k_hash_aad(GCM128_CONTEXT *ctx, const unsigned char *aad, uint64_t len)
{
    hash_aad(ctx, aad, len);
    _mm256_zeroupper();
}
int k_encrypt(const void *key, GCM128_CONTEXT *ctx, uint32_t *partial, const unsigned char *in, uint64_t len,
              unsigned char *out)
{
    const int r = crypt_any<false>(aes(key), ctx, partial, in, len, out);
    _mm256_zeroupper();
    return r;
}
int k_decrypt(const void *key, GCM128_CONTEXT *ctx, uint32_t *partial, const unsigned char *in, uint64_t len,
              unsigned char *out)
{
    const int r = crypt_any<true>(aes(key), ctx, partial, in, len, out);
    _mm256_zeroupper();
    return r;
}
// These two return without clearing the upper state, so a body change that brings wider registers
// into finalize or mul_h would need the clearing added here.
void k_finalize(GCM128_CONTEXT *ctx, uint32_t count) { finalize(ctx, count); }
void k_mul_h(unsigned char x[16], const GCM128_CONTEXT *ctx) { mul_h(x, ctx); }

} // namespace avx512
TSRN_TARGET_REGION_END

} // namespace tsrn_gcm_wide

using namespace tsrn_gcm_wide;

extern "C" {

// The initialisers are positional and must follow the member order of GCM_WIDE_KERNELS. Both
// tables list the same operations in the same order, so a caller can run either build through one
// set of pointers.
const GCM_WIDE_KERNELS gcm_wide_kernels_avx512 = {
    "avx512",          avx512::k_init_key, avx512::k_set_iv,   avx512::k_hash_aad,
    avx512::k_encrypt, avx512::k_decrypt,  avx512::k_finalize, avx512::k_mul_h};

// hash_aad, finalize and mul_h come straight from the shared body: they take no key to cast, and
// this build has no upper vector state to clear.
const GCM_WIDE_KERNELS gcm_wide_kernels_emulated = {
    "emulated",     emu::k_init_key, emu::k_set_iv, emu::hash_aad,
    emu::k_encrypt, emu::k_decrypt, emu::finalize, emu::mul_h};

uint64_t aes_gcm_wide_capable(void)
{
    const unsigned int *cap = tsrn_cpucap();
    // Words 2 and 3 of the capability vector form one 64-bit value, word 2 in the low half. The
    // cast has to come before the shift, as shifting a 32-bit value by 32 is undefined.
    const uint64_t v = (uint64_t)cap[2] | (uint64_t)cap[3] << 32;
    // All the required bits must be present; a processor lacking even one of them yields 0, not
    // the subset it has.
    return (v & AES_GCM_WIDE_CAPS) == AES_GCM_WIDE_CAPS ? AES_GCM_WIDE_CAPS : 0;
}

// This and the other aes_gcm_wide_ operations below go straight to the AVX-512 build without
// testing the processor. Call them only after aes_gcm_wide_capable has returned non-zero,
// otherwise they can stop on an illegal instruction.
int aes_gcm_wide_init_key(const AES_KEY *key, GCM128_CONTEXT *ctx) { return avx512::k_init_key(key, ctx); }
int aes_gcm_wide_set_iv(const AES_KEY *key, GCM128_CONTEXT *ctx, const unsigned char *iv, uint64_t iv_len)
{
    return avx512::k_set_iv(key, ctx, iv, iv_len);
}
void aes_gcm_wide_hash_aad(GCM128_CONTEXT *ctx, const unsigned char *aad, uint64_t aad_len)
{
    avx512::k_hash_aad(ctx, aad, aad_len);
}
int aes_gcm_wide_encrypt(const AES_KEY *key, GCM128_CONTEXT *ctx, uint32_t *partial_count, const unsigned char *in,
                         uint64_t len, unsigned char *out)
{
    return avx512::k_encrypt(key, ctx, partial_count, in, len, out);
}
int aes_gcm_wide_decrypt(const AES_KEY *key, GCM128_CONTEXT *ctx, uint32_t *partial_count, const unsigned char *in,
                         uint64_t len, unsigned char *out)
{
    return avx512::k_decrypt(key, ctx, partial_count, in, len, out);
}
void aes_gcm_wide_finalize(GCM128_CONTEXT *ctx, uint32_t count) { avx512::k_finalize(ctx, count); }
void aes_gcm_wide_mul_h(unsigned char x[16], const GCM128_CONTEXT *ctx) { avx512::k_mul_h(x, ctx); }

// Encrypts a single block with AES-NI and touches no GCM state. The key comes last and untyped,
// but it must point to an expanded AES_KEY.
void gcm_wide_aesni_block(const unsigned char in[16], unsigned char out[16], const void *key)
{
    aesni_encrypt_block(in, out, static_cast<const AES_KEY *>(key));
}

} // extern "C"
