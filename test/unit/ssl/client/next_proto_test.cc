// Next-protocol negotiation: the client's offer, its reading of the
// server's list and choice, the padded NextProtocol message, and the
// server's reading of it.
#include <cstring>

#include "clnt_fixtures.h"
#include "handshake/statem_local.h"

namespace {

using clnt_test::Bytes;
using clnt_test::Client;
using clnt_test::unhex;

// Exercises next-protocol negotiation one function at a time, with no peer. The pieces meet in
// exts.npn: the client's parser stores the selector's choice there, the message builder reads it,
// and the server's reader replaces it. The selector is a callback on the SSL_CTX, and its presence
// decides whether the client offers the extension and accepts an answer. npn_pick_last returns the
// global npn_result, which the list table sets before a parse and restores right after it.
constexpr unsigned kSH12 = SSL_EXT_TLS1_2_SERVER_HELLO;

// Picks the last protocol the server lists, or answers what the test says.
int npn_result = SSL_TLSEXT_ERR_OK;
// Steps through length-prefixed names, overwriting the choice each time so the last one remains.
// For 02 h2 08 http/1.1 the offset goes 0, 3, 12 and stops at the end. The result points into the
// caller's list and is not a copy. Lengths are taken as given, so the list must be well formed.
int npn_pick_last(SSL *, unsigned char **out, unsigned char *outlen, const unsigned char *in,
                  unsigned int inlen, void *)
{
    unsigned int at = 0;
    while (at < inlen) {
        *out = const_cast<unsigned char *>(in + at + 1);
        *outlen = in[at];
        at += 1u + in[at];
    }
    // Returned even after a name was picked, so a row can pair a valid choice with a refusing
    // result.
    return npn_result;
}
int npn_pick_nothing(SSL *, unsigned char **out, unsigned char *outlen, const unsigned char *,
                     unsigned int, void *)
{
    *out = nullptr;
    *outlen = 0;
    // Reports success on purpose: the refusal expected in its rows must then come from the empty
    // choice and not from the callback's result.
    return SSL_TLSEXT_ERR_OK;
}

void with_selector(Client &c, SSL_CTX_npn_select_cb_func cb)
{
    // Set on the connection's SSL_CTX, so it has to happen before the offer is built or the list
    // parsed.
    SSL_CTX_set_next_proto_select_cb(SSL_get_SSL_CTX(c.ssl), cb, nullptr);
}

TEST(NextProtocol, OfferedOnlyWithASelectorInAFirstHandshake)
{
    {
        Client c;
        Bytes got;
        EXPECT_EQ(c.run(tls_construct_ctos_npn, &got), EXT_RETURN_NOT_SENT);
    }
    {
        Client c;
        with_selector(c, npn_pick_last);
        Bytes got;
        ASSERT_EQ(c.run(tls_construct_ctos_npn, &got), EXT_RETURN_SENT);
        // Extension type 0x3374 with length 0000: the offer carries no names, since the server is
        // the one to list them.
        EXPECT_EQ(got, unhex("33740000"));
    }
    {
        Client c;
        with_selector(c, npn_pick_last);
        // The selector stays registered, so renegotiation is the sole difference from the case
        // above that sends the offer.
        c.sc->s3.renegotiate = 1;
        Bytes got;
        EXPECT_EQ(c.run(tls_construct_ctos_npn, &got), EXT_RETURN_NOT_SENT);
    }
}

TEST(NextProtocol, ServerListsTable)
{
    struct Row {
        const char *name;
        SSL_CTX_npn_select_cb_func cb;
        // Has an effect only with npn_pick_last, the one selector that returns npn_result.
        int cb_result;
        const char *body;
        int alert;  // -1: accepted
        const char *chosen;
    };
    const Row rows[] = {
        {"no selector", nullptr, 0, "026832", SSL_AD_UNSUPPORTED_EXTENSION, nullptr},
        {"a zero-length name", npn_pick_last, 0, "00", SSL_AD_DECODE_ERROR, nullptr},
        {"a name past the end", npn_pick_last, 0, "056832", SSL_AD_DECODE_ERROR, nullptr},
        {"the selector refuses", npn_pick_last, SSL_TLSEXT_ERR_NOACK, "026832",
         SSL_AD_HANDSHAKE_FAILURE, nullptr},
        {"an empty choice", npn_pick_nothing, 0, "026832", SSL_AD_HANDSHAKE_FAILURE, nullptr},
        {"an empty list reaches the selector", npn_pick_nothing, 0, "", SSL_AD_HANDSHAKE_FAILURE,
         nullptr},
        {"two names, the second chosen", npn_pick_last, 0, "02683208687474702f312e31", -1,
         "http/1.1"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Client c;
        if (r.cb != nullptr)
            with_selector(c, r.cb);
        npn_result = r.cb_result;
        const int ok = c.parse(tls_parse_stoc_npn, unhex(r.body), kSH12);
        // Restored before the checks, because a failing ASSERT leaves the test and would carry a
        // refusing result into later ones.
        npn_result = SSL_TLSEXT_ERR_OK;
        const unsigned char *got = nullptr;
        unsigned int len = 0;
        SSL_get0_next_proto_negotiated(c.ssl, &got, &len);
        if (r.alert < 0) {
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(c.sc->exts.npn_seen, 1);
            ASSERT_EQ(len, strlen(r.chosen));
            EXPECT_EQ(memcmp(got, r.chosen, len), 0);
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(c.sc->statem.fatal_alert, r.alert);
            // The refused rows share one reason, so the alert is what tells a malformed list from
            // an unwanted extension or a failed choice.
            EXPECT_EQ(c.sc->statem.fatal_reason, SSL_R_BAD_EXTENSION);
            EXPECT_EQ(c.sc->exts.npn_seen, 0);
            // A refusal must leave no trace: neither the seen flag nor a stored protocol.
            EXPECT_EQ(len, 0u);
        }
        ERR_clear_error();
    }
    // A renegotiation leaves the first handshake's choice alone.
    Client c;
    c.sc->s3.renegotiate = 1;
    // The table refuses this same body as a zero-length name, and no selector is set here, so
    // success shows that the list is not examined.
    EXPECT_EQ(c.parse(tls_parse_stoc_npn, unhex("00"), kSH12), 1);
}

// The message is padded to a multiple of 32 bytes: a 30-byte protocol
// takes 32 bytes of padding, a 29-byte one a single byte.
TEST(NextProtocol, MessagePaddedToThirtyTwoBytes)
{
    // Sizes around the block edge: 2, 29, 30, 31 and 62 need 28, 1, 32, 31 and 32 bytes of
    // padding, for totals of 32, 32, 64, 64 and 96.
    for (const size_t n : {size_t{2}, size_t{29}, size_t{30}, size_t{31}, size_t{62}}) {
        SCOPED_TRACE(n);
        Client c;
        const Bytes proto(n, 'p');
        c.set_bytes(&c.sc->exts.npn, &c.sc->exts.npn_len, proto);
        BUF_MEM *buf = BUF_MEM_new();
        WPACKET pkt;
        ASSERT_EQ(WPACKET_init(&pkt, buf), 1);
        ASSERT_EQ(tls_construct_next_proto(c.sc, &pkt), CON_FUNC_SUCCESS);
        size_t total = 0;
        ASSERT_EQ(WPACKET_get_total_written(&pkt, &total), 1);
        ASSERT_EQ(WPACKET_finish(&pkt), 1);
        // Copied out before the buffer is freed, and cut to the bytes written.
        const Bytes body(buf->data, buf->data + total);
        BUF_MEM_free(buf);
        EXPECT_EQ(body.size() % 32, 0u);
        // The 2 counts the length bytes of protocol and padding. A remainder of 0 gives 32, so the
        // padding is never empty.
        const size_t pad = 32 - (n + 2) % 32;
        ASSERT_EQ(body.size(), n + 2 + pad);
        EXPECT_EQ(body[0], n);
        EXPECT_EQ(Bytes(body.begin() + 1, body.begin() + 1 + (long)n), proto);
        EXPECT_EQ(body[n + 1], pad);
        EXPECT_EQ(Bytes(body.begin() + 2 + (long)n, body.end()), Bytes(pad, 0));
        if (n == 29) {
            EXPECT_EQ(pad, 1u);
        }
        if (n == 30) {
            EXPECT_EQ(pad, 32u);
        }
    }
}

TEST(NextProtocol, ServerReadsTheMessage)
{
    struct Row {
        const char *name;
        const char *body;
        bool ok;
        const char *chosen;
    };
    // The first body is 02 h2, padding length 01 and one 00. At 5 bytes it is accepted, so the
    // reader does not insist on the multiple of 32 that the builder produces. The refused padding
    // rows announce 3 bytes with 1 present, and 1 byte with 2 present.
    const Row rows[] = {
        {"a protocol and its padding", "02683201" "00", true, "h2"},
        {"an empty protocol", "0000", true, ""},
        {"nothing", "", false, nullptr},
        {"padding past the end", "0268320300", false, nullptr},
        {"a byte after the padding", "026832010000", false, nullptr},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Client c;  // the reader only looks at the connection's next-protocol slot
        // A previous value makes replacement visible: after the empty protocol the slot must read
        // as empty, not as old.
        c.set_bytes(&c.sc->exts.npn, &c.sc->exts.npn_len, clnt_test::str_bytes("old"));
        // Kept in a named variable because the PACKET reads from these bytes without copying them.
        const Bytes body = unhex(r.body);
        PACKET pkt;
        ASSERT_EQ(PACKET_buf_init(&pkt, body.data(), body.size()), 1);
        const MSG_PROCESS_RETURN ret = tls_process_next_proto(c.sc, &pkt);
        if (r.ok) {
            EXPECT_EQ(ret, MSG_PROCESS_CONTINUE_READING);
            const unsigned char *got = nullptr;
            unsigned int len = 0;
            SSL_get0_next_proto_negotiated(c.ssl, &got, &len);
            ASSERT_EQ(len, strlen(r.chosen));
            if (len > 0)
                EXPECT_EQ(memcmp(got, r.chosen, len), 0);
            else
                EXPECT_EQ(got, nullptr);
        } else {
            EXPECT_EQ(ret, MSG_PROCESS_ERROR);
            EXPECT_EQ(c.sc->statem.fatal_alert, SSL_AD_DECODE_ERROR);
            EXPECT_EQ(c.sc->statem.fatal_reason, SSL_R_LENGTH_MISMATCH);
        }
        ERR_clear_error();
    }
}

}  // namespace
