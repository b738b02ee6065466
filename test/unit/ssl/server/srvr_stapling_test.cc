// Stapled OCSP responses from our server: the choice of the response that
// names a certificate of the chain, and our client receiving it in a TLS
// 1.2 CertificateStatus or a TLS 1.3 certificate entry. The responses and
// certificates are those of test/vectors/ocsp (made with GnuTLS certtool
// and checked by ocsptool).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "handshake/server/srvr_local.h"
#include "srv_test_util.h"
#include "ssl_local.h"
#include "ssltestlib.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/ocsp.h"
#include "testutil.h"

namespace {

std::string staple_path(const std::string &name) { return std::string(SRV_OCSP_DIR "/") + name; }

std::vector<unsigned char> staple_file(const std::string &name)
{
    // A file that cannot be opened gives an empty vector instead of an error, so the tests assert
    // that their main response is not empty before they rely on it.
    std::ifstream in(staple_path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The server context's key: the OCSP set's RSA leaf (issued by its CA).
bool staple_use_leaf(SSL_CTX *ctx)
{
    // Both files are DER, hence the ASN1 file type. The key is loaded only once the certificate
    // has been accepted.
    return SSL_CTX_use_certificate_file(ctx, staple_path("leaf.der").c_str(), SSL_FILETYPE_ASN1) == 1
           && SSL_CTX_use_PrivateKey_file(ctx, staple_path("keys/leaf.key").c_str(),
                                          SSL_FILETYPE_ASN1)
                  == 1;
}

// Hands the connection a copy of DER bytes as its response list.
bool staple_set(SSL *ssl, const std::vector<unsigned char> &der)
{
    // The control call keeps the buffer it is given, so it gets a heap copy of its own. The
    // vector's storage would be released while the connection still points at it.
    auto *copy = static_cast<unsigned char *>(TSRN_memdup(der.data(), der.size()));
    return copy != nullptr
           && SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_STATUS_REQ_OCSP_RESP, static_cast<long>(der.size()),
                       copy)
                  == 1;
}

// Lives on the stack of one table case and reaches the callback by address, so it must outlast the
// handshake. In the tests a result of 0 lets the response go out, 3 completes the handshake
// without it, and 1 makes the handshake fail.
struct StapleServerArg {
    std::vector<unsigned char> response;  // empty: none installed
    int result;                           // what the callback answers
    int calls = 0;
};

int staple_server_cb(SSL *ssl, void *arg)
{
    auto *a = static_cast<StapleServerArg *>(arg);
    a->calls++;
    // The response is installed before the result is returned, so a case that answers 3 or 1 still
    // has one on the connection. It is then the answer, not a missing response, that keeps it from
    // the client. If installing fails, 2 is returned whatever result holds.
    if (!a->response.empty() && !staple_set(ssl, a->response))
        return 2;
    return a->result;
}

// The response chosen for each chain position.
TEST(ServerStapling, ResponseForChainPosition)
{
    // OCSPResponse with status malformedRequest (1) and no body.
    const std::vector<unsigned char> kMalformed = {0x30, 0x03, 0x0a, 0x01, 0x01};
    // Position 0 is the leaf and 1 the next certificate of the chain. A response is refused when
    // it names another certificate, but one without a body names none and is chosen as it is. The
    // status inside does not matter here: a revoked leaf's response is still the right one to
    // send.
    struct Case {
        const char *name;
        const char *cert;
        std::vector<unsigned char> response;
        size_t position;
        bool chosen;
    } cases[] = {
        {"response names the leaf", "leaf.der", staple_file("resp_good.der"), 0, true},
        {"response names another leaf", "leaf.der", staple_file("resp_wrong_cert.der"), 0, false},
        {"revoked still names the leaf", "leaf.der", staple_file("resp_revoked.der"), 0, true},
        {"unsuccessful response unchecked", "leaf.der", kMalformed, 0, true},
        {"self-issued certificate", "ca.der", staple_file("resp_good.der"), 0, false},
        {"no chain certificate at 1", "leaf.der", staple_file("resp_good.der"), 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
        ASSERT_NE(ctx, nullptr);
        // No private key is loaded, because the selection function is called directly and nothing
        // is signed.
        ASSERT_EQ(SSL_CTX_use_certificate_file(ctx, staple_path(c.cert).c_str(), SSL_FILETYPE_ASN1), 1);
        SSL_CONNECTION *s = nullptr;
        SSL *ssl = srv_new_connection(ctx, &s);
        ASSERT_NE(ssl, nullptr);
        ASSERT_FALSE(c.response.empty());
        ASSERT_TRUE(staple_set(ssl, c.response));
        // A handshake would normally pick the certificate. None runs here, so the choice is set by
        // hand before the selection reads it.
        s->chosen_cert = s->cert->key;
        OCSP_RESPONSE *got = tls_select_ocsp_response(s, c.position);
        EXPECT_EQ(got != nullptr, c.chosen);
        if (got != nullptr) {
            // The result is the entry in the connection's own list, not a copy, so the test must
            // not free it.
            EXPECT_EQ(got, TESSARN_sk_value(s->ocsp_stapled, 0));
        }
        // Finding no matching response is an ordinary outcome: the error queue has to stay empty
        // for the null results too.
        EXPECT_EQ(ERR_peek_error(), 0u);
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
}

// gtest runs these static hooks once around the whole suite, so its tests share the opened
// streams.
class ServerStaplingPair : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test_streams_open(); }
    static void TearDownTestSuite() { test_streams_close(); }
};

// Our client asks for the status and gets the stapled response, byte for
// byte, at both versions; what the status callback answers decides.
TEST_F(ServerStaplingPair, ClientReceivesStapledResponse)
{
    const std::vector<unsigned char> good = staple_file("resp_good.der");
    // An empty vector would make staple_server_cb install nothing, and a missing test file would
    // then look like a server that sends no staple.
    ASSERT_FALSE(good.empty());
    // The two outcomes are separate because a response for another leaf, or a declining callback,
    // only drops the staple: handshake_ok stays true while stapled is false.
    struct Case {
        const char *name;
        int version;
        std::vector<unsigned char> response;
        int cb_result;
        bool handshake_ok;
        bool stapled;
    } cases[] = {
        {"TLS 1.2 CertificateStatus", TLS1_2_VERSION, good, 0, true, true},
        {"TLS 1.3 certificate entry", TLS1_3_VERSION, good, 0, true, true},
        {"TLS 1.2 response for another leaf", TLS1_2_VERSION, staple_file("resp_wrong_cert.der"), 0,
         true, false},
        {"TLS 1.3 response for another leaf", TLS1_3_VERSION, staple_file("resp_wrong_cert.der"), 0,
         true, false},
        {"TLS 1.2 callback declines", TLS1_2_VERSION, good, 3, true, false},
        {"TLS 1.3 no response installed", TLS1_3_VERSION, {}, 0, true, false},
        {"TLS 1.2 callback fails", TLS1_2_VERSION, good, 1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SSL_CTX *sctx = nullptr;
        SSL_CTX *cctx = nullptr;
        // The same version as minimum and maximum pins the handshake to it. The certificate paths
        // are null because staple_use_leaf loads the leaf next.
        ASSERT_EQ(create_ssl_ctx_pair(nullptr, TLS_server_method(), TLS_client_method(), c.version,
                                      c.version, &sctx, &cctx, nullptr, nullptr),
                  1);
        ASSERT_TRUE(staple_use_leaf(sctx));
        StapleServerArg arg{c.response, c.cb_result};
        // The control takes a generic function pointer, so the compiler does not check the
        // callback's signature. It must be kept in step by hand.
        SSL_CTX_callback_ctrl(sctx, SSL_CTRL_SET_TLSEXT_STATUS_REQ_CB,
                              reinterpret_cast<void (*)(void)>(&staple_server_cb));
        SSL_CTX_ctrl(sctx, SSL_CTRL_SET_TLSEXT_STATUS_REQ_CB_ARG, 0, &arg);
        SSL *server = nullptr;
        SSL *client = nullptr;
        ASSERT_EQ(create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr), 1);
        // Status type 1 is OCSP. The server staples only for a client that asked, so without this
        // request its callback would not run and the call count below would be 0.
        ASSERT_EQ(SSL_ctrl(client, SSL_CTRL_SET_TLSEXT_STATUS_REQ_TYPE, 1, nullptr), 1);
        const int ok = create_ssl_connection(server, client, SSL_ERROR_NONE);
        EXPECT_EQ(ok == 1, c.handshake_ok);
        // One call is expected in each case, also where the callback declines or fails.
        EXPECT_EQ(arg.calls, 1);
        if (!c.handshake_ok) {
            EXPECT_EQ(ssl_connection_of(server)->statem.fatal_alert, SSL_AD_INTERNAL_ERROR);
            EXPECT_EQ(ssl_connection_of(server)->statem.fatal_reason, SSL_R_CLIENTHELLO_TLSEXT);
        }
        unsigned char *p = nullptr;
        // The call lends a pointer into the client's storage, so the bytes are compared before the
        // client is freed. A length of zero or less means that no response arrived.
        const long n = SSL_ctrl(client, SSL_CTRL_GET_TLSEXT_STATUS_REQ_OCSP_RESP, 0, &p);
        if (c.stapled) {
            ASSERT_GT(n, 0);
            EXPECT_EQ(std::vector<unsigned char>(p, p + n), c.response);
        } else {
            EXPECT_LE(n, 0);
        }
        // The error queue outlives the connections, so errors of a refused handshake are dropped
        // before the next case.
        ERR_clear_error();
        // Only a completed handshake can be shut down in order. That helper also disposes of both
        // connections, so each branch releases them once.
        if (ok == 1) {
            shutdown_ssl_pair(server, client);
        } else {
            SSL_free(server);
            SSL_free(client);
        }
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
    }
}

// The client's status callback judges the stapled response once the
// server's flight is in: accepted, refused (bad_certificate_status_response)
// or failed (internal_error), at both versions.
struct StapleClientArg {
    // 1 accepts the response, 0 refuses it, and a negative value reports that the callback itself
    // failed.
    int result;
    int calls = 0;
    long seen = 0;  // length of the response the callback saw
};

int staple_client_cb(SSL *ssl, void *arg)
{
    auto *a = static_cast<StapleClientArg *>(arg);
    a->calls++;
    unsigned char *p = nullptr;
    // Only the length is kept, since the pointer is borrowed from the connection. The value is
    // stored unchanged, so a missing response would show as zero or less.
    a->seen = SSL_ctrl(ssl, SSL_CTRL_GET_TLSEXT_STATUS_REQ_OCSP_RESP, 0, &p);
    return a->result;
}

// The server staples the same good response in each case, so a different outcome can only come
// from the client callback's answer.
TEST_F(ServerStaplingPair, ClientStatusCallbackDecides)
{
    const std::vector<unsigned char> good = staple_file("resp_good.der");
    ASSERT_FALSE(good.empty());
    struct Case {
        const char *name;
        int version;
        int cb_result;
        int alert;  // -1: the handshake completes
        // Compared only when an alert is expected, so the 0 in the accepted rows is never checked.
        int reason;
    } cases[] = {
        {"TLS 1.2 accepted", TLS1_2_VERSION, 1, -1, 0},
        {"TLS 1.3 accepted", TLS1_3_VERSION, 1, -1, 0},
        {"TLS 1.2 refused", TLS1_2_VERSION, 0, SSL_AD_BAD_CERTIFICATE_STATUS_RESPONSE,
         SSL_R_INVALID_STATUS_RESPONSE},
        {"TLS 1.3 refused", TLS1_3_VERSION, 0, SSL_AD_BAD_CERTIFICATE_STATUS_RESPONSE,
         SSL_R_INVALID_STATUS_RESPONSE},
        {"TLS 1.3 callback fails", TLS1_3_VERSION, -1, SSL_AD_INTERNAL_ERROR,
         SSL_R_OCSP_CALLBACK_FAILURE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SSL_CTX *sctx = nullptr;
        SSL_CTX *cctx = nullptr;
        ASSERT_EQ(create_ssl_ctx_pair(nullptr, TLS_server_method(), TLS_client_method(), c.version,
                                      c.version, &sctx, &cctx, nullptr, nullptr),
                  1);
        ASSERT_TRUE(staple_use_leaf(sctx));
        StapleServerArg sarg{good, 0};
        SSL_CTX_callback_ctrl(sctx, SSL_CTRL_SET_TLSEXT_STATUS_REQ_CB,
                              reinterpret_cast<void (*)(void)>(&staple_server_cb));
        SSL_CTX_ctrl(sctx, SSL_CTRL_SET_TLSEXT_STATUS_REQ_CB_ARG, 0, &sarg);
        StapleClientArg carg{c.cb_result};
        // The same control number installs the callback on either side, but the answers mean
        // different things: 0 lets the server send its response, while on the client 0 refuses it.
        SSL_CTX_callback_ctrl(cctx, SSL_CTRL_SET_TLSEXT_STATUS_REQ_CB,
                              reinterpret_cast<void (*)(void)>(&staple_client_cb));
        SSL_CTX_ctrl(cctx, SSL_CTRL_SET_TLSEXT_STATUS_REQ_CB_ARG, 0, &carg);
        SSL *server = nullptr;
        SSL *client = nullptr;
        ASSERT_EQ(create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr), 1);
        ASSERT_EQ(SSL_ctrl(client, SSL_CTRL_SET_TLSEXT_STATUS_REQ_TYPE, 1, nullptr), 1);
        const int ok = create_ssl_connection(server, client, SSL_ERROR_NONE);
        EXPECT_EQ(carg.calls, 1);
        // Only the length is compared here. ClientReceivesStapledResponse compares the bytes.
        EXPECT_EQ(carg.seen, static_cast<long>(good.size())) << "the response is there to judge";
        if (c.alert < 0) {
            EXPECT_EQ(ok, 1);
        } else {
            EXPECT_NE(ok, 1);
            // The alert is read from the client, the side that judges the response. In the test
            // above it was the server that failed.
            EXPECT_EQ(ssl_connection_of(client)->statem.fatal_alert, c.alert);
            EXPECT_EQ(ssl_connection_of(client)->statem.fatal_reason, c.reason);
        }
        ERR_clear_error();
        if (ok == 1) {
            shutdown_ssl_pair(server, client);
        } else {
            SSL_free(server);
            SSL_free(client);
        }
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
    }
}

}  // namespace
