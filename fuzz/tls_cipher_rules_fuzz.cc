// Fuzz target for the cipher-rule compiler and the TLS 1.3 suite-list
// parser. The input up to the first newline is a rule string for
// SSL_CTX_set_cipher_list, the rest a list for SSL_CTX_set_ciphersuites,
// both on one context. Whatever they accept or refuse, the context's lists
// must hold no suite twice and no suite the context switched off, and the
// id-sorted copy must hold the same suites in id order.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "../ssl/ssl_local.h"
#include "fuzz_check.h"
#include "tessarn/err.h"

namespace {

bool usable(const SSL_CTX *ctx, const SSL_CIPHER *c)
{
    if (c->min_tls == TLS1_3_VERSION)
        return !ssl_tls13_suite_disabled(ctx, c);
    return (c->algorithm_mkey & ctx->disabled_mkey_mask) == 0
           && (c->algorithm_auth & ctx->disabled_auth_mask) == 0
           && (c->algorithm_enc & ctx->disabled_enc_mask) == 0
           && (c->algorithm_mac & ctx->disabled_mac_mask) == 0;
}

void check_lists(const SSL_CTX *ctx)
{
    const TESSARN_STACK *list = ctx->cipher_list;
    const TESSARN_STACK *by_id = ctx->cipher_list_by_id;
    fuzz_check(list != nullptr && by_id != nullptr);
    fuzz_check(TESSARN_sk_num(list) == TESSARN_sk_num(by_id));
    for (int i = 0; i < TESSARN_sk_num(list); i++) {
        auto *c = static_cast<const SSL_CIPHER *>(TESSARN_sk_value(list, i));
        fuzz_check(c->valid == 1 && usable(ctx, c));
        for (int j = 0; j < i; j++)
            fuzz_check(static_cast<const SSL_CIPHER *>(TESSARN_sk_value(list, j))->id != c->id);
    }
    for (int i = 1; i < TESSARN_sk_num(by_id); i++)
        fuzz_check(static_cast<const SSL_CIPHER *>(TESSARN_sk_value(by_id, i - 1))->id
                   < static_cast<const SSL_CIPHER *>(TESSARN_sk_value(by_id, i))->id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A context made under an injected allocation failure may not exist.
    SSL_CTX *ctx = SSL_CTX_new(TLS_method());
    if (ctx == nullptr) {
        ERR_clear_error();
        return 0;
    }
    const std::string in(reinterpret_cast<const char *>(data), size);
    const size_t nl = in.find('\n');
    const std::string rules = in.substr(0, nl);
    const std::string suites = nl == std::string::npos ? std::string() : in.substr(nl + 1);
    // Strings end at their first NUL, as a C caller's would.
    (void)SSL_CTX_set_cipher_list(ctx, rules.c_str());
    check_lists(ctx);
    if (nl != std::string::npos) {
        (void)SSL_CTX_set_ciphersuites(ctx, suites.c_str());
        check_lists(ctx);
    }
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return 0;
}
