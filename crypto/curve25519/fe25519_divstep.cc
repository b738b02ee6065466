// Inversion modulo p = 2^255 - 19 by constant-time divsteps (Bernstein and
// Yang, "Fast constant-time gcd computation and modular inversion", 2019).
//
// With f = p, g = x and delta = 1, a divstep maps
//   delta > 0 and g odd:  (delta, f, g) -> (1 - delta, g, (g - f) / 2)
//   otherwise:            (delta, f, g) -> (1 + delta, f, (g + (g mod 2) f) / 2)
// and leaves g = 0, f = +-gcd(p, x) after at most floor((49 d + 57) / 17)
// steps when f^2 + 4 g^2 <= 5 * 2^(2d) (d >= 46, their Theorem 11.2): d = 255
// here, so 738 steps; we run 744 = 12 * 60 + 24, enough for d = 256 too.
// Each batch works on the low 60 bits of f and g alone and yields a 2x2
// matrix T with 2^60 (f', g') = T (f, g); T is then applied to the full f, g
// and to d, e, kept so that f = d x and g = e x (mod p). At the end f = +-1
// and x^-1 = +-d. For x = 0 (mod p) g stays 0, d stays 0, and the result
// is 0. A batch is two halves of 30 steps whose matrix entries (at most
// 2^30) share a word per row: u + 2^32 v and q + 2^32 r, which every step
// transforms as wholes (selection, negation, doubling, sum). The last batch
// is 24 steps whose matrix, times 2^36, is applied as a batch of 60.
//
// Numbers are five signed limbs of 60 bits (limbs 0..3 in [0, 2^60), limb 4
// signed). No branch or memory index depends on x.

#include <cstdint>

#include <tessarn/crypto.h>

#include "crypto/curve25519.h"

