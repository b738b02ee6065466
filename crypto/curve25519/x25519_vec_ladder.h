// The X25519 ladder on four lanes of 52-bit multiply-add: the state
// (x2, z2, x3, z3) sits in the four lanes of one vector per limb (radix
// 2^51, five limbs), and every ladder step makes three four-wide products:
//
//   (A, B, D, C) * (A, B, A, B)             = (AA, BB, DA, CB)
//   (AA, E, DA + CB, DA - CB) * (BB, F, ..) = (x2', z2', x3', (DA - CB)^2)
//   (x2', z2', x3', (DA - CB)^2) * (1, 1, 1, x1)
//
// with A = x2 + z2, B = x2 - z2, C = x3 + z3, D = x3 - z3, E = AA - BB and
// F = BB + 121666 E. The lane type V supplies the operations: the processor
// form uses the 52-bit multiply-add instructions, a portable form computes
// the same lanes one by one, so that the schedule is tested everywhere.
//
// V provides Vec and the static functions set1, set4, add, sub, and_,
// xor_, srl<n>, sll<n>, madd52lo, madd52hi (acc + low or high 52 bits of
// the product of the low 52 bits of two lanes), perm<imm> (lane i takes
// lane (imm >> 2i) & 3), blend<mask> (lane i from the second operand when
// bit i of mask is set) and store.
#pragma once

#include <cstdint>

#include <tessarn/crypto.h>

#include "crypto/curve25519.h"

#ifndef XVEC_INLINE
#define XVEC_INLINE inline __attribute__((always_inline))
#endif

namespace tsrn_x25519_vec {

template <typename V>
struct VecLadder {
    using Vec = typename V::Vec;
    // Five limbs of radix 2^51; a multiplication's inputs are below 2^52.
    struct Fe {
        Vec v[5];
    };

    static constexpr uint64_t kMask51 = ((uint64_t)1 << 51) - 1;

    static XVEC_INLINE Vec times19(Vec c)
    {
        return V::add(V::add(c, V::template sll<1>(c)), V::template sll<4>(c));
    }

    // Every limb gives its bits from 51 up to the next one at once (the top
    // one times 19 to limb 0). Limbs below 2^62 come out below
    // 2^51 + 19 * 2^11.
    static XVEC_INLINE void carry(Fe &h)
    {
        const Vec m = V::set1(kMask51);
        Vec c[5];
#pragma GCC unroll 5
        for (int i = 0; i < 5; i++) {
            c[i] = V::template srl<51>(h.v[i]);
            h.v[i] = V::and_(h.v[i], m);
        }
        h.v[0] = V::add(h.v[0], times19(c[4]));
#pragma GCC unroll 4
        for (int i = 1; i < 5; i++)
            h.v[i] = V::add(h.v[i], c[i - 1]);
    }

    // h = f g lane by lane. A product's low half stays in the column of
    // its weight 2^(51k), its high half (weight 2^(51k + 52)) goes twice
    // into the next column; columns 5 to 9 fold back times 19
    // (2^255 = 19). Columns stay below 2^57, the folded sums below 2^62.
    static XVEC_INLINE void mul(Fe &h, const Fe &f, const Fe &g)
    {
        Vec lo[9], hi[9];
#pragma GCC unroll 9
        for (int k = 0; k < 9; k++)
            lo[k] = hi[k] = V::set1(0);
#pragma GCC unroll 5
        for (int i = 0; i < 5; i++)
#pragma GCC unroll 5
            for (int j = 0; j < 5; j++) {
                lo[i + j] = V::madd52lo(lo[i + j], f.v[i], g.v[j]);
                hi[i + j] = V::madd52hi(hi[i + j], f.v[i], g.v[j]);
            }
        Vec c[10];
        c[0] = lo[0];
#pragma GCC unroll 8
        for (int k = 1; k < 9; k++)
            c[k] = V::add(lo[k], V::add(hi[k - 1], hi[k - 1]));
        c[9] = V::add(hi[8], hi[8]);
#pragma GCC unroll 5
        for (int k = 0; k < 5; k++)
            h.v[k] = V::add(c[k], times19(c[k + 5]));
        carry(h);
    }

    // h = 121666 f, plus g: limbs of f and g below 2^52.
    static XVEC_INLINE void mul121666_add(Fe &h, const Fe &f, const Fe &g)
    {
        const Vec k = V::set1(121666);
        Vec lo[5], hi[5];
#pragma GCC unroll 5
        for (int i = 0; i < 5; i++) {
            lo[i] = V::madd52lo(g.v[i], f.v[i], k);
            hi[i] = V::madd52hi(V::set1(0), f.v[i], k);
            hi[i] = V::add(hi[i], hi[i]);
        }
        h.v[0] = V::add(lo[0], times19(hi[4]));
#pragma GCC unroll 4
        for (int i = 1; i < 5; i++)
            h.v[i] = V::add(lo[i], hi[i - 1]);
        carry(h);
    }

    template <int imm>
    static XVEC_INLINE void perm(Fe &h, const Fe &f)
    {
#pragma GCC unroll 5
        for (int i = 0; i < 5; i++)
            h.v[i] = V::template perm<imm>(f.v[i]);
    }

