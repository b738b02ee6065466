// Helpers of the CBC/CTR/OFB/CFB and XTS tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <tessarn/aes.h>

#include "crypto/modes.h"

namespace modes_test {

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
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (uint8_t x : b) {
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

inline Bytes random_bytes(std::mt19937_64 &rng, size_t n)
{
    Bytes b(n);
    for (auto &x : b)
        x = (uint8_t)rng();
    return b;
}

inline void aes_enc(const unsigned char in[16], unsigned char out[16], const void *key)
{
    AES_encrypt_block(in, out, static_cast<const AES_KEY *>(key));
}

inline void aes_dec(const unsigned char in[16], unsigned char out[16], const void *key)
{
    AES_decrypt_block(in, out, static_cast<const AES_KEY *>(key));
}

} // namespace modes_test
