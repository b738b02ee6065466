// The DTLS listener driven through injected datagrams: values, the pending
// cap and time-out, routing to accepted connections, freeing order, the
// notifier, the listener cookie and the public listener calls.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nettle/hmac.h>

#include <cstring>
#include <string>
#include <vector>

#include "dtls_listener.h"
#include "gnutls_client_hellos.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"

namespace {

// Exercises a DTLS listener without sockets. LnRig builds a listener over datagram memory BIOs and
// injects datagrams into its demultiplexer under an LnPeer address. A datagram from an admitted
// new address makes a pending connection, tsrn_dtls_tick moves it to the accept queue once it
// qualifies, and SSL_accept_connection hands it to the test, which must free it. The rig's time
// comes from LnClock and moves only when a test changes it, so time-outs and cookie ages are
// exact. The cookie test recomputes the MAC with nettle, and the last test checks which objects
// the public calls accept.
struct LnClock {
    // Time is counted in nanoseconds. The start is a whole number of seconds, so dividing by
    // 1000000000 gives exactly 1700000000.
    TSRN_TIME now = 1700000000ULL * 1000000000ULL;
    static TSRN_TIME get(void *arg) { return static_cast<LnClock *>(arg)->now; }
    void add_s(uint64_t s) { now += s * 1000000000ULL; }
};

struct LnPeer {
    // The peer owns this address and frees it in its destructor. Pass peers by reference, because
    // a copy would free the same address twice.
    BIO_ADDR *a = BIO_ADDR_new();
    LnPeer(int family, const char *ip, uint16_t port)
    {
        unsigned char raw[16];
        EXPECT_EQ(inet_pton(family, ip, raw), 1);
        // The address length must match the family: inet_pton has filled 4 bytes for IPv4 or 16
        // for IPv6. The port is stored in network byte order, so readers need ntohs or a
        // comparison with another raw port.
        BIO_ADDR_rawmake(a, family, raw, family == AF_INET ? 4 : 16, htons(port));
    }
    ~LnPeer() { BIO_ADDR_free(a); }
};

struct LnRig {
    SSL_CTX *ctx;
    SSL *ls;
    DTLS_LISTENER *l;
    // The listener keeps a pointer to this member through the override callback. Members are
    // destroyed after the destructor body, so the clock still exists while SSL_free(ls) runs.
    LnClock clock;
    explicit LnRig(uint64_t flags = 0, SSL_CTX *shared = nullptr)
    {
        // A shared context gets an extra reference below, so the destructor can drop one in both
        // cases. The caller of a shared context still has to release its own.
        ctx = shared != nullptr ? shared : SSL_CTX_new(DTLS_server_method());
        if (shared != nullptr)
            SSL_CTX_up_ref(shared);
        ls = SSL_new_listener(ctx, flags);
        l = tsrn_dtls_listener_of(ls);
        // The set0 calls hand both BIOs over to the listener, so the rig never frees them.
        SSL_set0_rbio(ls, BIO_new(BIO_s_dgram_mem()));
        SSL_set0_wbio(ls, BIO_new(BIO_s_dgram_mem()));
        tsrn_dtls_listener_set_override_now_cb(ls, LnClock::get, &clock);
    }
    ~LnRig()
    {
        SSL_free(ls);
        SSL_CTX_free(ctx);
    }
    void inject(const LnPeer &p, const unsigned char *d, size_t n)
    {
        // A result of 1 means the demultiplexer took the datagram, not that a connection was made:
        // a peer refused by the cap also gives 1. A failed ASSERT here leaves only this helper,
        // not the calling test.
        ASSERT_EQ(tsrn_dgram_demux_inject(l->demux, d, n, p.a, nullptr), 1);
    }
    // This hello carries no cookie, so one tick brings its connection to the accept queue only
    // when the listener does not validate.
    void inject_ch(const LnPeer &p) { inject(p, gnutls_ch::nocookie_DTLS1_2, sizeof(gnutls_ch::nocookie_DTLS1_2)); }
    // Connections waiting in the accept queue are no longer in this table and have to be counted
    // separately.
    size_t pending() { return tsrn_dgram_conn_lookup_num_items(l->pending_conns); }
    SSL *pending_conn(const LnPeer &p)
    {
        return tsrn_dgram_conn_lookup_find_addr(l->pending_conns, p.a);
    }
};

// Peeks without removing the error, so tests clear the queue first to avoid reading a stale
// reason. Only the reason part is kept, which is why expected ERR_R_ constants go through
// ERR_GET_REASON too.
unsigned long ln_reason() { return (unsigned long)ERR_GET_REASON(ERR_peek_last_error()); }

TEST(DtlsListener, ValuesTable)
{
    LnRig r;
    uint64_t v = 0;
    ASSERT_EQ(SSL_get_generic_value_uint(r.ls, SSL_VALUE_DTLS_LISTENER_MAX_PENDING_CONNS, &v), 1);
    EXPECT_EQ(v, 256u);
    ASSERT_EQ(SSL_get_generic_value_uint(r.ls, SSL_VALUE_DTLS_LISTENER_PENDING_TIMEOUT, &v), 1);
    EXPECT_EQ(v, 30000u);
    ASSERT_EQ(SSL_get_generic_value_uint(r.ls, SSL_VALUE_DTLS_LISTENER_MAX_DGRAM_SIZE, &v), 1);
    EXPECT_EQ(v, 2000u);

    // The rows run in order on one listener, and read is the value after the set. A refused set
    // keeps the earlier value: 0 pending connections is refused and still reads 256, because the
    // row that sets 3 comes later. For the time-out, 18446744073709 ms is the largest count whose
    // nanoseconds fit in 64 bits, and one more reads back as UINT64_MAX. A datagram size of 100000
    // is accepted but reads back as 65535.
    struct {
        uint32_t id;
        uint64_t set;
        int ok;
        uint64_t read;
    } rows[] = {
        {SSL_VALUE_DTLS_LISTENER_MAX_PENDING_CONNS, 0, 0, 256},
        {SSL_VALUE_DTLS_LISTENER_MAX_PENDING_CONNS, 3, 1, 3},
        {SSL_VALUE_DTLS_LISTENER_PENDING_TIMEOUT, 0, 0, 30000},
        {SSL_VALUE_DTLS_LISTENER_PENDING_TIMEOUT, 1500, 1, 1500},
        {SSL_VALUE_DTLS_LISTENER_PENDING_TIMEOUT, 18446744073709ULL, 1, 18446744073709ULL},
        {SSL_VALUE_DTLS_LISTENER_PENDING_TIMEOUT, 18446744073710ULL, 1, UINT64_MAX},
        {SSL_VALUE_DTLS_LISTENER_MAX_DGRAM_SIZE, 100, 0, 2000},
        {SSL_VALUE_DTLS_LISTENER_MAX_DGRAM_SIZE, 9000, 1, 9000},
        {SSL_VALUE_DTLS_LISTENER_MAX_DGRAM_SIZE, 100000, 1, 65535},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.id) + " <- " + std::to_string(row.set));
        ERR_clear_error();
        EXPECT_EQ(SSL_set_generic_value_uint(r.ls, row.id, row.set), row.ok);
        if (!row.ok) {
            EXPECT_EQ(ln_reason(), (unsigned long)ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
        }
        ASSERT_EQ(SSL_get_generic_value_uint(r.ls, row.id, &v), 1);
        EXPECT_EQ(v, row.read);
    }
    // The last size row must have reached the demultiplexer itself, not just a field that the
    // getter reads.
    EXPECT_EQ(tsrn_dgram_demux_get_mdpl(r.l->demux), 65535u);

