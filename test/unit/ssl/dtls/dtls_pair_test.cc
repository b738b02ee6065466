// Our DTLS client and server in one process over memory-packet BIOs: the
// handshake and application data both ways, every flight lost, duplicated or
// reordered once (the handshake completes by retransmission with a fast
// timer callback), and a small MTU that forces handshake fragmentation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "dtls/d1_state.h"
#include "ssltestlib.h"
#include "test_bios.h"
#include "testutil.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"
#include "tessarn/sslerr.h"

namespace {

// 20 ms, every time: above the 15 ms under which the timer counts as run out
// at once, short enough for the helpers' pauses.
unsigned int pair_fast_timer(SSL *, unsigned int)
{
    return 20000;
}

// The server's HelloVerifyRequest cookie: made from the connection's
// address in a real server; fixed bytes are enough here.
const unsigned char kPairCookie[] = {0x43, 0x6f, 0x6f, 0x6b, 0x69, 0x65, 0x21, 0x07};

int pair_cookie_gen(SSL *, unsigned char *cookie, unsigned int *len)
{
    memcpy(cookie, kPairCookie, sizeof(kPairCookie));
    *len = sizeof(kPairCookie);
    return 1;
}

int pair_cookie_verify(SSL *, const unsigned char *cookie, unsigned int len)
{
    return len == sizeof(kPairCookie) && memcmp(cookie, kPairCookie, len) == 0;
}

struct DtlsPair {
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    SSL *server = nullptr;
    SSL *client = nullptr;
    bool cookie = false;
    DtlsPair(int version, bool with_cookie = false, bool fast_timer = true) : cookie(with_cookie)
    {
        test_streams_open();
        if (create_ssl_ctx_pair(nullptr, DTLS_server_method(), DTLS_client_method(), version, version,
                                &sctx, &cctx, DTLS_TEST_CERTS_DIR "/p256-leaf.pem",
                                DTLS_TEST_CERTS_DIR "/p256-leaf.key")
                != 1)
            return;
        // DTLS 1.0 signs with SHA-1, as TLS 1.1 does.
        if (version == DTLS1_VERSION) {
            SSL_CTX_set_security_level(sctx, 0);
            SSL_CTX_set_security_level(cctx, 0);
        }
        if (with_cookie) {
            SSL_CTX_set_cookie_generate_cb(sctx, pair_cookie_gen);
            SSL_CTX_set_cookie_verify_cb(sctx, pair_cookie_verify);
        }
        if (!renew(nullptr))
            return;
        if (!fast_timer) {
            DTLS_set_timer_cb(server, nullptr);
            DTLS_set_timer_cb(client, nullptr);
        }
    }
    // New connections of the same contexts, the client offering `session`.
    bool renew(SSL_SESSION *session)
    {
        SSL_free(server);
        SSL_free(client);
        server = client = nullptr;
        if (create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr) != 1)
            return false;
        if (session != nullptr && SSL_set_session(client, session) != 1)
            return false;
        if (cookie)
            SSL_set_options(server, SSL_OP_COOKIE_EXCHANGE);
        DTLS_set_timer_cb(server, pair_fast_timer);
        DTLS_set_timer_cb(client, pair_fast_timer);
        return true;
    }
    ~DtlsPair()
    {
        SSL_free(server);
        SSL_free(client);
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
        test_streams_close();
    }
    bool ok() const { return server != nullptr && client != nullptr; }
};

// The states of both sides, the last call's result and the first error.
std::string pair_failure(const char *what, SSL *a, SSL *b, SSL *failed, int rc)
{
    const unsigned long e = ERR_peek_error();
    return std::string(what) + " (states " + std::to_string(SSL_get_state(a)) + " and "
           + std::to_string(SSL_get_state(b)) + ", rc " + std::to_string(rc) + ", error "
           + std::to_string(SSL_get_error(failed, rc)) + ": "
           + (e != 0 ? ERR_reason_error_string(e) : "none") + ")";
}

std::string echo_both_ways(SSL *a, SSL *b)
{
    const char msg[] = "dtls datagram";
    char buf[64] = {};
    for (int round = 0; round < 2; round++) {
        SSL *w = round == 0 ? a : b, *r = round == 0 ? b : a;
        int rc = SSL_write(w, msg, sizeof(msg));
        if (rc != (int)sizeof(msg))
            return pair_failure("write", a, b, w, rc);
        rc = SSL_read(r, buf, sizeof(buf));
        if (rc != (int)sizeof(msg) || std::string(buf) != msg)
            return pair_failure("read", a, b, r, rc);
    }
    return "";
}

TEST(DtlsPair, HandshakeAndData)
{
    for (const int v : {DTLS1_3_VERSION, DTLS1_2_VERSION, DTLS1_VERSION}) {
        SCOPED_TRACE(v);
        DtlsPair p(v);
        ASSERT_TRUE(p.ok());
        ASSERT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 1);
        EXPECT_EQ(SSL_version(p.client), v);
        EXPECT_EQ(echo_both_ways(p.client, p.server), "");
        EXPECT_EQ(echo_both_ways(p.client, p.server), "");
        // The server acknowledged the client's Finished and the client the
        // server's tickets: nothing waits for resending, no timer runs.
        for (SSL *side : {p.client, p.server}) {
            SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(side);
            EXPECT_EQ(dtls_any_sent_messages_are_missing_acknowledge(sc), 0) << SSL_is_server(side);
            EXPECT_EQ(sc->d1->next_timeout, 0u) << SSL_is_server(side);
        }
    }
}

}  // namespace

