// The calls an application drives a connection with: the role, the
// handshake, reading, writing and shutting down (optionally inside an
// asynchronous job), why a call did not complete, and the post-handshake
// requests. The calls keep the connection's error kind, which
// SSL_get_error reads before it looks at the BIOs.
#include <sys/time.h>

#include <cstring>

#include "dtls/d1_state.h"
#include "dtls/dtls_listener.h"
#include "handshake/statem.h"
#include "ssl_later.h"
#include "ssl_local.h"
#include "tessarn/async.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace {

// Wraps the method's handshake, read, write and shutdown operations in common checks. On an
// ordinary connection a call passes prologue, then tests of role and state, then the operation
// itself, run directly or as an asynchronous job, and last epilogue. The outcome is left in
// error_kind, rwstate and shutdown, from which SSL_get_error works out its answer, so it must be
// asked before another call on the same connection. Key update, ticket and client certificate
// requests only record the wish and set in_init, for a later call to carry out.
constexpr int kTlsStOk = 1;
constexpr uint64_t kOpNoRenegotiation = 0x40000000ULL;

// The arguments of a job, passed by value.
struct AsyncArgs {
    SSL *s;
    void *buf;
    size_t num;
    int type;  // 0 read, 1 write, 2 other
    union {
        int (*io)(SSL *, void *, size_t, size_t *);
        int (*other)(SSL *);
    } f;
};

bool in_error_state(const SSL_CONNECTION *sc) { return sc->statem.flow == 1; }

// Prologue of the handshake, read, write and shutdown calls: 0 to go on.
int prologue(SSL_CONNECTION *sc)
{
    if (in_error_state(sc)) {
        // A connection in its error state is refused again on each of these calls, and the kind is
        // set so that SSL_get_error reports SSL_ERROR_SSL even if the error queue has been emptied
        // meanwhile.
        sc->error_kind = 1;
        return -1;
    }
    // Clears the verdict of the previous call, so that a call that merely waits for I/O is not
    // reported as the old failure.
    sc->error_kind = 0;
    return 0;
}

// Epilogue: a call that put the state machine in its error state without
// saying why is a library error when the queue holds one, else a system one.
void epilogue(SSL_CONNECTION *sc)
{
    if (!in_error_state(sc) || sc->error_kind != 0)
        return;
    // This peeks at the oldest entry, so the application should start a call with an empty queue.
    // System errors are recognised by their library number or by the top bit and give 2, as does
    // an empty queue.
    const unsigned long e = ERR_peek_error();
    sc->error_kind = (e != 0 && ERR_GET_LIB(e) != ERR_LIB_SYS && (e & 0x80000000UL) == 0) ? 1 : 2;
}

int fail(SSL_CONNECTION *sc, int reason, int ret)
{
    ERR_raise(ERR_LIB_SSL, reason);
    sc->error_kind = 1;
    return ret;
}

int job_body(void *vargs)
{
    auto *args = static_cast<AsyncArgs *>(vargs);
    SSL_CONNECTION *sc = ssl_connection_of(args->s);
    if (sc == nullptr)
        return -1;
    if (args->type == 2)
        return args->f.other(args->s);
    // The count goes into the connection and not to the caller's variable, since a paused job
    // outlives the stack frame that started it. run_io copies it out afterwards.
    return args->f.io(args->s, args->buf, args->num, &sc->asyncrw);
}

