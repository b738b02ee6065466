// The buffer filter: collects small writes into an output buffer, reads
// ahead into an input buffer, serves line reads and peeks, and can buffer
// datagrams for one peer.
#include <limits.h>
#include <string.h>

#include "internal/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

// Two independent byte buffers sit between the caller and next_bio: reads drain ibuf and refill it
// from below, while writes gather in obuf until it lacks room. In each, the live bytes run from
// the offset to offset plus length, so a partial transfer just moves that window. buffer_read,
// buffer_gets and the peek control share ibuf; buffer_write, buffer_sendmmsg and the flush control
// share obuf. Output leaves through next_write, which chooses stream or datagram sending by the
// stored peer. Bytes resting in obuf move on when a later write needs the room or on a flush, and
// buffer_free drops them.
constexpr int kDefaultBufferSize = 4096;

struct buffer_ctx {
    // The most a refill asks for. The block behind ibuf may be larger, because
    // BIO_C_SET_BUFF_READ_DATA can install a bigger one without changing this value.
    int ibuf_size;
    int obuf_size;
    char *ibuf;
    int ibuf_len;
    int ibuf_off;
    char *obuf;
    int obuf_len;
    // Start of the unsent bytes, above 0 after a partial write to the next BIO.
    int obuf_off;
    // NULL selects plain stream writes. Otherwise this is an owned duplicate, made in
    // buffer_sendmmsg and dropped through release_peer.
    BIO_ADDR *peer;  // destination of buffered datagrams
};

inline buffer_ctx *state(BIO *b)
{
    return static_cast<buffer_ctx *>(b->ptr);
}

// The pointer must be cleared as well as freed, because the context lives on after a flush or
// reset and other code tests it for NULL.
void release_peer(buffer_ctx *ctx)
{
    BIO_ADDR_free(ctx->peer);
    ctx->peer = nullptr;
}

int buffer_new(BIO *b)
{
    // Zeroed memory gives empty buffers and no peer, so only the sizes and the two blocks remain
    // to be set.
    buffer_ctx *ctx = static_cast<buffer_ctx *>(TSRN_zalloc(sizeof(*ctx)));
    if (ctx == nullptr)
        return 0;
    ctx->ibuf_size = kDefaultBufferSize;
    ctx->obuf_size = kDefaultBufferSize;
    ctx->ibuf = static_cast<char *>(TSRN_malloc(kDefaultBufferSize));
    ctx->obuf = static_cast<char *>(TSRN_malloc(kDefaultBufferSize));
    if (ctx->ibuf == nullptr || ctx->obuf == nullptr) {
        TSRN_free(ctx->ibuf);
        TSRN_free(ctx->obuf);
        TSRN_free(ctx);
        return 0;
    }
    b->init = 1;
    b->ptr = ctx;
    b->flags = 0;
    return 1;
}

// Nothing is flushed here, so a caller that cares about pending output must flush first.
int buffer_free(BIO *b)
{
    if (b == nullptr)
        return 0;
    buffer_ctx *ctx = state(b);
    if (ctx != nullptr) {
        TSRN_free(ctx->ibuf);
        TSRN_free(ctx->obuf);
        release_peer(ctx);
        TSRN_free(ctx);
    }
    b->ptr = nullptr;
    b->init = 0;
    b->flags = 0;
    return 1;
}

// One write of buffered or caller bytes to the next BIO; with a stored peer
// the bytes go out as one datagram.
int next_write(BIO *b, buffer_ctx *ctx, const char *p, int n)
{
    if (ctx->peer == nullptr)
        return BIO_write(b->next_bio, p, n);
    BIO_MSG msg = {const_cast<char *>(p), (size_t)n, ctx->peer, nullptr, 0};
    size_t processed = 0;
    // One message is offered, so success means a processed count of exactly 1. A datagram goes out
    // whole, hence n is returned and never a partial count.
    if (!BIO_sendmmsg(b->next_bio, &msg, sizeof(BIO_MSG), 1, 0, &processed) || processed != 1)
        return -1;
    return n;
}

