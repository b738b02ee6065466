// The handshake loop driven by a scripted handler set: complete exchanges
// over a transport that delivers one byte at a time and one that refuses
// every write once, the resumption of "not done" work results, the error
// rules (one fatal alert, missing fatal, size limit before the body), the
// states that send nothing, the information-callback order and the state
// queries.
#include "statem_fixtures.h"

namespace {

using statem_test::Bytes;
using statem_test::Side;
using statem_test::Step;

std::vector<Step> client_steps()
{
    return {{'W', TLS_ST_CW_CLNT_HELLO, SSL3_MT_CLIENT_HELLO, 50},
            {'R', TLS_ST_CR_SRVR_HELLO, SSL3_MT_SERVER_HELLO},
            {'R', TLS_ST_CR_CERT, SSL3_MT_CERTIFICATE},
            {'R', TLS_ST_CR_SRVR_DONE, SSL3_MT_SERVER_DONE},
            {'W', TLS_ST_CW_KEY_EXCH, SSL3_MT_CLIENT_KEY_EXCHANGE, 40}};
}

std::vector<Step> server_steps()
{
    return {{'R', TLS_ST_SR_CLNT_HELLO, SSL3_MT_CLIENT_HELLO},
            {'W', TLS_ST_SW_SRVR_HELLO, SSL3_MT_SERVER_HELLO, 60},
            {'W', TLS_ST_SW_CERT, SSL3_MT_CERTIFICATE, 300},
            {'W', TLS_ST_SW_SRVR_DONE, SSL3_MT_SERVER_DONE, 0},
            {'R', TLS_ST_SR_KEY_EXCH, SSL3_MT_CLIENT_KEY_EXCHANGE}};
}

// Runs both sides until both finish; chunk bytes travel per turn (0: all).
// Returns the number of turns, or -1 when the exchange failed.
int run_pair(Side &c, Side &s, size_t chunk, Bytes *c_wire = nullptr, Bytes *s_wire = nullptr)
{
    Bytes to_s, to_c;
    int rc = -1, rs = -1;
    for (int turn = 1; turn < 20000; turn++) {
        if (rc != 1)
            rc = SSL_do_handshake(c.ssl);
        if (rs != 1)
            rs = SSL_do_handshake(s.ssl);
        if (rc == 1 && rs == 1 && to_s.empty() && to_c.empty())
            return turn;
        if (tsrn_statem_in_error(c.sc) || tsrn_statem_in_error(s.sc))
            return -1;
        Bytes a = c.take_output(), b = s.take_output();
        if (c_wire != nullptr)
            c_wire->insert(c_wire->end(), a.begin(), a.end());
        if (s_wire != nullptr)
            s_wire->insert(s_wire->end(), b.begin(), b.end());
        to_s.insert(to_s.end(), a.begin(), a.end());
        to_c.insert(to_c.end(), b.begin(), b.end());
        const size_t ns = chunk == 0 ? to_s.size() : std::min(chunk, to_s.size());
        const size_t nc = chunk == 0 ? to_c.size() : std::min(chunk, to_c.size());
        s.feed(Bytes(to_s.begin(), to_s.begin() + (long)ns));
        c.feed(Bytes(to_c.begin(), to_c.begin() + (long)nc));
        to_s.erase(to_s.begin(), to_s.begin() + (long)ns);
        to_c.erase(to_c.begin(), to_c.begin() + (long)nc);
    }
    return -1;
}

void expect_delivered(const Side &writer, const Side &reader)
{
    for (const Step &w : writer.script.steps) {
        if (w.dir != 'W')
            continue;
        EXPECT_EQ(w.built, 1) << "state " << w.state;
        const Bytes m = statem_test::wire_message(w);
        for (const Step &r : reader.script.steps)
            if (r.dir == 'R' && r.mt == w.mt) {
                EXPECT_EQ(r.processed, 1) << "type " << w.mt;
                EXPECT_EQ(r.received, Bytes(m.begin() + 4, m.end()));
            }
    }
}

std::vector<std::pair<int, int>> *g_events = nullptr;
void record_info(const SSL *, int where, int ret)
{
    if (g_events != nullptr)
        g_events->push_back({where, ret});
}

TEST(StatemLoop, CompleteExchangeOneByteAtATime)
{
    Side c(false), s(true);
    c.script.steps = client_steps();
    s.script.steps = server_steps();
    std::vector<std::pair<int, int>> events;
    g_events = &events;
    c.sc->info_callback = record_info;
    Bytes c_wire, s_wire;
    ASSERT_GT(run_pair(c, s, 1, &c_wire, &s_wire), 0);
    g_events = nullptr;
    expect_delivered(c, s);
    expect_delivered(s, c);
    for (Side *x : {&c, &s}) {
        EXPECT_EQ(SSL_is_init_finished(x->ssl), 1);
        EXPECT_EQ(SSL_get_state(x->ssl), TLS_ST_OK);
        EXPECT_EQ(SSL_in_init(x->ssl), 0);
        EXPECT_EQ(x->sc->statem.in_handshake, 0);
    }
    // What went out is exactly the scripted messages, each once.
    Bytes want;
    for (const Step &st : s.script.steps)
        if (st.dir == 'W') {
            const Bytes m = statem_test::wire_message(st);
            want.insert(want.end(), m.begin(), m.end());
        }
    EXPECT_EQ(statem_test::handshake_bytes(s_wire), want);
    // The first ClientHello flight goes in records of version 0x0301.
    ASSERT_FALSE(c_wire.empty());
    EXPECT_EQ((c_wire[1] << 8) | c_wire[2], 0x0301);

    // The client's events: start, one loop event per write transition and
    // per message read, done from the finish step, exit 1 last; the calls
    // that would block exit with -1.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), std::make_pair(SSL_CB_HANDSHAKE_START, 1));
    EXPECT_EQ(events.back(), std::make_pair(SSL_CB_CONNECT_EXIT, 1));
    int loops = 0, done = 0, blocked_exits = 0;
    for (const auto &e : events) {
        loops += e.first == SSL_CB_CONNECT_LOOP;
        done += e.first == SSL_CB_HANDSHAKE_DONE;
        blocked_exits += e.first == SSL_CB_CONNECT_EXIT && e.second == -1;
    }
    // Write transitions: ClientHello, the switch to reading, one after each
    // message read (two back to reading, then KeyExchange), the move to OK;
    // reads: three messages.
    EXPECT_EQ(loops, 6 + 3);
    EXPECT_EQ(done, 1);
    EXPECT_GT(blocked_exits, 0);
    EXPECT_EQ(events[events.size() - 2], std::make_pair(SSL_CB_HANDSHAKE_DONE, 1));
}

TEST(StatemLoop, RefusedWritesAndUnfinishedWorkResumeInPlace)
{
    // Every write and flush is refused once before it goes through; pre-work
    // and post-processing each answer "not done" three times.
    Side c(false, TLS_method(), true), s(true, TLS_method(), true);
    c.script.steps = client_steps();
    s.script.steps = server_steps();
    for (Side *x : {&c, &s})
        for (Step &st : x->script.steps)
            st.more = 3;
    Bytes to_s, to_c;
    int rc = -1, rs = -1, refusals = 0;
    for (int turn = 0; turn < 5000 && !(rc == 1 && rs == 1); turn++) {
        for (Side *x : {&c, &s}) {
            int &r = x == &c ? rc : rs;
            if (r == 1)
                continue;
            // Every other call finds the transport refusing.
            BIO_ctrl(x->retry, MAYBE_RETRY_CTRL_SET_RETRY_AFTER_CNT, turn % 2 == 0 ? 0 : 1000000,
                     nullptr);
            r = SSL_do_handshake(x->ssl);
            if (r != 1 && SSL_get_error(x->ssl, r) == SSL_ERROR_WANT_WRITE) {
                // Still in the state whose message waits to go out.
                refusals++;
                EXPECT_NE(SSL_get_state(x->ssl), TLS_ST_BEFORE);
                EXPECT_EQ(x->sc->statem.write_step, WRITE_STATE_POST_WORK);
            }
            ASSERT_FALSE(tsrn_statem_in_error(x->sc));
        }
        s.feed(c.take_output());
        c.feed(s.take_output());
    }
    ASSERT_EQ(rc, 1);
    ASSERT_EQ(rs, 1);
    EXPECT_GE(refusals, 2);
    expect_delivered(c, s);
    expect_delivered(s, c);
    for (Side *x : {&c, &s})
        for (const Step &st : x->script.steps) {
            SCOPED_TRACE(st.state);
            // Each call came back with the value the handler returned last.
            EXPECT_EQ(st.work_seen, (std::vector<int>{WORK_MORE_A, WORK_MORE_A, WORK_MORE_B,
                                                      WORK_MORE_C}));
        }
}

TEST(StatemLoop, StatesThatSendNothing)
{
    // A state without a message and a constructor that declines: neither
    // puts a record on the wire, and both post-works run.
    Side c(false), s(true);
    c.script.steps = {{'W', TLS_ST_CW_CLNT_HELLO, SSL3_MT_DUMMY},
                      {'W', TLS_ST_CW_CERT, SSL3_MT_CERTIFICATE, 2000, 0, CON_FUNC_DONT_SEND},
                      {'W', TLS_ST_CW_KEY_EXCH, SSL3_MT_CLIENT_KEY_EXCHANGE, 10}};
    s.script.steps = {{'R', TLS_ST_SR_KEY_EXCH, SSL3_MT_CLIENT_KEY_EXCHANGE}};
    Bytes wire;
    ASSERT_GT(run_pair(c, s, 0, &wire), 0);
    EXPECT_EQ(c.script.steps[0].post_calls, 1);
    EXPECT_EQ(c.script.steps[1].post_calls, 1);
    EXPECT_EQ(c.script.steps[1].built, 1);
    EXPECT_EQ(statem_test::handshake_bytes(wire), statem_test::wire_message(c.script.steps[2]));
    EXPECT_EQ(s.script.steps[0].received.size(), 10u);
}

// The fatal alert a connection wrote, as (level, description) pairs.
std::vector<std::pair<int, int>> alerts_in(const Bytes &wire)
{
    std::vector<std::pair<int, int>> a;
    for (const auto &r : statem_test::records_of(wire))
        if (r.first == SSL3_RT_ALERT && r.second.size() == 2)
            a.push_back({r.second[0], r.second[1]});
    return a;
}

TEST(StatemLoop, FailuresEndWithOneAlert)
{
    struct Case {
        const char *name;
        int prepare;  // 0 silent constructor, 1 oversized ServerHello, 2 second fatal,
                      // 3 unexpected message
        int alert, reason;
    } const cases[] = {
        {"silent constructor failure", 0, SSL_AD_INTERNAL_ERROR, SSL_R_MISSING_FATAL},
        {"ServerHello one byte over", 1, SSL_AD_ILLEGAL_PARAMETER, SSL_R_EXCESSIVE_MESSAGE_SIZE},
        {"second fatal", 2, SSL_AD_HANDSHAKE_FAILURE, SSL_R_BAD_HANDSHAKE_STATE},
        {"unexpected message", 3, SSL_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_MESSAGE},
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.name);
        Side c(false);
        c.script.steps = {{'W', TLS_ST_CW_CLNT_HELLO, SSL3_MT_CLIENT_HELLO, 5},
                          {'R', TLS_ST_CR_SRVR_HELLO, SSL3_MT_SERVER_HELLO}};
        if (tc.prepare == 0) {
            c.script.steps[0].con = CON_FUNC_ERROR;
            c.script.steps[0].silent = true;
        } else if (tc.prepare == 2) {
            c.script.steps[0].con = CON_FUNC_ERROR;
        }
        ERR_clear_error();
        int r = SSL_do_handshake(c.ssl);
        if (tc.prepare == 1 || tc.prepare == 3) {
            EXPECT_EQ(r, -1);
            EXPECT_FALSE(tsrn_statem_in_error(c.sc));
            (void)c.take_output();
            // Only the header arrives: the size is refused before any body
            // byte is read, and the buffer never grows for it.
            const Bytes header = {(unsigned char)(tc.prepare == 1 ? SSL3_MT_SERVER_HELLO
                                                                  : SSL3_MT_CERTIFICATE),
                                  0x01, 0x00, 0x48};  // 65608
            c.feed(statem_test::record(SSL3_RT_HANDSHAKE, header));
            r = SSL_do_handshake(c.ssl);
            EXPECT_LE(c.sc->init_buf != nullptr ? c.sc->init_buf->length : 0u, 16384u + 4);
        }
        EXPECT_EQ(r, -1);
        if (tc.prepare == 2) {
            // A later fatal adds an error but sends nothing more.
            tsrn_statem_fatal(c.sc, SSL_AD_DECODE_ERROR, SSL_R_BAD_PACKET, nullptr);
        }
        EXPECT_TRUE(tsrn_statem_in_error(c.sc));
        EXPECT_EQ(c.sc->statem.fatal_alert, tc.alert);
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), tc.reason);
        const Bytes out = c.take_output();
        EXPECT_EQ(alerts_in(out), (std::vector<std::pair<int, int>>{{SSL3_AL_FATAL, tc.alert}}));
        // Later calls fail at once and touch nothing.
        std::vector<std::pair<int, int>> events;
        g_events = &events;
        c.sc->info_callback = record_info;
        EXPECT_EQ(SSL_do_handshake(c.ssl), -1);
        g_events = nullptr;
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(c.sc->statem.in_handshake, 0);
        EXPECT_TRUE(c.take_output().empty());
    }
}

