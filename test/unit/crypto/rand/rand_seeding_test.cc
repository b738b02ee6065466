// Core-side seeding upcalls, the "random" configuration module, the
// adoption of a provider as the source of random bytes and uniform
// integers over a scripted source.
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "crypto/rand.h"
#include "rand_test_util.h"
#include "tessarn/cryptoerr.h"
#include "tessarn/randerr.h"

namespace {

using rand_test::Bytes;
using rand_test::g_script;
using rand_test::has_error;
using rand_test::load_random_section;

class RandSeeding : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = TSRN_LIB_CTX_new();
        ASSERT_NE(ctx, nullptr);
        ERR_clear_error();
        g_script = {};
    }
    void TearDown() override
    {
        CONF_modules_unload(0);
        TSRN_LIB_CTX_free(ctx);
        ERR_clear_error();
    }
    TSRN_LIB_CTX *ctx = nullptr;
};

TEST_F(RandSeeding, PlainEntropyAndNonce)
{
    unsigned char *a = nullptr, *b = nullptr;
    ASSERT_EQ(tsrn_rand_get_entropy(ctx, &a, 256, 32, 64), 32u);
    ASSERT_EQ(tsrn_rand_get_entropy(ctx, &b, 256, 32, 64), 32u);
    EXPECT_NE(0, memcmp(a, b, 32));
    tsrn_rand_release_entropy(ctx, a, 32);
    tsrn_rand_release_entropy(ctx, b, 32);

    // Process, thread and time data followed by the salt.
    const unsigned char salt[5] = {1, 2, 3, 4, 5};
    unsigned char *n = nullptr;
    ASSERT_EQ(tsrn_rand_get_nonce(ctx, &n, 8, 64, salt, sizeof(salt)), 21u);
    uint32_t pid;
    memcpy(&pid, n, 4);
    EXPECT_EQ(pid, (uint32_t)getpid());
    EXPECT_EQ(0, memcmp(n + 16, salt, 5));
    tsrn_rand_release_nonce(ctx, n, 21);
    // The 16 bytes of nonce material do not fit under 16.
    n = nullptr;
    EXPECT_EQ(tsrn_rand_get_nonce(ctx, &n, 8, 15, nullptr, 0), 0u);
    EXPECT_EQ(n, nullptr);
}

TEST_F(RandSeeding, UserSeedingFallsBackWithoutSeedSource)
{
    unsigned char *e = nullptr;
    ASSERT_EQ(tsrn_rand_get_user_entropy(ctx, &e, 128, 16, 16), 16u);
    tsrn_rand_release_entropy(ctx, e, 16);
    unsigned char *n = nullptr;
    ASSERT_EQ(tsrn_rand_get_user_nonce(ctx, &n, 8, 64, nullptr, 0), 16u);
    tsrn_rand_release_user_nonce(ctx, n, 16);
}

TEST_F(RandSeeding, UserSeedingFromTheSeedSource)
{
    TSRN_PROVIDER *prov = TSRN_PROVIDER_load(ctx, "default");
    ASSERT_NE(prov, nullptr);
    ASSERT_NE(tsrn_rand_seed_source(ctx), nullptr);
    unsigned char *e = nullptr;
    ASSERT_EQ(tsrn_rand_get_user_entropy(ctx, &e, 384, 48, 1000), 48u);
    tsrn_rand_release_entropy(ctx, e, 48);
    // A user nonce is exactly the minimum length.
    unsigned char *n = nullptr;
    ASSERT_EQ(tsrn_rand_get_user_nonce(ctx, &n, 24, 64, "salt", 4), 24u);
    tsrn_rand_release_user_nonce(ctx, n, 24);
    TSRN_PROVIDER_unload(prov);
}

TEST_F(RandSeeding, StrictSeedingDoesNotFallBack)
{
    // Only the "null" provider: there is no seed source to be strict about.
    TSRN_PROVIDER *null_prov = TSRN_PROVIDER_load(ctx, "null");
    ASSERT_NE(null_prov, nullptr);
    ASSERT_EQ(load_random_section(ctx, "seed_strict = yes\n"), 1);
    EXPECT_EQ(tsrn_rand_seed_is_strict(ctx), 1);
    unsigned char *e = nullptr;
    EXPECT_EQ(tsrn_rand_get_user_entropy(ctx, &e, 128, 16, 16), 0u);
    EXPECT_TRUE(has_error(ERR_LIB_RAND, RAND_R_ERROR_RETRIEVING_ENTROPY));
    unsigned char *n = nullptr;
    EXPECT_EQ(tsrn_rand_get_user_nonce(ctx, &n, 8, 64, nullptr, 0), 0u);
    EXPECT_TRUE(has_error(ERR_LIB_RAND, RAND_R_ERROR_RETRIEVING_NONCE));
    TSRN_PROVIDER_unload(null_prov);
}

TEST_F(RandSeeding, ConfigurationErrors)
{
    EXPECT_LE(load_random_section(ctx, "seed_strict = maybe\n"), 0);
    EXPECT_TRUE(has_error(ERR_LIB_CRYPTO, CRYPTO_R_RANDOM_SECTION_ERROR));

    // An unknown key is reported, the keys after it still apply.
    EXPECT_LE(load_random_section(ctx, "colour = blue\nseed = JITTER\n"), 0);
    EXPECT_TRUE(has_error(ERR_LIB_CRYPTO, CRYPTO_R_UNKNOWN_NAME_IN_RANDOM_SECTION));
    EXPECT_EQ(tsrn_rand_seed_is_strict(ctx), 1);
}

