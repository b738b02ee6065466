// The DTLS listener object: creation, values, routing of datagrams to
// connections, the tick that drives pending handshakes, accepting, BIOs and
// freeing.
//
// Locks: the listener mutex is taken before a datagram queue's mutex or the
// demultiplexer's; it is never held while a handshake runs, while an
// application callback runs, or while the demultiplexer is pumped (the
// demultiplexer calls the router, which takes the listener mutex itself).
// It is a recursive mutex, so a path that reaches the listener again from
// inside a locked section (freeing a connection) cannot deadlock.
#include "dtls_listener.h"

#include <cstring>

#include "../handshake/statem.h"
#include "../record/rec_glue.h"
#include "internal/refcount.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"

namespace {

// Serves many DTLS peers over one socket by giving each peer address its own connection. A tick
// pumps the demultiplexer, whose handler finds or creates the peer's connection and queues the
// datagram on it, and then drives the pending handshakes. A connection with a verified cookie
// moves from the pending table to the established table and the accept queue, from which the
// accept call hands it out; one that fails or times out is freed. The reference made at creation
// follows that path, from pending stage to accept queue to application, since the tables count
// none themselves.
constexpr uint64_t kOpCookieExchange = 0x2000;
constexpr uint64_t kListenerFlagNoValidate = 0x2;
constexpr uint64_t kListenerFlagKeepValidate = 0x4;
constexpr uint64_t kListenerFlagSingleThread = 0x8;
constexpr uint64_t kAcceptNoBlock = 0x1;
// The largest millisecond count that still fits 64 bits as nanoseconds: 18446744073709551615 /
// 1000000, rounded down.
constexpr uint64_t kTimeoutNeverAboveMs = 18446744073709ULL;

// A growable list of connections (used for the accept queue and the
// per-pass work lists).
struct ConnList {
    SSL **v = nullptr;
    size_t n = 0;
    size_t cap = 0;
    // Frees the array alone. References on the listed connections are the business of the code
    // that filled the list.
    ~ConnList() { TSRN_free(v); }
    bool push(SSL *s)
    {
        if (n == cap) {
            // Capacity goes 0, 8, 16, 32. If the reallocation fails, the old array and its
            // contents stay as they were.
            const size_t nc = cap == 0 ? 8 : cap * 2;
            auto *nv = static_cast<SSL **>(TSRN_realloc(v, nc * sizeof(SSL *)));
            if (nv == nullptr)
                return false;
            v = nv;
            cap = nc;
        }
        v[n++] = s;
        return true;
    }
};

// On false the queue is unchanged and the caller still owns the connection's reference.
bool accept_push(DTLS_LISTENER *l, SSL *s)
{
    if (l->accept_len == l->accept_cap) {
        const size_t nc = l->accept_cap == 0 ? 8 : l->accept_cap * 2;
        auto *nv = static_cast<SSL **>(TSRN_realloc(l->accept_queue, nc * sizeof(SSL *)));
        if (nv == nullptr)
            return false;
        l->accept_queue = nv;
        l->accept_cap = nc;
    }
    l->accept_queue[l->accept_len++] = s;
    return true;
}

// Takes the oldest entry, so connections are accepted in the order they were promoted, and passes
// its reference to the caller.
SSL *accept_shift(DTLS_LISTENER *l)
{
    if (l->accept_len == 0)
        return nullptr;
    SSL *s = l->accept_queue[0];
    memmove(l->accept_queue, l->accept_queue + 1, (l->accept_len - 1) * sizeof(SSL *));
    --l->accept_len;
    return s;
}

bool validating(const DTLS_LISTENER *l)
{
    return (l->flags & (DTLS_LISTENER_FLAG_VALIDATE_HVR | DTLS_LISTENER_FLAG_VALIDATE_COOKIE_EXT))
           != 0;
}

// Cuts a connection loose from its listener (no reference is dropped) and
// frees it.
void detach_and_free(SSL *s)
{
    SSL_CONNECTION *sc = ssl_plain_connection(s);
    // With the back pointer cleared, tsrn_dtls_listener_conn_deinit finds no listener and leaves
    // the tables alone. Callers therefore have to take the connection out of the tables
    // themselves.
    if (sc != nullptr && sc->d1 != nullptr)
        sc->d1->listener = nullptr;
    SSL_free(s);
}

// ---- Creating a connection for a new peer ----

SSL *dtls_listener_create_conn_ssl(DTLS_LISTENER *l, const BIO_ADDR *peer)
{
    if (l->wbio == nullptr) {
        ERR_raise(ERR_LIB_SSL, SSL_R_BIO_NOT_SET);
        return nullptr;
    }
    SSL *s = SSL_new(l->ssl.ctx);
    SSL_CONNECTION *sc = ssl_plain_connection(s);
    if (sc == nullptr || sc->d1 == nullptr) {
        SSL_free(s);
        return nullptr;
    }
    SSL_set_accept_state(s);
    auto *link = static_cast<dtls_listener_conn *>(TSRN_zalloc(sizeof(dtls_listener_conn)));
    if (link == nullptr || (link->rx = tsrn_dtls_record_rx_new(l->demux)) == nullptr) {
        TSRN_free(link);
        SSL_free(s);
        return nullptr;
    }
    // From here the link belongs to the connection and goes with it, which is why the later
    // failure paths do not free it separately.
    sc->d1->rx = link;
    // A plain pointer without a reference. The reference that keeps the listener alive is taken
    // when the connection is handed to the application.
    sc->d1->listener = &l->ssl;
    // Read from the listener's clock, because dtls_listener_visit_pending measures the age against
    // that same clock.
    sc->d1->created = tsrn_dtls_listener_now(l);
    if (sc->rlayer.rrl != nullptr && sc->rlayer.rrlmethod->set_use_dgram_callbacks != nullptr)
        sc->rlayer.rrlmethod->set_use_dgram_callbacks(sc->rlayer.rrl, 1);
    // SSL_set0_wbio takes over a reference, so one is added for this connection and the listener
    // keeps its own.
    if (!BIO_up_ref(l->wbio)) {
        detach_and_free(s);
        return nullptr;
    }
    SSL_set0_wbio(s, l->wbio);
    if (!SSL_set1_initial_peer_addr(s, peer)) {
        detach_and_free(s);
        return nullptr;
    }
    if (validating(l))
        SSL_set_options(s, kOpCookieExchange);
    return s;
}

// ---- Routing ----

// The demultiplexer's default handler: finds (or makes) the peer's
// connection and queues the datagram for it.
void dtls_listener_route_new_peer(DGRAM_ELEM *e, void *arg)
{
    auto *l = static_cast<DTLS_LISTENER *>(arg);
    tsrn_crypto_mutex_lock(l->lock);
    bool pending = false;
    // Established connections are searched first. Finding the peer in the pending table instead
    // means that a tick still has to drive its handshake.
    SSL *s = tsrn_dgram_conn_lookup_find(l->established_conns, e);
    if (s == nullptr && (s = tsrn_dgram_conn_lookup_find(l->pending_conns, e)) != nullptr)
        pending = true;
    if (s == nullptr) {
        // Pending and not yet accepted connections share one limit. With a limit of 4, three
        // pending and one queued connection leave no room, and a datagram from a new peer goes
        // straight back to the pool.
        const uint64_t used = l->accept_len + tsrn_dgram_conn_lookup_num_items(l->pending_conns);
        if (used < l->max_pending && (s = dtls_listener_create_conn_ssl(l, &e->peer)) != nullptr) {
            if (!tsrn_dgram_conn_lookup_add(l->pending_conns, e, s)) {
                detach_and_free(s);
                s = nullptr;
            }
        }
        SSL_CTX *ctx = l->ssl.ctx;
        if (s != nullptr && ctx->new_pending_conn_cb != nullptr) {
            dtls_listener_conn *link = tsrn_dtls_conn_link(ssl_plain_connection(s));
            // The callback runs without the lock. This mark makes a concurrent tick pass skip the
            // connection, so it is neither driven nor expired meanwhile.
            link->being_driven = 1;
            tsrn_crypto_mutex_unlock(l->lock);
            const int ok = ctx->new_pending_conn_cb(ctx, s, ctx->new_pending_conn_arg);
            tsrn_crypto_mutex_lock(l->lock);
            link->being_driven = 0;
            if (!ok) {
                // The entry must go before the connection is freed, or the table would keep a
                // pointer to freed memory.
                tsrn_dgram_conn_lookup_remove(l->pending_conns, &e->peer);
                detach_and_free(s);
                s = nullptr;
            }
        }
        if (s == nullptr) {
            // A buffer that is not queued on a connection has to be returned here, since the
            // handler took it over from the demultiplexer.
            tsrn_dgram_demux_release_elem(l->demux, e);
            tsrn_crypto_mutex_unlock(l->lock);
            return;
        }
        pending = true;
    }
    dtls_listener_conn *link = tsrn_dtls_conn_link(ssl_plain_connection(s));
    if (link == nullptr || link->rx == nullptr) {
        tsrn_dgram_demux_release_elem(l->demux, e);
    } else {
        tsrn_dtls_record_rx_enqueue(link->rx, e);
        // Asks for another tick pass. While the connection is being driven this is left out,
        // because the running pass looks at its queue once the drive ends.
        if (pending && !link->being_driven)
            l->pending_input = 1;
        // Established connections are signalled for as well, since their readers may be waiting
        // for a datagram.
        dtls_listener_signal_waiters(l);
    }
    tsrn_crypto_mutex_unlock(l->lock);
}

// ---- The tick ----

struct PassLists {
    DTLS_LISTENER *l;
    // This list holds an extra reference on each entry. The promote and expire lists are bare
    // pointers that rely on the reference made at creation.
    ConnList drive;
    ConnList promote;
    ConnList expire;
    TSRN_TIME now;
    // Set when a list could not grow. The pass still finishes its work and then reports -1.
    bool failed = false;
};

// Runs under the listener lock during the table walk, so it just sorts connections into lists.
// Driving needs the lock released, and removing entries has to wait until the walk is over.
void dtls_listener_visit_pending(SSL *s, const BIO_ADDR *, void *arg)
{
    auto *p = static_cast<PassLists *>(arg);
    SSL_CONNECTION *sc = ssl_plain_connection(s);
    dtls_listener_conn *link = tsrn_dtls_conn_link(sc);
    if (sc == nullptr || sc->d1 == nullptr || link == nullptr || link->rx == nullptr
        || link->being_driven)
        return;
    DTLS_LISTENER *l = p->l;
    // The comparison with the creation time avoids an unsigned wrap if the clock was set back.
    // With a limit of 5 seconds, a connection created at 10 is kept at 15 and expires after that.
    if (l->pending_timeout_ns != DTLS_LISTENER_TIMEOUT_NEVER && p->now >= sc->d1->created
        && p->now - sc->d1->created > l->pending_timeout_ns) {
        // The mark stops another pass from collecting the same connection. It is taken back if the
        // list cannot grow, so a later pass can try again.
        link->being_driven = 1;
        if (!p->expire.push(s)) {
            link->being_driven = 0;
            p->failed = true;
        }
        return;
    }
    // After a drive that ended wanting input, another one is pointless until a datagram is queued
    // or the retransmission timer has run out.
    if (link->wanted_read && !dtls1_timer_is_expired(sc) && tsrn_dtls_record_rx_count(link->rx) == 0)
        return;
    // Keeps the connection alive while the lock is released for the drive; the end of the pass
    // drops this reference.
    if (!SSL_up_ref(s))
        return;
    link->being_driven = 1;
    if (!p->drive.push(s)) {
        link->being_driven = 0;
        SSL_free(s);
        p->failed = true;
    }
}

bool cookie_verified(const DTLS_LISTENER *l, const SSL_CONNECTION *sc)
{
    // A listener that does not validate counts every connection as verified, so drive_one promotes
    // it after its first drive, whatever SSL_accept returned.
    if (!validating(l))
        return true;
    return sc->d1->cookie_verified != 0 || sc->d1->cookie_ext_verified != 0;
}

// Drives one connection's handshake without the listener lock; decides
// whether it is promoted, stays pending or expires.
void drive_one(PassLists *p, SSL *s)
{
    DTLS_LISTENER *l = p->l;
    SSL_CONNECTION *sc = ssl_plain_connection(s);
    dtls_listener_conn *link = tsrn_dtls_conn_link(sc);
    const bool validate = validating(l);
    // The flag is set just for this call and cleared afterwards, so it is not left on a connection
    // that gets promoted.
    if (validate)
        sc->s3.flags |= TLS1_FLAGS_STATELESS;
    // While this is set, tsrn_dtls_listener_get_datagram serves queued datagrams alone and neither
    // pumps nor waits.
    link->in_drive = 1;
    // Errors of one peer's handshake must not reach the caller of the tick. SSL_get_error runs
    // before they are dropped because it consults the error queue.
    ERR_set_mark();
    const int r = SSL_accept(s);
    const int err = r > 0 ? SSL_ERROR_NONE : SSL_get_error(s, r);
    ERR_pop_to_mark();
    link->in_drive = 0;
    if (validate)
        sc->s3.flags &= ~TLS1_FLAGS_STATELESS;
    link->wanted_read = err == SSL_ERROR_WANT_READ;
    // Tested ahead of the error result, so a verified connection is promoted even if its handshake
    // has failed, and the application gets to see the failure.
    if (cookie_verified(l, sc)) {
        if (!p->promote.push(s))
            p->failed = true;
        return;
    }
    const bool in_error = sc->statem.flow == MSG_FLOW_ERROR;
    // Unless the state machine is in error, these conditions keep the connection pending even when
    // SSL_accept reported an error.
    if (!in_error && (sc->hello_retry_request != 0 || SSL_get_state(s) == 23))
        return;
    // Other results, such as wanting more input, put the connection in no list, so it simply stays
    // pending.
    if (err == SSL_ERROR_SSL || err == SSL_ERROR_SYSCALL) {
        if (!p->expire.push(s))
            p->failed = true;
    }
}

bool in_list(const ConnList &c, SSL *s)
{
    for (size_t i = 0; i < c.n; ++i)
        if (c.v[i] == s)
            return true;
    return false;
}

// Works in three steps: collect under the lock, drive without it, then settle the results under it
// again. Returns 1 if a connection was promoted, 0 if none was and -1 if a list could not grow.
int dtls_listener_tick_pass(DTLS_LISTENER *l, bool last, bool *pending_input_out)
{
    PassLists p;
    p.l = l;
    {
        TsrnMutexGuard lk(l->lock);
        // Cleared before the walk, so that input arriving during the drives sets it again.
        l->pending_input = 0;
        p.now = tsrn_dtls_listener_now(l);
        tsrn_dgram_conn_lookup_do_all(l->pending_conns, dtls_listener_visit_pending, &p);
    }
    for (size_t i = 0; i < p.drive.n; ++i)
        drive_one(&p, p.drive.v[i]);

    int promoted = 0;
    TsrnMutexGuard lk(l->lock);
    for (size_t i = 0; i < p.drive.n; ++i) {
        SSL *s = p.drive.v[i];
        SSL_CONNECTION *sc = ssl_plain_connection(s);
        dtls_listener_conn *link = tsrn_dtls_conn_link(sc);
        // A connection about to expire keeps its mark, as it leaves the pending table further down
        // in the same locked section.
        if (!in_list(p.expire, s))
            link->being_driven = 0;
        // Catches datagrams that were queued during the drive, for which the router did not ask
        // for another pass.
        if (link->wanted_read && tsrn_dtls_record_rx_count(link->rx) != 0)
            l->pending_input = 1;
    }
    for (size_t i = 0; i < p.promote.n; ++i) {
        SSL *s = p.promote.v[i];
        SSL_CONNECTION *sc = ssl_plain_connection(s);
        const BIO_ADDR *peer = sc->d1 != nullptr ? sc->d1->peer_addr : nullptr;
        if (peer == nullptr)
            continue;
        // The pending table's reference moves to the accept queue.
        tsrn_dgram_conn_lookup_remove(l->pending_conns, peer);
        // If the insert works but the queue cannot grow, the new entry is taken out again. If the
        // insert itself fails, that removal finds nothing to do for this connection.
        if (!tsrn_dgram_conn_lookup_add_addr(l->established_conns, peer, s)
            || !accept_push(l, s)) {
            tsrn_dgram_conn_lookup_remove(l->established_conns, peer);
            detach_and_free(s);
        } else {
            promoted = 1;
        }
    }
    if (promoted)
        dtls_listener_signal_waiters(l);
    // Holds timed-out connections, which were not driven, as well as those whose drive failed.
    for (size_t i = 0; i < p.expire.n; ++i) {
        SSL *s = p.expire.v[i];
        SSL_CONNECTION *sc = ssl_plain_connection(s);
        if (sc->d1 != nullptr && sc->d1->peer_addr != nullptr)
            tsrn_dgram_conn_lookup_remove(l->pending_conns, sc->d1->peer_addr);
        detach_and_free(s);  // the pending table's reference
    }
    // Comes last because the loops above still use these pointers. For an expired connection this
    // may be the final reference.
    for (size_t i = 0; i < p.drive.n; ++i)
        SSL_free(p.drive.v[i]);  // the drive reference
    *pending_input_out = l->pending_input != 0;
    // No further pass follows the last one, so input still waiting is announced to the waiters
    // instead.
    if (last && l->pending_input)
        dtls_listener_signal_waiters(l);
    return p.failed ? -1 : promoted;
}

}  // namespace

