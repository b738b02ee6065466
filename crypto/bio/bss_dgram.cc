// The datagram socket BIO: a UDP (or local datagram) socket with a tracked
// peer, receive deadlines, MTU answers and batched multi-message calls.
#include <limits.h>
#include <string.h>
#include <sys/time.h>

#include <algorithm>

#include "internal/bio.h"
#include "internal/sockets.h"
#include "internal/time.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

// Transfers single datagrams over b->num and keeps what the socket alone does not remember. While
// unconnected, the sender of each received datagram becomes the peer, so the next write answers
// it; once connected, writes use a plain send. Reads shorten the socket's receive time-out to the
// next deadline and put it back afterwards. A failed transfer leaves its code in last_error, which
// the timer and MTU queries consult and clear on a match. The batched calls use none of this
// state.
struct dgram_state {
    BIO_ADDR peer;            // write target when unconnected; last sender
    BIO_ADDR local;           // the socket's own address
    // Set by control, or when an attached descriptor turns out to have a peer.
    int connected;
    int last_error;           // socket error of the last failed transfer
    // Only stored and handed back for the caller; transfers here do not enforce it.
    long mtu;
    TSRN_TIME next_timeout;   // wall clock; 0 = none
    uint64_t socket_timeout;  // the socket's own receive time-out (us), saved
    int peek_mode;
    int local_addr_enable;
};

inline dgram_state *state(BIO *b)
{
    return static_cast<dgram_state *>(b->ptr);
}

// Steps by the caller's stride rather than sizeof(BIO_MSG), so messages may sit inside larger
// records: with a stride of 64, element 3 starts at byte 192.
inline BIO_MSG *msg_at(BIO_MSG *msg, size_t stride, size_t i)
{
    return reinterpret_cast<BIO_MSG *>(reinterpret_cast<char *>(msg) + i * stride);
}

void raise_sys(const char *call)
{
    ERR_raise_data(ERR_LIB_SYS, tsrn_sock_error(), "calling %s", call);
}

int dgram_new(BIO *b)
{
    // Zeroed state means no peer, not connected and no deadline. The BIO becomes usable only when
    // BIO_C_SET_FD attaches a descriptor.
    b->ptr = TSRN_zalloc(sizeof(dgram_state));
    return b->ptr != nullptr;
}

// While a deadline is set, a blocking receive waits no longer than until
// then. The socket's own time-out is saved and put back afterwards.
void adjust_rcv_timeout(BIO *b, dgram_state *st)
{
    if (st->next_timeout == 0)
        return;
    uint64_t cur;
    if (tsrn_sock_get_timeout_us(b->num, 0, &cur) != 0)
        raise_sys("getsockopt()");
    else
        st->socket_timeout = cur;

    TSRN_TIME now = tsrn_time_now();
    // The deadline is absolute, so the time left is worked out anew for each read.
    TSRN_TIME left = tsrn_time_subtract(st->next_timeout, now);
    if (left < TSRN_TIME_US)
        left = TSRN_TIME_US;
    // Round up: a time-out of zero would mean "wait for ever".
    const uint64_t left_us = (left + TSRN_TIME_US - 1) / TSRN_TIME_US;
    // The time-out is only ever shortened, with a saved 0 counting as unlimited. With 2 s left, a
    // saved 5 s becomes 2 s, while a saved 1 s stays.
    if (st->socket_timeout == 0 || st->socket_timeout >= left_us) {
        if (tsrn_sock_set_timeout_us(b->num, 0, left_us) != 0)
            raise_sys("setsockopt()");
    }
}

// Undoes adjust_rcv_timeout. Both test next_timeout, so it must not change between the two calls.
void reset_rcv_timeout(BIO *b, dgram_state *st)
{
    if (st->next_timeout == 0)
        return;
    if (tsrn_sock_set_timeout_us(b->num, 0, st->socket_timeout) != 0)
        raise_sys("setsockopt()");
}

int dgram_read(BIO *b, char *out, int outl)
{
    dgram_state *st = state(b);
    if (out == nullptr || outl < 1 || st == nullptr)
        return 0;
    tsrn_sock_set_error(0);
    BIO_ADDR from;
    memset(&from, 0, sizeof(from));
    size_t fromlen = sizeof(from);

    adjust_rcv_timeout(b, st);
    int ret = (int)tsrn_sock_recvfrom(b->num, out, (size_t)outl, st->peek_mode, &from, &fromlen);
    // Kept because restoring the time-out makes further socket calls that may overwrite the error;
    // it is put back before returning.
    const int err = tsrn_sock_error();
    // A connected socket keeps its peer, and a failed receive has no sender to record. A result of
    // 0 is an empty datagram, not the end of the data.
    if (st->connected || ret < 0) {
        BIO_clear_retry_flags(b);
        if (ret < 0) {
            st->last_error = err;
            // Classified before the time-out is restored, while the socket error is still the
            // receive's own.
            if (BIO_dgram_should_retry(ret))
                BIO_set_retry_read(b);
        }
    } else {
        BIO_ctrl(b, BIO_CTRL_DGRAM_SET_PEER, 0, &from);
        BIO_clear_retry_flags(b);
    }
    reset_rcv_timeout(b, st);
    tsrn_sock_set_error(err);
    return ret;
}

