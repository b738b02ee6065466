// Scalar multiplication: the ladder (single products), the interleaved wNAF
// (sums, with and without the generator table) and a plain double-and-add
// agree with each other on every fixture curve, and with Nettle and Botan 2
// on the curves they offer, on the generic method and on the named groups'
// own methods.
#include <gmp.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>

#include <botan/bigint.h>
#include <botan/ec_group.h>
#include <botan/point_gfp.h>

#include <random>

#include "ec_nettle_util.h"
#include "ec_test_util.h"
#include "err_queue.h"

namespace {

using namespace ec_test;

// Scalars around the interesting values of a group of order n, and random
// ones of the order's size and larger.
std::vector<Bn> edge_scalars(const EC_GROUP *g, uint64_t seed)
{
    // The order is borrowed from the group, so it is read through a const pointer and each variant
    // is built on a clone.
    const BIGNUM *n = EC_GROUP_get0_order(g);
    std::vector<Bn> v;
    auto plus = [&](long d) {
        Bn b(BN_clone(n));
        // The word functions take an unsigned amount, so the sign of d picks the function:
        // plus(-1) subtracts 1 and gives n - 1, and plus(0) adds 0 and gives n itself.
        if (d >= 0)
            BN_increase_by_word(b.get(), (BN_ULONG)d);
        else
            BN_decrease_by_word(b.get(), (BN_ULONG)-d);
        return b;
    };
    v.push_back(word(0));
    v.push_back(word(1));
    v.push_back(word(2));
    v.push_back(plus(-1));
    v.push_back(plus(0));
    v.push_back(plus(1));
    // A negative scalar has to act as its residue: -1 behaves like n - 1, and the product is the
    // negated point.
    v.push_back(hex("-1"));
    // The standard fixes the output sequence of this generator, so a given seed yields the same
    // scalars on each run and a failure can be reproduced.
    std::mt19937_64 rng(seed);
    const int bits = BN_bit_length(n);
    // Three scalars of about the order's length, one 37 bits longer and one of about double
    // length. The digit count rounds up: a 256-bit order gives 64, 74 and 128 digits, and a
    // 521-bit order gives 131 digits, or 524 bits, so even the first three can exceed n.
    for (int extra : {0, 0, 0, 37, bits}) {
        std::string h;
        for (int i = 0; i < (bits + extra + 3) / 4; i++)
            h += "0123456789abcdef"[rng() % 16];
        v.push_back(hex(h));
    }
    // The last entry at this point is the double-length random value. Its text is taken before the
    // push, so growth of the vector cannot disturb the read.
    Bn neg = hex("-" + to_hex(v.back().get()));
    v.push_back(std::move(neg));
    // 2n + 5: oversize, same residue as 5
    Bn big(BN_create());
    BN_signed_add(big.get(), n, n);
    BN_increase_by_word(big.get(), 5);
    v.push_back(std::move(big));
    return v;
}

// A point of the group that is not the generator: 7*G by double-and-add.
Point other_point(const EC_GROUP *g)
{
    // With 7 = 111 in binary, the double-and-add passes through G, 3G and 7G. Because P is a known
    // multiple of G, sums such as k*G + k*P can be worked out by hand as 8k*G.
    Bn seven = word(7);
    return naive_mul(g, seven.get(), EC_GROUP_get0_generator(g));
}

// Each scalar is applied twice, once to the generator and once to P, since EC_POINT_mul takes
// these through different arguments. The reference result comes from naive_mul, which uses point
// addition and doubling only.
TEST(EcMul, LadderMatchesDoubleAndAdd)
{
    Ctx ctx(BN_CTX_create());
    for (const CurveParams *c : all_curves()) {
        SCOPED_TRACE(c->name);
        Group g = make_group(*c);
        const EC_POINT *G = EC_GROUP_get0_generator(g.get());
        Point P = other_point(g.get());
        for (const Bn &k : edge_scalars(g.get(), 11)) {
            SCOPED_TRACE(to_hex(k.get()));
            Point r = new_point(g.get());
            ASSERT_EQ(EC_POINT_mul(g.get(), r.get(), k.get(), nullptr, nullptr, ctx.get()), 1);
            // Results are compared as affine text because one point can have many projective
            // representations. Scalars that are multiples of the order, such as 0 and n, compare
            // as "inf" on both sides.
            EXPECT_EQ(affine(g.get(), r.get()),
                      affine(g.get(), naive_mul(g.get(), k.get(), G).get()));
            // The generator scalar is null here, so only the product k*P is computed.
            ASSERT_EQ(EC_POINT_mul(g.get(), r.get(), nullptr, P.get(), k.get(), ctx.get()), 1);
            EXPECT_EQ(affine(g.get(), r.get()),
                      affine(g.get(), naive_mul(g.get(), k.get(), P.get()).get()));
            // This also runs for the scalars 0 and n, so the point at infinity is expected to
            // count as on the curve.
            EXPECT_EQ(EC_POINT_is_on_curve(g.get(), r.get(), ctx.get()), 1);
        }
    }
}

// g*G + k*P through the wNAF sum equals the two ladder products added, with
// and without the shared generator table; with an unknown cofactor even the
// single product takes the wNAF path and gives the same point.
TEST(EcMul, WnafSumsMatchLadder)
{
    Ctx ctx(BN_CTX_create());
    for (const CurveParams *c : all_curves()) {
        SCOPED_TRACE(c->name);
        Group g = make_group(*c);
        // The table is built on a duplicate, so that g stays without one and the two groups can be
        // compared on the same inputs.
        Group pre(EC_GROUP_dup(g.get()));
        ASSERT_EQ(tsrn_ec_wNAF_precompute_mult(pre.get(), ctx.get()), 1);
        Group no_cofactor(EC_GROUP_dup(g.get()));
        BN_set_zero(no_cofactor->cofactor);
        Point P = other_point(g.get());
        const std::vector<Bn> ks = edge_scalars(g.get(), 23);
        for (size_t i = 0; i < ks.size(); i++) {
            // The list has 14 entries and 5 shares no factor with 14, so m runs through each
            // scalar once. No entry meets itself, as 5i + 3 = i (mod 14) has no solution. For i =
            // 0 the pair is k = 0 and m = n - 1, whose expected sum is -G.
            const BIGNUM *k = ks[i].get(), *m = ks[(i * 5 + 3) % ks.size()].get();
            SCOPED_TRACE(to_hex(k) + " " + to_hex(m));
            Point a = new_point(g.get()), b = new_point(g.get()), sum = new_point(g.get());
            ASSERT_EQ(EC_POINT_mul(g.get(), a.get(), m, nullptr, nullptr, ctx.get()), 1);
            ASSERT_EQ(EC_POINT_mul(g.get(), b.get(), nullptr, P.get(), k, ctx.get()), 1);
            // The sum is written over its first operand, so the addition is also exercised with
            // output and input being the same point.
            ASSERT_EQ(EC_POINT_add(g.get(), a.get(), a.get(), b.get(), ctx.get()), 1);
            const std::string want = affine(g.get(), a.get());
            // The first group has no generator table and the second has one; both must reach the
            // same affine result.
            for (const EC_GROUP *gg : {(const EC_GROUP *)g.get(), (const EC_GROUP *)pre.get()}) {
                ASSERT_EQ(EC_POINT_mul(gg, sum.get(), m, P.get(), k, ctx.get()), 1);
                EXPECT_EQ(affine(gg, sum.get()), want);
                // Here the generator is passed as an ordinary point with its own scalar and the
                // separate generator scalar is null. The sum is the same as above, but it is
                // reached without a generator term.
                const EC_POINT *pts[2] = {P.get(), EC_GROUP_get0_generator(gg)};
                const BIGNUM *sc[2] = {k, m};
                ASSERT_EQ(tsrn_ec_wNAF_mul(gg, sum.get(), nullptr, 2, pts, sc, ctx.get()), 1);
                EXPECT_EQ(affine(gg, sum.get()), want);
            }
            Point r = new_point(g.get());
            ASSERT_EQ(EC_POINT_mul(no_cofactor.get(), r.get(), m, nullptr, nullptr, ctx.get()), 1);
            // The comparison value is m*G from the group that has both its cofactor and the table;
            // sum is reused, as its earlier content is no longer needed.
            ASSERT_EQ(EC_POINT_mul(pre.get(), sum.get(), m, nullptr, nullptr, ctx.get()), 1);
            EXPECT_EQ(affine(g.get(), r.get()), affine(g.get(), sum.get()));
        }
        // The order record itself goes through the wNAF: n*G is infinity.
        Point r = new_point(g.get());
        // The scalar is the very number held by the group, whereas edge_scalars passes a clone of
        // equal value.
        ASSERT_EQ(EC_POINT_mul(g.get(), r.get(), EC_GROUP_get0_order(g.get()), nullptr, nullptr,
                               ctx.get()),
                  1);
        EXPECT_EQ(EC_POINT_is_at_infinity(g.get(), r.get()), 1);
    }
}

// The steps build on each other: the duplicate at the end is taken from the group whose table was
// altered, and its order is cleared only after the sharing checks are done.
TEST(EcMul, SpecialCases)
{
    Ctx ctx(BN_CTX_create());
    Group g = make_group(kP256);
    Point r = new_point(g.get()), inf = new_point(g.get());
    Bn k = hex("123456789abcdef");
    // Neither scalar: infinity.
    ASSERT_EQ(EC_POINT_mul(g.get(), r.get(), nullptr, nullptr, nullptr, ctx.get()), 1);
    // r is freshly made and never set, so the return value alone would not show that the call
    // wrote infinity to it.
    EXPECT_EQ(EC_POINT_is_at_infinity(g.get(), r.get()), 1);
    // The ladder on the point at infinity.
    EC_POINT_set_to_infinity(g.get(), inf.get());
    ASSERT_EQ(EC_POINT_mul(g.get(), r.get(), nullptr, inf.get(), k.get(), ctx.get()), 1);
    EXPECT_EQ(EC_POINT_is_at_infinity(g.get(), r.get()), 1);
    // A generator table of another point is ignored.
    Group pre(EC_GROUP_dup(g.get()));
    ASSERT_EQ(tsrn_ec_wNAF_precompute_mult(pre.get(), ctx.get()), 1);
    // This pointer is borrowed from the group pre and reaches into its internal state, so it must
    // not be used after pre is gone.
    auto *table = static_cast<EC_WNAF_PRECOMP *>(pre->pre_comp);
    Point P = other_point(g.get());
    // The first entry becomes 7*G while the generator of the group stays G, so the table no longer
    // belongs to that generator.
    EC_POINT_copy(table->points[0], P.get());
    Point a = new_point(g.get()), b = new_point(g.get());
    // Both terms use the same k, so the expected value is k*G + 7k*G = 8k*G. The second call
    // computes it on g, which never had a table.
    ASSERT_EQ(EC_POINT_mul(pre.get(), a.get(), k.get(), P.get(), k.get(), ctx.get()), 1);
    ASSERT_EQ(EC_POINT_mul(g.get(), b.get(), k.get(), P.get(), k.get(), ctx.get()), 1);
    EXPECT_EQ(affine(g.get(), a.get()), affine(g.get(), b.get()));
    // Copies share the table.
    Group copy(EC_GROUP_dup(pre.get()));
    // Pointer equality shows that duplicating did not rebuild the table. The count is 2 while both
    // pre and copy are alive, one reference for each.
    EXPECT_EQ(copy->pre_comp, pre->pre_comp);
    EXPECT_EQ(table->refcount, 2);
    // Without order the ladder refuses; wNAF direct call with nothing to do fails.
    Group bare(tsrn_ec_group_new_ex(nullptr, nullptr, tsrn_ec_GFp_mont_method_table()));
    // With its order in place, the group accepts a direct ladder call with a null point. Only the
    // return value is checked here.
    EXPECT_EQ(tsrn_ec_scalar_mul_ladder(g.get(), r.get(), k.get(), nullptr, ctx.get()), 1);
    BN_set_zero(copy->order);
    // The queue is emptied first so that the reason found below can only come from the refused
    // call.
    ERR_clear_error();
    EXPECT_EQ(tsrn_ec_scalar_mul_ladder(copy.get(), r.get(), k.get(), P.get(), ctx.get()), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_EC, EC_R_UNKNOWN_ORDER));
    // Zero points and no generator scalar are an error at this level, while EC_POINT_mul with
    // neither scalar succeeds above and returns infinity.
    EXPECT_EQ(tsrn_ec_wNAF_mul(g.get(), r.get(), nullptr, 0, nullptr, nullptr, ctx.get()), 0);
}

