// Helpers for driving the default provider's MACs through EVP_MAC and for
// reading the Wycheproof MAC files.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../crypto/sha/hash_test_util.h"
#include "tessarn/core_names.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"

namespace mactest {

using Bytes = hashtest::Bytes;
using Json = nlohmann::json;

using hashtest::hex;
using hashtest::unhex;

inline Bytes str(const char *s)
{
    return Bytes(s, s + std::strlen(s));
}

inline Bytes repeat(uint8_t v, size_t n)
{
    return Bytes(n, v);
}

// from, from+1, ... (n bytes)
inline Bytes seq(uint8_t from, size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(from + i);
    return b;
}

struct MacDeleter {
    void operator()(EVP_MAC *m) const { EVP_MAC_free(m); }
};
struct MacCtxDeleter {
    void operator()(EVP_MAC_CTX *c) const { EVP_MAC_CTX_free(c); }
};
using MacPtr = std::unique_ptr<EVP_MAC, MacDeleter>;
using MacCtxPtr = std::unique_ptr<EVP_MAC_CTX, MacCtxDeleter>;

// A parameter array built up in a test; the strings and buffers live in the
// builder.
class Params {
public:
    Params &utf8(const char *key, const std::string &v)
    {
        strings_.push_back(std::make_unique<std::string>(v));
        params_.push_back(
            TSRN_PARAM_construct_utf8_string(key, strings_.back()->data(), 0));
        return *this;
    }
    Params &octets(const char *key, const Bytes &v)
    {
        bytes_.push_back(std::make_unique<Bytes>(v));
        params_.push_back(TSRN_PARAM_construct_octet_string(key, bytes_.back()->data(),
                                                            bytes_.back()->size()));
        return *this;
    }
    Params &size(const char *key, size_t v)
    {
        sizes_.push_back(std::make_unique<size_t>(v));
        params_.push_back(TSRN_PARAM_construct_size_t(key, sizes_.back().get()));
        return *this;
    }
    Params &uint(const char *key, unsigned int v)
    {
        uints_.push_back(std::make_unique<unsigned int>(v));
        params_.push_back(TSRN_PARAM_construct_uint(key, uints_.back().get()));
        return *this;
    }
    Params &integer(const char *key, int v)
    {
        ints_.push_back(std::make_unique<int>(v));
        params_.push_back(TSRN_PARAM_construct_int(key, ints_.back().get()));
        return *this;
    }
    const TSRN_PARAM *get()
    {
        end_ = params_;
        end_.push_back(TSRN_PARAM_construct_end());
        return end_.data();
    }

private:
    std::vector<TSRN_PARAM> params_, end_;
    std::vector<std::unique_ptr<std::string>> strings_;
    std::vector<std::unique_ptr<Bytes>> bytes_;
    std::vector<std::unique_ptr<size_t>> sizes_;
    std::vector<std::unique_ptr<unsigned int>> uints_;
    std::vector<std::unique_ptr<int>> ints_;
};

inline MacCtxPtr new_ctx(const char *name)
{
    MacPtr mac(EVP_MAC_fetch(nullptr, name, nullptr));
    EXPECT_NE(mac, nullptr) << name;
    if (mac == nullptr)
        return nullptr;
    return MacCtxPtr(EVP_MAC_CTX_new(mac.get()));
}

// Feeds data in pieces of `piece` bytes and finishes into a buffer of the
// context's size; an empty result means a call failed.
inline Bytes run(EVP_MAC_CTX *ctx, const Bytes &data, size_t piece = SIZE_MAX)
{
    for (size_t off = 0; off < data.size();) {
        const size_t n = std::min(piece, data.size() - off);
        if (!EVP_MAC_update(ctx, data.data() + off, n))
            return {};
        off += n;
    }
    Bytes out(EVP_MAC_CTX_get_mac_size(ctx));
    size_t outl = 0;
    if (!EVP_MAC_final(ctx, out.data(), &outl, out.size()))
        return {};
    out.resize(outl);
    return out;
}

// One MAC: new context, init with the key and parameters, data, final.
inline Bytes mac(const char *name, Params &params, const Bytes &key, const Bytes &data,
                 size_t piece = SIZE_MAX)
{
    // An empty key is still a key: never pass a null pointer for it.
    static const uint8_t none = 0;
    MacCtxPtr ctx = new_ctx(name);
    if (ctx == nullptr
        || !EVP_MAC_init(ctx.get(), key.empty() ? &none : key.data(), key.size(), params.get()))
        return {};
    return run(ctx.get(), data, piece);
}

inline Json load_json(const char *rel)
{
    const std::string path = std::string(TESSARN_TEST_VECTORS_DIR "/") + rel;
    std::ifstream f(path);
    EXPECT_TRUE(f.good()) << path;
    return Json::parse(f);
}

inline Bytes field(const Json &t, const char *name)
{
    return unhex(t.at(name).get<std::string>());
}

// Calls f(group, test) for every test of a Wycheproof file; the number of
// tests.
template <class F>
size_t for_each_test(const char *rel, F f)
{
    const Json j = load_json(rel);
    size_t n = 0;
    for (const auto &g : j.at("testGroups"))
        for (const auto &t : g.at("tests")) {
            f(g, t);
            n++;
        }
    return n;
}

// Checks a MAC against a test's tag, which may be a prefix of it.
inline void expect_tag(Bytes m, const Json &g, const Json &t)
{
    const size_t tag_bytes = g.at("tagSize").get<size_t>() / 8;
    ASSERT_GE(m.size(), tag_bytes) << "tcId " << t.at("tcId");
    m.resize(tag_bytes);
    EXPECT_EQ(m == field(t, "tag"), t.at("result") == "valid") << "tcId " << t.at("tcId");
}

// The reason of the oldest queued error, with the queue cleared.
inline int last_reason()
{
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    return ERR_GET_REASON(e);
}

}  // namespace mactest
