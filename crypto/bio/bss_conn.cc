// The connect BIO: resolves a host and service, tries each address in turn,
// connects blocking or not, then reads and writes the socket (or, for
// datagram connections, a datagram BIO over it).
#include <limits.h>
#include <string.h>

#include "internal/bio.h"
#include "internal/sockets.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

// Runs a client connection as a state machine kept in the BIO's private state: look up addresses,
// create a socket, connect, and fall back to the next address on failure. Reads, writes, gets and
// the multi-message calls pass through ensure_connected, so the connection comes up on first use,
// and a non-blocking caller repeats its call until it does. Once up, stream data goes straight
// over b->num, while datagram traffic goes through dgram_bio, which borrows the same socket.
// conn_ctrl sets the target and options that the machine reads, and BIO_CTRL_RESET returns it to
// the start.
struct conn_state {
    // One of the BIO_CONN_S_ values. conn_ctrl compares them with <, so their numeric order
    // matters.
    int state;
    // A BIO_FAMILY_ value, translated to the system's AF_ value only for the lookup.
    int connect_family;
    int connect_sock_type;
    char *hostname;
    char *service;
    // BIO_SOCK_ option bits, handed to BIO_connect for each attempt.
    int connect_mode;
    // Owns the lookup result; addr_iter points into this list, so both must be cleared together
    // when the list is freed.
    BIO_ADDRINFO *addr_first;
    const BIO_ADDRINFO *addr_iter;
    BIO_info_cb *info_callback;
    // Set only for SOCK_DGRAM connections; its presence is what routes I/O away from the plain
    // socket calls.
    BIO *dgram_bio;
};

inline conn_state *cstate(BIO *b)
{
    return static_cast<conn_state *>(b->ptr);
}

inline const char *text(const char *s)
{
    return s != nullptr ? s : "";
}

// A num of -1 means there is no socket, which makes a repeated call harmless. The orderly shutdown
// is done only for a connection that came up.
void close_socket(BIO *b, conn_state *c, bool shut_first)
{
    if (b->num == -1)
        return;
    if (shut_first && c->state == BIO_CONN_S_OK)
        tsrn_sock_shutdown(b->num);
    BIO_socket_close(b->num);
    b->num = -1;
}

// Finishes a connection that came up.
void connected(BIO *b, conn_state *c)
{
    if (c->connect_sock_type == SOCK_DGRAM) {
        // BIO_NOCLOSE leaves the descriptor with the outer BIO; otherwise both BIOs would close
        // it.
        c->dgram_bio = BIO_new_dgram(b->num, BIO_NOCLOSE);
        // If the datagram BIO cannot be made, the state machine's next pass reports the connection
        // as failed.
        c->state = c->dgram_bio != nullptr ? BIO_CONN_S_OK : BIO_CONN_S_CONNECT_ERROR;
    } else {
        c->state = BIO_CONN_S_OK;
    }
}

// Moves on to the next address, if there is one.
bool next_address(BIO *b, conn_state *c)
{
    const BIO_ADDRINFO *next = BIO_ADDRINFO_next(c->addr_iter);
    if (next == nullptr)
        return false;
    // The old socket has to go before the state changes, because creating the next one overwrites
    // b->num.
    close_socket(b, c, false);
    c->addr_iter = next;
    c->state = BIO_CONN_S_CREATE_SOCKET;
    return true;
}