int ssl_start_async_job(SSL *s, AsyncArgs *args)
{
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr)
        return 0;
    if (sc->waitctx == nullptr) {
        sc->waitctx = ASYNC_WAIT_CTX_new();
        if (sc->waitctx == nullptr)
            return -1;
    }
    sc->rwstate = SSL_NOTHING;
    int ret = 0;
    // A null sc->job starts a new job. A non-null one is resumed with the arguments it started
    // with, and args is not looked at again. The arguments are copied by size, which is why
    // callers can build them on their stack.
    switch (ASYNC_start_job(&sc->job, sc->waitctx, &ret, job_body, args, sizeof(*args))) {
    case ASYNC_ERR:
        sc->rwstate = SSL_NOTHING;
        return fail(sc, SSL_R_FAILED_TO_INIT_ASYNC, -1);
    case ASYNC_NO_JOBS:
        sc->rwstate = SSL_ASYNC_NO_JOBS;
        return -1;
    // sc->job is left in place here, so repeating the call resumes the paused job.
    case ASYNC_PAUSE:
        sc->rwstate = SSL_ASYNC_PAUSED;
        return -1;
    case ASYNC_FINISH:
        // The finished job goes back to the pool; a stale pointer would make the next call try to
        // resume it.
        sc->job = nullptr;
        return ret;
    default:
        sc->rwstate = SSL_NOTHING;
        return fail(sc, ERR_R_INTERNAL_ERROR, -1);
    }
}

bool run_async(const SSL_CONNECTION *sc)
{
    // Inside a job the operation runs directly, so calls nested in it do not start a second one.
    return (sc->mode & SSL_MODE_ASYNC) != 0 && ASYNC_get_current_job() == nullptr;
}

// Runs one I/O operation of the method, in a job when the mode asks.
int run_io(SSL *s, SSL_CONNECTION *sc, int type, void *buf, size_t num, size_t *done,
           int (*op)(SSL *, void *, size_t, size_t *))
{
    int ret;
    if (run_async(sc)) {
        AsyncArgs args = {};
        args.s = s;
        args.buf = buf;
        args.num = num;
        args.type = type;
        args.f.io = op;
        ret = ssl_start_async_job(s, &args);
        *done = sc->asyncrw;
    } else {
        ret = op(s, buf, num, done);
    }
    return ret;
}

int write_op(SSL *s, void *buf, size_t num, size_t *written)
{
    return s->method->write(s, buf, num, written);
}

int read_internal(SSL *s, void *buf, size_t num, size_t *readbytes, int peek)
{
    if (s == nullptr)
        return -1;
    if (SSL_TYPE_IS_QUIC(s->type))
        return peek ? s->method->peek(s, buf, num, readbytes) : s->method->read(s, buf, num, readbytes);
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr || prologue(sc) != 0)
        return -1;
    if (sc->handshake_func == nullptr)
        return fail(sc, SSL_R_UNINITIALIZED, -1);
    // Here 0 is the end of the stream, not a failure. With rwstate at SSL_NOTHING and error_kind
    // 0, SSL_get_error falls through to its shutdown test and gives SSL_ERROR_ZERO_RETURN if the
    // alert was a close_notify.
    if ((sc->shutdown & SSL_RECEIVED_SHUTDOWN) != 0) {
        sc->rwstate = SSL_NOTHING;
        return 0;
    }
    // 1 and 8 are kConnectRetry and kAcceptRetry of the early-data states: a handshake begun by an
    // early-data call has to be resumed by that call.
    const int eds = sc->rlayer.early_data_state;
    if (eds == 1 || eds == 8)
        return fail(sc, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, 0);
    if (!tsrn_statem_check_finish_init(sc, 0))
        return -1;
    const int ret = run_io(s, sc, 0, buf, num, readbytes, peek ? s->method->peek : s->method->read);
    epilogue(sc);
    return ret;
}

int write_internal(SSL *s, const void *buf, size_t num, uint64_t flags, size_t *written)
{
    if (s == nullptr)
        return 0;
    if (SSL_TYPE_IS_QUIC(s->type))
        return s->method->write(s, buf, num, written);
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr || prologue(sc) != 0)
        return -1;
    if (sc->handshake_func == nullptr)
        return fail(sc, SSL_R_UNINITIALIZED, -1);
    // Only our own close stops writing. Having received the peer's shutdown does not, so a
    // half-closed connection can still send.
    if ((sc->shutdown & SSL_SENT_SHUTDOWN) != 0) {
        sc->rwstate = SSL_NOTHING;
        return fail(sc, SSL_R_PROTOCOL_IS_SHUTDOWN, -1);
    }
    if (flags != 0)
        return fail(sc, SSL_R_UNSUPPORTED_WRITE_FLAG, -1);
    const int eds = sc->rlayer.early_data_state;
    // kReadRetry, 10, is refused here as well: a server between early-data reads has to write with
    // SSL_write_early_data, which changes the state to 6 before it comes through here.
    if (eds == 1 || eds == 8 || eds == 10)
        return fail(sc, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, 0);
    if (!tsrn_statem_check_finish_init(sc, 1))
        return -1;
    const int ret = run_io(s, sc, 1, const_cast<void *>(buf), num, written, write_op);
    epilogue(sc);
    return ret;
}