    // The lambdas capture nothing, so they convert to plain function pointers and calls with
    // different signatures can share one loop.
    struct {
        const char *name;
        int (*call)(SSL *);
        unsigned long reason;
    } errs[] = {
        {"unknown id", [](SSL *s) { uint64_t x; return SSL_get_generic_value_uint(s, 99, &x); },
         SSL_R_UNSUPPORTED_CONFIG_VALUE},
        {"feature class",
         [](SSL *s) {
             uint64_t x;
             return SSL_get_value_uint(s, SSL_VALUE_CLASS_FEATURE_REQUEST,
                                       SSL_VALUE_DTLS_LISTENER_MAX_DGRAM_SIZE, &x);
         },
         SSL_R_UNSUPPORTED_CONFIG_VALUE_CLASS},
        {"no output",
         [](SSL *s) {
             return SSL_get_generic_value_uint(s, SSL_VALUE_DTLS_LISTENER_MAX_DGRAM_SIZE, nullptr);
         },
         (unsigned long)ERR_R_PASSED_INVALID_ARGUMENT},
        {"set unknown id", [](SSL *s) { return SSL_set_generic_value_uint(s, 99, 1); },
         SSL_R_UNSUPPORTED_CONFIG_VALUE},
    };
    for (const auto &e : errs) {
        SCOPED_TRACE(e.name);
        ERR_clear_error();
        EXPECT_EQ(e.call(r.ls), 0);
        EXPECT_EQ(ln_reason(), (unsigned long)ERR_GET_REASON(e.reason));
    }
}

