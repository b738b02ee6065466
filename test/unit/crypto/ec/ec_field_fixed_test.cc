// The Montgomery method's fixed-size field code (4, 6 and 9 words) on both
// processor paths: products and squares against GMP, the ladder step
// against the generic step, and whole ladder products on the portable path
// against double-and-add.
#include <gmp.h>

#include <random>

#include "cap_override.h"
#include "ec_test_util.h"

namespace {

using namespace ec_test;

// The two processor paths: as probed (MULX and ADX here) and portable.
enum class Path { Native, Portable };

// The scope is the caller's object, passed by reference so that it outlives this call. For Native
// nothing is touched, so the probed capabilities stay in force.
void force(TsrnCapScope &scope, Path path)
{
    if (path == Path::Portable)
        scope.clear_all();
}

// Owns one GMP integer, which starts at 0 unless built from a BIGNUM. Copying is deleted because
// mpz_t holds a raw pointer to its limbs: two copies would clear the same memory twice.
struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    // Values cross between the two libraries as hex text, so the tests depend on neither library's
    // word layout.
    explicit Mpz(const BIGNUM *b) { mpz_init_set_str(v, to_hex(b).c_str(), 16); }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz &) = delete;
    Mpz &operator=(const Mpz &) = delete;
    Bn bn() const
    {
        // Given a null buffer, GMP allocates the string itself, by default with malloc, so it has
        // to be released with free once hex() has parsed it.
        char *s = mpz_get_str(nullptr, 16, v);
        Bn b = hex(s);
        free(s);
        return b;
    }
};

// The groups served: four curves of 4, 6 and 9 words (P-521's modulus
// has its own reduction) and a curve over a 9-word prime of no special form
// (no generator: the field code needs none).
std::vector<std::pair<std::string, Group>> fixed_groups()
{
    std::vector<std::pair<std::string, Group>> v;
    for (const CurveParams *c : {&kP256, &kP384, &kP521, &kSecp256k1, &kBrainpoolP256r1})
        v.emplace_back(c->name, make_group(*c));
    Mpz p;
    // Bit 575 is the top bit of 9 * 64 = 576 bits, so the prime found above this start fills all
    // nine words up to the last bit.
    mpz_setbit(p.v, 575);
    mpz_add_ui(p.v, p.v, 0x5deece66dUL);
    mpz_nextprime(p.v, p.v);
    Group g(tsrn_ec_group_new_ex(nullptr, nullptr, tsrn_ec_GFp_mont_method_table()));
    Bn bp = p.bn(), a = word(3), b = word(7);
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function that returns a vector.
    EXPECT_EQ(EC_GROUP_set_curve(g.get(), bp.get(), a.get(), b.get(), nullptr), 1);
    v.emplace_back("9-word prime", std::move(g));
    return v;
}

// Field values: 0, 1, 2, p-2, p-1 and random ones below p.
std::vector<Bn> field_values(const BIGNUM *p, std::mt19937_64 &rng, int random_count)
{
    // The order of the result is relied on by the tests: index 0 to 4 hold 0, 1, 2, p-2 and p-1,
    // and random values start at index 5. One test picks vals[1] and vals[4] by number, another
    // skips the first three.
    Mpz mp(p);
    std::vector<Bn> v;
    for (long d : {0L, 1L, 2L})
        v.push_back(word((BN_ULONG)d));
    for (long d : {2L, 1L}) {
        Mpz x;
        mpz_sub_ui(x.v, mp.v, (unsigned long)d);
        v.push_back(x.bn());
    }
    for (int i = 0; i < random_count; i++) {
        Mpz x;
        // One word more than p is drawn before the reduction, so the remainder is close to
        // uniform. For a 4-word p that is five draws, 320 bits, reduced to a value below p.
        for (int w = 0; w < p->top + 1; w++) {
            mpz_mul_2exp(x.v, x.v, 64);
            mpz_add_ui(x.v, x.v, rng());
        }
        mpz_mod(x.v, x.v, mp.v);
        v.push_back(x.bn());
    }
    return v;
}