// The error a want-state gives for a BIO that stopped.
int bio_error(BIO *b, bool listener_owned, int none)
{
    // A connection linked to a DTLS listener may have no read BIO of its own. That is then a plain
    // wait, and the caller's default is returned; elsewhere a missing BIO is a system error.
    if (b == nullptr)
        return listener_owned ? none : SSL_ERROR_SYSCALL;
    // The direction alone is not enough: only with the retry flag set is the stop temporary.
    // Without it the function ends in SSL_ERROR_SYSCALL.
    if (BIO_should_read(b) && BIO_should_retry(b))
        return SSL_ERROR_WANT_READ;
    if (BIO_should_write(b) && BIO_should_retry(b))
        return SSL_ERROR_WANT_WRITE;
    if (BIO_should_io_special(b)) {
        const int reason = BIO_get_retry_reason(b);
        if (reason == BIO_RR_CONNECT)
            return SSL_ERROR_WANT_CONNECT;
        if (reason == 3)  // waiting for an accept
            return SSL_ERROR_WANT_ACCEPT;
    }
    return SSL_ERROR_SYSCALL;
}

// DTLS numbers descend, 0xFEFC being DTLS 1.3, so a test for 0x304 or higher would wrongly take in
// the older DTLS versions.
bool runs_tls13(const SSL_CONNECTION *sc) { return sc->version == 0x304 || sc->version == 0xFEFC; }

bool handshake_finished(const SSL_CONNECTION *sc)
{
    return sc->statem.in_init == 0 && sc->statem.hand_state == kTlsStOk;
}

}  // namespace

// ---- Role and handshake ----

namespace {

void set_role(SSL *s, int server)
{
    if (SSL_TYPE_IS_QUIC(s->type)) {
        (void)tsrn_quic_set_connect_state(s, !server);
        return;
    }
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr)
        return;
    sc->server = server;
    // A close left over from earlier use would make reads return 0 at once and writes fail.
    sc->shutdown = 0;
    tsrn_statem_clear(sc);
    // A non-null handshake_func is the sign that a role has been chosen; reading, writing and
    // shutting down are refused until then.
    sc->handshake_func = server ? s->method->accept : s->method->connect;
    (void)RECORD_LAYER_start_over_if_used(&sc->rlayer);
}

// SSL_connect and SSL_accept: the role unless one is chosen, then the
// handshake.
int role_and_handshake(SSL *s, int server)
{
    if (s == nullptr)
        return 0;
    if (SSL_TYPE_IS_QUIC(s->type))
        return server ? s->method->accept(s) : s->method->connect(s);
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr)
        return 0;
    // A role chosen earlier wins: SSL_connect after SSL_set_accept_state runs the server's
    // handshake.
    if (sc->handshake_func == nullptr)
        set_role(s, server);
    return SSL_do_handshake(s);
}

// A negative int length is "bad length".
bool bad_int_length(SSL *s, int num)
{
    // Checked while the value is still signed: cast to size_t, -1 would become the largest length
    // possible. Zero is let through.
    if (num >= 0)
        return false;
    ERR_raise(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
    if (SSL_CONNECTION *sc = s != nullptr ? ssl_connection_of(s) : nullptr)
        sc->error_kind = 1;
    return true;
}

}  // namespace

void SSL_set_connect_state(SSL *s) { set_role(s, 0); }

void SSL_set_accept_state(SSL *s) { set_role(s, 1); }

