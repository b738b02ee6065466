// Inversion modulo p = 2^255 - 19 by constant-time divsteps (Bernstein and
// Yang, "Fast constant-time gcd computation and modular inversion", 2019).
//
// With f = p, g = x and delta = 1, a divstep maps
//   delta > 0 and g odd:  (delta, f, g) -> (1 - delta, g, (g - f) / 2)
//   otherwise:            (delta, f, g) -> (1 + delta, f, (g + (g mod 2) f) / 2)
// and leaves g = 0, f = +-gcd(p, x) after at most floor((49 d + 57) / 17)
// steps when f^2 + 4 g^2 <= 5 * 2^(2d) (d >= 46, their Theorem 11.2): d = 255
// here, so 738 steps. We run 12 batches of 62 = 744. Each batch works on the
// low 62 bits of f and g alone and yields a 2x2 matrix T with
// 2^62 (f', g') = T (f, g); T is then applied to the full f, g and to d, e,
// kept so that f = d x and g = e x (mod p). At the end f = +-1 and
// x^-1 = +-d. For x = 0 (mod p) g stays 0, d stays 0, and the result is 0.
//
// Numbers are five signed limbs of 62 bits (limbs 0..3 in [0, 2^62), limb 4
// signed). No branch or memory index depends on x.

#include <cstdint>

#include <tessarn/crypto.h>

#include "crypto/curve25519.h"

