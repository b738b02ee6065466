// The built-in curve table: every row builds a valid group under its NID and
// name, is recognised again from its explicit parameters, carries the values
// published by Wycheproof and by Botan 2's curve data, and its seed derives
// b as the verifiably-random construction says; then the name lookups and
// the group checks on their edge cases.
#include <botan/bigint.h>
#include <botan/ec_group.h>
#include <nettle/sha1.h>

#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "crypto/ec_p256.h"
#include "ec_test_util.h"
#include "err_queue.h"

namespace {

using namespace ec_test;

struct Named {
    const char *name;
    int nid;
};

// The curve names and NIDs, in table order.
const Named kNames[] = {
    {"secp112r1", 704}, {"secp112r2", 705}, {"secp128r1", 706}, {"secp128r2", 707},
    {"secp160k1", 708}, {"secp160r1", 709}, {"secp160r2", 710}, {"secp192k1", 711},
    {"secp224k1", 712}, {"secp224r1", 713}, {"secp256k1", 714}, {"secp384r1", 715},
    {"secp521r1", 716}, {"prime192v1", 409}, {"prime192v2", 410}, {"prime192v3", 411},
    {"prime239v1", 412}, {"prime239v2", 413}, {"prime239v3", 414}, {"prime256v1", 415},
    {"sect113r1", 717}, {"sect113r2", 718}, {"sect131r1", 719}, {"sect131r2", 720},
    {"sect163k1", 721}, {"sect163r1", 722}, {"sect163r2", 723}, {"sect193r1", 724},
    {"sect193r2", 725}, {"sect233k1", 726}, {"sect233r1", 727}, {"sect239k1", 728},
    {"sect283k1", 729}, {"sect283r1", 730}, {"sect409k1", 731}, {"sect409r1", 732},
    {"sect571k1", 733}, {"sect571r1", 734}, {"c2pnb163v1", 684}, {"c2pnb163v2", 685},
    {"c2pnb163v3", 686}, {"c2pnb176v1", 687}, {"c2tnb191v1", 688}, {"c2tnb191v2", 689},
    {"c2tnb191v3", 690}, {"c2pnb208w1", 693}, {"c2tnb239v1", 694}, {"c2tnb239v2", 695},
    {"c2tnb239v3", 696}, {"c2pnb272w1", 699}, {"c2pnb304w1", 700}, {"c2tnb359v1", 701},
    {"c2pnb368w1", 702}, {"c2tnb431r1", 703}, {"wap-wsg-idm-ecid-wtls1", 735},
    {"wap-wsg-idm-ecid-wtls3", 736}, {"wap-wsg-idm-ecid-wtls4", 737},
    {"wap-wsg-idm-ecid-wtls5", 738}, {"wap-wsg-idm-ecid-wtls6", 739},
    {"wap-wsg-idm-ecid-wtls7", 740}, {"wap-wsg-idm-ecid-wtls8", 741},
    {"wap-wsg-idm-ecid-wtls9", 742}, {"wap-wsg-idm-ecid-wtls10", 743},
    {"wap-wsg-idm-ecid-wtls11", 744}, {"wap-wsg-idm-ecid-wtls12", 745}, {"Oakley-EC2N-3", 749},
    {"Oakley-EC2N-4", 750}, {"brainpoolP160r1", 921}, {"brainpoolP160t1", 922},
    {"brainpoolP192r1", 923}, {"brainpoolP192t1", 924}, {"brainpoolP224r1", 925},
    {"brainpoolP224t1", 926}, {"brainpoolP256r1", 927}, {"brainpoolP256t1", 928},
    {"brainpoolP320r1", 929}, {"brainpoolP320t1", 930}, {"brainpoolP384r1", 931},
    {"brainpoolP384t1", 932}, {"brainpoolP512r1", 933}, {"brainpoolP512t1", 934},
    {"SM2", 1172}};

// Rows whose explicit values match an earlier row: the seven WTLS rows that
// share another row's record, and wtls12, secp224r1 without its seed.
const std::map<int, int> kSharedRecord = {{736, 721}, {737, 717}, {738, 684}, {739, 704},
                                          {740, 710}, {743, 726}, {744, 727}, {745, 713}};

Group by_nid(int nid)
{
    return Group(EC_GROUP_new_by_curve_name(nid));
}

struct Explicit {
    Bn p{BN_create()}, a{BN_create()}, b{BN_create()}, x{BN_create()}, y{BN_create()};
    Bn order{BN_create()}, cofactor{BN_create()};
};

Explicit values_of(const EC_GROUP *g)
{
    Explicit v;
    EXPECT_TRUE(EC_GROUP_get_curve(g, v.p.get(), v.a.get(), v.b.get(), nullptr));
    EXPECT_TRUE(EC_POINT_get_affine_coordinates(g, EC_GROUP_get0_generator(g), v.x.get(),
                                                v.y.get(), nullptr));
    EXPECT_TRUE(EC_GROUP_get_order(g, v.order.get()));
    EXPECT_TRUE(EC_GROUP_get_cofactor(g, v.cofactor.get()));
    return v;
}

// A group of the generic method of the field type from the explicit values
// of g, with no curve name and no cofactor (so it is recomputed), and g's
// seed unless another is given.
Group rebuild(const EC_GROUP *g, const Bytes *seed = nullptr)
{
    Explicit v = values_of(g);
    const bool prime = EC_GROUP_get_field_type(g) == EC_FIELD_TYPE_PRIME;
    Group r(prime ? EC_GROUP_new_curve_GFp(v.p.get(), v.a.get(), v.b.get(), nullptr)
                  : EC_GROUP_new_curve_GF2m(v.p.get(), v.a.get(), v.b.get(), nullptr));
    Point gen = new_point(r.get());
    EXPECT_TRUE(
        EC_POINT_set_affine_coordinates(r.get(), gen.get(), v.x.get(), v.y.get(), nullptr));
    EXPECT_TRUE(EC_GROUP_set_generator(r.get(), gen.get(), v.order.get(), nullptr));
    if (seed != nullptr)
        EC_GROUP_set_seed(r.get(), seed->data(), seed->size());
    else
        EC_GROUP_set_seed(r.get(), EC_GROUP_get0_seed(g), EC_GROUP_get_seed_len(g));
    return r;
}

int match(const EC_GROUP *g)
{
    Ctx ctx(BN_CTX_create());
    return tsrn_ec_curve_nid_from_params(g, ctx.get());
}

TEST(EcCurve, EveryRowBuildsChecksAndIsRecognisedFromItsValues)
{
    size_t i = 0;
    for (const Named &n : kNames) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(tsrn_ec_builtin_curve_nid(i++), n.nid);
        EXPECT_STREQ(tsrn_ec_curve_nid2name(n.nid), n.name);
        EXPECT_EQ(tsrn_ec_curve_name2nid(n.name), n.nid);
        Group g = by_nid(n.nid);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(EC_GROUP_get_curve_name(g.get()), n.nid);
        EXPECT_EQ(EC_GROUP_get_asn1_flag(g.get()), EC_ENCODING_NAMED_CURVE);
        EXPECT_EQ(EC_GROUP_check(g.get(), nullptr), 1);
        EXPECT_EQ(EC_GROUP_check_named_curve(g.get(), 0, nullptr), n.nid);
        // Recomputing the cofactor from the order gives the row's cofactor,
        // so the explicit values lead back to the row.
        Group r = rebuild(g.get());
        auto shared = kSharedRecord.find(n.nid);
        EXPECT_EQ(match(r.get()), shared != kSharedRecord.end() ? shared->second : n.nid);
        EXPECT_EQ(BN_compare(EC_GROUP_get0_cofactor(r.get()), EC_GROUP_get0_cofactor(g.get())),
                  0);
    }
    EXPECT_EQ(tsrn_ec_builtin_curve_nid(i), 0);
}

