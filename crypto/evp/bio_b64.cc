// The base64 filter BIO: encodes what is written through it and decodes
// what is read through it.
#include <limits.h>
#include <string.h>

#include "internal/bio.h"
#include "internal/evp_encode.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

// A filter that turns bytes into base64 on their way to the next BIO and base64 back into bytes on
// the way in. One context serves one direction at a time; changing direction drops buffered data
// and restarts the codec. Writes encode into a growing buffer, and whatever the next BIO refuses
// goes out before new input is accepted. The last short group is encoded only by a flush, so
// writers must flush at the end. Reads gather text in a scan buffer, skip lines ahead of the
// base64 unless newlines are disabled, and keep decoded surplus for the next call.
constexpr int kScanSize = 1024;
constexpr int kBufSize = 1502;  // what one scan block decodes or encodes to

enum { B64_NONE = 0, B64_ENCODE = 1, B64_DECODE = 2 };

// When reading, tmp holds undecoded text and buf decoded bytes. When writing, encoded_buf holds
// the output of b64_write, while buf is used only for the final group made by a flush. In both
// buffers the offset already handed on must not pass the length held.
struct b64_ctx {
    int buf_len;  // bytes held in buf
    int buf_off;  // bytes of buf already handed on
    int tmp_len;  // bytes held in tmp
    int tmp_nl;   // skipping the rest of an over-long line
    int encode;   // B64_*
    int start;    // still looking for the first base64 line
    int cont;     // > 0 while more input may come
    EVP_ENCODE_CTX *base64;
    unsigned char buf[kBufSize];
    unsigned char tmp[kScanSize];
    // Allocated by the first write that needs it, grown as required, kept across resets and
    // released in b64_free.
    unsigned char *encoded_buf;
    size_t encoded_cap;
    size_t encoded_len;
    size_t encoded_written;
};

inline b64_ctx *state(BIO *b)
{
    return static_cast<b64_ctx *>(b->ptr);
}

// The zeroed context starts with B64_NONE and empty buffers; only cont and start need another
// value.
int b64_new(BIO *b)
{
    b64_ctx *ctx = static_cast<b64_ctx *>(TSRN_zalloc(sizeof(*ctx)));
    if (ctx == nullptr)
        return 0;
    ctx->cont = 1;
    ctx->start = 1;
    ctx->base64 = EVP_ENCODE_CTX_new();
    if (ctx->base64 == nullptr) {
        TSRN_free(ctx);
        return 0;
    }
    b->ptr = ctx;
    b->init = 1;
    return 1;
}

int b64_free(BIO *b)
{
    if (b == nullptr)
        return 0;
    b64_ctx *ctx = state(b);
    if (ctx == nullptr)
        return 0;
    TSRN_free(ctx->encoded_buf);
    EVP_ENCODE_CTX_free(ctx->base64);
    // Wiped as well as freed, as buf and tmp can still hold user data.
    TSRN_clear_free(ctx, sizeof(*ctx));
    b->ptr = nullptr;
    b->init = 0;
    return 1;
}

// Writes data[*off..len) to the next BIO. A refusal keeps the progress made
// and is returned; when everything went out the counters return to 0.
int write_pending(BIO *b, const unsigned char *data, size_t *off, size_t *len)
{
    while (*off < *len) {
        size_t n = *len - *off;
        // BIO_write takes an int length; the loop sends the rest in further rounds.
        if (n > INT_MAX)
            n = INT_MAX;
        int r = BIO_write(b->next_bio, data + *off, (int)n);
        if (r <= 0) {
            // Passes the next BIO's retry state up, so the caller can tell "try again" from a real
            // failure.
            BIO_copy_next_retry(b);
            return r;
        }
        // A count above what was offered would push *off past *len and make the remaining size
        // wrap around.
        if ((size_t)r > n) {
            ERR_raise(ERR_LIB_BIO, ERR_R_INTERNAL_ERROR);
            return -1;
        }
        *off += (size_t)r;
    }
    *off = 0;
    *len = 0;
    return 1;
}

int write_pending_buf(BIO *b, b64_ctx *ctx)
{
    size_t off = (size_t)ctx->buf_off, len = (size_t)ctx->buf_len;
    int r = write_pending(b, ctx->buf, &off, &len);
    // Stored even after a refusal, so that the next attempt does not send the same bytes twice.
    ctx->buf_off = (int)off;
    ctx->buf_len = (int)len;
    return r;
}

size_t pending_out(const b64_ctx *ctx)
{
    return (size_t)(ctx->buf_len - ctx->buf_off) + (ctx->encoded_len - ctx->encoded_written);
}

