// Constant-time check of the P-384 and P-521 method: the scalars' words
// (and, for the affine conversion, the coordinates) are marked undefined for
// the memory checker, which reports any branch or memory index derived from
// them. Results, marked defined again, are compared with the generic
// method's. Every processor path.
#include <gtest/gtest.h>
#include <valgrind/memcheck.h>

#include <random>

#include "../../ec_test_util.h"
#include "cap_override.h"
#include "crypto/ec_nist_fixed.h"

namespace {

using namespace ec_test;

void secret(const BIGNUM *b)
{
    VALGRIND_MAKE_MEM_UNDEFINED(b->words, sizeof(BN_ULONG) * (size_t)b->top);
}

void reveal(const BIGNUM *b)
{
    VALGRIND_MAKE_MEM_DEFINED(b, sizeof(*b));
    VALGRIND_MAKE_MEM_DEFINED(b->words, sizeof(BN_ULONG) * (size_t)b->allocated);
}

void reveal(EC_POINT *p)
{
    for (BIGNUM *b : {p->X, p->Y, p->Z})
        reveal(b);
    VALGRIND_MAKE_MEM_DEFINED(&p->Z_is_one, sizeof(p->Z_is_one));
}

enum class Path { Native, NoAvx2, Portable };

// Forces a path under the checker, which hides ADX from the processor
// description: the MULX variant's carry intrinsics compile to plain ADC, so
// with BMI2 present the ADX bit is set for it.
void force(TsrnCapScope &scope, Path path)
{
    if (path != Path::Portable && tsrn_cap_bmi2() && !tsrn_cap_adx()) {
        auto v = scope.saved();
        v[2] |= 1u << 19;
        scope.set(v);
    }
    if (path == Path::NoAvx2)
        scope.clear(2, 5);
    if (path == Path::Portable)
        scope.clear_all();
}

struct Fixture {
    const CurveParams *params;
    const EC_METHOD *(*method)();
};

const Fixture kFixtures[] = {{&kP384, ec_p384_method}, {&kP521, ec_p521_method}};

// Secret scalars of the order's word count: random ones and a few with runs
// of zero and one bits (zero digits, the largest digits and every sign).
std::vector<Bn> secret_scalars(const EC_GROUP *g)
{
    const BIGNUM *n = EC_GROUP_get0_order(g);
    const size_t digits = (size_t)n->top * 16;
    std::vector<Bn> v;
    std::string top = to_hex(n).substr(0, 2);
    v.push_back(hex("1" + std::string(digits - 2, '0') + "3"));
    v.push_back(hex(std::string(digits / 2, 'f') + std::string(digits / 2, '0')));
    v.push_back(hex("c" + std::string(digits / 2, '0') + std::string(digits / 2 - 1, 'f')));
    std::mt19937_64 rng(0xc7);
    for (int i = 0; i < 2; i++) {
        std::string h = "1";
        while (h.size() < digits)
            h += "0123456789abcdef"[rng() % 16];
        Bn k = hex(h);
        Ctx ctx(BN_CTX_create());
        BN_nnmod(k.get(), k.get(), n, ctx.get());
        v.push_back(std::move(k));
    }
    for (const Bn &k : v)
        EXPECT_EQ(k->top, n->top);
    return v;
}

std::string product(const EC_GROUP *g, const BIGNUM *gk, const EC_POINT *p, const BIGNUM *pk,
                    bool mark)
{
    Point r = new_point(g);
    Ctx ctx(BN_CTX_create());
    auto *mul = g->meth->mul != nullptr ? g->meth->mul : tsrn_ec_wNAF_mul;
    const EC_POINT *pts[1] = {p};
    const BIGNUM *ks[1] = {pk};
    if (mark) {
        if (gk != nullptr)
            secret(gk);
        if (pk != nullptr)
            secret(pk);
    }
    const int ok = mul(g, r.get(), gk, p != nullptr ? 1 : 0, pts, ks, ctx.get());
    for (const BIGNUM *k : {gk, pk})
        if (k != nullptr)
            reveal(k);
    reveal(r.get());
    return ok == 1 ? affine(g, r.get()) : "failed";
}

TEST(NistFixedConstantTime, ScalarDoesNotSteerTheProducts)
{
    for (const Fixture &fx : kFixtures) {
        SCOPED_TRACE(fx.params->name);
        Group g = make_group(*fx.params, true, fx.method());
        Group ref = make_group(*fx.params);
        Bn seven = word(7);
        Point q = new_point(g.get()), qr = new_point(ref.get());
        ASSERT_EQ(EC_POINT_mul(g.get(), q.get(), seven.get(), nullptr, nullptr, nullptr), 1);
        ASSERT_EQ(EC_POINT_mul(ref.get(), qr.get(), seven.get(), nullptr, nullptr, nullptr), 1);
        for (Path path : {Path::Native, Path::NoAvx2, Path::Portable}) {
            TsrnCapScope scope;
            force(scope, path);
            SCOPED_TRACE((int)path);
            for (const Bn &k : secret_scalars(g.get())) {
                EXPECT_EQ(product(g.get(), k.get(), nullptr, nullptr, true),
                          product(ref.get(), k.get(), nullptr, nullptr, false));
                EXPECT_EQ(product(g.get(), nullptr, q.get(), k.get(), true),
                          product(ref.get(), nullptr, qr.get(), k.get(), false));
                EXPECT_EQ(product(g.get(), k.get(), q.get(), k.get(), true),
                          product(ref.get(), k.get(), qr.get(), k.get(), false));
            }
        }
    }
}

// The affine conversion of a point with secret coordinates (a shared
// secret's x; Z public here: whether a point is at infinity is checked
// first).
TEST(NistFixedConstantTime, AffineConversionDoesNotBranchOnCoordinates)
{
    for (const Fixture &fx : kFixtures) {
        SCOPED_TRACE(fx.params->name);
        Group g = make_group(*fx.params, true, fx.method());
        for (Path path : {Path::Native, Path::Portable}) {
            TsrnCapScope scope;
            force(scope, path);
            for (const Bn &k : secret_scalars(g.get())) {
                Point r = new_point(g.get());
                ASSERT_EQ(EC_POINT_mul(g.get(), r.get(), k.get(), nullptr, nullptr, nullptr), 1);
                const std::string want = affine(g.get(), r.get());
                Bn x(BN_create()), y(BN_create());
                secret(r->X);
                secret(r->Y);
                const int ok = g->meth->point_get_affine_coordinates(g.get(), r.get(), x.get(),
                                                                     y.get(), nullptr);
                reveal(r.get());
                reveal(x.get());
                reveal(y.get());
                ASSERT_EQ(ok, 1);
                EXPECT_EQ(to_hex(x.get()) + "," + to_hex(y.get()), want);
            }
        }
    }
}

// The harness sees what it must: a table read at a secret index, and the
// full addition's same-point branch (suppressed in the run above by name),
// reached by a sum of two equal terms with secret scalars.
TEST(HarnessControl, SecretIndexAndSamePointBranchAreFlagged)
{
    const EC_P384_POINT_AFFINE *row = ec_p384_precomputed[0];
    unsigned digit = 5;
    VALGRIND_MAKE_MEM_UNDEFINED(&digit, sizeof(digit));
    unsigned before = VALGRIND_COUNT_ERRORS;
    EC_P384_POINT_AFFINE out = row[digit & 31];
    VALGRIND_MAKE_MEM_DEFINED(&out, sizeof(out));
    EXPECT_GT(VALGRIND_COUNT_ERRORS, before);

    Group g = make_group(kP384, true, ec_p384_method());
    Bn one = word(1), three = word(3);
    Point P = new_point(g.get()), r = new_point(g.get());
    ASSERT_EQ(EC_POINT_mul(g.get(), P.get(), three.get(), nullptr, nullptr, nullptr), 1);
    const EC_POINT *pts[2] = {P.get(), P.get()};
    const BIGNUM *ks[2] = {one.get(), one.get()};
    secret(one.get());
    before = VALGRIND_COUNT_ERRORS;
    const int ok = g->meth->mul(g.get(), r.get(), nullptr, 2, pts, ks, nullptr);
    EXPECT_GT(VALGRIND_COUNT_ERRORS, before);
    reveal(one.get());
    reveal(r.get());
    EXPECT_EQ(ok, 1);
}

}  // namespace
