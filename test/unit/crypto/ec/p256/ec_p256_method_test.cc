// The P-256 method on groups built from the P-256 parameters: products with
// the generator table, the variable-base windows and their sums against GMP
// affine arithmetic and against the generic method; precomputation for
// another generator; affine conversion, inversion modulo the order, the
// group set-up from the parameter block, and Nettle as a peer.
#include <gtest/gtest.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../ec_test_util.h"
#include "err_queue.h"
#include "p256_ref.h"

namespace {

using namespace ec_test;
using p256_ref::Pt;
using p256_ref::Z;

// Goes through hexadecimal text, the form both libraries read. The sign is handled apart from the
// magnitude, so -1 reaches the BIGNUM as the string "-1".
Bn bn_of(const Z &z)
{
    if (mpz_sgn(z.v) < 0) {
        Z a;
        mpz_neg(a.v, z.v);
        return hex("-" + a.hex());
    }
    return hex(z.hex());
}

Pt pt_of(const EC_GROUP *g, const EC_POINT *p)
{
    // Infinity has no affine coordinates, so it is settled before they are asked for. The zeros
    // stored in x and y then carry no meaning.
    if (EC_POINT_is_at_infinity(g, p))
        return {Z(), Z(), true};
    Bn x(BN_create()), y(BN_create());
    EXPECT_TRUE(EC_POINT_get_affine_coordinates(g, p, x.get(), y.get(), nullptr));
    return {Z(to_hex(x.get()).c_str()), Z(to_hex(y.get()).c_str())};
}

// The inverse of pt_of. The result belongs to the group passed in, so a test that uses two groups
// has to build the point once for each.
Point point_of(const EC_GROUP *g, const Pt &a)
{
    Point p = new_point(g);
    if (a.inf) {
        EC_POINT_set_to_infinity(g, p.get());
        return p;
    }
    Bn x = bn_of(a.x), y = bn_of(a.y);
    EXPECT_TRUE(EC_POINT_set_affine_coordinates(g, p.get(), x.get(), y.get(), nullptr));
    return p;
}

// Comparing these strings instead of the points makes a failed expectation print the coordinates.
// It also makes two infinities equal whatever their x and y hold.
std::string show(const Pt &a)
{
    return a.inf ? "inf" : a.x.hex() + "," + a.y.hex();
}

// The scalars of interest: the edges of the intake (zero, the order, one
// past it, negative, wider than 256 bits, between n and 2^256) and random
// ones.
std::vector<Z> scalars(std::mt19937_64 &rng)
{
    const Z &n = p256_ref::N();
    std::vector<Z> v = {Z(0ul), Z(1ul), Z(2ul), p256_ref::pow2(255), p256_ref::pow2(7)};
    Z t;
    // t is reused for several entries. That works because Z's copy constructor makes a separate
    // GMP number, so later changes to t do not reach the values already pushed.
    mpz_sub_ui(t.v, n.v, 1);
    v.push_back(t);
    v.push_back(n);
    mpz_add_ui(t.v, n.v, 1);
    v.push_back(t);
    v.push_back(Z("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"));
    v.push_back(Z("1ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff1234"));
    // Z's integer constructor takes an unsigned long, so Z(-1) would become a huge positive
    // number. The negative value is therefore set through GMP.
    mpz_set_si(t.v, -1);
    v.push_back(t);
    Z neg = p256_ref::below(rng, n);
    mpz_neg(neg.v, neg.v);
    v.push_back(neg);
    // These bring the list to 16 entries, and the pairing by index in the products test depends on
    // their order.
    for (int i = 0; i < 4; i++)
        v.push_back(p256_ref::below(rng, n));
    return v;
}

// Runs each test once per processor path. The groups are members and so are built before SetUp
// forces the path; it is the work done in the test bodies that runs under it.
class P256Method : public ::testing::TestWithParam<p256_ref::Path> {
  protected:
    void SetUp() override
    {
        // A path the machine cannot run is reported as skipped, not failed, and the test body is
        // then not entered.
        if (!p256_ref::force(scope_, GetParam()))
            GTEST_SKIP() << "processor lacks " << GetParam().name;
        ASSERT_NE(g_, nullptr);
        ASSERT_NE(generic_, nullptr);
    }
    TsrnCapScope scope_;
    Group g_ = make_group(kP256, true, ec_p256_method());
    Group generic_ = make_group(kP256);
    Ctx ctx_{BN_CTX_create()};
    // The fixed seed makes failures repeatable. Each test gets a new fixture, so all four paths of
    // a test draw the same scalars and points.
    std::mt19937_64 rng_{0x256};
};

// Checks the three shapes of EC_POINT_mul: generator term alone, point term alone, and both. The
// first two are compared with the GMP reference and the generic method, the sum with the
// reference.
TEST_P(P256Method, ProductsMatchReferenceAndGenericMethod)
{
    const Pt G = p256_ref::generator();
    const Pt Q = p256_ref::mul(p256_ref::below(rng_, p256_ref::N()), G);
    // The same affine point is built in both groups, because each EC_POINT is tied to the method
    // of the group that made it.
    Point q = point_of(g_.get(), Q), q_generic = point_of(generic_.get(), Q);
    const std::vector<Z> ks = scalars(rng_);
    for (size_t i = 0; i < ks.size(); i++) {
        const Z &k = ks[i];
        // Pairs different edge cases in the two-term product. With 16 scalars, index 0 (zero)
        // meets index 5 (n - 1), giving -Q, and index 1 (one) meets index 6 (n), giving G. The
        // modulo wraps index 11 round to zero.
        const Z &k2 = ks[(i + 5) % ks.size()];
        SCOPED_TRACE(k.hex() + " / " + k2.hex());
        Bn bk = bn_of(k), bk2 = bn_of(k2);
        Point r = new_point(g_.get()), rg = new_point(generic_.get());
        // generator only
        ASSERT_TRUE(EC_POINT_mul(g_.get(), r.get(), bk.get(), nullptr, nullptr, ctx_.get()));
        // The reference reduces k modulo n first, so this also demands that negative and over-wide
        // scalars act as their residues: n gives infinity, n + 1 gives G and -1 gives -G.
        EXPECT_EQ(show(pt_of(g_.get(), r.get())), show(p256_ref::mul(k, G)));
        ASSERT_TRUE(EC_POINT_mul(generic_.get(), rg.get(), bk.get(), nullptr, nullptr, nullptr));
        EXPECT_EQ(show(pt_of(g_.get(), r.get())), show(pt_of(generic_.get(), rg.get())));
        // point only
        ASSERT_TRUE(EC_POINT_mul(g_.get(), r.get(), nullptr, q.get(), bk.get(), ctx_.get()));
        EXPECT_EQ(show(pt_of(g_.get(), r.get())), show(p256_ref::mul(k, Q)));
        ASSERT_TRUE(
            EC_POINT_mul(generic_.get(), rg.get(), nullptr, q_generic.get(), bk.get(), nullptr));
        EXPECT_EQ(show(pt_of(g_.get(), r.get())), show(pt_of(generic_.get(), rg.get())));
        // both
        ASSERT_TRUE(EC_POINT_mul(g_.get(), r.get(), bk.get(), q.get(), bk2.get(), ctx_.get()));
        EXPECT_EQ(show(pt_of(g_.get(), r.get())),
                  show(p256_ref::add(p256_ref::mul(k, G), p256_ref::mul(k2, Q))));
    }
}

// Calls the multi-point routine directly on growing prefixes of one list, with and without a
// generator term, and adds up the expected value one product at a time.
TEST_P(P256Method, SumsOfSeveralPoints)
{
    const Pt G = p256_ref::generator();
    std::vector<Pt> P;
    std::vector<Point> pts;
    std::vector<Bn> ks;
    std::vector<Z> kz;
    for (int i = 0; i < 4; i++) {
        P.push_back(p256_ref::mul(p256_ref::below(rng_, p256_ref::N()), G));
        pts.push_back(point_of(g_.get(), P.back()));
        kz.push_back(p256_ref::below(rng_, p256_ref::N()));
        ks.push_back(bn_of(kz.back()));
    }
    // The same point twice and a point with its opposite scalar.
    P.push_back(P[0]);
    pts.push_back(point_of(g_.get(), P[0]));
    kz.push_back(kz[0]);
    ks.push_back(bn_of(kz[0]));
    P.push_back(P[1]);
    pts.push_back(point_of(g_.get(), P[1]));
    Z minus;
    // Entry 5 is the point of entry 1 with the negated scalar, so once both are in the sum they
    // cancel. With six terms the result is 2*k0*P0 + k2*P2 + k3*P3.
    mpz_neg(minus.v, kz[1].v);
    kz.push_back(minus);
    ks.push_back(bn_of(minus));
    // The routine takes arrays of plain pointers. They own nothing, so pts and ks must stay alive
    // until the last call.
    std::vector<const EC_POINT *> pp;
    std::vector<const BIGNUM *> kk;
    for (size_t i = 0; i < pts.size(); i++) {
        pp.push_back(pts[i].get());
        kk.push_back(ks[i].get());
    }
    const Z kg = p256_ref::below(rng_, p256_ref::N());
    Bn bkg = bn_of(kg);
    // Prefixes bring the special cases in one at a time: up to 4 the points are independent, 5
    // adds the repeated point and 6 the cancelling one.
    for (size_t num = 1; num <= pp.size(); num++) {
        Pt want{Z(), Z(), true};
        for (size_t i = 0; i < num; i++)
            want = p256_ref::add(want, p256_ref::mul(kz[i], P[i]));
        Point r = new_point(g_.get());
        // A null generator scalar leaves the generator term out. The same terms are then run again
        // with kg, so a fault in joining the two parts shows up separately.
        ASSERT_TRUE(
            ec_p256_points_mul(g_.get(), r.get(), nullptr, num, pp.data(), kk.data(), ctx_.get()));
        EXPECT_EQ(show(pt_of(g_.get(), r.get())), show(want)) << num;
        want = p256_ref::add(want, p256_ref::mul(kg, G));
        ASSERT_TRUE(ec_p256_points_mul(g_.get(), r.get(), bkg.get(), num, pp.data(), kk.data(),
                                       ctx_.get()));
        EXPECT_EQ(show(pt_of(g_.get(), r.get())), show(want)) << num;
    }
}

// 65 octets of an uncompressed point: 04, x and y as 32 big-endian octets.
std::vector<unsigned char> uncompressed(const Z &x, const Z &y)
{
    // The zero fill is needed: mpz_export writes just the significant octets, and the rest of each
    // field must already read as leading zeros.
    std::vector<unsigned char> out(65, 0);
    out[0] = 4;
    size_t n = 0;
    mpz_export(out.data() + 1, &n, 1, 1, 1, 0, x.v);
    // The export left n octets at the front of the field, and rotating by n moves them to its end.
    // For x = 0x0102, n is 2: the octets go from out[1..2] to out[31..32] behind 30 zeros. For x =
    // 0, n is 0 and nothing moves.
    std::rotate(out.begin() + 1, out.begin() + 1 + n, out.begin() + 33);
    // Both numbers must be below 2^256, or the export would write past its 32 octets; for y that
    // means past the end of the vector.
    mpz_export(out.data() + 33, &n, 1, 1, 1, 0, y.v);
    std::rotate(out.begin() + 33, out.begin() + 33 + n, out.end());
    return out;
}

// Uncompressed points read by the method's own decoder: what the generic
// method reads (coordinates, Z, and the refusal with its reason, leaving the
// point as it was) for points on the curve, coordinates at and above p, and
// points off the curve; the decoded points then multiply as the reference
// says.
TEST_P(P256Method, UncompressedPointsDecodeAsTheGenericMethodDecodes)
{
    const Z &p = p256_ref::P();
    const Pt G = p256_ref::generator();
    // The generator and its negative, which share x and differ in y (y against p - y), so the
    // decoder has to keep the y it is given.
    std::vector<std::pair<Z, Z>> cases = {{G.x, G.y}, {G.x, p256_ref::sub(Z(0ul), G.y, p)}};
    for (int i = 0; i < 6; i++) {
        const Pt Q = p256_ref::mul(p256_ref::below(rng_, p256_ref::N()), G);
        cases.push_back({Q.x, Q.y});
        // A given x allows just y and p - y, and y + 1 is neither unless y is (p - 1)/2.
        cases.push_back({Q.x, p256_ref::add(Q.y, Z(1ul), p)});  // off the curve
    }
    Z x_plus_p, y_plus_p, p_minus_1, all_ones("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
    mpz_add(x_plus_p.v, G.x.v, p.v);
    mpz_add(y_plus_p.v, G.y.v, p.v);
    mpz_sub_ui(p_minus_1.v, p.v, 1);
    // The sum is congruent to a valid coordinate but is not reduced. It can be tried only if it
    // fits the 32 octets of its field.
    if (mpz_sizeinbase(x_plus_p.v, 2) <= 256)
        cases.push_back({x_plus_p, G.y});
    if (mpz_sizeinbase(y_plus_p.v, 2) <= 256)
        cases.push_back({G.x, y_plus_p});
    // Zero and p - 1 are the ends of the valid range; p and the all-ones value lie outside it.
    // Each is tried as x, as y and as both.
    for (const Z &edge : {Z(0ul), p_minus_1, p, all_ones}) {
        cases.push_back({edge, G.y});
        cases.push_back({G.x, edge});
        cases.push_back({edge, edge});
    }
    int refused = 0;
    for (const auto &[x, y] : cases) {
        SCOPED_TRACE(x.hex() + "," + y.hex());
        const std::vector<unsigned char> enc = uncompressed(x, y);
        Point ours = new_point(g_.get()), theirs = new_point(generic_.get());
        // A refusal leaves the point as it was.
        ASSERT_TRUE(EC_POINT_copy(ours.get(), EC_GROUP_get0_generator(g_.get())));
        // The queue is emptied before each decode, so the error peeked afterwards belongs to that
        // call. When both calls succeed, both errors are 0 and the comparisons below still hold.
        ERR_clear_error();
        const int r = EC_POINT_oct2point(g_.get(), ours.get(), enc.data(), enc.size(), ctx_.get());
        const unsigned long err = ERR_peek_last_error();
        ERR_clear_error();
        const int rg =
            EC_POINT_oct2point(generic_.get(), theirs.get(), enc.data(), enc.size(), nullptr);
        const unsigned long err_generic = ERR_peek_last_error();
        ERR_clear_error();
        ASSERT_EQ(r, rg);
        EXPECT_EQ(ERR_GET_LIB(err), ERR_GET_LIB(err_generic));
        EXPECT_EQ(ERR_GET_REASON(err), ERR_GET_REASON(err_generic));
        if (r != 1) {
            refused++;
            // The point was preset to the generator, so finding G here shows that the refused
            // input did not overwrite it.
            EXPECT_EQ(show(pt_of(g_.get(), ours.get())), show(G));
            continue;
        }
        EXPECT_EQ(ours->Z_is_one, 1);
        EXPECT_EQ(show(pt_of(g_.get(), ours.get())), show(pt_of(generic_.get(), theirs.get())));
        // Compares against the encoded numbers themselves, so accepting an unreduced coordinate
        // and then reducing it would fail here.
        EXPECT_EQ(show(pt_of(g_.get(), ours.get())), show(Pt{x, y}));
        const Z k = p256_ref::below(rng_, p256_ref::N());
        Bn bk = bn_of(k);
        Point prod = new_point(g_.get());
        ASSERT_TRUE(EC_POINT_mul(g_.get(), prod.get(), nullptr, ours.get(), bk.get(), ctx_.get()));
        EXPECT_EQ(show(pt_of(g_.get(), prod.get())), show(p256_ref::mul(k, Pt{x, y})));
    }
    // Makes sure the refusal branch was really exercised; the six y + 1 cases alone should reach
    // it.
    EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, P256Method, ::testing::ValuesIn(p256_ref::kPaths),
                         [](const ::testing::TestParamInfo<p256_ref::Path> &i) {
                             std::string n = i.param.name;
                             // GoogleTest allows just letters, digits and underscores in parameter
                             // names, so "mulx+avx2" is registered as "mulx_avx2".
                             for (char &c : n)
                                 if (c == '+')
                                     c = '_';
                             return n;
                         });

// For tests that do not vary the processor path: no capability is cleared, so they run with what
// the machine offers.
class P256MethodGroup : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NE(g_, nullptr); }
    Group g_ = make_group(kP256, true, ec_p256_method());
    Ctx ctx_{BN_CTX_create()};
    std::mt19937_64 rng_{0x2560};
};

