// Our client's encrypted ClientHello against servers that do not speak it:
// a GREASE ECH extension is ignored by the GnuTLS and wolfSSL servers and
// the handshake completes with an echo; a real ECH configuration against
// the GnuTLS server ends, once the certificate is verified for the public
// name, in the "ech required" failure without application data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ech/ech_local.h"
#include "peer_process.h"
#include "ssl_local.h"
#include "tessarn/bio.h"
#include "tessarn/ech.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"
#include "tessarn/x509_vfy.h"

namespace {

using EchPeerClock = interop::Clock;

// A client connected to the peer's port that verifies the chain against
// the interop root and the host name.
SSL *ech_peer_client(SSL_CTX *ctx, int port, const char *host)
{
    SSL *ssl = SSL_new(ctx);
    BIO *bio = BIO_new_connect(("127.0.0.1:" + std::to_string(port)).c_str());
    if (ssl == nullptr || bio == nullptr) {
        BIO_free(bio);
        SSL_free(ssl);
        return nullptr;
    }
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    SSL_set1_host(ssl, host);
    SSL_set_tlsext_host_name(ssl, host);
    SSL_set_bio(ssl, bio, bio);
    return ssl;
}

bool ech_peer_start(interop::PeerProcess &peer, const char *name)
{
    const std::vector<std::string> args = {"--role", "server", "--min", "1.3", "--max", "1.3",
                                           "--cert", "interop/keys/p256-chain.pem",
                                           "--key", "interop/keys/p256.key",
                                           "--sni", "localhost"};
    return peer.start(interop::peer_program(name), args, EchPeerClock::now() + std::chrono::seconds(20));
}

TEST(EchAgainstServers, GreaseIsIgnored)
{
    for (const char *name : {"gnutls", "wolfssl"}) {
        SCOPED_TRACE(name);
        if (!interop::peer_built(name)) {
            if (interop::peers_required())
                ADD_FAILURE() << "the " << name << " peer is not built";
            continue;
        }
        interop::PeerProcess peer;
        ASSERT_TRUE(ech_peer_start(peer, name)) << peer.err();
        const int port = peer.read_port();
        ASSERT_GT(port, 0) << peer.report();
        SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(X509_STORE_load_file(ctx->cert_store, "interop/certs/root-ca.pem"), 1);
        SSL_CTX_set_options(ctx, SSL_OP_ECH_SEND_GREASE);
        SSL *ssl = ech_peer_client(ctx, port, "localhost");
        ASSERT_NE(ssl, nullptr);
        EXPECT_EQ(SSL_connect(ssl), 1) << ERR_reason_error_string(ERR_peek_error());
        const SSL_CONNECTION *sc = ssl_connection_of(ssl);
        EXPECT_EQ(sc->exts.ech.grease, 1);
        EXPECT_NE(sc->exts.ech.sent, nullptr);
        const std::string msg = "grease echo";
        char buf[32] = {};
        EXPECT_EQ(SSL_write(ssl, msg.data(), (int)msg.size()), (int)msg.size());
        EXPECT_EQ(SSL_read(ssl, buf, sizeof(buf)), (int)msg.size());
        EXPECT_EQ(std::string(buf), msg);
        SSL_shutdown(ssl);
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        ERR_clear_error();
        EXPECT_EQ(peer.wait(), interop::kPeerOk) << peer.report();
        EXPECT_TRUE(peer.has_line("sni localhost")) << peer.report();
    }
}

TEST(EchAgainstServers, RealConfigEndsEchRequired)
{
    if (!interop::peer_built("gnutls")) {
        if (interop::peers_required())
            FAIL() << "the GnuTLS peer is not built";
        GTEST_SKIP() << "the GnuTLS peer is not built";
    }
    // A configuration whose public name is the server's certified name;
    // the hidden name is one the server's certificate does not carry.
    TSRN_ECHSTORE *keys = TSRN_ECHSTORE_new(nullptr, nullptr);
    ASSERT_NE(keys, nullptr);
    const TSRN_HPKE_CIPHERSUITE suite = {TSRN_HPKE_KEM_ID_X25519, TSRN_HPKE_KDF_ID_HKDF_SHA256,
                                         TSRN_HPKE_AEAD_ID_AES_GCM_128};
    ASSERT_EQ(TSRN_ECHSTORE_new_config(keys, TSRN_ECH_VERSION, 0, "localhost", suite), 1);
    const TSRN_ECHSTORE_ENTRY *ee = keys->entries[0];
    std::vector<unsigned char> list = {(unsigned char)(ee->encoded_len >> 8),
                                       (unsigned char)ee->encoded_len};
    list.insert(list.end(), ee->encoded, ee->encoded + ee->encoded_len);
    TSRN_ECHSTORE *cfg = TSRN_ECHSTORE_new(nullptr, nullptr);
    BIO *in = BIO_new_mem_buf(list.data(), (int)list.size());
    ASSERT_EQ(TSRN_ECHSTORE_read_echconfiglist(cfg, in), 1);
    BIO_free(in);

    interop::PeerProcess peer;
    ASSERT_TRUE(ech_peer_start(peer, "gnutls")) << peer.err();
    const int port = peer.read_port();
    ASSERT_GT(port, 0) << peer.report();
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(X509_STORE_load_file(ctx->cert_store, "interop/certs/root-ca.pem"), 1);
    SSL *ssl = ech_peer_client(ctx, port, "hidden.example");
    ASSERT_NE(ssl, nullptr);
    ASSERT_EQ(SSL_set1_echstore(ssl, cfg), 1);
    EXPECT_NE(SSL_connect(ssl), 1);
    const SSL_CONNECTION *sc = ssl_connection_of(ssl);
    EXPECT_EQ(sc->exts.ech.success, 0);
    // The certificate passed for the public name before the refusal.
    EXPECT_EQ(sc->exts.ech.required_sent, 1);
    EXPECT_EQ(sc->verify_result, X509_V_OK);
    bool ech_required = false;
    for (unsigned long e; (e = ERR_get_error()) != 0;)
        ech_required = ech_required || ERR_GET_REASON(e) == SSL_R_ECH_REQUIRED;
    EXPECT_TRUE(ech_required);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    TSRN_ECHSTORE_free(cfg);
    TSRN_ECHSTORE_free(keys);
    (void)peer.wait();
    // No application data reached the server.
    EXPECT_FALSE(peer.has_line("echo ok")) << peer.report();
}

}  // namespace
