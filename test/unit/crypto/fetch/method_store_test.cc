// The method store and its query cache, driven directly: duplicates,
// selection by property query, provider drops, the cache's keys and
// invalidation, the walk over every method, and reference accounting.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/core.h"
#include "internal/evp_fetch.h"
#include "tessarn/libctx.h"

namespace {

// A bare reference counter used as a method. The tests take no references themselves, so refs is
// the number the store holds.
struct Method {
    std::string tag;
    int refs = 0;
};

// Returns 1 to report that the reference was taken.
int up_ref(void *m)
{
    static_cast<Method *>(m)->refs++;
    return 1;
}

// Frees nothing, since the methods live in the fixture's map. The count can therefore be read
// after the store is gone, and a reference dropped twice would show as a negative number.
void drop(void *m)
{
    static_cast<Method *>(m)->refs--;
}

// Drives a store of its own, without any fetch layer above it. After each test the store is freed
// and each method must be back at zero references. The helpers drop nothing, so this also shows
// that a fetch or a cache hit leaves no reference behind.
class MethodStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = TSRN_LIB_CTX_new();
        ASSERT_NE(ctx, nullptr);
        store = tsrn_method_store_new(ctx);
        ASSERT_NE(store, nullptr);
    }
    void TearDown() override
    {
        // The store goes first, because freeing it returns the references that are counted next.
        // The context it was made with goes last.
        tsrn_method_store_free(store);
        for (auto &kv : methods)
            EXPECT_EQ(kv.second.refs, 0) << kv.first;
        TSRN_LIB_CTX_free(ctx);
    }
    // Creates the method on first use. A std::map does not move its elements when others are
    // added, so the pointers held by the store stay valid.
    Method *m(const std::string &tag)
    {
        Method &r = methods[tag];
        r.tag = tag;
        return &r;
    }
    int add(const TSRN_PROVIDER *p, int id, const char *props, const std::string &tag)
    {
        return tsrn_method_store_add(store, p, id, props, m(tag), up_ref, drop);
    }
    std::string fetch(int id, const char *q, const TSRN_PROVIDER *want = nullptr,
                      const TSRN_PROVIDER **got = nullptr)
    {
        void *out = nullptr;
        // Used in both directions: on entry it limits the search to one provider, or to none if
        // null, and on return it names the provider of the chosen method.
        const TSRN_PROVIDER *p = want;
        if (!tsrn_method_store_fetch(store, id, q, &p, &out))
            return "<none>";
        if (got != nullptr)
            *got = p;
        return static_cast<Method *>(out)->tag;
    }
    std::string cached(const TSRN_PROVIDER *p, int id, const char *q)
    {
        void *out = nullptr;
        if (!tsrn_method_store_cache_get(store, const_cast<TSRN_PROVIDER *>(p), id, q, &out))
            return "<miss>";
        return static_cast<Method *>(out)->tag;
    }

    TSRN_LIB_CTX *ctx = nullptr;
    TSRN_METHOD_STORE *store = nullptr;
    std::map<std::string, Method> methods;
    // Only the addresses matter: they give two distinct provider identities. No provider object
    // lies behind them, so the store must compare these pointers and not look inside.
    char p1_, p2_;
    const TSRN_PROVIDER *P1 = reinterpret_cast<const TSRN_PROVIDER *>(&p1_);
    const TSRN_PROVIDER *P2 = reinterpret_cast<const TSRN_PROVIDER *>(&p2_);
};

