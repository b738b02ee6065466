// Read-copy-update lock.
//
// Readers join one of several groups by counting themselves in its reader
// counter; they never block and never take a lock. A writer publishes a new
// version of the protected structure, then calls tsrn_rcu_synchronize(),
// which moves new readers on to the next group and waits until the group
// it retired has drained before running the callbacks deferred so far
// (typically the release of old versions).
//
// The wait for a group to drain sleeps on the group's counter (a futex);
// the reader that brings the counter to zero wakes the writer, but only
// when a writer said it is waiting. Grace periods complete in the order
// they started.
//
// Each thread keeps, per library context, a table of the read sections it
// holds; the table lives in per-context slot 0 and is released by a stop
// handler (at thread exit, or when the context is freed).
#include <limits.h>

#include "tessarn/crypto.h"
#include "tessarn/cryptoerr.h"
#include "tessarn/err.h"
#include "internal/libctx.h"
#include "internal/platform.h"
#include "internal/threads.h"

namespace {

// Maximum number of different RCU locks one thread may hold read sections
// on at once (per library context).
constexpr int kMaxReaderLocks = 10;

// One reader group. The counter is a 32-bit word so that a writer can sleep
// on it; each thread counts at most once per lock, so it cannot overflow.
struct alignas(64) RcuGroup {
    uint32_t readers;
    uint32_t writer_waiting;
};

struct ReaderEntry {
    RcuGroup *group;  // NULL: entry free
    int depth;
    TSRN_RCU_LOCK *lock;
};

struct ReaderTable {
    ReaderEntry entry[kMaxReaderLocks];
};

// Leaves a group (one reader fewer); wakes a waiting writer when the group
// has drained.
void group_leave(RcuGroup *g)
{
    uint32_t prev = __atomic_fetch_sub(&g->readers, 1, __ATOMIC_SEQ_CST);
    if (prev == 0)
        TESSARN_die("assertion failed: ret >= 0", TSRN_FILE, TSRN_LINE);
    if (prev == 1 && __atomic_load_n(&g->writer_waiting, __ATOMIC_SEQ_CST) != 0)
        tsrn_word_wake_all(&g->readers);
}

// Sleeps until no reader is left in the group. New readers can no longer
// join it (the reader-group index moved away), so it only ever drains.
void group_wait_drained(RcuGroup *g)
{
    __atomic_store_n(&g->writer_waiting, 1, __ATOMIC_SEQ_CST);
    for (;;) {
        uint32_t n = __atomic_load_n(&g->readers, __ATOMIC_SEQ_CST);
        if (n == 0)
            break;
        // Returns at once if the counter moved since we looked.
        tsrn_word_wait(&g->readers, n);
    }
    __atomic_store_n(&g->writer_waiting, 0, __ATOMIC_RELAXED);
}

}  // namespace

struct tsrn_rcu_cb_item_st {
    tsrn_rcu_cb_fn fn;
    void *data;
    TSRN_RCU_CB_ITEM *next;
};

struct tsrn_rcu_lock_st {
    TSRN_RCU_CB_ITEM *cb_items;  // pending callbacks, newest first (write_lock)
    TSRN_LIB_CTX *ctx;
    RcuGroup *groups;
    void *groups_block;      // allocation holding groups
    uint32_t id_ctr;         // grace periods started (alloc_lock)
    uint32_t group_count;    // at least 2
    uint32_t reader_idx;     // group new readers join (atomic)
    uint32_t next_to_retire; // generation that may complete next (prior_lock)
    uint32_t current_alloc_idx;  // group the next grace period retires (alloc_lock)
    uint32_t writers_alloced;    // grace periods under way (alloc_lock)
    CRYPTO_MUTEX *write_lock;
    CRYPTO_MUTEX *alloc_lock;
    CRYPTO_CONDVAR *alloc_signal;
    CRYPTO_MUTEX *prior_lock;
    CRYPTO_CONDVAR *prior_signal;
};

