// Extra-data registry: index numbering, class checks, value lists, and the
// new, dup and free callbacks with priorities and neutralised indices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessarn/err.h"
#include "tessarn/libctx.h"
#include "internal/libctx.h"

namespace {

// Every callback appends "<kind><argl>" to the log passed as argp.
using Log = std::vector<std::string>;

// The checks hold by convention: a test registers each index with its expected number as argl and
// the address of its Log as argp, and passes that same Log as the parent object. ptr must be null
// because no value can have been set on an object still being initialised.
void on_new(void *parent, void *ptr, CRYPTO_EX_DATA *, int idx, long argl, void *argp)
{
    static_cast<Log *>(argp)->push_back("new" + std::to_string(argl));
    EXPECT_EQ(ptr, nullptr);
    EXPECT_EQ(idx, argl);
    EXPECT_EQ(parent, argp);
}

// Reads ptr as a std::string, so any value set on an index that uses this callback must point to a
// live string when the object is released. A slot without a value is logged as "-", for example
// "free3=-". Nothing is deleted, since the tests own the strings.
void on_free(void *, void *ptr, CRYPTO_EX_DATA *, int idx, long argl, void *argp)
{
    std::string v = ptr != nullptr ? *static_cast<std::string *>(ptr) : "-";
    static_cast<Log *>(argp)->push_back("free" + std::to_string(argl) + "=" + v);
    EXPECT_EQ(idx, argl);
}

// Has static storage, so the pointer on_dup hands out stays valid until the copied object is
// released.
std::string dup_copy = "copy";
// Replaces the value on even indices, keeps it on odd ones.
int on_dup(CRYPTO_EX_DATA *, const CRYPTO_EX_DATA *, void **from_d, int idx, long argl,
           void *argp)
{
    static_cast<Log *>(argp)->push_back("dup" + std::to_string(argl));
    // from_d points at the value about to be stored in the copy, so overwriting it changes only
    // what the destination receives. Index 2 ends up with &dup_copy, while index 1 shares the
    // source's pointer.
    if (idx % 2 == 0)
        *from_d = &dup_copy;
    return 1;
}

int refusing_dup(CRYPTO_EX_DATA *, const CRYPTO_EX_DATA *, void **, int, long, void *)
{
    // Zero reports failure, which makes the whole CRYPTO_copy_ex_data call return 0.
    return 0;
}

// Each test gets its own library context, so numbering starts again at 1 and expected indices can
// be written as constants.
class ExDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = TSRN_LIB_CTX_new();
        ASSERT_NE(ctx, nullptr);
        ERR_clear_error();
    }
    void TearDown() override { TSRN_LIB_CTX_free(ctx); }

    // Registers an index whose argl is its expected number.
    int add(int expected, int priority, CRYPTO_EX_new *n = on_new, CRYPTO_EX_dup *d = on_dup,
            CRYPTO_EX_free *f = on_free, int cls = CRYPTO_EX_INDEX_RSA)
    {
        // expected is passed only as argl and does not influence the number assigned. The
        // callbacks compare it with the real index, and callers can compare it with the returned
        // one.
        return tsrn_crypto_get_ex_new_index_ex(ctx, cls, expected, &log, n, d, f, priority);
    }

    TSRN_LIB_CTX *ctx = nullptr;
    Log log;
};

