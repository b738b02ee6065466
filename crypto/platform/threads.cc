// Threads on POSIX: locks, run-once, thread-local keys and thread ids; plain mutexes (the process-wide static ones included), condition
// variables and native threads. The only place that calls pthread_*.
//
// CRYPTO_RWLOCK is a reader-writer lock: any number of readers hold it
// together, a writer holds it alone. It keeps the re-entrance callers rely
// on: the writer may take it again for reading or writing, a reader may
// take it again for reading even while a writer waits (so nested reads
// never deadlock), and the only reader of a lock may take it for writing.
// Waiting writers go before new readers, so look-ups cannot starve them.
#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <atomic>

#include "internal/threads.h"
#include "internal/time.h"
#include "tessarn/crypto.h"

namespace {

// Run-once losers sleep on this pair until the winner finishes.
pthread_mutex_t once_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t once_cond = PTHREAD_COND_INITIALIZER;

constexpr int kOnceNew = 0, kOnceRunning = 1, kOnceDone = 2;

// ---- Reader-writer lock ----
//
// One word holds the state: the number of read holds in the low bits, a
// bit for a writer holding the lock and one for writers waiting. Readers
// that find neither bit set enter with one compare-and-swap and leave with
// one subtraction; everything else waits on the mutex and condition.
constexpr uint32_t kWriterHeld = 1u << 31;
constexpr uint32_t kWriterWaiting = 1u << 30;
constexpr uint32_t kReadHolds = kWriterWaiting - 1;

struct RwLock {
    std::atomic<uint32_t> state;
    std::atomic<pthread_t> owner;  // meaningful while kWriterHeld is set
    int write_depth;               // owner's holds; touched by the owner only
    int waiting_writers;           // under m
    bool upgrading;                // a reader waits to write; under m
    pthread_mutex_t m;
    pthread_cond_t cv;
};

// The read holds of the calling thread, so that a thread re-entering a lock
// it reads is let in past waiting writers. A thread holding more locks at
// once than there are entries reads the rest untracked: it then waits for a
// holding writer only, never for a waiting one, and cannot take those locks
// for writing while it reads them.
struct ReadHold {
    const RwLock *lock;
    int depth;
};
constexpr int kReadHoldSlots = 32;
thread_local ReadHold read_holds[kReadHoldSlots];
thread_local int untracked_reads = 0;

ReadHold *find_read_hold(const RwLock *l)
{
    for (ReadHold &h : read_holds)
        if (h.lock == l)
            return &h;
    return nullptr;
}

// The caller's entry for the lock, else the first free one (lock NULL),
// else NULL when every entry is taken.
ReadHold *read_hold_or_free(const RwLock *l)
{
    ReadHold *free_slot = nullptr;
    for (ReadHold &h : read_holds) {
        if (h.lock == l)
            return &h;
        if (h.lock == nullptr && free_slot == nullptr)
            free_slot = &h;
    }
    return free_slot;
}

bool owned_by_me(const RwLock *l)
{
    return (l->state.load(std::memory_order_acquire) & kWriterHeld) != 0
           && pthread_equal(l->owner.load(std::memory_order_relaxed), pthread_self());
}

// Enters for reading once neither a writer holds the lock nor, unless
// past_waiters is set, a writer waits for it.
void rw_enter_read(RwLock *l, bool past_waiters)
{
    const uint32_t blocking = past_waiters ? kWriterHeld : kWriterHeld | kWriterWaiting;
    uint32_t s = l->state.load(std::memory_order_relaxed);
    while ((s & blocking) == 0)
        if (l->state.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                           std::memory_order_relaxed))
            return;
    pthread_mutex_lock(&l->m);
    for (;;) {
        s = l->state.load(std::memory_order_relaxed);
        if ((s & blocking) == 0) {
            if (l->state.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                               std::memory_order_relaxed))
                break;
            continue;
        }
        pthread_cond_wait(&l->cv, &l->m);
    }
    pthread_mutex_unlock(&l->m);
}