int SSL_do_handshake(SSL *s)
{
    if (s == nullptr)
        return -1;
    if (SSL_TYPE_IS_QUIC(s->type))
        return tsrn_quic_do_handshake(s);
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr || prologue(sc) != 0)
        return -1;
    if (sc->handshake_func == nullptr)
        return fail(sc, SSL_R_CONNECTION_TYPE_NOT_SET, -1);
    if (!tsrn_statem_check_finish_init(sc, -1)) {
        epilogue(sc);
        return -1;
    }
    // Comes before in_init is examined, so that a handshake it starts is run by this same call.
    s->method->renegotiate_check(s, 0);
    // With the handshake already complete nothing runs and the call succeeds.
    int ret = 1;
    if (sc->statem.in_init != 0 || SSL_in_before(&sc->ssl)) {
        if (run_async(sc)) {
            AsyncArgs args = {};
            args.s = s;
            args.type = 2;
            args.f.other = sc->handshake_func;
            ret = ssl_start_async_job(s, &args);
        } else {
            ret = sc->handshake_func(s);
        }
    }
    epilogue(sc);
    return ret;
}

int SSL_connect(SSL *s) { return role_and_handshake(s, 0); }

int SSL_accept(SSL *s) { return role_and_handshake(s, 1); }

// ---- Reading, writing, shutting down ----

int SSL_read(SSL *s, void *buf, int num)
{
    if (bad_int_length(s, num))
        return -1;
    size_t n = 0;
    const int ret = read_internal(s, buf, (size_t)num, &n, 0);
    return ret > 0 ? (int)n : ret;
}

int SSL_read_ex(SSL *s, void *buf, size_t num, size_t *readbytes)
{
    // The _ex form has just two results: an end of stream (0) and a failure (-1) both become 0,
    // and SSL_get_error tells them apart.
    return read_internal(s, buf, num, readbytes, 0) > 0;
}

int SSL_peek(SSL *s, void *buf, int num)
{
    if (bad_int_length(s, num))
        return -1;
    size_t n = 0;
    const int ret = read_internal(s, buf, (size_t)num, &n, 1);
    return ret > 0 ? (int)n : ret;
}

int SSL_peek_ex(SSL *s, void *buf, size_t num, size_t *readbytes)
{
    return read_internal(s, buf, num, readbytes, 1) > 0;
}

int SSL_write(SSL *s, const void *buf, int num)
{
    if (bad_int_length(s, num))
        return -1;
    size_t n = 0;
    const int ret = write_internal(s, buf, (size_t)num, 0, &n);
    return ret > 0 ? (int)n : ret;
}

int SSL_write_ex(SSL *s, const void *buf, size_t num, size_t *written)
{
    return write_internal(s, buf, num, 0, written) > 0;
}

namespace {

// DTLS 1.3: a key update that is scheduled but not yet started (the answer
// to the peer's request) is given up when the endpoint shuts down instead.
void drop_scheduled_key_update(SSL_CONNECTION *sc)
{
    if (!dtls1_is_dtls13(sc) || sc->statem.hand_state != TLS_ST_OK
        || sc->key_update == SSL_KEY_UPDATE_NONE || !dtls_key_update_may_start(sc))
        return;
    sc->key_update = SSL_KEY_UPDATE_NONE;
    // Scheduling the update raised in_init. Unless it is lowered again, SSL_shutdown would refuse
    // with SSL_R_SHUTDOWN_WHILE_IN_INIT, which is why this function runs before that test.
    tsrn_statem_set_in_init(sc, 0);
}

}  // namespace

int SSL_shutdown(SSL *s)
{
    if (s == nullptr)
        return -1;
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc != nullptr && prologue(sc) != 0)
        return -1;
    if (SSL_TYPE_IS_QUIC(s->type))
        return s->method->shutdown(s);
    if (sc == nullptr)
        return -1;
    if (sc->handshake_func == nullptr)
        return fail(sc, SSL_R_UNINITIALIZED, -1);
    drop_scheduled_key_update(sc);
    if (sc->statem.in_init != 0)
        return fail(sc, SSL_R_SHUTDOWN_WHILE_IN_INIT, -1);
    int ret;
    if (run_async(sc)) {
        AsyncArgs args = {};
        args.s = s;
        args.type = 2;
        args.f.other = s->method->shutdown;
        ret = ssl_start_async_job(s, &args);
    } else {
        ret = s->method->shutdown(s);
    }
    epilogue(sc);
    return ret;
}