namespace {

enum class FlightOp { kNone, kDrop, kDuplicate, kReverse };

// The datagrams waiting in a memory-packet BIO.
std::vector<std::string> take_datagrams(BIO *bio)
{
    std::vector<std::string> out;
    char buf[20000];
    while (BIO_ctrl_pending(bio) > 0) {
        const int n = BIO_read(bio, buf, sizeof(buf));
        if (n <= 0)
            break;
        out.emplace_back(buf, (size_t)n);
    }
    return out;
}

void put_datagrams(BIO *bio, const std::vector<std::string> &dgs)
{
    for (const std::string &d : dgs)
        mempacket_test_inject(bio, d.data(), (int)d.size(), -1, INJECT_PACKET_IGNORE_REC_SEQ);
}

// The handshake records of some datagrams (DTLS 1.2 header of 13 bytes)
// as (message length, fragment length) of the fragment each carries.
std::vector<std::pair<size_t, size_t>> handshake_fragments(const std::vector<std::string> &dgs)
{
    std::vector<std::pair<size_t, size_t>> out;
    auto u24 = [](const std::string &b, size_t at) {
        return (size_t)(unsigned char)b[at] << 16 | (size_t)(unsigned char)b[at + 1] << 8
               | (unsigned char)b[at + 2];
    };
    for (const std::string &d : dgs) {
        for (size_t at = 0; at + 13 <= d.size();) {
            const size_t len = (size_t)(unsigned char)d[at + 11] << 8 | (unsigned char)d[at + 12];
            // Epoch 0 handshake records are in the clear.
            if (d[at] == SSL3_RT_HANDSHAKE && d[at + 3] == 0 && d[at + 4] == 0 && len >= 12)
                out.emplace_back(u24(d, at + 14), u24(d, at + 22));
            at += 13 + len;
        }
    }
    return out;
}

// Applies op to the datagrams of one flight.
void apply(FlightOp op, BIO *bio)
{
    std::vector<std::string> dgs = take_datagrams(bio);
    switch (op) {
    case FlightOp::kNone:
        put_datagrams(bio, dgs);
        break;
    case FlightOp::kDrop:
        break;
    case FlightOp::kDuplicate: {
        std::vector<std::string> twice;
        for (const std::string &d : dgs) {
            twice.push_back(d);
            twice.push_back(d);
        }
        put_datagrams(bio, twice);
        break;
    }
    case FlightOp::kReverse:
        put_datagrams(bio, std::vector<std::string>(dgs.rbegin(), dgs.rend()));
        break;
    }
}

// One turn of a side: its handshake call, or a read once it has finished
// (so that a lost flight of its peer is answered).
void turn(SSL *ssl, bool server, bool *done, bool *failed)
{
    if (!*done) {
        const int rc = server ? SSL_accept(ssl) : SSL_connect(ssl);
        if (rc == 1)
            *done = true;
        else if (SSL_get_error(ssl, rc) != SSL_ERROR_WANT_READ)
            *failed = true;
    } else {
        char buf[64];
        const int rc = SSL_read(ssl, buf, sizeof(buf));
        if (rc > 0 || (SSL_get_error(ssl, rc) != SSL_ERROR_WANT_READ))
            *failed = true;
    }
}

// Runs the handshake of the pair, applying op to the `target`-th flight
// (0: the client's first); false with the reason when it does not end.
bool handshake_with(DtlsPair &p, FlightOp op, int target, std::string *why)
{
    BIO *to_server = SSL_get_rbio(p.server);
    BIO *to_client = SSL_get_rbio(p.client);
    bool cdone = false, sdone = false, cfail = false, sfail = false;
    int flight = 0;
    for (int i = 0; i < 400 && !(cdone && sdone); i++) {
        turn(p.client, false, &cdone, &cfail);
        if (BIO_ctrl_pending(to_server) > 0)
            apply(flight++ == target ? op : FlightOp::kNone, to_server);
        turn(p.server, true, &sdone, &sfail);
        if (BIO_ctrl_pending(to_client) > 0)
            apply(flight++ == target ? op : FlightOp::kNone, to_client);
        if (cfail || sfail) {
            *why = std::string(cfail ? "client" : "server") + " failed: "
                   + (ERR_peek_error() != 0 ? ERR_reason_error_string(ERR_peek_error()) : "?");
            return false;
        }
        usleep(2000);
    }
    if (!(cdone && sdone))
        *why = "no end";
    return cdone && sdone;
}

// Every flight of the handshake lost once, duplicated, or its datagrams
// reordered, for each protocol row: DTLS 1.3 (the client's hello, the
// server's flight, the client's Finished, the server's ACK and tickets, the
// client's ACK); DTLS 1.2 and 1.0 (the hello, the server's flight, the
// client's flight, the server's ticket and Finished: when that last flight
// is lost the client resends its Finished and the finished server answers
// with its last flight again); DTLS 1.2 with the cookie exchange (hello,
// HelloVerifyRequest, second hello, then as above); and a resumed DTLS 1.2
// session (hello, the server's ChangeCipherSpec and Finished, the client's).
// The handshake completes (by retransmission where needed) and data goes
// both ways.
TEST(DtlsPair, EveryFlightLostDuplicatedOrReordered)
{
    const struct {
        const char *name;
        FlightOp op;
    } ops[] = {{"lost", FlightOp::kDrop}, {"duplicated", FlightOp::kDuplicate},
               {"reordered", FlightOp::kReverse}};
    const struct {
        const char *name;
        int version;
        bool cookie;
        bool resume;
        int flights;
    } rows[] = {{"DTLS 1.3", DTLS1_3_VERSION, false, false, 5},
                {"DTLS 1.2", DTLS1_2_VERSION, false, false, 4},
                {"DTLS 1.2 cookie", DTLS1_2_VERSION, true, false, 6},
                {"DTLS 1.2 resumed", DTLS1_2_VERSION, false, true, 3},
                {"DTLS 1.0", DTLS1_VERSION, false, false, 4}};
    for (const auto &r : rows) {
        for (const auto &o : ops) {
            for (int target = 0; target < r.flights; target++) {
                SCOPED_TRACE(std::string(r.name) + ": " + o.name + " flight " + std::to_string(target));
                DtlsPair p(r.version, r.cookie);
                ASSERT_TRUE(p.ok());
                if (r.resume) {
                    ASSERT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 1);
                    SSL_SESSION *sess = SSL_get1_session(p.client);
                    ASSERT_NE(sess, nullptr);
                    SSL_shutdown(p.client);
                    SSL_shutdown(p.server);
                    const bool renewed = p.renew(sess);
                    SSL_SESSION_free(sess);
                    ASSERT_TRUE(renewed);
                }
                std::string why;
                EXPECT_TRUE(handshake_with(p, o.op, target, &why)) << why;
                EXPECT_EQ(SSL_version(p.client), r.version);
                EXPECT_EQ(SSL_CONNECTION_FROM_SSL(p.client)->hit, r.resume ? 1 : 0);
                EXPECT_EQ(echo_both_ways(p.client, p.server), "");
                ERR_clear_error();
            }
        }
    }
}

