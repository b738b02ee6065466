// Client certificates at our server, TLS 1.2 and TLS 1.3: the test set's
// RSA, P-256 and Ed25519 leaves, an empty Certificate under each verify
// mode, an untrusted chain, a verification callback that asks to be called
// again, and TLS 1.3 post-handshake authentication followed by new tickets.
#include <gtest/gtest.h>

#include <string>

#include "s12_util.h"
#include "session/ssl_sess_local.h"
#include "testutil.h"
#include "tessarn/x509_vfy.h"

namespace {

constexpr int kPeer = SSL_VERIFY_PEER;
constexpr int kRequire = SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT;

// The server trusts the test set's root (and knows its intermediate).
void s12_trust(SSL_CTX *sctx, bool with_root)
{
    X509_STORE *st = X509_STORE_new();
    ASSERT_NE(st, nullptr);
    if (with_root) {
        ASSERT_EQ(X509_STORE_load_file(st, s12_cert("root-ca.pem").c_str()), 1);
    }
    ASSERT_EQ(X509_STORE_load_file(st, s12_cert("int-ca.pem").c_str()), 1);
    ASSERT_EQ(SSL_CTX_set1_verify_cert_store(sctx, st), 1);
    X509_STORE_free(st);
}

void s12_client_cert(SSL_CTX *cctx, const char *stem)
{
    const std::string leaf = std::string(stem) + "-leaf.pem";
    const std::string key = std::string(stem) + "-leaf.key";
    ASSERT_EQ(SSL_CTX_use_certificate_file(cctx, s12_cert(leaf.c_str()).c_str(), SSL_FILETYPE_PEM), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey_file(cctx, s12_cert(key.c_str()).c_str(), SSL_FILETYPE_PEM), 1);
}

struct AuthRow {
    const char *name;
    int version;
    const char *client_stem;  // nullptr: the client has no certificate
    int mode;
    bool trusted;
    int alert;  // -1: the handshake completes
    int reason;
};

class S12ClientAuth : public ::testing::TestWithParam<AuthRow> {
protected:
    static void SetUpTestSuite() { test_streams_open(); }
    static void TearDownTestSuite() { test_streams_close(); }
};

TEST_P(S12ClientAuth, VerifyModes)
{
    const AuthRow &r = GetParam();
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    ASSERT_EQ(s12_ctx_pair(r.version, "rsa", &sctx, &cctx), 1);
    SSL_CTX_set_min_proto_version(sctx, r.version);
    s12_trust(sctx, r.trusted);
    SSL_CTX_set_verify(sctx, r.mode, nullptr);
    if (r.client_stem != nullptr)
        s12_client_cert(cctx, r.client_stem);
    SSL *server = nullptr;
    SSL *client = nullptr;
    ASSERT_EQ(create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr), 1);
    const int ok = create_ssl_connection(server, client, SSL_ERROR_NONE);
    if (r.alert < 0) {
        ASSERT_EQ(ok, 1) << "server alert " << s12_fatal_alert(server) << " reason "
                         << s12_fatal_reason(server);
        EXPECT_EQ(SSL_version(server), r.version);
        const SSL_SESSION *sess = SSL_get0_session(server);
        EXPECT_EQ(sess->peer != nullptr, r.client_stem != nullptr);
        EXPECT_EQ(sess->verify_result, X509_V_OK);
        EXPECT_TRUE(s12_exchange(server, client));
        shutdown_ssl_pair(server, client);
    } else {
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(s12_fatal_alert(server), r.alert);
        EXPECT_EQ(s12_fatal_reason(server), r.reason);
        SSL_free(server);
        SSL_free(client);
    }
    SSL_CTX_free(sctx);
    SSL_CTX_free(cctx);
}

constexpr int kT12 = TLS1_2_VERSION;
constexpr int kT13 = TLS1_3_VERSION;
constexpr int kNoCertReason = SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE;
constexpr int kUnknownCa = 48;  // unknown_ca

