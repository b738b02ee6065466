// The P-384 and P-521 method: named groups run on it; products with the
// generator comb, the windowed variable base and sums of up to six points
// agree with the generic method on edge and random scalars on every
// processor path; groups it does not serve take the generic routines; the
// field products hold where carries run longest; and the constant-time
// scalar reduction matches division. The named groups meet Nettle and
// Botan 2 in ec_mul_test.cc.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../ec_test_util.h"
#include "cap_override.h"
#include "crypto/ec_nist_fixed.h"

namespace {

using namespace ec_test;

struct Fixture {
    const CurveParams *params;
    const EC_METHOD *(*method)();
    int nid;
};

const Fixture kFixtures[] = {{&kP384, ec_p384_method, NID_secp384r1},
                             {&kP521, ec_p521_method, NID_secp521r1}};

// The processor paths: as probed (MULX, ADX, AVX2 here), without AVX2 (the
// plain table scan), and portable.
enum class Path { Native, NoAvx2, Portable };
const Path kPaths[] = {Path::Native, Path::NoAvx2, Path::Portable};

void force(TsrnCapScope &scope, Path path)
{
    if (path == Path::NoAvx2)
        scope.clear(2, 5);
    if (path == Path::Portable)
        scope.clear_all();
}

// 0, 1, 2, n-1, n, n+1, 2n+5, -1, powers of two, all-ones words, random
// scalars of the order's size and wider.
std::vector<Bn> scalars(const EC_GROUP *g, uint64_t seed)
{
    const BIGNUM *n = EC_GROUP_get0_order(g);
    const int bits = BN_bit_length(n);
    std::vector<Bn> v;
    auto plus = [&](long d) {
        Bn b(BN_clone(n));
        if (d >= 0)
            BN_increase_by_word(b.get(), (BN_ULONG)d);
        else
            BN_decrease_by_word(b.get(), (BN_ULONG)-d);
        return b;
    };
    for (BN_ULONG w : {0, 1, 2})
        v.push_back(word(w));
    for (long d : {-1L, 0L, 1L})
        v.push_back(plus(d));
    Bn two_n(BN_create());
    BN_signed_add(two_n.get(), n, n);
    BN_increase_by_word(two_n.get(), 5);
    v.push_back(std::move(two_n));
    v.push_back(hex("-1"));
    for (int k : {5, 64, 191, bits - 1, bits}) {
        v.push_back(hex(std::string(1, "1248"[k % 4]) + std::string((size_t)(k / 4), '0')));
    }
    // every bit of the order's words set: the top word beyond the order
    v.push_back(hex(std::string((size_t)(n->top * 16), 'f')));
    std::mt19937_64 rng(seed);
    for (int extra : {0, 0, 0, 0, 9, 70}) {
        std::string h;
        for (int i = 0; i < (bits + extra + 3) / 4; i++)
            h += "0123456789abcdef"[rng() % 16];
        v.push_back(hex(h));
    }
    return v;
}

// A point of a group: k*G through the generic method's group, moved over by
// its affine coordinates.
Point point_in(const EC_GROUP *dst, const EC_GROUP *src, const EC_POINT *p)
{
    Point r = new_point(dst);
    Bn x(BN_create()), y(BN_create());
    if (EC_POINT_is_at_infinity(src, p)) {
        EC_POINT_set_to_infinity(dst, r.get());
        return r;
    }
    EXPECT_EQ(EC_POINT_get_affine_coordinates(src, p, x.get(), y.get(), nullptr), 1);
    EXPECT_EQ(EC_POINT_set_affine_coordinates(dst, r.get(), x.get(), y.get(), nullptr), 1);
    return r;
}

// sum of scalars[i]*points[i] (+ g*G) on a group, in affine text.
std::string sum(const EC_GROUP *g, const BIGNUM *gk, const std::vector<const EC_POINT *> &pts,
                const std::vector<const BIGNUM *> &ks)
{
    Point r = new_point(g);
    Ctx ctx(BN_CTX_create());
    auto *mul = g->meth->mul != nullptr ? g->meth->mul : tsrn_ec_wNAF_mul;
    if (mul(g, r.get(), gk, pts.size(), const_cast<const EC_POINT **>(pts.data()),
            const_cast<const BIGNUM **>(ks.data()), ctx.get()) != 1)
        return "failed";
    return affine(g, r.get());
}

TEST(NistFixed, NamedGroupsRunOnTheMethod)
{
    for (const Fixture &fx : kFixtures) {
        Group g(EC_GROUP_new_by_curve_name(fx.nid));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->meth, fx.method());
        EXPECT_EQ(g->meth->have_precompute_mult(g.get()), 1);
        EXPECT_EQ(EC_GROUP_check(g.get(), nullptr), 1);
    }
}