// ANSI X9.62 / SEC 1 verifiably random curves: SHA-1 blocks of the seed and
// its successors, truncated to the field size, give c with c*b^2 = a^3 (prime
// fields) or give b itself (binary fields).
Bn seed_value(const Bytes &seed, int bits, bool clear_top)
{
    const int s = (bits - 1) / 160, v = bits - 160 * s;
    Bytes w;
    Bytes cur = seed;
    for (int z = 0; z <= s; z++) {
        unsigned char h[SHA1_DIGEST_SIZE];
        sha1_ctx c;
        sha1_init(&c);
        sha1_update(&c, cur.size(), cur.data());
        sha1_digest(&c, sizeof h, h);
        w.insert(w.end(), h, h + sizeof h);
        for (size_t k = cur.size(); k-- > 0;)  // the seed plus one, modulo 2^g
            if (++cur[k] != 0)
                break;
    }
    Bn c(BN_from_bytes_be(w.data(), int(w.size()), nullptr));
    // Keep the rightmost v bits of the first block.
    BN_keep_low_bits(c.get(), 160 * s + v);
    if (clear_top)
        BN_turn_bit_off(c.get(), 160 * s + v - 1);
    return c;
}

TEST(EcCurve, SeedsDeriveTheCoefficientB)
{
    Ctx ctx(BN_CTX_create());
    int seeded = 0;
    for (const Named &n : kNames) {
        SCOPED_TRACE(n.name);
        Group g = by_nid(n.nid);
        // The NIST B-curves' seeds follow another derivation.
        if (EC_GROUP_get_seed_len(g.get()) == 0 || EC_curve_nid2nist(n.nid) != nullptr ||
            n.nid == 744)
            continue;
        seeded++;
        const Bytes seed(EC_GROUP_get0_seed(g.get()),
                         EC_GROUP_get0_seed(g.get()) + EC_GROUP_get_seed_len(g.get()));
        Explicit v = values_of(g.get());
        if (EC_GROUP_get_field_type(g.get()) == EC_FIELD_TYPE_PRIME) {
            Bn c = seed_value(seed, BN_bit_length(v.p.get()), true);
            Bn lhs(BN_create()), rhs(BN_create());
            BN_mod_square(lhs.get(), v.b.get(), v.p.get(), ctx.get());
            BN_mod_multiply(lhs.get(), lhs.get(), c.get(), v.p.get(), ctx.get());
            BN_mod_square(rhs.get(), v.a.get(), v.p.get(), ctx.get());
            BN_mod_multiply(rhs.get(), rhs.get(), v.a.get(), v.p.get(), ctx.get());
            EXPECT_EQ(BN_compare(lhs.get(), rhs.get()), 0);
        } else {
            Bn c = seed_value(seed, EC_GROUP_get_degree(g.get()), false);
            EXPECT_EQ(to_hex(c.get()), to_hex(v.b.get()));
        }
    }
    EXPECT_GT(seeded, 0);
}