// ---- Nettle: P-224, P-256, P-384, P-521 ----

struct NettleCurve {
    // Both members of an entry must describe the same curve, because points are carried from one
    // library to the other by their coordinates.
    const CurveParams *params;
    const ecc_curve *(*get)();
};

TEST(EcMul, AgreesWithNettle)
{
    const NettleCurve curves[] = {{&kP224, nettle_get_secp_224r1},
                                  {&kP256, nettle_get_secp_256r1},
                                  {&kP384, nettle_get_secp_384r1},
                                  {&kP521, nettle_get_secp_521r1}};
    Ctx ctx(BN_CTX_create());
    // each curve on the generic method and as the named group, on the
    // curve table's own method
    std::vector<std::pair<NettleCurve, bool>> runs;
    // Four curves with two settings each give eight runs.
    for (const NettleCurve &nc : curves)
        for (bool named : {false, true})
            runs.emplace_back(nc, named);
    for (const auto &[nc, named] : runs) {
        SCOPED_TRACE(std::string(nc.params->name) + (named ? " (named)" : ""));
        Group g = named ? Group(EC_GROUP_new_by_curve_name(nc.params->nid)) : make_group(*nc.params);
        const ecc_curve *ec = nc.get();
        Point P = other_point(g.get());
        Bn px(BN_create()), py(BN_create());
        // Nettle takes a point by its affine coordinates, so P is converted before it is handed
        // over.
        ASSERT_EQ(EC_POINT_get_affine_coordinates(g.get(), P.get(), px.get(), py.get(), nullptr),
                  1);
        mpz_t x, y, z;
        mpz_inits(x, y, z, nullptr);
        ecc_point np, nr;
        ecc_scalar ns;
        ecc_point_init(&np, ec);
        ecc_point_init(&nr, ec);
        ecc_scalar_init(&ns, ec);
        mpz_set_str(x, to_hex(px.get()).c_str(), 16);
        mpz_set_str(y, to_hex(py.get()).c_str(), 16);
        // Nettle accepts the coordinates only if they satisfy its own curve equation, so this also
        // confirms that both libraries work on the same curve.
        ASSERT_EQ(ecc_point_set(&np, x, y), 1);
        for (const Bn &k : edge_scalars(g.get(), 31)) {
            SCOPED_TRACE(to_hex(k.get()));
            // Nettle takes scalars in [1, n-1]: give it the residue.
            Bn res(BN_create());
            // The result lies in [0, n-1] for negative input too: -1 becomes n - 1, and 2n + 5
            // becomes 5. Only Nettle gets the residue; EC_POINT_mul below still receives the
            // unreduced k.
            BN_nnmod(res.get(), k.get(), EC_GROUP_get0_order(g.get()), ctx.get());
            // The scalars 0 and n leave the residue 0, which is outside Nettle's range, so they
            // are skipped here.
            if (BN_test_zero(res.get()))
                continue;
            mpz_set_str(z, to_hex(res.get()).c_str(), 16);
            ASSERT_EQ(ecc_scalar_set(&ns, z), 1);
            Point r = new_point(g.get());
            ecc_point_mul_g(&nr, &ns);
            // x and y can be overwritten now, because np has already taken its coordinates from
            // them.
            ecc_point_get(&nr, x, y);
            ASSERT_EQ(EC_POINT_mul(g.get(), r.get(), k.get(), nullptr, nullptr, ctx.get()), 1);
            EXPECT_EQ(affine(g.get(), r.get()), mpz_hex(x) + "," + mpz_hex(y));
            ecc_point_mul(&nr, &ns, &np);
            ecc_point_get(&nr, x, y);
            ASSERT_EQ(EC_POINT_mul(g.get(), r.get(), nullptr, P.get(), k.get(), ctx.get()), 1);
            EXPECT_EQ(affine(g.get(), r.get()), mpz_hex(x) + "," + mpz_hex(y));
        }
        ecc_scalar_clear(&ns);
        ecc_point_clear(&nr);
        ecc_point_clear(&np);
        mpz_clears(x, y, z, nullptr);
    }
}

