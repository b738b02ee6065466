// DTLS 1.3: an ACK that acknowledges everything a side sent ends its wait
// only when nothing but that ACK is owed; in the middle of a handshake the
// peer's own messages are still required. A forged plaintext ACK of the
// client's ClientHello leaves the client waiting for the server's flight,
// and the handlers' write transition out of the ACK states returns to the
// saved state whenever the handshake still expects messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dtls/d1_state.h"
#include "handshake/statem.h"
#include "ssltestlib.h"
#include "test_bios.h"
#include "testutil.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"

namespace {

struct AckWaitPair {
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    SSL *server = nullptr;
    SSL *client = nullptr;
    AckWaitPair()
    {
        test_streams_open();
        if (create_ssl_ctx_pair(nullptr, DTLS_server_method(), DTLS_client_method(), DTLS1_3_VERSION,
                                DTLS1_3_VERSION, &sctx, &cctx, DTLS_TEST_CERTS_DIR "/p256-leaf.pem",
                                DTLS_TEST_CERTS_DIR "/p256-leaf.key")
                != 1
            || create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr) != 1) {
            SSL_free(server);
            SSL_free(client);
            server = client = nullptr;
        }
    }
    ~AckWaitPair()
    {
        SSL_free(server);
        SSL_free(client);
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
        test_streams_close();
    }
    bool ok() const { return server != nullptr && client != nullptr; }
};

std::vector<std::string> ack_wait_take(BIO *bio)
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

void ack_wait_put(BIO *bio, const std::string &dg)
{
    mempacket_test_inject(bio, dg.data(), (int)dg.size(), -1, INJECT_PACKET_IGNORE_REC_SEQ);
}

uint64_t ack_wait_get(const std::string &s, size_t off, size_t n)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; i++)
        v = (v << 8) | (unsigned char)s[off + i];
    return v;
}

// The sequence numbers of the plaintext (epoch 0) records of the datagrams;
// encrypted records (unified header) end the walk of their datagram.
std::vector<uint64_t> ack_wait_plain_seqs(const std::vector<std::string> &dgs)
{
    std::vector<uint64_t> seqs;
    for (const std::string &d : dgs) {
        size_t off = 0;
        while (off + DTLS1_RT_HEADER_LENGTH <= d.size() && ((unsigned char)d[off] & 0xE0) != 0x20) {
            seqs.push_back(ack_wait_get(d, off + 5, 6));
            off += DTLS1_RT_HEADER_LENGTH + ack_wait_get(d, off + 11, 2);
        }
    }
    return seqs;
}

// One plaintext ACK record with the given record sequence number that
// acknowledges the epoch 0 records nums.
std::string ack_wait_plain_ack(uint64_t rec_seq, const std::vector<uint64_t> &nums)
{
    std::string body;
    const size_t list = nums.size() * DTLS13_RECORD_NUMBER_LEN;
    body += (char)(list >> 8);
    body += (char)list;
    for (uint64_t n : nums) {
        body.append(8, '\0');
        for (int i = 7; i >= 0; i--)
            body += (char)(n >> (8 * i));
    }
    std::string rec;
    rec += (char)SSL3_RT_ACK;
    rec += (char)0xFE;
    rec += (char)0xFD;
    rec.append(2, '\0');
    for (int i = 5; i >= 0; i--)
        rec += (char)(rec_seq >> (8 * i));
    rec += (char)(body.size() >> 8);
    rec += (char)body.size();
    return rec + body;
}

// The plaintext records at the start of each datagram (the ServerHello of
// a server's flight) and what follows them.
void ack_wait_split(const std::vector<std::string> &dgs, std::vector<std::string> *plain,
                    std::vector<std::string> *rest)
{
    for (const std::string &d : dgs) {
        size_t off = 0;
        while (off + DTLS1_RT_HEADER_LENGTH <= d.size() && ((unsigned char)d[off] & 0xE0) != 0x20)
            off += DTLS1_RT_HEADER_LENGTH + ack_wait_get(d, off + 11, 2);
        if (off > 0)
            plain->push_back(d.substr(0, off));
        if (off < d.size())
            rest->push_back(d.substr(off));
    }
}