TEST(DtlsListener, PendingCapDropsTheNextPeerUntilOneIsAccepted)
{
    LnRig r(SSL_LISTENER_FLAG_NO_VALIDATE);
    ASSERT_EQ(SSL_set_generic_value_uint(r.ls, SSL_VALUE_DTLS_LISTENER_MAX_PENDING_CONNS, 2), 1);
    // a and b have the same port but different families, so they count as two peers, and the later
    // port check holds whichever is accepted first.
    LnPeer a(AF_INET, "127.0.0.1", 1001), b(AF_INET6, "::1", 1001), c(AF_INET, "127.0.0.1", 1003);
    r.inject_ch(a);
    r.inject_ch(b);
    // Taken while the pool is settled after two peers. If it holds buffers, the refused datagram
    // borrows one and returns it, leaving the length unchanged. If it is empty, a buffer has to be
    // made and is then left in the pool, giving 1.
    const size_t free_before = tsrn_dgram_demux_get_free_list_len(r.l->demux);
    r.inject_ch(c);
    EXPECT_EQ(r.pending(), 2u);
    EXPECT_EQ(r.pending_conn(c), nullptr);
    // The third peer's datagram went back to the pool.
    EXPECT_EQ(tsrn_dgram_demux_get_free_list_len(r.l->demux), free_before == 0 ? 1 : free_before);

    // Without validation one drive moves both to the accept queue; queued
    // connections still count against the cap.
    EXPECT_EQ(tsrn_dtls_tick(r.ls), 1);
    EXPECT_EQ(r.pending(), 0u);
    EXPECT_EQ(SSL_get_accept_connection_queue_len(r.ls), 2u);
    // With a cap of 2, none pending plus two queued already fills it, so this datagram makes no
    // connection.
    r.inject_ch(c);
    EXPECT_EQ(r.pending(), 0u);

    SSL *first = SSL_accept_connection(r.ls, SSL_ACCEPT_CONNECTION_NO_BLOCK);
    ASSERT_NE(first, nullptr);
    BIO_ADDR *pa = BIO_ADDR_new();
    ASSERT_EQ(SSL_get_peer_addr(first, pa), 1);
    EXPECT_EQ(BIO_ADDR_rawport(pa), BIO_ADDR_rawport(a.a));  // a or b: both use port 1001
    BIO_ADDR_free(pa);
    // One accepted connection has left the queue, so one queued plus this new pending one makes 2
    // and the peer is admitted.
    r.inject_ch(c);
    EXPECT_EQ(r.pending(), 1u);
    SSL *second = SSL_accept_connection(r.ls, SSL_ACCEPT_CONNECTION_NO_BLOCK);
    ASSERT_NE(second, nullptr);
    // Accepted connections belong to the test. Whatever the listener still holds is released with
    // the rig.
    SSL_free(first);
    SSL_free(second);
}

TEST(DtlsListener, AcceptedPeerKeepsItsConnection)
{
    LnRig r(SSL_LISTENER_FLAG_NO_VALIDATE);
    LnPeer a(AF_INET, "127.0.0.1", 2001);
    r.inject_ch(a);
    ASSERT_EQ(tsrn_dtls_tick(r.ls), 1);
    SSL *conn = SSL_accept_connection(r.ls, SSL_ACCEPT_CONNECTION_NO_BLOCK);
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(SSL_get_blocking_mode(conn), 0);  // memory BIOs cannot block
    // It reads from its queue and writes through the listener's BIO.
    EXPECT_EQ(SSL_get_rbio(conn), nullptr);
    EXPECT_EQ(SSL_get_wbio(conn), SSL_get_wbio(r.ls));
    dtls_listener_conn *link = tsrn_dtls_conn_link(SSL_CONNECTION_FROM_SSL(conn));
    ASSERT_NE(link, nullptr);
    // The first hello may still be counted in the queue, so the check below is relative to this
    // value instead of assuming an empty queue.
    const size_t queued = tsrn_dtls_record_rx_count(link->rx);
    for (int i = 0; i < 3; ++i)
        r.inject_ch(a);
    EXPECT_EQ(r.pending(), 0u);
    EXPECT_EQ(tsrn_dtls_record_rx_count(link->rx), queued + 3);
    // The lookup takes a datagram element. Zeroing it and filling in only the peer is enough to
    // ask who owns an address.
    DGRAM_ELEM probe{};
    BIO_ADDR_copy(&probe.peer, a.a);
    EXPECT_EQ(tsrn_dtls_listener_find_established_conn(r.ls, &probe), conn);

    // Freeing the connection forgets its peer: a new datagram makes a new
    // pending connection instead of reaching the freed one.
    SSL_free(conn);
    EXPECT_EQ(tsrn_dtls_listener_find_established_conn(r.ls, &probe), nullptr);
    r.inject_ch(a);
    EXPECT_EQ(r.pending(), 1u);
}

