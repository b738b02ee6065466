// Shared pieces of the random-generator tests: a context with the default
// provider and small builders for generator instances and parameters.
#ifndef TESSARN_TEST_PROVIDERS_RANDS_TEST_UTIL_H
#define TESSARN_TEST_PROVIDERS_RANDS_TEST_UTIL_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "err_queue.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/libctx.h"
#include "tessarn/params.h"
#include "tessarn/provider.h"

namespace rands_test {

using Bytes = std::vector<unsigned char>;

// Gives each random-generator test a library context of its own with the default provider loaded,
// and builds generators in it. make() fetches an algorithm and returns a bare context; test_rand()
// goes further and instantiates a scripted source from which a child DRBG can seed repeatably.
// get_uint() and get_size() read single parameters back, and unhex() turns vector strings into
// bytes. Generators held in locals of a test body are freed before TearDown, which they must be,
// because it unloads the provider and frees the library context.
struct RandCtxDeleter {
    void operator()(EVP_RAND_CTX *c) const { EVP_RAND_CTX_free(c); }
};
using RandCtxPtr = std::unique_ptr<EVP_RAND_CTX, RandCtxDeleter>;

class RandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The member initialiser created libctx when the fixture was constructed, before SetUp
        // runs.
        ASSERT_NE(libctx, nullptr);
        prov = TSRN_PROVIDER_load(libctx, "default");
        ASSERT_NE(prov, nullptr);
        ERR_clear_error();
    }
    void TearDown() override
    {
        TSRN_PROVIDER_unload(prov);
        TSRN_LIB_CTX_free(libctx);
        ERR_clear_error();
    }
    // Returns null when the fetch or the context creation fails, and only the failed fetch is
    // recorded here, so callers should check. The fetched algorithm is released once the context
    // exists.
    RandCtxPtr make(const char *name, EVP_RAND_CTX *parent = nullptr)
    {
        EVP_RAND *r = EVP_RAND_fetch(libctx, name, nullptr);
        EXPECT_NE(r, nullptr) << name;
        if (r == nullptr)
            return nullptr;
        RandCtxPtr c(EVP_RAND_CTX_new(r, parent));
        EVP_RAND_free(r);
        return c;
    }
    // Fixed seed material for a scripted parent.
    static Bytes pattern(size_t n, unsigned char start)
    {
        Bytes b(n);
        // Values count up and wrap past 255: pattern(16, 0x80) is 0x80 to 0x8f, and pattern(4,
        // 0xfe) is fe ff 00 01.
        for (size_t i = 0; i < n; i++)
            b[i] = (unsigned char)(start + i);
        return b;
    }
    // A TEST-RAND instance claiming strength bits, scripted with entropy
    // and nonce (by default fixed material a DRBG child can seed from).
    RandCtxPtr test_rand(const Bytes &entropy = pattern(64, 1), const Bytes &nonce = pattern(16, 0x80),
                         unsigned int strength = 1024, unsigned int gen = 0)
    {
        RandCtxPtr t = make("TEST-RAND");
        if (!t)
            return t;
        // The array stores the addresses of strength, gen and the callers' vectors, so they must
        // stay alive until the instantiate call. An empty vector is left out instead of being sent
        // with length zero.
        std::vector<TSRN_PARAM> p;
        p.push_back(TSRN_PARAM_construct_uint("strength", &strength));
        p.push_back(TSRN_PARAM_construct_uint("generate", &gen));
        if (!entropy.empty())
            p.push_back(TSRN_PARAM_construct_octet_string("test_entropy",
                                                          const_cast<unsigned char *>(entropy.data()),
                                                          entropy.size()));
        if (!nonce.empty())
            p.push_back(TSRN_PARAM_construct_octet_string(
                "test_nonce", const_cast<unsigned char *>(nonce.data()), nonce.size()));
        p.push_back(TSRN_PARAM_construct_end());
        EXPECT_EQ(EVP_RAND_instantiate(t.get(), 0, 0, nullptr, 0, p.data()), 1);
        return t;
    }
    TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *prov = nullptr;
};

using tsrn_test::has_error;

// Parameters for a CTR-DRBG: cipher and derivation-function choice.
struct CtrParams {
    std::string cipher;
    int use_df;
    TSRN_PARAM p[3];
    // The entries of p point into this object's own cipher and use_df. A copy would still point
    // into the original, so use the object where it was built.
    CtrParams(const char *c, int df) : cipher(c), use_df(df)
    {
        p[0] = TSRN_PARAM_construct_utf8_string("cipher", cipher.data(), 0);
        p[1] = TSRN_PARAM_construct_int("use_derivation_function", &use_df);
        p[2] = TSRN_PARAM_construct_end();
    }
};

inline unsigned int get_uint(EVP_RAND_CTX *c, const char *key)
{
    // Stays 0 if the query fails, so the caller gets 0 along with the recorded failure.
    unsigned int v = 0;
    TSRN_PARAM p[2] = {TSRN_PARAM_construct_uint(key, &v), TSRN_PARAM_construct_end()};
    EXPECT_EQ(EVP_RAND_CTX_get_params(c, p), 1) << key;
    return v;
}

inline size_t get_size(EVP_RAND_CTX *c, const char *key)
{
    size_t v = 0;
    TSRN_PARAM p[2] = {TSRN_PARAM_construct_size_t(key, &v), TSRN_PARAM_construct_end()};
    EXPECT_EQ(EVP_RAND_CTX_get_params(c, p), 1) << key;
    return v;
}

// Bytes of a hex string (two digits a byte, no separators).
inline Bytes unhex(const std::string &s)
{
    // Rounds down, so an odd last digit is dropped and an empty string gives no bytes. std::stoi
    // throws on a pair that does not start with a hex digit.
    Bytes b(s.size() / 2);
    for (size_t i = 0; i < b.size(); i++)
        b[i] = (unsigned char)std::stoi(s.substr(2 * i, 2), nullptr, 16);
    return b;
}

}  // namespace rands_test

#endif
