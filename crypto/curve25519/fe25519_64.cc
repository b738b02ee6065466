// GF(2^255 - 19) in four 64-bit words, kept below 2^256 (reduced modulo
// 2^256 - 38 = 2p rather than p): the MULX/ADCX/ADOX routines of
// fe25519_64_asm.h, the X25519 ladder over them and the canonical encoding.
// Used when the processor has BMI2 and ADX; nothing here runs before
// fe25519_64_available() has said so.

#include <immintrin.h>

#include "crypto/curve25519.h"
#include "fe25519_64_asm.h"
#include "internal/cpucap.h"
#include "x25519_ladder.h"

#define FE64_TARGET __attribute__((target("bmi2,adx")))
#define FE64_INLINE inline __attribute__((always_inline))

namespace {

using ull = unsigned long long;
namespace fe = tsrn_fe64;

struct Ops64 {
    static void frombytes(fe25519_64 *h, const uint8_t s[32]) { fe25519_64_frombytes(h, s); }
    static void tobytes(uint8_t s[32], const fe25519_64 *h) { fe25519_64_tobytes(s, h); }
    static FE64_INLINE void cswap(fe25519_64 *f, fe25519_64 *g, uint64_t m) { fe::cswap(f, g, m); }
    static FE64_INLINE void add(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g) { fe::add(h, f, g); }
    static FE64_INLINE void sub(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g) { fe::sub(h, f, g); }
    static FE64_INLINE void mul(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g) { fe::mul(h, f, g); }
    static FE64_INLINE void sq(fe25519_64 *h, const fe25519_64 *f) { fe::sq(h, f); }
    static FE64_INLINE void sqn(fe25519_64 *h, const fe25519_64 *f, int n) { fe::sqn(h, f, n); }
    static FE64_INLINE void mul121666(fe25519_64 *h, const fe25519_64 *f) { fe::mul121666(h, f); }
    static void invert(fe25519_64 *h, const fe25519_64 *f) { fe25519_64_invert_divstep(h, f); }
};

}  // namespace

unsigned int fe25519_64_available(void)
{
    const unsigned int w = tsrn_cpucap()[2];
    return (w & 0x80100u) == 0x80100u ? 0x80100u : 0u;
}

void fe25519_64_frombytes(fe25519_64 *h, const uint8_t s[32])
{
    for (int i = 0; i < 4; i++) {
        uint64_t w = 0;
        for (int b = 7; b >= 0; b--)
            w = (w << 8) | s[8 * i + b];
        h->v[i] = w;
    }
    h->v[3] &= 0x7fffffffffffffffULL;
}

FE64_TARGET void fe25519_64_tobytes(uint8_t s[32], const fe25519_64 *f)
{
    // v = b 2^255 + w is congruent to w + 19 b. Add 19 more: bit 255 of the
    // sum says whether w + 19 b >= p; keep the sum less 2^255, or take the
    // 19 back.
    const uint64_t b = f->v[3] >> 63;
    ull r0, r1, r2, r3;
    unsigned char c = _addcarry_u64(0, f->v[0], 19 * b + 19, &r0);
    c = _addcarry_u64(c, f->v[1], 0, &r1);
    c = _addcarry_u64(c, f->v[2], 0, &r2);
    (void)_addcarry_u64(c, f->v[3] & 0x7fffffffffffffffULL, 0, &r3);
    const uint64_t ge = r3 >> 63;
    r3 &= 0x7fffffffffffffffULL;
    const uint64_t back = (ge - 1) & 19;  // 19 when the value was below p
    unsigned char bw = _subborrow_u64(0, r0, back, &r0);
    bw = _subborrow_u64(bw, r1, 0, &r1);
    bw = _subborrow_u64(bw, r2, 0, &r2);
    (void)_subborrow_u64(bw, r3, 0, &r3);
    const uint64_t w[4] = {r0, r1, r2, r3};
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 8; k++)
            s[8 * i + k] = (uint8_t)(w[i] >> (8 * k));
}

FE64_TARGET void fe25519_64_add(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g)
{
    fe::add(h, f, g);
}

FE64_TARGET void fe25519_64_sub(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g)
{
    fe::sub(h, f, g);
}

FE64_TARGET void fe25519_64_mul(fe25519_64 *h, const fe25519_64 *f, const fe25519_64 *g)
{
    fe::mul(h, f, g);
}

FE64_TARGET void fe25519_64_sq(fe25519_64 *h, const fe25519_64 *f)
{
    fe::sq(h, f);
}

FE64_TARGET void fe25519_64_mul121666(fe25519_64 *h, const fe25519_64 *f)
{
    fe::mul121666(h, f);
}

void fe25519_64_cswap(fe25519_64 *f, fe25519_64 *g, uint64_t mask)
{
    fe::cswap(f, g, mask);
}

FE64_TARGET void fe25519_64_invert(fe25519_64 *out, const fe25519_64 *z)
{
    tsrn_x25519_vec::invert_power<fe25519_64, Ops64>(out, z);
}

FE64_TARGET void x25519_ladder_64(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32])
{
    tsrn_x25519_vec::scalarmult<fe25519_64, Ops64>(out, scalar, u);
}
