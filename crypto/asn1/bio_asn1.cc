// The ASN.1 streaming filter: everything written through it goes out as
// primitive elements (OCTET STRING by default), optionally preceded by a
// prefix and followed, on flush, by a suffix from caller callbacks.
#include <string.h>

#include "internal/bio.h"
#include "tessarn/asn1_stream.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

// Runs a filter BIO as a state machine whose progress is kept in the FilterCtx, so a call after a
// short write or retry resumes where the last one stopped. Writes go from kStart through the
// optional prefix into a loop of header and data. A flush between two elements sends the suffix
// and ends in kDone, after which writes take nothing. The prefix callbacks must therefore be set
// before the first write, the suffix ones before the flush. Reads pass through unchanged.
constexpr int kHeaderBuf = 20;

enum FilterState {
    kStart,
    kPreCopy,
    kHeader,
    kHeaderCopy,
    kDataCopy,
    kPostCopy,
    kDone,
};

struct FilterCtx {
    FilterState state;
    unsigned char *buf;
    int bufsize;
    int bufpos;
    int buflen;
    // Data bytes still owed to the element whose header was built last.
    int copylen;
    int asn1_class;
    int asn1_tag;
    asn1_ps_func *prefix;
    asn1_ps_func *prefix_free;
    asn1_ps_func *suffix;
    asn1_ps_func *suffix_free;
    // Prefix and suffix share these fields, as they are never pending together. The filter does
    // not free ex_buf or ex_arg itself; that is up to the free callbacks.
    unsigned char *ex_buf;
    int ex_len;
    int ex_pos;
    void *ex_arg;
};

// A pair of callbacks as the set and get commands carry them.
struct CallbackPair {
    asn1_ps_func *func;
    asn1_ps_func *free_func;
};

int asn1_bio_new(BIO *b)
{
    // Zeroed, so without callbacks ex_len is 0 and setup_extra moves straight on to the next
    // state.
    auto *ctx = static_cast<FilterCtx *>(TSRN_zalloc(sizeof(FilterCtx)));
    if (ctx == nullptr)
        return 0;
    if ((ctx->buf = static_cast<unsigned char *>(TSRN_malloc(kHeaderBuf))) == nullptr) {
        TSRN_free(ctx);
        return 0;
    }
    ctx->bufsize = kHeaderBuf;
    ctx->asn1_class = 0;  // universal
    ctx->asn1_tag = V_ASN1_OCTET_STRING;
    ctx->state = kStart;
    BIO_set_data(b, ctx);
    BIO_set_init(b, 1);
    return 1;
}

int asn1_bio_free(BIO *b)
{
    auto *ctx = static_cast<FilterCtx *>(BIO_get_data(b));
    if (ctx == nullptr)
        return 0;
    // A free callback may have run already when its bytes were out, so it must bear a second call.
    // The suffix one comes last because in bio_ndef.cc it releases the record both use.
    if (ctx->prefix_free != nullptr)
        ctx->prefix_free(b, &ctx->ex_buf, &ctx->ex_len, &ctx->ex_arg);
    if (ctx->suffix_free != nullptr)
        ctx->suffix_free(b, &ctx->ex_buf, &ctx->ex_len, &ctx->ex_arg);
    TSRN_free(ctx->buf);
    TSRN_free(ctx);
    BIO_set_data(b, nullptr);
    BIO_set_init(b, 0);
    return 1;
}

// Writes pending prefix or suffix bytes; then the free callback and the
// next state.
int write_extra(BIO *b, FilterCtx *ctx, asn1_ps_func *cleanup, FilterState next)
{
    BIO *nb = BIO_get_next(b);
    if (ctx->ex_len <= 0)
        return 1;
    if (nb == nullptr)
        return 0;
    int ret;
    for (;;) {
        // With 10 bytes pending and 4 taken, ex_pos becomes 4 and ex_len 6; a refusal leaves both
        // alone, so the next call sends just the rest.
        ret = BIO_write(nb, ctx->ex_buf + ctx->ex_pos, ctx->ex_len);
        BIO_clear_retry_flags(b);
        BIO_copy_next_retry(b);
        if (ret <= 0)
            return ret;
        ctx->ex_len -= ret;
        if (ctx->ex_len > 0) {
            ctx->ex_pos += ret;
        } else {
            if (cleanup != nullptr)
                cleanup(b, &ctx->ex_buf, &ctx->ex_len, &ctx->ex_arg);
            ctx->state = next;
            ctx->ex_pos = 0;
            break;
        }
    }
    return ret;
}