// An MTU of 500 on both sides: the ClientHello, the server's certificate
// and its whole flight go out in fragments and are joined again.
TEST(DtlsPair, SmallMtuFragmentsTheFlights)
{
    for (const int v : {DTLS1_3_VERSION, DTLS1_2_VERSION}) {
        SCOPED_TRACE(v);
        DtlsPair p(v);
        ASSERT_TRUE(p.ok());
        for (SSL *s : {p.client, p.server}) {
            SSL_set_options(s, SSL_OP_NO_QUERY_MTU);
            ASSERT_EQ(SSL_set_mtu(s, 500), 500);
        }
        BIO *to_client = SSL_get_rbio(p.client);
        ASSERT_EQ(SSL_connect(p.client), -1);
        ASSERT_EQ(SSL_accept(p.server), -1);
        // Every datagram of the server's flight fits the MTU; there are
        // several, and some message went out in fragments.
        std::vector<std::string> dgs = take_datagrams(to_client);
        EXPECT_GT(dgs.size(), 1u);
        for (const std::string &d : dgs)
            EXPECT_LE(d.size(), 500u);
        if (v == DTLS1_2_VERSION) {
            bool cut = false;
            for (const auto &f : handshake_fragments(dgs))
                cut = cut || f.second < f.first;
            EXPECT_TRUE(cut);
        }
        put_datagrams(to_client, dgs);
        std::string why;
        EXPECT_TRUE(handshake_with(p, FlightOp::kNone, -1, &why)) << why;
        EXPECT_EQ(echo_both_ways(p.client, p.server), "");
    }
}

int pair_cookie_refuse(SSL *, const unsigned char *, unsigned int) { return 0; }

int pair_cookie_gen_fails(SSL *, unsigned char *, unsigned int *) { return 0; }

int pair_cookie_gen_too_long(SSL *, unsigned char *, unsigned int *len)
{
    *len = 256;
    return 1;
}

