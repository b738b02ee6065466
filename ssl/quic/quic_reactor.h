// The reactor: the event loop of the QUIC stack. It keeps the descriptors
// the network can be waited on, the deadline of the next timer event and
// what the stack wants of the network; it runs the tick callback that does
// the protocol work, and lets any number of threads block until a condition
// holds, waking them through its notifier when another thread's tick asks
// for it.
#ifndef TESSARN_SSL_QUIC_REACTOR_H
#define TESSARN_SSL_QUIC_REACTOR_H

#include <stddef.h>
#include <stdint.h>

#include "../rio/rio_notifier.h"
#include "internal/event_wait.h"
#include "internal/threads.h"
#include "internal/time.h"
#include "tessarn/bio.h"

// What one tick found: the next deadline and three flags.
struct QUIC_TICK_RESULT {
    TSRN_TIME tick_deadline;  // TSRN_TIME_INFINITE: none
    uint8_t net_read_desired;
    uint8_t net_write_desired;
    uint8_t notify_other_threads;
};

// Tick flags.
#define QUIC_TICK_FLAG_CHANNEL_ONLY 1u

// Reactor init flags and block flags.
#define QUIC_REACTOR_FLAG_USE_NOTIFIER 1u
#define QUIC_REACTOR_BLOCK_SKIP_FIRST_TICK 1u

// Reactor state flags.
#define QUIC_REACTOR_NET_READ_DESIRED 0x1u
#define QUIC_REACTOR_NET_WRITE_DESIRED 0x2u
#define QUIC_REACTOR_CAN_POLL_R 0x4u
#define QUIC_REACTOR_CAN_POLL_W 0x8u
#define QUIC_REACTOR_HAVE_NOTIFIER 0x10u
#define QUIC_REACTOR_SIGNALLED_NOTIFIER 0x20u

typedef void (*QUIC_REACTOR_TICK_CB)(QUIC_TICK_RESULT *res, void *arg, uint32_t flags);
// The clock the tick deadlines are given on.
typedef TSRN_TIME (*QUIC_REACTOR_NOW_CB)(void *arg);

struct QUIC_REACTOR {
    BIO_POLL_DESCRIPTOR poll_r, poll_w;
    TSRN_TIME tick_deadline;
    QUIC_REACTOR_TICK_CB tick_cb;
    void *tick_cb_arg;
    QUIC_REACTOR_NOW_CB now_cb;  // NULL: the wall clock
    void *now_cb_arg;
    CRYPTO_MUTEX *mutex;  // not owned
    RIO_NOTIFIER notifier;
    TSRN_MONO_CONDVAR *notifier_cv;
    size_t cur_blocking_waiters;
    uint32_t flags;
    uint64_t signal_epoch;  // moves on each time a signalled notifier is reset
};

// One entry of a wait context per reactor.
struct QUIC_REACTOR_WAIT_CTX_ENTRY {
    QUIC_REACTOR_WAIT_CTX_ENTRY *next;
    QUIC_REACTOR *rtor;
    size_t active_count;
    uint64_t signal_epoch;  // as returned on leaving
    int blocking;           // must wait for the epoch to move on
};

// The blocking sections one thread holds on several reactors at once.
struct QUIC_REACTOR_WAIT_CTX {
    QUIC_REACTOR_WAIT_CTX_ENTRY *first, *last;
    size_t count;
};

extern "C" {

// Merges b into a: the earlier deadline and the union of the flags.
void tsrn_quic_tick_result_merge(QUIC_TICK_RESULT *a, const QUIC_TICK_RESULT *b);

int tsrn_quic_reactor_init(QUIC_REACTOR *rtor, QUIC_REACTOR_TICK_CB tick_cb, void *tick_cb_arg,
                           CRYPTO_MUTEX *mutex, TSRN_TIME initial_tick_deadline, uint64_t flags);
void tsrn_quic_reactor_cleanup(QUIC_REACTOR *rtor);
// The clock of the tick deadlines (NULL: the wall clock). Waits convert
// deadlines to the monotonic clock when they start.
void tsrn_quic_reactor_set_now_cb(QUIC_REACTOR *rtor, QUIC_REACTOR_NOW_CB now_cb, void *arg);

int tsrn_quic_reactor_set_poll_r(QUIC_REACTOR *rtor, const BIO_POLL_DESCRIPTOR *desc);
int tsrn_quic_reactor_set_poll_w(QUIC_REACTOR *rtor, const BIO_POLL_DESCRIPTOR *desc);
const BIO_POLL_DESCRIPTOR *tsrn_quic_reactor_get_poll_r(const QUIC_REACTOR *rtor);
const BIO_POLL_DESCRIPTOR *tsrn_quic_reactor_get_poll_w(const QUIC_REACTOR *rtor);
int tsrn_quic_reactor_can_poll_r(const QUIC_REACTOR *rtor);
int tsrn_quic_reactor_can_poll_w(const QUIC_REACTOR *rtor);
int tsrn_quic_reactor_net_read_desired(const QUIC_REACTOR *rtor);
int tsrn_quic_reactor_net_write_desired(const QUIC_REACTOR *rtor);
TSRN_TIME tsrn_quic_reactor_get_tick_deadline(const QUIC_REACTOR *rtor);
RIO_NOTIFIER *tsrn_quic_reactor_get0_notifier(QUIC_REACTOR *rtor);

// One tick; the caller holds the mutex. When the tick asks to wake other
// threads and some are blocked, returns only after all of them have left.
int tsrn_quic_reactor_tick(QUIC_REACTOR *rtor, uint32_t flags);
// Ticks and waits until pred(pred_arg) is nonzero and returns that value.
// Returns 0 without an error when nothing could ever wake the thread (no
// network interest and no deadline, or no socket to wait on and no
// deadline), and 0 with one error when a descriptor cannot be waited on or
// the wait failed. The caller holds the mutex, which is released only
// while waiting.
int tsrn_quic_reactor_block_until_pred(QUIC_REACTOR *rtor, int (*pred)(void *arg), void *pred_arg,
                                       uint32_t flags);

// Blocking sections (the caller holds the mutex).
void tsrn_quic_reactor_enter_blocking_section(QUIC_REACTOR *rtor);
// Returns 1 with *epoch set when the notifier is still signalled for other
// waiters: the caller must wait for the epoch to move on before it blocks
// again. Returns 0 otherwise.
int tsrn_quic_reactor_leave_blocking_section(QUIC_REACTOR *rtor, uint64_t *epoch);
// Takes the mutex and waits while the notifier is signalled and the epoch
// is still epoch.
void tsrn_quic_reactor_wait_for_epoch(QUIC_REACTOR *rtor, uint64_t epoch);

// Wait contexts (the caller holds each reactor's mutex around enter/leave).
void tsrn_quic_reactor_wait_ctx_init(QUIC_REACTOR_WAIT_CTX *ctx);
int tsrn_quic_reactor_wait_ctx_enter(QUIC_REACTOR_WAIT_CTX *ctx, QUIC_REACTOR *rtor);
void tsrn_quic_reactor_wait_ctx_leave(QUIC_REACTOR_WAIT_CTX *ctx, QUIC_REACTOR *rtor);
// Waits, without holding any reactor mutex, on every reactor whose section
// was left while its notifier was still signalled.
void tsrn_quic_reactor_wait_ctx_wait_notifier(QUIC_REACTOR_WAIT_CTX *ctx);
void tsrn_quic_reactor_wait_ctx_cleanup(QUIC_REACTOR_WAIT_CTX *ctx);

}  // extern "C"

#endif
