// The cookie extension of a stateless TLS 1.3 server: written by one
// connection, shown to a fresh connection of the same context, which must
// restore the transcript (message_hash of the first ClientHello, then the
// HelloRetryRequest) and the requested group, or refuse as the table says.
#include <gtest/gtest.h>
#include <nettle/sha2.h>

#include <cstring>
#include <string>
#include <vector>

#include "handshake/ext/ext_local.h"
#include "handshake/hs_local.h"
#include "srv_test_util.h"
#include "ssl_local.h"
#include "tessarn/buffer.h"
#include "tessarn/err.h"

namespace {

using Octets = std::vector<unsigned char>;

// RFC 8448 section 5: the first and the second ClientHello.
const char kFirstHello[] =
    "010000b00303b0b1c5a5aa37c5919f2ed1d5c6fff7fcb7849716945a2b8cee9258a346677b6f000006130113031302"
    "010000810000000b0009000006736572766572ff01000100000a00080006001d00170018003300260024001d0020e8"
    "e8e3f3b93a25ed97a14a7dcacb8a272c6288e585c6484d05262fcad062ad1f002b0003020304000d0020001e040305"
    "030603020308040805080604010501060102010402050206020202002d00020101001c00024001";
// Just the start of the message: the header announces 0x1fc = 508 bytes of body and 26 follow.
// That is enough here, as these tests hash the bytes and do not parse them as a hello.
const char kSecondHelloStart[] = "010001fc0303b0b1c5a5aa37c5919f2ed1d5c6fff7fcb7849716945a2b8c";

const Octets kAppCookie = {'a', 'p', 'p'};
// A global, because the verify callback is a plain function without an argument for test state.
// SetUp puts it back to true for each test.
bool g_verify_accepts = true;

int gen_app_cookie(SSL *, unsigned char *cookie, size_t *len)
{
    memcpy(cookie, kAppCookie.data(), kAppCookie.size());
    *len = kAppCookie.size();
    return 1;
}

int verify_app_cookie(SSL *, const unsigned char *cookie, size_t len)
{
    // With the flag off even the right bytes are refused, which separates the application's
    // refusal from a damaged cookie.
    return g_verify_accepts && Octets(cookie, cookie + len) == kAppCookie;
}

Octets sha256_of(const Octets &m)
{
    sha256_ctx h;
    sha256_init(&h);
    sha256_update(&h, m.size(), m.data());
    Octets out(SHA256_DIGEST_SIZE);
    sha256_digest(&h, out.size(), out.data());
    return out;
}

// A stateless TLS 1.3 server connection with TLS_AES_128_GCM_SHA256 chosen.
struct StatelessServer {
    explicit StatelessServer(SSL_CTX *ctx) : ssl(SSL_new(ctx))
    {
        SSL_set_accept_state(ssl);
        s = ssl_connection_of(ssl);
        s->version = TLS1_3_VERSION;
        s->s3.flags |= TLS1_FLAGS_STATELESS;
        // No hello is processed, so version and suite are set by hand. The suite also fixes the
        // transcript hash as SHA-256.
        s->new_cipher = ssl3_cipher_by_standard_name("TLS_AES_128_GCM_SHA256");
        // The transcript has to be started before a handshake message can be added to it.
        EXPECT_EQ(ssl3_init_finished_mac(s), 1);
    }
    ~StatelessServer() { SSL_free(ssl); }
    // The destructor frees ssl, so a copy would free it a second time.
    StatelessServer(const StatelessServer &) = delete;
    StatelessServer &operator=(const StatelessServer &) = delete;

