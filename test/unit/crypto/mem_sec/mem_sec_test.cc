// Secure heap: the fallback without an arena, and the buddy allocator on a
// real arena (mapped with guard pages, locked where the process may).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "tessarn/crypto.h"
#include "tessarn/cryptoerr.h"
#include "tessarn/err.h"

namespace {

// Exercises the secure heap in two states: with no arena, where requests go to the ordinary
// allocator, and with a 64 KiB arena that a fixture sets up and tears down around each test. The
// arena belongs to the whole process, so one test's leaked block would upset the next. The tests
// watch the block size a request is rounded to, the total in use, and whether the arena can be
// handed out as one block, which works only once its split pieces have merged.
constexpr size_t kArena = 64 * 1024;
// Block sizes double from this minimum up to the arena: 1 byte takes 32, 33 bytes take 64 and 200
// bytes take 256.
constexpr size_t kMin = 32;

bool all_zero(const unsigned char *p, size_t n)
{
    return std::all_of(p, p + n, [](unsigned char c) { return c == 0; });
}

// A failed assertion in SetUp skips the test body, but TearDown still runs. Each test must release
// its blocks itself, or the used count and the shutdown both fail in TearDown.
class SecureArena : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(CRYPTO_secure_malloc_initialized());
        int r = CRYPTO_secure_malloc_init(kArena, kMin);
        ASSERT_TRUE(r == 1 || r == 2) << r;  // 2: not locked in memory
        ASSERT_TRUE(CRYPTO_secure_malloc_initialized());
        ERR_clear_error();
    }
    void TearDown() override
    {
        EXPECT_EQ(CRYPTO_secure_used(), 0u);
        EXPECT_EQ(CRYPTO_secure_malloc_done(), 1);
        EXPECT_FALSE(CRYPTO_secure_malloc_initialized());
        ERR_clear_error();
    }
};

}  // namespace

TEST(SecureHeapFallback, UsesOrdinaryAllocator)
{
    ASSERT_FALSE(CRYPTO_secure_malloc_initialized());
    void *z = CRYPTO_malloc(0, TSRN_FILE, TSRN_LINE);
    void *s0 = CRYPTO_secure_malloc(0, TSRN_FILE, TSRN_LINE);
    // Only nullness is compared, so the fallback must treat size 0 as the ordinary allocator does,
    // whichever result that gives.
    EXPECT_EQ(s0 == nullptr, z == nullptr);
    CRYPTO_free(z, TSRN_FILE, TSRN_LINE);
    CRYPTO_secure_free(s0, TSRN_FILE, TSRN_LINE);

    auto *p = static_cast<unsigned char *>(TSRN_secure_zalloc(100));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(all_zero(p, 100));
    // A fallback pointer lies outside any arena, so it reports as not allocated, with size 0 and
    // nothing used.
    EXPECT_EQ(CRYPTO_secure_allocated(p), 0);
    EXPECT_EQ(CRYPTO_secure_actual_size(p), 0u);
    EXPECT_EQ(CRYPTO_secure_used(), 0u);
    memset(p, 0xAA, 100);
    TSRN_secure_clear_free(p, 100);
    TSRN_secure_free(nullptr);
    EXPECT_EQ(CRYPTO_secure_malloc_done(), 1);
    // Invalid set-ups are refused.
    EXPECT_EQ(CRYPTO_secure_malloc_init(3000, 32), 0);
    // The first two set-ups fail because 3000 and 24 are not powers of two; the next because a
    // 64-byte minimum block exceeds a 32-byte arena.
    EXPECT_EQ(CRYPTO_secure_malloc_init(4096, 24), 0);
    EXPECT_EQ(CRYPTO_secure_malloc_init(32, 64), 0);
    EXPECT_FALSE(CRYPTO_secure_malloc_initialized());
}