// Each pass performs one state's work and either moves to another state or leaves the loop. ret
// starts at -1, which is what a missing target or a failed lookup returns unless the callback
// changes it. The state survives between calls, so a later call resumes where this one stopped.
int run_state_machine(BIO *b, conn_state *c)
{
    int ret = -1;
    BIO_info_cb *cb = c->info_callback;

    for (;;) {
        switch (c->state) {
        case BIO_CONN_S_BEFORE:
            // Either name alone is enough to go on; only a target with neither is refused here.
            if (c->hostname == nullptr && c->service == nullptr) {
                ERR_raise_data(ERR_LIB_BIO, BIO_R_NO_HOSTNAME_OR_SERVICE_SPECIFIED,
                               "hostname=%s service=%s", text(c->hostname), text(c->service));
                goto exit_loop;
            }
            c->state = BIO_CONN_S_GET_ADDR;
            break;

        case BIO_CONN_S_GET_ADDR: {
            int family;
            switch (c->connect_family) {
            case BIO_FAMILY_IPV4:
                family = AF_INET;
                break;
            case BIO_FAMILY_IPV6:
                family = AF_INET6;
                break;
            case BIO_FAMILY_IPANY:
                family = AF_UNSPEC;
                break;
            default:
                ERR_raise(ERR_LIB_BIO, BIO_R_UNSUPPORTED_IP_FAMILY);
                goto exit_loop;
            }
            // A list left from an earlier lookup is dropped first, together with the iterator that
            // points into it.
            BIO_ADDRINFO_free(c->addr_first);
            c->addr_first = nullptr;
            c->addr_iter = nullptr;
            if (BIO_lookup(c->hostname, c->service, BIO_LOOKUP_CLIENT, family,
                           c->connect_sock_type, &c->addr_first)
                == 0) {
                // After a failed lookup the output pointer is not relied on, so later frees see
                // null.
                c->addr_first = nullptr;
                goto exit_loop;
            }
            if (c->addr_first == nullptr) {
                ERR_raise(ERR_LIB_BIO, BIO_R_LOOKUP_RETURNED_NOTHING);
                goto exit_loop;
            }
            c->addr_iter = c->addr_first;
            c->state = BIO_CONN_S_CREATE_SOCKET;
            break;
        }

        case BIO_CONN_S_CREATE_SOCKET:
            ret = BIO_socket(BIO_ADDRINFO_family(c->addr_iter), BIO_ADDRINFO_socktype(c->addr_iter),
                             BIO_ADDRINFO_protocol(c->addr_iter), 0);
            if (ret == -1) {
                ERR_raise_data(ERR_LIB_SYS, tsrn_sock_error(), "calling socket(%s, %s)",
                               text(c->hostname), text(c->service));
                ERR_raise(ERR_LIB_BIO, BIO_R_UNABLE_TO_CREATE_SOCKET);
                goto exit_loop;
            }
            b->num = ret;
            c->state = BIO_CONN_S_CONNECT;
            break;

        case BIO_CONN_S_CONNECT: {
            BIO_clear_retry_flags(b);
            // The mark separates errors raised by this attempt from those already queued, so they
            // can be counted, dropped or kept on their own.
            ERR_set_mark();
            int opts = c->connect_mode;
            // Keepalive is added for stream sockets whatever the caller's connect mode says.
            if (BIO_ADDRINFO_socktype(c->addr_iter) == SOCK_STREAM)
                opts |= BIO_SOCK_KEEPALIVE;
            ret = BIO_connect(b->num, BIO_ADDRINFO_address(c->addr_iter), opts);
            b->retry_reason = 0;
            if (ret != 0) {
                ERR_clear_last_mark();
                connected(b, c);
                break;
            }
            // Nothing recorded means the connect is under way.
            if (ERR_count_since_mark() == 0 && BIO_sock_should_retry(ret)) {
                // ret is still 0 from BIO_connect, so this first pending return is 0, while later
                // ones from the blocked state are -1. Callers have to look at the retry flags, not
                // at the sign of the result.
                BIO_set_retry_special(b);
                c->state = BIO_CONN_S_BLOCKED_CONNECT;
                b->retry_reason = BIO_RR_CONNECT;
                ERR_pop_to_mark();
                goto exit_loop;
            }
            // With another address to try, this attempt's errors are discarded. With two addresses
            // where the first refuses and the second accepts, the caller sees no error at all.
            if (next_address(b, c)) {
                ERR_pop_to_mark();
                break;
            }
            // This was the last address, so only the mark is removed and the errors stay for the
            // caller.
            ERR_clear_last_mark();
            ERR_raise_data(ERR_LIB_SYS, tsrn_sock_error(), "calling connect(%s, %s)",
                           text(c->hostname), text(c->service));
            c->state = BIO_CONN_S_CONNECT_ERROR;
            break;
        }

        case BIO_CONN_S_BLOCKED_CONNECT: {
            // A non-blocking BIO returns at once while the connect is still
            // under way; a blocking one waits for it.
            const bool nbio = (c->connect_mode & BIO_SOCK_NONBLOCK) != 0;
            int ready = tsrn_sock_wait(b->num, 0, nbio ? 0 : -1);
            // A wait that ran out and a wait that failed with a retryable error are handled alike:
            // the connect still counts as pending.
            if (ready == 0 || (ready < 0 && BIO_sock_should_retry(-1))) {
                BIO_set_retry_special(b);
                b->retry_reason = BIO_RR_CONNECT;
                ret = -1;
                goto exit_loop;
            }
            // A writable socket only shows that the connect has finished. The pending error tells
            // whether it succeeded.
            int err = BIO_sock_error(b->num);
            if (err != 0) {
                BIO_clear_retry_flags(b);
                if (next_address(b, c))
                    break;
                ERR_raise_data(ERR_LIB_SYS, err, "calling connect(%s, %s)", text(c->hostname),
                               text(c->service));
                ERR_raise(ERR_LIB_BIO, BIO_R_NBIO_CONNECT_ERROR);
                ret = 0;
                goto exit_loop;
            }
            BIO_clear_retry_flags(b);
            b->retry_reason = 0;
            connected(b, c);
            break;
        }

        // The state is left as it is, so later calls report the failure again until the BIO is
        // reset.
        case BIO_CONN_S_CONNECT_ERROR:
            ERR_raise(ERR_LIB_BIO, BIO_R_CONNECT_ERROR);
            ret = 0;
            goto exit_loop;

        case BIO_CONN_S_OK:
            ret = 1;
            goto exit_loop;

        default:
            goto exit_loop;
        }

        // After each step the callback sees the state just entered, and its return value replaces
        // ret. A zero stops the machine at once, with the new state kept for the next call.
        if (cb != nullptr) {
            ret = cb(b, c->state, ret);
            if (ret == 0)
                return 0;
        }
    }

exit_loop:
    // The callback also has the last word on the final result, for success and failure alike.
    if (cb != nullptr)
        ret = cb(b, c->state, ret);
    return ret;
}