TEST_F(ExDataTest, IndicesStartAtOneAndValuesGrowWithNulls)
{
    EXPECT_EQ(add(1, 0), 1);
    EXPECT_EQ(add(2, 0), 2);
    // Other classes count on their own.
    EXPECT_EQ(add(1, 0, nullptr, nullptr, nullptr, CRYPTO_EX_INDEX_BIO), 1);

    CRYPTO_EX_DATA ad{};
    ASSERT_EQ(tsrn_crypto_init_ex_data_ctx(ctx, CRYPTO_EX_INDEX_BIO, &log, &ad), 1);
    EXPECT_EQ(ad.ctx, ctx);
    EXPECT_EQ(CRYPTO_get_ex_data(&ad, 0), nullptr);
    EXPECT_EQ(CRYPTO_get_ex_data(&ad, 1), nullptr);
    int v = 1;
    // Only index 1 is registered in this class, yet setting 5 succeeds: the list grows to reach it
    // and slots 0 to 4 read as null.
    ASSERT_EQ(CRYPTO_set_ex_data(&ad, 5, &v), 1);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(CRYPTO_get_ex_data(&ad, i), nullptr) << i;
    EXPECT_EQ(CRYPTO_get_ex_data(&ad, 5), &v);
    // Reading past the end or at a negative index gives null, whereas setting at a negative index
    // is reported as a failure with 0.
    EXPECT_EQ(CRYPTO_get_ex_data(&ad, 6), nullptr);
    EXPECT_EQ(CRYPTO_get_ex_data(&ad, -1), nullptr);
    EXPECT_EQ(CRYPTO_set_ex_data(&ad, -1, &v), 0);
    // Release also resets the structure, clearing both the value list and the context pointer.
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_BIO, &log, &ad);
    EXPECT_EQ(ad.sk, nullptr);
    EXPECT_EQ(ad.ctx, nullptr);
}

TEST_F(ExDataTest, ObjectsMadeBeforeTheFirstIndexAreFreedThroughIt)
{
    // A class without indices: values can still be set, and go on release.
    CRYPTO_EX_DATA early{};
    ASSERT_EQ(tsrn_crypto_init_ex_data_ctx(ctx, CRYPTO_EX_INDEX_RSA, &log, &early), 1);
    std::string v = "early";
    ASSERT_EQ(CRYPTO_set_ex_data(&early, 1, &v), 1);
    EXPECT_TRUE(log.empty());

    // The class's first index: later objects get its new callback, and the
    // object made before it gets its free callback with its value.
    EXPECT_EQ(add(1, 0), 1);
    CRYPTO_EX_DATA late{};
    ASSERT_EQ(tsrn_crypto_init_ex_data_ctx(ctx, CRYPTO_EX_INDEX_RSA, &log, &late), 1);
    EXPECT_EQ(log, Log({"new1"}));
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_RSA, &log, &early);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_RSA, &log, &late);
    // "new1" appears once because only late was initialised after the registration. Both objects
    // still get the free callback: early with its value, late with "-" because none was set on it.
    EXPECT_EQ(log, Log({"new1", "free1=early", "free1=-"}));
    EXPECT_EQ(early.sk, nullptr);

    // Another context's registrations are its own.
    TSRN_LIB_CTX *other = TSRN_LIB_CTX_new();
    ASSERT_NE(other, nullptr);
    CRYPTO_EX_DATA elsewhere{};
    ASSERT_EQ(tsrn_crypto_init_ex_data_ctx(other, CRYPTO_EX_INDEX_RSA, &log, &elsewhere), 1);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_RSA, &log, &elsewhere);
    // The other context has no RSA index, so neither init nor release there adds to the three
    // entries already logged.
    EXPECT_EQ(log.size(), 3u);
    TSRN_LIB_CTX_free(other);
}

TEST_F(ExDataTest, BadClassIsRefused)
{
    // The two values just outside the valid range, one below the first class and one past the
    // last.
    for (int cls : {-1, CRYPTO_EX_INDEX__COUNT}) {
        // Empties the queue so that the error checked below must come from this iteration's call.
        ERR_clear_error();
        EXPECT_EQ(tsrn_crypto_get_ex_new_index_ex(ctx, cls, 0, nullptr, nullptr, nullptr, nullptr,
                                                  0),
                  -1);
        unsigned long e = ERR_peek_last_error();
        EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_CRYPTO);
        EXPECT_EQ(ERR_GET_REASON(e), ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
        CRYPTO_EX_DATA ad{};
        EXPECT_EQ(tsrn_crypto_init_ex_data_ctx(ctx, cls, nullptr, &ad), 0);
        EXPECT_EQ(CRYPTO_free_ex_index(cls, 1), 0);
    }
    // Nothing was registered anywhere: the first index of a class is still 1.
    EXPECT_EQ(add(1, 0), 1);
}

