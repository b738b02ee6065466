// Whole DTLS handshakes through one listener on one loopback UDP socket:
// several of our clients, each on its own socket, handshake and exchange
// data with the connection the listener accepted for it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "dtls_listener.h"
#include "loopback_udp.h"
#include "ssltestlib.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"

namespace {

// Client and server sides run in one thread: each loop pass gives every unfinished side one more
// handshake call and then sleeps briefly, so a step that cannot finish yet is retried on the next
// pass. e2e_run puts a listener on one socket, pairs each accepted connection with its client by
// UDP port, and then sends a ping and a pong over each pair. The tests differ in protocol version
// and in whether the listener validates addresses. The last test has no listener: one SSL object
// goes through DTLSv1_listen and then SSL_accept, with fixed cookie callbacks.
int e2e_udp(sockaddr_in *addr) { return tsrn_test_loopback_udp(addr, true); }

// A constant 20000 microseconds (20 ms) whatever the previous value was, so retransmissions do not
// back off and a lost flight is resent well inside the bounded polling loops.
unsigned int e2e_fast_timer(SSL *, unsigned int) { return 20000; }

struct E2eClient {
    SSL *c = nullptr;
    SSL *s = nullptr;  // the listener's connection for it
    // Last results of SSL_connect and SSL_accept; 1 means that side has finished and must not be
    // called again.
    int cr = 0, sr = 0;
    // The client's own bound address; its port is the key that pairs an accepted connection with
    // this entry.
    sockaddr_in addr{};
};

// An lflags of 0 leaves address validation on. The function returns void because the ASSERT_
// macros leave it with a plain return.
void e2e_run(int version, int nclients, uint64_t lflags)
{
    SSL_CTX *sctx = nullptr, *cctx = nullptr;
    ASSERT_EQ(create_ssl_ctx_pair(nullptr, DTLS_server_method(), DTLS_client_method(), version,
                                  version, &sctx, &cctx, LISTENER_CERTS_DIR "/p256-leaf.pem",
                                  LISTENER_CERTS_DIR "/p256-leaf.key"),
              1);
    sockaddr_in srv{};
    const int sfd = e2e_udp(&srv);
    ASSERT_GE(sfd, 0);
    SSL *ls = SSL_new_listener(sctx, lflags);
    ASSERT_NE(ls, nullptr);
    BIO *sb = BIO_new_dgram(sfd, BIO_CLOSE);
    // The two set0 calls each take over one reference, so the single one from BIO_new_dgram is not
    // enough; without this, freeing the listener would release the BIO once too often.
    BIO_up_ref(sb);
    SSL_set0_rbio(ls, sb);
    SSL_set0_wbio(ls, sb);
    ASSERT_EQ(SSL_set_blocking_mode(ls, 0), 1);

    std::vector<E2eClient> cl(nclients);
    BIO_ADDR *to = BIO_ADDR_new();
    // The port is passed in network byte order, which sin_port already has, so there is no ntohs.
    BIO_ADDR_rawmake(to, AF_INET, &srv.sin_addr, 4, srv.sin_port);
    for (E2eClient &e : cl) {
        const int fd = e2e_udp(&e.addr);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&srv), sizeof(srv)), 0);
        e.c = SSL_new(cctx);
        BIO *b = BIO_new_dgram(fd, BIO_CLOSE);
        BIO_dgram_set_peer(b, to);
        // Unlike the set0 pair above, SSL_set_bio with the same BIO twice consumes just one
        // reference.
        SSL_set_bio(e.c, b, b);
        DTLS_set_timer_cb(e.c, e2e_fast_timer);
    }
    auto done = [&] {
        for (const E2eClient &e : cl)
            if (e.cr != 1 || e.sr != 1)
                return false;
        return true;
    };
    for (int round = 0; round < 4000 && !done(); ++round) {
        for (E2eClient &e : cl)
            if (e.cr != 1)
                e.cr = SSL_connect(e.c);
        tsrn_dtls_tick(ls);
        // Several clients can become ready in one round, so this drains the listener until it
        // returns null.
        while (SSL *s = SSL_accept_connection(ls, SSL_ACCEPT_CONNECTION_NO_BLOCK)) {
            BIO_ADDR *pa = BIO_ADDR_new();
            ASSERT_EQ(SSL_get_peer_addr(s, pa), 1);
            // Connections need not come out in the order of cl. All clients share the loopback
            // address, so the source port tells them apart; both sides of the comparison are in
            // network byte order.
            for (E2eClient &e : cl)
                if (BIO_ADDR_rawport(pa) == e.addr.sin_port) {
                    EXPECT_EQ(e.s, nullptr);  // one connection per peer
                    e.s = s;
                }
            BIO_ADDR_free(pa);
            DTLS_set_timer_cb(s, e2e_fast_timer);
        }
        for (E2eClient &e : cl)
            if (e.s != nullptr && e.sr != 1)
                e.sr = SSL_accept(e.s);
        usleep(200);
    }
    // The loop also ends when its 4000 rounds run out, so completion has to be checked again here.
    ASSERT_TRUE(done());
    for (size_t i = 0; i < cl.size(); ++i) {
        E2eClient &e = cl[i];
        // The index makes each text unique: client 2 sends "ping 2", so data delivered to the
        // wrong connection shows up as a mismatch.
        const std::string ping = "ping " + std::to_string(i), pong = "pong " + std::to_string(i);
        ASSERT_EQ(SSL_write(e.c, ping.data(), (int)ping.size()), (int)ping.size());
        char buf[64] = {};
        int n = -1;
        for (int k = 0; k < 400 && n <= 0; ++k) {
            // The accepted connection shares the listener's socket, so the listener is ticked
            // before each read; the client below reads its own socket and needs no tick.
            tsrn_dtls_tick(ls);
            n = SSL_read(e.s, buf, sizeof(buf));
            if (n <= 0)
                usleep(200);
        }
        // A timeout leaves n at or below 0, which becomes an empty string and fails the comparison
        // instead of giving a negative length.
        ASSERT_EQ(std::string(buf, n > 0 ? n : 0), ping);
        ASSERT_EQ(SSL_write(e.s, pong.data(), (int)pong.size()), (int)pong.size());
        // n still holds the length of the ping; without the reset the next loop would not run at
        // all.
        n = -1;
        for (int k = 0; k < 400 && n <= 0; ++k) {
            n = SSL_read(e.c, buf, sizeof(buf));
            if (n <= 0)
                usleep(200);
        }
        EXPECT_EQ(std::string(buf, n > 0 ? n : 0), pong);
    }
    for (E2eClient &e : cl) {
        SSL_free(e.c);
        SSL_free(e.s);
    }
    BIO_ADDR_free(to);
    SSL_free(ls);
    SSL_CTX_free(sctx);
    SSL_CTX_free(cctx);
}