    // Lanes in mask from g, the others from f.
    template <int mask>
    static XVEC_INLINE void blend(Fe &h, const Fe &f, const Fe &g)
    {
#pragma GCC unroll 5
        for (int i = 0; i < 5; i++)
            h.v[i] = V::template blend<mask>(f.v[i], g.v[i]);
    }

    // s = f + g and d = g + 2p - f, limb by limb (f below 2^52 - 38).
    static XVEC_INLINE void sum_diff(Fe &s, Fe &d, const Fe &f, const Fe &g)
    {
        const Vec two_p0 = V::set1(0xfffffffffffdaULL), two_p = V::set1(0xffffffffffffeULL);
#pragma GCC unroll 5
        for (int i = 0; i < 5; i++) {
            s.v[i] = V::add(f.v[i], g.v[i]);
            d.v[i] = V::sub(V::add(g.v[i], i == 0 ? two_p0 : two_p), f.v[i]);
        }
    }

    static constexpr int lanes(int a, int b, int c, int d) { return a | (b << 2) | (c << 4) | (d << 6); }

    // One step on the state (x2, z2, x3, z3), whose limbs are below 2^52
    // on entry and on exit; x1v is (1, 1, 1, x1).
    static XVEC_INLINE void step(Fe &S, const Fe &x1v)
    {
        Fe P, sum, diff, T, M1, M2, Q, Qp, U, W, R;
        perm<lanes(1, 0, 3, 2)>(P, S);                        // (z2, x2, z3, x3)
        sum_diff(sum, diff, S, P);
        blend<0b1010>(T, sum, diff);                          // (A, B, C, D)
        carry(T);
        perm<lanes(0, 1, 3, 2)>(M1, T);
        perm<lanes(0, 1, 0, 1)>(M2, T);
        mul(Q, M1, M2);                                       // (AA, BB, DA, CB)
        perm<lanes(1, 0, 3, 2)>(Qp, Q);                       // (BB, AA, CB, DA)
        sum_diff(sum, diff, Q, Qp);
        blend<0b1010>(U, sum, diff);                          // (-, E, DA + CB, DA - CB)
        blend<0b0001>(U, U, Q);                               // AA
        carry(U);
        mul121666_add(W, U, Q);                               // lane 1: F
        blend<0b1100>(W, W, U);                               // (-, F, DA + CB, DA - CB)
        blend<0b0001>(W, W, Qp);                              // BB
        mul(R, U, W);
        mul(S, R, x1v);
    }

    // Exchanges (x2, z2) with (x3, z3) when bit is 1, without a branch.
    static XVEC_INLINE void cswap(Fe &S, uint64_t bit)
    {
        const Vec m = V::set1(0 - bit);
#pragma GCC unroll 5
        for (int i = 0; i < 5; i++) {
            const Vec o = V::template perm<lanes(2, 3, 0, 1)>(S.v[i]);
            S.v[i] = V::xor_(S.v[i], V::and_(m, V::xor_(S.v[i], o)));
        }
    }

    // x2 and z2 of the ladder over the clamped scalar e, from x1.
    static XVEC_INLINE void ladder(fe25519_51 *x2, fe25519_51 *z2, const fe25519_51 &x1,
                                   const uint8_t e[32])
    {
        Fe S, x1v;
#pragma GCC unroll 5
        for (int i = 0; i < 5; i++) {
            const uint64_t one = i == 0 ? 1 : 0;
            S.v[i] = V::set4(one, 0, x1.v[i], one);
            x1v.v[i] = V::set4(one, one, one, x1.v[i]);
        }
        uint64_t swap = 0;
        for (int pos = 254; pos >= 0; pos--) {
            const uint64_t b = (e[pos / 8] >> (pos & 7)) & 1;
            cswap(S, swap ^ b);
            swap = b;
            step(S, x1v);
        }
        // Bit 0 of a clamped scalar is 0: no swap is left pending.
        uint64_t lane[4];
#pragma GCC unroll 5
        for (int i = 0; i < 5; i++) {
            V::store(lane, S.v[i]);
            x2->v[i] = lane[0];
            z2->v[i] = lane[1];
        }
        TESSARN_wipe(lane, sizeof(lane));
        TESSARN_wipe(&S, sizeof(S));
    }
};

}  // namespace tsrn_x25519_vec

namespace tsrn_x25519_vec {

// X25519(scalar, u) on the four-lane ladder; the inversion and the
// encoding run on the radix-2^51 field, whose limbs the ladder shares.
template <typename V>
XVEC_INLINE void vec_scalarmult(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32])
{
    uint8_t e[32];
    for (int i = 0; i < 32; i++)
        e[i] = scalar[i];
    e[0] &= 248;
    e[31] &= 127;
    e[31] |= 64;
    fe25519_51 x1, x2, z2;
    fe25519_51_frombytes(&x1, u);
    VecLadder<V>::ladder(&x2, &z2, x1, e);
    fe25519_51_invert(&z2, &z2);
    fe25519_51_mul(&x2, &x2, &z2);
    fe25519_51_tobytes(out, &x2);
    TESSARN_wipe(e, sizeof(e));
    TESSARN_wipe(&x2, sizeof(x2));
    TESSARN_wipe(&z2, sizeof(z2));
}

}  // namespace tsrn_x25519_vec
