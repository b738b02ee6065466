// DTLSv1_listen over datagram memory BIOs with ClientHellos captured from
// GnuTLS: the HelloVerifyRequest it sends, the commit on a valid cookie,
// the datagrams it drops and the version rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "d1_state.h"
#include "gnutls_client_hellos.h"
#include "ssl_local.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes ch_bytes(const unsigned char *p, size_t n) { return Bytes(p, p + n); }
// The length comes from sizeof, so name must be an array in gnutls_ch and not a pointer.
#define CH(name) ch_bytes(gnutls_ch::name, sizeof(gnutls_ch::name))

int lsn_gen_cookie(SSL *, unsigned char *cookie, unsigned int *len)
{
    // A fixed cookie makes the HelloVerifyRequest predictable byte for byte.
    static const unsigned char c[] = {0xC0, 0x0C, 0x1E, 0x55};
    memcpy(cookie, c, sizeof(c));
    *len = sizeof(c);
    return 1;
}
int lsn_accept_cookie(SSL *, const unsigned char *, unsigned int) { return 1; }
int lsn_refuse_cookie(SSL *, const unsigned char *, unsigned int) { return 0; }
int lsn_long_cookie(SSL *, unsigned char *cookie, unsigned int *len)
{
    // 256 is one more than the one-byte cookie length field can express. The callback still
    // reports success, so the refusal has to come from the length check.
    memset(cookie, 7, 256);
    *len = 256;
    return 1;
}

// A DTLS server connection between two datagram memory BIOs: feed() queues what the client sends,
// and sent() drains what the server answers. Cookie callbacks that succeed are installed by
// default; tests replace them through ctx after the connection exists.
struct ListenRig {
    SSL_CTX *ctx = SSL_CTX_new(DTLS_server_method());
    SSL *s = nullptr;
    BIO *in = BIO_new(BIO_s_dgram_mem());
    BIO *out = BIO_new(BIO_s_dgram_mem());
    BIO_ADDR *client = BIO_ADDR_new();
    ListenRig()
    {
        SSL_CTX_set_cookie_generate_cb(ctx, lsn_gen_cookie);
        SSL_CTX_set_cookie_verify_cb(ctx, lsn_accept_cookie);
        s = SSL_new(ctx);
        // SSL_set_bio takes over one reference to each BIO. The extra ones let the rig go on using
        // in and out and free them itself after SSL_free.
        BIO_up_ref(in);
        BIO_up_ref(out);
        SSL_set_bio(s, in, out);
    }
    ~ListenRig()
    {
        BIO_ADDR_free(client);
        SSL_free(s);
        BIO_free(in);
        BIO_free(out);
        SSL_CTX_free(ctx);
    }
    // Each write becomes one datagram, so two calls queue two separate ClientHellos.
    void feed(const Bytes &d) { ASSERT_EQ(BIO_write(in, d.data(), (int)d.size()), (int)d.size()); }
    std::vector<Bytes> sent()
    {
        std::vector<Bytes> all;
        unsigned char buf[2048];
        int n;
        // Each read returns one datagram, which keeps the answers apart; the loop ends when the
        // BIO is empty.
        while ((n = BIO_read(out, buf, sizeof(buf))) > 0)
            all.emplace_back(buf, buf + n);
        return all;
    }
};

unsigned long lsn_reason(unsigned long e) { return (unsigned long)ERR_GET_REASON(e); }

TEST(DtlsListen, HelloVerifyRequestEchoesTheRecordNumber)
{
    for (const Bytes &ch : {CH(nocookie_DTLS1_2), CH(nocookie_DTLS1_0)}) {
        ListenRig r;
        Bytes c = ch;
        // Bytes 5 to 10 of a DTLS record header hold the 48-bit sequence number, so these edits
        // set its highest and lowest byte.
        c[5] = 0x01;  // sequence number 0x010000000007
        c[10] = 0x07;
        r.feed(c);
        ERR_clear_error();
        // The result 0 with an empty error queue means that an answer went out but no connection
        // is committed yet.
        EXPECT_EQ(DTLSv1_listen(r.s, r.client), 0);
        EXPECT_EQ(ERR_peek_error(), 0u);
        std::vector<Bytes> hvr = r.sent();
        ASSERT_EQ(hvr.size(), 1u);
        const Bytes &h = hvr[0];
        // The record says DTLS 1.0 (FE FF) even when the ClientHello was for DTLS 1.2. Its length
        // is 12 + 7 = 19: a 12-byte handshake header, then 2 bytes of version, 1 of cookie length
        // and the 4-byte cookie. The handshake header repeats 7 as both message and fragment
        // length.
        const Bytes want = {22, 0xFE, 0xFF, 0, 0, 1, 0, 0, 0, 0, 7, 0, 12 + 7,
                            3,  0,    0,    7, 0, 0, 0, 0, 0, 0, 0, 7,
                            0xFE, 0xFF, 4, 0xC0, 0x0C, 0x1E, 0x55};
        EXPECT_EQ(h, want);
    }
}

