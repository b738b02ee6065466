// The per-context generator chain: per-thread generators under one primary,
// thread exit, fork, many concurrent callers, configuration of the chain.
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "crypto/evp.h"
#include "rand_test_util.h"
#include "tessarn/evp.h"
#include "tessarn/proverr.h"

namespace {

using rand_test::Bytes;
using rand_test::has_error;
using rand_test::load_random_section;

// Each test gets a fresh library context with the default provider loaded, so reference counts and
// reseed counters start anew and no test sees another's chain. Tests that need other settings, or
// that free a context midway, build one of their own and leave ctx to TearDown, which runs even
// after a failed ASSERT.
class RandChain : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = TSRN_LIB_CTX_new();
        ASSERT_NE(ctx, nullptr);
        prov = TSRN_PROVIDER_load(ctx, "default");
        ASSERT_NE(prov, nullptr);
        ERR_clear_error();
    }
    void TearDown() override
    {
        CONF_modules_unload(0);
        TSRN_PROVIDER_unload(prov);
        TSRN_LIB_CTX_free(ctx);
        ERR_clear_error();
    }
    // A null c selects the fixture's context. Strength 0 asks for no particular minimum. The check
    // is an EXPECT because ASSERT cannot be used in a function that returns a value, so the buffer
    // comes back even after a failed request.
    Bytes draw(size_t n, bool priv = false, TSRN_LIB_CTX *c = nullptr)
    {
        Bytes b(n);
        int ok = priv ? RAND_priv_bytes_ex(c != nullptr ? c : ctx, b.data(), n, 0)
                      : RAND_bytes_ex(c != nullptr ? c : ctx, b.data(), n, 0);
        EXPECT_EQ(ok, 1);
        return b;
    }
    TSRN_LIB_CTX *ctx = nullptr;
    TSRN_PROVIDER *prov = nullptr;
};

TEST_F(RandChain, PerThreadGeneratorsUnderOnePrimary)
{
    // One draw from each side makes sure both of this thread's generators exist before the
    // references are counted.
    Bytes a = draw(32), b = draw(32, true);
    EXPECT_NE(a, b);
    EVP_RAND_CTX *pub = RAND_public_generator(ctx);
    EVP_RAND_CTX *priv = RAND_private_generator(ctx);
    EVP_RAND_CTX *primary = RAND_primary_generator(ctx);
    ASSERT_NE(pub, nullptr);
    ASSERT_NE(priv, nullptr);
    EXPECT_NE(pub, priv);
    EXPECT_NE(pub, primary);
    EXPECT_STREQ(EVP_RAND_get0_name(EVP_RAND_CTX_get0_rand(primary)), "CTR-DRBG");
    // The context holds the primary; each child holds it once more.
    EXPECT_EQ(evp_rand_ctx_refcount(primary), 3);

    // Another thread gets its own pair, freed when it exits.
    EVP_RAND_CTX *other_pub = nullptr, *other_priv = nullptr;
    std::thread t([&] {
        draw(16);
        draw(16, true);
        other_pub = RAND_public_generator(ctx);
        other_priv = RAND_private_generator(ctx);
        // One reference from the context plus two children for each of two threads: 1 + 2 + 2 = 5.
        // The main thread sits in join, so the count cannot move meanwhile.
        EXPECT_EQ(evp_rand_ctx_refcount(primary), 5);
    });
    t.join();
    // The thread's generators are gone by now; these pointers are compared as addresses and must
    // not be dereferenced.
    EXPECT_NE(other_pub, pub);
    EXPECT_NE(other_priv, priv);
    // Thread exit gave back two references: 5 - 2 = 3.
    EXPECT_EQ(evp_rand_ctx_refcount(primary), 3);
    EXPECT_EQ(RAND_public_generator(ctx), pub);
}

// A per-thread generator reseeds once the primary has reseeded, and only
// then: it watches the primary's reseed counter on every request.
TEST_F(RandChain, ChildReseedsAfterThePrimaryOnly)
{
    draw(16);
    EVP_RAND_CTX *pub = RAND_public_generator(ctx), *primary = RAND_primary_generator(ctx);
    ASSERT_NE(pub, nullptr);
    ASSERT_NE(primary, nullptr);
    // The parameter points at c, so the query writes the generator's counter straight into the
    // local variable.
    auto reseeds = [](EVP_RAND_CTX *g) {
        unsigned int c = 0;
        TSRN_PARAM p[2] = {TSRN_PARAM_construct_uint("reseed_counter", &c), TSRN_PARAM_construct_end()};
        EXPECT_EQ(EVP_RAND_CTX_get_params(g, p), 1);
        return c;
    };
    const unsigned int before = reseeds(pub);
    draw(16);
    draw(16);
    EXPECT_EQ(reseeds(pub), before);
    // Only the primary is reseeded here. The child notices at its next request, which is why its
    // counter is read after the draw below and not before it.
    ASSERT_EQ(EVP_RAND_reseed(primary, 0, nullptr, 0, nullptr, 0), 1);
    const Bytes a = draw(16);
    const unsigned int after = reseeds(pub);
    EXPECT_NE(after, before);
    EXPECT_NE(a, draw(16));
    // One primary reseed costs the child one reseed: the second draw finds the primary's counter
    // unchanged and leaves its own alone.
    EXPECT_EQ(reseeds(pub), after);
}