TEST(EcCurve, CarriesWycheproofPrimeOrderCurveParameters)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/") +
                    "wycheproof/ec_prime_order_curves_test.json");
    ASSERT_TRUE(f.good());
    const auto doc = nlohmann::json::parse(f);
    // Wycheproof's names for the curves this table names otherwise.
    const std::map<std::string, std::string> alias = {{"secp192r1", "prime192v1"},
                                                      {"secp256r1", "prime256v1"}};
    for (const auto &grp : doc["testGroups"])
        for (const auto &t : grp["tests"]) {
            std::string name = t["name"];
            SCOPED_TRACE(name);
            if (alias.count(name))
                name = alias.at(name);
            const int nid = tsrn_ec_curve_name2nid(name.c_str());
            if (nid == 0) {
                // Not built in: its explicit values are recognised as nothing.
                Bn p = hex(t["p"]), a = hex(t["a"]), b = hex(t["b"]);
                Group g(EC_GROUP_new_curve_GFp(p.get(), a.get(), b.get(), nullptr));
                Point gen = new_point(g.get());
                Bn gx = hex(t["gx"]), gy = hex(t["gy"]), n = hex(t["n"]);
                ASSERT_TRUE(EC_POINT_set_affine_coordinates(g.get(), gen.get(), gx.get(),
                                                            gy.get(), nullptr));
                ASSERT_TRUE(EC_GROUP_set_generator(g.get(), gen.get(), n.get(), nullptr));
                EXPECT_EQ(match(g.get()), 0);
                EXPECT_EQ(EC_GROUP_check_named_curve(g.get(), 0, nullptr), 0);
                continue;
            }
            Group g = by_nid(nid);
            ASSERT_NE(g, nullptr);
            Explicit v = values_of(g.get());
            for (auto [key, value] : {std::pair{"p", v.p.get()}, {"a", v.a.get()},
                                      {"b", v.b.get()}, {"gx", v.x.get()}, {"gy", v.y.get()},
                                      {"n", v.order.get()}})
                EXPECT_EQ(BN_compare(hex(t[key]).get(), value), 0) << key;
            EXPECT_TRUE(BN_equals_word(v.cofactor.get(), t["h"].get<int>()));
        }
}

