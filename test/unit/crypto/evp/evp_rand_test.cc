// Random-generator methods and contexts over the test provider's TOY-RAND.
#include <string>

#include "crypto/evp.h"
#include "test_provider.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evperr.h"

namespace {

// Exercises random-generator contexts over a test provider and watches them through one shared
// log. The log works in both directions: it records what reached the generator, such as chunks,
// locks, reseeds and frees, and it holds switches that set the request limit or make chosen calls
// fail. Because the log is shared, the fixture resets it before and after each test, and tests
// clear single counters where they need a fresh count. Contexts come from make(), and the test
// frees each one it gets.
class RandTest : public EvpProviderTest {
protected:
    void SetUp() override
    {
        EvpProviderTest::SetUp();
        toy_rand_log() = ToyRandLog{};
    }
    void TearDown() override
    {
        // LockDiscipline ends with its lock failure still switched on, so the reset here keeps
        // such a setting from outliving its test.
        toy_rand_log() = ToyRandLog{};
        EvpProviderTest::TearDown();
    }

    // The method reference is dropped at once because the context holds its own. The result may be
    // null, which ParentChain relies on; a failed fetch is only recorded, since a fatal assertion
    // cannot be used in a function that returns a value.
    EVP_RAND_CTX *make(const char *name, EVP_RAND_CTX *parent = nullptr)
    {
        EVP_RAND *rand = EVP_RAND_fetch(ctx, name, nullptr);
        EXPECT_NE(rand, nullptr);
        EVP_RAND_CTX *r = EVP_RAND_CTX_new(rand, parent);
        EVP_RAND_free(rand);
        return r;
    }
};

TEST_F(RandTest, MalformedTablesAreRefused)
{
    for (const char *name : {"BAD-RAND-LOCK", "BAD-RAND-NOGETCTX", "BAD-RAND-NOUNINST"}) {
        SCOPED_TRACE(name);
        // Each name is fetched in the context passed to the lambda, not in the fixture's.
        EXPECT_TRUE(refused_in_fresh_context(
            [&](TSRN_LIB_CTX *c) { return EVP_RAND_fetch(c, name, nullptr) == nullptr; }));
    }
    EXPECT_EQ(EVP_RAND_CTX_new(nullptr, nullptr), nullptr);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_INVALID_NULL_ALGORITHM));
}

