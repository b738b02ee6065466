/*
 * Worker threads bounded by a per-context limit (slot 19 of the library
 * context). Compute-heavy algorithms start workers with
 * tsrn_crypto_thread_start, which waits while the pool is full, and give the
 * place back with tsrn_crypto_thread_join.
 */
#ifndef TESSARN_INTERNAL_THREAD_POOL_H
#define TESSARN_INTERNAL_THREAD_POOL_H

#include <stdint.h>
#include <tessarn/types.h>
#include "internal/threads.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The pool record of a context. */
typedef struct tsrn_thread_pool_st {
    uint64_t max_threads;    /* 0: no worker threads */
    uint64_t active_threads; /* started and not yet joined */
    CRYPTO_MUTEX *lock;
    CRYPTO_CONDVAR *cond;    /* signalled when a place becomes free */
} TSRN_THREAD_POOL;

/* A worker thread started through a pool. */
typedef struct crypto_thread_st CRYPTO_THREAD;

/* NULL when the context has no pool or a limit of 0, or the start failed. */
CRYPTO_THREAD *tsrn_crypto_thread_start(TSRN_LIB_CTX *ctx, CRYPTO_THREAD_ROUTINE start,
                                        void *data);
int tsrn_crypto_thread_join(CRYPTO_THREAD *thread, CRYPTO_THREAD_RETVAL *retval);
/* Releases a joined (or finished) thread's records; 0 while it still runs. */
int tsrn_crypto_thread_clean(CRYPTO_THREAD *thread);
/* Maximum minus active threads; 0 without a pool. */
uint64_t tsrn_get_avail_threads(TSRN_LIB_CTX *ctx);

TSRN_THREAD_POOL *tsrn_thread_pool_get(TSRN_LIB_CTX *ctx);

#ifdef __cplusplus
}
#endif
#endif