// Repeats three steps until outl is met or the next BIO yields nothing: drain ibuf, read large
// remainders directly, refill ibuf. With outl 0 and an empty ibuf it performs one refill and then
// copies nothing, which the peek control relies on.
int buffer_read(BIO *b, char *out, int outl)
{
    buffer_ctx *ctx = state(b);
    if (out == nullptr || ctx == nullptr || b->next_bio == nullptr)
        return 0;
    BIO_clear_retry_flags(b);

    int num = 0;
    for (;;) {
        int i = ctx->ibuf_len;
        if (i != 0) {
            if (i > outl)
                i = outl;
            memcpy(out, ctx->ibuf + ctx->ibuf_off, (size_t)i);
            ctx->ibuf_off += i;
            ctx->ibuf_len -= i;
            num += i;
            if (outl == i)
                return num;
            outl -= i;
            out += i;
        }

        // A large request is served straight from the next BIO.
        if (outl > ctx->ibuf_size) {
            // Bypassing ibuf keeps the byte order because ibuf is empty by now; the copy above
            // returns unless it took everything. With 1000 bytes held and 10000 wanted, 1000 are
            // copied and the other 9000, being more than 4096, are read straight into out.
            for (;;) {
                i = BIO_read(b->next_bio, out, outl);
                if (i <= 0) {
                    BIO_copy_next_retry(b);
                    // Bytes already delivered must be reported, so an error is returned only when
                    // num is 0.
                    if (i < 0)
                        return num > 0 ? num : i;
                    return num;
                }
                num += i;
                if (outl == i)
                    return num;
                out += i;
                outl -= i;
            }
        }

        i = BIO_read(b->next_bio, ctx->ibuf, ctx->ibuf_size);
        if (i <= 0) {
            BIO_copy_next_retry(b);
            if (i < 0)
                return num > 0 ? num : i;
            return num;
        }
        ctx->ibuf_off = 0;
        ctx->ibuf_len = i;
    }
}

int buffer_write(BIO *b, const char *in, int inl)
{
    buffer_ctx *ctx = state(b);
    if (in == nullptr || inl <= 0 || ctx == nullptr || b->next_bio == nullptr)
        return 0;
    BIO_clear_retry_flags(b);

    int num = 0;
    for (;;) {
        // Counts only the room behind the pending bytes. With size 4096, offset 1000 and length
        // 2000 it is 1096, although the first 1000 bytes are already spent.
        int i = ctx->obuf_size - (ctx->obuf_len + ctx->obuf_off);
        if (i >= inl) {
            memcpy(ctx->obuf + ctx->obuf_off + ctx->obuf_len, in, (size_t)inl);
            ctx->obuf_len += inl;
            return num + inl;
        }

        // The buffer is full or about to be: top it up, then push it on.
        if (ctx->obuf_len != 0) {
            if (i > 0) {
                memcpy(ctx->obuf + ctx->obuf_off + ctx->obuf_len, in, (size_t)i);
                in += i;
                inl -= i;
                // The topped-up bytes count as accepted even if the push below fails, since they
                // stay in obuf for a later write or flush. The caller must not send them again.
                num += i;
                ctx->obuf_len += i;
            }
            for (;;) {
                i = next_write(b, ctx, ctx->obuf + ctx->obuf_off, ctx->obuf_len);
                if (i <= 0) {
                    BIO_copy_next_retry(b);
                    if (i < 0)
                        return num > 0 ? num : i;
                    return num;
                }
                // Moving the window after each partial write means that a later failure leaves
                // just the unsent tail, ready to resume.
                ctx->obuf_off += i;
                ctx->obuf_len -= i;
                if (ctx->obuf_len == 0)
                    break;
            }
        }
        // obuf is empty here, so its whole block can be used again. Without this, an offset of
        // 4096 would leave no room and nothing to push, and a small remainder would keep the loop
        // spinning.
        ctx->obuf_off = 0;

        // Whole buffers' worth goes straight to the next BIO.
        while (inl >= ctx->obuf_size) {
            // Offers the entire remainder, not one buffer's worth. With 10000 bytes left and 4096
            // taken, 5904 are offered next; once fewer than 4096 remain, the outer loop copies
            // them into obuf.
            i = next_write(b, ctx, in, inl);
            if (i <= 0) {
                BIO_copy_next_retry(b);
                if (i < 0)
                    return num > 0 ? num : i;
                return num;
            }
            num += i;
            in += i;
            inl -= i;
            if (inl == 0)
                return num;
        }
    }
}

int buffer_puts(BIO *b, const char *str)
{
    return tsrn_bio_puts_via_write(b, str, buffer_write);
}

// Copies up to and including the first newline, or size - 1 bytes, refilling ibuf as often as
// needed. Past the argument checks, every return leaves buf NUL-terminated, and bytes beyond the
// newline stay in ibuf for the next read.
int buffer_gets(BIO *b, char *buf, int size)
{
    buffer_ctx *ctx = state(b);
    if (buf == nullptr || size <= 0 || ctx == nullptr || b->next_bio == nullptr)
        return 0;
    BIO_clear_retry_flags(b);

    size--;  // room for the terminating NUL
    int num = 0;
    char *p = buf;
    for (;;) {
        if (ctx->ibuf_len > 0) {
            const char *p1 = ctx->ibuf + ctx->ibuf_off;
            bool eol = false;
            int i;
            for (i = 0; i < ctx->ibuf_len && i < size; i++) {
                *p++ = p1[i];
                if (p1[i] == '\n') {
                    // The break skips the loop's own increment, so the newline is counted here:
                    // for "ab" and a newline, i goes from 2 to 3.
                    i++;
                    eol = true;
                    break;
                }
            }
            num += i;
            size -= i;
            ctx->ibuf_len -= i;
            ctx->ibuf_off += i;
            if (eol || size == 0) {
                *p = '\0';
                return num;
            }
        } else {
            int i = BIO_read(b->next_bio, ctx->ibuf, ctx->ibuf_size);
            if (i <= 0) {
                BIO_copy_next_retry(b);
                *p = '\0';
                if (i < 0)
                    return num > 0 ? num : i;
                return num;
            }
            ctx->ibuf_len = i;
            ctx->ibuf_off = 0;
        }
    }
}

