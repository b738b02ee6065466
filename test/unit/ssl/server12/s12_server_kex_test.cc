// The ServerKeyExchange body on connections set up by hand: the identity
// hint, the finite-field public value padded to the size of p, and the
// refusals (no shared curve, a signing suite without a chosen scheme, SRP
// without its values, an over-long hint).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "handshake/server/srvr_local.h"
#include "s12_util.h"
#include "tessarn/crypto.h"

namespace {

struct S12HandConn {
    SSL_CTX *ctx = nullptr;
    SSL *ssl = nullptr;
    SSL_CONNECTION *s = nullptr;
    BUF_MEM *buf = BUF_MEM_new();
    WPACKET pkt{};
    S12HandConn(uint16_t suite, const std::vector<uint16_t> &peer_groups)
    {
        ctx = SSL_CTX_new(TLS_server_method());
        EXPECT_EQ(SSL_CTX_use_certificate_file(ctx, s12_cert("rsa-leaf.pem").c_str(), SSL_FILETYPE_PEM), 1);
        EXPECT_EQ(SSL_CTX_use_PrivateKey_file(ctx, s12_cert("rsa-leaf.key").c_str(), SSL_FILETYPE_PEM), 1);
        EXPECT_GT(SSL_CTX_set1_groups_list(ctx, "P-256:ffdhe2048"), 0);
        ssl = SSL_new(ctx);
        s = ssl_connection_of(ssl);
        s->server = 1;
        s->version = TLS1_2_VERSION;
        const unsigned char id[2] = {(unsigned char)(suite >> 8), (unsigned char)suite};
        s->new_cipher = SSL_CIPHER_find_by_bytes(ssl, id);
        EXPECT_NE(s->new_cipher, nullptr);
        s->session = SSL_SESSION_new();
        s->peer_groups = static_cast<uint16_t *>(TSRN_malloc(2 * peer_groups.size() + 2));
        memcpy(s->peer_groups, peer_groups.data(), 2 * peer_groups.size());
        s->peer_groups_len = peer_groups.size();
        EXPECT_TRUE(WPACKET_init(&pkt, buf));
    }
    S12HandConn(const S12HandConn &) = delete;
    S12HandConn &operator=(const S12HandConn &) = delete;
    ~S12HandConn()
    {
        WPACKET_finish(&pkt);
        BUF_MEM_free(buf);
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
    // The body, or empty after a refusal.
    std::vector<unsigned char> run()
    {
        if (tls_construct_server_key_exchange(s, &pkt) != CON_FUNC_SUCCESS)
            return {};
        size_t n = 0;
        EXPECT_TRUE(WPACKET_get_total_written(&pkt, &n));
        return std::vector<unsigned char>(buf->data, buf->data + n);
    }
};

constexpr uint16_t kS12EcdheRsa = 0xC02F;   // ECDHE-RSA-AES128-GCM-SHA256
constexpr uint16_t kS12DhePsk = 0x00AA;     // DHE-PSK-AES128-GCM-SHA256
constexpr uint16_t kS12PskSuite = 0x00A8;        // PSK-AES128-GCM-SHA256
constexpr uint16_t kS12SrpSha = 0xC01D;     // SRP-AES-128-CBC-SHA

size_t s12_u16(const std::vector<unsigned char> &b, size_t at) { return (size_t)b[at] << 8 | b[at + 1]; }

TEST(S12ServerKeyExchange, RefusalsWithTheirAlerts)
{
    const struct {
        const char *name;
        uint16_t suite;
        std::vector<uint16_t> peer_groups;
        const char *hint;
        int alert;
        int reason;
    } rows[] = {
        {"no curve in common", kS12EcdheRsa, {24}, nullptr, SSL_AD_HANDSHAKE_FAILURE,
         SSL_R_UNSUPPORTED_ELLIPTIC_CURVE},
        // Signing is due but no scheme was chosen: our own failure.
        {"no signature scheme", kS12EcdheRsa, {23}, nullptr, SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR},
        {"SRP without its values", kS12SrpSha, {23}, nullptr, SSL_AD_INTERNAL_ERROR,
         SSL_R_CANNOT_FIND_SRP_SERVER_PARAM},
        {"257-byte hint", kS12PskSuite, {23}, "long", SSL_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR},
    };
    const std::string long_hint(257, 'h');
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        S12HandConn c(r.suite, r.peer_groups);
        if (r.hint != nullptr)
            c.s->cert->psk_identity_hint = TSRN_strdup(long_hint.c_str());
        EXPECT_TRUE(c.run().empty());
        EXPECT_EQ(c.s->statem.fatal_alert, r.alert);
        EXPECT_EQ(c.s->statem.fatal_reason, r.reason);
    }
}

TEST(S12ServerKeyExchange, HintAndPaddedDhValue)
{
    {
        S12HandConn c(kS12PskSuite, {23});
        c.s->cert->psk_identity_hint = TSRN_strdup("server hint");
        const auto b = c.run();
        ASSERT_EQ(b.size(), 2U + 11U);
        EXPECT_EQ(std::string(b.begin() + 2, b.end()), "server hint");
    }
    {
        S12HandConn c(kS12PskSuite, {23});
        EXPECT_EQ(c.run(), (std::vector<unsigned char>{0, 0}));  // no hint: empty
    }
    // DHE-PSK: empty hint, then p, g and the public value as long as p
    // (the value is short about once in 256 keys; every run checks it).
    for (int i = 0; i < 16; i++) {
        S12HandConn c(kS12DhePsk, {0x0100});
        const auto b = c.run();
        ASSERT_GT(b.size(), 8U);
        size_t at = 2;
        const size_t plen = s12_u16(b, at);
        at += 2 + plen;
        const size_t glen = s12_u16(b, at);
        at += 2 + glen;
        ASSERT_EQ(plen, 256U);
        EXPECT_EQ(s12_u16(b, at), plen);
        EXPECT_EQ(at + 2 + plen, b.size());
        EXPECT_EQ(c.s->session->kex_group, 0x0100);
        EXPECT_NE(c.s->kex_tmp_pkey, nullptr);
    }
}

}  // namespace
