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

// The ten double rounds of the eight-block pass, with up to thirty-two
// Poly1305 blocks (base 2^64, with the pad bit) absorbed beside them,
// three or four in each of the first double rounds, between the half
// rounds, in one instruction sequence. With the Poly1305 steps placed by
// the compiler among intrinsic rounds, the accumulator went through memory,
// the steps carried loops and branches, and on an AVX2 processor without
// AVX-512 the pass took as long as the key stream and the vector Poly1305
// one after the other; the intrinsic rounds kept two words in memory,
// whose store and reload lay on the dependency chains. Word w is in ymm w,
// but x3 lives in its slot of x (see CHACHA_HALF_ASM); the shuffles are
// read from memory.
#define CY(n) "%%ymm" #n
#define CHACHA_ADD4(a0, b0, a1, b1, a2, b2, a3, b3)                                               \
    "vpaddd " CY(b0) ", " CY(a0) ", " CY(a0) "\n\t"                                                \
    "vpaddd " CY(b1) ", " CY(a1) ", " CY(a1) "\n\t"                                                \
    "vpaddd " CY(b2) ", " CY(a2) ", " CY(a2) "\n\t"                                                \
    "vpaddd " CY(b3) ", " CY(a3) ", " CY(a3) "\n\t"
#define CHACHA_XOR4(a0, d0, a1, d1, a2, d2, a3, d3)                                               \
    "vpxor " CY(a0) ", " CY(d0) ", " CY(d0) "\n\t"                                                 \
    "vpxor " CY(a1) ", " CY(d1) ", " CY(d1) "\n\t"                                                 \
    "vpxor " CY(a2) ", " CY(d2) ", " CY(d2) "\n\t"                                                 \
    "vpxor " CY(a3) ", " CY(d3) ", " CY(d3) "\n\t"
#define CHACHA_SHUF4(m, d0, d1, d2, d3)                                                            \
    "vpshufb " m ", " CY(d0) ", " CY(d0) "\n\t"                                                    \
    "vpshufb " m ", " CY(d1) ", " CY(d1) "\n\t"                                                    \
    "vpshufb " m ", " CY(d2) ", " CY(d2) "\n\t"                                                    \
    "vpshufb " m ", " CY(d3) ", " CY(d3) "\n\t"
#define CHACHA_ROL1(n, b)                                                                          \
    "vpslld $" #n ", " CY(b) ", %%ymm3\n\t"                                                        \
    "vpsrld $32-" #n ", " CY(b) ", " CY(b) "\n\t"                                                  \
    "vpor %%ymm3, " CY(b) ", " CY(b) "\n\t"
#define CHACHA_ROL4(n, b0, b1, b2, b3)                                                             \
    CHACHA_ROL1(n, b0) CHACHA_ROL1(n, b1) CHACHA_ROL1(n, b2) CHACHA_ROL1(n, b3)
// Half of four quarter rounds: a += b, d = rot(d ^ a), c += d, b ^= c,
// b = rot(b), with M the shuffle of the first rotation and N the count of
// the second. The a words are x0-x2 in ymm0-2 and x3, which lives in
// memory at CHACHA_X3 (defined by each routine that expands these) and
// passes through ymm3 early in each half: the register is then the scratch
// of the second rotation, and the store and reload of x3 stay off the
// dependency chains.
#define CHACHA_HALF_ASM(b0, c0, d0, b1, c1, d1, b2, c2, d2, b3, c3, d3, M, N)                     \
    "vpaddd " CY(b0) ", %%ymm0, %%ymm0\n\t"                                                        \
    "vpaddd " CY(b1) ", %%ymm1, %%ymm1\n\t"                                                        \
    "vpaddd " CY(b2) ", %%ymm2, %%ymm2\n\t"                                                        \
    "vpaddd " CHACHA_X3 ", " CY(b3) ", %%ymm3\n\t"                                                 \
    CHACHA_XOR4(0, d0, 1, d1, 2, d2, 3, d3)                                                        \
    "vmovdqa %%ymm3, " CHACHA_X3 "\n\t"                                                            \
    CHACHA_SHUF4(M, d0, d1, d2, d3)                                                                \
    CHACHA_ADD4(c0, d0, c1, d1, c2, d2, c3, d3)                                                    \
    CHACHA_XOR4(c0, b0, c1, b1, c2, b2, c3, b3)                                                    \
    CHACHA_ROL4(N, b0, b1, b2, b3)