namespace {

using i64 = int64_t;
using u64 = uint64_t;
using i128 = __int128;

constexpr u64 kM62 = (u64{1} << 62) - 1;
constexpr int kBatches = 12;

struct S62 {
    i64 v[5];
};

struct Trans {
    i64 u, v, q, r;
};

// p = 2^255 - 19 = -19 + 128 * 2^248: limb 0 is -19, limb 4 is 128.
constexpr i64 kP0 = -19;
constexpr i64 kP4 = 128;

// p^-1 mod 2^62 by Newton's iteration (each round doubles the exact bits).
constexpr u64 pinv62()
{
    const u64 p0 = static_cast<u64>(kP0);
    u64 x = p0;  // p0 * p0 = 1 mod 8: three bits
    for (int i = 0; i < 5; i++)
        x *= 2 - p0 * x;
    return x & kM62;
}
constexpr u64 kPinv = pinv62();
static_assert(((kPinv * static_cast<u64>(kP0)) & kM62) == 1);

// 62 divsteps on the low words of f (odd) and g; returns the new delta.
inline i64 divsteps62(i64 delta, u64 f, u64 g, Trans *t)
{
    u64 u = 1, v = 0, q = 0, r = 1;
    for (int i = 0; i < 62; i++) {
        const u64 c = 0 - (g & 1);
        const u64 x = c & static_cast<u64>((0 - delta) >> 63);  // g odd and delta > 0
        // On x: (f, g) = (g, -f), (u, v, q, r) = (q, r, -u, -v), delta = -delta.
        const u64 tf = (f ^ g) & x;
        f ^= tf;
        g = ((g ^ tf) ^ x) - x;
        const u64 tu = (u ^ q) & x;
        u ^= tu;
        q = ((q ^ tu) ^ x) - x;
        const u64 tv = (v ^ r) & x;
        v ^= tv;
        r = ((r ^ tv) ^ x) - x;
        delta = ((delta ^ static_cast<i64>(x)) - static_cast<i64>(x)) + 1;
        // g is odd exactly when c is set; add f, then halve.
        g = (g + (f & c)) >> 1;
        q += u & c;
        r += v & c;
        u <<= 1;
        v <<= 1;
    }
    t->u = static_cast<i64>(u);
    t->v = static_cast<i64>(v);
    t->q = static_cast<i64>(q);
    t->r = static_cast<i64>(r);
    return delta;
}

// (f, g) = T (f, g) / 2^62; the division is exact.
inline void update_fg(S62 *f, S62 *g, const Trans &t)
{
    i128 cf = static_cast<i128>(t.u) * f->v[0] + static_cast<i128>(t.v) * g->v[0];
    i128 cg = static_cast<i128>(t.q) * f->v[0] + static_cast<i128>(t.r) * g->v[0];
    cf >>= 62;
    cg >>= 62;
    for (int i = 1; i < 5; i++) {
        cf += static_cast<i128>(t.u) * f->v[i] + static_cast<i128>(t.v) * g->v[i];
        cg += static_cast<i128>(t.q) * f->v[i] + static_cast<i128>(t.r) * g->v[i];
        f->v[i - 1] = static_cast<i64>(static_cast<u64>(cf) & kM62);
        g->v[i - 1] = static_cast<i64>(static_cast<u64>(cg) & kM62);
        cf >>= 62;
        cg >>= 62;
    }
    f->v[4] = static_cast<i64>(cf);
    g->v[4] = static_cast<i64>(cg);
}

// (d, e) = (T (d, e) + (md, me) p) / 2^62 with md, me chosen to make the
// sums divisible. With d, e in (-2p, p) and |u| + |v|, |q| + |r| <= 2^62:
// adding p to a negative input bounds T (d, e) + base p by 2^62 p, and
// taking k p off for k in [0, 2^62) leaves the results in (-2p, p) again.
inline void update_de(S62 *d, S62 *e, const Trans &t)
{
    const i64 sd = d->v[4] >> 63, se = e->v[4] >> 63;
    i64 md = (t.u & sd) + (t.v & se);
    i64 me = (t.q & sd) + (t.r & se);
    i128 cd = static_cast<i128>(t.u) * d->v[0] + static_cast<i128>(t.v) * e->v[0];
    i128 ce = static_cast<i128>(t.q) * d->v[0] + static_cast<i128>(t.r) * e->v[0];
    md -= static_cast<i64>((kPinv * (static_cast<u64>(cd) + static_cast<u64>(md) * static_cast<u64>(kP0))) & kM62);
    me -= static_cast<i64>((kPinv * (static_cast<u64>(ce) + static_cast<u64>(me) * static_cast<u64>(kP0))) & kM62);
    cd += static_cast<i128>(md) * kP0;
    ce += static_cast<i128>(me) * kP0;
    cd >>= 62;
    ce >>= 62;
    for (int i = 1; i < 4; i++) {
        cd += static_cast<i128>(t.u) * d->v[i] + static_cast<i128>(t.v) * e->v[i];
        ce += static_cast<i128>(t.q) * d->v[i] + static_cast<i128>(t.r) * e->v[i];
        d->v[i - 1] = static_cast<i64>(static_cast<u64>(cd) & kM62);
        e->v[i - 1] = static_cast<i64>(static_cast<u64>(ce) & kM62);
        cd >>= 62;
        ce >>= 62;
    }
    cd += static_cast<i128>(t.u) * d->v[4] + static_cast<i128>(t.v) * e->v[4] + static_cast<i128>(md) * kP4;
    ce += static_cast<i128>(t.q) * d->v[4] + static_cast<i128>(t.r) * e->v[4] + static_cast<i128>(me) * kP4;
    d->v[3] = static_cast<i64>(static_cast<u64>(cd) & kM62);
    e->v[3] = static_cast<i64>(static_cast<u64>(ce) & kM62);
    d->v[4] = static_cast<i64>(cd >> 62);
    e->v[4] = static_cast<i64>(ce >> 62);
}

// h = h + k p for k in {-1, 0, 1}; limbs 0..3 carried into [0, 2^62).
inline void add_kp(S62 *h, i64 k)
{
    i64 c = h->v[0] + kP0 * k;
    h->v[0] = static_cast<i64>(static_cast<u64>(c) & kM62);
    for (int i = 1; i < 4; i++) {
        c = h->v[i] + (c >> 62);
        h->v[i] = static_cast<i64>(static_cast<u64>(c) & kM62);
    }
    h->v[4] += (c >> 62) + kP4 * k;
}

// h = -h when m is all ones.
inline void negate_masked(S62 *h, i64 m)
{
    i64 c = (h->v[0] ^ m) - m;
    h->v[0] = static_cast<i64>(static_cast<u64>(c) & kM62);
    for (int i = 1; i < 4; i++) {
        c = ((h->v[i] ^ m) - m) + (c >> 62);
        h->v[i] = static_cast<i64>(static_cast<u64>(c) & kM62);
    }
    h->v[4] = ((h->v[4] ^ m) - m) + (c >> 62);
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
    S62 f = {{kP0, 0, 0, 0, kP4}};
    S62 g = {{static_cast<i64>(w[0] & kM62), static_cast<i64>(((w[0] >> 62) | (w[1] << 2)) & kM62),
              static_cast<i64>(((w[1] >> 60) | (w[2] << 4)) & kM62),
              static_cast<i64>(((w[2] >> 58) | (w[3] << 6)) & kM62), static_cast<i64>(w[3] >> 56)}};
    // f = p with limbs 0..3 in [0, 2^62).
    add_kp(&f, 0);
    S62 d = {{0, 0, 0, 0, 0}}, e = {{1, 0, 0, 0, 0}};
    i64 delta = 1;
    Trans t;
    for (int i = 0; i < kBatches; i++) {
        delta = divsteps62(delta, static_cast<u64>(f.v[0]), static_cast<u64>(g.v[0]), &t);
        update_de(&d, &e, t);
        update_fg(&f, &g, t);
    }
    // f = +-1: x^-1 = sign(f) d, d in (-2p, p); to (-p, 2p), then [0, 2p),
    // then p off and back when that went below 0.
    negate_masked(&d, f.v[4] >> 63);
    add_kp(&d, (d.v[4] >> 63) & 1);
    add_kp(&d, -1);
    add_kp(&d, (d.v[4] >> 63) & 1);
    u64 r[4] = {static_cast<u64>(d.v[0]) | (static_cast<u64>(d.v[1]) << 62),
                (static_cast<u64>(d.v[1]) >> 2) | (static_cast<u64>(d.v[2]) << 60),
                (static_cast<u64>(d.v[2]) >> 4) | (static_cast<u64>(d.v[3]) << 58),
                (static_cast<u64>(d.v[3]) >> 6) | (static_cast<u64>(d.v[4]) << 56)};
    for (int i = 0; i < 4; i++)
        out->v[i] = r[i];
    TESSARN_wipe(w, sizeof(w));
    TESSARN_wipe(&f, sizeof(f));
    TESSARN_wipe(&g, sizeof(g));
    TESSARN_wipe(&d, sizeof(d));
    TESSARN_wipe(&e, sizeof(e));
    TESSARN_wipe(&t, sizeof(t));
    TESSARN_wipe(r, sizeof(r));
}
