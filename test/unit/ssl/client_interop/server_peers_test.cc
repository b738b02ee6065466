// Our client against the GnuTLS and wolfSSL server peers. The TLS 1.3 table
// has one row per peer, suite, group and server signature scheme the peer
// speaks: a full handshake with the chain verified against the test root
// and the host name, the server seeing our SNI, then an echo of application
// data both ways and close_notify. Then HelloRetryRequest, key updates,
// resumption, key log and exporter, OCSP stapling and TLS 1.2.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_path.h"
#include "handshake/client/clnt_local.h"
#include "peer_process.h"
#include "session/ssl_sess_local.h"
#include "ssl_local.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"
#include "tessarn/x509_vfy.h"

// A peer missing fails under CI=true and skips on a developer machine.
#define CLIENT_INTEROP_NEED_GNUTLS()                                    \
    do {                                                               \
        if (!interop::peer_built("gnutls")) {                          \
            if (interop::peers_required())                             \
                FAIL() << "the GnuTLS peer is not built";              \
            GTEST_SKIP() << "the GnuTLS peer is not built";            \
        }                                                              \
    } while (0)

namespace {

using interop::Clock;
using interop::PeerProcess;

struct Row {
    const char *peer;  // "gnutls" or "wolfssl"
    const char *name;
    const char *suite;
    const char *group;
    const char *leaf;  // certificate set of the server
    const char *server_groups = nullptr;  // the server's groups, when restricted
    bool key_updates = false;  // both sides update their keys after the handshake
};

// One echo of a message; empty on success.
std::string echo(SSL *ssl, const std::string &msg)
{
    char buf[64] = {};
    if (SSL_write(ssl, msg.data(), (int)msg.size()) != (int)msg.size())
        return "write";
    if (SSL_read(ssl, buf, sizeof(buf)) != (int)msg.size() || msg != std::string(buf))
        return "echo";
    return "";
}

// A client of ctx that verifies the server's chain and the host name
// "localhost", connected to the peer's port.
SSL *verified_client(SSL_CTX *ctx, int port)
{
    SSL *ssl = SSL_new(ctx);
    BIO *bio = BIO_new_connect(("127.0.0.1:" + std::to_string(port)).c_str());
    if (ssl == nullptr || bio == nullptr) {
        BIO_free(bio);
        SSL_free(ssl);
        return nullptr;
    }
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    SSL_set1_host(ssl, "localhost");
    SSL_set_tlsext_host_name(ssl, "localhost");
    SSL_set_bio(ssl, bio, bio);
    return ssl;
}

// The client side of one connection; empty on success, else what failed.
std::string run_client(int port, const Row &r)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    std::string fail;
    if (ctx == nullptr || X509_STORE_load_file(ctx->cert_store, "interop/certs/root-ca.pem") != 1)
        fail = "no trust store";
    SSL *ssl = fail.empty() ? verified_client(ctx, port) : nullptr;
    if (fail.empty() && ssl == nullptr)
        fail = "set-up";
    if (fail.empty()) {
        SSL_ctrl(ssl, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_3_VERSION, nullptr);
        SSL_set1_groups_list(ssl, r.group);
        SSL_set_ciphersuites(ssl, r.suite);
        if (SSL_connect(ssl) != 1)
            fail = std::string("handshake: ") + ERR_reason_error_string(ERR_peek_error());
    }
    if (fail.empty()) {
        fail = echo(ssl, "interop echo");
        const SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(ssl);
        if (fail.empty() && std::string(sc->new_cipher->stdname) != r.suite)
            fail = "another suite";
        // Our updates, not asking for the server's and then asking; the
        // server's own update (asking for ours) arrived with the first echo
        // and is answered by the first.
        for (const int type : {SSL_KEY_UPDATE_NOT_REQUESTED, SSL_KEY_UPDATE_REQUESTED}) {
            if (!fail.empty() || !r.key_updates)
                break;
            if (SSL_key_update(ssl, type) != 1)
                fail = "key update";
            else
                fail = echo(ssl, "after a key update");
        }
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return fail;
}

TEST(ClientAgainstServers, Tls13Table)
{
    const Row rows[] = {
        {"gnutls", "AES-128-GCM, X25519, ECDSA P-256", "TLS_AES_128_GCM_SHA256", "X25519", "p256"},
        {"gnutls", "AES-256-GCM", "TLS_AES_256_GCM_SHA384", "X25519", "p256"},
        {"gnutls", "ChaCha20-Poly1305", "TLS_CHACHA20_POLY1305_SHA256", "X25519", "p256"},
        {"gnutls", "AES-128-CCM", "TLS_AES_128_CCM_SHA256", "X25519", "p256"},
        {"gnutls", "X448", "TLS_AES_128_GCM_SHA256", "X448", "p256"},
        {"gnutls", "P-256", "TLS_AES_128_GCM_SHA256", "P-256", "p256"},
        {"gnutls", "P-384", "TLS_AES_128_GCM_SHA256", "P-384", "p256"},
        {"gnutls", "P-521", "TLS_AES_128_GCM_SHA256", "P-521", "p256"},
        {"gnutls", "FFDHE2048", "TLS_AES_128_GCM_SHA256", "ffdhe2048", "p256"},
        {"gnutls", "ECDSA P-384", "TLS_AES_128_GCM_SHA256", "X25519", "p384"},
        {"gnutls", "RSA-PSS with an rsaEncryption key", "TLS_AES_128_GCM_SHA256", "X25519", "rsa"},
        {"gnutls", "RSA-PSS with an RSA-PSS key", "TLS_AES_128_GCM_SHA256", "X25519", "rsapss"},
        {"gnutls", "Ed25519", "TLS_AES_128_GCM_SHA256", "X25519", "ed25519"},
        {"gnutls", "Ed448", "TLS_AES_128_GCM_SHA256", "X25519", "ed448"},
        {"gnutls", "HelloRetryRequest for P-256", "TLS_AES_128_GCM_SHA256", "X25519:P-256", "p256",
         "secp256r1"},
        {"gnutls", "key updates both ways", "TLS_AES_128_GCM_SHA256", "X25519", "p256", nullptr, true},
        {"wolfssl", "AES-128-GCM, X25519, ECDSA P-256", "TLS_AES_128_GCM_SHA256", "X25519", "p256"},
        {"wolfssl", "AES-256-GCM", "TLS_AES_256_GCM_SHA384", "X25519", "p256"},
        {"wolfssl", "ChaCha20-Poly1305", "TLS_CHACHA20_POLY1305_SHA256", "X25519", "p256"},
        {"wolfssl", "P-256", "TLS_AES_128_GCM_SHA256", "P-256", "p256"},
        {"wolfssl", "P-384", "TLS_AES_128_GCM_SHA256", "P-384", "p256"},
        {"wolfssl", "P-521", "TLS_AES_128_GCM_SHA256", "P-521", "p256"},
        {"wolfssl", "ECDSA P-384", "TLS_AES_128_GCM_SHA256", "X25519", "p384"},
        {"wolfssl", "RSA-PSS with an rsaEncryption key", "TLS_AES_128_GCM_SHA256", "X25519", "rsa"},
        {"wolfssl", "Ed25519", "TLS_AES_128_GCM_SHA256", "X25519", "ed25519"},
        {"wolfssl", "AES-128-CCM", "TLS_AES_128_CCM_SHA256", "X25519", "p256"},
        {"wolfssl", "key updates both ways", "TLS_AES_128_GCM_SHA256", "X25519", "p256", nullptr,
         true},
        {"wolfssl", "HelloRetryRequest for P-256", "TLS_AES_128_GCM_SHA256", "X25519:P-256", "p256",
         "secp256r1"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.peer) + ": " + r.name);
        if (!interop::peer_built(r.peer)) {
            if (interop::peers_required())
                ADD_FAILURE() << "the " << r.peer << " peer is not built";
            continue;
        }
        PeerProcess peer;
        const std::string leaf = r.leaf;
        std::vector<std::string> args = {"--role", "server", "--min", "1.3", "--max", "1.3",
                                         "--suites", r.suite,
                                         "--cert", "interop/keys/" + leaf + "-chain.pem",
                                         "--key", "interop/keys/" + leaf + ".key",
                                         "--sni", "localhost"};
        if (r.server_groups != nullptr)
            args.insert(args.end(), {"--groups", r.server_groups});
        if (r.key_updates)
            args.push_back("--key-update");
        ASSERT_TRUE(peer.start(interop::peer_program(r.peer), args,
                               Clock::now() + std::chrono::seconds(20)))
            << peer.err();
        const int port = peer.read_port();
        ASSERT_GT(port, 0) << peer.report();
        const std::string fail = run_client(port, r);
        EXPECT_EQ(fail, "") << peer.report();
        EXPECT_EQ(peer.wait(), interop::kPeerOk) << peer.report();
        EXPECT_TRUE(peer.has_line("sni localhost")) << peer.report();
        if (r.key_updates) {
            EXPECT_TRUE(peer.has_line("key-update sent")) << peer.report();
        }
    }
}