// Columns (x0 x4 x8 x12 ...) and diagonals (x0 x5 x10 x15 ...).
#define CHACHA_COL_ASM(M, N) CHACHA_HALF_ASM(4, 8, 12, 5, 9, 13, 6, 10, 14, 7, 11, 15, M, N)
#define CHACHA_DIAG_ASM(M, N) CHACHA_HALF_ASM(5, 10, 15, 6, 11, 12, 7, 8, 13, 4, 9, 14, M, N)
// One Poly1305 block at byte offset off of m: h = (h + block + 2^128) * r,
// partly reduced (the steps of blocks64_beside).
#define POLY_BLOCK_ASM(off)                                                                        \
    "addq " #off "(%[m]), %[h0]\n\t"                                                               \
    "adcq " #off "+8(%[m]), %[h1]\n\t"                                                             \
    "adcq $1, %[h2]\n\t"                                                                           \
    "movq %[r0], %%rax\n\t"                                                                        \
    "mulq %[h0]\n\t"                                                                               \
    "movq %%rax, %[d0]\n\t"                                                                        \
    "movq %%rdx, %[d0h]\n\t"                                                                       \
    "movq %[s1], %%rax\n\t"                                                                        \
    "mulq %[h1]\n\t"                                                                               \
    "addq %%rax, %[d0]\n\t"                                                                        \
    "adcq %%rdx, %[d0h]\n\t"                                                                       \
    "movq %[r1], %%rax\n\t"                                                                        \
    "mulq %[h0]\n\t"                                                                               \
    "movq %%rax, %[h0]\n\t"                                                                        \
    "movq %%rdx, %[t]\n\t"                                                                         \
    "movq %[r0], %%rax\n\t"                                                                        \
    "mulq %[h1]\n\t"                                                                               \
    "addq %%rax, %[h0]\n\t"                                                                        \
    "adcq %%rdx, %[t]\n\t"                                                                         \
    "movq %[h2], %[h1]\n\t"                                                                        \
    "imulq %[s1], %[h1]\n\t"                                                                       \
    "imulq %[r0], %[h2]\n\t"                                                                       \
    "addq %[h1], %[h0]\n\t"                                                                        \
    "adcq $0, %[t]\n\t"                                                                            \
    "addq %[d0h], %[h0]\n\t"                                                                       \
    "adcq %[h2], %[t]\n\t"                                                                         \
    "movq %[t], %[h2]\n\t"                                                                         \
    "andq $3, %[h2]\n\t"                                                                           \
    "movq %[t], %[h1]\n\t"                                                                         \
    "shrq $2, %[t]\n\t"                                                                            \
    "andq $-4, %[h1]\n\t"                                                                          \
    "addq %[h1], %[t]\n\t"                                                                         \
    "addq %[t], %[d0]\n\t"                                                                         \
    "adcq $0, %[h0]\n\t"                                                                           \
    "adcq $0, %[h2]\n\t"                                                                           \
    "movq %[h0], %[h1]\n\t"                                                                        \
    "movq %[d0], %[h0]\n\t"

// Three or four blocks a double round, at most thirty-two a pass (the
// pass's own 512 bytes).
constexpr size_t kStitchBlocks = 32;

#define CHACHA_DOUBLE_ASM()                                                                        \
    CHACHA_COL_ASM("%[m16]", 12)                                                                   \
    CHACHA_COL_ASM("%[m8]", 7)                                                                     \
    CHACHA_DIAG_ASM("%[m16]", 12)                                                                  \
    CHACHA_DIAG_ASM("%[m8]", 7)

