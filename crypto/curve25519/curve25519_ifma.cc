// The four-lane X25519 ladder and edwards25519 group on the 52-bit
// multiply-add instructions (AVX-512 IFMA on 256-bit vectors). Nothing here
// runs before x25519_ifma_available() has said so.

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include <tessarn/crypto.h>

#include "crypto/curve25519.h"
#include "crypto/ecx_vartime.h"
#include "ed25519_51.h"
#include "ed25519_group.h"
#include "internal/cpucap.h"
#include "internal/target_region.h"

// Everything the two headers below include is included above, outside the
// region: only their templates take the target.
TSRN_TARGET_REGION_BEGIN("avx512f,avx512vl,avx512ifma")

#include "ed25519_vec_group.h"
#include "x25519_vec_ladder.h"

namespace {

// Each 64-bit lane's bit of a four-lane mask, as the two 32-bit lanes of
// a 32-bit blend.
constexpr int blend32(int mask)
{
    int r = 0;
    for (int i = 0; i < 4; i++)
        if ((mask >> i) & 1)
            r |= 3 << (2 * i);
    return r;
}

struct Ifma {
    using Vec = __m256i;
    static XVEC_INLINE Vec set1(uint64_t x) { return _mm256_set1_epi64x((long long)x); }
    static XVEC_INLINE Vec set4(uint64_t a, uint64_t b, uint64_t c, uint64_t d)
    {
        return _mm256_set_epi64x((long long)d, (long long)c, (long long)b, (long long)a);
    }
    static XVEC_INLINE Vec add(Vec a, Vec b) { return _mm256_add_epi64(a, b); }
    static XVEC_INLINE Vec sub(Vec a, Vec b) { return _mm256_sub_epi64(a, b); }
    static XVEC_INLINE Vec and_(Vec a, Vec b) { return _mm256_and_si256(a, b); }
    static XVEC_INLINE Vec xor_(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
    template <int n>
    static XVEC_INLINE Vec srl(Vec a) { return _mm256_srli_epi64(a, n); }
    template <int n>
    static XVEC_INLINE Vec sll(Vec a) { return _mm256_slli_epi64(a, n); }
    static XVEC_INLINE Vec madd52lo(Vec acc, Vec a, Vec b) { return _mm256_madd52lo_epu64(acc, a, b); }
    static XVEC_INLINE Vec madd52hi(Vec acc, Vec a, Vec b) { return _mm256_madd52hi_epu64(acc, a, b); }
    template <int imm>
    static XVEC_INLINE Vec perm(Vec a) { return _mm256_permute4x64_epi64(a, imm); }
    template <int mask>
    static XVEC_INLINE Vec blend(Vec a, Vec b) { return _mm256_blend_epi32(a, b, blend32(mask)); }
    static XVEC_INLINE void store(uint64_t out[4], Vec a) { _mm256_storeu_si256((__m256i *)out, a); }
    static XVEC_INLINE Vec load4(const uint64_t *p) { return _mm256_loadu_si256((const __m256i *)p); }
    // Three words and a zero lane, reading nothing past the third.
    static XVEC_INLINE Vec load3(const uint64_t *p) { return _mm256_maskz_loadu_epi64(0x7, p); }
};

}  // namespace

void x25519_ladder_ifma(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32])
{
    tsrn_x25519_vec::vec_scalarmult<Ifma>(out, scalar, u);
}

void ed25519_base_encode_ifma(uint8_t out[32], const uint8_t a[32])
{
    tsrn_ed25519::VecGroup<Ifma>::base_encode(out, a);
}

void ed25519_base_montgomery_u_ifma(uint8_t out[32], const uint8_t a[32])
{
    tsrn_ed25519::VecGroup<Ifma>::base_montgomery_u(out, a);
}

int ed25519_verify_point_ifma(uint8_t rcheck[32], const uint8_t h[32], const uint8_t pub[32],
                              const uint8_t s[32])
{
    return tsrn_ed25519::VecGroup<Ifma>::verify_point(rcheck, h, pub, s);
}

TSRN_TARGET_REGION_END

unsigned int x25519_ifma_available(void)
{
    // AVX512F (bit 16), AVX512IFMA (21) and AVX512VL (31) of word 2.
    const unsigned int need = (1u << 16) | (1u << 21) | (1u << 31);
    return (tsrn_cpucap()[2] & need) == need;
}
