// One listener on a loopback UDP socket used from several threads at once:
// blocking accepts woken by other threads' ticks, then blocking waits for
// each connection's datagrams while the others pump the shared socket.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "dtls_listener.h"
#include "loopback_udp.h"
#include "tessarn/ssl.h"

namespace {

int lt_udp(sockaddr_in *addr) { return tsrn_test_loopback_udp(addr, false); }

TEST(DtlsListenerThreads, BlockingAcceptsAndDatagramWaits)
{
    constexpr int kThreads = 4;
    sockaddr_in srv{};
    const int sfd = lt_udp(&srv);
    ASSERT_GE(sfd, 0);
    SSL_CTX *ctx = SSL_CTX_new(DTLS_server_method());
    SSL *ls = SSL_new_listener(ctx, SSL_LISTENER_FLAG_NO_VALIDATE);
    ASSERT_NE(ls, nullptr);
    BIO *sock = BIO_new_dgram(sfd, BIO_CLOSE);
    ASSERT_NE(sock, nullptr);
    BIO_up_ref(sock);
    SSL_set0_rbio(ls, sock);
    SSL_set0_wbio(ls, sock);
    ASSERT_EQ(SSL_get_blocking_mode(ls), 1);

    std::vector<int> clients(kThreads);
    std::vector<sockaddr_in> caddr(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        clients[i] = lt_udp(&caddr[i]);
        ASSERT_GE(clients[i], 0);
    }

    std::vector<SSL *> accepted(kThreads, nullptr);
    std::atomic<int> got_datagram{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> th;
    for (int i = 0; i < kThreads; ++i) {
        th.emplace_back([&, i] {
            ++ready;
            accepted[i] = SSL_accept_connection(ls, 0);
            if (accepted[i] != nullptr && dtls_listener_wait_for_datagram(accepted[i]))
                ++got_datagram;
        });
    }
    while (ready.load() < kThreads)
        std::this_thread::yield();
    usleep(20000);  // let the threads block
    for (int i = 0; i < kThreads; ++i)
        ASSERT_EQ(sendto(clients[i], "hello", 5, 0, reinterpret_cast<sockaddr *>(&srv), sizeof(srv)), 5);
    // Each accepted connection then gets a datagram of its own; the
    // connections were handed out in no particular order.
    usleep(50000);
    for (int i = 0; i < kThreads; ++i)
        ASSERT_EQ(sendto(clients[i], "again", 5, 0, reinterpret_cast<sockaddr *>(&srv), sizeof(srv)), 5);
    for (std::thread &t : th)
        t.join();

    std::set<SSL *> distinct(accepted.begin(), accepted.end());
    EXPECT_EQ(distinct.size(), (size_t)kThreads);
    EXPECT_EQ(distinct.count(nullptr), 0u);
    EXPECT_EQ(got_datagram.load(), kThreads);
    for (SSL *s : accepted)
        SSL_free(s);
    SSL_free(ls);
    SSL_CTX_free(ctx);
    for (int fd : clients)
        close(fd);
}

}  // namespace
