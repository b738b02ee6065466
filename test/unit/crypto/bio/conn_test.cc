// The connect BIO over the loopback interface.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/tcp.h>

#include <chrono>
#include <string>
#include <vector>

#include "net_test_util.h"

namespace {

using nettest::Fd;
using Clock = std::chrono::steady_clock;

// An IPv6 address contains colons itself, so it is put in brackets to keep the port apart, as in
// "[::1]:8080".
std::string host_port(const sockaddr_storage &ss)
{
    const int port = nettest::port_of(ss);
    return ss.ss_family == AF_INET ? "127.0.0.1:" + std::to_string(port)
                                   : "[::1]:" + std::to_string(port);
}

// Calls BIO_do_connect until it is done, waiting for the socket in between.
long connect_within(BIO *b, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    long r;
    // Ends on success, on a failure that is not to be retried, or when the time is up. The last
    // result is returned, so a timeout looks like a failure to the caller.
    while ((r = BIO_do_connect(b)) <= 0 && BIO_should_retry(b) && Clock::now() < end) {
        // A socket becomes writable when its connection attempt ends, either way. The short wait
        // bounds each round, also when there is no descriptor, because poll ignores negative ones.
        pollfd p{(int)BIO_get_fd(b, nullptr), POLLOUT, 0};
        poll(&p, 1, 50);
    }
    return r;
}

// These calls only store settings and read them back; no socket is opened, so the host names need
// not exist.
TEST(BioConnect, HostAndServiceSettings)
{
    BIO *b = BIO_new(BIO_s_connect());
    EXPECT_EQ(BIO_get_fd(b, nullptr), -1);  // nothing set yet
    EXPECT_EQ(BIO_set_conn_hostname(b, "example.test:8443"), 1);
    EXPECT_STREQ(BIO_get_conn_hostname(b), "example.test");
    EXPECT_STREQ(BIO_get_conn_port(b), "8443");
    // A host without a port replaces only the host, so the earlier 8443 stays.
    EXPECT_EQ(BIO_set_conn_hostname(b, "other.test"), 1);
    EXPECT_STREQ(BIO_get_conn_hostname(b), "other.test");
    EXPECT_STREQ(BIO_get_conn_port(b), "8443");
    EXPECT_EQ(BIO_set_conn_port(b, "https"), 1);
    EXPECT_STREQ(BIO_get_conn_port(b), "https");
    // The brackets serve only to separate the port and are not part of the stored host.
    EXPECT_EQ(BIO_set_conn_hostname(b, "[::1]:99"), 1);
    EXPECT_STREQ(BIO_get_conn_hostname(b), "::1");
    EXPECT_STREQ(BIO_get_conn_port(b), "99");

    BIO_ADDR *a = BIO_ADDR_new();
    const unsigned char v4[4] = {192, 0, 2, 9};
    // The port goes in network byte order and is later read back as the decimal text "25".
    BIO_ADDR_rawmake(a, AF_INET, v4, 4, htons(25));
    EXPECT_EQ(BIO_set_conn_address(b, a), 1);
    EXPECT_STREQ(BIO_get_conn_hostname(b), "192.0.2.9");
    EXPECT_STREQ(BIO_get_conn_port(b), "25");
    // The BIO does not need the address any more: host and port are still there for the duplicate
    // below.
    BIO_ADDR_free(a);

    EXPECT_EQ(BIO_set_conn_ip_family(b, BIO_FAMILY_IPV4), 1);
    EXPECT_EQ(BIO_get_conn_ip_family(b), BIO_FAMILY_IPV4);
    EXPECT_EQ(BIO_set_conn_mode(b, BIO_SOCK_NODELAY), 1);
    EXPECT_EQ(BIO_get_conn_mode(b), BIO_SOCK_NODELAY);
    // Adds the non-blocking bit to the mode and leaves the no-delay bit set before it in place.
    EXPECT_EQ(BIO_set_nbio(b, 1), 1);
    EXPECT_EQ(BIO_get_conn_mode(b), BIO_SOCK_NODELAY | BIO_SOCK_NONBLOCK);
    // This is neither SOCK_STREAM nor SOCK_DGRAM, so it is refused.
    EXPECT_EQ(BIO_set_sock_type(b, 3), 0);
    EXPECT_EQ(BIO_set_sock_type(b, SOCK_DGRAM), 1);
    EXPECT_EQ(BIO_get_sock_type(b), SOCK_DGRAM);

    // A duplicate carries the settings over.
    BIO *d = BIO_new(BIO_s_connect());
    // The copy goes into a BIO that already exists and has the same type.
    ASSERT_EQ(BIO_ctrl(b, BIO_CTRL_DUP, 0, d), 1);
    EXPECT_STREQ(BIO_get_conn_hostname(d), "192.0.2.9");
    EXPECT_STREQ(BIO_get_conn_port(d), "25");
    EXPECT_EQ(BIO_get_conn_ip_family(d), BIO_FAMILY_IPV4);
    BIO_free(d);
    BIO_free(b);
}

// Both mistakes are reported when connecting, with a reason that names the missing or unsupported
// setting.
TEST(BioConnect, SetupErrors)
{
    BIO *b = BIO_new(BIO_s_connect());
    ERR_clear_error();
    EXPECT_EQ(BIO_set_conn_port(b, nullptr), 1);  // NULL is ignored
    EXPECT_LE(BIO_do_connect(b), 0);
    EXPECT_EQ(nettest::last_error().reason, BIO_R_NO_HOSTNAME_OR_SERVICE_SPECIFIED);
    BIO_set_conn_hostname(b, "127.0.0.1:1");
    int fam = 5;
    BIO_ctrl(b, BIO_C_SET_CONNECT, 3, &fam);
    EXPECT_LE(BIO_do_connect(b), 0);
    EXPECT_EQ(nettest::last_error().reason, BIO_R_UNSUPPORTED_IP_FAMILY);
    BIO_free(b);
}

// The parameter is the address family, so each test runs once over IPv4 and once over IPv6, or is
// skipped where the family is not available.
class BioConnectTcp : public ::testing::TestWithParam<int> {};

TEST_P(BioConnectTcp, BlockingConnectAndLineReads)
{
    SKIP_WITHOUT_FAMILY(GetParam());
    sockaddr_storage ls;
    Fd lst(nettest::listener(GetParam(), &ls));
    ASSERT_GE(lst.fd, 0);
    BIO *b = BIO_new_connect(host_port(ls).c_str());
    ASSERT_NE(b, nullptr);
    // The info callback is a plain function pointer and cannot capture anything, so the vector
    // reaches it through the callback argument.
    std::vector<int> states;
    BIO_set_info_callback(b, [](BIO *bio, int state, int res) {
        reinterpret_cast<std::vector<int> *>(BIO_get_callback_arg(bio))->push_back(state);
        // Returning the result unchanged lets the connection go on as if nobody were watching.
        return res;
    });
    BIO_set_callback_arg(b, reinterpret_cast<char *>(&states));
    ASSERT_EQ(BIO_do_connect(b), 1);
    // The states arrive in order, and the last one is reported twice.
    EXPECT_EQ(states, (std::vector<int>{2, 3, 4, 5, 5}));
    // The blocking connect could finish before this call because the system completes handshakes
    // for a listening socket by itself and queues them.
    Fd peer(accept(lst.fd, nullptr, nullptr));
    ASSERT_GE(peer.fd, 0);

    const int fd = (int)BIO_get_fd(b, nullptr);
    int ka = 0;
    socklen_t kl = sizeof(ka);
    getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &ka, &kl);
    EXPECT_EQ(ka, 1);  // stream connections always ask for keep-alive
    EXPECT_EQ(BIO_get_conn_ip_family(b), GetParam() == AF_INET ? BIO_FAMILY_IPV4 : BIO_FAMILY_IPV6);
    unsigned char raw[28];
    // Returns the size of the address, which depends on the family. The buffer of 28 bytes has
    // room for an IPv6 socket address.
    EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_DGRAM_GET_PEER, 0, raw), (long)nettest::sa_len(GetParam()));
    EXPECT_EQ(memcmp(raw, &ls, nettest::sa_len(GetParam())), 0);

    EXPECT_EQ(BIO_puts(b, "hello"), 5);
    char buf[64];
    ASSERT_EQ(read(peer.fd, buf, 5), 5);
    ASSERT_EQ(write(peer.fd, "line one\nline two", 17), 17);
    EXPECT_EQ(BIO_gets(b, buf, sizeof(buf)), 9);
    EXPECT_STREQ(buf, "line one\n");
    // Closing the peer ends the data, so the second line is returned without a newline: 17 bytes
    // sent, 9 in the first line and 8 here.
    peer.reset();
    EXPECT_EQ(BIO_gets(b, buf, sizeof(buf)), 8);
    EXPECT_STREQ(buf, "line two");
    EXPECT_EQ(BIO_eof(b), 1);
    BIO_free(b);
}

