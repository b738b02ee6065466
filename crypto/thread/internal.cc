// Worker threads of a library context's pool: the pool record (slot 19) and
// starting, joining and releasing workers under the pool's limit.
#include "tessarn/crypto.h"
#include "internal/libctx.h"
#include "internal/libctx_slots.h"
#include "internal/thread_pool.h"

struct crypto_thread_st {
    CRYPTO_NATIVE_THREAD *native;
    TSRN_LIB_CTX *ctx;  // the context whose pool counts this thread
    int released;       // the pool place was given back by a join
};

extern "C" {

void *tsrn_threads_ctx_new(TSRN_LIB_CTX *)
{
    auto *pool = static_cast<TSRN_THREAD_POOL *>(TSRN_zalloc(sizeof(TSRN_THREAD_POOL)));
    if (pool == nullptr)
        return nullptr;
    pool->lock = tsrn_crypto_mutex_new();
    pool->cond = tsrn_crypto_condvar_new();
    if (pool->lock == nullptr || pool->cond == nullptr) {
        tsrn_crypto_mutex_free(&pool->lock);
        tsrn_crypto_condvar_free(&pool->cond);
        TSRN_free(pool);
        return nullptr;
    }
    return pool;
}

void tsrn_threads_ctx_free(void *obj)
{
    auto *pool = static_cast<TSRN_THREAD_POOL *>(obj);
    if (pool == nullptr)
        return;
    tsrn_crypto_mutex_free(&pool->lock);
    tsrn_crypto_condvar_free(&pool->cond);
    TSRN_free(pool);
}

CRYPTO_THREAD *tsrn_crypto_thread_start(TSRN_LIB_CTX *ctx, CRYPTO_THREAD_ROUTINE start,
                                        void *data)
{
    ctx = tsrn_lib_ctx_resolve(ctx);
    TSRN_THREAD_POOL *pool = tsrn_thread_pool_get(ctx);
    if (pool == nullptr || start == nullptr)
        return nullptr;

    tsrn_crypto_mutex_lock(pool->lock);
    // Wait for a free place. The limit may change while waiting (it may even
    // drop below the number of running threads), so compare with >= and
    // look at it again after every wake-up.
    for (;;) {
        if (pool->max_threads == 0) {
            tsrn_crypto_mutex_unlock(pool->lock);
            return nullptr;
        }
        if (pool->active_threads < pool->max_threads)
            break;
        tsrn_crypto_condvar_wait(pool->cond, pool->lock);
    }
    pool->active_threads++;
    tsrn_crypto_mutex_unlock(pool->lock);

    auto *thread = static_cast<CRYPTO_THREAD *>(TSRN_zalloc(sizeof(CRYPTO_THREAD)));
    if (thread != nullptr) {
        thread->ctx = ctx;
        thread->native = tsrn_crypto_thread_native_start(start, data, 1);
        if (thread->native != nullptr)
            return thread;
        TSRN_free(thread);
    }

    tsrn_crypto_mutex_lock(pool->lock);
    pool->active_threads--;
    tsrn_crypto_condvar_signal(pool->cond);
    tsrn_crypto_mutex_unlock(pool->lock);
    return nullptr;
}

int tsrn_crypto_thread_join(CRYPTO_THREAD *thread, CRYPTO_THREAD_RETVAL *retval)
{
    if (thread == nullptr)
        return 0;
    TSRN_THREAD_POOL *pool = tsrn_thread_pool_get(thread->ctx);
    if (pool == nullptr)
        return 0;
    if (!tsrn_crypto_thread_native_join(thread->native, retval))
        return 0;

    tsrn_crypto_mutex_lock(pool->lock);
    // A second join of the same thread must not give its place back twice.
    if (!thread->released) {
        thread->released = 1;
        pool->active_threads--;
        tsrn_crypto_condvar_signal(pool->cond);
    }
    tsrn_crypto_mutex_unlock(pool->lock);
    return 1;
}

int tsrn_crypto_thread_clean(CRYPTO_THREAD *thread)
{
    if (thread == nullptr)
        return 0;
    int ret = tsrn_crypto_thread_native_clean(thread->native);
    if (ret)
        TSRN_free(thread);
    return ret;
}

}  // extern "C"