int SSL_get_error(const SSL *cs, int ret)
{
    if (ret > 0)
        return SSL_ERROR_NONE;
    SSL *s = const_cast<SSL *>(cs);
    SSL_CONNECTION *sc = s != nullptr ? ssl_connection_of(s) : nullptr;
    if (sc == nullptr)
        return SSL_ERROR_SSL;
    // error_kind outranks the want states, since rwstate may still hold a value from before the
    // failure.
    if (sc->error_kind == 1)
        return SSL_ERROR_SSL;
    if (sc->error_kind == 2)
        return SSL_ERROR_SYSCALL;
    const bool quic = SSL_TYPE_IS_QUIC(s->type);
    if (!quic && sc->rwstate == SSL_READING)
        return bio_error(SSL_get_rbio(s), tsrn_dtls_conn_link(sc) != nullptr, SSL_ERROR_WANT_READ);
    // Asks sc->wbio directly and not SSL_get_wbio, which would skip the handshake's buffering BIO
    // standing in front of the application's.
    if (!quic && sc->rwstate == SSL_WRITING)
        return bio_error(sc->wbio, false, SSL_ERROR_WANT_WRITE);
    switch (sc->rwstate) {
    case SSL_X509_LOOKUP:
        return SSL_ERROR_WANT_X509_LOOKUP;
    case SSL_RETRY_VERIFY:
        return SSL_ERROR_WANT_RETRY_VERIFY;
    case SSL_ASYNC_PAUSED:
        return SSL_ERROR_WANT_ASYNC;
    case SSL_ASYNC_NO_JOBS:
        return SSL_ERROR_WANT_ASYNC_JOB;
    case SSL_CLIENT_HELLO_CB:
        return SSL_ERROR_WANT_CLIENT_HELLO_CB;
    default:
        break;
    }
    // The shutdown flag alone can also come from SSL_set_shutdown, so a close_notify is required
    // as well before an orderly end is reported.
    if ((sc->shutdown & SSL_RECEIVED_SHUTDOWN) != 0 && sc->rlayer.warn_alert == SSL_AD_CLOSE_NOTIFY)
        return SSL_ERROR_ZERO_RETURN;
    return SSL_ERROR_SYSCALL;
}

int SSL_pending(const SSL *s)
{
    if (s == nullptr || s->method == nullptr)
        return 0;
    const size_t n = s->method->pending(s);
    // Clamped to the largest int: 3,000,000,000 pending bytes are reported as 2,147,483,647, not
    // as a negative number.
    return n > 0x7FFFFFFF ? 0x7FFFFFFF : (int)n;
}

int SSL_has_pending(const SSL *s)
{
    SSL_CONNECTION *sc = s != nullptr ? ssl_connection_of(const_cast<SSL *>(s)) : nullptr;
    if (sc == nullptr)
        return 0;
    // Bytes read but not yet parsed into records count too, so this can be 1 while SSL_pending
    // gives 0, and a read may still yield no application data.
    return RECORD_LAYER_processed_read_pending(&sc->rlayer)
           || RECORD_LAYER_unparsed_pending(&sc->rlayer);
}

int SSL_want(const SSL *s)
{
    SSL_CONNECTION *sc = s != nullptr ? ssl_connection_of(const_cast<SSL *>(s)) : nullptr;
    return sc == nullptr ? SSL_NOTHING : sc->rwstate;
}

int SSL_net_read_desired(SSL *s) { return SSL_want(s) == SSL_READING; }

int SSL_net_write_desired(SSL *s) { return SSL_want(s) == SSL_WRITING; }

int SSL_get_shutdown(const SSL *s)
{
    SSL_CONNECTION *sc = s != nullptr ? ssl_plain_connection(const_cast<SSL *>(s)) : nullptr;
    return sc == nullptr ? 0 : sc->shutdown;
}

