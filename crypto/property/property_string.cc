// Interned property names and values: each distinct text gets a small
// index, separately for names and for values, never reused.  Index 0 means
// "no string".
#include <string.h>

#include "ctx_slots.h"
#include "internal/property.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/lhash.h"
#include "tessarn/stack.h"

namespace {

// Interns property text and maps it to indices and back. Names and values each have a hash table
// from text to index, a counter, and a list from index to text; the table owns the entries and the
// list borrows their text. tsrn_property_string looks up under the read lock and, if asked to
// create, looks again and calls new_entry under the write lock. tsrn_property_str goes the other
// way, through the list. An entry stays in place until tsrn_property_strings_free, so returned
// text remains usable after the lock is dropped.
struct PropStringEntry {
    // Points at body in a stored entry, but at the caller's text in the probe that find_index
    // builds, so a lookup copies nothing.
    const char *s;
    TSRN_PROPERTY_IDX idx;
    char body[];
};

// Hashes the text alone, so a probe and a stored entry with equal text get the same hash, in
// agreement with entry_cmp.
uint32_t entry_hash(const void *a)
{
    return TESSARN_LH_string_hash(static_cast<const PropStringEntry *>(a)->s);
}

int entry_cmp(const void *a, const void *b)
{
    return strcmp(static_cast<const PropStringEntry *>(a)->s,
                  static_cast<const PropStringEntry *>(b)->s);
}

void entry_free(void *e)
{
    TSRN_free(e);
}

}  // namespace

struct tsrn_property_strings_st {
    CRYPTO_RWLOCK *lock;
    TESSARN_LHASH *prop_names;
    TESSARN_LHASH *prop_values;
    // Last name index handed out, 0 in a new store. new_entry keeps it equal to the length of
    // prop_namelist.
    TSRN_PROPERTY_IDX prop_name_idx;
    TSRN_PROPERTY_IDX prop_value_idx;
    TESSARN_STACK *prop_namelist;  // entry i - 1: text of name index i
    TESSARN_STACK *prop_valuelist; // entry i - 1: text of value index i
};

namespace {

TSRN_PROPERTY_STRINGS *store_of(TSRN_LIB_CTX *ctx)
{
    return static_cast<TSRN_PROPERTY_STRINGS *>(
        tsrn_prop_slots::get(ctx, tsrn_prop_slots::kPropertyStrings));
}

TSRN_PROPERTY_IDX find_index(TESSARN_LHASH *t, const char *s)
{
    PropStringEntry probe{};
    probe.s = s;
    auto *e = static_cast<PropStringEntry *>(TESSARN_LH_retrieve(t, &probe));
    return e != nullptr ? e->idx : 0;
}

// Makes a new entry for s; the caller holds the write lock.  Every step is
// undone on failure.
TSRN_PROPERTY_IDX new_entry(TESSARN_LHASH *t, TESSARN_STACK *list, TSRN_PROPERTY_IDX *counter,
                            const char *s)
{
    const size_t len = strlen(s);
    // One block holds the entry and its text, so a single free releases both. The extra byte is
    // the terminator: "fips" needs the struct plus 5 bytes.
    auto *e = static_cast<PropStringEntry *>(TSRN_malloc(sizeof(PropStringEntry) + len + 1));
    if (e == nullptr)
        return 0;
    memcpy(e->body, s, len + 1);
    e->s = e->body;
    // Incremented before use: the first entry gets 1 and sits in list slot 0, which leaves 0 free
    // to mean no string.
    e->idx = ++*counter;
    if (!TESSARN_sk_push(list, e->s)) {
        --*counter;
        TSRN_free(e);
        return 0;
    }
    TESSARN_LH_insert(t, e);
    if (TESSARN_LH_error(t) != 0) {
        // The new text is on top of the list, so one pop removes it. This must come before the
        // free, or the list would keep a dangling pointer.
        TESSARN_sk_pop(list);
        --*counter;
        TSRN_free(e);
        return 0;
    }
    return e->idx;
}

}  // namespace

