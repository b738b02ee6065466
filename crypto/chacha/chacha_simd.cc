// ChaCha20 vector variants: SSSE3 (one, two and four blocks), XOP (four
// blocks), AVX2 (eight blocks), AVX-512F (four and sixteen blocks) and
// AVX-512VL (two and eight blocks). Every variant keeps the contract of
// chacha20_xor_keystream. Also the one-pass ChaCha20-Poly1305 routines:
// the word-sliced passes with Poly1305 run beside their rounds.
#include "internal/target_region.h"
#include <immintrin.h>
#include <x86intrin.h>
#include <stdint.h>
#include <string.h>

#include <tessarn/crypto.h>

#include "crypto/chacha.h"
#include "../poly1305/poly1305_local.h"

// g++ schedules the eight-block rounds without spills only with its
// pressure-aware scheduler; other compilers take their defaults.
#if defined(__clang__)
#define TSRN_ROUNDS_SCHEDULE __attribute__((noinline))
#else
#define TSRN_ROUNDS_SCHEDULE __attribute__((noinline, optimize("schedule-insns", "sched-pressure")))
#endif

namespace {

// ---- 128-bit registers ----
TSRN_TARGET_REGION_BEGIN("ssse3")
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
TSRN_TARGET_REGION_END

TSRN_TARGET_REGION_BEGIN("xop")
#define CHACHA_NS(x) x##_xop

struct RotXop {
    static __m128i rol16(__m128i v) { return _mm_roti_epi32(v, 16); }
    static __m128i rol12(__m128i v) { return _mm_roti_epi32(v, 12); }
    static __m128i rol8(__m128i v) { return _mm_roti_epi32(v, 8); }
    static __m128i rol7(__m128i v) { return _mm_roti_epi32(v, 7); }
};

#include "chacha_kernels.inc"
#undef CHACHA_NS
TSRN_TARGET_REGION_END

// ---- 256-bit registers ----
TSRN_TARGET_REGION_BEGIN("avx2")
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

// Empty barriers: KEEP4 makes four values exist in registers at this point,
// so the scheduler keeps the steps of the four quarter rounds in lock step;
// IN_MEMORY makes the compiler assume the slot changed, so the next use
// reads it from memory again instead of keeping it in a register.
#define CHACHA_KEEP4(p, q, r, s) __asm__("" : "+x"(p), "+x"(q), "+x"(r), "+x"(s))
#define CHACHA_IN_MEMORY(m) __asm__("" : "+m"(m))

// Half of four quarter rounds side by side (R1, R2 are the rotations of the
// first or second half); the c words of the third and fourth are the memory
// slots *c2 and *c3.
#define CHACHA_HALF4(a0, b0, c0, d0, a1, b1, c1, d1, a2, b2, c2, d2, a3, b3, c3, d3, R1, R2)        \
    do {                                                                                           \
        a0 = add(a0, b0), a1 = add(a1, b1), a2 = add(a2, b2), a3 = add(a3, b3);                    \
        CHACHA_KEEP4(a0, a1, a2, a3);                                                              \
        d0 = R1(xor_(d0, a0)), d1 = R1(xor_(d1, a1)), d2 = R1(xor_(d2, a2)),                       \
        d3 = R1(xor_(d3, a3));                                                                     \
        CHACHA_KEEP4(d0, d1, d2, d3);                                                              \
        T t = add(*c2, d2);                                                                        \
        *c2 = t;                                                                                   \
        CHACHA_IN_MEMORY(*c2);                                                                     \
        b2 = xor_(b2, t);                                                                          \
        t = add(*c3, d3);                                                                          \
        *c3 = t;                                                                                   \
        CHACHA_IN_MEMORY(*c3);                                                                     \
        b3 = xor_(b3, t);                                                                          \
        c0 = add(c0, d0), c1 = add(c1, d1);                                                        \
        b0 = xor_(b0, c0), b1 = xor_(b1, c1);                                                      \
        CHACHA_KEEP4(b0, b1, b2, b3);                                                              \
        b0 = R2(b0), b1 = R2(b1), b2 = R2(b2), b3 = R2(b3);                                        \
        CHACHA_KEEP4(b0, b1, b2, b3);                                                              \
    } while (0)

// A double round: columns, then diagonals ordered so that words 10 and 11
// are again the c words of the third and fourth quarter rounds.
#define CHACHA_DOUBLE4()                                                                           \
    do {                                                                                           \
        CHACHA_HALF4(x0, x4, x8, x12, x1, x5, x9, x13, x2, x6, x10, x14, x3, x7, x11, x15, rol16m, \
                     rol12);                                                                       \
        CHACHA_HALF4(x0, x4, x8, x12, x1, x5, x9, x13, x2, x6, x10, x14, x3, x7, x11, x15, rol8m,  \
                     rol7);                                                                        \
        CHACHA_HALF4(x2, x7, x8, x13, x3, x4, x9, x14, x0, x5, x10, x15, x1, x6, x11, x12, rol16m, \
                     rol12);                                                                       \
        CHACHA_HALF4(x2, x7, x8, x13, x3, x4, x9, x14, x0, x5, x10, x15, x1, x6, x11, x12, rol8m,  \
                     rol7);                                                                        \
    } while (0)

struct V256Avx2 : V256<RotAvx2> {
    static T rol16m(T v) { return _mm256_shuffle_epi8(v, *(const T *)chacha20_rot16_mask); }
    static T rol8m(T v) { return _mm256_shuffle_epi8(v, *(const T *)chacha20_rot8_mask); }

