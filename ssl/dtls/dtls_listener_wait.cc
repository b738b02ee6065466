// Blocking for a listener and its connections, the waiters' notifier, and
// the poll hooks.
#include "dtls_listener.h"

#include "internal/event_wait.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"

namespace {

// Gives -1 for a missing BIO, for one that yields no poll descriptor and for one whose descriptor
// is not a socket. Callers take a negative result to mean that waiting is impossible.
int socket_fd(BIO *b, bool write)
{
    BIO_POLL_DESCRIPTOR d{};
    if (b == nullptr)
        return -1;
    const int ok = write ? BIO_get_write_poll_descriptor(b, &d) : BIO_get_read_poll_descriptor(b, &d);
    return ok && d.type == BIO_POLL_DESCRIPTOR_TYPE_SOCK_FD ? d.value.fd : -1;
}

// One wait for the socket (and the notifier, when there is one). A
// connection's waiter (link) looks at its queue again once it counts as a
// waiter: a datagram another thread routed to it just before was signalled
// to nobody, and the socket it came from is empty now.
int wait_socket(DTLS_LISTENER *l, bool write, dtls_listener_conn *link = nullptr)
{
    TSRN_POLL_ITEM items[2] = {};
    size_t n = 0;
    const int fd = socket_fd(write ? l->wbio : l->rbio, write);
    // This exit comes before the waiter is counted, so there is no blocking section to leave.
    if (fd < 0)
        return 0;
    items[n++] = {fd, (unsigned short)(write ? TSRN_POLL_OUT : TSRN_POLL_IN), 0};
    const bool notifier = (l->flags & DTLS_LISTENER_FLAG_HAVE_NOTIFIER) != 0;
    if (notifier) {
        bool queued = false;
        {
            TsrnMutexGuard lk(l->lock);
            ++l->cur_blocking_waiters;
            queued = link != nullptr && tsrn_dtls_record_rx_count(link->rx) != 0;
        }
        // The guard's scope has closed by here because leaving the section takes l->lock again.
        // Leaving also keeps the waiter count balanced on this early return.
        if (queued) {
            tsrn_dtls_listener_leave_blocking_section(&l->ssl);
            return 1;
        }
        items[n++] = {tsrn_rio_notifier_as_fd(&l->notifier), TSRN_POLL_IN, 0};
    }
    // Which item fired is not reported. The notifier is polled even when waiting to write, so a
    // return of 1 does not prove the socket is ready and callers must check or try again.
    const int r = tsrn_poll_wait(items, n, TSRN_TIME_INFINITE);
    if (notifier)
        tsrn_dtls_listener_leave_blocking_section(&l->ssl);
    return r >= 0;
}

// Mode 1 is the only one that does not block. 2 blocks, and so does 0, the value of a mode that
// was never set.
int mode_blocks(unsigned int mode) { return mode != 1; }

}  // namespace

int dtls_listener_should_block(SSL *s)
{
    DTLS_LISTENER *l = tsrn_dtls_listener_of(s);
    unsigned int mode;
    if (l != nullptr) {
        mode = l->blocking_mode;
    } else {
        SSL_CONNECTION *sc = ssl_plain_connection(s);
        l = tsrn_dtls_conn_listener(sc);
        if (l == nullptr)
            return 0;
        dtls_listener_conn *link = tsrn_dtls_conn_link(sc);
        if (link != nullptr && link->in_drive)
            return 0;
        // A connection's own mode wins and 0 defers to the listener. With the listener at 1, a
        // connection at 0 does not block while one at 2 does.
        mode = sc->d1->blocking_mode != 0 ? sc->d1->blocking_mode : l->blocking_mode;
    }
    return mode_blocks(mode) && socket_fd(l->rbio, false) >= 0;
}

int dtls_listener_wait_readable(DTLS_LISTENER *l) { return wait_socket(l, false); }