TEST_F(P256MethodGroup, NothingToMultiplyGivesInfinity)
{
    // The result starts as the generator, so the test passes only if the call really writes
    // infinity. With a count of zero both arrays may be null.
    Point r = point_of(g_.get(), p256_ref::generator());
    ASSERT_TRUE(ec_p256_points_mul(g_.get(), r.get(), nullptr, 0, nullptr, nullptr, ctx_.get()));
    EXPECT_TRUE(EC_POINT_is_at_infinity(g_.get(), r.get()));
}

TEST_F(P256MethodGroup, ZIsOneExactlyWhenZIsTheMontgomeryOne)
{
    Bn one = word(1), k = bn_of(p256_ref::below(rng_, p256_ref::N()));
    Point r = new_point(g_.get());
    ASSERT_TRUE(EC_POINT_mul(g_.get(), r.get(), one.get(), nullptr, nullptr, ctx_.get()));
    // The flag must follow the value of Z: 1*G comes out already affine, while a random multiple
    // is left in Jacobian form, where Z equal to one is practically impossible.
    EXPECT_EQ(r->Z_is_one, 1);
    EXPECT_EQ(show(pt_of(g_.get(), r.get())), show(p256_ref::generator()));
    ASSERT_TRUE(EC_POINT_mul(g_.get(), r.get(), k.get(), nullptr, nullptr, ctx_.get()));
    EXPECT_EQ(r->Z_is_one, 0);
}

