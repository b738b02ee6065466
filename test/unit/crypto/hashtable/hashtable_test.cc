// Neighbourhood hash table: hashing, key comparison, replacement, capacity
// and growth, and lock-free readers beside one writer (deferred release).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "internal/hashtable.h"

namespace {

// Heap payload of a record. The key is stored again here so that a test can check that a lookup
// returned the record it asked for, and the version tells a value from its replacement.
struct Val {
    uint64_t key;
    uint64_t version;
};

// Shared by the whole test program, so a test that checks it sets it to 0 first. Values deleted by
// insert after a refusal are not counted here.
std::atomic<int> g_released{0};

// Passed to the table as its free callback. It deletes the Val that insert allocated, so a record
// must reach it once and no pointer from get may be used afterwards.
void release_val(TSRN_HT_RECORD *rec)
{
    g_released++;
    delete static_cast<Val *>(rec->value);
}

// Gives all keys one hash, so that just the comparison of key bytes can tell them apart.
uint64_t const_hash(TSRN_HT_KEY *)
{
    return 0x1234;
}

// The key bytes are a little-endian u64 used as the hash itself.
uint64_t identity_hash(TSRN_HT_KEY *key)
{
    uint64_t v = 0;
    memcpy(&v, key->keybuf, sizeof(v));
    return v;
}

// Keeps the integer beside the key built from it, so the bytes live as long as the key. v must be
// set before the constructor body passes its address on.
struct U64Key {
    uint64_t v;
    TSRN_HT_KEY key;
    explicit U64Key(uint64_t x) : v(x) { tsrn_ht_key_set(&key, &v, sizeof(v)); }
};

// Returns the table's result: 1 for stored or replaced, 0 for a key already present without old,
// -1 for no room. The table owns the new Val after 1.
int insert(TSRN_HASHTABLE *ht, uint64_t k, uint64_t version = 0, TSRN_HT_RECORD **old = nullptr)
{
    U64Key key(k);
    TSRN_HT_VALUE v{new Val{k, version}, 7};
    int rc = tsrn_hashtable_insert(ht, &key.key, &v, old);
    // A refused value still belongs to the caller and would leak without this delete.
    if (rc <= 0)
        delete static_cast<Val *>(v.value);
    return rc;
}

// Returns a pointer to the stored value, not a copy, or null if the key is absent. Beside a
// writer, call it inside a read section and drop the pointer before leaving it.
Val *get(TSRN_HASHTABLE *ht, uint64_t k)
{
    U64Key key(k);
    TSRN_HT_RECORD *r = tsrn_hashtable_get(ht, &key.key);
    return r == nullptr ? nullptr : static_cast<Val *>(r->value);
}

TSRN_HT_CONFIG config(uint64_t (*hash)(TSRN_HT_KEY *), size_t nbs, bool lockless, bool no_rcu,
                      bool collision = true)
{
    // Fields not set below stay zero.
    TSRN_HT_CONFIG c{};
    c.ht_free_fn = release_val;
    c.ht_hash_fn = hash;
    c.init_neighborhoods = nbs;
    c.collision_check = collision;
    c.lockless_reads = lockless;
    c.no_rcu = no_rcu;
    return c;
}

}  // namespace

TEST(Hashtable, DefaultHashIsFnv1a)
{
    struct {
        const char *in;
        uint64_t want;
    } cases[] = {
        {"", 0xCBF29CE484222325ULL},
        {"a", 0xAF63DC4C8601EC8CULL},
        {"foobar", 0x85944171F73967E8ULL},
    };
    for (auto &c : cases) {
        TSRN_HT_KEY k;
        // strlen leaves out the terminator, so "a" hashes one byte. That row also tells FNV-1a
        // from FNV-1, which multiplies before the xor.
        tsrn_ht_key_set(&k, c.in, strlen(c.in));
        EXPECT_EQ(tsrn_hashtable_default_hash(&k), c.want) << c.in;
    }
}

TEST(Hashtable, CreationRules)
{
    TSRN_HT_CONFIG c = config(nullptr, 0, true, true);
    EXPECT_EQ(tsrn_hashtable_new(&c), nullptr);  // lock-free reads need deferred release
    c = config(nullptr, 0, false, true);
    TSRN_HASHTABLE *ht = tsrn_hashtable_new(&c);
    ASSERT_NE(ht, nullptr);
    // A requested size of 0 gives the default of 16.
    EXPECT_EQ(tsrn_hashtable_neighborhoods(ht), 16u);
    tsrn_hashtable_free(ht);
    c = config(nullptr, 100, true, false);
    ht = tsrn_hashtable_new(&c);
    ASSERT_NE(ht, nullptr);
    // 100 is rounded up to the next power of two.
    EXPECT_EQ(tsrn_hashtable_neighborhoods(ht), 128u);
    tsrn_hashtable_free(ht);
    tsrn_hashtable_free(nullptr);
}

