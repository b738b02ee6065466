// The datagram socket BIO over loopback UDP sockets.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "net_test_util.h"

namespace {

using nettest::Fd;
using Clock = std::chrono::steady_clock;

// Runs the datagram socket BIO against real sockets. The fixture binds two loopback UDP sockets,
// wraps one in bio and keeps the other as the plain peer; peer_send and peer_recv act for the far
// side while a test drives the BIO. The fixture tests run for IPv4 and for IPv6, so expected sizes
// depend on the family. BioPtr frees a whole chain, which matters once a filter is pushed on top.
// A last test uses a Unix socket pair without the fixture.
struct BioDeleter {
    void operator()(BIO *b) const { BIO_free_all(b); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// Two UDP sockets on the loopback address: `bio` over the first
// (unconnected), `peer` a plain socket. Receives are bounded by a time-out.
class BioDgram : public ::testing::TestWithParam<int> {
protected:
    // Both sockets are bound before a test starts, so either side can send first to a known
    // address.
    void SetUp() override
    {
        family = GetParam();
        SKIP_WITHOUT_FAMILY(family);
        int s = nettest::bound_socket(family, SOCK_DGRAM, &bio_addr);
        ASSERT_GE(s, 0);
        peer.reset(nettest::bound_socket(family, SOCK_DGRAM, &peer_addr));
        ASSERT_GE(peer.fd, 0);
        // Five seconds, so a datagram that never arrives fails the test instead of blocking it.
        timeval tv{5, 0};
        setsockopt(peer.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        // With BIO_CLOSE the BIO owns the descriptor s and closes it when freed.
        bio.reset(BIO_new_dgram(s, BIO_CLOSE));
        ASSERT_TRUE(bio);
    }

    void peer_send(const std::string &m)
    {
        ASSERT_EQ(sendto(peer.fd, m.data(), m.size(), 0,
                         reinterpret_cast<sockaddr *>(&bio_addr), nettest::sa_len(family)),
                  (ssize_t)m.size());
    }

    // A failed or timed-out receive returns "(none)", which then appears in the failed comparison.
    std::string peer_recv()
    {
        char buf[2048];
        ssize_t n = recv(peer.fd, buf, sizeof(buf), 0);
        return n < 0 ? std::string("(none)") : std::string(buf, (size_t)n);
    }

    // The caller must free the returned address.
    BIO_ADDR *peer_as_bio_addr()
    {
        BIO_ADDR *a = BIO_ADDR_new();
        BIO_ADDR_make(a, reinterpret_cast<sockaddr *>(&peer_addr));
        return a;
    }

    int family = 0;
    sockaddr_storage bio_addr{}, peer_addr{};
    Fd peer;
    BioPtr bio;
};

TEST_P(BioDgram, ReadTracksSenderAndWriteReplies)
{
    peer_send("ping");
    char buf[64];
    ASSERT_EQ(BIO_read(bio.get(), buf, sizeof(buf)), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");

    // The sender became the peer: writes go back to it.
    EXPECT_EQ(BIO_write(bio.get(), "pong", 4), 4);
    EXPECT_EQ(peer_recv(), "pong");

    BIO_ADDR *got = BIO_ADDR_new();
    // The sizes of an IPv4 and an IPv6 socket address. The control returns how many bytes it
    // copied.
    const long full = family == AF_INET ? 16 : 28;
    EXPECT_EQ(BIO_dgram_get_peer(bio.get(), got), full);
    EXPECT_EQ(memcmp(got, &peer_addr, (size_t)full), 0);
    unsigned char four[4];
    // A non-zero length limits the copy: only the first 4 bytes of the address are written. The
    // connected-socket test passes 0 and gets the whole address.
    EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_DGRAM_GET_PEER, 4, four), 4);
    EXPECT_EQ(memcmp(four, &peer_addr, 4), 0);
    EXPECT_EQ(BIO_dgram_detect_peer_addr(bio.get(), got), full);
    BIO_ADDR_free(got);

    // Sizes that depend on the peer's family.
    EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_DGRAM_GET_FALLBACK_MTU, 0, nullptr),
              family == AF_INET ? 548 : 1232);
    // 28 is a 20-byte IPv4 header plus 8 for UDP, 48 is 40 plus 8 for IPv6. The fallback sizes
    // above are 576 - 28 = 548 and 1280 - 48 = 1232.
    EXPECT_EQ(BIO_dgram_get_mtu_overhead(bio.get()), family == AF_INET ? 28u : 48u);
    EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_DGRAM_SET_DONT_FRAG, 1, nullptr), 0);
    EXPECT_EQ(BIO_dgram_get_effective_caps(bio.get()), 0xFu);
    // Being capable is separate from being enabled: four capability bits are set above while local
    // addressing is still off.
    int enable = -1;
    EXPECT_EQ(BIO_dgram_get_local_addr_enable(bio.get(), &enable), 1);
    EXPECT_EQ(enable, 0);
    EXPECT_EQ(BIO_dgram_set_mtu(bio.get(), 1400), 1400);
    EXPECT_EQ(BIO_dgram_get_mtu(bio.get()), 1400u);
    EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_DGRAM_MTU_DISCOVER, 0, nullptr), -1);
}