TEST_F(ExDataTest, CallbacksRunInTheirOrder)
{
    // Priorities of indices 1..4: 0, 5, 0, 9.
    add(1, 0);
    add(2, 5);
    add(3, 0);
    add(4, 9);
    CRYPTO_EX_DATA a{}, b{};
    ASSERT_EQ(tsrn_crypto_init_ex_data_ctx(ctx, CRYPTO_EX_INDEX_RSA, &log, &a), 1);
    // New callbacks follow index order; priority has no effect on them.
    EXPECT_EQ(log, (Log{"new1", "new2", "new3", "new4"}));

    std::string s1 = "one", s2 = "two", s4 = "four";
    CRYPTO_set_ex_data(&a, 1, &s1);
    CRYPTO_set_ex_data(&a, 2, &s2);
    CRYPTO_set_ex_data(&a, 4, &s4);
    log.clear();
    ASSERT_EQ(CRYPTO_copy_ex_data(CRYPTO_EX_INDEX_RSA, &b, &a), 1);
    // Dup callbacks run in index order too, and index 3 gets its call although it holds no value.
    EXPECT_EQ(log, (Log{"dup1", "dup2", "dup3", "dup4"}));
    EXPECT_EQ(b.ctx, ctx);
    EXPECT_EQ(CRYPTO_get_ex_data(&b, 1), &s1);
    EXPECT_EQ(CRYPTO_get_ex_data(&b, 2), &dup_copy);
    EXPECT_EQ(CRYPTO_get_ex_data(&b, 3), nullptr);
    EXPECT_EQ(CRYPTO_get_ex_data(&b, 4), &dup_copy);

    // Highest priority first; equal priorities in index order.
    log.clear();
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_RSA, &log, &a);
    // With priorities 0, 5, 0, 9 for indices 1 to 4, index 4 goes first, then 2, then 1 and 3,
    // which tie at 0.
    EXPECT_EQ(log, (Log{"free4=four", "free2=two", "free1=one", "free3=-"}));
    log.clear();
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_RSA, &log, &b);
    // b is released on its own and shows what on_dup stored: the even indices carry "copy", and
    // index 1 still points to s1.
    EXPECT_EQ(log, (Log{"free4=copy", "free2=copy", "free1=one", "free3=-"}));
}

TEST_F(ExDataTest, ManyIndicesUseTheAllocatedPath)
{
    for (int i = 1; i <= 20; i++)
        ASSERT_EQ(add(i, i % 3), i);
    CRYPTO_EX_DATA a{}, b{};
    ASSERT_EQ(tsrn_crypto_init_ex_data_ctx(ctx, CRYPTO_EX_INDEX_RSA, &log, &a), 1);
    EXPECT_EQ(log.size(), 20u);
    // One element more than there are indices, so vals[i] belongs to index i and element 0 stays
    // unused. The objects store addresses of these strings, so they must outlive both releases.
    std::string vals[21];
    for (int i = 1; i <= 20; i++) {
        vals[i] = std::to_string(i);
        CRYPTO_set_ex_data(&a, i, &vals[i]);
    }
    ASSERT_EQ(CRYPTO_copy_ex_data(CRYPTO_EX_INDEX_RSA, &b, &a), 1);
    // 19 is odd, so on_dup leaves the source's pointer in place.
    EXPECT_EQ(CRYPTO_get_ex_data(&b, 19), &vals[19]);
    log.clear();
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_RSA, &log, &a);
    ASSERT_EQ(log.size(), 20u);
    EXPECT_EQ(log.front(), "free2=2");  // priority 2: 2, 5, 8, ...
    EXPECT_EQ(log.back(), "free18=18"); // priority 0: 3, 6, ..., 18
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_RSA, &log, &b);
}

