// A small built-in provider for the digest and cipher tests.
//
// "evp-test" offers
//   digest "SHA2-256" (aliases "SHA-256", "SHA256") over our SHA-256,
//   cipher "AES-128-CBC" over our AES with standard block padding,
//   cipher "AES-128-CBC-DEC" offering the decrypt side only,
//   digest "MD5" over our MD5,
//   digests "md_gost12_256" and "md_gost12_512" (also under the long names
//   and OIDs of GOST R 34.11-2012) computing our SHA-256 and SHA-512, which
//   have the same output sizes,
//   ciphers "SIZED-K<key>-IV<iv>": the CBC cipher reporting other lengths,
// MAC "TEST-MAC" (alias "TMAC") and KDF "TEST-KDF" that can be fetched but
// compute nothing,
// MACs "TOY-MAC" (sub-algorithm sent as "digest", dupctx, size after init),
// "TOY-MAC-CIPHER" (sub-algorithm as "cipher", size from get_params only),
// "TOY-MAC-SKEYONLY" (no plain init) and KDF "TOY-KDF" (octet "secret",
// size from get_params only) that compute toy checksums,
// random generators "TOY-RAND" (every optional function, a repeated generate
// entry that must be ignored, driven through toy_rand_log()) and
// "TOY-RAND-BARE" (no reseed, locks or seed calls),
// symmetric key managers "TOY-SKEY" and "GENERIC-SECRET" (key data: the raw
// bytes; empty keys are refused),
// plus a few malformed tables that construction must refuse ("BAD-RAND-LOCK",
// "BAD-RAND-NOGETCTX", "BAD-RAND-NOUNINST", "BAD-SKEY-NOFREE", and):
//   digest "BROKEN-DIGEST" (newctx, init and update only),
//   digest "WIDE-DIGEST" (also named by the OID below): SHA-256 claiming a
//   65-byte output,
//   cipher "BROKEN-CIPHER" (complete but without get_params).
// "evp-test-nostore" offers the same algorithms but asks that they stay out
// of the method store, so their users count references.
#pragma once

#include <atomic>
#include <utility>
#include <vector>

#include "tessarn/core.h"
#include "tessarn/types.h"

#define EVP_TEST_WIDE_DIGEST_OID "1.2.3.4.65"

// A function of any type as a dispatch-table entry.
template <typename T>
TSRN_FUNC_PTR fn(T *f)
{
    return reinterpret_cast<TSRN_FUNC_PTR>(f);
}

// Registers both providers in ctx (NULL: the default context).
bool evp_test_provider_register(TSRN_LIB_CTX *ctx);

// A fetched digest takes the object number its names have in the global
// legacy digest table, which holds no GOST digests: these add legacy
// descriptors for the two GOST names above (before the library context that
// fetches them is made) and remove them again.
bool evp_test_add_gost_legacy_names();
void evp_test_remove_gost_legacy_names();

TSRN_provider_init_fn evp_test_provider_init;
TSRN_provider_init_fn evp_test_nostore_provider_init;

// What TOY-RAND was asked to do, and how it should misbehave.
struct ToyRandLog {
    struct Generate {
        size_t len;
        int prediction_resistance;
        const unsigned char *addin;
        size_t addin_len;
    };
    std::vector<Generate> generates;
    std::vector<int> freed; // instance ids in the order they were freed
    int last_id = 0;
    int locks = 0, unlocks = 0, reseeds = 0, seeds_cleared = 0;
    size_t max_request = 16;
    bool lock_fails = false;
    bool fail_newctx = false;
    bool get_ctx_params_fails = false;
    int fail_generate_after = -1; // generate calls that succeed; -1: all
};
ToyRandLog &toy_rand_log();
// Calls of the toy key managers' free with no key data.
int &toy_skey_null_frees();

// Algorithm contexts alive (digest plus cipher), to catch leaks and double frees.
std::atomic<int> &evp_test_algctx_alive();

#include <gtest/gtest.h>

#include "tessarn/err.h"
#include "tessarn/evperr.h"
#include "tessarn/libctx.h"
#include "tessarn/provider.h"

// A fresh library context with "evp-test" loaded; checks at the end that
// every algorithm context the provider handed out was freed.
class EvpProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        alive0 = evp_test_algctx_alive().load();
        ctx = TSRN_LIB_CTX_new();
        ASSERT_NE(ctx, nullptr);
        ASSERT_TRUE(evp_test_provider_register(ctx));
        prov = TSRN_PROVIDER_load(ctx, "evp-test");
        ASSERT_NE(prov, nullptr);
        ERR_clear_error();
    }
    void TearDown() override
    {
        if (prov != nullptr) {
            EXPECT_EQ(TSRN_PROVIDER_unload(prov), 1);
        }
        TSRN_LIB_CTX_free(ctx);
        EXPECT_EQ(evp_test_algctx_alive().load(), alive0);
        ERR_clear_error();
    }

    TSRN_LIB_CTX *ctx = nullptr;
    TSRN_PROVIDER *prov = nullptr;
    int alive0 = 0;
};

// Whether a fetch from a fresh library context with "evp-test" loaded fails
// (fetch returns true when it got nothing) and reports invalid provider
// functions: tables are read, and refused, on a context's first fetch.
template <typename Fetch>
bool refused_in_fresh_context(Fetch fetch)
{
    TSRN_LIB_CTX *fresh = TSRN_LIB_CTX_new();
    if (fresh == nullptr || !evp_test_provider_register(fresh))
        return false;
    TSRN_PROVIDER *p = TSRN_PROVIDER_load(fresh, "evp-test");
    ERR_clear_error();
    bool refused = p != nullptr && fetch(fresh);
    bool seen = false;
    unsigned long e;
    while ((e = ERR_get_error()) != 0)
        seen |= ERR_GET_LIB(e) == ERR_LIB_EVP && ERR_GET_REASON(e) == EVP_R_INVALID_PROVIDER_FUNCTIONS;
    if (p != nullptr)
        TSRN_PROVIDER_unload(p);
    TSRN_LIB_CTX_free(fresh);
    return refused && seen;
}

// The library and reason of the newest queued error (0, 0 when none).
inline std::pair<int, int> last_error()
{
    unsigned long e = ERR_peek_last_error();
    return {ERR_GET_LIB(e), ERR_GET_REASON(e)};
}
