// Small helpers shared by the counter-based key-derivation functions.
#ifndef TESSARN_PROVIDERS_KDFS_KDF_MORE_H
#define TESSARN_PROVIDERS_KDFS_KDF_MORE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tessarn/crypto.h"
#include "kdf_common.h"
#include "tessarn/evp.h"

namespace tsrn_kdf {

inline void store_be32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

// The digest's output size when it fits a scratch buffer of EVP_MAX_MD_SIZE
// bytes, else 0: digests are fetched by name from any provider.
inline size_t scratch_md_size(const EVP_MD *md)
{
    const int h = md == nullptr ? 0 : EVP_MD_get_size(md);
    return h > 0 && h <= EVP_MAX_MD_SIZE ? (size_t)h : 0;
}

// newctx of a context whose only field set at creation is provctx.
template <class Ctx>
void *new_ctx(void *provctx)
{
    if (!tsrn_prov_is_running())
        return nullptr;
    auto *c = static_cast<Ctx *>(TSRN_zalloc(sizeof(Ctx)));
    if (c != nullptr)
        c->provctx = provctx;
    return c;
}

// freectx: Clear releases (and wipes) what the context holds.
template <class Ctx, void (*Clear)(Ctx *)>
void free_ctx(void *vctx)
{
    auto *c = static_cast<Ctx *>(vctx);
    if (c == nullptr)
        return;
    Clear(c);
    TSRN_free(c);
}

// Answers "size" with the digest's output size (0 when not positive); asked
// without a digest it records "missing message digest" and fails.
inline int get_digest_size(void *vctx, TSRN_PARAM params[], const EVP_MD *md)
{
    if (vctx == nullptr)
        return 0;
    if (TSRN_PARAM_locate(params, "size") == nullptr)
        return 1;
    if (md == nullptr) {
        ERR_raise(ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST);
        return 0;
    }
    const int h = EVP_MD_get_size(md);
    return get_size_only(vctx, params, h > 0 ? (size_t)h : 0);
}

// Writes H(feed(ctx, counter)) for counter = 1, 2, ... until len bytes are
// out; feed absorbs one block's input into a context initialised with md.
template <class Feed>
int digest_blocks(const EVP_MD *md, unsigned char *out, size_t len, Feed feed)
{
    const size_t h = scratch_md_size(md);
    if (h == 0)
        return 0;
    unsigned char last[EVP_MAX_MD_SIZE];
    EVP_MD_CTX *base = EVP_MD_CTX_new(), *ctx = EVP_MD_CTX_new();
    int ok = 0;
    if (base == nullptr || ctx == nullptr || !EVP_DigestInit_ex(base, md, nullptr))
        goto end;
    for (uint32_t counter = 1; len > 0; counter++) {
        const bool whole = len >= h;
        if (!EVP_MD_CTX_copy_ex(ctx, base) || !feed(ctx, counter)
            || !EVP_DigestFinal_ex(ctx, whole ? out : last, nullptr))
            goto end;
        const size_t n = whole ? h : len;
        if (!whole)
            std::memcpy(out, last, n);
        out += n;
        len -= n;
    }
    ok = 1;
end:
    TESSARN_wipe(last, sizeof(last));
    EVP_MD_CTX_free(base);
    EVP_MD_CTX_free(ctx);
    return ok;
}

}  // namespace tsrn_kdf

#endif
