// The FILE BIO: a BIO over a C stdio stream.
//
// There is one C runtime on this platform; the stream calls go through
// crypto/platform/files.cc. BIO_FLAGS_APPLINK still marks a stream that the application
// handed in (as opposed to one the library opened or a standard stream).
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "internal/bio.h"
#include "internal/files.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

// Connects BIO calls to a stdio stream kept in ptr, which arrives either already open through
// BIO_C_SET_FILE_PTR or by name through file_set_filename. The read, write and gets methods refuse
// to work until init is set and a stream is present. shutdown decides whether file_release closes
// the stream, so it has to describe the current stream whenever that is replaced.
// BIO_FLAGS_APPLINK affects how file_ctrl answers position and stream pointer queries.
inline FILE *stream(BIO *b)
{
    return static_cast<FILE *>(b->ptr);
}

void raise_sys(int err, const char *call)
{
    ERR_raise_data(ERR_LIB_SYS, err, "calling %s", call);
}

int file_new(BIO *b)
{
    b->init = 0;
    b->num = 0;
    b->ptr = nullptr;
    b->flags = BIO_FLAGS_APPLINK;
    return 1;
}

// Closes the stream when the BIO owns it.
void file_release(BIO *b)
{
    // A stream the BIO does not own is left attached, with init and flags unchanged.
    if (!b->shutdown)
        return;
    if (b->init && stream(b) != nullptr) {
        tsrn_file_close(stream(b));
        b->ptr = nullptr;
        b->flags = BIO_FLAGS_APPLINK;
    }
    b->init = 0;
}

int file_free(BIO *b)
{
    if (b == nullptr)
        return 0;
    file_release(b);
    return 1;
}

int file_read(BIO *b, char *out, int outl)
{
    if (!b->init || stream(b) == nullptr || out == nullptr || outl <= 0)
        return 0;
    size_t n = tsrn_file_read(stream(b), out, (size_t)outl);
    // An error that follows some data is not reported here: the short count is returned. Only a
    // read that yields nothing is checked, which separates an error (-1) from end of file (0).
    if (n == 0 && tsrn_file_error(stream(b))) {
        raise_sys(errno, "fread()");
        ERR_raise(ERR_LIB_BIO, ERR_R_SYS_LIB);
        return -1;
    }
    return (int)n;
}

int file_write(BIO *b, const char *in, int inl)
{
    if (inl < 0 || inl > INT_MAX - 1 || !b->init || stream(b) == nullptr || in == nullptr)
        return 0;
    return (int)tsrn_file_write(stream(b), in, (size_t)inl);
}

int file_puts(BIO *b, const char *str)
{
    return tsrn_bio_puts_via_write(b, str, file_write);
}

int file_gets(BIO *b, char *buf, int size)
{
    if (size <= 0)
        return 0;
    // Leaves buf an empty string when there is no stream or nothing could be read.
    buf[0] = '\0';
    if (!b->init || stream(b) == nullptr || tsrn_file_gets(stream(b), buf, size) == nullptr)
        return 0;
    return buf[0] == '\0' ? 0 : (int)strlen(buf);
}

