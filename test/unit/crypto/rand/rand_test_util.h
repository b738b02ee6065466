// Shared pieces of the random front-end tests: a context with the default
// provider, configuration from text, and a provider whose random-bytes
// entry serves scripted words.
#ifndef TESSARN_TEST_CRYPTO_RAND_TEST_UTIL_H
#define TESSARN_TEST_CRYPTO_RAND_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "tessarn/bio.h"
#include "tessarn/conf.h"
#include "tessarn/core_dispatch.h"
#include "err_queue.h"
#include "tessarn/err.h"
#include "tessarn/libctx.h"
#include "tessarn/provider.h"
#include "tessarn/rand.h"

namespace rand_test {

using Bytes = std::vector<unsigned char>;

// Loads "tessarn_conf = m / [m] random = rs / [rs] <section>" into ctx.
inline int load_random_section(TSRN_LIB_CTX *ctx, const std::string &section)
{
    std::string text = "tessarn_conf = m\n[m]\nrandom = rs\n[rs]\n" + section;
    CONF *conf = NCONF_new_ex(ctx, nullptr);
    BIO *in = BIO_new_mem_buf(text.data(), (int)text.size());
    int ok = NCONF_load_bio(conf, in, nullptr);
    BIO_free(in);
    if (ok)
        ok = CONF_modules_load(conf, nullptr, 0);
    NCONF_free(conf);
    return ok;
}

// Words served by the scripted provider; an empty queue fails the request.
struct Script {
    std::deque<Bytes> answers;
    int calls = 0;
};
inline Script g_script;

inline int scripted_random_bytes(void *, int, void *buf, size_t n, unsigned int)
{
    g_script.calls++;
    if (g_script.answers.empty() || g_script.answers.front().size() != n)
        return 0;
    memcpy(buf, g_script.answers.front().data(), n);
    g_script.answers.pop_front();
    return 1;
}

inline int scripted_init(const TSRN_CORE_HANDLE *, const TSRN_DISPATCH_ENTRY *,
                         const TSRN_DISPATCH_ENTRY **out, void **provctx)
{
    static const TSRN_DISPATCH_ENTRY table[] = {
        {TSRN_FUNC_PROVIDER_RANDOM_BYTES, reinterpret_cast<TSRN_FUNC_PTR>(scripted_random_bytes)},
        {0, nullptr},
    };
    *out = table;
    *provctx = nullptr;
    return 1;
}

using tsrn_test::has_error;

}  // namespace rand_test

#endif
