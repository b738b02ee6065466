// Handshake message framing: messages across and within records, the
// buffer growth of a large message, the ChangeCipherSpec rules, the empty
// HelloRequest, which messages join the transcript, and the writer with its
// rewrite hook on a transport that refuses once.
#include <cstring>

#include "handshake/hs_local.h"
#include "statem_fixtures.h"

namespace {

using statem_test::Bytes;
using statem_test::record;
using statem_test::Side;
using statem_test::Step;

// Puts the 4-byte handshake header, a type and a 24-bit big-endian length, before the body. A body
// of 100000 bytes has the length bytes 01 86 A0.
Bytes message(int mt, const Bytes &body)
{
    Bytes m = {(unsigned char)mt, (unsigned char)(body.size() >> 16), (unsigned char)(body.size() >> 8),
               (unsigned char)body.size()};
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

// Successive bytes differ by 13 modulo 256, so pattern(3, 1) is 1, 14, 27. The run repeats only
// after 256 bytes, which makes lost or misplaced pieces show in a comparison.
Bytes pattern(size_t n, unsigned char seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (unsigned char)(seed + i * 13);
    return b;
}

// A client that sent its ClientHello and waits for what the test feeds.
struct Waiting : Side {
    // The script's step 0 is the ClientHello written here, so the reads a test passes in start at
    // steps[1]. The handshake stops with -1 for lack of input, and the ClientHello is discarded
    // from the output.
    explicit Waiting(std::vector<Step> reads, const SSL_METHOD *m = TLS_method()) : Side(false, m)
    {
        script.steps = {{'W', TLS_ST_CW_CLNT_HELLO, SSL3_MT_CLIENT_HELLO, 3}};
        script.steps.insert(script.steps.end(), reads.begin(), reads.end());
        // A last message that never comes keeps the handshake open.
        script.steps.push_back({'R', TLS_ST_CR_FINISHED, SSL3_MT_FINISHED});
        EXPECT_EQ(SSL_do_handshake(ssl), -1);
        (void)take_output();
    }
    // Returns -1 both when the handshake waits for more input and when it has failed, so callers
    // must look at the error state or the steps' processed counts to tell the two apart.
    int step() { return SSL_do_handshake(ssl); }
};

// Recording is on only while this points to a list. A test must set it back to null before its
// list goes out of scope.
std::vector<Bytes> *g_msgs = nullptr;
void record_msg(int write_p, int, int type, const void *buf, size_t len, SSL *, void *)
{
    if (g_msgs != nullptr && type == SSL3_RT_HANDSHAKE) {
        const auto *p = static_cast<const unsigned char *>(buf);
        Bytes m(p, p + len);
        // Puts the direction in front of the message: 1 for sent, 0 for received. Comparisons must
        // allow for this extra byte.
        m.insert(m.begin(), (unsigned char)write_p);
        g_msgs->push_back(m);
    }
}

TEST(StatemFraming, MessagesAcrossAndWithinRecords)
{
    const Bytes sh = message(SSL3_MT_SERVER_HELLO, pattern(30, 1));
    const Bytes cert = message(SSL3_MT_CERTIFICATE, pattern(20, 2));
    {
        SCOPED_TRACE("split over three records");
        Waiting c({{'R', TLS_ST_CR_SRVR_HELLO, SSL3_MT_SERVER_HELLO},
                   {'R', TLS_ST_CR_CERT, SSL3_MT_CERTIFICATE}});
        // The message is 34 bytes long. The first cut, after 2 bytes, falls inside the header and
        // the second, after 20, inside the body, so both must be resumable.
        c.feed(record(SSL3_RT_HANDSHAKE, Bytes(sh.begin(), sh.begin() + 2)));
        c.feed(record(SSL3_RT_HANDSHAKE, Bytes(sh.begin() + 2, sh.begin() + 20)));
        c.feed(record(SSL3_RT_HANDSHAKE, Bytes(sh.begin() + 20, sh.end())));
        EXPECT_EQ(c.step(), -1);
        EXPECT_EQ(c.script.steps[1].processed, 1);
        EXPECT_EQ(c.script.steps[1].received, Bytes(sh.begin() + 4, sh.end()));
    }
    {
        SCOPED_TRACE("two messages in one record");
        Waiting c({{'R', TLS_ST_CR_SRVR_HELLO, SSL3_MT_SERVER_HELLO},
                   {'R', TLS_ST_CR_CERT, SSL3_MT_CERTIFICATE},
                   {'R', TLS_ST_CR_SRVR_DONE, SSL3_MT_SERVER_DONE}});
        Bytes both = sh;
        both.insert(both.end(), cert.begin(), cert.end());
        c.feed(record(SSL3_RT_HANDSHAKE, both));
        EXPECT_EQ(c.step(), -1);
        EXPECT_EQ(c.script.steps[1].received, Bytes(sh.begin() + 4, sh.end()));
        EXPECT_EQ(c.script.steps[2].received, Bytes(cert.begin() + 4, cert.end()));
        // The record ends after the Certificate, so the third read must wait for more data and not
        // run on stale bytes.
        EXPECT_EQ(c.script.steps[3].processed, 0);
    }
}

TEST(StatemFraming, LargeMessageGrowsTheBufferInSteps)
{
    Waiting c({{'R', TLS_ST_CR_CERT, SSL3_MT_CERTIFICATE}});
    // Moves the client past the ServerHello, so that the Certificate is the next message it takes.
    c.sc->statem.hand_state = TLS_ST_CR_SRVR_HELLO;
    // With its header the message is 100004 bytes, sent as six records of 16384 and a last one of
    // 1700.
    const Bytes msg = message(SSL3_MT_CERTIFICATE, pattern(100000, 3));
    size_t fed = 0;
    std::vector<size_t> sizes;
    while (fed < msg.size()) {
        const size_t n = std::min<size_t>(16384, msg.size() - fed);
        c.feed(record(SSL3_RT_HANDSHAKE, Bytes(msg.begin() + (long)fed, msg.begin() + (long)(fed + n))));
        fed += n;
        EXPECT_EQ(c.step(), -1);
        ASSERT_FALSE(tsrn_statem_in_error(c.sc));
        if (c.sc->init_buf != nullptr && c.script.steps[1].processed == 0) {
            // Never more than one step beyond what has arrived.
            EXPECT_LE(c.sc->init_buf->length, fed + 16384 + 4);
            sizes.push_back(c.sc->init_buf->length);
        }
    }
    EXPECT_EQ(c.script.steps[1].processed, 1);
    EXPECT_EQ(c.script.steps[1].received, Bytes(msg.begin() + 4, msg.end()));
    ASSERT_GE(sizes.size(), 3u);
    // Shows that the buffer really grew between records and was not allocated once at a fixed
    // size.
    EXPECT_LT(sizes.front(), sizes.back());
}

TEST(StatemFraming, ChangeCipherSpecRules)
{
    // In the last case the ChangeCipherSpec arrives when half of a handshake header has been read,
    // and a message begun may not be interrupted by another record type.
    struct Case {
        const char *name;
        std::vector<std::pair<int, Bytes>> records;
        int reason;  // 0: accepted as the pseudo message
    } const cases[] = {
        {"one byte 1", {{SSL3_RT_CHANGE_CIPHER_SPEC, {1}}}, 0},
        {"byte 2", {{SSL3_RT_CHANGE_CIPHER_SPEC, {2}}}, SSL_R_BAD_CHANGE_CIPHER_SPEC},
        {"two bytes", {{SSL3_RT_CHANGE_CIPHER_SPEC, {1, 1}}}, SSL_R_BAD_CHANGE_CIPHER_SPEC},
        {"after two header bytes",
         {{SSL3_RT_HANDSHAKE, {SSL3_MT_FINISHED, 0}}, {SSL3_RT_CHANGE_CIPHER_SPEC, {1}}},
         SSL_R_BAD_CHANGE_CIPHER_SPEC},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Waiting c({{'R', TLS_ST_CR_CHANGE, SSL3_MT_CHANGE_CIPHER_SPEC}});
        c.sc->version = TLS1_2_VERSION;
        for (const auto &r : tc.records)
            c.feed(record((uint8_t)r.first, r.second));
        ERR_clear_error();
        EXPECT_EQ(c.step(), -1);
        if (tc.reason == 0) {
            EXPECT_FALSE(tsrn_statem_in_error(c.sc));
            EXPECT_EQ(c.script.steps[1].processed, 1);
            // The single byte is checked and consumed by the framing, so the handler sees a
            // message with no body.
            EXPECT_TRUE(c.script.steps[1].received.empty());
        } else {
            EXPECT_EQ(c.sc->statem.fatal_alert, SSL_AD_UNEXPECTED_MESSAGE);
            EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), tc.reason);
        }
    }
}