TEST_P(BioDgram, PeekLeavesTheDatagramQueued)
{
    peer_send("once");
    EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_DGRAM_SET_PEEK_MODE, 1, nullptr), 1);
    char buf[16];
    ASSERT_EQ(BIO_read(bio.get(), buf, sizeof(buf)), 4);
    // The mode lasts until it is switched off. This read then returns the same datagram again and
    // removes it.
    BIO_ctrl(bio.get(), BIO_CTRL_DGRAM_SET_PEEK_MODE, 0, nullptr);
    ASSERT_EQ(BIO_read(bio.get(), buf, sizeof(buf)), 4);
    EXPECT_EQ(std::string(buf, 4), "once");
}

TEST_P(BioDgram, ConnectedSocketUsesItsPeer)
{
    Fd c(socket(family, SOCK_DGRAM, 0));
    ASSERT_EQ(connect(c.fd, reinterpret_cast<sockaddr *>(&peer_addr), nettest::sa_len(family)),
              0);
    // release gives up the descriptor so that only the BIO closes it. The socket is connected
    // already, and the BIO takes its peer from there without a read or a set call.
    BioPtr cb(BIO_new_dgram(c.release(), BIO_CLOSE));
    BIO_ADDR *got = BIO_ADDR_new();
    EXPECT_GT(BIO_dgram_get_peer(cb.get(), got), 0);
    EXPECT_EQ(memcmp(got, &peer_addr, nettest::sa_len(family)), 0);
    BIO_ADDR_free(got);
    EXPECT_EQ(BIO_write(cb.get(), "via send", 8), 8);
    EXPECT_EQ(peer_recv(), "via send");
    // Unconnecting forgets the peer.
    EXPECT_EQ(BIO_ctrl_set_connected(cb.get(), nullptr), 1);
    // Large enough for an IPv6 address. With the peer forgotten the family is unknown, so even the
    // IPv4 run reports 28.
    unsigned char raw[28];
    EXPECT_EQ(BIO_ctrl(cb.get(), BIO_CTRL_DGRAM_GET_PEER, 0, raw), 28);
}

TEST_P(BioDgram, DeadlineBoundsABlockingRead)
{
    timeval own{5, 0};
    // This control returns 0 on success, whereas setting the deadline below returns 1.
    ASSERT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_DGRAM_SET_RECV_TIMEOUT, 0, &own), 0);
    timeval now;
    gettimeofday(&now, nullptr);
    // 200 ms ahead, with a carry: 900000 + 200000 gives one more second and 100000 microseconds.
    long usec = now.tv_usec + 200000;
    timeval deadline{now.tv_sec + usec / 1000000, usec % 1000000};
    ASSERT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT, 0, &deadline), 1);

    char buf[16];
    auto t0 = Clock::now();
    EXPECT_EQ(BIO_read(bio.get(), buf, sizeof(buf)), -1);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    // The lower bound leaves 50 ms of slack for timing. The upper one lies below the socket's own
    // 5 seconds, so passing shows that the deadline ended the read.
    EXPECT_GE(ms, 150);
    EXPECT_LT(ms, 3000);
    EXPECT_TRUE(BIO_should_retry(bio.get()));
    EXPECT_TRUE(BIO_should_read(bio.get()));
    // Asking clears the condition, hence 1 and then 0.
    EXPECT_EQ(BIO_dgram_recv_timedout(bio.get()), 1);
    EXPECT_EQ(BIO_dgram_recv_timedout(bio.get()), 0);

    // The socket's own time-out is back in place.
    timeval back{};
    EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_DGRAM_GET_RECV_TIMEOUT, 0, &back),
              (long)sizeof(timeval));
    EXPECT_EQ(back.tv_sec, 5);
    EXPECT_EQ(back.tv_usec, 0);
}

