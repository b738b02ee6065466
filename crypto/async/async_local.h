// Internal records of asynchronous jobs.
#pragma once

#include "tessarn/async.h"
#include "tessarn/stack.h"
#include "internal/fibre.h"

// Records shared by the job scheduler and the wait contexts: a job with its fibre, the per-thread
// context and pool, and the linked list of descriptors a job waits on.
struct async_job_st {
    TSRN_FIBRE fibre;
    int (*func)(void *);
    void *funcargs;
    int ret;
    int status;
    ASYNC_WAIT_CTX *waitctx;
    TSRN_LIB_CTX *libctx;
};

// PAUSING is set by the job itself; the dispatcher turns it into PAUSED once it has reported the
// pause.
enum { ASYNC_JOB_RUNNING = 0, ASYNC_JOB_PAUSING = 1, ASYNC_JOB_PAUSED = 2, ASYNC_JOB_STOPPING = 3 };

struct async_ctx_st {
    TSRN_FIBRE dispatcher;
    ASYNC_JOB *currjob;
    unsigned int blocked;
};

struct async_pool_st {
    TESSARN_STACK *jobs;
    // Jobs counted against max_size, including those not in the stack at present.
    size_t curr_size;
    size_t max_size;
};

struct fd_lookup_st {
    const void *key;
    TSRN_ASYNC_FD fd;
    void *custom_data;
    void (*cleanup)(ASYNC_WAIT_CTX *, const void *, TSRN_ASYNC_FD, void *);
    int add;
    int del;
    struct fd_lookup_st *next;
};

struct async_wait_ctx_st {
    struct fd_lookup_st *fds;
    size_t numadd;
    size_t numdel;
    ASYNC_callback_fn callback;
    void *callback_arg;
    int status;
};

void async_wait_ctx_reset_counts(ASYNC_WAIT_CTX *ctx);
