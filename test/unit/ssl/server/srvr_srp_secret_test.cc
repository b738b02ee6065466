// TLS 1.2 server paths that hand key material to the application: SRP
// users looked up by the user-name callback (our client against our
// server), resumption from a secret the application derives (the
// session-secret callback), and the peer-verification reset that also
// forgets a DANE match.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto/dane.h"
#include "handshake/server/srvr_local.h"
#include "session/ssl_sess_local.h"
#include "srv_srp_user.h"
#include "srv_test_util.h"
#include "ssl_local.h"
#include "ssltestlib.h"
#include "tessarn/err.h"
#include "testutil.h"

namespace {

class ServerSrpPair : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test_streams_open(); }
    static void TearDownTestSuite() { test_streams_close(); }
};

bool srp_pair_data(SSL *server, SSL *client)
{
    const char ping[] = "srp ping";
    char buf[32];
    return SSL_write(client, ping, sizeof(ping)) == static_cast<int>(sizeof(ping))
           && SSL_read(server, buf, sizeof(buf)) == static_cast<int>(sizeof(ping))
           && memcmp(buf, ping, sizeof(ping)) == 0 && SSL_write(server, buf, sizeof(ping)) > 0
           && SSL_read(client, buf, sizeof(buf)) == static_cast<int>(sizeof(ping));
}

TEST_F(ServerSrpPair, UsersAndSuites)
{
    struct Case {
        const char *name;
        const char *suite;
        const char *client_user;
        const char *client_password;
        int retry_first;
        bool ok;
        int server_alert;  // when refused by the server, else -1
    } cases[] = {
        {"SRP-SHA", "SRP-AES-128-CBC-SHA", "alice", "correct horse", 0, true, -1},
        {"SRP-SHA-RSA", "SRP-RSA-AES-256-CBC-SHA", "alice", "correct horse", 0, true, -1},
        {"callback asks to be called again", "SRP-AES-256-CBC-SHA", "alice", "correct horse", 1,
         true, -1},
        {"unknown user", "SRP-AES-128-CBC-SHA", "mallory", "correct horse", 0, false,
         SSL_AD_UNKNOWN_PSK_IDENTITY},
        // The Finished check catches the wrong password.
        {"wrong password", "SRP-AES-128-CBC-SHA", "alice", "battery staple", 0, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SSL_CTX *sctx = nullptr;
        SSL_CTX *cctx = nullptr;
        ASSERT_EQ(create_ssl_ctx_pair(nullptr, TLS_server_method(), TLS_client_method(),
                                      TLS1_2_VERSION, TLS1_2_VERSION, &sctx, &cctx,
                                      SRV_TEST_CERTS_DIR "/rsa-leaf.pem",
                                      SRV_TEST_CERTS_DIR "/rsa-leaf.key"),
                  1);
        SrvSrpUser user{"alice", "correct horse"};
        user.retry_first = c.retry_first;
        srv_srp_serve(sctx, &user);
        ASSERT_EQ(SSL_CTX_set_cipher_list(sctx, c.suite), 1);
        ASSERT_EQ(SSL_CTX_set_cipher_list(cctx, c.suite), 1);
        ASSERT_EQ(SSL_CTX_ctrl(cctx, SSL_CTRL_SET_TLS_EXT_SRP_USERNAME, 0,
                               const_cast<char *>(c.client_user)),
                  1);
        ASSERT_EQ(SSL_CTX_ctrl(cctx, SSL_CTRL_SET_TLS_EXT_SRP_PASSWORD, 0,
                               const_cast<char *>(c.client_password)),
                  1);
        SSL *server = nullptr;
        SSL *client = nullptr;
        ASSERT_EQ(create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr), 1);
        if (c.retry_first > 0) {
            EXPECT_EQ(create_ssl_connection(server, client, SSL_ERROR_WANT_X509_LOOKUP), 0);
            EXPECT_EQ(SSL_get_error(server, -1), SSL_ERROR_WANT_X509_LOOKUP);
        }
        const int ok = create_ssl_connection(server, client, SSL_ERROR_NONE);
        EXPECT_EQ(ok == 1, c.ok);
        EXPECT_EQ(user.calls, 1 + c.retry_first);
        if (c.ok) {
            EXPECT_STREQ(SSL_CIPHER_get_name(ssl_connection_of(server)->session->cipher), c.suite);
            EXPECT_STREQ(SSL_get_srp_username(server), "alice");
            EXPECT_TRUE(srp_pair_data(server, client));
            shutdown_ssl_pair(server, client);
        } else {
            if (c.server_alert >= 0) {
                EXPECT_EQ(ssl_connection_of(server)->statem.fatal_alert, c.server_alert);
                EXPECT_EQ(ssl_connection_of(server)->statem.fatal_reason,
                          SSL_R_PSK_IDENTITY_NOT_FOUND);
            }
            SSL_free(server);
            SSL_free(client);
        }
        ERR_clear_error();
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
    }
}

