// DTLS 1.3 over a HelloRetryRequest: the server asks for another key share
// (and, with the cookie exchange on, sends a cookie); both sides rebuild the
// transcript from the hash of the first ClientHello and the retry request,
// and the handshake completes with data both ways.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dtls/d1_state.h"
#include "handshake/ext/ext_local.h"
#include "ssltestlib.h"
#include "test_bios.h"
#include "testutil.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"

namespace {

// The connection option that turns the cookie exchange on.
constexpr uint64_t kHrrTestCookieExchange = 0x2000;

// Eight characters from a brace list, so there is no terminating zero and sizeof gives exactly the
// 8 bytes that both callbacks use as the cookie length.
const unsigned char kHrrTestCookie[] = {'d', 't', 'l', 's', '-', 'h', 'r', 'r'};

// Copies the fixed cookie without looking at the connection, so the buffer behind `cookie` must
// hold at least 8 bytes; returning 1 reports success.
int hrr_test_gen_cookie(SSL *, unsigned char *cookie, unsigned int *len)
{
    memcpy(cookie, kHrrTestCookie, sizeof(kHrrTestCookie));
    *len = sizeof(kHrrTestCookie);
    return 1;
}

int hrr_test_verify_cookie(SSL *, const unsigned char *cookie, unsigned int len)
{
    // The length is compared first, so memcmp runs only for 8 bytes and cannot read past the
    // constant; a truncated cookie fails here.
    return len == sizeof(kHrrTestCookie) && memcmp(cookie, kHrrTestCookie, len) == 0;
}

TEST(Dtls13Hrr, HandshakeAfterRetryRequestTable)
{
    struct Row {
        const char *name;
        bool cookie;
        long mtu;  // 0: default
    } rows[] = {
        {"another key share", false, 0},
        {"another key share and a cookie", true, 0},
        {"cookie, flights in fragments", true, 400},
    };
    test_streams_open();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        SSL_CTX *sctx = nullptr;
        SSL_CTX *cctx = nullptr;
        SSL *server = nullptr;
        SSL *client = nullptr;
        ASSERT_EQ(create_ssl_ctx_pair(nullptr, DTLS_server_method(), DTLS_client_method(), DTLS1_3_VERSION,
                                      DTLS1_3_VERSION, &sctx, &cctx, DTLS_TEST_CERTS_DIR "/p256-leaf.pem",
                                      DTLS_TEST_CERTS_DIR "/p256-leaf.key"),
                  1);
        // This mismatch is what forces the retry: if the server took the first share, the
        // hello_retry_request check below would fail.
        ASSERT_GT(SSL_CTX_set1_groups_list(sctx, "P-256"), 0);  // not the client's first share
        // Set on the context before the server object is created from it, so that the connection
        // starts with the option on.
        if (r.cookie) {
            SSL_CTX_set_options(sctx, kHrrTestCookieExchange);
            SSL_CTX_set_cookie_generate_cb(sctx, hrr_test_gen_cookie);
            SSL_CTX_set_cookie_verify_cb(sctx, hrr_test_verify_cookie);
        }
        ASSERT_EQ(create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr), 1);
        if (r.mtu != 0) {
            // With this option the MTU set by hand stays in force instead of being replaced by a
            // queried or fallback value; 400 is above the minimum of 208, so SSL_set_mtu accepts
            // it.
            SSL_set_options(server, SSL_OP_NO_QUERY_MTU);
            SSL_set_options(client, SSL_OP_NO_QUERY_MTU);
            ASSERT_GT(SSL_set_mtu(server, r.mtu), 0);
            ASSERT_GT(SSL_set_mtu(client, r.mtu), 0);
        }
        EXPECT_EQ(create_ssl_connection(server, client, SSL_ERROR_NONE), 1);
        // A completed handshake alone would not show that a retry took place.
        EXPECT_NE(SSL_CONNECTION_FROM_SSL(server)->hello_retry_request, SSL_HRR_NONE);
        EXPECT_EQ(SSL_version(client), DTLS1_3_VERSION);
        const char msg[] = "after the retry";
        char buf[32] = {};
        // sizeof counts the terminating zero, so 16 bytes travel and the received buffer can be
        // read as a C string.
        EXPECT_EQ(SSL_write(client, msg, sizeof(msg)), (int)sizeof(msg));
        EXPECT_EQ(SSL_read(server, buf, sizeof(buf)), (int)sizeof(msg));
        EXPECT_EQ(std::string(buf), msg);
        EXPECT_EQ(SSL_write(server, msg, sizeof(msg)), (int)sizeof(msg));
        EXPECT_EQ(SSL_read(client, buf, sizeof(buf)), (int)sizeof(msg));
        SSL_free(server);
        SSL_free(client);
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
        // Errors left in the thread's queue could make SSL_get_error report a failure in the next
        // row.
        ERR_clear_error();
    }
    test_streams_close();
}

}  // namespace
