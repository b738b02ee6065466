// The legacy key method table, its lookups, and the key-type names it puts
// into the name map.
#include "internal/namemap.h"
#include "pkey_test_util.h"

namespace {

// Pins down how the key method table answers each kind of lookup: by number, by name, by position,
// and through the call that unpacks a record. The first two tests run rows of inputs against
// expected identifiers, with 0 for a lookup that must find nothing, and the second also walks the
// table to check its order. The last test makes a library context of its own, takes its name map
// and compares the numbers given to different spellings of a key type.
TEST(LegacyMethodTable, LookupsByIdentifier)
{
    struct Case {
        int nid;
        int found;  // identifier of the record found, 0 for none
    };
    // A number may lead to a record with another identifier: 19 gives 6, 67 gives 116 and 1172
    // gives 408.
    const Case cases[] = {{6, 6},      {19, 6},   {28, 28},   {67, 116},   {70, 0},
                          {113, 0},    {66, 0},   {116, 116}, {408, 408},  {1172, 408},
                          {912, 912},  {920, 920}, {1034, 1034}, {1088, 1088}, {0, 0},
                          {99999, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nid);
        const EVP_PKEY_AMETH *m = evp_pkey_ameth_by_nid(c.nid);
        // Starts at 0 because a missing record must make the info call fail and leave id
        // untouched.
        int id = 0;
        EXPECT_EQ(evp_pkey_ameth_get_info(&id, nullptr, nullptr, nullptr, nullptr, m) == 1,
                  c.found != 0);
        EXPECT_EQ(id, c.found);
        EXPECT_EQ(evp_pkey_ameth_base_id(c.nid), c.found);
    }
}

TEST(LegacyMethodTable, LookupsByNameIndexAndInfo)
{
    struct Case {
        const char *name;
        int len;
        int found;
    };
    // A length of -1 takes the whole string, while 3 cuts "RSA-PSSX" down to "RSA" and so finds 6.
    // Case is ignored, but a mere prefix such as "RS" finds nothing.
    const Case cases[] = {{"rsa-pss", -1, 912}, {"X9.42 DH", -1, 920}, {"RSA", -1, 6},
                          {"RSA-PSSX", 3, 6},   {"RS", -1, 0},         {"ed448", -1, 1088},
                          {"SM2", -1, 0},       {"", -1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const EVP_PKEY_AMETH *m = evp_pkey_ameth_by_name(c.name, c.len);
        EXPECT_EQ(m != nullptr ? m->pkey_id : 0, c.found);
    }
    EXPECT_EQ(evp_pkey_ameth_count(), 15);
    EXPECT_EQ(evp_pkey_ameth_by_index(15), nullptr);
    EXPECT_EQ(evp_pkey_ameth_by_index(-1), nullptr);
    EXPECT_EQ(evp_pkey_ameth_get_info(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    int id = 0, base = 0, flags = 0;
    const char *info = nullptr, *pem = nullptr;
    // Reading by position shows the alias record itself (19 with base 6), where a lookup by number
    // 19 already gives record 6.
    ASSERT_EQ(evp_pkey_ameth_get_info(&id, &base, &flags, &info, &pem,
                                      evp_pkey_ameth_by_index(1)),
              1);
    EXPECT_EQ(id, 19);
    EXPECT_EQ(base, 6);
    EXPECT_EQ(flags, TSRN_AMETH_FLAG_ALIAS);
    EXPECT_EQ(pem, nullptr);
    ASSERT_EQ(evp_pkey_ameth_get_info(&id, &base, &flags, &info, &pem,
                                      evp_pkey_ameth_by_index(0)),
              1);
    EXPECT_EQ(flags, TSRN_AMETH_FLAG_PKEY_MASK_SIGN);
    EXPECT_STREQ(info, "Tessarn RSA method");
    // Sorted by identifier, as the binary search needs.
    for (int i = 1; i < evp_pkey_ameth_count(); i++)
        EXPECT_LT(evp_pkey_ameth_by_index(i - 1)->pkey_id, evp_pkey_ameth_by_index(i)->pkey_id);
}

TEST(LegacyMethodTable, NameMapKnowsTheKeyTypes)
{
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    ASSERT_NE(ctx, nullptr);
    TSRN_NAMEMAP *map = tsrn_namemap_for_ctx(ctx);
    ASSERT_NE(map, nullptr);
    auto num = [&](const char *n) { return tsrn_namemap_name_to_number(map, n); };
    const std::vector<std::vector<const char *>> same = {
        {"RSA", "rsaEncryption", "1.2.840.113549.1.1.1"},
        {"DSA", "dsaEncryption"},
        {"EC", "id-ecPublicKey"},
        {"X9.42 DH", "DHX", "dhpublicnumber"},
        {"DH", "dhKeyAgreement"},
        {"RSA-PSS", "RSASSA-PSS", "rsassaPss"},
        {"X25519"},
        {"ED448"},
    };
    for (const auto &group : same) {
        SCOPED_TRACE(group[0]);
        // Number 0 stands for an unknown name, so without this check a group of unknown names
        // would pass as equal.
        ASSERT_NE(num(group[0]), 0);
        for (const char *n : group)
            EXPECT_EQ(num(n), num(group[0])) << n;
    }
    EXPECT_NE(num("SM2"), 0);
    EXPECT_NE(num("SM2"), num("EC"));
    EXPECT_NE(num("DH"), num("DHX"));
    TSRN_LIB_CTX_free(ctx);
}

}  // namespace