// The cookie exchange of a DTLS 1.2 server: its first answer is a
// HelloVerifyRequest alone (version 0xFEFF, the application's cookie),
// which the client's second hello carries back, also when the server
// would speak DTLS 1.3 but the client offers DTLS 1.2 only; a cookie the
// application refuses ends the handshake with handshake_failure, a cookie
// it cannot make (or one above 255 bytes) ends it without an alert.
TEST(DtlsPair, HelloVerifyRequestCookie)
{
    const struct {
        const char *name;
        SSL_cookie_generate_cb gen;
        SSL_cookie_verify_cb verify;
        int server_reason;  // 0: the handshake completes
        bool server_up_to_13 = false;  // the server settles DTLS 1.2 before it asks
    } rows[] = {{"accepted", pair_cookie_gen, pair_cookie_verify, 0},
                {"accepted, the server up to DTLS 1.3", pair_cookie_gen, pair_cookie_verify, 0, true},
                {"refused", pair_cookie_gen, pair_cookie_refuse, SSL_R_COOKIE_MISMATCH},
                {"not made", pair_cookie_gen_fails, pair_cookie_verify,
                 SSL_R_COOKIE_GEN_CALLBACK_FAILURE},
                {"too long", pair_cookie_gen_too_long, pair_cookie_verify,
                 SSL_R_COOKIE_GEN_CALLBACK_FAILURE}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        DtlsPair p(DTLS1_2_VERSION, true);
        ASSERT_TRUE(p.ok());
        SSL_CTX_set_cookie_generate_cb(p.sctx, r.gen);
        SSL_CTX_set_cookie_verify_cb(p.sctx, r.verify);
        if (r.server_up_to_13) {
            ASSERT_EQ(SSL_ctrl(p.server, SSL_CTRL_SET_MAX_PROTO_VERSION, DTLS1_3_VERSION, nullptr), 1);
        }
        ASSERT_EQ(SSL_connect(p.client), -1);
        ERR_clear_error();
        const int rc = SSL_accept(p.server);
        std::vector<std::string> dgs = take_datagrams(SSL_get_rbio(p.client));
        if (r.server_reason == SSL_R_COOKIE_GEN_CALLBACK_FAILURE) {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(SSL_get_error(p.server, rc), SSL_ERROR_SSL);
            EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), r.server_reason);
            EXPECT_TRUE(dgs.empty());  // no alert either
            ERR_clear_error();
            continue;
        }
        // One record: handshake, record version FEFF while the version is
        // not settled (a DTLS 1.0 client reads it too), epoch 0; message
        // type 3, version FEFF, the cookie.
        ASSERT_EQ(dgs.size(), 1u);
        const std::string &d = dgs[0];
        ASSERT_EQ(d.size(), 13u + 12u + 3u + sizeof(kPairCookie));
        EXPECT_EQ((unsigned char)d[0], SSL3_RT_HANDSHAKE);
        EXPECT_EQ(d.substr(1, 2), std::string(r.server_up_to_13 ? "\xfe\xfd" : "\xfe\xff", 2));
        EXPECT_EQ(d.substr(3, 2), std::string(2, '\0'));
        EXPECT_EQ((unsigned char)d[13], DTLS1_MT_HELLO_VERIFY_REQUEST);
        EXPECT_EQ(d.substr(25, 3), std::string("\xfe\xff\x08", 3));
        EXPECT_EQ(d.substr(28), std::string((const char *)kPairCookie, sizeof(kPairCookie)));
        put_datagrams(SSL_get_rbio(p.client), dgs);
        if (r.server_reason == 0) {
            std::string why;
            EXPECT_TRUE(handshake_with(p, FlightOp::kNone, -1, &why)) << why;
            EXPECT_EQ(SSL_CONNECTION_FROM_SSL(p.server)->d1->cookie_verified, 1u);
            EXPECT_EQ(SSL_version(p.server), DTLS1_2_VERSION);
            EXPECT_EQ(echo_both_ways(p.client, p.server), "");
            continue;
        }
        EXPECT_EQ(SSL_connect(p.client), -1);  // the second hello
        EXPECT_EQ(SSL_accept(p.server), -1);
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), r.server_reason);
        ERR_clear_error();
        EXPECT_EQ(SSL_connect(p.client), -1);
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), SSL_R_TLS_ALERT_HANDSHAKE_FAILURE);
        ERR_clear_error();
    }
}

// A DTLS 1.2 server without a timer callback whose flight never arrives:
// each expiry resends the whole flight, the intervals are 1, 2, 4 .. 60 s
// and the thirteenth expiry fails with "read timeout expired" and stops
// the timer (the deadline is moved, nothing waits).
TEST(DtlsPair, ServerFlightResentOnEveryExpiryUntilTheLimit)
{
    DtlsPair p(DTLS1_2_VERSION, false, false);
    ASSERT_TRUE(p.ok());
    BIO *to_client = SSL_get_rbio(p.client);
    ASSERT_EQ(SSL_connect(p.client), -1);
    ASSERT_EQ(SSL_accept(p.server), -1);
    const auto flight = handshake_fragments(take_datagrams(to_client));
    ASSERT_EQ(flight.size(), 4u);  // ServerHello, Certificate, ServerKeyExchange, ServerHelloDone
    DTLS1_STATE *d1 = SSL_CONNECTION_FROM_SSL(p.server)->d1;
    std::vector<uint32_t> intervals = {d1->timeout_duration_us};
    for (int i = 0; i < 12; i++) {
        d1->next_timeout = tsrn_time_now();
        ASSERT_EQ(DTLSv1_handle_timeout(p.server), 1) << i;
        EXPECT_EQ(handshake_fragments(take_datagrams(to_client)), flight) << i;
        intervals.push_back(d1->timeout_duration_us);
    }
    const std::vector<uint32_t> want = {1000000,  2000000,  4000000,  8000000,  16000000,
                                        32000000, 60000000, 60000000, 60000000, 60000000,
                                        60000000, 60000000, 60000000};
    EXPECT_EQ(intervals, want);
    ERR_clear_error();
    d1->next_timeout = tsrn_time_now();
    EXPECT_EQ(DTLSv1_handle_timeout(p.server), -1);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), SSL_R_READ_TIMEOUT_EXPIRED);
    EXPECT_EQ(d1->next_timeout, 0u);
    EXPECT_TRUE(take_datagrams(to_client).empty());
    ERR_clear_error();
}

}  // namespace