INSTANTIATE_TEST_SUITE_P(
    Modes, S12ClientAuth,
    ::testing::Values(AuthRow{"tls12_rsa", kT12, "rsa", kRequire, true, -1, 0},
                      AuthRow{"tls12_p256", kT12, "p256", kRequire, true, -1, 0},
                      AuthRow{"tls12_ed25519", kT12, "ed25519", kRequire, true, -1, 0},
                      AuthRow{"tls13_rsa", kT13, "rsa", kRequire, true, -1, 0},
                      AuthRow{"tls13_p256", kT13, "p256", kRequire, true, -1, 0},
                      AuthRow{"tls13_ed25519", kT13, "ed25519", kRequire, true, -1, 0},
                      AuthRow{"tls12_empty_peer", kT12, nullptr, kPeer, true, -1, 0},
                      AuthRow{"tls13_empty_peer", kT13, nullptr, kPeer, true, -1, 0},
                      AuthRow{"tls12_empty_required", kT12, nullptr, kRequire, true, 116, kNoCertReason},
                      AuthRow{"tls13_empty_required", kT13, nullptr, kRequire, true, 116, kNoCertReason},
                      AuthRow{"tls12_untrusted", kT12, "p256", kPeer, false, kUnknownCa,
                              SSL_R_CERTIFICATE_VERIFY_FAILED},
                      AuthRow{"tls13_untrusted", kT13, "ed25519", kPeer, false, kUnknownCa,
                              SSL_R_CERTIFICATE_VERIFY_FAILED}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The verification callback asks once to be called again.
SSL *g_s12_retry_server = nullptr;
int g_s12_retry_calls = 0;

int s12_retry_once(int ok, X509_STORE_CTX *)
{
    if (g_s12_retry_calls++ == 0)
        SSL_ctrl(g_s12_retry_server, SSL_CTRL_SET_RETRY_VERIFY, 0, nullptr);
    return ok;
}

class S12ClientAuthFlow : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() { test_streams_open(); }
    static void TearDownTestSuite() { test_streams_close(); }
};

TEST_P(S12ClientAuthFlow, VerifyCallbackRetries)
{
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    ASSERT_EQ(s12_ctx_pair(GetParam(), "rsa", &sctx, &cctx), 1);
    SSL_CTX_set_min_proto_version(sctx, GetParam());
    s12_trust(sctx, true);
    SSL_CTX_set_verify(sctx, kRequire, s12_retry_once);
    s12_client_cert(cctx, "p256");
    SSL *server = nullptr;
    SSL *client = nullptr;
    ASSERT_EQ(create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr), 1);
    g_s12_retry_server = server;
    g_s12_retry_calls = 0;
    EXPECT_EQ(create_ssl_connection(server, client, SSL_ERROR_WANT_RETRY_VERIFY), 0);
    EXPECT_EQ(SSL_get_error(server, -1), SSL_ERROR_WANT_RETRY_VERIFY);
    const int calls_before = g_s12_retry_calls;
    // The Certificate is not read again: the verification resumes.
    ASSERT_EQ(create_ssl_connection(server, client, SSL_ERROR_NONE), 1);
    EXPECT_GT(g_s12_retry_calls, calls_before);
    EXPECT_NE(SSL_get0_session(server)->peer, nullptr);
    shutdown_ssl_pair(server, client);
    g_s12_retry_server = nullptr;
    SSL_CTX_free(sctx);
    SSL_CTX_free(cctx);
}

INSTANTIATE_TEST_SUITE_P(Versions, S12ClientAuthFlow, ::testing::Values(TLS1_2_VERSION, TLS1_3_VERSION),
                         [](const auto &info) { return info.param == TLS1_2_VERSION ? "tls12" : "tls13"; });

// TLS 1.3: the server asks after the handshake; the client's answer is
// verified, lands in a new session and brings new tickets. A changed
// request context is refused.
void s12_pha_pair(SSL_CTX **sctx, SSL_CTX **cctx, SSL **server, SSL **client)
{
    ASSERT_EQ(s12_ctx_pair(TLS1_3_VERSION, "rsa", sctx, cctx), 1);
    SSL_CTX_set_min_proto_version(*sctx, TLS1_3_VERSION);
    s12_trust(*sctx, true);
    SSL_CTX_set_verify(*sctx, kRequire | SSL_VERIFY_POST_HANDSHAKE, nullptr);
    SSL_CTX_set_post_handshake_auth(*cctx, 1);
    s12_client_cert(*cctx, "ed25519");
    ASSERT_EQ(create_ssl_objects(*sctx, *cctx, server, client, nullptr, nullptr), 1);
    ASSERT_EQ(create_ssl_connection(*server, *client, SSL_ERROR_NONE), 1);
    // No request during the handshake.
    EXPECT_EQ(SSL_get0_session(*server)->peer, nullptr);
    EXPECT_EQ(ssl_connection_of(*server)->certreqs_sent, 0);
}

TEST(S12PostHandshakeAuth, RequestAnswerAndTickets)
{
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    SSL *server = nullptr;
    SSL *client = nullptr;
    s12_pha_pair(&sctx, &cctx, &server, &client);
    // Held, so that its memory is not reused for the copy.
    SSL_SESSION *before = SSL_get1_session(server);
    ASSERT_EQ(SSL_verify_client_post_handshake(server), 1);
    ASSERT_EQ(SSL_do_handshake(server), 1);
    EXPECT_EQ(ssl_connection_of(server)->exts.pha_context_len, 32U);
    // The client answers while it reads the first exchange; the server
    // reads that answer in the second and writes new tickets, which the
    // client reads before the data.
    EXPECT_TRUE(s12_exchange(server, client));
    EXPECT_TRUE(s12_exchange(server, client));
    EXPECT_NE(SSL_get0_session(server), before);
    EXPECT_EQ(before->peer, nullptr);
    EXPECT_NE(SSL_get0_session(server)->peer, nullptr);
    SSL_SESSION_free(before);
    EXPECT_EQ(ssl_connection_of(server)->sent_tickets, ssl_connection_of(server)->num_tickets);
    shutdown_ssl_pair(server, client);
    SSL_CTX_free(sctx);
    SSL_CTX_free(cctx);
}

TEST(S12PostHandshakeAuth, ContextMismatchRefused)
{
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    SSL *server = nullptr;
    SSL *client = nullptr;
    s12_pha_pair(&sctx, &cctx, &server, &client);
    ASSERT_EQ(SSL_verify_client_post_handshake(server), 1);
    ASSERT_EQ(SSL_do_handshake(server), 1);
    // The client answers the context it was sent; the server expects another.
    ssl_connection_of(server)->exts.pha_context[0] ^= 0x01;
    char buf[16];
    EXPECT_LE(SSL_read(client, buf, sizeof(buf)), 0);
    EXPECT_LE(SSL_read(server, buf, sizeof(buf)), 0);
    EXPECT_EQ(s12_fatal_alert(server), SSL_AD_DECODE_ERROR);
    EXPECT_EQ(s12_fatal_reason(server), SSL_R_INVALID_CONTEXT);
    SSL_free(server);
    SSL_free(client);
    SSL_CTX_free(sctx);
    SSL_CTX_free(cctx);
}

}  // namespace