// ---- Accessors ----

DTLS_LISTENER *tsrn_dtls_listener_of(SSL *s)
{
    // The type tag is checked before the cast, which also requires the SSL object to sit at the
    // very start of DTLS_LISTENER.
    return s != nullptr && s->type == SSL_TYPE_DTLS_LISTENER ? reinterpret_cast<DTLS_LISTENER *>(s)
                                                             : nullptr;
}

DTLS_LISTENER *tsrn_dtls_conn_listener(const SSL_CONNECTION *s)
{
    if (s == nullptr || s->d1 == nullptr)
        return nullptr;
    return tsrn_dtls_listener_of(s->d1->listener);
}

dtls_listener_conn *tsrn_dtls_conn_link(const SSL_CONNECTION *s)
{
    return s != nullptr && s->d1 != nullptr ? static_cast<dtls_listener_conn *>(s->d1->rx) : nullptr;
}

TSRN_TIME tsrn_dtls_listener_now(DTLS_LISTENER *l)
{
    return l->now_cb != nullptr ? l->now_cb(l->now_arg) : tsrn_time_now();
}

SSL *tsrn_dtls_get0_listener(SSL *s) { return tsrn_dtls_listener_of(s) != nullptr ? s : nullptr; }

// ---- Creation and freeing ----

