// SHA-1 hash records: initialise, update, final, transform, one-shot and
// the SSLv3 master-secret control.
#include <string.h>

#include <tessarn/crypto.h>

#include "crypto/md32_common.h"
#include "crypto/sha.h"

namespace {

constexpr uint32_t kSha1Init[5] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u,
                                   0xc3d2e1f0u};

} // namespace

extern "C" {

int SHA1_Init(SHA_CTX *c)
{
    // Clears the whole record first, so no buffered bytes or length from an earlier message carry
    // over.
    memset(c, 0, sizeof(*c));
    memcpy(c->h, kSha1Init, sizeof(kSha1Init));
    return 1;
}

int SHA1_Update(SHA_CTX *c, const void *data, size_t len)
{
    return tsrn_md32::update<SHA_CTX, sha1_blocks>(c, data, len);
}

int tsrn_sha1_update(SHA_CTX *c, const void *data, size_t len)
{
    return tsrn_md32::update<SHA_CTX, sha1_blocks>(c, data, len);
}

int SHA1_Final(unsigned char *md, SHA_CTX *c)
{
    // The padding must be processed before c->h holds the digest, so this comes before the five
    // words, 20 bytes, are written to md.
    tsrn_md32::finish<SHA_CTX, sha1_blocks, true>(c);
    tsrn_md32::write_words<true>(md, c->h, 5);
    return 1;
}

void SHA1_Transform(SHA_CTX *c, const unsigned char *block)
{
    // Runs the block function directly on one block, bypassing the buffering in SHA1_Update.
    sha1_blocks(c, block, 1);
}

unsigned char *SHA1(const unsigned char *d, size_t n, unsigned char *md)
{
    // Callers that pass no buffer get one per thread, so that concurrent
    // callers never see each other's digest.
    static thread_local unsigned char fallback[SHA_DIGEST_LENGTH];
    // A digest returned in the fallback buffer lasts only until the same thread next calls with a
    // null md.
    unsigned char *out = md != nullptr ? md : fallback;
    SHA_CTX c;

    SHA1_Init(&c);
    SHA1_Update(&c, d, n);
    SHA1_Final(out, &c);
    TESSARN_wipe(&c, sizeof(c));
    return out;
}

// Expects c to have absorbed the handshake messages already. It finishes the inner hash over
// messages, secret and 0x36 padding, then restarts c with secret, 0x5c padding and inner digest.
// The outer hash is left open for the caller to finalise. Returns -2 for an unknown command, 0 for
// bad arguments or failure, 1 on success.
int tsrn_sha1_ctrl(SHA_CTX *c, int cmd, int mslen, void *ms)
{
    unsigned char padtmp[40];
    unsigned char inner[SHA_DIGEST_LENGTH];

    if (cmd != TSRN_DIGEST_CTRL_SSL3_MASTER_SECRET)
        return -2;
    if (c == nullptr || mslen != 48 || ms == nullptr)
        return 0;

    if (!SHA1_Update(c, ms, static_cast<size_t>(mslen)))
        return 0;
    memset(padtmp, 0x36, sizeof(padtmp));
    if (!SHA1_Update(c, padtmp, sizeof(padtmp)))
        return 0;
    if (!SHA1_Final(inner, c))
        return 0;
    // The same record is reused for the outer hash, so the inner digest must be extracted before
    // this reset.
    if (!SHA1_Init(c))
        return 0;
    if (!SHA1_Update(c, ms, static_cast<size_t>(mslen)))
        return 0;
    memset(padtmp, 0x5c, sizeof(padtmp));
    if (!SHA1_Update(c, padtmp, sizeof(padtmp)))
        return 0;
    if (!SHA1_Update(c, inner, sizeof(inner)))
        return 0;
    TESSARN_wipe(inner, sizeof(inner));
    return 1;
}

} // extern "C"
