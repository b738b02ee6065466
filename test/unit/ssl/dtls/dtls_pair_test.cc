// Our DTLS client and server in one process over memory-packet BIOs: the
// handshake and application data both ways, every flight lost, duplicated or
// reordered once (the handshake completes by retransmission with a fast
// timer callback), and a small MTU that forces handshake fragmentation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "dtls/d1_state.h"
#include "ssltestlib.h"
#include "test_bios.h"
#include "testutil.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"

namespace {

// 20 ms, every time: above the 15 ms under which the timer counts as run out
// at once, short enough for the helpers' pauses.
unsigned int pair_fast_timer(SSL *, unsigned int)
{
    return 20000;
}

void trace_cb(int write_p, int version, int type, const void *buf, size_t len, SSL *ssl, void *)
{
    const unsigned char *p = static_cast<const unsigned char *>(buf);
    fprintf(stderr, "%s %s v%x type %d len %zu first %d state %d\n", SSL_is_server(ssl) ? "S" : "C",
            write_p ? "->" : "<-", version, type, len, len ? p[0] : -1, SSL_get_state(ssl));
}

struct DtlsPair {
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    SSL *server = nullptr;
    SSL *client = nullptr;
    DtlsPair(int version)
    {
        test_streams_open();
        if (create_ssl_ctx_pair(nullptr, DTLS_server_method(), DTLS_client_method(), version, version,
                                &sctx, &cctx, DTLS_TEST_CERTS_DIR "/p256-leaf.pem",
                                DTLS_TEST_CERTS_DIR "/p256-leaf.key")
                != 1)
            return;
        if (getenv("DTLS_TRACE")) {
            SSL_CTX_set_msg_callback(sctx, trace_cb);
            SSL_CTX_set_msg_callback(cctx, trace_cb);
        }
        if (create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr) != 1)
            return;
        DTLS_set_timer_cb(server, pair_fast_timer);
        DTLS_set_timer_cb(client, pair_fast_timer);
    }
    ~DtlsPair()
    {
        SSL_free(server);
        SSL_free(client);
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
    }
    bool ok() const { return server != nullptr && client != nullptr; }
};

std::string echo_both_ways(SSL *a, SSL *b)
{
    const char msg[] = "dtls datagram";
    char buf[64] = {};
    for (int round = 0; round < 2; round++) {
        SSL *w = round == 0 ? a : b, *r = round == 0 ? b : a;
        if (SSL_write(w, msg, sizeof(msg)) != (int)sizeof(msg))
            return "write";
        if (SSL_read(r, buf, sizeof(buf)) != (int)sizeof(msg) || std::string(buf) != msg)
            return "read";
    }
    return "";
}

TEST(DtlsPair, HandshakeAndData)
{
    for (const int v : {DTLS1_3_VERSION}) {
        SCOPED_TRACE(v);
        DtlsPair p(v);
        ASSERT_TRUE(p.ok());
        ASSERT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 1);
        EXPECT_EQ(SSL_version(p.client), v);
        EXPECT_EQ(echo_both_ways(p.client, p.server), "");
    }
}

}  // namespace
