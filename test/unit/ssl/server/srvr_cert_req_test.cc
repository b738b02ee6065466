// The server's CertificateRequest: the TLS 1.3 request our client takes
// during the handshake, and the TLS 1.2 body field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "handshake/server/srvr_local.h"
#include "srv_test_util.h"
#include "ssl_local.h"
#include "ssltestlib.h"
#include "tessarn/err.h"
#include "testutil.h"

namespace {

// ecdsa_secp256r1_sha256 and rsa_pss_rsae_sha256 (RFC 8446, 4.2.3).
constexpr char kRequestSigalgs[] = "ECDSA+SHA256:rsa_pss_rsae_sha256";
// The two schemes of kRequestSigalgs in the same order. Both tests compare them position by
// position, so change the two constants together.
const std::vector<uint16_t> kRequestSchemes = {0x0403, 0x0804};

class ServerCertRequest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test_streams_open(); }
    static void TearDownTestSuite() { test_streams_close(); }
};

TEST_F(ServerCertRequest, Tls13RequestReachesOurClient)
{
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    ASSERT_EQ(create_ssl_ctx_pair(nullptr, TLS_server_method(), TLS_client_method(), TLS1_3_VERSION,
                                  TLS1_3_VERSION, &sctx, &cctx, SRV_TEST_CERTS_DIR "/p256-leaf.pem",
                                  SRV_TEST_CERTS_DIR "/p256-leaf.key"),
              1);
    ASSERT_EQ(SSL_CTX_set1_sigalgs_list(sctx, kRequestSigalgs), 1);
    // Makes the server ask for a client certificate. SSL_VERIFY_FAIL_IF_NO_PEER_CERT is left out,
    // so a client that has none is not refused for that alone.
    SSL_CTX_set_verify(sctx, SSL_VERIFY_PEER, nullptr);
    SSL *server = nullptr;
    SSL *client = nullptr;
    ASSERT_EQ(create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr), 1);
    // The client answers the request; reading its certificate is not this
    // side's work yet, so the handshake stops there.
    (void)create_ssl_connection(server, client, SSL_ERROR_NONE);
    const SSL_CONNECTION *c = ssl_connection_of(client);
    const SSL_CONNECTION *s = ssl_connection_of(server);
    EXPECT_EQ(s->certreqs_sent, 1);
    EXPECT_EQ(s->cert_request, 1);
    EXPECT_EQ(c->cert_request, 2);  // taken, with no certificate to send
    ASSERT_NE(c->peer_sigalgs, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(c->peer_sigalgs, c->peer_sigalgs + c->peer_sigalgslen),
              kRequestSchemes);
    // The handshake's result was discarded above, so errors it may have queued are dropped before
    // another test looks at the queue.
    ERR_clear_error();
    SSL_free(server);
    SSL_free(client);
    SSL_CTX_free(sctx);
    SSL_CTX_free(cctx);
}

// Calls the body constructor directly, with no client and no handshake, so the bytes start at the
// count of certificate types.
TEST(ServerCertRequestBody, Tls12TypesSchemesAndNoAuthorities)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(srv_use_test_key(ctx));
    ASSERT_EQ(SSL_CTX_set1_sigalgs_list(ctx, kRequestSigalgs), 1);
    SSL_CONNECTION *s = nullptr;
    SSL *ssl = srv_new_connection(ctx, &s);
    ASSERT_NE(ssl, nullptr);
    // No handshake has settled a version here, so it is set by hand before the constructor runs,
    // to get the TLS 1.2 layout.
    s->version = TLS1_2_VERSION;
    CON_FUNC_RETURN ret = CON_FUNC_ERROR;
    const std::vector<unsigned char> body = srv_construct_msg(tls_construct_certificate_request, s, &ret);
    ASSERT_EQ(ret, CON_FUNC_SUCCESS);
    // certificate_types<1..2^8-1>, then supported_signature_algorithms
    // <2..2^16-2>, then certificate_authorities<0..2^16-1> (RFC 5246, 7.4.4).
    ASSERT_GE(body.size(), 1u);
    const size_t ntypes = body[0];
    ASSERT_GE(ntypes, 1u);
    // The number of types is read from the body, not fixed, and the rest must fit exactly. With
    // one type and two schemes that is 1 + 1 + 2 + 4 + 2 = 10 bytes. Asserting it first keeps the
    // indexing below inside the body.
    ASSERT_EQ(body.size(), 1 + ntypes + 2 + 2 * kRequestSchemes.size() + 2);
    const std::vector<unsigned char> types(body.begin() + 1, body.begin() + 1 + static_cast<long>(ntypes));
    EXPECT_NE(std::find(types.begin(), types.end(), 64), types.end());  // ecdsa_sign
    const size_t at = 1 + ntypes;
    EXPECT_EQ((body[at] << 8) | body[at + 1], static_cast<int>(2 * kRequestSchemes.size()));
    // With one type, at is 2, so the first scheme sits in bytes 4 and 5 (04 03) and the second in
    // bytes 6 and 7 (08 04), high byte first.
    for (size_t i = 0; i < kRequestSchemes.size(); i++) {
        EXPECT_EQ((body[at + 2 + 2 * i] << 8) | body[at + 3 + 2 * i], kRequestSchemes[i]);
    }
    // The authorities list is present but empty: its two length bytes are zero and end the body.
    EXPECT_EQ(body[body.size() - 2], 0);
    EXPECT_EQ(body[body.size() - 1], 0);
    EXPECT_EQ(s->certreqs_sent, 1);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
}

}  // namespace