TEST(StatemFraming, EmptyHelloRequestIsSkippedMidHandshake)
{
    std::vector<Bytes> msgs;
    for (const bool with_body : {false, true}) {
        SCOPED_TRACE(with_body ? "one-byte body" : "empty");
        Waiting c({{'R', TLS_ST_CR_SRVR_HELLO, SSL3_MT_SERVER_HELLO}});
        c.sc->version = TLS1_2_VERSION;
        // Installed after the constructor has sent the ClientHello, so the list holds only what is
        // received in this step.
        c.sc->msg_callback = record_msg;
        g_msgs = &msgs;
        msgs.clear();
        const Bytes hr = message(SSL3_MT_HELLO_REQUEST, with_body ? Bytes{0} : Bytes{});
        const Bytes sh = message(SSL3_MT_SERVER_HELLO, pattern(8, 4));
        c.feed(record(SSL3_RT_HANDSHAKE, hr));
        c.feed(record(SSL3_RT_HANDSHAKE, sh));
        // Taken before the step, so the difference afterwards is just what the fed messages added.
        const size_t transcript_before = c.sc->s3.hs.buf_len;
        ERR_clear_error();
        EXPECT_EQ(c.step(), -1);
        g_msgs = nullptr;
        if (!with_body) {
            EXPECT_EQ(c.script.steps[1].processed, 1);
            ASSERT_EQ(msgs.size(), 2u);
            // The first 0 is the direction, the other four are type 0 and length 0. The callback
            // thus sees the skipped message although the transcript does not.
            EXPECT_EQ(msgs[0], (Bytes{0, 0, 0, 0, 0}));  // received, the bare header
            // Only the ServerHello joined the transcript.
            EXPECT_EQ(c.sc->s3.hs.buf_len, transcript_before + sh.size());
        } else {
            // Only an empty HelloRequest is skipped; a single body byte makes it an ordinary
            // message that the client does not expect at this point.
            EXPECT_EQ(c.sc->statem.fatal_alert, SSL_AD_UNEXPECTED_MESSAGE);
            EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), SSL_R_UNEXPECTED_MESSAGE);
        }
    }
}

