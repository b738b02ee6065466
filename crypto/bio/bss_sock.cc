// The socket BIO: reads and writes a connected stream socket.
#include <limits.h>
#include <string.h>

#include "internal/bio.h"
#include "internal/sockets.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

// Carries BIO traffic over a socket kept in num, with extra per-BIO settings in a zeroed block
// hung on ptr. sock_new creates that block, and BIO_C_SET_FD in sock_ctrl then attaches the socket
// and sets init. Reads, writes, release and polling go to shared socket helpers; the code here
// mainly supplies the stored send flags and handles the controls. The functions that use the block
// check it for null first.
struct sock_state {
    BIO_ADDR tfo_peer;  // peer given before the first write
    int tfo_first;      // that peer is pending
    int send_flags;     // passed to every send
};

inline sock_state *state(BIO *b)
{
    return static_cast<sock_state *>(b->ptr);
}

int sock_new(BIO *b)
{
    b->init = 0;
    b->num = 0;
    b->flags = 0;
    b->ptr = TSRN_zalloc(sizeof(sock_state));
    // A failed allocation makes creation fail, with ptr left null.
    return b->ptr != nullptr;
}

int sock_read(BIO *b, char *out, int outl)
{
    return tsrn_bio_sock_recv(b, out, outl);
}

int sock_write(BIO *b, const char *in, int inl)
{
    sock_state *st = state(b);
    // Without a state block the send goes out with flags 0.
    return tsrn_bio_sock_send(b, in, inl, st != nullptr ? st->send_flags : 0);
}

int sock_puts(BIO *b, const char *str)
{
    return tsrn_bio_puts_via_write(b, str, sock_write);
}

long sock_ctrl(BIO *b, int cmd, long num, void *ptr)
{
    sock_state *st = state(b);
    switch (cmd) {
    case BIO_CTRL_EOF:
        // Turns the flag test into exactly 0 or 1.
        return BIO_test_flags(b, BIO_FLAGS_EOF_SEEN) ? 1 : 0;
    case BIO_CTRL_GET_CLOSE:
        return b->shutdown;
    case BIO_CTRL_SET_CLOSE:
        b->shutdown = (int)num;
        return 1;
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        return 1;
    case BIO_CTRL_GET_RPOLL_DESCRIPTOR:
    case BIO_CTRL_GET_WPOLL_DESCRIPTOR:
        // num is 0 before a socket is attached, which is itself a valid descriptor number, so init
        // has to be checked first.
        return b->init ? tsrn_bio_sock_poll_descriptor(b->num, ptr) : 0;
    case BIO_C_SET_CONNECT:
        if (ptr != nullptr && num == 2 && st != nullptr) {
            st->tfo_first = 1;
            return BIO_ADDR_make(&st->tfo_peer, static_cast<const struct sockaddr *>(ptr));
        }
        return 0;
    case BIO_C_SET_FD:
        if (ptr == nullptr)
            return 0;
        // The old socket is released while num and shutdown still describe it; the lines below
        // overwrite both.
        tsrn_bio_sock_release(b);
        b->num = *static_cast<int *>(ptr);
        b->shutdown = (int)num;
        b->init = 1;
        // A peer address stored for the previous socket must not carry over to the new one.
        if (st != nullptr) {
            st->tfo_first = 0;
            BIO_ADDR_clear(&st->tfo_peer);
        }
        return 1;
    case BIO_C_GET_FD:
        return tsrn_bio_sock_get_fd(b, ptr);
    case BIO_C_GET_CONNECT:
        // Hands out a pointer into the state block, not a copy, so it must not be freed by the
        // caller or used after the block is gone.
        if (ptr != nullptr && num == 2 && st != nullptr) {
            *static_cast<const BIO_ADDR **>(ptr) = &st->tfo_peer;
            return 1;
        }
        return 0;
    case BIO_C_SET_SEND_FLAGS:
        if (st == nullptr)
            return 0;
        st->send_flags = (int)num;
        return 1;
    default:
        return 0;
    }
}

constexpr BIO_METHOD socket_method = {
    BIO_TYPE_SOCKET, "socket",
    tsrn_bio_bwrite_conv, sock_write,
    tsrn_bio_bread_conv, sock_read,
    sock_puts, nullptr, sock_ctrl,
    sock_new, tsrn_bio_sock_free,
    nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" {

const BIO_METHOD *BIO_s_socket(void)
{
    return &socket_method;
}

BIO *BIO_new_socket(int sock, int close_flag)
{
    return tsrn_bio_new_over_socket(BIO_s_socket(), sock, close_flag);
}

}  // extern "C"