// Calls a prefix or suffix callback; the next state follows what it gave.
int setup_extra(BIO *b, FilterCtx *ctx, asn1_ps_func *setup, FilterState ex_state,
                FilterState other_state)
{
    if (setup != nullptr && !setup(b, &ctx->ex_buf, &ctx->ex_len, &ctx->ex_arg)) {
        BIO_clear_retry_flags(b);
        return 0;
    }
    // A copy state needs bytes to send: write_extra returns 1 for an empty buffer without changing
    // the state, and asn1_bio_write would loop forever in kPreCopy.
    ctx->state = ctx->ex_len > 0 ? ex_state : other_state;
    return 1;
}

// Counts only the caller's bytes in its result, so 0 or less can come back after the prefix or
// header has gone out. The caller must then offer the same data again, since the header fixed its
// length.
int asn1_bio_write(BIO *b, const char *in, int inl)
{
    auto *ctx = static_cast<FilterCtx *>(BIO_get_data(b));
    BIO *nb = BIO_get_next(b);
    if (in == nullptr || inl < 0 || ctx == nullptr || nb == nullptr)
        return 0;
    int wrmax, wrlen, ret = 0, written = 0;
    for (;;) {
        switch (ctx->state) {
        case kStart:
            if (!setup_extra(b, ctx, ctx->prefix, kPreCopy, kHeader))
                return -1;
            break;
        case kPreCopy:
            ret = write_extra(b, ctx, ctx->prefix_free, kHeader);
            if (ret <= 0)
                goto done;
            break;
        case kHeader: {
            // The rest of this write becomes one element: with the default tag, 5 bytes get the
            // header 04 05 and 300 bytes get 04 82 01 2C. The size check keeps ASN1_put_object
            // within buf.
            ctx->buflen = ASN1_object_size(0, inl, ctx->asn1_tag) - inl;
            if (ctx->buflen <= 0 || ctx->buflen > ctx->bufsize)
                return -1;
            unsigned char *p = ctx->buf;
            ASN1_put_object(&p, 0, inl, ctx->asn1_tag, ctx->asn1_class);
            ctx->copylen = inl;
            ctx->state = kHeaderCopy;
            break;
        }
        case kHeaderCopy:
            ret = BIO_write(nb, ctx->buf + ctx->bufpos, ctx->buflen);
            if (ret <= 0)
                goto done;
            ctx->buflen -= ret;
            if (ctx->buflen > 0) {
                ctx->bufpos += ret;
            } else {
                ctx->bufpos = 0;
                ctx->state = kDataCopy;
            }
            break;
        case kDataCopy:
            // Stops at the end of the element. With 300 bytes announced and 100 sent, copylen is
            // 200; a next call with 250 bytes completes the element and puts the last 50 under a
            // new header.
            wrmax = inl > ctx->copylen ? ctx->copylen : inl;
            ret = BIO_write(nb, in, wrmax);
            if (ret <= 0)
                goto done;
            wrlen = ret;
            written += wrlen;
            inl -= wrlen;
            ctx->copylen -= wrlen;
            in += wrlen;
            if (ctx->copylen == 0)
                ctx->state = kHeader;
            if (inl == 0)
                goto done;
            break;
        case kPostCopy:
        case kDone:
            BIO_clear_retry_flags(b);
            return 0;
        }
    }
done:
    BIO_clear_retry_flags(b);
    BIO_copy_next_retry(b);
    // Progress is reported ahead of a failure that followed it.
    return written > 0 ? written : ret;
}

int asn1_bio_read(BIO *b, char *in, int inl)
{
    BIO *nb = BIO_get_next(b);
    if (nb == nullptr)
        return 0;
    int ret = BIO_read(nb, in, inl);
    BIO_clear_retry_flags(b);
    BIO_copy_next_retry(b);
    return ret;
}

int asn1_bio_gets(BIO *b, char *str, int size)
{
    BIO *nb = BIO_get_next(b);
    if (nb == nullptr)
        return 0;
    int ret = BIO_gets(nb, str, size);
    BIO_clear_retry_flags(b);
    BIO_copy_next_retry(b);
    return ret;
}

int asn1_bio_puts(BIO *b, const char *str)
{
    return tsrn_bio_puts_via_write(b, str, asn1_bio_write);
}