// ALPN and max_fragment_length offered to both servers (the client's offer
// state set directly: there is no public setter for either yet): the server's
// choice among two names is kept, and a negotiated 1024-byte limit holds
// both ways for a message three times that size.
TEST(ClientAgainstServers, AlpnAndMaxFragmentLength)
{
    struct Case {
        const char *peer;
        const char *server_alpn;  // null: no ALPN
        const char *selected;
        uint8_t mfl_mode;  // 0: not offered
    } cases[] = {
        {"gnutls", "http/1.1", "http/1.1", 0},
        {"wolfssl", "http/1.1", "http/1.1", 0},
        {"gnutls", nullptr, nullptr, 2},
        {"wolfssl", nullptr, nullptr, 2},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.peer) + (k.mfl_mode != 0 ? " max_fragment_length" : " ALPN"));
        if (!interop::peer_built(k.peer)) {
            if (interop::peers_required())
                ADD_FAILURE() << "the " << k.peer << " peer is not built";
            continue;
        }
        PeerProcess peer;
        std::vector<std::string> args = {"--role", "server", "--min", "1.3", "--max", "1.3",
                                         "--cert", "interop/keys/p256-chain.pem",
                                         "--key", "interop/keys/p256.key"};
        if (k.server_alpn != nullptr)
            args.insert(args.end(), {"--alpn", k.server_alpn});
        ASSERT_TRUE(peer.start(interop::peer_program(k.peer), args,
                               Clock::now() + std::chrono::seconds(20)))
            << peer.err();
        const int port = peer.read_port();
        ASSERT_GT(port, 0) << peer.report();
        SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
        ASSERT_EQ(X509_STORE_load_file(ctx->cert_store, "interop/certs/root-ca.pem"), 1);
        SSL *ssl = verified_client(ctx, port);
        ASSERT_NE(ssl, nullptr);
        SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(ssl);
        if (k.server_alpn != nullptr) {
            static const unsigned char offer[] = "\x02h2\x08http/1.1";
            sc->clnt.alpn = static_cast<unsigned char *>(TSRN_memdup(offer, sizeof(offer) - 1));
            sc->clnt.alpn_len = sizeof(offer) - 1;
        }
        sc->clnt.max_fragment_len_mode = k.mfl_mode;
        ASSERT_EQ(SSL_connect(ssl), 1) << ERR_reason_error_string(ERR_peek_error()) << peer.report();
        const tsrn_ext_state &ext = sc->exts;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(ext.alpn_selected), ext.alpn_selected_len),
                  k.selected != nullptr ? k.selected : "");
        EXPECT_EQ(sc->session->max_fragment_len_mode, k.mfl_mode != 0 ? k.mfl_mode : 0);
        const std::string msg(3000, 'm');
        ASSERT_EQ(SSL_write(ssl, msg.data(), (int)msg.size()), (int)msg.size())
            << ERR_reason_error_string(ERR_peek_error()) << peer.report();
        std::string got;
        char buf[4096];
        int n = 0;
        while (got.size() < msg.size() && (n = SSL_read(ssl, buf, sizeof(buf))) > 0) {
            if (k.mfl_mode != 0) {
                EXPECT_LE(n, 1024);  // one record at a time
            }
            got.append(buf, (size_t)n);
        }
        EXPECT_EQ(got, msg);
        SSL_shutdown(ssl);
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        EXPECT_EQ(peer.wait(), interop::kPeerOk) << peer.report();
        if (k.selected != nullptr) {
            EXPECT_TRUE(peer.has_line(std::string("alpn ") + k.selected)) << peer.report();
        }
        ERR_clear_error();
    }
}

