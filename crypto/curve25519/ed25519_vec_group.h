// The edwards25519 group on the four lanes of the X25519 ladder's field
// (x25519_vec_ladder.h): Ed25519 verification's double multiplication and
// the constant-time base multiplication of signing and key generation. A
// point sits in the lanes as (X, Y, Z, T), and a doubling or an addition is
// two four-wide products.
//
//   doubling: (X, Y, Z, X + Y)^2 = (XX, YY, ZZ, AA), then
//             (X', Y', Z', X') * (T', Z', T', Y') with Y' = YY + XX,
//             Z' = YY - XX, X' = AA - Y', T' = 2 ZZ - Z';
//   addition of (Y2 - X2, Y2 + X2, 2d T2, 2 Z2):
//             (Y - X, Y + X, T, Z) * that = (A, B, C, D), then
//             (E, G, F, E) * (F, H, G, H) with E = B - A, H = B + A,
//             F = D - C, G = D + C.
//
// The verifier's digits are public and choose table entries and branches
// freely; the base multiplication reads every entry of a table row and
// chooses among them with masks.
#pragma once

#include <cstdint>

#include <tessarn/crypto.h>

#include "crypto/curve25519.h"
#include "crypto/ecx_vartime.h"
#include "ed25519_51.h"
#include "ed25519_group.h"
#include "x25519_vec_ladder.h"

namespace tsrn_ed25519 {

template <typename V>
struct VecGroup {
    using L = tsrn_x25519_vec::VecLadder<V>;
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
        L::template perm<lanes(1, 0, 2, 3)>(h, Q);
        negate_lane2(h);
    }

    // X, Y and Z of P out of the lanes.
    static XVEC_INLINE void unpack_xyz(fe25519_51 xyz[3], const Fe &P)
    {
        uint64_t lane[4];
#pragma GCC unroll 5
        for (int k = 0; k < 5; k++) {
            V::store(lane, P.v[k]);
            xyz[0].v[k] = lane[0];
            xyz[1].v[k] = lane[1];
            xyz[2].v[k] = lane[2];
        }
        TESSARN_wipe(lane, sizeof(lane));
    }

