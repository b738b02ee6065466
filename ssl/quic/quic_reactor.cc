// The reactor: ticks, blocking waits and the cross-thread wake-up protocol.
//
// Wake-up protocol: a tick that must wake other threads while some are
// blocked signals the notifier once (its read side is in every blocked
// thread's wait) and sleeps on the condition variable until they have all
// left their blocking sections. The last one to leave unsignals the
// notifier, moves signal_epoch on and wakes everyone sleeping on the
// condition variable. A thread that leaves while the notifier is still
// signalled for others waits for the epoch to move on before it blocks
// again; otherwise it would find the notifier readable and spin.
#include "quic_reactor.h"

#include "internal/sockets.h"
#include "tessarn/err.h"

namespace {

bool has_flag(const QUIC_REACTOR *rtor, uint32_t f)
{
    return (rtor->flags & f) != 0;
}

void set_flag(QUIC_REACTOR *rtor, uint32_t f, bool on)
{
    if (on)
        rtor->flags |= f;
    else
        rtor->flags &= ~f;
}

// Sleeps (mutex released) while the notifier is signalled in the given
// epoch. The mutex is held.
void wait_epoch_locked(QUIC_REACTOR *rtor, uint64_t epoch)
{
    while (has_flag(rtor, QUIC_REACTOR_SIGNALLED_NOTIFIER) && rtor->signal_epoch == epoch)
        tsrn_mono_condvar_wait(rtor->notifier_cv, rtor->mutex, TSRN_TIME_INFINITE);
}

void set_poll_desc(BIO_POLL_DESCRIPTOR *dst, const BIO_POLL_DESCRIPTOR *desc)
{
    if (desc == nullptr) {
        dst->type = BIO_POLL_DESCRIPTOR_TYPE_NONE;
        dst->value.fd = -1;
    } else {
        *dst = *desc;
    }
    // Connection-reset reports on datagram sockets need no switching off
    // here: the datagram BIO treats a refused connection as retryable.
}

// The socket to wait on for a descriptor: -1 for none. 0 when the
// descriptor cannot be waited on.
int desc_socket(const BIO_POLL_DESCRIPTOR *d, int *fd)
{
    if (d->type == BIO_POLL_DESCRIPTOR_TYPE_NONE) {
        *fd = -1;
        return 1;
    }
    if (d->type == BIO_POLL_DESCRIPTOR_TYPE_SOCK_FD && d->value.fd >= 0) {
        *fd = d->value.fd;
        return 1;
    }
    return 0;
}

struct WaitSet {
    TSRN_POLL_ITEM items[3];
    size_t n = 0;

    void add(int fd, unsigned short want)
    {
        if (fd < 0)
            return;
        for (size_t i = 0; i < n; i++) {
            if (items[i].fd == fd) {
                items[i].want |= want;
                return;
            }
        }
        items[n].fd = fd;
        items[n].want = want;
        items[n].ready = 0;
        n++;
    }
};

TSRN_TIME reactor_now(const QUIC_REACTOR *rtor)
{
    return rtor->now_cb != nullptr ? rtor->now_cb(rtor->now_cb_arg) : tsrn_time_now();
}

// Waits for the network sockets (as wanted), the notifier and the
// deadline, with the mutex released during the wait. 0 when there is
// nothing to wait for or the wait failed.
int poll_two(QUIC_REACTOR *rtor, int rfd, bool want_read, int wfd, bool want_write, int nfd,
             TSRN_TIME deadline)
{
    WaitSet ws;
    ws.add(rfd, want_read ? TSRN_POLL_IN : 0);
    ws.add(wfd, want_write ? TSRN_POLL_OUT : 0);
    ws.add(nfd, TSRN_POLL_IN);
    if (rfd < 0 && wfd < 0 && tsrn_time_is_infinite(deadline))
        return 0;

    // Deadlines are on the reactor's clock; the wait itself runs on the
    // monotonic clock from here on.
    TSRN_TIME mono = deadline;
    if (!tsrn_time_is_infinite(deadline))
        mono =
            tsrn_time_add(tsrn_time_monotonic(), tsrn_time_subtract(deadline, reactor_now(rtor)));

    if (rtor->mutex != nullptr)
        tsrn_crypto_mutex_unlock(rtor->mutex);
    const int rc = tsrn_poll_wait(ws.items, ws.n, mono);
    const int err = tsrn_sock_error();
    if (rtor->mutex != nullptr)
        tsrn_crypto_mutex_lock(rtor->mutex);
    if (rc < 0) {
        ERR_raise_data(ERR_LIB_SYS, err, "calling poll()");
        return 0;
    }
    return 1;
}

}  // namespace

