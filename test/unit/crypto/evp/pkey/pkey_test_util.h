// Two instances of the fake provider ("fakepk-a" and "fakepk-b") with its
// asymmetric algorithms, plus the default provider for digests, in a
// library context of their own; helpers to make keys and read errors.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "crypto/evp_pkey.h"
#include "fake_pkey.h"
#include "fake_provider.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/libctx.h"
#include "tessarn/provider.h"

using Bytes = std::vector<unsigned char>;

// Fixture that the provider key tests share: a suite-wide library context with its loaded
// providers, and static helpers that work on them. The suite setup must run before make_key or
// keymgmt_of, which fetch from that context by a property query naming one instance. Each test
// starts with an empty error queue and an empty event log, so last_error, last_error_data and
// count_events speak of that test alone. refused_in_fresh_context stands apart and builds and
// frees its own context.
class PkeyTest : public ::testing::Test {
public:
    // Flips each byte with 0x5A, so 0x01 becomes 0x5B; applying it twice gives the input back.
    static Bytes pub_of(const Bytes &priv)
    {
        Bytes b(priv);
        for (auto &c : b)
            c ^= 0x5A;
        return b;
    }

protected:
    // Static, so one context and its providers serve all tests of the suite and are set up once.
    static inline TSRN_LIB_CTX *lib = nullptr;
    static inline TSRN_PROVIDER *prov_a = nullptr, *prov_b = nullptr, *prov_default = nullptr;

    static void SetUpTestSuite()
    {
        lib = TSRN_LIB_CTX_new();
        ASSERT_NE(lib, nullptr);
        // Both names share one init function; each must be registered before it can be loaded by
        // name below.
        ASSERT_TRUE(TSRN_PROVIDER_add_builtin(lib, "fakepk-a", fake_provider_init));
        ASSERT_TRUE(TSRN_PROVIDER_add_builtin(lib, "fakepk-b", fake_provider_init));
        prov_a = TSRN_PROVIDER_load(lib, "fakepk-a");
        prov_b = TSRN_PROVIDER_load(lib, "fakepk-b");
        prov_default = TSRN_PROVIDER_load(lib, "default");
        ASSERT_NE(prov_a, nullptr);
        ASSERT_NE(prov_b, nullptr);
        ASSERT_NE(prov_default, nullptr);
    }

    static void TearDownTestSuite()
    {
        // The providers belong to the context, so they are unloaded before it is freed.
        TSRN_PROVIDER_unload(prov_a);
        TSRN_PROVIDER_unload(prov_b);
        TSRN_PROVIDER_unload(prov_default);
        TSRN_LIB_CTX_free(lib);
        lib = nullptr;
    }

    void SetUp() override
    {
        ERR_clear_error();
        fake_pkey_log().clear();
    }

    void TearDown() override { ERR_clear_error(); }

    static const char *props(char inst)
    {
        return inst == 'a' ? "provider=fakepk-a" : "provider=fakepk-b";
    }

    // A key of instance inst imported from parameters; priv empty means a
    // public key (pub given), group empty means no domain parameters.
    static EVP_PKEY *make_key(char inst, const Bytes &priv, const char *group,
                              const Bytes &pub = {})
    {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(lib, "FAKE-KEY", props(inst));
        if (ctx == nullptr || EVP_PKEY_fromdata_init(ctx) != 1) {
            EVP_PKEY_CTX_free(ctx);
            return nullptr;
        }
        std::vector<TSRN_PARAM> params;
        // Local copies give the parameters writable memory that lives until the import call below
        // has returned.
        Bytes p = priv, q = pub;
        std::string g = group != nullptr ? group : "";
        if (!p.empty())
            params.push_back(TSRN_PARAM_construct_octet_string("priv", p.data(), p.size()));
        if (!q.empty())
            params.push_back(TSRN_PARAM_construct_octet_string("pub", q.data(), q.size()));
        // Tests the pointer, not the text: null leaves the parameter out, while "" still sends an
        // empty group.
        if (group != nullptr)
            params.push_back(TSRN_PARAM_construct_utf8_string("group", g.data(), 0));
        params.push_back(TSRN_PARAM_construct_end());
        EVP_PKEY *pkey = nullptr;
        int r = EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_KEYPAIR, params.data());
        EVP_PKEY_CTX_free(ctx);
        return r == 1 ? pkey : nullptr;
    }

    // Counts up from seed over 32 bytes and wraps past 255: seed 250 gives 250 to 255, then 0 at
    // index 6.
    static Bytes priv_bytes(unsigned char seed)
    {
        Bytes b(32);
        for (size_t i = 0; i < b.size(); i++)
            b[i] = static_cast<unsigned char>(seed + i);
        return b;
    }

    // The fetched method is a reference the caller has to free.
    static EVP_KEYMGMT *keymgmt_of(char inst)
    {
        return EVP_KEYMGMT_fetch(lib, "FAKE-KEY", props(inst));
    }

    // (library, reason) of the newest error, (0, 0) when there is none.
    static std::pair<int, int> last_error()
    {
        // Peeking leaves the error queued, so last_error_data can still read the text of the same
        // error.
        unsigned long e = ERR_peek_last_error();
        return {ERR_GET_LIB(e), ERR_GET_REASON(e)};
    }

    static std::string last_error_data()
    {
        const char *data = nullptr;
        int flags = 0;
        ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
        return data != nullptr ? data : "";
    }

    // Whether fetching in a fresh library context (where the provider's
    // tables are built for the first time) records the refusal of a table
    // with reason "invalid provider functions" and, when given, this text.
    template <typename Fetch>
    static bool refused_in_fresh_context(Fetch fetch, const std::string &text = "")
    {
        TSRN_LIB_CTX *ctx = TSRN_LIB_CTX_new();
        TSRN_PROVIDER_add_builtin(ctx, "fakepk-a", fake_provider_init);
        TSRN_PROVIDER *p = TSRN_PROVIDER_load(ctx, "fakepk-a");
        // Drops whatever loading left behind, so that the loop below sees errors from the fetch
        // alone.
        ERR_clear_error();
        // True when the fetch returned nothing, which is half of what counts as a refusal.
        bool got = fetch(ctx) == nullptr;
        bool seen = false;
        unsigned long e;
        const char *data = nullptr;
        int flags = 0;
        // Drains the whole queue, since the refusal need not be the first or last error recorded.
        while ((e = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) != 0)
            if (ERR_GET_LIB(e) == ERR_LIB_EVP
                && ERR_GET_REASON(e) == EVP_R_INVALID_PROVIDER_FUNCTIONS
                && (text.empty() || (data != nullptr && text == data)))
                seen = true;
        TSRN_PROVIDER_unload(p);
        TSRN_LIB_CTX_free(ctx);
        return got && seen;
    }

    // Passes the constant through the same macro as last_error, so both sides of a comparison are
    // masked alike.
    static int evp_reason(int r) { return ERR_GET_REASON(static_cast<unsigned long>(r)); }

    static size_t count_events(const std::string &prefix)
    {
        // The log is shared, so it is locked while its events are read.
        std::lock_guard<std::mutex> lk(fake_pkey_log().mu);
        size_t n = 0;
        for (const auto &e : fake_pkey_log().events)
            if (e.rfind(prefix, 0) == 0)
                n++;
        return n;
    }
};

// A macro rather than a function, so a failure is reported at the line of the test that used it.
#define EXPECT_EVP_ERROR(reason) \
    EXPECT_EQ(last_error(), std::make_pair(static_cast<int>(ERR_LIB_EVP), evp_reason(reason)))
