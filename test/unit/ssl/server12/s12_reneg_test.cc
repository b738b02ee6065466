// Secure renegotiation between our client and our server at TLS 1.2: started
// by either side, full and abbreviated, bound to the previous Finished
// messages; refused with the no_renegotiation warning where the settings say
// so; a forged renegotiation_info refused; application data arriving while
// the renegotiation runs handed to the reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "s12_util.h"
#include "testutil.h"

namespace {

class S12Reneg : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test_streams_open(); }
    static void TearDownTestSuite() { test_streams_close(); }

    void SetUp() override
    {
        ASSERT_EQ(s12_ctx_pair(TLS1_2_VERSION, "rsa", &sctx, &cctx), 1);
        ASSERT_EQ(SSL_CTX_set_cipher_list(sctx, "ECDHE-RSA-AES128-GCM-SHA256"), 1);
        ASSERT_EQ(SSL_CTX_set_cipher_list(cctx, "ECDHE-RSA-AES128-GCM-SHA256"), 1);
    }
    void TearDown() override
    {
        SSL_free(server);
        SSL_free(client);
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
    }
    // A connected pair with the renegotiation options given.
    void connect(uint64_t server_options, uint64_t client_options)
    {
        const uint64_t reneg = SSL_OP_NO_RENEGOTIATION | SSL_OP_ALLOW_CLIENT_RENEGOTIATION
                               | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION;
        SSL_CTX_clear_options(sctx, reneg);
        SSL_CTX_clear_options(cctx, reneg);
        SSL_CTX_set_options(sctx, server_options);
        SSL_CTX_set_options(cctx, client_options);
        ASSERT_TRUE(create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr));
        ASSERT_EQ(create_ssl_connection(server, client, SSL_ERROR_NONE), 1);
        ASSERT_TRUE(s12_exchange(server, client));
    }
    // Both sides read until neither has a renegotiation left to run (or one
    // failed); true when both ended established.
    bool pump()
    {
        char buf[64];
        for (int round = 0; round < 12; round++) {
            const int c = SSL_read(client, buf, sizeof(buf));
            const int s = SSL_read(server, buf, sizeof(buf));
            if ((c <= 0 && SSL_get_error(client, c) == SSL_ERROR_SSL)
                || (s <= 0 && SSL_get_error(server, s) == SSL_ERROR_SSL))
                return false;
            if (!SSL_renegotiate_pending(client) && !SSL_renegotiate_pending(server)
                && SSL_is_init_finished(client) && SSL_is_init_finished(server))
                return true;
        }
        return false;
    }
    std::string client_finished() const
    {
        const SSL_CONNECTION *sc = ssl_connection_of(client);
        return std::string(reinterpret_cast<const char *>(sc->finish_md), sc->finish_md_len);
    }

    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    SSL *server = nullptr;
    SSL *client = nullptr;
};

struct S12RenegRow {
    const char *name;
    bool by_server;    // SSL_renegotiate on the server (a HelloRequest)
    bool abbreviated;  // SSL_renegotiate_abbreviated on the client
    uint64_t server_options;
    int hit;  // the renegotiation resumed the session
};

TEST_F(S12Reneg, StartedByEitherSide)
{
    const uint64_t kNoResume = SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION;
    const S12RenegRow rows[] = {
        {"client, full", false, false, SSL_OP_ALLOW_CLIENT_RENEGOTIATION, 0},
        {"client, abbreviated", false, true, SSL_OP_ALLOW_CLIENT_RENEGOTIATION, 1},
        // The server's request is answered by an abbreviated handshake.
        {"server", true, false, 0, 1},
        {"server, no resumption on renegotiation", true, false, kNoResume, 0},
    };
    for (const S12RenegRow &r : rows) {
        SCOPED_TRACE(r.name);
        connect(r.server_options, 0);
        const std::string before = client_finished();
        ERR_clear_error();
        if (r.by_server) {
            ASSERT_EQ(SSL_renegotiate(server), 1);
            EXPECT_EQ(SSL_renegotiate_pending(server), 1);
            // The HelloRequest alone: the server is open again at once.
            ASSERT_EQ(SSL_do_handshake(server), 1);
        } else {
            ASSERT_EQ(r.abbreviated ? SSL_renegotiate_abbreviated(client) : SSL_renegotiate(client), 1);
            EXPECT_EQ(SSL_renegotiate_pending(client), 1);
            const int ret = SSL_do_handshake(client);
            ASSERT_EQ(ret, -1);
            ASSERT_EQ(SSL_get_error(client, ret), SSL_ERROR_WANT_READ);
        }
        ASSERT_TRUE(pump()) << "server alert " << s12_fatal_alert(server) << " reason "
                            << s12_fatal_reason(server) << ", client alert " << s12_fatal_alert(client)
                            << " reason " << s12_fatal_reason(client);
        const SSL_CONNECTION *sc = ssl_connection_of(client);
        EXPECT_EQ(sc->s3.total_renegotiations, 1);
        EXPECT_EQ(sc->hit, r.hit);
        EXPECT_EQ(ssl_connection_of(server)->hit, r.hit);
        // Both ends bound the new handshake to the first one and took fresh
        // Finished values.
        EXPECT_EQ(sc->peer_secure_renegotiation, 1);
        EXPECT_EQ(ssl_connection_of(server)->peer_secure_renegotiation, 1);
        EXPECT_NE(client_finished(), before);
        EXPECT_TRUE(s12_exchange(server, client));
        // A second renegotiation is bound to the first renegotiation.
        ASSERT_EQ(SSL_renegotiate(r.by_server ? server : client), 1);
        ASSERT_TRUE(pump());
        EXPECT_EQ(ssl_connection_of(r.by_server ? server : client)->s3.total_renegotiations, 2);
        EXPECT_TRUE(s12_exchange(server, client));
        SSL_free(server);
        SSL_free(client);
        server = client = nullptr;
    }
}

