// Early data between our client and our server: accepted within the
// server's limit, rejected (the server skips the records and completes the
// handshake), refused above the limit, and a ticket shown twice under
// anti-replay falling back to a full handshake.
#include <gtest/gtest.h>

#include <string>

#include "session/ssl_sess_local.h"
#include "srv_test_util.h"
#include "ssltestlib.h"
#include "testutil.h"
#include "tessarn/err.h"

namespace {

const std::string kEarlyMsg = "early words from the client";

// Whether the error queue holds the reason; the queue is emptied.
bool early_queue_has(int reason)
{
    bool found = false;
    for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error())
        found = found || ERR_GET_REASON(e) == reason;
    return found;
}

class ServerEarlyData : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test_streams_open(); }
    static void TearDownTestSuite() { test_streams_close(); }

    void SetUp() override
    {
        ASSERT_EQ(create_ssl_ctx_pair(nullptr, TLS_server_method(), TLS_client_method(),
                                      TLS1_3_VERSION, TLS1_3_VERSION, &sctx_, &cctx_,
                                      SRV_TEST_CERTS_DIR "/p256-leaf.pem",
                                      SRV_TEST_CERTS_DIR "/p256-leaf.key"),
                  1);
        ASSERT_EQ(SSL_CTX_set_max_early_data(sctx_, 1024), 1);
        sess_ = first_session();
        ASSERT_NE(sess_, nullptr);
        EXPECT_EQ(SSL_SESSION_get_max_early_data(sess_), 1024u);
    }
    void TearDown() override
    {
        SSL_SESSION_free(sess_);
        SSL_CTX_free(sctx_);
        SSL_CTX_free(cctx_);
    }

    // A full handshake; the client's session with its ticket.
    SSL_SESSION *first_session()
    {
        SSL *s = nullptr;
        SSL *c = nullptr;
        if (!create_ssl_objects(sctx_, cctx_, &s, &c, nullptr, nullptr))
            return nullptr;
        SSL_SESSION *out = nullptr;
        if (create_ssl_connection(s, c, SSL_ERROR_NONE))
            out = SSL_get1_session(c);
        shutdown_ssl_pair(s, c);
        return out;
    }

    // Fresh objects, the client resuming sess_.
    void objects()
    {
        ASSERT_EQ(create_ssl_objects(sctx_, cctx_, &server_, &client_, nullptr, nullptr), 1);
        ASSERT_EQ(SSL_set_session(client_, sess_), 1);
    }

    // Application data both ways after the handshake, then the shutdown.
    void finish_pair()
    {
        const std::string ping = "after the handshake";
        char buf[64];
        EXPECT_EQ(SSL_write(client_, ping.data(), static_cast<int>(ping.size())),
                  static_cast<int>(ping.size()));
        EXPECT_EQ(SSL_read(server_, buf, sizeof(buf)), static_cast<int>(ping.size()));
        EXPECT_EQ(SSL_write(server_, ping.data(), static_cast<int>(ping.size())),
                  static_cast<int>(ping.size()));
        EXPECT_EQ(SSL_read(client_, buf, sizeof(buf)), static_cast<int>(ping.size()));
        shutdown_ssl_pair(server_, client_);
        server_ = client_ = nullptr;
    }

    SSL_CTX *sctx_ = nullptr;
    SSL_CTX *cctx_ = nullptr;
    SSL_SESSION *sess_ = nullptr;
    SSL *server_ = nullptr;
    SSL *client_ = nullptr;
};

