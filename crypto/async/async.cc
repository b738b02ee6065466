// Asynchronous jobs on fibres: each thread has a dispatcher (its own stack),
// a current job and a pool of idle jobs whose fibres are reused.
#include <string.h>

#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "internal/init.h"
#include "internal/libctx.h"
#include "internal/threads.h"
#include "async_local.h"

namespace {

// Runs a caller's routine on its own fibre so that it can stop midway and be continued by a later
// call. ASYNC_start_job takes a job from the thread's pool or makes one, swaps into its fibre and,
// once control returns, reads the job's status to tell a pause from a finish. ASYNC_pause_job and
// the end of the routine set that status before swapping back to the dispatcher. Context and pool
// are thread-local and created on demand.
async_ctx_st *ctx_get()
{
    return static_cast<async_ctx_st *>(
        CRYPTO_THREAD_get_ctx_local(CRYPTO_THREAD_LOCAL_ASYNC_CTX_KEY, CRYPTO_THREAD_NO_CONTEXT));
}

async_pool_st *pool_get()
{
    return static_cast<async_pool_st *>(
        CRYPTO_THREAD_get_ctx_local(CRYPTO_THREAD_LOCAL_ASYNC_POOL_KEY, CRYPTO_THREAD_NO_CONTEXT));
}

void async_start_func();

void fibre_entry()
{
    async_start_func();
}

// The fibre is prepared to begin in fibre_entry but does not run until the first swap into it.
ASYNC_JOB *job_new()
{
    ASYNC_JOB *job = static_cast<ASYNC_JOB *>(TSRN_zalloc(sizeof(ASYNC_JOB)));
    if (job == nullptr)
        return nullptr;
    if (!tsrn_fibre_make(&job->fibre, fibre_entry)) {
        TSRN_free(job);
        return nullptr;
    }
    job->status = ASYNC_JOB_RUNNING;
    return job;
}

void job_free(ASYNC_JOB *job)
{
    if (job == nullptr)
        return;
    TSRN_free(job->funcargs);
    tsrn_fibre_free(&job->fibre);
    TSRN_free(job);
}

// Reaches only idle jobs, since a running or paused job has been popped from the stack.
void pool_empty(async_pool_st *pool)
{
    ASYNC_JOB *job;
    while ((job = static_cast<ASYNC_JOB *>(TESSARN_sk_pop(pool->jobs))) != nullptr)
        job_free(job);
}

// Frees the argument copy at once and offers the job for reuse. The job itself may be freed here,
// so callers must read what they need from it first.
void release_job(ASYNC_JOB *job)
{
    async_pool_st *pool = pool_get();
    TSRN_free(job->funcargs);
    job->funcargs = nullptr;
    if (pool == nullptr) {
        ERR_raise(ERR_LIB_ASYNC, ERR_R_INTERNAL_ERROR);
        job_free(job);
        return;
    }
    if (TESSARN_sk_push(pool->jobs, job) <= 0) {
        // Could not keep it for reuse: it no longer counts against the pool.
        job_free(job);
        pool->curr_size--;
    }
}

// Both thread-local slots are set to null after freeing, so a second run, such as the stop handler
// after ASYNC_cleanup_thread, finds nothing to release.
void async_thread_state_free(void *)
{
    async_pool_st *pool = pool_get();
    if (pool != nullptr) {
        pool_empty(pool);
        TESSARN_sk_free(pool->jobs);
        TSRN_free(pool);
        CRYPTO_THREAD_set_ctx_local(CRYPTO_THREAD_LOCAL_ASYNC_POOL_KEY, CRYPTO_THREAD_NO_CONTEXT,
                                    nullptr);
    }
    async_ctx_st *ctx = ctx_get();
    if (ctx != nullptr) {
        tsrn_fibre_free(&ctx->dispatcher);
        TSRN_free(ctx);
        CRYPTO_THREAD_set_ctx_local(CRYPTO_THREAD_LOCAL_ASYNC_CTX_KEY, CRYPTO_THREAD_NO_CONTEXT,
                                    nullptr);
    }
}

async_ctx_st *ctx_new()
{
    // One stop handler frees both the context and the pool.
    if (pool_get() == nullptr &&
        !tsrn_thread_stop_handler_add(nullptr, nullptr, async_thread_state_free))
        return nullptr;
    async_ctx_st *ctx = static_cast<async_ctx_st *>(TSRN_zalloc(sizeof(async_ctx_st)));
    if (ctx == nullptr)
        return nullptr;
    if (!tsrn_fibre_make_dispatcher(&ctx->dispatcher) ||
        !CRYPTO_THREAD_set_ctx_local(CRYPTO_THREAD_LOCAL_ASYNC_CTX_KEY, CRYPTO_THREAD_NO_CONTEXT,
                                     ctx)) {
        TSRN_free(ctx);
        return nullptr;
    }
    return ctx;
}

// The body of every job fibre: run the job's routine, then hand control back
// to the dispatcher; a reused fibre continues the loop.
void async_start_func()
{
    async_ctx_st *ctx = ctx_get();
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_ASYNC, ERR_R_INTERNAL_ERROR);
        return;
    }
    // Done once per fibre, on its first entry; reuse resumes inside the loop below and does not
    // come back here.
    tsrn_fibre_entered(&ctx->currjob->fibre);
    for (;;) {
        ASYNC_JOB *job = ctx->currjob;
        job->ret = job->func(job->funcargs);
        // The status must be set before the swap, because ASYNC_start_job looks at it as soon as
        // the dispatcher runs again. When the job is reused, the swap returns and the loop picks
        // up the new func and arguments.
        job->status = ASYNC_JOB_STOPPING;
        if (!tsrn_fibre_swap(&job->fibre, &ctx->dispatcher)) {
            ERR_raise(ERR_LIB_ASYNC, ASYNC_R_FAILED_TO_SWAP_CONTEXT);
        }
    }
}