TEST(DtlsListener, ListenerOutlivesItsLastAcceptedConnection)
{
    // Built by hand instead of with LnRig, because the test drops the listener's reference itself
    // and the rig's destructor would drop it a second time.
    SSL_CTX *ctx = SSL_CTX_new(DTLS_server_method());
    SSL *ls = SSL_new_listener(ctx, SSL_LISTENER_FLAG_NO_VALIDATE);
    ASSERT_NE(ls, nullptr);
    SSL_set0_rbio(ls, BIO_new(BIO_s_dgram_mem()));
    SSL_set0_wbio(ls, BIO_new(BIO_s_dgram_mem()));
    DTLS_LISTENER *l = tsrn_dtls_listener_of(ls);
    LnPeer a(AF_INET, "127.0.0.1", 3001), b(AF_INET, "127.0.0.1", 3002);
    const unsigned char *ch = gnutls_ch::nocookie_DTLS1_2;
    ASSERT_EQ(tsrn_dgram_demux_inject(l->demux, ch, sizeof(gnutls_ch::nocookie_DTLS1_2), a.a, nullptr), 1);
    ASSERT_EQ(tsrn_dtls_tick(ls), 1);
    SSL *conn = SSL_accept_connection(ls, SSL_ACCEPT_CONNECTION_NO_BLOCK);
    ASSERT_NE(conn, nullptr);
    // A second peer stays pending; the listener frees it with itself.
    ASSERT_EQ(tsrn_dgram_demux_inject(l->demux, ch, sizeof(gnutls_ch::nocookie_DTLS1_2), b.a, nullptr), 1);
    // The accepted connection holds its own reference to the listener, so ls and l can still be
    // read below. After SSL_free(conn) neither may be touched.
    SSL_free(ls);  // the application's reference
    // The listener is still there for its connection.
    EXPECT_EQ(SSL_CONNECTION_FROM_SSL(conn)->d1->listener, ls);
    EXPECT_EQ(tsrn_dtls_get_accept_queue_len(ls), 0u);
    EXPECT_EQ(tsrn_dgram_conn_lookup_num_items(l->pending_conns), 1u);
    SSL_free(conn);  // the last reference: both go (the leak checker sees the rest)
    SSL_CTX_free(ctx);
}

TEST(DtlsListener, PendingTimeOut)
{
    // Both passes take the same steps; UINT64_MAX as the time-out means that a pending connection
    // does not expire.
    for (bool never : {false, true}) {
        SCOPED_TRACE(never ? "never" : "1500 ms");
        LnRig r;
        ASSERT_EQ(SSL_set_generic_value_uint(r.ls, SSL_VALUE_DTLS_LISTENER_PENDING_TIMEOUT,
                                             never ? UINT64_MAX : 1500),
                  1);
        LnPeer a(AF_INET, "127.0.0.1", 4001);
        // An empty datagram is enough to create the pending entry but gives the handshake no
        // ClientHello, so the connection cannot leave the table by being accepted.
        r.inject(a, reinterpret_cast<const unsigned char *>(""), 0);  // no handshake yet
        ASSERT_EQ(r.pending(), 1u);
        // The first tick runs 1000 ms in, inside the 1500 ms limit. The next step makes the entry
        // 1000001 s old, far beyond it.
        r.clock.add_s(1);
        tsrn_dtls_tick(r.ls);
        r.clock.add_s(1000000);
        // Drain what the drive left so the time-out alone decides.
        if (SSL *s = r.pending_conn(a))
            tsrn_dtls_conn_link(SSL_CONNECTION_FROM_SSL(s))->wanted_read = 1;
        // Only failure is ruled out here; the pending count below tells whether the entry expired.
        EXPECT_GE(tsrn_dtls_tick(r.ls), 0);
        EXPECT_EQ(r.pending(), never ? 1u : 0u);
    }
}

// Spoofed sources fill the pending table; an accepted connection keeps
// receiving meanwhile, and every spoofed entry is freed after the time-out.
TEST(DtlsListener, SpoofedSourcesAreFreedAfterTheTimeOut)
{
    LnRig r;
    ASSERT_EQ(SSL_set_generic_value_uint(r.ls, SSL_VALUE_DTLS_LISTENER_MAX_PENDING_CONNS, 64), 1);
    ASSERT_EQ(SSL_set_generic_value_uint(r.ls, SSL_VALUE_DTLS_LISTENER_PENDING_TIMEOUT, 2000), 1);
    // An established peer (as the cookie exchange would leave it).
    LnPeer good(AF_INET6, "::1", 5000);
    r.inject(good, reinterpret_cast<const unsigned char *>(""), 0);
    SSL *g = r.pending_conn(good);
    ASSERT_NE(g, nullptr);
    // Setting the flag by hand lets the next tick queue this connection although the listener
    // validates and no cookie was exchanged.
    SSL_CONNECTION_FROM_SSL(g)->d1->cookie_verified = 1;
    tsrn_dtls_tick(r.ls);
    SSL *conn = SSL_accept_connection(r.ls, SSL_ACCEPT_CONNECTION_NO_BLOCK);
    // Accepting returns the same object that was pending, so g and conn are one connection and it
    // is freed once, through conn.
    ASSERT_EQ(conn, g);
    dtls_listener_conn *link = tsrn_dtls_conn_link(SSL_CONNECTION_FROM_SSL(conn));

    std::vector<LnPeer *> spoofed;
    // 100 sources meet a cap of 64, so 36 are refused. The accepted peer takes up none of the 64
    // places.
    for (int i = 0; i < 100; ++i) {
        spoofed.push_back(new LnPeer(AF_INET, "127.0.0.1", (uint16_t)(6000 + i)));
        r.inject(*spoofed.back(), reinterpret_cast<const unsigned char *>(""), 0);
    }
    EXPECT_EQ(r.pending(), 64u);  // bounded by the cap
    const size_t before = tsrn_dtls_record_rx_count(link->rx);
    // A full pending table does not stop a known peer: its datagram goes to its own queue without
    // needing a new entry.
    r.inject(good, reinterpret_cast<const unsigned char *>("x"), 1);
    EXPECT_EQ(tsrn_dtls_record_rx_count(link->rx), before + 1);

    // 3 s is past the 2000 ms time-out. It applies to pending entries only, so the accepted
    // connection still receives afterwards.
    r.clock.add_s(3);
    EXPECT_GE(tsrn_dtls_tick(r.ls), 0);
    EXPECT_EQ(r.pending(), 0u);
    r.inject(good, reinterpret_cast<const unsigned char *>("y"), 1);
    EXPECT_EQ(tsrn_dtls_record_rx_count(link->rx), before + 2);
    // New peers are admitted again.
    r.inject(*spoofed[0], reinterpret_cast<const unsigned char *>(""), 0);
    EXPECT_EQ(r.pending(), 1u);
    for (LnPeer *p : spoofed)
        delete p;
    SSL_free(conn);
}