// The Poly1305 steps beside the rounds: four blocks in each of the first
// n4 double rounds, three in each of the next n1, none in the last n2.
#define CHACHA_POLY_LOOPS()                                                                         \
    "testq %[n4], %[n4]\n\t"                                                                        \
    "jz 5f\n\t"                                                                                     \
    ".p2align 4\n"                                                                                  \
    "6:\n\t"                                                                                        \
    POLY_BLOCK_ASM(0)                                                                               \
    CHACHA_COL_ASM("%[m16]", 12)                                                                    \
    POLY_BLOCK_ASM(16)                                                                              \
    CHACHA_COL_ASM("%[m8]", 7)                                                                      \
    POLY_BLOCK_ASM(32)                                                                              \
    CHACHA_DIAG_ASM("%[m16]", 12)                                                                   \
    POLY_BLOCK_ASM(48)                                                                              \
    CHACHA_DIAG_ASM("%[m8]", 7)                                                                     \
    "addq $64, %[m]\n\t"                                                                            \
    "decq %[n4]\n\t"                                                                                \
    "jnz 6b\n"                                                                                      \
    "5:\n\t"                                                                                        \
    "cmpq $0, %[n1]\n\t"                                                                            \
    "jz 2f\n\t"                                                                                     \
    ".p2align 4\n"                                                                                  \
    "1:\n\t"                                                                                        \
    CHACHA_COL_ASM("%[m16]", 12)                                                                    \
    POLY_BLOCK_ASM(0)                                                                               \
    CHACHA_COL_ASM("%[m8]", 7)                                                                      \
    POLY_BLOCK_ASM(16)                                                                              \
    CHACHA_DIAG_ASM("%[m16]", 12)                                                                   \
    POLY_BLOCK_ASM(32)                                                                              \
    CHACHA_DIAG_ASM("%[m8]", 7)                                                                     \
    "addq $48, %[m]\n\t"                                                                            \
    "decq %[n1]\n\t"                                                                                \
    "jnz 1b\n"                                                                                      \
    "2:\n\t"                                                                                        \
    "cmpq $0, %[n2]\n\t"                                                                            \
    "jz 4f\n\t"                                                                                     \
    ".p2align 4\n"                                                                                  \
    "3:\n\t"                                                                                        \
    CHACHA_DOUBLE_ASM()                                                                             \
    "decq %[n2]\n\t"                                                                                \
    "jnz 3b\n"                                                                                      \
    "4:\n\t"

// Every word of the state at x into its register but x3 (see CHACHA_HALF_ASM).
#define CHACHA_LOAD_WORDS()                                                                        \
    "vmovdqa 0(%[x]), %%ymm0\n\t"                                                                  \
    "vmovdqa 32(%[x]), %%ymm1\n\t"                                                                 \
    "vmovdqa 64(%[x]), %%ymm2\n\t"                                                                 \
    "vmovdqa 128(%[x]), %%ymm4\n\t"                                                                \
    "vmovdqa 160(%[x]), %%ymm5\n\t"                                                                \
    "vmovdqa 192(%[x]), %%ymm6\n\t"                                                                \
    "vmovdqa 224(%[x]), %%ymm7\n\t"                                                                \
    "vmovdqa 256(%[x]), %%ymm8\n\t"                                                                \
    "vmovdqa 288(%[x]), %%ymm9\n\t"                                                                \
    "vmovdqa 320(%[x]), %%ymm10\n\t"                                                               \
    "vmovdqa 352(%[x]), %%ymm11\n\t"                                                               \
    "vmovdqa 384(%[x]), %%ymm12\n\t"                                                               \
    "vmovdqa 416(%[x]), %%ymm13\n\t"                                                               \
    "vmovdqa 448(%[x]), %%ymm14\n\t"                                                               \
    "vmovdqa 480(%[x]), %%ymm15\n\t"

// How the rounds take a pass's Poly1305 blocks (at most kStitchBlocks):
// four in each of the first blocks - 30 double rounds when blocks is over
// 30, then three in each of as many as the rest allows (so 30 to 32 blocks
// are taken whole, fewer in threes).
struct StitchCounts {
    size_t four, three;
    explicit StitchCounts(size_t blocks)
    {
        if (blocks > kStitchBlocks)
            blocks = kStitchBlocks;
        four = blocks > 30 ? blocks - 30 : 0;
        three = (blocks - 4 * four) / 3;
    }
    size_t absorbed() const { return 4 * four + 3 * three; }
};

