// Early data: the limits a context and a connection announce and accept,
// the client's writes before its handshake completes and the server's reads
// of them, and the outcome either side sees.
#include "handshake/statem_local.h"
#include "record/rec_glue.h"
#include "session/ssl_sess_local.h"
#include "ssl_local.h"
#include "tessarn/err.h"

namespace {

// The connection's early-data states (the record layer's copy of them).
enum : int {
    // The retry states are where a later call resumes; the others mark an operation under way or
    // ended. A client passes through 2, 4 and 5 and rests at 3 until its next write; a server
    // passes through 9, then alternates between 11 and 10 until it reaches 12. SSL_read_ex and
    // SSL_write_ex compare the raw numbers, so renumbering here would break them.
    kNone = 0,
    kConnectRetry = 1,
    kConnecting = 2,
    kWriteRetry = 3,
    kWriting = 4,
    kWriteFlush = 5,
    kUnauthWriting = 6,
    kFinishedWriting = 7,
    kAcceptRetry = 8,
    kAccepting = 9,
    kReadRetry = 10,
    kReading = 11,
    kFinishedReading = 12,
};

// Returns a reference, not a copy: the early-data calls change the live state through it and see
// the changes that nested calls make.
int &state_of(SSL_CONNECTION *sc)
{
    return sc->rlayer.early_data_state;
}

int not_now(void)
{
    ERR_raise(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
    return 0;
}

}  // namespace

int SSL_CTX_set_max_early_data(SSL_CTX *ctx, uint32_t max_early_data)
{
    ctx->max_early_data = max_early_data;
    return 1;
}
uint32_t SSL_CTX_get_max_early_data(const SSL_CTX *ctx)
{
    return ctx->max_early_data;
}

int SSL_CTX_set_recv_max_early_data(SSL_CTX *ctx, uint32_t recv_max_early_data)
{
    ctx->recv_max_early_data = recv_max_early_data;
    return 1;
}
uint32_t SSL_CTX_get_recv_max_early_data(const SSL_CTX *ctx)
{
    return ctx->recv_max_early_data;
}

int SSL_set_max_early_data(SSL *s, uint32_t max_early_data)
{
    SSL_CONNECTION *sc = ssl_plain_connection(s);
    if (sc == nullptr)
        return 0;
    sc->max_early_data = max_early_data;
    return 1;
}

uint32_t SSL_get_max_early_data(const SSL *s)
{
    SSL_CONNECTION *sc = ssl_plain_connection(const_cast<SSL *>(s));
    return sc != nullptr ? sc->max_early_data : 0;
}

int SSL_set_recv_max_early_data(SSL *s, uint32_t recv_max_early_data)
{
    SSL_CONNECTION *sc = ssl_plain_connection(s);
    if (sc == nullptr)
        return 0;
    sc->recv_max_early_data = recv_max_early_data;
    return 1;
}

uint32_t SSL_get_recv_max_early_data(const SSL *s)
{
    SSL_CONNECTION *sc = ssl_plain_connection(const_cast<SSL *>(s));
    return sc != nullptr ? sc->recv_max_early_data : 0;
}

uint32_t SSL_SESSION_get_max_early_data(const SSL_SESSION *sess)
{
    return sess != nullptr ? sess->max_early_data : 0;
}

int SSL_get_early_data_status(const SSL *s)
{
    SSL_CONNECTION *sc = ssl_connection_of(const_cast<SSL *>(s));
    return sc != nullptr ? sc->early_data_status : SSL_EARLY_DATA_NOT_SENT;
}

int SSL_write_early_data(SSL *s, const void *buf, size_t num, size_t *written)
{
    SSL_CONNECTION *sc = ssl_plain_connection(s);
    if (sc == nullptr || written == nullptr)
        return not_now();
    int &st = state_of(sc);
    switch (st) {
    case kNone:
        // Only a client before its handshake, with a session that allows it.
        if (sc->server || !SSL_in_before(s) || sc->session == nullptr ||
            sc->session->max_early_data == 0)
            return not_now();
        [[fallthrough]];
    case kConnectRetry:
        // The state leaves kConnectRetry before the handshake runs and goes back to it if
        // SSL_connect does not finish, so the next call resumes here without the checks made for a
        // first call.
        st = kConnecting;
        if (SSL_connect(s) <= 0) {
            st = kConnectRetry;
            return 0;
        }
        [[fallthrough]];
    case kWriteRetry: {
        st = kWriting;
        // Partial writes for the moment: every byte written counts against
        // the limit, and a retry starts where the last call stopped.
        const uint32_t mode = sc->mode;
        sc->mode |= SSL_MODE_ENABLE_PARTIAL_WRITE;
        size_t done = 0;
        const int ret = SSL_write_ex(s, buf, num, &done);
        sc->mode = mode;
        if (ret <= 0) {
            st = kWriteRetry;
            return 0;
        }
        st = kWriteFlush;
        *written = done;
    }
        [[fallthrough]];
    case kWriteFlush:
        // A flush that does not finish leaves the state at kWriteFlush, so the next call flushes
        // again and does not write the data a second time.
        if (statem_flush(sc) != 1)
            return 0;
        if (*written == 0)
            *written = num;
        st = kWriteRetry;
        return 1;
    case kFinishedReading:
    case kReadRetry: {
        // A server that accepted early data may answer before the client's
        // Finished arrives.
        const int saved = st;
        // SSL_write_ex refuses to write in kReadRetry, so the state is switched for the duration
        // of the call and then restored. The server can afterwards go on reading early data where
        // it was.
        st = kUnauthWriting;
        int ret = SSL_write_ex(s, buf, num, written);
        if (ret > 0 && statem_flush(sc) != 1)
            ret = 0;
        st = saved;
        return ret > 0 ? 1 : 0;
    }
    default:
        return not_now();
    }
}

int SSL_read_early_data(SSL *s, void *buf, size_t num, size_t *readbytes)
{
    SSL_CONNECTION *sc = ssl_plain_connection(s);
    if (sc == nullptr || readbytes == nullptr || !sc->server) {
        not_now();
        return SSL_READ_EARLY_DATA_ERROR;
    }
    int &st = state_of(sc);
    switch (st) {
    case kNone:
        if (!SSL_in_before(s)) {
            not_now();
            return SSL_READ_EARLY_DATA_ERROR;
        }
        [[fallthrough]];
    case kAcceptRetry:
        st = kAccepting;
        // An accept that does not complete, for instance for lack of input, is reported as an
        // error and parked in kAcceptRetry. SSL_get_error tells the caller whether to call again.
        if (SSL_accept(s) <= 0) {
            st = kAcceptRetry;
            return SSL_READ_EARLY_DATA_ERROR;
        }
        [[fallthrough]];
    case kReadRetry:
        // Unless early data was accepted there is nothing to read, so the state goes straight to
        // kFinishedReading and the caller gets 0 bytes and the finish result.
        if (sc->early_data_status == SSL_EARLY_DATA_ACCEPTED) {
            st = kReading;
            const int ret = SSL_read_ex(s, buf, num, readbytes);
            // The client's EndOfEarlyData ends the reading.
            if (ret > 0 || st != kFinishedReading) {
                // st is looked at again after SSL_read_ex because the nested call may have moved
                // it to kFinishedReading. After any other failure the state returns to kReadRetry,
                // so the caller may try again.
                st = kReadRetry;
                return ret > 0 ? SSL_READ_EARLY_DATA_SUCCESS : SSL_READ_EARLY_DATA_ERROR;
            }
        } else {
            st = kFinishedReading;
        }
        *readbytes = 0;
        // This result is given once: the state is now kFinishedReading, where a further read call
        // fails but SSL_write_early_data is still allowed.
        return SSL_READ_EARLY_DATA_FINISH;
    default:
        not_now();
        return SSL_READ_EARLY_DATA_ERROR;
    }
}
