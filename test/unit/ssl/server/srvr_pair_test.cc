// Our client against our server in one process through the SSL test
// helpers: TLS 1.3 handshakes and application data both ways.
#include <gtest/gtest.h>

#include <string>

#include "record/record.h"
#include "srv_test_util.h"
#include "ssltestlib.h"
#include "testutil.h"

namespace {

// Runs a client and a server against each other and checks key types, retry, resumption,
// negotiated parameters, key updates and what a finished connection still holds. The tests share
// one path: a context pair pinned to a single protocol version, settings made on the contexts,
// connection objects created from them, the handshake, and the connections shut down before the
// contexts are freed. Three suites draw their cases from tables, while pair_handshake and exchange
// hold the steps that several tests repeat. The test streams are open before the first handshake
// of a suite and closed after its last.
struct PairCase {
    const char *name;
    const char *cert;
    const char *key;
    const char *groups;  // the server's list, nullptr: default
    bool hrr;            // the client's first share is not in that list
};

class ServerPair : public ::testing::TestWithParam<PairCase> {
protected:
    // Runs once for the whole suite, not once per case, so all cases share the open streams.
    static void SetUpTestSuite() { test_streams_open(); }
    static void TearDownTestSuite() { test_streams_close(); }
};

TEST_P(ServerPair, Tls13HandshakeAndData)
{
    const PairCase &c = GetParam();
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    ASSERT_EQ(create_ssl_ctx_pair(nullptr, TLS_server_method(), TLS_client_method(), TLS1_3_VERSION,
                                  TLS1_3_VERSION, &sctx, &cctx,
                                  (std::string(SRV_TEST_CERTS_DIR "/") + c.cert).c_str(),
                                  (std::string(SRV_TEST_CERTS_DIR "/") + c.key).c_str()),
              1);
    // Only the server's list is narrowed, and before the objects are created, so that the server
    // connection takes it over from its context. The client keeps its default groups and therefore
    // its default first share.
    if (c.groups != nullptr) {
        ASSERT_GT(SSL_CTX_set1_groups_list(sctx, c.groups), 0);
    }
    SSL *server = nullptr;
    SSL *client = nullptr;
    ASSERT_EQ(create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr), 1);
    ASSERT_EQ(create_ssl_connection(server, client, SSL_ERROR_NONE), 1);
    EXPECT_EQ(SSL_version(server), TLS1_3_VERSION);
    // In the P-384 case the client's first share is of another group, so the server must have
    // asked for a new one, and the field still shows it after the handshake. The other cases must
    // finish without a retry.
    EXPECT_EQ(ssl_connection_of(server)->hello_retry_request != SSL_HRR_NONE, c.hrr);
    const std::string ping = "ping from the client";
    const std::string pong = "pong from the server";
    char buf[64];
    ASSERT_EQ(SSL_write(client, ping.data(), static_cast<int>(ping.size())), static_cast<int>(ping.size()));
    // The buffer is larger than either message, so a read returning exactly the message size means
    // it came whole and with nothing after it in that read.
    ASSERT_EQ(SSL_read(server, buf, sizeof(buf)), static_cast<int>(ping.size()));
    EXPECT_EQ(std::string(buf, ping.size()), ping);
    ASSERT_EQ(SSL_write(server, pong.data(), static_cast<int>(pong.size())), static_cast<int>(pong.size()));
    ASSERT_EQ(SSL_read(client, buf, sizeof(buf)), static_cast<int>(pong.size()));
    EXPECT_EQ(std::string(buf, pong.size()), pong);
    shutdown_ssl_pair(server, client);
    SSL_CTX_free(sctx);
    SSL_CTX_free(cctx);
}