TEST(StatemLoop, ExactlyTheSizeLimitIsAccepted)
{
    Side c(false);
    c.script.steps = {{'W', TLS_ST_CW_CLNT_HELLO, SSL3_MT_CLIENT_HELLO, 5},
                      {'R', TLS_ST_CR_SRVR_HELLO, SSL3_MT_SERVER_HELLO}};
    EXPECT_EQ(SSL_do_handshake(c.ssl), -1);
    c.feed(statem_test::record(SSL3_RT_HANDSHAKE, {SSL3_MT_SERVER_HELLO, 0x01, 0x00, 0x47}));
    EXPECT_EQ(SSL_do_handshake(c.ssl), -1);
    EXPECT_FALSE(tsrn_statem_in_error(c.sc));
    EXPECT_EQ(SSL_get_error(c.ssl, -1), SSL_ERROR_WANT_READ);
}

TEST(StatemLoop, Dtls13IdleReadEndsThePass)
{
    // A finished DTLS 1.3 connection asked to run again with nothing to
    // read ends the pass on the read side, writing nothing; below DTLS 1.3
    // the read waits.
    for (const bool v13 : {true, false}) {
        SCOPED_TRACE(v13 ? "DTLS 1.3" : "DTLS 1.2");
        Side c(false, DTLS_method());
        SSL_CONNECTION_GET_SSL(c.sc)->method = v13 ? dtls13_client_method() : dtls12_client_method();
        c.sc->version = v13 ? DTLS1_3_VERSION : DTLS1_2_VERSION;
        c.sc->statem.flow = MSG_FLOW_FINISHED;
        c.sc->statem.hand_state = TLS_ST_OK;
        tsrn_statem_set_in_init(c.sc, 1);
        EXPECT_EQ(SSL_do_handshake(c.ssl), v13 ? 1 : -1);
        EXPECT_EQ(SSL_in_init(c.ssl), v13 ? 0 : 1);
        EXPECT_FALSE(tsrn_statem_in_error(c.sc));
        EXPECT_TRUE(c.take_output().empty());
        SSL_CONNECTION_GET_SSL(c.sc)->method = DTLS_method();
    }
}

