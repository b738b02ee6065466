// Ed25519 verification's double multiplication on the four lanes of the
// X25519 ladder's field (x25519_vec_ladder.h): a point sits in the lanes as
// (X, Y, Z, T), and a doubling or an addition is two four-wide products.
//
//   doubling: (X, Y, Z, X + Y)^2 = (XX, YY, ZZ, AA), then
//             (X', Y', Z', X') * (T', Z', T', Y') with Y' = YY + XX,
//             Z' = YY - XX, X' = AA - Y', T' = 2 ZZ - Z';
//   addition of (Y2 - X2, Y2 + X2, 2d T2, 2 Z2):
//             (Y - X, Y + X, T, Z) * that = (A, B, C, D), then
//             (E, G, F, E) * (F, H, G, H) with E = B - A, H = B + A,
//             F = D - C, G = D + C.
//
// Only public values pass through here: the digits choose table entries
// and branches freely.
#pragma once

#include <cstdint>

#include "crypto/curve25519.h"
#include "crypto/ecx_vartime.h"
#include "ed25519_51.h"
#include "x25519_vec_ladder.h"

namespace tsrn::ed25519 {

template <typename V>
struct VecGroup {
    using L = tsrn::x25519::VecLadder<V>;
    using Fe = typename L::Fe;

    static constexpr int lanes(int a, int b, int c, int d) { return L::lanes(a, b, c, d); }

    static XVEC_INLINE void pack(Fe &h, const fe25519_51 &a, const fe25519_51 &b, const fe25519_51 &c,
                                 const fe25519_51 &d)
    {
#pragma GCC unroll 5
        for (int i = 0; i < 5; i++)
            h.v[i] = V::set4(a.v[i], b.v[i], c.v[i], d.v[i]);
    }

    static XVEC_INLINE void dbl(Fe &P)
    {
        Fe Q1, Q2, s, d, S, Sq, Sw, C1, F1, F2, M1, M2;
        L::template perm<lanes(0, 1, 2, 0)>(Q1, P);
        L::template perm<lanes(0, 0, 0, 1)>(Q2, P);
        L::sum_diff(s, d, Q2, Q1);
        L::template blend<0b1000>(S, P, s);                   // (X, Y, Z, X + Y)
        L::carry(S);
        L::mul(Sq, S, S);                                     // (XX, YY, ZZ, AA)
        L::template perm<lanes(1, 0, 2, 3)>(Sw, Sq);          // (YY, XX, ZZ, AA)
        L::sum_diff(s, d, Sq, Sw);
        L::template blend<0b0001>(C1, s, d);
        L::template blend<0b1000>(C1, C1, Sq);                // (Z', Y', 2 ZZ, AA)
        L::carry(C1);
        L::template perm<lanes(3, 1, 0, 2)>(F1, C1);          // (AA, Y', Z', 2 ZZ)
        L::template perm<lanes(1, 1, 0, 0)>(F2, C1);          // (Y', Y', Z', Z')
        L::sum_diff(s, d, F2, F1);
        L::template blend<0b1001>(C1, F1, d);                 // (X', Y', Z', T')
        L::carry(C1);
        L::template perm<lanes(0, 1, 2, 0)>(M1, C1);
        L::template perm<lanes(3, 2, 3, 1)>(M2, C1);
        L::mul(P, M1, M2);
    }

    // (Y - X, Y + X, T, Z) of P.
    static XVEC_INLINE void diff_sum(Fe &h, const Fe &P)
    {
        Fe Pp, Pq, s, d;
        L::template perm<lanes(1, 0, 3, 2)>(Pp, P);           // (Y, X, T, Z)
        L::template perm<lanes(0, 1, 3, 2)>(Pq, P);           // (X, Y, T, Z)
        L::sum_diff(s, d, Pq, Pp);
        L::template blend<0b0001>(h, s, d);
        L::template blend<0b1100>(h, h, Pq);
        L::carry(h);
    }

