// Name map: case folding, the 64-byte key rule, name lists, conflicts,
// the name limit, and lookups beside concurrent additions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "internal/namemap.h"
#include "tessarn/crypto.h"
#include "tessarn/cryptoerr.h"
#include "tessarn/err.h"
#include "tessarn/libctx.h"

namespace {

// Checks a name map through its C calls: names go in singly or as separated lists, and the tests
// read back numbers, stored spellings and the error queue. The fixture gives its tests a fresh map
// tied to no context, so numbers start at 1 there, and 0 means not found or refused throughout.
// The later tests reach maps through library contexts, where the first tsrn_namemap_for_ctx call
// fills an empty map with fixed names. Threaded tests count mismatches in an atomic and check it
// after joining.
struct MapDeleter {
    void operator()(TSRN_NAMEMAP *m) const { tsrn_namemap_ctx_free(m); }
};
using MapPtr = std::unique_ptr<TSRN_NAMEMAP, MapDeleter>;

struct LastError {
    int lib = 0;
    int reason = 0;
    std::string data;
};

// Peeks at the newest entry and leaves the queue as it is, so a test must clear the queue before
// the call it checks, or an older error could be taken for the new one. With an empty queue lib
// and reason are both 0.
LastError last_error()
{
    const char *data = nullptr;
    int flags = 0;
    unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
    LastError r;
    r.lib = ERR_GET_LIB(e);
    r.reason = ERR_GET_REASON(e);
    // The data is read as text only when the flag says it is a string.
    if (data != nullptr && (flags & ERR_TXT_STRING) != 0)
        r.data = data;
    return r;
}

// Each test gets its own map, so literal numbers such as 1 and 2 in the tests hold whatever order
// the tests run in. A failed ASSERT in SetUp keeps the test body from running on a null map.
class NamemapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ERR_clear_error();
        map_.reset(tsrn_namemap_ctx_new(nullptr));
        ASSERT_NE(map_, nullptr);
    }
    void TearDown() override { ERR_clear_error(); }
    TSRN_NAMEMAP *map() { return map_.get(); }

    // Gathers the spellings stored under a number, in the order the map reports them. The lambda
    // captures nothing so that it can convert to a plain C callback; the vector travels through
    // the void pointer instead. A number without names gives an empty vector.
    std::vector<std::string> names_of(int number)
    {
        std::vector<std::string> out;
        tsrn_namemap_for_each_name(
            map(), number,
            [](const char *name, void *arg) {
                static_cast<std::vector<std::string> *>(arg)->push_back(name);
            },
            &out);
        return out;
    }

private:
    MapPtr map_;
};

TEST_F(NamemapTest, CaseInsensitiveNamesShareANumberAndKeepTheirSpelling)
{
    const int n = tsrn_namemap_add_name(map(), 0, "sha256");
    ASSERT_GT(n, 0);
    EXPECT_EQ(tsrn_namemap_name_to_number(map(), "SHA256"), n);
    EXPECT_EQ(tsrn_namemap_name_to_number(map(), "Sha256"), n);
    // Adding a case variant returns the existing number and adds nothing.
    EXPECT_EQ(tsrn_namemap_add_name(map(), 0, "SHA256"), n);
    // Comparing the whole list shows both that the first spelling was kept and that the "SHA256"
    // variant did not become a second entry.
    EXPECT_EQ(names_of(n), std::vector<std::string>{"sha256"});

    const int pss = tsrn_namemap_add_name(map(), 0, "RSASSA-PSS");
    ASSERT_GT(pss, 0);
    EXPECT_NE(pss, n);
    EXPECT_STREQ(tsrn_namemap_name_at(map(), pss, 0), "RSASSA-PSS");
    EXPECT_EQ(tsrn_namemap_name_to_number(map(), "rsassa-pss"), pss);
    // Folding does not skip punctuation, so the hyphen makes this a different, unknown name.
    EXPECT_EQ(tsrn_namemap_name_to_number(map(), "sha-256"), 0);
}