void SSL_set_shutdown(SSL *s, int mode)
{
    // Only the flags change and nothing is sent. They act on later calls: SSL_RECEIVED_SHUTDOWN
    // makes reads return 0 and SSL_SENT_SHUTDOWN makes writes fail.
    if (SSL_CONNECTION *sc = s != nullptr ? ssl_plain_connection(s) : nullptr)
        sc->shutdown = mode;
}

int SSL_get_event_timeout(SSL *s, struct timeval *tv, int *is_infinite)
{
    SSL_CONNECTION *sc = s != nullptr ? ssl_connection_of(s) : nullptr;
    if (sc != nullptr && ssl_method_is_dtls(s->method) && s->method->ctrl(s, 73, 0, tv) != 0) {
        *is_infinite = 0;
        return 1;
    }
    // With no timeout to report, tv still gets a finite value of about 11.5 days, so a caller that
    // overlooks is_infinite waits long but on valid data.
    tv->tv_sec = 1000000;
    tv->tv_usec = 0;
    *is_infinite = 1;
    return 1;
}

int SSL_handle_events(SSL *s)
{
    if (s == nullptr)
        return 1;
    SSL_CONNECTION *sc = ssl_connection_of(s);
    // A result of 0 still counts as success; only a negative one is a failure. Objects other than
    // DTLS connections have nothing to do here and succeed.
    if (sc != nullptr && ssl_method_is_dtls(s->method))
        return s->method->ctrl(s, 74, 0, nullptr) >= 0;
    return 1;
}

// ---- Post-handshake requests ----

int SSL_key_update(SSL *s, int updatetype)
{
    SSL_CONNECTION *sc = s != nullptr ? ssl_connection_of(s) : nullptr;
    if (sc == nullptr)
        return 0;
    if (!runs_tls13(sc)) {
        ERR_raise(ERR_LIB_SSL, SSL_R_WRONG_SSL_VERSION);
        return 0;
    }
    if (updatetype != SSL_KEY_UPDATE_NOT_REQUESTED && updatetype != SSL_KEY_UPDATE_REQUESTED) {
        ERR_raise(ERR_LIB_SSL, SSL_R_INVALID_KEY_UPDATE_TYPE);
        return 0;
    }
    if (!handshake_finished(sc)) {
        ERR_raise(ERR_LIB_SSL, SSL_R_STILL_IN_INIT);
        return 0;
    }
    // A partly sent record has to be finished under the keys that sealed it, so a change of keys
    // waits until the pending write has been retried.
    if (RECORD_LAYER_write_pending(&sc->rlayer)) {
        ERR_raise(ERR_LIB_SSL, SSL_R_BAD_WRITE_RETRY);
        return 0;
    }
    if (!dtls_key_update_may_start(sc)) {
        // DTLS 1.3: the previous KeyUpdate's new write keys are not in yet.
        ERR_raise(ERR_LIB_SSL, SSL_R_STILL_IN_INIT);
        return 0;
    }
    // Nothing is sent yet. With in_init set, SSL_do_handshake no longer returns at once but runs
    // handshake_func, and the type waits in key_update.
    tsrn_statem_set_in_init(sc, 1);
    sc->key_update = updatetype;
    return 1;
}

int SSL_get_key_update_type(const SSL *s)
{
    SSL_CONNECTION *sc = s != nullptr ? ssl_connection_of(const_cast<SSL *>(s)) : nullptr;
    return sc == nullptr ? SSL_KEY_UPDATE_NONE : sc->key_update;
}

int SSL_new_session_ticket(SSL *s)
{
    SSL_CONNECTION *sc = s != nullptr ? ssl_connection_of(s) : nullptr;
    if (sc == nullptr)
        return 0;
    if ((sc->statem.in_init != 0 && sc->extra_tickets_expected == 0) || !handshake_finished(sc)
        || !sc->server || !runs_tls13(sc) || !dtls_key_update_may_start(sc))
        return 0;
    // Requests add up in this counter. While a write is pending in_init is left alone, so that the
    // unfinished record can be retried first.
    sc->extra_tickets_expected++;
    if (!RECORD_LAYER_write_pending(&sc->rlayer) && sc->statem.in_init == 0)
        tsrn_statem_set_in_init(sc, 1);
    return 1;
}