    // The ten double rounds of the eight-block pass. The sixteen state
    // words, a scratch register for the 12- and 7-bit rotations and the
    // shuffle masks do not fit in sixteen registers, and left to itself the
    // compiler spills a dozen words per double round onto the dependency
    // chains. Here words 10 and 11 live in their slots of x and are added
    // from memory; every two double rounds all words but 4 to 7 (the last
    // written, so the ones a store and reload would delay) go back to x, so
    // few values cross the loop edge for the allocator to permute; the
    // quarter rounds advance in lock step, and the pressure-aware scheduler
    // orders the rest before allocation.
    template <class Side>
    TSRN_ROUNDS_SCHEDULE static void rounds(T x[16], const T init[16], Side &side)
    {
        for (int i = 0; i < 16; i++)
            x[i] = init[i];
        T *x10 = &x[10], *x11 = &x[11];
        T x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7];
#pragma GCC unroll 1
        for (int r = 0; r < 10; r += 2) {
            T x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3], x8 = x[8], x9 = x[9], x12 = x[12],
              x13 = x[13], x14 = x[14], x15 = x[15];
            // A step of the side work before each double round: finer or
            // coarser steps measured slower.
            side.step(r, 10);
            CHACHA_DOUBLE4();
            side.step(r + 1, 10);
            CHACHA_DOUBLE4();
            x[0] = x0, x[1] = x1, x[2] = x2, x[3] = x3;
            x[8] = x8, x[9] = x9, x[12] = x12, x[13] = x13, x[14] = x14, x[15] = x15;
            __asm__ __volatile__("" : : "r"(x) : "memory");
        }
        x[4] = x4, x[5] = x5, x[6] = x6, x[7] = x7;
    }
};

#undef CHACHA_DOUBLE4
#undef CHACHA_HALF4
#undef CHACHA_IN_MEMORY
#undef CHACHA_KEEP4

#include "chacha_kernels.inc"
#undef CHACHA_NS
// The eight-block pass with work beside it.
struct SideAvx2 {
    template <class S>
    static void run(unsigned char *out, const unsigned char *in, uint64_t len, const uint32_t key[8],
                    const uint32_t counter[4], S &side)
    {
        wordsliced_avx2<V256Avx2>(out, in, len, key, counter, side);
    }
};

TSRN_TARGET_REGION_END

// ---- AVX-512: 512-bit registers, and 256-bit registers with VL ----
TSRN_TARGET_REGION_BEGIN("avx2,avx512f,avx512vl")
// g++ 12's AVX-512 headers start some intrinsics from a self-initialised
// "undefined" register and warn about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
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

// The sixteen-block pass (512-bit registers) and the eight-block pass
// (256-bit registers with the AVX-512 rotations), with work beside them.
template <class V>
struct SideAvx512 {
    template <class S>
    static void run(unsigned char *out, const unsigned char *in, uint64_t len, const uint32_t key[8],
                    const uint32_t counter[4], S &side)
    {
        wordsliced_avx512<V>(out, in, len, key, counter, side);
    }
};
// The key stream block of the counter before the pass's first block, in
// 128-bit rows, a double round at each step of the first pass: a short
// latency-bound chain that fills the gaps of the sixteen-block rounds.
struct BlockSide {
    __m128i a, b, c, d, d0;
    unsigned char *block;
    int left = 10;

    BlockSide(const uint32_t key[8], const uint32_t counter[4], unsigned char *blk) : block(blk)
    {
        a = _mm_loadu_si128((const __m128i *)chacha20_sigma);
        b = _mm_loadu_si128((const __m128i *)key);
        c = _mm_loadu_si128((const __m128i *)(key + 4));
        d0 = d = _mm_sub_epi32(_mm_loadu_si128((const __m128i *)counter), _mm_setr_epi32(1, 0, 0, 0));
    }
    static void pass(unsigned char *, const unsigned char *, uint64_t) {}
    [[gnu::always_inline]] void step(int, int)
    {
        if (left == 0)
            return;
        left--;
        quarter();
        b = _mm_shuffle_epi32(b, 0x39);
        c = _mm_shuffle_epi32(c, 0x4e);
        d = _mm_shuffle_epi32(d, 0x93);
        quarter();
        b = _mm_shuffle_epi32(b, 0x93);
        c = _mm_shuffle_epi32(c, 0x4e);
        d = _mm_shuffle_epi32(d, 0x39);
    }
    [[gnu::always_inline]] void quarter()
    {
        a = _mm_add_epi32(a, b), d = _mm_rol_epi32(_mm_xor_si128(d, a), 16);
        c = _mm_add_epi32(c, d), b = _mm_rol_epi32(_mm_xor_si128(b, c), 12);
        a = _mm_add_epi32(a, b), d = _mm_rol_epi32(_mm_xor_si128(d, a), 8);
        c = _mm_add_epi32(c, d), b = _mm_rol_epi32(_mm_xor_si128(b, c), 7);
    }
    // Completes the rounds (no pass ran them all when there was no data),
    // adds the input rows and stores the block; clears the registers.
    void finish(const uint32_t key[8])
    {
        while (left > 0)
            step(0, 0);
        a = _mm_add_epi32(a, _mm_loadu_si128((const __m128i *)chacha20_sigma));
        b = _mm_add_epi32(b, _mm_loadu_si128((const __m128i *)key));
        c = _mm_add_epi32(c, _mm_loadu_si128((const __m128i *)(key + 4)));
        d = _mm_add_epi32(d, d0);
        _mm_storeu_si128((__m128i *)block, a);
        _mm_storeu_si128((__m128i *)(block + 16), b);
        _mm_storeu_si128((__m128i *)(block + 32), c);
        _mm_storeu_si128((__m128i *)(block + 48), d);
        a = b = c = d = d0 = _mm_setzero_si128();
    }
};
#pragma GCC diagnostic pop
TSRN_TARGET_REGION_END

