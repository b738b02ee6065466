// The four-lane X25519 ladder and edwards25519 group on a portable model of the 52-bit
// multiply-add lanes: the same limb schedule as the processor form, lane by
// lane, so that its logic is tested on every machine.

#include <cstdint>

// The model's lane loops are plain scalar code: the compiler chooses what to
// inline. Forcing every helper inline, as the vector forms must, makes the
// ladder and group functions so large that compiling this file took minutes
// (and most of an hour under the sanitizers).
#define XVEC_INLINE inline

#include "crypto/curve25519.h"
#include "ed25519_group.h"
#include "ed25519_vec_group.h"
#include "x25519_vec_ladder.h"

namespace {

struct Model {
    struct Vec {
        uint64_t l[4];
    };
    using u128 = unsigned __int128;
    static constexpr uint64_t kMask52 = ((uint64_t)1 << 52) - 1;

    template <typename F>
    static XVEC_INLINE Vec map(F f)
    {
        Vec r;
        for (int i = 0; i < 4; i++)
            r.l[i] = f(i);
        return r;
    }
    static XVEC_INLINE Vec set1(uint64_t x) { return Vec{{x, x, x, x}}; }
    static XVEC_INLINE Vec set4(uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return Vec{{a, b, c, d}}; }
    static XVEC_INLINE Vec add(Vec a, Vec b) { return map([&](int i) { return a.l[i] + b.l[i]; }); }
    static XVEC_INLINE Vec sub(Vec a, Vec b) { return map([&](int i) { return a.l[i] - b.l[i]; }); }
    static XVEC_INLINE Vec and_(Vec a, Vec b) { return map([&](int i) { return a.l[i] & b.l[i]; }); }
    static XVEC_INLINE Vec xor_(Vec a, Vec b) { return map([&](int i) { return a.l[i] ^ b.l[i]; }); }
    template <int n>
    static XVEC_INLINE Vec srl(Vec a) { return map([&](int i) { return a.l[i] >> n; }); }
    template <int n>
    static XVEC_INLINE Vec sll(Vec a) { return map([&](int i) { return a.l[i] << n; }); }
    // The instructions multiply the low 52 bits of each lane.
    static XVEC_INLINE Vec madd52lo(Vec acc, Vec a, Vec b)
    {
        return map([&](int i) {
            return acc.l[i] + ((uint64_t)((u128)(a.l[i] & kMask52) * (b.l[i] & kMask52)) & kMask52);
        });
    }
    static XVEC_INLINE Vec madd52hi(Vec acc, Vec a, Vec b)
    {
        return map([&](int i) {
            return acc.l[i] + (uint64_t)(((u128)(a.l[i] & kMask52) * (b.l[i] & kMask52)) >> 52);
        });
    }
    template <int imm>
    static XVEC_INLINE Vec perm(Vec a) { return map([&](int i) { return a.l[(imm >> (2 * i)) & 3]; }); }
    template <int mask>
    static XVEC_INLINE Vec blend(Vec a, Vec b)
    {
        return map([&](int i) { return ((mask >> i) & 1) ? b.l[i] : a.l[i]; });
    }
    static XVEC_INLINE void store(uint64_t out[4], Vec a)
    {
        for (int i = 0; i < 4; i++)
            out[i] = a.l[i];
    }
    static XVEC_INLINE Vec load4(const uint64_t *p) { return Vec{{p[0], p[1], p[2], p[3]}}; }
    static XVEC_INLINE Vec load3(const uint64_t *p) { return Vec{{p[0], p[1], p[2], 0}}; }
};

}  // namespace

void x25519_ladder_ifma_model(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32])
{
    tsrn_x25519_vec::vec_scalarmult<Model>(out, scalar, u);
}

void ed25519_base_encode_ifma_model(uint8_t out[32], const uint8_t a[32])
{
    tsrn_ed25519::VecGroup<Model>::base_encode(out, a);
}

void ed25519_base_montgomery_u_ifma_model(uint8_t out[32], const uint8_t a[32])
{
    tsrn_ed25519::VecGroup<Model>::base_montgomery_u(out, a);
}

int ed25519_verify_point_ifma_model(uint8_t rcheck[32], const uint8_t h[32], const uint8_t pub[32],
                                    const uint8_t s[32])
{
    return tsrn_ed25519::VecGroup<Model>::verify_point(rcheck, h, pub, s);
}