TEST(EcFieldFixed, ProductsAndSquaresMatchGmp)
{
    // A fixed seed makes a failure repeatable. The generator runs on from group to group, so
    // adding a group or a value changes the random inputs of the groups after it.
    std::mt19937_64 rng(7);
    Ctx ctx(BN_CTX_create());
    for (const auto &[name, g] : fixed_groups()) {
        const BIGNUM *p = g->field;
        const EC_METHOD *m = g->meth;
        ASSERT_EQ(m, tsrn_ec_GFp_mont_method_table());
        // want = a*b/R mod p, R = 2^(64 * words of p)
        Mpz mp(p), rinv;
        // rinv starts at 0, becomes R by setting one bit, and is then inverted in place. The
        // inverse exists because p is an odd prime and R a power of two.
        mpz_setbit(rinv.v, 64 * (unsigned long)p->top);
        ASSERT_NE(mpz_invert(rinv.v, rinv.v, mp.v), 0);
        // This is the Montgomery product: operands xR and yR give xyR, again in the same form. The
        // value is fully reduced, so comparing with it exactly also requires the field code to
        // return a result below p when both operands are below p.
        auto want = [&](const BIGNUM *a, const BIGNUM *b) {
            Mpz x(a), y(b);
            mpz_mul(x.v, x.v, y.v);
            mpz_mul(x.v, x.v, rinv.v);
            mpz_mod(x.v, x.v, mp.v);
            return x.bn();
        };
        const std::vector<Bn> vals = field_values(p, rng, 7);
        // Inputs at or above p (below R) are served too; the result is
        // congruent to the product.
        std::vector<Bn> high;
        // The three high inputs are p (congruent to 0), p + 1 (congruent to 1) and R - 1, the
        // largest number that fits the word count, with all its bits set.
        high.push_back(Bn(BN_clone(p)));
        high.push_back(Bn(BN_clone(p)));
        BN_increase_by_word(high.back().get(), 1);
        {
            Mpz r_minus_1;
            mpz_setbit(r_minus_1.v, 64 * (unsigned long)p->top);
            mpz_sub_ui(r_minus_1.v, r_minus_1.v, 1);
            high.push_back(r_minus_1.bn());
        }
        for (Path path : {Path::Native, Path::Portable}) {
            SCOPED_TRACE(name + (path == Path::Native ? " native" : " portable"));
            // A new scope for each round keeps the two paths apart. The groups were built before
            // it, so the switch acts on what consults the capabilities during the calls below.
            TsrnCapScope scope;
            force(scope, path);
            Bn r(BN_create());
            for (const Bn &a : vals) {
                for (const Bn &b : vals) {
                    ASSERT_EQ(m->field_mul(g.get(), r.get(), a.get(), b.get(), ctx.get()), 1);
                    ASSERT_EQ(BN_compare(r.get(), want(a.get(), b.get()).get()), 0)
                        << to_hex(a.get()) << " * " << to_hex(b.get());
                }
                ASSERT_EQ(m->field_sqr(g.get(), r.get(), a.get(), ctx.get()), 1);
                ASSERT_EQ(BN_compare(r.get(), want(a.get(), a.get()).get()), 0) << to_hex(a.get());
                // in place
                Bn x(BN_clone(a.get()));
                // Output and first operand are the same object here, so code that stored result
                // words before it had finished reading the operand would give a wrong product.
                ASSERT_EQ(m->field_mul(g.get(), x.get(), x.get(), vals.back().get(), ctx.get()), 1);
                ASSERT_EQ(BN_compare(x.get(), want(a.get(), vals.back().get()).get()), 0);
            }
            for (const Bn &a : high) {
                // The other factor stays below p: 1, p-1 and a random value.
                for (const BIGNUM *b : {vals[1].get(), vals[4].get(), vals.back().get()}) {
                    ASSERT_EQ(m->field_mul(g.get(), r.get(), a.get(), b, ctx.get()), 1);
                    // With an input at or above p the result may itself be unreduced, for instance
                    // p in place of 0, so it is reduced by GMP before the comparison.
                    Mpz got(r.get());
                    mpz_mod(got.v, got.v, mp.v);
                    EXPECT_EQ(BN_compare(got.bn().get(), want(a.get(), b).get()), 0)
                        << to_hex(a.get()) << " * " << to_hex(b);
                }
            }
        }
    }
}

// A point with every coordinate at the field's full word count.
Point fixed_point(const EC_GROUP *g, const BIGNUM *x, const BIGNUM *z)
{
    // The word count is fixed only after the assignments, because assigning a value sets its own
    // length; a small value such as 1 then carries leading zero words. Y is zero because the
    // ladder step works on X and Z alone, and Z_is_one is 0 as Z is arbitrary.
    Point pt = new_point(g);
    const int w = g->field->top;
    BN_assign(pt->X, x);
    BN_assign(pt->Z, z);
    BN_set_zero(pt->Y);
    for (BIGNUM *b : {pt->X, pt->Y, pt->Z})
        bn_set_top_fixed(b, w);
    pt->Z_is_one = 0;
    return pt;
}