SSL *tsrn_dtls_new_listener(SSL_CTX *ctx, uint64_t flags)
{
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    auto *l = static_cast<DTLS_LISTENER *>(TSRN_zalloc(sizeof(DTLS_LISTENER)));
    if (l == nullptr)
        return nullptr;
    // Zero is a valid descriptor, so the cleared memory would not read as unopened. Set before any
    // failure path can reach the notifier.
    l->notifier.rfd = l->notifier.wfd = -1;
    if (!tsrn_ssl_object_init(&l->ssl, ctx, ctx->method, SSL_TYPE_DTLS_LISTENER)) {
        TSRN_free(l);
        ERR_raise(ERR_LIB_SSL, ERR_R_CRYPTO_LIB);
        return nullptr;
    }
    SSL *ssl = &l->ssl;
    l->pending_timeout_ns = DTLS_LISTENER_DEFAULT_PENDING_TIMEOUT_NS;
    l->max_pending = DTLS_LISTENER_DEFAULT_MAX_PENDING;
    l->max_dgram_size = DTLS_LISTENER_DEFAULT_MAX_DGRAM;
    // Once the base object is initialised, failures go through SSL_free, and the members not yet
    // made are still null for the teardown.
    if ((l->lock = tsrn_crypto_mutex_new_recursive()) == nullptr
        || (l->demux = tsrn_dgram_demux_new(nullptr, 1, nullptr, nullptr)) == nullptr
        || (l->pending_conns = tsrn_dgram_conn_lookup_new()) == nullptr
        || (l->established_conns = tsrn_dgram_conn_lookup_new()) == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_CRYPTO_LIB);
        SSL_free(ssl);
        return nullptr;
    }
    tsrn_dgram_demux_set_max_free(l->demux, DTLS_LISTENER_MAX_FREE);
    tsrn_dgram_demux_set_default_handler(l->demux, dtls_listener_route_new_peer, l);
    tsrn_dgram_demux_set_mdpl(l->demux, (size_t)l->max_dgram_size);
    // Validation is on unless it is switched off, and the keep flag overrules the switch: flags 0
    // validate, 0x2 does not, 0x6 does.
    if ((flags & kListenerFlagNoValidate) == 0 || (flags & kListenerFlagKeepValidate) != 0)
        l->flags |= DTLS_LISTENER_FLAG_VALIDATE_HVR | DTLS_LISTENER_FLAG_VALIDATE_COOKIE_EXT;
    // A single-threaded listener gets neither condition variable nor notifier.
    if ((flags & kListenerFlagSingleThread) == 0) {
        if ((l->cv = tsrn_crypto_condvar_new()) == nullptr
            || !tsrn_rio_notifier_init(&l->notifier)) {
            SSL_free(ssl);
            return nullptr;
        }
        l->flags |= DTLS_LISTENER_FLAG_HAVE_NOTIFIER;
    }
    return ssl;
}