TEST_P(BioConnectTcp, RefusedConnection)
{
    SKIP_WITHOUT_FAMILY(GetParam());
    // The socket is bound just to obtain a port and is closed again without listening, so a
    // connection to that port is refused.
    sockaddr_storage ls;
    { Fd tmp(nettest::bound_socket(GetParam(), SOCK_STREAM, &ls)); }
    for (bool nbio : {false, true}) {
        SCOPED_TRACE(nbio);
        BIO *b = BIO_new_connect(host_port(ls).c_str());
        BIO_set_nbio(b, nbio);
        ERR_clear_error();
        // The outcome must be the same in both modes: 0 and no request to retry.
        EXPECT_EQ(connect_within(b, 5000), 0);
        EXPECT_FALSE(BIO_should_retry(b));
        bool refused = false;
        unsigned long e;
        int last_reason = 0;
        // The system error and the BIO library's reason are separate entries, so the whole queue
        // is read. Emptying it also gives the next round a clean start.
        while ((e = ERR_get_error()) != 0) {
            if (ERR_SYSTEM_ERROR(e) && ERR_GET_REASON(e) == ECONNREFUSED)
                refused = true;
            else if (ERR_GET_LIB(e) == ERR_LIB_BIO)
                last_reason = ERR_GET_REASON(e);
        }
        EXPECT_TRUE(refused);
        // Which of the two applies depends on whether the refusal came from the first connect call
        // or was found out later.
        EXPECT_TRUE(last_reason == BIO_R_CONNECT_ERROR || last_reason == BIO_R_NBIO_CONNECT_ERROR);
        BIO_free(b);
    }
}

