// The DTLS connection slots of the method records: setting up, resetting
// and releasing the DTLS state, the DTLS connection controls and the
// retransmission timer with its back-off and limit.
#include <sys/time.h>

#include <cstddef>
#include <cstring>

#include "d1_state.h"
#include "dtls_listener.h"
#include "../handshake/statem.h"
#include "../handshake/statem_local.h"
#include "../ssl_later.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace {

// The largest time value serves as a deadline that is never reached; start_interval saturates to
// it instead of wrapping round.
constexpr TSRN_TIME kTimeInfinite = ~(TSRN_TIME)0;

// Gives null both for a null pointer and for an SSL object of another type, such as a listener, so
// callers test the result before touching connection state.
SSL_CONNECTION *dtls_conn(SSL *s)
{
    return s != nullptr && s->type == SSL_TYPE_SSL_CONNECTION ? reinterpret_cast<SSL_CONNECTION *>(s)
                                                               : nullptr;
}

// A time in nanoseconds as seconds and microseconds, rounded up to the next
// microsecond; the infinite value is taken as it is.
void time_to_timeval(TSRN_TIME t, struct timeval *tv)
{
    // The guard keeps the addition from wrapping. A time of 1,500 ns becomes 2,499 and so 2
    // microseconds; rounding down would let a caller that sleeps for the result wake just before
    // the deadline.
    if (t < kTimeInfinite - 998)
        t += 999;
    tv->tv_sec = (time_t)(t / 1000000000ULL);
    tv->tv_usec = (suseconds_t)((t % 1000000000ULL) / 1000);
}

// Hands the absolute deadline to the read BIO so that a blocking receive can end in time. A
// deadline of 0 is sent as an all-zero timeval, which is how dtls1_disarm_timer withdraws it.
void tell_read_bio(SSL_CONNECTION *s, TSRN_TIME deadline)
{
    struct timeval tv = {};
    if (deadline != 0)
        time_to_timeval(deadline, &tv);
    if (s->rbio != nullptr)
        BIO_ctrl(s->rbio, BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT, 0, &tv);
}

// Next deadline from now with the current interval.
void start_interval(SSL_CONNECTION *s)
{
    DTLS1_STATE *d1 = s->d1;
    const TSRN_TIME now = tsrn_time_now();
    // The interval is widened before it is multiplied: 5,000,000 microseconds are 5,000,000,000
    // ns, more than 32 bits hold.
    const TSRN_TIME add = (TSRN_TIME)d1->timeout_duration_us * 1000;
    d1->next_timeout = now > kTimeInfinite - add ? kTimeInfinite : now + add;
    tell_read_bio(s, d1->next_timeout);
}

}  // namespace

// ---- Timer ----

void dtls1_arm_timer(SSL_CONNECTION *s)
{
    DTLS1_STATE *d1 = s->d1;
    // A next_timeout of 0 means that no timer runs, and only then is a first interval chosen. A
    // running timer keeps its backed-off interval and just gets a new deadline.
    if (d1->next_timeout == 0) {
        d1->timeout_duration_us =
            d1->timer_cb != nullptr ? d1->timer_cb(SSL_CONNECTION_GET_SSL(s), 0) : DTLS1_TIMER_START_US;
    }
    start_interval(s);
}

// Also drops the stored outgoing messages, after which a retransmission has nothing to send. It
// must not be called while the peer may still need the last flight.
void dtls1_disarm_timer(SSL_CONNECTION *s)
{
    DTLS1_STATE *d1 = s->d1;
    d1->timeout_num_alerts = 0;
    d1->next_timeout = 0;
    d1->timeout_duration_us = DTLS1_TIMER_START_US;
    tell_read_bio(s, 0);
    dtls1_clear_sent_buffer(s, 0);
}

// Returns 0 with tv untouched when no timer runs, and 1 otherwise. A timer that has already
// expired gives 1 with a zero time, so callers must not read zero as "no timer".
int dtls1_time_left(SSL_CONNECTION *s, struct timeval *tv)
{
    const DTLS1_STATE *d1 = s->d1;
    if (d1->next_timeout == 0)
        return 0;
    const TSRN_TIME now = tsrn_time_now();
    TSRN_TIME left = d1->next_timeout > now ? d1->next_timeout - now : 0;
    // A remainder within the slack counts as expired. dtls1_timer_is_expired applies the same
    // limit, so a caller told to wait zero time finds the timer expired.
    if (left <= DTLS1_TIMER_SLACK_NS)
        left = 0;
    tv->tv_sec = 0;
    tv->tv_usec = 0;
    if (left != 0)
        time_to_timeval(left, tv);
    return 1;
}