TEST_F(P256MethodGroup, NettleAgrees)
{
    const ecc_curve *ec = nettle_get_secp_256r1();
    const Pt Q = p256_ref::mul(p256_ref::below(rng_, p256_ref::N()), p256_ref::generator());
    Point q = point_of(g_.get(), Q);
    ecc_point np, nr;
    ecc_scalar ns;
    ecc_point_init(&np, ec);
    ecc_point_init(&nr, ec);
    ecc_scalar_init(&ns, ec);
    // Nettle returns 1 only for a point on the curve, so this also checks the reference's Q
    // independently.
    ASSERT_EQ(ecc_point_set(&np, Q.x.v, Q.y.v), 1);
    Z x, y;
    for (int i = 0; i < 4; i++) {
        const Z k = p256_ref::below(rng_, p256_ref::N());
        // Nettle accepts scalars from 1 to n - 1, so a zero draw would make the assertion below
        // fail for no good reason.
        if (mpz_sgn(k.v) == 0)
            continue;
        ASSERT_EQ(ecc_scalar_set(&ns, k.v), 1);
        Bn bk = bn_of(k);
        Point r = new_point(g_.get());
        ecc_point_mul_g(&nr, &ns);
        ecc_point_get(&nr, x.v, y.v);
        ASSERT_TRUE(EC_POINT_mul(g_.get(), r.get(), bk.get(), nullptr, nullptr, ctx_.get()));
        EXPECT_EQ(show(pt_of(g_.get(), r.get())), show(Pt{x, y}));
        // nr is overwritten by the second product, which is why the first was read out into x and
        // y and compared before this.
        ecc_point_mul(&nr, &ns, &np);
        ecc_point_get(&nr, x.v, y.v);
        ASSERT_TRUE(EC_POINT_mul(g_.get(), r.get(), nullptr, q.get(), bk.get(), ctx_.get()));
        EXPECT_EQ(show(pt_of(g_.get(), r.get())), show(Pt{x, y}));
    }
    ecc_scalar_clear(&ns);
    ecc_point_clear(&nr);
    ecc_point_clear(&np);
}

