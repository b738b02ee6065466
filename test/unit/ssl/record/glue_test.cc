// The connection's side of the record layers: two TLS 1.2 connections with
// keyed layers installed through ssl_set_new_record_layer, exchanging
// records over memory BIOs: alerts, peek, partial and retried writes,
// records after close_notify, unread bytes across a key change and the
// early-data count.
#include <gtest/gtest.h>

#include "conn_pair.h"
#include "session/ssl_sess_local.h"
#include "crypto/evp.h"
#include "tessarn/sslerr.h"

namespace {

using rltest::Bytes;
using rltest::ConnPair;
using rltest::Got;
using rltest::recv_app;
using rltest::send;

TEST(RecordGlue, AlertsWhileReading)
{
    struct Case {
        const char *name;
        Bytes alerts;  // pairs of level, description
        int ret;
        int reason;
        int received_shutdown;
    } const cases[] = {
        {"four warnings then data", {1, 112, 1, 112, 1, 112, 1, 112}, 1, 0, 0},
        {"five warnings", {1, 112, 1, 112, 1, 112, 1, 112, 1, 112}, -1,
         SSL_R_TOO_MANY_WARN_ALERTS, 0},
        {"close_notify", {1, 0}, 0, 0, 1},
        {"fatal handshake_failure", {2, 40}, 0, 1040, 1},
        {"no_renegotiation warning", {1, 100}, -1, SSL_R_NO_RENEGOTIATION, 0},
        {"unknown level", {3, 112}, -1, SSL_R_UNKNOWN_ALERT_TYPE, 0},
        {"three bytes", {1, 112, 0}, -1, SSL_R_INVALID_ALERT, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConnPair p;
        if (c.alerts.size() % 2 == 1) {
            ASSERT_EQ(send(p.b, SSL3_RT_ALERT, c.alerts), 1);
        } else {
            for (size_t i = 0; i < c.alerts.size(); i += 2)
                ASSERT_EQ(send(p.b, SSL3_RT_ALERT, {c.alerts[i], c.alerts[i + 1]}), 1);
        }
        ASSERT_EQ(send(p.b, SSL3_RT_APPLICATION_DATA, {'o', 'k'}), 1);
        ERR_clear_error();
        const Got g = recv_app(p.a);
        EXPECT_EQ(g.ret, c.ret);
        if (c.ret == 1) {
            EXPECT_EQ(g.data, (Bytes{'o', 'k'}));
        }
        EXPECT_EQ(rltest::last_ssl_reason(), c.reason);
        EXPECT_EQ((p.sa->shutdown & SSL_RECEIVED_SHUTDOWN) != 0, c.received_shutdown != 0);
        if (c.received_shutdown) {
            // Everything after it is skipped: reads keep returning 0.
            EXPECT_EQ(recv_app(p.a).ret, 0);
            EXPECT_EQ(p.sa->rlayer.rd_next, p.sa->rlayer.rd_count);
        }
    }
}

TEST(RecordGlue, PeekThenRead)
{
    ConnPair p;
    ASSERT_EQ(send(p.b, SSL3_RT_APPLICATION_DATA, {1, 2, 3, 4, 5}), 1);
    EXPECT_EQ(tls_record_pending(p.a), 0u);
    const Got peeked = recv_app(p.a, 100, 1);
    EXPECT_EQ(peeked.data, (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(tls_record_pending(p.a), 5u);
    EXPECT_EQ(recv_app(p.a, 3).data, (Bytes{1, 2, 3}));
    EXPECT_EQ(tls_record_pending(p.a), 2u);
    EXPECT_EQ(recv_app(p.a).data, (Bytes{4, 5}));
    const Got none = recv_app(p.a);
    EXPECT_EQ(none.ret, -1);
    EXPECT_EQ(p.sa->rwstate, SSL_READING);
}

TEST(RecordGlue, WritesSplitAndPartial)
{
    for (uint32_t mode : {0u, SSL_MODE_ENABLE_PARTIAL_WRITE}) {
        SCOPED_TRACE(mode);
        ConnPair p;
        p.sb->max_send_fragment = 1000;
        p.sb->split_send_fragment = 1000;
        ASSERT_TRUE(p.key(p.sb, RL_DIR_WRITE, 2));
        p.sb->mode = mode;
        const Bytes data(2500, 7);
        size_t w = 0;
        ASSERT_EQ(ssl3_write_bytes(p.b, SSL3_RT_APPLICATION_DATA, data.data(), data.size(), &w), 1);
        EXPECT_EQ(w, mode != 0 ? 1000u : 2500u);
        Bytes got;
        for (Got g = recv_app(p.a, 4000); g.ret == 1; g = recv_app(p.a, 4000)) {
            EXPECT_LE(g.data.size(), 1000u);
            got.insert(got.end(), g.data.begin(), g.data.end());
        }
        EXPECT_EQ(got.size(), w);
    }
}

TEST(RecordGlue, RetriedWrites)
{
    for (uint32_t mode : {0u, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER}) {
        SCOPED_TRACE(mode);
        rltest::TrickleBio t;  // outlives the connections that hold it
        ConnPair p;
        BIO_up_ref(t.b);
        SSL_set0_wbio(p.a, t.b);
        p.sa->mode = mode;
        const Bytes data(100, 'w');
        size_t w = 0;
        EXPECT_EQ(ssl3_write_bytes(p.a, SSL3_RT_APPLICATION_DATA, data.data(), data.size(), &w),
                  -1);
        EXPECT_EQ(p.sa->rwstate, SSL_WRITING);
        const Bytes moved = data;
        ERR_clear_error();
        int r = -1;
        for (int i = 0; i < 50 && r == -1; i++) {
            t.state.open = true;
            r = ssl3_write_bytes(p.a, SSL3_RT_APPLICATION_DATA, moved.data(), moved.size(), &w);
            if (mode == 0)
                break;
        }
        if (mode == 0) {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(rltest::last_ssl_reason(), SSL_R_BAD_WRITE_RETRY);
        } else {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(w, 100u);
            EXPECT_EQ(t.state.got.size(), 5u + 8 + 100 + 16);
        }
    }
}

TEST(RecordGlue, UnreadBytesSurviveAKeyChange)
{
    ConnPair p;
    p.sa->read_ahead = 1;
    ASSERT_TRUE(p.key(p.sa, RL_DIR_READ, 2));
    ASSERT_EQ(send(p.b, SSL3_RT_APPLICATION_DATA, {'o', 'l', 'd'}), 1);
    ASSERT_TRUE(p.key(p.sb, RL_DIR_WRITE, 3));
    ASSERT_EQ(send(p.b, SSL3_RT_APPLICATION_DATA, {'n', 'e', 'w'}), 1);
    EXPECT_EQ(recv_app(p.a).data, (Bytes{'o', 'l', 'd'}));
    // The read layer took both records from the transport; the new one
    // gets the second through the hand-over.
    EXPECT_EQ(BIO_ctrl_pending(p.b2a), 0u);
    ASSERT_TRUE(p.key(p.sa, RL_DIR_READ, 3));
    EXPECT_EQ(recv_app(p.a).data, (Bytes{'n', 'e', 'w'}));
    // Records fetched but not consumed block a new read layer.
    ASSERT_EQ(send(p.b, SSL3_RT_APPLICATION_DATA, {'x'}), 1);
    EXPECT_EQ(recv_app(p.a, 10, 1).data, Bytes{'x'});
    ERR_clear_error();
    EXPECT_FALSE(p.key(p.sa, RL_DIR_READ, 4));
}

TEST(RecordGlue, FatalWriteFailureAndEof)
{
    // A fatal write failure sends the read layer's alert, none here: the
    // connection enters the error state without "record layer failure".
    ConnPair p;
    SSL_set0_wbio(p.a, nullptr);
    ERR_clear_error();
    EXPECT_EQ(send(p.a, SSL3_RT_APPLICATION_DATA, {1}), -1);
    EXPECT_NE(rltest::last_ssl_reason(), SSL_R_RECORD_LAYER_FAILURE);
    EXPECT_EQ(p.sa->statem.flow, 1);
    // End of file from the peer's transport.
    struct Case {
        uint64_t options;
        int reason;
        int shutdown;
    } const cases[] = {{0, SSL_R_UNEXPECTED_EOF_WHILE_READING, 0},
                       {SSL_OP_IGNORE_UNEXPECTED_EOF, 0, SSL_RECEIVED_SHUTDOWN}};
    for (const Case &c : cases) {
        ConnPair q;
        q.sa->options = c.options;
        BIO_set_mem_eof_return(q.b2a, 0);
        ERR_clear_error();
        EXPECT_EQ(recv_app(q.a).ret, 0);
        EXPECT_EQ(rltest::last_ssl_reason(), c.reason);
        EXPECT_EQ(q.sa->shutdown & SSL_RECEIVED_SHUTDOWN, c.shutdown);
    }
}

TEST(RecordGlue, EarlyDataCount)
{
    ConnPair p;
    p.sa->server = 1;
    p.sa->recv_max_early_data = 100;
    EXPECT_EQ(tsrn_early_data_count_ok(p.sa, 60, 0, 0), 1);
    EXPECT_EQ(tsrn_early_data_count_ok(p.sa, 40, 0, 0), 1);
    ERR_clear_error();
    EXPECT_EQ(tsrn_early_data_count_ok(p.sa, 1, 0, 0), 0);
    EXPECT_EQ(rltest::last_ssl_reason(), SSL_R_TOO_MUCH_EARLY_DATA);
    // The overhead allowance of rejected early data.
    EXPECT_EQ(tsrn_early_data_count_ok(p.sa, 104, 104, 0), 1);
    // A client counts against its own limit; none means no early data.
    p.sb->server = 0;
    p.sb->max_early_data = 0;
    EXPECT_EQ(tsrn_early_data_count_ok(p.sb, 1, 0, 1), 0);
    ERR_clear_error();
}

}  // namespace

namespace {

// With a cipher that takes several records and a pipeline setting, one
// write goes out as several records of the split fragment in one call of
// the write layer.
TEST(RecordGlue, PipelinedWrite)
{
    rltest::ConnPair p;
    const uint32_t saved = p.gcm->flags;
    p.gcm->flags |= (uint32_t)RL_CIPH_FLAG_PIPELINE;
    p.sb->max_pipelines = 4;
    p.sb->split_send_fragment = 1000;
    ASSERT_TRUE(p.key(p.sb, RL_DIR_WRITE, 2));
    const Bytes data(3000, 9);
    size_t w = 0;
    EXPECT_EQ(ssl3_write_bytes(p.b, SSL3_RT_APPLICATION_DATA, data.data(), data.size(), &w), 1);
    EXPECT_EQ(w, 3000u);
    EXPECT_EQ(p.sb->rlayer.wrl->out_buf_count, 3u);  // three records, one call
    EXPECT_EQ(BIO_ctrl_pending(p.b2a), 3u * (5 + 8 + 1000 + 16));
    p.gcm->flags = saved;
}

}  // namespace

// A negotiated maximum fragment length (mode 2: 1024 bytes) reaches the
// layers made after it: the write layer sends 1024-byte records and the
// read layer refuses a longer one.
TEST(RecordGlue, NegotiatedFragmentLengthReachesNewLayers)
{
    ConnPair p;
    SSL_SESSION *ss = SSL_SESSION_new();
    ASSERT_NE(ss, nullptr);
    ss->max_fragment_len_mode = 2;
    SSL_set_session(p.a, ss);
    SSL_SESSION_free(ss);
    ASSERT_TRUE(p.key(p.sa, RL_DIR_WRITE, 7));
    ASSERT_TRUE(p.key(p.sa, RL_DIR_READ, 8));
    EXPECT_EQ(p.sa->rlayer.wrl->max_frag_len, 1024u);
    EXPECT_EQ(p.sa->rlayer.rrl->max_frag_len, 1024u);
    EXPECT_EQ(p.sb->rlayer.rrl->max_frag_len, 16384u) << "the peer has no such session";
}
