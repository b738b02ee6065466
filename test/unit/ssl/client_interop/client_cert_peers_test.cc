// Our client's certificate against the GnuTLS server peer, which requires
// one and verifies its chain against the test root: TLS 1.2 and TLS 1.3
// with RSA, ECDSA P-256 and Ed25519 leaves, and TLS 1.3 post-handshake
// authentication, where the server asks after the handshake and our client
// answers while it reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peer_process.h"
#include "ssl_local.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"
#include "tessarn/x509_vfy.h"

namespace {

using interop::Clock;
using interop::PeerProcess;

// A client of the row's version with the leaf's chain and key, verifying
// the server; empty on success, else what failed.
std::string ccert_connect_and_echo(int port, int version, const std::string &leaf, bool pha)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr)
        return "no context";
    std::string fail;
    if (X509_STORE_load_file(ctx->cert_store, "interop/certs/root-ca.pem") != 1
        || SSL_CTX_use_certificate_chain_file(ctx, ("interop/keys/" + leaf + "-chain.pem").c_str()) != 1
        || SSL_CTX_use_PrivateKey_file(ctx, ("interop/keys/" + leaf + ".key").c_str(), SSL_FILETYPE_PEM)
               != 1
        || SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, version, nullptr) != 1
        || SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MAX_PROTO_VERSION, version, nullptr) != 1)
        fail = "client set-up";
    if (pha)
        SSL_CTX_set_post_handshake_auth(ctx, 1);
    SSL *ssl = fail.empty() ? SSL_new(ctx) : nullptr;
    BIO *bio = ssl != nullptr ? BIO_new_connect(("127.0.0.1:" + std::to_string(port)).c_str()) : nullptr;
    if (fail.empty() && bio == nullptr)
        fail = "connection set-up";
    if (fail.empty()) {
        SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
        SSL_set1_host(ssl, "localhost");
        SSL_set_tlsext_host_name(ssl, "localhost");
        SSL_set_bio(ssl, bio, bio);
        ERR_clear_error();
        if (SSL_connect(ssl) != 1) {
            const char *why = ERR_reason_error_string(ERR_peek_error());
            fail = std::string("handshake: ") + (why != nullptr ? why : "no reason") + ", alert "
                   + std::to_string(SSL_CONNECTION_FROM_SSL(ssl)->statem.fatal_alert);
        }
    }
    if (fail.empty()) {
        const SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(ssl);
        if (SSL_version(ssl) != version)
            fail = "another version";
        // During the handshake the request came (not after it for PHA).
        else if (!pha && sc->cert_request == 0)
            fail = "no certificate request";
    }
    if (fail.empty()) {
        // With post-handshake authentication the request arrives before
        // the echo: our reply goes out while we read it.
        const std::string msg = "client certificate " + leaf;
        char buf[128] = {};
        if (SSL_write(ssl, msg.data(), (int)msg.size()) != (int)msg.size())
            fail = "write";
        else if (SSL_read(ssl, buf, sizeof(buf) - 1) != (int)msg.size() || msg != buf)
            fail = std::string("echo: ") + (ERR_reason_error_string(ERR_peek_error()) != nullptr
                                                 ? ERR_reason_error_string(ERR_peek_error())
                                                 : "no reason");
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return fail;
}

TEST(ClientCertificateAgainstGnutls, RequiredAndVerified)
{
    const struct {
        int version;
        const char *leaf;
        bool pha;
    } rows[] = {
        {TLS1_2_VERSION, "rsa", false},     {TLS1_2_VERSION, "p256", false},
        {TLS1_2_VERSION, "ed25519", false}, {TLS1_3_VERSION, "rsa", false},
        {TLS1_3_VERSION, "p256", false},    {TLS1_3_VERSION, "ed25519", false},
        {TLS1_3_VERSION, "p256", true},     {TLS1_3_VERSION, "rsa", true},
    };
    for (const auto &r : rows) {
        const std::string v = r.version == TLS1_2_VERSION ? "1.2" : "1.3";
        SCOPED_TRACE("TLS " + v + " " + r.leaf + (r.pha ? " post-handshake" : ""));
        if (!interop::peer_built("gnutls")) {
            if (interop::peers_required())
                ADD_FAILURE() << "the GnuTLS peer is not built";
            continue;
        }
        std::vector<std::string> args = {"--role", "server", "--min", v, "--max", v,
                                         "--cert", "interop/keys/p256-chain.pem",
                                         "--key", "interop/keys/p256.key",
                                         "--ca", "interop/certs/root-ca.pem"};
        args.push_back(r.pha ? "--post-handshake-auth" : "--verify-client");
        PeerProcess peer;
        ASSERT_TRUE(peer.start(interop::peer_program("gnutls"), args,
                               Clock::now() + std::chrono::seconds(20)))
            << peer.err();
        const int port = peer.read_port();
        ASSERT_GT(port, 0) << peer.report();
        EXPECT_EQ(ccert_connect_and_echo(port, r.version, r.leaf, r.pha), "") << peer.report();
        EXPECT_EQ(peer.wait(), interop::kPeerOk) << peer.report();
        if (r.pha) {
            EXPECT_TRUE(peer.has_line("post-handshake-auth ok")) << peer.report();
        }
    }
}

}  // namespace
