// The server's pre_shared_key parser: identities and binders read in
// order, external PSKs from the application's callback, and the refusals.
// A PSK identity with a zero byte never reaches the callback.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "srv_test_util.h"
#include "ssl_local.h"
#include "tessarn/err.h"

namespace {

// Counts the callback's calls. It is a global because the callback has no argument for the test's
// own data; the table test sets it to 0 before each parse.
int g_psk_calls = 0;
// The key length the callback reports. The oversize test changes it for one call and puts 32 back.
unsigned int g_psk_len = 32;

// Knows the identity "client1" only.
unsigned int psk_for_client1(SSL *, const char *identity, unsigned char *psk, unsigned int max)
{
    // Counted before the comparison, so lookups of unknown identities show up as well.
    g_psk_calls++;
    // Compares up to the first zero byte, so "client1", a zero byte and "x" would pass as
    // "client1" here. The row identity_with_zero_byte therefore asks for 0 calls.
    if (strcmp(identity, "client1") != 0)
        return 0;
    // Writes only what fits into the buffer but reports the full length either way. This lets a
    // test claim an oversized key without overrunning the parser's buffer.
    if (g_psk_len <= max)
        memset(psk, 0x42, g_psk_len);
    return g_psk_len;
}

std::string hex_of(const std::string &text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string h;
    // Unsigned, since a negative char shifted right would index in front of the digit table.
    for (unsigned char c : text) {
        h += kHex[c >> 4];
        h += kHex[c & 0xf];
    }
    return h;
}

// identities (each with a zero ticket age) and binders of the given sizes.
std::string psk_body(const std::vector<std::string> &ids, const std::vector<size_t> &binders)
{
    // psk_body({"client1"}, {32}) has an identity of 2 + 7 + 4 = 13 bytes and a binder of 1 + 32 =
    // 33, so the two lists are headed 000d and 0021. The numbers of identities and binders may
    // differ, which binder_missing uses.
    std::string list;
    for (const auto &id : ids)
        list += srv_hex_u16(id.size()) + hex_of(id) + "00000000";
    std::string bl;
    for (size_t n : binders) {
        // A binder's length takes one byte, so the high byte of the four digits is cut off; n must
        // stay below 256.
        bl += srv_hex_u16(n).substr(2);
        // n bytes of aa. They are not computed from a key, so a row with an identity the server
        // knows can at best fail on the binder's value.
        bl += std::string(2 * n, 'a');
    }
    return srv_hex_u16(list.size() / 2) + list + srv_hex_u16(bl.size() / 2) + bl;
}

// One row of the table. An alert of -1 means that none was raised, and want_calls tells how far
// the parser got through the identities.
struct PskCase {
    const char *name;
    std::string body;
    bool with_callback;
    bool with_cert;
    int modes;
    int want_ret;
    int want_alert;
    int want_calls;
};

class ServerPsk : public ::testing::Test {
protected:
    void TearDown() override { ERR_clear_error(); }
};

TEST_F(ServerPsk, IdentitiesAndBinders)
{
    const int dhe = TLSEXT_KEX_MODE_FLAG_KE_DHE;
    // In binder_missing the parser asks for "other", then for "client1", hence 2 calls, and finds
    // no second binder for the identity it knows. The explicit size 9 in identity_with_zero_byte
    // keeps the bytes from the zero on, which a plain C string would drop.
    const std::vector<PskCase> cases = {
        {"modes_none_ignores_psk", psk_body({"client1"}, {32}), true, false, 0, 1, -1, 0},
        {"no_identities", "0000" "0000", true, false, dhe, 0, SSL_AD_DECODE_ERROR, 0},
        {"empty_identity", "00060000" "00000000" "0000", true, false, dhe, 0, SSL_AD_DECODE_ERROR,
         0},
        // Nothing known and no certificate to fall back on.
        {"psk_only_server_unknown_identity", psk_body({"other"}, {32}), true, false, dhe, 0,
         SSL_AD_DECRYPT_ERROR, 1},
        {"unknown_identity_with_certificate", psk_body({"other"}, {32}), true, true, dhe, 1, -1,
         1},
        // "client1\0x" is not "client1": the callback never sees it.
        {"identity_with_zero_byte", psk_body({std::string("client1\0x", 9)}, {32}), true, false,
         dhe, 0, SSL_AD_DECRYPT_ERROR, 0},
        {"binder_wrong_length", psk_body({"client1"}, {31}), true, false, dhe, 0,
         SSL_AD_DECODE_ERROR, 1},
        {"binder_missing", psk_body({"other", "client1"}, {32}), true, false, dhe, 0,
         SSL_AD_DECODE_ERROR, 2},
        {"binder_wrong_value", psk_body({"client1"}, {32}), true, false, dhe, 0,
         SSL_AD_DECRYPT_ERROR, 1},
    };
    for (const PskCase &c : cases) {
        SCOPED_TRACE(c.name);
        SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
        ASSERT_NE(ctx, nullptr);
        if (c.with_callback)
            SSL_CTX_set_psk_server_callback(ctx, psk_for_client1);
        // The certificate decides what an unknown identity means: with one, the parse succeeds and
        // a full handshake remains possible; without one, it is refused with decrypt_error.
        if (c.with_cert) {
            ASSERT_TRUE(srv_use_test_key(ctx));
        }
        SSL_CONNECTION *s = nullptr;
        SSL *ssl = srv_new_connection(ctx, &s);
        ASSERT_NE(ssl, nullptr);
        s->version = TLS1_3_VERSION;
        // The cipher's SHA-256 makes 32 the right binder length, so the row with 31 bytes is
        // refused before its value matters.
        s->new_cipher = ssl3_cipher_by_standard_name("TLS_AES_128_GCM_SHA256");
        s->exts.psk_kex_mode = c.modes;
        // Kept to show below that the parser did not put another session in place.
        SSL_SESSION *before = s->session;
        // The extension ends a ClientHello in the handshake buffer.
        std::vector<unsigned char> msg = srv_hex("010000ff" + std::string(80, '0') + c.body);
        // A binder is an HMAC over the ClientHello up to the binders, so the parser needs the
        // whole message in init_buf and not just the extension.
        s->init_buf = BUF_MEM_new();
        ASSERT_GT(BUF_MEM_grow(s->init_buf, msg.size()), 0u);
        memcpy(s->init_buf->data, msg.data(), msg.size());
        // The 4 bytes of handshake header and the 40 zero bytes, written as 80 digits, that stand
        // in front of the extension body.
        const size_t ext_at = 4 + 40;
        PACKET pkt;
        // Points into init_buf itself and not into msg, so that the position of the binders in the
        // message can be worked out from the packet.
        ASSERT_TRUE(PACKET_buf_init(&pkt, reinterpret_cast<unsigned char *>(s->init_buf->data) + ext_at,
                                    msg.size() - ext_at));
        g_psk_calls = 0;
        EXPECT_EQ(tls_parse_ctos_psk(s, &pkt, SSL_EXT_CLIENT_HELLO, nullptr, 0), c.want_ret);
        EXPECT_EQ(s->statem.fatal_alert, c.want_alert);
        EXPECT_EQ(g_psk_calls, c.want_calls);
        // A refused or unverified PSK never becomes the session.
        EXPECT_EQ(s->session, before);
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        ERR_clear_error();
    }
}

TEST_F(ServerPsk, OversizedCallbackKeyIsAnInternalError)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_psk_server_callback(ctx, psk_for_client1);
    SSL_CONNECTION *s = nullptr;
    SSL *ssl = srv_new_connection(ctx, &s);
    s->version = TLS1_3_VERSION;
    s->new_cipher = ssl3_cipher_by_standard_name("TLS_AES_128_GCM_SHA256");
    s->exts.psk_kex_mode = TLSEXT_KEX_MODE_FLAG_KE_DHE;
    // A plain buffer is enough here, since the key's length is to be refused before a binder is
    // checked over the message.
    const std::vector<unsigned char> body = srv_hex(psk_body({"client1"}, {32}));
    PACKET pkt;
    ASSERT_TRUE(PACKET_buf_init(&pkt, body.data(), body.size()));
    g_psk_len = 513;
    EXPECT_EQ(tls_parse_ctos_psk(s, &pkt, SSL_EXT_CLIENT_HELLO, nullptr, 0), 0);
    // Put back right after the call and before the remaining check, because the other tests share
    // this global.
    g_psk_len = 32;
    EXPECT_EQ(s->statem.fatal_alert, SSL_AD_INTERNAL_ERROR);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
}

// Covers the constructor alone, with the state an accepted PSK leaves set by hand. Without a
// resumption it writes nothing and reports that.
TEST_F(ServerPsk, AcceptedIdentityIsEchoed)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    SSL_CONNECTION *s = nullptr;
    SSL *ssl = srv_new_connection(ctx, &s);
    EXT_RETURN r = EXT_RETURN_FAIL;
    EXPECT_TRUE(srv_construct(tls_construct_stoc_psk, s, SSL_EXT_TLS1_3_SERVER_HELLO, &r).empty());
    EXPECT_EQ(r, EXT_RETURN_NOT_SENT);
    s->hit = 1;
    // An index other than 0 shows that the answer carries the chosen identity: type 0029, length
    // 2, index 0001.
    s->srv_psk_identity = 1;
    EXPECT_EQ(srv_construct(tls_construct_stoc_psk, s, SSL_EXT_TLS1_3_SERVER_HELLO, &r),
              srv_hex("002900020001"));
    EXPECT_EQ(r, EXT_RETURN_SENT);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
}

}  // namespace