namespace {

void send_alert(SSL *from, int level, int desc)
{
    SSL_CONNECTION *s = SSL_CONNECTION_FROM_SSL(from);
    s->send_alert[0] = (unsigned char)level;
    s->send_alert[1] = (unsigned char)desc;
    s->s3.alert_pending = 1;
    ASSERT_GT(from->method->dispatch_alert(from), 0);
}

// Alerts after the handshake: five user_canceled warnings in a row end the
// connection; a close_notify of any level is the end of the data; a read
// still works after the idle buffers (and the previous epoch's) are freed.
TEST(DtlsPair, AlertsAndFreedBuffers)
{
    {
        DtlsPair p(DTLS1_3_VERSION);
        ASSERT_TRUE(p.ok());
        ASSERT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 1);
        for (int i = 0; i < 5; i++)
            send_alert(p.server, SSL3_AL_WARNING, 90);
        char buf[16];
        ERR_clear_error();
        EXPECT_LE(SSL_read(p.client, buf, sizeof(buf)), 0);
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), SSL_R_TOO_MANY_WARN_ALERTS);
        ERR_clear_error();
    }
    // A close_notify (of any level in DTLS 1.3, a warning below) is the
    // clean end of the data, which SSL_get_error tells from a failure.
    for (const auto &c : {std::pair<int, int>{DTLS1_3_VERSION, SSL3_AL_FATAL},
                          std::pair<int, int>{DTLS1_2_VERSION, SSL3_AL_WARNING}}) {
        SCOPED_TRACE(c.first);
        DtlsPair p(c.first);
        ASSERT_TRUE(p.ok());
        ASSERT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 1);
        send_alert(p.server, c.second, SSL_AD_CLOSE_NOTIFY);
        char buf[16];
        const int n = SSL_read(p.client, buf, sizeof(buf));
        EXPECT_EQ(n, 0);
        EXPECT_EQ(SSL_get_error(p.client, n), SSL_ERROR_ZERO_RETURN);
        EXPECT_NE(SSL_get_shutdown(p.client) & SSL_RECEIVED_SHUTDOWN, 0);
    }
    {
        DtlsPair p(DTLS1_3_VERSION);
        ASSERT_TRUE(p.ok());
        ASSERT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 1);
        EXPECT_EQ(SSL_free_buffers(p.client), 1);
        SSL_CONNECTION *c = SSL_CONNECTION_FROM_SSL(p.client);
        ASSERT_NE(c->rlayer.rrl->prev_epoch_rl, nullptr);
        EXPECT_EQ(c->rlayer.rrl->prev_epoch_rl->rbuf.buf, nullptr);
        EXPECT_EQ(echo_both_ways(p.server, p.client), "");
    }
}

}  // namespace

namespace {

// A DTLS 1.3 KeyUpdate: the receiver moves to the next read epoch and
// acknowledges it; the sender's write epoch moves only with that ACK, and a
// second update waits for it. Data goes both ways afterwards.
TEST(DtlsPair, KeyUpdateWaitsForItsAck)
{
    DtlsPair p(DTLS1_3_VERSION);
    ASSERT_TRUE(p.ok());
    ASSERT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 1)
        << pair_failure("handshake", p.client, p.server, p.client, -1);
    ASSERT_EQ(echo_both_ways(p.client, p.server), "");
    SSL_CONNECTION *c = SSL_CONNECTION_FROM_SSL(p.client);
    SSL_CONNECTION *s = SSL_CONNECTION_FROM_SSL(p.server);
    const uint64_t cw = dtls1_get_epoch(c, SSL3_CC_WRITE), sr = dtls1_get_epoch(s, SSL3_CC_READ);
    ASSERT_EQ(SSL_key_update(p.client, SSL_KEY_UPDATE_NOT_REQUESTED), 1);
    // The update went out; the client stays in it until the ACK.
    ASSERT_EQ(SSL_do_handshake(p.client), -1);
    EXPECT_EQ(SSL_get_error(p.client, -1), SSL_ERROR_WANT_READ);
    EXPECT_EQ(SSL_get_state(p.client), TLS_ST_CW_KEY_UPDATE);
    EXPECT_EQ(dtls1_get_epoch(c, SSL3_CC_WRITE), cw);
    EXPECT_EQ(c->d1->key_update_write_pending, 1u);
    char buf[16];
    EXPECT_LE(SSL_read(p.server, buf, sizeof(buf)), 0);  // the update, then its ACK out
    EXPECT_EQ(dtls1_get_epoch(s, SSL3_CC_READ), sr + 1);
    EXPECT_LE(SSL_read(p.client, buf, sizeof(buf)), 0);  // the ACK
    EXPECT_EQ(dtls1_get_epoch(c, SSL3_CC_WRITE), cw + 1);
    EXPECT_EQ(c->d1->key_update_write_pending, 0u);
    EXPECT_EQ(echo_both_ways(p.client, p.server), "");
    EXPECT_EQ(echo_both_ways(p.server, p.client), "");
}

}  // namespace

