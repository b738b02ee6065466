// Linear-hashing table: string hashes, exact split/contract behaviour,
// replacement, walks that delete, and the typed wrappers.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tessarn/lhash.h"

namespace {

// The test picks h itself and so decides the bucket, while id alone decides whether two items are
// equal. This lets different items share a hash.
struct Item {
    uint32_t h;
    int id;
};

// Inserts may call the comparator too, so a test sets this to 0 just before the look-up it
// measures.
int g_compares = 0;

uint32_t item_hash(const void *p)
{
    return static_cast<const Item *>(p)->h;
}

int item_cmp(const void *a, const void *b)
{
    g_compares++;
    // Comparing instead of subtracting avoids signed overflow; 0 means equal.
    int x = static_cast<const Item *>(a)->id, y = static_cast<const Item *>(b)->id;
    return x < y ? -1 : x > y;
}

TESSARN_LH_SHAPE shape(const TESSARN_LHASH *lh)
{
    TESSARN_LH_SHAPE s{};
    EXPECT_EQ(TESSARN_LH_get_shape(lh, &s), 1);
    return s;
}

// Frees the table when the test ends, also after a failed ASSERT. The table holds pointers into
// the tests' vectors, so those are sized up front and must not grow after the first insert.
struct Table {
    TESSARN_LHASH *lh = TESSARN_LH_new(item_hash, item_cmp);
    ~Table() { TESSARN_LH_free(lh); }
};

}  // namespace

TEST(LhashStringHash, WorkedValues)
{
    EXPECT_EQ(TESSARN_LH_string_hash("abc"), 0xF547AD32u);
    EXPECT_EQ(TESSARN_LH_string_hash("ABC"), 0x00103B99u);
    // All three spellings give the value that the case-sensitive hash has for "ABC": letters are
    // folded to upper case before hashing.
    for (const char *s : {"abc", "Abc", "ABC"})
        EXPECT_EQ(tsrn_lh_string_hash_nocase(s), 0x00103B99u) << s;
    EXPECT_EQ(TESSARN_LH_string_hash(nullptr), 0u);
    EXPECT_EQ(TESSARN_LH_string_hash(""), 0u);
    EXPECT_EQ(tsrn_lh_string_hash_nocase(nullptr), 0u);
    EXPECT_EQ(tsrn_lh_string_hash_nocase(""), 0u);
    // Bytes above 0x7F are widened as signed values, so they differ from the
    // same byte with the top bit clear.
    EXPECT_NE(TESSARN_LH_string_hash("\xE1"), TESSARN_LH_string_hash("\x61"));
}

TEST(Lhash, DefaultStringTable)
{
    TESSARN_LHASH *lh = TESSARN_LH_new(nullptr, nullptr);
    ASSERT_NE(lh, nullptr);
    // Separate arrays give equal strings different addresses, so a returned pointer tells which
    // copy the table holds.
    char a[] = "alpha", b[] = "beta", a2[] = "alpha";
    EXPECT_EQ(TESSARN_LH_insert(lh, a), nullptr);
    // Null from the insert says that nothing was replaced; the error count confirms that the
    // insert also succeeded.
    EXPECT_EQ(TESSARN_LH_error(lh), 0);
    EXPECT_EQ(TESSARN_LH_insert(lh, b), nullptr);
    EXPECT_EQ(TESSARN_LH_retrieve(lh, "alpha"), a);
    // An equal item replaces the stored pointer and hands back the old one.
    EXPECT_EQ(TESSARN_LH_insert(lh, a2), a);
    EXPECT_EQ(TESSARN_LH_num_items(lh), 2u);
    EXPECT_EQ(TESSARN_LH_retrieve(lh, "alpha"), a2);
    EXPECT_EQ(TESSARN_LH_delete(lh, "gamma"), nullptr);
    EXPECT_EQ(TESSARN_LH_error(lh), 0);
    EXPECT_EQ(TESSARN_LH_delete(lh, "beta"), b);
    EXPECT_EQ(TESSARN_LH_retrieve(lh, "beta"), nullptr);
    EXPECT_EQ(TESSARN_LH_num_items(lh), 1u);
    // A flush removes the items but leaves the table usable, as the calls after it show.
    TESSARN_LH_flush(lh);
    EXPECT_EQ(TESSARN_LH_num_items(lh), 0u);
    EXPECT_EQ(TESSARN_LH_retrieve(lh, "alpha"), nullptr);
    TESSARN_LH_free(lh);
}

