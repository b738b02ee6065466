// Sockets given as plain ints: creation, connection, binding, blocking
// mode, readiness waits and the classification of socket errors.
#include <time.h>

#include "internal/bio.h"
#include "internal/sockets.h"
#include "internal/time.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

// Wraps the tsrn_sock_ primitives with argument checks and error-queue entries, and supplies the
// helpers that socket BIO types share: receive, send, release, free and descriptor queries. The
// int-based calls stand alone, while the tsrn_bio_sock_ helpers work on a BIO whose num holds the
// descriptor. The transfer helpers zero the socket error, make the call and then let
// BIO_sock_should_retry classify what the call left behind, so nothing that might change that
// error belongs in between.
void raise_sys(const char *call, int reason)
{
    // The system error is queued first and the BIO reason on top of it. The socket error is read
    // here, so a caller must come straight from the failed call, with no other socket call in
    // between.
    ERR_raise_data(ERR_LIB_SYS, tsrn_sock_error(), "calling %s", call);
    if (reason != 0)
        ERR_raise(ERR_LIB_BIO, reason);
}

// Milliseconds for a wait of `secs` seconds, capped at what poll takes.
int wait_ms(time_t secs)
{
    constexpr time_t kMaxSecs = 2147483;  // INT_MAX milliseconds
    // The cap is tested before multiplying, so the product fits an int: 2147483 seconds give
    // 2147483000, just below 2147483647.
    return secs > kMaxSecs ? (int)(kMaxSecs * 1000) : (int)(secs * 1000);
}

}  // namespace

