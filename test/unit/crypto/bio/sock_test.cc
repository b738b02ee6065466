// Socket addresses, name lookup, the socket calls and the socket BIO over
// the loopback interface.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/un.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <string>

#include "net_test_util.h"
#include "tessarn/crypto.h"

namespace {

using nettest::Fd;

// Lets a unique_ptr release addresses through the library, even when a failed ASSERT leaves the
// test early.
struct AddrDeleter {
    void operator()(BIO_ADDR *a) const { BIO_ADDR_free(a); }
};
using AddrPtr = std::unique_ptr<BIO_ADDR, AddrDeleter>;

// Takes ownership of a string allocated by the library: it is copied, then freed, so the caller
// must not use the pointer again. A null result becomes "(null)", which the tables can compare as
// text.
std::string take(char *s)
{
    std::string r = s != nullptr ? s : "(null)";
    TSRN_free(s);
    return r;
}

// ---- host:service splitting ----

struct HostServCase {
    const char *text;
    // Decides what a text without a colon means: "localhost" is taken as a host under one priority
    // and "https" as a service under the other.
    int prio;
    int ok;
    const char *host;     // "(unset)": output untouched; "(null)": NULL stored
    const char *service;
    int reason;           // reason recorded on failure
};

// Tells three outcomes apart for each output: untouched, set to null, or set to a new string.
// "[::1]" leaves the service untouched, while "[::1]:" stores null because the colon announced a
// service that is empty. A bare "::1" is ambiguous, since any of its colons could be the
// separator.
TEST(BioParseHostServ, Table)
{
    const HostServCase cases[] = {
        {"[::1]:4433", BIO_PARSE_PRIO_HOST, 1, "::1", "4433", 0},
        {"[::1]", BIO_PARSE_PRIO_HOST, 1, "::1", "(unset)", 0},
        {"[::1]:", BIO_PARSE_PRIO_HOST, 1, "::1", "(null)", 0},
        {"::1", BIO_PARSE_PRIO_HOST, 0, "(unset)", "(unset)", BIO_R_AMBIGUOUS_HOST_OR_SERVICE},
        {"[::1]x", BIO_PARSE_PRIO_HOST, 0, "(unset)", "(unset)",
         BIO_R_MALFORMED_HOST_OR_SERVICE},
        {"[::1", BIO_PARSE_PRIO_HOST, 0, "(unset)", "(unset)", BIO_R_MALFORMED_HOST_OR_SERVICE},
        {"[::1]:44:33", BIO_PARSE_PRIO_HOST, 0, "(unset)", "(unset)",
         BIO_R_MALFORMED_HOST_OR_SERVICE},
        {"localhost:https", BIO_PARSE_PRIO_HOST, 1, "localhost", "https", 0},
        {"localhost", BIO_PARSE_PRIO_HOST, 1, "localhost", "(unset)", 0},
        {"https", BIO_PARSE_PRIO_SERV, 1, "(unset)", "https", 0},
        {"*:443", BIO_PARSE_PRIO_HOST, 1, "(null)", "443", 0},
        {":443", BIO_PARSE_PRIO_HOST, 1, "(null)", "443", 0},
    };
    // Its address marks an output that was not written. It lives on the stack, so it must never
    // reach take, which would free it.
    char sentinel[] = "(unset)";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        char *host = sentinel, *serv = sentinel;
        ERR_clear_error();
        EXPECT_EQ(BIO_parse_hostserv(c.text, &host, &serv, c.prio), c.ok);
        // Pointers are compared, not text, so only a string the parser really stored is freed.
        std::string h = host == sentinel ? "(unset)" : take(host);
        std::string s = serv == sentinel ? "(unset)" : take(serv);
        EXPECT_EQ(h, c.host);
        EXPECT_EQ(s, c.service);
        // Called on success as well, which also empties the queue for the next round.
        auto e = nettest::last_error();
        if (!c.ok) {
            EXPECT_EQ(e.lib, ERR_LIB_BIO);
            EXPECT_EQ(e.reason, c.reason);
        }
    }
}

// ---- addresses ----