TEST_P(BioDgram, DeadlineUnderOneMillisecondStillEnds)
{
    // No time-out of the socket's own: a zero remainder must not become an
    // endless wait.
    char buf[16];
    for (long ahead_us : {-5000L, 0L, 300L}) {
        SCOPED_TRACE(ahead_us);
        timeval now;
        gettimeofday(&now, nullptr);
        // 5 ms in the past, right now, and 0.3 ms ahead. A negative sum borrows a second: 2000 -
        // 5000 = -3000 becomes one second less and 997000 microseconds.
        long usec = now.tv_usec + ahead_us;
        timeval deadline{now.tv_sec + (usec < 0 ? -1 : usec / 1000000),
                         usec < 0 ? usec + 1000000 : usec % 1000000};
        ASSERT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT, 0, &deadline), 1);
        // The read runs in its own thread so that the test can notice when it never returns.
        auto f = std::async(std::launch::async,
                            [&] { return BIO_read(bio.get(), buf, sizeof(buf)); });
        if (f.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
            // A datagram releases the stuck reader, and waiting for it ensures that it no longer
            // uses buf or bio when the test leaves.
            peer_send("unblock");
            f.wait();
            FAIL() << "the read did not stop at the deadline";
        }
        EXPECT_EQ(f.get(), -1);
        EXPECT_TRUE(BIO_should_retry(bio.get()));
    }
}

TEST_P(BioDgram, BatchesGoOutAndComeInWhole)
{
    BIO_ADDR *to = peer_as_bio_addr();
    std::string payload[3] = {"one", "two!", "three"};
    BIO_MSG out[3];
    for (int i = 0; i < 3; i++)
        out[i] = BIO_MSG{payload[i].data(), payload[i].size(), to, nullptr, 99};
    size_t done = 0;
    ASSERT_EQ(BIO_sendmmsg(bio.get(), out, sizeof(BIO_MSG), 3, 0, &done), 1);
    EXPECT_EQ(done, 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(out[i].flags, 0u);
        // One receive per message proves that the batch was sent as separate datagrams and in
        // order.
        EXPECT_EQ(peer_recv(), payload[i]);
    }
    BIO_ADDR_free(to);

    // Three queued datagrams, room for five messages (with a wider stride).
    for (const auto &p : payload)
        peer_send(p);
    ASSERT_TRUE(nettest::readable(BIO_get_fd(bio.get(), nullptr), 5000));
    // The padding makes the array step larger than a BIO_MSG. The receive call must advance by the
    // stride it is given; stepping by its own struct size would land in the padding.
    struct Wide {
        BIO_MSG m;
        char pad[8];
    };
    std::vector<std::vector<char>> bufs(5, std::vector<char>(64));
    std::vector<BIO_ADDR *> from(5);
    Wide in[5];
    for (int i = 0; i < 5; i++) {
        from[i] = BIO_ADDR_new();
        in[i].m = BIO_MSG{bufs[i].data(), bufs[i].size(), from[i], nullptr, 7};
    }
    size_t got = 0, total = 0;
    // The three may arrive across more than one call.
    for (int tries = 0; tries < 50 && total < 3; tries++) {
        ASSERT_TRUE(nettest::readable(BIO_get_fd(bio.get(), nullptr), 5000));
        // Continues at the first unused slot with the space that is left: after a call that
        // returns 2, the next one starts at in[2] with room for 3.
        ASSERT_EQ(BIO_recvmmsg(bio.get(), &in[total].m, sizeof(Wide), 5 - total, 0, &got), 1);
        total += got;
    }
    ASSERT_EQ(total, 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(std::string(bufs[i].data(), in[i].m.data_len), payload[i]);
        EXPECT_EQ(in[i].m.flags, 0u);
        EXPECT_EQ(memcmp(from[i], &peer_addr, nettest::sa_len(family)), 0);
    }
    // Nothing queued on a non-blocking socket: a non-fatal failure.
    ASSERT_EQ(BIO_set_nbio(bio.get(), 1), 1);
    ERR_clear_error();
    // Wanting one message and getting none returns 0 with got at 0, and the error class tells the
    // caller to try again later.
    EXPECT_EQ(BIO_recvmmsg(bio.get(), &in[0].m, sizeof(Wide), 1, 0, &got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(BIO_error_is_non_fatal(ERR_peek_last_error()));
    ERR_clear_error();
    for (auto *a : from)
        BIO_ADDR_free(a);
}

TEST_P(BioDgram, MultiMessageRefusesLocalAddresses)
{
    BIO_ADDR *local = BIO_ADDR_new();
    char c = 'x';
    // The message asks for a local address although local addressing was never enabled, so sending
    // and receiving are both refused with the same reason.
    BIO_MSG m{&c, 1, nullptr, local, 0};
    size_t done = 5;
    ERR_clear_error();
    EXPECT_EQ(BIO_sendmmsg(bio.get(), &m, sizeof(m), 1, 0, &done), 0);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(nettest::last_error().reason, BIO_R_LOCAL_ADDR_NOT_AVAILABLE);
    EXPECT_EQ(BIO_recvmmsg(bio.get(), &m, sizeof(m), 1, 0, &done), 0);
    EXPECT_EQ(nettest::last_error().reason, BIO_R_LOCAL_ADDR_NOT_AVAILABLE);
    // A batch of zero succeeds at once; the message with its local address is not looked at.
    EXPECT_EQ(BIO_sendmmsg(bio.get(), &m, sizeof(m), 0, 0, &done), 1);
    EXPECT_EQ(done, 0u);
    BIO_ADDR_free(local);
}

TEST_P(BioDgram, OversizedDatagramReportsMtuExceeded)
{
    BIO_ADDR *to = peer_as_bio_addr();
    // The address is freed on the next line, so the write relies on the BIO's own record of the
    // peer.
    EXPECT_EQ(BIO_dgram_set_peer(bio.get(), to), 1);
    BIO_ADDR_free(to);
    // More than the 65535 bytes that a UDP length field can express, so this datagram can never be
    // sent. That is why no retry is signalled below.
    std::vector<char> big(70000, 'b');
    EXPECT_EQ(BIO_write(bio.get(), big.data(), (int)big.size()), -1);
    EXPECT_FALSE(BIO_should_retry(bio.get()));
    // The first query reports the size error and clears it, so the second returns 0.
    EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_DGRAM_MTU_EXCEEDED, 0, nullptr), 1);
    EXPECT_EQ(BIO_ctrl(bio.get(), BIO_CTRL_DGRAM_MTU_EXCEEDED, 0, nullptr), 0);
}

