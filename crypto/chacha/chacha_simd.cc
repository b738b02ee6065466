// ChaCha20 vector variants: SSSE3 (one, two and four blocks), XOP (four
// blocks), AVX2 (eight blocks), AVX-512F (four and sixteen blocks) and
// AVX-512VL (two and eight blocks). Every variant keeps the contract of
// chacha20_xor_keystream.
#include <immintrin.h>
#include <x86intrin.h>
#include <stdint.h>

#include <tessarn/crypto.h>

#include "crypto/chacha.h"

namespace {

// ---- 128-bit registers ----
#pragma GCC push_options
#pragma GCC target("ssse3")
#define CHACHA_NS(x) x##_sse

// Shared by the SSSE3 and XOP sets; Rot supplies the four rotations.
template <class Rot>
struct V128 : Rot {
    using T = __m128i;
    static constexpr int NL = 1;
    static T set1(uint32_t v) { return _mm_set1_epi32((int)v); }
    static T add(T a, T b) { return _mm_add_epi32(a, b); }
    static T xor_(T a, T b) { return _mm_xor_si128(a, b); }
    static T row(const uint32_t *p) { return _mm_loadu_si128((const __m128i *)p); }
    static T row_lanes() { return _mm_setzero_si128(); }
    static T row_step(int n) { return _mm_setr_epi32(n, 0, 0, 0); }
    template <int imm>
    static T shuf(T a) { return _mm_shuffle_epi32(a, imm); }
    static T ws_offsets() { return _mm_setr_epi32(0, 1, 2, 3); }
    static T lo32(T a, T b) { return _mm_unpacklo_epi32(a, b); }
    static T hi32(T a, T b) { return _mm_unpackhi_epi32(a, b); }
    static T lo64(T a, T b) { return _mm_unpacklo_epi64(a, b); }
    static T hi64(T a, T b) { return _mm_unpackhi_epi64(a, b); }
    static void put(unsigned char *o, const unsigned char *in, T v)
    {
        if (in)
            v = _mm_xor_si128(v, _mm_loadu_si128((const __m128i *)in));
        _mm_storeu_si128((__m128i *)o, v);
    }
    static void write4(T a, T b, T c, T d, unsigned char *o, const unsigned char *in)
    {
        put(o, in, a);
        put(o + 16, in ? in + 16 : nullptr, b);
        put(o + 32, in ? in + 32 : nullptr, c);
        put(o + 48, in ? in + 48 : nullptr, d);
    }
};

struct RotSsse3 {
    static __m128i rol16(__m128i v)
    {
        return _mm_shuffle_epi8(v, _mm_load_si128((const __m128i *)chacha20_rot16_mask));
    }
    static __m128i rol8(__m128i v)
    {
        return _mm_shuffle_epi8(v, _mm_load_si128((const __m128i *)chacha20_rot8_mask));
    }
    static __m128i rol12(__m128i v) { return _mm_or_si128(_mm_slli_epi32(v, 12), _mm_srli_epi32(v, 20)); }
    static __m128i rol7(__m128i v) { return _mm_or_si128(_mm_slli_epi32(v, 7), _mm_srli_epi32(v, 25)); }
};

#include "chacha_kernels.inc"
#undef CHACHA_NS
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("xop")
#define CHACHA_NS(x) x##_xop

struct RotXop {
    static __m128i rol16(__m128i v) { return _mm_roti_epi32(v, 16); }
    static __m128i rol12(__m128i v) { return _mm_roti_epi32(v, 12); }
    static __m128i rol8(__m128i v) { return _mm_roti_epi32(v, 8); }
    static __m128i rol7(__m128i v) { return _mm_roti_epi32(v, 7); }
};

#include "chacha_kernels.inc"
#undef CHACHA_NS
#pragma GCC pop_options

// ---- 256-bit registers ----
#pragma GCC push_options
#pragma GCC target("avx2")
#define CHACHA_NS(x) x##_avx2

template <class Rot>
struct V256 : Rot {
    using T = __m256i;
    static constexpr int NL = 2;
    static T set1(uint32_t v) { return _mm256_set1_epi32((int)v); }
    static T add(T a, T b) { return _mm256_add_epi32(a, b); }
    static T xor_(T a, T b) { return _mm256_xor_si256(a, b); }
    static T row(const uint32_t *p) { return _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i *)p)); }
    static T row_lanes() { return _mm256_setr_epi32(0, 0, 0, 0, 1, 0, 0, 0); }
    static T row_step(int n) { return _mm256_setr_epi32(n, 0, 0, 0, n, 0, 0, 0); }
    template <int imm>
    static T shuf(T a) { return _mm256_shuffle_epi32(a, imm); }
    static T ws_offsets() { return _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7); }
    static T lo32(T a, T b) { return _mm256_unpacklo_epi32(a, b); }
    static T hi32(T a, T b) { return _mm256_unpackhi_epi32(a, b); }
    static T lo64(T a, T b) { return _mm256_unpacklo_epi64(a, b); }
    static T hi64(T a, T b) { return _mm256_unpackhi_epi64(a, b); }
    static void put(unsigned char *o, const unsigned char *in, T v)
    {
        if (in)
            v = _mm256_xor_si256(v, _mm256_loadu_si256((const __m256i *)in));
        _mm256_storeu_si256((__m256i *)o, v);
    }
    static void write4(T a, T b, T c, T d, unsigned char *o, const unsigned char *in)
    {
        put(o, in, _mm256_permute2x128_si256(a, b, 0x20));
        put(o + 32, in ? in + 32 : nullptr, _mm256_permute2x128_si256(c, d, 0x20));
        put(o + 64, in ? in + 64 : nullptr, _mm256_permute2x128_si256(a, b, 0x31));
        put(o + 96, in ? in + 96 : nullptr, _mm256_permute2x128_si256(c, d, 0x31));
    }
};