long asn1_bio_ctrl(BIO *b, int cmd, long arg1, void *arg2)
{
    auto *ctx = static_cast<FilterCtx *>(BIO_get_data(b));
    if (ctx == nullptr)
        return 0;
    BIO *nb = BIO_get_next(b);
    // Valid for the four prefix and suffix commands alone; others give arg2 another meaning.
    auto *pair = static_cast<CallbackPair *>(arg2);
    long ret = 1;
    switch (cmd) {
    case BIO_C_SET_PREFIX:
        ctx->prefix = pair->func;
        ctx->prefix_free = pair->free_func;
        break;
    case BIO_C_GET_PREFIX:
        pair->func = ctx->prefix;
        pair->free_func = ctx->prefix_free;
        break;
    case BIO_C_SET_SUFFIX:
        ctx->suffix = pair->func;
        ctx->suffix_free = pair->free_func;
        break;
    case BIO_C_GET_SUFFIX:
        pair->func = ctx->suffix;
        pair->free_func = ctx->suffix_free;
        break;
    case BIO_C_SET_EX_ARG:
        ctx->ex_arg = arg2;
        break;
    case BIO_C_GET_EX_ARG:
        *static_cast<void **>(arg2) = ctx->ex_arg;
        break;
    case BIO_CTRL_FLUSH:
        if (nb == nullptr)
            return 0;
        // The tests follow one another so that one flush can run from kHeader to kDone. After a
        // refused write the next flush finds kPostCopy and resumes without calling the suffix
        // callback again. In kStart or in the middle of an element a flush returns 0.
        if (ctx->state == kHeader
            && !setup_extra(b, ctx, ctx->suffix, kPostCopy, kDone))
            return 0;
        if (ctx->state == kPostCopy) {
            ret = write_extra(b, ctx, ctx->suffix_free, kDone);
            if (ret <= 0)
                return ret;
        }
        if (ctx->state == kDone) {
            ret = BIO_ctrl(nb, cmd, arg1, arg2);
            BIO_copy_next_retry(b);
        } else {
            BIO_clear_retry_flags(b);
            return 0;
        }
        break;
    case BIO_C_DO_STATE_MACHINE:
        if (nb == nullptr)
            return 0;
        return tsrn_bio_filter_ctrl_next(b, cmd, arg1, arg2);
    case BIO_CTRL_EOF:
        return nb == nullptr ? 1 : BIO_ctrl(nb, cmd, arg1, arg2);
    default:
        return nb == nullptr ? 0 : BIO_ctrl(nb, cmd, arg1, arg2);
    }
    return ret;
}

constexpr BIO_METHOD asn1_filter_method = {
    BIO_TYPE_ASN1, "asn1",
    tsrn_bio_bwrite_conv, asn1_bio_write,
    tsrn_bio_bread_conv, asn1_bio_read,
    asn1_bio_puts, asn1_bio_gets, asn1_bio_ctrl,
    asn1_bio_new, asn1_bio_free,
    tsrn_bio_filter_callback_ctrl, nullptr, nullptr,
};

int set_pair(BIO *b, int cmd, asn1_ps_func *f, asn1_ps_func *free_f)
{
    // Living on the stack is enough, as asn1_bio_ctrl copies both pointers before it returns.
    CallbackPair pair{f, free_f};
    return BIO_ctrl(b, cmd, 0, &pair) > 0;
}

int get_pair(BIO *b, int cmd, asn1_ps_func **f, asn1_ps_func **free_f)
{
    CallbackPair pair{nullptr, nullptr};
    // The caller's pointers stay as they were when the command fails.
    if (BIO_ctrl(b, cmd, 0, &pair) <= 0)
        return 0;
    *f = pair.func;
    *free_f = pair.free_func;
    return 1;
}

}  // namespace

extern "C" {

const BIO_METHOD *BIO_f_asn1(void)
{
    return &asn1_filter_method;
}

int BIO_asn1_set_prefix(BIO *b, asn1_ps_func *prefix, asn1_ps_func *prefix_free)
{
    return set_pair(b, BIO_C_SET_PREFIX, prefix, prefix_free);
}

int BIO_asn1_get_prefix(BIO *b, asn1_ps_func **pprefix, asn1_ps_func **pprefix_free)
{
    return get_pair(b, BIO_C_GET_PREFIX, pprefix, pprefix_free);
}

int BIO_asn1_set_suffix(BIO *b, asn1_ps_func *suffix, asn1_ps_func *suffix_free)
{
    return set_pair(b, BIO_C_SET_SUFFIX, suffix, suffix_free);
}

int BIO_asn1_get_suffix(BIO *b, asn1_ps_func **psuffix, asn1_ps_func **psuffix_free)
{
    return get_pair(b, BIO_C_GET_SUFFIX, psuffix, psuffix_free);
}

}  // extern "C"
