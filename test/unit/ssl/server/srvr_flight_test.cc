// The server's hello messages after the RFC 8448 ClientHellos: the
// ServerHello of section 3 with its fields as the RFC has them and a key
// share whose secret Nettle agrees with, and the HelloRetryRequest of
// section 5 with the transcript reduced to the first hello's hash.
#include <gtest/gtest.h>
#include <nettle/curve25519.h>
#include <nettle/hmac.h>
#include <nettle/sha2.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "handshake/server/srvr_local.h"
#include "srv_test_util.h"
#include "ssl_local.h"
#include "tessarn/err.h"

namespace {

using FlightBytes = std::vector<unsigned char>;

// RFC 8448 section 3: the server random and the client's X25519 private
// key; the salt of the handshake secret.
const char kRfcServerRandom[] = "a6af06a4121860dc5e6e60249cd34c95930c8ac5cb1434dac155772ed3e26928";
const char kRfcClientPriv[] = "49af42ba7f7994852d713ef2784bcbcaa7911de26adc5642cb634540e7ea5005";
const char kRfcHandshakeSalt[] = "6f2615a108c702c5678f54fc9dbab69716c076189c48250cebeac3576c3611ba";
// RFC 8448 section 5: the first ClientHello (whole message).
const char kRfcS5FirstHello[] =
    "010000b00303b0b1c5a5aa37c5919f2ed1d5c6fff7fcb7849716945a2b8cee9258a346677b6f000006130113031302"
    "010000810000000b0009000006736572766572ff01000100000a00080006001d00170018003300260024001d0020e8"
    "e8e3f3b93a25ed97a14a7dcacb8a272c6288e585c6484d05262fcad062ad1f002b0003020304000d0020001e040305"
    "030603020308040805080604010501060102010402050206020202002d00020101001c00024001";

std::map<unsigned, FlightBytes> extensions_of(const FlightBytes &m, size_t at)
{
    std::map<unsigned, FlightBytes> e;
    const size_t end = at + 2 + ((size_t{m.at(at)} << 8) | m.at(at + 1));
    EXPECT_EQ(end, m.size());
    for (at += 2; at + 4 <= end;) {
        const unsigned type = (unsigned{m[at]} << 8) | m[at + 1];
        const size_t len = (size_t{m[at + 2]} << 8) | m[at + 3];
        e[type].assign(m.begin() + static_cast<long>(at + 4), m.begin() + static_cast<long>(at + 4 + len));
        at += 4 + len;
    }
    return e;
}

class ServerFlight : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = SSL_CTX_new(TLS_server_method());
        ASSERT_NE(ctx, nullptr);
        ASSERT_TRUE(srv_use_test_key(ctx));
        ssl = srv_new_connection(ctx, &s);
        ASSERT_NE(ssl, nullptr);
    }
    void TearDown() override
    {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        ERR_clear_error();
    }
    // Reads a whole ClientHello message as the state machine would.
    void receive(const FlightBytes &msg)
    {
        ASSERT_EQ(ssl3_init_finished_mac(s), 1);
        ASSERT_EQ(ssl3_finish_mac(s, msg.data(), msg.size()), 1);
        PACKET pkt;
        ASSERT_TRUE(PACKET_buf_init(&pkt, msg.data() + 4, msg.size() - 4));
        ASSERT_EQ(tls_process_client_hello(s, &pkt), MSG_PROCESS_CONTINUE_PROCESSING);
        ASSERT_EQ(tls_early_post_process_client_hello(s), 1) << s->statem.fatal_reason;
    }
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    SSL_CONNECTION *s = nullptr;
};