TEST_F(P256MethodGroup, PrecomputationForAnotherGenerator)
{
    const Pt G7 = p256_ref::mul(Z(7ul), p256_ref::generator());
    const Pt G11 = p256_ref::mul(Z(11ul), p256_ref::generator());
    Bn n = hex(kP256.order), h = word(1);
    Point g7 = point_of(g_.get(), G7), g11 = point_of(g_.get(), G11);

    // The standard generator needs no record.
    ASSERT_EQ(ec_p256_mult_precompute(g_.get(), ctx_.get()), 1);
    // Success with no record attached: the group answers for its standard generator without
    // storing anything, and still reports that precomputation is available.
    EXPECT_EQ(g_->pre_comp, nullptr);
    EXPECT_EQ(ec_p256_have_precompute(g_.get()), 1);

    ASSERT_TRUE(EC_GROUP_set_generator(g_.get(), g7.get(), n.get(), h.get()));
    // The built-in table belongs to the standard generator, so changing the generator must
    // withdraw the claim until a new table is computed.
    EXPECT_EQ(ec_p256_have_precompute(g_.get()), 0);
    ASSERT_EQ(ec_p256_mult_precompute(g_.get(), nullptr), 1);
    EXPECT_EQ(ec_p256_have_precompute(g_.get()), 1);
    EXPECT_EQ(g_->pre_comp_type, EC_PRECOMP_P256);

    // 2*G7 from the table is row 0's affine point with Z = 1; without the
    // table the windows would leave a Jacobian Z.
    Bn two = word(2);
    Point r2 = new_point(g_.get());
    ASSERT_TRUE(EC_POINT_mul(g_.get(), r2.get(), two.get(), nullptr, nullptr, ctx_.get()));
    EXPECT_EQ(r2->Z_is_one, 1);
    EXPECT_EQ(show(pt_of(g_.get(), r2.get())), show(p256_ref::mul(Z(2ul), G7)));

    // A copy shares the record; products on both use it.
    Group copy(EC_GROUP_dup(g_.get()));
    ASSERT_NE(copy, nullptr);
    // The pointers themselves are compared, which shows that the duplicate refers to the same
    // record and did not build an equal one.
    EXPECT_EQ(copy->pre_comp, g_->pre_comp);
    for (int i = 0; i < 3; i++) {
        const Z k = p256_ref::below(rng_, p256_ref::N());
        Bn bk = bn_of(k);
        for (EC_GROUP *grp : {g_.get(), copy.get()}) {
            Point r = new_point(grp);
            ASSERT_TRUE(EC_POINT_mul(grp, r.get(), bk.get(), nullptr, nullptr, ctx_.get()));
            EXPECT_EQ(show(pt_of(grp, r.get())), show(p256_ref::mul(k, G7)));
        }
    }
    copy.reset();

    // A replaced generator leaves a stale table, which products ignore.
    ASSERT_TRUE(EC_GROUP_set_generator(g_.get(), g11.get(), n.get(), h.get()));
    const Z k = p256_ref::below(rng_, p256_ref::N());
    Bn bk = bn_of(k);
    Point r = new_point(g_.get());
    ASSERT_TRUE(EC_POINT_mul(g_.get(), r.get(), bk.get(), nullptr, nullptr, ctx_.get()));
    EXPECT_EQ(show(pt_of(g_.get(), r.get())), show(p256_ref::mul(k, G11)));
    ASSERT_TRUE(EC_POINT_mul(g_.get(), r2.get(), two.get(), nullptr, nullptr, ctx_.get()));
    // The stale table would have given 2*G7 with Z equal to one. A Z other than one shows that the
    // product came through the windows instead.
    EXPECT_EQ(r2->Z_is_one, 0);
    EXPECT_EQ(show(pt_of(g_.get(), r2.get())), show(p256_ref::mul(Z(2ul), G11)));
    // Generator term and point term, with the generator appended to the
    // variable-base part.
    ASSERT_TRUE(EC_POINT_mul(g_.get(), r.get(), bk.get(), g7.get(), bk.get(), ctx_.get()));
    EXPECT_EQ(show(pt_of(g_.get(), r.get())),
              show(p256_ref::add(p256_ref::mul(k, G11), p256_ref::mul(k, G7))));
}