#define CHACHA_X3 "96(%[x])"
// x holds the pass's input words on entry and the rounds' output on exit;
// the first double rounds absorb blocks from m as StitchCounts says.
// Returns the blocks absorbed.
__attribute__((noinline)) size_t rounds_poly_avx2(__m256i x[16], tsrn_poly1305::H64 &hp,
                                                  const tsrn_poly1305::R64 &rp, const unsigned char *m,
                                                  size_t blocks)
{
    uint64_t h0 = hp.h0, h1 = hp.h1, h2 = hp.h2, d0, d0h, t;
    const uint64_t r0 = rp.r0, r1 = rp.r1, s1 = rp.s1;
    const StitchCounts n(blocks);
    uint64_t n4 = n.four, n1 = n.three, n2 = 10 - n.four - n.three;
    __asm__ __volatile__(
        CHACHA_LOAD_WORDS()
        CHACHA_POLY_LOOPS()
        "vmovdqa %%ymm0, 0(%[x])\n\t"
        "vmovdqa %%ymm1, 32(%[x])\n\t"
        "vmovdqa %%ymm2, 64(%[x])\n\t"
        "vmovdqa %%ymm4, 128(%[x])\n\t"
        "vmovdqa %%ymm5, 160(%[x])\n\t"
        "vmovdqa %%ymm6, 192(%[x])\n\t"
        "vmovdqa %%ymm7, 224(%[x])\n\t"
        "vmovdqa %%ymm8, 256(%[x])\n\t"
        "vmovdqa %%ymm9, 288(%[x])\n\t"
        "vmovdqa %%ymm10, 320(%[x])\n\t"
        "vmovdqa %%ymm11, 352(%[x])\n\t"
        "vmovdqa %%ymm12, 384(%[x])\n\t"
        "vmovdqa %%ymm13, 416(%[x])\n\t"
        "vmovdqa %%ymm14, 448(%[x])\n\t"
        "vmovdqa %%ymm15, 480(%[x])\n\t"
        : [h0] "+&r"(h0), [h1] "+&r"(h1), [h2] "+&r"(h2), [d0] "=&r"(d0), [d0h] "=&r"(d0h), [t] "=&r"(t),
          [n4] "+&r"(n4), [n1] "+m"(n1), [n2] "+m"(n2), [m] "+&r"(m)
        : [x] "r"(x), [r0] "m"(r0), [r1] "m"(r1), [s1] "m"(s1),
          [m16] "m"(*(const __m256i *)chacha20_rot16_mask), [m8] "m"(*(const __m256i *)chacha20_rot8_mask)
        : "rax", "rdx", "cc", "memory", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
          "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
    hp = {h0, h1, h2};
    // The products leave the registers.
    d0 = d0h = t = 0;
    __asm__ __volatile__("" : : "r"(d0), "r"(d0h), "r"(t));
    return n.absorbed();
}
#undef CHACHA_X3

// Rows k = 0-3 of one quarter of a whole pass, each 32 bytes of one block:
// P0-P3 become the pairs of lanes that sel picks from the word registers
// A0-A3 and B0-B3 (B may be memory), then a 4x4 transpose inside each lane
// with T as scratch leaves row k in the register listed k-th below; row k
// is XORed with the input at 128 * k + off of %[d0] and stored at the
// same offset of %[d0h].
#define CHACHA_EMIT_ASM(sel, off, A0, A1, A2, A3, B0, B1, B2, B3, P0, P1, P2, P3, T)              \
    "vperm2i128 $" #sel ", " B0 ", " CY(A0) ", " CY(P0) "\n\t"                                    \
    "vperm2i128 $" #sel ", " B1 ", " CY(A1) ", " CY(P1) "\n\t"                                    \
    "vperm2i128 $" #sel ", " B2 ", " CY(A2) ", " CY(P2) "\n\t"                                    \
    "vperm2i128 $" #sel ", " B3 ", " CY(A3) ", " CY(P3) "\n\t"                                    \
    "vpunpckldq " CY(P1) ", " CY(P0) ", " CY(T) "\n\t"                                             \
    "vpunpckhdq " CY(P1) ", " CY(P0) ", " CY(P1) "\n\t"                                            \
    "vpunpckldq " CY(P3) ", " CY(P2) ", " CY(P0) "\n\t"                                            \
    "vpunpckhdq " CY(P3) ", " CY(P2) ", " CY(P3) "\n\t"                                            \
    "vpunpcklqdq " CY(P0) ", " CY(T) ", " CY(P2) "\n\t"                                            \
    "vpunpckhqdq " CY(P0) ", " CY(T) ", " CY(P0) "\n\t"                                            \
    "vpunpcklqdq " CY(P3) ", " CY(P1) ", " CY(T) "\n\t"                                            \
    "vpunpckhqdq " CY(P3) ", " CY(P1) ", " CY(P1) "\n\t"                                           \
    "vpxor " #off "(%[d0]), " CY(P2) ", " CY(P2) "\n\t"                                            \
    "vmovdqu " CY(P2) ", " #off "(%[d0h])\n\t"                                                     \
    "vpxor 128+" #off "(%[d0]), " CY(P0) ", " CY(P0) "\n\t"                                        \
    "vmovdqu " CY(P0) ", 128+" #off "(%[d0h])\n\t"                                                 \
    "vpxor 256+" #off "(%[d0]), " CY(T) ", " CY(T) "\n\t"                                          \
    "vmovdqu " CY(T) ", 256+" #off "(%[d0h])\n\t"                                                  \
    "vpxor 384+" #off "(%[d0]), " CY(P1) ", " CY(P1) "\n\t"                                        \
    "vmovdqu " CY(P1) ", 384+" #off "(%[d0h])\n\t"
#define CHACHA_YS(n) "%%ymm" #n
#define CHACHA_X3 "%[s3]"

// A whole eight-block pass: the rounds of rounds_poly_avx2 over the words
// of init (left as they are), with the same Poly1305 blocks beside them,
// then the input words added, the blocks put in order and 512 bytes of
// in XORed into out. Nothing of the state goes through memory but x3 and,
// while the blocks are put in order, x11-x15, in a scratch area of this
// frame that is cleared before it returns. Returns the blocks absorbed.
__attribute__((noinline)) size_t pass_poly_avx2(const __m256i init[16], tsrn_poly1305::H64 &hp,
                                                const tsrn_poly1305::R64 &rp, const unsigned char *m,
                                                size_t blocks, const unsigned char *in, unsigned char *out)
{
    uint64_t h0 = hp.h0, h1 = hp.h1, h2 = hp.h2, d0, d0h, t;
    const uint64_t r0 = rp.r0, r1 = rp.r1, s1 = rp.s1;
    const StitchCounts n(blocks);
    uint64_t n4 = n.four, n1 = n.three, n2 = 10 - n.four - n.three;
    struct alignas(32) Scratch {
        __m256i x3, x11_15[5];
    } scr;
    __asm__ __volatile__(
        "vmovdqa 96(%[x]), %%ymm3\n\t"
        "vmovdqa %%ymm3, %[s3]\n\t"
        CHACHA_LOAD_WORDS()
        CHACHA_POLY_LOOPS()
        // The input words added back; x11-x15 to the scratch area.
        "vpaddd 0(%[x]), %%ymm0, %%ymm0\n\t"
        "vpaddd 32(%[x]), %%ymm1, %%ymm1\n\t"
        "vpaddd 64(%[x]), %%ymm2, %%ymm2\n\t"
        "vmovdqa %[s3], %%ymm3\n\t"
        "vpaddd 96(%[x]), %%ymm3, %%ymm3\n\t"
        "vpaddd 128(%[x]), %%ymm4, %%ymm4\n\t"
        "vpaddd 160(%[x]), %%ymm5, %%ymm5\n\t"
        "vpaddd 192(%[x]), %%ymm6, %%ymm6\n\t"
        "vpaddd 224(%[x]), %%ymm7, %%ymm7\n\t"
        "vpaddd 256(%[x]), %%ymm8, %%ymm8\n\t"
        "vpaddd 288(%[x]), %%ymm9, %%ymm9\n\t"
        "vpaddd 320(%[x]), %%ymm10, %%ymm10\n\t"
        "vpaddd 352(%[x]), %%ymm11, %%ymm11\n\t"
        "vpaddd 384(%[x]), %%ymm12, %%ymm12\n\t"
        "vpaddd 416(%[x]), %%ymm13, %%ymm13\n\t"
        "vpaddd 448(%[x]), %%ymm14, %%ymm14\n\t"
        "vpaddd 480(%[x]), %%ymm15, %%ymm15\n\t"
        "vmovdqa %%ymm11, %[s11]\n\t"
        "vmovdqa %%ymm12, 32+%[s11]\n\t"
        "vmovdqa %%ymm13, 64+%[s11]\n\t"
        "vmovdqa %%ymm14, 96+%[s11]\n\t"
        "vmovdqa %%ymm15, 128+%[s11]\n\t"
        "movq %[inp], %[d0]\n\t"
        "movq %[outp], %[d0h]\n\t"
        // Words 0-7: even blocks, then odd blocks.
        CHACHA_EMIT_ASM(0x20, 0, 0, 1, 2, 3, CHACHA_YS(4), CHACHA_YS(5), CHACHA_YS(6), CHACHA_YS(7), 11, 12,
                        13, 14, 15)
        CHACHA_EMIT_ASM(0x31, 64, 0, 1, 2, 3, CHACHA_YS(4), CHACHA_YS(5), CHACHA_YS(6), CHACHA_YS(7), 11, 12,
                        13, 14, 15)
        // Words 8-15, x12-x15 read from the scratch area.
        "vmovdqa %[s11], %%ymm0\n\t"
        CHACHA_EMIT_ASM(0x20, 32, 8, 9, 10, 0, "32+%[s11]", "64+%[s11]", "96+%[s11]", "128+%[s11]", 1, 2, 3, 4,
                        5)
        CHACHA_EMIT_ASM(0x31, 96, 8, 9, 10, 0, "32+%[s11]", "64+%[s11]", "96+%[s11]", "128+%[s11]", 1, 2, 3, 4,
                        5)
        : [h0] "+&r"(h0), [h1] "+&r"(h1), [h2] "+&r"(h2), [d0] "=&r"(d0), [d0h] "=&r"(d0h), [t] "=&r"(t),
          [n4] "+&r"(n4), [n1] "+m"(n1), [n2] "+m"(n2), [m] "+&r"(m), [s3] "=m"(scr.x3),
          [s11] "=m"(scr.x11_15)
        : [x] "r"(init), [r0] "m"(r0), [r1] "m"(r1), [s1] "m"(s1), [inp] "m"(in), [outp] "m"(out),
          [m16] "m"(*(const __m256i *)chacha20_rot16_mask), [m8] "m"(*(const __m256i *)chacha20_rot8_mask)
        : "rax", "rdx", "cc", "memory", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
          "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
    hp = {h0, h1, h2};
    // The key stream words and the products leave the stack and registers.
    d0 = d0h = t = 0;
    scr.x3 = _mm256_setzero_si256();
    for (__m256i &v : scr.x11_15)
        v = _mm256_setzero_si256();
    __asm__ __volatile__("" : : "r"(d0), "r"(d0h), "r"(t), "r"(&scr) : "memory");
    return n.absorbed();
}
#undef CHACHA_X3
#undef CHACHA_YS
#undef CHACHA_EMIT_ASM

#undef CHACHA_LOAD_WORDS
#undef CHACHA_POLY_LOOPS
#undef CHACHA_DOUBLE_ASM
#undef POLY_BLOCK_ASM
#undef CHACHA_DIAG_ASM
#undef CHACHA_COL_ASM
#undef CHACHA_HALF_ASM
#undef CHACHA_ROL4
#undef CHACHA_ROL1
#undef CHACHA_SHUF4
#undef CHACHA_XOR4
#undef CHACHA_ADD4
#undef CY

struct V256Avx2 : V256<RotAvx2> {
    // The ten double rounds of the eight-block pass: rounds_poly_avx2, with
    // the Poly1305 blocks of side work that brings them (StitchSide).
    template <class Side>
    static void rounds(T x[16], const T init[16], Side &side)
    {
        for (int i = 0; i < 16; i++)
            x[i] = init[i];
        if constexpr (requires { side.stitch(x); }) {
            if (side.stitch(x))
                return;
        }
        tsrn_poly1305::H64 h{0, 0, 0};
        rounds_poly_avx2(x, h, tsrn_poly1305::R64{0, 0, 0}, nullptr, 0);
    }
    // A whole pass, 512 bytes of in XORed into out: pass_poly_avx2.
    template <class Side>
    static void whole_pass(const T init[16], Side &side, unsigned char *out, const unsigned char *in)
    {
        if constexpr (requires { side.stitch_pass(init, out, in); }) {
            side.stitch_pass(init, out, in);
        } else {
            tsrn_poly1305::H64 h{0, 0, 0};
            pass_poly_avx2(init, h, tsrn_poly1305::R64{0, 0, 0}, nullptr, 0, in, out);
        }
    }
};

#include "chacha_kernels.inc"
#undef CHACHA_NS

// Block 0's key stream to block0 and the data's, up to 64 * (2S - 1) bytes,
// XORed into out: block k of the stream is lane k % 2 of state k / 2.
template <int S>
inline void rows_block0_avx2(unsigned char *out, const unsigned char *in, uint64_t len, const uint32_t key[8],
                             const uint32_t counter[4], unsigned char block0[64])
{
    using V = V256Avx2;
    using T = __m256i;
    const T a0 = V::row(chacha20_sigma), b0 = V::row(key), c0 = V::row(key + 4);
    // Built from words: counter[0] was just stored, and a row load over it
    // would wait for the store.
    const __m128i d128 = _mm_setr_epi32((int)(counter[0] - 1), (int)counter[1], (int)counter[2], (int)counter[3]);
    const T d0 = _mm256_add_epi32(_mm256_broadcastsi128_si256(d128), V::row_lanes());
    T a[S], b[S], c[S], d[S], dinit[S];
    for (int s = 0; s < S; s++) {
        a[s] = a0;
        b[s] = b0;
        c[s] = c0;
        d[s] = dinit[s] = s ? V::add(d0, V::row_step(2 * s)) : d0;
    }
    rows_rounds_avx2<V, S>(a, b, c, d);
    T lo[S][2], hi[S][2];
    for (int s = 0; s < S; s++) {
        const T fa = V::add(a[s], a0), fb = V::add(b[s], b0), fc = V::add(c[s], c0);
        const T fd = V::add(d[s], dinit[s]);
        lo[s][0] = _mm256_permute2x128_si256(fa, fb, 0x20);
        lo[s][1] = _mm256_permute2x128_si256(fc, fd, 0x20);
        hi[s][0] = _mm256_permute2x128_si256(fa, fb, 0x31);
        hi[s][1] = _mm256_permute2x128_si256(fc, fd, 0x31);
    }
    _mm256_storeu_si256((__m256i *)block0, lo[0][0]);
    _mm256_storeu_si256((__m256i *)(block0 + 32), lo[0][1]);
    for (int k = 1; k < 2 * S && len > 0; k++) {
        T *blk = k % 2 ? hi[k / 2] : lo[k / 2];
        if (len >= 64) {
            V::put(out, in, blk[0]);
            V::put(out + 32, in + 32, blk[1]);
            out += 64;
            in += 64;
            len -= 64;
            continue;
        }
        alignas(32) unsigned char ks[64];
        _mm256_store_si256((__m256i *)ks, blk[0]);
        _mm256_store_si256((__m256i *)(ks + 32), blk[1]);
        for (uint64_t i = 0; i < len; i++)
            out[i] = in[i] ^ ks[i];
        _mm256_store_si256((__m256i *)ks, _mm256_setzero_si256());
        _mm256_store_si256((__m256i *)(ks + 32), _mm256_setzero_si256());
        __asm__ __volatile__("" : : "r"(ks) : "memory");
        break;
    }
}

// Poly1305 over the ciphertext beside the eight-block rounds
// (rounds_poly_avx2: 30 to 32 blocks a pass, or fewer in threes);
// the blocks the rounds cannot take are absorbed between passes, and what
// is left after the last pass. Decrypting hashes the input, all of it
// ready from the start; encrypting the output of the passes before.
template <bool Decrypt>
struct StitchSide {
    tsrn_poly1305::H64 h;
    tsrn_poly1305::R64 r;
    const unsigned char *cur = nullptr, *end = nullptr, *last = nullptr;
    size_t take = 0;

    void begin(unsigned char *out, const unsigned char *in, uint64_t len)
    {
        cur = end = Decrypt ? in : out;
        last = cur + len;
        if (Decrypt)
            end = last;
    }
    void absorb(size_t blocks)
    {
        if (blocks) {
            tsrn_poly1305::blocks64_call(h, r, cur, blocks, 1);
            cur += 16 * blocks;
        }
    }
    // Before the rounds of each pass: absorbs what the rounds beside will
    // not, and sets how many blocks they take.
    void pass(unsigned char *out, const unsigned char *in, uint64_t n)
    {
        if (!Decrypt)
            end = out;
        const size_t rem = (size_t)(end - cur) / 16;
        take = rem < kStitchBlocks ? rem : kStitchBlocks;
        if (take < 30)
            take -= take % 3;
        if (Decrypt) {
            // In place the pass's input is gone once the pass is written:
            // all of it is absorbed by then.
            const size_t need = cur < in + n ? (size_t)(in + n - cur) / 16 : 0;
            absorb(need > take ? need - take : 0);
        } else {
            absorb(rem - take);
        }
    }
    bool stitch(__m256i x[16])
    {
        if (take < 3)
            return false;
        cur += 16 * rounds_poly_avx2(x, h, r, cur, take);
        return true;
    }
    void stitch_pass(const __m256i init[16], unsigned char *out, const unsigned char *in)
    {
        cur += 16 * pass_poly_avx2(init, h, r, cur, take < 3 ? 0 : take, in, out);
    }
    void finish()
    {
        end = last;
        if (cur < end)
            tsrn_poly1305::blocks64_call(h, r, cur, (size_t)(end - cur) / 16, 1);
    }
};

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
    tsrn_poly1305::H64 h;
    tsrn_poly1305::R64 r;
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
        tsrn_poly1305::blocks64_beside(h, r, cur + 16 * a, b - a);
    }
    static void begin(unsigned char *, const unsigned char *, uint64_t) {}
    void finish()
    {
        if (!Decrypt)
            tsrn_poly1305::blocks64_call(h, r, prev, prev_blocks, 1);
    }
};