struct RotAvx2 {
    static __m256i rol16(__m256i v)
    {
        return _mm256_shuffle_epi8(v, _mm256_load_si256((const __m256i *)chacha20_rot16_mask));
    }
    static __m256i rol8(__m256i v)
    {
        return _mm256_shuffle_epi8(v, _mm256_load_si256((const __m256i *)chacha20_rot8_mask));
    }
    static __m256i rol12(__m256i v) { return _mm256_or_si256(_mm256_slli_epi32(v, 12), _mm256_srli_epi32(v, 20)); }
    static __m256i rol7(__m256i v) { return _mm256_or_si256(_mm256_slli_epi32(v, 7), _mm256_srli_epi32(v, 25)); }
};

struct V256Avx2 : V256<RotAvx2> {};

#include "chacha_kernels.inc"
#undef CHACHA_NS
#pragma GCC pop_options

// ---- AVX-512: 512-bit registers, and 256-bit registers with VL ----
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512vl")
// g++ 12's AVX-512 headers start some intrinsics from a self-initialised
// "undefined" register and warn about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define CHACHA_NS(x) x##_avx512

struct RotVl {
    static __m256i rol16(__m256i v) { return _mm256_rol_epi32(v, 16); }
    static __m256i rol12(__m256i v) { return _mm256_rol_epi32(v, 12); }
    static __m256i rol8(__m256i v) { return _mm256_rol_epi32(v, 8); }
    static __m256i rol7(__m256i v) { return _mm256_rol_epi32(v, 7); }
};

