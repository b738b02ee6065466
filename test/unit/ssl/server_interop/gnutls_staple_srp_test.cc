// gnutls-cli against our server over 127.0.0.1: the OCSP response our
// server staples (saved by gnutls-cli and compared with the response of
// test/vectors/ocsp, which GnuTLS ocsptool accepts) at TLS 1.2 and TLS 1.3,
// and SRP logins (SRP-SHA and SRP-SHA-RSA) checked by gnutls-cli's own
// SRP computation against our server's verifier.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../server/srv_srp_user.h"
#include "peer_process.h"
#include "srvi_util.h"
#include "ssl_local.h"
#include "tessarn/crypto.h"

namespace {

std::string stsrp_ocsp(const std::string &name) { return std::string(SRVI_OCSP_DIR "/") + name; }

// A file that cannot be opened gives an empty vector and no error, so callers must check for
// emptiness. SavedResponseIsOurs asserts this on the reference response: otherwise two empty
// vectors would compare equal and a client that saved nothing would pass.
std::vector<unsigned char> stsrp_read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs during the handshake with `arg` pointing at the caller's vector, which therefore has to
// outlive every connection of the context. A return of 0 lets the response be stapled; 2 reports a
// failure.
int stsrp_status_cb(SSL *ssl, void *arg)
{
    const auto *der = static_cast<const std::vector<unsigned char> *>(arg);
    // The connection is handed its own heap copy from the library's allocator, so the vector keeps
    // its bytes for the next row. Nothing here frees the copy once the control call has succeeded.
    auto *copy = static_cast<unsigned char *>(TSRN_memdup(der->data(), der->size()));
    if (copy == nullptr
        || SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_STATUS_REQ_OCSP_RESP, static_cast<long>(der->size()), copy)
               != 1)
        return 2;
    return 0;
}

// Written by the server thread and read only after the join. The defaults remain when no client
// connects; after a failed handshake only `alert` is updated.
struct StSrpSeen {
    bool accepted = false;
    int version = 0;
    std::string cipher;
    std::string srp_user;
    int alert = -1;
};

// Serves one gnutls-cli connection: handshake, a line of data, then until
// the client closes.
StSrpSeen stsrp_run(SSL_CTX *ctx, std::vector<std::string> args, interop::PeerProcess *cli)
{
    StSrpSeen seen;
    int port = 0;
    const int lfd = interop::listen_loopback(&port);
    if (lfd < 0)
        return seen;
    args.insert(args.end(), {"--port", std::to_string(port), "127.0.0.1"});
    const auto deadline = interop::Clock::now() + std::chrono::seconds(20);
    // The listener is already open, so a client that connects before the thread reaches its accept
    // waits in the queue.
    if (cli->start(kSrviGnutlsCli, args, deadline)) {
        std::thread server([&] {
            const int fd = srvi_accept(lfd);
            if (fd < 0)
                return;
            SSL *ssl = srvi_ssl_on(ctx, fd);
            if (SSL_accept(ssl) == 1) {
                seen.accepted = true;
                seen.version = SSL_version(ssl);
                seen.cipher = SSL_CIPHER_get_name(ssl_connection_of(ssl)->session->cipher);
                // The name is null for a login without SRP, as in the stapling test, and a
                // std::string cannot be assigned from null.
                const char *who = SSL_get_srp_username(ssl);
                seen.srp_user = who != nullptr ? who : "";
                const char msg[] = "hello from the server\n";
                SSL_write(ssl, msg, sizeof(msg) - 1);
                char buf[256];
                // Input is discarded. Reading until the client closes or an error occurs keeps the
                // server from ending the connection first.
                while (SSL_read(ssl, buf, sizeof(buf)) > 0) {
                }
            }
            // Read outside the success branch so that a failed handshake also reports its alert,
            // and before SSL_free releases the connection.
            seen.alert = ssl_connection_of(ssl)->statem.fatal_alert;
            SSL_shutdown(ssl);
            SSL_free(ssl);
        });
        cli->wait();
        // The thread holds references to `seen` and `lfd`, so it must end before the listener is
        // closed and the result returned.
        server.join();
    }
    close(lfd);
    return seen;
}