TEST(EcFieldFixed, LadderStepMatchesGenericStep)
{
    std::mt19937_64 rng(11);
    Ctx ctx(BN_CTX_create());
    for (const auto &[name, g] : fixed_groups()) {
        const std::vector<Bn> vals = field_values(g->field, rng, 12);
        for (Path path : {Path::Native, Path::Portable}) {
            SCOPED_TRACE(name + (path == Path::Native ? " native" : " portable"));
            TsrnCapScope scope;
            force(scope, path);
            for (size_t i = 0; i < vals.size(); i++) {
                // There are 5 + 12 = 17 values. Since 7 and 17 share no factor, each k meets every
                // value once as i runs, 0 and p-1 included. For i = 0, v(1) to v(5) are entries 3,
                // 6, 9, 12 and 15.
                auto v = [&](size_t k) { return vals[(i * 7 + k * 3) % vals.size()].get(); };
                Point r1 = fixed_point(g.get(), vals[i].get(), v(1));
                Point s1 = fixed_point(g.get(), v(2), v(3));
                Point p = fixed_point(g.get(), v(4), v(5));
                // The step overwrites its first two points, so the generic step needs its own
                // copies of the same start values. The third point is only an input and serves
                // both.
                Point r2 = fixed_point(g.get(), vals[i].get(), v(1));
                Point s2 = fixed_point(g.get(), v(2), v(3));
                ASSERT_EQ(
                    tsrn_ec_GFp_mont_ladder_step(g.get(), r1.get(), s1.get(), p.get(), ctx.get()),
                    1);
                ASSERT_EQ(
                    tsrn_ec_GFp_simple_ladder_step(g.get(), r2.get(), s2.get(), p.get(), ctx.get()),
                    1);
                // The raw coordinates must agree, not just the points they stand for, so both
                // steps have to scale X and Z in the same way.
                EXPECT_EQ(BN_compare(r1->X, r2->X), 0) << i;
                EXPECT_EQ(BN_compare(r1->Z, r2->Z), 0) << i;
                EXPECT_EQ(BN_compare(s1->X, s2->X), 0) << i;
                EXPECT_EQ(BN_compare(s1->Z, s2->Z), 0) << i;
                // The result keeps the field's full word count even if its leading words happen to
                // be zero.
                EXPECT_EQ(r1->X->top, g->field->top);
            }
        }
    }
}

// A point from raw coordinates (no curve check: the formulas need none).
Point raw_point(const EC_GROUP *g, const BIGNUM *x, const BIGNUM *y, const BIGNUM *z, bool z_one)
{
    // Z and its flag have to agree: with z_one the argument z is ignored and Z takes field_data2,
    // the field's one in the group's own representation, not the plain number 1.
    Point pt = new_point(g);
    BN_assign(pt->X, x);
    BN_assign(pt->Y, y);
    BN_assign(pt->Z, z_one ? static_cast<const BIGNUM *>(g->field_data2) : z);
    pt->Z_is_one = z_one ? 1 : 0;
    return pt;
}

std::string coords(const EC_POINT *pt)
{
    // Z = 0 alone marks infinity. X and Y mean nothing then and may differ between two correct
    // results, so they are left out of the text.
    if (BN_test_zero(pt->Z))
        return "infinity";
    return to_hex(pt->X) + "," + to_hex(pt->Y) + "," + to_hex(pt->Z) + "," +
           std::to_string(pt->Z_is_one);
}