TEST_F(NamemapTest, KeysHoldTheFirst64BytesAndTheLengthUpTo64)
{
    const std::string prefix(64, 'a');
    // This name is 70 bytes long, so its last six, "-first", fall outside the key.
    const int n = tsrn_namemap_add_name(map(), 0, (prefix + "-first").c_str());
    ASSERT_GT(n, 0);
    // A different long name with the same first 64 bytes (after folding).
    std::string upper(64, 'A');
    EXPECT_EQ(tsrn_namemap_name_to_number(map(), (upper + "-other-tail").c_str()), n);
    EXPECT_EQ(tsrn_namemap_add_name(map(), 0, (prefix + "xyz").c_str()), n);

    // Below 64 bytes the length matters.
    EXPECT_EQ(tsrn_namemap_name_to_number(map(), std::string(63, 'a').c_str()), 0);

    // Length-limited look-ups use only the given bytes.
    const int m = tsrn_namemap_add_name(map(), 0, "aes-128-cbc");
    ASSERT_GT(m, 0);
    // The first 11 bytes are exactly the stored name, and ":trailer" is ignored. Seven bytes leave
    // "aes-128", which was never added, so the next look-up gives 0.
    EXPECT_EQ(tsrn_namemap_name_to_number_n(map(), "AES-128-CBC:trailer", 11), m);
    EXPECT_EQ(tsrn_namemap_name_to_number_n(map(), "aes-128-cbc", 7), 0);

    // Folding clears bit 5 of every byte, so "[" and "{" are one character.
    const int b = tsrn_namemap_add_name(map(), 0, "x[1]");
    ASSERT_GT(b, 0);
    // "{" is 0x7b and "[" is 0x5b; they differ only in 0x20, the bit that folding clears. The
    // digit loses that bit on both sides and still matches.
    EXPECT_EQ(tsrn_namemap_name_to_number(map(), "X{1}"), b);
}

TEST_F(NamemapTest, AddNameToAnExistingNumberAndRejects)
{
    const int n = tsrn_namemap_add_name(map(), 0, "first");
    // The exact value matters: the checks below use 2 as the next number, and 3 and 7 as numbers
    // without names.
    ASSERT_EQ(n, 1);
    EXPECT_EQ(tsrn_namemap_add_name(map(), n, "second"), n);
    EXPECT_EQ(tsrn_namemap_add_name(map(), 0, "third"), 2);

    // A known name keeps its number whatever number is asked for.
    EXPECT_EQ(tsrn_namemap_add_name(map(), 2, "Second"), n);
    EXPECT_EQ(names_of(2), std::vector<std::string>{"third"});

    EXPECT_EQ(tsrn_namemap_add_name(map(), 7, "nobody"), 0);  // number without names
    EXPECT_EQ(tsrn_namemap_name_to_number(map(), "nobody"), 0);
    EXPECT_EQ(tsrn_namemap_add_name(map(), 0, ""), 0);
    EXPECT_EQ(tsrn_namemap_add_name(map(), 0, nullptr), 0);
    EXPECT_EQ(tsrn_namemap_name_to_number(map(), nullptr), 0);

    EXPECT_EQ(names_of(n), (std::vector<std::string>{"first", "second"}));
    EXPECT_STREQ(tsrn_namemap_name_at(map(), n, 0), "first");
    EXPECT_STREQ(tsrn_namemap_name_at(map(), n, 1), "second");
    EXPECT_EQ(tsrn_namemap_name_at(map(), n, 2), nullptr);
    EXPECT_EQ(tsrn_namemap_name_at(map(), 0, 0), nullptr);
    EXPECT_EQ(tsrn_namemap_name_at(map(), 3, 0), nullptr);
    EXPECT_EQ(tsrn_namemap_name_at(nullptr, n, 0), nullptr);
    // The return value tells a number with no names (0) from one whose names were visited (1).
    EXPECT_EQ(tsrn_namemap_for_each_name(map(), 3, [](const char *, void *) {}, nullptr), 0);
    EXPECT_EQ(tsrn_namemap_for_each_name(map(), 0, [](const char *, void *) {}, nullptr), 0);
    EXPECT_EQ(tsrn_namemap_for_each_name(map(), n, [](const char *, void *) {}, nullptr), 1);
}