TEST_F(MethodStore, DuplicatesAndBadArguments)
{
    EXPECT_EQ(add(P1, 0x101, "fips=no", "a"), 1);
    EXPECT_EQ(m("a")->refs, 1);
    // Same provider, same definition text: refused, only the rejected
    // reference is given back.
    EXPECT_EQ(add(P1, 0x101, "fips=no", "a2"), 0);
    EXPECT_EQ(m("a2")->refs, 0);
    EXPECT_EQ(m("a")->refs, 1);
    // Another provider or another definition is no duplicate.
    EXPECT_EQ(add(P2, 0x101, "fips=no", "b"), 1);
    EXPECT_EQ(add(P1, 0x101, "fips=yes", "c"), 1);

    // An id must be positive, and the store, the provider and the method must all be given. Each
    // refusal leaves the count of "z" at zero, as checked below.
    EXPECT_EQ(add(P1, 0, "", "z"), 0);
    EXPECT_EQ(add(P1, -5, "", "z"), 0);
    EXPECT_EQ(add(nullptr, 0x101, "", "z"), 0);
    EXPECT_EQ(tsrn_method_store_add(store, P1, 0x101, "", nullptr, up_ref, drop), 0);
    EXPECT_EQ(tsrn_method_store_add(nullptr, P1, 0x101, "", m("z"), up_ref, drop), 0);
    EXPECT_EQ(m("z")->refs, 0);
    EXPECT_EQ(fetch(0, nullptr), "<none>");
    // An id that was not added gives no result, just like the invalid id 0.
    EXPECT_EQ(fetch(0x999, nullptr), "<none>");
}