// Waits until the only read holds left are the caller's own (mine) and no
// writer holds the lock, then takes it for writing. False when another
// reader already waits to upgrade: both would wait for each other.
bool rw_enter_write(RwLock *l, uint32_t mine)
{
    pthread_mutex_lock(&l->m);
    if (mine != 0) {
        if (l->upgrading) {
            pthread_mutex_unlock(&l->m);
            return false;
        }
        l->upgrading = true;
    }
    if (l->waiting_writers++ == 0)
        l->state.fetch_or(kWriterWaiting, std::memory_order_relaxed);
    for (;;) {
        uint32_t s = l->state.load(std::memory_order_relaxed);
        if ((s & kWriterHeld) == 0 && (s & kReadHolds) == mine) {
            if (l->state.compare_exchange_weak(s, s | kWriterHeld, std::memory_order_acquire,
                                               std::memory_order_relaxed))
                break;
            continue;
        }
        pthread_cond_wait(&l->cv, &l->m);
    }
    if (--l->waiting_writers == 0)
        l->state.fetch_and(~kWriterWaiting, std::memory_order_relaxed);
    if (mine != 0)
        l->upgrading = false;
    pthread_mutex_unlock(&l->m);
    l->owner.store(pthread_self(), std::memory_order_relaxed);
    l->write_depth = 1;
    return true;
}

void rw_wake_all(RwLock *l)
{
    pthread_mutex_lock(&l->m);
    pthread_cond_broadcast(&l->cv);
    pthread_mutex_unlock(&l->m);
}

}  // namespace

extern "C" {

CRYPTO_RWLOCK *CRYPTO_THREAD_lock_new(void)
{
    RwLock *l = static_cast<RwLock *>(TSRN_zalloc(sizeof(*l)));
    if (l == nullptr)
        return nullptr;
    if (pthread_mutex_init(&l->m, nullptr) != 0) {
        TSRN_free(l);
        return nullptr;
    }
    if (pthread_cond_init(&l->cv, nullptr) != 0) {
        pthread_mutex_destroy(&l->m);
        TSRN_free(l);
        return nullptr;
    }
    l->state.store(0, std::memory_order_relaxed);
    return l;
}

int CRYPTO_THREAD_read_lock(CRYPTO_RWLOCK *lock)
{
    RwLock *l = static_cast<RwLock *>(lock);
    if (owned_by_me(l)) {
        l->write_depth++;
        return 1;
    }
    ReadHold *h = read_hold_or_free(l);
    if (h != nullptr && h->lock == l) {
        // Already a reader: no writer holds the lock, none may keep us out.
        h->depth++;
        l->state.fetch_add(1, std::memory_order_acquire);
        return 1;
    }
    rw_enter_read(l, h == nullptr);
    if (h != nullptr) {
        h->lock = l;
        h->depth = 1;
    } else {
        untracked_reads++;
    }
    return 1;
}

int CRYPTO_THREAD_write_lock(CRYPTO_RWLOCK *lock)
{
    RwLock *l = static_cast<RwLock *>(lock);
    if (owned_by_me(l)) {
        l->write_depth++;
        return 1;
    }
    const ReadHold *h = find_read_hold(l);
    return rw_enter_write(l, h != nullptr ? static_cast<uint32_t>(h->depth) : 0) ? 1 : 0;
}

int CRYPTO_THREAD_unlock(CRYPTO_RWLOCK *lock)
{
    RwLock *l = static_cast<RwLock *>(lock);
    if (owned_by_me(l)) {
        if (--l->write_depth == 0) {
            l->owner.store(pthread_t(), std::memory_order_relaxed);
            l->state.fetch_and(~kWriterHeld, std::memory_order_release);
            rw_wake_all(l);
        }
        return 1;
    }
    if (ReadHold *h = find_read_hold(l); h != nullptr) {
        if (--h->depth == 0)
            h->lock = nullptr;
    } else if (untracked_reads > 0) {
        untracked_reads--;
    } else {
        return 0;  // the caller holds nothing here: leave the lock alone
    }
    const uint32_t before = l->state.fetch_sub(1, std::memory_order_release);
    if ((before & kWriterWaiting) != 0)
        rw_wake_all(l);
    return 1;
}

void CRYPTO_THREAD_lock_free(CRYPTO_RWLOCK *lock)
{
    if (lock == nullptr)
        return;
    RwLock *l = static_cast<RwLock *>(lock);
    pthread_cond_destroy(&l->cv);
    pthread_mutex_destroy(&l->m);
    TSRN_free(l);
}
int CRYPTO_THREAD_run_once(CRYPTO_ONCE *once, void (*init)(void))
{
    std::atomic_ref<int> flag(*once);
    if (flag.load(std::memory_order_acquire) == kOnceDone)
        return 1;
    int expected = kOnceNew;
    if (flag.compare_exchange_strong(expected, kOnceRunning, std::memory_order_acq_rel)) {
        init();
        pthread_mutex_lock(&once_mutex);
        flag.store(kOnceDone, std::memory_order_release);
        pthread_cond_broadcast(&once_cond);
        pthread_mutex_unlock(&once_mutex);
        return 1;
    }
    if (expected == kOnceRunning) {
        // Another thread runs the routine: sleep until it is done.
        pthread_mutex_lock(&once_mutex);
        while (flag.load(std::memory_order_acquire) == kOnceRunning)
            pthread_cond_wait(&once_cond, &once_mutex);
        pthread_mutex_unlock(&once_mutex);
    }
    return flag.load(std::memory_order_acquire) == kOnceDone;
}

int CRYPTO_THREAD_init_local(CRYPTO_THREAD_LOCAL *key, void (*cleanup)(void *))
{
    pthread_key_t k;
    if (pthread_key_create(&k, cleanup) != 0)
        return 0;
    *key = (CRYPTO_THREAD_LOCAL)k;
    return 1;
}

void *CRYPTO_THREAD_get_local(CRYPTO_THREAD_LOCAL *key)
{
    int saved = errno;
    void *v = pthread_getspecific((pthread_key_t)*key);
    errno = saved;
    return v;
}

int CRYPTO_THREAD_set_local(CRYPTO_THREAD_LOCAL *key, void *val)
{
    return pthread_setspecific((pthread_key_t)*key, val) == 0;
}

int CRYPTO_THREAD_cleanup_local(CRYPTO_THREAD_LOCAL *key)
{
    return pthread_key_delete((pthread_key_t)*key) == 0;
}

CRYPTO_THREAD_ID CRYPTO_THREAD_get_current_id(void)
{
    return (CRYPTO_THREAD_ID)pthread_self();
}

CRYPTO_THREAD_ID CRYPTO_THREAD_current_id(void)
{
    return (CRYPTO_THREAD_ID)pthread_self();
}

int CRYPTO_THREAD_compare_id(CRYPTO_THREAD_ID a, CRYPTO_THREAD_ID b)
{
    return pthread_equal((pthread_t)a, (pthread_t)b);
}

}  // extern "C"