TEST_F(NamemapTest, NameListsJoinOneNumber)
{
    const int n = tsrn_namemap_add_names(map(), 0, "A:B:C", ':');
    ASSERT_GT(n, 0);
    for (const char *name : {"a", "B", "c"})
        EXPECT_EQ(tsrn_namemap_name_to_number(map(), name), n) << name;
    EXPECT_EQ(names_of(n), (std::vector<std::string>{"A", "B", "C"}));

    // A list that names a known number joins it, wherever the known name is.
    EXPECT_EQ(tsrn_namemap_add_names(map(), 0, "D:b", ':'), n);
    EXPECT_EQ(tsrn_namemap_name_to_number(map(), "D"), n);

    // A separator at the very end is allowed.
    const int m = tsrn_namemap_add_names(map(), 0, "E:F:", ':');
    ASSERT_GT(m, 0);
    EXPECT_NE(m, n);
    EXPECT_EQ(tsrn_namemap_name_to_number(map(), "F"), m);

    // Other separators.
    const int k = tsrn_namemap_add_names(map(), 0, "g,h", ',');
    ASSERT_GT(k, 0);
    EXPECT_EQ(tsrn_namemap_name_to_number(map(), "H"), k);
}

TEST_F(NamemapTest, NameListErrors)
{
    struct Case {
        const char *list;
    } empty_pieces[] = {{"P::Q"}, {":P"}, {"::"}};
    for (const auto &c : empty_pieces) {
        ERR_clear_error();
        EXPECT_EQ(tsrn_namemap_add_names(map(), 0, c.list, ':'), 0) << c.list;
        LastError e = last_error();
        EXPECT_EQ(e.lib, ERR_LIB_CRYPTO) << c.list;
        EXPECT_EQ(e.reason, CRYPTO_R_BAD_ALGORITHM_NAME) << c.list;
    }
    // The check pass runs before anything is added.
    EXPECT_EQ(tsrn_namemap_name_to_number(map(), "P"), 0);

    const int x = tsrn_namemap_add_name(map(), 0, "X");
    const int y = tsrn_namemap_add_name(map(), 0, "Y");
    ASSERT_GT(x, 0);
    ASSERT_GT(y, 0);
    ERR_clear_error();
    // "X" and "Y" already have different numbers, so the list cannot join either. The new name "Z"
    // sits between them and must not be added, which the look-up below confirms.
    EXPECT_EQ(tsrn_namemap_add_names(map(), 0, "X:Z:Y", ':'), 0);
    LastError e = last_error();
    EXPECT_EQ(e.lib, ERR_LIB_CRYPTO);
    EXPECT_EQ(e.reason, CRYPTO_R_CONFLICTING_NAMES);
    EXPECT_EQ(e.data, "\"Y\" has an existing different identity " + std::to_string(y)
                          + " (from \"X:Z:Y\")");
    EXPECT_EQ(tsrn_namemap_name_to_number(map(), "Z"), 0);

    // A given number that conflicts with a known name.
    ERR_clear_error();
    // Here the conflict is with the number passed in: "W" is new, but "Y" belongs to y and not to
    // x.
    EXPECT_EQ(tsrn_namemap_add_names(map(), x, "W:Y", ':'), 0);
    EXPECT_EQ(last_error().reason, CRYPTO_R_CONFLICTING_NAMES);

    ERR_clear_error();
    // A null map is an error here, while tsrn_namemap_name_to_number takes null to mean the
    // default context's map.
    EXPECT_EQ(tsrn_namemap_add_names(nullptr, 0, "A", ':'), 0);
    e = last_error();
    EXPECT_EQ(e.lib, ERR_LIB_CRYPTO);
    EXPECT_EQ(e.reason, ERR_R_PASSED_NULL_PARAMETER);
}