long file_set_filename(BIO *b, long num, const char *name)
{
    // This runs before the mode and name are checked, so a call that fails further down has
    // already closed a stream the BIO owned.
    if (b->shutdown) {
        file_release(b);
        b->init = 0;
    }
    // num also carries the open mode bits, so only the close bit is kept.
    b->shutdown = (int)(num & BIO_CLOSE);

    // Room for the longest result, such as "a+b", and its terminator.
    char mode[4];
    // Append is tested first and wins over write: BIO_FP_APPEND with BIO_FP_WRITE gives "a".
    // BIO_FP_READ with BIO_FP_WRITE gives "r+", which keeps existing contents, while BIO_FP_WRITE
    // alone gives "w", which truncates.
    if (num & BIO_FP_APPEND) {
        strcpy(mode, (num & BIO_FP_READ) ? "a+" : "a");
    } else if (num & BIO_FP_READ) {
        strcpy(mode, (num & BIO_FP_WRITE) ? "r+" : "r");
    } else if (num & BIO_FP_WRITE) {
        strcpy(mode, "w");
    } else {
        ERR_raise(ERR_LIB_BIO, BIO_R_BAD_FOPEN_MODE);
        return 0;
    }
    // Text and binary mode are the same here; the letter is kept for clarity.
    strcat(mode, (num & BIO_FP_TEXT) ? "t" : "b");
    if (name == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // glibc ignores 't' but let the stream see only standard letters.
    char open_mode[4];
    strcpy(open_mode, mode);
    // The 't' can only be the last letter, so cutting here loses nothing else: "r+t" opens as
    // "r+". The error text below still shows the full mode.
    if (char *t = strchr(open_mode, 't'))
        *t = '\0';
    FILE *fp = tessarn_fopen(name, open_mode);
    if (fp == nullptr) {
        ERR_raise_data(ERR_LIB_SYS, errno, "calling fopen(%s, %s)", name, mode);
        ERR_raise(ERR_LIB_BIO, ERR_R_SYS_LIB);
        return 0;
    }
    b->ptr = fp;
    b->init = 1;
    b->flags &= ~BIO_FLAGS_APPLINK;
    return 1;
}

long file_ctrl(BIO *b, int cmd, long num, void *ptr)
{
    FILE *fp = stream(b);
    long ret = 1;

    switch (cmd) {
    case BIO_CTRL_RESET:
        num = 0;
        /* fall through */
    case BIO_CTRL_SEEK:
        if (fp == nullptr)
            return -1;
        ret = (long)tsrn_file_seek(fp, num);
        break;
    case BIO_CTRL_EOF: {
        if (fp == nullptr)
            return 1;
        // errno is zeroed so that an EINVAL seen afterwards must come from the end-of-file test.
        // The caller's value is put back if the test left errno at zero.
        int saved = errno;
        errno = 0;
        int eof = tsrn_file_eof(fp);
        if (!eof && errno == EINVAL)
            return -EINVAL;
        if (errno == 0)
            errno = saved;
        ret = eof ? 1 : 0;
        break;
    }
    case BIO_CTRL_INFO:
    case BIO_CTRL_TELL:
        if (fp == nullptr)
            return -1;
        // A stream marked as the application's is asked directly; for others a position is given
        // only if they are regular files, and -1 otherwise.
        if ((b->flags & BIO_FLAGS_APPLINK) != 0 || tsrn_file_is_regular(fp))
            ret = tsrn_file_tell(fp);
        else
            ret = -1;
        break;
    case BIO_C_SET_FILE_PTR:
        // Uses the old shutdown value to decide on closing the old stream, so it must come before
        // the assignments below.
        file_release(b);
        b->shutdown = (int)(num & BIO_CLOSE);
        b->ptr = ptr;
        b->init = 1;
        if (ptr == stdin || ptr == stdout || ptr == stderr)
            b->flags &= ~BIO_FLAGS_APPLINK;
        break;
    case BIO_C_GET_FILE_PTR:
        ret = 0;
        if (ptr != nullptr) {
            // Without the mark the caller's slot is set to null and the result is 0.
            if ((b->flags & BIO_FLAGS_APPLINK) != 0) {
                *static_cast<FILE **>(ptr) = fp;
                ret = 1;
            } else {
                *static_cast<FILE **>(ptr) = nullptr;
            }
        }
        break;
    case BIO_C_SET_FILENAME:
        ret = file_set_filename(b, num, static_cast<const char *>(ptr));
        break;
    case BIO_CTRL_GET_CLOSE:
        ret = b->shutdown;
        break;
    case BIO_CTRL_SET_CLOSE:
        b->shutdown = (int)num;
        break;
    case BIO_CTRL_FLUSH:
        if (fp != nullptr && tsrn_file_flush(fp) != 0) {
            raise_sys(errno, "fflush()");
            ERR_raise(ERR_LIB_BIO, ERR_R_SYS_LIB);
            ret = 0;
        }
        break;
    case BIO_CTRL_DUP:
        break;
    default:
        ret = 0;
        break;
    }
    return ret;
}

constexpr BIO_METHOD file_method = {
    BIO_TYPE_FILE, "FILE pointer",
    tsrn_bio_bwrite_conv, file_write,
    tsrn_bio_bread_conv, file_read,
    file_puts, file_gets, file_ctrl,
    file_new, file_free,
    nullptr, nullptr, nullptr,
};

}  // namespace

extern "C" {

const BIO_METHOD *BIO_s_file(void)
{
    return &file_method;
}

BIO *BIO_new_file(const char *filename, const char *mode)
{
    if (filename == nullptr || mode == nullptr) {
        ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    FILE *fp = tessarn_fopen(filename, mode);
    if (fp == nullptr) {
        // Saved at once, because raising the error may change errno before it is compared below.
        int err = errno;
        ERR_raise_data(ERR_LIB_SYS, err, "calling fopen(%s, %s)", filename, mode);
        if (err == ENOENT || err == ENXIO)
            ERR_raise(ERR_LIB_BIO, BIO_R_NO_SUCH_FILE);
        else
            ERR_raise(ERR_LIB_BIO, ERR_R_SYS_LIB);
        return nullptr;
    }
    BIO *b = BIO_new(BIO_s_file());
    if (b == nullptr) {
        // No BIO has taken over the stream yet, so it has to be closed by hand.
        tsrn_file_close(fp);
        return nullptr;
    }
    // The library opened this stream itself, so the mark that file_new set is removed.
    BIO_clear_flags(b, BIO_FLAGS_APPLINK);
    BIO_set_fp(b, fp, BIO_CLOSE | (strchr(mode, 'b') == nullptr ? BIO_FP_TEXT : 0));
    return b;
}

BIO *BIO_new_fp(FILE *stream, int close_flags)
{
    // On failure the stream is not closed and stays with the caller.
    BIO *b = BIO_new(BIO_s_file());
    if (b == nullptr)
        return nullptr;
    BIO_set_flags(b, BIO_FLAGS_APPLINK);
    BIO_set_fp(b, stream, close_flags);
    return b;
}

}  // extern "C"
