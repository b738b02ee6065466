// HMAC over three digest contexts: the keyed inner and outer pad states and
// a working context that absorbs the message.
#include "tessarn/hmac.h"

#include <string.h>

#include "crypto/evp.h"
#include "tessarn/crypto.h"

struct hmac_ctx_st {
    const EVP_MD *md;     // borrowed
    EVP_MD_CTX *work_ctx;
    EVP_MD_CTX *inner_ctx;
    EVP_MD_CTX *outer_ctx;
};

namespace {

bool alloc_mds(HMAC_CTX *ctx)
{
    if (ctx->inner_ctx == nullptr && (ctx->inner_ctx = EVP_MD_CTX_new()) == nullptr)
        return false;
    if (ctx->outer_ctx == nullptr && (ctx->outer_ctx = EVP_MD_CTX_new()) == nullptr)
        return false;
    if (ctx->work_ctx == nullptr && (ctx->work_ctx = EVP_MD_CTX_new()) == nullptr)
        return false;
    return true;
}

void reset_mds(HMAC_CTX *ctx)
{
    EVP_MD_CTX_reset(ctx->inner_ctx);
    EVP_MD_CTX_reset(ctx->outer_ctx);
    EVP_MD_CTX_reset(ctx->work_ctx);
    ctx->md = nullptr;
}

// Keys one pad state: the digest over the first bl bytes of key XOR pad.
bool key_pad(EVP_MD_CTX *dctx, const EVP_MD *md, const unsigned char *keyblock,
             unsigned char *padbuf, size_t bl, unsigned char pad)
{
    for (size_t i = 0; i < HMAC_MAX_MD_CBLOCK; i++)
        padbuf[i] = keyblock[i] ^ pad;
    return EVP_DigestInit_ex(dctx, md, nullptr) && EVP_DigestUpdate(dctx, padbuf, bl);
}

}  // namespace

extern "C" {

HMAC_CTX *HMAC_CTX_new(void)
{
    auto *ctx = static_cast<HMAC_CTX *>(TSRN_zalloc(sizeof(HMAC_CTX)));
    if (ctx != nullptr && !HMAC_CTX_reset(ctx)) {
        HMAC_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

void HMAC_CTX_free(HMAC_CTX *ctx)
{
    if (ctx == nullptr)
        return;
    reset_mds(ctx);
    EVP_MD_CTX_free(ctx->inner_ctx);
    EVP_MD_CTX_free(ctx->outer_ctx);
    EVP_MD_CTX_free(ctx->work_ctx);
    TSRN_free(ctx);
}

int HMAC_CTX_reset(HMAC_CTX *ctx)
{
    reset_mds(ctx);
    if (!alloc_mds(ctx)) {
        reset_mds(ctx);
        return 0;
    }
    return 1;
}

int HMAC_CTX_copy(HMAC_CTX *dst, HMAC_CTX *src)
{
    if (!alloc_mds(dst) || !EVP_MD_CTX_copy_ex(dst->inner_ctx, src->inner_ctx)
        || !EVP_MD_CTX_copy_ex(dst->outer_ctx, src->outer_ctx)
        || !EVP_MD_CTX_copy_ex(dst->work_ctx, src->work_ctx)) {
        reset_mds(dst);
        return 0;
    }
    dst->md = src->md;
    return 1;
}

int HMAC_Init_ex(HMAC_CTX *ctx, const void *key, int len, const EVP_MD *md, ENGINE *impl)
{
    // A new digest always needs a new key.
    if (md != nullptr && md != ctx->md && (key == nullptr || len < 0))
        return 0;
    if (impl != nullptr)
        return 0;
    if (md != nullptr)
        ctx->md = md;
    else if ((md = ctx->md) == nullptr)
        return 0;
    // Extendable-output digests have no fixed MAC length, the inner digest
    // must fit the fixed 64-byte buffer of the final step, and the pads the
    // fixed key block.
    // The method's cached constants, read directly: a restart runs this for
    // every message.
    const int mdsize = md->md_size;
    const size_t bl = (size_t)(unsigned int)md->block_size;
    if ((md->flags & EVP_MD_FLAG_XOF) != 0 || mdsize <= 0 || mdsize > EVP_MAX_MD_SIZE
        || bl > HMAC_MAX_MD_CBLOCK)
        return 0;
    if (key == nullptr) {
        // A restart needs keyed pads.
        if (ctx->inner_ctx == nullptr || ctx->inner_ctx->reqdigest == nullptr)
            return 0;
        return EVP_MD_CTX_copy_ex(ctx->work_ctx, ctx->inner_ctx);
    }

    unsigned char keyblock[HMAC_MAX_MD_CBLOCK];
    unsigned char padbuf[HMAC_MAX_MD_CBLOCK];
    size_t keylen;
    if (len >= 0 && (size_t)len > bl) {
        unsigned int hl = 0;
        if (!EVP_DigestInit_ex(ctx->work_ctx, md, nullptr)
            || !EVP_DigestUpdate(ctx->work_ctx, key, (size_t)len)
            || !EVP_DigestFinal_ex(ctx->work_ctx, keyblock, &hl)) {
            TESSARN_wipe(keyblock, sizeof(keyblock));
            return 0;
        }
        keylen = hl;
    } else {
        if ((unsigned int)len > HMAC_MAX_MD_CBLOCK)
            return 0;
        keylen = (size_t)len;
        if (keylen > 0)
            memcpy(keyblock, key, keylen);
    }
    memset(keyblock + keylen, 0, HMAC_MAX_MD_CBLOCK - keylen);

    int ok = key_pad(ctx->inner_ctx, md, keyblock, padbuf, bl, 0x36)
             && key_pad(ctx->outer_ctx, md, keyblock, padbuf, bl, 0x5c)
             && EVP_MD_CTX_copy_ex(ctx->work_ctx, ctx->inner_ctx);
    TESSARN_wipe(keyblock, sizeof(keyblock));
    TESSARN_wipe(padbuf, sizeof(padbuf));
    return ok;
}

int HMAC_Update(HMAC_CTX *ctx, const unsigned char *data, size_t len)
{
    if (ctx->md == nullptr)
        return 0;
    return EVP_DigestUpdate(ctx->work_ctx, data, len);
}

int HMAC_Final(HMAC_CTX *ctx, unsigned char *md, unsigned int *len)
{
    if (ctx->md == nullptr)
        return 0;
    unsigned char inner[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    int ok = EVP_DigestFinal_ex(ctx->work_ctx, inner, &n)
             && EVP_MD_CTX_copy_ex(ctx->work_ctx, ctx->outer_ctx)
             && EVP_DigestUpdate(ctx->work_ctx, inner, n)
             && EVP_DigestFinal_ex(ctx->work_ctx, md, len);
    // The inner digest is a keyed intermediate value.
    TESSARN_wipe(inner, sizeof(inner));
    return ok;
}

size_t HMAC_size(const HMAC_CTX *ctx)
{
    const int n = EVP_MD_get_size(ctx->md);
    return n < 0 ? 0 : (size_t)n;
}

const EVP_MD *HMAC_CTX_get_md(const HMAC_CTX *ctx)
{
    return ctx->md;
}

}  // extern "C"
