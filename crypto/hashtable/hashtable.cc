// Hash table with lock-free readers.  Each neighbourhood is one 64-byte cache
// line of four {hash, record} slots.  Lookups only read published pointers;
// with deferred reclamation, replaced records and outgrown slot arrays are
// released after a grace period of the table's read-copy-update lock, so a
// reader inside a read section never touches freed memory.
#include <string.h>

#include "tessarn/crypto.h"
#include "internal/hashtable.h"
#include "internal/threads.h"

namespace {

constexpr size_t kSlotsPerNeighborhood = 4;
constexpr size_t kDefaultNeighborhoods = 16;
// Bounds how far one insert may enlarge the table when many hashes share their low bits: five
// doublings take 16 neighbourhoods to 512.
constexpr int kMaxGrowths = 5;

// A null rec marks the slot empty; hash means something only while rec is set.
struct ht_slot {
    uint64_t hash;
    TSRN_HT_RECORD *rec;
};

struct alignas(64) ht_neighborhood {
    ht_slot entries[kSlotsPerNeighborhood];
};
static_assert(sizeof(ht_neighborhood) == 64, "a neighbourhood is one cache line");

// One slot array: the neighbourhoods, their raw allocation and the mask.
struct ht_slots {
    ht_neighborhood *neighborhoods;
    // The pointer to hand to TSRN_free; neighborhoods is the 64-byte aligned address within that
    // allocation.
    void *freeptr;
    // Neighbourhood count minus one. The count is a power of two, so hash & mask is a valid index:
    // with 16 neighbourhoods the mask is 15 and hash 0x2B lands in 11.
    uint64_t mask;
};

}  // namespace

struct tsrn_hashtable_st {
    TSRN_HT_CONFIG config;
    TSRN_RCU_LOCK *lock;
    // Passed to the 64-bit atomic helpers for slot hashes. Like lock, it exists only with deferred
    // reclamation and stays null otherwise.
    CRYPTO_RWLOCK *atomic_lock;
    ht_slots *md;
    size_t neighborhood_count;
    // Counts occupied slots: a new key adds one, a replacement adds nothing and a flush resets it
    // to zero.
    size_t value_count;
    // Set whenever a release is deferred; write_unlock clears it and then waits for the grace
    // period.
    int need_sync;
};

