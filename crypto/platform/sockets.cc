// Sockets and the name resolver over the POSIX interfaces.
#include <errno.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stddef.h>
#include <string.h>
#include <sys/uio.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>

#include "internal/sockets.h"

namespace {

// Datagrams handed to the system per batch call (a stack array each way).
constexpr size_t kBatch = 64;

// Clamps before narrowing: a plain cast would turn a length of 2^32 + 16 into 16. No call is told
// that an address is larger than BIO_ADDR.
socklen_t sock_len(size_t n)
{
    return n > sizeof(BIO_ADDR) ? (socklen_t)sizeof(BIO_ADDR) : (socklen_t)n;
}

// A message's data and length have the layout of an I/O vector, so the
// system reads them in place.
static_assert(offsetof(BIO_MSG, data) == offsetof(struct iovec, iov_base), "data is iov_base");
static_assert(offsetof(BIO_MSG, data_len) == offsetof(struct iovec, iov_len), "data_len is iov_len");
static_assert(sizeof(((BIO_MSG *)nullptr)->data_len) == sizeof(((struct iovec *)nullptr)->iov_len),
              "lengths of one width");

// Relies on the layout asserted above: data and data_len must stay adjacent and in this order, or
// the system would read a wrong pointer or length.
struct iovec *as_iovec(BIO_MSG *m)
{
    return reinterpret_cast<struct iovec *>(&m->data);
}

// Steps in bytes, as the caller's elements may be larger than BIO_MSG: with a stride of 64,
// element 3 starts 192 bytes in.
inline BIO_MSG *msg_at(BIO_MSG *msg, size_t stride, size_t i)
{
    return reinterpret_cast<BIO_MSG *>(reinterpret_cast<char *>(msg) + i * stride);
}

// The size of an address as the system takes it.
socklen_t addr_len(const BIO_ADDR *a)
{
    // Any family other than AF_INET and AF_UNIX is sized as IPv6.
    switch (a->sa.sa_family) {
    case AF_INET:
        return sizeof(struct sockaddr_in);
    case AF_UNIX:
        return sizeof(struct sockaddr_un);
    default:
        return sizeof(struct sockaddr_in6);
    }
}

int set_int_opt(int s, int level, int opt, int v)
{
    return setsockopt(s, level, opt, &v, sizeof(v)) == 0 ? 0 : -1;
}

}  // namespace