TEST_P(BioConnectTcp, NonBlockingConnectReturnsWhilePending)
{
    const int family = GetParam();
    SKIP_WITHOUT_FAMILY(family);
    sockaddr_storage ls;
    Fd lst(nettest::bound_socket(family, SOCK_STREAM, &ls));
    ASSERT_GE(lst.fd, 0);
    // A listener whose queue is full drops new handshakes, so connects to
    // it stay under way.
    ASSERT_EQ(listen(lst.fd, 0), 0);
    // The accept calls below are made without knowing whether a connection is waiting, so they
    // must not block.
    fcntl(lst.fd, F_SETFL, O_NONBLOCK);
    // These connections use up the listener's queue before the tested one arrives. They are
    // non-blocking because some of them may never complete.
    std::vector<Fd> fillers(4);
    for (auto &f : fillers) {
        f.reset(socket(family, SOCK_STREAM | SOCK_NONBLOCK, 0));
        connect(f.fd, reinterpret_cast<sockaddr *>(&ls), nettest::sa_len(family));
    }
    usleep(50000);

    BIO *b = BIO_new_connect(host_port(ls).c_str());
    BIO_set_nbio(b, 1);
    auto t0 = Clock::now();
    long r = BIO_do_connect(b);
    // A second call while the handshake is pending must return as promptly as the first.
    long r2 = r > 0 ? r : BIO_do_connect(b);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    // How many connections fit in the queue is up to the system. If one more got through, there is
    // no pending state to test.
    if (r2 > 0) {
        BIO_free(b);
        GTEST_SKIP() << "the connection came up at once";
    }
    EXPECT_LE(r2, 0);
    EXPECT_LT(ms, 500);  // returned instead of waiting for the handshake
    EXPECT_TRUE(BIO_should_retry(b));
    EXPECT_TRUE(BIO_should_io_special(b));
    EXPECT_EQ(BIO_get_retry_reason(b), BIO_RR_CONNECT);
    // Waiting is not a failure, so it must leave no error behind.
    EXPECT_EQ(ERR_peek_error(), 0u);

    // Draining the queue lets the handshake through on a retransmission.
    for (int i = 0; i < 8; i++) {
        Fd acc(accept(lst.fd, nullptr, nullptr));
        if (acc.fd < 0)
            usleep(20000);
    }
    fillers.clear();
    const auto end = Clock::now() + std::chrono::seconds(10);
    // connect_within would not do here, since connections must also be accepted between the
    // attempts to keep room in the queue.
    while ((r = BIO_do_connect(b)) <= 0 && BIO_should_retry(b) && Clock::now() < end) {
        Fd acc(accept(lst.fd, nullptr, nullptr));
        usleep(20000);
    }
    EXPECT_EQ(r, 1);
    BIO_free(b);
}