TEST_F(RandSeeding, ConfiguredSeedThatDoesNotExist)
{
    TSRN_PROVIDER *prov = TSRN_PROVIDER_load(ctx, "default");
    ASSERT_NE(prov, nullptr);
    ASSERT_EQ(load_random_section(ctx, "seed = NO-SUCH-SOURCE\n"), 1);
    unsigned char b[16];
    EXPECT_EQ(RAND_bytes_ex(ctx, b, sizeof(b), 0), 0);
    EXPECT_TRUE(has_error(ERR_LIB_RAND, RAND_R_UNABLE_TO_FETCH_DRBG));
    TSRN_PROVIDER_unload(prov);
}

TEST_F(RandSeeding, TestGeneratorIsNeverAChainLink)
{
    TSRN_PROVIDER *prov = TSRN_PROVIDER_load(ctx, "default");
    ASSERT_NE(prov, nullptr);
    for (const char *section : {"seed = TEST-RAND\n", "random = TEST-RAND\n"}) {
        TSRN_LIB_CTX *c = TSRN_LIB_CTX_new();
        TSRN_PROVIDER *p = TSRN_PROVIDER_load(c, "default");
        ASSERT_EQ(load_random_section(c, section), 1);
        unsigned char b[16];
        EXPECT_EQ(RAND_bytes_ex(c, b, sizeof(b), 0), 0) << section;
        EXPECT_TRUE(has_error(ERR_LIB_RAND, RAND_R_UNABLE_TO_FETCH_DRBG)) << section;
        TSRN_PROVIDER_unload(p);
        TSRN_LIB_CTX_free(c);
    }
    // An explicit fetch still finds it.
    EVP_RAND *t = EVP_RAND_fetch(ctx, "TEST-RAND", nullptr);
    EXPECT_NE(t, nullptr);
    EVP_RAND_free(t);
    TSRN_PROVIDER_unload(prov);
}

TEST_F(RandSeeding, ProviderNamedFipsIsNotAdoptedByName)
{
    ASSERT_EQ(TSRN_PROVIDER_add_builtin(ctx, "fips", rand_test::scripted_init), 1);
    TSRN_PROVIDER *prov = TSRN_PROVIDER_load(ctx, "fips");
    ASSERT_NE(prov, nullptr);
    unsigned char b[4];
    // Not adopted: the request goes to the (empty) generator chain.
    EXPECT_EQ(RAND_bytes_ex(ctx, b, sizeof(b), 0), 0);
    EXPECT_EQ(g_script.calls, 0);
    TSRN_PROVIDER_unload(prov);

    // Named in the configuration, it serves every request once active.
    ASSERT_EQ(load_random_section(ctx, "random_provider = fips\n"), 1);
    prov = TSRN_PROVIDER_load(ctx, "fips");
    ASSERT_NE(prov, nullptr);
    g_script.answers = {{9, 8, 7, 6}};
    ASSERT_EQ(RAND_priv_bytes_ex(ctx, b, sizeof(b), 0), 1);
    EXPECT_EQ(Bytes(b, b + 4), (Bytes{9, 8, 7, 6}));
    // Unloading stops the adoption.
    TSRN_PROVIDER_unload(prov);
    g_script.calls = 0;
    EXPECT_EQ(RAND_bytes_ex(ctx, b, sizeof(b), 0), 0);
    EXPECT_EQ(g_script.calls, 0);
}

// Little-endian words as the uniform integer reads them.
Bytes word(uint32_t w)
{
    Bytes b(4);
    memcpy(b.data(), &w, 4);
    return b;
}

TEST_F(RandSeeding, UniformIntegers)
{
    ASSERT_EQ(TSRN_PROVIDER_add_builtin(ctx, "scripted", rand_test::scripted_init), 1);
    ASSERT_EQ(load_random_section(ctx, "random_provider = scripted\n"), 1);
    TSRN_PROVIDER *prov = TSRN_PROVIDER_load(ctx, "scripted");
    ASSERT_NE(prov, nullptr);

    const uint32_t third = (uint32_t)((1ULL << 33) / 3);  // 3 * third = 2^33 - 2
    struct Case {
        uint32_t upper;
        std::vector<uint32_t> words;
        uint32_t expect;
    } cases[] = {
        {7, {0}, 0},
        {1000, {0}, 0},
        {3, {0xffffffffU}, 2},
        {3, {third, 0xaaaaaaabU}, 2},  // high half 2: the refinement carries
        {3, {third, 0x10}, 1},          // high half 0: no carry
        {3, {third, 0x55555556U, 0x10}, 1},  // high half 1: refine again
        {5, {0x80000000U}, 2},
    };
    for (const auto &c : cases) {
        g_script.answers.clear();
        for (uint32_t w : c.words)
            g_script.answers.push_back(word(w));
        int err = 0;
        EXPECT_EQ(tsrn_rand_uniform_uint32(ctx, c.upper, &err), c.expect) << c.upper;
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(g_script.answers.empty()) << "words left for upper " << c.upper;
    }

    // upper = 1 draws nothing; the empty range and a failing source are errors.
    g_script = {};
    int err = 0;
    EXPECT_EQ(tsrn_rand_uniform_uint32(ctx, 1, &err), 0u);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(g_script.calls, 0);
    EXPECT_EQ(tsrn_rand_uniform_uint32(ctx, 0, &err), 0u);
    EXPECT_EQ(err, 1);
    EXPECT_TRUE(has_error(ERR_LIB_RAND, RAND_R_ARGUMENT_OUT_OF_RANGE));
    err = 0;
    g_script.answers = {word(third)};  // needs a second draw, which fails
    EXPECT_EQ(tsrn_rand_uniform_uint32(ctx, 3, &err), 0u);
    EXPECT_EQ(err, 1);
    TSRN_PROVIDER_unload(prov);
}

}  // namespace
