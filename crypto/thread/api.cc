// The worker-thread limit of a library context and the count of places
// left in its pool.
#include "tessarn/libctx.h"
#include "internal/libctx.h"
#include "internal/thread_pool.h"

extern "C" {

TSRN_THREAD_POOL *tsrn_thread_pool_get(TSRN_LIB_CTX *ctx)
{
    return static_cast<TSRN_THREAD_POOL *>(tsrn_lib_ctx_get_data(ctx, TSRN_LIB_CTX_THREAD_INDEX));
}

int TSRN_set_max_threads(TSRN_LIB_CTX *ctx, uint64_t max_threads)
{
    TSRN_THREAD_POOL *pool = tsrn_thread_pool_get(ctx);
    if (pool == nullptr)
        return 0;
    tsrn_crypto_mutex_lock(pool->lock);
    pool->max_threads = max_threads;
    // Waiting starters re-check against the new limit.
    tsrn_crypto_condvar_broadcast(pool->cond);
    tsrn_crypto_mutex_unlock(pool->lock);
    return 1;
}

uint64_t TSRN_get_max_threads(TSRN_LIB_CTX *ctx)
{
    TSRN_THREAD_POOL *pool = tsrn_thread_pool_get(ctx);
    if (pool == nullptr)
        return 0;
    tsrn_crypto_mutex_lock(pool->lock);
    uint64_t ret = pool->max_threads;
    tsrn_crypto_mutex_unlock(pool->lock);
    return ret;
}

uint64_t tsrn_get_avail_threads(TSRN_LIB_CTX *ctx)
{
    TSRN_THREAD_POOL *pool = tsrn_thread_pool_get(ctx);
    if (pool == nullptr)
        return 0;
    tsrn_crypto_mutex_lock(pool->lock);
    // The limit may have been lowered below the number already running.
    uint64_t ret = pool->max_threads > pool->active_threads
                       ? pool->max_threads - pool->active_threads
                       : 0;
    tsrn_crypto_mutex_unlock(pool->lock);
    return ret;
}

}  // extern "C"