    // Lane 2 negated.
    static XVEC_INLINE void negate_lane2(Fe &h)
    {
        Fe s, d, z;
#pragma GCC unroll 5
        for (int i = 0; i < 5; i++)
            z.v[i] = V::set1(0);
        L::sum_diff(s, d, h, z);
        L::template blend<0b0100>(h, h, d);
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
        // Digits up to 15 for A (a table made per call), up to 127 for B
        // (a fixed table of 64 odd multiples, packed into lanes as used).
        int8_t aslide[256], bslide[256];
        tsrn_ecx::slide_digits(aslide, h, 256, 15, 6);
        tsrn_ecx::slide_digits(bslide, s, 256, 127, 8);

        // A, 3A, ..., 15A cached, with their negations.
        Fe Apos[8], Aneg[8], P, A2, K, t;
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
        const ed25519_precomp_51 *base = ed25519_base_odd_wide_51();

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
            if (bslide[i] != 0) {
                const ed25519_precomp_51 &e = base[(bslide[i] < 0 ? -bslide[i] : bslide[i]) / 2];
                if (bslide[i] > 0) {
                    pack(t, e.ymx, e.ypx, e.xy2d, two);
                } else {
                    pack(t, e.ypx, e.ymx, e.xy2d, two);
                    negate_lane2(t);
                }
                add(P, t);
            }
        }
        fe25519_51 xyz[3];
        unpack_xyz(xyz, P);
        ed25519_proj_encode_51(rcheck, xyz);
        return 0;
    }

    // j 256^pos B cached, for the digit b in [-8, 8]: all eight entries of
    // the row are read, the one wanted kept by a mask, then negated under a
    // mask when b is negative.
    static XVEC_INLINE void select(Fe &t, int pos, signed char b)
    {
        const uint64_t bneg = (uint64_t)((uint8_t)b >> 7);
        const uint64_t babs = (uint64_t)(b - (((-(int)bneg) & b) * 2)) & 0xff;
        const ed25519_precomp_51 *row = ed25519_base_row_51(pos);
        // The identity (1, 1, 0) when b is 0.
        typename V::Vec acc[4] = {V::set4(1, 0, 0, 0), V::set4(0, 1, 0, 0), V::set1(0), V::set1(0)};
        for (uint64_t j = 1; j <= 8; j++) {
            const uint64_t *e = reinterpret_cast<const uint64_t *>(&row[j - 1]);  // 15 words
            const typename V::Vec m = V::set1(0 - (((babs ^ j) - 1) >> 63));
            const typename V::Vec w[4] = {V::load4(e), V::load4(e + 4), V::load4(e + 8), V::load3(e + 12)};
#pragma GCC unroll 4
            for (int k = 0; k < 4; k++)
                acc[k] = V::xor_(acc[k], V::and_(m, V::xor_(acc[k], w[k])));
        }
        uint64_t sel[16];
#pragma GCC unroll 4
        for (int k = 0; k < 4; k++)
            V::store(sel + 4 * k, acc[k]);
#pragma GCC unroll 5
        for (int i = 0; i < 5; i++)
            t.v[i] = V::set4(sel[5 + i], sel[i], sel[10 + i], i == 0 ? 2 : 0);
        Fe n;
        neg_cached(n, t);
        const typename V::Vec m = V::set1(0 - bneg);
#pragma GCC unroll 5
        for (int i = 0; i < 5; i++)
            t.v[i] = V::xor_(t.v[i], V::and_(m, V::xor_(t.v[i], n.v[i])));
        TESSARN_wipe(sel, sizeof(sel));
    }

    // a B (a[31] <= 127) into X, Y, Z: the odd radix-16 digits, four
    // doublings, the even digits, as the radix-2^51 group does.
    static XVEC_INLINE void scalarmult_base(fe25519_51 xyz[3], const uint8_t a[32])
    {
        signed char e[64];
        recode16(e, a);
        Fe P, t;
        const fe25519_51 zero{}, one{{1, 0, 0, 0, 0}};
        pack(P, zero, one, one, zero);
        for (int i = 1; i < 64; i += 2) {
            select(t, i / 2, e[i]);
            add(P, t);
        }
        for (int k = 0; k < 4; k++)
            dbl(P);
        for (int i = 0; i < 64; i += 2) {
            select(t, i / 2, e[i]);
            add(P, t);
        }
        unpack_xyz(xyz, P);
        TESSARN_wipe(e, sizeof(e));
        TESSARN_wipe(&P, sizeof(P));
        TESSARN_wipe(&t, sizeof(t));
    }

    static XVEC_INLINE void base_encode(uint8_t out[32], const uint8_t a[32])
    {
        fe25519_51 xyz[3];
        scalarmult_base(xyz, a);
        ed25519_proj_encode_51(out, xyz);
        TESSARN_wipe(xyz, sizeof(xyz));
    }

    // u = (Z + Y) / (Z - Y) of a B.
    static XVEC_INLINE void base_montgomery_u(uint8_t out[32], const uint8_t a[32])
    {
        fe25519_51 xyz[3], n, d;
        scalarmult_base(xyz, a);
        fe25519_51_add(&n, &xyz[2], &xyz[1]);
        fe25519_51_sub(&d, &xyz[2], &xyz[1]);
        fe25519_51_invert(&d, &d);
        fe25519_51_mul(&n, &n, &d);
        fe25519_51_tobytes(out, &n);
        TESSARN_wipe(xyz, sizeof(xyz));
        TESSARN_wipe(&n, sizeof(n));
        TESSARN_wipe(&d, sizeof(d));
    }
};

}  // namespace tsrn_ed25519