// Renegotiation refused: by the client's setting (a HelloRequest answered by
// the warning, the client stays usable, the server gives up with alert 40),
// by the server's settings (a client's ClientHello answered by the warning,
// the server stays open) and by the refusing side's own call.
TEST_F(S12Reneg, RefusedWithWarning)
{
    // The client refuses the server's request.
    connect(0, SSL_OP_NO_RENEGOTIATION);
    ERR_clear_error();
    EXPECT_EQ(SSL_renegotiate(client), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), SSL_R_NO_RENEGOTIATION);
    ASSERT_EQ(SSL_renegotiate(server), 1);
    ASSERT_EQ(SSL_do_handshake(server), 1);
    const std::string late = "data after the hello request";
    ASSERT_EQ(SSL_write(server, late.data(), (int)late.size()), (int)late.size());
    char buf[64];
    ASSERT_EQ(SSL_read(client, buf, sizeof(buf)), (int)late.size());
    EXPECT_EQ(std::string(buf, late.size()), late);
    EXPECT_EQ(SSL_is_init_finished(client), 1);
    EXPECT_EQ(ssl_connection_of(client)->s3.total_renegotiations, 0);
    EXPECT_EQ(SSL_read(server, buf, sizeof(buf)), -1);
    EXPECT_EQ(s12_fatal_alert(server), SSL_AD_HANDSHAKE_FAILURE);
    EXPECT_EQ(s12_fatal_reason(server), SSL_R_NO_RENEGOTIATION);
    SSL_free(server);
    SSL_free(client);
    server = client = nullptr;

    // The server refuses the client's renegotiation.
    for (const uint64_t opts : {(uint64_t)0, (uint64_t)(SSL_OP_ALLOW_CLIENT_RENEGOTIATION | SSL_OP_NO_RENEGOTIATION)}) {
        SCOPED_TRACE(opts);
        connect(opts, 0);
        ASSERT_EQ(SSL_renegotiate(client), 1);
        ASSERT_EQ(SSL_do_handshake(client), -1);
        EXPECT_EQ(SSL_read(server, buf, sizeof(buf)), -1);
        EXPECT_EQ(SSL_get_error(server, -1), SSL_ERROR_WANT_READ);
        EXPECT_EQ(SSL_is_init_finished(server), 1);
        // Still open: it writes application data.
        EXPECT_EQ(SSL_write(server, "open", 4), 4);
        EXPECT_EQ(SSL_do_handshake(client), -1);
        EXPECT_EQ(s12_fatal_alert(client), SSL_AD_HANDSHAKE_FAILURE);
        EXPECT_EQ(s12_fatal_reason(client), SSL_R_NO_RENEGOTIATION);
        SSL_free(server);
        SSL_free(client);
        server = client = nullptr;
    }
}