int dgram_write(BIO *b, const char *in, int inl)
{
    dgram_state *st = state(b);
    if (st == nullptr || inl < 0)
        return 0;
    // An empty datagram gives a result of 0, for which the retry test also reads the socket error,
    // so an old error must not linger.
    tsrn_sock_set_error(0);
    int ret;
    if (st->connected)
        ret = (int)tsrn_sock_send(b->num, in, (size_t)inl, 0);
    else
        ret = (int)tsrn_sock_sendto(b->num, in, (size_t)inl, &st->peer,
                                    BIO_ADDR_sockaddr_size(&st->peer));
    BIO_clear_retry_flags(b);
    if (ret <= 0) {
        const int err = tsrn_sock_error();
        // Only a real failure is remembered for the later timer and MTU queries.
        if (ret < 0)
            st->last_error = err;
        if (BIO_dgram_should_retry(ret))
            BIO_set_retry_write(b);
    }
    return ret;
}

int dgram_puts(BIO *b, const char *str)
{
    return tsrn_bio_puts_via_write(b, str, dgram_write);
}

// Copies an address into a caller buffer of `room` bytes (0: no limit).
long copy_addr_out(const BIO_ADDR *a, long room, void *out)
{
    if (out == nullptr)
        return 0;
    long n = (long)BIO_ADDR_sockaddr_size(a);
    if (room > 0 && room < n)
        n = room;
    memcpy(out, a, (size_t)n);
    return n;
}

long set_timeout(BIO *b, int for_send, const struct timeval *tv)
{
    // Negative parts are refused because the conversion below is unsigned. A value of 2 s and
    // 500000 us becomes 2500000 us.
    if (tv == nullptr || tv->tv_sec < 0 || tv->tv_usec < 0)
        return -1;
    const uint64_t us = (uint64_t)tv->tv_sec * 1000000 + (uint64_t)tv->tv_usec;
    if (tsrn_sock_set_timeout_us(b->num, for_send, us) != 0) {
        raise_sys("setsockopt()");
        return -1;
    }
    // Success is 0 here, unlike most commands of this BIO, and failure is -1.
    return 0;
}

long get_timeout(BIO *b, int for_send, struct timeval *tv)
{
    uint64_t us;
    if (tv == nullptr)
        return -1;
    if (tsrn_sock_get_timeout_us(b->num, for_send, &us) != 0) {
        raise_sys("getsockopt()");
        return -1;
    }
    tv->tv_sec = (time_t)(us / 1000000);
    tv->tv_usec = (suseconds_t)(us % 1000000);
    // Success returns the size of the structure filled in, not 1.
    return (long)sizeof(*tv);
}