class HashtableModes : public ::testing::TestWithParam<bool> {};  // param: no_rcu

TEST_P(HashtableModes, CollidingKeysWithAndWithoutComparison)
{
    g_released = 0;
    for (bool collision : {true, false}) {
        TSRN_HT_CONFIG c = config(const_hash, 0, false, GetParam(), collision);
        TSRN_HASHTABLE *ht = tsrn_hashtable_new(&c);
        ASSERT_NE(ht, nullptr);
        EXPECT_EQ(insert(ht, 1), 1);
        if (collision) {
            EXPECT_EQ(insert(ht, 2), 1);
            ASSERT_NE(get(ht, 1), nullptr);
            ASSERT_NE(get(ht, 2), nullptr);
            EXPECT_EQ(get(ht, 1)->key, 1u);
            EXPECT_EQ(get(ht, 2)->key, 2u);
            // Key 3 has the same hash as the stored keys, so a match by hash alone would wrongly
            // return one of them.
            EXPECT_EQ(get(ht, 3), nullptr);
        } else {
            // The hash alone identifies the key.
            EXPECT_EQ(insert(ht, 2), 0);
            EXPECT_EQ(get(ht, 2)->key, 1u);
        }
        tsrn_hashtable_free(ht);
    }
    // Two records from the pass with comparison and one from the pass without. The refused insert
    // of key 2 was deleted by the helper and does not count.
    EXPECT_EQ(g_released, 3);
}

TEST_P(HashtableModes, ReplaceOnlyWithOldRecordPointer)
{
    const bool no_rcu = GetParam();
    g_released = 0;
    // The RCU run also turns on lock-free reads, while the other run has both off.
    TSRN_HT_CONFIG c = config(nullptr, 0, !no_rcu, no_rcu);
    TSRN_HASHTABLE *ht = tsrn_hashtable_new(&c);
    ASSERT_NE(ht, nullptr);
    EXPECT_EQ(insert(ht, 5, 1), 1);
    EXPECT_EQ(insert(ht, 5, 2), 0);  // present, no old-record pointer
    EXPECT_EQ(get(ht, 5)->version, 1u);
    U64Key k(5);
    TSRN_HT_VALUE zero{nullptr, 0};
    EXPECT_EQ(tsrn_hashtable_insert(ht, &k.key, &zero, nullptr), 0);

    TSRN_HT_RECORD *old = nullptr;
    // Holding the write lock across the replacement keeps the old record readable below, because
    // its deferred release happens at the unlock.
    tsrn_hashtable_write_lock(ht);
    EXPECT_EQ(insert(ht, 5, 3, &old), 1);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(static_cast<Val *>(old->value)->version, 1u);  // readable until released
    EXPECT_EQ(old->type_id, 7u);
    EXPECT_EQ(get(ht, 5)->version, 3u);
    EXPECT_EQ(tsrn_hashtable_count(ht), 1u);
    if (no_rcu)
        tsrn_hashtable_record_free(old, 1);  // the caller owns it
    tsrn_hashtable_write_unlock(ht);  // with deferred release: the grace period frees it
    EXPECT_EQ(g_released, 1);
    tsrn_hashtable_free(ht);
    // Version 1 went at the replacement and version 3 goes with the table. Version 2 was never
    // stored, so it is not counted.
    EXPECT_EQ(g_released, 2);
}

TEST_P(HashtableModes, FlushReleasesRecords)
{
    g_released = 0;
    TSRN_HT_CONFIG c = config(nullptr, 64, false, GetParam());
    TSRN_HASHTABLE *ht = tsrn_hashtable_new(&c);
    for (uint64_t i = 0; i < 100; i++)
        ASSERT_EQ(insert(ht, i), 1);
    tsrn_hashtable_write_lock(ht);
    EXPECT_EQ(tsrn_hashtable_flush(ht), 1);
    tsrn_hashtable_write_unlock(ht);
    EXPECT_EQ(g_released, 100);
    EXPECT_EQ(tsrn_hashtable_count(ht), 0u);
    // A flush goes back to the default size, not to the 64 asked for at creation.
    EXPECT_EQ(tsrn_hashtable_neighborhoods(ht), 16u);
    EXPECT_EQ(get(ht, 3), nullptr);
    EXPECT_EQ(insert(ht, 3), 1);
    EXPECT_NE(get(ht, 3), nullptr);
    tsrn_hashtable_free(ht);
    EXPECT_EQ(g_released, 101);
}