// The server's TLS 1.3 tickets: a second connection offers the ticket the
// first one kept, and the server resumes it (psk_dhe_ke).
TEST(ClientAgainstGnutls, ResumptionWithTickets)
{
    CLIENT_INTEROP_NEED_GNUTLS();
    PeerProcess peer;
    ASSERT_TRUE(peer.start(interop::peer_program("gnutls"),
                           {"--role", "server", "--min", "1.3", "--max", "1.3", "--tickets", "2",
                            "--connections", "2", "--cert", "interop/keys/p256-chain.pem", "--key",
                            "interop/keys/p256.key"},
                           Clock::now() + std::chrono::seconds(20)))
        << peer.err();
    const int port = peer.read_port();
    ASSERT_GT(port, 0) << peer.report();
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    ASSERT_EQ(X509_STORE_load_file(ctx->cert_store, "interop/certs/root-ca.pem"), 1);
    SSL_SESSION *first = nullptr;
    for (int conn = 0; conn < 2; conn++) {
        SCOPED_TRACE(conn);
        SSL *ssl = verified_client(ctx, port);
        ASSERT_NE(ssl, nullptr);
        if (first != nullptr) {
            ASSERT_EQ(SSL_set_session(ssl, first), 1);
        }
        ASSERT_EQ(SSL_connect(ssl), 1) << ERR_reason_error_string(ERR_peek_error()) << peer.report();
        const std::string msg = conn == 0 ? "first" : "resumed";
        EXPECT_EQ(echo(ssl, msg), "");
        SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(ssl);
        // The server chose our ticket: the second handshake is resumed.
        EXPECT_EQ(sc->hit, conn);
        if (conn == 0) {
            // The tickets came before the echo; each made its own session.
            first = SSL_get1_session(ssl);
            ASSERT_NE(first, nullptr);
            EXPECT_NE(first->tick, nullptr);
            EXPECT_GT(first->master_key_length, 0u);
        }
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    SSL_SESSION_free(first);
    SSL_CTX_free(ctx);
    EXPECT_EQ(peer.wait(), interop::kPeerOk) << peer.report();
}

// Early data on the GnuTLS server's tickets: each resumed connection writes
// before its handshake completes (with and without the middlebox-compatible
// form, which moves the client's switch of write keys), the server accepts
// and reads it (and echoes it back first), then the echo goes on under the
// new keys. Each connection resumes the ticket of the one before.
TEST(ClientAgainstGnutls, EarlyDataAccepted)
{
    CLIENT_INTEROP_NEED_GNUTLS();
    PeerProcess peer;
    ASSERT_TRUE(peer.start(interop::peer_program("gnutls"),
                           {"--role", "server", "--min", "1.3", "--max", "1.3", "--tickets", "1",
                            "--connections", "3", "--early-data", "--cert",
                            "interop/keys/p256-chain.pem", "--key", "interop/keys/p256.key"},
                           Clock::now() + std::chrono::seconds(20)))
        << peer.err();
    const int port = peer.read_port();
    ASSERT_GT(port, 0) << peer.report();
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    ASSERT_EQ(X509_STORE_load_file(ctx->cert_store, "interop/certs/root-ca.pem"), 1);
    SSL_SESSION *last = nullptr;
    const std::string early = "sent before the Finished";
    for (int conn = 0; conn < 3; conn++) {
        SCOPED_TRACE(conn);
        SSL *ssl = verified_client(ctx, port);
        ASSERT_NE(ssl, nullptr);
        if (conn == 2)
            SSL_clear_options(ssl, SSL_OP_ENABLE_MIDDLEBOX_COMPAT);
        if (conn > 0) {
            ASSERT_EQ(SSL_set_session(ssl, last), 1);
            size_t written = 0;
            ASSERT_EQ(SSL_write_early_data(ssl, early.data(), early.size(), &written), 1)
                << ERR_reason_error_string(ERR_peek_error()) << peer.report();
            EXPECT_EQ(written, early.size());
        }
        ASSERT_EQ(SSL_connect(ssl), 1) << ERR_reason_error_string(ERR_peek_error()) << peer.report();
        if (conn > 0) {
            EXPECT_EQ(SSL_get_early_data_status(ssl), SSL_EARLY_DATA_ACCEPTED);
            EXPECT_EQ(SSL_CONNECTION_FROM_SSL(ssl)->hit, 1);
            char buf[64] = {};
            ASSERT_EQ(SSL_read(ssl, buf, (int)early.size()), (int)early.size()) << peer.report();
            EXPECT_EQ(std::string(buf, early.size()), early);
        }
        EXPECT_EQ(echo(ssl, "echo"), "");
        SSL_SESSION_free(last);
        last = SSL_get1_session(ssl);
        ASSERT_NE(last, nullptr);
        EXPECT_GT(SSL_SESSION_get_max_early_data(last), 0u) << "the ticket allows early data";
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    SSL_SESSION_free(last);
    SSL_CTX_free(ctx);
    EXPECT_EQ(peer.wait(), interop::kPeerOk) << peer.report();
    EXPECT_TRUE(peer.has_line("early-data " + std::to_string(early.size()))) << peer.report();
}

std::vector<std::string> *g_keylog = nullptr;

void collect_keylog(const SSL *, const char *line)
{
    if (g_keylog != nullptr)
        g_keylog->push_back(line);
}

// The key schedule and exporter against the GnuTLS server: every key-log
// line of our client equals the server's line for the same label, and the
// exporter gives the server's value for the same label and context.
TEST(ClientAgainstGnutls, KeyLogAndExporterAgree)
{
    CLIENT_INTEROP_NEED_GNUTLS();
    std::string tmpl = temp_template("client_keylog_");  // outside the build tree
    char *path = tmpl.data();
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    PeerProcess peer;
    ASSERT_TRUE(peer.start(interop::peer_program("gnutls"),
                           {"--role", "server", "--min", "1.3", "--max", "1.3", "--keylog", path,
                            "--export-label", "EXPERIMENTAL tessarn", "--export-context", "c0ffee",
                            "--export-length", "32", "--cert", "interop/keys/p256-chain.pem",
                            "--key", "interop/keys/p256.key"},
                           Clock::now() + std::chrono::seconds(20)))
        << peer.err();
    const int port = peer.read_port();
    ASSERT_GT(port, 0) << peer.report();
    std::vector<std::string> ours;
    g_keylog = &ours;
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_keylog_callback(ctx, collect_keylog);
    ASSERT_EQ(X509_STORE_load_file(ctx->cert_store, "interop/certs/root-ca.pem"), 1);
    SSL *ssl = verified_client(ctx, port);
    ASSERT_NE(ssl, nullptr);
    ASSERT_EQ(SSL_connect(ssl), 1) << ERR_reason_error_string(ERR_peek_error());
    EXPECT_EQ(echo(ssl, "key log"), "");
    SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(ssl);
    unsigned char out[32];
    const unsigned char context[3] = {0xc0, 0xff, 0xee};
    const char label[] = "EXPERIMENTAL tessarn";
    ASSERT_EQ(sc->ssl.method->enc->export_keying_material(sc, out, sizeof(out), label,
                                                          sizeof(label) - 1, context,
                                                          sizeof(context), 1),
              1);
    SSL_shutdown(ssl);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    g_keylog = nullptr;
    EXPECT_EQ(peer.wait(), interop::kPeerOk) << peer.report();
    std::string hex;
    for (unsigned char b : out) {
        char h[3];
        snprintf(h, sizeof(h), "%02x", b);
        hex += h;
    }
    const std::vector<std::string> theirs_exp = peer.values("exporter ");
    ASSERT_EQ(theirs_exp.size(), 1u) << peer.report();
    EXPECT_EQ(theirs_exp[0], hex);
    std::ifstream f(path);
    std::vector<std::string> theirs;
    for (std::string line; std::getline(f, line);)
        theirs.push_back(line);
    unlink(path);
    // Both handshake secrets, both application secrets and the exporter.
    EXPECT_GE(ours.size(), 5u);
    for (const std::string &line : ours) {
        const std::string label_of = line.substr(0, line.find(' '));
        bool matched = false;
        for (const std::string &t : theirs)
            matched = matched || t == line;
        EXPECT_TRUE(matched) << "no server line equals " << label_of;
    }
}

// OCSP stapling: the GnuTLS server's response arrives in the TLS 1.3
// Certificate entry of the leaf and is kept byte for byte.
TEST(ClientAgainstGnutls, StapledOcspResponse)
{
    CLIENT_INTEROP_NEED_GNUTLS();
    const std::string resp_file = TESSARN_TEST_VECTORS_DIR "/ocsp/resp_good.der";
    std::ifstream rf(resp_file, std::ios::binary);
    const std::vector<unsigned char> resp((std::istreambuf_iterator<char>(rf)),
                                          std::istreambuf_iterator<char>());
    ASSERT_FALSE(resp.empty());
    PeerProcess peer;
    ASSERT_TRUE(peer.start(interop::peer_program("gnutls"),
                           {"--role", "server", "--min", "1.3", "--max", "1.3", "--cert",
                            "interop/keys/ocsp-leaf-chain.pem", "--key", "interop/keys/ocsp-leaf.key",
                            "--ocsp", resp_file},
                           Clock::now() + std::chrono::seconds(20)))
        << peer.err();
    const int port = peer.read_port();
    ASSERT_GT(port, 0) << peer.report();
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    // The OCSP test data's own CA is the trust anchor of its leaf.
    std::ifstream cf(TESSARN_TEST_VECTORS_DIR "/ocsp/ca.der", std::ios::binary);
    const std::vector<unsigned char> ca_der((std::istreambuf_iterator<char>(cf)),
                                            std::istreambuf_iterator<char>());
    const unsigned char *p = ca_der.data();
    X509 *ca = d2i_X509(nullptr, &p, (long)ca_der.size());
    ASSERT_NE(ca, nullptr);
    ASSERT_EQ(X509_STORE_add_cert(ctx->cert_store, ca), 1);
    X509_free(ca);
    SSL *ssl = SSL_new(ctx);
    BIO *bio = BIO_new_connect(("127.0.0.1:" + std::to_string(port)).c_str());
    // The chain is verified; the OCSP test leaf names its host only in the
    // subject (no DNS name), so no host name is checked here.
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    SSL_set_tlsext_host_name(ssl, "leaf.example");
    SSL_set_bio(ssl, bio, bio);
    SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_STATUS_REQ_TYPE, TLSEXT_STATUSTYPE_ocsp, nullptr);
    ASSERT_EQ(SSL_connect(ssl), 1) << ERR_reason_error_string(ERR_peek_error());
    EXPECT_EQ(echo(ssl, "stapled"), "");
    const SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(ssl);
    EXPECT_EQ(std::vector<unsigned char>(sc->ocsp_resp, sc->ocsp_resp + sc->ocsp_resp_len), resp);
    EXPECT_EQ(TESSARN_sk_num(sc->ocsp_stapled), 1);
    SSL_shutdown(ssl);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    EXPECT_EQ(peer.wait(), interop::kPeerOk) << peer.report();
}

// TLS 1.2: the server's whole first flight (certificate, signed ECDHE or
// finite-field DH key exchange, ServerHelloDone) is accepted, our
// ClientKeyExchange completes the handshake and data goes both ways.
TEST(ClientAgainstGnutls, Tls12Handshakes)
{
    CLIENT_INTEROP_NEED_GNUTLS();
    struct Row {
        const char *leaf;
        const char *ciphers;  // null: the default list
        const char *groups;
        const char *key_type;
    } rows[] = {
        {"p256", nullptr, nullptr, "X25519"},
        {"rsa", nullptr, nullptr, "X25519"},
        {"rsa", "DHE-RSA-AES128-GCM-SHA256", "ffdhe2048", "DH"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.leaf) + " " + r.key_type);
        PeerProcess peer;
        const std::string l = r.leaf;
        ASSERT_TRUE(peer.start(interop::peer_program("gnutls"),
                               {"--role", "server", "--min", "1.2", "--max", "1.2", "--cert",
                                "interop/keys/" + l + "-chain.pem", "--key",
                                "interop/keys/" + l + ".key"},
                               Clock::now() + std::chrono::seconds(20)))
            << peer.err();
        const int port = peer.read_port();
        ASSERT_GT(port, 0) << peer.report();
        SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
        ASSERT_EQ(X509_STORE_load_file(ctx->cert_store, "interop/certs/root-ca.pem"), 1);
        SSL *ssl = verified_client(ctx, port);
        ASSERT_NE(ssl, nullptr);
        SSL_ctrl(ssl, SSL_CTRL_SET_MAX_PROTO_VERSION, TLS1_2_VERSION, nullptr);
        if (r.ciphers != nullptr) {
            ASSERT_EQ(SSL_set_cipher_list(ssl, r.ciphers), 1);
            ASSERT_EQ(SSL_set1_groups_list(ssl, r.groups), 1);
        }
        ERR_clear_error();
        ASSERT_EQ(SSL_connect(ssl), 1)
            << peer.report() << " alert " << SSL_CONNECTION_FROM_SSL(ssl)->statem.fatal_alert;
        SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(ssl);
        EXPECT_EQ(SSL_version(ssl), TLS1_2_VERSION);
        ASSERT_NE(sc->exts.peer_tmp, nullptr);  // the verified server key
        EXPECT_TRUE(EVP_PKEY_is_a(sc->exts.peer_tmp, r.key_type));
        EXPECT_EQ(sc->verify_result, X509_V_OK);
        EXPECT_EQ(echo(ssl, "tls 1.2 echo"), "");
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        peer.wait();
        ERR_clear_error();
    }
}