TEST(DtlsListener, AcceptWithoutReadBioAndNoBlockFlag)
{
    // LnRig would set both BIOs at once, while this test needs the steps in which one or both are
    // absent.
    SSL_CTX *ctx = SSL_CTX_new(DTLS_server_method());
    SSL *ls = SSL_new_listener(ctx, 0);
    ASSERT_NE(ls, nullptr);
    ERR_clear_error();
    // A null result alone does not tell failure from nothing to accept; the error queue does. A
    // missing read BIO raises an error in the plain call but leaves the queue empty with the
    // no-block flag.
    EXPECT_EQ(SSL_accept_connection(ls, 0), nullptr);
    EXPECT_EQ(ln_reason(), (unsigned long)SSL_R_BIO_NOT_SET);
    ERR_clear_error();
    EXPECT_EQ(SSL_accept_connection(ls, SSL_ACCEPT_CONNECTION_NO_BLOCK), nullptr);
    EXPECT_EQ(ERR_peek_error(), 0u);
    SSL_set0_rbio(ls, BIO_new(BIO_s_dgram_mem()));
    EXPECT_EQ(SSL_accept_connection(ls, SSL_ACCEPT_CONNECTION_NO_BLOCK), nullptr);
    EXPECT_EQ(SSL_accept_connection(ls, 0), nullptr);  // memory BIO: does not block
    EXPECT_EQ(ERR_peek_error(), 0u);
    // A peer cannot get a connection before the write BIO is set.
    LnPeer a(AF_INET, "127.0.0.1", 7001);
    DTLS_LISTENER *l = tsrn_dtls_listener_of(ls);
    ASSERT_EQ(tsrn_dgram_demux_inject(l->demux, reinterpret_cast<const unsigned char *>(""), 0, a.a, nullptr), 1);
    EXPECT_EQ(tsrn_dgram_conn_lookup_num_items(l->pending_conns), 0u);
    // Drops whatever the refused peer may have left in the thread's error queue, so that it does
    // not reach later tests.
    ERR_clear_error();
    SSL_free(ls);
    SSL_CTX_free(ctx);
}

// Returns 1 to admit and 0 to refuse, and counts its calls through arg. It relies on the new
// connection already having its peer address.
int ln_refuse_odd_ports(SSL_CTX *, SSL *s, void *arg)
{
    ++*static_cast<int *>(arg);
    BIO_ADDR *a = BIO_ADDR_new();
    // The port has to be converted before testing parity: on a little-endian machine the raw form
    // of 10000 (0x2710) reads as 0x1027, which is odd.
    const int ok = SSL_get_peer_addr(s, a) == 1 && (ntohs(BIO_ADDR_rawport(a)) % 2) == 0;
    BIO_ADDR_free(a);
    return ok;
}

TEST(DtlsListener, NewPendingConnectionCallbackDecides)
{
    LnRig r;
    int asked = 0;
    // The callback is set on the context after the listener was created and still takes effect for
    // later datagrams.
    SSL_CTX_set_new_pending_conn_cb(r.ctx, ln_refuse_odd_ports, &asked);
    LnPeer even(AF_INET, "127.0.0.1", 10000), odd(AF_INET, "127.0.0.1", 10001);
    r.inject_ch(odd);
    EXPECT_EQ(r.pending(), 0u);
    r.inject_ch(even);
    EXPECT_EQ(r.pending(), 1u);
    r.inject_ch(even);  // known now: not asked again
    // One call for the odd port and one for the first datagram from the even port.
    EXPECT_EQ(asked, 2);
    // asked is declared after the rig and so goes out of scope before the rig's destructor runs.
    // Removing the callback first leaves no pointer to it in the context.
    SSL_CTX_set_new_pending_conn_cb(r.ctx, nullptr, nullptr);
}