TEST_F(P256MethodGroup, SizeLimits)
{
    Point r = new_point(g_.get());
    ERR_clear_error();
    // The arrays are null although the count is huge, so the size has to be refused before the
    // first element is touched.
    EXPECT_EQ(
        ec_p256_points_mul(g_.get(), r.get(), nullptr, 268435455, nullptr, nullptr, ctx_.get()), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_EC, ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT)));
    // Refused before any array is read, and without an error record.
    EC_P256_POINT out;
    EXPECT_EQ(ec_p256_windowed_mul(g_.get(), &out, nullptr, nullptr, 1398101, ctx_.get()), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(P256MethodGroup, AffineConversion)
{
    const Pt Q = p256_ref::mul(p256_ref::below(rng_, p256_ref::N()), p256_ref::generator());
    Point q = point_of(g_.get(), Q), r = new_point(g_.get());
    // A Jacobian result (Z not one) goes through the method's conversion.
    ASSERT_TRUE(EC_POINT_dbl(g_.get(), r.get(), q.get(), ctx_.get()));
    // Guards the premise of the test: with Z equal to one the coordinates could be read off
    // without any inversion.
    ASSERT_EQ(r->Z_is_one, 0);
    const Pt want = p256_ref::add(Q, Q);
    Bn x(BN_create()), y(BN_create());
    // Each coordinate is requested alone with the other pointer null, so neither may depend on the
    // other being wanted.
    ASSERT_TRUE(ec_p256_get_affine(g_.get(), r.get(), x.get(), nullptr, ctx_.get()));
    EXPECT_EQ(to_hex(x.get()), to_hex(hex(want.x.hex()).get()));
    ASSERT_TRUE(ec_p256_get_affine(g_.get(), r.get(), nullptr, y.get(), ctx_.get()));
    EXPECT_EQ(to_hex(y.get()), to_hex(hex(want.y.hex()).get()));
    // Infinity has no affine form, so the conversion must return 0 and leave a specific error, not
    // produce coordinates.
    EC_POINT_set_to_infinity(g_.get(), r.get());
    ERR_clear_error();
    EXPECT_EQ(ec_p256_get_affine(g_.get(), r.get(), x.get(), y.get(), ctx_.get()), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_EC, EC_R_POINT_AT_INFINITY));
}