TEST(DtlsListen, ValidCookieCommitsTheConnection)
{
    ListenRig r;
    r.feed(CH(nocookie_DTLS1_2));
    r.feed(CH(cookie_DTLS1_2));
    // One call handles both datagrams: it answers the first, goes on reading, and returns 1 at the
    // ClientHello with a cookie.
    EXPECT_EQ(DTLSv1_listen(r.s, r.client), 1);
    EXPECT_EQ(r.sent().size(), 1u);  // only the first ClientHello was answered
    SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(r.s);
    // The counters stand at 1 and not 0 because the first ClientHello and the HelloVerifyRequest
    // used message number 0 in each direction.
    EXPECT_EQ(sc->d1->handshake_read_seq, 1);
    EXPECT_EQ(sc->d1->handshake_write_seq, 1);
    EXPECT_EQ(sc->d1->next_handshake_write_seq, 1);
    EXPECT_NE(SSL_get_options(r.s) & 0x2000, 0u);
    EXPECT_EQ(sc->max_proto_version, DTLS1_2_VERSION);  // capped below DTLS 1.3
    // A memory BIO cannot tell the peer: the address comes back cleared.
    EXPECT_EQ(BIO_ADDR_family(r.client), 0);
    // The write layer continues from the ClientHello's record number.
    uint64_t seq = 99;
    ASSERT_TRUE(sc->rlayer.wrlmethod->get_sequence_number(sc->rlayer.wrl, &seq));
    // The variable starts at 99, so a getter that stored nothing would not pass for a match.
    EXPECT_EQ(seq, 1u);
}

TEST(DtlsListen, CookieCallbackRules)
{
    {
        // A refused cookie counts as none: a new HelloVerifyRequest.
        ListenRig r;
        SSL_CTX_set_cookie_verify_cb(r.ctx, lsn_refuse_cookie);
        r.feed(CH(cookie_DTLS1_2));
        EXPECT_EQ(DTLSv1_listen(r.s, r.client), 0);
        EXPECT_EQ(r.sent().size(), 1u);
    }
    // A cookie is verified only if the ClientHello carries one, so the missing verify callback
    // needs the capture with a cookie. The other two rows need the one without, since that is what
    // makes the server generate one.
    struct {
        const char *name;
        SSL_cookie_generate_cb gen;
        SSL_cookie_verify_cb verify;
        bool with_cookie;
        int reason;
    } rows[] = {
        {"no verify callback", lsn_gen_cookie, nullptr, true, SSL_R_NO_VERIFY_COOKIE_CALLBACK},
        {"no generate callback", nullptr, lsn_accept_cookie, false, SSL_R_COOKIE_GEN_CALLBACK_FAILURE},
        {"cookie too long", lsn_long_cookie, lsn_accept_cookie, false,
         SSL_R_COOKIE_GEN_CALLBACK_FAILURE},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ListenRig r;
        SSL_CTX_set_cookie_generate_cb(r.ctx, row.gen);
        SSL_CTX_set_cookie_verify_cb(r.ctx, row.verify);
        r.feed(row.with_cookie ? CH(cookie_DTLS1_2) : CH(nocookie_DTLS1_2));
        ERR_clear_error();
        // A callback problem lies with the server's setup, so the call fails with -1; a bad
        // datagram gives 0 instead.
        EXPECT_EQ(DTLSv1_listen(r.s, r.client), -1);
        EXPECT_EQ(lsn_reason(ERR_peek_last_error()), (unsigned long)row.reason);
        EXPECT_TRUE(r.sent().empty());
    }
}