// Rewrites one byte of the renegotiation_info value in the first message of
// the given type.
struct S12RenegForge {
    int type;
    std::vector<unsigned char> msg;
    static int hook(SSL *, void *arg, const unsigned char *in, size_t len, const unsigned char **out,
                    size_t *outlen)
    {
        auto *self = static_cast<S12RenegForge *>(arg);
        *out = in;
        *outlen = len;
        if (in[0] != self->type)
            return 1;
        self->msg.assign(in, in + len);
        const unsigned char ext[] = {0xff, 0x01};
        for (size_t i = 4; i + 5 < len; i++) {
            const size_t vlen = self->msg[i + 4];
            if (memcmp(&self->msg[i], ext, 2) == 0 && vlen > 0
                && ((size_t)self->msg[i + 2] << 8 | self->msg[i + 3]) == vlen + 1 && i + 5 + vlen <= len) {
                self->msg[i + 4 + vlen] ^= 0x01;
                self->type = -1;
                break;
            }
        }
        *out = self->msg.data();
        return 1;
    }
};

TEST_F(S12Reneg, ForgedBindingRefused)
{
    const struct {
        const char *name;
        bool client_forges;
        int alert;  // raised by the receiver
    } rows[] = {
        {"client's previous Finished", true, SSL_AD_HANDSHAKE_FAILURE},
        {"server's echo of both Finished", false, SSL_AD_ILLEGAL_PARAMETER},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        connect(SSL_OP_ALLOW_CLIENT_RENEGOTIATION, 0);
        S12RenegForge forge = {r.client_forges ? SSL3_MT_CLIENT_HELLO : SSL3_MT_SERVER_HELLO, {}};
        SSL *forger = r.client_forges ? client : server;
        SSL *victim = r.client_forges ? server : client;
        ssl_connection_of(forger)->statem.rewrite_hook = S12RenegForge::hook;
        ssl_connection_of(forger)->statem.rewrite_arg = &forge;
        ASSERT_EQ(SSL_renegotiate(client), 1);
        EXPECT_FALSE(pump());
        EXPECT_EQ(forge.type, -1) << "the extension was not found";
        EXPECT_EQ(s12_fatal_alert(victim), r.alert);
        EXPECT_EQ(s12_fatal_reason(victim), SSL_R_RENEGOTIATION_MISMATCH);
        SSL_free(server);
        SSL_free(client);
        server = client = nullptr;
    }
}

// Application data the server sends before it has read the client's
// renegotiation ClientHello reaches the client's read in the middle of the
// client's handshake.
TEST_F(S12Reneg, DataDuringRenegotiation)
{
    connect(SSL_OP_ALLOW_CLIENT_RENEGOTIATION, 0);
    ASSERT_EQ(SSL_renegotiate(client), 1);
    char buf[64];
    const std::string early = "sent before the hello was read";
    ASSERT_EQ(SSL_write(server, early.data(), (int)early.size()), (int)early.size());
    // The read starts the renegotiation (the ClientHello goes out) and
    // returns the data that was already on its way.
    ASSERT_EQ(SSL_read(client, buf, sizeof(buf)), (int)early.size());
    EXPECT_EQ(std::string(buf, early.size()), early);
    EXPECT_EQ(SSL_get_state(client), TLS_ST_CW_CLNT_HELLO);
    ASSERT_TRUE(pump());
    EXPECT_EQ(ssl_connection_of(client)->s3.total_renegotiations, 1);
    EXPECT_TRUE(s12_exchange(server, client));
}

// A HelloRequest with a body is longer than the empty message the client
// allows in that state: refused before it is processed, with alert 47.
TEST_F(S12Reneg, HelloRequestWithBodyRefused)
{
    connect(0, 0);
    struct Pad {
        static int hook(SSL *, void *, const unsigned char *in, size_t len, const unsigned char **out,
                        size_t *outlen)
        {
            static const unsigned char kLong[] = {SSL3_MT_HELLO_REQUEST, 0, 0, 1, 0};
            *out = in[0] == SSL3_MT_HELLO_REQUEST ? kLong : in;
            *outlen = in[0] == SSL3_MT_HELLO_REQUEST ? sizeof(kLong) : len;
            return 1;
        }
    };
    ssl_connection_of(server)->statem.rewrite_hook = Pad::hook;
    ASSERT_EQ(SSL_renegotiate(server), 1);
    ASSERT_EQ(SSL_do_handshake(server), 1);
    char buf[16];
    EXPECT_EQ(SSL_read(client, buf, sizeof(buf)), -1);
    EXPECT_EQ(s12_fatal_alert(client), SSL_AD_ILLEGAL_PARAMETER);
    EXPECT_EQ(s12_fatal_reason(client), SSL_R_EXCESSIVE_MESSAGE_SIZE);
    EXPECT_EQ(ssl_connection_of(client)->s3.total_renegotiations, 0);
}

}  // namespace