TEST_F(ServerEarlyData, AcceptedWithinTheLimit)
{
    objects();
    size_t n = 0;
    ASSERT_EQ(SSL_write_early_data(client_, kEarlyMsg.data(), kEarlyMsg.size(), &n), 1);
    EXPECT_EQ(n, kEarlyMsg.size());
    char buf[256];
    size_t got = 0;
    ASSERT_EQ(SSL_read_early_data(server_, buf, sizeof(buf), &got), SSL_READ_EARLY_DATA_SUCCESS);
    EXPECT_EQ(std::string(buf, got), kEarlyMsg);
    // Nothing more until the client goes on.
    EXPECT_EQ(SSL_read_early_data(server_, buf, sizeof(buf), &got), SSL_READ_EARLY_DATA_ERROR);
    EXPECT_EQ(SSL_get_error(server_, 0), SSL_ERROR_WANT_READ);
    // The server may answer before the client's Finished.
    const std::string half = "half a round trip";
    ASSERT_EQ(SSL_write_early_data(server_, half.data(), half.size(), &n), 1);
    // EndOfEarlyData and Finished.
    ASSERT_EQ(SSL_connect(client_), 1);
    EXPECT_EQ(SSL_read_early_data(server_, buf, sizeof(buf), &got), SSL_READ_EARLY_DATA_FINISH);
    EXPECT_EQ(got, 0u);
    ASSERT_EQ(SSL_accept(server_), 1);
    EXPECT_EQ(SSL_get_early_data_status(client_), SSL_EARLY_DATA_ACCEPTED);
    EXPECT_EQ(SSL_get_early_data_status(server_), SSL_EARLY_DATA_ACCEPTED);
    EXPECT_EQ(ssl_connection_of(server_)->hit, 1);
    EXPECT_EQ(SSL_read(client_, buf, sizeof(buf)), static_cast<int>(half.size()));
    EXPECT_EQ(std::string(buf, half.size()), half);
    // Early data is over on both sides.
    EXPECT_EQ(SSL_write_early_data(client_, "x", 1, &n), 0);
    EXPECT_EQ(SSL_read_early_data(server_, buf, sizeof(buf), &got), SSL_READ_EARLY_DATA_ERROR);
    ERR_clear_error();
    finish_pair();
}

struct RejectCase {
    const char *name;
    uint32_t server_limit;  // the limit of the resuming server connection
    bool read_early;        // the server calls SSL_read_early_data
    // A server without early data takes no ticket of the cache; under
    // anti-replay the first hello used the ticket up before the retry.
    int resumed;
    const char *groups;  // the resuming server's groups (a HelloRetryRequest), or none
};

class ServerEarlyReject : public ServerEarlyData,
                          public ::testing::WithParamInterface<RejectCase> {};

// The server skips the early records it cannot or will not read; the
// handshake completes with the data unread.
TEST_P(ServerEarlyReject, SkippedAndCompleted)
{
    const RejectCase &c = GetParam();
    objects();
    ASSERT_EQ(SSL_set_max_early_data(server_, c.server_limit), 1);
    if (c.groups != nullptr) {
        ASSERT_EQ(SSL_set1_groups_list(server_, c.groups), 1);
    }
    size_t n = 0;
    ASSERT_EQ(SSL_write_early_data(client_, kEarlyMsg.data(), kEarlyMsg.size(), &n), 1);
    ASSERT_EQ(SSL_write_early_data(client_, kEarlyMsg.data(), kEarlyMsg.size(), &n), 1);
    if (c.read_early) {
        char buf[256];
        size_t got = 1;
        // After a HelloRetryRequest the server waits for the second hello.
        int r = SSL_read_early_data(server_, buf, sizeof(buf), &got);
        for (int turn = 0; turn < 4 && r == SSL_READ_EARLY_DATA_ERROR &&
                           SSL_get_error(server_, 0) == SSL_ERROR_WANT_READ;
             turn++) {
            EXPECT_EQ(SSL_connect(client_), -1);
            r = SSL_read_early_data(server_, buf, sizeof(buf), &got);
        }
        ASSERT_EQ(r, SSL_READ_EARLY_DATA_FINISH);
        EXPECT_EQ(got, 0u);
    }
    ASSERT_EQ(create_ssl_connection(server_, client_, SSL_ERROR_NONE), 1);
    EXPECT_EQ(SSL_get_early_data_status(client_), SSL_EARLY_DATA_REJECTED);
    EXPECT_EQ(SSL_get_early_data_status(server_), SSL_EARLY_DATA_REJECTED);
    EXPECT_EQ(ssl_connection_of(server_)->hit, c.resumed);
    EXPECT_EQ(ssl_connection_of(server_)->hello_retry_request != SSL_HRR_NONE, c.groups != nullptr);
    finish_pair();
}