TEST_F(RandChain, StrengthAndLargeRequests)
{
    unsigned char b[16];
    // With the default cipher 256 bits is the highest strength granted; a single bit more is
    // refused with an error.
    EXPECT_EQ(RAND_bytes_ex(ctx, b, sizeof(b), 256), 1);
    EXPECT_EQ(RAND_bytes_ex(ctx, b, sizeof(b), 257), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INSUFFICIENT_DRBG_STRENGTH));
    // Beyond one generator request: served in pieces, no repeated piece.
    Bytes big = draw(200000);
    // 200000 bytes are three blocks of 65536 and 3392 left over. This compares the whole first
    // block with the second.
    EXPECT_NE(0, memcmp(big.data(), big.data() + 65536, 65536));
    EXPECT_NE(0, memcmp(big.data() + 65536, big.data() + 131072, 3392));
}

TEST_F(RandChain, ConfiguredCipher)
{
    TSRN_LIB_CTX *c = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *p = TSRN_PROVIDER_load(c, "default");
    // The section is loaded before anything is drawn from c, so the chain is built with these
    // settings.
    ASSERT_EQ(load_random_section(c, "cipher = AES-128-CTR\nseed_strict = off\n"), 1);
    unsigned char b[16];
    EXPECT_EQ(RAND_bytes_ex(c, b, sizeof(b), 128), 1);
    // AES-128 limits the chain to 128 bits, so a request that the default chain accepts fails
    // here.
    EXPECT_EQ(RAND_bytes_ex(c, b, sizeof(b), 256), 0);
    EXPECT_TRUE(has_error(ERR_LIB_PROV, PROV_R_INSUFFICIENT_DRBG_STRENGTH));
    TSRN_PROVIDER_unload(p);
    TSRN_LIB_CTX_free(c);
}

TEST_F(RandChain, PrimaryWithoutSeedSource)
{
    // The default seed source cannot be fetched: the primary seeds itself
    // through the core's entropy and nonce upcalls, unless seeding is strict.
    for (int strict = 0; strict < 2; strict++) {
        // Each pass needs its own context, as both the settings and an already created primary
        // belong to it.
        TSRN_LIB_CTX *c = TSRN_LIB_CTX_new();
        TSRN_PROVIDER *p = TSRN_PROVIDER_load(c, "default");
        std::string section = "seed_properties = provider=nowhere\n";
        if (strict)
            section += "seed_strict = 1\n";
        ASSERT_EQ(load_random_section(c, section), 1);
        unsigned char b[16];
        EXPECT_EQ(RAND_bytes_ex(c, b, sizeof(b), 0), strict ? 0 : 1) << strict;
        // In the strict pass the request fails because no primary comes into being at all, not
        // because an existing one refuses.
        EXPECT_EQ(RAND_primary_generator(c) != nullptr, !strict);
        ERR_clear_error();
        TSRN_PROVIDER_unload(p);
        TSRN_LIB_CTX_free(c);
    }
}

TEST_F(RandChain, ForkedChildNeverRepeatsTheParent)
{
    // Every generator has produced output before the fork.
    draw(16);
    draw(16, true);
    EVP_RAND_CTX *primary = RAND_primary_generator(ctx);
    unsigned char pb[32];
    ASSERT_EQ(EVP_RAND_generate(primary, pb, sizeof(pb), 0, 0, nullptr, 0), 1);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The fork copies all generator state. Without fork detection both processes would continue
    // from the same state and produce the same bytes.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Three slots of 32 bytes: public at 0, private at 32, primary at 64. The parent compares
        // them at the same offsets.
        unsigned char out[96] = {0};
        RAND_bytes_ex(ctx, out, 32, 0);
        RAND_priv_bytes_ex(ctx, out + 32, 32, 0);
        EVP_RAND_generate(primary, out + 64, 32, 0, 0, nullptr, 0);
        ssize_t w = write(fds[1], out, sizeof(out));
        // _exit skips the exit handlers and stream flushing inherited from the test runner. The
        // child reports only through the pipe and its exit code.
        _exit(w == (ssize_t)sizeof(out) ? 0 : 1);
    }
    // With the parent's write end closed, a child that dies before writing gives end of file
    // instead of a read that blocks forever.
    close(fds[1]);
    Bytes mine = draw(32);
    Bytes mine_priv = draw(32, true);
    unsigned char mine_primary[32];
    ASSERT_EQ(EVP_RAND_generate(primary, mine_primary, 32, 0, 0, nullptr, 0), 1);
    unsigned char theirs[96];
    // 96 bytes are below the size up to which pipe writes are atomic, so one read gets the whole
    // message.
    ASSERT_EQ(read(fds[0], theirs, sizeof(theirs)), (ssize_t)sizeof(theirs));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(0, memcmp(mine.data(), theirs, 32));
    EXPECT_NE(0, memcmp(mine_priv.data(), theirs + 32, 32));
    EXPECT_NE(0, memcmp(mine_primary, theirs + 64, 32));
}