TEST(BioAddr, RawFormsPerFamily)
{
    AddrPtr a(BIO_ADDR_new());
    ASSERT_TRUE(a);
    EXPECT_EQ(BIO_ADDR_family(a.get()), AF_UNSPEC);
    // Before a family is set, the reported size is the same 28 bytes that the IPv6 form has below.
    EXPECT_EQ(BIO_ADDR_sockaddr_size(a.get()), 28u);
    EXPECT_EQ(BIO_ADDR_rawport(a.get()), 0);
    // An address without a family has no raw bytes to give, so this fails even though both outputs
    // are null.
    EXPECT_EQ(BIO_ADDR_rawaddress(a.get(), nullptr, nullptr), 0);

    const unsigned char v4[4] = {127, 0, 0, 1};
    // Ports go in and come out in network byte order, hence htons on both sides of the comparison.
    ASSERT_EQ(BIO_ADDR_rawmake(a.get(), AF_INET, v4, 4, htons(443)), 1);
    EXPECT_EQ(BIO_ADDR_family(a.get()), AF_INET);
    EXPECT_EQ(BIO_ADDR_sockaddr_size(a.get()), 16u);
    EXPECT_EQ(BIO_ADDR_rawport(a.get()), htons(443));
    // The record is the system's own IPv4 address.
    auto *sin = reinterpret_cast<const sockaddr_in *>(BIO_ADDR_sockaddr(a.get()));
    EXPECT_EQ(sin->sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    // Sixteen bytes hold the longer of the two address forms read into it.
    unsigned char out[16];
    size_t outl = 0;
    ASSERT_EQ(BIO_ADDR_rawaddress(a.get(), out, &outl), 1);
    EXPECT_EQ(outl, 4u);
    EXPECT_EQ(memcmp(out, v4, 4), 0);
    // The length must match the family exactly: 3 bytes are refused for IPv4, as 4 are for IPv6
    // below.
    EXPECT_EQ(BIO_ADDR_rawmake(a.get(), AF_INET, v4, 3, 0), 0);

    unsigned char v6[16] = {0};
    v6[15] = 1;
    ASSERT_EQ(BIO_ADDR_rawmake(a.get(), AF_INET6, v6, 16, htons(8080)), 1);
    EXPECT_EQ(BIO_ADDR_sockaddr_size(a.get()), 28u);
    ASSERT_EQ(BIO_ADDR_rawaddress(a.get(), out, &outl), 1);
    EXPECT_EQ(outl, 16u);
    EXPECT_EQ(memcmp(out, v6, 16), 0);
    EXPECT_EQ(BIO_ADDR_rawmake(a.get(), AF_INET6, v6, 4, 0), 0);

    const char path[] = "/tmp/tessarn.sock";
    ASSERT_EQ(BIO_ADDR_rawmake(a.get(), AF_UNIX, path, strlen(path), 0), 1);
    EXPECT_EQ(BIO_ADDR_family(a.get()), AF_UNIX);
    EXPECT_EQ(BIO_ADDR_rawport(a.get()), 0);
    EXPECT_EQ(BIO_ADDR_sockaddr_size(a.get()), sizeof(sockaddr_un));
    EXPECT_EQ(take(BIO_ADDR_path_string(a.get())), path);
    // For a local socket the path stands in for the host name.
    EXPECT_EQ(take(BIO_ADDR_hostname_string(a.get(), 1)), path);
    // As long as the whole sun_path array, so there would be no room left for the terminating
    // zero.
    std::string too_long(sizeof(sockaddr_un{}.sun_path), 'x');
    EXPECT_EQ(BIO_ADDR_rawmake(a.get(), AF_UNIX, too_long.data(), too_long.size(), 0), 0);

    EXPECT_EQ(BIO_ADDR_rawmake(a.get(), AF_APPLETALK, v4, 4, 0), 0);
}

TEST(BioAddr, CopyAndMake)
{
    AddrPtr src(BIO_ADDR_new()), dst(BIO_ADDR_new());
    // An unset source gives a zeroed destination.
    const unsigned char v4[4] = {10, 1, 2, 3};
    // The destination is filled first, so that the copy of an unset source has something to wipe
    // out.
    ASSERT_EQ(BIO_ADDR_rawmake(dst.get(), AF_INET, v4, 4, htons(1)), 1);
    EXPECT_EQ(BIO_ADDR_copy(dst.get(), src.get()), 1);
    EXPECT_EQ(BIO_ADDR_family(dst.get()), AF_UNSPEC);
    EXPECT_EQ(BIO_ADDR_rawport(dst.get()), 0);
    EXPECT_EQ(BIO_ADDR_copy(nullptr, src.get()), 0);
    EXPECT_EQ(BIO_ADDR_copy(dst.get(), nullptr), 0);

    sockaddr_in6 s6{};
    s6.sin6_family = AF_INET6;
    s6.sin6_port = htons(99);
    // A field beyond address and port; the memcmp below fails if the copy drops it.
    s6.sin6_scope_id = 7;
    s6.sin6_addr = in6addr_loopback;
    ASSERT_EQ(BIO_ADDR_make(src.get(), reinterpret_cast<sockaddr *>(&s6)), 1);
    ASSERT_EQ(BIO_ADDR_copy(dst.get(), src.get()), 1);
    EXPECT_EQ(memcmp(BIO_ADDR_sockaddr(dst.get()), &s6, sizeof(s6)), 0);

    sockaddr bad{};
    bad.sa_family = AF_APPLETALK;
    EXPECT_EQ(BIO_ADDR_make(src.get(), &bad), 0);
    // A failed make doesn't keep the old IPv6 value: the address ends up without a family.
    EXPECT_EQ(BIO_ADDR_family(src.get()), AF_UNSPEC);
}

TEST(BioAddr, NumericTextForms)
{
    AddrPtr a(BIO_ADDR_new());
    const unsigned char v4[4] = {192, 0, 2, 7};
    ASSERT_EQ(BIO_ADDR_rawmake(a.get(), AF_INET, v4, 4, htons(4433)), 1);
    // The second argument asks for the numeric form, so the result doesn't depend on name lookup.
    EXPECT_EQ(take(BIO_ADDR_hostname_string(a.get(), 1)), "192.0.2.7");
    EXPECT_EQ(take(BIO_ADDR_service_string(a.get(), 1)), "4433");
    // The remaining bytes are zero, and the text form collapses that run into "::", giving
    // 2001:db8::5.
    unsigned char v6[16] = {0x20, 0x01, 0x0d, 0xb8};
    v6[15] = 5;
    ASSERT_EQ(BIO_ADDR_rawmake(a.get(), AF_INET6, v6, 16, htons(80)), 1);
    EXPECT_EQ(take(BIO_ADDR_hostname_string(a.get(), 1)), "2001:db8::5");
    EXPECT_EQ(take(BIO_ADDR_service_string(a.get(), 1)), "80");
}

// ---- lookup ----

TEST(BioLookup, NumericHostsAndServices)
{
    BIO_ADDRINFO *res = nullptr;
    // The family is left open and the protocol is 0, so the literal decides the first and the
    // stream type the second: the result is IPv4 with TCP.
    ASSERT_EQ(BIO_lookup_ex("127.0.0.1", "4433", BIO_LOOKUP_CLIENT, AF_UNSPEC, SOCK_STREAM, 0,
                            &res),
              1);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(BIO_ADDRINFO_family(res), AF_INET);
    EXPECT_EQ(BIO_ADDRINFO_socktype(res), SOCK_STREAM);
    EXPECT_EQ(BIO_ADDRINFO_protocol(res), IPPROTO_TCP);
    EXPECT_EQ(BIO_ADDR_rawport(BIO_ADDRINFO_address(res)), htons(4433));
    BIO_ADDRINFO_free(res);

    // An IPv6 literal resolves even where no IPv6 address is configured.
    res = nullptr;
    ASSERT_EQ(BIO_lookup("::1", "53", BIO_LOOKUP_CLIENT, AF_UNSPEC, SOCK_DGRAM, &res), 1);
    EXPECT_EQ(BIO_ADDRINFO_family(res), AF_INET6);
    EXPECT_EQ(take(BIO_ADDR_hostname_string(BIO_ADDRINFO_address(res), 1)), "::1");
    BIO_ADDRINFO_free(res);

    // A server lookup without a host gives a wildcard address.
    res = nullptr;
    // With no host to go by, the family is fixed to IPv4 so that the expected wildcard is known to
    // be 0.0.0.0.
    ASSERT_EQ(BIO_lookup(nullptr, "4433", BIO_LOOKUP_SERVER, AF_INET, SOCK_STREAM, &res), 1);
    EXPECT_EQ(take(BIO_ADDR_hostname_string(BIO_ADDRINFO_address(res), 1)), "0.0.0.0");
    BIO_ADDRINFO_free(res);
    BIO_ADDRINFO_free(nullptr);
}

TEST(BioLookup, Failures)
{
    BIO_ADDRINFO *res = nullptr;
    ERR_clear_error();
    EXPECT_EQ(BIO_lookup_ex("127.0.0.1", "1", BIO_LOOKUP_CLIENT, AF_UNIX, SOCK_STREAM, 0, &res),
              0);
    auto e = nettest::last_error();
    EXPECT_EQ(e.lib, ERR_LIB_BIO);
    EXPECT_EQ(e.reason, BIO_R_UNSUPPORTED_PROTOCOL_FAMILY);

    EXPECT_EQ(BIO_lookup_ex("127.0.0.1", "no-such-service-name", BIO_LOOKUP_CLIENT, AF_INET,
                            SOCK_STREAM, 0, &res),
              0);
    e = nettest::last_error();
    EXPECT_EQ(e.lib, ERR_LIB_BIO);
    // last_error returns only the reason part of an error code, so the constant has to be reduced
    // in the same way before comparing.
    EXPECT_EQ(e.reason, ERR_GET_REASON(ERR_R_SYS_LIB));
}

// A protocol stored in the record wins; only when it is 0 is one derived from the socket type. Raw
// sockets have no such default and give 0, as does a null record.
TEST(BioLookup, ProtocolFromSocketType)
{
    EXPECT_EQ(BIO_ADDRINFO_protocol(nullptr), 0);
    addrinfo ai{};
    ai.ai_socktype = SOCK_DGRAM;
    EXPECT_EQ(BIO_ADDRINFO_protocol(&ai), IPPROTO_UDP);
    ai.ai_socktype = SOCK_STREAM;
    EXPECT_EQ(BIO_ADDRINFO_protocol(&ai), IPPROTO_TCP);
    ai.ai_socktype = SOCK_RAW;
    EXPECT_EQ(BIO_ADDRINFO_protocol(&ai), 0);
    ai.ai_protocol = 132;
    EXPECT_EQ(BIO_ADDRINFO_protocol(&ai), 132);
}

// ---- socket calls ----

TEST(BioSocket, WaitEdges)
{
    // Arguments are descriptor, direction (1 for reading, 0 for writing) and an absolute deadline
    // in seconds, not a duration.
    EXPECT_EQ(BIO_socket_wait(-1, 1, time(nullptr) + 5), -1);
    EXPECT_EQ(BIO_socket_ready(-1, 1), -1);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Fd a(sv[0]), b(sv[1]);
    // A deadline of 0 returns 1 at once although nothing can be read, so here 1 doesn't mean that
    // data is there.
    EXPECT_EQ(BIO_socket_wait(a.fd, 1, 0), 1);
    // A deadline already in the past gives 0, the timeout result, without waiting.
    EXPECT_EQ(BIO_socket_wait(a.fd, 1, time(nullptr) - 10), 0);
    EXPECT_EQ(BIO_socket_ready(a.fd, 1), 0);
    // A fresh socket pair has empty buffers, so writing is possible while reading is not.
    EXPECT_GT(BIO_socket_ready(a.fd, 0), 0);
    ASSERT_EQ(write(b.fd, "x", 1), 1);
    EXPECT_GT(BIO_socket_wait(a.fd, 1, time(nullptr) + 5), 0);
}

// Each failing call is followed by last_error, which also empties the queue, so each reason
// belongs to the call just before it.
TEST(BioSocket, InfoAndErrors)
{
    ERR_clear_error();
    BIO_ADDR *a = BIO_ADDR_new();
    EXPECT_EQ(BIO_sock_info(0, 1, a), 0);
    EXPECT_EQ(nettest::last_error().reason, BIO_R_UNKNOWN_INFO_TYPE);
    EXPECT_EQ(BIO_connect(-1, a, 0), 0);
    EXPECT_EQ(nettest::last_error().reason, BIO_R_INVALID_SOCKET);
    EXPECT_EQ(BIO_bind(-1, a, 0), 0);
    EXPECT_EQ(nettest::last_error().reason, BIO_R_INVALID_SOCKET);
    EXPECT_EQ(BIO_socket(AF_INET, 12345, 0, 0), -1);
    EXPECT_EQ(nettest::last_error().reason, BIO_R_UNABLE_TO_CREATE_SOCKET);
    EXPECT_EQ(BIO_socket_close(-1), 0);
    BIO_ADDR_free(a);
}

// Lists for each errno whether a stream and a datagram transfer may be repeated. The kinds differ:
// ENOTCONN is temporary only for streams, while EPROTO, ETIMEDOUT and ECONNREFUSED end a stream
// but not a datagram socket.
TEST(BioSocket, RetryClassification)
{
    struct Case {
        int err, stream, dgram;
    };
    const Case cases[] = {
        {EINTR, 1, 1},      {EAGAIN, 1, 1},    {EINPROGRESS, 1, 1}, {EALREADY, 1, 1},
        {ENOTCONN, 1, 0},   {EPROTO, 0, 1},    {ETIMEDOUT, 0, 1},   {ECONNRESET, 0, 0},
        {ECONNREFUSED, 0, 1}, {EMSGSIZE, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(BIO_sock_non_fatal_error(c.err), c.stream);
        EXPECT_EQ(BIO_dgram_non_fatal_error(c.err), c.dgram);
        // errno is set again before each call that reads it, since the calls and checks in between
        // may change it.
        errno = c.err;
        EXPECT_EQ(BIO_sock_should_retry(-1), c.stream);
        errno = c.err;
        // A datagram result of 0 is also looked up in errno, whereas the stream calls here pass
        // -1.
        EXPECT_EQ(BIO_dgram_should_retry(0), c.dgram);
        errno = c.err;
        EXPECT_EQ(BIO_sock_should_retry(5), 0);  // a transfer that did something
    }
}

// The parameter is the address family, so each test runs once for IPv4 and once for IPv6, or is
// skipped where IPv6 loopback is missing.
class BioTcp : public ::testing::TestWithParam<int> {};

// A bound address of the family, through our own calls.
AddrPtr bound_addr(int family, int fd)
{
    AddrPtr a(BIO_ADDR_new());
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_EQ(BIO_sock_info(fd, BIO_SOCK_INFO_ADDRESS, a.get()), 1);
    EXPECT_EQ(BIO_ADDR_family(a.get()), family);
    return a;
}

TEST_P(BioTcp, ConnectTransferAndPeerClose)
{
    const int family = GetParam();
    SKIP_WITHOUT_FAMILY(family);
    sockaddr_storage ls;
    Fd lst(nettest::listener(family, &ls));
    ASSERT_GE(lst.fd, 0);
    AddrPtr target = bound_addr(family, lst.fd);
    // rawport is in network order and port_of in host order, so one side has to be converted.
    EXPECT_EQ(BIO_ADDR_rawport(target.get()), htons(nettest::port_of(ls)));

    int s = BIO_socket(family, SOCK_STREAM, IPPROTO_TCP, 0);
    ASSERT_GE(s, 0);
    // A blocking connect can finish before accept is called, because the system completes the
    // handshake for a listening socket.
    ASSERT_EQ(BIO_connect(s, target.get(), BIO_SOCK_KEEPALIVE | BIO_SOCK_NODELAY), 1);
    Fd peer(accept(lst.fd, nullptr, nullptr));
    ASSERT_GE(peer.fd, 0);
    int ka = 0;
    socklen_t kl = sizeof(ka);
    getsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &ka, &kl);
    EXPECT_EQ(ka, 1);

    // From here on the BIO owns s and closes it when freed. That is why s is a plain int and not
    // an Fd, which would close it a second time.
    BIO *b = BIO_new_socket(s, BIO_CLOSE);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(BIO_get_fd(b, nullptr), s);
    BIO_POLL_DESCRIPTOR pd{};
    EXPECT_EQ(BIO_get_read_poll_descriptor(b, &pd), 1);
    EXPECT_EQ(pd.value.fd, s);
    EXPECT_EQ(BIO_puts(b, "hello\n"), 6);
    char buf[16];
    // The wait is bounded, so bytes that never arrive fail the test instead of hanging it in read.
    ASSERT_TRUE(nettest::readable(peer.fd, 5000));
    ASSERT_EQ(read(peer.fd, buf, sizeof(buf)), 6);
    EXPECT_EQ(std::string(buf, 6), "hello\n");

    // No data yet on a non-blocking socket: retry, then data, then end.
    ASSERT_EQ(BIO_socket_nbio(s, 1), 1);
    EXPECT_EQ(BIO_read(b, buf, sizeof(buf)), -1);
    EXPECT_TRUE(BIO_should_retry(b));
    EXPECT_TRUE(BIO_should_read(b));
    // Back to blocking mode, so the next read waits for "abc" instead of depending on how soon it
    // arrives.
    ASSERT_EQ(BIO_socket_nbio(s, 0), 1);
    ASSERT_EQ(write(peer.fd, "abc", 3), 3);
    EXPECT_EQ(BIO_read(b, buf, sizeof(buf)), 3);
    EXPECT_FALSE(BIO_should_retry(b));
    EXPECT_EQ(BIO_eof(b), 0);
    // Closing the peer turns the next read into 0, and only then does the BIO report end of file;
    // after the "abc" it didn't yet.
    peer.reset();
    EXPECT_EQ(BIO_read(b, buf, sizeof(buf)), 0);
    EXPECT_EQ(BIO_eof(b), 1);
    BIO_free(b);  // closes s
}

// On loopback the connect may finish at once or still be under way, so both results are accepted
// and the checks after the branch hold for either.
TEST_P(BioTcp, NonBlockingConnect)
{
    const int family = GetParam();
    SKIP_WITHOUT_FAMILY(family);
    sockaddr_storage ls;
    Fd lst(nettest::listener(family, &ls));
    ASSERT_GE(lst.fd, 0);
    AddrPtr target = bound_addr(family, lst.fd);
    Fd s(BIO_socket(family, SOCK_STREAM, 0, 0));
    ASSERT_GE(s.fd, 0);
    ERR_clear_error();
    int r = BIO_connect(s.fd, target.get(), BIO_SOCK_NONBLOCK);
    if (r == 0) {
        // Under way: nothing recorded, and the error is a retryable one.
        EXPECT_EQ(ERR_peek_error(), 0u);
        // Reads errno as BIO_connect left it, so nothing that could change errno may be placed in
        // between.
        EXPECT_EQ(BIO_sock_should_retry(-1), 1);
        // A connecting socket becomes writable once the attempt has ended, whether it worked or
        // not; the error check below tells which.
        EXPECT_GT(BIO_socket_wait(s.fd, 0, time(nullptr) + 5), 0);
    }
    EXPECT_EQ(BIO_sock_error(s.fd), 0);
    // The flag passed to BIO_connect stays in effect on the socket after the connection is made.
    EXPECT_NE(fcntl(s.fd, F_GETFL) & O_NONBLOCK, 0);
    Fd peer(accept(lst.fd, nullptr, nullptr));
    EXPECT_GE(peer.fd, 0);
}

TEST_P(BioTcp, RefusedConnectIsRecorded)
{
    const int family = GetParam();
    SKIP_WITHOUT_FAMILY(family);
    sockaddr_storage ls;
    // Declared outside the block so that the address outlives the socket, which is closed when tmp
    // goes out of scope.
    AddrPtr target;
    {
        // A port that was just free: nobody listens on it now.
        Fd tmp(nettest::bound_socket(family, SOCK_STREAM, &ls));
        ASSERT_GE(tmp.fd, 0);
        target = bound_addr(family, tmp.fd);
    }
    Fd s(BIO_socket(family, SOCK_STREAM, 0, 0));
    ERR_clear_error();
    EXPECT_EQ(BIO_connect(s.fd, target.get(), 0), 0);
    const char *data = nullptr;
    // Takes the oldest entry. A failed connect queues two: first the system error with its errno
    // and the name of the call, then the BIO's own reason, which last_error finds below.
    unsigned long e = ERR_get_error_all(nullptr, nullptr, nullptr, &data, nullptr);
    EXPECT_TRUE(ERR_SYSTEM_ERROR(e));
    EXPECT_EQ(ERR_GET_REASON(e), ECONNREFUSED);
    // Checked before last_error, because the text belongs to the error queue and that call clears
    // it.
    EXPECT_STREQ(data, "calling connect()");
    EXPECT_EQ(nettest::last_error().reason, BIO_R_CONNECT_ERROR);
}

// The generator gives each instance a readable suffix, so results end in IPv4 or IPv6 instead of
// an index.
INSTANTIATE_TEST_SUITE_P(Families, BioTcp, ::testing::Values(AF_INET, AF_INET6),
                         [](const auto &info) { return info.param == AF_INET ? "IPv4" : "IPv6"; });

TEST(BioSocketBio, ConnectAddressAndSendFlags)
{
    BIO *b = BIO_new(BIO_s_socket());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(BIO_get_fd(b, nullptr), -1);
    AddrPtr a(BIO_ADDR_new());
    const unsigned char v4[4] = {127, 0, 0, 1};
    BIO_ADDR_rawmake(a.get(), AF_INET, v4, 4, htons(7));
    // Only selector 2 carries an address. Selector 1 is refused, and the unset family read back
    // below shows that nothing was stored.
    EXPECT_EQ(BIO_ctrl(b, BIO_C_SET_CONNECT, 1, a.get()), 0);
    const BIO_ADDR *got = nullptr;
    // Yields a pointer to the BIO's own address, so it must not be freed and is not used after
    // BIO_free.
    ASSERT_EQ(BIO_ctrl(b, BIO_C_GET_CONNECT, 2, &got), 1);
    EXPECT_EQ(BIO_ADDR_family(got), AF_UNSPEC);
    EXPECT_EQ(BIO_ctrl(b, BIO_C_SET_CONNECT, 2, a.get()), 1);
    ASSERT_EQ(BIO_ctrl(b, BIO_C_GET_CONNECT, 2, &got), 1);
    EXPECT_EQ(BIO_ADDR_rawport(got), htons(7));
    EXPECT_EQ(BIO_set_send_flags(b, MSG_DONTWAIT), 1);
    // Sockets have no line reading, and -2 marks the operation as unsupported rather than failed.
    EXPECT_EQ(BIO_gets(b, nullptr, 0), -2);

    // The send flags reach send(): a full socket buffer then asks for a retry.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Fd other(sv[1]);
    // The BIO takes over sv[0], while other keeps sv[1] open and unread. With the far end closed,
    // writing would end in an error instead of a full buffer.
    BIO_set_fd(b, sv[0], BIO_CLOSE);
    std::string chunk(65536, 'z');
    int r = 0;
    // The socket itself is blocking, so only MSG_DONTWAIT keeps the last write from hanging. The
    // loop ends at the first write that sends nothing, and 1000 rounds of 65536 bytes bound it at
    // about 65 million.
    for (int i = 0; i < 1000 && (r = BIO_write(b, chunk.data(), (int)chunk.size())) > 0; i++) {
    }
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(BIO_should_retry(b));
    EXPECT_TRUE(BIO_should_write(b));
    BIO_free(b);
}

}  // namespace