// ---- Plain mutexes, condition variables and native threads ----
//
// A condition variable keeps its own queue of waiters, each sleeping on a
// private pthread condition of its own. A signal hands its wake to the
// oldest waiter and a broadcast to every waiter queued at that moment, so a
// wake is never lost to a waiter that timed out, never taken by a thread
// that starts waiting afterwards, and a signal given with nobody waiting
// has no effect. Waiters return only when woken or when their deadline
// passes (no spurious returns). Deadlines are absolute wall-clock times in
// nanoseconds since 1970, the clock of tsrn_time_now().

struct crypto_mutex_st {
    pthread_mutex_t m;
};

namespace {

// The process-wide mutexes, usable before anything is allocated.
CRYPTO_MUTEX static_mutexes[TSRN_STATIC_MUTEX_COUNT] = {
    {PTHREAD_MUTEX_INITIALIZER},
    {PTHREAD_MUTEX_INITIALIZER},
    {PTHREAD_MUTEX_INITIALIZER},
};
static_assert(TSRN_STATIC_MUTEX_COUNT == 3, "one initialiser per static mutex");

struct Waiter {
    pthread_cond_t wake;
    Waiter *next;
    Waiter **pprev;  // the link that points at this waiter while queued
    bool woken;
};

}  // namespace

struct crypto_condvar_st {
    pthread_mutex_t lock;  // guards the queue, never the caller's mutex
    Waiter *head;
    Waiter **tail;
};

