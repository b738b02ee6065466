/*
 * Internal thread services: per-thread stop handlers, the read-copy-update
 * lock, and the native threads, mutexes and condition variables. The public
 * CRYPTO_THREAD_* locks, run-once and thread-local keys (tessarn/crypto.h)
 * and everything under "Native threads" below are the operating-system seam
 * of crypto/platform/threads.cc; no other file calls the system's threads.
 */
#ifndef TESSARN_INTERNAL_THREADS_H
#define TESSARN_INTERNAL_THREADS_H

#include <stdint.h>
#include <tessarn/crypto.h>
#include "internal/time.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Per-thread stop handlers ---- */
typedef void (*TSRN_thread_stop_fn)(void *arg);
int tsrn_thread_stop_key_init(void);
int tsrn_thread_stop_handler_add(const void *owner, void *arg, TSRN_thread_stop_fn fn);
/* Runs (and removes) the calling thread's handlers whose argument is arg
 * (every handler when arg is NULL). */
void tsrn_thread_stop_for(void *arg);
/* Frees, without calling, every handler registered by owner on any thread. */
int tsrn_thread_stop_handlers_drop(const void *owner);
/* Runs all of the calling thread's handlers now (as at thread exit). */
void tsrn_thread_stop_current(void);

/* ---- Read-copy-update ---- */
typedef struct tsrn_rcu_lock_st TSRN_RCU_LOCK;
typedef struct tsrn_rcu_cb_item_st TSRN_RCU_CB_ITEM;
typedef void (*tsrn_rcu_cb_fn)(void *arg);

TSRN_RCU_LOCK *tsrn_rcu_lock_new(int num_writers, TSRN_LIB_CTX *ctx);
void tsrn_rcu_lock_free(TSRN_RCU_LOCK *lock);
int tsrn_rcu_enter_read(TSRN_RCU_LOCK *lock);
void tsrn_rcu_leave_read(TSRN_RCU_LOCK *lock);
void tsrn_rcu_enter_write(TSRN_RCU_LOCK *lock);
void tsrn_rcu_leave_write(TSRN_RCU_LOCK *lock);
TSRN_RCU_CB_ITEM *tsrn_rcu_cb_new(void);
void tsrn_rcu_cb_free(TSRN_RCU_CB_ITEM *item);
void tsrn_rcu_defer(TSRN_RCU_LOCK *lock, TSRN_RCU_CB_ITEM *item, tsrn_rcu_cb_fn fn, void *arg);
void tsrn_rcu_synchronize(TSRN_RCU_LOCK *lock);
void tsrn_rcu_thread_data_free(void *ctx);
void *tsrn_rcu_swap_ptr(void **p, void **v);
void *tsrn_rcu_uptr_deref(void **p);
#define tsrn_rcu_deref(p) tsrn_rcu_uptr_deref((void **)(p))
#define tsrn_rcu_assign_ptr(p, v) tsrn_rcu_assign_uptr((void **)(p), (void **)(v))
void tsrn_rcu_assign_uptr(void **p, void **v);

/* ---- Native threads, mutexes, condition variables ---- */
typedef struct crypto_mutex_st CRYPTO_MUTEX;
typedef struct crypto_condvar_st CRYPTO_CONDVAR;
typedef struct crypto_native_thread_st CRYPTO_NATIVE_THREAD;
typedef uint32_t CRYPTO_THREAD_RETVAL;
typedef CRYPTO_THREAD_RETVAL (*CRYPTO_THREAD_ROUTINE)(void *arg);

TSRN_EXPORT CRYPTO_MUTEX *tsrn_crypto_mutex_new(void);
/* A mutex the owning thread may lock again (each lock needs its unlock). */
TSRN_EXPORT CRYPTO_MUTEX *tsrn_crypto_mutex_new_recursive(void);
/* Process-wide mutexes that exist before anything can be allocated (never
 * freed). */
typedef enum {
    TSRN_STATIC_MUTEX_THREAD_STOP,  /* the registry of per-thread stop handlers */
    TSRN_STATIC_MUTEX_RAND_THREADS, /* the owners of per-thread generators */
    TSRN_STATIC_MUTEX_SYSROOTS,     /* the system certificate location */
    TSRN_STATIC_MUTEX_COUNT
} TSRN_STATIC_MUTEX;
CRYPTO_MUTEX *tsrn_crypto_mutex_static(TSRN_STATIC_MUTEX which);
TSRN_EXPORT void tsrn_crypto_mutex_lock(CRYPTO_MUTEX *m);
int tsrn_crypto_mutex_try_lock(CRYPTO_MUTEX *m);
TSRN_EXPORT void tsrn_crypto_mutex_unlock(CRYPTO_MUTEX *m);
TSRN_EXPORT void tsrn_crypto_mutex_free(CRYPTO_MUTEX **m);

TSRN_EXPORT CRYPTO_CONDVAR *tsrn_crypto_condvar_new(void);
TSRN_EXPORT void tsrn_crypto_condvar_wait(CRYPTO_CONDVAR *cv, CRYPTO_MUTEX *m);
/* Waits until woken or the absolute deadline passes (an infinite deadline
 * waits for ever). */
void tsrn_crypto_condvar_wait_timeout(CRYPTO_CONDVAR *cv, CRYPTO_MUTEX *m, TSRN_TIME deadline);
TSRN_EXPORT void tsrn_crypto_condvar_broadcast(CRYPTO_CONDVAR *cv);
void tsrn_crypto_condvar_signal(CRYPTO_CONDVAR *cv);
TSRN_EXPORT void tsrn_crypto_condvar_free(CRYPTO_CONDVAR **cv);

TSRN_EXPORT CRYPTO_NATIVE_THREAD *tsrn_crypto_thread_native_start(CRYPTO_THREAD_ROUTINE routine,
                                                                  void *data, int joinable);
TSRN_EXPORT int tsrn_crypto_thread_native_join(CRYPTO_NATIVE_THREAD *thread,
                                               CRYPTO_THREAD_RETVAL *retval);
int tsrn_crypto_thread_native_exit(void);
int tsrn_crypto_thread_native_is_self(CRYPTO_NATIVE_THREAD *thread);
TSRN_EXPORT int tsrn_crypto_thread_native_clean(CRYPTO_NATIVE_THREAD *thread);

#ifdef __cplusplus
}

/* Holds a plain mutex for the lifetime of the guard. */
class TsrnMutexGuard {
public:
    explicit TsrnMutexGuard(CRYPTO_MUTEX *m) : m_(m) { tsrn_crypto_mutex_lock(m_); }
    ~TsrnMutexGuard() { tsrn_crypto_mutex_unlock(m_); }
    TsrnMutexGuard(const TsrnMutexGuard &) = delete;
    TsrnMutexGuard &operator=(const TsrnMutexGuard &) = delete;

private:
    CRYPTO_MUTEX *m_;
};
#endif
#endif