TEST_F(ServerFlight, Rfc8448ServerHello)
{
    FlightBytes hello = srv_hex("010000c0");
    const FlightBytes body = srv_hex(kSrvRfc8448HelloBody);
    hello.insert(hello.end(), body.begin(), body.end());
    receive(hello);
    // The RFC's server random in place of ours.
    const FlightBytes rnd = srv_hex(kRfcServerRandom);
    memcpy(s->s3.hs.server_random, rnd.data(), rnd.size());
    CON_FUNC_RETURN r = CON_FUNC_ERROR;
    const FlightBytes sh = srv_construct_msg(tls_construct_server_hello, s, &r);
    ASSERT_EQ(r, CON_FUNC_SUCCESS);
    // Version, random, the empty session id echoed, suite, compression as
    // in the RFC's ServerHello.
    ASSERT_GT(sh.size(), 40u);
    EXPECT_EQ(FlightBytes(sh.begin(), sh.begin() + 38),
              srv_hex("0303" + std::string(kRfcServerRandom) + "00" + "130100"));
    const auto exts = extensions_of(sh, 38);
    EXPECT_EQ(exts.size(), 2u);
    EXPECT_EQ(exts.at(43), srv_hex("0304"));
    const FlightBytes &ks = exts.at(51);
    ASSERT_EQ(ks.size(), 36u);
    EXPECT_EQ(FlightBytes(ks.begin(), ks.begin() + 4), srv_hex("001d0020"));

    // Nettle: X25519 of the RFC client's key with our share, then
    // HKDF-Extract with the RFC's salt, is our handshake secret.
    const FlightBytes priv = srv_hex(kRfcClientPriv);
    unsigned char shared[CURVE25519_SIZE];
    curve25519_mul(shared, priv.data(), ks.data() + 4);
    const FlightBytes salt = srv_hex(kRfcHandshakeSalt);
    hmac_sha256_ctx h;
    hmac_sha256_set_key(&h, salt.size(), salt.data());
    hmac_sha256_update(&h, sizeof(shared), shared);
    unsigned char want[SHA256_DIGEST_SIZE];
    hmac_sha256_digest(&h, sizeof(want), want);
    EXPECT_EQ(FlightBytes(s->s3.hs.handshake_secret, s->s3.hs.handshake_secret + 32),
              FlightBytes(want, want + 32));

    const FlightBytes ee = srv_construct_msg(tls_construct_server_encrypted_extensions, s, &r);
    ASSERT_EQ(r, CON_FUNC_SUCCESS);
    // X25519 is not this server's first choice (the hybrid groups are):
    // EncryptedExtensions lists the server's groups, and only those.
    const auto ee_exts = extensions_of(ee, 0);
    ASSERT_EQ(ee_exts.size(), 1u);
    const FlightBytes &groups = ee_exts.at(10);
    ASSERT_GE(groups.size(), 4u);
    EXPECT_NE(FlightBytes(groups.begin() + 2, groups.begin() + 4), srv_hex("001d"));
    bool has_x25519 = false;
    for (size_t i = 2; i + 1 < groups.size(); i += 2)
        has_x25519 = has_x25519 || (groups[i] == 0x00 && groups[i + 1] == 0x1d);
    EXPECT_TRUE(has_x25519);
}

TEST_F(ServerFlight, Rfc8448HelloRetryRequest)
{
    // Section 5: the client's only share is X25519; this server takes P-256.
    ASSERT_GT(SSL_set1_groups_list(ssl, "P-256"), 0);
    receive(srv_hex(kRfcS5FirstHello));
    ASSERT_EQ(s->hello_retry_request, SSL_HRR_PENDING);
    CON_FUNC_RETURN r = CON_FUNC_ERROR;
    const FlightBytes hrr = srv_construct_msg(tls_construct_server_hello, s, &r);
    ASSERT_EQ(r, CON_FUNC_SUCCESS);
    EXPECT_EQ(FlightBytes(hrr.begin(), hrr.begin() + 38),
              srv_hex("0303cf21ad74e59a6111be1d8c021e65b891c2a211167abb8c5e079e09e2c8a8339c00130100"));
    const auto exts = extensions_of(hrr, 38);
    EXPECT_EQ(exts.at(43), srv_hex("0304"));
    EXPECT_EQ(exts.at(51), srv_hex("0017"));
    EXPECT_EQ(s->session, nullptr);

    // RFC 8446 section 4.4.1: message_hash(Hash(ClientHello1)), by Nettle.
    const FlightBytes ch1 = srv_hex(kRfcS5FirstHello);
    sha256_ctx d;
    unsigned char inner[SHA256_DIGEST_SIZE];
    sha256_init(&d);
    sha256_update(&d, ch1.size(), ch1.data());
    sha256_digest(&d, sizeof(inner), inner);
    FlightBytes synthetic = srv_hex("fe000020");
    synthetic.insert(synthetic.end(), inner, inner + sizeof(inner));
    unsigned char want[SHA256_DIGEST_SIZE];
    sha256_init(&d);
    sha256_update(&d, synthetic.size(), synthetic.data());
    sha256_digest(&d, sizeof(want), want);
    unsigned char got[64];
    size_t gotlen = 0;
    ASSERT_EQ(ssl3_digest_cached_records(s, 1), 1);
    ASSERT_EQ(ssl_handshake_hash(s, got, sizeof(got), &gotlen), 1);
    EXPECT_EQ(FlightBytes(got, got + gotlen), FlightBytes(want, want + sizeof(want)));
}

TEST_F(ServerFlight, CertificateNeedsAChosenKey)
{
    CON_FUNC_RETURN r = CON_FUNC_SUCCESS;
    EXPECT_TRUE(srv_construct_msg(tls_construct_server_certificate, s, &r).empty());
    EXPECT_EQ(r, CON_FUNC_ERROR);
    EXPECT_EQ(s->statem.fatal_alert, SSL_AD_INTERNAL_ERROR);
}

}  // namespace