TEST_F(RandTest, RequestsAreSplitAtMaxRequest)
{
    EVP_RAND_CTX *r = make("TOY-RAND");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(EVP_RAND_instantiate(r, 0, 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(EVP_RAND_get_state(r), EVP_RAND_STATE_READY);
    auto &log = toy_rand_log();
    // The array has six bytes with its terminator, but only the five letters are passed as
    // additional input.
    const unsigned char addin[] = "extra";
    struct Case {
        size_t len;
        std::vector<size_t> chunks;
    };
    // With a limit of 16 bytes, 17 is split into 16 + 1 and 40 into 16 + 16 + 8. A request for 0
    // bytes succeeds without calling the generator at all.
    for (const Case &c : {Case{0, {}}, Case{16, {16}}, Case{17, {16, 1}}, Case{40, {16, 16, 8}}}) {
        SCOPED_TRACE(c.len);
        log.generates.clear();
        // The extra byte reveals a write past the requested length and also keeps the buffer
        // non-empty for the zero-length case.
        std::vector<unsigned char> out(c.len + 1, 0xEE);
        ASSERT_EQ(EVP_RAND_generate(r, out.data(), c.len, 0, 1, addin, 5), 1);
        ASSERT_EQ(log.generates.size(), c.chunks.size());
        for (size_t i = 0; i < c.chunks.size(); i++) {
            EXPECT_EQ(log.generates[i].len, c.chunks[i]);
            // Prediction resistance on the first chunk only; the additional
            // input with every chunk.
            EXPECT_EQ(log.generates[i].prediction_resistance, i == 0 ? 1 : 0);
            // This compares addresses, not contents: the caller's pointer must reach the generator
            // unchanged with every chunk.
            EXPECT_EQ(log.generates[i].addin, addin);
            EXPECT_EQ(log.generates[i].addin_len, 5u);
        }
        EXPECT_EQ(out[c.len], 0xEE);
        // Chunks land one after the other: the toy output counts upward.
        for (size_t i = 1; i < c.len; i++)
            EXPECT_EQ(static_cast<unsigned char>(out[i] - out[i - 1]), 1);
    }
    EVP_RAND_CTX_free(r);
}

TEST_F(RandTest, GenerateFailures)
{
    EVP_RAND_CTX *r = make("TOY-RAND");
    ASSERT_NE(r, nullptr);
    auto &log = toy_rand_log();
    unsigned char out[40];
    // Even a zero-length request needs a readable, nonzero maximum.
    log.max_request = 0;
    EXPECT_EQ(EVP_RAND_generate(r, out, 0, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(last_error(),
              std::make_pair(ERR_LIB_EVP, EVP_R_UNABLE_TO_GET_MAXIMUM_REQUEST_SIZE));
    // The request is refused before the generator is called, so nothing was logged.
    EXPECT_TRUE(log.generates.empty());
    log.max_request = 16;
    log.get_ctx_params_fails = true;
    EXPECT_EQ(EVP_RAND_generate(r, out, 8, 0, 0, nullptr, 0), 0);
    // The state is read through the same parameter query that is failing here, and a failed query
    // is reported as the error state.
    EXPECT_EQ(EVP_RAND_get_state(r), EVP_RAND_STATE_ERROR);
    log.get_ctx_params_fails = false;
    ERR_clear_error();

    log.fail_generate_after = 1;
    EXPECT_EQ(EVP_RAND_generate(r, out, 40, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_GENERATE_ERROR));
    // 40 bytes would take three chunks. The first succeeds, the second is logged and fails, and
    // the third is never attempted.
    EXPECT_EQ(log.generates.size(), 2u);
    // Every locked call released its lock.
    EXPECT_EQ(log.locks, log.unlocks);
    EVP_RAND_CTX_free(r);
}

TEST_F(RandTest, LockDiscipline)
{
    EVP_RAND_CTX *r = make("TOY-RAND");
    ASSERT_NE(r, nullptr);
    auto &log = toy_rand_log();
    ASSERT_EQ(EVP_RAND_enable_locking(r), 1);
    ASSERT_EQ(EVP_RAND_instantiate(r, 0, 0, nullptr, 0, nullptr), 1);
    unsigned char out[40];
    // One lock around the whole split request.
    log.locks = log.unlocks = 0;
    // The counters were just zeroed, so the lock taken by instantiation is not counted. The three
    // chunks must share a single lock and unlock.
    ASSERT_EQ(EVP_RAND_generate(r, out, sizeof(out), 0, 0, nullptr, 0), 1);
    EXPECT_EQ(log.generates.size(), 3u);
    EXPECT_EQ(log.locks, 1);
    EXPECT_EQ(log.unlocks, 1);
    // A seed is handed out and back under the lock.
    ASSERT_TRUE(evp_rand_has_get_seed(r));
    unsigned char *seed = nullptr;
    ASSERT_EQ(evp_rand_get_seed(r, &seed, 128, 16, 32, 0, nullptr, 0), 16u);
    evp_rand_clear_seed(r, seed, 16);
    EXPECT_EQ(log.seeds_cleared, 1);
    // Three pairs so far: one from the generate call, one from getting the seed and one from
    // clearing it.
    EXPECT_EQ(log.locks, 3);
    EXPECT_EQ(log.unlocks, 3);

    // A lock that cannot be taken: every call fails and nothing is unlocked.
    log.lock_fails = true;
    log.generates.clear();
    EXPECT_EQ(EVP_RAND_generate(r, out, 8, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(EVP_RAND_get_state(r), EVP_RAND_STATE_ERROR);
    EXPECT_EQ(EVP_RAND_reseed(r, 0, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(EVP_RAND_instantiate(r, 0, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(evp_rand_get_seed(r, &seed, 128, 16, 32, 0, nullptr, 0), 0u);
    EXPECT_TRUE(log.generates.empty());
    // Still the three from before: a call that failed to take the lock must not release it.
    EXPECT_EQ(log.unlocks, 3);
    EXPECT_EQ(log.reseeds, 0);
    EVP_RAND_CTX_free(r);
}

TEST_F(RandTest, OptionalFunctionsMissing)
{
    EVP_RAND_CTX *r = make("TOY-RAND-BARE");
    ASSERT_NE(r, nullptr);
    // Without a reseed function the generator is not reseeded: that is a
    // failure, never a silent success.
    EXPECT_EQ(EVP_RAND_reseed(r, 0, nullptr, 0, nullptr, 0), 0);
    // Only the reason part is compared on both sides, so the library recorded with the error does
    // not matter.
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), ERR_GET_REASON(ERR_R_UNSUPPORTED));
    EXPECT_EQ(EVP_RAND_enable_locking(r), 0);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, EVP_R_LOCKING_NOT_SUPPORTED));
    EXPECT_EQ(EVP_RAND_CTX_settable_params(r), nullptr);
    EXPECT_FALSE(evp_rand_has_get_seed(r));
    unsigned char *seed = nullptr;
    EXPECT_EQ(evp_rand_get_seed(r, &seed, 128, 16, 32, 0, nullptr, 0), 0u);
    // Has no result to check; the call only has to return normally for a generator without seed
    // functions.
    evp_rand_clear_seed(r, nullptr, 0);
    // Unlocked operation works.
    unsigned char out[20];
    EXPECT_EQ(EVP_RAND_generate(r, out, sizeof(out), 0, 0, nullptr, 0), 1);
    EVP_RAND_CTX_free(r);

    EVP_RAND_CTX *full = make("TOY-RAND");
    ASSERT_NE(full, nullptr);
    const TSRN_PARAM *settable = EVP_RAND_CTX_settable_params(full);
    ASSERT_NE(settable, nullptr);
    EXPECT_STREQ(settable[0].key, "digest");
    EXPECT_EQ(EVP_RAND_reseed(full, 0, nullptr, 0, nullptr, 0), 1);
    EXPECT_EQ(toy_rand_log().reseeds, 1);
    EVP_RAND_CTX_free(full);
}

TEST_F(RandTest, ParentChain)
{
    auto &log = toy_rand_log();
    EVP_RAND_CTX *seed = make("TOY-RAND");
    ASSERT_NE(seed, nullptr);
    EVP_RAND_CTX *primary = make("TOY-RAND", seed);
    ASSERT_NE(primary, nullptr);
    // One reference belongs to this test and one to the primary, which keeps its parent alive.
    EXPECT_EQ(evp_rand_ctx_refcount(seed), 2);

    // A failed child leaves the parent's count as it was.
    log.fail_newctx = true;
    // The new context takes a reference to its parent, so a failed creation has to give it back;
    // the count of 1 checked below is the test's own.
    EXPECT_EQ(make("TOY-RAND", primary), nullptr);
    EXPECT_EQ(last_error(), std::make_pair(ERR_LIB_EVP, ERR_GET_REASON(ERR_R_EVP_LIB)));
    EXPECT_EQ(evp_rand_ctx_refcount(primary), 1);
    log.fail_newctx = false;

    EVP_RAND_CTX *child = make("TOY-RAND", primary);
    ASSERT_NE(child, nullptr);
    // Only the child holds the chain now: its last reference frees all
    // three, child first.
    EVP_RAND_CTX_free(primary);
    EVP_RAND_CTX_free(seed);
    EXPECT_TRUE(log.freed.empty());
    EVP_RAND_CTX_free(child);
    // The numbers follow creation order: seed 1, primary 2, child 3. The failed attempt in between
    // used up no number.
    EXPECT_EQ(log.freed, (std::vector<int>{3, 2, 1}));
}

TEST_F(RandTest, LongChainIsFreedWithoutRecursion)
{
    EVP_RAND_CTX *top = nullptr;
    for (int i = 0; i < 100000; i++) {
        EVP_RAND_CTX *next = make("TOY-RAND-BARE", top);
        ASSERT_NE(next, nullptr);
        // The new context already holds its parent, so dropping the test's reference leaves next
        // as the only holder. On the first pass top is null, and freeing null is accepted.
        EVP_RAND_CTX_free(top);
        top = next;
    }
    // This one call releases all 100000 contexts; one nested call per parent could exhaust the
    // stack.
    EVP_RAND_CTX_free(top);
    EXPECT_EQ(toy_rand_log().freed.size(), 100000u);
}

TEST_F(RandTest, MethodReferences)
{
    // A cached method is the store's: freeing it changes nothing.
    EVP_RAND *cached = EVP_RAND_fetch(ctx, "TOY-RAND", nullptr);
    ASSERT_NE(cached, nullptr);
    const int before = evp_rand_refcount(cached);
    EVP_RAND_free(cached);
    EVP_RAND_up_ref(cached);
    EXPECT_EQ(evp_rand_refcount(cached), before);
    EXPECT_STREQ(EVP_RAND_get0_name(cached), "TOY-RAND");
    EVP_RAND_free(cached);

    // An uncached one is kept alive by its context.
    TSRN_PROVIDER *ns = TSRN_PROVIDER_load(ctx, "evp-test-nostore");
    ASSERT_NE(ns, nullptr);
    // The property query selects the provider just loaded, since the name TOY-RAND alone is also
    // offered by another one.
    EVP_RAND *uncached = EVP_RAND_fetch(ctx, "TOY-RAND", "provider=evp-test-nostore");
    ASSERT_NE(uncached, nullptr);
    EVP_RAND_CTX *r = EVP_RAND_CTX_new(uncached, nullptr);
    ASSERT_NE(r, nullptr);
    // One reference is from the fetch and one is held by the context, so the free below leaves the
    // method alive for the calls that follow.
    EXPECT_EQ(evp_rand_refcount(uncached), 2);
    EVP_RAND_free(uncached);
    EXPECT_EQ(EVP_RAND_CTX_get0_rand(r), uncached);
    EXPECT_EQ(EVP_RAND_instantiate(r, 0, 0, nullptr, 0, nullptr), 1);
    EVP_RAND_CTX_free(r);
    // Unloaded last, after freeing the context has given up the remaining reference to this
    // provider's method.
    EXPECT_EQ(TSRN_PROVIDER_unload(ns), 1);
}

}  // namespace