// Thread state flags.
enum : uint32_t {
    kThreadFinished = 1,
    kThreadJoinActive = 2,
    kThreadJoined = 4,
    kThreadJoinFailed = 0x40000,
};

struct crypto_native_thread_st {
    uint32_t state;  // under statelock
    void *data;
    CRYPTO_THREAD_ROUTINE routine;
    CRYPTO_THREAD_RETVAL retval;  // under statelock
    pthread_t handle;
    CRYPTO_MUTEX *statelock;
    CRYPTO_CONDVAR *condvar;
    int joinable;
};

namespace {

// The native thread record of the calling thread, when it was started here.
thread_local CRYPTO_NATIVE_THREAD *current_thread = nullptr;

void unlink_waiter(CRYPTO_CONDVAR *cv, Waiter *w)
{
    *w->pprev = w->next;
    if (w->next != nullptr)
        w->next->pprev = w->pprev;
    else
        cv->tail = w->pprev;
    w->next = nullptr;
    w->pprev = nullptr;
}

// Marks a queued waiter woken and wakes it; cv->lock is held.
void wake_waiter(CRYPTO_CONDVAR *cv, Waiter *w)
{
    unlink_waiter(cv, w);
    w->woken = true;
    pthread_cond_signal(&w->wake);
}

// Records the end of the routine and wakes joiners.
void mark_finished(CRYPTO_NATIVE_THREAD *t, CRYPTO_THREAD_RETVAL ret)
{
    tsrn_crypto_mutex_lock(t->statelock);
    t->state |= kThreadFinished;
    t->retval = ret;
    tsrn_crypto_condvar_broadcast(t->condvar);
    tsrn_crypto_mutex_unlock(t->statelock);
    // From here on the record may be freed by a cleaner: do not touch it.
}

void *thread_start_routine(void *arg)
{
    CRYPTO_NATIVE_THREAD *t = static_cast<CRYPTO_NATIVE_THREAD *>(arg);
    current_thread = t;
    CRYPTO_THREAD_RETVAL ret = t->routine(t->data);
    current_thread = nullptr;
    mark_finished(t, ret);
    return nullptr;
}

// Waits for the operating system thread to end and releases it. A thread
// that was not started joinable was detached at start: finishing its
// routine is all there is to wait for.
int perform_join(CRYPTO_NATIVE_THREAD *t)
{
    if (!t->joinable)
        return 1;
    void *exit_value = nullptr;
    if (pthread_join(t->handle, &exit_value) != 0)
        return 0;
    return exit_value == nullptr ? 1 : 0;
}

void thread_record_free(CRYPTO_NATIVE_THREAD *t)
{
    tsrn_crypto_mutex_free(&t->statelock);
    tsrn_crypto_condvar_free(&t->condvar);
    TSRN_free(t);
}

}  // namespace