int buffer_sendmmsg(BIO *b, BIO_MSG *msg, size_t stride, size_t num_msg, uint64_t,
                    size_t *msgs_processed)
{
    buffer_ctx *ctx = state(b);
    *msgs_processed = 0;
    if (b->next_bio == nullptr || ctx == nullptr || msg == nullptr || num_msg == 0)
        return 0;
    if (ctx->peer == nullptr) {
        if (msg->peer == nullptr)
            return 0;
        // A duplicate is needed because the bytes may leave much later, on a flush, when the
        // caller's address may no longer exist.
        ctx->peer = BIO_ADDR_dup(msg->peer);
        if (ctx->peer == nullptr)
            return 0;
    }
    for (size_t i = 0; i < num_msg; i++) {
        // Steps by the caller's stride, so the messages may be embedded in larger array elements.
        BIO_MSG *m = reinterpret_cast<BIO_MSG *>(reinterpret_cast<char *>(msg) + i * stride);
        if (m->data_len > INT_MAX)
            break;
        if (buffer_write(b, static_cast<const char *>(m->data), (int)m->data_len) < 1)
            break;
        ++*msgs_processed;
    }
    // Taking at least one message is success; *msgs_processed tells the caller where to resume.
    return *msgs_processed > 0;
}

// A NULL which resizes both buffers, 0 the input buffer and any other value the output buffer.
// Sizes up to 4096, or equal to the current one, keep the existing block and still return 1.
long buffer_set_size(buffer_ctx *ctx, long num, const int *which)
{
    if (num > INT_MAX)
        return 0;
    int ibs, obs;
    if (which == nullptr) {
        ibs = obs = (int)num;
    } else if (*which == 0) {
        ibs = (int)num;
        obs = ctx->obuf_size;
    } else {
        ibs = ctx->ibuf_size;
        obs = (int)num;
    }
    // Both new blocks are obtained before an old one is released, so a failed allocation leaves
    // the context as it was.
    char *p1 = ctx->ibuf;
    char *p2 = ctx->obuf;
    if (ibs > kDefaultBufferSize && ibs != ctx->ibuf_size) {
        p1 = static_cast<char *>(TSRN_malloc((size_t)ibs));
        if (p1 == nullptr)
            return 0;
    }
    if (obs > kDefaultBufferSize && obs != ctx->obuf_size) {
        p2 = static_cast<char *>(TSRN_malloc((size_t)obs));
        if (p2 == nullptr) {
            // p1 may still be the live ibuf, which must survive; only a fresh block is freed.
            if (p1 != ctx->ibuf)
                TSRN_free(p1);
            return 0;
        }
    }
    if (ctx->ibuf != p1) {
        TSRN_free(ctx->ibuf);
        ctx->ibuf = p1;
        ctx->ibuf_off = 0;
        ctx->ibuf_len = 0;
        ctx->ibuf_size = ibs;
    }
    if (ctx->obuf != p2) {
        // Replacing the block discards output still waiting in it, so flush before resizing.
        TSRN_free(ctx->obuf);
        ctx->obuf = p2;
        ctx->obuf_off = 0;
        ctx->obuf_len = 0;
        ctx->obuf_size = obs;
        release_peer(ctx);
    }
    return 1;
}