int dtls_listener_wait_for_datagram(SSL *s)
{
    SSL_CONNECTION *sc = ssl_plain_connection(s);
    DTLS_LISTENER *l = tsrn_dtls_conn_listener(sc);
    dtls_listener_conn *link = tsrn_dtls_conn_link(sc);
    if (l == nullptr || link == nullptr)
        return 0;
    // The socket is shared, so a wake-up or a pump may serve only other peers. The loop goes on
    // until this connection's queue holds a datagram, the listener is fatal or the wait fails.
    for (;;) {
        {
            TsrnMutexGuard lk(l->lock);
            if (l->fatal)
                return 0;
        }
        if (tsrn_dtls_record_rx_count(link->rx) != 0)
            return 1;
        if (!wait_socket(l, false, link))
            return 0;
        // Another thread may have routed a datagram here during the wait, in which case no pump is
        // needed.
        if (tsrn_dtls_record_rx_count(link->rx) != 0)
            return 1;
        if (tsrn_dgram_demux_pump(l->demux) == -2) {
            TsrnMutexGuard lk(l->lock);
            // The flag is set on the shared listener, so other connections' waiters also give up
            // when they next test it.
            l->fatal = 1;
            return 0;
        }
        if (tsrn_dtls_record_rx_count(link->rx) != 0)
            return 1;
    }
}

int dtls_listener_wait_writable(SSL *s)
{
    DTLS_LISTENER *l = tsrn_dtls_conn_listener(ssl_plain_connection(s));
    if (l == nullptr)
        return 0;
    {
        TsrnMutexGuard lk(l->lock);
        if (l->fatal)
            return 0;
    }
    return wait_socket(l, true);
}

// One signal serves all current waiters and stays up until the last of them leaves, so a second is
// not sent meanwhile. The flag is set only on success, which lets a later call retry a failed
// signal. This function does not take l->lock itself.
void dtls_listener_signal_waiters(DTLS_LISTENER *l)
{
    if ((l->flags & DTLS_LISTENER_FLAG_HAVE_NOTIFIER) == 0 || l->cur_blocking_waiters == 0
        || l->signalled_notifier)
        return;
    if (tsrn_rio_notifier_signal(&l->notifier))
        l->signalled_notifier = 1;
}

int tsrn_dtls_set_blocking_mode(SSL *s, int blocking)
{
    DTLS_LISTENER *l = tsrn_dtls_listener_of(s);
    SSL_CONNECTION *sc = nullptr;
    if (l == nullptr) {
        sc = ssl_plain_connection(s);
        l = tsrn_dtls_conn_listener(sc);
    }
    if (l == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    // Blocking needs a descriptor to poll, so it is refused when the listener's read BIO has no
    // socket. Turning blocking off is always possible here.
    if (blocking && socket_fd(l->rbio, false) < 0) {
        ERR_raise(ERR_LIB_SSL, ERR_R_UNSUPPORTED);
        return 0;
    }
    TsrnMutexGuard lk(l->lock);
    // Stores 2 or 1 and never 0, so after this call the connection no longer follows the
    // listener's mode.
    if (sc != nullptr)
        sc->d1->blocking_mode = blocking ? 2 : 1;
    else
        l->blocking_mode = blocking ? 2 : 1;
    return 1;
}

// ---- Poll hooks ----

int tsrn_dtls_listener_poll_events(SSL *s, uint64_t wanted, int do_tick, uint64_t *out)
{
    DTLS_LISTENER *l = tsrn_dtls_listener_of(s);
    if (l == nullptr || out == nullptr)
        return 0;
    // The tick runs first so that the events below reflect its work. If it fails, *out is left
    // unwritten.
    if (do_tick && tsrn_dtls_tick(s) < 0)
        return 0;
    uint64_t ev = 0;
    if ((wanted & 0x100) != 0 && tsrn_dtls_get_accept_queue_len(s) != 0)
        ev |= 0x100;
    if ((wanted & 0x40) != 0 && l->rbio != nullptr && BIO_pending(l->rbio) > 0)
        ev |= 0x40;
    *out = ev;
    return 1;
}

int tsrn_dtls_conn_poll_events(SSL *s, uint64_t wanted, int do_tick, uint64_t *out)
{
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr || sc->d1 == nullptr || out == nullptr)
        return 0;
    DTLS_LISTENER *l = tsrn_dtls_conn_listener(sc);
    if (do_tick && l != nullptr) {
        if (tsrn_dtls_tick(&l->ssl) < 0)
            return 0;
        SSL_handle_events(s);
    }
    uint64_t ev = 0;
    if ((wanted & 0x40) != 0) {
        dtls_listener_conn *link = tsrn_dtls_conn_link(sc);
        const RECORD_LAYER *r = &sc->rlayer;
        // Data the record layer already holds shows up neither in the queue nor on the socket, so
        // it is checked first.
        bool readable = r->rrl != nullptr
                        && (r->rrlmethod->has_decoded_records(r->rrl)
                            || r->rrlmethod->has_unparsed_bytes(r->rrl));
        // A listener's connection is judged by its own queue, since the shared socket may hold
        // datagrams for other peers. Other connections poll their socket with a zero time-out, or
        // ask the BIO when it has none.
        if (!readable && link != nullptr)
            readable = tsrn_dtls_record_rx_count(link->rx) != 0;
        else if (!readable && sc->rbio != nullptr) {
            const int fd = socket_fd(sc->rbio, false);
            if (fd >= 0) {
                TSRN_POLL_ITEM it = {fd, TSRN_POLL_IN, 0};
                readable = tsrn_poll_wait(&it, 1, 0) > 0;
            } else {
                readable = BIO_pending(sc->rbio) > 0;
            }
        }
        if (readable)
            ev |= 0x40;
    }
    if ((wanted & 0x80) != 0)
        ev |= 0x80;
    // Asking for either bit of 0x5 can yield 0x4: a wanted value of 0x1 alone still reports 0x4
    // after an error or once shutdown has begun.
    if ((wanted & 0x5) != 0 && (SSL_get_error(s, 0) == SSL_ERROR_SSL || sc->shutdown != 0))
        ev |= 0x4;
    *out = ev;
    return 1;
}

