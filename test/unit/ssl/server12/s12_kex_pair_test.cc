// Our client against our server below TLS 1.3, one row per key exchange
// and record protection: the handshake completes, the suite is the one
// asked for, application data crosses both ways, and resumption by session
// id and by ticket takes the abbreviated handshake.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "s12_util.h"
#include "session/ssl_sess_local.h"
#include "testutil.h"

namespace {

// Each row of the table builds one client context and one server context limited to a single
// suite, then runs four handshakes over them: full, resumed by ticket, full with tickets off, and
// resumed by session id. The contexts live through all four, so what the server needs for
// resumption stays available, while the connection objects are made anew each time. The session
// taken from the client is the state carried from one connection to the next. A separate test
// installs next-protocol callbacks on such a pair and reads the outcome back from the server.
constexpr char kS12PskIdentity[] = "tessarn-psk-client";
constexpr unsigned char kS12Psk[] = {0x1f, 0x2e, 0x3d, 0x4c, 0x5b, 0x6a, 0x79, 0x88,
                                      0x97, 0xa6, 0xb5, 0xc4, 0xd3, 0xe2, 0xf1, 0x00};

unsigned int s12_psk_client(SSL *, const char *, char *identity, unsigned int max_identity,
                            unsigned char *psk, unsigned int max_psk)
{
    // The identity's size counts its terminating NUL, 19 bytes in all, because the server side
    // compares it with strcmp. Returning 0 tells the library there is no key, which ends the
    // handshake.
    if (sizeof(kS12PskIdentity) > max_identity || sizeof(kS12Psk) > max_psk)
        return 0;
    memcpy(identity, kS12PskIdentity, sizeof(kS12PskIdentity));
    memcpy(psk, kS12Psk, sizeof(kS12Psk));
    return sizeof(kS12Psk);
}

unsigned int s12_psk_server(SSL *, const char *identity, unsigned char *psk, unsigned int max_psk)
{
    // An identity other than the expected one yields no key, so a completed PSK handshake also
    // shows that the client's identity arrived intact.
    if (strcmp(identity, kS12PskIdentity) != 0 || sizeof(kS12Psk) > max_psk)
        return 0;
    memcpy(psk, kS12Psk, sizeof(kS12Psk));
    return sizeof(kS12Psk);
}

struct KexRow {
    const char *name;
    int version;
    const char *suite;
    const char *stem;  // the server's certificate
    // Installs both PSK callbacks: the server's on its context, the client's on each new
    // connection object.
    bool psk;
    uint64_t client_options;  // e.g. no encrypt-then-MAC
    bool etm;                 // encrypt-then-MAC expected
};

class S12KexPair : public ::testing::TestWithParam<KexRow> {
protected:
    // Runs once around the whole set of rows, not once per row.
    static void SetUpTestSuite() { test_streams_open(); }
    static void TearDownTestSuite() { test_streams_close(); }
};

// Returns void because the ASSERT macros leave a function without a value.
void s12_prepare(const KexRow &r, SSL_CTX *sctx, SSL_CTX *cctx)
{
    // With the same single suite on both sides, negotiation either picks that suite or fails.
    ASSERT_EQ(SSL_CTX_set_cipher_list(sctx, r.suite), 1);
    ASSERT_EQ(SSL_CTX_set_cipher_list(cctx, r.suite), 1);
    // Lets the server choose its own Diffie-Hellman parameters, which the DHE rows need; the
    // setting has no effect on the other key exchanges.
    SSL_CTX_ctrl(sctx, SSL_CTRL_SET_DH_AUTO, 1, nullptr);
    if (r.psk) {
        SSL_CTX_set_psk_server_callback(sctx, s12_psk_server);
    }
    // Encrypt-then-MAC has to be offered by the client, so switching it off on this side alone is
    // enough.
    SSL_CTX_set_options(cctx, r.client_options);
}

// A fresh pair of objects; the client gets its PSK callback.
bool s12_objects(const KexRow &r, SSL_CTX *sctx, SSL_CTX *cctx, SSL **server, SSL **client)
{
    *server = *client = nullptr;
    // Callers reuse the same two variables for successive connections, so the old addresses are
    // cleared before this call.
    if (!create_ssl_objects(sctx, cctx, server, client, nullptr, nullptr))
        return false;
    if (r.psk)
        SSL_set_psk_client_callback(*client, s12_psk_client);
    return true;
}

TEST_P(S12KexPair, HandshakeDataAndResumption)
{
    const KexRow &r = GetParam();
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    ASSERT_EQ(s12_ctx_pair(r.version, r.stem, &sctx, &cctx), 1);
    s12_prepare(r, sctx, cctx);
    SSL *server = nullptr;
    SSL *client = nullptr;
    ASSERT_TRUE(s12_objects(r, sctx, cctx, &server, &client));
    ASSERT_EQ(create_ssl_connection(server, client, SSL_ERROR_NONE), 1)
        << "server alert " << s12_fatal_alert(server) << " reason " << s12_fatal_reason(server)
        << ", client alert " << s12_fatal_alert(client) << " reason " << s12_fatal_reason(client);
    EXPECT_EQ(SSL_version(server), r.version);
    EXPECT_STREQ(SSL_CIPHER_get_name(SSL_get0_session(server)->cipher), r.suite);
    EXPECT_NE(SSL_get0_session(server)->flags & SSL_SESS_FLAG_EXTMS, 0U);
    // Encrypt-then-MAC applies to CBC suites only. The GCM and ChaCha20 rows therefore expect
    // false even though the client has not disabled it.
    EXPECT_EQ(ssl_connection_of(server)->s3.hs.use_etm != 0, r.etm);
    EXPECT_TRUE(s12_exchange(server, client));
    // Takes a reference of its own, so the session outlives the connection that is shut down next.
    SSL_SESSION *sess = SSL_get1_session(client);
    ASSERT_NE(sess, nullptr);
    shutdown_ssl_pair(server, client);

    // Once by ticket (the default), once by session id with tickets off.
    for (const bool by_ticket : {true, false}) {
        SCOPED_TRACE(by_ticket ? "ticket" : "session id");
        if (!by_ticket) {
            // Drops the reference to the ticket session before the variable is given a new one.
            SSL_SESSION_free(sess);
            // The options go on the contexts, so they reach the objects created from here on. A
            // new full handshake is needed because the session held so far was obtained with
            // tickets enabled.
            SSL_CTX_set_options(sctx, SSL_OP_NO_TICKET);
            SSL_CTX_set_options(cctx, SSL_OP_NO_TICKET);
            ASSERT_TRUE(s12_objects(r, sctx, cctx, &server, &client));
            ASSERT_EQ(create_ssl_connection(server, client, SSL_ERROR_NONE), 1);
            // No session was offered on this connection, so a hit here would mean the handshake
            // was not the full one that the next step relies on.
            EXPECT_EQ(ssl_connection_of(client)->hit, 0);
            sess = SSL_get1_session(client);
            ASSERT_NE(sess, nullptr);
            // Without a ticket in the session, the resumption below can only go by session id.
            EXPECT_EQ(SSL_SESSION_has_ticket(sess), 0);
            shutdown_ssl_pair(server, client);
        }
        ASSERT_TRUE(s12_objects(r, sctx, cctx, &server, &client));
        // The session must be set before the handshake starts, since the ClientHello is what
        // offers it.
        ASSERT_EQ(SSL_set_session(client, sess), 1);
        ASSERT_EQ(create_ssl_connection(server, client, SSL_ERROR_NONE), 1)
            << "server alert " << s12_fatal_alert(server) << " reason " << s12_fatal_reason(server);
        EXPECT_EQ(ssl_connection_of(client)->hit, 1);
        EXPECT_EQ(ssl_connection_of(server)->hit, 1);
        EXPECT_TRUE(s12_exchange(server, client));
        shutdown_ssl_pair(server, client);
    }
    // Releases the reference taken in the second pass.
    SSL_SESSION_free(sess);
    SSL_CTX_free(sctx);
    SSL_CTX_free(cctx);
}

}  // namespace