namespace {

// DTLS 1.2 renegotiation started by the server (a HelloRequest, answered by a
// full handshake) and by the client, each bound to the previous Finished
// values.
TEST(DtlsPair, RenegotiationStartedByEitherSide)
{
    for (const bool by_server : {true, false}) {
        SCOPED_TRACE(by_server ? "server starts" : "client starts");
        DtlsPair p(DTLS1_2_VERSION);
        ASSERT_TRUE(p.ok());
        SSL_set_options(p.server, SSL_OP_ALLOW_CLIENT_RENEGOTIATION);
        ASSERT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 1);
        SSL_CONNECTION *cs = SSL_CONNECTION_FROM_SSL(p.client);
        const std::string first(reinterpret_cast<const char *>(cs->finish_md), cs->finish_md_len);
        ASSERT_EQ(SSL_renegotiate(by_server ? p.server : p.client), 1);
        ASSERT_EQ(SSL_do_handshake(by_server ? p.server : p.client), by_server ? 1 : -1);
        char buf[32];
        bool done = false;
        for (int round = 0; round < 20 && !done; round++) {
            SSL_read(p.client, buf, sizeof(buf));
            SSL_read(p.server, buf, sizeof(buf));
            done = !SSL_renegotiate_pending(p.client) && !SSL_renegotiate_pending(p.server)
                   && SSL_is_init_finished(p.client) && SSL_is_init_finished(p.server);
        }
        ASSERT_TRUE(done) << "client state " << SSL_get_state(p.client) << ", server state "
                          << SSL_get_state(p.server);
        EXPECT_EQ(cs->hit, 0) << "a DTLS renegotiation takes a new session";
        EXPECT_EQ(cs->peer_secure_renegotiation, 1);
        EXPECT_NE(std::string(reinterpret_cast<const char *>(cs->finish_md), cs->finish_md_len), first);
        EXPECT_EQ(echo_both_ways(p.client, p.server), "");
    }
}

}  // namespace

