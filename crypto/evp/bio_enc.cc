// The cipher filter BIO: encrypts or decrypts the stream that passes through
// it with a cipher context. A decrypting reader holds back the last block
// until the end of input shows whether it carries the padding.
#include <string.h>

#include "crypto/evp.h"
#include "internal/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

constexpr int kChunk = 8192;    // input of one cipher update (write) or one read
constexpr int kMinChunk = 256;  // input passed through the output buffer when reading
constexpr int kOutBuf = kMinChunk + EVP_MAX_BLOCK_LENGTH;  // read side output buffer
constexpr int kAreaSize = kOutBuf + kChunk;

struct enc_ctx {
    int buf_len;   // bytes held in the output buffer
    int buf_off;   // bytes of it already handed on
    int cont;      // > 0 while more input may come
    int finished;  // the final block has been produced
    int ok;        // 0 after a failed final block (bad padding when decrypting)
    EVP_CIPHER_CTX *cipher;
    unsigned char *read_start;  // unprocessed input in the input area
    unsigned char *read_end;
    // Write side: the whole area takes the output of one update over up to
    // kChunk input bytes. Read side: the first kOutBuf bytes are the output
    // buffer, the rest the input area.
    unsigned char buf[kAreaSize];
};

inline enc_ctx *state(BIO *b)
{
    return static_cast<enc_ctx *>(b->ptr);
}

inline unsigned char *input_area(enc_ctx *ctx)
{
    return ctx->buf + kOutBuf;
}

int enc_new(BIO *b)
{
    enc_ctx *ctx = static_cast<enc_ctx *>(TSRN_zalloc(sizeof(*ctx)));
    if (ctx == nullptr)
        return 0;
    ctx->cipher = EVP_CIPHER_CTX_new();
    if (ctx->cipher == nullptr) {
        TSRN_free(ctx);
        return 0;
    }
    ctx->cont = 1;
    ctx->ok = 1;
    ctx->read_start = ctx->read_end = input_area(ctx);
    b->ptr = ctx;
    b->init = 1;
    return 1;
}

int enc_free(BIO *b)
{
    if (b == nullptr)
        return 0;
    enc_ctx *ctx = state(b);
    if (ctx == nullptr)
        return 0;
    EVP_CIPHER_CTX_free(ctx->cipher);
    TSRN_clear_free(ctx, sizeof(*ctx));
    b->ptr = nullptr;
    b->init = 0;
    return 1;
}

// Writes the pending output to the next BIO; a refusal is returned (<= 0)
// with the retry bits copied, 1 when nothing is left.
int flush_pending(BIO *b, enc_ctx *ctx)
{
    while (ctx->buf_off < ctx->buf_len) {
        int i = BIO_write(b->next_bio, ctx->buf + ctx->buf_off, ctx->buf_len - ctx->buf_off);
        if (i <= 0) {
            BIO_copy_next_retry(b);
            return i;
        }
        ctx->buf_off += i;
    }
    ctx->buf_len = 0;
    ctx->buf_off = 0;
    return 1;
}

int enc_write(BIO *b, const char *in, int inl)
{
    enc_ctx *ctx = state(b);
    if (ctx == nullptr || b->next_bio == nullptr)
        return 0;

    BIO_clear_retry_flags(b);
    int i = flush_pending(b, ctx);
    if (i <= 0)
        return i;
    if (in == nullptr || inl <= 0)
        return 0;

    const int total = inl;
    int consumed = 0;
    while (inl > 0) {
        int n = inl > kChunk ? kChunk : inl;
        if (!EVP_CipherUpdate(ctx->cipher, ctx->buf, &ctx->buf_len,
                              reinterpret_cast<const unsigned char *>(in), n)) {
            BIO_clear_retry_flags(b);
            ctx->ok = 0;
            return 0;
        }
        in += n;
        inl -= n;
        consumed += n;
        ctx->buf_off = 0;
        i = flush_pending(b, ctx);
        if (i <= 0)
            return consumed > 0 ? consumed : i;  // the rest of the output stays pending
    }
    BIO_copy_next_retry(b);
    return total;
}

// Copies held output to the caller; returns the bytes copied.
int hand_out(enc_ctx *ctx, char *out, int outl)
{
    int n = ctx->buf_len - ctx->buf_off;
    if (n > outl)
        n = outl;
    if (n <= 0)
        return 0;
    memcpy(out, ctx->buf + ctx->buf_off, (size_t)n);
    ctx->buf_off += n;
    if (ctx->buf_off == ctx->buf_len) {
        ctx->buf_len = 0;
        ctx->buf_off = 0;
    }
    return n;
}