Bn from_botan(const Botan::BigInt &x)
{
    const std::vector<uint8_t> bytes = Botan::BigInt::encode(x);
    return Bn(BN_from_bytes_be(bytes.data(), int(bytes.size()), nullptr));
}

TEST(EcCurve, AgreesWithBotanCurveData)
{
    const std::pair<const char *, const char *> curves[] = {
        {"secp160k1", "secp160k1"},   {"secp160r1", "secp160r1"},
        {"secp160r2", "secp160r2"},   {"secp192k1", "secp192k1"},
        {"prime192v1", "secp192r1"},  {"prime192v2", "x962_p192v2"},
        {"prime192v3", "x962_p192v3"}, {"secp224k1", "secp224k1"},
        {"secp224r1", "secp224r1"},   {"prime239v1", "x962_p239v1"},
        {"prime239v2", "x962_p239v2"}, {"prime239v3", "x962_p239v3"},
        {"prime256v1", "secp256r1"},  {"secp256k1", "secp256k1"},
        {"secp384r1", "secp384r1"},   {"secp521r1", "secp521r1"},
        {"brainpoolP160r1", "brainpool160r1"}, {"brainpoolP192r1", "brainpool192r1"},
        {"brainpoolP224r1", "brainpool224r1"}, {"brainpoolP256r1", "brainpool256r1"},
        {"brainpoolP320r1", "brainpool320r1"}, {"brainpoolP384r1", "brainpool384r1"},
        {"brainpoolP512r1", "brainpool512r1"}, {"SM2", "sm2p256v1"}};
    for (auto [ours, theirs] : curves) {
        SCOPED_TRACE(ours);
        Group g = by_nid(tsrn_ec_curve_name2nid(ours));
        ASSERT_NE(g, nullptr);
        Botan::EC_Group bg(theirs);
        Explicit v = values_of(g.get());
        EXPECT_EQ(BN_compare(v.p.get(), from_botan(bg.get_p()).get()), 0);
        EXPECT_EQ(BN_compare(v.a.get(), from_botan(bg.get_a()).get()), 0);
        EXPECT_EQ(BN_compare(v.b.get(), from_botan(bg.get_b()).get()), 0);
        EXPECT_EQ(BN_compare(v.x.get(), from_botan(bg.get_g_x()).get()), 0);
        EXPECT_EQ(BN_compare(v.y.get(), from_botan(bg.get_g_y()).get()), 0);
        EXPECT_EQ(BN_compare(v.order.get(), from_botan(bg.get_order()).get()), 0);
        EXPECT_EQ(BN_compare(v.cofactor.get(), from_botan(bg.get_cofactor()).get()), 0);
    }
}