// Runs the state machine unless connected: > 0 when the connection is up.
int ensure_connected(BIO *b, conn_state *c)
{
    if (c->state == BIO_CONN_S_OK)
        return 1;
    return run_state_machine(b, c);
}

int conn_new(BIO *b)
{
    b->init = 0;
    // -1 rather than 0, since 0 is a valid descriptor.
    b->num = -1;
    b->flags = 0;
    // Zeroed memory supplies the other defaults: no target, no address list, no callback and
    // blocking mode.
    auto *c = static_cast<conn_state *>(TSRN_zalloc(sizeof(conn_state)));
    if (c == nullptr)
        return 0;
    c->state = BIO_CONN_S_BEFORE;
    c->connect_family = BIO_FAMILY_IPANY;
    c->connect_sock_type = SOCK_STREAM;
    b->ptr = c;
    return 1;
}

// The datagram BIO goes first because it uses the socket closed next. Without the shutdown flag
// the descriptor stays open for its owner, while names, address list and state are freed
// regardless.
int conn_free(BIO *b)
{
    if (b == nullptr)
        return 0;
    conn_state *c = cstate(b);
    if (c != nullptr) {
        BIO_free(c->dgram_bio);
        if (b->shutdown)
            close_socket(b, c, true);
        TSRN_free(c->hostname);
        TSRN_free(c->service);
        BIO_ADDRINFO_free(c->addr_first);
        TSRN_free(c);
    }
    b->ptr = nullptr;
    b->flags = 0;
    b->init = 0;
    return 1;
}

// Copies the retry state of the datagram BIO.
int from_dgram(BIO *b, BIO *d, int ret)
{
    // Callers test the outer BIO for retries, so the inner flags must show up there. This only
    // adds bits, which is why the transfer functions clear the outer retry flags first.
    BIO_set_flags(b, BIO_get_retry_flags(d) & 0x0F);
    return ret;
}

int conn_read(BIO *b, char *out, int outl)
{
    conn_state *c = cstate(b);
    int r = ensure_connected(b, c);
    // While the connection is not up, its result is passed on unchanged, with the retry flags the
    // state machine has set.
    if (r <= 0)
        return r;
    if (c->dgram_bio != nullptr) {
        BIO_clear_retry_flags(b);
        return from_dgram(b, c->dgram_bio, BIO_read(c->dgram_bio, out, outl));
    }
    return tsrn_bio_sock_recv(b, out, outl);
}

