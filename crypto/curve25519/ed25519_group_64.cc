// The edwards25519 group over the radix-2^64 field of fe25519_64_asm.h:
// base multiplication, the verification equation and the Montgomery u of a
// base multiple. Nothing here runs unless fe25519_64_available() has said
// the processor has BMI2 and ADX.

#include <emmintrin.h>

#include <cstring>

#include <tessarn/crypto.h>

#include "crypto/curve25519.h"
#include "ed25519_51.h"
#include "ed25519_group.h"
#include "fe25519_64_asm.h"
#include "x25519_ladder.h"

#define GROUP64_TARGET __attribute__((target("bmi2,adx")))

namespace {

namespace fe = tsrn_fe64;
using Fe = fe25519_64;

struct Precomp64 {
    Fe ypx, ymx, xy2d;
};

// The radix-2^51 constants and tables of ed25519_group_51.cc in four words,
// converted once.
Fe from51(const fe25519_51 &f)
{
    uint64_t w[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < 5; i++) {
        const int bit = 51 * i, word = bit / 64, shift = bit % 64;
        const unsigned __int128 v = (unsigned __int128)f.v[i] << shift;
        unsigned __int128 acc = (unsigned __int128)w[word] + (uint64_t)v;
        w[word] = (uint64_t)acc;
        acc = (acc >> 64) + (uint64_t)(v >> 64);
        for (int k = word + 1; k < 5 && acc != 0; k++) {
            acc += w[k];
            w[k] = (uint64_t)acc;
            acc >>= 64;
        }
    }
    // Limbs of the tables are below 2^52, so w[4] is 0; fold it anyway.
    unsigned __int128 acc = (unsigned __int128)w[4] * 38;
    Fe h;
    for (int k = 0; k < 4; k++) {
        acc += w[k];
        h.v[k] = (uint64_t)acc;
        acc >>= 64;
    }
    return h;
}

Precomp64 from51(const ed25519_precomp_51 &p)
{
    return {from51(p.ypx), from51(p.ymx), from51(p.xy2d)};
}

struct Tables64 {
    Fe d, d2, sqrtm1;
    Precomp64 rows[32][8];
    Precomp64 odd[8];
};

Tables64 make_tables()
{
    Tables64 t;
    t.d = from51(*ed25519_d_51_value());
    t.d2 = from51(*ed25519_2d_51());
    t.sqrtm1 = from51(*ed25519_sqrtm1_51_value());
    for (int i = 0; i < 32; i++)
        for (int j = 0; j < 8; j++)
            t.rows[i][j] = from51(ed25519_base_row_51(i)[j]);
    // B, 3B, ..., 15B: the head of the wide table.
    for (int j = 0; j < 8; j++)
        t.odd[j] = from51(ed25519_base_odd_wide_51()[j]);
    return t;
}

const Tables64 &tables()
{
    static const Tables64 t = make_tables();
    return t;
}

struct Radix64 : tsrn_ed25519::LimbPoints<fe25519_64> {
    using Precomp = Precomp64;

    // Copies and selections word by word: the field routines store words,
    // and a vector load spanning two of those stores would wait for both.
    static ED25519_INLINE void copy(Fe *h, const Fe *f) { fe::copy(h, f); }
    static ED25519_INLINE void add(Fe *h, const Fe *f, const Fe *g) { fe::add(h, f, g); }
    // Any two values: the borrow is folded, no operand needs a bound.
    static ED25519_INLINE void sub(Fe *h, const Fe *f, const Fe *g) { fe::sub(h, f, g); }
    static ED25519_INLINE void neg(Fe *h, const Fe *f)
    {
        const Fe z{};
        fe::sub(h, &z, f);
    }
    static ED25519_INLINE void mul(Fe *h, const Fe *f, const Fe *g) { fe::mul(h, f, g); }
    static ED25519_INLINE void sq(Fe *h, const Fe *f) { fe::sq(h, f); }
    static ED25519_INLINE void sqn(Fe *h, const Fe *f, int n) { fe::sqn(h, f, n); }
    static ED25519_INLINE void sq2(Fe *h, const Fe *f)
    {
        fe::sq(h, f);
        fe::add(h, h, h);
    }
    static ED25519_INLINE void cmov(Fe *f, const Fe *g, unsigned int b) { fe::cmov(f, g, b); }
    static void frombytes(Fe *h, const uint8_t s[32]) { fe25519_64_frombytes(h, s); }
    static void tobytes(uint8_t s[32], const Fe *h) { fe25519_64_tobytes(s, h); }
    static void invert(Fe *h, const Fe *f) { fe25519_64_invert_divstep(h, f); }
    static ED25519_INLINE void pow22523(Fe *h, const Fe *f)
    {
        tsrn_x25519_vec::pow22523<Fe, Radix64>(h, f);
    }
    static int isnonzero(const Fe *f) { return tsrn_ed25519::encoded_isnonzero<Radix64>(f); }
    static int isnegative(const Fe *f) { return tsrn_ed25519::encoded_isnegative<Radix64>(f); }
    static const Fe &d() { return tables().d; }
    static const Fe &d2() { return tables().d2; }
    static const Fe &sqrtm1() { return tables().sqrtm1; }
    static const Precomp *base_row(int pos) { return tables().rows[pos]; }
    static const Precomp *base_odd() { return tables().odd; }

    // t = row[babs - 1], or (1, 1, 0) when babs is 0: every entry is read
    // and masked in 16-byte halves, the mask made without a branch.
    static ED25519_INLINE void row_select(Precomp *t, const Precomp *row, unsigned int babs)
    {
        static_assert(sizeof(Precomp) == 96, "three four-word elements");
        const uint64_t none = 0 - (uint64_t)(((babs & 0xff) - 1) >> 31);
        __m128i acc[6];
        acc[0] = _mm_set_epi64x(0, (long long)(none & 1));
        acc[1] = _mm_setzero_si128();
        acc[2] = acc[0];
        acc[3] = acc[1];
        acc[4] = acc[1];
        acc[5] = acc[1];
#pragma GCC unroll 8
        for (unsigned int j = 1; j <= 8; j++) {
            const uint64_t hit = 0 - (uint64_t)((((babs & 0xff) ^ j) - 1) >> 31);
            const __m128i m = _mm_set1_epi64x((long long)hit);
            const __m128i *e = reinterpret_cast<const __m128i *>(&row[j - 1]);
#pragma GCC unroll 6
            for (int k = 0; k < 6; k++)
                acc[k] = _mm_or_si128(acc[k], _mm_and_si128(m, _mm_loadu_si128(e + k)));
        }
        __m128i *out = reinterpret_cast<__m128i *>(t);
#pragma GCC unroll 6
        for (int k = 0; k < 6; k++)
            _mm_storeu_si128(out + k, acc[k]);
    }
};

namespace grp = tsrn_ed25519;

}  // namespace

GROUP64_TARGET void ed25519_base_encode_64(uint8_t out[32], const uint8_t a[32])
{
    grp::base_encode<Radix64>(out, a);
}

GROUP64_TARGET void ed25519_base_montgomery_u_64(uint8_t out[32], const uint8_t a[32])
{
    grp::base_montgomery_u<Radix64>(out, a);
}

GROUP64_TARGET int ed25519_verify_point_64(uint8_t rcheck[32], const uint8_t h[32],
                                           const uint8_t pub[32], const uint8_t s[32])
{
    return grp::verify_point<Radix64>(rcheck, h, pub, s);
}