    // P += Q, Q cached as (Y2 - X2, Y2 + X2, 2d T2, 2 Z2).
    static XVEC_INLINE void add(Fe &P, const Fe &Q)
    {
        Fe Lp, ABCD, R, s, d, V1, M1, M2;
        diff_sum(Lp, P);
        L::mul(ABCD, Lp, Q);
        L::template perm<lanes(1, 0, 3, 2)>(R, ABCD);         // (B, A, D, C)
        L::sum_diff(s, d, ABCD, R);
        L::template blend<0b1010>(V1, d, s);                  // (E, H, F, G)
        L::carry(V1);
        L::template perm<lanes(0, 3, 2, 0)>(M1, V1);
        L::template perm<lanes(2, 1, 3, 1)>(M2, V1);
        L::mul(P, M1, M2);
    }

    // The negation of a cached point: (Y2 + X2, Y2 - X2, -2d T2, 2 Z2).
    static XVEC_INLINE void neg_cached(Fe &h, const Fe &Q)
    {
        Fe Qp, s, d, z;
#pragma GCC unroll 5
        for (int i = 0; i < 5; i++)
            z.v[i] = V::set1(0);
        L::template perm<lanes(1, 0, 2, 3)>(Qp, Q);
        L::sum_diff(s, d, Qp, z);
        L::template blend<0b0100>(h, Qp, d);
        L::carry(h);
    }

    // -A from pub, then h (-A) + s B encoded into rcheck; -1 when pub
    // encodes no point.
    static XVEC_INLINE int verify_point(uint8_t rcheck[32], const uint8_t h[32], const uint8_t pub[32],
                                        const uint8_t s[32])
    {
        fe25519_51 a[4];
        if (ed25519_decode_neg_51(a, pub) != 0)
            return -1;
        int8_t aslide[256], bslide[256];
        tsrn::ecx::slide_digits(aslide, h, 256, 15, 6);
        tsrn::ecx::slide_digits(bslide, s, 256, 15, 6);

        // A, 3A, ..., 15A and B, 3B, ..., 15B cached, with their negations.
        Fe Apos[8], Aneg[8], Bpos[8], Bneg[8], P, A2, K;
        fe25519_51 one{}, two{};
        one.v[0] = 1;
        two.v[0] = 2;
        pack(P, a[0], a[1], a[2], a[3]);
        L::carry(P);
        pack(K, one, one, *ed25519_2d_51(), two);
        A2 = P;
        dbl(A2);
        Fe A2c;
        diff_sum(A2c, A2);
        L::mul(A2c, A2c, K);
        for (int k = 0; k < 8; k++) {
            diff_sum(Apos[k], P);
            L::mul(Apos[k], Apos[k], K);
            neg_cached(Aneg[k], Apos[k]);
            if (k < 7)
                add(P, A2c);
        }
        const ed25519_precomp_51 *base = ed25519_base_odd_51();
        for (int k = 0; k < 8; k++) {
            pack(Bpos[k], base[k].ymx, base[k].ypx, base[k].xy2d, two);
            neg_cached(Bneg[k], Bpos[k]);
        }

        fe25519_51 zero{};
        pack(P, zero, one, one, zero);
        int i = 255;
        while (i >= 0 && !aslide[i] && !bslide[i])
            i--;
        for (; i >= 0; i--) {
            dbl(P);
            if (aslide[i] > 0)
                add(P, Apos[aslide[i] / 2]);
            else if (aslide[i] < 0)
                add(P, Aneg[-aslide[i] / 2]);
            if (bslide[i] > 0)
                add(P, Bpos[bslide[i] / 2]);
            else if (bslide[i] < 0)
                add(P, Bneg[-bslide[i] / 2]);
        }
        fe25519_51 xyz[3];
        uint64_t lane[4];
#pragma GCC unroll 5
        for (int k = 0; k < 5; k++) {
            V::store(lane, P.v[k]);
            xyz[0].v[k] = lane[0];
            xyz[1].v[k] = lane[1];
            xyz[2].v[k] = lane[2];
        }
        ed25519_proj_encode_51(rcheck, xyz);
        return 0;
    }
};

}  // namespace tsrn::ed25519