// The first three cases change the key type with default groups; the last forces the retry. The
// lambda puts the case name into the test name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, ServerPair,
                         ::testing::Values(PairCase{"p256", "p256-leaf.pem", "p256-leaf.key", nullptr, false},
                                           PairCase{"ed25519", "ed25519-leaf.pem", "ed25519-leaf.key", nullptr, false},
                                           PairCase{"rsa", "rsa-leaf.pem", "rsa-leaf.key", nullptr, false},
                                           PairCase{"hrr_p384", "p384-leaf.pem", "p384-leaf.key", "P-384", true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// One handshake over a fresh pair of objects; the client's session when
// asked for. 1 when it completed.
int pair_handshake(SSL_CTX *sctx, SSL_CTX *cctx, SSL_SESSION *resume, SSL_SESSION **out,
                   bool *reused)
{
    // Both resume and out may be null. If the objects can't be created, *out and *reused stay as
    // they were, so callers must check the result before using either.
    SSL *server = nullptr;
    SSL *client = nullptr;
    if (!create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr))
        return 0;
    // Has to precede the handshake, since the client offers the session in its ClientHello.
    if (resume != nullptr)
        SSL_set_session(client, resume);
    const int ok = create_ssl_connection(server, client, SSL_ERROR_NONE);
    *reused = ssl_connection_of(client)->hit != 0 && ssl_connection_of(server)->hit != 0;
    // SSL_get1_session takes a reference of its own, so the session outlives the client and the
    // caller must free it. It is fetched after the connection step because a TLS 1.3 ticket
    // arrives only once the handshake is done.
    if (out != nullptr)
        *out = SSL_get1_session(client);
    // Comes after the reads of hit and the session, which need both objects alive.
    shutdown_ssl_pair(server, client);
    return ok;
}

struct ResumeCase {
    const char *name;
    // In TLS 1.3, SSL_OP_NO_TICKET doesn't stop tickets; it makes them stateful, so that the
    // ticket only refers to a session kept in the server's cache. With 0 the ticket itself carries
    // the encrypted session.
    uint64_t server_options;
};

class ServerResume : public ::testing::TestWithParam<ResumeCase> {
protected:
    static void SetUpTestSuite() { test_streams_open(); }
    static void TearDownTestSuite() { test_streams_close(); }
};

TEST_P(ServerResume, TicketResumesOnce)
{
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    ASSERT_EQ(create_ssl_ctx_pair(nullptr, TLS_server_method(), TLS_client_method(), TLS1_3_VERSION,
                                  TLS1_3_VERSION, &sctx, &cctx, SRV_TEST_CERTS_DIR "/p256-leaf.pem",
                                  SRV_TEST_CERTS_DIR "/p256-leaf.key"),
              1);
    SSL_CTX_set_options(sctx, GetParam().server_options);
    SSL_SESSION *sess = nullptr;
    // Starts as true so that the first expectation passes only if pair_handshake really wrote
    // false.
    bool reused = true;
    ASSERT_EQ(pair_handshake(sctx, cctx, nullptr, &sess, &reused), 1);
    EXPECT_FALSE(reused);
    ASSERT_NE(sess, nullptr);
    // Must use the same server context as the first handshake, because the ticket keys and the
    // session cache belong to it. The new session isn't needed, hence the null out.
    ASSERT_EQ(pair_handshake(sctx, cctx, sess, nullptr, &reused), 1);
    EXPECT_TRUE(reused);
    // Releases the reference that pair_handshake handed over.
    SSL_SESSION_free(sess);
    SSL_CTX_free(sctx);
    SSL_CTX_free(cctx);
}

INSTANTIATE_TEST_SUITE_P(Tickets, ServerResume,
                         ::testing::Values(ResumeCase{"stateless", 0},
                                           ResumeCase{"stateful", SSL_OP_NO_TICKET}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Data both ways over an established pair; 1 when both arrive intact.
int exchange(SSL *server, SSL *client, const std::string &tag)
{
    // The prefix adds four bytes to the tag, so a tag of up to 60 bytes fits; a longer one makes
    // the read come back short and the result 0.
    char buf[64];
    const std::string c2s = "c2s " + tag;
    const std::string s2c = "s2c " + tag;
    // The order matters: each read's length is checked before the string is built from buf, so
    // only bytes that were filled in are compared. The first failing step ends the chain.
    return SSL_write(client, c2s.data(), static_cast<int>(c2s.size())) == static_cast<int>(c2s.size())
           && SSL_read(server, buf, sizeof(buf)) == static_cast<int>(c2s.size())
           && std::string(buf, c2s.size()) == c2s
           && SSL_write(server, s2c.data(), static_cast<int>(s2c.size())) == static_cast<int>(s2c.size())
           && SSL_read(client, buf, sizeof(buf)) == static_cast<int>(s2c.size())
           && std::string(buf, s2c.size()) == s2c;
}

struct ChoiceCase {
    const char *name;
    const char *client_suites;  // TLS 1.3 suites the client offers
    const char *client_groups;
    uint32_t want_suite;
    uint16_t want_group;
};

class ServerChoices : public ::testing::TestWithParam<ChoiceCase> {
protected:
    static void SetUpTestSuite() { test_streams_open(); }
    static void TearDownTestSuite() { test_streams_close(); }
};

TEST_P(ServerChoices, SuiteGroupAndKeyUpdates)
{
    const ChoiceCase &c = GetParam();
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    // The Ed25519 key serves every case, since in TLS 1.3 the certificate's key type is
    // independent of suite and group.
    ASSERT_EQ(create_ssl_ctx_pair(nullptr, TLS_server_method(), TLS_client_method(), TLS1_3_VERSION,
                                  TLS1_3_VERSION, &sctx, &cctx, SRV_TEST_CERTS_DIR "/ed25519-leaf.pem",
                                  SRV_TEST_CERTS_DIR "/ed25519-leaf.key"),
              1);
    // The client is cut down to one suite and one group while the server keeps its defaults, so
    // only one outcome is possible and the expected numbers don't depend on the server's
    // preferences.
    ASSERT_EQ(SSL_CTX_set_ciphersuites(cctx, c.client_suites), 1);
    ASSERT_GT(SSL_CTX_set1_groups_list(cctx, c.client_groups), 0);
    SSL *server = nullptr;
    SSL *client = nullptr;
    ASSERT_EQ(create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr), 1);
    ASSERT_EQ(create_ssl_connection(server, client, SSL_ERROR_NONE), 1);
    const SSL_CONNECTION *s = ssl_connection_of(server);
    ASSERT_NE(s->new_cipher, nullptr);
    // The id has a prefix above the two-byte code point, so 0x03001301 is masked to 0x1301.
    EXPECT_EQ(s->new_cipher->id & 0xFFFF, c.want_suite);
    EXPECT_EQ(s->group_id, c.want_group);
    EXPECT_TRUE(exchange(server, client, "first"));
    // Key updates started by the client, then by the server, each asking
    // the peer to update too.
    ASSERT_EQ(SSL_key_update(client, SSL_KEY_UPDATE_REQUESTED), 1);
    // SSL_key_update only schedules the message. The client's write sends it ahead of the data,
    // and the server's own update goes out before its answer, so this one exchange covers new keys
    // in both directions.
    EXPECT_TRUE(exchange(server, client, "after client update"));
    ASSERT_EQ(SSL_key_update(server, SSL_KEY_UPDATE_REQUESTED), 1);
    // The client writes before it has seen the server's update, so its data still uses its current
    // keys; it then has to process the update before it can read the answer.
    EXPECT_TRUE(exchange(server, client, "after server update"));
    shutdown_ssl_pair(server, client);
    SSL_CTX_free(sctx);
    SSL_CTX_free(cctx);
}

INSTANTIATE_TEST_SUITE_P(
    Tls13, ServerChoices,
    ::testing::Values(ChoiceCase{"aes128_x25519", "TLS_AES_128_GCM_SHA256", "X25519", 0x1301, 0x001d},
                      ChoiceCase{"aes256_p256", "TLS_AES_256_GCM_SHA384", "P-256", 0x1302, 0x0017},
                      ChoiceCase{"chacha_x448", "TLS_CHACHA20_POLY1305_SHA256", "X448", 0x1303,
                                 0x001e},
                      ChoiceCase{"aes128_p521", "TLS_AES_128_GCM_SHA256", "P-521", 0x1301, 0x0019}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// What each side keeps once its handshake is over: no handshake buffer, no
// HMAC core of the key schedule, and one record slot, one write buffer and
// one fetched-record slot, not the arrays of a pipelined connection. Data
// and (TLS 1.3) key updates still run after that.
TEST(ServerIdleState, FinishedHandshakeHoldsNoHandshakeState)
{
    // A plain TEST has no suite hooks, so the streams are opened and closed by hand around both
    // versions.
    test_streams_open();
    for (int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
        SCOPED_TRACE(version);
        SSL_CTX *sctx = nullptr;
        SSL_CTX *cctx = nullptr;
        ASSERT_EQ(create_ssl_ctx_pair(nullptr, TLS_server_method(), TLS_client_method(), version,
                                      version, &sctx, &cctx, SRV_TEST_CERTS_DIR "/p256-leaf.pem",
                                      SRV_TEST_CERTS_DIR "/p256-leaf.key"),
                  1);
        SSL *server = nullptr;
        SSL *client = nullptr;
        ASSERT_EQ(create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr), 1);
        ASSERT_EQ(create_ssl_connection(server, client, SSL_ERROR_NONE), 1);
        // Both ends must meet the same limits, so the checks run on each; the trace tells which
        // side failed.
        for (SSL *side : {server, client}) {
            const SSL_CONNECTION *sc = ssl_connection_of(side);
            SCOPED_TRACE(sc->server ? "server" : "client");
            EXPECT_EQ(sc->init_buf, nullptr);
            EXPECT_EQ(sc->s3.hs.direct, nullptr);
            EXPECT_EQ(sc->rlayer.rec_slots, 1u);
            // These two stop the test on null, because the lines below read through the pointers.
            ASSERT_NE(sc->rlayer.rrl, nullptr);
            ASSERT_NE(sc->rlayer.wrl, nullptr);
            EXPECT_EQ(sc->rlayer.rrl->rd_slots, 1u);
            EXPECT_EQ(sc->rlayer.wrl->out_slots, 1u);
        }
        // Runs only after the fields were checked, so the counts above describe the state straight
        // after the handshake, before application data is exchanged.
        EXPECT_TRUE(exchange(server, client, "after the handshake"));
        // TLS 1.2 has no key update message, so this step is for TLS 1.3 alone.
        if (version == TLS1_3_VERSION) {
            ASSERT_EQ(SSL_key_update(client, SSL_KEY_UPDATE_REQUESTED), 1);
            EXPECT_TRUE(exchange(server, client, "after a key update"));
        }
        shutdown_ssl_pair(server, client);
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
    }
    test_streams_close();
}

}  // namespace
