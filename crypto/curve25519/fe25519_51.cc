// GF(2^255 - 19) in five unsigned limbs of radix 2^51, with 64x64->128-bit
// products: the X25519 ladder's field on processors without BMI2 and ADX
// (the edwards25519 group runs on the same products, see
// ed25519_group_51.cc).

#include "crypto/curve25519.h"
#include "fe25519_51_inline.h"
#include "x25519_ladder.h"

namespace {

using u128 = unsigned __int128;
constexpr uint64_t kMask51 = ((uint64_t)1 << 51) - 1;

inline uint64_t load8(const uint8_t *in)
{
    uint64_t r = 0;
    for (int i = 7; i >= 0; i--)
        r = (r << 8) | in[i];
    return r;
}

}  // namespace

void fe25519_51_frombytes(fe25519_51 *h, const uint8_t s[32])
{
    // Limbs start at bits 0, 51, 102, 153 and 204; each load begins at or just below its limb and
    // the shift drops the excess, as in 51 - 48 = 3 for s + 6.
    h->v[0] = load8(s) & kMask51;
    h->v[1] = (load8(s + 6) >> 3) & kMask51;
    h->v[2] = (load8(s + 12) >> 6) & kMask51;
    h->v[3] = (load8(s + 19) >> 1) & kMask51;
    // Loading from s + 24 ends exactly at byte 31; s + 25 would read past the input. The mask also
    // drops bit 255.
    h->v[4] = (load8(s + 24) >> 12) & kMask51;
}

namespace {

// The wrapped carry is added to limb 0 after that limb was masked, so limb 0 may exceed 51 bits
// until another pass.
inline void carry_pass(uint64_t t[5])
{
    for (int i = 0; i < 4; i++) {
        t[i + 1] += t[i] >> 51;
        t[i] &= kMask51;
    }
    t[0] += 19 * (t[4] >> 51);
    t[4] &= kMask51;
}

}  // namespace

void fe25519_51_tobytes(uint8_t s[32], const fe25519_51 *f)
{
    uint64_t t[5];
    for (int i = 0; i < 5; i++)
        t[i] = f->v[i];
    // Two passes leave a carried value in [0, 2^255).
    carry_pass(t);
    carry_pass(t);
    // Offset by 19, then by 2^255 - 19 limb-wise: the carry out of the top
    // limb is dropped, which subtracts p exactly when the value was >= p.
    t[0] += 19;
    // If the value was at least p, this pass wraps 2^255 around to 19. For p itself the limbs now
    // hold 19, and the offset below makes that 2^255, whose dropped top carry leaves 0. For 5 they
    // hold 24, which ends as 5 again.
    carry_pass(t);
    t[0] += ((uint64_t)1 << 51) - 19;
    for (int i = 1; i < 5; i++)
        t[i] += ((uint64_t)1 << 51) - 1;
    for (int i = 0; i < 4; i++) {
        t[i + 1] += t[i] >> 51;
        t[i] &= kMask51;
    }
    t[4] &= kMask51;
    // The limbs must be masked to 51 bits by now, or the ORed parts would overlap. w0 takes all of
    // t[0] and the low 13 bits of t[1], w1 the other 38, and so on; bit 63 of w3 stays clear.
    const uint64_t w0 = t[0] | (t[1] << 51);
    const uint64_t w1 = (t[1] >> 13) | (t[2] << 38);
    const uint64_t w2 = (t[2] >> 26) | (t[3] << 25);
    const uint64_t w3 = (t[3] >> 39) | (t[4] << 12);
    const uint64_t w[4] = {w0, w1, w2, w3};
    for (int i = 0; i < 4; i++)
        for (int b = 0; b < 8; b++)
            s[8 * i + b] = (uint8_t)(w[i] >> (8 * b));
}





