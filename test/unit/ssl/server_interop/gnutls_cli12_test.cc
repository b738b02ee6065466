// gnutls-cli against our server over 127.0.0.1 below TLS 1.3, one row per
// key exchange and one CBC row with encrypt-then-MAC, then client
// certificates from gnutls-cli at TLS 1.2 and TLS 1.3, and TLS 1.3
// post-handshake authentication requested by our server, followed by new
// tickets.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "peer_process.h"
#include "session/ssl_sess_local.h"
#include "ssl_local.h"
#include "tessarn/ssl.h"
#include "tessarn/ssl_config.h"
#include "tessarn/x509_vfy.h"

namespace {

// Runs gnutls-cli as a child process against a server built here, one connection per test, and
// compares what both ends report. Each test hands a context to cli12_run, which opens the
// listener, starts the client and runs cli12_serve on a second thread. The server's findings come
// back in a Cli12Seen, the client's in the text its PeerProcess collected. The context must stay
// alive until cli12_run returns, because the server thread uses it up to its join.
const char kCli12[] = "/usr/bin/gnutls-cli";
const char kCli12PskUser[] = "tessarn-psk-client";
const char kCli12PskHex[] = "1f2e3d4c5b6a798897a6b5c4d3e2f100";
// The same 16 bytes as kCli12PskHex, so change the two together: the client gets the hex text on
// its command line, and the server callback returns this array.
constexpr unsigned char kCli12Psk[] = {0x1f, 0x2e, 0x3d, 0x4c, 0x5b, 0x6a, 0x79, 0x88,
                                       0x97, 0xa6, 0xb5, 0xc4, 0xd3, 0xe2, 0xf1, 0x00};

bool cli12_present()
{
    setenv("GNUTLS_SYSTEM_PRIORITY_FILE", SRVI_GNUTLS_POLICY, 0);
    if (access(kCli12, X_OK) == 0)
        return true;
    if (getenv("CI") != nullptr && std::string(getenv("CI")) == "true")
        ADD_FAILURE() << "gnutls-cli is required under CI=true";
    return false;
}

std::string cli12_cert(const char *name) { return std::string(SRVI_TEST_CERTS_DIR "/") + name; }


// Returning 0 tells the library there is no key for this identity; otherwise the result is the key
// length, 16. The size is checked before the copy, so a buffer that is too small is never overrun.
unsigned int cli12_psk_server(SSL *, const char *identity, unsigned char *psk, unsigned int max)
{
    if (strcmp(identity, kCli12PskUser) != 0 || sizeof(kCli12Psk) > max)
        return 0;
    memcpy(psk, kCli12Psk, sizeof(kCli12Psk));
    return sizeof(kCli12Psk);
}

// What the server saw of one connection.
struct Cli12Seen {
    bool accepted = false;
    bool peer_cert = false;
    bool pha_answered = false;
    size_t tickets_after_pha = 0;
    int version = 0;
    int etm = 0;
    int alert = -1;  // the server's fatal alert and reason, if any
    int reason = 0;
};

// One connection: handshake, optionally a post-handshake request, a line of
// data, then until the client closes.
Cli12Seen cli12_serve(SSL_CTX *ctx, int lfd, bool pha)
{
    Cli12Seen seen;
    pollfd p = {lfd, POLLIN, 0};
    // Bounds the wait for a client that never connects. Without it accept could block for good and
    // the join in cli12_run would never return.
    if (poll(&p, 1, 15000) != 1)
        return seen;
    const int fd = accept(lfd, nullptr, nullptr);
    if (fd < 0)
        return seen;
    SSL *ssl = SSL_new(ctx);
    // BIO_CLOSE makes the BIO own the socket, and SSL_set_bio hands the BIO to the connection for
    // reading and writing alike. SSL_free below therefore also closes fd.
    BIO *bio = BIO_new_socket(fd, BIO_CLOSE);
    SSL_set_bio(ssl, bio, bio);
    if (SSL_accept(ssl) == 1) {
        seen.accepted = true;
        seen.version = SSL_version(ssl);
        seen.etm = ssl_connection_of(ssl)->s3.hs.use_etm;
        char buf[256];
        // The first call only schedules the CertificateRequest; SSL_do_handshake sends it and
        // returns without waiting for the answer, which is handled inside the later SSL_read
        // calls.
        if (pha && SSL_verify_client_post_handshake(ssl) == 1 && SSL_do_handshake(ssl) == 1) {
            // The answer arrives with the client's next records.
            const char ask[] = "certificate please\n";
            SSL_write(ssl, ask, sizeof(ask) - 1);
            // Read until the client closes: its Certificate, CertificateVerify
            // and Finished come in between, and our tickets follow them.
            while (SSL_read(ssl, buf, sizeof(buf)) > 0) {
            }
            // Meaningful only after the read loop, since the certificate is processed while
            // reading. The first handshake asked for none in this mode, so a peer found here comes
            // from the answer.
            seen.pha_answered = SSL_get0_session(ssl)->peer != nullptr;
            seen.tickets_after_pha = ssl_connection_of(ssl)->sent_tickets;
        }
        seen.peer_cert = SSL_get0_session(ssl)->peer != nullptr;
        const char msg[] = "hello from the server\n";
        SSL_write(ssl, msg, sizeof(msg) - 1);
        while (SSL_read(ssl, buf, sizeof(buf)) > 0) {
        }
    }
    // Taken outside the accept branch, so a failed handshake is reported too, and before SSL_free
    // destroys the state.
    seen.alert = ssl_connection_of(ssl)->statem.fatal_alert;
    seen.reason = ssl_connection_of(ssl)->statem.fatal_reason;
    SSL_shutdown(ssl);
    SSL_free(ssl);
    return seen;
}

SSL_CTX *cli12_server_ctx(const char *stem)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr)
        return nullptr;
    SSL_CTX_set_security_level(ctx, 0);
    const std::string leaf = std::string(stem) + "-leaf.pem";
    const std::string key = std::string(stem) + "-leaf.key";
    if (SSL_CTX_use_certificate_file(ctx, cli12_cert(leaf.c_str()).c_str(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_use_PrivateKey_file(ctx, cli12_cert(key.c_str()).c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    // Lets the library choose the Diffie-Hellman group itself; with no group configured the
    // DHE-RSA row would have no usable suite.
    SSL_CTX_ctrl(ctx, SSL_CTRL_SET_DH_AUTO, 1, nullptr);
    SSL_CTX_set_psk_server_callback(ctx, cli12_psk_server);
    return ctx;
}

// Runs gnutls-cli (through sh when its input must stay open a while) and
// one served connection.
Cli12Seen cli12_run(SSL_CTX *ctx, std::vector<std::string> args, bool pha, interop::PeerProcess *cli)
{
    int port = 0;
    const int lfd = interop::listen_loopback(&port);
    Cli12Seen seen;
    if (lfd < 0)
        return seen;
    args.insert(args.end(), {"--port", std::to_string(port), "127.0.0.1"});
    const auto deadline = interop::Clock::now() + std::chrono::seconds(20);
    bool started;
    if (pha) {
        // The pipe gives the client an input that stays open and empty for two seconds, then ends.
        // That leaves time to receive the request, answer it and get the new tickets before the
        // client sees the end of its input.
        std::string cmd = "sleep 2 | exec ";
        cmd += kCli12;
        // Single quotes keep the shell from splitting or expanding an argument, so no argument may
        // itself contain a single quote.
        for (const auto &a : args)
            cmd += " '" + a + "'";
        started = cli->start("/bin/sh", {"-c", cmd}, deadline);
    } else {
        started = cli->start(kCli12, args, deadline);
    }
    // The listener is already open, so a client that connects before the thread runs waits in the
    // backlog. If the client did not start, no thread is made, and the default Cli12Seen fails the
    // accepted check without the 15-second wait.
    if (started) {
        std::thread server([&] { seen = cli12_serve(ctx, lfd, pha); });
        cli->wait();
        server.join();
    }
    close(lfd);
    return seen;
}

// The name becomes the test's suffix, so it must be unique in the suite and use only letters,
// digits and underscores. psk adds the client's PSK options; etm is the expected result, not a
// setting.
struct Cli12Row {
    const char *name;
    const char *stem;
    const char *priority;
    const char *kx_shown;  // the key exchange as gnutls-cli prints it
    bool psk;
    bool etm;
};

class GnutlsCli12 : public ::testing::TestWithParam<Cli12Row> {};

TEST_P(GnutlsCli12, HandshakeAndData)
{
    if (!cli12_present())
        GTEST_SKIP() << "gnutls-cli is not installed";
    const Cli12Row &r = GetParam();
    SSL_CTX *ctx = cli12_server_ctx(r.stem);
    ASSERT_NE(ctx, nullptr);
    std::vector<std::string> args = {"--insecure", "--priority", r.priority};
    if (r.psk)
        args.insert(args.end(), {"--pskusername", kCli12PskUser, "--pskkey", kCli12PskHex});
    interop::PeerProcess cli;
    const Cli12Seen seen = cli12_run(ctx, args, false, &cli);
    SSL_CTX_free(ctx);
    EXPECT_TRUE(seen.accepted) << "server alert " << seen.alert << " reason " << seen.reason << "\n"
                               << cli.report();
    EXPECT_EQ(seen.version, TLS1_2_VERSION);
    EXPECT_EQ(seen.etm != 0, r.etm);
    EXPECT_NE(cli.out().find("Handshake was completed"), std::string::npos) << cli.report();
    EXPECT_NE(cli.out().find("(TLS1.2"), std::string::npos) << cli.report();
    // The leading ")-(" ties the match to the start of a bracketed field: ")-(DHE-" does not match
    // "(ECDHE-RSA", and ")-(RSA)" does not match "(ECDHE-RSA)".
    EXPECT_NE(cli.out().find(")-(" + std::string(r.kx_shown)), std::string::npos) << cli.report();
    EXPECT_NE(cli.out().find("hello from the server"), std::string::npos) << cli.report();
}

#define CLI12_V12 "NORMAL:-VERS-ALL:+VERS-TLS1.2"

// Each row removes all key exchanges and adds one, so the negotiation cannot settle on another.
// Encrypt-then-MAC applies to CBC suites and not to AEAD ones, hence true only in the row that
// leaves the client nothing but AES-128-CBC. Plain PSK loads the rsa leaf but does not send it.
INSTANTIATE_TEST_SUITE_P(
    Kex, GnutlsCli12,
    ::testing::Values(
        Cli12Row{"ecdhe_ecdsa_gcm", "p256", CLI12_V12 ":-KX-ALL:+ECDHE-ECDSA", "ECDHE-", false, false},
        Cli12Row{"ecdhe_rsa_chacha", "rsa", CLI12_V12 ":-KX-ALL:+ECDHE-RSA:-CIPHER-ALL:+CHACHA20-POLY1305",
                 "ECDHE-", false, false},
        Cli12Row{"dhe_rsa_gcm", "rsa", CLI12_V12 ":-KX-ALL:+DHE-RSA:-CIPHER-ALL:+AES-128-GCM", "DHE-", false,
                 false},
        Cli12Row{"rsa_gcm", "rsa", CLI12_V12 ":-KX-ALL:+RSA", "RSA)", false, false},
        Cli12Row{"psk_gcm", "rsa", CLI12_V12 ":-KX-ALL:+PSK", "PSK)", true, false},
        Cli12Row{"ecdhe_rsa_cbc_etm", "rsa",
                 CLI12_V12 ":-KX-ALL:+ECDHE-RSA:-CIPHER-ALL:+AES-128-CBC:-MAC-ALL:+SHA1", "ECDHE-", false,
                 true}),
    [](const auto &info) { return std::string(info.param.name); });

// The server requires a client certificate and trusts the test set's root.
SSL_CTX *cli12_auth_ctx(int version, bool post_handshake)
{
    SSL_CTX *ctx = cli12_server_ctx("rsa");
    if (ctx == nullptr)
        return nullptr;
    SSL_CTX_set_min_proto_version(ctx, version);
    SSL_CTX_set_max_proto_version(ctx, version);
    // With both CA certificates in the store, a chain can be built even if the client sends just
    // its leaf.
    X509_STORE *st = X509_STORE_new();
    X509_STORE_load_file(st, cli12_cert("root-ca.pem").c_str());
    X509_STORE_load_file(st, cli12_cert("int-ca.pem").c_str());
    SSL_CTX_set1_verify_cert_store(ctx, st);
    X509_STORE_free(st);
    // A client that sends no certificate fails the handshake instead of passing as anonymous.
    // SSL_VERIFY_POST_HANDSHAKE keeps the request out of the initial TLS 1.3 handshake and leaves
    // it to the explicit call in cli12_serve.
    SSL_CTX_set_verify(ctx,
                       SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT
                           | (post_handshake ? SSL_VERIFY_POST_HANDSHAKE : 0),
                       nullptr);
    return ctx;
}

struct Cli12AuthRow {
    const char *name;
    int version;
    const char *stem;
};

class GnutlsCliClientAuth : public ::testing::TestWithParam<Cli12AuthRow> {};

TEST_P(GnutlsCliClientAuth, CertificateAccepted)
{
    if (!cli12_present())
        GTEST_SKIP() << "gnutls-cli is not installed";
    const Cli12AuthRow &r = GetParam();
    SSL_CTX *ctx = cli12_auth_ctx(r.version, false);
    ASSERT_NE(ctx, nullptr);
    const std::string leaf = std::string(r.stem) + "-leaf.pem";
    const std::string key = std::string(r.stem) + "-leaf.key";
    interop::PeerProcess cli;
    const Cli12Seen seen = cli12_run(
        ctx,
        {"--insecure", "--priority",
         r.version == TLS1_3_VERSION ? "NORMAL:-VERS-ALL:+VERS-TLS1.3" : CLI12_V12, "--x509certfile",
         cli12_cert(leaf.c_str()), "--x509keyfile", cli12_cert(key.c_str())},
        false, &cli);
    SSL_CTX_free(ctx);
    EXPECT_TRUE(seen.accepted) << cli.report();
    EXPECT_TRUE(seen.peer_cert) << cli.report();
    EXPECT_EQ(seen.version, r.version);
}

INSTANTIATE_TEST_SUITE_P(Keys, GnutlsCliClientAuth,
                         ::testing::Values(Cli12AuthRow{"tls12_p256", TLS1_2_VERSION, "p256"},
                                           Cli12AuthRow{"tls12_rsa", TLS1_2_VERSION, "rsa"},
                                           Cli12AuthRow{"tls13_ed25519", TLS1_3_VERSION, "ed25519"},
                                           Cli12AuthRow{"tls13_rsa", TLS1_3_VERSION, "rsa"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The client has to announce support with --post-handshake-auth; otherwise the server may not send
// the request and pha_answered would stay false.
TEST(GnutlsCliPostHandshakeAuth, RequestedByOurServerThenNewTickets)
{
    if (!cli12_present())
        GTEST_SKIP() << "gnutls-cli is not installed";
    SSL_CTX *ctx = cli12_auth_ctx(TLS1_3_VERSION, true);
    ASSERT_NE(ctx, nullptr);
    interop::PeerProcess cli;
    const Cli12Seen seen = cli12_run(ctx,
                                     {"--insecure", "--post-handshake-auth", "--priority",
                                      "NORMAL:-VERS-ALL:+VERS-TLS1.3", "--x509certfile",
                                      cli12_cert("p256-leaf.pem"), "--x509keyfile",
                                      cli12_cert("p256-leaf.key")},
                                     true, &cli);
    // Read before the context is freed. The server's count is compared with this one setting, so
    // it is expected to hold a single round of tickets.
    const size_t num_tickets = SSL_CTX_get_num_tickets(ctx);
    SSL_CTX_free(ctx);
    EXPECT_TRUE(seen.accepted) << cli.report();
    EXPECT_TRUE(seen.pha_answered) << cli.report();
    EXPECT_EQ(seen.tickets_after_pha, num_tickets) << cli.report();
}

}  // namespace