extern "C" {

/* ---- Mutexes ---- */

CRYPTO_MUTEX *tsrn_crypto_mutex_static(TSRN_STATIC_MUTEX which)
{
    return &static_mutexes[which];
}

CRYPTO_MUTEX *tsrn_crypto_mutex_new(void)
{
    CRYPTO_MUTEX *m = static_cast<CRYPTO_MUTEX *>(TSRN_zalloc(sizeof(*m)));
    if (m == nullptr)
        return nullptr;
    if (pthread_mutex_init(&m->m, nullptr) != 0) {
        TSRN_free(m);
        return nullptr;
    }
    return m;
}

CRYPTO_MUTEX *tsrn_crypto_mutex_new_recursive(void)
{
    CRYPTO_MUTEX *m = static_cast<CRYPTO_MUTEX *>(TSRN_zalloc(sizeof(*m)));
    if (m == nullptr)
        return nullptr;
    pthread_mutexattr_t attr;
    bool ok = pthread_mutexattr_init(&attr) == 0;
    if (ok) {
        ok = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0
             && pthread_mutex_init(&m->m, &attr) == 0;
        pthread_mutexattr_destroy(&attr);
    }
    if (!ok) {
        TSRN_free(m);
        return nullptr;
    }
    return m;
}

void tsrn_crypto_mutex_lock(CRYPTO_MUTEX *m)
{
    pthread_mutex_lock(&m->m);
}

int tsrn_crypto_mutex_try_lock(CRYPTO_MUTEX *m)
{
    return pthread_mutex_trylock(&m->m) == 0;
}

void tsrn_crypto_mutex_unlock(CRYPTO_MUTEX *m)
{
    pthread_mutex_unlock(&m->m);
}

void tsrn_crypto_mutex_free(CRYPTO_MUTEX **m)
{
    if (m == nullptr)
        return;
    if (*m != nullptr) {
        pthread_mutex_destroy(&(*m)->m);
        TSRN_free(*m);
    }
    *m = nullptr;
}

/* ---- Condition variables ---- */

CRYPTO_CONDVAR *tsrn_crypto_condvar_new(void)
{
    CRYPTO_CONDVAR *cv = static_cast<CRYPTO_CONDVAR *>(TSRN_zalloc(sizeof(*cv)));
    if (cv == nullptr)
        return nullptr;
    if (pthread_mutex_init(&cv->lock, nullptr) != 0) {
        TSRN_free(cv);
        return nullptr;
    }
    cv->head = nullptr;
    cv->tail = &cv->head;
    return cv;
}

void tsrn_crypto_condvar_wait(CRYPTO_CONDVAR *cv, CRYPTO_MUTEX *m)
{
    tsrn_crypto_condvar_wait_timeout(cv, m, TSRN_TIME_INFINITE);
}

void tsrn_crypto_condvar_wait_timeout(CRYPTO_CONDVAR *cv, CRYPTO_MUTEX *m, TSRN_TIME deadline)
{
    Waiter w;
    // Default attributes: the private condition times out on CLOCK_REALTIME,
    // the clock the deadline is measured on.
    if (pthread_cond_init(&w.wake, nullptr) != 0)
        return;  // cannot wait at all: return at once, still holding m
    w.woken = false;
    w.next = nullptr;

    // Queue ourselves before releasing the caller's mutex, so that a wake
    // given by anyone who takes that mutex after us reaches us.
    pthread_mutex_lock(&cv->lock);
    w.pprev = cv->tail;
    *cv->tail = &w;
    cv->tail = &w.next;
    tsrn_crypto_mutex_unlock(m);

    const bool infinite = tsrn_time_is_infinite(deadline);
    const struct timespec abstime = tsrn_time_to_timespec(deadline);
    while (!w.woken) {
        int rc = infinite ? pthread_cond_wait(&w.wake, &cv->lock)
                          : pthread_cond_timedwait(&w.wake, &cv->lock, &abstime);
        if (rc != 0 && rc != EINTR && !w.woken) {
            // Timed out (or the wait failed): leave the queue.
            unlink_waiter(cv, &w);
            break;
        }
    }
    pthread_mutex_unlock(&cv->lock);
    pthread_cond_destroy(&w.wake);
    // Never retake the caller's mutex while holding cv->lock: signallers may
    // hold the caller's mutex while they take cv->lock.
    tsrn_crypto_mutex_lock(m);
}

void tsrn_crypto_condvar_signal(CRYPTO_CONDVAR *cv)
{
    pthread_mutex_lock(&cv->lock);
    if (cv->head != nullptr)
        wake_waiter(cv, cv->head);
    pthread_mutex_unlock(&cv->lock);
}

void tsrn_crypto_condvar_broadcast(CRYPTO_CONDVAR *cv)
{
    pthread_mutex_lock(&cv->lock);
    while (cv->head != nullptr)
        wake_waiter(cv, cv->head);
    pthread_mutex_unlock(&cv->lock);
}

void tsrn_crypto_condvar_free(CRYPTO_CONDVAR **cv)
{
    if (cv == nullptr)
        return;
    if (*cv != nullptr) {
        pthread_mutex_destroy(&(*cv)->lock);
        TSRN_free(*cv);
    }
    *cv = nullptr;
}

/* ---- Native threads ---- */

CRYPTO_NATIVE_THREAD *tsrn_crypto_thread_native_start(CRYPTO_THREAD_ROUTINE routine, void *data,
                                                      int joinable)
{
    if (routine == nullptr)
        return nullptr;
    CRYPTO_NATIVE_THREAD *t = static_cast<CRYPTO_NATIVE_THREAD *>(TSRN_zalloc(sizeof(*t)));
    if (t == nullptr)
        return nullptr;
    t->statelock = tsrn_crypto_mutex_new();
    t->condvar = tsrn_crypto_condvar_new();
    if (t->statelock == nullptr || t->condvar == nullptr) {
        thread_record_free(t);
        return nullptr;
    }
    t->routine = routine;
    t->data = data;
    t->joinable = joinable;

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        thread_record_free(t);
        return nullptr;
    }
    pthread_attr_setdetachstate(&attr,
                                joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);
    int rc = pthread_create(&t->handle, &attr, thread_start_routine, t);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        thread_record_free(t);
        return nullptr;
    }
    return t;
}

