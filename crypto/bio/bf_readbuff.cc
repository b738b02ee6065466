// The read-buffer filter: keeps every byte read so far, so that a source
// that cannot seek can be rewound and read again.
#include <limits.h>
#include <string.h>

#include "internal/bio.h"
#include "tessarn/crypto.h"

namespace {

// Bytes read from the next BIO are appended to one growing buffer and kept there after delivery.
// The buffer holds ibuf_off delivered bytes followed by ibuf_len bytes still to deliver, so
// rewinding only moves the border between the two. readbuffer_read and readbuffer_gets first serve
// what lies after the border, then call make_room and fetch more. Memory use therefore grows with
// the total read, up to kMaxBufferSize, and is released only by readbuffer_free. Writes are
// refused with 0.
constexpr int kBlockSize = 4096;
// The largest multiple of 4096 that fits an int, 2147479552, so rounding a permitted size up to
// whole blocks cannot overflow ibuf_size.
constexpr size_t kMaxBufferSize = (size_t)INT_MAX + 1 - kBlockSize;

struct readbuffer_ctx {
    int ibuf_size;
    char *ibuf;
    int ibuf_len;  // bytes after the read position
    int ibuf_off;  // the read position
};

inline readbuffer_ctx *state(BIO *b)
{
    return static_cast<readbuffer_ctx *>(b->ptr);
}

// Makes room for count more bytes behind the read position.
bool make_room(readbuffer_ctx *ctx, size_t count)
{
    size_t needed = (size_t)ctx->ibuf_off + count;
    if (needed > kMaxBufferSize)
        return false;
    // Rounds up to whole blocks: offset 4000 plus 200 gives 4200, which becomes 8192. The buffer
    // never shrinks.
    size_t sz = (needed + kBlockSize - 1) / kBlockSize * kBlockSize;
    if (sz > (size_t)ctx->ibuf_size) {
        char *p = static_cast<char *>(TSRN_realloc(ctx->ibuf, sz));
        if (p == nullptr)
            return false;
        // Assigned only after success, because a failed realloc leaves the old block valid and
        // still owned by the context.
        ctx->ibuf = p;
        ctx->ibuf_size = (int)sz;
    }
    return true;
}

int readbuffer_new(BIO *b)
{
    readbuffer_ctx *ctx = static_cast<readbuffer_ctx *>(TSRN_zalloc(sizeof(*ctx)));
    if (ctx == nullptr)
        return 0;
    ctx->ibuf_size = kBlockSize;
    ctx->ibuf = static_cast<char *>(TSRN_zalloc(kBlockSize));
    if (ctx->ibuf == nullptr) {
        TSRN_free(ctx);
        return 0;
    }
    b->init = 1;
    b->ptr = ctx;
    b->flags = 0;
    return 1;
}

int readbuffer_free(BIO *b)
{
    if (b == nullptr)
        return 0;
    readbuffer_ctx *ctx = state(b);
    if (ctx != nullptr) {
        TSRN_free(ctx->ibuf);
        TSRN_free(ctx);
    }
    b->ptr = nullptr;
    b->init = 0;
    b->flags = 0;
    return 1;
}

int readbuffer_read(BIO *b, char *out, int outl)
{
    readbuffer_ctx *ctx = state(b);
    if (out == nullptr || outl <= 0 || ctx == nullptr || b->next_bio == nullptr)
        return 0;
    BIO_clear_retry_flags(b);

    int num = 0;
    for (;;) {
        int i = ctx->ibuf_len < outl ? ctx->ibuf_len : outl;
        if (i > 0) {
            memcpy(out, ctx->ibuf + ctx->ibuf_off, (size_t)i);
            ctx->ibuf_off += i;
            ctx->ibuf_len -= i;
            out += i;
            outl -= i;
            num += i;
            if (outl == 0)
                return num;
        }
        // Reaching this point means ibuf_len is 0, so new data can go at ibuf_off without
        // overwriting unread bytes. If the buffer cannot grow, the bytes copied so far are
        // returned.
        if (!make_room(ctx, (size_t)outl))
            return num;
        i = BIO_read(b->next_bio, ctx->ibuf + ctx->ibuf_off, outl);
        if (i <= 0) {
            BIO_copy_next_retry(b);
            if (i < 0)
                return num > 0 ? num : i;
            return num;
        }
        // The fetched bytes are marked unread, and the next pass copies them out and moves the
        // offset past them.
        ctx->ibuf_len = i;
    }
}

int readbuffer_write(BIO *, const char *, int)
{
    return 0;
}

int readbuffer_puts(BIO *, const char *)
{
    return 0;
}

// Serves buffered bytes first, then fetches more until a newline, size - 1 bytes or a failed read.
// Past the argument checks the result is NUL-terminated.
int readbuffer_gets(BIO *b, char *buf, int size)
{
    readbuffer_ctx *ctx = state(b);
    if (buf == nullptr || size <= 0 || ctx == nullptr || b->next_bio == nullptr)
        return 0;
    BIO_clear_retry_flags(b);

    size--;
    int num = 0;
    if (ctx->ibuf_len > 0) {
        const char *p = ctx->ibuf + ctx->ibuf_off;
        bool eol = false;
        int i;
        for (i = 0; i < ctx->ibuf_len && i < size; i++) {
            buf[i] = p[i];
            if (p[i] == '\n') {
                i++;
                eol = true;
                break;
            }
        }
        num = i;
        buf += i;
        size -= i;
        ctx->ibuf_off += i;
        ctx->ibuf_len -= i;
        if (eol || size == 0) {
            *buf = '\0';
            return num;
        }
    }

    // Read the rest a byte at a time into the buffer, so that it stays there.
    if (!make_room(ctx, (size_t)size + 1)) {
        *buf = '\0';
        return num;
    }
    while (size > 0) {
        // Single-byte reads stop exactly at the newline, so nothing past the line is taken from
        // the next BIO.
        int j = BIO_read(b->next_bio, ctx->ibuf + ctx->ibuf_off, 1);
        if (j <= 0) {
            BIO_copy_next_retry(b);
            *buf = '\0';
            return num > 0 ? num : j;
        }
        char c = ctx->ibuf[ctx->ibuf_off];
        *buf++ = c;
        // The byte is stored and delivered at once, so only the offset grows and ibuf_len stays 0.
        ctx->ibuf_off++;
        num++;
        size--;
        if (c == '\n')
            break;
    }
    *buf = '\0';
    return num;
}

long readbuffer_ctrl(BIO *b, int cmd, long num, void *ptr)
{
    readbuffer_ctx *ctx = state(b);
    switch (cmd) {
    case BIO_CTRL_RESET:
    case BIO_CTRL_SEEK:
        // Any position within the kept bytes is valid, including their end; the next BIO is not
        // involved.
        if (num < 0 || num > (long)ctx->ibuf_off + ctx->ibuf_len)
            return 0;
        // The sum of both fields must stay the same, and the length is computed first because it
        // needs the old offset. With offset 100, length 20 and num 30, 90 bytes become unread and
        // the offset is 30.
        ctx->ibuf_len = ctx->ibuf_off + ctx->ibuf_len - (int)num;
        ctx->ibuf_off = (int)num;
        return 1;
    case BIO_CTRL_INFO:
    case BIO_CTRL_TELL:
        return ctx->ibuf_off;
    case BIO_CTRL_EOF:
        if (ctx->ibuf_len > 0)
            return 0;
        if (b->next_bio == nullptr)
            return 1;
        return BIO_ctrl(b->next_bio, cmd, num, ptr);
    case BIO_CTRL_PENDING:
        if (ctx->ibuf_len > 0)
            return ctx->ibuf_len;
        if (b->next_bio == nullptr)
            return 0;
        return BIO_ctrl(b->next_bio, cmd, num, ptr);
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        return 1;
    default:
        return 0;
    }
}

constexpr BIO_METHOD readbuffer_method = {
    BIO_TYPE_BUFFER, "readbuffer",
    tsrn_bio_bwrite_conv, readbuffer_write,
    tsrn_bio_bread_conv, readbuffer_read,
    readbuffer_puts, readbuffer_gets, readbuffer_ctrl,
    readbuffer_new, readbuffer_free,
    tsrn_bio_filter_callback_ctrl, nullptr, nullptr,
};

}  // namespace

extern "C" const BIO_METHOD *BIO_f_readbuffer(void)
{
    return &readbuffer_method;
}