// Poly1305 over the ciphertext beside the key stream rounds, in base 2^64
// on the general-purpose registers while the rounds fill the vector units.
// Decrypting hashes the input of the pass under way; encrypting hashes the
// output of the pass before, and the last pass's output at the end.
template <bool Decrypt>
struct PolySide {
    tsrn::poly1305::H64 h;
    tsrn::poly1305::R64 r;
    const unsigned char *cur = nullptr, *prev = nullptr;
    size_t cur_blocks = 0, prev_blocks = 0;

    void pass(unsigned char *out, const unsigned char *in, uint64_t n)
    {
        if (Decrypt) {
            cur = in;
            cur_blocks = n / 16;
        } else {
            cur = prev;
            cur_blocks = prev_blocks;
            prev = out;
            prev_blocks = n / 16;
        }
    }
    [[gnu::always_inline]] void step(int k, int steps)
    {
        const size_t a = cur_blocks * k / steps, b = cur_blocks * (k + 1) / steps;
        tsrn::poly1305::blocks64_beside(h, r, cur + 16 * a, b - a);
    }
    void finish()
    {
        if (!Decrypt)
            tsrn::poly1305::blocks64_call(h, r, prev, prev_blocks, 1);
    }
};

// Whole 64-byte blocks of len through Kernel with the Poly1305 side work;
// the accumulator leaves in base 2^64.
template <class Kernel>
inline uint64_t poly_pass(unsigned char *out, const unsigned char *in, uint64_t len, const uint32_t key[8],
                          uint32_t counter[4], uint64_t *st, int decrypt)
{
    using namespace tsrn::poly1305;
    len &= ~(uint64_t)63;
    if (len == 0)
        return 0;
    H64 h;
    if (vector_form(st)) {
        uint32_t l[5];
        load_limbs(st, l);
        h = from_limbs(l);
    } else {
        h = load_h64(st);
    }
    const R64 r = key_r(st);
    if (decrypt) {
        PolySide<true> side{h, r};
        Kernel::run(out, in, len, key, counter, side);
        store_h64(st, side.h);
        TESSARN_wipe(&side, sizeof(side));
    } else {
        PolySide<false> side{h, r};
        Kernel::run(out, in, len, key, counter, side);
        side.finish();
        store_h64(st, side.h);
        TESSARN_wipe(&side, sizeof(side));
    }
    counter[0] += (uint32_t)(len / 64);
    return len;
}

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

__attribute__((target("avx2,avx512f,avx512vl"))) void
chacha20_xor_keystream_block0_avx512_x16(CHACHA_ARGS, unsigned char block0[64])
{
    BlockSide side(key, counter, block0);
    wordsliced_avx512<V512>(out, in, len, key, counter, side);
    side.finish(key);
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

#define CHACHA_POLY_ARGS                                                                           \
    unsigned char *out, const unsigned char *in, uint64_t len, const uint32_t key[8],              \
        uint32_t counter[4], uint64_t *poly_state, int decrypt

__attribute__((target("avx2"))) uint64_t chacha20_poly1305_pass_avx2(CHACHA_POLY_ARGS)
{
    const uint64_t n = poly_pass<SideAvx2>(out, in, len, key, counter, poly_state, decrypt);
    _mm256_zeroall();
    return n;
}

__attribute__((target("avx2,avx512f,avx512vl"))) uint64_t chacha20_poly1305_pass_avx512(CHACHA_POLY_ARGS)
{
    const uint64_t n = poly_pass<SideAvx512<V512>>(out, in, len, key, counter, poly_state, decrypt);
    _mm256_zeroall();
    return n;
}

__attribute__((target("avx2,avx512f,avx512vl"))) uint64_t chacha20_poly1305_pass_avx512vl(CHACHA_POLY_ARGS)
{
    const uint64_t n = poly_pass<SideAvx512<V256<RotVl>>>(out, in, len, key, counter, poly_state, decrypt);
    _mm256_zeroall();
    return n;
}

}  // extern "C"
