// The P-256 kernels against GMP: field and order arithmetic on edge and
// random operands, the point formulas against affine arithmetic, and the
// table selections, on every processor path forced through the capability
// vector.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "p256_ref.h"

namespace {

using namespace p256_ref;

// Operands below m: the edges (0, 1, 2, m-1, m-2, (m+1)/2, powers of two and
// words of all ones that the special reductions meet) and random values.
std::vector<Z> operands(const Z &m, std::mt19937_64 &rng)
{
    std::vector<Z> v;
    for (unsigned long s : {0ul, 1ul, 2ul})
        v.push_back(Z(s));
    for (unsigned long d : {1ul, 2ul}) {
        Z t;
        mpz_sub_ui(t.v, m.v, d);
        v.push_back(t);
    }
    // This is the inverse of 2 modulo an odd m, so doubling it wraps around to exactly 1. For m =
    // 7 it is 4, and 4 + 4 = 8 = 1 mod 7.
    Z half;
    mpz_add_ui(half.v, m.v, 1);
    mpz_tdiv_q_2exp(half.v, half.v, 1);
    v.push_back(half);
    // These set a single bit at or next to a word boundary, or at an exponent of the P-256 prime
    // 2^256 - 2^224 + 2^192 + 2^96 - 1.
    for (unsigned long e : {63ul, 64ul, 96ul, 128ul, 192ul, 224ul, 255ul})
        v.push_back(mod(pow2(e), m));
    v.push_back(mod(Z("ffffffffffffffffffffffffffffffff"), m));
    // R mod m with R = 2^256, which is how the number one looks in Montgomery form.
    v.push_back(to_mont(Z(1ul), m));
    // The random values stay last in the list: the aliasing check in FieldMatchesGmp takes its two
    // operands from the end.
    for (int i = 0; i < 12; i++)
        v.push_back(below(rng, m));
    return v;
}

// Runs each kernel test once per processor path. The capability override is a member, not a local
// of SetUp, so it is still in force while the test body runs.
class P256Kernels : public ::testing::TestWithParam<Path> {
  protected:
    void SetUp() override
    {
        // Skipping in SetUp keeps the body from running, so a path this processor cannot take is
        // reported as skipped and not as passed on another path.
        if (!force(scope_, GetParam()))
            GTEST_SKIP() << "processor lacks " << GetParam().name;
    }
    TsrnCapScope scope_;
    // GoogleTest builds a new fixture for each test, so with a fixed seed the operands do not
    // depend on the path or on which tests ran before, and a failure can be repeated.
    std::mt19937_64 rng_{0x9256};
};

TEST_P(P256Kernels, FieldMatchesGmp)
{
    const Z &p = P();
    // The kernels' product is a*b/R mod p, so the reference multiplies by R^-1. Operands go in as
    // plain words without conversion to Montgomery form, which lets the edge patterns reach the
    // carry chains unchanged.
    const Z rinv = inv(pow2(256), p);
    const std::vector<Z> v = operands(p, rng_);
    for (const Z &a : v) {
        const W4 wa = words(a);
        W4 r;
        SCOPED_TRACE(a.hex());
        // Results are compared as whole integers, so a kernel must return the fully reduced value:
        // the negative of 0 has to be 0, not p.
        ec_p256_field_neg(r.data(), wa.data());
        EXPECT_EQ(number(r.data()), sub(Z(0ul), a, p));
        ec_p256_field_double(r.data(), wa.data());
        EXPECT_EQ(number(r.data()), add(a, a, p));
        ec_p256_field_triple(r.data(), wa.data());
        EXPECT_EQ(number(r.data()), mul(a, Z(3ul), p));
        // An odd value is halved by way of the modulus. With 7 as modulus, 3 becomes (3 + 7)/2 =
        // 5, and 5 * 2 = 10 = 3 mod 7.
        ec_p256_field_halve(r.data(), wa.data());
        EXPECT_EQ(number(r.data()), mul(a, inv(Z(2ul), p), p));
        ec_p256_field_sqr(r.data(), wa.data());
        EXPECT_EQ(number(r.data()), mul(mul(a, a, p), rinv, p));
        ec_p256_field_to_mont(r.data(), wa.data());
        EXPECT_EQ(number(r.data()), to_mont(a, p));
        ec_p256_field_from_mont(r.data(), wa.data());
        EXPECT_EQ(number(r.data()), from_mont(a, p));
        for (const Z &b : v) {
            const W4 wb = words(b);
            ec_p256_field_add(r.data(), wa.data(), wb.data());
            ASSERT_EQ(number(r.data()), add(a, b, p)) << b.hex();
            ec_p256_field_sub(r.data(), wa.data(), wb.data());
            ASSERT_EQ(number(r.data()), sub(a, b, p)) << b.hex();
            ec_p256_field_mul(r.data(), wa.data(), wb.data());
            ASSERT_EQ(number(r.data()), mul(mul(a, b, p), rinv, p)) << b.hex();
        }
    }
    // Output aliasing an input.
    W4 a = words(v.back()), b = words(v[v.size() - 2]);
    // The expected product must be computed before the call, because the call overwrites a.
    const Z want = mul(mul(number(a.data()), number(b.data()), p), rinv, p);
    ec_p256_field_mul(a.data(), a.data(), b.data());
    EXPECT_EQ(number(a.data()), want);
}

TEST_P(P256Kernels, FieldInverseMatchesGmp)
{
    const Z &p = P();
    for (const Z &a : operands(p, rng_)) {
        // Zero has no inverse, so there is no reference value to compare with.
        if (mpz_sgn(a.v) == 0)
            continue;
        W4 r;
        // Montgomery form in and out: a*R -> a^-1*R
        const W4 wa = words(to_mont(a, p));
        ec_p256_field_inverse(r.data(), wa.data());
        EXPECT_EQ(from_mont(number(r.data()), p), inv(a, p)) << a.hex();
    }
}

TEST_P(P256Kernels, OrderMatchesGmp)
{
    const Z &n = N();
    const Z rinv = inv(pow2(256), n);
    // Montgomery reduction yields (a*b + m*n)/2^256 with m < 2^256. With a < 2^256 and b < n that
    // stays below 2n, so a left operand of n or more can still be brought into range by one
    // subtraction of n.
    std::vector<Z> left = operands(n, rng_);
    // The first operand may lie anywhere below 2^256 when the second is below n.
    for (const char *h : {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
                          "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551",
                          "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632552"})
        left.push_back(Z(h));
    const std::vector<Z> right = operands(n, rng_);
    for (const Z &a : left) {
        const W4 wa = words(a);
        for (const Z &b : right) {
            const W4 wb = words(b);
            W4 r;
            ec_p256_order_mul(r.data(), wa.data(), wb.data());
            ASSERT_EQ(number(r.data()), mul(mul(a, b, n), rinv, n)) << a.hex() << " " << b.hex();
        }
    }
    for (const Z &a : right) {
        const W4 wa = words(a);
        // The count asks for that many Montgomery squarings in a row, each dividing by R once. For
        // rep = 2 the result is (a^2/R)^2/R = a^4/R^3, which the loop below reproduces step by
        // step.
        for (uint64_t rep : {1u, 2u, 7u, 64u}) {
            Z want = a;
            for (uint64_t i = 0; i < rep; i++)
                want = mul(mul(want, want, n), rinv, n);
            W4 r;
            ec_p256_order_sqr(r.data(), wa.data(), rep);
            ASSERT_EQ(number(r.data()), want) << a.hex() << " rep " << rep;
        }
    }
}

// Points for the formulas: random multiples of G in Jacobian form with
// random Z.
struct Sample {
    Pt a;
    EC_P256_POINT j;
};

std::vector<Sample> samples(std::mt19937_64 &rng)
{
    std::vector<Sample> v;
    for (int i = 0; i < 6; i++) {
        const Pt a = mul(below(rng, N()), generator());
        // A zero Z would turn the sample into the point at infinity and no longer match its affine
        // half, so it is replaced by one.
        Z z = below(rng, P());
        if (mpz_sgn(z.v) == 0)
            z = Z(1ul);
        v.push_back({a, jacobian(a, z)});
    }
    // Z = 1 in Montgomery form as well
    const Pt g = generator();
    v.push_back({g, jacobian(g, Z(1ul))});
    return v;
}

// Converts a reference point to the kernels' affine layout, with coordinates in Montgomery form.
// Infinity becomes all zeros, which is unambiguous because (0, 0) does not satisfy the curve
// equation.
EC_P256_POINT_AFFINE affine_form(const Pt &a)
{
    EC_P256_POINT_AFFINE r{};
    if (a.inf)
        return r;
    const W4 X = words(to_mont(a.x, P())), Y = words(to_mont(a.y, P()));
    std::memcpy(r.X, X.data(), 32);
    std::memcpy(r.Y, Y.data(), 32);
    return r;
}

// Infinity is decided by Z alone, whatever X and Y hold. The OR is zero only if all four words
// are, so a Z left unreduced at p would not count as infinity.
bool is_z_zero(const EC_P256_POINT &p)
{
    return (p.Z[0] | p.Z[1] | p.Z[2] | p.Z[3]) == 0;
}

TEST_P(P256Kernels, PointFormulasMatchAffineArithmetic)
{
    const std::vector<Sample> s = samples(rng_);
    for (size_t i = 0; i < s.size(); i++) {
        SCOPED_TRACE(i);
        EC_P256_POINT r;
        ec_p256_jacobian_double(&r, &s[i].j);
        EXPECT_EQ(affine(r), add(s[i].a, s[i].a));
        for (size_t k = 0; k < s.size(); k++) {
            const Pt want = add(s[i].a, s[k].a);
            // When k equals i both inputs are the same point, so this loop also takes the full
            // addition through its doubling case.
            ec_p256_jacobian_add(&r, &s[i].j, &s[k].j);
            EXPECT_EQ(affine(r), want) << k;
            // The mixed addition is compared for different points only. The test looks at the
            // points and not at the indices, since two samples could hold one point under
            // different Z.
            if (!(s[i].a == s[k].a)) {
                const EC_P256_POINT_AFFINE b = affine_form(s[k].a);
                ec_p256_jacobian_add_affine(&r, &s[i].j, &b);
                EXPECT_EQ(affine(r), want) << k;
            }
        }
        // In place.
        EC_P256_POINT t = s[i].j;
        // The output is also the first input here. At i = 0 the two points are equal as well, so
        // the doubling case runs in place too.
        ec_p256_jacobian_add(&t, &t, &s[0].j);
        EXPECT_EQ(affine(t), add(s[i].a, s[0].a));
        t = s[i].j;
        ec_p256_jacobian_double(&t, &t);
        EXPECT_EQ(affine(t), add(s[i].a, s[i].a));
    }
}

TEST_P(P256Kernels, PointFormulaEdges)
{
    const std::vector<Sample> s = samples(rng_);
    const Pt &a = s[0].a;
    const EC_P256_POINT &A = s[0].j;
    EC_P256_POINT inf{}, r;
    // Garbage X and Y do not matter at Z = 0.
    inf.X[0] = 5;
    inf.Y[1] = 7;
    // The same point under another Z: the addition doubles.
    const EC_P256_POINT A2 = jacobian(a, Z(12345ul));
    // A and A2 share no obvious words: their equality shows only once the coordinates are scaled
    // by the other point's Z powers.
    ec_p256_jacobian_add(&r, &A, &A2);
    EXPECT_EQ(affine(r), add(a, a));
    ec_p256_jacobian_add(&r, &A, &A);
    EXPECT_EQ(affine(r), add(a, a));
    // Opposite points.
    const EC_P256_POINT minusA = jacobian(neg(a), Z(99ul));
    ec_p256_jacobian_add(&r, &A, &minusA);
    EXPECT_TRUE(is_z_zero(r));
    // Infinity on either side gives the other input, byte for byte; on both,
    // the first.
    ec_p256_jacobian_add(&r, &inf, &A);
    EXPECT_EQ(0, std::memcmp(&r, &A, sizeof(r)));
    ec_p256_jacobian_add(&r, &A, &inf);
    EXPECT_EQ(0, std::memcmp(&r, &A, sizeof(r)));
    EC_P256_POINT inf2{};
    // The two infinities carry different leftover words, so the byte comparison below can tell
    // which input was returned.
    inf2.X[2] = 9;
    ec_p256_jacobian_add(&r, &inf, &inf2);
    EXPECT_EQ(0, std::memcmp(&r, &inf, sizeof(r)));
    ec_p256_jacobian_double(&r, &inf);
    EXPECT_TRUE(is_z_zero(r));
    // Mixed addition: Jacobian side at infinity gives (X2, Y2, R mod p); an
    // all-zero affine side gives the Jacobian input.
    const EC_P256_POINT_AFFINE b = affine_form(s[1].a), zero{};
    ec_p256_jacobian_add_affine(&r, &inf, &b);
    EXPECT_EQ(0, std::memcmp(r.X, b.X, 32));
    EXPECT_EQ(0, std::memcmp(r.Y, b.Y, 32));
    EXPECT_EQ(number(r.Z), to_mont(Z(1ul), P()));
    ec_p256_jacobian_add_affine(&r, &A, &zero);
    EXPECT_EQ(0, std::memcmp(&r, &A, sizeof(r)));
    const EC_P256_POINT_AFFINE minus = affine_form(neg(a));
    ec_p256_jacobian_add_affine(&r, &A, &minus);
    EXPECT_TRUE(is_z_zero(r));
}

TEST_P(P256Kernels, SelectionsReturnTheIndexedSlot)
{
    alignas(64) EC_P256_POINT table[16];
    alignas(64) EC_P256_POINT_AFFINE row[64];
    // Slots are filled with random words and need not be curve points, because a selection only
    // copies them.
    auto *tb = reinterpret_cast<uint64_t *>(table);
    for (size_t i = 0; i < sizeof(table) / 8; i++)
        tb[i] = rng_();
    auto *rb = reinterpret_cast<uint64_t *>(row);
    for (size_t i = 0; i < sizeof(row) / 8; i++)
        rb[i] = rng_();
    // The stores put a point where the selection finds it.
    EC_P256_POINT p;
    std::memset(&p, 0xa5, sizeof(p));
    // The position here counts from 1, so 16 names table[15].
    ec_p256_table_put_w5(table, &p, 16);
    EC_P256_POINT_AFFINE q;
    std::memset(&q, 0x5a, sizeof(q));
    // The position here counts from 0, unlike the w5 store above: 63 names row[63], which the
    // selection below reaches with index 64.
    ec_p256_table_put_w7(row, &q, 63);
    for (int index = 0; index <= 16; index++) {
        EC_P256_POINT out, want{};
        // The filler makes stale bytes visible. Index 0 must actively write an all-zero point, and
        // index i must give slot i - 1.
        std::memset(&out, 0xcc, sizeof(out));
        if (index > 0)
            want = table[index - 1];
        ec_p256_table_select_w5(&out, table, index);
        EXPECT_EQ(0, std::memcmp(&out, &want, sizeof(out))) << index;
    }
    for (int index = 0; index <= 64; index++) {
        EC_P256_POINT_AFFINE out, want{};
        std::memset(&out, 0xcc, sizeof(out));
        if (index > 0)
            want = row[index - 1];
        ec_p256_table_select_w7(&out, row, index);
        EXPECT_EQ(0, std::memcmp(&out, &want, sizeof(out))) << index;
    }
    // The loops above compare with the array itself and would not notice a store to the wrong
    // slot. These checks tie the stored point to the index that selects it.
    EC_P256_POINT last;
    ec_p256_table_select_w5(&last, table, 16);
    EXPECT_EQ(0, std::memcmp(&last, &p, sizeof(p)));
    EC_P256_POINT_AFFINE last7;
    ec_p256_table_select_w7(&last7, row, 64);
    EXPECT_EQ(0, std::memcmp(&last7, &q, sizeof(q)));
}

INSTANTIATE_TEST_SUITE_P(Paths, P256Kernels, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<Path> &i) {
                             std::string n = i.param.name;
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so the plus signs are replaced. Names must remain
                             // distinct afterwards.
                             for (char &c : n)
                                 if (c == '+')
                                     c = '_';
                             return n;
                         });

// The built-in generator table is what the rule gives: row j, slot i is
// (i+1)*2^(7j)*G. Its generation program is checked by its own test; this
// one samples the table against GMP directly.
TEST(P256Table, SampledSlotsMatchTheRule)
{
    for (int j : {0, 1, 17, 36}) {
        for (int i : {0, 1, 31, 63}) {
            // For j = 1, i = 1 this is 2 * 2^7 = 256. For j = 36, i = 63 it is 2^6 * 2^252 =
            // 2^258, beyond the order, and reducing it modulo N leaves the point unchanged because
            // G has order N.
            const Z k = mul(Z((unsigned long)i + 1), pow2(7ul * (unsigned long)j), N());
            const Pt want = mul(k, generator());
            const EC_P256_POINT_AFFINE &got = ec_p256_precomputed[j][i];
            EXPECT_EQ(from_mont(number(got.X), P()), want.x) << j << "," << i;
            EXPECT_EQ(from_mont(number(got.Y), P()), want.y) << j << "," << i;
        }
    }
    // A row of 64 slots of 64 bytes is 4096 bytes, so page alignment of the table puts each row on
    // a page of its own.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ec_p256_precomputed) % 4096, 0u);
}

}  // namespace