namespace {

// A detached connection never reaches back into the table, so it can be
// freed while the table is walked (no list to allocate on the way out).
void free_pending_one(SSL *s, const BIO_ADDR *, void *) { detach_and_free(s); }

}  // namespace

// Also runs on a half-built listener, so members may be null. Connections are freed first because
// their receive queues were created on the demultiplexer, which is released further down.
void tsrn_dtls_listener_deinit(SSL *ssl)
{
    DTLS_LISTENER *l = tsrn_dtls_listener_of(ssl);
    if (l == nullptr)
        return;
    // These connections are still named in the established table, but that table is later freed
    // without following its pointers.
    while (SSL *s = accept_shift(l))
        detach_and_free(s);
    if (l->pending_conns != nullptr) {
        tsrn_dgram_conn_lookup_do_all(l->pending_conns, free_pending_one, nullptr);
        tsrn_dgram_conn_lookup_free(l->pending_conns);
        l->pending_conns = nullptr;
    }
    tsrn_dgram_conn_lookup_free(l->established_conns);
    l->established_conns = nullptr;
    TSRN_free(l->accept_queue);
    l->accept_queue = nullptr;
    tsrn_crypto_mutex_free(&l->lock);
    tsrn_dgram_demux_free(l->demux);
    l->demux = nullptr;
    BIO_free_all(l->rbio);
    BIO_free_all(l->wbio);
    l->rbio = l->wbio = nullptr;
    // Either condition is enough, since the condition variable may exist although the notifier
    // failed to start and the flag was not set.
    if ((l->flags & DTLS_LISTENER_FLAG_HAVE_NOTIFIER) != 0 || l->cv != nullptr) {
        tsrn_crypto_condvar_free(&l->cv);
        tsrn_rio_notifier_cleanup(&l->notifier);
    }
}