struct SecretCbArg {
    const unsigned char *secret = nullptr;  // nullptr: decline
    size_t secret_len = 0;
    int calls = 0;
};

int secret_cb(SSL *, void *secret, int *len, TESSARN_STACK *peer, const SSL_CIPHER **, void *arg)
{
    auto *a = static_cast<SecretCbArg *>(arg);
    a->calls++;
    // The offered suites come with the call; the library picks one.
    if (a->secret == nullptr || TESSARN_sk_num(peer) <= 0 || *len < static_cast<int>(a->secret_len))
        return 0;
    memcpy(secret, a->secret, a->secret_len);
    *len = static_cast<int>(a->secret_len);
    return 1;
}

// A TLS 1.2 pair of contexts whose client kept the session (with its
// ticket) of a first full handshake, and a second pair of connections with
// that session set on the client.
void second_connection(SSL_CTX **sctx, SSL_CTX **cctx, SSL_SESSION **sess, SSL **server,
                       SSL **client)
{
    ASSERT_EQ(create_ssl_ctx_pair(nullptr, TLS_server_method(), TLS_client_method(),
                                  TLS1_2_VERSION, TLS1_2_VERSION, sctx, cctx,
                                  SRV_TEST_CERTS_DIR "/rsa-leaf.pem",
                                  SRV_TEST_CERTS_DIR "/rsa-leaf.key"),
              1);
    ASSERT_EQ(create_ssl_objects(*sctx, *cctx, server, client, nullptr, nullptr), 1);
    ASSERT_EQ(create_ssl_connection(*server, *client, SSL_ERROR_NONE), 1);
    *sess = SSL_get1_session(*client);
    ASSERT_NE(*sess, nullptr);
    ASSERT_GT((*sess)->ticklen, 0u);
    shutdown_ssl_pair(*server, *client);
    *server = *client = nullptr;
    ASSERT_EQ(create_ssl_objects(*sctx, *cctx, server, client, nullptr, nullptr), 1);
    ASSERT_EQ(SSL_set_session(*client, *sess), 1);
}

// A returning client that offers its ticket meets a server whose callback
// supplies the master secret: the server resumes from that secret without
// decrypting the ticket (here the secret is the one the client kept, which
// is what the client resumes with). A callback that declines leaves a full
// handshake, since the ticket is not decrypted either.
TEST_F(ServerSrpPair, SessionSecretCallbackResumes)
{
    for (const bool supply : {true, false}) {
        SCOPED_TRACE(supply ? "server callback supplies the secret" : "server callback declines");
        SSL_CTX *sctx = nullptr;
        SSL_CTX *cctx = nullptr;
        SSL_SESSION *sess = nullptr;
        SSL *server = nullptr;
        SSL *client = nullptr;
        ASSERT_NO_FATAL_FAILURE(second_connection(&sctx, &cctx, &sess, &server, &client));
        SecretCbArg arg;
        if (supply) {
            arg.secret = sess->master_key;
            arg.secret_len = sess->master_key_length;
        }
        SSL_CONNECTION *ss = ssl_connection_of(server);
        ss->session_secret_cb = reinterpret_cast<void (*)(void)>(&secret_cb);
        ss->session_secret_cb_arg = &arg;
        ASSERT_EQ(create_ssl_connection(server, client, SSL_ERROR_NONE), 1);
        EXPECT_EQ(arg.calls, 1);
        EXPECT_EQ(ss->hit, supply ? 1 : 0);
        EXPECT_EQ(ssl_connection_of(client)->hit, supply ? 1 : 0);
        if (supply) {
            ASSERT_EQ(ss->session->master_key_length, sess->master_key_length);
            EXPECT_EQ(memcmp(ss->session->master_key, sess->master_key, sess->master_key_length), 0);
            EXPECT_EQ(ss->session->verify_result, X509_V_OK);
            EXPECT_EQ(ss->session->cipher, sess->cipher);
        }
        EXPECT_TRUE(srp_pair_data(server, client));
        shutdown_ssl_pair(server, client);
        SSL_SESSION_free(sess);
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
    }
}

