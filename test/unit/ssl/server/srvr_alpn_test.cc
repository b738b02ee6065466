// The server's ALPN choice through the application's callback: the
// protocol kept in the connection and a new session, early data switched
// off when the protocol differs from the resumed session's, refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "session/ssl_sess_local.h"
#include "srv_test_util.h"
#include "ssl_local.h"
#include "tessarn/err.h"

namespace {

// Runs tls_handle_alpn on a hand-built server connection for each table row and compares what it
// leaves in the connection and its session. This value ties the table to the callback: the test
// stores the row's result here before the call and pick_last returns it, so one callback serves
// acceptance, no-ack and refusal.
int g_alpn_result = SSL_TLSEXT_ERR_OK;

// Picks the last protocol of the client's list.
int pick_last(SSL *, const unsigned char **out, unsigned char *outlen, const unsigned char *in,
              unsigned int inlen, void *)
{
    // Each entry is a length byte followed by its name, so the step is 1 plus that length. For the
    // test's 12-byte offer, at goes 0, 9, 12 and the last write leaves h2 with length 2.
    for (unsigned int at = 0; at < inlen; at += 1u + in[at]) {
        *out = in + at + 1;
        *outlen = in[at];
    }
    // The output is filled in whatever the result, so the no-ack and refused rows also show that a
    // written protocol is not taken up.
    return g_alpn_result;
}

struct AlpnCase {
    const char *name;
    int cb_result;
    bool resumed;
    const char *session_alpn;  // nullptr: none
    int want_ret;
    const char *want_selected;  // nullptr: none
    int want_early_ok;
    const char *want_session_alpn;
};

TEST(ServerAlpn, CallbackChoiceTable)
{
    const AlpnCase cases[] = {
        {"new_session_takes_choice", SSL_TLSEXT_ERR_OK, false, nullptr, 1, "h2", 0, "h2"},
        {"resumed_same_protocol", SSL_TLSEXT_ERR_OK, true, "h2", 1, "h2", 1, "h2"},
        {"resumed_other_protocol", SSL_TLSEXT_ERR_OK, true, "http/1.1", 1, "h2", 0, "http/1.1"},
        {"no_ack", SSL_TLSEXT_ERR_NOACK, false, nullptr, 1, nullptr, 1, nullptr},
        {"no_ack_with_session_protocol", SSL_TLSEXT_ERR_NOACK, true, "h2", 1, nullptr, 0, "h2"},
        {"refused", SSL_TLSEXT_ERR_ALERT_FATAL, false, nullptr, 0, nullptr, 1, nullptr},
    };
    for (const AlpnCase &c : cases) {
        SCOPED_TRACE(c.name);
        SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_set_alpn_select_cb(ctx, pick_last, nullptr);
        SSL_CONNECTION *s = nullptr;
        SSL *ssl = srv_new_connection(ctx, &s);
        ASSERT_NE(ssl, nullptr);
        const std::vector<unsigned char> offer = srv_hex("08687474702f312e31026832");
        s->exts.alpn_proposed = static_cast<unsigned char *>(TSRN_memdup(offer.data(), offer.size()));
        s->exts.alpn_proposed_len = offer.size();
        // This flag and early_data_ok start at 1, so that a 0 after the call shows it was cleared
        // there.
        s->exts.npn_seen = 1;
        s->exts.early_data_ok = 1;
        s->hit = c.resumed ? 1 : 0;
        if (c.session_alpn != nullptr) {
            s->session->alpn_selected =
                static_cast<unsigned char *>(TSRN_memdup(c.session_alpn, strlen(c.session_alpn)));
            s->session->alpn_selected_len = strlen(c.session_alpn);
        }
        g_alpn_result = c.cb_result;
        EXPECT_EQ(tls_handle_alpn(s), c.want_ret);
        if (c.want_ret == 0) {
            EXPECT_EQ(s->statem.fatal_alert, 120);
        }
        // ALPN names carry no terminator, so the stored length bounds the string. A null
        // expectation is compared as an empty one.
        const std::string got(reinterpret_cast<const char *>(s->exts.alpn_selected),
                              s->exts.alpn_selected_len);
        EXPECT_EQ(got, c.want_selected != nullptr ? c.want_selected : "");
        EXPECT_EQ(s->exts.early_data_ok, c.want_early_ok);
        // A resumed session keeps its own protocol: with http/1.1 stored and h2 chosen it still
        // reads http/1.1, while a new session takes h2.
        const std::string sess(reinterpret_cast<const char *>(s->session->alpn_selected),
                               s->session->alpn_selected_len);
        EXPECT_EQ(sess, c.want_session_alpn != nullptr ? c.want_session_alpn : "");
        if (c.want_selected != nullptr) {
            EXPECT_EQ(s->exts.npn_seen, 0);
        }
        ERR_clear_error();
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
    g_alpn_result = SSL_TLSEXT_ERR_OK;
}

}  // namespace