extern "C" {

int BIO_sock_init(void)
{
    // Nothing to start on this system.
    return 1;
}

// Returns the error pending on the socket, or 0 when there is none. If the query itself fails,
// that failure's code is returned through the same channel.
int BIO_sock_error(int sock)
{
    int err = 0;
    if (tsrn_sock_pending_error(sock, &err) != 0)
        return tsrn_sock_error();
    return err;
}

int BIO_socket_nbio(int sock, int mode)
{
    if (tsrn_sock_set_nonblocking(sock, mode) != 0) {
        ERR_raise_data(ERR_LIB_SYS, tsrn_sock_error(), "calling ioctlsocket()");
        return 0;
    }
    return 1;
}

// max_time is a point in time, not a duration: with the clock at 1000, a max_time of 1005 waits up
// to 5000 ms. Zero means no deadline and returns 1 without looking at the socket; a deadline
// already past returns 0.
int BIO_socket_wait(int fd, int for_read, time_t max_time)
{
    if (fd < 0)
        return -1;
    if (max_time == 0)
        return 1;
    time_t now = tsrn_time_seconds_now();
    if (max_time < now)
        return 0;
    return tsrn_sock_wait(fd, for_read, wait_ms(max_time - now));
}

int BIO_socket_ready(int fd, int for_read)
{
    if (fd < 0)
        return -1;
    return tsrn_sock_wait(fd, for_read, 0);
}

int BIO_socket_close(int sock)
{
    if (sock < 0)
        return 0;
    return tsrn_sock_close(sock) == 0;
}

int BIO_socket(int domain, int socktype, int protocol, int)
{
    if (BIO_sock_init() != 1)
        return -1;
    int s = tsrn_sock_open(domain, socktype, protocol);
    if (s < 0) {
        raise_sys("socket()", BIO_R_UNABLE_TO_CREATE_SOCKET);
        return -1;
    }
    return s;
}

// Returns 0 both for a failure and for a connect still under way. Only a failure adds to the error
// queue, and the connect BIO relies on that difference.
int BIO_connect(int sock, const BIO_ADDR *addr, int options)
{
    if (sock == -1) {
        ERR_raise(ERR_LIB_BIO, BIO_R_INVALID_SOCKET);
        return 0;
    }
    if (addr == nullptr) {
        ERR_raise(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The mode is written either way, so leaving out BIO_SOCK_NONBLOCK puts a non-blocking socket
    // back into blocking mode.
    if (!BIO_socket_nbio(sock, (options & BIO_SOCK_NONBLOCK) != 0))
        return 0;
    if ((options & BIO_SOCK_KEEPALIVE) != 0 && tsrn_sock_set_keepalive(sock, 1) != 0) {
        raise_sys("setsockopt()", BIO_R_UNABLE_TO_KEEPALIVE);
        return 0;
    }
    if ((options & BIO_SOCK_NODELAY) != 0 && tsrn_sock_set_nodelay(sock, 1) != 0) {
        raise_sys("setsockopt()", BIO_R_UNABLE_TO_NODELAY);
        return 0;
    }
    if (tsrn_sock_connect(sock, addr, BIO_ADDR_sockaddr_size(addr)) == 0)
        return 1;
    if (BIO_sock_should_retry(-1))
        return 0;  // a non-blocking connect under way
    raise_sys("connect()", BIO_R_CONNECT_ERROR);
    return 0;
}

int BIO_bind(int sock, const BIO_ADDR *addr, int)
{
    if (sock == -1) {
        ERR_raise(ERR_LIB_BIO, BIO_R_INVALID_SOCKET);
        return 0;
    }
    if (addr == nullptr) {
        ERR_raise(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (tsrn_sock_bind(sock, addr, BIO_ADDR_sockaddr_size(addr)) != 0) {
        raise_sys("bind()", BIO_R_UNABLE_TO_BIND_SOCKET);
        return 0;
    }
    return 1;
}

int BIO_sock_info(int sock, int type, BIO_ADDR *info)
{
    if (type != BIO_SOCK_INFO_ADDRESS) {
        ERR_raise(ERR_LIB_BIO, BIO_R_UNKNOWN_INFO_TYPE);
        return 0;
    }
    if (info == nullptr) {
        ERR_raise(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    size_t len = sizeof(*info);
    if (tsrn_sock_local_address(sock, info, &len) != 0) {
        raise_sys("getsockname()", BIO_R_GETSOCKNAME_ERROR);
        return 0;
    }
    // A reported length beyond the buffer means the address did not fit, so what is in info must
    // not be used.
    if (len > sizeof(*info)) {
        ERR_raise(ERR_LIB_BIO, BIO_R_GETSOCKNAME_TRUNCATED_ADDRESS);
        return 0;
    }
    return 1;
}

int BIO_sock_non_fatal_error(int error)
{
    return tsrn_sock_error_is_retryable(error);
}

void tsrn_bio_sock_release(BIO *b)
{
    // Without the shutdown flag the socket belongs to someone else, and init and flags are left
    // alone as well.
    if (!b->shutdown)
        return;
    if (b->init)
        BIO_socket_close(b->num);
    b->init = 0;
    b->flags = 0;
}

// The release comes first because it still needs the BIO's fields. The private state is freed as
// one plain block, so a type whose state owns further objects needs its own free function.
int tsrn_bio_sock_free(BIO *b)
{
    if (b == nullptr)
        return 0;
    tsrn_bio_sock_release(b);
    TSRN_free(b->ptr);
    b->ptr = nullptr;
    return 1;
}

int tsrn_bio_sock_recv(BIO *b, char *out, int outl)
{
    if (out == nullptr || outl < 1)
        return 0;
    tsrn_sock_set_error(0);
    BIO_clear_flags(b, BIO_FLAGS_EOF_SEEN);
    int ret = (int)tsrn_sock_recv(b->num, out, (size_t)outl, 0);
    BIO_clear_retry_flags(b);
    if (ret == 0)
        BIO_set_flags(b, BIO_FLAGS_EOF_SEEN);
    else if (ret < 0 && BIO_sock_should_retry(ret))
        BIO_set_retry_read(b);
    return ret;
}

int tsrn_bio_sock_send(BIO *b, const char *in, int inl, int flags)
{
    tsrn_sock_set_error(0);
    // A negative length becomes 0 here; cast directly to size_t it would turn into a huge one.
    int ret = (int)tsrn_sock_send(b->num, in, inl > 0 ? (size_t)inl : 0, flags);
    BIO_clear_retry_flags(b);
    if (ret <= 0 && BIO_sock_should_retry(ret))
        BIO_set_retry_write(b);
    return ret;
}

long tsrn_bio_sock_get_fd(BIO *b, void *ptr)
{
    if (!b->init)
        return -1;
    if (ptr != nullptr)
        *static_cast<int *>(ptr) = b->num;
    return b->num;
}

BIO *tsrn_bio_new_over_socket(const BIO_METHOD *method, int sock, int close_flag)
{
    BIO *b = BIO_new(method);
    if (b != nullptr)
        BIO_set_fd(b, sock, close_flag);
    return b;
}

long tsrn_bio_sock_poll_descriptor(int fd, void *ptr)
{
    auto *pd = static_cast<BIO_POLL_DESCRIPTOR *>(ptr);
    if (pd == nullptr)
        return 0;
    pd->type = BIO_POLL_DESCRIPTOR_TYPE_SOCK_FD;
    pd->value.fd = fd;
    return 1;
}

// Must run right after the failed call, since it reads the current socket error. Results other
// than 0 and -1 are not treated as retryable.
int BIO_sock_should_retry(int i)
{
    if (i == 0 || i == -1)
        return BIO_sock_non_fatal_error(tsrn_sock_error());
    return 0;
}

}  // extern "C"