namespace {

inline bool use_rcu(const TSRN_HASHTABLE *ht)
{
    return ht->config.no_rcu == 0;
}

ht_slots *slots_new(size_t count)
{
    // Rules out overflow in the byte size below. The count must also be a power of two, or the
    // mask would skip neighbourhoods.
    if (count == 0 || count > SIZE_MAX / sizeof(ht_neighborhood))
        return nullptr;
    auto *md = static_cast<ht_slots *>(TSRN_zalloc(sizeof(ht_slots)));
    if (md == nullptr)
        return nullptr;
    md->neighborhoods = static_cast<ht_neighborhood *>(
        TSRN_malloc_aligned(count * sizeof(ht_neighborhood), 64, &md->freeptr));
    if (md->neighborhoods == nullptr) {
        TSRN_free(md);
        return nullptr;
    }
    // Zeroing makes every rec null, which is what marks the slots as empty.
    memset(md->neighborhoods, 0, count * sizeof(ht_neighborhood));
    md->mask = count - 1;
    return md;
}

void slots_free(ht_slots *md)
{
    if (md == nullptr)
        return;
    TSRN_free(md->freeptr);
    TSRN_free(md);
}

void record_release(TSRN_HT_RECORD *rec)
{
    if (rec == nullptr)
        return;
    // The callback runs while the record is still allocated, so it can read the value. It is found
    // through rec->ht, so the table must outlive its deferred releases; tsrn_hashtable_free
    // synchronises before freeing the table for that reason.
    if (rec->ht != nullptr && rec->ht->config.ht_free_fn != nullptr)
        rec->ht->config.ht_free_fn(rec);
    TSRN_free(rec);
}

void slots_free_with_records(ht_slots *md)
{
    if (md == nullptr)
        return;
    for (uint64_t i = 0; i <= md->mask; i++)
        for (auto &s : md->neighborhoods[i].entries)
            record_release(s.rec);
    slots_free(md);
}

// Deferred-release callbacks.
void deferred_slots_free(void *arg)
{
    slots_free(static_cast<ht_slots *>(arg));
}

void deferred_slots_free_with_records(void *arg)
{
    slots_free_with_records(static_cast<ht_slots *>(arg));
}

void deferred_record_release(void *arg)
{
    record_release(static_cast<TSRN_HT_RECORD *>(arg));
}

// Slot and array accesses: atomic with deferred reclamation, plain without.
inline ht_slots *load_md(TSRN_HASHTABLE *ht)
{
    if (!use_rcu(ht))
        return ht->md;
    return static_cast<ht_slots *>(tsrn_rcu_deref(&ht->md));
}

inline TSRN_HT_RECORD *load_rec(TSRN_HASHTABLE *ht, ht_slot *s)
{
    if (!use_rcu(ht))
        return s->rec;
    return static_cast<TSRN_HT_RECORD *>(tsrn_rcu_deref(&s->rec));
}

inline uint64_t load_hash(TSRN_HASHTABLE *ht, ht_slot *s)
{
    if (!use_rcu(ht))
        return s->hash;
    uint64_t h = 0;
    CRYPTO_atomic_load_u64(&s->hash, &h, ht->atomic_lock);
    return h;
}

inline void publish_slot(TSRN_HASHTABLE *ht, ht_slot *s, uint64_t hash, TSRN_HT_RECORD *rec,
                         TSRN_HT_RECORD **old)
{
    if (!use_rcu(ht)) {
        if (old != nullptr)
            *old = s->rec;
        s->hash = hash;
        s->rec = rec;
        return;
    }
    // The hash is stored before the record is published. Readers load the record first and the
    // hash second, so one that finds a new record in a formerly empty slot compares against its
    // hash.
    CRYPTO_atomic_store_u64(&s->hash, hash, ht->atomic_lock);
    void *nv = rec;
    void *prev = tsrn_rcu_swap_ptr(reinterpret_cast<void **>(&s->rec), &nv);
    if (old != nullptr)
        *old = static_cast<TSRN_HT_RECORD *>(prev);
}

uint64_t key_hash(TSRN_HASHTABLE *ht, TSRN_HT_KEY *key)
{
    // Zero means not computed yet, so a key that truly hashes to 0 is hashed again on each call. A
    // caller that changes the key bytes must reset cached_hash, or the old hash is used.
    if (key->cached_hash == 0)
        key->cached_hash = ht->config.ht_hash_fn(key);
    return key->cached_hash;
}

bool slot_matches(uint64_t slot_hash, const TSRN_HT_RECORD *rec, uint64_t hash,
                  const TSRN_HT_KEY *key)
{
    if (slot_hash != hash)
        return false;
    // Without key bytes on both sides, equal hashes count as the same key. Records hold key bytes
    // only when collision_check is set.
    if (rec->keybuf == nullptr || key->keybuf == nullptr)
        return true;
    return rec->keylen == key->keysize && memcmp(rec->keybuf, key->keybuf, key->keysize) == 0;
}

// Tries to place rec; returns 1, 0 or -1 as tsrn_hashtable_insert does
// before any growth.
int place(TSRN_HASHTABLE *ht, TSRN_HT_KEY *key, uint64_t hash, TSRN_HT_RECORD *rec,
          TSRN_HT_RECORD **olddata)
{
    ht_slots *md = load_md(ht);
    const bool lockless = ht->config.lockless_reads != 0;
    const uint64_t home = hash & md->mask;
    ht_slot *empty = nullptr;
    uint64_t idx = home;
    do {
        ht_neighborhood *nb = &md->neighborhoods[idx];
        for (auto &s : nb->entries) {
            TSRN_HT_RECORD *r = load_rec(ht, &s);
            if (r == nullptr) {
                // With lockless reads the first empty slot ends the search: records fill the probe
                // order without gaps, and lookups stop at the first gap too.
                if (lockless) {
                    empty = &s;
                    goto take_empty;
                }
                // The scan goes on because the key may sit behind a gap. The last empty slot wins,
                // so an empty neighbourhood fills slot 3 first, then slot 2.
                empty = &s;
                continue;
            }
            if (!slot_matches(load_hash(ht, &s), r, hash, key))
                continue;
            if (olddata == nullptr)
                return 0;
            // Without deferred reclamation the replaced record passes to the caller through
            // olddata, and the caller must release it.
            if (!use_rcu(ht)) {
                publish_slot(ht, &s, hash, rec, olddata);
                return 1;
            }
            // The callback item is obtained before the swap, so a failed allocation leaves the old
            // record in place. After the swap the table releases the old record itself; the caller
            // may look at *olddata but must not free it.
            TSRN_RCU_CB_ITEM *cb = tsrn_rcu_cb_new();
            if (cb == nullptr)
                return 0;
            TSRN_HT_RECORD *old = nullptr;
            publish_slot(ht, &s, hash, rec, &old);
            *olddata = old;
            tsrn_rcu_defer(ht->lock, cb, deferred_record_release, old);
            ht->need_sync = 1;
            return 1;
        }
        // Without lockless reads a key lives only in its home neighbourhood, so a full one means
        // growing. Lockless tables probe onwards instead, wrapping from the last index to 0 until
        // they are back at home.
        if (!lockless)
            break;
        idx = (idx + 1) & md->mask;
    } while (idx != home);

take_empty:
    if (empty == nullptr)
        return -1;
    publish_slot(ht, empty, hash, rec, nullptr);
    ht->value_count++;
    return 1;
}

// Doubles the slot array (or more, when a home neighbourhood of the new
// array overflows).  Lock-free tables never grow.
bool grow(TSRN_HASHTABLE *ht)
{
    if (ht->config.lockless_reads)
        return false;
    ht_slots *oldmd = ht->md;
    size_t newcount = ht->neighborhood_count;
    ht_slots *newmd = nullptr;
    for (;;) {
        // Keeps both the doubled count and its size in bytes within size_t.
        if (newcount > SIZE_MAX / 2 / sizeof(ht_neighborhood))
            return false;
        newcount *= 2;
        newmd = slots_new(newcount);
        if (newmd == nullptr)
            return false;
        bool fits = true;
        for (uint64_t i = 0; i <= oldmd->mask && fits; i++) {
            for (auto &s : oldmd->neighborhoods[i].entries) {
                if (s.rec == nullptr)
                    continue;
                // One more hash bit now picks the home: going from mask 15 to 31, hash 0x1B moves
                // from 11 to 27 while 0x0B stays at 11.
                ht_neighborhood *nb = &newmd->neighborhoods[s.hash & newmd->mask];
                ht_slot *dst = nullptr;
                for (auto &d : nb->entries) {
                    if (d.rec == nullptr) {
                        dst = &d;
                        break;
                    }
                }
                if (dst == nullptr) {
                    fits = false;
                    break;
                }
                *dst = s;
            }
        }
        if (fits)
            break;
        // Only the slots go; the records still belong to the old array.
        slots_free(newmd);
    }

    if (!use_rcu(ht)) {
        ht->md = newmd;
        slots_free(oldmd);
    } else {
        // Taken before the swap, so on failure the new array can be dropped without a reader
        // having seen it.
        TSRN_RCU_CB_ITEM *cb = tsrn_rcu_cb_new();
        if (cb == nullptr) {
            slots_free(newmd);
            return false;
        }
        void *nv = newmd;
        tsrn_rcu_swap_ptr(reinterpret_cast<void **>(&ht->md), &nv);
        // Readers may still be walking the old array, so its release waits. The records moved to
        // the new array and must survive, hence the callback that frees slots only.
        tsrn_rcu_defer(ht->lock, cb, deferred_slots_free, oldmd);
        ht->need_sync = 1;
    }
    ht->neighborhood_count = newcount;
    return true;
}

// Rounds up to a power of two, as the index mask requires: 5 becomes 8 and 16 stays 16. Returns 0
// when no such power fits in size_t, which table creation treats as failure.
size_t round_pow2(size_t n)
{
    size_t p = 1;
    while (p < n) {
        if (p > SIZE_MAX / 2)
            return 0;
        p <<= 1;
    }
    return p;
}

}  // namespace

