// Our DTLS client and server in one process over memory-packet BIOs: the
// handshake and application data both ways, every flight lost, duplicated or
// reordered once (the handshake completes by retransmission with a fast
// timer callback), and a small MTU that forces handshake fragmentation.
#include <gtest/gtest.h>

#include <unistd.h>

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

struct DtlsPair {
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    SSL *server = nullptr;
    SSL *client = nullptr;
    DtlsPair(int version)
    {
        test_streams_open();
        if (create_ssl_ctx_pair(nullptr, DTLS_server_method(), DTLS_client_method(), version, version,
                                &sctx, &cctx, DTLS_TEST_CERTS_DIR "/p256-leaf.pem",
                                DTLS_TEST_CERTS_DIR "/p256-leaf.key")
                != 1)
            return;
        if (create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr) != 1)
            return;
        DTLS_set_timer_cb(server, pair_fast_timer);
        DTLS_set_timer_cb(client, pair_fast_timer);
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

std::string echo_both_ways(SSL *a, SSL *b)
{
    const char msg[] = "dtls datagram";
    char buf[64] = {};
    for (int round = 0; round < 2; round++) {
        SSL *w = round == 0 ? a : b, *r = round == 0 ? b : a;
        if (SSL_write(w, msg, sizeof(msg)) != (int)sizeof(msg))
            return "write";
        if (SSL_read(r, buf, sizeof(buf)) != (int)sizeof(msg) || std::string(buf) != msg)
            return "read";
    }
    return "";
}

TEST(DtlsPair, HandshakeAndData)
{
    for (const int v : {DTLS1_3_VERSION}) {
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
// reordered (the client's hello, the server's flight, the client's
// Finished, the server's ACK and tickets, the client's ACK): the handshake
// completes (by retransmission where needed) and data goes both ways.
TEST(DtlsPair, EveryFlightLostDuplicatedOrReordered)
{
    const struct {
        const char *name;
        FlightOp op;
    } ops[] = {{"lost", FlightOp::kDrop}, {"duplicated", FlightOp::kDuplicate},
               {"reordered", FlightOp::kReverse}};
    for (const auto &o : ops) {
        for (int target = 0; target < 5; target++) {
            SCOPED_TRACE(std::string(o.name) + " flight " + std::to_string(target));
            DtlsPair p(DTLS1_3_VERSION);
            ASSERT_TRUE(p.ok());
            std::string why;
            EXPECT_TRUE(handshake_with(p, o.op, target, &why)) << why;
            EXPECT_EQ(echo_both_ways(p.client, p.server), "");
            ERR_clear_error();
        }
    }
}

// An MTU of 500 on both sides: the ClientHello, the server's certificate
// and its whole flight go out in fragments and are joined again.
TEST(DtlsPair, SmallMtuFragmentsTheFlights)
{
    DtlsPair p(DTLS1_3_VERSION);
    ASSERT_TRUE(p.ok());
    for (SSL *s : {p.client, p.server}) {
        SSL_set_options(s, SSL_OP_NO_QUERY_MTU);
        ASSERT_EQ(SSL_set_mtu(s, 500), 500);
    }
    BIO *to_client = SSL_get_rbio(p.client);
    ASSERT_EQ(SSL_connect(p.client), -1);
    ASSERT_EQ(SSL_accept(p.server), -1);
    // Every datagram of the server's flight fits the MTU; there are several.
    std::vector<std::string> dgs = take_datagrams(to_client);
    EXPECT_GT(dgs.size(), 3u);
    for (const std::string &d : dgs)
        EXPECT_LE(d.size(), 500u);
    put_datagrams(to_client, dgs);
    std::string why;
    EXPECT_TRUE(handshake_with(p, FlightOp::kNone, -1, &why)) << why;
    EXPECT_EQ(echo_both_ways(p.client, p.server), "");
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
    {
        DtlsPair p(DTLS1_3_VERSION);
        ASSERT_TRUE(p.ok());
        ASSERT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 1);
        send_alert(p.server, SSL3_AL_FATAL, SSL_AD_CLOSE_NOTIFY);
        char buf[16];
        EXPECT_EQ(SSL_read(p.client, buf, sizeof(buf)), 0);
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
    ASSERT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 1);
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