namespace {

ReaderTable *reader_table_get(TSRN_LIB_CTX *ctx, bool create)
{
    ReaderTable *t = static_cast<ReaderTable *>(
        CRYPTO_THREAD_get_ctx_local(CRYPTO_THREAD_LOCAL_RCU_KEY, ctx));
    if (t != nullptr || !create)
        return t;
    t = static_cast<ReaderTable *>(TSRN_zalloc(sizeof(*t)));
    if (t == nullptr)
        return nullptr;
    if (!CRYPTO_THREAD_set_ctx_local(CRYPTO_THREAD_LOCAL_RCU_KEY, ctx, t)) {
        TSRN_free(t);
        return nullptr;
    }
    if (!tsrn_thread_stop_handler_add(nullptr, ctx, tsrn_rcu_thread_data_free)) {
        CRYPTO_THREAD_set_ctx_local(CRYPTO_THREAD_LOCAL_RCU_KEY, ctx, nullptr);
        TSRN_free(t);
        return nullptr;
    }
    return t;
}

void lock_parts_free(TSRN_RCU_LOCK *lock)
{
    tsrn_crypto_mutex_free(&lock->write_lock);
    tsrn_crypto_mutex_free(&lock->alloc_lock);
    tsrn_crypto_mutex_free(&lock->prior_lock);
    tsrn_crypto_condvar_free(&lock->alloc_signal);
    tsrn_crypto_condvar_free(&lock->prior_signal);
    TSRN_free(lock->groups_block);
    TSRN_free(lock);
}

}  // namespace