TEST(DtlsListener, NotifierAndSingleThreadMode)
{
    LnRig multi;
    EXPECT_NE(multi.l->flags & DTLS_LISTENER_FLAG_HAVE_NOTIFIER, 0u);
    EXPECT_GE(tsrn_rio_notifier_as_fd(&multi.l->notifier), 0);
    // Two waiters; a signal round ends when the last one leaves.
    ASSERT_EQ(tsrn_dtls_listener_add_poller(multi.ls), 1);
    // The waiters are counted, so this second registration means that two deregistrations are
    // needed to end the round.
    ASSERT_EQ(tsrn_dtls_listener_add_poller(multi.ls), 1);
    LnPeer a(AF_INET, "127.0.0.1", 8001);
    multi.inject(a, reinterpret_cast<const unsigned char *>(""), 0);
    EXPECT_EQ(multi.l->signalled_notifier, 1u);
    // Starts at a value other than the expected 0, so the check shows that the call below really
    // wrote the generation.
    uint64_t gen = 99;
    // The first waiter to leave gets 1 and the generation it has to wait for, here 0. The last one
    // gets 0, clears the signal and raises the generation to 1.
    EXPECT_EQ(tsrn_dtls_listener_deregister_blocking_section(multi.ls, &gen), 1);
    EXPECT_EQ(gen, 0u);
    EXPECT_EQ(tsrn_dtls_listener_deregister_blocking_section(multi.ls, &gen), 0);
    EXPECT_EQ(multi.l->signalled_notifier, 0u);
    EXPECT_EQ(multi.l->notify_generation, 1u);
    // Generation 0 has already ended. If the call waited here, the test would hang, since no other
    // thread could end the round.
    tsrn_dtls_listener_wait_poll_done(multi.ls, 0);  // the round is over: returns at once

    // In single-thread mode there is neither a notifier nor a condition variable. The poller calls
    // return 0, and an incoming datagram signals nothing.
    LnRig single(SSL_LISTENER_FLAG_SINGLE_THREAD);
    EXPECT_EQ(single.l->flags & DTLS_LISTENER_FLAG_HAVE_NOTIFIER, 0u);
    EXPECT_EQ(single.l->cv, nullptr);
    EXPECT_EQ(tsrn_dtls_listener_add_poller(single.ls), 0);
    EXPECT_EQ(tsrn_dtls_listener_deregister_blocking_section(single.ls, &gen), 0);
    single.inject(a, reinterpret_cast<const unsigned char *>(""), 0);
    EXPECT_EQ(single.l->signalled_notifier, 0u);
}

TEST(DtlsListener, ValidationFlags)
{
    // An extra 0x4 beside the no-validate flag leaves validation on, so that flag cannot be judged
    // by its own bit alone.
    struct {
        uint64_t flags;
        bool validate;
    } rows[] = {{0, true},
                {SSL_LISTENER_FLAG_NO_VALIDATE, false},
                {SSL_LISTENER_FLAG_NO_VALIDATE | 0x4, true},
                {SSL_LISTENER_FLAG_SINGLE_THREAD, true}};
    for (const auto &row : rows) {
        LnRig r(row.flags);
        // Validation needs both low bits of the listener's flags; one of them set without the
        // other counts as off.
        EXPECT_EQ((r.l->flags & 3) == 3, row.validate) << row.flags;
        LnPeer a(AF_INET, "127.0.0.1", 9001);
        r.inject(a, reinterpret_cast<const unsigned char *>(""), 0);
        SSL *s = r.pending_conn(a);
        ASSERT_NE(s, nullptr);
        // The setting also has to reach each new pending connection, where option bit 0x2000
        // follows it.
        EXPECT_EQ((SSL_get_options(s) & 0x2000) != 0, row.validate) << row.flags;
    }
}

// ---- The listener cookie ----

// The MAC input laid out independently: seconds (8 bytes big-endian), the
// port number low byte first, the raw address.
void ln_expected_mac(const unsigned char key[32], uint64_t secs, uint16_t port, const unsigned char *ip,
                     size_t iplen, unsigned char out[32])
{
    // Sized for an IPv6 address, 26 bytes in all. An IPv4 input uses only the first 14, so the
    // update below must pass 10 + iplen and not the array size.
    unsigned char in[8 + 2 + 16];
    for (int i = 0; i < 8; ++i)
        in[i] = (unsigned char)(secs >> (56 - 8 * i));
    // Port 0x1234 gives the bytes 0x34, 0x12 on any machine, unlike the big-endian seconds before
    // it.
    in[8] = (unsigned char)(port & 0xFF);
    in[9] = (unsigned char)(port >> 8);
    memcpy(in + 10, ip, iplen);
    hmac_sha256_ctx h;
    hmac_sha256_set_key(&h, 32, key);
    hmac_sha256_update(&h, 10 + iplen, in);
    hmac_sha256_digest(&h, 32, out);
}