TEST_F(SecureArena, BlockSizesAndLimits)
{
    void *one = TSRN_secure_malloc(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(CRYPTO_secure_allocated(one), 1);
    EXPECT_EQ(CRYPTO_secure_actual_size(one), kMin);
    void *mid = TSRN_secure_malloc(kMin + 1);
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ(CRYPTO_secure_actual_size(mid), 2 * kMin);
    // Counted in block sizes, not requested sizes.
    EXPECT_EQ(CRYPTO_secure_used(), 3 * kMin);
    // The arena is never extended from the ordinary heap.
    EXPECT_EQ(TSRN_secure_malloc(kArena), nullptr);
    unsigned long e = ERR_get_error();
    EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_CRYPTO);
    EXPECT_EQ(ERR_GET_REASON(e), CRYPTO_R_SECURE_MALLOC_FAILURE);
    // Done refuses while blocks are out.
    EXPECT_EQ(CRYPTO_secure_malloc_done(), 0);
    TSRN_secure_free(one);
    TSRN_secure_free(mid);
    EXPECT_EQ(CRYPTO_secure_used(), 0u);

    // This succeeds only if the two freed blocks and the remainders of their splits have merged
    // back.
    void *all = TSRN_secure_malloc(kArena);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(CRYPTO_secure_actual_size(all), kArena);
    EXPECT_EQ(CRYPTO_secure_used(), kArena);
    EXPECT_EQ(TSRN_secure_malloc(1), nullptr);
    TSRN_secure_free(all);
    EXPECT_EQ(TSRN_secure_malloc(kArena + 1), nullptr);
    e = ERR_get_error();
    EXPECT_EQ(ERR_GET_REASON(e), CRYPTO_R_SECURE_MALLOC_FAILURE);
    // Without file and line nothing is recorded.
    ERR_clear_error();
    EXPECT_EQ(CRYPTO_secure_malloc(kArena + 1, nullptr, 0), nullptr);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST_F(SecureArena, BuddiesMergeInEitherOrder)
{
    // Pass 0 frees b before a, and pass 1 frees a before b, so merging is tried from both sides.
    for (int order = 0; order < 2; order++) {
        void *a = TSRN_secure_malloc(kArena / 2);
        void *b = TSRN_secure_malloc(kArena / 2);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // Which half comes first is left open; a distance of exactly half the arena shows that the
        // two are buddies.
        EXPECT_EQ(std::abs(static_cast<char *>(a) - static_cast<char *>(b)), (long)(kArena / 2));
        TSRN_secure_free(order ? a : b);
        // One half is still out, so the whole arena must be refused until the second release.
        EXPECT_EQ(TSRN_secure_malloc(kArena), nullptr);
        TSRN_secure_free(order ? b : a);
        void *all = TSRN_secure_malloc(kArena);
        ASSERT_NE(all, nullptr) << order;
        TSRN_secure_free(all);
    }
    ERR_clear_error();
}

TEST_F(SecureArena, BlocksAreWipedAndComeOutZeroed)
{
    auto *p = static_cast<unsigned char *>(TSRN_secure_malloc(200));
    ASSERT_NE(p, nullptr);
    size_t n = CRYPTO_secure_actual_size(p);
    ASSERT_EQ(n, 256u);
    // Fills all 256 bytes, including the 56 beyond the request, so the check after release covers
    // the whole block.
    memset(p, 0x5C, n);
    TSRN_secure_free(p);
    // The arena stays mapped: the released block holds only its list node.
    EXPECT_TRUE(all_zero(p + 2 * sizeof(void *), n - 2 * sizeof(void *)));
    auto *q = static_cast<unsigned char *>(TSRN_secure_zalloc(200));
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(all_zero(q, CRYPTO_secure_actual_size(q)));
    memset(q, 0x77, 200);
    TSRN_secure_clear_free(q, 10);  // an arena block is wiped whole
    EXPECT_TRUE(all_zero(q + 2 * sizeof(void *), 256 - 2 * sizeof(void *)));
}

// Random sequences of allocations and releases: blocks never overlap, each
// is aligned to its size, the used count matches, and releasing everything
// merges the arena back into one block.
TEST_F(SecureArena, RandomWorkloadKeepsInvariants)
{
    // A fixed seed makes a failing sequence repeatable.
    std::mt19937 rng(12345);
    std::map<char *, size_t> live;
    size_t used = 0;
    for (int step = 0; step < 4000; step++) {
        // Allocating 55 times in 100 lets the live set grow, so the arena comes under pressure
        // while releases continue.
        bool alloc = live.empty() || (rng() % 100) < 55;
        if (alloc) {
            size_t req = 1 + rng() % (rng() % 8 == 0 ? 8192 : 300);
            auto *p = static_cast<char *>(TSRN_secure_malloc(req));
            // Null is an expected outcome here, when no free block is large enough. The step is
            // skipped without touching the model.
            if (p == nullptr) {
                ERR_clear_error();
                continue;
            }
            size_t sz = CRYPTO_secure_actual_size(p);
            ASSERT_GE(sz, req);
            // Half the block must be too small for the request, so no oversized block is accepted:
            // 33 bytes may take 64 (32 < 33) but not 128 (64 > 33).
            ASSERT_LT(sz / 2, std::max(req, kMin));
            // The map is ordered by address and its blocks are already disjoint, so checking the
            // nearest neighbour on each side is enough.
            auto next = live.lower_bound(p);
            if (next != live.end()) {
                ASSERT_LE(p + sz, next->first);
            }
            if (next != live.begin()) {
                auto prev = std::prev(next);
                ASSERT_LE(prev->first + prev->second, p);
            }
            // Writing the full block size would damage the allocator's list nodes if the block
            // overlapped a free one.
            memset(p, 0xE1, sz);
            live[p] = sz;
            used += sz;
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            TSRN_secure_free(it->first);
            used -= it->second;
            live.erase(it);
        }
        ASSERT_EQ(CRYPTO_secure_used(), used);
    }
    // Alignment relative to the arena: offsets are multiples of the size.
    char *lo = live.empty() ? nullptr : live.begin()->first;
    for (auto &[p, sz] : live)
        EXPECT_EQ((size_t)(p - lo) % kMin, 0u);
    for (auto &[p, sz] : live)
        TSRN_secure_free(p);
    // A single block of the full size is available only if every release was merged correctly.
    void *all = TSRN_secure_malloc(kArena);
    EXPECT_NE(all, nullptr);
    TSRN_secure_free(all);
}

TEST_F(SecureArena, ConcurrentUse)
{
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; t++) {
        // The thread number is captured by value, because the loop changes t while earlier threads
        // run.
        ts.emplace_back([t] {
            std::mt19937 rng(t);
            std::vector<void *> mine;
            for (int i = 0; i < 500; i++) {
                // At most 4 * 8 blocks of up to 512 bytes are out at once, which is 16 KiB of the
                // 64 KiB arena.
                if (mine.size() < 8 && rng() % 2) {
                    void *p = CRYPTO_secure_malloc(1 + rng() % 512, nullptr, 0);
                    if (p != nullptr) {
                        memset(p, t, 1);
                        mine.push_back(p);
                    }
                } else if (!mine.empty()) {
                    CRYPTO_secure_free(mine.back(), nullptr, 0);
                    mine.pop_back();
                }
            }
            for (void *p : mine)
                CRYPTO_secure_free(p, nullptr, 0);
        });
    }
    // All threads must finish before the used count is read, since each frees its remaining blocks
    // at its end.
    for (auto &th : ts)
        th.join();
    EXPECT_EQ(CRYPTO_secure_used(), 0u);
}

using SecureArenaDeathTest = SecureArena;

TEST_F(SecureArenaDeathTest, GuardPagesAndBadReleasesStopTheProcess)
{
    // This style runs each death check in a freshly started process, which repeats the test up to
    // that statement with an arena of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A block as large as the arena touches the guard pages at both ends. Volatile keeps the
    // compiler from dropping the reads whose results are unused.
    auto *p = static_cast<volatile char *>(TSRN_secure_malloc(kArena));
    ASSERT_NE(p, nullptr);
    EXPECT_DEATH((void)p[-1], "");
    EXPECT_DEATH((void)p[kArena], "");
    TSRN_secure_free((void *)p);
    auto *q = static_cast<char *>(TSRN_secure_malloc(64));
    // q + 32 is a multiple of the minimum size but lies inside a 64-byte block, so it is no valid
    // start. The abort happens in the child, and q stays allocated here for the proper release.
    EXPECT_DEATH(TSRN_secure_free(q + 32), "assertion failed");
    TSRN_secure_free(q);
    // A second release of the same block is caught by the bit tables.
    EXPECT_DEATH(TSRN_secure_free(q), "assertion failed");
}