// Datagrams that are not a usable first ClientHello are dropped: result 0
// with the reason queued, nothing sent.
TEST(DtlsListen, MalformedDatagramsAreDropped)
{
    const Bytes base = CH(nocookie_DTLS1_2);
    // Returns a copy of the captured ClientHello with single bytes replaced by offset. The record
    // header fills bytes 0 to 12 and the handshake header bytes 13 to 24; the ClientHello body
    // follows.
    auto with = [&](std::initializer_list<std::pair<size_t, unsigned char>> edits) {
        Bytes b = base;
        for (auto [off, v] : edits)
            b[off] = v;
        return b;
    };
    struct Row {
        const char *name;
        Bytes dgram;
        int reason;
    };
    // Each row breaks one rule of an otherwise good datagram. Twelve bytes are one short of the
    // 13-byte record header. Offset 59 is the session id length: 13 + 12 header bytes, 2 of
    // version and 32 of random come before it.
    const std::vector<Row> rows = {
        {"twelve bytes", Bytes(base.begin(), base.begin() + 12), SSL_R_RECORD_TOO_SMALL},
        {"application data", with({{0, 23}}), SSL_R_UNEXPECTED_MESSAGE},
        {"TLS version", with({{1, 0x03}}), SSL_R_BAD_PROTOCOL_VERSION_NUMBER},
        {"record longer than the datagram", with({{11, 0x0F}}), SSL_R_LENGTH_MISMATCH},
        {"epoch 1", with({{4, 1}}), SSL_R_UNEXPECTED_MESSAGE},
        {"ServerHello", with({{13, 2}}), SSL_R_UNEXPECTED_MESSAGE},
        {"message sequence 2", with({{18, 2}}), SSL_R_INVALID_SEQUENCE_NUMBER},
        {"fragment offset 1", with({{21, 1}}), SSL_R_FRAGMENTED_CLIENT_HELLO},
        {"fragment beyond the message", with({{16, 0x10}}), SSL_R_FRAGMENTED_CLIENT_HELLO},
        {"record length off by one", Bytes(base.begin(), base.end() - 1), SSL_R_LENGTH_MISMATCH},
        {"session id past the end", with({{59, 0xFF}}), SSL_R_LENGTH_MISMATCH},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ListenRig r;
        Bytes d = row.dgram;
        if (std::string(row.name) == "record length off by one") {
            // Dropping the last byte alone would trip the check of the record against the
            // datagram, which another row covers. Lowering the record length by one gets past that
            // check, and the fragment then claims one byte more than the record holds.
            d[12] = (unsigned char)(d[12] - 1);  // record length matches, fragment does not
        }
        r.feed(d);
        ERR_clear_error();
        EXPECT_EQ(DTLSv1_listen(r.s, r.client), 0);
        EXPECT_EQ(lsn_reason(ERR_peek_last_error()), (unsigned long)row.reason);
        EXPECT_TRUE(r.sent().empty());
    }
}

TEST(DtlsListen, ManyClientHellosInOneCall)
{
    ListenRig r;
    for (int i = 0; i < 5; ++i) {
        Bytes c = CH(nocookie_DTLS1_2);
        // Each ClientHello gets its own record number from 0 to 4, so the echoed numbers show that
        // every one was answered, and in order.
        c[10] = (unsigned char)i;
        r.feed(c);
    }
    EXPECT_EQ(DTLSv1_listen(r.s, r.client), 0);
    std::vector<Bytes> hvr = r.sent();
    ASSERT_EQ(hvr.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(hvr[i][10], i);
    // A malformed datagram ends the call; the next call goes on reading.
    r.feed(Bytes(5, 0));
    r.feed(CH(cookie_DTLS1_2));
    // Five bytes cannot hold a record header, so this call drops them and returns 0 with the valid
    // ClientHello still queued. The second call reads that one and commits.
    EXPECT_EQ(DTLSv1_listen(r.s, r.client), 0);
    EXPECT_EQ(DTLSv1_listen(r.s, r.client), 1);
}

TEST(DtlsListen, VersionAndBioRules)
{
    {
        ListenRig r;
        // This exchange goes no higher than DTLS 1.2, so a minimum of DTLS 1.3 leaves no version
        // to use. The call fails even though the ClientHello itself is good.
        SSL_ctrl(r.s, SSL_CTRL_SET_MIN_PROTO_VERSION, DTLS1_3_VERSION, nullptr);
        r.feed(CH(nocookie_DTLS1_2));
        ERR_clear_error();
        EXPECT_EQ(DTLSv1_listen(r.s, r.client), -1);
        EXPECT_EQ(lsn_reason(ERR_peek_last_error()), (unsigned long)SSL_R_UNSUPPORTED_SSL_VERSION);
    }
    {
        // Allowing DTLS 1.3 and older: capped at DTLS 1.2.
        ListenRig r;
        SSL_ctrl(r.s, SSL_CTRL_SET_MAX_PROTO_VERSION, DTLS1_3_VERSION, nullptr);
        r.feed(CH(nocookie_DTLS1_2));
        EXPECT_EQ(DTLSv1_listen(r.s, r.client), 0);
        // The cap is already in place although the call only sent a HelloVerifyRequest and
        // committed nothing.
        EXPECT_EQ(SSL_CONNECTION_FROM_SSL(r.s)->max_proto_version, DTLS1_2_VERSION);
    }
    {
        SSL_CTX *ctx = SSL_CTX_new(DTLS_server_method());
        SSL *s = SSL_new(ctx);
        ERR_clear_error();
        EXPECT_EQ(DTLSv1_listen(s, nullptr), -1);
        EXPECT_EQ(lsn_reason(ERR_peek_last_error()), (unsigned long)SSL_R_BIO_NOT_SET);
        SSL_free(s);
        SSL_CTX_free(ctx);
    }
    {
        SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
        SSL *s = SSL_new(ctx);
        // The BIOs are set so that the failure comes from the TLS method and not from a missing
        // BIO. The connection takes both over, so SSL_free releases them.
        SSL_set_bio(s, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
        ERR_clear_error();
        EXPECT_EQ(DTLSv1_listen(s, nullptr), -1);
        EXPECT_EQ(lsn_reason(ERR_peek_last_error()), (unsigned long)SSL_R_UNSUPPORTED_SSL_VERSION);
        SSL_free(s);
        SSL_CTX_free(ctx);
    }
}

}  // namespace