namespace {

constexpr uint64_t kNoEtm = SSL_OP_NO_ENCRYPT_THEN_MAC;

// The row name becomes the test name's suffix, so it must be unique and use only letters, digits
// and underscores. The TLS 1.0 and 1.1 rows use CBC suites with SHA-1 because the AEAD and SHA-256
// suites need TLS 1.2.
INSTANTIATE_TEST_SUITE_P(
    Kex, S12KexPair,
    ::testing::Values(
        KexRow{"rsa_gcm", TLS1_2_VERSION, "AES128-GCM-SHA256", "rsa", false, 0, false},
        KexRow{"rsa_cbc_etm", TLS1_2_VERSION, "AES128-SHA256", "rsa", false, 0, true},
        KexRow{"rsa_cbc_mte", TLS1_2_VERSION, "AES128-SHA", "rsa", false, kNoEtm, false},
        KexRow{"dhe_rsa_gcm", TLS1_2_VERSION, "DHE-RSA-AES128-GCM-SHA256", "rsa", false, 0, false},
        KexRow{"ecdhe_rsa_gcm", TLS1_2_VERSION, "ECDHE-RSA-AES256-GCM-SHA384", "rsa", false, 0, false},
        KexRow{"ecdhe_rsa_chacha", TLS1_2_VERSION, "ECDHE-RSA-CHACHA20-POLY1305", "rsa", false, 0, false},
        KexRow{"ecdhe_ecdsa_gcm", TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256", "p256", false, 0, false},
        KexRow{"ecdhe_ecdsa_chacha", TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305", "p256", false, 0, false},
        KexRow{"ecdhe_ed25519_cbc", TLS1_2_VERSION, "ECDHE-ECDSA-AES256-SHA", "ed25519", false, 0, true},
        KexRow{"psk_gcm", TLS1_2_VERSION, "PSK-AES128-GCM-SHA256", "rsa", true, 0, false},
        KexRow{"dhe_psk_cbc", TLS1_2_VERSION, "DHE-PSK-AES128-CBC-SHA256", "rsa", true, 0, true},
        KexRow{"ecdhe_psk_chacha", TLS1_2_VERSION, "ECDHE-PSK-CHACHA20-POLY1305", "rsa", true, 0, false},
        KexRow{"rsa_psk_gcm", TLS1_2_VERSION, "RSA-PSK-AES256-GCM-SHA384", "rsa", true, 0, false},
        KexRow{"tls11_ecdhe_rsa_cbc", TLS1_1_VERSION, "ECDHE-RSA-AES128-SHA", "rsa", false, 0, true},
        KexRow{"tls10_dhe_rsa_cbc_mte", TLS1_VERSION, "DHE-RSA-AES256-SHA", "rsa", false, kNoEtm, false},
        KexRow{"tls10_rsa_cbc", TLS1_VERSION, "AES128-SHA", "rsa", false, 0, true}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Next-protocol negotiation at TLS 1.2: our server announces a list, our
// client chooses from it, and the server reads the choice between the
// client's ChangeCipherSpec and Finished.
constexpr int kS12NpnOk = 0;     // the callbacks' "ok"
constexpr int kS12NpnNoAck = 3;  // and "no acknowledgement"
// Each entry is a length byte followed by that many characters: 2 and "h2", then 8 and "http/1.1",
// 12 bytes in total.
constexpr unsigned char kS12NpnList[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

int s12_npn_advertise(SSL *, const unsigned char **out, unsigned int *outlen, void *)
{
    *out = kS12NpnList;
    *outlen = sizeof(kS12NpnList);
    return kS12NpnOk;
}

// The first length byte locates the second entry: with in[0] = 2, its length is at in[3] (8) and
// its text starts at in[4]. The result points into the input rather than to a copy, and the cast
// is there because the callback's output type is not const.
int s12_npn_select(SSL *, unsigned char **out, unsigned char *outlen, const unsigned char *in,
                   unsigned int inlen, void *)
{
    // The second entry of what the server offered.
    if (inlen < 3U + in[0])
        return kS12NpnNoAck;
    *out = const_cast<unsigned char *>(in + 2 + in[0]);
    *outlen = in[1 + in[0]];
    return kS12NpnOk;
}

TEST(S12NextProtocol, ServerReadsTheClientsChoice)
{
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    ASSERT_EQ(s12_ctx_pair(TLS1_2_VERSION, "p256", &sctx, &cctx), 1);
    SSL_CTX_set_next_protos_advertised_cb(sctx, s12_npn_advertise, nullptr);
    SSL_CTX_set_next_proto_select_cb(cctx, s12_npn_select, nullptr);
    SSL *server = nullptr;
    SSL *client = nullptr;
    ASSERT_EQ(create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr), 1);
    ASSERT_EQ(create_ssl_connection(server, client, SSL_ERROR_NONE), 1)
        << "server alert " << s12_fatal_alert(server) << " reason " << s12_fatal_reason(server);
    const unsigned char *proto = nullptr;
    unsigned int len = 0;
    // The returned pointer is borrowed from the connection, so it is compared before the pair is
    // shut down.
    SSL_get0_next_proto_negotiated(server, &proto, &len);
    ASSERT_NE(proto, nullptr);
    // The first entry on offer is "h2", so this value shows that the select callback's choice
    // reached the server.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(proto), len), "http/1.1");
    EXPECT_TRUE(s12_exchange(server, client));
    shutdown_ssl_pair(server, client);
    SSL_CTX_free(sctx);
    SSL_CTX_free(cctx);
}

}  // namespace