struct V512 {
    using T = __m512i;
    static constexpr int NL = 4;
    static T set1(uint32_t v) { return _mm512_set1_epi32((int)v); }
    static T add(T a, T b) { return _mm512_add_epi32(a, b); }
    static T xor_(T a, T b) { return _mm512_xor_si512(a, b); }
    static T rol16(T v) { return _mm512_rol_epi32(v, 16); }
    static T rol12(T v) { return _mm512_rol_epi32(v, 12); }
    static T rol8(T v) { return _mm512_rol_epi32(v, 8); }
    static T rol7(T v) { return _mm512_rol_epi32(v, 7); }
    static T row(const uint32_t *p) { return _mm512_broadcast_i32x4(_mm_loadu_si128((const __m128i *)p)); }
    static T row_lanes() { return _mm512_setr_epi32(0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0); }
    static T row_step(int n) { return _mm512_setr_epi32(n, 0, 0, 0, n, 0, 0, 0, n, 0, 0, 0, n, 0, 0, 0); }
    template <int imm>
    static T shuf(T a) { return _mm512_shuffle_epi32(a, (_MM_PERM_ENUM)imm); }
    static T ws_offsets() { return _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15); }
    static T lo32(T a, T b) { return _mm512_unpacklo_epi32(a, b); }
    static T hi32(T a, T b) { return _mm512_unpackhi_epi32(a, b); }
    static T lo64(T a, T b) { return _mm512_unpacklo_epi64(a, b); }
    static T hi64(T a, T b) { return _mm512_unpackhi_epi64(a, b); }
    static void put(unsigned char *o, const unsigned char *in, T v)
    {
        if (in)
            v = _mm512_xor_si512(v, _mm512_loadu_si512(in));
        _mm512_storeu_si512(o, v);
    }
    static void write4(T a, T b, T c, T d, unsigned char *o, const unsigned char *in)
    {
        T t0 = _mm512_shuffle_i32x4(a, b, _MM_SHUFFLE(1, 0, 1, 0));
        T t1 = _mm512_shuffle_i32x4(a, b, _MM_SHUFFLE(3, 2, 3, 2));
        T t2 = _mm512_shuffle_i32x4(c, d, _MM_SHUFFLE(1, 0, 1, 0));
        T t3 = _mm512_shuffle_i32x4(c, d, _MM_SHUFFLE(3, 2, 3, 2));
        put(o, in, _mm512_shuffle_i32x4(t0, t2, _MM_SHUFFLE(2, 0, 2, 0)));
        put(o + 64, in ? in + 64 : nullptr, _mm512_shuffle_i32x4(t0, t2, _MM_SHUFFLE(3, 1, 3, 1)));
        put(o + 128, in ? in + 128 : nullptr, _mm512_shuffle_i32x4(t1, t3, _MM_SHUFFLE(2, 0, 2, 0)));
        put(o + 192, in ? in + 192 : nullptr, _mm512_shuffle_i32x4(t1, t3, _MM_SHUFFLE(3, 1, 3, 1)));
    }
};

#include "chacha_kernels.inc"
#undef CHACHA_NS
#pragma GCC diagnostic pop
#pragma GCC pop_options

}  // namespace

#define CHACHA_ARGS                                                                                \
    unsigned char *out, const unsigned char *in, uint64_t len, const uint32_t key[8],              \
        const uint32_t counter[4]

extern "C" {

__attribute__((target("ssse3"))) void chacha20_xor_keystream_ssse3(CHACHA_ARGS)
{
    rows_sse<V128<RotSsse3>, 1>(out, in, len, key, counter);
}

__attribute__((target("ssse3"))) void chacha20_xor_keystream_ssse3_x2(CHACHA_ARGS)
{
    rows_sse<V128<RotSsse3>, 2>(out, in, len, key, counter);
}

__attribute__((target("ssse3"))) void chacha20_xor_keystream_ssse3_x4(CHACHA_ARGS)
{
    wordsliced_sse<V128<RotSsse3>>(out, in, len, key, counter);
}

__attribute__((target("xop"))) void chacha20_xor_keystream_xop_x4(CHACHA_ARGS)
{
    wordsliced_xop<V128<RotXop>>(out, in, len, key, counter);
    _mm256_zeroall();
}

__attribute__((target("avx2"))) void chacha20_xor_keystream_avx2_x8(CHACHA_ARGS)
{
    wordsliced_avx2<V256Avx2>(out, in, len, key, counter);
    _mm256_zeroall();
}

__attribute__((target("avx2,avx512f,avx512vl"))) void chacha20_xor_keystream_avx512_x4(CHACHA_ARGS)
{
    rows_avx512<V512, 1>(out, in, len, key, counter);
    _mm256_zeroall();
}

__attribute__((target("avx2,avx512f,avx512vl"))) void chacha20_xor_keystream_avx512_x16(CHACHA_ARGS)
{
    wordsliced_avx512<V512>(out, in, len, key, counter);
    _mm256_zeroall();
}

__attribute__((target("avx2,avx512f,avx512vl"))) void chacha20_xor_keystream_avx512vl_x2(CHACHA_ARGS)
{
    rows_avx512<V256<RotVl>, 1>(out, in, len, key, counter);
    _mm256_zeroall();
}

__attribute__((target("avx2,avx512f,avx512vl"))) void chacha20_xor_keystream_avx512vl_x8(CHACHA_ARGS)
{
    wordsliced_avx512<V256<RotVl>>(out, in, len, key, counter);
    _mm256_zeroall();
}

}  // extern "C"