int dtls1_timer_is_expired(SSL_CONNECTION *s)
{
    const DTLS1_STATE *d1 = s->d1;
    if (d1->next_timeout == 0)
        return 0;
    const TSRN_TIME now = tsrn_time_now();
    return d1->next_timeout <= now || d1->next_timeout - now <= DTLS1_TIMER_SLACK_NS;
}

int dtls1_check_timeout_num(SSL_CONNECTION *s)
{
    DTLS1_STATE *d1 = s->d1;
    d1->timeout_num_alerts++;
    // From the third expiry in a row the path may be dropping large datagrams, so the BIO is asked
    // for a smaller MTU. The value can only go down here: an answer of -1 turns into the largest
    // size_t and changes nothing.
    if (d1->timeout_num_alerts > 2 && (s->options & DTLS1_OP_NO_QUERY_MTU) == 0 && s->wbio != nullptr) {
        // The answer is an int, taken sign-extended and compared unsigned.
        const size_t fallback =
            (size_t)(long)(int)BIO_ctrl(s->wbio, BIO_CTRL_DGRAM_GET_FALLBACK_MTU, 0, nullptr);
        if (fallback < d1->mtu)
            d1->mtu = fallback;
    }
    // The count is raised before this test, so exactly DTLS1_TIMER_EXPIRY_LIMIT expiries are
    // tolerated and the next one is fatal.
    if (d1->timeout_num_alerts > DTLS1_TIMER_EXPIRY_LIMIT) {
        tsrn_statem_fatal(s, -1, SSL_R_READ_TIMEOUT_EXPIRED, nullptr);
        return -1;
    }
    return 0;
}

// Handles one expiry: lengthen the interval, count the expiry, set the new deadline and then
// resend the flight. Returns 0 if the timer has not expired and -1 once the limit is passed.
int dtls1_timer_expiry(SSL_CONNECTION *s)
{
    DTLS1_STATE *d1 = s->d1;
    if (!dtls1_timer_is_expired(s))
        return 0;
    if (d1->timer_cb != nullptr) {
        d1->timeout_duration_us = d1->timer_cb(SSL_CONNECTION_GET_SSL(s), d1->timeout_duration_us);
    } else {
        // Doubling in 64 bits keeps a large interval from wrapping to a small one before the cap
        // is applied.
        const uint64_t doubled = (uint64_t)d1->timeout_duration_us * 2;
        d1->timeout_duration_us = doubled > DTLS1_TIMER_MAX_US ? DTLS1_TIMER_MAX_US : (uint32_t)doubled;
    }
    if (dtls1_check_timeout_num(s) < 0) {
        dtls1_disarm_timer(s);
        return -1;
    }
    start_interval(s);
    // While a message is still being written, only the deadline moves on; the flight is not resent
    // into the middle of it.
    if (s->statem.flow == MSG_FLOW_WRITING && s->statem.write_step != WRITE_STATE_TRANSITION)
        return 0;
    return dtls1_retransmit_buffered_messages(s);
}

void DTLS_set_timer_cb(SSL *s, DTLS_timer_cb cb)
{
    SSL_CONNECTION *sc = dtls_conn(s);
    if (sc != nullptr && sc->d1 != nullptr)
        sc->d1->timer_cb = cb;
}

// ---- Connection slots ----

int dtls1_connection_init(SSL *s)
{
    SSL_CONNECTION *sc = dtls_conn(s);
    // A record-layer part that already exists is kept. The general state is set up before d1, so a
    // failed d1 allocation has to release that state again.
    if (sc == nullptr || (sc->rlayer.d == nullptr && !dtls1_rlayer_new(&sc->rlayer))
        || !ssl3_init_state(sc))
        return 0;
    sc->d1 = static_cast<DTLS1_STATE *>(TSRN_zalloc(sizeof(DTLS1_STATE)));
    if (sc->d1 == nullptr) {
        ssl3_free_state(sc);
        return 0;
    }
    // Goes through the method table, so the method's own clear slot sets the version and the
    // starting values.
    return s->method->conn_clear(s);
}

