// Loopback sockets for the socket, datagram and connect BIO tests.
#ifndef TESSARN_TEST_NET_TEST_UTIL_H
#define TESSARN_TEST_NET_TEST_UTIL_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tessarn/bio.h"
#include "tessarn/err.h"

namespace nettest {

// An owned descriptor.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() { reset(); }
    void reset(int f = -1)
    {
        if (fd >= 0)
            close(fd);
        fd = f;
    }
    int release()
    {
        int f = fd;
        fd = -1;
        return f;
    }
};

// The loopback address of a family with port 0 (the system picks one).
inline sockaddr_storage loopback(int family)
{
    sockaddr_storage ss{};
    if (family == AF_INET) {
        auto *a = reinterpret_cast<sockaddr_in *>(&ss);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    } else {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
    }
    return ss;
}

inline socklen_t sa_len(int family)
{
    return family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

// A socket of the given type bound to the loopback address; its address
// (with the chosen port) goes to *bound. -1 when the family is unusable.
inline int bound_socket(int family, int type, sockaddr_storage *bound)
{
    int s = socket(family, type | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    sockaddr_storage ss = loopback(family);
    if (bind(s, reinterpret_cast<sockaddr *>(&ss), sa_len(family)) != 0) {
        close(s);
        return -1;
    }
    socklen_t l = sizeof(*bound);
    getsockname(s, reinterpret_cast<sockaddr *>(bound), &l);
    return s;
}

inline int listener(int family, sockaddr_storage *bound)
{
    int s = bound_socket(family, SOCK_STREAM, bound);
    if (s >= 0 && listen(s, 8) != 0) {
        close(s);
        return -1;
    }
    return s;
}

inline bool have_ipv6()
{
    sockaddr_storage ss;
    int s = bound_socket(AF_INET6, SOCK_DGRAM, &ss);
    if (s < 0)
        return false;
    close(s);
    return true;
}

#define SKIP_WITHOUT_FAMILY(family)                                             \
    do {                                                                        \
        if ((family) == AF_INET6 && !nettest::have_ipv6())                      \
            GTEST_SKIP() << "no IPv6 loopback on this machine";                 \
    } while (0)

inline int port_of(const sockaddr_storage &ss)
{
    if (ss.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(&ss)->sin_port);
    return ntohs(reinterpret_cast<const sockaddr_in6 *>(&ss)->sin6_port);
}

// Waits at most ms for the descriptor to become readable.
inline bool readable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

// The newest queued error's library and reason, then an empty queue.
struct LastError {
    int lib = 0;
    int reason = 0;
};
inline LastError last_error()
{
    unsigned long e = ERR_peek_last_error();
    LastError r{ERR_GET_LIB(e), ERR_GET_REASON(e)};
    ERR_clear_error();
    return r;
}

}  // namespace nettest

#endif