long dgram_ctrl(BIO *b, int cmd, long num, void *ptr)
{
    dgram_state *st = state(b);
    if (st == nullptr)
        return 0;
    switch (cmd) {
    case BIO_CTRL_GET_CLOSE:
        return b->shutdown;
    case BIO_CTRL_SET_CLOSE:
        b->shutdown = (int)num;
        return 1;
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        return 1;
    // Both commands only record the address; neither connects the socket or changes the connected
    // flag.
    case BIO_CTRL_DGRAM_CONNECT:
    case BIO_CTRL_DGRAM_SET_PEER:
        return ptr != nullptr && BIO_ADDR_copy(&st->peer, static_cast<const BIO_ADDR *>(ptr));
    // Brings this BIO's view in line with what was done to the socket elsewhere: an address marks
    // it connected, and null marks it unconnected and forgets the peer.
    case BIO_CTRL_DGRAM_SET_CONNECTED:
        if (ptr == nullptr) {
            st->connected = 0;
            BIO_ADDR_clear(&st->peer);
        } else {
            st->connected = 1;
            BIO_ADDR_copy(&st->peer, static_cast<const BIO_ADDR *>(ptr));
        }
        return 1;
    case BIO_CTRL_DGRAM_SET_RECV_TIMEOUT:
    case BIO_CTRL_DGRAM_SET_SEND_TIMEOUT:
        return set_timeout(b, cmd == BIO_CTRL_DGRAM_SET_SEND_TIMEOUT,
                           static_cast<const struct timeval *>(ptr));
    case BIO_CTRL_DGRAM_GET_RECV_TIMEOUT:
    case BIO_CTRL_DGRAM_GET_SEND_TIMEOUT:
        return get_timeout(b, cmd == BIO_CTRL_DGRAM_GET_SEND_TIMEOUT,
                           static_cast<struct timeval *>(ptr));
    case BIO_CTRL_DGRAM_GET_RECV_TIMER_EXP:
    case BIO_CTRL_DGRAM_GET_SEND_TIMER_EXP:
        // A receive or send cut short by the socket's time-out fails with
        // "try again" (or "timed out").
        if (tsrn_sock_error_is_timeout(st->last_error)) {
            // Reading the answer uses it up, so a second query returns 0 until another transfer
            // times out.
            st->last_error = 0;
            return 1;
        }
        return 0;
    // This and the next command have fixed answers and do not ask the system.
    case BIO_CTRL_DGRAM_MTU_DISCOVER:
        return -1;
    case BIO_CTRL_DGRAM_QUERY_MTU:
        return 0;
    case BIO_CTRL_DGRAM_GET_MTU:
        return st->mtu;
    case BIO_CTRL_DGRAM_SET_MTU:
        st->mtu = num;
        return num;
    case BIO_CTRL_DGRAM_MTU_EXCEEDED:
        // Tells whether the last failed transfer was too big for the path, and clears the error in
        // the same way as the timer query.
        if (st->last_error == tsrn_sock_error_msgsize()) {
            st->last_error = 0;
            return 1;
        }
        return 0;
    case BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT: {
        const auto *tv = static_cast<const struct timeval *>(ptr);
        if (tv == nullptr)
            return 0;
        // The value is a point in time. Negative seconds remove the deadline, and so does an
        // all-zero time, since 0 is stored as "none".
        if (tv->tv_sec < 0)
            st->next_timeout = 0;
        else
            st->next_timeout = tsrn_time_add(tsrn_seconds2time((uint64_t)tv->tv_sec),
                                             tsrn_us2time((uint64_t)tv->tv_usec));
        return 1;
    }
    case BIO_CTRL_DGRAM_GET_PEER:
        return copy_addr_out(&st->peer, num, ptr);
    case BIO_CTRL_DGRAM_GET_FALLBACK_MTU:
        // The minimum IP packet size less headers: 1280 - 48 = 1232 for IPv6 and 576 - 28 = 548
        // for IPv4. Without a known peer the IPv4 figure is returned.
        return BIO_ADDR_family(&st->peer) == AF_INET6 ? 1232 : 548;
    case BIO_CTRL_DGRAM_SET_DONT_FRAG: {
        // The option depends on the address family, which is taken from the peer, so a peer must
        // be set beforehand.
        const int fam = BIO_ADDR_family(&st->peer);
        if (fam != AF_INET && fam != AF_INET6)
            return -1;
        if (tsrn_sock_set_dont_frag(b->num, fam, num != 0) != 0) {
            raise_sys("setsockopt()");
            return -1;
        }
        return 0;
    }
    case BIO_CTRL_DGRAM_GET_MTU_OVERHEAD:
        // IP header plus the 8-byte UDP header: 40 + 8 for IPv6, 20 + 8 for IPv4 without options.
        return BIO_ADDR_family(&st->peer) == AF_INET6 ? 48 : 28;
    case BIO_CTRL_DGRAM_SET_PEEK_MODE:
    case BIO_CTRL_DGRAM_SET_PEEK_MODE_COMPAT:
        st->peek_mode = (int)num;
        return 1;
    case BIO_CTRL_DGRAM_GET_LOCAL_ADDR_ENABLE:
        if (ptr == nullptr)
            return 0;
        *static_cast<int *>(ptr) = st->local_addr_enable;
        return 1;
    case BIO_CTRL_DGRAM_GET_EFFECTIVE_CAPS:
        return BIO_DGRAM_CAP_HANDLES_SRC_ADDR | BIO_DGRAM_CAP_HANDLES_DST_ADDR
               | BIO_DGRAM_CAP_PROVIDES_SRC_ADDR | BIO_DGRAM_CAP_PROVIDES_DST_ADDR;
    case BIO_CTRL_GET_RPOLL_DESCRIPTOR:
    case BIO_CTRL_GET_WPOLL_DESCRIPTOR:
        return tsrn_bio_sock_poll_descriptor(b->num, ptr);
    case BIO_CTRL_DGRAM_DETECT_PEER_ADDR: {
        // A peer already tracked is used first; the system is asked only when there is none, and
        // its answer is not stored.
        if (BIO_ADDR_family(&st->peer) != AF_UNSPEC)
            return copy_addr_out(&st->peer, num, ptr);
        BIO_ADDR a;
        memset(&a, 0, sizeof(a));
        size_t len = sizeof(a);
        if (tsrn_sock_peer_address(b->num, &a, &len) != 0 || BIO_ADDR_family(&a) == AF_UNSPEC)
            return 0;
        return copy_addr_out(&a, num, ptr);
    }
    case BIO_C_SET_NBIO:
        return BIO_socket_nbio(b->num, num != 0);
    case BIO_C_SET_FD: {
        if (ptr == nullptr)
            return 0;
        // Has to come before shutdown and num are overwritten, because the old close setting
        // decides whether the old socket is closed.
        tsrn_bio_sock_release(b);
        b->shutdown = (int)num;
        b->num = *static_cast<int *>(ptr);
        b->init = 1;
        size_t len = sizeof(st->local);
        memset(&st->local, 0, sizeof(st->local));
        // An unreadable local address is not an error; it is just left cleared.
        if (tsrn_sock_local_address(b->num, &st->local, &len) != 0)
            BIO_ADDR_clear(&st->local);
        BIO_ADDR p;
        memset(&p, 0, sizeof(p));
        len = sizeof(p);
        // Detects a socket that was connected before it was attached, as the connect BIO does, so
        // that writes use a plain send.
        if (tsrn_sock_peer_address(b->num, &p, &len) == 0 && BIO_ADDR_family(&p) != AF_UNSPEC) {
            BIO_ADDR_copy(&st->peer, &p);
            st->connected = 1;
        }
        return 1;
    }
    case BIO_C_GET_FD:
        return tsrn_bio_sock_get_fd(b, ptr);
    default:
        return 0;
    }
}