int enc_read(BIO *b, char *out, int outl)
{
    if (out == nullptr)
        return 0;
    enc_ctx *ctx = state(b);
    BIO *next = b->next_bio;
    if (ctx == nullptr || next == nullptr)
        return 0;

    int ret = hand_out(ctx, out, outl);
    out += ret;
    outl -= ret;

    int blocksize = EVP_CIPHER_CTX_get_block_size(ctx->cipher);
    if (blocksize == 0)
        return ret;  // no cipher: nothing can have been held either
    if (blocksize == 1)
        blocksize = 0;

    bool retry = false;
    int retry_result = 0;
    while (outl > 0 && ctx->cont > 0) {
        int i;
        if (ctx->read_start == ctx->read_end) {
            ctx->read_start = ctx->read_end = input_area(ctx);
            i = BIO_read(next, ctx->read_start, kChunk);
            if (i > 0)
                ctx->read_end += i;
        } else {
            i = (int)(ctx->read_end - ctx->read_start);
        }

        if (i <= 0) {
            if (BIO_should_retry(next)) {
                retry = true;
                retry_result = i;
                break;
            }
            // End of input: the held-back block is finished off.
            ctx->cont = i;
            ctx->finished = 1;
            ctx->buf_off = 0;
            ctx->ok = EVP_CipherFinal_ex(ctx->cipher, ctx->buf, &ctx->buf_len);
        } else {
            if (outl > kMinChunk) {
                // Straight into the caller's buffer, leaving room for the
                // extra block an update may release.
                int j = outl - blocksize;
                if (j > i)
                    j = i;
                int produced = 0;
                if (!EVP_CipherUpdate(ctx->cipher, reinterpret_cast<unsigned char *>(out),
                                      &produced, ctx->read_start, j)) {
                    BIO_clear_retry_flags(b);
                    return 0;
                }
                ctx->read_start += j;
                i -= j;
                out += produced;
                outl -= produced;
                ret += produced;
            }
            if (i > kMinChunk)
                i = kMinChunk;
            ctx->buf_off = 0;
            if (!EVP_CipherUpdate(ctx->cipher, ctx->buf, &ctx->buf_len, ctx->read_start, i)) {
                BIO_clear_retry_flags(b);
                ctx->ok = 0;
                return 0;
            }
            ctx->read_start += i;
            ctx->cont = 1;
            if (ctx->buf_len == 0)
                continue;  // the cipher may be holding back a final block
        }

        int n = hand_out(ctx, out, outl);
        out += n;
        outl -= n;
        ret += n;
    }

    BIO_clear_retry_flags(b);
    BIO_copy_next_retry(b);
    if (ret > 0)
        return ret;
    return retry ? retry_result : ctx->cont;
}

long enc_ctrl(BIO *b, int cmd, long num, void *ptr)
{
    enc_ctx *ctx = state(b);
    if (ctx == nullptr)
        return cmd == BIO_CTRL_EOF ? 1 : 0;
    BIO *next = b->next_bio;
    if (cmd == BIO_CTRL_EOF) {
        if (ctx->cont <= 0 || next == nullptr)
            return 1;
        return BIO_ctrl(next, cmd, num, ptr);
    }
    if (next == nullptr)
        return 0;

    long ret = 1;
    switch (cmd) {
    case BIO_CTRL_RESET:
        ctx->ok = 1;
        ctx->cont = 1;
        ctx->finished = 0;
        ctx->buf_len = 0;
        ctx->buf_off = 0;
        ctx->read_start = ctx->read_end = input_area(ctx);
        ret = EVP_CipherInit_ex(ctx->cipher, nullptr, nullptr, nullptr, nullptr,
                                EVP_CIPHER_CTX_is_encrypting(ctx->cipher));
        if (ret <= 0)
            break;
        ret = BIO_ctrl(next, cmd, num, ptr);
        break;
    case BIO_CTRL_PENDING:
    case BIO_CTRL_WPENDING:
        ret = ctx->buf_len - ctx->buf_off;
        if (ret <= 0)
            ret = BIO_ctrl(next, cmd, num, ptr);
        break;
    case BIO_CTRL_FLUSH:
        for (;;) {
            while (ctx->buf_len != ctx->buf_off) {
                int pending = ctx->buf_len - ctx->buf_off;
                int i = enc_write(b, nullptr, 0);
                if (i < 0 || ctx->buf_len - ctx->buf_off == pending)
                    return i;
            }
            if (ctx->finished)
                break;
            ctx->finished = 1;
            ctx->buf_off = 0;
            ret = EVP_CipherFinal_ex(ctx->cipher, ctx->buf, &ctx->buf_len);
            ctx->ok = (int)ret;
            if (ret <= 0)
                return ret;
        }
        ret = BIO_ctrl(next, cmd, num, ptr);
        BIO_copy_next_retry(b);
        break;
    case BIO_CTRL_DUP: {
        BIO *dbio = static_cast<BIO *>(ptr);
        enc_ctx *dctx = dbio != nullptr ? state(dbio) : nullptr;
        if (dctx == nullptr)
            return 0;
        ret = EVP_CIPHER_CTX_copy(dctx->cipher, ctx->cipher);
        if (ret)
            dbio->init = 1;
        break;
    }
    case BIO_C_DO_STATE_MACHINE:
        ret = tsrn_bio_filter_ctrl_next(b, cmd, num, ptr);
        break;
    case BIO_C_GET_CIPHER_STATUS:
        ret = ctx->ok;
        break;
    case BIO_C_GET_CIPHER_CTX:
        *static_cast<EVP_CIPHER_CTX **>(ptr) = ctx->cipher;
        b->init = 1;
        ret = 1;
        break;
    default:
        ret = BIO_ctrl(next, cmd, num, ptr);
        break;
    }
    return ret;
}

constexpr BIO_METHOD enc_method = {
    BIO_TYPE_CIPHER,  "cipher",
    tsrn_bio_bwrite_conv, enc_write,
    tsrn_bio_bread_conv,  enc_read,
    nullptr,          nullptr,
    enc_ctrl,         enc_new,
    enc_free,         tsrn_bio_filter_callback_ctrl,
    nullptr,          nullptr,
};

}  // namespace

extern "C" const BIO_METHOD *BIO_f_cipher(void)
{
    return &enc_method;
}