// Single products of the generator (comb) and of another point (windows),
// and the sum of both, against the generic method, on every path.
TEST(NistFixed, ProductsMatchGenericMethod)
{
    for (const Fixture &fx : kFixtures) {
        SCOPED_TRACE(fx.params->name);
        Group ref = make_group(*fx.params);
        Group g = make_group(*fx.params, true, fx.method());
        Bn seven = word(7);
        Point Pref = naive_mul(ref.get(), seven.get(), EC_GROUP_get0_generator(ref.get()));
        Point P = point_in(g.get(), ref.get(), Pref.get());
        const std::vector<Bn> ks = scalars(g.get(), 11);
        for (Path path : kPaths) {
            SCOPED_TRACE((int)path);
            TsrnCapScope scope;
            force(scope, path);
            for (size_t i = 0; i < ks.size(); i++) {
                const BIGNUM *k = ks[i].get(), *m = ks[(i * 5 + 3) % ks.size()].get();
                SCOPED_TRACE(to_hex(k) + " " + to_hex(m));
                EXPECT_EQ(sum(g.get(), k, {}, {}), sum(ref.get(), k, {}, {}));
                EXPECT_EQ(sum(g.get(), nullptr, {P.get()}, {k}),
                          sum(ref.get(), nullptr, {Pref.get()}, {k}));
                EXPECT_EQ(sum(g.get(), m, {P.get()}, {k}), sum(ref.get(), m, {Pref.get()}, {k}));
            }
        }
    }
}

// Sums of up to six points, among them the point at infinity, the generator
// as a point, one point twice (the addition of equal points doubles) and a
// point and its negative.
TEST(NistFixed, SumsOfSixPoints)
{
    for (const Fixture &fx : kFixtures) {
        SCOPED_TRACE(fx.params->name);
        Group ref = make_group(*fx.params);
        Group g = make_group(*fx.params, true, fx.method());
        const std::vector<Bn> ks = scalars(g.get(), 23);
        std::vector<Point> pr, pg;
        for (BN_ULONG m : {3, 5, 0, 1, 5, 11}) {
            Bn k = word(m);
            pr.push_back(naive_mul(ref.get(), k.get(), EC_GROUP_get0_generator(ref.get())));
            pg.push_back(point_in(g.get(), ref.get(), pr.back().get()));
        }
        Point neg = new_point(g.get()), negr = new_point(ref.get());
        EC_POINT_copy(neg.get(), pg[0].get());
        EC_POINT_invert(g.get(), neg.get(), nullptr);
        EC_POINT_copy(negr.get(), pr[0].get());
        EC_POINT_invert(ref.get(), negr.get(), nullptr);
        for (Path path : {Path::Native, Path::Portable}) {
            TsrnCapScope scope;
            force(scope, path);
            for (size_t count = 1; count <= 6; count++) {
                for (size_t at = 0; at + 3 < ks.size(); at += 3) {
                    std::vector<const EC_POINT *> a, b;
                    std::vector<const BIGNUM *> k;
                    for (size_t i = 0; i < count; i++) {
                        a.push_back(pg[i].get());
                        b.push_back(pr[i].get());
                        k.push_back(ks[(at + i) % ks.size()].get());
                    }
                    SCOPED_TRACE(std::to_string(count) + " " + std::to_string(at));
                    const BIGNUM *gk = at % 2 ? ks[at + 1].get() : nullptr;
                    EXPECT_EQ(sum(g.get(), gk, a, k), sum(ref.get(), gk, b, k));
                }
            }
            // equal terms: 1*P + 1*P; P + (-P); and k*P + (n-k)*P
            Bn one = word(1);
            EXPECT_EQ(sum(g.get(), nullptr, {pg[0].get(), pg[0].get()}, {one.get(), one.get()}),
                      sum(ref.get(), nullptr, {pr[0].get(), pr[0].get()}, {one.get(), one.get()}));
            EXPECT_EQ(sum(g.get(), nullptr, {pg[0].get(), neg.get()}, {one.get(), one.get()}),
                      "inf");
            Bn k = hex("123456789abcdef"), nk(BN_create());
            BN_signed_sub(nk.get(), EC_GROUP_get0_order(g.get()), k.get());
            EXPECT_EQ(sum(g.get(), nullptr, {pg[1].get(), pg[1].get()}, {k.get(), nk.get()}),
                      "inf");
            EXPECT_EQ(sum(g.get(), k.get(), {pg[3].get()}, {nk.get()}), "inf");
        }
    }
}