int SSL_verify_client_post_handshake(SSL *s)
{
    SSL_CONNECTION *sc = s != nullptr ? ssl_plain_connection(s) : nullptr;
    if (sc == nullptr || !runs_tls13(sc)) {
        ERR_raise(ERR_LIB_SSL, SSL_R_WRONG_SSL_VERSION);
        return 0;
    }
    if (!sc->server) {
        ERR_raise(ERR_LIB_SSL, SSL_R_NOT_SERVER);
        return 0;
    }
    if (!handshake_finished(sc) || !dtls_key_update_may_start(sc)) {
        ERR_raise(ERR_LIB_SSL, SSL_R_STILL_IN_INIT);
        return 0;
    }
    // Only state 2 admits a new request. The errors tell the rest: at 0 the client did not send
    // the extension, at 3 a request is waiting, at 4 it has gone out.
    switch (sc->post_handshake_auth) {
    case 0:
        ERR_raise(ERR_LIB_SSL, SSL_R_EXTENSION_NOT_RECEIVED);
        return 0;
    case 3:
        ERR_raise(ERR_LIB_SSL, SSL_R_REQUEST_PENDING);
        return 0;
    case 4:
        ERR_raise(ERR_LIB_SSL, SSL_R_REQUEST_SENT);
        return 0;
    case 2:
        // Set to 3 before tls_server_should_request_cert is asked, so that the check sees a
        // request in progress. A refusal puts back 2, and the call can be repeated once the
        // configuration is changed.
        sc->post_handshake_auth = 3;
        if (!tls_server_should_request_cert(sc)) {
            sc->post_handshake_auth = 2;
            ERR_raise(ERR_LIB_SSL, SSL_R_INVALID_CONFIG);
            return 0;
        }
        tsrn_statem_set_in_init(sc, 1);
        return 1;
    default:
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
}

namespace {

int can_renegotiate(const SSL_CONNECTION *sc)
{
    // TLS 1.3 has no renegotiation; SSL_key_update and SSL_verify_client_post_handshake cover its
    // uses there.
    if (runs_tls13(sc)) {
        ERR_raise(ERR_LIB_SSL, SSL_R_WRONG_SSL_VERSION);
        return 0;
    }
    if ((sc->options & kOpNoRenegotiation) != 0) {
        ERR_raise(ERR_LIB_SSL, SSL_R_NO_RENEGOTIATION);
        return 0;
    }
    return 1;
}

int renegotiate(SSL *s, int new_session)
{
    SSL_CONNECTION *sc = s != nullptr ? ssl_plain_connection(s) : nullptr;
    if (sc == nullptr || !can_renegotiate(sc))
        return 0;
    // The method's operation records the request when a handshake can run;
    // the renegotiation is marked from now until its handshake ends, so
    // that the ClientHello or HelloRequest it starts with knows it.
    sc->new_session = new_session;
    // Without a role there is no handshake to mark, but the method is still called and gives the
    // result.
    if (sc->handshake_func != nullptr)
        sc->s3.renegotiate = 1;
    return s->method->renegotiate(s);
}

}  // namespace

int ssl_request_full_renegotiation(SSL_CONNECTION *s) { return renegotiate(&s->ssl, 1); }

int ssl_request_abbreviated_renegotiation(SSL_CONNECTION *s) { return renegotiate(&s->ssl, 0); }

int SSL_renegotiate_pending(const SSL *s)
{
    const SSL_CONNECTION *sc = s != nullptr ? ssl_connection_of(const_cast<SSL *>(s)) : nullptr;
    return sc != nullptr && (sc->s3.renegotiate != 0 || sc->s3.renegotiate_requested != 0);
}

int SSL_renegotiate(SSL *s) { return renegotiate(s, 1); }

int SSL_renegotiate_abbreviated(SSL *s) { return renegotiate(s, 0); }
