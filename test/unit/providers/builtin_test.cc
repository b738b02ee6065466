// The built-in providers activate through the provider core and answer
// their operation queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessarn/core_dispatch.h"
#include "tessarn/evp.h"
#include "tessarn/libctx.h"
#include "tessarn/provider.h"

namespace {

// Each test works in its own library context, so that loading a provider
// explicitly leaves the default context's implicit loading alone.
class BuiltinProviders : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the initializer below has already
    // run here. A fatal failure in SetUp keeps the test body from starting with a null context.
    void SetUp() override { ASSERT_NE(libctx, nullptr); }
    void TearDown() override { TSRN_LIB_CTX_free(libctx); }
    TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new();
};

// Walks the provider's digest rows up to the one whose names are null. A null table gives an empty
// list. Names are cut at the first colon, so "A:B:C" gives "A", and a string without a colon is
// kept whole, since find then returns npos.
std::vector<std::string> digest_names(TSRN_PROVIDER *prov)
{
    int no_cache = -1;
    const TSRN_ALGORITHM_ROW *rows = TSRN_PROVIDER_query_operation(prov, TSRN_OP_DIGEST, &no_cache);
    std::vector<std::string> out;
    for (; rows != nullptr && rows->algorithm_names != nullptr; rows++) {
        std::string n = rows->algorithm_names;
        out.push_back(n.substr(0, n.find(':')));
        EXPECT_STREQ(rows->property_definition, "provider=default");
    }
    return out;
}

// The comparison is exact in content and order, so adding, dropping or moving a digest row means
// editing this list.
TEST_F(BuiltinProviders, DefaultDigestTable)
{
    TSRN_PROVIDER *prov = TSRN_PROVIDER_load(libctx, "default");
    ASSERT_NE(prov, nullptr);
    const std::vector<std::string> want = {
        "SHA1",         "SHA2-224",          "SHA2-256",          "SHA2-256/192", "SHA2-384",
        "SHA2-512",     "SHA2-512/224",      "SHA2-512/256",      "SHA3-224",     "SHA3-256",
        "SHA3-384",     "SHA3-512",          "KECCAK-224",        "KECCAK-256",   "KECCAK-384",
        "KECCAK-512",   "CSHAKE-KECCAK-128", "CSHAKE-KECCAK-256", "SHAKE-128",    "SHAKE-256",
        "CSHAKE-128",   "CSHAKE-256",        "BLAKE2S-256",       "BLAKE2B-512",  "SM3",
        "MD5",          "MD5-SHA1",          "RIPEMD-160",        "NULL",         "ML-DSA-MU",
    };
    EXPECT_EQ(digest_names(prov), want);
    // Every row fetches by its primary name.
    for (const auto &n : want) {
        EVP_MD *md = EVP_MD_fetch(libctx, n.c_str(), "provider=default");
        EXPECT_NE(md, nullptr) << n;
        EVP_MD_free(md);
    }
    // Each fetched digest is freed before the unload, and TearDown frees the context after it.
    EXPECT_EQ(TSRN_PROVIDER_unload(prov), 1);
}

// The query must answer null itself, not an empty table; the helper above would not tell these
// apart.
TEST_F(BuiltinProviders, BaseAndNullOfferNoDigests)
{
    for (const char *name : {"base", "null"}) {
        TSRN_PROVIDER *prov = TSRN_PROVIDER_load(libctx, name);
        ASSERT_NE(prov, nullptr) << name;
        int no_cache = -1;
        EXPECT_EQ(TSRN_PROVIDER_query_operation(prov, TSRN_OP_DIGEST, &no_cache), nullptr) << name;
        EXPECT_EQ(TSRN_PROVIDER_unload(prov), 1);
    }
    EVP_MD *md = EVP_MD_fetch(libctx, "SHA2-256", "provider=base");
    EXPECT_EQ(md, nullptr);
    EVP_MD_free(md);
}

}  // namespace