void tsrn_dtls_listener_conn_deinit(SSL_CONNECTION *sc)
{
    dtls_listener_conn *link = tsrn_dtls_conn_link(sc);
    SSL *ls = sc->d1->listener;
    DTLS_LISTENER *l = tsrn_dtls_listener_of(ls);
    if (l != nullptr && sc->d1->peer_addr != nullptr) {
        // Only the entry that names this connection goes.
        TsrnMutexGuard lk(l->lock);
        // The search takes a datagram but reads just its peer address, so nothing else is filled
        // in.
        DGRAM_ELEM probe{};
        BIO_ADDR_copy(&probe.peer, sc->d1->peer_addr);
        if (tsrn_dgram_conn_lookup_find(l->established_conns, &probe) == &sc->ssl)
            tsrn_dgram_conn_lookup_remove(l->established_conns, sc->d1->peer_addr);
    }
    if (link != nullptr) {
        tsrn_dtls_record_rx_free(link->rx);
        TSRN_free(link);
        sc->d1->rx = nullptr;
    }
}

// ---- Listening and accepting ----

int tsrn_dtls_listen(SSL *ssl)
{
    DTLS_LISTENER *l = tsrn_dtls_listener_of(ssl);
    if (l == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    TsrnMutexGuard lk(l->lock);
    l->listening = 1;
    return 1;
}

// Returns 1 if a connection became ready to accept, 0 if none did or no read BIO is set, and -1
// after a fatal read or a failed allocation.
int tsrn_dtls_tick(SSL *ssl)
{
    DTLS_LISTENER *l = tsrn_dtls_listener_of(ssl);
    if (l == nullptr)
        return -1;
    if (l->rbio == nullptr)
        return 0;
    // Having nothing to read is no reason to stop, because timers and expiry still need the passes
    // below. A fatal result is recorded for later accept calls.
    if (tsrn_dgram_demux_pump(l->demux) == -2) {
        TsrnMutexGuard lk(l->lock);
        l->fatal = 1;
        return -1;
    }
    int result = 0;
    // At most four passes, so a steady flow of input cannot hold the caller here. The last pass
    // signals waiters about what is left.
    for (int pass = 0; pass < 4; ++pass) {
        bool more = false;
        const int r = dtls_listener_tick_pass(l, pass == 3, &more);
        if (r < 0)
            return -1;
        if (r > 0)
            result = 1;
        if (!more)
            break;
    }
    return result;
}

namespace {

// A fatal error outranks the queue: connections still waiting there are not handed out.
SSL *take_accepted(DTLS_LISTENER *l, bool *fatal)
{
    TsrnMutexGuard lk(l->lock);
    *fatal = l->fatal != 0;
    return *fatal ? nullptr : accept_shift(l);
}

}  // namespace

// Tries the queue first and ticks if it is empty, once or, in blocking mode, until something
// arrives. The caller receives the connection's creation reference.
SSL *tsrn_dtls_accept_connection(SSL *ssl, uint64_t flags)
{
    DTLS_LISTENER *l = tsrn_dtls_listener_of(ssl);
    if (l == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    {
        TsrnMutexGuard lk(l->lock);
        l->listening = 1;
    }
    bool fatal = false;
    SSL *s = take_accepted(l, &fatal);
    if (fatal)
        return nullptr;
    if (s == nullptr) {
        if ((flags & kAcceptNoBlock) != 0) {
            // Without a read BIO this mode skips the tick and returns null without raising an
            // error.
            if (l->rbio != nullptr && tsrn_dtls_tick(ssl) < 0) {
                ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
                return nullptr;
            }
            s = take_accepted(l, &fatal);
        } else if (dtls_listener_should_block(ssl) || l->rbio == nullptr) {
            if (l->rbio == nullptr) {
                ERR_raise(ERR_LIB_SSL, SSL_R_BIO_NOT_SET);
                return nullptr;
            }
            // Each round ticks and looks at the queue before it waits, so a connection that is
            // already ready is returned without waiting.
            for (;;) {
                if (tsrn_dtls_tick(ssl) < 0) {
                    ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
                    return nullptr;
                }
                if ((s = take_accepted(l, &fatal)) != nullptr || fatal)
                    break;
                if (!dtls_listener_wait_readable(l))
                    return nullptr;
            }
        } else {
            if (tsrn_dtls_tick(ssl) < 0) {
                ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
                return nullptr;
            }
            s = take_accepted(l, &fatal);
        }
    }
    if (s == nullptr)
        return nullptr;
    // The accepted connection points back at the listener, so it needs this reference. If that
    // fails, the peer's entry is removed and the connection freed.
    if (!SSL_up_ref(ssl)) {
        SSL_CONNECTION *sc = ssl_plain_connection(s);
        TsrnMutexGuard lk(l->lock);
        if (sc->d1->peer_addr != nullptr)
            tsrn_dgram_conn_lookup_remove(l->established_conns, sc->d1->peer_addr);
        detach_and_free(s);
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    return s;
}

size_t tsrn_dtls_get_accept_queue_len(SSL *ssl)
{
    DTLS_LISTENER *l = tsrn_dtls_listener_of(ssl);
    if (l == nullptr)
        return 0;
    TsrnMutexGuard lk(l->lock);
    return l->accept_len;
}

// The result carries no added reference, and the lock is released on return.
SSL *tsrn_dtls_listener_find_established_conn(SSL *ssl, const DGRAM_ELEM *dgram)
{
    DTLS_LISTENER *l = tsrn_dtls_listener_of(ssl);
    if (l == nullptr)
        return nullptr;
    TsrnMutexGuard lk(l->lock);
    return tsrn_dgram_conn_lookup_find(l->established_conns, dgram);
}

// Drops the table entry and leaves the connection itself alone. The next datagram from that
// address is then routed as one from a new peer.
int tsrn_dtls_listener_forget_peer(SSL *ssl, const BIO_ADDR *addr)
{
    DTLS_LISTENER *l = tsrn_dtls_listener_of(ssl);
    if (l == nullptr)
        return 0;
    TsrnMutexGuard lk(l->lock);
    return tsrn_dgram_conn_lookup_remove(l->established_conns, addr);
}

int tsrn_dtls_listener_set_override_now_cb(SSL *ssl, dtls_listener_now_cb cb, void *arg)
{
    DTLS_LISTENER *l = tsrn_dtls_listener_of(ssl);
    if (l == nullptr)
        return 0;
    TsrnMutexGuard lk(l->lock);
    // Null restores the system clock. The setting affects pending ages and cookie stamps; the
    // demultiplexer was created without a clock callback and is not changed here.
    l->now_cb = cb;
    l->now_arg = arg;
    return 1;
}

// ---- Values ----

int tsrn_dtls_get_value_uint(SSL *ssl, uint32_t cls, uint32_t id, uint64_t *out)
{
    DTLS_LISTENER *l = tsrn_dtls_listener_of(ssl);
    if (l == nullptr) {
        ERR_raise(ERR_LIB_SSL, SSL_R_LISTENER_USE_ONLY);
        return 0;
    }
    if (cls != SSL_VALUE_CLASS_GENERIC) {
        ERR_raise(ERR_LIB_SSL, SSL_R_UNSUPPORTED_CONFIG_VALUE_CLASS);
        return 0;
    }
    if (out == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    TsrnMutexGuard lk(l->lock);
    switch (id) {
    case SSL_VALUE_DTLS_LISTENER_MAX_PENDING_CONNS:
        *out = l->max_pending;
        return 1;
    case SSL_VALUE_DTLS_LISTENER_PENDING_TIMEOUT:
        *out = l->pending_timeout_ns == DTLS_LISTENER_TIMEOUT_NEVER ? UINT64_MAX
                                                                    : l->pending_timeout_ns / 1000000;
        return 1;
    case SSL_VALUE_DTLS_LISTENER_MAX_DGRAM_SIZE:
        *out = l->max_dgram_size;
        return 1;
    default:
        ERR_raise(ERR_LIB_SSL, SSL_R_UNSUPPORTED_CONFIG_VALUE);
        return 0;
    }
}

int tsrn_dtls_set_value_uint(SSL *ssl, uint32_t cls, uint32_t id, uint64_t value)
{
    DTLS_LISTENER *l = tsrn_dtls_listener_of(ssl);
    if (l == nullptr) {
        ERR_raise(ERR_LIB_SSL, SSL_R_LISTENER_USE_ONLY);
        return 0;
    }
    if (cls != SSL_VALUE_CLASS_GENERIC) {
        ERR_raise(ERR_LIB_SSL, SSL_R_UNSUPPORTED_CONFIG_VALUE_CLASS);
        return 0;
    }
    TsrnMutexGuard lk(l->lock);
    switch (id) {
    case SSL_VALUE_DTLS_LISTENER_MAX_PENDING_CONNS:
        // Leaving the switch by break leads to the invalid argument error below it; zero is
        // refused here and for the timeout.
        if (value == 0)
            break;
        l->max_pending = value;
        return 1;
    case SSL_VALUE_DTLS_LISTENER_PENDING_TIMEOUT:
        if (value == 0)
            break;
        // Milliseconds are stored as nanoseconds, so 3000 becomes 3000000000. Values whose product
        // would overflow mean no timeout.
        l->pending_timeout_ns =
            value > kTimeoutNeverAboveMs ? DTLS_LISTENER_TIMEOUT_NEVER : value * 1000000ULL;
        return 1;
    case SSL_VALUE_DTLS_LISTENER_MAX_DGRAM_SIZE: {
        // Larger values are cut to 65535, so 70000 is stored as 65535. The demultiplexer has to
        // accept the size first, otherwise the old one stays.
        const uint64_t v = value > 65535 ? 65535 : value;
        if (!tsrn_dgram_demux_set_mdpl(l->demux, (size_t)v))
            break;
        l->max_dgram_size = v;
        return 1;
    }
    default:
        ERR_raise(ERR_LIB_SSL, SSL_R_UNSUPPORTED_CONFIG_VALUE);
        return 0;
    }
    ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
    return 0;
}

// ---- BIOs ----

namespace {

struct WbioArg {
    BIO *bio;
};

// Gives each connection its own reference, as SSL_set0_wbio consumes one. If none can be taken,
// the connection keeps its current BIO.
void give_wbio(SSL *s, const BIO_ADDR *, void *arg)
{
    BIO *b = static_cast<WbioArg *>(arg)->bio;
    if (SSL_get_wbio(s) == b)
        return;
    if (b == nullptr) {
        SSL_set0_wbio(s, nullptr);
        return;
    }
    if (BIO_up_ref(b))
        SSL_set0_wbio(s, b);
}

}  // namespace

// Takes over the caller's reference in all cases, even for an object that is not a listener, where
// the BIO is freed at once.
void tsrn_dtls_listener_set0_rbio(SSL *ssl, BIO *bio)
{
    DTLS_LISTENER *l = tsrn_dtls_listener_of(ssl);
    if (l == nullptr) {
        BIO_free_all(bio);
        return;
    }
    if (bio != nullptr)
        BIO_set_nbio(bio, 1);
    BIO *old = nullptr;
    {
        TsrnMutexGuard lk(l->lock);
        // Setting the same BIO again changes nothing and frees nothing.
        if (bio == l->rbio)
            return;
        old = l->rbio;
        l->rbio = bio;
        tsrn_dgram_demux_set_bio(l->demux, bio);
        tsrn_dgram_demux_set_mdpl(l->demux, (size_t)l->max_dgram_size);
    }
    // Freed after the demultiplexer has been switched to the new BIO, and outside the lock.
    BIO_free_all(old);
}

void tsrn_dtls_listener_set0_wbio(SSL *ssl, BIO *bio)
{
    DTLS_LISTENER *l = tsrn_dtls_listener_of(ssl);
    if (l == nullptr) {
        BIO_free_all(bio);
        return;
    }
    if (bio != nullptr)
        BIO_set_nbio(bio, 1);
    BIO *old = nullptr;
    {
        TsrnMutexGuard lk(l->lock);
        if (bio == l->wbio)
            return;
        old = l->wbio;
        l->wbio = bio;
        WbioArg a{bio};
        // Pending and established connections both follow the change; those in the accept queue
        // are covered by the established table. New connections take the listener's current BIO.
        tsrn_dgram_conn_lookup_do_all(l->pending_conns, give_wbio, &a);
        tsrn_dgram_conn_lookup_do_all(l->established_conns, give_wbio, &a);
    }
    BIO_free_all(old);
}

// ---- Record-layer callbacks ----

int tsrn_dtls_listener_get_datagram(SSL_CONNECTION *s, unsigned char **data, size_t *len,
                                    void **handle)
{
    dtls_listener_conn *link = tsrn_dtls_conn_link(s);
    if (link == nullptr || link->rx == nullptr)
        return 0;
    DGRAM_ELEM *e = tsrn_dtls_record_rx_dequeue(link->rx);
    DTLS_LISTENER *l = tsrn_dtls_conn_listener(s);
    // Pumps just when the connection's own queue is empty and no tick is driving it. The pump may
    // route datagrams to other connections too, so the queue is tried again afterwards.
    if (e == nullptr && l != nullptr && l->rbio != nullptr && !link->in_drive) {
        tsrn_dgram_demux_pump(l->demux);
        e = tsrn_dtls_record_rx_dequeue(link->rx);
        if (e == nullptr && dtls_listener_should_block(&s->ssl)
            && dtls_listener_wait_for_datagram(&s->ssl))
            e = tsrn_dtls_record_rx_dequeue(link->rx);
    }
    if (e == nullptr)
        return 0;
    *data = e->data();
    *len = e->data_len;
    *handle = e;
    // The data stays in the buffer named by the handle, which must come back through
    // tsrn_dtls_listener_release_datagram.
    return 1;
}

void tsrn_dtls_listener_release_datagram(SSL_CONNECTION *s, void *handle)
{
    dtls_listener_conn *link = tsrn_dtls_conn_link(s);
    if (link != nullptr && link->rx != nullptr && handle != nullptr)
        tsrn_dtls_record_rx_release(link->rx, static_cast<DGRAM_ELEM *>(handle));
}

// Reads nothing: a blocking connection waits until the socket is writable, and any other gets 0.
int tsrn_dtls_listener_pump(SSL_CONNECTION *s)
{
    if (tsrn_dtls_conn_listener(s) == nullptr)
        return 0;
    if (dtls_listener_should_block(&s->ssl))
        return dtls_listener_wait_writable(&s->ssl);
    return 0;
}