// Both sides derive the master secret themselves (a secret of their own,
// not the session's): the client's callback runs on the server's hello and
// the resumed handshake's Finished values only agree when both used it. A
// client callback that fails ends the handshake with internal_error.
TEST_F(ServerSrpPair, SessionSecretCallbackOnBothSides)
{
    const std::vector<unsigned char> shared(48, 0x5A);
    for (const bool client_fails : {false, true}) {
        SCOPED_TRACE(client_fails ? "client callback fails" : "both supply the secret");
        SSL_CTX *sctx = nullptr;
        SSL_CTX *cctx = nullptr;
        SSL_SESSION *sess = nullptr;
        SSL *server = nullptr;
        SSL *client = nullptr;
        ASSERT_NO_FATAL_FAILURE(second_connection(&sctx, &cctx, &sess, &server, &client));
        SecretCbArg sarg{shared.data(), shared.size()};
        SecretCbArg carg{client_fails ? nullptr : shared.data(), shared.size()};
        SSL_CONNECTION *ss = ssl_connection_of(server);
        SSL_CONNECTION *cs = ssl_connection_of(client);
        ss->session_secret_cb = reinterpret_cast<void (*)(void)>(&secret_cb);
        ss->session_secret_cb_arg = &sarg;
        cs->session_secret_cb = reinterpret_cast<void (*)(void)>(&secret_cb);
        cs->session_secret_cb_arg = &carg;
        const int ok = create_ssl_connection(server, client, SSL_ERROR_NONE);
        EXPECT_EQ(carg.calls, 1);
        if (client_fails) {
            EXPECT_NE(ok, 1);
            EXPECT_EQ(cs->statem.fatal_alert, SSL_AD_INTERNAL_ERROR);
            SSL_free(server);
            SSL_free(client);
        } else {
            ASSERT_EQ(ok, 1);
            EXPECT_EQ(ss->hit, 1);
            EXPECT_EQ(cs->hit, 1);
            ASSERT_EQ(cs->session->master_key_length, shared.size());
            EXPECT_EQ(memcmp(cs->session->master_key, shared.data(), shared.size()), 0);
            EXPECT_TRUE(srp_pair_data(server, client));
            shutdown_ssl_pair(server, client);
        }
        ERR_clear_error();
        SSL_SESSION_free(sess);
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
    }
}

// Forgetting the client's verified chain also forgets which TLSA record
// and certificate matched it.
TEST(ServerPeerVerification, ResetClearsDaneMatch)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(srv_use_test_key(ctx));
    SSL_CONNECTION *s = nullptr;
    SSL *ssl = srv_new_connection(ctx, &s);
    ASSERT_NE(ssl, nullptr);
    ASSERT_EQ(s->dane, nullptr);
    // Without DANE the reset only stores the result.
    ssl_reset_peer_verification(s, X509_V_ERR_UNSPECIFIED);
    EXPECT_EQ(s->verify_result, X509_V_ERR_UNSPECIFIED);

    s->dane = tsrn_dane_new();
    ASSERT_NE(s->dane, nullptr);
    static const unsigned char kDigest[32] = {1};
    ASSERT_EQ(tsrn_dane_tlsa_add(s->dane, 3, 1, 1, kDigest, sizeof(kDigest)), 1);
    X509 *leaf = ctx->cert->key->x509;
    ASSERT_NE(leaf, nullptr);
    ASSERT_EQ(X509_up_ref(leaf), 1);
    s->dane->mcert = leaf;
    s->dane->mtlsa = sk_danetls_record_value(s->dane->trecs, 0);
    s->dane->mdpth = 0;
    s->dane->pdpth = 1;
    ssl_reset_peer_verification(s, X509_V_OK);
    EXPECT_EQ(s->verify_result, X509_V_OK);
    EXPECT_EQ(s->dane->mcert, nullptr);
    EXPECT_EQ(s->dane->mtlsa, nullptr);
    EXPECT_EQ(s->dane->mdpth, -1);
    EXPECT_EQ(s->dane->pdpth, -1);
    // The records themselves stay for the next verification.
    EXPECT_EQ(sk_danetls_record_num(s->dane->trecs), 1);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
}

}  // namespace