extern "C" {

TSRN_PROPERTY_STRINGS *tsrn_property_strings_new(void)
{
    // Zeroed memory starts both counters at 0, which new_entry relies on.
    auto *store = static_cast<TSRN_PROPERTY_STRINGS *>(TSRN_zalloc(sizeof(TSRN_PROPERTY_STRINGS)));
    if (store == nullptr)
        return nullptr;
    store->lock = CRYPTO_THREAD_lock_new();
    store->prop_names = TESSARN_LH_new(entry_hash, entry_cmp);
    store->prop_values = TESSARN_LH_new(entry_hash, entry_cmp);
    store->prop_namelist = TESSARN_sk_new_null();
    store->prop_valuelist = TESSARN_sk_new_null();
    if (store->lock == nullptr || store->prop_names == nullptr || store->prop_values == nullptr
        || store->prop_namelist == nullptr || store->prop_valuelist == nullptr) {
        tsrn_property_strings_free(store);
        return nullptr;
    }
    return store;
}

void tsrn_property_strings_free(TSRN_PROPERTY_STRINGS *store)
{
    if (store == nullptr)
        return;
    // The lists point into the entries: release them first.
    TESSARN_sk_free(store->prop_namelist);
    TESSARN_sk_free(store->prop_valuelist);
    if (store->prop_names != nullptr) {
        TESSARN_LH_doall(store->prop_names, entry_free);
        TESSARN_LH_free(store->prop_names);
    }
    if (store->prop_values != nullptr) {
        TESSARN_LH_doall(store->prop_values, entry_free);
        TESSARN_LH_free(store->prop_values);
    }
    CRYPTO_THREAD_lock_free(store->lock);
    TSRN_free(store);
}

// A nonzero name selects the names, zero the values. The result is 0 for a missing store, a null
// s, a failed lock or allocation, and for unknown text when create is 0.
TSRN_PROPERTY_IDX tsrn_property_string(TSRN_LIB_CTX *ctx, int name, int create, const char *s)
{
    TSRN_PROPERTY_STRINGS *store = store_of(ctx);
    if (store == nullptr || s == nullptr)
        return 0;
    TESSARN_LHASH *t = name ? store->prop_names : store->prop_values;

    if (!CRYPTO_THREAD_read_lock(store->lock)) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_UNABLE_TO_GET_READ_LOCK);
        return 0;
    }
    // Known text is settled under the shared lock; only a miss with create set goes on to the
    // exclusive one.
    TSRN_PROPERTY_IDX idx = find_index(t, s);
    CRYPTO_THREAD_unlock(store->lock);
    if (idx != 0 || !create)
        return idx;

    if (!CRYPTO_THREAD_write_lock(store->lock)) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_UNABLE_TO_GET_WRITE_LOCK);
        return 0;
    }
    // Another thread may have added it meanwhile.
    idx = find_index(t, s);
    if (idx == 0)
        idx = name ? new_entry(t, store->prop_namelist, &store->prop_name_idx, s)
                   : new_entry(t, store->prop_valuelist, &store->prop_value_idx, s);
    CRYPTO_THREAD_unlock(store->lock);
    return idx;
}

// Takes name before ctx, the reverse of tsrn_property_string. An index below 1 or past the end of
// the list gives null: with just the six seeded names, 6 gives "structure" and 7 gives null.
const char *tsrn_property_str(int name, TSRN_LIB_CTX *ctx, TSRN_PROPERTY_IDX idx)
{
    TSRN_PROPERTY_STRINGS *store = store_of(ctx);
    if (store == nullptr || idx < 1)
        return nullptr;
    if (!CRYPTO_THREAD_read_lock(store->lock)) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_UNABLE_TO_GET_READ_LOCK);
        return nullptr;
    }
    TESSARN_STACK *list = name ? store->prop_namelist : store->prop_valuelist;
    const char *r = nullptr;
    if (idx <= TESSARN_sk_num(list))
        r = static_cast<const char *>(TESSARN_sk_value(list, idx - 1));
    CRYPTO_THREAD_unlock(store->lock);
    return r;
}

TSRN_PROPERTY_IDX tsrn_property_name_index(TSRN_LIB_CTX *ctx, const char *s, int create)
{
    return tsrn_property_string(ctx, 1, create, s);
}

TSRN_PROPERTY_IDX tsrn_property_value_index(TSRN_LIB_CTX *ctx, const char *s, int create)
{
    return tsrn_property_string(ctx, 0, create, s);
}

const char *tsrn_property_name_text(TSRN_LIB_CTX *ctx, TSRN_PROPERTY_IDX idx)
{
    return tsrn_property_str(1, ctx, idx);
}

const char *tsrn_property_value_text(TSRN_LIB_CTX *ctx, TSRN_PROPERTY_IDX idx)
{
    return tsrn_property_str(0, ctx, idx);
}

// In a fresh store the names take 1 to 6, and "yes" and "no" take value indices 1 and 2. The final
// checks fail if values interned earlier have shifted these two away from their constants. Seeding
// twice is harmless, because known text keeps its index.
int tsrn_property_strings_seed(TSRN_LIB_CTX *ctx)
{
    static constexpr const char *kNames[] = {"provider", "version", "fips",
                                             "output",   "input",   "structure"};
    for (const char *n : kNames)
        if (tsrn_property_name_index(ctx, n, 1) == 0)
            return 0;
    return tsrn_property_value_index(ctx, "yes", 1) == TSRN_PROPERTY_TRUE
           && tsrn_property_value_index(ctx, "no", 1) == TSRN_PROPERTY_FALSE;
}

}  // extern "C"