int dtls1_connection_clear(SSL *s)
{
    if (s != nullptr && s->type == SSL_TYPE_DTLS_LISTENER)
        return 1;
    SSL_CONNECTION *sc = dtls_conn(s);
    if (sc == nullptr)
        return 0;
    dtls1_rlayer_clear(&sc->rlayer);
    if (DTLS1_STATE *d1 = sc->d1) {
        // What outlives a reset: the timer callback, the listener's links,
        // and the MTU when the application fixed it.
        const DTLS_timer_cb cb = d1->timer_cb;
        BIO_ADDR *peer = d1->peer_addr;
        SSL *listener = d1->listener;
        const TSRN_TIME created = d1->created;
        const unsigned int blocking = d1->blocking_mode;
        const size_t link_mtu = d1->link_mtu, mtu = d1->mtu;
        // The queues are reached through d1, so they are emptied before the bytes are zeroed;
        // afterwards their entries could no longer be found and freed.
        dtls1_drop_queues(sc);
        // The listener's link (`rx`) is never written here: the listener
        // reads it from other threads while this connection is reset.
        auto *bytes = reinterpret_cast<unsigned char *>(d1);
        const size_t rx_at = offsetof(DTLS1_STATE, rx);
        // Two fills, one up to rx and one from just behind it, leave that member untouched. Saving
        // and restoring it would write it, if only for a moment.
        memset(bytes, 0, rx_at);
        memset(bytes + rx_at + sizeof(d1->rx), 0, sizeof(*d1) - rx_at - sizeof(d1->rx));
        d1->timer_cb = cb;
        d1->peer_addr = peer;
        d1->listener = listener;
        d1->created = created;
        d1->blocking_mode = blocking;
        // Without this option both MTU values stay zero after the reset.
        if ((sc->options & DTLS1_OP_NO_QUERY_MTU) != 0) {
            d1->link_mtu = link_mtu;
            d1->mtu = mtu;
        }
    }
    if (!ssl3_clear_state(sc))
        return 0;
    const int v = s->method->version;
    if (v == DTLS_ANY_VERSION) {
        sc->version = 0xFEFC;
    } else if ((sc->options & DTLS1_OP_PRE_STANDARD) != 0) {
        sc->version = 0x0100;
        sc->client_version = 0x0100;
    } else {
        sc->version = v;
    }
    return 1;
}

void dtls1_connection_deinit(SSL *s)
{
    if (s != nullptr && s->type == SSL_TYPE_DTLS_LISTENER) {
        tsrn_dtls_listener_deinit(s);
        return;
    }
    SSL_CONNECTION *sc = dtls_conn(s);
    if (sc == nullptr)
        return;
    // The order matters: the queues and the listener's links are undone while d1 is whole, the
    // connection's reference to the listener is given up after that, and d1 itself is freed last.
    if (sc->d1 != nullptr) {
        dtls1_drop_queues(sc);
        if (sc->d1->rx != nullptr || sc->d1->listener != nullptr)
            tsrn_dtls_listener_conn_deinit(sc);
        BIO_ADDR_free(sc->d1->peer_addr);
        if (sc->d1->listener != nullptr)
            SSL_free(sc->d1->listener);
    }
    dtls1_rlayer_free(&sc->rlayer);
    ssl3_free_state(sc);
    TSRN_free(sc->d1);
    sc->d1 = nullptr;
}

int dtls1_shutdown(SSL *s) { return ssl3_shutdown(s); }

long dtls1_control(SSL *s, int cmd, long larg, void *parg)
{
    if (s != nullptr && s->type == SSL_TYPE_DTLS_LISTENER)
        return 0;
    // Without DTLS state there is nothing here to act on, so the general handler takes the
    // command.
    SSL_CONNECTION *sc = dtls_conn(s);
    if (sc == nullptr || sc->d1 == nullptr)
        return ssl3_ctrl(s, cmd, larg, parg);
    switch (cmd) {
    // Success returns the accepted MTU itself, whereas DTLS_CTRL_SET_LINK_MTU below returns 1.
    // Both return 0 and change nothing for a value under their minimum.
    case SSL_CTRL_SET_MTU:
        if (larg < DTLS1_MIN_MTU)
            return 0;
        sc->d1->mtu = (size_t)larg;
        return larg;
    case DTLS_CTRL_GET_TIMEOUT:
        return parg != nullptr && dtls1_time_left(sc, static_cast<struct timeval *>(parg));
    case DTLS_CTRL_HANDLE_TIMEOUT:
        return dtls1_timer_expiry(sc);
    case DTLS_CTRL_SET_LINK_MTU:
        if (larg < DTLS1_MIN_LINK_MTU)
            return 0;
        sc->d1->link_mtu = (size_t)larg;
        return 1;
    case DTLS_CTRL_GET_LINK_MIN_MTU:
        return DTLS1_MIN_LINK_MTU;
    default:
        return ssl3_ctrl(s, cmd, larg, parg);
    }
}

void tsrn_dtls_note_downgrade(SSL_CONNECTION *s, int dgrd)
{
    if (s->d1 != nullptr)
        s->d1->hvr_downgrade = dgrd;
}

int tsrn_dtls_hvr_downgrade(const SSL_CONNECTION *s, int *dgrd)
{
    // The noted value counts only when hello_verify_request is set; otherwise 0 is returned and
    // *dgrd is left alone.
    if (s->d1 == nullptr || s->d1->hello_verify_request == 0)
        return 0;
    *dgrd = s->d1->hvr_downgrade;
    return 1;
}
