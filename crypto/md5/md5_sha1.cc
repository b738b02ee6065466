// MD5-SHA1: MD5 and SHA-1 side by side over the same bytes, with the SSLv3
// master-secret control.
#include <string.h>

#include <tessarn/crypto.h>

#include "crypto/md5.h"
#include "crypto/sha.h"

extern "C" {

// Runs an MD5 and a SHA-1 context in step over the same input and writes their digests back to
// back, MD5 first. Each call stops with 0 if the MD5 half fails, before SHA-1 is touched. The
// control call turns a running transcript hash into the SSLv3 keyed form, so it belongs after the
// last update and before final.
int tsrn_md5_sha1_init(MD5_SHA1_CTX *ctx)
{
    if (!MD5_Init(&ctx->md5))
        return 0;
    return SHA1_Init(&ctx->sha1);
}

int tsrn_md5_sha1_update(MD5_SHA1_CTX *ctx, const void *data, size_t count)
{
    if (!MD5_Update(&ctx->md5, data, count))
        return 0;
    return SHA1_Update(&ctx->sha1, data, count);
}

// md receives 16 + 20 = 36 bytes.
int tsrn_md5_sha1_final(unsigned char *md, MD5_SHA1_CTX *ctx)
{
    if (!MD5_Final(md, &ctx->md5))
        return 0;
    return SHA1_Final(md + MD5_DIGEST_LENGTH, &ctx->sha1);
}

// Returns -2 for an unknown command, 0 for bad arguments or a failed step, and 1 on success.
int tsrn_md5_sha1_ctrl(MD5_SHA1_CTX *ctx, int cmd, int mslen, void *ms)
{
    unsigned char padtmp[48];
    unsigned char md5tmp[MD5_DIGEST_LENGTH];
    unsigned char sha1tmp[SHA_DIGEST_LENGTH];
    int ok = 0;

    if (cmd != TSRN_DIGEST_CTRL_SSL3_MASTER_SECRET)
        return -2;
    if (ctx == nullptr || mslen != 48 || ms == nullptr)
        return 0;

    do {
        // Inner hash: data so far, secret, then 0x36 padding, 48 bytes for MD5 but 40 for SHA-1.
        if (tsrn_md5_sha1_update(ctx, ms, static_cast<size_t>(mslen)) <= 0)
            break;
        memset(padtmp, 0x36, sizeof(padtmp));
        if (!MD5_Update(&ctx->md5, padtmp, sizeof(padtmp)) || !MD5_Final(md5tmp, &ctx->md5))
            break;
        if (!SHA1_Update(&ctx->sha1, padtmp, 40) || !SHA1_Final(sha1tmp, &ctx->sha1))
            break;
        if (!MD5_Init(&ctx->md5) || !SHA1_Init(&ctx->sha1))
            break;
        // The outer hash starts afresh with secret, 0x5c padding and inner digest, and is left
        // open for final to finish.
        if (tsrn_md5_sha1_update(ctx, ms, static_cast<size_t>(mslen)) <= 0)
            break;
        memset(padtmp, 0x5c, sizeof(padtmp));
        if (!MD5_Update(&ctx->md5, padtmp, sizeof(padtmp)) ||
            !MD5_Update(&ctx->md5, md5tmp, sizeof(md5tmp)))
            break;
        if (!SHA1_Update(&ctx->sha1, padtmp, 40) ||
            !SHA1_Update(&ctx->sha1, sha1tmp, sizeof(sha1tmp)))
            break;
        ok = 1;
    } while (0);

    TESSARN_wipe(md5tmp, sizeof(md5tmp));
    TESSARN_wipe(sha1tmp, sizeof(sha1tmp));
    return ok;
}

} // extern "C"