INSTANTIATE_TEST_SUITE_P(Families, BioConnectTcp, ::testing::Values(AF_INET, AF_INET6),
                         [](const auto &info) { return info.param == AF_INET ? "IPv4" : "IPv6"; });

TEST(BioConnect, FallsBackToTheNextAddress)
{
    // Without a host the resolver gives the loopback addresses of both
    // families, IPv6 first; only the IPv4 one listens.
    sockaddr_storage ls;
    Fd lst(nettest::listener(AF_INET, &ls));
    ASSERT_GE(lst.fd, 0);
    const std::string port = std::to_string(nettest::port_of(ls));
    BIO_ADDRINFO *res = nullptr;
    ASSERT_EQ(BIO_lookup(nullptr, port.c_str(), BIO_LOOKUP_CLIENT, AF_UNSPEC, SOCK_STREAM, &res),
              1);
    // The order is taken from the resolver and not assumed, because the expected number of
    // attempts depends on it.
    const bool v6_first = BIO_ADDRINFO_family(res) == AF_INET6;
    BIO_ADDRINFO_free(res);

    BIO *b = BIO_new(BIO_s_connect());
    BIO_set_conn_port(b, port.c_str());
    int sockets_made = 0;
    BIO_set_callback_arg(b, reinterpret_cast<char *>(&sockets_made));
    // Counts how often the connect state is reached, which happens once for each address tried.
    BIO_set_info_callback(b, [](BIO *bio, int state, int res) {
        if (state == BIO_CONN_S_CONNECT)
            ++*reinterpret_cast<int *>(BIO_get_callback_arg(bio));
        return res != 0 ? res : -1;  // 0 would stop the attempt
    });
    ERR_clear_error();
    ASSERT_EQ(BIO_do_connect(b), 1);
    // With IPv6 first, one attempt is refused and the second succeeds, which makes 2; otherwise
    // the first address is already the right one.
    EXPECT_EQ(sockets_made, v6_first ? 2 : 1);
    EXPECT_EQ(ERR_peek_error(), 0u);  // the refused attempt left nothing behind
    EXPECT_EQ(BIO_get_conn_ip_family(b), BIO_FAMILY_IPV4);
    BIO_free(b);
}