TEST_F(P256MethodGroup, InverseModuloTheOrder)
{
    const Z &n = p256_ref::N();
    struct Case {
        Z x, want;
    };
    Z nm1, np1, wide, negx;
    mpz_sub_ui(nm1.v, n.v, 1);
    mpz_add_ui(np1.v, n.v, 1);
    const Z r = p256_ref::below(rng_, n);
    // Adding n keeps the residue, so wide must have the same inverse as r although it may need
    // more than 256 bits.
    mpz_add(wide.v, r.v, n.v);
    Z huge = p256_ref::pow2(300);
    mpz_add(huge.v, huge.v, r.v);
    mpz_neg(negx.v, r.v);
    // Zero has no inverse, yet the expected result is success with output zero. n - 1 is its own
    // inverse because it is -1 modulo n. The last three rows check that wide and negative inputs
    // are reduced first.
    const std::vector<Case> cases = {
        {Z(0ul), Z(0ul)},
        {Z(1ul), Z(1ul)},
        {nm1, nm1},
        {np1, Z(1ul)},
        {r, p256_ref::inv(r, n)},
        {wide, p256_ref::inv(r, n)},
        {huge, p256_ref::inv(p256_ref::mod(huge, n), n)},
        {negx, p256_ref::inv(p256_ref::mod(negx, n), n)},
    };
    for (const Case &c : cases) {
        Bn x = bn_of(c.x), out(BN_create());
        ASSERT_EQ(tsrn_ec_group_invert_mod_order(g_.get(), out.get(), x.get(), ctx_.get()), 1)
            << c.x.hex();
        EXPECT_EQ(to_hex(out.get()), to_hex(bn_of(c.want).get())) << c.x.hex();
    }
}

