// The public handshake, read, write and shutdown calls and SSL_get_error,
// over two keyed TLS connections; the handshake function is a fixture that
// reads a handshake record the way the state machine does.
#include <gtest/gtest.h>

#include <sys/time.h>

#include "conn_pair.h"
#include "tessarn/async.h"
#include "tessarn/sslerr.h"

namespace {

using rltest::Bytes;
using rltest::ConnPair;

// Puts one end of a connection pair into a chosen state and checks the return value, the queued
// reason and what SSL_get_error makes of the two. Handshake functions are installed by hand
// through finished() or by the case itself, so no real handshake runs, and this one reports
// success at once. The error queue belongs to the thread and not to a connection, so entries left
// by one case can affect what a later one sees.
int handshake_done(SSL *) { return 1; }

// A handshake function that waits for a handshake record (inside the
// handshake function, as the state machine runs it).
int handshake_reads(SSL *s)
{
    unsigned char b[4];
    size_t n = 0;
    uint8_t type = 0;
    SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(s);
    // The result is held in r so that the counter is lowered again on a failed read too; an early
    // return would leave the connection marked as inside its handshake.
    sc->statem.in_handshake++;
    const int r = s->method->read_bytes(s, SSL3_RT_HANDSHAKE, &type, b, sizeof(b), 0, &n);
    sc->statem.in_handshake--;
    return r;
}

// Both connections past their handshake.
void finished(ConnPair &p, int version = 0x303)
{
    // Both ends need the same state and version, since either may be the one that sends. The
    // default 0x303 is TLS 1.2; the key update case passes 0x304 for TLS 1.3.
    for (SSL_CONNECTION *s : {p.sa, p.sb}) {
        s->handshake_func = handshake_done;
        s->statem.in_init = 0;
        s->statem.hand_state = 1;
        s->version = version;
    }
}

// A transport whose reads fail without asking for a retry: a reset.
int reset_read(BIO *b, char *, int)
{
    // With no retry flag set, SSL_get_error cannot answer with a WANT code and has to treat the -1
    // as a failed transport.
    BIO_clear_retry_flags(b);
    return -1;
}
// Answering 0 to every command covers the end-of-file query too, so the transport never claims an
// orderly end.
long reset_ctrl(BIO *, int, long, void *) { return 0; }

TEST(PublicIoCalls, EdgeCases)
{
    char buf[64];
    {
        SCOPED_TRACE("read of -1 bytes");
        ConnPair p;
        finished(p);
        ERR_clear_error();
        EXPECT_EQ(SSL_read(p.a, buf, -1), -1);
        EXPECT_EQ(rltest::last_ssl_reason(), SSL_R_BAD_LENGTH);
        EXPECT_EQ(SSL_get_error(p.a, -1), SSL_ERROR_SSL);
    }
    {
        SCOPED_TRACE("close_notify, then a write after our shutdown");
        ConnPair p;
        finished(p);
        // The alert bytes are level 1 (warning) and description 0 (close_notify), which turns the
        // next read into a clean end of data: 0, not -1.
        ASSERT_EQ(rltest::send(p.b, SSL3_RT_ALERT, {1, 0}), 1);
        const int r = SSL_read(p.a, buf, sizeof(buf));
        EXPECT_EQ(r, 0);
        EXPECT_EQ(SSL_get_error(p.a, r), SSL_ERROR_ZERO_RETURN);
        // OR-ing keeps the received flag that the read has just set. This only marks our side as
        // shut down and sends no alert.
        SSL_set_shutdown(p.a, SSL_get_shutdown(p.a) | SSL_SENT_SHUTDOWN);
        ERR_clear_error();
        EXPECT_EQ(SSL_write(p.a, "x", 1), -1);
        EXPECT_EQ(rltest::last_ssl_reason(), SSL_R_PROTOCOL_IS_SHUTDOWN);
        EXPECT_EQ(SSL_get_error(p.a, -1), SSL_ERROR_SSL);
    }
    {
        SCOPED_TRACE("reset without close_notify");
        BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "reset");
        BIO_meth_set_read(m, reset_read);
        BIO_meth_set_ctrl(m, reset_ctrl);
        BIO *rb = BIO_new(m);
        // BIO_read reaches the method's read callback only on a BIO that is marked as initialised.
        BIO_set_init(rb, 1);
        {
            // SSL_set0_rbio hands rb over to the connection, so this inner scope ends the pair,
            // and the BIO with it, before the method table that the BIO points to is freed.
            ConnPair p;
            finished(p);
            SSL_set0_rbio(p.a, rb);
            // A leftover queue entry would make SSL_get_error answer SSL_ERROR_SSL instead of
            // SSL_ERROR_SYSCALL.
            ERR_clear_error();
            const int r = SSL_read(p.a, buf, sizeof(buf));
            EXPECT_EQ(r, -1);
            EXPECT_EQ(SSL_get_error(p.a, r), SSL_ERROR_SYSCALL);
        }
        BIO_meth_free(m);
    }
    {
        SCOPED_TRACE("no role");
        // finished() is left out on purpose here: it would install a handshake function, and the
        // lack of one is what the call reports.
        ConnPair p;
        ERR_clear_error();
        EXPECT_EQ(SSL_do_handshake(p.a), -1);
        EXPECT_EQ(rltest::last_ssl_reason(), SSL_R_CONNECTION_TYPE_NOT_SET);
        EXPECT_EQ(SSL_get_error(p.a, -1), SSL_ERROR_SSL);
    }
    {
        SCOPED_TRACE("non-blocking client with nothing to read");
        ConnPair p;
        SSL_set_connect_state(p.a);
        // This has to follow SSL_set_connect_state, which installs a handshake function of its own
        // and would overwrite the fixture.
        p.sa->handshake_func = handshake_reads;
        const int r = SSL_do_handshake(p.a);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(SSL_get_error(p.a, r), SSL_ERROR_WANT_READ);
        EXPECT_EQ(SSL_want(p.a), SSL_READING);
        EXPECT_TRUE(SSL_net_read_desired(p.a));
        // A shutdown during the handshake is refused.
        ERR_clear_error();
        EXPECT_EQ(SSL_shutdown(p.a), -1);
        EXPECT_EQ(rltest::last_ssl_reason(), SSL_R_SHUTDOWN_WHILE_IN_INIT);
    }
    {
        SCOPED_TRACE("key updates");
        ConnPair p;
        finished(p, 0x304);
        ERR_clear_error();
        // The protocol defines only the values 0 (not requested) and 1 (requested), so 2 is the
        // first invalid one.
        EXPECT_EQ(SSL_key_update(p.a, 2), 0);
        EXPECT_EQ(rltest::last_ssl_reason(), SSL_R_INVALID_KEY_UPDATE_TYPE);
        EXPECT_EQ(SSL_key_update(p.a, SSL_KEY_UPDATE_REQUESTED), 1);
        EXPECT_EQ(SSL_get_key_update_type(p.a), SSL_KEY_UPDATE_REQUESTED);
        // finished() had cleared in_init, so the 1 shows that the accepted request put the
        // connection back into its handshake state.
        EXPECT_EQ(p.sa->statem.in_init, 1);
        EXPECT_EQ(SSL_renegotiate(p.a), 0);
        EXPECT_EQ(rltest::last_ssl_reason(), SSL_R_WRONG_SSL_VERSION);
        // The opposite version check: q is TLS 1.2, which has no key update, so even a valid type
        // is refused.
        ConnPair q;
        finished(q);
        EXPECT_EQ(SSL_key_update(q.a, SSL_KEY_UPDATE_NOT_REQUESTED), 0);
        EXPECT_EQ(rltest::last_ssl_reason(), SSL_R_WRONG_SSL_VERSION);
    }
    {
        SCOPED_TRACE("event timeout of a TLS connection");
        ConnPair p;
        // The starting values differ from the expected ones, so the checks below prove that both
        // fields and the flag are written.
        struct timeval tv = {1, 1};
        int infinite = 0;
        EXPECT_EQ(SSL_get_event_timeout(p.a, &tv, &infinite), 1);
        EXPECT_EQ(infinite, 1);
        EXPECT_EQ(tv.tv_sec, 1000000);
        EXPECT_EQ(tv.tv_usec, 0);
        EXPECT_EQ(SSL_handle_events(p.a), 1);
    }
}