TEST(DtlsListenerCookie, MadeAndCheckedUnderTheContextKey)
{
    // r and same_ctx share this context and therefore its cookie key. The test keeps its own
    // reference until the end.
    SSL_CTX *ctx = SSL_CTX_new(DTLS_server_method());
    LnRig r(0, ctx);
    LnRig other_ctx;  // a context of its own: another cookie key
    LnRig same_ctx(0, ctx);
    // The other three peers each differ from a in a single respect: port, host address or family.
    LnPeer a(AF_INET, "127.0.0.1", 0x1234), a_port(AF_INET, "127.0.0.1", 0x1235),
        a_host(AF_INET, "127.0.0.2", 0x1234), v6(AF_INET6, "::1", 0x1234);
    // Making and checking a cookie works on a connection, so each rig first needs a pending one
    // for the address.
    for (LnRig *rig : {&r, &other_ctx, &same_ctx})
        rig->inject(a, reinterpret_cast<const unsigned char *>(""), 0);
    r.inject(a_port, reinterpret_cast<const unsigned char *>(""), 0);
    r.inject(a_host, reinterpret_cast<const unsigned char *>(""), 0);
    r.inject(v6, reinterpret_cast<const unsigned char *>(""), 0);
    SSL *s = r.pending_conn(a);
    ASSERT_NE(s, nullptr);

    unsigned char cookie[DTLS_LISTENER_COOKIE_LEN];
    unsigned int len = 0;
    ASSERT_EQ(dtls_listener_cookie_make(s, cookie, &len), 1);
    ASSERT_EQ(len, 40u);
    // The stamp counts whole seconds, in the first 8 of the 40 bytes; the 32-byte MAC fills the
    // rest.
    const uint64_t t = r.clock.now / 1000000000ULL;
    uint64_t stamp = 0;
    for (int i = 0; i < 8; ++i)
        stamp = stamp << 8 | cookie[i];
    EXPECT_EQ(stamp, t);
    unsigned char want[32];
    const unsigned char ip[4] = {127, 0, 0, 1};
    ln_expected_mac(ctx->cookie_hmac_key, t, 0x1234, ip, 4, want);
    EXPECT_EQ(0, memcmp(cookie + 8, want, 32));

    // A future time stamp is accepted; the window ends 60 s after it.
    struct {
        int64_t dt;
        int ok;
    } times[] = {{-100, 1}, {0, 1}, {60, 1}, {61, 0}, {3600, 0}};
    for (const auto &row : times) {
        // Adding 999999999 ns shows that fractions of a second are ignored: 60.999999999 s after
        // the stamp still passes, and 61 s is the first age refused.
        r.clock.now = (TSRN_TIME)((int64_t)t + row.dt) * 1000000000ULL + 999999999ULL;
        EXPECT_EQ(dtls_listener_cookie_check(s, cookie, 40), row.ok) << row.dt;
    }
    // Puts the clock back to the stamp, so the refusals that follow cannot come from age.
    r.clock.now = t * 1000000000ULL;

    // These are the first and last bytes of the stamp and of the MAC. Flipping the low bit of byte
    // 7 turns 1700000000 into 1700000001, a future stamp that the time window would accept, so it
    // is the MAC that refuses it.
    for (size_t i : {0u, 7u, 8u, 39u}) {
        unsigned char bad[40];
        memcpy(bad, cookie, 40);
        bad[i] ^= 0x01;
        EXPECT_EQ(dtls_listener_cookie_check(s, bad, 40), 0) << i;
    }
    EXPECT_EQ(dtls_listener_cookie_check(s, cookie, 39), 0);
    EXPECT_EQ(dtls_listener_cookie_check_ex(s, cookie, 41), 0);
    // A control: the unchanged cookie still passes, so the refusals around it come from the
    // changed bytes, lengths or addresses.
    EXPECT_EQ(dtls_listener_cookie_check(s, cookie, 40), 1);
    for (const LnPeer *p : {&a_port, &a_host, &v6})
        EXPECT_EQ(dtls_listener_cookie_check(r.pending_conn(*p), cookie, 40), 0);
    // With equal clocks, only the context's key separates the two results below.
    same_ctx.clock.now = r.clock.now;
    other_ctx.clock.now = r.clock.now;
    EXPECT_EQ(dtls_listener_cookie_check(same_ctx.pending_conn(a), cookie, 40), 1);
    EXPECT_EQ(dtls_listener_cookie_check(other_ctx.pending_conn(a), cookie, 40), 0);
    // Drops the test's own reference. The two sharing rigs still hold theirs until their
    // destructors run.
    SSL_CTX_free(ctx);
}

// ---- The listener and domain calls ----