INSTANTIATE_TEST_SUITE_P(Rejects, ServerEarlyReject,
                         ::testing::Values(RejectCase{"server_limit_0", 0, true, 0, nullptr},
                                           RejectCase{"plain_accept", 1024, false, 1, nullptr},
                                           RejectCase{"hello_retry", 1024, true, 0, "P-384"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Above the server's receive limit the early data ends the connection.
TEST_F(ServerEarlyData, AboveTheReceiveLimit)
{
    objects();
    ASSERT_EQ(SSL_set_recv_max_early_data(server_, 16), 1);
    size_t n = 0;
    ASSERT_EQ(SSL_write_early_data(client_, kEarlyMsg.data(), kEarlyMsg.size(), &n), 1);
    char buf[256];
    size_t got = 0;
    EXPECT_EQ(SSL_read_early_data(server_, buf, sizeof(buf), &got), SSL_READ_EARLY_DATA_ERROR);
    EXPECT_EQ(SSL_get_error(server_, 0), SSL_ERROR_SSL);
    EXPECT_TRUE(early_queue_has(SSL_R_TOO_MUCH_EARLY_DATA));
    SSL_free(server_);
    SSL_free(client_);
}

// Accepted early data keeps to the limit the ticket announced even when
// the receive limit is higher: a client that claims a larger allowance
// than its ticket carried is stopped at the ticket's.
TEST_F(ServerEarlyData, AcceptedKeepsToTheTicketLimit)
{
    sess_->max_early_data = 4096;  // the client's copy, not the server's
    objects();
    const std::string big(2000, 'e');
    size_t n = 0;
    ASSERT_EQ(SSL_write_early_data(client_, big.data(), big.size(), &n), 1);
    std::string got;
    char buf[4096];
    size_t len = 0;
    int r;
    while ((r = SSL_read_early_data(server_, buf, sizeof(buf), &len)) ==
           SSL_READ_EARLY_DATA_SUCCESS)
        got.append(buf, len);
    EXPECT_EQ(r, SSL_READ_EARLY_DATA_ERROR);
    EXPECT_LE(got.size(), 1024u);
    EXPECT_EQ(SSL_get_error(server_, 0), SSL_ERROR_SSL);
    EXPECT_TRUE(early_queue_has(SSL_R_TOO_MUCH_EARLY_DATA));
    SSL_free(server_);
    SSL_free(client_);
}

// The client keeps to the limit its ticket carries.
TEST_F(ServerEarlyData, ClientKeepsToTheTicketLimit)
{
    objects();
    const std::string big(1025, 'e');
    size_t n = 0;
    EXPECT_EQ(SSL_write_early_data(client_, big.data(), big.size(), &n), 0);
    EXPECT_TRUE(early_queue_has(SSL_R_TOO_MUCH_EARLY_DATA));
    SSL_free(server_);
    SSL_free(client_);
}

struct ReplayCase {
    const char *name;
    uint64_t server_options;
    bool second_accepted;
};

class ServerEarlyReplay : public ServerEarlyData,
                          public ::testing::WithParamInterface<ReplayCase> {};

// Under anti-replay (the default whenever early data is on) a ticket is
// good once: shown again it gives a full handshake and no early data. With
// anti-replay turned off (option 0x1000000, set here on purpose) the
// stateless ticket is accepted twice.
TEST_P(ServerEarlyReplay, TicketShownTwice)
{
    const ReplayCase &c = GetParam();
    SSL_CTX_set_options(sctx_, c.server_options);
    SSL_SESSION_free(sess_);
    sess_ = first_session();
    ASSERT_NE(sess_, nullptr);
    for (int round = 0; round < 2; round++) {
        const bool accept = round == 0 || c.second_accepted;
        objects();
        size_t n = 0;
        ASSERT_EQ(SSL_write_early_data(client_, kEarlyMsg.data(), kEarlyMsg.size(), &n), 1);
        char buf[256];
        size_t got = 0;
        const int first = SSL_read_early_data(server_, buf, sizeof(buf), &got);
        if (accept) {
            ASSERT_EQ(first, SSL_READ_EARLY_DATA_SUCCESS) << round;
            EXPECT_EQ(std::string(buf, got), kEarlyMsg);
        } else {
            EXPECT_EQ(first, SSL_READ_EARLY_DATA_FINISH);
        }
        ASSERT_EQ(create_ssl_connection(server_, client_, SSL_ERROR_NONE), 1);
        EXPECT_EQ(ssl_connection_of(server_)->hit, accept ? 1 : 0) << round;
        EXPECT_EQ(SSL_get_early_data_status(server_),
                  accept ? SSL_EARLY_DATA_ACCEPTED : SSL_EARLY_DATA_REJECTED);
        EXPECT_EQ(SSL_get_early_data_status(client_),
                  accept ? SSL_EARLY_DATA_ACCEPTED : SSL_EARLY_DATA_REJECTED);
        finish_pair();
    }
}

INSTANTIATE_TEST_SUITE_P(Replays, ServerEarlyReplay,
                         ::testing::Values(ReplayCase{"anti_replay", 0, false},
                                           ReplayCase{"no_anti_replay", SSL_OP_NO_ANTI_REPLAY,
                                                      true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