// Switches from the dispatcher into job, keeping the caller's default
// library context apart from the one the job works in.
int run_job(async_ctx_st *ctx, ASYNC_JOB *job, TSRN_LIB_CTX *caller_libctx)
{
    if (!tsrn_fibre_swap(&ctx->dispatcher, &job->fibre)) {
        ERR_raise(ERR_LIB_ASYNC, ASYNC_R_FAILED_TO_SWAP_CONTEXT);
        return 0;
    }
    // Control is back from the job, through a pause or a finish. The caller's default library
    // context is restored and the one the job was using is kept for its next resume.
    job->libctx = TSRN_LIB_CTX_set0_default(caller_libctx);
    return 1;
}

}  // namespace

extern "C" {

int async_init(void)
{
    return 1;
}

int ASYNC_is_capable(void)
{
    return 1;
}

// Builds the new pool completely before touching the old one, so a failure leaves the thread's
// existing pool in use. A max_size of 0 means no limit, but init_size must then be 0 too.
int ASYNC_init_thread(size_t max_size, size_t init_size)
{
    if (init_size > max_size || max_size > 0x7FFFFFFF) {
        ERR_raise(ERR_LIB_ASYNC, ASYNC_R_INVALID_POOL_SIZE);
        return 0;
    }
    if (!TESSARN_init_crypto(TESSARN_INIT_ASYNC_JOBS, nullptr))
        return 0;
    async_pool_st *old = pool_get();
    // An existing pool or context means the stop handler has already been registered, so it is not
    // added again.
    if (old == nullptr && ctx_get() == nullptr &&
        !tsrn_thread_stop_handler_add(nullptr, nullptr, async_thread_state_free))
        return 0;
    async_pool_st *pool = static_cast<async_pool_st *>(TSRN_zalloc(sizeof(async_pool_st)));
    if (pool == nullptr)
        return 0;
    // The range check above keeps init_size within int, so this cast cannot overflow.
    pool->jobs = TESSARN_sk_new_reserve(nullptr, (int)init_size);
    if (pool->jobs == nullptr) {
        ERR_raise(ERR_LIB_ASYNC, ERR_R_CRYPTO_LIB);
        TSRN_free(pool);
        return 0;
    }
    pool->max_size = max_size;
    size_t made = 0;
    for (; made < init_size; made++) {
        ASYNC_JOB *job = job_new();
        // Running short is not a failure: the pool starts with the jobs that could be made, and
        // curr_size records that number.
        if (job == nullptr)
            break;
        TESSARN_sk_push(pool->jobs, job);
    }
    pool->curr_size = made;
    if (!CRYPTO_THREAD_set_ctx_local(CRYPTO_THREAD_LOCAL_ASYNC_POOL_KEY, CRYPTO_THREAD_NO_CONTEXT,
                                     pool)) {
        ERR_raise(ERR_LIB_ASYNC, ASYNC_R_FAILED_TO_SET_POOL);
        pool_empty(pool);
        TESSARN_sk_free(pool->jobs);
        TSRN_free(pool);
        return 0;
    }
    if (old != nullptr) {
        // A second set-up replaces the pool; its idle jobs go.
        pool_empty(old);
        TESSARN_sk_free(old->jobs);
        TSRN_free(old);
    }
    return 1;
}

void ASYNC_cleanup_thread(void)
{
    async_thread_state_free(nullptr);
}

// A null *job starts a new job and a non-null one resumes that paused job. On ASYNC_PAUSE *job
// holds the job to pass back later; on ASYNC_FINISH it is null and *ret holds the routine's
// result.
int ASYNC_start_job(ASYNC_JOB **job, ASYNC_WAIT_CTX *wctx, int *ret, int (*func)(void *),
                    void *args, size_t size)
{
    if (!TESSARN_init_crypto(TESSARN_INIT_ASYNC_JOBS, nullptr))
        return ASYNC_ERR;
    async_ctx_st *ctx = ctx_get();
    if (ctx == nullptr && (ctx = ctx_new()) == nullptr)
        return ASYNC_ERR;
    if (*job != nullptr)
        ctx->currjob = *job;

    // Each pass acts on the current job's status, and after a swap the next pass interprets what
    // the job did. A routine that pauses once takes two calls: the first starts it, sees PAUSING
    // and returns ASYNC_PAUSE; the second sees PAUSED, resumes it, then sees STOPPING and returns
    // ASYNC_FINISH.
    for (;;) {
        ASYNC_JOB *cur = ctx->currjob;
        if (cur != nullptr) {
            if (cur->status == ASYNC_JOB_STOPPING) {
                *ret = cur->ret;
                // The result is copied out before release_job, which may free the job, and the
                // wait context is dropped so that a pooled job keeps no pointer to it.
                cur->waitctx = nullptr;
                release_job(cur);
                ctx->currjob = nullptr;
                *job = nullptr;
                return ASYNC_FINISH;
            }
            if (cur->status == ASYNC_JOB_PAUSING) {
                *job = cur;
                // Moving on to PAUSED makes the next call resume the job instead of reporting the
                // same pause again. Clearing currjob lets the thread start other jobs meanwhile.
                cur->status = ASYNC_JOB_PAUSED;
                ctx->currjob = nullptr;
                return ASYNC_PAUSE;
            }
            if (cur->status == ASYNC_JOB_PAUSED) {
                if (*job == nullptr)
                    return ASYNC_ERR;
                ctx->currjob = *job;
                // Installs the default library context the job had when it paused and remembers
                // the caller's, which run_job puts back.
                TSRN_LIB_CTX *caller = TSRN_LIB_CTX_set0_default(cur->libctx);
                if (caller == nullptr) {
                    ERR_raise(ERR_LIB_ASYNC, ERR_R_INTERNAL_ERROR);
                    release_job(cur);
                    ctx->currjob = nullptr;
                    *job = nullptr;
                    return ASYNC_ERR;
                }
                if (!run_job(ctx, cur, caller)) {
                    release_job(cur);
                    ctx->currjob = nullptr;
                    *job = nullptr;
                    return ASYNC_ERR;
                }
                continue;
            }
            ERR_raise(ERR_LIB_ASYNC, ERR_R_INTERNAL_ERROR);
            release_job(cur);
            ctx->currjob = nullptr;
            *job = nullptr;
            return ASYNC_ERR;
        }

        // Start a new job.
        async_pool_st *pool = pool_get();
        if (pool == nullptr) {
            if (!ASYNC_init_thread(0, 0))
                break;
            pool = pool_get();
        }
        ASYNC_JOB *nj = static_cast<ASYNC_JOB *>(TESSARN_sk_pop(pool->jobs));
        if (nj == nullptr) {
            // curr_size counts idle jobs and those handed out. With max_size 2 and one idle job, a
            // first start uses that job, a second creates another, and a third gets ASYNC_NO_JOBS
            // while both are still paused.
            if (pool->max_size != 0 && pool->curr_size >= pool->max_size)
                break;
            nj = job_new();
            if (nj == nullptr)
                break;
            pool->curr_size++;
        }
        nj->status = ASYNC_JOB_RUNNING;
        nj->funcargs = nullptr;
        // The arguments are copied because the job may outlive this call, and with it the caller's
        // buffer. With null args or size 0 the routine receives null.
        if (args != nullptr && size != 0) {
            nj->funcargs = TSRN_malloc(size);
            if (nj->funcargs == nullptr) {
                release_job(nj);
                ctx->currjob = nullptr;
                return ASYNC_ERR;
            }
            memcpy(nj->funcargs, args, size);
        }
        nj->func = func;
        nj->waitctx = wctx;
        ctx->currjob = nj;
        TSRN_LIB_CTX *caller = tsrn_lib_ctx_resolve(nullptr);
        nj->libctx = caller;
        if (!run_job(ctx, nj, caller)) {
            release_job(nj);
            ctx->currjob = nullptr;
            return ASYNC_ERR;
        }
    }
    ctx->currjob = nullptr;
    return ASYNC_NO_JOBS;
}

// Called from inside the job's routine. It returns 1 both after a real pause and when no pause was
// possible, so the routine must check again whether what it waited for has happened.
int ASYNC_pause_job(void)
{
    async_ctx_st *ctx = ctx_get();
    if (ctx == nullptr || ctx->currjob == nullptr || ctx->blocked)
        return 1;  // not in a job (or pausing blocked): nothing to do
    ASYNC_JOB *job = ctx->currjob;
    job->status = ASYNC_JOB_PAUSING;
    // This call returns only when a later ASYNC_start_job swaps back into the fibre.
    if (!tsrn_fibre_swap(&job->fibre, &ctx->dispatcher)) {
        ERR_raise(ERR_LIB_ASYNC, ASYNC_R_FAILED_TO_SWAP_CONTEXT);
        return 0;
    }
    // Resumed: the descriptors reported while paused are now history.
    if (job->waitctx != nullptr)
        async_wait_ctx_reset_counts(job->waitctx);
    return 1;
}

ASYNC_JOB *ASYNC_get_current_job(void)
{
    if (!TESSARN_init_crypto(TESSARN_INIT_ASYNC_JOBS, nullptr))
        return nullptr;
    async_ctx_st *ctx = ctx_get();
    return ctx == nullptr ? nullptr : ctx->currjob;
}

ASYNC_JOB *ASYNC_current_job(void)
{
    return ASYNC_get_current_job();
}

ASYNC_WAIT_CTX *ASYNC_get_wait_ctx(ASYNC_JOB *job)
{
    return job == nullptr ? nullptr : job->waitctx;
}

// Blocks nest by counting: after two of these calls, two ASYNC_unblock_pause calls are needed
// before ASYNC_pause_job swaps again.
void ASYNC_block_pause(void)
{
    async_ctx_st *ctx = ctx_get();
    if (ctx != nullptr && ctx->currjob != nullptr)
        ctx->blocked++;
}

void ASYNC_unblock_pause(void)
{
    async_ctx_st *ctx = ctx_get();
    if (ctx != nullptr && ctx->currjob != nullptr && ctx->blocked > 0)
        ctx->blocked--;
}

}  // extern "C"