TEST(StatemFraming, WhatJoinsTheTranscript)
{
    Bytes hrr_body = {0x03, 0x03};
    hrr_body.insert(hrr_body.end(), tsrn_hello_retry_random, tsrn_hello_retry_random + 32);
    hrr_body.insert(hrr_body.end(), {0, 0x13, 0x01, 0, 0, 0});  // session id, suite, compression, extensions
    Bytes near_hrr = hrr_body;
    // The random follows the 2-byte version, so this changes its last byte. The message then is an
    // ordinary ServerHello, which shows that all 32 bytes are compared.
    near_hrr[2 + 31] ^= 1;
    struct Case {
        const char *name;
        const SSL_METHOD *method;
        int state, mt;
        Bytes body;
        bool joins;
    } const cases[] = {
        {"TLS 1.3 NewSessionTicket", tls13_client_method(), TLS_ST_CR_SESSION_TICKET,
         SSL3_MT_NEWSESSION_TICKET, pattern(10, 5), false},
        {"TLS 1.3 KeyUpdate", tls13_client_method(), TLS_ST_CR_KEY_UPDATE, SSL3_MT_KEY_UPDATE, {0}, false},
        {"TLS 1.2 NewSessionTicket", TLS_method(), TLS_ST_CR_SESSION_TICKET,
         SSL3_MT_NEWSESSION_TICKET, pattern(10, 5), true},
        {"HelloRetryRequest", TLS_method(), TLS_ST_CR_SRVR_HELLO, SSL3_MT_SERVER_HELLO, hrr_body, false},
        {"ServerHello one byte off", TLS_method(), TLS_ST_CR_SRVR_HELLO, SSL3_MT_SERVER_HELLO,
         near_hrr, true},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Waiting c({{'R', tc.state, tc.mt}});
        // The method is swapped only after the ClientHello has gone out, since the same script
        // serves all cases. It is put back at the end of the loop body, before the connection is
        // torn down.
        SSL_CONNECTION_GET_SSL(c.sc)->method = tc.method;
        const Bytes m = message(tc.mt, tc.body);
        c.feed(record(SSL3_RT_HANDSHAKE, m));
        const size_t before = c.sc->s3.hs.buf_len;
        EXPECT_EQ(c.step(), -1);
        EXPECT_EQ(c.script.steps[1].processed, 1);
        // What joins is the whole message with its 4-byte header: 14 bytes for the TLS 1.2 ticket,
        // and 0 for the same message in TLS 1.3.
        EXPECT_EQ(c.sc->s3.hs.buf_len, before + (tc.joins ? m.size() : 0));
        if (tc.joins) {
            EXPECT_EQ(0, memcmp(c.sc->s3.hs.buf + before, m.data(), m.size()));
        }
        SSL_CONNECTION_GET_SSL(c.sc)->method = TLS_method();
    }
}

