/* Asynchronous jobs: routines that can pause and be resumed later. */
#ifndef TESSARN_ASYNC_H
#define TESSARN_ASYNC_H

#include <stddef.h>
#include <tessarn/macros.h>
#include <tessarn/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int TSRN_ASYNC_FD;
/* Descriptors are plain ints here, and the system hands out non-negative ones, so -1 can mark "no
   descriptor" without hiding a real one. */
#define TSRN_BAD_ASYNC_FD (-1)

/* Both structures stay incomplete in this header: callers hold pointers and cannot allocate, copy
   or look inside them. */
typedef struct async_job_st ASYNC_JOB;
typedef struct async_wait_ctx_st ASYNC_WAIT_CTX;
typedef int (*ASYNC_callback_fn)(void *arg);

/* Compare with the names instead of testing for truth: ASYNC_NO_JOBS, ASYNC_PAUSE and ASYNC_FINISH
   are all non-zero. */
#define ASYNC_ERR 0
#define ASYNC_NO_JOBS 1
#define ASYNC_PAUSE 2
#define ASYNC_FINISH 3

/* A separate numbering from the codes above, so the two must not be mixed: 1 is ASYNC_NO_JOBS
   there but ASYNC_STATUS_ERR here, and 0 here means unsupported, not an error. */
#define ASYNC_STATUS_UNSUPPORTED 0
#define ASYNC_STATUS_ERR 1
#define ASYNC_STATUS_OK 2
#define ASYNC_STATUS_EAGAIN 3

TSRN_EXPORT int ASYNC_init_thread(size_t max_size, size_t init_size);
TSRN_EXPORT void ASYNC_cleanup_thread(void);
TSRN_EXPORT int ASYNC_is_capable(void);
/* The routine's own int result comes back through ret, which keeps it apart from this call's
   return value. */
TSRN_EXPORT int ASYNC_start_job(ASYNC_JOB **job, ASYNC_WAIT_CTX *ctx, int *ret,
                                int (*func)(void *), void *args, size_t size);
TSRN_EXPORT int ASYNC_pause_job(void);
TSRN_EXPORT ASYNC_JOB *ASYNC_get_current_job(void);
TSRN_EXPORT ASYNC_JOB *ASYNC_current_job(void);
TSRN_EXPORT ASYNC_WAIT_CTX *ASYNC_get_wait_ctx(ASYNC_JOB *job);
TSRN_EXPORT void ASYNC_block_pause(void);
TSRN_EXPORT void ASYNC_unblock_pause(void);

TSRN_EXPORT ASYNC_WAIT_CTX *ASYNC_WAIT_CTX_new(void);
TSRN_EXPORT void ASYNC_WAIT_CTX_free(ASYNC_WAIT_CTX *ctx);
/* The cleanup callback's parameters match the context, key, descriptor and custom data given here,
   so it needs no globals to find what it must release. */
TSRN_EXPORT int ASYNC_WAIT_CTX_set_wait_fd(ASYNC_WAIT_CTX *ctx, const void *key, TSRN_ASYNC_FD fd,
                                           void *custom_data,
                                           void (*cleanup)(ASYNC_WAIT_CTX *, const void *,
                                                           TSRN_ASYNC_FD, void *));
TSRN_EXPORT int ASYNC_WAIT_CTX_get_fd(ASYNC_WAIT_CTX *ctx, const void *key, TSRN_ASYNC_FD *fd,
                                      void **custom_data);
TSRN_EXPORT int ASYNC_WAIT_CTX_get_all_fds(ASYNC_WAIT_CTX *ctx, TSRN_ASYNC_FD *fd, size_t *numfds);
/* Additions and removals are reported in two separate arrays, each with its own count. */
TSRN_EXPORT int ASYNC_WAIT_CTX_get_changed_fds(ASYNC_WAIT_CTX *ctx, TSRN_ASYNC_FD *addfd,
                                               size_t *numaddfds, TSRN_ASYNC_FD *delfd,
                                               size_t *numdelfds);
TSRN_EXPORT int ASYNC_WAIT_CTX_clear_fd(ASYNC_WAIT_CTX *ctx, const void *key);
TSRN_EXPORT int ASYNC_WAIT_CTX_set_callback(ASYNC_WAIT_CTX *ctx, ASYNC_callback_fn callback,
                                            void *callback_arg);
TSRN_EXPORT int ASYNC_WAIT_CTX_get_callback(ASYNC_WAIT_CTX *ctx, ASYNC_callback_fn *callback,
                                            void **callback_arg);
TSRN_EXPORT int ASYNC_WAIT_CTX_set_status(ASYNC_WAIT_CTX *ctx, int status);
TSRN_EXPORT int ASYNC_WAIT_CTX_get_status(ASYNC_WAIT_CTX *ctx);

/* Reasons of library ERR_LIB_ASYNC. */
#define ASYNC_R_FAILED_TO_SET_POOL 101
#define ASYNC_R_FAILED_TO_SWAP_CONTEXT 102
#define ASYNC_R_INVALID_POOL_SIZE 103
/* 104 is not assigned here, so a reason's number cannot be worked out from its place in the list. */
#define ASYNC_R_INIT_FAILED 105

#ifdef __cplusplus
}
#endif
#endif