// The multi-message calls hand whole batches to the system. Messages that
// ask for a local address cannot be served (local addressing is off): a
// batch stops before the first of them.
int dgram_mmsg(BIO *b, bool send, BIO_MSG *msg, size_t stride, size_t num_msg,
               size_t *msgs_processed)
{
    *msgs_processed = 0;
    if (num_msg == 0)
        return 1;
    if (msg == nullptr) {
        ERR_raise(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    size_t k = 0;
    // Only the leading run is served. If the third of five messages asks for a local address, k is
    // 2 and the call can still succeed with two; it fails only when the first one asks.
    while (k < num_msg && msg_at(msg, stride, k)->local == nullptr)
        k++;
    if (k == 0) {
        ERR_raise(ERR_LIB_BIO, BIO_R_LOCAL_ADDR_NOT_AVAILABLE);
        return 0;
    }
    tsrn_sock_set_error(0);
    long r = send ? tsrn_sock_send_msgs(b->num, msg, stride, k)
                  : tsrn_sock_recv_msgs(b->num, msg, stride, k);
    // Zero messages count as failure. The cause, retryable or not, goes to the error queue, and
    // the BIO's retry flags are not touched.
    if (r <= 0) {
        ERR_raise(ERR_LIB_SYS, tsrn_sock_error());
        return 0;
    }
    // r may be less than k. Only messages really transferred get their flags cleared, and
    // msgs_processed tells the caller where to resume.
    for (long i = 0; i < r; i++)
        msg_at(msg, stride, (size_t)i)->flags = 0;
    *msgs_processed = (size_t)r;
    return 1;
}

int dgram_sendmmsg(BIO *b, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t,
                   size_t *msgs_processed)
{
    return dgram_mmsg(b, true, msg, stride, num_msg, msgs_processed);
}

int dgram_recvmmsg(BIO *b, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t,
                   size_t *msgs_processed)
{
    return dgram_mmsg(b, false, msg, stride, num_msg, msgs_processed);
}

// There is no gets function. The shared free function suffices because the private state is a
// single block that owns nothing else.
constexpr BIO_METHOD dgram_method = {
    BIO_TYPE_DGRAM, "datagram socket",
    tsrn_bio_bwrite_conv, dgram_write,
    tsrn_bio_bread_conv, dgram_read,
    dgram_puts, nullptr, dgram_ctrl,
    dgram_new, tsrn_bio_sock_free,
    nullptr, dgram_sendmmsg, dgram_recvmmsg,
};

}  // namespace

extern "C" {

const BIO_METHOD *BIO_s_datagram(void)
{
    return &dgram_method;
}

BIO *BIO_new_dgram(int fd, int close_flag)
{
    return tsrn_bio_new_over_socket(BIO_s_datagram(), fd, close_flag);
}

int BIO_dgram_non_fatal_error(int err)
{
    return tsrn_sock_error_is_dgram_retryable(err);
}

// Follows the same rule as BIO_sock_should_retry but uses the datagram list of retryable errors.
// It too must run before another socket call changes the error.
int BIO_dgram_should_retry(int i)
{
    if (i == 0 || i == -1)
        return BIO_dgram_non_fatal_error(tsrn_sock_error());
    return 0;
}

}  // extern "C"