namespace {

// Makes a running retransmission timer count as run out, as a loaded
// machine would; the side's next read services it.
bool fire_timer(SSL *ssl)
{
    SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(ssl);
    if (sc->d1->next_timeout == 0)
        return false;
    sc->d1->next_timeout = 1;
    return true;
}

// Connects the pair; with `resumed` the connection is a second one that
// resumes the first one's session (its last flight is the client's).
bool connect_pair(DtlsPair &p, bool resumed)
{
    if (create_ssl_connection(p.server, p.client, SSL_ERROR_NONE) != 1)
        return false;
    if (!resumed)
        return true;
    SSL_SESSION *sess = SSL_get1_session(p.client);
    (void)SSL_shutdown(p.client);
    (void)SSL_shutdown(p.server);
    SSL_free(p.server);
    SSL_free(p.client);
    p.server = p.client = nullptr;
    const bool made =
        create_ssl_objects(p.sctx, p.cctx, &p.server, &p.client, nullptr, nullptr) == 1;
    if (made) {
        DTLS_set_timer_cb(p.server, pair_fast_timer);
        DTLS_set_timer_cb(p.client, pair_fast_timer);
        SSL_set_session(p.client, sess);
    }
    SSL_SESSION_free(sess);
    return made && create_ssl_connection(p.server, p.client, SSL_ERROR_NONE) == 1
           && SSL_CONNECTION_FROM_SSL(p.client)->hit == 1;
}

// The records of the datagrams waiting in a memory-packet BIO (content
// types, in order); the datagrams go back untouched.
std::vector<int> record_types(BIO *bio)
{
    const std::vector<std::string> dgs = take_datagrams(bio);
    std::vector<int> types;
    for (const std::string &d : dgs) {
        size_t off = 0;
        while (off + DTLS1_RT_HEADER_LENGTH <= d.size()) {
            const auto *h = reinterpret_cast<const unsigned char *>(d.data() + off);
            types.push_back(h[0]);
            off += DTLS1_RT_HEADER_LENGTH + (size_t)(h[11] << 8 | h[12]);
        }
    }
    put_datagrams(bio, dgs);
    return types;
}

// The first message of a renegotiation (the server's HelloRequest, the
// client's ClientHello), resent when its timer runs out, goes out alone: the
// last flight of the handshake before (the server's ticket, ChangeCipherSpec
// and Finished after a full handshake, the client's ChangeCipherSpec and
// Finished after a resumed one), kept to answer a resent Finished, is not
// sent with it.
TEST(DtlsPair, ResentRenegotiationHelloGoesOutAlone)
{
    for (const bool resumed : {false, true}) {
        for (const bool by_server : {true, false}) {
            SCOPED_TRACE(std::string(resumed ? "after resumption, " : "after a full handshake, ")
                         + (by_server ? "server starts" : "client starts"));
            DtlsPair p(DTLS1_2_VERSION);
            ASSERT_TRUE(p.ok());
            ASSERT_TRUE(connect_pair(p, resumed));
            SSL *starter = by_server ? p.server : p.client;
            BIO *to_peer = SSL_get_rbio(by_server ? p.client : p.server);
            (void)take_datagrams(to_peer);  // resends of a slow handshake, if any
            ASSERT_EQ(SSL_renegotiate(starter), 1);
            ASSERT_EQ(SSL_do_handshake(starter), by_server ? 1 : -1);
            EXPECT_EQ(record_types(to_peer), std::vector<int>{SSL3_RT_HANDSHAKE});
            (void)take_datagrams(to_peer);  // the hello is lost
            ASSERT_TRUE(fire_timer(starter));
            EXPECT_EQ(DTLSv1_handle_timeout(starter), 1);
            EXPECT_EQ(record_types(to_peer), std::vector<int>{SSL3_RT_HANDSHAKE});
        }
    }
}

struct TimerSides {
    const char *name;
    bool client, server;
};

// Renegotiates the connected pair (started by the server or the client),
// making the timers of `sides` run out before read number `at` of the
// exchange (before every read when `at` is -1); with `at` -2 those sides
// resend the last flight of the handshake before instead, as a late timer
// of that handshake would. "" when both sides finish, else the states and
// the first error.
std::string renegotiate_firing(DtlsPair &p, bool by_server, const TimerSides &sides, int at)
{
    SSL_set_options(p.server, SSL_OP_ALLOW_CLIENT_RENEGOTIATION);
    for (SSL *s : {p.client, p.server}) {
        if (at == -2 && (s == p.server ? sides.server : sides.client))
            (void)dtls1_resend_flight(SSL_CONNECTION_FROM_SSL(s));
    }
    if (SSL_renegotiate(by_server ? p.server : p.client) != 1)
        return "no start";
    (void)SSL_do_handshake(by_server ? p.server : p.client);
    char buf[32];
    int read_no = 0;
    for (int round = 0; round < 20; round++) {
        for (SSL *s : {p.client, p.server}) {
            if ((s == p.server ? sides.server : sides.client) && (at == -1 || read_no == at))
                (void)fire_timer(s);
            read_no++;
            (void)SSL_read(s, buf, sizeof(buf));
        }
        if (!SSL_renegotiate_pending(p.client) && !SSL_renegotiate_pending(p.server)
            && SSL_is_init_finished(p.client) && SSL_is_init_finished(p.server))
            return "";
    }
    return "client state " + std::to_string(SSL_get_state(p.client)) + ", server state "
           + std::to_string(SSL_get_state(p.server)) + ": "
           + (ERR_peek_error() != 0 ? ERR_reason_error_string(ERR_peek_error()) : "?");
}

// A DTLS 1.2 renegotiation started by either side, after a full or a
// resumed handshake, while the timer of one side (or both) runs out before
// one of its reads, or before every read, or with the last flight of the
// handshake resent just before: the resent flights are dropped or answered,
// the renegotiation completes and data goes both ways.
TEST(DtlsPair, RenegotiationSurvivesResentFlights)
{
    const TimerSides sides[] = {
        {"client timer", true, false}, {"server timer", false, true}, {"both timers", true, true}};
    for (const bool resumed : {false, true}) {
        for (const bool by_server : {true, false}) {
            for (const TimerSides &side : sides) {
                for (int at = -2; at < 8; at++) {
                    const std::string when = at == -2   ? "last flight resent"
                                             : at == -1 ? "every read"
                                                        : "read " + std::to_string(at);
                    SCOPED_TRACE(std::string(resumed ? "resumed, " : "full, ")
                                 + (by_server ? "server starts, " : "client starts, ") + side.name
                                 + ", " + when);
                    DtlsPair p(DTLS1_2_VERSION);
                    ASSERT_TRUE(p.ok());
                    ASSERT_TRUE(connect_pair(p, resumed));
                    const std::string why = renegotiate_firing(p, by_server, side, at);
                    EXPECT_EQ(why, "");
                    if (why.empty()) {
                        EXPECT_EQ(echo_both_ways(p.client, p.server), "");
                    }
                    ERR_clear_error();
                }
            }
        }
    }
}

}  // namespace