// Checked before the counters are subtracted or used as offsets: a length below its offset would
// turn into a huge size_t.
bool counters_ok(const b64_ctx *ctx)
{
    return ctx->buf_off >= 0 && ctx->buf_off < kBufSize && ctx->buf_len <= kBufSize
           && ctx->buf_len >= ctx->buf_off && ctx->encoded_len >= ctx->encoded_written
           && ctx->encoded_cap >= ctx->encoded_len;
}

void reset_buffers(b64_ctx *ctx)
{
    ctx->buf_len = 0;
    ctx->buf_off = 0;
    ctx->tmp_len = 0;
    ctx->encoded_len = 0;
    ctx->encoded_written = 0;
}

// Returns inl once the input has been encoded, even if nothing has reached the next BIO yet. A
// result of 0 or less from the pending data means that none of the new input was taken.
int b64_write(BIO *b, const char *in, int inl)
{
    b64_ctx *ctx = state(b);
    if (ctx == nullptr || b->next_bio == nullptr)
        return 0;
    BIO_clear_retry_flags(b);

    // The first write, or the first after a read or reset. The newline flag is looked at only
    // here, so changing it later has no effect on the running encoding.
    if (ctx->encode != B64_ENCODE) {
        ctx->encode = B64_ENCODE;
        reset_buffers(ctx);
        EVP_EncodeInit(ctx->base64);
        if (BIO_test_flags(b, BIO_FLAGS_BASE64_NO_NL))
            encode_ctx_set_flags(ctx->base64, EVP_ENCODE_CTX_NO_NEWLINES);
    }
    if (!counters_ok(ctx)) {
        ERR_raise(ERR_LIB_BIO, ERR_R_INTERNAL_ERROR);
        return -1;
    }

    // What earlier calls left goes first.
    int r = write_pending(b, ctx->encoded_buf, &ctx->encoded_written, &ctx->encoded_len);
    if (r <= 0)
        return r;
    // At most one of the two buffers holds output: a flush fills buf only when nothing is pending,
    // and new input is encoded only after both are empty.
    r = write_pending_buf(b, ctx);
    if (r <= 0)
        return r;

    // A null write only drains pending output; the flush below relies on that.
    if (in == nullptr || inl <= 0)
        return 0;

    const size_t len = (size_t)inl;
    // Allows 4 characters per started group of 3 bytes, 2 more per 48 bytes, and 82 on top. For
    // 100 bytes that is (2 + 68) * 2 + 82 = 222; with 47 bytes held over from before, the encoder
    // emits at most three 65-byte lines, 195 bytes.
    const size_t need = (len / 48 + (len + 2) / 3 * 2) * 2 + 82;
    if (ctx->encoded_cap < need) {
        unsigned char *p = static_cast<unsigned char *>(TSRN_realloc(ctx->encoded_buf, need));
        if (p == nullptr) {
            ERR_raise(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
            return -1;
        }
        // Replaced only after success, so on failure the context still owns the old buffer.
        ctx->encoded_buf = p;
        ctx->encoded_cap = need;
    }
    int outl = 0;
    if (!EVP_EncodeUpdate(ctx->base64, ctx->encoded_buf, &outl,
                          reinterpret_cast<const unsigned char *>(in), inl))
        return -1;
    // Can be 0: a short input may stay entirely inside the encoder until more arrives or a flush
    // comes.
    ctx->encoded_len = (size_t)outl;
    ctx->encoded_written = 0;
    // The input is consumed once encoded; what the next BIO refuses now
    // stays pending for the next write or flush.
    write_pending(b, ctx->encoded_buf, &ctx->encoded_written, &ctx->encoded_len);
    return inl;
}

int b64_puts(BIO *b, const char *str)
{
    return tsrn_bio_puts_via_write(b, str, b64_write);
}

// Looks for the first line of base64 in the scan buffer. Returns true when
// found (the scan buffer then starts with it).
bool find_start(b64_ctx *ctx)
{
    // Start of the line under test; everything before it has been rejected.
    int line_start = 0;
    for (int j = 0; j < ctx->tmp_len; j++) {
        if (ctx->tmp[j] != '\n')
            continue;
        if (ctx->tmp_nl) {
            // The end of an over-long line that was being skipped.
            ctx->tmp_nl = 0;
            line_start = j + 1;
            continue;
        }
        int outl = 0;
        // Each candidate gets a fresh decoder. Its output in buf is discarded, and the second init
        // clears the trial's state, since the accepted line is decoded again from tmp.
        EVP_DecodeInit(ctx->base64);
        int k = EVP_DecodeUpdate(ctx->base64, ctx->buf, &outl, ctx->tmp + line_start,
                                 j + 1 - line_start);
        EVP_DecodeInit(ctx->base64);
        // A line qualifies when it yields bytes or leaves the decoder
        // expecting more; errors and bare end markers (header lines) do not.
        if (outl > 0 || k == 1) {
            // The accepted line moves to the front together with the text after it.
            memmove(ctx->tmp, ctx->tmp + line_start, (size_t)(ctx->tmp_len - line_start));
            ctx->tmp_len -= line_start;
            return true;
        }
        line_start = j + 1;
    }
    // Drop the complete lines, keep a partial last one.
    if (line_start > 0) {
        memmove(ctx->tmp, ctx->tmp + line_start, (size_t)(ctx->tmp_len - line_start));
        ctx->tmp_len -= line_start;
    }
    // Only a single line without a newline can still fill the buffer here. Its text is dropped,
    // and tmp_nl makes the next newline end the skipping instead of testing the line's tail as
    // base64.
    if (ctx->tmp_len == kScanSize) {
        ctx->tmp_nl = 1;
        ctx->tmp_len = 0;
    }
    return false;
}

int b64_read(BIO *b, char *out, int outl)
{
    b64_ctx *ctx = state(b);
    if (out == nullptr || ctx == nullptr || b->next_bio == nullptr)
        return 0;
    BIO_clear_retry_flags(b);

    if (ctx->encode != B64_DECODE) {
        ctx->encode = B64_DECODE;
        reset_buffers(ctx);
        EVP_DecodeInit(ctx->base64);
    }

    int ret = 0;
    // Bytes decoded by an earlier call are handed out before more input is read.
    if (ctx->buf_len > 0) {
        if (ctx->buf_off > ctx->buf_len) {
            ERR_raise(ERR_LIB_BIO, ERR_R_INTERNAL_ERROR);
            return -1;
        }
        int i = ctx->buf_len - ctx->buf_off;
        if (i > outl)
            i = outl;
        if (ctx->buf_off + i > kBufSize) {
            ERR_raise(ERR_LIB_BIO, ERR_R_INTERNAL_ERROR);
            return -1;
        }
        memcpy(out, ctx->buf + ctx->buf_off, (size_t)i);
        ret = i;
        out += i;
        outl -= i;
        ctx->buf_off += i;
        if (ctx->buf_len == ctx->buf_off) {
            ctx->buf_len = 0;
            ctx->buf_off = 0;
        }
    }

    const bool no_nl = BIO_test_flags(b, BIO_FLAGS_BASE64_NO_NL) != 0;
    // An end or error met earlier is remembered in cont and reported again once no decoded bytes
    // are left.
    int ret_code = ctx->cont < 0 ? ctx->cont : 0;
    while (outl > 0 && ctx->cont > 0) {
        bool last_pass = false;
        if (ctx->tmp_len < kScanSize) {
            int i = BIO_read(b->next_bio, ctx->tmp + ctx->tmp_len, kScanSize - ctx->tmp_len);
            if (i <= 0) {
                ret_code = i;
                // cont stays positive and tmp keeps its text, so a later read resumes at this
                // point.
                if (BIO_should_retry(b->next_bio))
                    break;
                // The input is finished. Text still in tmp gets one last pass; without any, only
                // the check for an incomplete group remains.
                ctx->cont = i;
                if (ctx->tmp_len == 0) {
                    // End of input: an incomplete group left in the decoder
                    // makes this an error.
                    int z = 0;
                    if (EVP_DecodeFinal(ctx->base64, ctx->buf, &z) < 0)
                        ret_code = ctx->cont = -1;
                    EVP_DecodeInit(ctx->base64);
                    break;
                }
                last_pass = true;
            } else {
                ctx->tmp_len += i;
            }
        }

        if (ctx->start && !no_nl) {
            if (!find_start(ctx)) {
                // The input ended without any base64 line, so ret_code from the read above is the
                // result.
                if (last_pass)
                    break;
                continue;
            }
            ctx->start = 0;
        }

        // Decode whole scan blocks, or what is left at the end of input.
        if (!no_nl && ctx->tmp_len < kScanSize && !last_pass)
            continue;

        int z = 0;
        // The result becomes cont: 1 goes on, 0 marks the end of the base64 data and a negative
        // value an error. If the last pass yields 1 and out has room, the loop reads once more,
        // finds tmp empty and makes the incomplete-group check.
        int k = EVP_DecodeUpdate(ctx->base64, ctx->buf, &z, ctx->tmp, ctx->tmp_len);
        ctx->cont = k;
        ctx->tmp_len = 0;
        ctx->buf_off = 0;
        if (k < 0) {
            ctx->buf_len = 0;
            ret_code = ctx->start ? 0 : k;
            break;
        }
        ctx->buf_len = z;

        // If 700 bytes were decoded and out has room for 500, buf_off becomes 500 and the other
        // 200 wait for the next call.
        int i = z < outl ? z : outl;
        memcpy(out, ctx->buf, (size_t)i);
        ret += i;
        out += i;
        outl -= i;
        ctx->buf_off = i;
        if (ctx->buf_off == ctx->buf_len) {
            ctx->buf_len = 0;
            ctx->buf_off = 0;
        }
    }
    BIO_copy_next_retry(b);
    // Bytes already delivered take precedence over an end or error, which the next call reports
    // through cont.
    return ret > 0 ? ret : ret_code;
}

long b64_ctrl(BIO *b, int cmd, long num, void *ptr)
{
    b64_ctx *ctx = state(b);
    BIO *next = b->next_bio;
    // Without a next BIO there is nothing to read, so end of file is true and other commands fail.
    if (ctx == nullptr || next == nullptr)
        return cmd == BIO_CTRL_EOF ? 1 : 0;

    long ret = 1;
    switch (cmd) {
    case BIO_CTRL_RESET:
        ctx->cont = 1;
        ctx->start = 1;
        ctx->tmp_nl = 0;
        // Makes the next read or write initialise the codec again, dropping any partial group it
        // holds.
        ctx->encode = B64_NONE;
        reset_buffers(ctx);
        ret = BIO_ctrl(next, cmd, num, ptr);
        break;
    case BIO_CTRL_EOF:
        ret = ctx->cont <= 0 ? 1 : BIO_ctrl(next, cmd, num, ptr);
        break;
    case BIO_CTRL_PENDING:
        if (ctx->buf_off > ctx->buf_len) {
            ERR_raise(ERR_LIB_BIO, ERR_R_INTERNAL_ERROR);
            return -1;
        }
        ret = ctx->buf_len - ctx->buf_off;
        // With no decoded bytes at hand, the next BIO's answer is passed on.
        if (ret <= 0)
            ret = BIO_ctrl(next, cmd, num, ptr);
        break;
    case BIO_CTRL_WPENDING:
        if (!counters_ok(ctx)) {
            ERR_raise(ERR_LIB_BIO, ERR_R_INTERNAL_ERROR);
            return -1;
        }
        // Output waiting in either buffer is counted exactly. Input held inside the encoder has no
        // encoded size yet and counts as 1, so a caller still sees that a flush is needed.
        ret = (long)pending_out(ctx);
        if (ret == 0 && ctx->encode != B64_NONE && EVP_ENCODE_CTX_num(ctx->base64) != 0)
            ret = 1;
        else if (ret <= 0)
            ret = BIO_ctrl(next, cmd, num, ptr);
        break;
    case BIO_CTRL_FLUSH:
        if (ctx->encode == B64_ENCODE) {
            // Sends what is pending, encodes the held group into buf, then goes round again to
            // send that. The loop ends only when both the buffers and the encoder are empty.
            for (;;) {
                size_t before = pending_out(ctx);
                if (before > 0) {
                    int r = b64_write(b, nullptr, 0);
                    if (r < 0)
                        return r;
                    // An unchanged count means the next BIO took nothing, so return instead of
                    // spinning. A partial write changes it and the loop goes on.
                    if (pending_out(ctx) == before)
                        return 0;
                    continue;
                }
                if (EVP_ENCODE_CTX_num(ctx->base64) != 0) {
                    int outl = 0;
                    EVP_EncodeFinal(ctx->base64, ctx->buf, &outl);
                    ctx->buf_len = outl;
                    ctx->buf_off = 0;
                    continue;
                }
                break;
            }
        }
        /* fall through */
    case BIO_C_DO_STATE_MACHINE:
        // A flush travels on only after this filter has handed over everything it held.
        ret = tsrn_bio_filter_ctrl_next(b, cmd, num, ptr);
        break;
    // Reports success without copying any state.
    case BIO_CTRL_DUP:
        break;
    default:
        ret = BIO_ctrl(next, cmd, num, ptr);
        break;
    }
    return ret;
}

// The two conv entries adapt the size_t based calls to the int based b64_write and b64_read.
constexpr BIO_METHOD b64_method = {
    BIO_TYPE_BASE64, "base64 encoding",
    tsrn_bio_bwrite_conv, b64_write,
    tsrn_bio_bread_conv, b64_read,
    b64_puts, nullptr, b64_ctrl,
    b64_new, b64_free,
    tsrn_bio_filter_callback_ctrl, nullptr, nullptr,
};

}  // namespace

// The table is static and constant, so callers share it and must not free it.
extern "C" const BIO_METHOD *BIO_f_base64(void)
{
    return &b64_method;
}