    SSL *ssl;
    SSL_CONNECTION *s;
};

// The cookie extension (type, length, body) the first connection sends.
Octets hrr_cookie_ext(SSL_CTX *ctx, EXT_RETURN *result)
{
    // This connection is gone when the function returns. What a later one learns about the first
    // hello and the group must come from the cookie bytes.
    StatelessServer first(ctx);
    const Octets hello = srv_hex(kFirstHello);
    // The hello goes into the transcript before the cookie is built, since the cookie has to stand
    // for its hash.
    EXPECT_EQ(ssl3_finish_mac(first.s, hello.data(), hello.size()), 1);
    first.s->group_id = 0x0017;
    return srv_construct(tls_construct_stoc_cookie, first.s, SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST,
                         result);
}

class ServerCookieExt : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = SSL_CTX_new(TLS_server_method());
        ASSERT_NE(ctx, nullptr);
        SSL_CTX_set_stateless_cookie_generate_cb(ctx, gen_app_cookie);
        SSL_CTX_set_stateless_cookie_verify_cb(ctx, verify_app_cookie);
        g_verify_accepts = true;
    }
    void TearDown() override
    {
        SSL_CTX_free(ctx);
        ERR_clear_error();
    }

    // Parses the cookie body on a fresh connection whose current message
    // is the second ClientHello; returns the parser's result.
    int show(StatelessServer &second, const Octets &body)
    {
        const Octets hello2 = srv_hex(kSecondHelloStart);
        second.s->init_buf = BUF_MEM_new();
        EXPECT_GT(BUF_MEM_grow(second.s->init_buf, hello2.size()), 0u);
        memcpy(second.s->init_buf->data, hello2.data(), hello2.size());
        // Counts the body without the 4-byte handshake header: 30 - 4 = 26. The buffer itself
        // keeps the header, which is part of the transcript.
        second.s->init_num = hello2.size() - 4;
        PACKET pkt;
        EXPECT_TRUE(PACKET_buf_init(&pkt, body.data(), body.size()));
        return tls_parse_ctos_cookie(second.s, &pkt, SSL_EXT_CLIENT_HELLO, nullptr, 0);
    }

    SSL_CTX *ctx = nullptr;
};

TEST_F(ServerCookieExt, SecondHelloRestoresTranscriptAndGroup)
{
    EXT_RETURN r = EXT_RETURN_FAIL;
    const Octets ext = hrr_cookie_ext(ctx, &r);
    ASSERT_EQ(r, EXT_RETURN_SENT);
    ASSERT_GT(ext.size(), 6u);
    EXPECT_EQ(Octets(ext.begin(), ext.begin() + 2), srv_hex("002c"));
    // Skips the extension's type and length, 4 bytes. The body still starts with the cookie's own
    // two-byte length, which the next line removes.
    const Octets body(ext.begin() + 4, ext.end());
    const Octets cookie(body.begin() + 2, body.end());

    StatelessServer second(ctx);
    ASSERT_EQ(show(second, body), 1);
    EXPECT_EQ(second.s->hello_retry_request, SSL_HRR_PENDING);
    EXPECT_EQ(second.s->group_id, 0x0017);
    EXPECT_EQ(second.s->exts.cookie_ok, 1);

    // The transcript as RFC 8446 section 4.4.1 defines it, hashed by Nettle:
    // message_hash(Hash(ClientHello1)), the HelloRetryRequest as this
    // server sends it, then the second ClientHello.
    Octets t = srv_hex("fe000020");
    const Octets h1 = sha256_of(srv_hex(kFirstHello));
    t.insert(t.end(), h1.begin(), h1.end());
    // The HelloRetryRequest up to its extensions: version 0303, the fixed random that marks such a
    // message, an empty session id, suite 1301 and null compression.
    Octets hrr = srv_hex("0303cf21ad74e59a6111be1d8c021e65b891c2a211167abb8c5e079e09e2c8a8339c00"
                         "130100");
    // Supported versions with 0304, key share with group 0017, then the type of the cookie
    // extension. The hash covers the order as well, so the server must rebuild them in exactly
    // this sequence.
    Octets exts = srv_hex("002b00020304003300020017002c");
    // The extension's length counts the cookie plus its two-byte prefix, high byte first. A cookie
    // of 300 bytes would give 302, written as 01 2e.
    exts.push_back(static_cast<unsigned char>((cookie.size() + 2) >> 8));
    exts.push_back(static_cast<unsigned char>(cookie.size() + 2));
    exts.insert(exts.end(), body.begin(), body.end());
    hrr.push_back(static_cast<unsigned char>(exts.size() >> 8));
    hrr.push_back(static_cast<unsigned char>(exts.size()));
    hrr.insert(hrr.end(), exts.begin(), exts.end());
    // The handshake header: type 2, as a HelloRetryRequest is sent as a ServerHello, then a
    // three-byte length whose top byte is 0 for a message this short.
    t.push_back(2);
    t.push_back(0);
    t.push_back(static_cast<unsigned char>(hrr.size() >> 8));
    t.push_back(static_cast<unsigned char>(hrr.size()));
    t.insert(t.end(), hrr.begin(), hrr.end());
    const Octets hello2 = srv_hex(kSecondHelloStart);
    t.insert(t.end(), hello2.begin(), hello2.end());

    unsigned char got[64];
    size_t gotlen = 0;
    // Turns the buffered messages into a running hash, which ssl_handshake_hash needs. Parsing the
    // cookie must already have added the second hello, as nothing here does.
    ASSERT_EQ(ssl3_digest_cached_records(second.s, 1), 1);
    ASSERT_EQ(ssl_handshake_hash(second.s, got, sizeof(got), &gotlen), 1);
    EXPECT_EQ(Octets(got, got + gotlen), sha256_of(t));
}

