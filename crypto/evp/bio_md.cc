// The message-digest filter BIO: hashes every byte read or written through
// it and hands the digest out through gets.
#include "crypto/evp.h"
#include "internal/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"

namespace {

// The digest context is the BIO's whole private state. It is null once md_free has run, so the
// callbacks that hash, finish or control test it before use.
inline EVP_MD_CTX *state(BIO *b)
{
    return static_cast<EVP_MD_CTX *>(b->ptr);
}

int md_new(BIO *b)
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (ctx == nullptr)
        return 0;
    b->init = 1;
    b->ptr = ctx;
    return 1;
}

int md_free(BIO *b)
{
    if (b == nullptr)
        return 0;
    EVP_MD_CTX_free(state(b));
    b->ptr = nullptr;
    b->init = 0;
    return 1;
}

int md_write(BIO *b, const char *in, int inl)
{
    if (in == nullptr || inl <= 0)
        return 0;
    EVP_MD_CTX *ctx = state(b);
    BIO *next = b->next_bio;
    if (ctx == nullptr || next == nullptr)
        return 0;

    // Writing comes first because the next BIO may take only part and the caller then offers the
    // rest again. If it takes 300 of 1000 bytes, just those 300 are hashed, so the other 700 do
    // not enter the digest twice.
    int ret = BIO_write(next, in, inl);
    if (b->init && ret > 0 && !EVP_DigestUpdate(ctx, in, (size_t)ret)) {
        BIO_clear_retry_flags(b);
        return 0;
    }
    BIO_clear_retry_flags(b);
    // It is the next BIO that may block, so its retry flags are what the caller must see on this
    // one.
    BIO_copy_next_retry(b);
    return ret;
}

int md_read(BIO *b, char *out, int outl)
{
    if (out == nullptr)
        return 0;
    EVP_MD_CTX *ctx = state(b);
    BIO *next = b->next_bio;
    if (ctx == nullptr || next == nullptr)
        return 0;

    // The digest covers the ret bytes delivered, not the outl bytes asked for.
    int ret = BIO_read(next, out, outl);
    if (b->init && ret > 0 && EVP_DigestUpdate(ctx, out, (size_t)ret) <= 0)
        return -1;
    BIO_clear_retry_flags(b);
    BIO_copy_next_retry(b);
    return ret;
}

// Finishes the digest into buf; the computation ends here.
int md_gets(BIO *b, char *buf, int size)
{
    EVP_MD_CTX *ctx = state(b);
    if (ctx == nullptr)
        return 0;
    // A short buffer is refused before the digest is finished, so the running hash is kept and the
    // caller can ask again with a larger one; SHA-256 needs 32 bytes.
    if (size < EVP_MD_CTX_get_size(ctx))
        return 0;
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char *>(buf), &len) <= 0)
        return -1;
    return (int)len;
}

long md_ctrl(BIO *b, int cmd, long num, void *ptr)
{
    EVP_MD_CTX *ctx = state(b);
    BIO *next = b->next_bio;
    // Commands need both a context and a next BIO, so the BIO must be linked into a chain before a
    // digest is set. An unlinked one reports end of input.
    if (ctx == nullptr || next == nullptr)
        return cmd == BIO_CTRL_EOF ? 1 : 0;

    long ret = 1;
    switch (cmd) {
    case BIO_CTRL_RESET:
        if (!b->init)
            return 0;
        // Restarting with the context's own digest drops the bytes hashed so far but keeps the
        // algorithm. The rest of the chain is reset only if this succeeds.
        ret = EVP_DigestInit_ex(ctx, EVP_MD_CTX_get0_md(ctx), nullptr);
        if (ret > 0)
            ret = BIO_ctrl(next, cmd, num, ptr);
        break;
    case BIO_CTRL_FLUSH:
    case BIO_C_DO_STATE_MACHINE:
        ret = tsrn_bio_filter_ctrl_next(b, cmd, num, ptr);
        break;
    case BIO_CTRL_DUP: {
        BIO *dbio = static_cast<BIO *>(ptr);
        // The duplicate must already hold a context of its own. The running hash is copied into
        // it, so the two BIOs then hash independently.
        EVP_MD_CTX *dctx = dbio != nullptr ? state(dbio) : nullptr;
        if (dctx == nullptr || !EVP_MD_CTX_copy_ex(dctx, ctx))
            return 0;
        ret = 1;
        break;
    }
    case BIO_C_SET_MD:
        ret = EVP_DigestInit_ex(ctx, static_cast<const EVP_MD *>(ptr), nullptr);
        if (ret > 0)
            b->init = 1;
        break;
    case BIO_C_GET_MD:
        if (!b->init)
            return 0;
        *static_cast<const EVP_MD **>(ptr) = EVP_MD_CTX_get0_md(ctx);
        ret = 1;
        break;
    // The context is lent: the BIO keeps it and md_free still releases it.
    case BIO_C_GET_MD_CTX:
        *static_cast<EVP_MD_CTX **>(ptr) = ctx;
        b->init = 1;
        ret = 1;
        break;
    case BIO_C_SET_MD_CTX:
        if (!b->init)
            return 0;
        // The BIO owns its context: the one it held is released and the
        // given one is freed with the BIO.
        if (ptr != ctx) {
            EVP_MD_CTX_free(ctx);
            b->ptr = ptr;
        }
        ret = 1;
        break;
    default:
        ret = BIO_ctrl(next, cmd, num, ptr);
        break;
    }
    return ret;
}

constexpr BIO_METHOD md_method = {
    BIO_TYPE_MD,      "message digest",
    tsrn_bio_bwrite_conv, md_write,
    tsrn_bio_bread_conv,  md_read,
    nullptr,          md_gets,
    md_ctrl,          md_new,
    md_free,          tsrn_bio_filter_callback_ctrl,
    nullptr,          nullptr,
};

}  // namespace

extern "C" const BIO_METHOD *BIO_f_md(void)
{
    return &md_method;
}