namespace {

using i64 = int64_t;
using u64 = uint64_t;
using i128 = __int128;

constexpr u64 kM60 = (u64{1} << 60) - 1;
constexpr int kBatches = 12;

struct S60 {
    i64 v[5];
};

struct Trans {
    i64 u, v, q, r;
};

// p = 2^255 - 19 = -19 + 2^15 * 2^240: limb 0 is -19, limb 4 is 2^15.
constexpr i64 kP0 = -19;
constexpr i64 kP4 = 1 << 15;

// p^-1 mod 2^60 by Newton's iteration (each round doubles the exact bits).
constexpr u64 pinv60()
{
    const u64 p0 = static_cast<u64>(kP0);
    u64 x = p0;  // p0 * p0 = 1 mod 8: three bits
    for (int i = 0; i < 5; i++)
        x *= 2 - p0 * x;
    return x & kM60;
}
constexpr u64 kPinv = pinv60();
static_assert(((kPinv * static_cast<u64>(kP0)) & kM60) == 1);

// N <= 30 divsteps on the low words of f (odd) and g: returns the new delta and
// the rows u + 2^32 v, q + 2^32 r. With nd = -delta, a swap takes nd to ~nd
// and any other step to nd - 1. The step needs the old f on a swap, as
// g - f; without one, g + f when g is odd.
template <int N>
inline i64 divsteps30(i64 delta, u64 f, u64 g, u64 *uv_out, u64 *qr_out)
{
    u64 uv = 1, qr = u64{1} << 32;
    i64 nd = -delta;
    for (int i = 0; i < N; i++) {
        const u64 dm = static_cast<u64>(nd >> 63);  // delta > 0
        const u64 mc = 0 - (g & 1);                 // g odd
        const u64 x = dm & mc;                      // swap
        const u64 fs = (f ^ dm) - dm;
        const u64 uvs = (uv ^ dm) - dm;
        const u64 g2 = (g + (fs & mc)) >> 1;
        f ^= (f ^ g) & x;
        const u64 uv2 = (uv ^ ((uv ^ qr) & x)) << 1;
        qr += uvs & mc;
        uv = uv2;
        g = g2;
        nd = (nd ^ static_cast<i64>(x)) + static_cast<i64>(~x);
    }
    *uv_out = uv;
    *qr_out = qr;
    return -nd;
}

// The two signed entries of a row word (each at most 2^30 in size).
inline void unpack_row(u64 w, i64 *a, i64 *b)
{
    *a = static_cast<int32_t>(static_cast<uint32_t>(w));
    *b = (static_cast<i64>(w) - *a) >> 32;
}

// 60 divsteps as two halves; T = T2 T1 (entries at most 2^60).
inline i64 divsteps60(i64 delta, u64 f, u64 g, Trans *t)
{
    u64 w1, w2;
    delta = divsteps30<30>(delta, f, g, &w1, &w2);
    i64 u1, v1, q1, r1;
    unpack_row(w1, &u1, &v1);
    unpack_row(w2, &q1, &r1);
    // The low 34 bits of f and g after the first half.
    const u64 f1 = (static_cast<u64>(u1) * f + static_cast<u64>(v1) * g) >> 30;
    const u64 g1 = (static_cast<u64>(q1) * f + static_cast<u64>(r1) * g) >> 30;
    delta = divsteps30<30>(delta, f1, g1, &w1, &w2);
    i64 u2, v2, q2, r2;
    unpack_row(w1, &u2, &v2);
    unpack_row(w2, &q2, &r2);
    t->u = u2 * u1 + v2 * q1;
    t->v = u2 * v1 + v2 * r1;
    t->q = q2 * u1 + r2 * q1;
    t->r = q2 * v1 + r2 * r1;
    return delta;
}

// (f, g) = T (f, g) / 2^60; the division is exact.
inline void update_fg(S60 *f, S60 *g, const Trans &t)
{
    i128 cf = static_cast<i128>(t.u) * f->v[0] + static_cast<i128>(t.v) * g->v[0];
    i128 cg = static_cast<i128>(t.q) * f->v[0] + static_cast<i128>(t.r) * g->v[0];
    cf >>= 60;
    cg >>= 60;
    for (int i = 1; i < 5; i++) {
        cf += static_cast<i128>(t.u) * f->v[i] + static_cast<i128>(t.v) * g->v[i];
        cg += static_cast<i128>(t.q) * f->v[i] + static_cast<i128>(t.r) * g->v[i];
        f->v[i - 1] = static_cast<i64>(static_cast<u64>(cf) & kM60);
        g->v[i - 1] = static_cast<i64>(static_cast<u64>(cg) & kM60);
        cf >>= 60;
        cg >>= 60;
    }
    f->v[4] = static_cast<i64>(cf);
    g->v[4] = static_cast<i64>(cg);
}

// (d, e) = (T (d, e) + (md, me) p) / 2^60 with md, me chosen to make the
// sums divisible. With d, e in (-2p, p) and |u| + |v|, |q| + |r| <= 2^60:
// adding p to a negative input bounds T (d, e) + base p by 2^60 p, and
// taking k p off for k in [0, 2^60) leaves the results in (-2p, p) again.
inline void update_de(S60 *d, S60 *e, const Trans &t)
{
    const i64 sd = d->v[4] >> 63, se = e->v[4] >> 63;
    i64 md = (t.u & sd) + (t.v & se);
    i64 me = (t.q & sd) + (t.r & se);
    i128 cd = static_cast<i128>(t.u) * d->v[0] + static_cast<i128>(t.v) * e->v[0];
    i128 ce = static_cast<i128>(t.q) * d->v[0] + static_cast<i128>(t.r) * e->v[0];
    md -= static_cast<i64>((kPinv * (static_cast<u64>(cd) + static_cast<u64>(md) * static_cast<u64>(kP0))) & kM60);
    me -= static_cast<i64>((kPinv * (static_cast<u64>(ce) + static_cast<u64>(me) * static_cast<u64>(kP0))) & kM60);
    cd += static_cast<i128>(md) * kP0;
    ce += static_cast<i128>(me) * kP0;
    cd >>= 60;
    ce >>= 60;
    for (int i = 1; i < 4; i++) {
        cd += static_cast<i128>(t.u) * d->v[i] + static_cast<i128>(t.v) * e->v[i];
        ce += static_cast<i128>(t.q) * d->v[i] + static_cast<i128>(t.r) * e->v[i];
        d->v[i - 1] = static_cast<i64>(static_cast<u64>(cd) & kM60);
        e->v[i - 1] = static_cast<i64>(static_cast<u64>(ce) & kM60);
        cd >>= 60;
        ce >>= 60;
    }
    cd += static_cast<i128>(t.u) * d->v[4] + static_cast<i128>(t.v) * e->v[4] + static_cast<i128>(md) * kP4;
    ce += static_cast<i128>(t.q) * d->v[4] + static_cast<i128>(t.r) * e->v[4] + static_cast<i128>(me) * kP4;
    d->v[3] = static_cast<i64>(static_cast<u64>(cd) & kM60);
    e->v[3] = static_cast<i64>(static_cast<u64>(ce) & kM60);
    d->v[4] = static_cast<i64>(cd >> 60);
    e->v[4] = static_cast<i64>(ce >> 60);
}

// h = h + k p for k in {-1, 0, 1}; limbs 0..3 carried into [0, 2^60).
inline void add_kp(S60 *h, i64 k)
{
    i64 c = h->v[0] + kP0 * k;
    h->v[0] = static_cast<i64>(static_cast<u64>(c) & kM60);
    for (int i = 1; i < 4; i++) {
        c = h->v[i] + (c >> 60);
        h->v[i] = static_cast<i64>(static_cast<u64>(c) & kM60);
    }
    h->v[4] += (c >> 60) + kP4 * k;
}

// h = -h when m is all ones.
inline void negate_masked(S60 *h, i64 m)
{
    i64 c = (h->v[0] ^ m) - m;
    h->v[0] = static_cast<i64>(static_cast<u64>(c) & kM60);
    for (int i = 1; i < 4; i++) {
        c = ((h->v[i] ^ m) - m) + (c >> 60);
        h->v[i] = static_cast<i64>(static_cast<u64>(c) & kM60);
    }
    h->v[4] = ((h->v[4] ^ m) - m) + (c >> 60);
}

// Any value below 2^256 to [0, p): v = b 2^255 + w is w + 19 b, then p is
// taken off when that is at least p.
inline void reduce_words(u64 w[4])
{
    const u64 b = w[3] >> 63;
    w[3] &= 0x7fffffffffffffffULL;
    u64 c = 19 * b;
    for (int i = 0; i < 4; i++) {
        const unsigned __int128 s = static_cast<unsigned __int128>(w[i]) + c;
        w[i] = static_cast<u64>(s);
        c = static_cast<u64>(s >> 64);
    }
    // w < 2^255 + 19 now; w + 19 reaches 2^255 exactly when w >= p.
    unsigned __int128 s = static_cast<unsigned __int128>(w[0]) + 19;
    u64 t[4];
    t[0] = static_cast<u64>(s);
    for (int i = 1; i < 4; i++) {
        s = static_cast<unsigned __int128>(w[i]) + static_cast<u64>(s >> 64);
        t[i] = static_cast<u64>(s);
    }
    const u64 ge = 0 - (t[3] >> 63);
    t[3] &= 0x7fffffffffffffffULL;
    for (int i = 0; i < 4; i++)
        w[i] = (t[i] & ge) | (w[i] & ~ge);
}

}  // namespace

