// Helpers for the provider cipher tests: hex, and whole runs of a fetched
// cipher through the EVP calls with the input cut into pieces.
#ifndef TESSARN_TEST_PROVIDERS_CIPHERS_CIPHER_TEST_UTIL_H
#define TESSARN_TEST_PROVIDERS_CIPHERS_CIPHER_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../default_provider_fixture.h"
#include "tessarn/core_names.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/params.h"

namespace cipher_test {

using Bytes = std::vector<uint8_t>;

inline Bytes hex(const std::string &s)
{
    Bytes out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back((uint8_t)std::stoul(s.substr(i, 2), nullptr, 16));
    return out;
}

inline std::string to_hex(const Bytes &b)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

struct CipherRun {
    bool ok = false;
    Bytes out;
};

// One message through init, updates of the given piece sizes (the last
// piece takes the rest), and final. pad < 0 leaves padding as it is.
inline CipherRun crypt(EVP_CIPHER *cipher, const Bytes &key, const Bytes &iv, const Bytes &in, int enc,
                 std::vector<size_t> pieces = {}, int pad = -1,
                 const TSRN_PARAM *params = nullptr)
{
    CipherRun r;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr)
        return r;
    if (EVP_CipherInit_with_params(ctx, cipher, key.empty() ? nullptr : key.data(),
                                   iv.empty() ? nullptr : iv.data(), enc, params) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        return r;
    }
    if (pad >= 0)
        EVP_CIPHER_CTX_set_padding(ctx, pad);
    r.out.resize(in.size() + 32);
    size_t off = 0, done = 0;
    bool ok = true;
    auto feed = [&](size_t n) {
        int outl = 0;
        ok = ok && EVP_CipherUpdate(ctx, r.out.data() + done, &outl, in.data() + off, (int)n) == 1;
        off += n;
        done += (size_t)outl;
    };
    for (size_t p : pieces) {
        if (off + p > in.size())
            break;
        feed(p);
    }
    feed(in.size() - off);
    int outl = 0;
    ok = ok && EVP_CipherFinal_ex(ctx, r.out.data() + done, &outl) == 1;
    done += (size_t)outl;
    r.out.resize(done);
    r.ok = ok;
    EVP_CIPHER_CTX_free(ctx);
    return r;
}

// The reason of the newest error on the queue (0 when empty); clears it.
inline int last_reason()
{
    unsigned long e = ERR_peek_last_error();
    ERR_clear_error();
    return ERR_GET_REASON(e);
}

}  // namespace cipher_test

#endif
