// Fuzz target for the TLS configuration texts. The first byte chooses the
// use of the rest: 0 a group list, 1 a signature-scheme list, 2 a
// configuration command "name=value" (split at the first '='; no '=' means
// no value), 3 server-information PEM blocks. A refused input must leave
// the lists in force as they were; an accepted list must keep the limits
// (at most 4 key shares, tuples covering the groups, at most 62 schemes).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../ssl/config/load_local.h"
#include "fuzz_check.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"

namespace {

struct Snapshot {
    std::vector<uint16_t> groups, keyshares, sigalgs;
    std::vector<size_t> tuples;
    std::vector<unsigned char> serverinfo;
    bool operator==(const Snapshot &o) const
    {
        return groups == o.groups && keyshares == o.keyshares && sigalgs == o.sigalgs
               && tuples == o.tuples && serverinfo == o.serverinfo;
    }
};

template <typename T>
std::vector<T> copy(const T *p, size_t n)
{
    return p == nullptr ? std::vector<T>{} : std::vector<T>(p, p + n);
}

Snapshot take(const SSL_CTX *ctx)
{
    const CERT *c = ctx->cert;
    return {copy(ctx->ext.groups, ctx->ext.groups_len), copy(ctx->ext.keyshares, ctx->ext.keyshares_len),
            copy(c->conf_sigalgs, c->conf_sigalgslen), copy(ctx->ext.tuples, ctx->ext.tuples_len),
            copy(c->key->serverinfo, c->key->serverinfo_length)};
}

void check_limits(const SSL_CTX *ctx)
{
    size_t total = 0;
    for (size_t i = 0; i < ctx->ext.tuples_len; i++) {
        fuzz_check(ctx->ext.tuples[i] > 0);
        total += ctx->ext.tuples[i];
    }
    fuzz_check(total == ctx->ext.groups_len);
    fuzz_check(ctx->ext.keyshares_len <= 4);
    fuzz_check(ctx->cert->conf_sigalgslen <= 62);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    SSL_CTX *ctx = SSL_CTX_new(TLS_method());
    if (ctx == nullptr) {
        ERR_clear_error();
        return 0;
    }
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    const Snapshot before = take(ctx);
    bool ok = true;
    bool lists_may_change = true;
    bool registration_failed = false;
    switch (data[0] % 4) {
    case 0:
        ok = SSL_CTX_set1_groups_list(ctx, text.c_str()) == 1;
        break;
    case 1:
        ok = SSL_CTX_set1_sigalgs_list(ctx, text.c_str()) == 1;
        break;
    case 2: {
        SSL_CONF_CTX *cctx = SSL_CONF_CTX_new();
        if (cctx == nullptr)
            break;
        SSL_CONF_CTX_set_flags(cctx, SSL_CONF_FLAG_FILE | SSL_CONF_FLAG_CLIENT
                                         | SSL_CONF_FLAG_SERVER | SSL_CONF_FLAG_SHOW_ERRORS);
        SSL_CONF_CTX_set_ssl_ctx(cctx, ctx);
        const size_t eq = text.find('=');
        const std::string name = text.substr(0, eq);
        const int r = eq == std::string::npos
                          ? SSL_CONF_cmd(cctx, name.c_str(), nullptr)
                          : SSL_CONF_cmd(cctx, name.c_str(), text.c_str() + eq + 1);
        fuzz_check(r >= -3 && r <= 2);
        ok = r > 0;
        lists_may_change = ok;
        SSL_CONF_CTX_finish(cctx);
        SSL_CONF_CTX_free(cctx);
        break;
    }
    default: {
        BIO *in = BIO_new_mem_buf(text.data(), (int)text.size());
        ok = in != nullptr && ssl_ctx_use_serverinfo_bio(ctx, in) == 1;
        BIO_free(in);
        // Blocks whose extension cannot be registered (a type the library
        // builds itself) stay stored although the call fails.
        registration_failed = !ok && ERR_GET_REASON(ERR_peek_last_error())
                                         == ERR_GET_REASON(SSL_R_INVALID_SERVERINFO_DATA);
        break;
    }
    }
    if (registration_failed) {
        Snapshot now = take(ctx);
        now.serverinfo = before.serverinfo;
        fuzz_check(now == before);
    } else if (!ok || !lists_may_change) {
        fuzz_check(take(ctx) == before);
    }
    else
        check_limits(ctx);
    ERR_clear_error();
    SSL_CTX_free(ctx);
    return 0;
}