long buffer_ctrl(BIO *b, int cmd, long num, void *ptr)
{
    buffer_ctx *ctx = state(b);
    BIO *next = b->next_bio;
    long ret = 1;

    switch (cmd) {
    case BIO_CTRL_RESET:
        ctx->ibuf_off = ctx->ibuf_len = 0;
        ctx->obuf_off = ctx->obuf_len = 0;
        release_peer(ctx);
        if (next == nullptr)
            return 0;
        ret = BIO_ctrl(next, cmd, num, ptr);
        break;
    case BIO_CTRL_EOF:
        // Unread bytes here mean the end has not been reached, even if the next BIO is already at
        // its end.
        if (ctx->ibuf_len > 0)
            return 0;
        if (next == nullptr)
            return 1;
        ret = BIO_ctrl(next, cmd, num, ptr);
        break;
    case BIO_CTRL_INFO:
        ret = ctx->obuf_len;
        break;
    case BIO_CTRL_PENDING:
    case BIO_CTRL_WPENDING:
        // What this BIO holds in that direction, else what the next one does.
        ret = cmd == BIO_CTRL_PENDING ? ctx->ibuf_len : ctx->obuf_len;
        if (ret == 0) {
            if (next == nullptr)
                return 0;
            ret = BIO_ctrl(next, cmd, num, ptr);
        }
        break;
    case BIO_CTRL_FLUSH:
        if (next == nullptr)
            return 0;
        if (ctx->obuf_len <= 0) {
            // Even with nothing held here the flush goes on, since the next BIO may hold data of
            // its own.
            ret = BIO_ctrl(next, cmd, num, ptr);
            BIO_copy_next_retry(b);
            break;
        }
        while (ctx->obuf_len > 0) {
            BIO_clear_retry_flags(b);
            int r = next_write(b, ctx, ctx->obuf + ctx->obuf_off, ctx->obuf_len);
            BIO_copy_next_retry(b);
            // Unsent bytes, offset and peer all stay in place, so repeating the flush resumes
            // where this one stopped.
            if (r <= 0)
                return r;
            ctx->obuf_off += r;
            ctx->obuf_len -= r;
        }
        ctx->obuf_len = 0;
        ctx->obuf_off = 0;
        ret = BIO_ctrl(next, cmd, num, ptr);
        BIO_copy_next_retry(b);
        // The peer may go only after the loop, because each next_write there still needs it.
        release_peer(ctx);
        break;
    case BIO_CTRL_DUP: {
        BIO *dbio = static_cast<BIO *>(ptr);
        // Only the buffer sizes are carried over; buffered bytes and the peer stay with this BIO.
        if (BIO_set_read_buffer_size(dbio, ctx->ibuf_size) <= 0
            || BIO_set_write_buffer_size(dbio, ctx->obuf_size) <= 0)
            ret = 0;
        break;
    }
    case BIO_CTRL_PEEK: {
        if (next == nullptr || ptr == nullptr || num < 0)
            return 0;
        char dummy[1];
        // A zero-length read fills ibuf without consuming from it. If that fails, ibuf_len stays 0
        // and the peek returns 0.
        if (ctx->ibuf_len == 0)
            buffer_read(b, dummy, 0);
        if (num > ctx->ibuf_len)
            num = ctx->ibuf_len;
        memcpy(ptr, ctx->ibuf + ctx->ibuf_off, (size_t)num);
        ret = num;
        break;
    }
    case BIO_C_DO_STATE_MACHINE:
        if (next == nullptr)
            return 0;
        ret = tsrn_bio_filter_ctrl_next(b, cmd, num, ptr);
        break;
    case BIO_C_GET_BUFF_NUM_LINES: {
        ret = 0;
        const char *p = ctx->ibuf + ctx->ibuf_off;
        for (int i = 0; i < ctx->ibuf_len; i++)
            if (p[i] == '\n')
                ret++;
        break;
    }
    case BIO_C_SET_BUFF_SIZE:
        ret = buffer_set_size(ctx, num, static_cast<const int *>(ptr));
        break;
    case BIO_C_SET_BUFF_READ_DATA:
        // The size must be a valid length and the data must be there.
        if (num < 0 || num > INT_MAX || (num > 0 && ptr == nullptr)) {
            ERR_raise(ERR_LIB_BIO, ERR_R_PASSED_INVALID_ARGUMENT);
            return 0;
        }
        if (num > ctx->ibuf_size) {
            char *p1 = static_cast<char *>(TSRN_malloc((size_t)num));
            if (p1 == nullptr)
                return 0;
            TSRN_free(ctx->ibuf);
            ctx->ibuf = p1;
        }
        // The supplied data replaces any unread input instead of being appended to it.
        ctx->ibuf_off = 0;
        ctx->ibuf_len = (int)num;
        if (num > 0)
            memcpy(ctx->ibuf, ptr, (size_t)num);
        break;
    default:
        if (next == nullptr)
            return 0;
        ret = BIO_ctrl(next, cmd, num, ptr);
        break;
    }
    return ret;
}

constexpr BIO_METHOD buffer_method = {
    BIO_TYPE_BUFFER, "buffer",
    tsrn_bio_bwrite_conv, buffer_write,
    tsrn_bio_bread_conv, buffer_read,
    buffer_puts, buffer_gets, buffer_ctrl,
    buffer_new, buffer_free,
    tsrn_bio_filter_callback_ctrl, buffer_sendmmsg, nullptr,
};

}  // namespace

extern "C" const BIO_METHOD *BIO_f_buffer(void)
{
    return &buffer_method;
}