TEST_F(NamemapTest, HoldsAtMost2048Names)
{
    for (int i = 0; i < TSRN_NAMEMAP_MAX_NAMES; i++) {
        const std::string name = "alg-" + std::to_string(i);
        // Each new name takes the next number, so name i gets i + 1; the look-ups after the map is
        // full rely on this.
        ASSERT_EQ(tsrn_namemap_add_name(map(), 0, name.c_str()), i + 1) << name;
    }
    ERR_clear_error();
    EXPECT_EQ(tsrn_namemap_add_name(map(), 0, "one-too-many"), 0);
    LastError e = last_error();
    EXPECT_EQ(e.lib, ERR_LIB_CRYPTO);
    EXPECT_EQ(e.reason, CRYPTO_R_TOO_MANY_NAMES);
    EXPECT_EQ(tsrn_namemap_name_to_number(map(), "one-too-many"), 0);

    // Every name stays reachable; known names still answer with their number.
    for (int i = 0; i < TSRN_NAMEMAP_MAX_NAMES; i++) {
        const std::string name = "ALG-" + std::to_string(i);
        ASSERT_EQ(tsrn_namemap_name_to_number(map(), name.c_str()), i + 1) << name;
    }
    // A full map still accepts an add of a name it knows: "alg-17" was added at i = 17 and so
    // answers 18.
    EXPECT_EQ(tsrn_namemap_add_name(map(), 0, "alg-17"), 18);
}

// Readers look names up without a lock while writers add lists that
// overlap; every name must end up with the number of its group, and a
// reader must never see a half-made entry.
TEST_F(NamemapTest, ConcurrentAddsAndLookups)
{
    constexpr int kGroups = 64;
    constexpr int kWriters = 4;
    auto list_of = [](int g) {
        return "g" + std::to_string(g) + "-a:g" + std::to_string(g) + "-b:g" + std::to_string(g)
               + "-c";
    };
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; w++)
        threads.emplace_back([&, w] {
            for (int i = 0; i < kGroups; i++) {
                // Each writer adds all 64 groups but starts 7 further on than the one before (0,
                // 7, 14, 21), so the same lists are added by several threads in differing orders.
                const int g = (i + w * 7) % kGroups;
                if (tsrn_namemap_add_names(map(), 0, list_of(g).c_str(), ':') == 0)
                    bad++;
            }
        });
    std::thread reader([&] {
        while (!stop.load()) {
            for (int g = 0; g < kGroups; g++) {
                const std::string a = "G" + std::to_string(g) + "-A";
                const std::string c = "g" + std::to_string(g) + "-c";
                const int na = tsrn_namemap_name_to_number(map(), a.c_str());
                const int nc = tsrn_namemap_name_to_number(map(), c.c_str());
                // A zero only means the name has not been added yet, which is fine while writers
                // run. Two non-zero numbers that differ would mean one group was split.
                if (na != 0 && nc != 0 && na != nc)
                    bad++;
            }
        }
    });
    for (auto &t : threads)
        t.join();
    // Set only after the writers are joined, so the reader overlaps all their work; without it the
    // reader's loop would never end.
    stop = true;
    reader.join();
    EXPECT_EQ(bad.load(), 0);

    std::vector<int> numbers;
    for (int g = 0; g < kGroups; g++) {
        const std::string a = "g" + std::to_string(g) + "-a";
        const int n = tsrn_namemap_name_to_number(map(), a.c_str());
        ASSERT_GT(n, 0);
        EXPECT_EQ(tsrn_namemap_name_to_number(map(), ("g" + std::to_string(g) + "-b").c_str()), n);
        // Four writers added each list, yet only three names may be stored for it.
        EXPECT_EQ(names_of(n).size(), 3u);
        numbers.push_back(n);
    }
    // std::unique drops only adjacent duplicates, hence the sort. If it returns end(), no two
    // groups share a number.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(std::unique(numbers.begin(), numbers.end()), numbers.end());
}