namespace {

// Runs a DTLS 1.3 handshake of the pair one call at a time (the client's
// SSL_connect, the server's SSL_accept, then reads once a side has
// finished), making the timers of `sides` run out before call number `at`
// (before every call when `at` is -1), with `op` applied to the first
// flight that follows a fired timer (a side whose flight is lost has its
// timer run out again before its next call). "" when both sides finish and the client has
// taken the server's tickets, else the states and the first error.
std::string handshake13_firing(DtlsPair &p, const TimerSides &sides, int at, FlightOp op)
{
    BIO *to_server = SSL_get_rbio(p.server);
    BIO *to_client = SSL_get_rbio(p.client);
    bool cdone = false, sdone = false, cfail = false, sfail = false, applied = false;
    SSL *refire = nullptr;
    int call = 0;
    for (int round = 0; round < 30; round++) {
        for (SSL *s : {p.client, p.server}) {
            const bool server = s == p.server;
            bool fired = false;
            if (((server ? sides.server : sides.client) && (at == -1 || call == at)) || refire == s)
                fired = fire_timer(s) && refire != s;
            if (refire == s)
                refire = nullptr;
            call++;
            turn(s, server, server ? &sdone : &cdone, server ? &sfail : &cfail);
            BIO *out = server ? to_client : to_server;
            if (BIO_ctrl_pending(out) > 0) {
                apply(fired && !applied ? op : FlightOp::kNone, out);
                if (fired && !applied && op == FlightOp::kDrop)
                    refire = s;
                applied = applied || fired;
            }
        }
        if (cfail || sfail)
            break;
        if (cdone && sdone && round >= 4)
            return "";
    }
    return "client state " + std::to_string(SSL_get_state(p.client)) + (cfail ? " failed" : "")
           + ", server state " + std::to_string(SSL_get_state(p.server)) + (sfail ? " failed" : "")
           + ": " + (ERR_peek_error() != 0 ? ERR_reason_error_string(ERR_peek_error()) : "?");
}

// A DTLS 1.3 handshake while the timer of one side (or both) runs out
// before one of its calls or before every call, the flight then resent
// kept, lost or duplicated: the resent flights and ACKs are dropped or
// answered, the handshake completes, nothing waits for an ACK afterwards
// and data goes both ways.
TEST(DtlsPair, Dtls13HandshakeSurvivesResentFlights)
{
    const TimerSides sides[] = {
        {"client timer", true, false}, {"server timer", false, true}, {"both timers", true, true}};
    const struct {
        const char *name;
        FlightOp op;
    } ops[] = {{"kept", FlightOp::kNone}, {"lost", FlightOp::kDrop},
               {"duplicated", FlightOp::kDuplicate}};
    for (const TimerSides &side : sides) {
        for (const auto &o : ops) {
            for (int at = -1; at < 12; at++) {
                SCOPED_TRACE(std::string(side.name) + ", " + o.name + ", "
                             + (at == -1 ? "every call" : "call " + std::to_string(at)));
                DtlsPair p(DTLS1_3_VERSION);
                ASSERT_TRUE(p.ok());
                const std::string why = handshake13_firing(p, side, at, o.op);
                EXPECT_EQ(why, "");
                if (why.empty()) {
                    EXPECT_EQ(echo_both_ways(p.client, p.server), "");
                    EXPECT_EQ(echo_both_ways(p.server, p.client), "");
                }
                ERR_clear_error();
            }
        }
    }
}

}  // namespace

namespace {

// A message callback that makes the connection's running retransmission
// timer run out whenever a record header comes in: the timer then counts
// as run out between the reads of one record (the header of a message or
// an ACK, then the rest), as on a loaded machine.
void expire_timer_on_record(int write_p, int, int content_type, const void *, size_t, SSL *ssl,
                            void *)
{
    if (write_p == 0 && content_type == SSL3_RT_HEADER)
        (void)fire_timer(ssl);
}

// A DTLS 1.3 handshake and a KeyUpdate while the timer of one side (or
// both) runs out in the middle of each record read: the flight resent then
// leaves the message or ACK being read intact, the ACKs are taken, and the
// update is acknowledged; data goes both ways.
TEST(DtlsPair, Dtls13TimerRunningOutWithinARecord)
{
    const TimerSides sides[] = {
        {"client timer", true, false}, {"server timer", false, true}, {"both timers", true, true}};
    for (const TimerSides &side : sides) {
        SCOPED_TRACE(side.name);
        DtlsPair p(DTLS1_3_VERSION);
        ASSERT_TRUE(p.ok());
        if (side.client)
            SSL_set_message_callback(p.client, expire_timer_on_record);
        if (side.server)
            SSL_set_message_callback(p.server, expire_timer_on_record);
        const int made = create_ssl_connection(p.server, p.client, SSL_ERROR_NONE);
        EXPECT_EQ(made, 1) << pair_failure("handshake", p.client, p.server, p.client, -1);
        ERR_clear_error();
        if (made != 1)
            continue;
        EXPECT_EQ(echo_both_ways(p.client, p.server), "");
        SSL_CONNECTION *c = SSL_CONNECTION_FROM_SSL(p.client);
        const uint64_t cw = dtls1_get_epoch(c, SSL3_CC_WRITE);
        ASSERT_EQ(SSL_key_update(p.client, SSL_KEY_UPDATE_NOT_REQUESTED), 1);
        ASSERT_EQ(SSL_do_handshake(p.client), -1);
        char buf[16];
        for (int i = 0; i < 4 && c->d1->key_update_write_pending != 0; i++) {
            (void)SSL_read(p.server, buf, sizeof(buf));
            (void)SSL_read(p.client, buf, sizeof(buf));
        }
        EXPECT_EQ(c->d1->key_update_write_pending, 0u)
            << pair_failure("key update", p.client, p.server, p.client, -1);
        EXPECT_EQ(dtls1_get_epoch(c, SSL3_CC_WRITE), cw + 1);
        EXPECT_EQ(echo_both_ways(p.client, p.server), "");
        EXPECT_EQ(echo_both_ways(p.server, p.client), "");
        ERR_clear_error();
    }
}

}  // namespace
