// The named groups: every number checked with GMP (safe primes where they
// should be, q dividing p - 1, g of order q), the RFC 7919 and RFC 3526
// primes compared with Botan 2's copy, and the lookups.
#include <botan/bigint.h>
#include <botan/dl_group.h>

#include "ffc_test_util.h"

namespace {

using namespace ffctest;

// Compares each expected row with the library's named-group table, first by arithmetic in GMP and
// then by lookup. check_group_numbers tests one row, and two tests share the rows between them,
// split at 4096 bits. The last test puts groups into a parameter record and into DH keys. It
// compares pointers as well as values, because a matched group lends its static numbers instead of
// copying them.
struct GroupCase {
    const char *name;
    int uid, bits, private_bits;
    bool safe;
    const char *botan; // Botan 2's name of the same group, or nullptr
};

const GroupCase kGroups[] = {
    {"ffdhe2048", 1126, 2048, 225, true, "ffdhe/ietf/2048"},
    {"ffdhe3072", 1127, 3072, 275, true, "ffdhe/ietf/3072"},
    {"ffdhe4096", 1128, 4096, 325, true, "ffdhe/ietf/4096"},
    {"ffdhe6144", 1129, 6144, 375, true, "ffdhe/ietf/6144"},
    {"ffdhe8192", 1130, 8192, 400, true, "ffdhe/ietf/8192"},
    {"modp_1536", 1212, 1536, 200, true, "modp/ietf/1536"},
    {"modp_2048", 1213, 2048, 225, true, "modp/ietf/2048"},
    {"modp_3072", 1214, 3072, 275, true, "modp/ietf/3072"},
    {"modp_4096", 1215, 4096, 325, true, "modp/ietf/4096"},
    {"modp_6144", 1216, 6144, 375, true, "modp/ietf/6144"},
    {"modp_8192", 1217, 8192, 400, true, "modp/ietf/8192"},
    {"dh_1024_160", 1, 1024, 0, false, nullptr},
    {"dh_2048_224", 2, 2048, 0, false, nullptr},
    {"dh_2048_256", 3, 2048, 0, false, nullptr},
};

void check_group_numbers(const GroupCase &c)
{
    SCOPED_TRACE(c.name);
    const FFC_NAMED_GROUP *g = tsrn_ffc_named_group_by_name(c.name);
    // A fatal failure here leaves only this helper, so the caller's loop still goes on to the next
    // row.
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(tsrn_ffc_named_group_uid(g), c.uid);
    EXPECT_EQ(g->bits, c.bits);
    EXPECT_EQ(g->private_bits, c.private_bits);
    EXPECT_EQ(BN_bit_length(g->p), c.bits);
    Mpz p(g->p), q(g->q), gen(g->g), t;
    EXPECT_NE(mpz_probab_prime_p(p.v, 8), 0);
    EXPECT_NE(mpz_probab_prime_p(q.v, 8), 0);
    mpz_sub_ui(t.v, p.v, 1);
    EXPECT_TRUE(mpz_divisible_p(t.v, q.v));
    // g^q = 1 means the order of g divides q. As q is prime, the order is 1 or q, and the check
    // that g is above 1 rules out 1.
    mpz_powm(t.v, gen.v, q.v, p.v);
    EXPECT_EQ(mpz_cmp_ui(t.v, 1), 0);
    EXPECT_GT(mpz_cmp_ui(gen.v, 1), 0);
    if (c.safe) {
        // The power above overwrote t, so p - 1 is computed again before it is halved.
        mpz_sub_ui(t.v, p.v, 1);
        mpz_tdiv_q_2exp(t.v, t.v, 1);
        EXPECT_EQ(mpz_cmp(t.v, q.v), 0);
        // p = 7 mod 8 makes 2 a square, so 2 has order q. With p = 23 and q = 11, 2^11 = 2048 = 89
        // * 23 + 1.
        EXPECT_EQ(mpz_fdiv_ui(p.v, 24), 23u);
        EXPECT_EQ(mpz_cmp_ui(gen.v, 2), 0);
    }
    if (c.botan != nullptr) {
        Botan::DL_Group peer(c.botan);
        EXPECT_EQ(hex_of(g->p), peer.get_p().to_hex_string()) << "prime differs from Botan's";
    }
}

TEST(FfcGroups, NumbersAgreeWithGmpAndBotan)
{
    for (const GroupCase &c : kGroups)
        if (c.bits <= 4096)
            check_group_numbers(c);
}

TEST(FfcGroups, SLOW_LargeGroupNumbers)
{
    for (const GroupCase &c : kGroups)
        if (c.bits > 4096)
            check_group_numbers(c);
}

TEST(FfcGroups, Lookups)
{
    // Case is ignored, but the underscore counts, as the next line shows.
    EXPECT_EQ(tsrn_ffc_named_group_uid(tsrn_ffc_named_group_by_name("MODP_2048")), 1213);
    EXPECT_EQ(tsrn_ffc_named_group_by_name("modp2048"), nullptr);
    EXPECT_EQ(tsrn_ffc_named_group_by_uid(4), nullptr);
    for (const GroupCase &c : kGroups) {
        const FFC_NAMED_GROUP *g = tsrn_ffc_named_group_by_uid(c.uid);
        ASSERT_NE(g, nullptr);
        EXPECT_STREQ(tsrn_ffc_named_group_name(g), c.name);
        // Found from its numbers, with and without q.
        EXPECT_EQ(tsrn_ffc_named_group_by_numbers(g->p, g->q, g->g), g);
        EXPECT_EQ(tsrn_ffc_named_group_by_numbers(g->p, nullptr, g->g), g);
    }
    // A different q prevents the match.
    const FFC_NAMED_GROUP *g = tsrn_ffc_named_group_by_name("ffdhe2048");
    Bn q(BN_clone(g->q));
    // The clone is changed because g->q belongs to the static table.
    ASSERT_TRUE(BN_increase_by_word(q.get(), 2));
    EXPECT_EQ(tsrn_ffc_named_group_by_numbers(g->p, q.get(), g->g), nullptr);
    // A size alone selects an ffdhe group. 1536 and 1024 give 0 although the table has groups of
    // those sizes.
    const struct {
        int bits, uid;
    } sizes[] = {{1536, 0}, {2048, 1126}, {3072, 1127}, {4096, 1128}, {6144, 1129}, {8192, 1130},
                 {1024, 0}};
    for (auto s : sizes)
        EXPECT_EQ(tsrn_dh_group_uid_for_size(s.bits), s.uid) << s.bits;
}

TEST(FfcGroups, ApplyAndDetect)
{
    FFC_PARAMETERS params;
    tsrn_ffc_params_prepare(&params);
    const FFC_NAMED_GROUP *g = tsrn_ffc_named_group_by_name("ffdhe3072");
    ASSERT_TRUE(tsrn_ffc_named_group_apply(&params, g));
    EXPECT_EQ(params.p, g->p); // shared, not copied
    EXPECT_EQ(params.private_bits, 275);
    // Applying a group fills in its numbers and private_bits but leaves group_uid at 0.
    EXPECT_EQ(params.group_uid, 0);
    tsrn_ffc_params_clear(&params);
    EXPECT_EQ(BN_bit_length(g->p), 3072); // the table is intact

    // A DH key given the ffdhe3072 p and g (no q) becomes that group.
    Dh dh(DH_create());
    // The key takes ownership of what it is given, hence the clones.
    ASSERT_TRUE(DH_adopt_domain(dh.get(), BN_clone(g->p), nullptr, BN_clone(g->g)));
    EXPECT_EQ(DH_group_uid(dh.get()), 1127);
    const BIGNUM *q = nullptr;
    DH_peek_domain(dh.get(), nullptr, &q, nullptr);
    // The same pointer shows that the missing q was filled in from the table.
    EXPECT_EQ(q, g->q);
    EXPECT_EQ(dh->params.private_bits, 275);
    EXPECT_TRUE(tsrn_dh_named_group_is_safe_prime(dh.get()));

    const FFC_NAMED_GROUP *r = tsrn_ffc_named_group_by_name("dh_2048_256");
    Dh dh2(DH_create());
    ASSERT_TRUE(DH_adopt_domain(dh2.get(), BN_clone(r->p), BN_clone(r->q), BN_clone(r->g)));
    EXPECT_EQ(DH_group_uid(dh2.get()), 3);
    EXPECT_FALSE(tsrn_dh_named_group_is_safe_prime(dh2.get()));

    // Emptied first so that last_reason sees only the error of the next call.
    ERR_clear_error();
    EXPECT_EQ(tsrn_dh_new_by_nid_ex(nullptr, 4), nullptr);
    EXPECT_EQ(last_reason(), DH_R_INVALID_PARAMETER_NID);
    Dh named(tsrn_dh_new_by_nid_ex(nullptr, 1126));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(DH_group_uid(named.get()), 1126);
}

}  // namespace
