// Helpers of the provider AEAD tests: byte strings, a Wycheproof AEAD file
// reader, EVP cipher handles and one-message runs through the EVP calls.
#pragma once

#include <gtest/gtest.h>
#include <nettle/aes.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cap_override.h"
#include "internal/cpucap.h"
#include "tessarn/core_names.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"
#include "tessarn/proverr.h"

namespace aead_test {

using Bytes = std::vector<uint8_t>;

inline Bytes unhex(const std::string &s)
{
    Bytes out(s.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (uint8_t)std::stoul(s.substr(2 * i, 2), nullptr, 16);
    return out;
}

inline std::string hex(const Bytes &b)
{
    static const char *d = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

inline Bytes cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes random_bytes(std::mt19937 &rng, size_t n)
{
    Bytes b(n);
    for (auto &c : b)
        c = (uint8_t)rng();
    return b;
}

struct WycheproofCase {
    int id = 0;
    std::string comment;
    Bytes key, iv, aad, msg, ct, tag;
    std::string result; // "valid", "invalid" or "acceptable"
};

inline std::vector<WycheproofCase> wycheproof(const char *file)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/wycheproof/") + file);
    EXPECT_TRUE(f.good()) << file;
    std::vector<WycheproofCase> out;
    if (!f.good())
        return out;
    nlohmann::json j = nlohmann::json::parse(f);
    for (const auto &g : j["testGroups"])
        for (const auto &t : g["tests"]) {
            WycheproofCase c;
            c.id = t["tcId"];
            c.comment = t["comment"];
            c.key = unhex(t["key"]);
            c.iv = unhex(t["iv"]);
            c.aad = unhex(t["aad"]);
            c.msg = unhex(t["msg"]);
            c.ct = unhex(t["ct"]);
            c.tag = unhex(t["tag"]);
            c.result = t["result"];
            out.push_back(std::move(c));
        }
    return out;
}

struct CipherDeleter {
    void operator()(EVP_CIPHER *c) const { EVP_CIPHER_free(c); }
};
struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER, CipherDeleter>;
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

inline CipherPtr fetch(const std::string &name)
{
    CipherPtr c(EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

inline CtxPtr new_ctx()
{
    return CtxPtr(EVP_CIPHER_CTX_new());
}

inline int set_size(EVP_CIPHER_CTX *ctx, const char *key, size_t v)
{
    TSRN_PARAM p[2] = {TSRN_PARAM_construct_size_t(key, &v), TSRN_PARAM_construct_end()};
    return EVP_CIPHER_CTX_set_params(ctx, p);
}

inline int set_octets(EVP_CIPHER_CTX *ctx, const char *key, const void *data, size_t len)
{
    TSRN_PARAM p[2] = {TSRN_PARAM_construct_octet_string(key, const_cast<void *>(data), len),
                       TSRN_PARAM_construct_end()};
    return EVP_CIPHER_CTX_set_params(ctx, p);
}

inline int get_octets(EVP_CIPHER_CTX *ctx, const char *key, void *data, size_t len)
{
    TSRN_PARAM p[2] = {TSRN_PARAM_construct_octet_string(key, data, len), TSRN_PARAM_construct_end()};
    return EVP_CIPHER_CTX_get_params(ctx, p);
}

inline size_t get_size(EVP_CIPHER_CTX *ctx, const char *key)
{
    size_t v = 0;
    TSRN_PARAM p[2] = {TSRN_PARAM_construct_size_t(key, &v), TSRN_PARAM_construct_end()};
    EXPECT_EQ(1, EVP_CIPHER_CTX_get_params(ctx, p)) << key;
    return v;
}

// The reason of the most recent error on the queue (0 when empty); the
// queue is cleared.
inline int last_reason()
{
    unsigned long e = 0, last = 0;
    while ((e = ERR_get_error()) != 0)
        last = e;
    return last == 0 ? 0 : ERR_GET_REASON(last);
}

// One AEAD message. How lengths are set up before the key differs between
// the families, so it is a hook; the rest is the plain EVP sequence:
// AAD with a null output, the text in the given piece sizes (cycled),
// then final (and the tag read or set).
struct Message {
    Bytes key, iv, aad, text, tag;
    size_t taglen = 16;
};

struct Result {
    bool ok = false;     // every call succeeded
    bool final_ok = false;
    Bytes out, tag;
};

using Setup = std::function<bool(EVP_CIPHER_CTX *, const Message &, bool enc)>;

inline Result run(const EVP_CIPHER *cipher, const Message &m, bool enc, const Setup &setup,
                  const std::vector<size_t> &pieces = {}, bool announce_len = false)
{
    Result r;
    CtxPtr ctx = new_ctx();
    EVP_CIPHER_CTX *c = ctx.get();
    // The second init keeps the context (and what setup put into it).
    auto init = [&](const unsigned char *k, const unsigned char *iv) {
        const EVP_CIPHER *ci = k == nullptr ? cipher : nullptr;
        return enc ? EVP_EncryptInit_ex(c, ci, nullptr, k, iv) : EVP_DecryptInit_ex(c, ci, nullptr, k, iv);
    };
    auto update = [&](unsigned char *o, int *ol, const unsigned char *i, int il) {
        return enc ? EVP_EncryptUpdate(c, o, ol, i, il) : EVP_DecryptUpdate(c, o, ol, i, il);
    };
    if (init(nullptr, nullptr) != 1 || (setup && !setup(c, m, enc))
        || init(m.key.data(), m.iv.data()) != 1)
        return r;
    int n = 0;
    if (announce_len && update(nullptr, &n, nullptr, (int)m.text.size()) != 1)
        return r;
    if (!m.aad.empty() && update(nullptr, &n, m.aad.data(), (int)m.aad.size()) != 1)
        return r;
    r.out.assign(m.text.size() + 16, 0);
    size_t off = 0, outl = 0, pi = 0;
    while (off < m.text.size()) {
        size_t len = pieces.empty() ? m.text.size() : pieces[pi++ % pieces.size()];
        len = std::min(len, m.text.size() - off);
        if (update(r.out.data() + outl, &n, m.text.data() + off, (int)len) != 1)
            return r;
        off += len;
        outl += (size_t)n;
    }
    r.ok = true;
    r.final_ok = (enc ? EVP_EncryptFinal_ex(c, r.out.data() + outl, &n)
                      : EVP_DecryptFinal_ex(c, r.out.data() + outl, &n))
                 == 1;
    if (r.final_ok)
        outl += (size_t)n;
    r.out.resize(outl);
    if (enc && r.final_ok) {
        r.tag.assign(m.taglen, 0);
        if (get_octets(c, TSRN_CIPHER_PARAM_AEAD_TAG, r.tag.data(), r.tag.size()) != 1)
            r.final_ok = false;
    }
    return r;
}

// One Wycheproof case: a valid one decrypts (in the given pieces) to the
// message and encrypts to the ciphertext and tag; any other is refused.
inline void check_wycheproof_case(const EVP_CIPHER *cipher, const WycheproofCase &tc, const Setup &setup,
                                  bool announce_len = false, const std::vector<size_t> &pieces = {})
{
    Message m{tc.key, tc.iv, tc.aad, tc.ct, tc.tag, tc.tag.size()};
    Result dec = run(cipher, m, false, setup, pieces, announce_len);
    if (tc.result == "valid") {
        ASSERT_TRUE(dec.ok && dec.final_ok);
        EXPECT_EQ(hex(tc.msg), hex(dec.out));
        m.text = tc.msg;
        Result enc = run(cipher, m, true, setup, {}, announce_len);
        ASSERT_TRUE(enc.ok && enc.final_ok);
        EXPECT_EQ(hex(tc.ct), hex(enc.out));
        EXPECT_EQ(hex(tc.tag), hex(enc.tag));
    } else {
        EXPECT_FALSE(dec.ok && dec.final_ok);
    }
    ERR_clear_error();
}

// A processor path, forced by clearing capability bits before the
// contexts are made; tests run only the paths the processor has.
struct Kernel {
    const char *name;
    bool (*runnable)();
    std::function<void(TsrnCapScope &)> force;
};

inline bool always() { return true; }

class KernelTest : public ::testing::TestWithParam<Kernel> {
protected:
    void SetUp() override
    {
        if (!GetParam().runnable())
            GTEST_SKIP() << "processor lacks " << GetParam().name;
        GetParam().force(scope_);
    }
    TsrnCapScope scope_;
};

inline std::string kernel_name(const ::testing::TestParamInfo<Kernel> &i)
{
    return i.param.name;
}

// Runs f(cipher, encrypt function) with Nettle's AES for the key's size.
template <typename F>
void with_nettle_aes(const Bytes &key, F f)
{
    if (key.size() == 16) {
        aes128_ctx c;
        aes128_set_encrypt_key(&c, key.data());
        f(&c, (nettle_cipher_func *)aes128_encrypt);
    } else if (key.size() == 24) {
        aes192_ctx c;
        aes192_set_encrypt_key(&c, key.data());
        f(&c, (nettle_cipher_func *)aes192_encrypt);
    } else {
        aes256_ctx c;
        aes256_set_encrypt_key(&c, key.data());
        f(&c, (nettle_cipher_func *)aes256_encrypt);
    }
}

// A TLS 1.2 record header: sequence number, type, version, length.
inline Bytes tls_header(uint64_t seq, size_t len)
{
    Bytes h(13);
    for (int i = 0; i < 8; i++)
        h[i] = (uint8_t)(seq >> (56 - 8 * i));
    h[8] = 23;
    h[9] = 3;
    h[10] = 3;
    h[11] = (uint8_t)(len >> 8);
    h[12] = (uint8_t)len;
    return h;
}

} // namespace aead_test