TEST(GnutlsCliStapling, SavedResponseIsOurs)
{
    SRVI_NEED_GNUTLS_CLI();
    // The final 0 keeps a policy file already named in the environment.
    setenv("GNUTLS_SYSTEM_PRIORITY_FILE", SRVI_GNUTLS_POLICY, 0);
    std::vector<unsigned char> good = stsrp_read(stsrp_ocsp("resp_good.der"));
    ASSERT_FALSE(good.empty());
    const struct {
        const char *name;
        const char *priority;
        int version;
    } rows[] = {
        {"TLS 1.2", "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-RSA", TLS1_2_VERSION},
        {"TLS 1.3", "NORMAL:-VERS-ALL:+VERS-TLS1.3", TLS1_3_VERSION},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(SSL_CTX_use_certificate_file(ctx, stsrp_ocsp("leaf.der").c_str(), SSL_FILETYPE_ASN1), 1);
        ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx, stsrp_ocsp("keys/leaf.key").c_str(), SSL_FILETYPE_ASN1),
                  1);
        SSL_CTX_callback_ctrl(ctx, SSL_CTRL_SET_TLSEXT_STATUS_REQ_CB,
                              reinterpret_cast<void (*)(void)>(&stsrp_status_cb));
        SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLSEXT_STATUS_REQ_CB_ARG, 0, &good);
        // mkstemp creates an empty file and only its name is passed on, so if gnutls-cli saves
        // nothing the comparison with the non-empty reference fails.
        char saved[] = "/tmp/tessarn-staple-XXXXXX";
        const int sfd = mkstemp(saved);
        ASSERT_GE(sfd, 0);
        close(sfd);
        interop::PeerProcess cli;
        const StSrpSeen seen = stsrp_run(
            ctx, {"--insecure", "--priority", r.priority, std::string("--save-ocsp=") + saved}, &cli);
        SSL_CTX_free(ctx);
        EXPECT_TRUE(seen.accepted) << "server alert " << seen.alert << "\n" << cli.report();
        EXPECT_EQ(seen.version, r.version);
        EXPECT_NE(cli.out().find("hello from the server"), std::string::npos) << cli.report();
        EXPECT_EQ(stsrp_read(saved), good) << cli.report();
        unlink(saved);
    }
}

TEST(GnutlsCliSrp, LoginsAtOurServer)
{
    SRVI_NEED_GNUTLS_CLI();
    setenv("GNUTLS_SYSTEM_PRIORITY_FILE", SRVI_GNUTLS_POLICY, 0);
    const struct {
        const char *name;
        const char *kx;
        const char *password;
        bool ok;
        const char *suite;
    } rows[] = {
        {"SRP-SHA", "+SRP", "interop srp password", true, "SRP-AES-256-CBC-SHA"},
        {"SRP-SHA-RSA", "+SRP-RSA", "interop srp password", true, "SRP-RSA-AES-256-CBC-SHA"},
        {"wrong password", "+SRP", "not the password", false, nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
        ASSERT_NE(ctx, nullptr);
        SSL_CTX_set_security_level(ctx, 0);
        ASSERT_EQ(SSL_CTX_use_certificate_file(ctx, SRVI_TEST_CERTS_DIR "/rsa-leaf.pem", SSL_FILETYPE_PEM),
                  1);
        ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx, SRVI_TEST_CERTS_DIR "/rsa-leaf.key", SSL_FILETYPE_PEM),
                  1);
        // Declared inside the loop so that each row counts its own lookups; it has to live until
        // the connection has been served.
        SrvSrpUser user{"tessarn", "interop srp password"};
        srv_srp_serve(ctx, &user);
        // The first row gives
        // "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+SRP:-CIPHER-ALL:+AES-256-CBC:+AES-128-CBC". TLS
        // 1.2 is pinned because TLS 1.3 has no SRP key exchange.
        const std::string priority = std::string("NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:") + r.kx
                                     + ":-CIPHER-ALL:+AES-256-CBC:+AES-128-CBC";
        interop::PeerProcess cli;
        const StSrpSeen seen = stsrp_run(ctx,
                                         {"--insecure", "--priority", priority, "--srpusername",
                                          "tessarn", "--srppasswd", r.password},
                                         &cli);
        SSL_CTX_free(ctx);
        // This holds for the wrong password too: the server looks the user up by name before any
        // proof of the password, so one call shows that the login got past the lookup stage.
        EXPECT_EQ(user.calls, 1) << cli.report();
        EXPECT_EQ(seen.accepted, r.ok) << "server alert " << seen.alert << "\n" << cli.report();
        // A rejected login has no suite to compare: `r.suite` is null there, and comparing a
        // std::string with a null pointer is undefined.
        if (r.ok) {
            EXPECT_EQ(seen.cipher, r.suite);
            EXPECT_EQ(seen.srp_user, "tessarn");
            EXPECT_NE(cli.out().find("hello from the server"), std::string::npos) << cli.report();
        }
    }
}

}  // namespace