extern "C" {

uint64_t tsrn_hashtable_default_hash(TSRN_HT_KEY *key)
{
    uint64_t h = 0xCBF29CE484222325ULL;
    for (size_t i = 0; i < key->keysize; i++) {
        h ^= key->keybuf[i];
        // The product wraps modulo 2^64 by design. An empty key skips the loop and hashes to the
        // starting constant.
        h *= 0x100000001B3ULL;
    }
    return h;
}

TSRN_HASHTABLE *tsrn_hashtable_new(const TSRN_HT_CONFIG *conf)
{
    if (conf == nullptr)
        return nullptr;
    // Lock-free readers are only safe when releases wait for them.
    if (conf->lockless_reads && conf->no_rcu)
        return nullptr;
    auto *ht = static_cast<TSRN_HASHTABLE *>(TSRN_zalloc(sizeof(TSRN_HASHTABLE)));
    if (ht == nullptr)
        return nullptr;
    ht->config = *conf;
    if (ht->config.ht_hash_fn == nullptr)
        ht->config.ht_hash_fn = tsrn_hashtable_default_hash;
    size_t count = conf->init_neighborhoods == 0 ? kDefaultNeighborhoods
                                                 : round_pow2(conf->init_neighborhoods);
    if (count == 0)
        goto err;
    ht->neighborhood_count = count;
    if (use_rcu(ht)) {
        ht->lock = tsrn_rcu_lock_new(1, conf->ctx);
        if (ht->lock == nullptr)
            goto err;
        ht->atomic_lock = CRYPTO_THREAD_lock_new();
        if (ht->atomic_lock == nullptr)
            goto err;
    }
    ht->md = slots_new(count);
    if (ht->md == nullptr)
        goto err;
    return ht;

err:
    if (ht->lock != nullptr)
        tsrn_rcu_lock_free(ht->lock);
    CRYPTO_THREAD_lock_free(ht->atomic_lock);
    TSRN_free(ht);
    return nullptr;
}

// Swaps in an empty array of the default size, whatever size the table was created with. It takes
// no lock, so with deferred reclamation the caller must hold the write lock.
int tsrn_hashtable_flush(TSRN_HASHTABLE *ht)
{
    if (ht == nullptr)
        return 0;
    ht_slots *newmd = slots_new(kDefaultNeighborhoods);
    if (newmd == nullptr)
        return 0;
    ht_slots *oldmd = ht->md;
    if (!use_rcu(ht)) {
        ht->md = newmd;
        slots_free_with_records(oldmd);
    } else {
        TSRN_RCU_CB_ITEM *cb = tsrn_rcu_cb_new();
        if (cb == nullptr) {
            slots_free(newmd);
            return 0;
        }
        void *nv = newmd;
        tsrn_rcu_swap_ptr(reinterpret_cast<void **>(&ht->md), &nv);
        tsrn_rcu_defer(ht->lock, cb, deferred_slots_free_with_records, oldmd);
        ht->need_sync = 1;
    }
    ht->neighborhood_count = kDefaultNeighborhoods;
    ht->value_count = 0;
    return 1;
}

void tsrn_hashtable_free(TSRN_HASHTABLE *ht)
{
    if (ht == nullptr)
        return;
    if (use_rcu(ht)) {
        tsrn_rcu_enter_write(ht->lock);
        int flushed = tsrn_hashtable_flush(ht);
        tsrn_rcu_leave_write(ht->lock);
        // Runs every deferred release (the old array and its records).
        if (ht->need_sync || !flushed)
            tsrn_rcu_synchronize(ht->lock);
        // Without a flush the records are still in the current array; the
        // grace period above means no reader can hold them any more.
        if (!flushed)
            slots_free_with_records(ht->md);
        else
            slots_free(ht->md);
        // Must follow the synchronise above, since the deferred callbacks still read ht->config
        // through their records.
        tsrn_rcu_lock_free(ht->lock);
        CRYPTO_THREAD_lock_free(ht->atomic_lock);
    } else {
        slots_free_with_records(ht->md);
    }
    TSRN_free(ht);
}

// With deferred reclamation the returned record is protected only inside a read section, so the
// caller should enter it before the call and stay until done with the record.
TSRN_HT_RECORD *tsrn_hashtable_get(TSRN_HASHTABLE *ht, TSRN_HT_KEY *key)
{
    if (ht == nullptr || key == nullptr)
        return nullptr;
    uint64_t hash = key_hash(ht, key);
    ht_slots *md = load_md(ht);
    const bool lockless = ht->config.lockless_reads != 0;
    const uint64_t home = hash & md->mask;
    uint64_t idx = home;
    do {
        ht_neighborhood *nb = &md->neighborhoods[idx];
        for (auto &s : nb->entries) {
            TSRN_HT_RECORD *r = load_rec(ht, &s);
            if (r == nullptr) {
                if (lockless)
                    return nullptr;
                continue;
            }
            if (slot_matches(load_hash(ht, &s), r, hash, key))
                return r;
        }
        if (!lockless)
            break;
        idx = (idx + 1) & md->mask;
    } while (idx != home);
    return nullptr;
}

// Returns 1 when stored, 0 when refused, such as a duplicate key with no olddata, and -1 when
// memory or room runs out. No lock is taken here, so the caller must keep other writers out.
int tsrn_hashtable_insert(TSRN_HASHTABLE *ht, TSRN_HT_KEY *key, TSRN_HT_VALUE *data,
                          TSRN_HT_RECORD **olddata)
{
    if (ht == nullptr || key == nullptr || data == nullptr || data->value == nullptr)
        return 0;
    const bool copy_key = ht->config.collision_check != 0;
    size_t extra = copy_key ? key->keysize : 0;
    if (extra > SIZE_MAX - sizeof(TSRN_HT_RECORD))
        return -1;
    // Record and key copy share one allocation, with the key bytes right after the struct, so a
    // single free releases both.
    auto *rec = static_cast<TSRN_HT_RECORD *>(TSRN_malloc(sizeof(TSRN_HT_RECORD) + extra));
    if (rec == nullptr)
        return -1;
    rec->value = data->value;
    rec->type_id = data->type_id;
    rec->ht = ht;
    rec->keylen = key->keysize;
    rec->keybuf = nullptr;
    if (copy_key) {
        rec->keybuf = reinterpret_cast<uint8_t *>(rec + 1);
        if (key->keysize != 0)
            memcpy(rec->keybuf, key->keybuf, key->keysize);
    }
    rec->hash = key_hash(ht, key);

    int rc = place(ht, key, rec->hash, rec, olddata);
    for (int growths = 0; rc == -1 && growths < kMaxGrowths; growths++) {
        if (!grow(ht))
            break;
        rc = place(ht, key, rec->hash, rec, olddata);
    }
    // A plain free, not record_release: the value was never stored, so it stays with the caller
    // and ht_free_fn must not run on it.
    if (rc <= 0)
        TSRN_free(rec);
    return rc;
}

// A nonzero call_release also runs the table's ht_free_fn on the record; with zero the value is
// left to the caller.
void tsrn_hashtable_record_free(TSRN_HT_RECORD *rec, int call_release)
{
    if (rec == nullptr)
        return;
    if (call_release)
        record_release(rec);
    else
        TSRN_free(rec);
}

size_t tsrn_hashtable_count(TSRN_HASHTABLE *ht)
{
    return ht != nullptr ? ht->value_count : 0;
}

size_t tsrn_hashtable_neighborhoods(TSRN_HASHTABLE *ht)
{
    return ht != nullptr ? ht->neighborhood_count : 0;
}

int tsrn_hashtable_read_lock(TSRN_HASHTABLE *ht)
{
    if (ht == nullptr || !use_rcu(ht))
        return 1;
    return tsrn_rcu_enter_read(ht->lock);
}

void tsrn_hashtable_read_unlock(TSRN_HASHTABLE *ht)
{
    if (ht != nullptr && use_rcu(ht))
        tsrn_rcu_leave_read(ht->lock);
}

void tsrn_hashtable_write_lock(TSRN_HASHTABLE *ht)
{
    if (ht != nullptr && use_rcu(ht))
        tsrn_rcu_enter_write(ht->lock);
}

void tsrn_hashtable_write_unlock(TSRN_HASHTABLE *ht)
{
    if (ht == nullptr || !use_rcu(ht))
        return;
    // Read and cleared while the write lock is held, because another writer may set it once the
    // lock is left. The wait comes after leaving, so the grace period does not hold up other
    // writers at the lock.
    int sync = ht->need_sync;
    ht->need_sync = 0;
    tsrn_rcu_leave_write(ht->lock);
    if (sync)
        tsrn_rcu_synchronize(ht->lock);
}

}  // extern "C"