TEST_P(HashtableModes, GrowsWhenHomeNeighbourhoodIsFull)
{
    TSRN_HT_CONFIG c = config(identity_hash, 16, false, GetParam());
    TSRN_HASHTABLE *ht = tsrn_hashtable_new(&c);
    // Five keys whose home is neighbourhood 0 of 16.
    for (uint64_t k : {0, 16, 32, 48})
        ASSERT_EQ(insert(ht, k), 1);
    EXPECT_EQ(tsrn_hashtable_neighborhoods(ht), 16u);
    // With 16 neighbourhoods the low four bits pick the home, so 64 is the fifth key for home 0,
    // which holds four. With 32, keys 0, 32 and 64 stay in home 0 while 16 and 48 move to home 16.
    ASSERT_EQ(insert(ht, 64), 1);
    EXPECT_EQ(tsrn_hashtable_neighborhoods(ht), 32u);
    for (uint64_t k : {0, 16, 32, 48, 64})
        ASSERT_NE(get(ht, k), nullptr) << k;
    // Nine keys sharing the low 8 bits need 256 neighbourhoods: more than
    // one doubling within a single growth.
    for (uint64_t k = 1; k < 9; k++)
        ASSERT_EQ(insert(ht, 1 + (k << 8)), 1) << k;
    // The keys are 1 + 256k for k from 1 to 8. Up to 256 neighbourhoods they all share home 1; at
    // 512 the odd k move to home 257, which leaves four in either home.
    EXPECT_GE(tsrn_hashtable_neighborhoods(ht), 512u);
    for (uint64_t k = 1; k < 9; k++)
        EXPECT_NE(get(ht, 1 + (k << 8)), nullptr);
    EXPECT_EQ(tsrn_hashtable_count(ht), 13u);
    tsrn_hashtable_free(ht);
}

INSTANTIATE_TEST_SUITE_P(Reclamation, HashtableModes, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "NoRcu" : "Rcu"; });

TEST(Hashtable, LocklessTableIsFixedSize)
{
    TSRN_HT_CONFIG c = config(nullptr, 512, true, false);
    TSRN_HASHTABLE *ht = tsrn_hashtable_new(&c);
    // 512 neighbourhoods of four slots hold exactly 2048 records, so the loop fills the last slot.
    for (uint64_t i = 0; i < 2048; i++)
        ASSERT_EQ(insert(ht, i * 7919), 1) << i;
    // 1 is not a multiple of 7919, so this is a new key, and a table with lock-free reads reports
    // -1 instead of growing.
    EXPECT_EQ(insert(ht, 1), -1);
    EXPECT_EQ(tsrn_hashtable_neighborhoods(ht), 512u);
    for (uint64_t i = 0; i < 2048; i += 97)
        ASSERT_NE(get(ht, i * 7919), nullptr);
    tsrn_hashtable_free(ht);
}

// Readers take no lock beyond an RCU read section while one writer inserts,
// replaces (deferring release of the old values) and, for the growing table,
// swaps in larger slot arrays.
namespace {

void stress(bool lockless)
{
    // 512 neighbourhoods have 2048 slots, enough for the 1200 keys without growth. Starting from
    // 4, with 16 slots, the other table has to grow repeatedly under the readers.
    TSRN_HT_CONFIG c = config(nullptr, lockless ? 512 : 4, lockless, false);
    TSRN_HASHTABLE *ht = tsrn_hashtable_new(&c);
    ASSERT_NE(ht, nullptr);
    constexpr uint64_t kKeys = 1200;
    std::atomic<bool> done{false};
    std::atomic<long> hits{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; t++) {
        readers.emplace_back([&, t] {
            // A different nonzero seed for each thread gives the readers different key sequences;
            // xorshift would stay at zero if started there.
            uint64_t x = 88172645463325252ULL + t;
            while (!done.load(std::memory_order_acquire)) {
                ASSERT_TRUE(tsrn_hashtable_read_lock(ht));
                // A bounded batch ends the read section regularly, so the writer's deferred
                // releases can go ahead.
                for (int i = 0; i < 64; i++) {
                    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
                    uint64_t k = x % kKeys;
                    Val *v = get(ht, k);
                    if (v != nullptr) {
                        ASSERT_EQ(v->key, k);
                        hits++;
                    }
                }
                tsrn_hashtable_read_unlock(ht);
            }
        });
    }
    for (uint64_t k = 0; k < kKeys; k++) {
        tsrn_hashtable_write_lock(ht);
        ASSERT_EQ(insert(ht, k), 1);
        // k / 2 is never above k, so the key is already present: k = 6 replaces key 3, and k = 0
        // replaces the record just inserted. The table releases old itself, so it is not freed
        // here.
        if (k % 3 == 0) {
            TSRN_HT_RECORD *old = nullptr;
            ASSERT_EQ(insert(ht, k / 2, k, &old), 1);
        }
        tsrn_hashtable_write_unlock(ht);
    }
    // Must come before the joins, since the readers loop until they see it.
    done = true;
    for (auto &r : readers)
        r.join();
    for (uint64_t k = 0; k < kKeys; k++)
        ASSERT_NE(get(ht, k), nullptr);
    tsrn_hashtable_free(ht);
}

}  // namespace

TEST(HashtableConcurrency, LocklessReadersBesideOneWriter)
{
    stress(true);
}

TEST(HashtableConcurrency, ReadersBesideGrowingWriter)
{
    stress(false);
}