// ---- Botan 2: the NIST curves, secp256k1 and brainpoolP256r1 ----

TEST(EcMul, AgreesWithBotan)
{
    // The second member is the name under which Botan knows the curve, and it can differ from the
    // usual one, as with the Brainpool entry.
    const std::pair<const CurveParams *, const char *> curves[] = {
        {&kP256, "secp256r1"}, {&kP384, "secp384r1"},      {&kP521, "secp521r1"},
        {&kP224, "secp224r1"}, {&kSecp256k1, "secp256k1"}, {&kBrainpoolP256r1, "brainpool256r1"}};
    Ctx ctx(BN_CTX_create());
    std::vector<std::pair<std::pair<const CurveParams *, const char *>, bool>> runs;
    for (const auto &c : curves)
        for (bool named : {false, true})
            runs.emplace_back(c, named);
    for (const auto &[curve, named] : runs) {
        const auto &[params, name] = curve;
        SCOPED_TRACE(std::string(params->name) + (named ? " (named)" : ""));
        Group g = named ? Group(EC_GROUP_new_by_curve_name(params->nid)) : make_group(*params);
        Botan::EC_Group bg(name);
        Point P = other_point(g.get());
        // P crosses to Botan as uncompressed octets, so the encoder takes part in this comparison
        // as well.
        const Bytes enc = encode(g.get(), P.get());
        const Botan::PointGFp bp = bg.OS2ECP(enc.data(), enc.size());
        const std::vector<Bn> ks = edge_scalars(g.get(), 47);
        for (size_t i = 0; i < ks.size(); i++) {
            // As 3 shares no factor with the 14 entries, m again runs through each scalar once,
            // and never at the same index as k.
            const BIGNUM *k = ks[i].get(), *m = ks[(i * 3 + 1) % ks.size()].get();
            SCOPED_TRACE(to_hex(k) + " " + to_hex(m));
            Bn kr(BN_create()), mr(BN_create());
            // After the reduction neither value is negative, so "0x" can be put directly before
            // the digits; a minus sign would end up behind the prefix. A zero residue is kept
            // here, unlike in the Nettle test.
            BN_nnmod(kr.get(), k, EC_GROUP_get0_order(g.get()), ctx.get());
            BN_nnmod(mr.get(), m, EC_GROUP_get0_order(g.get()), ctx.get());
            const Botan::BigInt bk("0x" + to_hex(kr.get())), bm("0x" + to_hex(mr.get()));
            auto botan_affine = [&](const Botan::PointGFp &pt) -> std::string {
                // The point at infinity has no affine coordinates, so it is caught first and
                // written the way affine() writes it.
                if (pt.is_zero())
                    return "inf";
                // The prefix is removed only where there is one. Passing the digits through a
                // BIGNUM then gives them the same letter case and padding as the text from
                // affine().
                auto strip = [](std::string h) { return h.rfind("0x", 0) == 0 ? h.substr(2) : h; };
                Bn x = hex(strip(pt.get_affine_x().to_hex_string()));
                Bn y = hex(strip(pt.get_affine_y().to_hex_string()));
                return to_hex(x.get()) + "," + to_hex(y.get());
            };
            Point r = new_point(g.get());
            ASSERT_EQ(EC_POINT_mul(g.get(), r.get(), nullptr, P.get(), k, ctx.get()), 1);
            EXPECT_EQ(affine(g.get(), r.get()), botan_affine(bp * bk));
            ASSERT_EQ(EC_POINT_mul(g.get(), r.get(), m, P.get(), k, ctx.get()), 1);
            // The first scalar of point_multiply belongs to the generator and the last to the
            // given point, so m and k take the same roles as in the EC_POINT_mul call.
            EXPECT_EQ(affine(g.get(), r.get()), botan_affine(bg.point_multiply(bm, bp, bk)));
        }
    }
}

}  // namespace