// The server's ACK of the ClientHello (or a forger's) arrives after the
// ServerHello and before the encrypted rest of the server's flight: the
// client keeps waiting for that rest and completes the handshake only with
// the server's Finished.
TEST(Dtls13AckWait, AckOfTheClientHelloDoesNotCompleteTheClient)
{
    AckWaitPair p;
    ASSERT_TRUE(p.ok());
    ASSERT_EQ(SSL_connect(p.client), -1);
    ASSERT_EQ(SSL_get_error(p.client, -1), SSL_ERROR_WANT_READ);
    BIO *to_server = SSL_get_rbio(p.server);
    BIO *to_client = SSL_get_rbio(p.client);
    const std::vector<std::string> hello_dgs = ack_wait_take(to_server);
    const std::vector<uint64_t> hello = ack_wait_plain_seqs(hello_dgs);
    ASSERT_FALSE(hello.empty());
    for (const std::string &d : hello_dgs)
        ack_wait_put(to_server, d);
    ASSERT_EQ(SSL_accept(p.server), -1);
    const std::vector<std::string> flight = ack_wait_take(to_client);
    std::vector<std::string> plain, rest;
    ack_wait_split(flight, &plain, &rest);
    const std::vector<uint64_t> plain_seqs = ack_wait_plain_seqs(plain);
    ASSERT_FALSE(plain_seqs.empty());
    ASSERT_FALSE(rest.empty());
    for (const std::string &d : plain)
        ack_wait_put(to_client, d);
    ASSERT_EQ(SSL_connect(p.client), -1);
    ASSERT_EQ(SSL_get_error(p.client, -1), SSL_ERROR_WANT_READ);
    const int waiting = SSL_get_state(p.client);
    ASSERT_EQ(waiting, TLS_ST_CR_SRVR_HELLO);
    // Every record the client sent is acknowledged now.
    ack_wait_put(to_client, ack_wait_plain_ack(plain_seqs.back() + 1, hello));
    EXPECT_EQ(SSL_connect(p.client), -1);
    EXPECT_EQ(SSL_get_error(p.client, -1), SSL_ERROR_WANT_READ);
    EXPECT_EQ(SSL_get_state(p.client), waiting);
    EXPECT_FALSE(SSL_is_init_finished(p.client));
    // The rest of the server's flight then completes the handshake.
    for (const std::string &d : rest)
        ack_wait_put(to_client, d);
    ASSERT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 1);
    EXPECT_TRUE(SSL_is_init_finished(p.client));
    EXPECT_TRUE(SSL_is_init_finished(p.server));
}

// The write transition after a complete ACK, for each saved state: back
// to that state and on reading (mid-handshake) or on to the finished state.
TEST(Dtls13AckWait, TransitionOutOfTheAckStateTable)
{
    struct Row {
        bool server;
        int saved;
        bool ends;
    } rows[] = {
        {false, TLS_ST_CW_CLNT_HELLO, false},   {false, TLS_ST_CR_SRVR_HELLO, false},
        {false, TLS_ST_CR_CERT, false},         {false, TLS_ST_CR_CERT_VRFY, false},
        {false, TLS_ST_CW_FINISHED, true},      {false, TLS_ST_CW_KEY_UPDATE, true},
        {false, TLS_ST_OK, true},               {true, TLS_ST_SW_FINISHED, false},
        {true, TLS_ST_SR_END_OF_EARLY_DATA, false}, {true, TLS_ST_SR_CLNT_HELLO, false},
        {true, TLS_ST_OK, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << (r.server ? "server" : "client") << " state " << r.saved);
        SSL_CTX *ctx = SSL_CTX_new(r.server ? dtls13_server_method() : dtls13_client_method());
        ASSERT_NE(ctx, nullptr);
        SSL *ssl = SSL_new(ctx);
        ASSERT_NE(ssl, nullptr);
        SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(ssl);
        sc->version = DTLS1_3_VERSION;
        sc->statem.hand_state = r.server ? TLS_ST_SR_ACK : TLS_ST_CR_ACK;
        sc->statem.ack_read_resume_state = r.saved;
        const tsrn_statem_handlers *h =
            r.server ? tsrn_statem_server_handlers() : tsrn_statem_client_handlers();
        const WRITE_TRAN t = h->write_transition(sc);
        if (r.ends) {
            EXPECT_EQ(t, WRITE_TRAN_CONTINUE);
            EXPECT_EQ(sc->statem.hand_state, TLS_ST_OK);
        } else {
            EXPECT_EQ(t, WRITE_TRAN_FINISHED);
            EXPECT_EQ(sc->statem.hand_state, r.saved);
        }
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
}

}  // namespace