unsigned int tls12_psk_cb(SSL *, const char *, char *identity, unsigned int, unsigned char *psk,
                          unsigned int)
{
    memcpy(identity, "client1", 8);
    for (unsigned int i = 0; i < 16; i++)
        psk[i] = (unsigned char)(0xA0 + i);
    return 16;
}

// TLS 1.2 PSK key exchanges, the PSK identity first in our ClientKeyExchange.
// (ECDHE-PSK is refused by the client while it reads the server's hello,
// before any key exchange: not in this table yet.)
TEST(ClientAgainstGnutls, Tls12PskHandshakes)
{
    CLIENT_INTEROP_NEED_GNUTLS();
    for (const char *suite : {"PSK-AES128-GCM-SHA256", "DHE-PSK-AES128-GCM-SHA256"}) {
        SCOPED_TRACE(suite);
        PeerProcess peer;
        ASSERT_TRUE(peer.start(interop::peer_program("gnutls"),
                               {"--role", "server", "--min", "1.2", "--max", "1.2", "--cert",
                                "interop/keys/rsa-chain.pem", "--key", "interop/keys/rsa.key",
                                "--psk-identity", "client1", "--psk-key",
                                "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"},
                               Clock::now() + std::chrono::seconds(20)))
            << peer.err();
        const int port = peer.read_port();
        ASSERT_GT(port, 0) << peer.report();
        SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
        SSL *ssl = SSL_new(ctx);
        BIO *bio = BIO_new_connect(("127.0.0.1:" + std::to_string(port)).c_str());
        ASSERT_NE(bio, nullptr);
        SSL_set_bio(ssl, bio, bio);
        SSL_ctrl(ssl, SSL_CTRL_SET_MAX_PROTO_VERSION, TLS1_2_VERSION, nullptr);
        ASSERT_EQ(SSL_set_cipher_list(ssl, suite), 1);
        SSL_set_psk_client_callback(ssl, tls12_psk_cb);
        ERR_clear_error();
        ASSERT_EQ(SSL_connect(ssl), 1)
            << peer.report() << " alert " << SSL_CONNECTION_FROM_SSL(ssl)->statem.fatal_alert
            << " in state " << SSL_CONNECTION_FROM_SSL(ssl)->statem.hand_state;
        EXPECT_EQ(std::string(SSL_CIPHER_get_name(SSL_CONNECTION_FROM_SSL(ssl)->session->cipher)), suite);
        EXPECT_EQ(echo(ssl, "tls 1.2 psk echo"), "");
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        peer.wait();
        ERR_clear_error();
    }
}

}  // namespace

#undef CLIENT_INTEROP_NEED_GNUTLS