TEST(StatemLoop, FailedResetLeavesTheNestingCount)
{
    Side c(false);
    c.sc->statem.in_init = 0;
    c.sc->s3.renegotiate = 1;  // a reset refuses while renegotiation is pending
    EXPECT_EQ(tsrn_statem_connect(c.ssl), -1);
    EXPECT_EQ(c.sc->statem.in_handshake, 0);
}

TEST(StatemLoop, QueriesOnOtherHandles)
{
    EXPECT_EQ(SSL_get_state(nullptr), TLS_ST_BEFORE);
    EXPECT_EQ(SSL_in_init(nullptr), 0);
    EXPECT_EQ(SSL_in_before(nullptr), 0);
    EXPECT_EQ(SSL_is_init_finished(nullptr), 0);
    EXPECT_EQ(tsrn_statem_accept(nullptr), -1);
    for (int type : {SSL_TYPE_DTLS_LISTENER, SSL_TYPE_QUIC_XSO, SSL_TYPE_QUIC_LISTENER}) {
        SCOPED_TRACE(type);
        SSL other = {};
        other.type = type;
        EXPECT_EQ(SSL_get_state(&other), TLS_ST_BEFORE);
        EXPECT_EQ(SSL_in_init(&other), 0);
        EXPECT_EQ(SSL_in_before(&other), 0);
        EXPECT_EQ(SSL_is_init_finished(&other), 0);
    }
    Side c(false);
    EXPECT_EQ(SSL_in_before(c.ssl), 1);
    EXPECT_EQ(SSL_in_init(c.ssl), 1);
    tsrn_statem_set_hello_verify_done(c.sc);
    EXPECT_EQ(SSL_in_before(c.ssl), 0);
    EXPECT_EQ(SSL_get_state(c.ssl), TLS_ST_SR_CLNT_HELLO);
}

TEST(StatemLoop, RolesReachedWithoutAScriptStopCleanly)
{
    // Without a handler set of its own a connection runs its role's: with
    // nobody answering it either waits for the peer or, while a role has
    // no handlers yet, fails with an internal error; never anything else.
    for (const int server : {0, 1}) {
        SCOPED_TRACE(server);
        SSL_CTX *ctx = SSL_CTX_new(TLS_method());
        SSL *ssl = SSL_new(ctx);
        BIO *a = BIO_new(BIO_s_mem()), *b = BIO_new(BIO_s_mem());
        BIO_set_mem_eof_return(a, -1);
        SSL_set_bio(ssl, a, b);
        ERR_clear_error();
        EXPECT_EQ(server ? SSL_accept(ssl) : SSL_connect(ssl), -1);
        SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(ssl);
        if (tsrn_statem_in_error(sc)) {
            EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), ERR_GET_REASON(ERR_R_INTERNAL_ERROR));
            EXPECT_EQ(sc->statem.fatal_alert, SSL_AD_INTERNAL_ERROR);
        } else {
            EXPECT_EQ(SSL_get_error(ssl, -1), SSL_ERROR_WANT_READ);
        }
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
}

}  // namespace