TEST(EcCurve, NameLookups)
{
    const std::pair<const char *, int> cases[] = {
        {"P-256", 415},     {"p-256", 0},       {"PRIME256V1", 415}, {"K-571", 733},
        {"B-163", 723},     {"P-224", 713},     {"secp256K1", 714},  {"sm2", 1172},
        {"no such curve", 0}, {"", 0}};
    for (auto [name, nid] : cases)
        EXPECT_EQ(tsrn_ec_curve_name2nid(name), nid) << name;
    EXPECT_EQ(tsrn_ec_curve_name2nid(nullptr), 0);
    EXPECT_STREQ(EC_curve_nid2nist(716), "P-521");
    EXPECT_EQ(EC_curve_nid2nist(714), nullptr);
    EXPECT_EQ(tsrn_ec_curve_nid2name(0), nullptr);
    EXPECT_EQ(tsrn_ec_curve_nid2name(-1), nullptr);
    EXPECT_EQ(tsrn_ec_curve_nid2name(1), nullptr);
}

// Each group runs on the routine set its method declares: prime256v1 on the
// P-256 words, P-384 and P-521 on the fixed NIST field code, other prime
// curves on the Montgomery ladder, binary curves on theirs; a group made on
// the simple table keeps the field slots. The set does not depend on which
// functions a method table holds: a copy of the Montgomery table with its
// own field encoder still runs the fixed-width ladder, and gives the same
// products.
TEST(EcCurve, GroupsRunOnTheRoutineSetTheirMethodDeclares)
{
    const struct {
        int nid;
        TSRN_EC_KIND kind;
        int fixed_width;
    } kSetRows[] = {
        {415, TSRN_EC_KIND_P256, 1},       {715, TSRN_EC_KIND_NIST_FIXED, 1},
        {716, TSRN_EC_KIND_NIST_FIXED, 1}, {714, TSRN_EC_KIND_GFP_MONT, 1},
        {713, TSRN_EC_KIND_GFP_MONT, 1},   {721, TSRN_EC_KIND_GF2M, 0},
    };
    for (const auto &row : kSetRows) {
        SCOPED_TRACE(row.nid);
        Group g = by_nid(row.nid);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->kernels->kind, row.kind) << g->kernels->name;
        EXPECT_EQ(g->kernels->fixed_width_ladder, row.fixed_width);
        EXPECT_EQ(g->kernels->p256_octets, row.kind == TSRN_EC_KIND_P256 ? 1 : 0);
        EXPECT_EQ(EC_GROUP_check(g.get(), nullptr), 1);
    }
    EXPECT_EQ(by_nid(415)->meth, ec_p256_method());

    Group simple = make_group(kSecp256k1, true, tsrn_ec_GFp_simple_method_table());
    EXPECT_EQ(simple->kernels->kind, TSRN_EC_KIND_GFP_SIMPLE);
    EXPECT_EQ(simple->kernels->fixed_width_ladder, 0);

    static const EC_METHOD kWrapped = [] {
        EC_METHOD m = *tsrn_ec_GFp_mont_method_table();
        m.field_encode = [](const EC_GROUP *g, BIGNUM *r, const BIGNUM *a, BN_CTX *ctx) {
            return tsrn_ec_GFp_mont_field_encode(g, r, a, ctx);
        };
        return m;
    }();
    Group wrapped = make_group(kSecp256k1, true, &kWrapped);
    EXPECT_EQ(wrapped->kernels->fixed_width_ladder, 1);
    Ctx ctx(BN_CTX_create());
    Bn k = hex("5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
    Point want = naive_mul(simple.get(), k.get(), EC_GROUP_get0_generator(simple.get()));
    for (const EC_GROUP *g : {simple.get(), wrapped.get()}) {
        Point r = new_point(g);
        ASSERT_EQ(tsrn_ec_scalar_mul_ladder(g, r.get(), k.get(), nullptr, ctx.get()), 1);
        EXPECT_EQ(affine(g, r.get()), affine(simple.get(), want.get())) << g->kernels->name;
    }
}