extern "C" {

void tsrn_quic_tick_result_merge(QUIC_TICK_RESULT *a, const QUIC_TICK_RESULT *b)
{
    a->net_read_desired |= b->net_read_desired;
    a->net_write_desired |= b->net_write_desired;
    a->notify_other_threads |= b->notify_other_threads;
    a->tick_deadline = tsrn_time_min(a->tick_deadline, b->tick_deadline);
}

int tsrn_quic_reactor_init(QUIC_REACTOR *rtor, QUIC_REACTOR_TICK_CB tick_cb, void *tick_cb_arg,
                           CRYPTO_MUTEX *mutex, TSRN_TIME initial_tick_deadline, uint64_t flags)
{
    set_poll_desc(&rtor->poll_r, nullptr);
    set_poll_desc(&rtor->poll_w, nullptr);
    rtor->tick_deadline = initial_tick_deadline;
    rtor->tick_cb = tick_cb;
    rtor->tick_cb_arg = tick_cb_arg;
    rtor->now_cb = nullptr;
    rtor->now_cb_arg = nullptr;
    rtor->mutex = mutex;
    rtor->notifier.rfd = rtor->notifier.wfd = -1;
    rtor->notifier_cv = nullptr;
    rtor->cur_blocking_waiters = 0;
    rtor->flags = 0;
    rtor->signal_epoch = 0;

    if ((flags & QUIC_REACTOR_FLAG_USE_NOTIFIER) != 0) {
        if (!tsrn_rio_notifier_init(&rtor->notifier))
            return 0;
        rtor->notifier_cv = tsrn_mono_condvar_new();
        if (rtor->notifier_cv == nullptr) {
            ERR_raise(ERR_LIB_SSL, ERR_R_CRYPTO_LIB);
            tsrn_rio_notifier_cleanup(&rtor->notifier);
            return 0;
        }
        set_flag(rtor, QUIC_REACTOR_HAVE_NOTIFIER, true);
    }
    return 1;
}

void tsrn_quic_reactor_cleanup(QUIC_REACTOR *rtor)
{
    if (rtor == nullptr || !has_flag(rtor, QUIC_REACTOR_HAVE_NOTIFIER))
        return;
    tsrn_rio_notifier_cleanup(&rtor->notifier);
    set_flag(rtor, QUIC_REACTOR_HAVE_NOTIFIER | QUIC_REACTOR_SIGNALLED_NOTIFIER, false);
    tsrn_mono_condvar_free(&rtor->notifier_cv);
}

void tsrn_quic_reactor_set_now_cb(QUIC_REACTOR *rtor, QUIC_REACTOR_NOW_CB now_cb, void *arg)
{
    rtor->now_cb = now_cb;
    rtor->now_cb_arg = arg;
}

int tsrn_quic_reactor_set_poll_r(QUIC_REACTOR *rtor, const BIO_POLL_DESCRIPTOR *desc)
{
    set_poll_desc(&rtor->poll_r, desc);
    set_flag(rtor, QUIC_REACTOR_CAN_POLL_R, rtor->poll_r.type == BIO_POLL_DESCRIPTOR_TYPE_SOCK_FD);
    return tsrn_quic_reactor_can_poll_r(rtor);
}

int tsrn_quic_reactor_set_poll_w(QUIC_REACTOR *rtor, const BIO_POLL_DESCRIPTOR *desc)
{
    set_poll_desc(&rtor->poll_w, desc);
    set_flag(rtor, QUIC_REACTOR_CAN_POLL_W, rtor->poll_w.type == BIO_POLL_DESCRIPTOR_TYPE_SOCK_FD);
    return tsrn_quic_reactor_can_poll_w(rtor);
}

const BIO_POLL_DESCRIPTOR *tsrn_quic_reactor_get_poll_r(const QUIC_REACTOR *rtor)
{
    return &rtor->poll_r;
}

const BIO_POLL_DESCRIPTOR *tsrn_quic_reactor_get_poll_w(const QUIC_REACTOR *rtor)
{
    return &rtor->poll_w;
}

int tsrn_quic_reactor_can_poll_r(const QUIC_REACTOR *rtor)
{
    return has_flag(rtor, QUIC_REACTOR_CAN_POLL_R);
}

int tsrn_quic_reactor_can_poll_w(const QUIC_REACTOR *rtor)
{
    return has_flag(rtor, QUIC_REACTOR_CAN_POLL_W);
}

int tsrn_quic_reactor_net_read_desired(const QUIC_REACTOR *rtor)
{
    return has_flag(rtor, QUIC_REACTOR_NET_READ_DESIRED);
}

int tsrn_quic_reactor_net_write_desired(const QUIC_REACTOR *rtor)
{
    return has_flag(rtor, QUIC_REACTOR_NET_WRITE_DESIRED);
}

TSRN_TIME tsrn_quic_reactor_get_tick_deadline(const QUIC_REACTOR *rtor)
{
    return rtor->tick_deadline;
}

RIO_NOTIFIER *tsrn_quic_reactor_get0_notifier(QUIC_REACTOR *rtor)
{
    return has_flag(rtor, QUIC_REACTOR_HAVE_NOTIFIER) ? &rtor->notifier : nullptr;
}

int tsrn_quic_reactor_tick(QUIC_REACTOR *rtor, uint32_t flags)
{
    QUIC_TICK_RESULT res = {0, 0, 0, 0};
    rtor->tick_cb(&res, rtor->tick_cb_arg, flags);

    rtor->tick_deadline = res.tick_deadline;
    set_flag(rtor, QUIC_REACTOR_NET_READ_DESIRED, res.net_read_desired != 0);
    set_flag(rtor, QUIC_REACTOR_NET_WRITE_DESIRED, res.net_write_desired != 0);

    // Threads can only be blocked on a reactor that has a mutex to share.
    if (res.notify_other_threads && has_flag(rtor, QUIC_REACTOR_HAVE_NOTIFIER) &&
        rtor->mutex != nullptr && rtor->cur_blocking_waiters > 0) {
        if (!has_flag(rtor, QUIC_REACTOR_SIGNALLED_NOTIFIER)) {
            tsrn_rio_notifier_signal(&rtor->notifier);
            set_flag(rtor, QUIC_REACTOR_SIGNALLED_NOTIFIER, true);
        }
        // Every thread blocked now has left once the epoch moves on.
        wait_epoch_locked(rtor, rtor->signal_epoch);
    }
    return 1;
}

int tsrn_quic_reactor_block_until_pred(QUIC_REACTOR *rtor, int (*pred)(void *arg), void *pred_arg,
                                       uint32_t flags)
{
    const int notify_fd =
        has_flag(rtor, QUIC_REACTOR_HAVE_NOTIFIER) ? tsrn_rio_notifier_as_fd(&rtor->notifier) : -1;

    for (bool first = true;; first = false) {
        if (!first || (flags & QUIC_REACTOR_BLOCK_SKIP_FIRST_TICK) == 0)
            tsrn_quic_reactor_tick(rtor, 0);

        const int r = pred(pred_arg);
        if (r != 0)
            return r;

        const bool want_read = tsrn_quic_reactor_net_read_desired(rtor);
        const bool want_write = tsrn_quic_reactor_net_write_desired(rtor);
        if (!want_read && !want_write && tsrn_time_is_infinite(rtor->tick_deadline))
            return 0;  // nothing could ever wake this thread

        tsrn_quic_reactor_enter_blocking_section(rtor);
        int rfd, wfd, ok;
        if (desc_socket(&rtor->poll_r, &rfd) && desc_socket(&rtor->poll_w, &wfd)) {
            ok = poll_two(rtor, rfd, want_read, wfd, want_write, notify_fd, rtor->tick_deadline);
        } else {
            ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
            ok = 0;
        }
        uint64_t epoch;
        if (tsrn_quic_reactor_leave_blocking_section(rtor, &epoch))
            wait_epoch_locked(rtor, epoch);
        if (!ok)
            return 0;
    }
}

void tsrn_quic_reactor_enter_blocking_section(QUIC_REACTOR *rtor)
{
    rtor->cur_blocking_waiters++;
}

int tsrn_quic_reactor_leave_blocking_section(QUIC_REACTOR *rtor, uint64_t *epoch)
{
    if (--rtor->cur_blocking_waiters == 0 && has_flag(rtor, QUIC_REACTOR_SIGNALLED_NOTIFIER)) {
        tsrn_rio_notifier_unsignal(&rtor->notifier);
        set_flag(rtor, QUIC_REACTOR_SIGNALLED_NOTIFIER, false);
        rtor->signal_epoch++;
        tsrn_mono_condvar_broadcast(rtor->notifier_cv);
    }
    if (has_flag(rtor, QUIC_REACTOR_SIGNALLED_NOTIFIER)) {
        *epoch = rtor->signal_epoch;
        return 1;
    }
    return 0;
}

void tsrn_quic_reactor_wait_for_epoch(QUIC_REACTOR *rtor, uint64_t epoch)
{
    if (rtor->mutex == nullptr)
        return;  // nothing is ever signalled without a mutex
    tsrn_crypto_mutex_lock(rtor->mutex);
    wait_epoch_locked(rtor, epoch);
    tsrn_crypto_mutex_unlock(rtor->mutex);
}

}  // extern "C"