namespace {

using tsrn_fe51::mul_i;
using tsrn_fe51::reduce;
using tsrn_fe51::sq_i;

// The factor is below 2^17, but its product with a limb can pass 64 bits, hence the 128-bit
// columns and the full reduce.
inline __attribute__((always_inline)) void mul121666_i(fe25519_51 *h, const fe25519_51 *f)
{
    u128 c[5];
    for (int i = 0; i < 5; i++)
        c[i] = (u128)f->v[i] * 121666;
    reduce(h, c);
}

// mask must be zero or all ones; any other value would exchange only some of the bits. The same
// operations run in both cases.
inline __attribute__((always_inline)) void cswap_i(fe25519_51 *f, fe25519_51 *g, uint64_t mask)
{
    for (int i = 0; i < 5; i++) {
        const uint64_t x = mask & (f->v[i] ^ g->v[i]);
        f->v[i] ^= x;
        g->v[i] ^= x;
    }
}

// Binds this field's operations to the names that the shared inversion and ladder templates take
// as a parameter.
struct Ops51 {
    static void frombytes(fe25519_51 *h, const uint8_t s[32]) { fe25519_51_frombytes(h, s); }
    static void tobytes(uint8_t s[32], const fe25519_51 *h) { fe25519_51_tobytes(s, h); }
    static inline __attribute__((always_inline)) void cswap(fe25519_51 *f, fe25519_51 *g, uint64_t m) { cswap_i(f, g, m); }
    // No carry is made: two products, each below 2^52 per limb, sum to less than 2^53, within what
    // mul_i accepts.
    static inline __attribute__((always_inline)) void add(fe25519_51 *h, const fe25519_51 *f, const fe25519_51 *g)
    {
        for (int i = 0; i < 5; i++)
            h->v[i] = f->v[i] + g->v[i];
    }
    // Limbs of g must not exceed those of 2p, 2^52 - 38 for limb 0 and 2^52 - 2 for the others.
    // Outputs of mul_i meet this, but an uncarried sum may not and would wrap around 64 bits.
    static inline __attribute__((always_inline)) void sub(fe25519_51 *h, const fe25519_51 *f, const fe25519_51 *g)
    {
        // Adds 2p first so that no limb goes below zero.
        h->v[0] = f->v[0] + 0xfffffffffffdaULL - g->v[0];
        for (int i = 1; i < 5; i++)
            h->v[i] = f->v[i] + 0xffffffffffffeULL - g->v[i];
    }
    static inline __attribute__((always_inline)) void mul(fe25519_51 *h, const fe25519_51 *f, const fe25519_51 *g) { mul_i(h, f, g); }
    static inline __attribute__((always_inline)) void sq(fe25519_51 *h, const fe25519_51 *f) { sq_i(h, f); }
    static inline __attribute__((always_inline)) void mul121666(fe25519_51 *h, const fe25519_51 *f) { mul121666_i(h, f); }
};

}  // namespace

// h may be f or g, since mul_i reads all limbs into locals before reduce writes the result.
void fe25519_51_mul(fe25519_51 *h, const fe25519_51 *f, const fe25519_51 *g)
{
    mul_i(h, f, g);
}

void fe25519_51_sq(fe25519_51 *h, const fe25519_51 *f)
{
    sq_i(h, f);
}

void fe25519_51_mul121666(fe25519_51 *h, const fe25519_51 *f)
{
    mul121666_i(h, f);
}

void fe25519_51_cswap(fe25519_51 *f, fe25519_51 *g, uint64_t mask)
{
    cswap_i(f, g, mask);
}

void fe25519_51_invert(fe25519_51 *out, const fe25519_51 *z)
{
    tsrn_x25519_vec::invert<fe25519_51, Ops51>(out, z);
}

void x25519_ladder_51(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32])
{
    tsrn_x25519_vec::scalarmult<fe25519_51, Ops51>(out, scalar, u);
}

// The result is left uncarried, so the limb bounds of the operands add up and the caller has to
// keep within the multiplication's input range.
void fe25519_51_add(fe25519_51 *h, const fe25519_51 *f, const fe25519_51 *g)
{
    Ops51::add(h, f, g);
}

void fe25519_51_sub(fe25519_51 *h, const fe25519_51 *f, const fe25519_51 *g)
{
    Ops51::sub(h, f, g);
}