TEST_F(ServerCookieExt, RefusalsAndIgnoredCookies)
{
    EXT_RETURN r = EXT_RETURN_FAIL;
    const Octets ext = hrr_cookie_ext(ctx, &r);
    ASSERT_EQ(r, EXT_RETURN_SENT);
    const Octets body(ext.begin() + 4, ext.end());
    struct Case {
        const char *name;
        Octets body;
        bool verify_accepts;
        bool stateless;
        int want_ret;
        int want_alert;
        int want_reason;
    };
    Octets flipped = body;
    // Byte 10 lies past the two-byte length, so the framing stays valid and the refusal has to
    // come from the cookie's contents.
    flipped[10] ^= 0x01;
    Octets cut = body;
    // The length prefix still counts the removed byte, so this fails as a decode error before the
    // contents matter. In contrast, "0004aabbccdd" has a correct prefix but too few bytes to hold
    // a MAC.
    cut.pop_back();
    const std::vector<Case> cases = {
        {"one_bit_changed", flipped, true, true, 0, SSL_AD_ILLEGAL_PARAMETER, SSL_R_COOKIE_MISMATCH},
        {"app_cookie_refused", body, false, true, 0, SSL_AD_ILLEGAL_PARAMETER,
         SSL_R_COOKIE_MISMATCH},
        {"length_mismatch", cut, true, true, 0, SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH},
        {"shorter_than_mac", srv_hex("0004aabbccdd"), true, true, 0, SSL_AD_DECODE_ERROR,
         SSL_R_LENGTH_MISMATCH},
        // A server that keeps its state does not read cookies.
        {"not_stateless", flipped, true, false, 1, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before show(), because the parser calls the verify callback.
        g_verify_accepts = c.verify_accepts;
        StatelessServer second(ctx);
        if (!c.stateless)
            second.s->s3.flags &= ~TLS1_FLAGS_STATELESS;
        EXPECT_EQ(show(second, c.body), c.want_ret);
        EXPECT_EQ(second.s->statem.fatal_alert, c.want_alert);
        if (c.want_ret == 0) {
            EXPECT_EQ(second.s->statem.fatal_reason, c.want_reason);
        }
        // Holds for the ignored cookie as for the refused ones: neither may leave the connection
        // looking as if a HelloRetryRequest had been sent.
        EXPECT_EQ(second.s->hello_retry_request, SSL_HRR_NONE);
        EXPECT_EQ(second.s->exts.cookie_ok, 0);
        ERR_clear_error();
    }
}

TEST_F(ServerCookieExt, NoCookieCallbackFailsTheHelloRetryRequest)
{
    SSL_CTX_set_stateless_cookie_generate_cb(ctx, nullptr);
    // Starts as sent, so that the expected failure has to be written by the call.
    EXT_RETURN r = EXT_RETURN_SENT;
    StatelessServer first(ctx);
    EXPECT_TRUE(
        srv_construct(tls_construct_stoc_cookie, first.s, SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST, &r)
            .empty());
    EXPECT_EQ(r, EXT_RETURN_FAIL);
    EXPECT_EQ(first.s->statem.fatal_alert, SSL_AD_INTERNAL_ERROR);
    // The reason ties the failure to the missing callback and not to the transcript, which is
    // empty here.
    EXPECT_EQ(first.s->statem.fatal_reason, SSL_R_NO_COOKIE_CALLBACK_SET);
}

}  // namespace
