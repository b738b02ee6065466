// gnutls-cli against our TLS 1.3 server over 127.0.0.1: the handshake
// completes for each server key and the client reports TLS 1.3 with the
// key's signature scheme.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "peer_process.h"
#include "srvi_util.h"
#include "tessarn/ssl.h"
#include "tessarn/ssl_config.h"

namespace {

// Checks gnutls-cli against a TLS 1.3 server on a loopback listener: once per server key, and once
// with a second connection that resumes the first. Both tests start the client before the server
// thread, which works because the listener is already open and holds the connection until serve
// accepts it. They then wait for the client, join the thread, and only after that close the
// listener and free the context, since serve uses both.
const char *const kGnutlsCli = kSrviGnutlsCli;

// Serves up to `conns` connections on the listener: handshake, a line of
// data, then until the client closes. The number of completed handshakes.
int serve(SSL_CTX *ctx, int lfd, int conns)
{
    int done = 0;
    for (int i = 0; i < conns; i++) {
        pollfd p = {lfd, POLLIN, 0};
        // The 15-second limit applies to each connection. If the second of two expected clients
        // never comes, the loop ends and the result is at most 1, so the test fails on the count
        // instead of hanging.
        if (poll(&p, 1, 15000) != 1)
            break;
        const int fd = accept(lfd, nullptr, nullptr);
        if (fd < 0)
            break;
        SSL *ssl = SSL_new(ctx);
        // The BIO owns fd and the connection owns the BIO, so SSL_free closes the socket.
        BIO *bio = BIO_new_socket(fd, BIO_CLOSE);
        SSL_set_bio(ssl, bio, bio);
        if (SSL_accept(ssl) == 1) {
            done++;
            const char msg[] = "hello from the server\n";
            SSL_write(ssl, msg, sizeof(msg) - 1);
            char buf[256];
            // Connections are served one after another, so the next accept waits until this client
            // has closed. A failed handshake skips this part and is not counted, but still uses up
            // one of conns.
            while (SSL_read(ssl, buf, sizeof(buf)) > 0) {
            }
        }
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    return done;
}

struct KeyCase {
    const char *name;
    const char *cert;
    const char *key;
    const char *scheme;  // as gnutls-cli names it
};

class GnutlsCliAgainstServer : public ::testing::TestWithParam<KeyCase> {};

TEST_P(GnutlsCliAgainstServer, Tls13Handshake)
{
    SRVI_NEED_GNUTLS_CLI();
    const KeyCase &c = GetParam();
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION), 1);
    ASSERT_EQ(SSL_CTX_use_certificate_file(ctx, (std::string(SRVI_TEST_CERTS_DIR "/") + c.cert).c_str(),
                                           SSL_FILETYPE_PEM),
              1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx, (std::string(SRVI_TEST_CERTS_DIR "/") + c.key).c_str(),
                                          SSL_FILETYPE_PEM),
              1);
    int port = 0;
    const int lfd = interop::listen_loopback(&port);
    ASSERT_GE(lfd, 0);

    interop::PeerProcess cli;
    const auto deadline = interop::Clock::now() + std::chrono::seconds(20);
    // A failed assertion returns from the test at once, so this check has to come before the
    // std::thread exists: destroying an unjoined thread ends the whole process.
    ASSERT_TRUE(cli.start(kGnutlsCli,
                          {"--insecure", "--priority", "NORMAL:-VERS-ALL:+VERS-TLS1.3", "--port",
                           std::to_string(port), "127.0.0.1"},
                          deadline))
        << cli.err();

    int accepted = 0;
    std::thread server([&] { accepted = serve(ctx, lfd, 1); });
    const int status = cli.wait();
    server.join();
    close(lfd);
    SSL_CTX_free(ctx);
    EXPECT_EQ(accepted, 1) << cli.report();
    EXPECT_TRUE(cli.out().find("Handshake was completed") != std::string::npos) << cli.report();
    EXPECT_TRUE(cli.out().find("(TLS1.3") != std::string::npos) << cli.report();
    EXPECT_TRUE(cli.out().find(c.scheme) != std::string::npos) << cli.report();
    (void)status;
}

// The two RSA rows expect different schemes and neither name contains the other, so
// RSA-PSS-RSAE-SHA256 in the output cannot satisfy the rsa_pss row.
INSTANTIATE_TEST_SUITE_P(
    Keys, GnutlsCliAgainstServer,
    ::testing::Values(KeyCase{"p256", "p256-leaf.pem", "p256-leaf.key", "ECDSA-SECP256R1-SHA256"},
                      KeyCase{"p384", "p384-leaf.pem", "p384-leaf.key", "ECDSA-SECP384R1-SHA384"},
                      KeyCase{"ed25519", "ed25519-leaf.pem", "ed25519-leaf.key", "EdDSA-Ed25519"},
                      KeyCase{"ed448", "ed448-leaf.pem", "ed448-leaf.key", "EdDSA-Ed448"},
                      KeyCase{"rsa", "rsa-leaf.pem", "rsa-leaf.key", "RSA-PSS-RSAE-SHA256"},
                      KeyCase{"rsa_pss", "rsapss-leaf.pem", "rsapss-leaf.key", "RSA-PSS-SHA256"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(GnutlsCliResume, ResumesFromOurTicket)
{
    SRVI_NEED_GNUTLS_CLI();
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(SSL_CTX_use_certificate_file(ctx, SRVI_TEST_CERTS_DIR "/p256-leaf.pem", SSL_FILETYPE_PEM), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx, SRVI_TEST_CERTS_DIR "/p256-leaf.key", SSL_FILETYPE_PEM), 1);
    int port = 0;
    const int lfd = interop::listen_loopback(&port);
    ASSERT_GE(lfd, 0);
    interop::PeerProcess cli;
    ASSERT_TRUE(cli.start(kGnutlsCli,
                          {"--insecure", "--resume", "--priority", "NORMAL:-VERS-ALL:+VERS-TLS1.3",
                           "--port", std::to_string(port), "127.0.0.1"},
                          interop::Clock::now() + std::chrono::seconds(20)))
        << cli.err();
    int accepted = 0;
    // Two connections on the same context: with --resume the client connects again using the
    // ticket from the first, and the context holds the keys that open it.
    std::thread server([&] { accepted = serve(ctx, lfd, 2); });
    cli.wait();
    server.join();
    close(lfd);
    SSL_CTX_free(ctx);
    EXPECT_EQ(accepted, 2) << cli.report();
    // Two full handshakes would also give a count of 2; the client's own line is what shows that
    // the second connection resumed.
    EXPECT_TRUE(cli.out().find("This is a resumed session") != std::string::npos) << cli.report();
}

}  // namespace
