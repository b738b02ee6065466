// The datagram demultiplexer over loopback UDP sockets and injected
// datagrams: batches, numbering, pending-first delivery, error handling,
// buffer sizes and the free-list bound.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "dtls/dgram_demux.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"

namespace {

// Closes its descriptor at scope end. The value -1 means there is nothing to close, which lets a
// test close the socket early and reset the field.
struct DmxSock {
    int fd = -1;
    ~DmxSock()
    {
        if (fd >= 0)
            close(fd);
    }
};

// A bound non-blocking UDP socket on the loopback address of a family.
int dmx_udp_bound(int family, sockaddr_storage *out)
{
    int fd = socket(family, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_storage ss{};
    socklen_t len;
    // The port stays zero in both branches, so the kernel picks a free one and parallel runs do
    // not collide.
    if (family == AF_INET) {
        auto *a = reinterpret_cast<sockaddr_in *>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof(sockaddr_in);
    } else {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        len = sizeof(sockaddr_in6);
    }
    // After the bind, getsockname overwrites ss with the real address, including the port the
    // kernel chose. The caller needs that port to send to this socket.
    if (bind(fd, reinterpret_cast<sockaddr *>(&ss), len) != 0
        || getsockname(fd, reinterpret_cast<sockaddr *>(&ss), &len) != 0) {
        close(fd);
        return -1;
    }
    // Without O_NONBLOCK a pump on an empty socket would hang instead of answering -1.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    *out = ss;
    return fd;
}

// The storage struct is larger than either address type, so calls get the exact length for the
// family.
socklen_t dmx_sa_len(const sockaddr_storage &ss)
{
    return ss.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

uint16_t dmx_port(const sockaddr_storage &ss)
{
    return ss.ss_family == AF_INET ? ntohs(reinterpret_cast<const sockaddr_in &>(ss).sin_port)
                                   : ntohs(reinterpret_cast<const sockaddr_in6 &>(ss).sin6_port);
}

// A copy of the datagram's fields, since the element itself may be back in the pool by the time a
// test looks.
struct Seen {
    uint64_t id;
    size_t len;
    int family;
    uint16_t port;
    unsigned char first;
};

// A handler that records what it receives and gives the buffer back.
struct Recorder {
    DGRAM_DEMUX *d = nullptr;
    std::vector<Seen> seen;
    std::vector<DGRAM_ELEM *> kept;
    bool keep = false;
    // Runs once, after the first datagram has been recorded; a test uses it to call the pump from
    // inside a handler.
    std::function<void(Recorder &)> on_first;

    // Static so that it fits the demultiplexer's callback type; the Recorder arrives through arg.
    static void handle(DGRAM_ELEM *e, void *arg)
    {
        auto *r = static_cast<Recorder *>(arg);
        EXPECT_EQ(e->state, DGRAM_ELEM_HANDED_OUT);
        // The fields are copied before the element is released, because a released buffer can be
        // used again. An empty datagram records 0 as its first byte, as it has no byte to read.
        r->seen.push_back({e->datagram_id, e->data_len, BIO_ADDR_family(&e->peer),
                           ntohs(BIO_ADDR_rawport(&e->peer)), e->data_len ? e->data()[0] : (unsigned char)0});
        // A kept element stays out of the pool until the test or the fixture's destructor gives it
        // back.
        if (r->keep)
            r->kept.push_back(e);
        else
            tsrn_dgram_demux_release_elem(r->d, e);
        if (r->seen.size() == 1 && r->on_first) {
            // The hook is moved to a local before the call because it can re-enter this handler
            // through a nested pump. The nested calls see two or more entries in seen, so they do
            // not start it again.
            auto f = std::move(r->on_first);
            f(*r);
        }
    }
};

// Owns a demultiplexer, its BIO and the recorder that serves as its handler. The teardown order
// matters: kept elements go back while the demultiplexer still exists, and the BIO is freed after
// the demultiplexer that reads from it.
struct DemuxFixture {
    DGRAM_DEMUX *d = nullptr;
    BIO *bio = nullptr;
    Recorder rec;
    ~DemuxFixture()
    {
        for (DGRAM_ELEM *e : rec.kept)
            tsrn_dgram_demux_release_elem(d, e);
        tsrn_dgram_demux_free(d);
        BIO_free(bio);
    }
    void make(BIO *b, int use_lock = 1)
    {
        bio = b;
        d = tsrn_dgram_demux_new(b, use_lock, nullptr, nullptr);
        ASSERT_NE(d, nullptr);
        rec.d = d;
        // The handler keeps a pointer to rec, so the fixture must stay where it is while the
        // demultiplexer lives.
        tsrn_dgram_demux_set_default_handler(d, Recorder::handle, &rec);
    }
};

void dmx_send(int from, const sockaddr_storage &to, unsigned char tag, size_t len)
{
    // Every byte carries the tag, so the first byte alone tells the receiver which datagram it
    // has.
    std::vector<unsigned char> buf(len, tag);
    ASSERT_EQ(sendto(from, buf.data(), len, 0, reinterpret_cast<const sockaddr *>(&to),
                     dmx_sa_len(to)),
              (ssize_t)len);
}

TEST(DgramDemux, BatchesOfThirtyTwoNumberedWithTheirPeers)
{
    for (int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET ? "127.0.0.1" : "::1");
        sockaddr_storage srv{}, c1{}, c2{};
        DmxSock s, a, b;
        s.fd = dmx_udp_bound(family, &srv);
        a.fd = dmx_udp_bound(family, &c1);
        b.fd = dmx_udp_bound(family, &c2);
        ASSERT_GE(s.fd, 0);
        ASSERT_GE(a.fd, 0);
        ASSERT_GE(b.fd, 0);
        // Even datagrams come from one client and odd ones from the other, and each has its own
        // length from 100 to 139. A mix-up of data, length or peer within a batch therefore shows.
        for (int i = 0; i < 40; ++i)
            dmx_send(i % 2 ? b.fd : a.fd, srv, (unsigned char)i, 100 + i);

        DemuxFixture f;
        f.make(BIO_new_dgram(s.fd, BIO_NOCLOSE));
        EXPECT_EQ(tsrn_dgram_demux_pump(f.d), 1);
        ASSERT_EQ(f.rec.seen.size(), 32u);  // one multi-message read
        // The second pump delivers the remaining 8 datagrams, and the third finds the socket empty
        // and answers -1.
        EXPECT_EQ(tsrn_dgram_demux_pump(f.d), 1);
        ASSERT_EQ(f.rec.seen.size(), 40u);
        EXPECT_EQ(tsrn_dgram_demux_pump(f.d), -1);
        for (size_t i = 0; i < 40; ++i) {
            // Numbers run on from one batch to the next. Datagram 33 arrives in the second pump
            // yet has id 33, length 133 and the second client's port.
            EXPECT_EQ(f.rec.seen[i].id, i);
            EXPECT_EQ(f.rec.seen[i].len, 100 + i);
            EXPECT_EQ(f.rec.seen[i].first, (unsigned char)i);
            EXPECT_EQ(f.rec.seen[i].family, family);
            EXPECT_EQ(f.rec.seen[i].port, dmx_port(i % 2 ? c2 : c1));
        }
        EXPECT_FALSE(tsrn_dgram_demux_has_pending(f.d));
    }
}

TEST(DgramDemux, PendingDatagramsGoFirstWithoutReadingTheNetwork)
{
    sockaddr_storage srv{}, cl{};
    DmxSock s, c;
    s.fd = dmx_udp_bound(AF_INET, &srv);
    c.fd = dmx_udp_bound(AF_INET, &cl);
    ASSERT_GE(s.fd, 0);
    ASSERT_GE(c.fd, 0);
    for (unsigned char i = 0; i < 3; ++i)
        dmx_send(c.fd, srv, i, 20);

    DemuxFixture f;
    f.make(BIO_new_dgram(s.fd, BIO_NOCLOSE));
    int nested = 0;
    // While the first datagram is being handled the other two are still
    // pending; a fourth one arrives on the socket meanwhile.
    f.rec.on_first = [&](Recorder &r) {
        // The outer pump read all three datagrams before calling the handler, so two are waiting
        // at this point.
        EXPECT_TRUE(tsrn_dgram_demux_has_pending(r.d));
        dmx_send(c.fd, srv, 3, 20);
        // The nested pump hands out the two waiting datagrams and returns without touching the
        // socket. That brings seen to 3; had it also read the network, the fourth would be there
        // too.
        nested = tsrn_dgram_demux_pump(r.d);
        EXPECT_EQ(r.seen.size(), 3u);
    };
    EXPECT_EQ(tsrn_dgram_demux_pump(f.d), 1);
    EXPECT_EQ(nested, 1);
    // Still three: once the handler returns, the outer pump finds its batch already delivered and
    // must not hand anything out twice.
    ASSERT_EQ(f.rec.seen.size(), 3u);
    // The fourth datagram is still on the socket.
    EXPECT_EQ(tsrn_dgram_demux_pump(f.d), 1);
    ASSERT_EQ(f.rec.seen.size(), 4u);
    EXPECT_EQ(f.rec.seen[3].first, 3);
    // The fourth datagram gets number 3, so the nested pump left no gap in the numbering.
    EXPECT_EQ(f.rec.seen[3].id, 3u);
}

// A would-block read and a refusal reported after an ICMP port-unreachable
// are not failures: the pump answers -1 and the error queue is as it was.
TEST(DgramDemux, NonFatalReadsLeaveTheErrorQueueAlone)
{
    sockaddr_storage srv{}, gone{};
    DmxSock s, closed;
    s.fd = dmx_udp_bound(AF_INET, &srv);
    closed.fd = dmx_udp_bound(AF_INET, &gone);
    ASSERT_GE(s.fd, 0);
    ASSERT_GE(closed.fd, 0);
    // Closing the socket leaves an address in gone where nobody listens. The field is reset to -1
    // so that the destructor does not close the same number again.
    close(closed.fd);
    closed.fd = -1;

    struct Case {
        const char *name;
        bool refused;
    } cases[] = {{"would block", false}, {"connection refused", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DmxSock u;
        sockaddr_storage mine{};
        u.fd = dmx_udp_bound(AF_INET, &mine);
        ASSERT_GE(u.fd, 0);
        if (c.refused) {
            // The socket is connected because the kernel reports an ICMP refusal to a UDP socket
            // for its connected peer. The single byte sent provokes that answer, and the next read
            // picks it up.
            ASSERT_EQ(connect(u.fd, reinterpret_cast<sockaddr *>(&gone), dmx_sa_len(gone)), 0);
            ASSERT_EQ(send(u.fd, "x", 1, 0), 1);
            usleep(20000);  // the ICMP answer comes back over loopback
        }
        DemuxFixture f;
        f.make(BIO_new_dgram(u.fd, BIO_NOCLOSE));
        ERR_clear_error();
        // One known error is queued beforehand. The pump must neither add to the queue nor clear
        // it, so the sentinel has to be the last error, then the first one taken out, with nothing
        // after it.
        ERR_raise_data(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR, "sentinel");
        const unsigned long before = ERR_peek_last_error();
        EXPECT_EQ(tsrn_dgram_demux_pump(f.d), -1);
        EXPECT_EQ(ERR_peek_last_error(), before);
        EXPECT_EQ(ERR_get_error(), before);
        EXPECT_EQ(ERR_get_error(), 0u);
        EXPECT_TRUE(f.rec.seen.empty());
    }
    (void)srv;
}

TEST(DgramDemux, FatalReadsAndMissingBio)
{
    DemuxFixture f;
    f.make(nullptr);
    EXPECT_EQ(tsrn_dgram_demux_pump(f.d), -1);  // nothing to read from

    // A descriptor that is not a socket: the read fails for good and the
    // error stays queued.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[1]);
    // With BIO_CLOSE the BIO owns the read end of the pipe, so only the write end is closed by
    // hand.
    BIO *b = BIO_new_dgram(p[0], BIO_CLOSE);
    ASSERT_NE(b, nullptr);
    tsrn_dgram_demux_set_bio(f.d, b);
    // Handing the BIO to the fixture gets it freed after the demultiplexer.
    f.bio = b;
    ERR_clear_error();
    // The answer -2 marks a lasting failure, as opposed to -1 for nothing to read now.
    EXPECT_EQ(tsrn_dgram_demux_pump(f.d), -2);
    EXPECT_NE(ERR_peek_error(), 0u);
    ERR_clear_error();
}

TEST(DgramDemux, DatagramSizeLimits)
{
    DemuxFixture f;
    f.make(nullptr);
    EXPECT_EQ(tsrn_dgram_demux_get_mdpl(f.d), 1500u);
    // The rows build on each other: a refused size must leave the previous value in place, so 1199
    // and 0 both leave the initial 1500. Then 1200, the smallest size accepted, takes effect.
    struct {
        size_t size;
        int ok;
        size_t after;
    } rows[] = {{1199, 0, 1500}, {0, 0, 1500}, {1200, 1, 1200}, {65535, 1, 65535}};
    for (const auto &r : rows) {
        EXPECT_EQ(tsrn_dgram_demux_set_mdpl(f.d, r.size), r.ok) << r.size;
        EXPECT_EQ(tsrn_dgram_demux_get_mdpl(f.d), r.after) << r.size;
    }

    // The BIO's MTU is taken only when it is at least 1200.
    for (auto [mtu, want] : {std::pair<long, size_t>{1000, 1500}, {1199, 1500}, {1200, 1200},
                             {9000, 9000}}) {
        BIO *b1 = nullptr, *b2 = nullptr;
        ASSERT_EQ(BIO_new_bio_dgram_pair(&b1, 0, &b2, 0), 1);
        // The MTU is set before the demultiplexer is created, because the size is checked right
        // after creation. An MTU of 1199 leaves the default 1500, while 1200 is taken as it is.
        BIO_dgram_set_mtu(b1, mtu);
        DGRAM_DEMUX *d = tsrn_dgram_demux_new(b1, 0, nullptr, nullptr);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(tsrn_dgram_demux_get_mdpl(d), want) << mtu;
        tsrn_dgram_demux_free(d);
        BIO_free(b1);
        BIO_free(b2);
    }
}

// A clock that returns whatever its argument points to, so a test decides the time stamped on a
// datagram.
TSRN_TIME dmx_fixed_now(void *arg) { return *static_cast<TSRN_TIME *>(arg); }

TEST(DgramDemux, InjectNumbersStampsAndAddressesEachDatagram)
{
    TSRN_TIME now = 777;
    DemuxFixture f;
    f.bio = nullptr;
    // Created directly and not through make(), which passes no clock.
    f.d = tsrn_dgram_demux_new(nullptr, 1, dmx_fixed_now, &now);
    ASSERT_NE(f.d, nullptr);
    f.rec.d = f.d;
    // Keeping the elements allows their buffers, addresses and times to be checked after inject
    // has returned.
    f.rec.keep = true;
    tsrn_dgram_demux_set_default_handler(f.d, Recorder::handle, &f.rec);

    BIO_ADDR *v4 = BIO_ADDR_new();
    BIO_ADDR *v6 = BIO_ADDR_new();
    const unsigned char a4[4] = {127, 0, 0, 1};
    unsigned char a6[16] = {};
    a6[15] = 1;
    ASSERT_EQ(BIO_ADDR_rawmake(v4, AF_INET, a4, 4, htons(5000)), 1);
    ASSERT_EQ(BIO_ADDR_rawmake(v6, AF_INET6, a6, 16, htons(5001)), 1);

    std::vector<unsigned char> big(5000, 0xAB);  // larger than the datagram size
    // The three injections cover a peer without a local address, a peer with one, and an empty
    // datagram with neither.
    ASSERT_EQ(tsrn_dgram_demux_inject(f.d, big.data(), 10, v4, nullptr), 1);
    ASSERT_EQ(tsrn_dgram_demux_inject(f.d, big.data(), big.size(), v6, v4), 1);
    ASSERT_EQ(tsrn_dgram_demux_inject(f.d, nullptr, 0, nullptr, nullptr), 1);
    ASSERT_EQ(f.rec.kept.size(), 3u);
    EXPECT_EQ(f.rec.kept[1]->datagram_id, f.rec.kept[0]->datagram_id + 1);
    EXPECT_EQ(f.rec.kept[2]->datagram_id, f.rec.kept[1]->datagram_id + 1);
    EXPECT_EQ(f.rec.seen[0].port, 5000);
    EXPECT_EQ(f.rec.seen[0].family, AF_INET);
    EXPECT_EQ(f.rec.seen[1].port, 5001);
    EXPECT_EQ(f.rec.seen[1].family, AF_INET6);
    // A null peer must come out as an unset address with family 0, not as one left over from an
    // earlier use.
    EXPECT_EQ(f.rec.seen[2].family, 0);
    EXPECT_EQ(f.rec.kept[1]->data_len, 5000u);
    // 5000 bytes exceed the default datagram size of 1500, so the element needs a larger buffer;
    // the data must not be cut off.
    EXPECT_GE(f.rec.kept[1]->alloc_len, 5000u);
    EXPECT_EQ(0, memcmp(f.rec.kept[1]->data(), big.data(), big.size()));
    EXPECT_EQ(BIO_ADDR_family(&f.rec.kept[1]->local), AF_INET);
    EXPECT_EQ(BIO_ADDR_family(&f.rec.kept[0]->local), 0);
    for (DGRAM_ELEM *e : f.rec.kept)
        EXPECT_EQ(e->time, 777u);
    BIO_ADDR_free(v4);
    BIO_ADDR_free(v6);

    // Without a handler an injected datagram goes straight back to the pool.
    tsrn_dgram_demux_set_default_handler(f.d, nullptr, nullptr);
    const size_t free_before = tsrn_dgram_demux_get_free_list_len(f.d);
    ASSERT_EQ(tsrn_dgram_demux_inject(f.d, big.data(), 1, nullptr, nullptr), 1);
    // With an empty pool the injection has to allocate an element, which then ends up in the pool,
    // so the length becomes 1. Otherwise one element is taken out and put back, and the length
    // stays the same.
    EXPECT_EQ(tsrn_dgram_demux_get_free_list_len(f.d), free_before == 0 ? 1 : free_before);
    EXPECT_EQ(f.rec.seen.size(), 3u);
}

TEST(DgramDemux, FreeListBoundCapsThePool)
{
    // A bound of 64 keeps 64 of the 100 released elements. A bound of 0 means no limit, so all 100
    // stay.
    for (auto [bound, want] : {std::pair<size_t, size_t>{64, 64}, {0, 100}}) {
        DemuxFixture f;
        f.make(nullptr);
        f.rec.keep = true;
        tsrn_dgram_demux_set_max_free(f.d, bound);
        const unsigned char byte = 1;
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(tsrn_dgram_demux_inject(f.d, &byte, 1, nullptr, nullptr), 1);
        // Every element is still held by the recorder, so no injection could reuse an earlier one
        // and 100 separate elements exist.
        EXPECT_EQ(tsrn_dgram_demux_get_free_list_len(f.d), 0u);
        for (DGRAM_ELEM *e : f.rec.kept)
            tsrn_dgram_demux_release_elem(f.d, e);
        // Cleared so that the fixture's destructor does not release the same elements a second
        // time.
        f.rec.kept.clear();
        EXPECT_EQ(tsrn_dgram_demux_get_free_list_len(f.d), want) << bound;
    }
}

}  // namespace