extern "C" {

int tsrn_sock_error(void)
{
    return errno;
}

void tsrn_sock_set_error(int err)
{
    errno = err;
}

int tsrn_sock_error_is_retryable(int err)
{
    switch (err) {
    case EINTR:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where the two constants are equal, as on Linux, a second label of the same value would not
    // compile.
    case EWOULDBLOCK:
#endif
    case EINPROGRESS:
    case EALREADY:
    case ENOTCONN:
        return 1;
    default:
        return 0;
    }
}

int tsrn_sock_error_is_dgram_retryable(int err)
{
    // A datagram socket is never "not connected" in a way that passes.
    if (err == ENOTCONN)
        return 0;
    // A refusal is the report of an earlier datagram's ICMP port-unreachable
    // on a connected socket: later datagrams may still pass.
    return tsrn_sock_error_is_retryable(err) || err == EPROTO || err == ETIMEDOUT
           || err == ECONNREFUSED;
}

// A blocking socket whose SO_RCVTIMEO or SO_SNDTIMEO runs out reports EAGAIN, so a non-blocking
// socket that merely has nothing to do matches too.
int tsrn_sock_error_is_timeout(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT;
}

int tsrn_sock_error_msgsize(void)
{
    return EMSGSIZE;
}

// Close-on-exec is set as the socket is created, leaving no gap in which another thread's fork and
// exec could inherit it.
int tsrn_sock_open(int domain, int socktype, int protocol)
{
    return socket(domain, socktype | SOCK_CLOEXEC, protocol);
}

int tsrn_sock_close(int s)
{
    return close(s);
}

int tsrn_sock_set_nonblocking(int s, int on)
{
    int fl = fcntl(s, F_GETFL);
    if (fl < 0)
        return -1;
    int nfl = on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
    // The second system call is skipped when the flag already has the wanted value.
    if (nfl != fl && fcntl(s, F_SETFL, nfl) < 0)
        return -1;
    return 0;
}

int tsrn_sock_connect(int s, const BIO_ADDR *addr, size_t addrlen)
{
    return connect(s, &addr->sa, sock_len(addrlen));
}

int tsrn_sock_bind(int s, const BIO_ADDR *addr, size_t addrlen)
{
    return bind(s, &addr->sa, sock_len(addrlen));
}

int tsrn_sock_shutdown(int s)
{
    return shutdown(s, SHUT_RDWR);
}

// On entry len holds the room at addr, on return the size the system reported.
int tsrn_sock_local_address(int s, BIO_ADDR *addr, size_t *len)
{
    socklen_t l = sock_len(*len);
    int r = getsockname(s, &addr->sa, &l);
    *len = l;
    return r;
}

int tsrn_sock_peer_address(int s, BIO_ADDR *addr, size_t *len)
{
    socklen_t l = sock_len(*len);
    int r = getpeername(s, &addr->sa, &l);
    *len = l;
    return r;
}

// The return value says only whether the query worked; the socket's error goes to err, 0 if there
// is none. Reading SO_ERROR also clears it, so a second call does not see the same error again.
int tsrn_sock_pending_error(int s, int *err)
{
    socklen_t l = sizeof(*err);
    return getsockopt(s, SOL_SOCKET, SO_ERROR, err, &l);
}

int tsrn_sock_set_keepalive(int s, int on)
{
    return set_int_opt(s, SOL_SOCKET, SO_KEEPALIVE, on != 0);
}

int tsrn_sock_set_nodelay(int s, int on)
{
    return set_int_opt(s, IPPROTO_TCP, TCP_NODELAY, on != 0);
}

// Splits the time into seconds and microseconds: 1500000 becomes 1 s and 500000 us. Zero turns the
// limit off, so the call blocks indefinitely.
int tsrn_sock_set_timeout_us(int s, int for_send, uint64_t us)
{
    struct timeval tv;
    const uint64_t max_s = (uint64_t)INT32_MAX;
    tv.tv_sec = (time_t)std::min<uint64_t>(us / 1000000, max_s);
    tv.tv_usec = (suseconds_t)(us % 1000000);
    return setsockopt(s, SOL_SOCKET, for_send ? SO_SNDTIMEO : SO_RCVTIMEO, &tv, sizeof(tv)) == 0
               ? 0
               : -1;
}

int tsrn_sock_get_timeout_us(int s, int for_send, uint64_t *us)
{
    struct timeval tv;
    socklen_t l = sizeof(tv);
    if (getsockopt(s, SOL_SOCKET, for_send ? SO_SNDTIMEO : SO_RCVTIMEO, &tv, &l) != 0)
        return -1;
    *us = (uint64_t)tv.tv_sec * 1000000 + (uint64_t)tv.tv_usec;
    return 0;
}

// IPv6 needs two options, and a failure of the first leaves the second untouched. Other families
// fail with EAFNOSUPPORT.
int tsrn_sock_set_dont_frag(int s, int family, int on)
{
    if (family == AF_INET)
        return set_int_opt(s, IPPROTO_IP, IP_MTU_DISCOVER, on ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT);
    if (family == AF_INET6) {
        if (set_int_opt(s, IPPROTO_IPV6, IPV6_MTU_DISCOVER,
                        on ? IPV6_PMTUDISC_DO : IPV6_PMTUDISC_DONT)
            != 0)
            return -1;
        return set_int_opt(s, IPPROTO_IPV6, IPV6_DONTFRAG, on != 0);
    }
    errno = EAFNOSUPPORT;
    return -1;
}

long tsrn_sock_send(int s, const void *data, size_t len, int flags)
{
    // Without MSG_NOSIGNAL, writing to a stream whose peer has closed would raise SIGPIPE, which
    // ends the process by default; this way the caller gets EPIPE.
    return (long)send(s, data, len, flags | MSG_NOSIGNAL);
}

long tsrn_sock_recv(int s, void *data, size_t len, int flags)
{
    return (long)recv(s, data, len, flags);
}

// A null address sends to the peer the socket is connected to.
long tsrn_sock_sendto(int s, const void *data, size_t len, const BIO_ADDR *to, size_t tolen)
{
    return (long)sendto(s, data, len, MSG_NOSIGNAL, to != nullptr ? &to->sa : nullptr,
                        to != nullptr ? sock_len(tolen) : 0);
}

long tsrn_sock_recvfrom(int s, void *data, size_t len, int peek, BIO_ADDR *from,
                        size_t *fromlen)
{
    // The length is read and written back only when from is given, so fromlen may be null along
    // with it.
    socklen_t l = from != nullptr ? sock_len(*fromlen) : 0;
    long r = (long)recvfrom(s, data, len, peek ? MSG_PEEK : 0,
                            from != nullptr ? &from->sa : nullptr,
                            from != nullptr ? &l : nullptr);
    if (from != nullptr)
        *fromlen = l;
    return r;
}

// Sends in batches, 150 messages going as 64, 64 and 22, and returns how many were sent. A failure
// after some have gone yields that count instead of -1, so the caller resumes from the first
// unsent message.
long tsrn_sock_send_msgs(int s, BIO_MSG *msg, size_t stride, size_t n)
{
    struct mmsghdr hdr[kBatch];
    size_t done = 0;
    while (done < n) {
        const size_t k = std::min(n - done, kBatch);
        // Clearing leaves the name null for messages without a peer and the control data empty.
        memset(hdr, 0, k * sizeof(hdr[0]));
        for (size_t i = 0; i < k; i++) {
            BIO_MSG *m = msg_at(msg, stride, done + i);
            hdr[i].msg_hdr.msg_iov = as_iovec(m);
            hdr[i].msg_hdr.msg_iovlen = 1;
            if (m->peer != nullptr) {
                hdr[i].msg_hdr.msg_name = m->peer;
                hdr[i].msg_hdr.msg_namelen = addr_len(m->peer);
            }
        }
        int r = sendmmsg(s, hdr, (unsigned)k, MSG_NOSIGNAL);
        if (r <= 0)
            return done > 0 ? (long)done : -1;
        // Only sent messages get their data_len replaced by the bytes sent; the rest keep their
        // lengths and can be passed again.
        for (int i = 0; i < r; i++)
            msg_at(msg, stride, done + (size_t)i)->data_len = hdr[i].msg_len;
        done += (size_t)r;
        // A short batch ends the call rather than trying the remainder at once.
        if ((size_t)r < k)
            break;
    }
    return (long)done;
}

// Makes a single system call for at most 64 messages, so a caller with room for 100 may need to
// call again. On entry data_len is the room in each buffer, on return the size received.
long tsrn_sock_recv_msgs(int s, BIO_MSG *msg, size_t stride, size_t n)
{
    struct mmsghdr hdr[kBatch];
    const size_t k = std::min(n, kBatch);
    memset(hdr, 0, k * sizeof(hdr[0]));
    for (size_t i = 0; i < k; i++) {
        BIO_MSG *m = msg_at(msg, stride, i);
        hdr[i].msg_hdr.msg_iov = as_iovec(m);
        hdr[i].msg_hdr.msg_iovlen = 1;
        if (m->peer != nullptr) {
            // The address length the system reports is not passed on, so bytes it does not write
            // must read as zero.
            memset(m->peer, 0, sizeof(BIO_ADDR));
            hdr[i].msg_hdr.msg_name = m->peer;
            hdr[i].msg_hdr.msg_namelen = sizeof(BIO_ADDR);
        }
    }
    // With MSG_WAITFORONE a blocking socket waits for the first datagram only, then takes whatever
    // else is already queued.
    int r = recvmmsg(s, hdr, (unsigned)k, MSG_WAITFORONE, nullptr);
    if (r <= 0)
        return -1;
    for (int i = 0; i < r; i++)
        msg_at(msg, stride, (size_t)i)->data_len = hdr[i].msg_len;
    return r;
}

// Returns 1 when the socket is ready, 0 on timeout and -1 on failure. Errors and hang-ups also
// count as ready, so the following read or write is what reports them.
int tsrn_sock_wait(int s, int for_read, int timeout_ms)
{
    struct pollfd p;
    p.fd = s;
    p.events = for_read ? POLLIN : POLLOUT;
    p.revents = 0;
    int r;
    do {
        r = poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    return r;
}

// The result is a resolver code, not an errno value: 0 on success, otherwise one to pass to
// tsrn_sock_resolver_error_text. The caller releases the list with tsrn_sock_freeaddrinfo.
int tsrn_sock_getaddrinfo(const char *host, const char *service, int flags, int family,
                          int socktype, int protocol, struct addrinfo **res)
{
    struct addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_flags = flags;
    hints.ai_family = family;
    hints.ai_socktype = socktype;
    hints.ai_protocol = protocol;
    return getaddrinfo(host, service, &hints, res);
}

void tsrn_sock_freeaddrinfo(struct addrinfo *res)
{
    freeaddrinfo(res);
}

int tsrn_sock_getnameinfo(const BIO_ADDR *addr, size_t addrlen, char *host, size_t hostlen,
                          char *serv, size_t servlen, int numeric)
{
    // The numeric flags format the address and port as digits, with no name look-up that could
    // block.
    return getnameinfo(&addr->sa, sock_len(addrlen), host, (socklen_t)hostlen, serv,
                       (socklen_t)servlen, numeric ? (NI_NUMERICHOST | NI_NUMERICSERV) : 0);
}

const char *tsrn_sock_resolver_error_text(int code)
{
    return gai_strerror(code);
}

}  // extern "C"