TEST(BioConnect, DatagramConnection)
{
    sockaddr_storage us;
    Fd udp(nettest::bound_socket(AF_INET, SOCK_DGRAM, &us));
    ASSERT_GE(udp.fd, 0);
    BIO *b = BIO_new_connect(host_port(us).c_str());
    // The type has to be chosen before connecting; once the connection has started, a change is
    // refused.
    EXPECT_EQ(BIO_set_sock_type(b, SOCK_DGRAM), 1);
    ASSERT_EQ(BIO_do_connect(b), 1);
    EXPECT_EQ(BIO_set_sock_type(b, SOCK_STREAM), 0);  // already started
    BIO *d = nullptr;
    // The datagram BIO still belongs to b, so it is not freed here.
    ASSERT_EQ(BIO_get0_dgram_bio(b, &d), 1);
    EXPECT_EQ(BIO_method_type(d), BIO_TYPE_DGRAM);

    EXPECT_EQ(BIO_write(b, "datagram", 8), 8);
    char buf[32];
    sockaddr_storage from;
    socklen_t fl = sizeof(from);
    ASSERT_TRUE(nettest::readable(udp.fd, 5000));
    // Besides the data, this yields the address of the connecting socket, which is needed to send
    // the reply.
    ASSERT_EQ(recvfrom(udp.fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&from), &fl), 8);

    // Multi-message calls go through to the datagram BIO.
    std::string reply = "reply";
    ASSERT_EQ(sendto(udp.fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from), fl),
              5);
    ASSERT_TRUE(nettest::readable((int)BIO_get_fd(b, nullptr), 5000));
    // The length goes in as the size of the buffer and comes back as the number of bytes received.
    BIO_MSG m{buf, sizeof(buf), nullptr, nullptr, 0};
    size_t done = 0;
    ASSERT_EQ(BIO_recvmmsg(b, &m, sizeof(m), 1, 0, &done), 1);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(std::string(buf, m.data_len), reply);

    ERR_clear_error();
    EXPECT_EQ(BIO_gets(b, buf, sizeof(buf)), -1);
    EXPECT_EQ(nettest::last_error().reason, ERR_GET_REASON(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED));
    BIO_free(b);

    // A stream connection has no datagram path.
    BIO *s = BIO_new(BIO_s_connect());
    sockaddr_storage ls;
    Fd lst(nettest::listener(AF_INET, &ls));
    BIO_set_conn_hostname(s, host_port(ls).c_str());
    // The counter still holds 1 from the earlier call, so the check for 0 shows that a refused
    // call resets it.
    EXPECT_EQ(BIO_sendmmsg(s, &m, sizeof(m), 1, 0, &done), 0);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(nettest::last_error().reason, ERR_GET_REASON(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED));
    BIO_free(s);
}

TEST(BioConnect, CallbackCanStopAndCloseFlagKeepsSocket)
{
    sockaddr_storage ls;
    Fd lst(nettest::listener(AF_INET, &ls));
    BIO *b = BIO_new_connect(host_port(ls).c_str());
    // A 0 returned in the connect state stops the attempt. After the callback is removed, the same
    // BIO can still connect.
    BIO_set_info_callback(b, [](BIO *, int state, int res) {
        return state == BIO_CONN_S_CONNECT ? 0 : res;
    });
    EXPECT_EQ(BIO_do_connect(b), 0);
    BIO_set_info_callback(b, nullptr);
    EXPECT_EQ(BIO_do_connect(b), 1);
    EXPECT_EQ(BIO_read(b, nullptr, 0), 0);  // connected, nothing to do

    // The socket now outlives the BIO, so the test has to fetch the descriptor first and close it
    // itself.
    BIO_set_close(b, BIO_NOCLOSE);
    const int fd = (int)BIO_get_fd(b, nullptr);
    BIO_free(b);
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
    close(fd);

    // Reset starts over with a fresh connection.
    BIO *r = BIO_new_connect(host_port(ls).c_str());
    ASSERT_EQ(BIO_do_connect(r), 1);
    const int first = (int)BIO_get_fd(r, nullptr);
    EXPECT_EQ(BIO_reset(r), 0);
    // Checked before connecting again, because the new socket may be given the same descriptor
    // number.
    EXPECT_EQ(fcntl(first, F_GETFD), -1);
    EXPECT_EQ(BIO_do_connect(r), 1);
    BIO_free(r);
}

}  // namespace
