/*
 * Waiting for events across threads (crypto/platform/): connected socket
 * pairs for wake-up notifiers, readiness waits over any number of
 * descriptors, and condition variables whose deadlines are measured on the
 * monotonic clock, so that a step of the wall clock neither ends a wait
 * early nor stretches it.
 */
#ifndef TESSARN_INTERNAL_EVENT_WAIT_H
#define TESSARN_INTERNAL_EVENT_WAIT_H

#include <stddef.h>

#include "internal/threads.h"
#include "internal/time.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Socket pairs (socket_pair.cc) ---- */
/* A connected pair of non-blocking, close-on-exec local stream sockets.
 * 0 on success; -1 with the thread's socket error set, both entries -1. */
TSRN_EXPORT int tsrn_sock_pair_open(int fds[2]);

/* ---- Readiness waits (poll_wait.cc) ---- */
#define TSRN_POLL_IN 0x1  /* readable (or at end of file) */
#define TSRN_POLL_OUT 0x2 /* writable */
#define TSRN_POLL_ERR 0x4 /* error or hang-up: reported whatever was asked */

typedef struct tsrn_poll_item_st {
    int fd;
    unsigned short want;  /* TSRN_POLL_IN | TSRN_POLL_OUT */
    unsigned short ready; /* set by the wait */
} TSRN_POLL_ITEM;

/* Waits until one of the n items is ready or the monotonic clock
 * (tsrn_time_monotonic) reaches deadline; TSRN_TIME_INFINITE waits without
 * limit. The remaining time is rounded up to whole microseconds, so the wait
 * never ends before the deadline; a deadline already passed only looks.
 * n == 0 sleeps until the deadline. Interrupted waits resume with the time
 * that is left. Returns the number of ready items, 0 when the deadline
 * passed, -1 with the thread's socket error set on failure. */
TSRN_EXPORT int tsrn_poll_wait(TSRN_POLL_ITEM *items, size_t n, TSRN_TIME deadline);

/* ---- Monotonic condition variables (mono_condvar.cc) ---- */
typedef struct tsrn_mono_condvar_st TSRN_MONO_CONDVAR;

TSRN_EXPORT TSRN_MONO_CONDVAR *tsrn_mono_condvar_new(void);
/* Releases m, sleeps until woken or until the monotonic clock reaches
 * deadline (TSRN_TIME_INFINITE: no limit), retakes m. A wake given by a
 * thread that took m after the waiter released it is never lost; like any
 * condition variable it may return early, so callers re-check their
 * condition. */
TSRN_EXPORT void tsrn_mono_condvar_wait(TSRN_MONO_CONDVAR *cv, CRYPTO_MUTEX *m, TSRN_TIME deadline);
/* Wakes every thread waiting at this moment. */
TSRN_EXPORT void tsrn_mono_condvar_broadcast(TSRN_MONO_CONDVAR *cv);
TSRN_EXPORT void tsrn_mono_condvar_free(TSRN_MONO_CONDVAR **cv);

#ifdef __cplusplus
}
#endif
#endif