void fe25519_64_invert_divstep(fe25519_64 *out, const fe25519_64 *z)
{
    u64 w[4] = {z->v[0], z->v[1], z->v[2], z->v[3]};
    reduce_words(w);
    S60 f = {{kP0, 0, 0, 0, kP4}};
    S60 g = {{static_cast<i64>(w[0] & kM60), static_cast<i64>(((w[0] >> 60) | (w[1] << 4)) & kM60),
              static_cast<i64>(((w[1] >> 56) | (w[2] << 8)) & kM60),
              static_cast<i64>(((w[2] >> 52) | (w[3] << 12)) & kM60), static_cast<i64>(w[3] >> 48)}};
    // f = p with limbs 0..3 in [0, 2^60).
    add_kp(&f, 0);
    S60 d = {{0, 0, 0, 0, 0}}, e = {{1, 0, 0, 0, 0}};
    i64 delta = 1;
    Trans t;
    for (int i = 0; i < kBatches; i++) {
        delta = divsteps60(delta, static_cast<u64>(f.v[0]), static_cast<u64>(g.v[0]), &t);
        update_de(&d, &e, t);
        update_fg(&f, &g, t);
    }
    u64 w1, w2;
    (void)divsteps30<24>(delta, static_cast<u64>(f.v[0]), static_cast<u64>(g.v[0]), &w1, &w2);
    unpack_row(w1, &t.u, &t.v);
    unpack_row(w2, &t.q, &t.r);
    t.u *= i64{1} << 36;
    t.v *= i64{1} << 36;
    t.q *= i64{1} << 36;
    t.r *= i64{1} << 36;
    update_de(&d, &e, t);
    update_fg(&f, &g, t);
    // f = +-1: x^-1 = sign(f) d, d in (-2p, p); to (-p, 2p), then [0, 2p),
    // then p off and back when that went below 0.
    negate_masked(&d, f.v[4] >> 63);
    add_kp(&d, (d.v[4] >> 63) & 1);
    add_kp(&d, -1);
    add_kp(&d, (d.v[4] >> 63) & 1);
    u64 r[4] = {static_cast<u64>(d.v[0]) | (static_cast<u64>(d.v[1]) << 60),
                (static_cast<u64>(d.v[1]) >> 4) | (static_cast<u64>(d.v[2]) << 56),
                (static_cast<u64>(d.v[2]) >> 8) | (static_cast<u64>(d.v[3]) << 52),
                (static_cast<u64>(d.v[3]) >> 12) | (static_cast<u64>(d.v[4]) << 48)};
    for (int i = 0; i < 4; i++)
        out->v[i] = r[i];
    TESSARN_wipe(w, sizeof(w));
    TESSARN_wipe(&f, sizeof(f));
    TESSARN_wipe(&g, sizeof(g));
    TESSARN_wipe(&d, sizeof(d));
    TESSARN_wipe(&e, sizeof(e));
    TESSARN_wipe(&t, sizeof(t));
    TESSARN_wipe(&w1, sizeof(w1));
    TESSARN_wipe(&w2, sizeof(w2));
    TESSARN_wipe(r, sizeof(r));
}
