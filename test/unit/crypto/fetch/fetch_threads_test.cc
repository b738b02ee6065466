// Concurrent fetches from many threads: the same and different algorithms,
// first construction racing in a fresh context, cache flushes, and a
// second provider coming and going, all while methods are checked.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fake_method.h"
#include "tessarn/core_dispatch.h"
#include "tessarn/err.h"
#include "tessarn/libctx.h"
#include "tessarn/provider.h"

namespace {

// One fetch and the ident it must return, whatever the other threads are doing.
struct Want {
    int op;
    const char *name;
    const char *query;
    const char *ident;
};

// The rows reach methods by name, by alias, in other letter case and with various queries. They
// also mix stored methods with the cipher, which is built anew for each fetch, so both kinds of
// ownership are exercised.
const Want kWants[] = {
    {TSRN_OP_DIGEST, "FAKE-HASH", nullptr, "hash-plain"},
    {TSRN_OP_DIGEST, "FAKE-HASH", "fips=yes", "hash-fips"},
    {TSRN_OP_DIGEST, "FAKE-HASH-ALIAS", "?fake.speed=fast", "hash-fast"},
    {TSRN_OP_DIGEST, "fake-hash", "?fake.speed=fast,?fake.size=small", "hash-fast-small"},
    {TSRN_OP_DIGEST, "FAKE-SUM", "provider=fake", "sum"},
    {TSRN_OP_MAC, "FAKE-MAC", nullptr, "mac"},
    {TSRN_OP_CIPHER, "FAKE-CIPHER", nullptr, "cipher"},
};
constexpr int kNumWants = sizeof(kWants) / sizeof(kWants[0]);

#ifdef TESSARN_TSAN
// The thread sanitizer slows each step down many times, so fewer rounds are run under it.
constexpr int kIterations = 300;
#else
constexpr int kIterations = 2000;
#endif
constexpr int kThreads = 8;

// Fetches kIterations times, cycling through the wants from a per-thread
// start; counts mismatches.
int fetch_loop(TSRN_LIB_CTX *ctx, int seed, const std::atomic<bool> *stop = nullptr)
{
    int bad = 0;
    // With a null stop the loop runs its full count. With a flag it ends at whichever comes first,
    // the flag or the count.
    for (int i = 0; i < kIterations && (stop == nullptr || !stop->load()); i++) {
        // With seven rows, seed 5 visits rows 5, 6, 0, 1 and so on.
        const Want &w = kWants[(seed + i) % kNumWants];
        FakeMethod *m = fake_fetch(ctx, w.op, w.name, w.query);
        if (m == nullptr || m->ident != w.ident)
            bad++;
        fake_method_release(m);
    }
    // The error queue belongs to the thread, so each thread empties its own.
    ERR_clear_error();
    return bad;
}

TEST(FetchThreads, SameAndDifferentAlgorithms)
{
    int alive0 = fake_methods_alive().load();
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(TSRN_PROVIDER_add_builtin(ctx, "fake", fake_provider_init), 1);
    TSRN_PROVIDER *prov = TSRN_PROVIDER_load(ctx, "fake");
    ASSERT_NE(prov, nullptr);

    // The threads add their own totals here at the same time, hence the atomic.
    std::atomic<int> bad{0};
    std::vector<std::thread> ts;
    // Half the threads fetch the same algorithm, half cycle through all.
    for (int t = 0; t < kThreads; t++)
        ts.emplace_back([&, t] { bad += fetch_loop(ctx, t % 2 == 0 ? 0 : t); });
    // A flush throws away cached answers while others fetch. Those fetches must select afresh and
    // still arrive at the same method.
    ts.emplace_back([&] {
        for (int i = 0; i < 50; i++) {
            evp_method_store_cache_flush(ctx);
            std::this_thread::yield();
        }
    });
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(TSRN_PROVIDER_unload(prov), 1);
    TSRN_LIB_CTX_free(ctx);
    EXPECT_EQ(fake_methods_alive().load(), alive0);
}

TEST(FetchThreads, FirstConstructionRaces)
{
    int alive0 = fake_methods_alive().load();
    // The first construction happens once per context, so each round needs a new one to race
    // again.
    for (int round = 0; round < 4; round++) {
        TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
        ASSERT_NE(ctx, nullptr);
        // The provider is only registered here; loading it is left to the threads.
        ASSERT_EQ(TSRN_PROVIDER_add_builtin(ctx, "fake", fake_provider_init), 1);
        std::atomic<int> bad{0};
        std::atomic<int> ready{0};
        std::vector<std::thread> ts;
        for (int t = 0; t < kThreads; t++)
            ts.emplace_back([&, t] {
                // Each thread loads the provider itself: concurrent loads
                // and the first construction of every operation race.
                TSRN_PROVIDER *p = TSRN_PROVIDER_load(ctx, "fake");
                if (p == nullptr) {
                    bad++;
                    return;
                }
                ready++;
                // A spinning barrier: the fetches start once all eight threads hold an activation,
                // so they begin close together and meet operations that are not built yet.
                while (ready.load() < kThreads)
                    std::this_thread::yield();
                for (int k = 0; k < kNumWants; k++) {
                    // Starting at row t makes the threads begin with different operations, then
                    // cross each other's.
                    const Want &w = kWants[(t + k) % kNumWants];
                    FakeMethod *m = fake_fetch(ctx, w.op, w.name, w.query);
                    if (m == nullptr || m->ident != w.ident)
                        bad++;
                    fake_method_release(m);
                }
                ERR_clear_error();
                // Each thread returns just its own activation. A thread that finishes early
                // therefore cannot take the provider from those still fetching; the last one out
                // deactivates it.
                if (TSRN_PROVIDER_unload(p) != 1)
                    bad++;
            });
        for (auto &t : ts)
            t.join();
        EXPECT_EQ(bad.load(), 0) << round;
        TSRN_LIB_CTX_free(ctx);
    }
    EXPECT_EQ(fake_methods_alive().load(), alive0);
}

TEST(FetchThreads, ProviderComingAndGoing)
{
    int alive0 = fake_methods_alive().load();
    TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(TSRN_PROVIDER_add_builtin(ctx, "fake", fake_provider_init), 1);
    // Both names share one init function, so the second provider offers methods with the same
    // idents. The check on ident thus holds whichever of the two answers.
    ASSERT_EQ(TSRN_PROVIDER_add_builtin(ctx, "fake2", fake_provider_init), 1);
    TSRN_PROVIDER *prov = TSRN_PROVIDER_load(ctx, "fake");
    ASSERT_NE(prov, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> ts;
    // Six fetching threads, 8 less 2, run beside the one that loads and unloads.
    for (int t = 0; t < kThreads - 2; t++)
        ts.emplace_back([&, t] { bad += fetch_loop(ctx, t, &stop); });
    std::thread churn([&] {
        // Each pass adds a provider and takes it away again, while "fake" stays loaded so that
        // each fetch still has a match.
        for (int i = 0; i < 40; i++) {
            TSRN_PROVIDER *p2 = TSRN_PROVIDER_load(ctx, "fake2");
            if (p2 == nullptr || TSRN_PROVIDER_unload(p2) != 1)
                bad++;
        }
    });
    churn.join();
    // Set after the churn has ended, so the fetchers are not told to stop while providers still
    // change. Some may have used up their iterations earlier.
    stop = true;
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(TSRN_PROVIDER_unload(prov), 1);
    TSRN_LIB_CTX_free(ctx);
    EXPECT_EQ(fake_methods_alive().load(), alive0);
}

}  // namespace
