// A TLS 1.3 client that closes its connection right after its Finished:
// the server's tickets can no longer be delivered, yet its handshake
// completes. Real sockets carry the records so that the write fails with
// the system's own error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "internal/sys_error.h"
#include "srv_test_util.h"
#include "ssltestlib.h"
#include "testutil.h"

namespace {

void nonblocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A connected pair of stream sockets: fds[0] for the client, fds[1] for
// the server.
bool unix_pair(int fds[2])
{
    return socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0;
}

bool tcp_pair(int fds[2])
{
    const int lsn = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    bool ok = lsn >= 0 && bind(lsn, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
              listen(lsn, 1) == 0 && getsockname(lsn, reinterpret_cast<sockaddr *>(&a), &len) == 0;
    fds[0] = ok ? socket(AF_INET, SOCK_STREAM, 0) : -1;
    ok = ok && fds[0] >= 0 && connect(fds[0], reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
    fds[1] = ok ? accept(lsn, nullptr, nullptr) : -1;
    if (lsn >= 0)
        close(lsn);
    return ok && fds[1] >= 0;
}

// Closes the client's socket; with `reset` the close resets the connection
// instead of ending it in order.
void close_client(int fd, bool reset)
{
    if (reset) {
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    }
    close(fd);
}

struct GoneCase {
    const char *name;
    bool (*make)(int fds[2]);
    bool reset;
};

class ServerPeerGone : public ::testing::TestWithParam<GoneCase> {
  protected:
    static void SetUpTestSuite() { test_streams_open(); }
    static void TearDownTestSuite() { test_streams_close(); }
};

TEST_P(ServerPeerGone, TicketsToAClosedClient)
{
    const GoneCase &c = GetParam();
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    ASSERT_EQ(create_ssl_ctx_pair(nullptr, TLS_server_method(), TLS_client_method(), TLS1_3_VERSION,
                                  TLS1_3_VERSION, &sctx, &cctx, SRV_TEST_CERTS_DIR "/p256-leaf.pem",
                                  SRV_TEST_CERTS_DIR "/p256-leaf.key"),
              1);
    int fds[2] = {-1, -1};
    ASSERT_TRUE(c.make(fds));
    nonblocking(fds[0]);
    nonblocking(fds[1]);
    SSL *client = SSL_new(cctx);
    SSL *server = SSL_new(sctx);
    ASSERT_NE(client, nullptr);
    ASSERT_NE(server, nullptr);
    BIO *cb = BIO_new_socket(fds[0], BIO_NOCLOSE);
    BIO *sb = BIO_new_socket(fds[1], BIO_NOCLOSE);
    SSL_set_bio(client, cb, cb);
    SSL_set_bio(server, sb, sb);
    SSL_set_connect_state(client);
    SSL_set_accept_state(server);

    // Client hello, the server's flight, the client's Finished: the client
    // is done while its Finished still waits in the server's socket.
    ASSERT_EQ(SSL_connect(client), -1);
    ASSERT_EQ(SSL_get_error(client, -1), SSL_ERROR_WANT_READ);
    ASSERT_EQ(SSL_accept(server), -1);
    ASSERT_EQ(SSL_get_error(server, -1), SSL_ERROR_WANT_READ);
    ASSERT_EQ(SSL_connect(client), 1);
    SSL_free(client);
    close_client(fds[0], c.reset);

    tsrn_sys_error_clear();
    EXPECT_EQ(SSL_accept(server), 1) << SSL_get_error(server, 0);
    EXPECT_TRUE(tsrn_sys_error_is_peer_gone(tsrn_sys_error_last())) << tsrn_sys_error_last();
    EXPECT_EQ(SSL_is_init_finished(server), 1);
    EXPECT_EQ(ERR_peek_error(), 0UL);
    SSL_free(server);
    close(fds[1]);
    SSL_CTX_free(sctx);
    SSL_CTX_free(cctx);
}

INSTANTIATE_TEST_SUITE_P(Closes, ServerPeerGone,
                         ::testing::Values(GoneCase{"unix_closed", unix_pair, false},
                                           GoneCase{"tcp_reset", tcp_pair, true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
