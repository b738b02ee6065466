// Locks, run-once, thread-local keys and atomics on POSIX threads.
//
// CRYPTO_RWLOCK is a recursive mutex: taking it for reading or for writing
// is the same exclusive operation, and its owner may take it again (several
// "read" paths modify the structure they guard).
#include <errno.h>
#include <pthread.h>

#include <atomic>

#include "tessarn/crypto.h"

namespace {

// Run-once losers sleep on this pair until the winner finishes.
pthread_mutex_t once_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t once_cond = PTHREAD_COND_INITIALIZER;

constexpr int kOnceNew = 0, kOnceRunning = 1, kOnceDone = 2;

}  // namespace

extern "C" {

CRYPTO_RWLOCK *CRYPTO_THREAD_lock_new(void)
{
    pthread_mutex_t *m = static_cast<pthread_mutex_t *>(TSRN_zalloc(sizeof(*m)));
    if (m == nullptr)
        return nullptr;
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) {
        TSRN_free(m);
        return nullptr;
    }
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(m, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        TSRN_free(m);
        return nullptr;
    }
    return m;
}

int CRYPTO_THREAD_read_lock(CRYPTO_RWLOCK *lock)
{
    return pthread_mutex_lock(static_cast<pthread_mutex_t *>(lock)) == 0;
}

int CRYPTO_THREAD_write_lock(CRYPTO_RWLOCK *lock)
{
    return pthread_mutex_lock(static_cast<pthread_mutex_t *>(lock)) == 0;
}

int CRYPTO_THREAD_unlock(CRYPTO_RWLOCK *lock)
{
    return pthread_mutex_unlock(static_cast<pthread_mutex_t *>(lock)) == 0;
}

void CRYPTO_THREAD_lock_free(CRYPTO_RWLOCK *lock)
{
    if (lock == nullptr)
        return;
    pthread_mutex_destroy(static_cast<pthread_mutex_t *>(lock));
    TSRN_free(lock);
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

int CRYPTO_atomic_add_int(int *val, int amount, int *ret, CRYPTO_RWLOCK *)
{
    *ret = __atomic_add_fetch(val, amount, __ATOMIC_ACQ_REL);
    return 1;
}

int CRYPTO_atomic_add(int *val, int amount, int *ret, CRYPTO_RWLOCK *lock)
{
    return CRYPTO_atomic_add_int(val, amount, ret, lock);
}

int CRYPTO_atomic_add64(uint64_t *val, uint64_t op, uint64_t *ret, CRYPTO_RWLOCK *)
{
    *ret = __atomic_add_fetch(val, op, __ATOMIC_ACQ_REL);
    return 1;
}

int CRYPTO_atomic_and(uint64_t *val, uint64_t op, uint64_t *ret, CRYPTO_RWLOCK *)
{
    *ret = __atomic_and_fetch(val, op, __ATOMIC_ACQ_REL);
    return 1;
}

int CRYPTO_atomic_or_u64(uint64_t *val, uint64_t op, uint64_t *ret, CRYPTO_RWLOCK *)
{
    *ret = __atomic_or_fetch(val, op, __ATOMIC_ACQ_REL);
    return 1;
}

int CRYPTO_atomic_or(uint64_t *val, uint64_t op, uint64_t *ret, CRYPTO_RWLOCK *lock)
{
    return CRYPTO_atomic_or_u64(val, op, ret, lock);
}

int CRYPTO_atomic_load_u64(uint64_t *val, uint64_t *ret, CRYPTO_RWLOCK *)
{
    *ret = __atomic_load_n(val, __ATOMIC_ACQUIRE);
    return 1;
}

int CRYPTO_atomic_load(uint64_t *val, uint64_t *ret, CRYPTO_RWLOCK *lock)
{
    return CRYPTO_atomic_load_u64(val, ret, lock);
}

int CRYPTO_atomic_load_int(int *val, int *ret, CRYPTO_RWLOCK *)
{
    *ret = __atomic_load_n(val, __ATOMIC_ACQUIRE);
    return 1;
}

int CRYPTO_atomic_load_ptr(void **val, void **ret, CRYPTO_RWLOCK *)
{
    *ret = __atomic_load_n(val, __ATOMIC_ACQUIRE);
    return 1;
}

int CRYPTO_atomic_store_u64(uint64_t *dst, uint64_t val, CRYPTO_RWLOCK *)
{
    __atomic_exchange_n(dst, val, __ATOMIC_ACQ_REL);
    return 1;
}

int CRYPTO_atomic_store(uint64_t *dst, uint64_t val, CRYPTO_RWLOCK *lock)
{
    return CRYPTO_atomic_store_u64(dst, val, lock);
}

int CRYPTO_atomic_store_int(int *dst, int val, CRYPTO_RWLOCK *)
{
    __atomic_exchange_n(dst, val, __ATOMIC_ACQ_REL);
    return 1;
}

int CRYPTO_atomic_store_ptr(void **dst, void **val, CRYPTO_RWLOCK *)
{
    __atomic_store_n(dst, *val, __ATOMIC_RELEASE);
    return 1;
}

int CRYPTO_atomic_cas_ptr(void **dst, void **expected, void *desired, int *ret, CRYPTO_RWLOCK *)
{
    if (ret != nullptr)
        *ret = 0;
    return __atomic_compare_exchange_n(dst, expected, desired, false, __ATOMIC_ACQ_REL,
                                       __ATOMIC_ACQUIRE)
               ? 1
               : 0;
}

void *tsrn_rcu_swap_ptr(void **p, void **v)
{
    return __atomic_exchange_n(p, *v, __ATOMIC_ACQ_REL);
}

void *tsrn_rcu_uptr_deref(void **p)
{
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

void tsrn_rcu_assign_uptr(void **p, void **v)
{
    __atomic_store_n(p, *v, __ATOMIC_RELEASE);
}

}  // extern "C"