TEST_F(RandChain, ConcurrentCallersGetDistinctOutput)
{
    constexpr int kThreads = 8, kCalls = 300;
    std::vector<std::vector<Bytes>> got(kThreads);
    std::vector<std::thread> ts;
    // The outer vector already has its final size and each thread appends only to its own got[i],
    // so no lock is needed. i is captured by value because the loop goes on changing it.
    for (int i = 0; i < kThreads; i++)
        ts.emplace_back([&, i] {
            for (int j = 0; j < kCalls; j++) {
                // Spread the requests over both generators and the primary's
                // reseeds (the first request of each generator reseeds).
                got[i].push_back(draw(16, (j & 1) != 0));
            }
        });
    for (auto &t : ts)
        t.join();
    std::set<Bytes> all;
    for (const auto &v : got)
        all.insert(v.begin(), v.end());
    // The set drops duplicates, so it reaches 8 * 300 = 2400 entries only if no 16-byte output
    // occurred twice, within a thread or across threads.
    EXPECT_EQ(all.size(), (size_t)kThreads * kCalls);
}

TEST_F(RandChain, ContextFreedWhileAThreadStillHoldsGenerators)
{
    TSRN_LIB_CTX *c = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *p = TSRN_PROVIDER_load(c, "default");
    std::mutex mu;
    std::condition_variable cv;
    // Stage 1 means the thread's generators exist in c; stage 2 means c has been freed and the
    // thread may exit.
    int stage = 0;
    std::thread t([&] {
        draw(16, false, c);
        draw(16, true, c);
        std::unique_lock<std::mutex> lk(mu);
        stage = 1;
        cv.notify_all();
        // wait releases mu while sleeping, which lets the main thread take it. The predicate
        // covers spurious wakeups and a stage set before the wait began.
        cv.wait(lk, [&] { return stage == 2; });
    });
    {
        std::unique_lock<std::mutex> lk(mu);
        cv.wait(lk, [&] { return stage == 1; });
    }
    // The context takes the thread's generators with it; the thread's
    // exit later finds nothing left to free.
    TSRN_PROVIDER_unload(p);
    TSRN_LIB_CTX_free(c);
    {
        std::lock_guard<std::mutex> lk(mu);
        stage = 2;
    }
    cv.notify_all();
    // The thread ends only now, so its exit handling runs after the context is gone.
    t.join();
    // A new context, possibly at the same address, starts afresh.
    TSRN_LIB_CTX *c2 = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *p2 = TSRN_PROVIDER_load(c2, "default");
    draw(16, false, c2);
    TSRN_PROVIDER_unload(p2);
    TSRN_LIB_CTX_free(c2);
}

}  // namespace

namespace {

TEST(RandBuiltinMethod, WorksOnTheDefaultContext)
{
    const RAND_METHOD *m = RAND_get_builtin_method();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->cleanup, nullptr);
    unsigned char a[32], b[32];
    ASSERT_EQ(m->bytes(a, sizeof(a)), 1);
    ASSERT_EQ(m->pseudorand(b, sizeof(b)), 1);
    EXPECT_NE(0, memcmp(a, b, sizeof(a)));
    EXPECT_EQ(m->status(), 1);

    // Seed and add reseed the primary with the bytes as additional input.
    EVP_RAND_CTX *primary = RAND_primary_generator(nullptr);
    unsigned int c0 = 0;
    // p keeps pointing at c0, so the second query overwrites c0; the first value has to be copied
    // into before.
    TSRN_PARAM p[2] = {TSRN_PARAM_construct_uint("reseed_counter", &c0),
                       TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_RAND_CTX_get_params(primary, p), 1);
    unsigned int before = c0;
    EXPECT_EQ(m->add("extra", 5, 1.0), 1);
    EXPECT_EQ(m->seed("more", 4), 1);
    // An empty seed is refused and does not reseed. The counter therefore rises by exactly 2, once
    // for add and once for the four-byte seed.
    EXPECT_EQ(m->seed("none", 0), 0);
    ASSERT_EQ(EVP_RAND_CTX_get_params(primary, p), 1);
    EXPECT_EQ(c0, before + 2);
}

}  // namespace
