// Counter mode (32-bit big-endian block counter) on 512-bit registers with
// the vector AES instructions: 32 blocks per pass, four per register, the
// input folded into the last round key. Called by the AES-NI CTR routine for
// its bulk; it does the remaining blocks itself.

// GCC 12's AVX-512 intrinsics fill unused operands with deliberately
// undefined values, which its own uninitialised-use checks then report.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstdint>

#include "aesni_local.h"

#define TSRN_VAES512 __attribute__((target("aes,avx2,avx512f,avx512vl,avx512bw,vaes")))

namespace tsrn_aes {
namespace {

constexpr int kRegs = 8; // 32 blocks per pass

// Round keys broadcast to the four lanes, kept in a stack area that the loop
// reads as instruction operands and that is wiped on exit.
template <int ROUNDS>
struct Keys512 {
    alignas(64) __m512i k[ROUNDS + 2];
    TSRN_VAES512 explicit Keys512(const AES_KEY *key)
    {
#pragma GCC unroll 16
        for (int r = 0; r < ROUNDS + 2; r++)
            _mm512_store_si512(&k[r], _mm512_broadcast_i32x4(ld(key, r)));
    }
    TSRN_VAES512 const __m512i *fresh() const
    {
        const __m512i *p = k;
        __asm__("" : "+r"(p));
        return p;
    }
    TSRN_VAES512 ~Keys512()
    {
#pragma GCC unroll 16
        for (int r = 0; r < ROUNDS + 2; r++)
            _mm512_store_si512(&k[r], _mm512_setzero_si512());
        __asm__ volatile("" ::"m"(k));
    }
};

template <int ROUNDS>
TSRN_VAES512 void ctr512_loop(const unsigned char *&in_ref, unsigned char *&out_ref, uint64_t &blocks_ref,
                              const AES_KEY *key, __m128i base_le, uint32_t &i_ref)
{
    const unsigned char *in = in_ref;
    unsigned char *out = out_ref;
    uint64_t blocks = blocks_ref;
    uint32_t i = i_ref;
    Keys512<ROUNDS> ks(key);
    const __m512i swap = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15, 14, 13, 12));
    // Lane k of the counter register holds block i + k, the counter word
    // little-endian; the 32-bit additions wrap as the counter does.
    __m512i ctr = _mm512_add_epi32(_mm512_broadcast_i32x4(base_le),
                                   _mm512_setr_epi32(0, 0, 0, (int)i, 0, 0, 0, (int)i + 1, 0, 0, 0, (int)i + 2, 0,
                                                     0, 0, (int)i + 3));
    while (blocks >= 4 * kRegs) {
        const __m512i *rk = ks.fresh();
        __m512i b[kRegs];
#pragma GCC unroll 16
        for (int j = 0; j < kRegs; j++) {
            const __m512i d = _mm512_setr_epi32(0, 0, 0, 4 * j, 0, 0, 0, 4 * j, 0, 0, 0, 4 * j, 0, 0, 0, 4 * j);
            b[j] = _mm512_xor_si512(_mm512_shuffle_epi8(_mm512_add_epi32(ctr, d), swap), _mm512_load_si512(rk));
        }
        ctr = _mm512_add_epi32(ctr, _mm512_setr_epi32(0, 0, 0, 4 * kRegs, 0, 0, 0, 4 * kRegs, 0, 0, 0, 4 * kRegs,
                                                      0, 0, 0, 4 * kRegs));
#pragma GCC unroll 16
        for (int r = 1; r <= ROUNDS; r++) {
            const __m512i k = _mm512_load_si512(rk + r);
#pragma GCC unroll 16
            for (int j = 0; j < kRegs; j++)
                b[j] = _mm512_aesenc_epi128(b[j], k);
        }
#pragma GCC unroll 16
        for (int j = 0; j < kRegs; j++) {
            const __m512i x = _mm512_loadu_si512(in + 64 * j);
            _mm512_storeu_si512(out + 64 * j,
                                _mm512_aesenclast_epi128(b[j], _mm512_xor_si512(_mm512_load_si512(rk + ROUNDS + 1), x)));
        }
        in += 64 * kRegs;
        out += 64 * kRegs;
        blocks -= 4 * kRegs;
        i += 4 * kRegs;
    }
    in_ref = in;
    out_ref = out;
    blocks_ref = blocks;
    i_ref = i;
    _mm256_zeroupper();
}

} // namespace

bool ctr32_wide512_usable()
{
    return tsrn_cap_avx512f() && tsrn_cap_avx512bw() && tsrn_cap_avx512vl() && tsrn_cap_vaes() && tsrn_cap_avx2();
}

void ctr32_wide512(const unsigned char *&in, unsigned char *&out, uint64_t &blocks, const AES_KEY *key,
                   __m128i base_le, uint32_t &i)
{
    if (key->rounds < 11)
        ctr512_loop<9>(in, out, blocks, key, base_le, i);
    else if (key->rounds == 11)
        ctr512_loop<11>(in, out, blocks, key, base_le, i);
    else
        ctr512_loop<13>(in, out, blocks, key, base_le, i);
}

} // namespace tsrn_aes