// The sum is 2147483652, five above the largest int; a plain cast to a 32-bit int would come out
// negative.
size_t huge_pending(const SSL *) { return (size_t)0x7FFFFFFF + 5; }

TEST(PublicIoCalls, ReadWritePendingAndCap)
{
    ConnPair p;
    finished(p);
    EXPECT_EQ(SSL_write(p.b, "hello", 5), 5);
    char buf[16] = {};
    // The peek makes the layer process the record, which SSL_pending needs before it counts
    // anything, and consumes nothing, so all 5 bytes stay pending.
    EXPECT_EQ(SSL_peek(p.a, buf, 2), 2);
    EXPECT_EQ(SSL_pending(p.a), 5);
    EXPECT_EQ(SSL_has_pending(p.a), 1);
    size_t n = 0;
    EXPECT_EQ(SSL_read_ex(p.a, buf, sizeof(buf), &n), 1);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(SSL_pending(p.a), 0);
    const int r = SSL_read(p.a, buf, sizeof(buf));
    EXPECT_EQ(r, -1);
    EXPECT_EQ(SSL_get_error(p.a, r), SSL_ERROR_WANT_READ);
    // The pending count is capped at the largest int.
    SSL_METHOD m = *p.a->method;
    // The change goes into a local copy, because the method table itself is const and may serve
    // other connections.
    m.pending = huge_pending;
    const SSL_METHOD *saved = p.a->method;
    p.a->method = &m;
    EXPECT_EQ(SSL_pending(p.a), 0x7FFFFFFF);
    // m is declared after p and so is destroyed first; without this line p would be torn down
    // through a dangling method pointer.
    p.a->method = saved;
}

TEST(PublicIoCalls, AsynchronousMode)
{
    ConnPair p;
    finished(p);
    // The mode makes the read and write calls below run inside ASYNC jobs; results and error codes
    // must match those of the plain calls.
    p.sa->mode |= SSL_MODE_ASYNC;
    p.sb->mode |= SSL_MODE_ASYNC;
    size_t w = 0;
    EXPECT_EQ(SSL_write_ex(p.b, "async", 5, &w), 1);
    EXPECT_EQ(w, 5u);
    char buf[16] = {};
    size_t n = 0;
    EXPECT_EQ(SSL_read_ex(p.a, buf, sizeof(buf), &n), 1);
    EXPECT_EQ(std::string(buf, n), "async");
    EXPECT_EQ(p.sa->job, nullptr);  // finished jobs leave no slot behind
    // Nothing to read: the job finishes with the retry result.
    const int r = SSL_read(p.a, buf, sizeof(buf));
    EXPECT_EQ(r, -1);
    EXPECT_EQ(SSL_get_error(p.a, r), SSL_ERROR_WANT_READ);
    // Frees the job pool kept for this thread, once no job is left running.
    ASYNC_cleanup_thread();
}

}  // namespace
