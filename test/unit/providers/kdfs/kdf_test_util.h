// Shared pieces of the key-derivation tests: a library context with the
// default provider, a parameter-array builder, hex and JSON helpers.
#ifndef TESSARN_TEST_PROVIDERS_KDFS_KDF_TEST_UTIL_H
#define TESSARN_TEST_PROVIDERS_KDFS_KDF_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "err_queue.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evperr.h"
#include "tessarn/libctx.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"
#include "tessarn/provider.h"

namespace kdf_test {

using Bytes = std::vector<unsigned char>;
using tsrn_test::has_error;

// Reads two digits per output byte. An odd last digit is dropped because size() / 2 rounds down,
// so "abc" gives the single byte 0xab. A pair that starts with no hex digit makes std::stoi throw,
// and an empty string gives an empty vector.
inline Bytes unhex(const std::string &s)
{
    Bytes b(s.size() / 2);
    for (size_t i = 0; i < b.size(); i++)
        b[i] = (unsigned char)std::stoi(s.substr(2 * i, 2), nullptr, 16);
    return b;
}

inline Bytes bytes(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

inline nlohmann::json load_json(const std::string &rel)
{
    // The expectation is non-fatal and only puts the file name in the log. With an unopened file
    // the parse that follows throws, so no test goes on with an empty document.
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel);
    EXPECT_TRUE(f.good()) << rel;
    return nlohmann::json::parse(f);
}

// A parameter array that owns copies of everything it points to.
class Params {
public:
    Params &str(const char *key, const std::string &v)
    {
        strs_.push_back(v);
        p_.push_back(TSRN_PARAM_construct_utf8_string(key, strs_.back().data(), 0));
        return *this;
    }
    Params &oct(const char *key, const Bytes &v)
    {
        octs_.push_back(v);
        Bytes &b = octs_.back();
        // The pointer goes into the stored copy, so the caller's vector may be a temporary.
        p_.push_back(TSRN_PARAM_construct_octet_string(key, b.empty() ? nullptr : b.data(),
                                                       b.size()));
        // An empty entry still points somewhere, as a caller's empty buffer would.
        if (b.empty())
            p_.back().data = &empty_;
        return *this;
    }
    Params &u64(const char *key, uint64_t v)
    {
        u64s_.push_back(v);
        p_.push_back({key, TSRN_PARAM_UNSIGNED_INTEGER, &u64s_.back(), sizeof(uint64_t),
                      TSRN_PARAM_NOT_SET});
        return *this;
    }
    Params &i32(const char *key, int v)
    {
        ints_.push_back(v);
        p_.push_back(TSRN_PARAM_construct_int(key, &ints_.back()));
        return *this;
    }
    TSRN_PARAM *get()
    {
        // The end marker goes into a separate copy, so p_ stays open and entries can still be
        // added after a call. The returned pointer holds until the next get() or the end of this
        // object.
        arr_ = p_;
        arr_.push_back(TSRN_PARAM_construct_end());
        return arr_.data();
    }
    operator TSRN_PARAM *() { return get(); }

private:
    // Deques keep their elements in place on push_back, so the pointers already in p_ stay valid
    // as entries are added; vectors could move them. Pass a Params by reference, since a copy's
    // entries would still point into the source object.
    std::deque<std::string> strs_;
    std::deque<Bytes> octs_;
    std::deque<uint64_t> u64s_;
    std::deque<int> ints_;
    std::vector<TSRN_PARAM> p_, arr_;
    unsigned char empty_ = 0;
};

struct KdfCtxDeleter {
    void operator()(EVP_KDF_CTX *c) const { EVP_KDF_CTX_free(c); }
};
using KdfCtxPtr = std::unique_ptr<EVP_KDF_CTX, KdfCtxDeleter>;

class KdfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(libctx, nullptr);
        prov = TSRN_PROVIDER_load(libctx, "default");
        ASSERT_NE(prov, nullptr);
        // Starts each test with an empty queue, so a has_error check can't be met by something
        // left from loading.
        ERR_clear_error();
    }
    void TearDown() override
    {
        // The provider was loaded into libctx, so it is unloaded before the context goes.
        TSRN_PROVIDER_unload(prov);
        TSRN_LIB_CTX_free(libctx);
        ERR_clear_error();
    }
    KdfCtxPtr make(const char *name)
    {
        EVP_KDF *k = EVP_KDF_fetch(libctx, name, nullptr);
        EXPECT_NE(k, nullptr) << name;
        if (k == nullptr)
            return nullptr;
        KdfCtxPtr c(EVP_KDF_CTX_new(k));
        // The context is used after this release, so it has to keep the algorithm alive by itself.
        EVP_KDF_free(k);
        return c;
    }
    // One derive of n bytes on a fresh context; empty on failure.
    Bytes derive(const char *name, Params &p, size_t n)
    {
        KdfCtxPtr c = make(name);
        if (!c)
            return {};
        // An empty result means failure, so callers that expect success compare the bytes or the
        // size. Asking for n = 0 would look the same as failing.
        Bytes out(n);
        if (EVP_KDF_derive(c.get(), out.data(), n, p) != 1)
            return {};
        return out;
    }
    TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *prov = nullptr;
};

// The digest names the NIST files use, as this library fetches them.
inline std::string nist_digest(const std::string &n)
{
    // Only this spelling is changed; a name such as "SHA2-256" passes through as it is.
    if (n == "SHA-1")
        return "SHA1";
    return n;
}

inline size_t get_size(EVP_KDF_CTX *c)
{
    return EVP_KDF_CTX_get_kdf_size(c);
}

}  // namespace kdf_test

#endif