TEST_F(MethodStore, SelectionByQuery)
{
    // The order of adding matters: equal scores go to the earlier implementation, so "plain" wins
    // when a query prefers nothing.
    ASSERT_EQ(add(P1, 0x101, "provider=one,fips=no", "plain"), 1);
    ASSERT_EQ(add(P1, 0x101, "provider=one,fips=yes", "fips"), 1);
    ASSERT_EQ(add(P1, 0x101, "provider=one,fips=no,x.speed=fast", "fast"), 1);
    ASSERT_EQ(add(P2, 0x101, "provider=two,fips=no,x.speed=fast,x.size=small", "small"), 1);
    // Operation 2 of the same name number 1. Its different id keeps it out of all the choices made
    // for 0x101.
    ASSERT_EQ(add(P2, 0x102, "provider=two", "other-op"), 1);

    // For ?x.speed=fast,?x.size=small the method "fast" scores 1 and "small" scores 2. With the
    // speed entry alone both score 1, and "fast" was added first.
    struct {
        const char *q;
        const char *want;
    } cases[] = {
        {nullptr, "plain"},
        {"", "plain"},
        {"fips=yes", "fips"},
        {"fips=no", "plain"},
        {"provider=two", "small"},
        {"?x.speed=fast", "fast"},                // earlier of two equal scores
        {"?x.speed=fast,?x.size=small", "small"}, // more optional entries met
        {"fips=no,?x.size=small", "small"},
        {"?provider=none", "plain"},              // optional miss: all score 0
        {"-fips", "plain"},
        {"fips=maybe", "<none>"},
        // A query that does not parse selects nothing.
        {"fips=no garbage", "<none>"},
        {"fips=no,,", "<none>"},
        {"provider='two", "<none>"},
        {"fips==no", "<none>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fetch(0x101, c.q), c.want) << (c.q ? c.q : "NULL");

    const TSRN_PROVIDER *got = nullptr;
    EXPECT_EQ(fetch(0x101, "?x.size=small", nullptr, &got), "small");
    EXPECT_EQ(got, P2);
    // A required provider limits the choice, even to nothing.
    EXPECT_EQ(fetch(0x101, "?x.size=small", P1), "plain");
    // P2 has the only implementation of this id.
    EXPECT_EQ(fetch(0x102, nullptr, P1), "<none>");
    EXPECT_EQ(fetch(0x102, nullptr, P2), "other-op");
}

TEST_F(MethodStore, GlobalQueryMergesBehindTheCallers)
{
    ASSERT_EQ(add(P1, 0x201, "fips=no", "no"), 1);
    ASSERT_EQ(add(P1, 0x201, "fips=yes", "yes"), 1);
    // The store learns of this default through the context it was created with.
    ASSERT_EQ(evp_set_default_properties_int(ctx, "fips=yes", 0, 0), 1);
    EXPECT_EQ(fetch(0x201, nullptr), "yes");
    // The caller's entry replaces the default's entry of the same name, so the two do not
    // contradict each other.
    EXPECT_EQ(fetch(0x201, "fips=no"), "no");
    EXPECT_EQ(fetch(0x201, "fips=no x"), "<none>"); // not the global query alone
    // A null query removes the default, and the method added first wins again.
    ASSERT_EQ(evp_set_default_properties_int(ctx, nullptr, 0, 0), 1);
    EXPECT_EQ(fetch(0x201, nullptr), "no");
}

TEST_F(MethodStore, CacheKeysReplacementAndRemoval)
{
    ASSERT_EQ(add(P1, 0x301, "", "m1"), 1);
    ASSERT_EQ(add(P2, 0x301, "fips=yes", "m2"), 1);
    auto *p1 = const_cast<TSRN_PROVIDER *>(P1);
    EXPECT_EQ(cached(P1, 0x301, "q"), "<miss>");
    // One call makes two entries, one under P1 and one under the null provider that stands for
    // any. The text "q" is merely a key here and is not matched against definitions.
    ASSERT_EQ(tsrn_method_store_cache_set(store, p1, 0x301, "q", m("m1"), up_ref, drop), 1);
    EXPECT_EQ(cached(P1, 0x301, "q"), "m1");
    EXPECT_EQ(cached(nullptr, 0x301, "q"), "m1");
    EXPECT_EQ(cached(P2, 0x301, "q"), "<miss>");
    EXPECT_EQ(cached(P1, 0x301, "q2"), "<miss>");
    EXPECT_EQ(cached(P1, 0x305, "q"), "<miss>");
    EXPECT_EQ(m("m1")->refs, 3); // implementation, (P1, q), (NULL, q)

    // A second set for the key replaces the first.
    ASSERT_EQ(tsrn_method_store_cache_set(store, p1, 0x301, "q", m("m2"), up_ref, drop), 1);
    EXPECT_EQ(cached(P1, 0x301, "q"), "m2");
    // A NULL method removes the entry.
    ASSERT_EQ(tsrn_method_store_cache_set(store, p1, 0x301, "q", nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(cached(P1, 0x301, "q"), "<miss>");

    // Setting needs a provider, a positive id and a query text; a refused call must not keep a
    // reference.
    EXPECT_EQ(tsrn_method_store_cache_set(store, nullptr, 0x301, "q", m("m1"), up_ref, drop), 0);
    EXPECT_EQ(tsrn_method_store_cache_set(store, p1, 0, "q", m("m1"), up_ref, drop), 0);
    EXPECT_EQ(tsrn_method_store_cache_set(store, p1, 0x301, nullptr, m("m1"), up_ref, drop), 0);
    void *out = nullptr;
    // A null query is no key at all, unlike the empty string, which is a valid one.
    EXPECT_EQ(tsrn_method_store_cache_get(store, p1, 0x301, nullptr, &out), 0);

    // Adding an implementation for the id empties its cache; other ids stay.
    ASSERT_EQ(tsrn_method_store_cache_set(store, p1, 0x301, "q", m("m1"), up_ref, drop), 1);
    ASSERT_EQ(add(P1, 0x311, "", "m3"), 1);
    ASSERT_EQ(tsrn_method_store_cache_set(store, p1, 0x311, "q", m("m3"), up_ref, drop), 1);
    // The new implementation might score better than the cached answer, so the cached answers for
    // this id can no longer be relied on.
    ASSERT_EQ(add(P2, 0x301, "fips=no", "m4"), 1);
    EXPECT_EQ(cached(P1, 0x301, "q"), "<miss>");
    EXPECT_EQ(cached(nullptr, 0x301, "q"), "<miss>");
    // Id 0x311 gained no implementation, so its entry survives.
    EXPECT_EQ(cached(P1, 0x311, "q"), "m3");

    ASSERT_EQ(tsrn_method_store_cache_flush_all(store), 1);
    EXPECT_EQ(cached(P1, 0x311, "q"), "<miss>");
    EXPECT_EQ(cached(nullptr, 0x311, "q"), "<miss>");
}

TEST_F(MethodStore, DroppingAProvider)
{
    ASSERT_EQ(add(P1, 0x401, "", "p1-a"), 1);
    ASSERT_EQ(add(P2, 0x401, "", "p2-a"), 1);
    ASSERT_EQ(add(P1, 0x402, "", "p1-b"), 1);
    ASSERT_EQ(add(P2, 0x403, "", "p2-c"), 1);
    auto *p1 = const_cast<TSRN_PROVIDER *>(P1);
    auto *p2 = const_cast<TSRN_PROVIDER *>(P2);
    ASSERT_EQ(tsrn_method_store_cache_set(store, p1, 0x401, "", m("p1-a"), up_ref, drop), 1);
    ASSERT_EQ(tsrn_method_store_cache_set(store, p1, 0x402, "", m("p1-b"), up_ref, drop), 1);
    ASSERT_EQ(tsrn_method_store_cache_set(store, p2, 0x403, "", m("p2-c"), up_ref, drop), 1);

    ASSERT_EQ(tsrn_method_store_drop_provider(store, P1), 1);
    // P2's implementation of the same id takes over.
    EXPECT_EQ(fetch(0x401, nullptr), "p2-a");
    EXPECT_EQ(fetch(0x402, nullptr), "<none>");
    EXPECT_EQ(cached(P1, 0x401, ""), "<miss>");
    // The entry kept for any provider led to a method of P1, so it has to go as well.
    EXPECT_EQ(cached(nullptr, 0x402, ""), "<miss>");
    // P1 had nothing under this id, so its cached answer is left alone.
    EXPECT_EQ(cached(P2, 0x403, ""), "p2-c");
    // Dropped implementations are only flagged: their references go with
    // the store.
    EXPECT_EQ(m("p1-b")->refs, 3);
    // The provider may come back with the same definitions.
    EXPECT_EQ(add(P1, 0x402, "", "p1-b2"), 1);
    EXPECT_EQ(fetch(0x402, nullptr), "p1-b2");
}

TEST_F(MethodStore, DoAllWalksLiveImplementationsInOrder)
{
    ASSERT_EQ(add(P1, 0x503, "", "s3-a"), 1);
    ASSERT_EQ(add(P1, 0x501, "", "s1-b"), 1);
    ASSERT_EQ(add(P2, 0x101, "", "s1-a"), 1);
    ASSERT_EQ(add(P1, 0x101, "fips=yes", "s1-a2"), 1);
    ASSERT_EQ(add(P2, 0x600, "", "s0"), 1);
    ASSERT_EQ(add(P1, 0x702, "", "gone"), 1);
    // Takes out the four methods added for P1 so far, leaving "s1-a" and "s0".
    ASSERT_EQ(tsrn_method_store_drop_provider(store, P1), 1);
    // Added after the drop, so it is live although its provider was dropped a moment ago.
    ASSERT_EQ(add(P1, 0x503, "fips=yes", "s3-b"), 1);

    std::vector<std::pair<int, std::string>> seen;
    tsrn_method_store_do_all(
        store,
        [](int id, void *meth, void *arg) {
            static_cast<std::vector<std::pair<int, std::string>> *>(arg)->emplace_back(
                id, static_cast<Method *>(meth)->tag);
        },
        &seen);
    // The order follows the low byte of the ids, here 0, 1 and 3, and not their size: 0x600 comes
    // first although it is the largest. Comparing vectors checks the order too.
    std::vector<std::pair<int, std::string>> want = {
        {0x600, "s0"}, {0x101, "s1-a"}, {0x503, "s3-b"}};
    EXPECT_EQ(seen, want);
    // A null store makes the walk return without calling the null callback.
    tsrn_method_store_do_all(nullptr, nullptr, nullptr);
}

TEST_F(MethodStore, LockAndUnlock)
{
    // Lock and unlock come as a pair; both report 1 on success and 0 for a null store.
    EXPECT_EQ(tsrn_method_store_lock(store), 1);
    EXPECT_EQ(tsrn_method_store_unlock(store), 1);
    EXPECT_EQ(tsrn_method_store_lock(nullptr), 0);
    EXPECT_EQ(tsrn_method_store_unlock(nullptr), 0);
}

}  // namespace