TEST(ListenerEndToEnd, Dtls13ClientsThroughOneSocket) { e2e_run(DTLS1_3_VERSION, 4, SSL_LISTENER_FLAG_NO_VALIDATE); }
TEST(ListenerEndToEnd, Dtls12ClientsThroughOneSocket) { e2e_run(DTLS1_2_VERSION, 4, SSL_LISTENER_FLAG_NO_VALIDATE); }
TEST(ListenerEndToEnd, Dtls13ValidatedClientsThroughOneSocket) { e2e_run(DTLS1_3_VERSION, 4, 0); }
TEST(ListenerEndToEnd, Dtls12ValidatedClientsThroughOneSocket) { e2e_run(DTLS1_2_VERSION, 4, 0); }

int e2e_gen_cookie(SSL *, unsigned char *cookie, unsigned int *len)
{
    memset(cookie, 0x42, 16);
    *len = 16;
    return 1;
}
int e2e_verify_cookie(SSL *, const unsigned char *cookie, unsigned int len)
{
    // The length is tested first, so cookie[15] is read only when 16 bytes are there.
    return len == 16 && cookie[0] == 0x42 && cookie[15] == 0x42;
}

// The classic exchange: DTLSv1_listen answers our client's first
// ClientHello with a HelloVerifyRequest, returns on the second, and
// SSL_accept finishes the handshake from that same ClientHello.
TEST(ListenerEndToEnd, Dtls12CookieExchangeThenAccept)
{
    SSL_CTX *sctx = nullptr, *cctx = nullptr;
    ASSERT_EQ(create_ssl_ctx_pair(nullptr, DTLS_server_method(), DTLS_client_method(), DTLS1_2_VERSION,
                                  DTLS1_2_VERSION, &sctx, &cctx, LISTENER_CERTS_DIR "/p256-leaf.pem",
                                  LISTENER_CERTS_DIR "/p256-leaf.key"),
              1);
    SSL_CTX_set_cookie_generate_cb(sctx, e2e_gen_cookie);
    SSL_CTX_set_cookie_verify_cb(sctx, e2e_verify_cookie);
    sockaddr_in srv{}, cli{};
    const int sfd = e2e_udp(&srv);
    const int cfd = e2e_udp(&cli);
    ASSERT_GE(sfd, 0);
    ASSERT_GE(cfd, 0);
    ASSERT_EQ(connect(cfd, reinterpret_cast<sockaddr *>(&srv), sizeof(srv)), 0);
    SSL *s = SSL_new(sctx);
    BIO *sb = BIO_new_dgram(sfd, BIO_CLOSE);
    SSL_set_bio(s, sb, sb);
    SSL *c = SSL_new(cctx);
    BIO *cb = BIO_new_dgram(cfd, BIO_CLOSE);
    BIO_ADDR *to = BIO_ADDR_new();
    BIO_ADDR_rawmake(to, AF_INET, &srv.sin_addr, 4, srv.sin_port);
    BIO_dgram_set_peer(cb, to);
    SSL_set_bio(c, cb, cb);
    DTLS_set_timer_cb(c, e2e_fast_timer);
    BIO_ADDR *client = BIO_ADDR_new();
    int lr = 0, cr = 0, sr = 0;
    for (int i = 0; i < 2000 && (cr != 1 || sr != 1); ++i) {
        if (cr != 1)
            cr = SSL_connect(c);
        // DTLSv1_listen returns 0 while it still waits for a ClientHello with a valid cookie, and
        // 1 once it has one. The else branch means SSL_accept starts on the pass after that, on
        // the same SSL object.
        if (lr != 1) {
            lr = DTLSv1_listen(s, client);
            ASSERT_GE(lr, 0);
        } else if (sr != 1) {
            sr = SSL_accept(s);
        }
        usleep(200);
    }
    EXPECT_EQ(lr, 1);
    EXPECT_EQ(cr, 1);
    EXPECT_EQ(sr, 1);
    EXPECT_EQ(BIO_ADDR_family(client), AF_INET);
    // DTLSv1_listen filled in this address from the accepted ClientHello, so it must carry the
    // client socket's port.
    EXPECT_EQ(BIO_ADDR_rawport(client), cli.sin_port);
    BIO_ADDR_free(client);
    BIO_ADDR_free(to);
    SSL_free(c);
    SSL_free(s);
    SSL_CTX_free(sctx);
    SSL_CTX_free(cctx);
}

}  // namespace