struct CtxDeleter {
    void operator()(TSRN_LIB_CTX *c) const { TSRN_LIB_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<TSRN_LIB_CTX, CtxDeleter>;

// Returns the number shared by all four names, 0 if none is known, or -1 if they disagree, so
// callers test for a value above 0.
int pss_number(TSRN_NAMEMAP *map)
{
    const int n = tsrn_namemap_name_to_number(map, "RSA-PSS");
    for (const char *name : {"rsassaPss", "RSASSA-PSS", "1.2.840.113549.1.1.10"})
        if (tsrn_namemap_name_to_number(map, name) != n)
            return -1;
    return n;
}

TEST(NamemapContextTest, FreshContextMapKnowsTheFixedNames)
{
    CtxPtr ctx(TSRN_LIB_CTX_new());
    ASSERT_NE(ctx, nullptr);
    // The tests do not free a map obtained from a context; they use it only while the context is
    // alive.
    TSRN_NAMEMAP *map = tsrn_namemap_for_ctx(ctx.get());
    ASSERT_NE(map, nullptr);
    EXPECT_GT(pss_number(map), 0);
    EXPECT_STREQ(tsrn_namemap_name_at(map, pss_number(map), 1), "rsassaPss");

    // Each context has its own map.
    CtxPtr other(TSRN_LIB_CTX_new());
    ASSERT_NE(other, nullptr);
    TSRN_NAMEMAP *other_map = tsrn_namemap_for_ctx(other.get());
    ASSERT_NE(other_map, nullptr);
    EXPECT_NE(other_map, map);
    const int n = tsrn_namemap_add_name(map, 0, "only-here");
    ASSERT_GT(n, 0);
    EXPECT_EQ(tsrn_namemap_name_to_number(other_map, "only-here"), 0);

    // NULL stands for the default context's map.
    TSRN_NAMEMAP *def = tsrn_namemap_for_ctx(nullptr);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(tsrn_namemap_name_to_number(nullptr, "RSA-PSS"), pss_number(def));
}

TEST(NamemapContextTest, MapWithNamesIsNotFilled)
{
    CtxPtr ctx(TSRN_LIB_CTX_new());
    ASSERT_NE(ctx, nullptr);
    // Fetching the map by index, and not through tsrn_namemap_for_ctx, gets it before the fixed
    // names are loaded; "early" receiving number 1 proves it was empty. Once it holds a name,
    // tsrn_namemap_for_ctx returns the same map unfilled.
    auto *map = static_cast<TSRN_NAMEMAP *>(TSRN_LIB_CTX_get_data(ctx.get(), TSRN_LIB_CTX_NAMEMAP_INDEX));
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(tsrn_namemap_add_name(map, 0, "early"), 1);
    EXPECT_EQ(tsrn_namemap_for_ctx(ctx.get()), map);
    EXPECT_EQ(tsrn_namemap_name_to_number(map, "RSA-PSS"), 0);
}

// Callers that arrive while the first caller fills the map wait for it.
TEST(NamemapContextTest, ConcurrentFirstUseSeesAFilledMap)
{
    CtxPtr ctx(TSRN_LIB_CTX_new());
    ASSERT_NE(ctx, nullptr);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; i++)
        threads.emplace_back([&] {
            TSRN_NAMEMAP *map = tsrn_namemap_for_ctx(ctx.get());
            // A value of 0 would show a map seen before filling, and -1 one seen with only some of
            // the names.
            if (map == nullptr || pss_number(map) <= 0)
                bad++;
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