TEST_P(BioDgram, BufferFilterSendsOneDatagramPerFlush)
{
    // bio gives up ownership before the push and takes back the head of the chain, so freeing it
    // once releases both filter and socket BIO.
    BIO *chain = BIO_push(BIO_new(BIO_f_buffer()), bio.release());
    bio.reset(chain);
    BIO_ADDR *to = peer_as_bio_addr();
    std::string a = "first-", b = "second";
    BIO_MSG m[2] = {{a.data(), a.size(), to, nullptr, 0}, {b.data(), b.size(), to, nullptr, 0}};
    size_t done = 0;
    ASSERT_EQ(BIO_sendmmsg(chain, m, sizeof(BIO_MSG), 2, 0, &done), 1);
    EXPECT_EQ(done, 2u);
    // The buffer holds both messages until this call and passes them down in one write, so the
    // peer sees a single 12-byte datagram.
    EXPECT_EQ(BIO_flush(chain), 1);
    EXPECT_EQ(peer_recv(), "first-second");
    BIO_ADDR_free(to);
}

// Adds a readable family name to each test instead of a parameter index.
INSTANTIATE_TEST_SUITE_P(Families, BioDgram, ::testing::Values(AF_INET, AF_INET6),
                         [](const auto &info) { return info.param == AF_INET ? "IPv4" : "IPv6"; });

TEST(BioDgramLocal, UnixDatagramPair)
{
    int sv[2];
    // The two sockets are connected to each other from the start, so neither BIO needs a peer
    // address.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, sv), 0);
    BioPtr a(BIO_new_dgram(sv[0], BIO_CLOSE)), b(BIO_new_dgram(sv[1], BIO_CLOSE));
    EXPECT_EQ(BIO_write(a.get(), "local", 5), 5);
    char buf[8];
    EXPECT_EQ(BIO_read(b.get(), buf, sizeof(buf)), 5);
    EXPECT_EQ(std::string(buf, 5), "local");
    EXPECT_EQ(BIO_get_fd(a.get(), nullptr), sv[0]);
    BIO *fresh = BIO_new(BIO_s_datagram());
    // Without a descriptor the query answers -1 and the read fails instead of touching some other
    // socket.
    EXPECT_EQ(BIO_get_fd(fresh, nullptr), -1);
    EXPECT_EQ(BIO_read(fresh, buf, sizeof(buf)), -1);  // no socket yet
    BIO_free(fresh);
}

}  // namespace