TEST(EcCurve, UnknownNidsAreRefused)
{
    for (int nid : {0, -5, 1, 416}) {
        ERR_clear_error();
        EXPECT_EQ(EC_GROUP_new_by_curve_name(nid), nullptr) << nid;
        const char *data = nullptr;
        int flags = 0;
        const unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
        EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_EC);
        EXPECT_EQ(ERR_GET_REASON(e), EC_R_UNKNOWN_GROUP);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string(data).rfind("name=", 0), 0u) << data;
    }
    ERR_clear_error();
}

TEST(EcCurve, MatchingRulesForSeedNameAndCofactor)
{
    // A shared record matches the first row that carries it.
    Group wtls6 = by_nid(739);
    EC_GROUP_set_curve_name(wtls6.get(), 0);
    EXPECT_EQ(match(wtls6.get()), 704);

    // A seed only excludes a row when it differs; none at all matches.
    Group p256 = by_nid(415);
    const Bytes other_seed(20, 0x5a), no_seed;
    EXPECT_EQ(match(rebuild(p256.get(), &other_seed).get()), 0);
    EXPECT_EQ(match(rebuild(p256.get(), &no_seed).get()), 415);

    // A curve name other than the row's excludes it.
    Group named = rebuild(p256.get());
    EC_GROUP_set_curve_name(named.get(), 715);
    EXPECT_EQ(match(named.get()), 0);

    // A wrong non-zero cofactor excludes the row, a zero one does not.
    Group cof = rebuild(p256.get());
    Explicit v = values_of(p256.get());
    Bn two = word(2), zero = word(0);
    ASSERT_TRUE(EC_GROUP_set_generator(cof.get(), EC_GROUP_get0_generator(cof.get()),
                                       v.order.get(), two.get()));
    EXPECT_EQ(match(cof.get()), 0);
    BN_set_zero(cof->cofactor);
    EXPECT_EQ(match(cof.get()), 415);

}

TEST(EcCurve, NistOnlyCheck)
{
    const std::pair<int, int> cases[] = {{927, 0}, {714, 0}, {715, 715}, {415, 415}, {733, 733}};
    for (auto [nid, expect] : cases) {
        Group g = by_nid(nid);
        EXPECT_EQ(EC_GROUP_check_named_curve(g.get(), 1, nullptr), expect) << nid;
    }
    EXPECT_EQ(EC_GROUP_check_named_curve(nullptr, 0, nullptr), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER));
}

TEST(EcCurve, GroupCheckRefusesAGeneratorOfAnotherOrder)
{
    // sect163k1 has cofactor 2: a point of order 2n exists beside G.
    Group g = by_nid(721);
    Ctx ctx(BN_CTX_create());
    Point p = new_point(g.get());
    Explicit v = values_of(g.get());
    Bn x(BN_create());
    for (BN_ULONG k = 2;; k++) {
        BN_assign_word(x.get(), k);
        if (!EC_POINT_set_compressed_coordinates(g.get(), p.get(), x.get(), 0, ctx.get())) {
            ERR_clear_error();
            continue;
        }
        Point q = new_point(g.get());
        EC_POINT_mul(g.get(), q.get(), nullptr, p.get(), v.order.get(), ctx.get());
        if (!EC_POINT_is_at_infinity(g.get(), q.get()))
            break;
    }
    ASSERT_TRUE(EC_GROUP_set_generator(g.get(), p.get(), v.order.get(), v.cofactor.get()));
    ERR_clear_error();
    EXPECT_EQ(EC_GROUP_check(g.get(), ctx.get()), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_EC, EC_R_INVALID_GROUP_ORDER));
    EXPECT_EQ(EC_GROUP_check(nullptr, nullptr), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER));
}

}  // namespace
