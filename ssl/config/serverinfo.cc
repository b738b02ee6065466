// Server-information blocks: extension payloads a server sends with its
// certificate, stored per key slot in the version-2 form (context, type,
// length, data), loaded from bytes or from a PEM file, and handed out by
// the server extension callbacks.
#include <cstring>

#include "config_local.h"
#include "load_local.h"
#include "../ssl_later.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/pem.h"

namespace {

// Checks, stores and hands out extension payloads, kept as one contiguous buffer of version-2
// blocks per certificate slot. Both loaders end in SSL_CTX_use_serverinfo_ex, which validates the
// whole buffer, copies it into the current slot and registers the type of each block; the file
// loader first converts and joins PEM blocks. In a handshake the add callback searches the buffer
// of sc->chosen_cert, so it finds nothing until a certificate has been chosen. Validation,
// registration and lookup share the parser walk, so a change of format belongs there.
constexpr unsigned char kV1Context[4] = {0x00, 0x00, 0x01, 0xD0};
// A version-1 block is type (2 bytes), length (2 bytes), data. Version 2 puts a 4-byte context in
// front, so prefixing kV1Context turns one version-1 block into a version-2 block.
constexpr size_t kV1Header = 4, kV2Header = 8;
constexpr unsigned int kCertificateContext = 0x1000;  // TLS 1.3 Certificate message

uint32_t be32(const unsigned char *p)
{
    // The top byte is widened first, because a byte of 0x80 or more shifted left by 24 would not
    // fit in an int.
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
unsigned int be16(const unsigned char *p) { return (unsigned int)(p[0] << 8 | p[1]); }

// Walks the version-2 blocks; 0 when they do not fill the buffer exactly.
template <typename F>
bool walk(const unsigned char *p, size_t len, F &&each)
{
    while (len > 0) {
        if (len < kV2Header)
            return false;
        const size_t dlen = be16(p + 6);
        // The header size is taken from len instead of being added to dlen; len is at least 8
        // here, so this cannot wrap. With len 11, a dlen of 3 fits exactly and a dlen of 4 is
        // refused.
        if (len - kV2Header < dlen)
            return false;
        // A false from the visitor ends the walk with the same result as malformed data, so
        // callers cannot tell the two apart.
        if (!each(be32(p), be16(p + 4), p + kV2Header, dlen))
            return false;
        p += kV2Header + dlen;
        len -= kV2Header + dlen;
    }
    return true;
}

int register_extensions(SSL_CTX *ctx, const unsigned char *p, size_t len)
{
    return walk(p, len, [&](uint32_t context, unsigned int type, const unsigned char *, size_t) {
        // A result of zero or less stops the walk, leaving the types of later blocks unregistered.
        return ssl_ctx_add_serverinfo_ext(ctx, context, type, context == kServerinfoV1Context) > 0;
    });
}

// The block of that type among the version-2 blocks: 1 found, 0 none,
// -1 malformed.
int find_block(const unsigned char *p, size_t len, unsigned int type, const unsigned char **out,
               size_t *outlen)
{
    int found = 0;
    const bool ok = walk(p, len, [&](uint32_t, unsigned int t, const unsigned char *d, size_t n) {
        if (found == 0 && t == type) {
            *out = d;
            *outlen = n;
            found = 1;
        }
        // The walk goes on after a match so that a malformed tail still yields -1. By then *out
        // may already be set, so the result has to be checked before the pointer is used.
        return true;
    });
    return ok ? found : -1;
}

}  // namespace

int ssl_get_server_cert_serverinfo(SSL_CONNECTION *sc, const unsigned char **serverinfo,
                                   size_t *serverinfo_length)
{
    // The caller receives the slot's own buffer, not a copy, so it must not free it or keep it
    // beyond the life of the slot's data.
    CERT_PKEY *cpk = sc->chosen_cert;
    *serverinfo_length = 0;
    if (cpk == nullptr || cpk->serverinfo == nullptr)
        return 0;
    *serverinfo = cpk->serverinfo;
    *serverinfo_length = cpk->serverinfo_length;
    return 1;
}

int serverinfo_add_cb(SSL *s, unsigned int ext_type, unsigned int context,
                      const unsigned char **out, size_t *outlen, X509 *, size_t chainidx, int *al,
                      void *)
{
    SSL_CONNECTION *sc = ssl_connection_of(s);
    if (sc == nullptr) {
        *al = SSL_AD_INTERNAL_ERROR;
        return -1;
    }
    // With the certificate context the data belongs to the first certificate of the chain only;
    // for the others the extension is left out.
    if ((context & kCertificateContext) != 0 && chainidx != 0)
        return 0;
    const unsigned char *info = nullptr;
    size_t infolen = 0;
    if (!ssl_get_server_cert_serverinfo(sc, &info, &infolen) || infolen == 0)
        return 0;
    // A missing block gives 0, which omits the extension without failing the handshake; malformed
    // stored data is an internal error.
    const int r = find_block(info, infolen, ext_type, out, outlen);
    if (r < 0) {
        *al = SSL_AD_INTERNAL_ERROR;
        return -1;
    }
    return r;
}

int serverinfo_v1_add_cb(SSL *s, unsigned int ext_type, const unsigned char **out,
                         size_t *outlen, int *al, void *arg)
{
    // Context 0 lacks the certificate bit, so the chain index test does not apply on this path.
    return serverinfo_add_cb(s, ext_type, 0, out, outlen, nullptr, 0, al, arg);
}

int serverinfo_parse_cb(SSL *, unsigned int, unsigned int, const unsigned char *, size_t inlen,
                        X509 *, size_t, int *al, void *)
{
    // The peer may only signal support with an empty extension; a payload of any length is a
    // decode error.
    if (inlen != 0) {
        *al = SSL_AD_DECODE_ERROR;
        return 0;
    }
    return 1;
}

int serverinfo_v1_parse_cb(SSL *s, unsigned int ext_type, const unsigned char *in, size_t inlen,
                           int *al, void *arg)
{
    return serverinfo_parse_cb(s, ext_type, 0, in, inlen, nullptr, 0, al, arg);
}

extern "C" {

int SSL_CTX_use_serverinfo_ex(SSL_CTX *ctx, unsigned int version, const unsigned char *serverinfo,
                              size_t serverinfo_length)
{
    if (ctx == nullptr || serverinfo == nullptr || serverinfo_length == 0) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (version == 1) {
        // One context prefix for the whole buffer.
        auto *v2 = static_cast<unsigned char *>(TSRN_malloc(serverinfo_length + kV1Header));
        if (v2 == nullptr)
            return 0;
        // The prefixed copy goes through the version-2 path below, so both versions share one set
        // of checks and one stored form.
        memcpy(v2, kV1Context, kV1Header);
        memcpy(v2 + kV1Header, serverinfo, serverinfo_length);
        const int ret = SSL_CTX_use_serverinfo_ex(ctx, 2, v2, serverinfo_length + kV1Header);
        TSRN_free(v2);
        return ret;
    }
    auto whole = [](uint32_t, unsigned int, const unsigned char *, size_t) { return true; };
    if (version != 2 || !walk(serverinfo, serverinfo_length, whole)) {
        ERR_raise(ERR_LIB_SSL, SSL_R_INVALID_SERVERINFO_DATA);
        return 0;
    }
    // The data goes to the slot that is current now, so the matching certificate has to be made
    // current before this call.
    CERT_PKEY *cpk = ctx->cert->key;
    if (cpk == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // Copying before the old buffer is freed keeps the slot's previous data when the allocation
    // fails.
    auto *copy = static_cast<unsigned char *>(TSRN_memdup(serverinfo, serverinfo_length));
    if (copy == nullptr)
        return 0;
    TSRN_free(cpk->serverinfo);
    cpk->serverinfo = copy;
    cpk->serverinfo_length = serverinfo_length;
    if (!register_extensions(ctx, serverinfo, serverinfo_length)) {
        ERR_raise(ERR_LIB_SSL, SSL_R_INVALID_SERVERINFO_DATA);
        return 0;
    }
    return 1;
}

int SSL_CTX_use_serverinfo_file(SSL_CTX *ctx, const char *file)
{
    if (ctx == nullptr) {
        ERR_raise(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    BIO *bin = ssl_open_input_file(file);
    if (bin == nullptr)
        return 0;
    const int ret = ssl_ctx_use_serverinfo_bio(ctx, bin);
    BIO_free(bin);
    return ret;
}

}  // extern "C"

int ssl_ctx_use_serverinfo_bio(SSL_CTX *ctx, BIO *bin)
{
    unsigned char *collected = nullptr;
    size_t collected_len = 0;
    int ret = 0;
    for (int blocks = 0;; blocks++) {
        char *name = nullptr, *header = nullptr;
        unsigned char *body = nullptr;
        long len = 0;
        if (PEM_read_bio(bin, &name, &header, &body, &len) <= 0) {
            // Failing on the very first read means there was no PEM block at all, which is an
            // error. After at least one block, a failed read ends the loop and the collected data
            // is installed in one go.
            if (blocks == 0) {
                ERR_raise(ERR_LIB_SSL, SSL_R_NO_PEM_EXTENSIONS);
                break;
            }
            ERR_clear_error();  // the end of the file
            ret = SSL_CTX_use_serverinfo_ex(ctx, 2, collected, collected_len);
            break;
        }
        const size_t namelen = strlen(name), blen = (size_t)len;
        bool ok = true;
        bool v1 = false;
        if (namelen < 15) {
            ERR_raise(ERR_LIB_SSL, SSL_R_PEM_NAME_TOO_SHORT);
            ok = false;
        } else if (strncmp(name, "SERVERINFO FOR ", 15) == 0) {
            v1 = true;
            // The stated length must account for the whole body: a version-1 body with length
            // field 3 has to be 4 + 3 = 7 bytes long, and occupies 11 once the context is added.
            if (blen < kV1Header || blen != kV1Header + be16(body + 2)) {
                ERR_raise(ERR_LIB_SSL, SSL_R_BAD_DATA);
                ok = false;
            }
        } else if (namelen < 17) {
            ERR_raise(ERR_LIB_SSL, SSL_R_PEM_NAME_TOO_SHORT);
            ok = false;
        } else if (strncmp(name, "SERVERINFOV2 FOR ", 17) != 0) {
            ERR_raise(ERR_LIB_SSL, SSL_R_PEM_NAME_BAD_PREFIX);
            ok = false;
        } else if (blen < kV2Header || blen != kV2Header + be16(body + 6)) {
            ERR_raise(ERR_LIB_SSL, SSL_R_BAD_DATA);
            ok = false;
        }
        if (ok) {
            const size_t add = blen + (v1 ? kV1Header : 0);
            // The result goes to a separate variable so that collected still holds the old buffer
            // for the final free if growing fails.
            auto *grown = static_cast<unsigned char *>(TSRN_realloc(collected, collected_len + add));
            if (grown == nullptr) {
                ok = false;
            } else {
                collected = grown;
                if (v1) {
                    memcpy(collected + collected_len, kV1Context, kV1Header);
                    collected_len += kV1Header;
                }
                memcpy(collected + collected_len, body, blen);
                collected_len += blen;
            }
        }
        TSRN_free(name);
        TSRN_free(header);
        TSRN_free(body);
        if (!ok)
            break;
    }
    // Freed on success too, since SSL_CTX_use_serverinfo_ex stored its own copy.
    TSRN_free(collected);
    return ret;
}