TEST(Lhash, NullTable)
{
    EXPECT_EQ(TESSARN_LH_num_items(nullptr), 0u);
    TESSARN_LH_doall(nullptr, [](void *) { FAIL(); });
    TESSARN_LH_flush(nullptr);
    TESSARN_LH_free(nullptr);
    EXPECT_EQ(TESSARN_LH_set_thunks(nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST(Lhash, GrowthSchedule)
{
    Table t;
    TESSARN_LH_SHAPE s = shape(t.lh);
    EXPECT_EQ(s.num_nodes, 8u);
    EXPECT_EQ(s.num_alloc_nodes, 16u);
    // Loads are in 1/256 of an item per bucket: 512 is two items per bucket, 256 is one.
    EXPECT_EQ(s.up_load, 512u);
    EXPECT_EQ(s.down_load, 256u);

    std::vector<Item> items(200);
    for (int i = 0; i < 200; i++)
        items[i] = {TESSARN_LH_string_hash(std::to_string(i).c_str()), i};
    for (int i = 0; i < 16; i++)
        ASSERT_EQ(TESSARN_LH_insert(t.lh, &items[i]), nullptr);
    EXPECT_EQ(shape(t.lh).num_nodes, 8u);
    // The load is tested before the new item is counted. The 16th insert saw 15 * 256 / 8 = 480
    // and did not split; this one sees 16 * 256 / 8 = 512 and does.
    TESSARN_LH_insert(t.lh, &items[16]);
    s = shape(t.lh);
    EXPECT_EQ(s.num_nodes, 9u);
    EXPECT_EQ(s.p, 1u);
    EXPECT_EQ(s.num_alloc_nodes, 16u);

    // One split per insert attempted at twice the buckets in use; the array
    // doubles when the last bucket below the base size is split.
    for (int i = 17; i < 200; i++) {
        TESSARN_LH_SHAPE before = shape(t.lh);
        // The division rounds down: 17 items in 9 buckets give 483, no split; 18 give 512, a
        // split.
        bool expect_split = before.num_items * 256 / before.num_nodes >= 512;
        TESSARN_LH_insert(t.lh, &items[i]);
        s = shape(t.lh);
        ASSERT_EQ(s.num_nodes, before.num_nodes + (expect_split ? 1 : 0)) << i;
        // pmax is the base size of the current round and p the number of its buckets already
        // split.
        ASSERT_EQ(s.num_nodes, s.pmax + s.p);
        ASSERT_EQ(s.num_alloc_nodes, 2 * s.pmax);
        // With pmax 8 and p 7, the split makes 16 buckets, p returns to 0 and the array goes from
        // 16 to 32 slots.
        if (expect_split && before.p + 1 >= before.pmax) {
            ASSERT_EQ(s.num_alloc_nodes, 2 * before.num_alloc_nodes);
            ASSERT_EQ(s.p, 0u);
        }
    }
    s = shape(t.lh);
    EXPECT_EQ(s.num_items, 200u);
    EXPECT_EQ(s.num_nodes, 100u);  // items / 2
    EXPECT_EQ(s.num_alloc_nodes, 128u);
    for (auto &it : items)
        ASSERT_EQ(TESSARN_LH_retrieve(t.lh, &it), &it);

    // Deleting contracts one bucket at a time down to 16 buckets in use.
    for (int i = 0; i < 200; i++) {
        TESSARN_LH_SHAPE before = shape(t.lh);
        ASSERT_EQ(TESSARN_LH_delete(t.lh, &items[i]), &items[i]);
        s = shape(t.lh);
        // Unlike the insert, the delete tests the load after the item is gone. With 100 buckets,
        // 101 items left give 258 and nothing happens; 100 left give 256 and the first
        // contraction.
        bool expect_contract =
            before.num_nodes > 16 && 256 >= (before.num_items - 1) * 256 / before.num_nodes;
        ASSERT_EQ(s.num_nodes, before.num_nodes - (expect_contract ? 1 : 0)) << i;
        ASSERT_EQ(s.num_nodes, s.pmax + s.p);
        ASSERT_EQ(s.num_alloc_nodes, 2 * s.pmax);
        // Samples every 17th remaining item, enough to notice a chain lost in a contraction
        // without searching for all of them each time.
        for (int j = i + 1; j < 200; j += 17)
            ASSERT_EQ(TESSARN_LH_retrieve(t.lh, &items[j]), &items[j]);
    }
    s = shape(t.lh);
    EXPECT_EQ(s.num_nodes, 16u);
    EXPECT_EQ(s.num_items, 0u);
    EXPECT_EQ(TESSARN_LH_error(t.lh), 0);
}

TEST(Lhash, SmallTableNeverContracts)
{
    Table t;
    std::vector<Item> items(30);
    // The unsigned product wraps modulo 2^32 and spreads the small indices over the whole hash
    // range.
    for (int i = 0; i < 30; i++)
        items[i] = {(uint32_t)i * 2654435761u, i};
    for (auto &it : items)
        TESSARN_LH_insert(t.lh, &it);
    // The 29th insert sees 28 * 256 / 14 = 512 and makes the 15th bucket. That is not above 16, so
    // the deletes below must leave the count alone even at load 0.
    EXPECT_EQ(shape(t.lh).num_nodes, 15u);
    for (auto &it : items)
        ASSERT_EQ(TESSARN_LH_delete(t.lh, &it), &it);
    EXPECT_EQ(shape(t.lh).num_nodes, 15u);
}

// Bucket 0 holds 16 items with hashes 0, 8, ..., 120.  The 17th insert
// splits it: hashes with h mod 16 = 8 move, one by one, to the front of
// bucket 8 (so their order reverses); the others keep their order.
TEST(Lhash, SplitMovesNodesToFrontOfNewBucket)
{
    Table t;
    std::vector<Item> items(17);
    for (int i = 0; i < 16; i++)
        items[i] = {(uint32_t)(8 * i), i};
    items[16] = {1, 16};
    for (auto &it : items)
        TESSARN_LH_insert(t.lh, &it);
    std::vector<uint32_t> order;
    // The walk goes from the highest bucket down to bucket 0, and along each chain from its front;
    // the expected order below depends on both.
    TESSARN_LH_doall_arg(
        t.lh, nullptr,
        [](void *item, void *arg) {
            static_cast<std::vector<uint32_t> *>(arg)->push_back(static_cast<Item *>(item)->h);
        },
        &order);
    std::vector<uint32_t> want;
    // Odd i gives 8 * i mod 16 = 8, so these hashes run 120, 104, down to 8.
    for (int i = 15; i >= 1; i -= 2)
        want.push_back(8 * i);  // bucket 8, reversed
    want.push_back(1);          // bucket 1
    for (int i = 0; i < 16; i += 2)
        want.push_back(8 * i);  // bucket 0, in order
    EXPECT_EQ(order, want);
}

TEST(Lhash, ComparatorOnlyForEqualHashes)
{
    Table t;
    std::vector<Item> items(12);
    for (int i = 0; i < 12; i++)
        items[i] = {(uint32_t)(8 * i), i};  // one chain
    // The 12th insert sees a load of 11 * 256 / 8 = 352, so no split breaks up the chain in bucket
    // 0.
    for (auto &it : items)
        TESSARN_LH_insert(t.lh, &it);
    g_compares = 0;
    // A separate object with the hash and id of the last item, 88 and 11. The other hashes in the
    // chain differ and must be passed over without a comparator call.
    Item key = {8 * 11, 11};
    EXPECT_EQ(TESSARN_LH_retrieve(t.lh, &key), &items[11]);
    EXPECT_EQ(g_compares, 1);
    // Same hash, different identity: compared, not found.
    Item other = {8 * 5, 99};
    g_compares = 0;
    EXPECT_EQ(TESSARN_LH_retrieve(t.lh, &other), nullptr);
    EXPECT_EQ(g_compares, 1);
}

TEST(Lhash, DeleteDuringWalkVisitsEachItemOnce)
{
    Table t;
    std::vector<Item> items(100);
    for (int i = 0; i < 100; i++)
        items[i] = {TESSARN_LH_string_hash(("k" + std::to_string(i)).c_str()), i};
    for (auto &it : items)
        TESSARN_LH_insert(t.lh, &it);
    unsigned long old_down = TESSARN_LH_get_down_load(t.lh);
    // A contraction during the walk could move nodes between buckets, so that some are missed or
    // met twice. With 50 buckets and at least 50 items left, the load stays at 256 or more, above
    // a threshold of 0.
    TESSARN_LH_set_down_load(t.lh, 0);
    struct Ctx {
        TESSARN_LHASH *lh;
        // A multiset keeps repeats: 100 entries in it and 100 distinct ids together prove one
        // visit per item.
        std::multiset<int> seen;
    } ctx{t.lh, {}};
    TESSARN_LH_doall_arg(
        t.lh, nullptr,
        [](void *item, void *arg) {
            auto *c = static_cast<Ctx *>(arg);
            auto *it = static_cast<Item *>(item);
            c->seen.insert(it->id);
            // Removes the very item being visited, so the walk must not need its node after the
            // callback returns.
            if (it->id % 2 == 0)
                TESSARN_LH_delete(c->lh, it);
        },
        &ctx);
    TESSARN_LH_set_down_load(t.lh, old_down);
    EXPECT_EQ(ctx.seen.size(), 100u);
    EXPECT_EQ(std::set<int>(ctx.seen.begin(), ctx.seen.end()).size(), 100u);
    EXPECT_EQ(TESSARN_LH_num_items(t.lh), 50u);
}

// The typed wrappers: thunks receive the typed functions.
struct Name {
    const char *s;
    int n;
};
DEFINE_LHASH_OF(Name);

// Ignores case just as name_cmp does. The two must agree, because names that compare equal but
// hash differently would not be found.
static uint32_t name_hash(const Name *a)
{
    return tsrn_lh_string_hash_nocase(a->s);
}
static int name_cmp(const Name *a, const Name *b)
{
    return strcasecmp(a->s, b->s);
}

TEST(Lhash, TypedWrappers)
{
    LHASH_OF(Name) *lh = lh_Name_new(name_hash, name_cmp);
    ASSERT_NE(lh, nullptr);
    Name a{"Alpha", 1}, b{"beta", 2};
    EXPECT_EQ(lh_Name_insert(lh, &a), nullptr);
    EXPECT_EQ(lh_Name_insert(lh, &b), nullptr);
    // Differs from the stored item in case and in n; only the name counts for a match.
    Name key{"ALPHA", 0};
    EXPECT_EQ(lh_Name_retrieve(lh, &key), &a);
    int sum = 0;
    lh_Name_doall_arg(lh, [](Name *n, void *arg) { *static_cast<int *>(arg) += n->n; }, &sum);
    EXPECT_EQ(sum, 3);
    // This walk passes no argument, and a lambda without captures can still reach a static. The
    // separate assignment resets it if the test runs again in the same process.
    static int calls;
    calls = 0;
    lh_Name_doall(lh, [](Name *) { calls++; });
    EXPECT_EQ(calls, 2);
    // Walks the same table through the untyped call and adds to the earlier sum: 3 + 1 + 2 = 6.
    TESSARN_LH_doall_arg_stored(
        reinterpret_cast<TESSARN_LHASH *>(lh),
        [](void *n, void *arg) { *static_cast<int *>(arg) += static_cast<Name *>(n)->n; }, &sum);
    EXPECT_EQ(sum, 6);
    // Returns the stored item and not the key it was looked up with.
    EXPECT_EQ(lh_Name_delete(lh, &key), &a);
    EXPECT_EQ(lh_Name_num_items(lh), 1u);
    lh_Name_free(lh);
}