int tsrn_crypto_thread_native_join(CRYPTO_NATIVE_THREAD *thread, CRYPTO_THREAD_RETVAL *retval)
{
    if (thread == nullptr)
        return 0;

    tsrn_crypto_mutex_lock(thread->statelock);
    while ((thread->state & (kThreadFinished | kThreadJoined)) == 0)
        tsrn_crypto_condvar_wait(thread->condvar, thread->statelock);

    while ((thread->state & kThreadJoined) == 0) {
        if ((thread->state & kThreadJoinActive) != 0) {
            // Another thread is joining: wait for its outcome.
            tsrn_crypto_condvar_wait(thread->condvar, thread->statelock);
            continue;
        }
        thread->state |= kThreadJoinActive;
        tsrn_crypto_mutex_unlock(thread->statelock);

        int ok = perform_join(thread);

        tsrn_crypto_mutex_lock(thread->statelock);
        thread->state &= ~kThreadJoinActive;
        if (!ok) {
            thread->state |= kThreadJoinFailed;
            tsrn_crypto_condvar_broadcast(thread->condvar);
            tsrn_crypto_mutex_unlock(thread->statelock);
            return 0;
        }
        thread->state &= ~kThreadJoinFailed;
        thread->state |= kThreadJoined;
    }
    tsrn_crypto_condvar_broadcast(thread->condvar);
    CRYPTO_THREAD_RETVAL ret = thread->retval;
    tsrn_crypto_mutex_unlock(thread->statelock);

    if (retval != nullptr)
        *retval = ret;
    return 1;
}

int tsrn_crypto_thread_native_exit(void)
{
    CRYPTO_NATIVE_THREAD *t = current_thread;
    if (t == nullptr)
        return 0;  // not a thread started here
    current_thread = nullptr;
    mark_finished(t, 0);
    pthread_exit(nullptr);
}

int tsrn_crypto_thread_native_is_self(CRYPTO_NATIVE_THREAD *thread)
{
    return thread != nullptr && thread == current_thread;
}

int tsrn_crypto_thread_native_clean(CRYPTO_NATIVE_THREAD *thread)
{
    if (thread == nullptr)
        return 0;
    tsrn_crypto_mutex_lock(thread->statelock);
    uint32_t state = thread->state;
    if ((state & (kThreadFinished | kThreadJoined)) == 0
        || (state & (kThreadJoined | kThreadJoinActive)) == kThreadJoinActive) {
        // Still running, or a join is under way: leave it alone.
        tsrn_crypto_mutex_unlock(thread->statelock);
        return 0;
    }
    if ((state & kThreadJoined) == 0) {
        // Finished but never joined: the operating system thread may still be
        // on its way out; release it before the record goes.
        thread->state |= kThreadJoinActive;
        tsrn_crypto_mutex_unlock(thread->statelock);
        if (!perform_join(thread)) {
            tsrn_crypto_mutex_lock(thread->statelock);
            thread->state &= ~kThreadJoinActive;
            thread->state |= kThreadJoinFailed;
            tsrn_crypto_condvar_broadcast(thread->condvar);
            tsrn_crypto_mutex_unlock(thread->statelock);
            return 0;
        }
    } else {
        tsrn_crypto_mutex_unlock(thread->statelock);
    }
    thread_record_free(thread);
    return 1;
}

}  // extern "C"
