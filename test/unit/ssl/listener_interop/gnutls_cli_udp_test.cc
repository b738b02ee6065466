// gnutls-cli --udp against our DTLS server on 127.0.0.1: the cookie
// exchange of DTLSv1_listen followed by SSL_accept, and one listener on one
// socket serving several gnutls-cli processes started together (8; 32 with
// TESSARN_FULL_INTEROP=1), each sending a line through its own connection.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dtls_listener.h"
#include "loopback_udp.h"
#include "peer_process.h"
#include "ssltestlib.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"

namespace {

const char kLsniCli[] = "/usr/bin/gnutls-cli";

bool lsni_cli_present()
{
    // The final 0 keeps a value that is already in the environment. This comes before the early
    // return so that the variable is set whenever the tests go on to start a process.
    setenv("GNUTLS_SYSTEM_PRIORITY_FILE", LSNI_GNUTLS_POLICY, 0);
    if (access(kLsniCli, X_OK) == 0)
        return true;
    // Where peers are required, absence is recorded as a failure before the caller skips;
    // GoogleTest counts a test with a recorded failure as failed even if it then skips.
    if (interop::peers_required())
        ADD_FAILURE() << "gnutls-cli is required under CI=true";
    return false;
}

int lsni_udp(sockaddr_in *addr) { return tsrn_test_loopback_udp(addr, true); }

// Returns a context the caller must free, or null on failure. The helper can only make a pair, so
// the client half is dropped at once.
SSL_CTX *lsni_server_ctx()
{
    SSL_CTX *sctx = nullptr, *cctx = nullptr;
    if (create_ssl_ctx_pair(nullptr, DTLS_server_method(), DTLS_client_method(), DTLS1_2_VERSION,
                            DTLS1_2_VERSION, &sctx, &cctx, LSNI_CERTS_DIR "/p256-leaf.pem",
                            LSNI_CERTS_DIR "/p256-leaf.key")
        != 1)
        return nullptr;
    SSL_CTX_free(cctx);
    return sctx;
}

// gnutls-cli sending one line, its input held open a while so that it
// waits for the handshake and the line to go out.
bool lsni_start_cli(interop::PeerProcess *p, int port, const std::string &line)
{
    std::string cmd = "{ printf '" + line + "\\n'; sleep 3; } | exec ";
    cmd += kLsniCli;
    // The priority string removes all versions and adds back DTLS 1.2, the one version the server
    // context allows.
    cmd += " --udp --insecure --priority NORMAL:-VERS-ALL:+VERS-DTLS1.2 -p " + std::to_string(port)
           + " 127.0.0.1";
    // The 30 seconds exceed the 20 and 25 second limits of the server loops, so those normally
    // give up first.
    return p->start("/bin/sh", {"-c", cmd}, interop::Clock::now() + std::chrono::seconds(30));
}

int lsni_gen_cookie(SSL *, unsigned char *cookie, unsigned int *len)
{
    // 20 bytes stay under the 32-byte cookie limit of gnutls-cli.
    memset(cookie, 0x5C, 20);
    *len = 20;
    return 1;
}
int lsni_verify_cookie(SSL *, const unsigned char *cookie, unsigned int len)
{
    return len == 20 && cookie[0] == 0x5C && cookie[19] == 0x5C;
}

// Reads until `want` arrived or the deadline passes.
std::string lsni_read_line(SSL *s, SSL *ls, interop::Clock::time_point until)
{
    std::string got;
    char buf[256];
    // On timeout the partial text is returned, so the caller's comparison shows how much arrived.
    while (interop::Clock::now() < until && got.find('\n') == std::string::npos) {
        // ls is null when s reads from a socket of its own; a connection that came from a listener
        // needs that listener ticked.
        if (ls != nullptr)
            tsrn_dtls_tick(ls);
        const int n = SSL_read(s, buf, sizeof(buf));
        if (n > 0)
            got.append(buf, (size_t)n);
        else
            usleep(1000);
    }
    return got;
}

TEST(GnutlsCliUdp, ListenThenAccept)
{
    if (!lsni_cli_present())
        GTEST_SKIP() << "gnutls-cli is not installed";
    SSL_CTX *ctx = lsni_server_ctx();
    ASSERT_NE(ctx, nullptr);
    SSL_CTX_set_cookie_generate_cb(ctx, lsni_gen_cookie);
    SSL_CTX_set_cookie_verify_cb(ctx, lsni_verify_cookie);
    sockaddr_in srv{};
    const int fd = lsni_udp(&srv);
    ASSERT_GE(fd, 0);
    SSL *s = SSL_new(ctx);
    BIO *b = BIO_new_dgram(fd, BIO_CLOSE);
    SSL_set_bio(s, b, b);
    interop::PeerProcess cli;
    ASSERT_TRUE(lsni_start_cli(&cli, ntohs(srv.sin_port), "hello over udp")) << cli.err();
    BIO_ADDR *client = BIO_ADDR_new();
    // One deadline covers the cookie exchange, the handshake and the read together.
    const auto until = interop::Clock::now() + std::chrono::seconds(20);
    int lr = 0, sr = 0, hvr_rounds = 0;
    while (interop::Clock::now() < until && lr != 1) {
        lr = DTLSv1_listen(s, client);
        ASSERT_GE(lr, 0);
        ++hvr_rounds;
        if (lr != 1)
            usleep(1000);
    }
    ASSERT_EQ(lr, 1) << cli.report();
    EXPECT_EQ(BIO_ADDR_family(client), AF_INET);
    while (interop::Clock::now() < until && sr != 1) {
        sr = SSL_accept(s);
        if (sr != 1) {
            // Only a wait for more data justifies another try; any other error ends the test at
            // once with the client's report.
            ASSERT_EQ(SSL_get_error(s, sr), SSL_ERROR_WANT_READ) << cli.report();
            usleep(1000);
        }
    }
    ASSERT_EQ(sr, 1) << cli.report();
    EXPECT_EQ(lsni_read_line(s, nullptr, until), "hello over udp\n");
    cli.stop();
    BIO_ADDR_free(client);
    SSL_free(s);
    SSL_CTX_free(ctx);
}

// validate: the listener checks each client's address with a cookie (the
// application's, which gnutls-cli takes: it refuses cookies above 32
// bytes, and the listener's own is 40).
void lsni_many(int n, bool validate)
{
    // GTEST_SKIP returns from this helper only, which is enough because the tests calling it do
    // nothing afterwards.
    if (!lsni_cli_present())
        GTEST_SKIP() << "gnutls-cli is not installed";
    SSL_CTX *ctx = lsni_server_ctx();
    ASSERT_NE(ctx, nullptr);
    sockaddr_in srv{};
    const int fd = lsni_udp(&srv);
    ASSERT_GE(fd, 0);
    if (validate) {
        SSL_CTX_set_cookie_generate_cb(ctx, lsni_gen_cookie);
        SSL_CTX_set_cookie_verify_cb(ctx, lsni_verify_cookie);
    }
    SSL *ls = SSL_new_listener(ctx, validate ? 0 : SSL_LISTENER_FLAG_NO_VALIDATE);
    ASSERT_NE(ls, nullptr);
    BIO *b = BIO_new_dgram(fd, BIO_CLOSE);
    // One reference for each of the two set0 calls below.
    BIO_up_ref(b);
    SSL_set0_rbio(ls, b);
    SSL_set0_wbio(ls, b);
    ASSERT_EQ(SSL_set_blocking_mode(ls, 0), 1);
    std::vector<std::unique_ptr<interop::PeerProcess>> clis;
    for (int i = 0; i < n; ++i) {
        clis.push_back(std::make_unique<interop::PeerProcess>());
        ASSERT_TRUE(lsni_start_cli(clis.back().get(), ntohs(srv.sin_port), "line " + std::to_string(i)));
    }
    struct Conn {
        SSL *s;
        // Last SSL_accept result; at 1 the connection moves on from handshaking to reading.
        int hs = 0;
        std::string got;
    };
    std::vector<Conn> conns;
    const auto until = interop::Clock::now() + std::chrono::seconds(25);
    // Counts connections holding at least one complete line, not lines: each adds 0 or 1.
    auto lines = [&] {
        int k = 0;
        for (const Conn &c : conns)
            k += c.got.find('\n') != std::string::npos;
        return k;
    };
    while (interop::Clock::now() < until && lines() < n) {
        tsrn_dtls_tick(ls);
        while (SSL *s = SSL_accept_connection(ls, SSL_ACCEPT_CONNECTION_NO_BLOCK)) {
            EXPECT_EQ(SSL_CONNECTION_FROM_SSL(s)->d1->cookie_verified != 0, validate);
            conns.push_back({s, 0, std::string()});
        }
        for (Conn &c : conns) {
            // One step per connection and pass, so a slow client does not hold up the others.
            // Errors are not examined here: a failed connection never delivers its line, and the
            // checks after the deadline report it.
            if (c.hs != 1) {
                c.hs = SSL_accept(c.s);
                continue;
            }
            char buf[128];
            const int r = SSL_read(c.s, buf, sizeof(buf));
            if (r > 0)
                c.got.append(buf, (size_t)r);
        }
        usleep(500);
    }
    // Exactly n, so a second connection made for the same client would fail here too.
    EXPECT_EQ((int)conns.size(), n);
    std::vector<bool> seen(n, false);
    for (const Conn &c : conns) {
        const size_t at = c.got.rfind(' ');
        if (c.got.rfind("line ", 0) == 0 && at != std::string::npos) {
            const int i = atoi(c.got.c_str() + at + 1);
            // Keeps an unexpected number from indexing outside seen.
            if (i >= 0 && i < n)
                seen[i] = true;
        }
    }
    // Process i was given "line i", so a missing number points straight to the report of its own
    // process.
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(seen[i]) << i << "\n" << clis[i]->report();
    for (auto &c : clis)
        c->stop();
    for (Conn &c : conns)
        SSL_free(c.s);
    SSL_free(ls);
    SSL_CTX_free(ctx);
}

TEST(GnutlsCliUdp, OneListenerManyClients) { lsni_many(8, false); }
TEST(GnutlsCliUdp, OneValidatingListenerManyClients) { lsni_many(8, true); }

TEST(GnutlsCliUdp, FULL_OneListenerThirtyTwoClients) { lsni_many(32, false); }
TEST(GnutlsCliUdp, FULL_OneValidatingListenerThirtyTwoClients) { lsni_many(32, true); }

}  // namespace