// Sums and doubles on fixed-size words give the very coordinates of the
// simple method's formulas: general sums, the same point under another Z
// (doubling), its opposite (infinity), infinity operands, Z = 1 operands.
TEST(EcFieldFixed, PointSumsAndDoublesMatchSimpleMethod)
{
    std::mt19937_64 rng(13);
    Ctx ctx(BN_CTX_create());
    for (const auto &[name, g] : fixed_groups()) {
        const EC_GROUP *G = g.get();
        const EC_METHOD *m = G->meth;
        const std::vector<Bn> vals = field_values(G->field, rng, 12);
        for (Path path : {Path::Native, Path::Portable}) {
            SCOPED_TRACE(name + (path == Path::Native ? " native" : " portable"));
            TsrnCapScope scope;
            force(scope, path);
            // Starting at 3 leaves out 0, 1 and 2. The picker below also stays at index 3 or
            // above, so no Z and no scale factor is zero, which would turn a point into infinity
            // by accident.
            for (size_t i = 3; i < vals.size(); i++) {
                auto v = [&](size_t k) {
                    return vals[3 + (i * 5 + k * 7) % (vals.size() - 3)].get();
                };
                // The two conditions cover all four cases of Z = 1: i = 3 sets it for A only, i =
                // 5 for B only, i = 9 for both and i = 4 for neither.
                const bool a_one = i % 3 == 0, b_one = i % 4 == 1;
                Point A = raw_point(G, vals[i].get(), v(1), v(2), a_one);
                Point B = raw_point(G, v(3), v(4), v(5), b_one);
                // A under Z*l: (X*l^2, Y*l^3, Z*l); and its opposite
                Bn l2(BN_create()), l3(BN_create()), x(BN_create()), y(BN_create()), z(BN_create()),
                    ny(BN_create());
                // v(6) plays the part of l. The opposite point takes p - y as its Y; as Y and l
                // are nonzero modulo a prime, y lies in 1..p-1 and so does p - y.
                ASSERT_TRUE(m->field_sqr(G, l2.get(), v(6), ctx.get()) &&
                            m->field_mul(G, l3.get(), l2.get(), v(6), ctx.get()) &&
                            m->field_mul(G, x.get(), A->X, l2.get(), ctx.get()) &&
                            m->field_mul(G, y.get(), A->Y, l3.get(), ctx.get()) &&
                            m->field_mul(G, z.get(), A->Z, v(6), ctx.get()) &&
                            BN_mod_sub_quick(ny.get(), G->field, y.get(), G->field));
                Point A2 = raw_point(G, x.get(), y.get(), z.get(), false);
                Point negA2 = raw_point(G, x.get(), ny.get(), z.get(), false);
                Point inf = new_point(G);
                EC_POINT_set_to_infinity(G, inf.get());
                const std::vector<std::pair<const EC_POINT *, const EC_POINT *>> sums = {
                    {A.get(), B.get()},     {B.get(), A.get()},   {A.get(), A2.get()},
                    {A.get(), negA2.get()}, {A.get(), inf.get()}, {inf.get(), B.get()}};
                for (const auto &[a, b] : sums) {
                    // Each sum goes to new points, so neither method can pass thanks to
                    // coordinates left over from the other or from an earlier pair.
                    Point r1 = new_point(G), r2 = new_point(G);
                    ASSERT_EQ(tsrn_ec_GFp_mont_add(G, r1.get(), a, b, ctx.get()), 1);
                    ASSERT_EQ(tsrn_ec_GFp_simple_add(G, r2.get(), a, b, ctx.get()), 1);
                    EXPECT_EQ(coords(r1.get()), coords(r2.get())) << i;
                }
                for (const EC_POINT *a : {A.get(), B.get(), inf.get()}) {
                    Point r1 = new_point(G), r2 = new_point(G);
                    ASSERT_EQ(tsrn_ec_GFp_mont_dbl(G, r1.get(), a, ctx.get()), 1);
                    ASSERT_EQ(tsrn_ec_GFp_simple_dbl(G, r2.get(), a, ctx.get()), 1);
                    EXPECT_EQ(coords(r1.get()), coords(r2.get())) << i;
                }
            }
        }
    }
}

// Whole ladder products on the portable path (the other tests of the
// directory run the processor's own path).
TEST(EcFieldFixed, PortableLadderMatchesDoubleAndAdd)
{
    Ctx ctx(BN_CTX_create());
    TsrnCapScope scope;
    // The capabilities are cleared before the groups are built, so setup, ladder and reference
    // product all run on the portable path.
    scope.clear_all();
    for (const CurveParams *c : {&kP256, &kP384, &kP521}) {
        SCOPED_TRACE(c->name);
        Group g = make_group(*c);
        const EC_POINT *G = EC_GROUP_get0_generator(g.get());
        // The order belongs to the group, hence the clone. (n-1)*G is -G, which makes n-1 the
        // largest scalar below the order.
        Bn n1(BN_clone(EC_GROUP_get0_order(g.get())));
        BN_decrease_by_word(n1.get(), 1);
        Bn k = hex("5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
        for (const BIGNUM *s : {n1.get(), k.get()}) {
            Point r = new_point(g.get());
            ASSERT_EQ(EC_POINT_mul(g.get(), r.get(), s, nullptr, nullptr, ctx.get()), 1);
            // The two methods reach the point with different Z, so only the affine coordinates can
            // be compared.
            EXPECT_EQ(affine(g.get(), r.get()), affine(g.get(), naive_mul(g.get(), s, G).get()));
        }
    }
}

}  // namespace