TEST_F(ExDataTest, RefusingDupFailsTheCopyButKeepsEarlierValues)
{
    add(1, 0);
    add(2, 0, on_new, refusing_dup);
    add(3, 0);
    CRYPTO_EX_DATA a{}, b{};
    ASSERT_EQ(tsrn_crypto_init_ex_data_ctx(ctx, CRYPTO_EX_INDEX_RSA, &log, &a), 1);
    std::string s1 = "one", s2 = "two", s3 = "three";
    CRYPTO_set_ex_data(&a, 1, &s1);
    CRYPTO_set_ex_data(&a, 2, &s2);
    CRYPTO_set_ex_data(&a, 3, &s3);
    // The copy stops at index 2: index 1 has already been stored in b, while 2 and 3 still read as
    // null.
    EXPECT_EQ(CRYPTO_copy_ex_data(CRYPTO_EX_INDEX_RSA, &b, &a), 0);
    EXPECT_EQ(CRYPTO_get_ex_data(&b, 1), &s1);
    EXPECT_EQ(CRYPTO_get_ex_data(&b, 2), nullptr);
    EXPECT_EQ(CRYPTO_get_ex_data(&b, 3), nullptr);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_RSA, &log, &a);
    // A failed copy can leave values behind, so b needs its own release just as a successful copy
    // would.
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_RSA, &log, &b);
}

TEST_F(ExDataTest, CopyFromAnObjectWithoutValues)
{
    add(1, 0);
    CRYPTO_EX_DATA a{}, b{};
    ASSERT_EQ(tsrn_crypto_init_ex_data_ctx(ctx, CRYPTO_EX_INDEX_RSA, &log, &a), 1);
    log.clear();
    // With no value list in the source the copy succeeds without calling dup for the registered
    // index. The destination still takes over the context but gets no list.
    EXPECT_EQ(CRYPTO_copy_ex_data(CRYPTO_EX_INDEX_RSA, &b, &a), 1);
    EXPECT_EQ(b.sk, nullptr);
    EXPECT_EQ(b.ctx, ctx);
    EXPECT_TRUE(log.empty());
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_RSA, &log, &a);
}

// Through the public calls on the default context: a freed index no longer
// calls its callbacks and its value is copied unchanged.
TEST(ExDataDefaultTest, FreedIndexIsNeutralised)
{
    Log log;
    const int cls = CRYPTO_EX_INDEX_RESERVED_15;
    // The default context outlives this test, so the index is not assumed to be 1 and later
    // numbers are derived from it. argl is 0 while idx is at least 1, so on_new or on_free would
    // fail their index check if they ever ran for this index.
    int idx = CRYPTO_get_ex_new_index(cls, 0, &log, on_new, on_dup, on_free);
    ASSERT_GE(idx, 1);
    ASSERT_EQ(CRYPTO_free_ex_index(cls, idx), 1);
    int live = CRYPTO_get_ex_new_index(cls, idx + 1, &log, on_new, on_dup, on_free);
    // The freed number is not handed out again; the next registration takes the one after it.
    ASSERT_EQ(live, idx + 1);
    ASSERT_EQ(CRYPTO_free_ex_index(cls, live + 1), 0);  // not registered
    ASSERT_EQ(CRYPTO_free_ex_index(cls, -1), 0);

    CRYPTO_EX_DATA a{}, b{};
    ASSERT_EQ(CRYPTO_init_ex_data(cls, &log, &a), 1);
    // Only the live index is logged, which shows that the freed one no longer gets its new
    // callback.
    EXPECT_EQ(log, (Log{"new" + std::to_string(live)}));
    std::string dead = "dead";
    std::string alive = "alive";
    // A freed index still works as a storage slot; only its callbacks are gone.
    CRYPTO_set_ex_data(&a, idx, &dead);
    CRYPTO_set_ex_data(&a, live, &alive);
    log.clear();
    ASSERT_EQ(CRYPTO_copy_ex_data(cls, &b, &a), 1);
    EXPECT_EQ(CRYPTO_get_ex_data(&b, idx), &dead);
    EXPECT_EQ(log, (Log{"dup" + std::to_string(live)}));
    log.clear();
    CRYPTO_release_ex_data(cls, &log, &a);
    CRYPTO_release_ex_data(cls, &log, &b);
    // on_dup replaces values on even indices only, so the result depends on the number obtained:
    // if idx is 1, live is 2 and b holds "copy"; if idx is 2, live is 3 and b holds "alive".
    std::string b_live = live % 2 == 0 ? "copy" : "alive";
    // One entry per object, a before b. "dead" does not appear, because the freed index's free
    // callback is skipped even though both objects hold a value there.
    EXPECT_EQ(log, (Log{"free" + std::to_string(live) + "=alive",
                        "free" + std::to_string(live) + "=" + b_live}));
}

}  // namespace
