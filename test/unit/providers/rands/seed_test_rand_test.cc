// The seed source and the deterministic test generator.
#include <cstring>

#include "crypto/evp.h"
#include "rands_test_util.h"
#include "tessarn/proverr.h"

namespace {

using namespace rands_test;

// Tests two generators with opposite demands: SEED-SRC, whose outputs must differ from call to
// call, and TEST-RAND, whose output must be predictable. The first group takes a seed source from
// uninitialised to ready and checks which calls work in each state, then checks which provider
// offers it. The second group covers both ways TEST-RAND works, a repeatable generated stream and
// a script that is used up as it is read. The DRBG tests depend on that script behaviour for their
// known answers.
class SeedSrc : public RandsTest {};

TEST_F(SeedSrc, StatesAndFixedCharacteristics)
{
    RandCtxPtr parent = test_rand();
    EVP_RAND *r = EVP_RAND_fetch(libctx, "SEED-SRC", nullptr);
    ASSERT_NE(r, nullptr);
    // A refused parent must give no context at all. The same fetched algorithm is then used again
    // without a parent, so r is released only after that.
    EXPECT_EQ(EVP_RAND_CTX_new(r, parent.get()), nullptr);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_SEED_SOURCES_MUST_NOT_HAVE_A_PARENT));
    RandCtxPtr s(EVP_RAND_CTX_new(r, nullptr));
    EVP_RAND_free(r);
    ASSERT_TRUE(s);

    // Strength and request size whatever the state.
    EXPECT_EQ(get_uint(s.get(), "strength"), 1024u);
    EXPECT_EQ(get_size(s.get(), "max_request"), 128u);
    EXPECT_EQ(EVP_RAND_get_state(s.get()), EVP_RAND_STATE_UNINITIALISED);

    unsigned char a[200], b[200];
    EXPECT_EQ(EVP_RAND_generate(s.get(), a, 16, 0, 0, nullptr, 0), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_NOT_INSTANTIATED));
    EXPECT_EQ(EVP_RAND_reseed(s.get(), 0, nullptr, 0, nullptr, 0), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_NOT_INSTANTIATED));

    // A seed works in any state: 384 bits with min 48 gives exactly 48.
    unsigned char *seed = nullptr;
    // 384 bits are 384 / 8 = 48 bytes, which equals the minimum, and the large upper bound does
    // not raise the result.
    ASSERT_EQ(evp_rand_get_seed(s.get(), &seed, 384, 48, 1u << 20, 0, nullptr, 0), 48u);
    // The seed call supplied the buffer, so it goes back to the same source with the length
    // returned.
    evp_rand_clear_seed(s.get(), seed, 48);

    ASSERT_EQ(EVP_RAND_instantiate(s.get(), 0, 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(EVP_RAND_get_state(s.get()), EVP_RAND_STATE_READY);
    // Requests above 128 bytes are served in pieces; outputs differ.
    ASSERT_EQ(EVP_RAND_generate(s.get(), a, sizeof(a), 0, 0, nullptr, 0), 1);
    // 200 bytes exceed the 128-byte limit and need at least two pieces, such as 128 and 72. This
    // call also sets the prediction resistance flag, which the first one left at 0.
    ASSERT_EQ(EVP_RAND_generate(s.get(), b, sizeof(b), 0, 1, nullptr, 0), 1);
    EXPECT_NE(0, memcmp(a, b, sizeof(a)));
    EXPECT_EQ(EVP_RAND_reseed(s.get(), 0, nullptr, 0, nullptr, 0), 1);
}

TEST_F(SeedSrc, BaseProviderOffersIt)
{
    // A separate context is needed because the fixture's own has the default provider loaded,
    // which would let the CTR-DRBG fetch below succeed.
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *base = TSRN_PROVIDER_load(ctx, "base");
    ASSERT_NE(base, nullptr);
    EVP_RAND *r = EVP_RAND_fetch(ctx, "SEED-SRC", "provider=base");
    EXPECT_NE(r, nullptr);
    EVP_RAND_free(r);
    // The base provider has the seed source but no DRBG, so nothing in this context can satisfy
    // the fetch.
    EXPECT_EQ(EVP_RAND_fetch(ctx, "CTR-DRBG", nullptr), nullptr);
    TSRN_PROVIDER_unload(base);
    TSRN_LIB_CTX_free(ctx);
    ERR_clear_error();
}

class TestRand : public RandsTest {};

TEST_F(TestRand, GenerateModeIsReproducible)
{
    // The empty vectors leave both scripts unset, and the last argument turns on generate mode.
    // The two instances share no state.
    RandCtxPtr a = test_rand({}, {}, 1024, 1), b = test_rand({}, {}, 1024, 1);
    Bytes x(100), y(100), z(100);
    // 60 + 40 bytes from one instance must equal 100 from the other, so the stream does not depend
    // on how requests divide it.
    ASSERT_EQ(EVP_RAND_generate(a.get(), x.data(), 60, 0, 0, nullptr, 0), 1);
    ASSERT_EQ(EVP_RAND_generate(a.get(), x.data() + 60, 40, 0, 0, nullptr, 0), 1);
    ASSERT_EQ(EVP_RAND_generate(b.get(), y.data(), 100, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(x, y);
    // Restarting restarts the stream.
    ASSERT_EQ(EVP_RAND_uninstantiate(a.get()), 1);
    // No parameters are given this time, so the mode and strength set by test_rand() must survive
    // the uninstantiate.
    ASSERT_EQ(EVP_RAND_instantiate(a.get(), 0, 0, nullptr, 0, nullptr), 1);
    ASSERT_EQ(EVP_RAND_generate(a.get(), z.data(), 100, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(x, z);
    // A strength above the claimed one is refused.
    EXPECT_EQ(EVP_RAND_generate(a.get(), z.data(), 1, 2048, 0, nullptr, 0), 0);
}

TEST_F(TestRand, ScriptedEntropyIsReplayedOnce)
{
    const Bytes script = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Generate mode is off by default, so the output is the script itself. Six of its ten bytes go
    // to the first request, leaving four.
    RandCtxPtr t = test_rand(script, {0xaa});
    Bytes out(6);
    ASSERT_EQ(EVP_RAND_generate(t.get(), out.data(), 6, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(out, Bytes(script.begin(), script.begin() + 6));
    // Five more than are left fail without consuming anything.
    EXPECT_EQ(EVP_RAND_generate(t.get(), out.data(), 5, 0, 0, nullptr, 0), 0);
    // Bytes 7 to 10 come out, which shows that the refused request did not move the read position.
    ASSERT_EQ(EVP_RAND_generate(t.get(), out.data(), 4, 0, 0, nullptr, 0), 1);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), Bytes(script.begin() + 6, script.end()));
}

}  // namespace