extern "C" {

TSRN_RCU_LOCK *tsrn_rcu_lock_new(int num_writers, TSRN_LIB_CTX *ctx)
{
    ctx = tsrn_lib_ctx_resolve(ctx);
    if (ctx == nullptr)
        return nullptr;
    if (num_writers < 2)
        num_writers = 2;

    TSRN_RCU_LOCK *lock = static_cast<TSRN_RCU_LOCK *>(TSRN_zalloc(sizeof(*lock)));
    if (lock == nullptr)
        return nullptr;
    lock->ctx = ctx;
    lock->group_count = (uint32_t)num_writers;
    lock->write_lock = tsrn_crypto_mutex_new();
    lock->alloc_lock = tsrn_crypto_mutex_new();
    lock->prior_lock = tsrn_crypto_mutex_new();
    lock->alloc_signal = tsrn_crypto_condvar_new();
    lock->prior_signal = tsrn_crypto_condvar_new();
    lock->groups = static_cast<RcuGroup *>(
        CRYPTO_malloc_aligned_n((size_t)num_writers, sizeof(RcuGroup), alignof(RcuGroup),
                                &lock->groups_block, TSRN_FILE, TSRN_LINE));
    if (lock->write_lock == nullptr || lock->alloc_lock == nullptr
        || lock->prior_lock == nullptr || lock->alloc_signal == nullptr
        || lock->prior_signal == nullptr || lock->groups == nullptr) {
        lock_parts_free(lock);
        return nullptr;
    }
    for (int i = 0; i < num_writers; i++)
        lock->groups[i] = RcuGroup{};
    return lock;
}

void tsrn_rcu_lock_free(TSRN_RCU_LOCK *lock)
{
    if (lock == nullptr)
        return;
    // Callbacks still pending are dropped, not run.
    TSRN_RCU_CB_ITEM *item = lock->cb_items;
    while (item != nullptr) {
        TSRN_RCU_CB_ITEM *next = item->next;
        TSRN_free(item);
        item = next;
    }
    lock_parts_free(lock);
}

int tsrn_rcu_enter_read(TSRN_RCU_LOCK *lock)
{
    ReaderTable *t = reader_table_get(lock->ctx, true);
    if (t == nullptr)
        return 0;

    ReaderEntry *free_entry = nullptr;
    for (ReaderEntry &e : t->entry) {
        if (e.group != nullptr && e.lock == lock) {
            e.depth++;  // nested read section
            return 1;
        }
        if (e.group == nullptr && free_entry == nullptr)
            free_entry = &e;
    }
    if (free_entry == nullptr) {
        ERR_raise_data(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_RECORDS,
                       "read sections open on more than %d RCU locks", kMaxReaderLocks);
        return 0;
    }

    // Join the current group. If the index moved while we counted ourselves
    // in, a writer may already be waiting for the old group to drain: step
    // out and join the new one.
    RcuGroup *g;
    for (;;) {
        uint32_t idx = __atomic_load_n(&lock->reader_idx, __ATOMIC_SEQ_CST);
        g = &lock->groups[idx];
        __atomic_fetch_add(&g->readers, 1, __ATOMIC_SEQ_CST);
        if (__atomic_load_n(&lock->reader_idx, __ATOMIC_SEQ_CST) == idx)
            break;
        group_leave(g);
    }
    free_entry->group = g;
    free_entry->depth = 1;
    free_entry->lock = lock;
    return 1;
}

void tsrn_rcu_leave_read(TSRN_RCU_LOCK *lock)
{
    ReaderTable *t = reader_table_get(lock->ctx, false);
    if (t == nullptr)
        return;
    for (ReaderEntry &e : t->entry) {
        if (e.group == nullptr || e.lock != lock)
            continue;
        if (--e.depth == 0) {
            RcuGroup *g = e.group;
            e.group = nullptr;
            e.lock = nullptr;
            group_leave(g);
        }
        return;
    }
}

void tsrn_rcu_enter_write(TSRN_RCU_LOCK *lock)
{
    tsrn_crypto_mutex_lock(lock->write_lock);
}

void tsrn_rcu_leave_write(TSRN_RCU_LOCK *lock)
{
    tsrn_crypto_mutex_unlock(lock->write_lock);
}

TSRN_RCU_CB_ITEM *tsrn_rcu_cb_new(void)
{
    return static_cast<TSRN_RCU_CB_ITEM *>(TSRN_zalloc(sizeof(TSRN_RCU_CB_ITEM)));
}

void tsrn_rcu_cb_free(TSRN_RCU_CB_ITEM *item)
{
    TSRN_free(item);
}

void tsrn_rcu_defer(TSRN_RCU_LOCK *lock, TSRN_RCU_CB_ITEM *item, tsrn_rcu_cb_fn fn, void *arg)
{
    if (item == nullptr)
        return;
    item->fn = fn;
    item->data = arg;
    item->next = lock->cb_items;
    lock->cb_items = item;
}

void tsrn_rcu_synchronize(TSRN_RCU_LOCK *lock)
{
    // Take the callbacks deferred so far; later ones wait for a later grace
    // period.
    tsrn_crypto_mutex_lock(lock->write_lock);
    TSRN_RCU_CB_ITEM *cbs = lock->cb_items;
    lock->cb_items = nullptr;
    tsrn_crypto_mutex_unlock(lock->write_lock);

    // Claim the group to retire and move new readers to the next one. At
    // least one group besides the readers' current one stays unclaimed.
    tsrn_crypto_mutex_lock(lock->alloc_lock);
    while (lock->group_count - lock->writers_alloced < 2)
        tsrn_crypto_condvar_wait(lock->alloc_signal, lock->alloc_lock);
    uint32_t my_id = lock->id_ctr++;
    RcuGroup *g = &lock->groups[lock->current_alloc_idx];
    lock->writers_alloced++;
    lock->current_alloc_idx = (lock->current_alloc_idx + 1) % lock->group_count;
    __atomic_exchange_n(&lock->reader_idx, lock->current_alloc_idx, __ATOMIC_SEQ_CST);
    tsrn_crypto_condvar_signal(lock->alloc_signal);
    tsrn_crypto_mutex_unlock(lock->alloc_lock);

    // Grace periods complete in the order they started: wait for the earlier
    // ones, then for our group to drain.
    tsrn_crypto_mutex_lock(lock->prior_lock);
    while (lock->next_to_retire != my_id)
        tsrn_crypto_condvar_wait(lock->prior_signal, lock->prior_lock);
    group_wait_drained(g);
    lock->next_to_retire++;
    tsrn_crypto_condvar_broadcast(lock->prior_signal);
    tsrn_crypto_mutex_unlock(lock->prior_lock);

    tsrn_crypto_mutex_lock(lock->alloc_lock);
    lock->writers_alloced--;
    tsrn_crypto_condvar_broadcast(lock->alloc_signal);
    tsrn_crypto_mutex_unlock(lock->alloc_lock);

    // Run the callbacks, newest first, outside every lock.
    while (cbs != nullptr) {
        TSRN_RCU_CB_ITEM *next = cbs->next;
        if (cbs->fn != nullptr)
            cbs->fn(cbs->data);
        TSRN_free(cbs);
        cbs = next;
    }
}

void tsrn_rcu_thread_data_free(void *ctx)
{
    TSRN_LIB_CTX *c = static_cast<TSRN_LIB_CTX *>(ctx);
    ReaderTable *t = static_cast<ReaderTable *>(
        CRYPTO_THREAD_get_ctx_local(CRYPTO_THREAD_LOCAL_RCU_KEY, c));
    if (t == nullptr)
        return;
    CRYPTO_THREAD_set_ctx_local(CRYPTO_THREAD_LOCAL_RCU_KEY, c, nullptr);
    TSRN_free(t);
}

}  // extern "C"
