// Shared helpers of the CCM, OCB and key-wrap engine tests: AES block
// functions from every routine set, and a reader for Wycheproof test files.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../aes/aes_test_util.h"
#include "crypto/modes.h"

namespace mode_test {

using aes_test::Bytes;
using aes_test::hex;
using aes_test::to_hex;

template <const TSRN_AES_IMPL *I>
void aes_enc(const unsigned char in[16], unsigned char out[16], const void *key)
{
    I->encrypt(in, out, static_cast<const AES_KEY *>(key));
}

template <const TSRN_AES_IMPL *I>
void aes_dec(const unsigned char in[16], unsigned char out[16], const void *key)
{
    I->decrypt(in, out, static_cast<const AES_KEY *>(key));
}

// One AES routine set seen through the block-function shape of the modes,
// with the set's own OCB and CCM bulk routines where it has them (the
// tests use portable ones otherwise).
struct AesSet {
    const TSRN_AES_IMPL *impl;
    block128_f enc;
    block128_f dec;
    bool (*available)();
    const char *label = nullptr;
    ocb128_f ocb_enc = nullptr;
    ocb128_f ocb_dec = nullptr;
    ccm128_f ccm_enc = nullptr;
    ccm128_f ccm_dec = nullptr;
    std::string name() const { return label != nullptr ? label : impl->name; }
};

template <const TSRN_AES_IMPL *I> AesSet make_set(bool (*available)())
{
    return {I, aes_enc<I>, aes_dec<I>, available};
}

inline std::vector<AesSet> aes_sets()
{
    using namespace aes_test;
    AesSet kernels = make_set<&tsrn_aes_impl_aesni>(has_aesni);
    kernels.label = "aesni_kernels";
    kernels.ocb_enc = aesni_ocb_enc;
    kernels.ocb_dec = aesni_ocb_dec;
    kernels.ccm_enc = aesni_ccm64_enc;
    kernels.ccm_dec = aesni_ccm64_dec;
    return {make_set<&tsrn_aes_impl_table>(aes_test::always), make_set<&tsrn_aes_impl_aesni>(has_aesni),
            make_set<&tsrn_aes_impl_vperm>(has_ssse3), make_set<&tsrn_aes_impl_bitsliced>(has_ssse3),
            make_set<&tsrn_aes_impl_ssse3>(has_ssse3), kernels};
}

inline void PrintTo(const AesSet &s, std::ostream *os) { *os << s.name(); }

inline std::string set_name(const ::testing::TestParamInfo<AesSet> &info)
{
    return info.param.name();
}

// An AES key expanded for one set, in both directions.
struct AesKey {
    AES_KEY ek{}, dk{};
    AesKey(const AesSet &s, const Bytes &key)
    {
        EXPECT_EQ(0, s.impl->set_encrypt_key(key.data(), (int)key.size() * 8, &ek));
        EXPECT_EQ(0, s.impl->set_decrypt_key(key.data(), (int)key.size() * 8, &dk));
    }
};

// Fixture base: skips sets the processor cannot run.
class AesSetTest : public ::testing::TestWithParam<AesSet> {
protected:
    void SetUp() override
    {
        if (!GetParam().available())
            GTEST_SKIP() << "processor lacks the instructions";
    }
};

// One Wycheproof test: its string fields and the group's integer fields.
struct WycheproofCase {
    int id = 0;
    std::map<std::string, std::string> field;
    std::map<std::string, int> group;
    const std::string &operator[](const std::string &k) const
    {
        static const std::string empty;
        auto it = field.find(k);
        return it == field.end() ? empty : it->second;
    }
    Bytes bytes(const std::string &k) const { return hex((*this)[k]); }
    std::string what() const { return "tcId " + std::to_string(id); }
};

// Reads the test groups of a Wycheproof file: every "name": "string" and
// "name": number pair, flat. Group-level numbers (ivSize, tagSize, ...)
// are attached to the tests that follow them.
inline std::vector<WycheproofCase> read_wycheproof(const char *path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string s = ss.str();
    std::vector<WycheproofCase> out;
    std::map<std::string, int> group;
    WycheproofCase *cur = nullptr;
    size_t pos = s.find("\"testGroups\"");
    while (pos != std::string::npos) {
        const size_t k0 = s.find('"', pos);
        if (k0 == std::string::npos)
            break;
        const size_t k1 = s.find('"', k0 + 1);
        const std::string key = s.substr(k0 + 1, k1 - k0 - 1);
        size_t v = k1 + 1;
        while (v < s.size() && (s[v] == ' ' || s[v] == '\n'))
            v++;
        if (v >= s.size() || s[v] != ':') {
            pos = k1 + 1; // a string inside an array, not a key
            continue;
        }
        v++;
        while (v < s.size() && (s[v] == ' ' || s[v] == '\n'))
            v++;
        if (s[v] == '"') {
            const size_t e = s.find('"', v + 1);
            if (cur != nullptr)
                cur->field[key] = s.substr(v + 1, e - v - 1);
            pos = e + 1;
        } else if (isdigit((unsigned char)s[v])) {
            const int num = std::stoi(s.substr(v));
            if (key == "tcId") {
                out.emplace_back();
                cur = &out.back();
                cur->id = num;
                cur->group = group;
            } else if (key == "ivSize" || key == "keySize" || key == "tagSize") {
                group[key] = num;
                cur = nullptr;
            }
            pos = v;
        } else {
            pos = v;
        }
    }
    return out;
}

} // namespace mode_test