// The parameter block of the curve table's P-256 record: seed, p, a, b, the
// generator, the order, R^2 mod p and R^2 mod n, big-endian.
TEST_F(P256MethodGroup, FullInitFromTheParameterBlock)
{
    std::vector<unsigned char> block = unhex("c49d360886e704936a6678e1139d26b7819f7e90");
    // Appends one number as exactly 32 octets. Z::hex drops leading zeros, so the text is padded
    // to 64 digits: 2^512 mod p has 57 digits and gets 7 zeros. A number of more than 64 digits
    // would make the pad count wrap round.
    auto put = [&](const Z &v) {
        std::string h = v.hex();
        h.insert(0, 64 - h.size(), '0');
        const Bytes b = unhex(h);
        block.insert(block.end(), b.begin(), b.end());
    };
    const Z &p = p256_ref::P(), &n = p256_ref::N();
    // The block has no tags or lengths, so the order of these calls is the layout itself.
    put(p);
    put(Z(kP256.a));
    put(Z(kP256.b));
    put(Z(kP256.x));
    put(Z(kP256.y));
    put(n);
    put(p256_ref::mod(p256_ref::pow2(512), p));
    put(p256_ref::mod(p256_ref::pow2(512), n));
    // 20 octets of seed and eight numbers of 32 octets: 20 + 256 = 276.
    ASSERT_EQ(block.size(), 276u);

    Group g(tsrn_ec_group_new_ex(nullptr, nullptr, ec_p256_method()));
    ASSERT_NE(g, nullptr);
    // Called through the method table on a group that has no curve yet, so whatever the checks
    // below find was set by this one call.
    ASSERT_EQ(g->meth->group_full_init(g.get(), block.data()), 1);
    // EC_GROUP_cmp returns 0 for equal groups, so the block must yield the same curve as the group
    // built from separate parameters.
    EXPECT_EQ(EC_GROUP_cmp(g.get(), g_.get(), ctx_.get()), 0);
    // The cofactor is not among the numbers in the block, so the set-up has to supply the 1
    // itself.
    EXPECT_TRUE(BN_test_one(EC_GROUP_get0_cofactor(g.get())));
    ASSERT_EQ(EC_GROUP_get_seed_len(g.get()), 20u);
    EXPECT_EQ(0, std::memcmp(EC_GROUP_get0_seed(g.get()), block.data(), 20));
    EXPECT_NE(tsrn_ec_group_get_mont_data(g.get()), nullptr);
    EXPECT_EQ(ec_p256_have_precompute(g.get()), 1);
    const Z k = p256_ref::below(rng_, n);
    Bn bk = bn_of(k);
    Point r = new_point(g.get());
    // A product with the generator shows that the group is usable as set up, beyond having the
    // right parameters.
    ASSERT_TRUE(EC_POINT_mul(g.get(), r.get(), bk.get(), nullptr, nullptr, ctx_.get()));
    EXPECT_EQ(show(pt_of(g.get(), r.get())), show(p256_ref::mul(k, p256_ref::generator())));
}

}  // namespace
