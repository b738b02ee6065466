// The prefix filter: starts every output line with a prefix string and an
// indentation.
#include <limits.h>
#include <string.h>

#include "internal/bio.h"
#include "tessarn/crypto.h"

namespace {

// Output is cut into lines, and before the first byte of each line the prefix and the indentation
// are written to the next BIO. The linestart flag carries the position across calls, so a line may
// arrive in several writes and still get one prefix. prefix_puts goes back through BIO_write on
// the same BIO to reach prefix_write, while reads and line reads pass through unchanged. Prefix
// and indentation are set through prefix_ctrl, which hands commands it does not know to the next
// BIO.
struct prefix_ctx {
    char *prefix;
    unsigned int indent;
    int linestart;  // the next byte written starts a line
};

inline prefix_ctx *state(BIO *b)
{
    return static_cast<prefix_ctx *>(b->ptr);
}

int prefix_create(BIO *b)
{
    prefix_ctx *ctx = static_cast<prefix_ctx *>(TSRN_zalloc(sizeof(*ctx)));
    if (ctx == nullptr)
        return 0;
    // The very first byte written begins a line. The zeroed context otherwise means no prefix and
    // no indentation.
    ctx->linestart = 1;
    b->ptr = ctx;
    b->init = 1;
    return 1;
}

int prefix_destroy(BIO *b)
{
    prefix_ctx *ctx = state(b);
    if (ctx != nullptr) {
        TSRN_free(ctx->prefix);
        TSRN_free(ctx);
    }
    b->ptr = nullptr;
    return 1;
}

int prefix_read(BIO *b, char *in, size_t size, size_t *numread)
{
    BIO_clear_retry_flags(b);
    int ret = BIO_read_ex(b->next_bio, in, size, numread);
    BIO_copy_next_retry(b);
    return ret;
}

int prefix_write_lines(BIO *b, prefix_ctx *ctx, const char *out, size_t outl,
                       size_t *numwritten);

int prefix_write(BIO *b, const char *out, size_t outl, size_t *numwritten)
{
    prefix_ctx *ctx = state(b);
    if (ctx == nullptr)
        return 0;
    BIO_clear_retry_flags(b);
    int ret = prefix_write_lines(b, ctx, out, outl, numwritten);
    BIO_copy_next_retry(b);
    return ret;
}

int prefix_write_lines(BIO *b, prefix_ctx *ctx, const char *out, size_t outl,
                       size_t *numwritten)
{
    // Transparent, apart from tracking where lines start.
    if ((ctx->prefix == nullptr || *ctx->prefix == '\0') && ctx->indent == 0) {
        // Only the last byte decides whether the next write starts a line. Keeping track here lets
        // a prefix set later begin at the right place; an empty write changes nothing.
        if (outl > 0)
            ctx->linestart = out[outl - 1] == '\n';
        return BIO_write_ex(b->next_bio, out, outl, numwritten);
    }

    *numwritten = 0;
    while (outl > 0) {
        if (ctx->linestart) {
            size_t dontcare;
            // On failure linestart stays set, so the next write tries the prefix again.
            if (ctx->prefix != nullptr
                && !BIO_write_ex(b->next_bio, ctx->prefix, strlen(ctx->prefix), &dontcare))
                return 0;
            // Padding an empty string to the given width yields that many spaces. The cast holds
            // because prefix_ctrl refuses indents above INT_MAX.
            BIO_printf(b->next_bio, "%*s", (int)ctx->indent, "");
            ctx->linestart = 0;
        }

        size_t i;
        char c = '\0';
        for (i = 0; i < outl && (c = out[i]) != '\n'; i++)
            continue;
        // Includes the newline in this piece: for "ab", newline, "c", i becomes 3 and "c" is left
        // for the next round.
        if (c == '\n')
            i++;

        while (i > 0) {
            size_t num = 0;
            if (!BIO_write_ex(b->next_bio, out, i, &num))
                return 0;
            out += num;
            outl -= num;
            *numwritten += num;
            i -= num;
        }
        if (c == '\n')
            ctx->linestart = 1;
    }
    return 1;
}

int prefix_puts(BIO *b, const char *str)
{
    size_t n = strlen(str);
    if (n > INT_MAX)
        return -1;
    return BIO_write(b, str, (int)n);
}

int prefix_gets(BIO *b, char *buf, int size)
{
    BIO_clear_retry_flags(b);
    int ret = BIO_gets(b->next_bio, buf, size);
    BIO_copy_next_retry(b);
    return ret;
}

long prefix_ctrl(BIO *b, int cmd, long num, void *ptr)
{
    prefix_ctx *ctx;
    if (b == nullptr || (ctx = state(b)) == nullptr)
        return -1;

    switch (cmd) {
    case BIO_CTRL_SET_PREFIX:
        // The old prefix goes first, so a failed copy returns 0 and leaves no prefix at all.
        TSRN_free(ctx->prefix);
        ctx->prefix = nullptr;
        if (ptr == nullptr)
            return 1;
        ctx->prefix = TSRN_strdup(static_cast<const char *>(ptr));
        return ctx->prefix != nullptr;
    case BIO_CTRL_SET_INDENT:
        if (num < 0 || num > INT_MAX)
            return 0;
        ctx->indent = (unsigned int)num;
        return 1;
    case BIO_CTRL_GET_INDENT:
        return (long)ctx->indent;
    case BIO_CTRL_RESET:
    case BIO_CTRL_SEEK:
        // After a reset or seek the output position is treated as the start of a line; the command
        // itself still goes to the next BIO.
        ctx->linestart = 1;
        /* fall through */
    default:
        if (b->next_bio == nullptr)
            return 0;
        return BIO_ctrl(b->next_bio, cmd, num, ptr);
    }
}

long prefix_callback_ctrl(BIO *b, int cmd, BIO_info_cb *fp)
{
    return BIO_callback_ctrl(b->next_bio, cmd, fp);
}

constexpr BIO_METHOD prefix_method = {
    BIO_TYPE_BUFFER, "prefix",
    prefix_write, nullptr,
    prefix_read, nullptr,
    prefix_puts, prefix_gets, prefix_ctrl,
    prefix_create, prefix_destroy,
    prefix_callback_ctrl, nullptr, nullptr,
};

}  // namespace

extern "C" const BIO_METHOD *BIO_f_prefix(void)
{
    return &prefix_method;
}
