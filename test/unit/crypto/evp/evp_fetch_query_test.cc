// Property queries of the typed fetches: a query that does not parse fails
// the fetch, whatever the operation, and never falls back to "no query".
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tessarn/err.h"
#include "tessarn/evp.h"

namespace {

struct Operation {
    const char *what;
    // Fetches the operation's algorithm with the query; true when found.
    std::function<bool(const char *query)> fetch;
};

template <typename T>
bool found(T *method, void (*release)(T *))
{
    release(method);
    return method != nullptr;
}

const std::vector<Operation> &operations()
{
    static const std::vector<Operation> ops = {
        {"digest", [](const char *q) { return found(EVP_MD_fetch(nullptr, "SHA2-256", q), EVP_MD_free); }},
        {"cipher",
         [](const char *q) { return found(EVP_CIPHER_fetch(nullptr, "AES-128-CBC", q), EVP_CIPHER_free); }},
        {"mac", [](const char *q) { return found(EVP_MAC_fetch(nullptr, "HMAC", q), EVP_MAC_free); }},
        {"kdf", [](const char *q) { return found(EVP_KDF_fetch(nullptr, "HKDF", q), EVP_KDF_free); }},
        {"rand", [](const char *q) { return found(EVP_RAND_fetch(nullptr, "CTR-DRBG", q), EVP_RAND_free); }},
    };
    return ops;
}

bool queue_has(int lib, int reason)
{
    bool seen = false;
    unsigned long e;
    while ((e = ERR_get_error()) != 0)
        seen |= ERR_GET_LIB(e) == lib && (reason == 0 || ERR_GET_REASON(e) == reason);
    return seen;
}

TEST(FetchQuery, MalformedQueriesFailEveryOperation)
{
    // Each of these once dropped the caller's constraint and returned the
    // "default" provider's implementation.
    const char *const malformed[] = {
        "provider=nosuch garbage",
        "provider=default garbage",
        ",,",
        "provider=default,,fips=no",
        "provider='default",
        "provider=\"nosuch",
        "provider==default",
        "fips==yes",
        "fips=",
        "fips=,provider=default",
        "provider=default,",
        "?",
        "-",
        "fips=yes provider=default",
        "provider!=",
        "fips=0xg",
        "x.n=08",
    };
    for (const Operation &op : operations()) {
        for (const char *query : malformed) {
            SCOPED_TRACE(std::string(op.what) + " [" + query + "]");
            ERR_clear_error();
            EXPECT_FALSE(op.fetch(query));
            // The parser's reason and the fetch's own record.
            const unsigned long first = ERR_peek_error();
            EXPECT_EQ(ERR_GET_LIB(first), ERR_LIB_PROP);
            EXPECT_TRUE(queue_has(ERR_LIB_EVP, ERR_R_FETCH_FAILED));
        }
    }
}

TEST(FetchQuery, WellFormedQueriesStillSelect)
{
    const std::vector<std::pair<const char *, bool>> cases = {
        {nullptr, true},
        {"", true},
        {"provider=default", true},
        {" provider = default , fips = no ", true},
        {"?provider=nosuch", true},
        {"-fips", true},
        {"provider!=nosuch", true},
        {"provider=nosuch", false},
        {"provider='nosuch'", false},
        {"fips=yes", false},
    };
    for (const Operation &op : operations()) {
        for (const auto &[query, expected] : cases) {
            SCOPED_TRACE(std::string(op.what) + " [" + (query != nullptr ? query : "NULL") + "]");
            ERR_clear_error();
            EXPECT_EQ(op.fetch(query), expected);
            if (!expected) {
                EXPECT_FALSE(queue_has(ERR_LIB_PROP, 0)); // a miss, not a parse error
            }
            ERR_clear_error();
        }
    }
}

}  // namespace