// Whole 64-byte blocks of len through Kernel with the Poly1305 side work;
// the accumulator leaves in base 2^64.
template <class Kernel, template <bool> class Side>
inline uint64_t poly_pass(unsigned char *out, const unsigned char *in, uint64_t len, const uint32_t key[8],
                          uint32_t counter[4], uint64_t *st, int decrypt)
{
    using namespace tsrn_poly1305;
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
    const auto run = [&](auto &side) {
        side.begin(out, in, len);
        Kernel::run(out, in, len, key, counter, side);
        side.finish();
        store_h64(st, side.h);
        TESSARN_wipe(&side, sizeof(side));
    };
    if (decrypt) {
        Side<true> side{h, r};
        run(side);
    } else {
        Side<false> side{h, r};
        run(side);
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

__attribute__((target("avx2"))) void chacha20_xor_keystream_avx2_x2(CHACHA_ARGS)
{
    rows_avx2<V256Avx2, 1>(out, in, len, key, counter);
    _mm256_zeroall();
}

__attribute__((target("avx2"))) void chacha20_xor_keystream_avx2_x4(CHACHA_ARGS)
{
    rows_avx2<V256Avx2, 2>(out, in, len, key, counter);
    _mm256_zeroall();
}

__attribute__((target("avx2"))) void chacha20_xor_keystream_block0_avx2(CHACHA_ARGS, unsigned char block0[64])
{
    if (len <= 64) {
        rows_block0_avx2<1>(out, in, len, key, counter, block0);
    } else {
        rows_block0_avx2<2>(out, in, len < 192 ? len : 192, key, counter, block0);
        if (len > 192) {
            const uint32_t rest[4] = {counter[0] + 3, counter[1], counter[2], counter[3]};
            wordsliced_avx2<V256Avx2>(out + 192, in + 192, len - 192, key, rest);
        }
    }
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
    const uint64_t n = poly_pass<SideAvx2, StitchSide>(out, in, len, key, counter, poly_state, decrypt);
    _mm256_zeroall();
    return n;
}

__attribute__((target("avx2,avx512f,avx512vl"))) uint64_t chacha20_poly1305_pass_avx512(CHACHA_POLY_ARGS)
{
    const uint64_t n = poly_pass<SideAvx512<V512>, PolySide>(out, in, len, key, counter, poly_state, decrypt);
    _mm256_zeroall();
    return n;
}

__attribute__((target("avx2,avx512f,avx512vl"))) uint64_t chacha20_poly1305_pass_avx512vl(CHACHA_POLY_ARGS)
{
    const uint64_t n = poly_pass<SideAvx512<V256<RotVl>>, PolySide>(out, in, len, key, counter, poly_state, decrypt);
    _mm256_zeroall();
    return n;
}

}  // extern "C"