TEST(ListenerCalls, RoutingTable)
{
    SSL_CTX *tls = SSL_CTX_new(TLS_server_method());
    SSL_CTX *dtls = SSL_CTX_new(DTLS_server_method());
    ERR_clear_error();
    // A context with the wrong method gives null without an error, while a null context gives null
    // with a reason.
    EXPECT_EQ(SSL_new_listener(tls, 0), nullptr);
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_EQ(SSL_new_listener(nullptr, 0), nullptr);
    EXPECT_EQ(ln_reason(), (unsigned long)SSL_R_NULL_SSL_CTX);
    SSL *ls = SSL_new_listener(dtls, 0);
    ASSERT_NE(ls, nullptr);
    EXPECT_EQ(ls->type, SSL_TYPE_DTLS_LISTENER);
    SSL *tconn = SSL_new(tls);
    SSL *dconn = SSL_new(dtls);

    EXPECT_EQ(SSL_new_listener_from(ls, 0), nullptr);
    EXPECT_EQ(SSL_accept_connection(tconn, 0), nullptr);
    EXPECT_EQ(SSL_get_accept_connection_queue_len(tconn), 0u);
    EXPECT_EQ(SSL_get_accept_connection_queue_len(nullptr), 0u);
    ERR_clear_error();
    EXPECT_EQ(SSL_listen_ex(ls, dconn), -1);
    const char *data = nullptr;
    const char *func = nullptr;
    int eflags = 0;
    // data points into the error queue's entry, so it has to be compared before the loop below
    // clears the queue.
    const unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, &func, &data, &eflags);
    EXPECT_EQ(ERR_GET_REASON(e), ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data, "SSL_listen_ex only operates on QUIC SSL objects");

    // The cast gives the null entry the type SSL *, without which the list's element type could
    // not be deduced.
    for (SSL *s : {tconn, dconn, static_cast<SSL *>(nullptr)}) {
        uint64_t v;
        ERR_clear_error();
        EXPECT_EQ(SSL_get_value_uint(s, 0, SSL_VALUE_DTLS_LISTENER_MAX_DGRAM_SIZE, &v), 0);
        EXPECT_EQ(ln_reason(), (unsigned long)SSL_R_UNSUPPORTED_PROTOCOL);
        ERR_clear_error();
        EXPECT_EQ(SSL_set_value_uint(s, 0, SSL_VALUE_DTLS_LISTENER_MAX_DGRAM_SIZE, 1200), 0);
        EXPECT_EQ(ln_reason(), (unsigned long)SSL_R_UNSUPPORTED_PROTOCOL);
        EXPECT_EQ(SSL_get_blocking_mode(s), -1);
        EXPECT_EQ(SSL_is_listener(s), 0);
    }
    EXPECT_EQ(SSL_is_listener(ls), 1);
    EXPECT_EQ(SSL_listen(ls), 1);
    EXPECT_EQ(SSL_listen(tconn), 0);
    uint64_t direct;
    ERR_clear_error();
    // Calling the inner function directly skips the public call's check of the object, so the
    // reason is different from the one in the loop above.
    EXPECT_EQ(tsrn_dtls_get_value_uint(dconn, 0, 17, &direct), 0);
    EXPECT_EQ(ln_reason(), (unsigned long)SSL_R_LISTENER_USE_ONLY);

    // Peer addresses of plain DTLS connections.
    BIO_ADDR *got = BIO_ADDR_new();
    EXPECT_EQ(SSL_get_peer_addr(dconn, got), 0);
    LnPeer p(AF_INET6, "::1", 4433);
    // The address is copied, so p keeps its own. Passing null afterwards removes it, and the
    // getter fails again.
    EXPECT_EQ(SSL_set1_initial_peer_addr(dconn, p.a), 1);
    EXPECT_EQ(SSL_get_peer_addr(dconn, got), 1);
    EXPECT_EQ(BIO_ADDR_rawport(got), htons(4433));
    EXPECT_EQ(BIO_ADDR_family(got), AF_INET6);
    EXPECT_EQ(SSL_set1_initial_peer_addr(dconn, nullptr), 1);
    EXPECT_EQ(SSL_get_peer_addr(dconn, got), 0);
    EXPECT_EQ(SSL_set1_initial_peer_addr(tconn, p.a), 0);
    EXPECT_EQ(SSL_get_peer_addr(tconn, got), 0);
    EXPECT_EQ(SSL_get_peer_addr(ls, got), 0);
    BIO_ADDR_free(got);

    // Blocking mode: only listeners and their connections; blocking needs
    // a socket.
    ERR_clear_error();
    EXPECT_EQ(SSL_set_blocking_mode(dconn, 1), 0);
    EXPECT_EQ(ln_reason(), (unsigned long)ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
    EXPECT_EQ(SSL_set_blocking_mode(tconn, 1), 0);
    SSL_set0_rbio(ls, BIO_new(BIO_s_dgram_mem()));
    ERR_clear_error();
    EXPECT_EQ(SSL_set_blocking_mode(ls, 1), 0);
    EXPECT_EQ(ln_reason(), (unsigned long)ERR_GET_REASON(ERR_R_UNSUPPORTED));
    // Turning blocking off succeeds even over a memory BIO, where turning it on was just refused.
    EXPECT_EQ(SSL_set_blocking_mode(ls, 0), 1);
    EXPECT_EQ(SSL_get_blocking_mode(ls), 0);
    EXPECT_NE(SSL_get_rbio(ls), nullptr);
    // Only the read side was set above, and setting it does not fill in the write side.
    EXPECT_EQ(SSL_get_wbio(ls), nullptr);
    ERR_clear_error();

    ERR_clear_error();
    EXPECT_EQ(SSL_CTX_set_domain_flags(dtls, SSL_DOMAIN_FLAG_SINGLE_THREAD), 0);
    ERR_clear_error();

    SSL_free(tconn);
    SSL_free(dconn);
    SSL_free(ls);
    SSL_CTX_free(tls);
    SSL_CTX_free(dtls);
}

}  // namespace
