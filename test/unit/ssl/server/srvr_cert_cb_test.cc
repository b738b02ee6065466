// The server's certificate callback for a new session, TLS 1.2 and TLS 1.3
// (over a HelloRetryRequest too): a callback that asks to be called again
// suspends the handshake with the X.509-lookup wait and is called again on
// the next call; one that fails ends the handshake with "cert cb error".
#include <gtest/gtest.h>

#include <string>

#include "srv_test_util.h"
#include "ssltestlib.h"
#include "testutil.h"
#include "tessarn/err.h"
#include "tessarn/sslerr.h"

namespace {

struct CertCbCalls {
    int calls = 0;
    int fail_at = -1;  // the call (from 0) that fails; -1 none
};

// The first call asks to be called again; later calls go on, unless the
// case makes one of them fail.
int cert_cb_case_cb(SSL *, void *arg)
{
    auto *c = static_cast<CertCbCalls *>(arg);
    const int seen = c->calls++;
    if (seen == c->fail_at)
        return 0;
    return seen == 0 ? -1 : 1;
}

struct CertCbCase {
    const char *name;
    int version;
    const char *groups;  // the server's list, nullptr: default
    int fail_at;
    int min_calls;  // calls seen once the handshake is over
};

TEST(ServerCertCb, SuspendsResumesAndFails)
{
    test_streams_open();
    const CertCbCase cases[] = {
        {"TLS 1.2", TLS1_2_VERSION, nullptr, -1, 2},
        {"TLS 1.3", TLS1_3_VERSION, nullptr, -1, 2},
        {"TLS 1.3 after a HelloRetryRequest", TLS1_3_VERSION, "P-384", -1, 2},
        {"TLS 1.2, the second call fails", TLS1_2_VERSION, nullptr, 1, 2},
        {"TLS 1.3, the second call fails", TLS1_3_VERSION, nullptr, 1, 2},
    };
    for (const CertCbCase &k : cases) {
        SCOPED_TRACE(k.name);
        SSL_CTX *sctx = nullptr;
        SSL_CTX *cctx = nullptr;
        ASSERT_EQ(create_ssl_ctx_pair(nullptr, TLS_server_method(), TLS_client_method(), k.version,
                                      k.version, &sctx, &cctx, SRV_TEST_CERTS_DIR "/p256-leaf.pem",
                                      SRV_TEST_CERTS_DIR "/p256-leaf.key"),
                  1);
        if (k.groups != nullptr) {
            ASSERT_GT(SSL_CTX_set1_groups_list(sctx, k.groups), 0);
        }
        CertCbCalls calls;
        calls.fail_at = k.fail_at;
        SSL_CTX_set_cert_cb(sctx, cert_cb_case_cb, &calls);
        SSL *server = nullptr;
        SSL *client = nullptr;
        ASSERT_EQ(create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr), 1);
        // The callback's first answer stops the server with the lookup wait.
        int r = -1;
        for (int step = 0; step < 4 && calls.calls == 0; step++) {
            (void)SSL_connect(client);
            r = SSL_accept(server);
        }
        EXPECT_EQ(calls.calls, 1);
        EXPECT_EQ(SSL_get_error(server, r), SSL_ERROR_WANT_X509_LOOKUP);
        if (k.fail_at < 0) {
            EXPECT_EQ(create_ssl_connection(server, client, SSL_ERROR_NONE), 1);
            EXPECT_TRUE(SSL_is_init_finished(server));
        } else {
            ERR_clear_error();
            EXPECT_EQ(SSL_accept(server), -1);
            EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), SSL_R_CERT_CB_ERROR);
        }
        EXPECT_GE(calls.calls, k.min_calls);
        SSL_free(server);
        SSL_free(client);
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
        ERR_clear_error();
    }
    test_streams_close();
}

}  // namespace
