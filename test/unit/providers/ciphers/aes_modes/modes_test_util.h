// Helpers of the tests of the XTS, OCB, key-wrap, SIV and GCM-SIV ciphers:
// the AEAD helpers, a reader for any Wycheproof file, the processor paths
// to force, and direct calls of a fetched cipher's provider operations.
#pragma once

#include <gcrypt.h>

#include "../../aead/aead_test_util.h"
#include "crypto/aes_platform.h"
#include "crypto/evp.h"
#include "crypto/modes.h"

namespace modes_test {

using namespace aead_test;

// Every test group's cases with their group's fields merged in, as JSON.
inline std::vector<nlohmann::json> wycheproof_cases(const char *file)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/wycheproof/") + file);
    EXPECT_TRUE(f.good()) << file;
    std::vector<nlohmann::json> out;
    if (!f.good())
        return out;
    const nlohmann::json j = nlohmann::json::parse(f);
    for (const auto &g : j["testGroups"])
        for (auto t : g["tests"]) {
            t["keySize"] = g.value("keySize", 0);
            out.push_back(t);
        }
    return out;
}

inline bool has_vaes() { return tsrn_cap_aesni() && tsrn_cap_vaes() && tsrn_cap_avx2(); }
inline bool has_aesni() { return tsrn_cap_aesni() != 0; }
inline bool has_avx() { return tsrn_cap_avx() != 0; }
inline bool has_ssse3() { return tsrn_cap_ssse3() != 0; }

// The paths: what the processor offers, then with the 256-bit vector AES,
// AVX (GHASH's AVX form), AES-NI and finally every extension taken away.
inline const Kernel kPaths[] = {
    {"native", always, [](TsrnCapScope &) {}},
    {"no_vaes", has_vaes, [](TsrnCapScope &s) { s.clear(3, 9); }},
    {"no_avx", has_avx, [](TsrnCapScope &s) { s.clear(1, 28); }},
    {"no_aesni", has_ssse3, [](TsrnCapScope &s) { s.clear(1, 25); }},
    {"portable", always, [](TsrnCapScope &s) { s.clear_all(); }},
};

struct CipherRun1 {
    bool ok = false;
    Bytes out;
};

// A context's provider update and final, called directly with a chosen
// output size.
struct Direct {
    EVP_CIPHER_CTX *ctx;
    int update(unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in, size_t inl)
    {
        return ctx->cipher->cupdate(ctx->algctx, out, outl, outsize, in, inl);
    }
    int final(unsigned char *out, size_t *outl, size_t outsize)
    {
        return ctx->cipher->cfinal(ctx->algctx, out, outl, outsize);
    }
};

inline int set_uint(EVP_CIPHER_CTX *ctx, const char *key, unsigned int v)
{
    TSRN_PARAM p[2] = {TSRN_PARAM_construct_uint(key, &v), TSRN_PARAM_construct_end()};
    return EVP_CIPHER_CTX_set_params(ctx, p);
}

inline int set_utf8(EVP_CIPHER_CTX *ctx, const char *key, const char *v)
{
    TSRN_PARAM p[2] = {TSRN_PARAM_construct_utf8_string(key, const_cast<char *>(v), 0),
                       TSRN_PARAM_construct_end()};
    return EVP_CIPHER_CTX_set_params(ctx, p);
}

inline int gcry_algo(size_t keylen)
{
    return keylen == 16 ? GCRY_CIPHER_AES128 : keylen == 24 ? GCRY_CIPHER_AES192 : GCRY_CIPHER_AES256;
}

} // namespace modes_test