// A generator other than the standard one takes the windows; so does a
// generator given with another Z.
TEST(NistFixed, OtherGeneratorAndUnservedGroups)
{
    Ctx ctx(BN_CTX_create());
    for (const Fixture &fx : kFixtures) {
        SCOPED_TRACE(fx.params->name);
        Group ref = make_group(*fx.params);
        Group g = make_group(*fx.params, true, fx.method());
        Bn eleven = word(11);
        Point Gr = naive_mul(ref.get(), eleven.get(), EC_GROUP_get0_generator(ref.get()));
        Point G = point_in(g.get(), ref.get(), Gr.get());
        ASSERT_EQ(EC_GROUP_set_generator(g.get(), G.get(), EC_GROUP_get0_order(g.get()),
                                         EC_GROUP_get0_cofactor(g.get())),
                  1);
        ASSERT_EQ(EC_GROUP_set_generator(ref.get(), Gr.get(), EC_GROUP_get0_order(ref.get()),
                                         EC_GROUP_get0_cofactor(ref.get())),
                  1);
        EXPECT_EQ(g->meth->have_precompute_mult(g.get()), 0);
        for (const Bn &k : scalars(g.get(), 5))
            EXPECT_EQ(sum(g.get(), k.get(), {}, {}), sum(ref.get(), k.get(), {}, {}));
    }
    // P-256 parameters on the P-384 method: the generic routines answer.
    Group ref = make_group(kP256);
    Group g = make_group(kP256, true, ec_p384_method());
    for (const Bn &k : scalars(g.get(), 3)) {
        EXPECT_EQ(sum(g.get(), k.get(), {}, {}), sum(ref.get(), k.get(), {}, {}));
        EXPECT_EQ(sum(g.get(), k.get(), {EC_GROUP_get0_generator(g.get())}, {k.get()}),
                  sum(ref.get(), k.get(), {EC_GROUP_get0_generator(ref.get())}, {k.get()}));
    }
}