int g_rewrites = 0, g_rewrite_done = 0;
Bytes g_replacement;
// Hands out the global's own storage, so g_replacement must not change while a message is being
// written.
int rewrite(SSL *, void *, const unsigned char *, size_t, const unsigned char **out, size_t *outlen)
{
    g_rewrites++;
    *out = g_replacement.data();
    *outlen = g_replacement.size();
    return 1;
}
void rewrite_done(SSL *, void *) { g_rewrite_done++; }

// Calls the writer directly, without the state machine, so the test itself sets up the transcript,
// the buffer, and the count and offset the writer works from.
TEST(StatemFraming, RefusedWriteIsFinishedWithoutRewritingOrRehashing)
{
    Side c(false, TLS_method(), true);
    SSL_CONNECTION *s = c.sc;
    s->statem.in_handshake = 1;  // as inside the loop
    ASSERT_EQ(ssl3_init_finished_mac(s), 1);
    s->init_buf = BUF_MEM_new();
    ASSERT_NE(BUF_MEM_grow(s->init_buf, 16384), 0u);
    const Bytes msg = message(SSL3_MT_CERTIFICATE, pattern(40, 6));
    memcpy(s->init_buf->data, msg.data(), msg.size());
    s->init_num = msg.size();
    s->init_off = 0;
    // The replacement is 64 bytes against the original's 44, so a retry that went back to the old
    // length or contents would show in the output.
    g_replacement = message(SSL3_MT_CERTIFICATE, pattern(60, 7));
    g_rewrites = g_rewrite_done = 0;
    s->statem.rewrite_hook = rewrite;
    s->statem.rewrite_done_hook = rewrite_done;
    std::vector<Bytes> msgs;
    g_msgs = &msgs;
    s->msg_callback = record_msg;
    BIO_ctrl(c.retry, MAYBE_RETRY_CTRL_SET_RETRY_AFTER_CNT, 0, nullptr);
    EXPECT_EQ(tls_write_handshake_buffer(s, SSL3_RT_HANDSHAKE), -1);
    EXPECT_EQ(SSL_get_error(c.ssl, -1), SSL_ERROR_WANT_WRITE);
    BIO_ctrl(c.retry, MAYBE_RETRY_CTRL_SET_RETRY_AFTER_CNT, 100, nullptr);
    // The second call only finishes the pending write. Running the hook again could change bytes
    // already given to the record layer, and hashing again would put the message into the
    // transcript twice.
    EXPECT_EQ(tls_write_handshake_buffer(s, SSL3_RT_HANDSHAKE), 1);
    g_msgs = nullptr;
    EXPECT_EQ(g_rewrites, 1);
    EXPECT_EQ(g_rewrite_done, 1);
    EXPECT_EQ(statem_test::handshake_bytes(c.take_output()), g_replacement);
    // The transcript holds the message once, the callback saw it once.
    ASSERT_EQ(s->s3.hs.buf_len, g_replacement.size());
    EXPECT_EQ(0, memcmp(s->s3.hs.buf, g_replacement.data(), g_replacement.size()));
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(Bytes(msgs[0].begin() + 1, msgs[0].end()), g_replacement);
    // The next message is offered to the hook again.
    memcpy(s->init_buf->data, msg.data(), msg.size());
    // Count and offset are set anew, because the writer moved them on and the replacement had
    // another length.
    s->init_num = msg.size();
    s->init_off = 0;
    EXPECT_EQ(tls_write_handshake_buffer(s, SSL3_RT_HANDSHAKE), 1);
    // The mark that a message was already rewritten must end with that message, or this one would
    // go out without the hook seeing it.
    EXPECT_EQ(g_rewrites, 2);
}

}  // namespace
