// Four-lane Keccak block kernels for AVX2 and for AVX-512 (F, DQ, BW, VL,
// on 256-bit vectors: rotate and three-input logic instructions, and 32
// registers, so the whole state stays in registers).
#include <immintrin.h>
#include <string.h>

#include "keccak1600_x4_local.h"

namespace tsrn_keccak_x4 {

// These macros are the parameters of keccak1600_x4_vec.inc, which is included twice to build the
// same kernels for two instruction sets. X4_NS names the namespace that keeps the two copies
// apart.
#define X4_NS avx2
#define X4_TARGET __attribute__((target("avx2")))
// Plain 256-bit XOR serves both builds, so this macro stays defined until after the second
// include.
#define VXOR(a, b) _mm256_xor_si256((a), (b))
#define XOR5(a, b, c, d, e) VXOR(VXOR(VXOR((a), (b)), VXOR((c), (d))), (e))
// AVX2 has no 64-bit rotate, so two opposite shifts are combined with OR.
#define ROL(a, n) _mm256_or_si256(_mm256_slli_epi64((a), (n)), _mm256_srli_epi64((a), 64 - (n)))
// The and-not instruction complements its first operand, giving a ^ (~b & c). Swapping b and c
// would change the result.
#define CHI(a, b, c) VXOR((a), _mm256_andnot_si256((b), (c)))
#define X4_CLEAR() _mm256_zeroall()
#include "keccak1600_x4_vec.inc"
#undef X4_NS
#undef X4_TARGET
#undef XOR5
#undef ROL
#undef CHI
#undef X4_CLEAR

namespace {

// Zeroes the upper sixteen vector registers, then all of the lower sixteen.
__attribute__((target("avx512f,avx512vl"), always_inline)) inline void clear_avx512_registers()
{
    // vzeroall reaches only registers 0 to 15, so 16 to 31 are cleared one by one; writing the xmm
    // part also zeroes the upper bits of the full register. The clobber list tells the compiler
    // that no live value survives in any of them.
    __asm__ volatile("vpxord %%xmm16, %%xmm16, %%xmm16\n\t"
                     "vpxord %%xmm17, %%xmm17, %%xmm17\n\t"
                     "vpxord %%xmm18, %%xmm18, %%xmm18\n\t"
                     "vpxord %%xmm19, %%xmm19, %%xmm19\n\t"
                     "vpxord %%xmm20, %%xmm20, %%xmm20\n\t"
                     "vpxord %%xmm21, %%xmm21, %%xmm21\n\t"
                     "vpxord %%xmm22, %%xmm22, %%xmm22\n\t"
                     "vpxord %%xmm23, %%xmm23, %%xmm23\n\t"
                     "vpxord %%xmm24, %%xmm24, %%xmm24\n\t"
                     "vpxord %%xmm25, %%xmm25, %%xmm25\n\t"
                     "vpxord %%xmm26, %%xmm26, %%xmm26\n\t"
                     "vpxord %%xmm27, %%xmm27, %%xmm27\n\t"
                     "vpxord %%xmm28, %%xmm28, %%xmm28\n\t"
                     "vpxord %%xmm29, %%xmm29, %%xmm29\n\t"
                     "vpxord %%xmm30, %%xmm30, %%xmm30\n\t"
                     "vpxord %%xmm31, %%xmm31, %%xmm31\n\t"
                     "vzeroall"
                     :
                     :
                     : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8",
                       "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "xmm16",
                       "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24",
                       "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}

} // namespace

#define X4_NS avx512vl
#define X4_TARGET __attribute__((target("avx512f,avx512dq,avx512bw,avx512vl")))
// 0x96 is the truth table of three-way XOR: bits 1, 2, 4 and 7 are set, the indices with an odd
// number of ones. Two such steps cover five inputs.
#define XOR5(a, b, c, d, e)                                                                        \
    _mm256_ternarylogic_epi64(_mm256_ternarylogic_epi64((a), (b), (c), 0x96), (d), (e), 0x96)
#define ROL(a, n) _mm256_rol_epi64((a), (n))
// 0xD2 encodes a ^ (~b & c), with a as the high index bit. For a = 0, b = 0, c = 1 the index is 1,
// and bit 1 is set; for a = 1, b = 0, c = 1 it is 5, and bit 5 is clear.
#define CHI(a, b, c) _mm256_ternarylogic_epi64((a), (b), (c), 0xD2)
#define X4_CLEAR() clear_avx512_registers()
#include "keccak1600_x4_vec.inc"
#undef X4_NS
#undef X4_TARGET
#undef VXOR
#undef XOR5
#undef ROL
#undef CHI
#undef X4_CLEAR

// Filled by position, as in portable_blocks: permute, then the 21-lane and 17-lane forms of absorb
// and of squeeze.
const Blocks avx2_blocks = {
    avx2::permute,           avx2::absorb_blocks<21>,  avx2::absorb_blocks<17>,
    avx2::squeeze_blocks<21>, avx2::squeeze_blocks<17>,
};

const Blocks avx512vl_blocks = {
    avx512vl::permute,           avx512vl::absorb_blocks<21>,  avx512vl::absorb_blocks<17>,
    avx512vl::squeeze_blocks<21>, avx512vl::squeeze_blocks<17>,
};

} // namespace tsrn_keccak_x4
