// The descriptor BIO: a BIO over a POSIX file descriptor (files, pipes,
// terminals).
#include <errno.h>
#include <limits.h>
#include <string.h>

#include "internal/bio.h"
#include "internal/files.h"

namespace {

// Lets BIO calls read, write and seek on a descriptor kept in num. fd_new starts without one;
// BIO_C_SET_FD in fd_ctrl installs it and sets init, and fd_release closes it only when shutdown
// says the BIO owns it. fd_read and fd_write follow one pattern: clear errno, make the call, then
// turn its result into retry flags. fd_gets is built on fd_read, so it leaves the same flags
// behind.
int fd_new(BIO *b)
{
    b->init = 0;
    b->num = -1;
    b->ptr = nullptr;
    b->flags = BIO_FLAGS_APPLINK;
    return 1;
}

void fd_release(BIO *b)
{
    if (!b->shutdown)
        return;
    if (b->init)
        tsrn_fd_close(b->num);
    b->init = 0;
    b->flags = BIO_FLAGS_APPLINK;
}

int fd_free(BIO *b)
{
    if (b == nullptr)
        return 0;
    fd_release(b);
    return 1;
}

int fd_read(BIO *b, char *out, int outl)
{
    if (out == nullptr || outl < 1)
        return 0;
    // An errno left by an earlier call must not be mistaken for the outcome of this one when the
    // retry test runs.
    errno = 0;
    BIO_clear_flags(b, BIO_FLAGS_EOF_SEEN);
    int ret = (int)tsrn_fd_read(b->num, out, (size_t)outl);
    BIO_clear_retry_flags(b);
    if (ret <= 0) {
        // A zero result that is not a retry means end of data. BIO_CTRL_EOF reports the flag set
        // here until the next read clears it.
        if (tsrn_bio_fd_should_retry(ret))
            BIO_set_retry_read(b);
        else if (ret == 0)
            BIO_set_flags(b, BIO_FLAGS_EOF_SEEN);
    }
    return ret;
}

int fd_write(BIO *b, const char *in, int inl)
{
    if (inl < 0)
        return 0;
    errno = 0;
    int ret = (int)tsrn_fd_write(b->num, in, (size_t)inl);
    BIO_clear_retry_flags(b);
    if (ret <= 0 && tsrn_bio_fd_should_retry(ret))
        BIO_set_retry_write(b);
    return ret;
}

int fd_puts(BIO *b, const char *str)
{
    return tsrn_bio_puts_via_write(b, str, fd_write);
}

int fd_gets(BIO *b, char *buf, int size)
{
    if (size <= 0)
        return 0;
    char *p = buf;
    char *end = buf + size - 1;
    // Takes one byte at a time because there is nowhere to keep data read past the newline. With
    // size 4, at most three bytes are stored, which leaves room for the terminator.
    while (p < end && fd_read(b, p, 1) > 0) {
        if (*p++ == '\n')
            break;
    }
    *p = '\0';
    return (int)strlen(buf);
}

long fd_ctrl(BIO *b, int cmd, long num, void *ptr)
{
    long ret = 1;
    switch (cmd) {
    case BIO_CTRL_RESET:
        num = 0;
        /* fall through */
    case BIO_CTRL_SEEK:
        ret = tsrn_fd_seek(b->num, num, 0);
        break;
    case BIO_CTRL_INFO:
    case BIO_CTRL_TELL:
        ret = tsrn_fd_seek(b->num, 0, 1);
        break;
    case BIO_CTRL_EOF:
        ret = BIO_test_flags(b, BIO_FLAGS_EOF_SEEN) != 0;
        break;
    case BIO_C_SET_FD:
        if (ptr == nullptr)
            return 0;
        // Must run before shutdown is overwritten, since the old value decides whether the old
        // descriptor is closed.
        fd_release(b);
        b->num = *static_cast<int *>(ptr);
        b->shutdown = (int)num;
        b->init = 1;
        break;
    case BIO_C_GET_FD:
        if (!b->init)
            return -1;
        if (ptr != nullptr)
            *static_cast<int *>(ptr) = b->num;
        ret = b->num;
        break;
    case BIO_CTRL_GET_CLOSE:
        ret = b->shutdown;
        break;
    case BIO_CTRL_SET_CLOSE:
        b->shutdown = (int)num;
        break;
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        break;
    default:
        ret = 0;
        break;
    }
    return ret;
}

constexpr BIO_METHOD fd_method = {
    BIO_TYPE_FD, "file descriptor",
    tsrn_bio_bwrite_conv, fd_write,
    tsrn_bio_bread_conv, fd_read,
    fd_puts, fd_gets, fd_ctrl,
    fd_new, fd_free,
    nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" {

const BIO_METHOD *BIO_s_fd(void)
{
    return &fd_method;
}

BIO *BIO_new_fd(int fd, int close_flag)
{
    // If this fails, fd stays open and remains the caller's, whatever close_flag says.
    BIO *b = BIO_new(BIO_s_fd());
    if (b == nullptr)
        return nullptr;
    BIO_set_fd(b, fd, close_flag);
    return b;
}

}  // extern "C"