// The field products and squares under the method (Montgomery form, R =
// 2^(64 * words)) on values whose words are all ones or near it, where the
// carry chains of the products and of the special reductions run longest:
// p minus one, minus a word and minus all but the top word, and word
// patterns (all ones, the top bit alone, alternating, half words) taken
// modulo p, against a*b/R mod p from the generic arithmetic, on both
// processor paths.
TEST(NistFixed, FieldProductsWithLongCarries)
{
    Ctx ctx(BN_CTX_create());
    std::mt19937_64 rng(41);
    for (const Fixture &fx : kFixtures) {
        SCOPED_TRACE(fx.params->name);
        Group g = make_group(*fx.params, true, fx.method());
        const BIGNUM *p = g->field;
        const int n = p->top;
        Bn rinv(BN_create()), one = word(1);
        ASSERT_EQ(BN_lshift(rinv.get(), one.get(), 64 * n), 1);
        ASSERT_NE(BN_mod_inverse(rinv.get(), rinv.get(), p, ctx.get()), nullptr);
        auto from_words = [&](auto pattern) {
            std::string h;
            for (int i = n - 1; i >= 0; i--) {
                char buf[17];
                snprintf(buf, sizeof(buf), "%016llx", (unsigned long long)pattern(i));
                h += buf;
            }
            return hex(h);
        };
        std::vector<Bn> vals;
        vals.push_back(from_words([](int) { return ~(BN_ULONG)0; }));
        vals.push_back(from_words([&](int i) { return i == n - 1 ? (BN_ULONG)1 << 63 : 0; }));
        vals.push_back(from_words([](int i) { return i % 2 ? ~(BN_ULONG)0 : 0; }));
        vals.push_back(from_words([](int) { return (BN_ULONG)0xffffffff00000000; }));
        for (int i = 0; i < 4; i++)
            vals.push_back(from_words([&](int) { return rng(); }));
        for (Bn &v : vals)
            ASSERT_EQ(BN_nnmod(v.get(), v.get(), p, ctx.get()), 1);
        for (int shift : {0, 64, 64 * (n - 1)}) {
            Bn d(BN_create());
            ASSERT_EQ(BN_lshift(d.get(), one.get(), shift), 1);
            vals.push_back(Bn(BN_create()));
            ASSERT_EQ(BN_usub(vals.back().get(), p, d.get()), 1);
        }
        auto want = [&](const BIGNUM *a, const BIGNUM *b) {
            Bn w(BN_create());
            EXPECT_EQ(BN_mod_multiply(w.get(), a, b, p, ctx.get()), 1);
            EXPECT_EQ(BN_mod_multiply(w.get(), w.get(), rinv.get(), p, ctx.get()), 1);
            return to_hex(w.get());
        };
        for (Path path : {Path::Native, Path::Portable}) {
            SCOPED_TRACE((int)path);
            TsrnCapScope scope;
            force(scope, path);
            Bn r(BN_create());
            for (const Bn &a : vals) {
                SCOPED_TRACE(to_hex(a.get()));
                for (const Bn &b : vals) {
                    ASSERT_EQ(g->meth->field_mul(g.get(), r.get(), a.get(), b.get(), ctx.get()), 1);
                    EXPECT_EQ(to_hex(r.get()), want(a.get(), b.get())) << to_hex(b.get());
                }
                ASSERT_EQ(g->meth->field_sqr(g.get(), r.get(), a.get(), ctx.get()), 1);
                EXPECT_EQ(to_hex(r.get()), want(a.get(), a.get()));
            }
        }
    }
}

// The constant-time reduction equals division for values of the modulus's
// word count, on moduli with the top word full, nearly empty and between.
TEST(NistFixed, ScalarReductionMatchesDivision)
{
    Ctx ctx(BN_CTX_create());
    std::mt19937_64 rng(7);
    for (const char *nh : {kP384.order, kP521.order, "1", "3", "ffffffffffffffff",
                           "1ffffffffffffffff0000000000000001", "8000000000000000000000000000001d"}) {
        Bn n = hex(nh);
        const int w = n->top, bits = BN_bit_length(n.get());
        for (int i = 0; i < 40; i++) {
            std::vector<BN_ULONG> k((size_t)w);
            for (BN_ULONG &x : k)
                x = i == 0 ? ~(BN_ULONG)0 : rng();
            Bn kb(BN_create()), want(BN_create());
            std::string h;
            for (int j = w - 1; j >= 0; j--) {
                char buf[17];
                snprintf(buf, sizeof(buf), "%016llx", (unsigned long long)k[(size_t)j]);
                h += buf;
            }
            kb = hex(h);
            BN_nnmod(want.get(), kb.get(), n.get(), ctx.get());
            tsrn_ec_scalar_reduce_consttime(k.data(), n->words, w, bits);
            std::string got;
            for (int j = w - 1; j >= 0; j--) {
                char buf[17];
                snprintf(buf, sizeof(buf), "%016llx", (unsigned long long)k[(size_t)j]);
                got += buf;
            }
            Bn gb = hex(got);
            EXPECT_EQ(BN_compare(gb.get(), want.get()), 0) << nh << " " << h;
        }
    }
}

}  // namespace