int tsrn_dtls_listener_has_pending_input(SSL *s)
{
    DTLS_LISTENER *l = tsrn_dtls_listener_of(s);
    if (l == nullptr)
        return 0;
    TsrnMutexGuard lk(l->lock);
    return l->pending_input && !l->fatal;
}

// A return of 1 means the caller is counted as a waiter and must later leave the blocking section.
// On 0 nothing was counted.
int tsrn_dtls_listener_add_poller(SSL *s)
{
    DTLS_LISTENER *l = tsrn_dtls_listener_of(s);
    if (l == nullptr || (l->flags & DTLS_LISTENER_FLAG_HAVE_NOTIFIER) == 0)
        return 0;
    TsrnMutexGuard lk(l->lock);
    ++l->cur_blocking_waiters;
    return 1;
}

// The last waiter out clears the signal. With two waiters, a signal up and generation 5, the first
// to leave gets 1 and generation 5. The second brings the count to 0, lowers the notifier, moves
// to generation 6, wakes the first and gets 0.
int tsrn_dtls_listener_deregister_blocking_section(SSL *s, uint64_t *generation)
{
    DTLS_LISTENER *l = tsrn_dtls_listener_of(s);
    if (l == nullptr || (l->flags & DTLS_LISTENER_FLAG_HAVE_NOTIFIER) == 0)
        return 0;
    TsrnMutexGuard lk(l->lock);
    if (l->cur_blocking_waiters > 0)
        --l->cur_blocking_waiters;
    if (l->signalled_notifier && l->cur_blocking_waiters > 0) {
        if (generation != nullptr)
            *generation = l->notify_generation;
        return 1;
    }
    if (l->signalled_notifier) {
        tsrn_rio_notifier_unsignal(&l->notifier);
        ++l->notify_generation;
        l->signalled_notifier = 0;
        tsrn_crypto_condvar_broadcast(l->cv);
    }
    return 0;
}

void tsrn_dtls_listener_wait_poll_done(SSL *s, uint64_t generation)
{
    DTLS_LISTENER *l = tsrn_dtls_listener_of(s);
    if (l == nullptr || (l->flags & DTLS_LISTENER_FLAG_HAVE_NOTIFIER) == 0)
        return;
    TsrnMutexGuard lk(l->lock);
    // Until the notifier is lowered, a new poll would return at once, so early leavers wait here.
    // Comparing generations also frees a thread that wakes late: if a new signal is already up,
    // the generation has moved on and it does not wait for that round. The loop covers spurious
    // wake-ups.
    while (l->signalled_notifier && l->notify_generation == generation)
        tsrn_crypto_condvar_wait(l->cv, l->lock);
}

// Call this without holding l->lock, as both steps take it. It may block until the other waiters
// have left.
void tsrn_dtls_listener_leave_blocking_section(SSL *s)
{
    uint64_t gen = 0;
    if (tsrn_dtls_listener_deregister_blocking_section(s, &gen))
        tsrn_dtls_listener_wait_poll_done(s, gen);
}