int conn_write(BIO *b, const char *in, int inl)
{
    conn_state *c = cstate(b);
    int r = ensure_connected(b, c);
    if (r <= 0)
        return r;
    if (c->dgram_bio != nullptr) {
        BIO_clear_retry_flags(b);
        return from_dgram(b, c->dgram_bio, BIO_write(c->dgram_bio, in, inl));
    }
    return tsrn_bio_sock_send(b, in, inl, 0);
}

int conn_puts(BIO *b, const char *str)
{
    return tsrn_bio_puts_via_write(b, str, conn_write);
}

// Reads a byte at a time so that nothing after the newline is taken from the socket. The newline
// is kept and the text is terminated: with size 5 and "abcdef" waiting, buf gets "abcd" and the
// result is 4.
int conn_gets(BIO *b, char *buf, int size)
{
    if (buf == nullptr) {
        ERR_raise(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (size <= 0) {
        ERR_raise(ERR_LIB_BIO, BIO_R_INVALID_ARGUMENT);
        return -1;
    }
    buf[0] = '\0';
    conn_state *c = cstate(b);
    if (c == nullptr) {
        ERR_raise(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    int r = ensure_connected(b, c);
    if (r <= 0)
        return r;
    // A one-byte receive would throw away the rest of a datagram, so line reads are refused for
    // datagram connections.
    if (c->dgram_bio != nullptr) {
        ERR_raise(ERR_LIB_BIO, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return -1;
    }
    // The return value below tests this flag, so one left over from an earlier read must not
    // survive.
    BIO_clear_flags(b, BIO_FLAGS_EOF_SEEN);
    char *p = buf;
    int ret = 1;
    // Stops one short of size to leave room for the terminator. With size 1 nothing is read and
    // the result is 0.
    while (size-- > 1) {
        tsrn_sock_set_error(0);
        ret = (int)tsrn_sock_recv(b->num, p, 1, 0);
        if (ret <= 0) {
            if (BIO_sock_should_retry(ret))
                BIO_set_retry_read(b);
            else if (ret == 0)
                BIO_set_flags(b, BIO_FLAGS_EOF_SEEN);
            break;
        }
        if (*p++ == '\n')
            break;
    }
    *p = '\0';
    // End of data counts as success: after "ab" the result is 2, and with nothing read it is 0.
    // Otherwise a failed receive returns its own result.
    return ret > 0 || BIO_test_flags(b, BIO_FLAGS_EOF_SEEN) ? (int)(p - buf) : ret;
}

int conn_mmsg(BIO *b, bool send, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t flags,
              size_t *msgs_processed)
{
    *msgs_processed = 0;
    conn_state *c = cstate(b);
    // The connection's outcome is reduced to 0 here; a connect still pending shows in the BIO's
    // retry flags.
    if (ensure_connected(b, c) <= 0)
        return 0;
    if (c->dgram_bio == nullptr) {
        ERR_raise(ERR_LIB_BIO, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    return send ? BIO_sendmmsg(c->dgram_bio, msg, stride, num_msg, flags, msgs_processed)
                : BIO_recvmmsg(c->dgram_bio, msg, stride, num_msg, flags, msgs_processed);
}

int conn_sendmmsg(BIO *b, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t flags,
                  size_t *msgs_processed)
{
    return conn_mmsg(b, true, msg, stride, num_msg, flags, msgs_processed);
}

int conn_recvmmsg(BIO *b, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t flags,
                  size_t *msgs_processed)
{
    return conn_mmsg(b, false, msg, stride, num_msg, flags, msgs_processed);
}

long set_hostname(conn_state *c, const char *text_in)
{
    TSRN_free(c->hostname);
    c->hostname = nullptr;
    char sentinel;
    // The address of the local byte stands for "not written". If the parser leaves serv alone, a
    // service set earlier is kept; otherwise the parsed one replaces it.
    char *serv = &sentinel;
    int r = BIO_parse_hostserv(text_in, &c->hostname, &serv, BIO_PARSE_PRIO_HOST);
    if (r && serv != &sentinel) {
        TSRN_free(c->service);
        c->service = serv;
    }
    return r;
}

long set_address(conn_state *c, const BIO_ADDR *addr)
{
    char *host = BIO_ADDR_hostname_string(addr, 1);
    char *serv = BIO_ADDR_service_string(addr, 1);
    // Both strings must exist before anything is replaced, so a failure leaves the old target
    // whole.
    if (host == nullptr || serv == nullptr) {
        TSRN_free(host);
        TSRN_free(serv);
        return 0;
    }
    TSRN_free(c->hostname);
    TSRN_free(c->service);
    c->hostname = host;
    c->service = serv;
    // The address list belongs to the old target and would otherwise go on being used.
    BIO_ADDRINFO_free(c->addr_first);
    c->addr_first = nullptr;
    c->addr_iter = nullptr;
    return 1;
}

// Return values depend on the command: most answer 1 for done and 0 for refused or unknown, but
// some return a length, a family or a mode, and a successful reset returns 0.
long conn_ctrl(BIO *b, int cmd, long num, void *ptr)
{
    conn_state *c = cstate(b);
    switch (cmd) {
    // Ends the connection but keeps host, service, family, mode and callback, so the next use
    // looks up and connects to the same target again. The datagram BIO is freed before the socket
    // it borrows is closed.
    case BIO_CTRL_RESET:
        c->state = BIO_CONN_S_BEFORE;
        BIO_free(c->dgram_bio);
        c->dgram_bio = nullptr;
        close_socket(b, c, false);
        BIO_ADDRINFO_free(c->addr_first);
        c->addr_first = nullptr;
        c->addr_iter = nullptr;
        b->flags = 0;
        return 0;
    case BIO_CTRL_EOF:
        return BIO_test_flags(b, BIO_FLAGS_EOF_SEEN) ? 1 : 0;
    case BIO_CTRL_GET_CLOSE:
        return b->shutdown;
    case BIO_CTRL_SET_CLOSE:
        b->shutdown = (int)num;
        return 1;
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_DUP: {
        BIO *dbio = static_cast<BIO *>(ptr);
        if (dbio == nullptr)
            return 0;
        // The host is set before the service, because setting a host can also set a service and
        // the explicit one has to win.
        if (c->hostname != nullptr)
            BIO_set_conn_hostname(dbio, c->hostname);
        if (c->service != nullptr)
            BIO_set_conn_port(dbio, c->service);
        // The family is passed by address, as selector 3 of BIO_C_SET_CONNECT reads an int through
        // the pointer.
        BIO_ctrl(dbio, BIO_C_SET_CONNECT, 3, &c->connect_family);
        BIO_set_conn_mode(dbio, c->connect_mode);
        BIO_callback_ctrl(dbio, BIO_CTRL_SET_CALLBACK, c->info_callback);
        return 1;
    }
    case BIO_CTRL_GET_CALLBACK:
        if (ptr == nullptr)
            return 0;
        *static_cast<BIO_info_cb **>(ptr) = c->info_callback;
        return 1;
    case BIO_CTRL_DGRAM_GET_PEER:
    case BIO_CTRL_DGRAM_DETECT_PEER_ADDR: {
        ensure_connected(b, c);
        if (c->state < BIO_CONN_S_CREATE_SOCKET || c->addr_iter == nullptr || ptr == nullptr)
            return 0;
        const BIO_ADDR *a = BIO_ADDRINFO_address(c->addr_iter);
        long n = (long)BIO_ADDR_sockaddr_size(a);
        // A positive num limits the copy: for a 16-byte address and a num of 8, 8 bytes are copied
        // and 8 is returned. Zero sets no limit, so ptr must then have room for the whole address.
        if (num > 0 && num < n)
            n = num;
        memcpy(ptr, a, (size_t)n);
        return n;
    }
    case BIO_CTRL_GET_RPOLL_DESCRIPTOR:
    case BIO_CTRL_GET_WPOLL_DESCRIPTOR: {
        // The connection result is ignored on purpose of the state test below, which decides
        // whether a descriptor can be handed out.
        ensure_connected(b, c);
        if (c->state < BIO_CONN_S_CREATE_SOCKET)
            return 0;
        return tsrn_bio_sock_poll_descriptor(b->num, ptr);
    }
    case BIO_C_SET_CONNECT:
        if (ptr == nullptr)
            return 1;
        // Naming any target marks the BIO as initialised, before the value itself is parsed.
        b->init = 1;
        switch (num) {
        case 0:
            return set_hostname(c, static_cast<const char *>(ptr));
        case 1: {
            // The copy is made before the old string is freed, as ptr may be the very string that
            // BIO_C_GET_CONNECT handed out.
            char *s = TSRN_strdup(static_cast<const char *>(ptr));
            TSRN_free(c->service);
            c->service = s;
            return s != nullptr;
        }
        case 2:
            return set_address(c, static_cast<const BIO_ADDR *>(ptr));
        case 3:
            c->connect_family = *static_cast<const int *>(ptr);
            return 1;
        default:
            return 0;
        }
    case BIO_C_DO_STATE_MACHINE:
        return ensure_connected(b, c);
    // The stored bit takes effect when BIO_connect next runs. An existing datagram BIO is told
    // directly, as its socket is already connected.
    case BIO_C_SET_NBIO:
        if (num != 0)
            c->connect_mode |= BIO_SOCK_NONBLOCK;
        else
            c->connect_mode &= ~BIO_SOCK_NONBLOCK;
        if (c->dgram_bio != nullptr)
            return BIO_ctrl(c->dgram_bio, cmd, num, ptr);
        return 1;
    case BIO_C_GET_FD:
        return tsrn_bio_sock_get_fd(b, ptr);
    case BIO_C_GET_CONNECT:
        switch (num) {
        case 0:
        case 1:
        case 2:
            if (ptr == nullptr)
                return 0;
            // The pointers handed out still belong to this BIO and go stale when the target is
            // changed, or when the BIO is reset or freed.
            if (num == 0)
                *static_cast<const char **>(ptr) = c->hostname;
            else if (num == 1)
                *static_cast<const char **>(ptr) = c->service;
            else
                *static_cast<const BIO_ADDR **>(ptr) = BIO_ADDRINFO_address(c->addr_iter);
            return 1;
        case 3:
            // Before a lookup this is the family asked for; afterwards it is the family of the
            // address in use, so BIO_FAMILY_IPANY can turn into IPv4 or IPv6.
            if (c->addr_iter == nullptr)
                return c->connect_family;
            switch (BIO_ADDRINFO_family(c->addr_iter)) {
            case AF_INET:
                return BIO_FAMILY_IPV4;
            case AF_INET6:
                return BIO_FAMILY_IPV6;
            default:
                return -1;
            }
        case 4:
            return c->connect_mode;
        default:
            return 0;
        }
    case BIO_C_SET_CONNECT_MODE:
        c->connect_mode = (int)num;
        return 1;
    case BIO_C_SET_SOCK_TYPE:
        // The type feeds the lookup and decides whether a datagram BIO is made, so it can change
        // only before the machine starts.
        if ((num != SOCK_STREAM && num != SOCK_DGRAM) || c->state != BIO_CONN_S_BEFORE)
            return 0;
        c->connect_sock_type = (int)num;
        return 1;
    case BIO_C_GET_SOCK_TYPE:
        return c->connect_sock_type;
    case BIO_C_GET_DGRAM_BIO:
        if (c->dgram_bio == nullptr || ptr == nullptr)
            return 0;
        *static_cast<BIO **>(ptr) = c->dgram_bio;
        return 1;
    default:
        return 0;
    }
}

long conn_callback_ctrl(BIO *b, int cmd, BIO_info_cb *fp)
{
    if (cmd != BIO_CTRL_SET_CALLBACK)
        return 0;
    cstate(b)->info_callback = fp;
    return 1;
}

constexpr BIO_METHOD connect_method = {
    BIO_TYPE_CONNECT, "socket connect",
    tsrn_bio_bwrite_conv, conn_write,
    tsrn_bio_bread_conv, conn_read,
    conn_puts, conn_gets, conn_ctrl,
    conn_new, conn_free,
    conn_callback_ctrl, conn_sendmmsg, conn_recvmmsg,
};

}  // namespace

extern "C" {

const BIO_METHOD *BIO_s_connect(void)
{
    return &connect_method;
}

// Only stores the target; no lookup or connect happens until the first transfer or an explicit run
// of the state machine. A target that cannot be parsed frees the new BIO and gives null.
BIO *BIO_new_connect(const char *host_port)
{
    BIO *b = BIO_new(BIO_s_connect());
    if (b == nullptr)
        return nullptr;
    if (BIO_set_conn_hostname(b, host_port) <= 0) {
        BIO_free(b);
        return nullptr;
    }
    return b;
}

}  // extern "C"
