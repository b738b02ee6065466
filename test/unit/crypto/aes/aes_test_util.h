// Shared helpers of the AES tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cap_override.h"
#include "crypto/aes_platform.h"
#include "internal/cpucap.h"

namespace aes_test {

using Bytes = std::vector<uint8_t>;

// Reads two digits at a time. An unpaired last digit is dropped, so "0a1" gives the single byte
// 0x0a.
inline Bytes hex(const std::string &s)
{
    Bytes out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back((uint8_t)std::stoul(s.substr(i, 2), nullptr, 16));
    return out;
}

inline std::string to_hex(const uint8_t *p, size_t n)
{
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

inline std::string to_hex(const Bytes &b) { return to_hex(b.data(), b.size()); }

// Keeps the low byte of one generator draw per output byte, so a fixed seed gives the same data on
// each run and a failure can be repeated.
inline Bytes random_bytes(std::mt19937_64 &rng, size_t n)
{
    Bytes b(n);
    for (auto &x : b)
        x = (uint8_t)rng();
    return b;
}

// A routine set with the capability it needs.
struct Impl {
    const TSRN_AES_IMPL *impl;
    bool (*available)();
};

inline bool always() { return true; }
inline bool has_aesni() { return tsrn_cap_aesni() != 0; }
inline bool has_ssse3() { return tsrn_cap_ssse3() != 0; }

// The checks are stored as functions, so a test can ask before it runs a routine the processor may
// lack.
inline std::vector<Impl> all_impls()
{
    return {{&tsrn_aes_impl_table, always},
            {&tsrn_aes_impl_ct64, always},
            {&tsrn_aes_impl_aesni, has_aesni},
            {&tsrn_aes_impl_vperm, has_ssse3},
            {&tsrn_aes_impl_bitsliced, has_ssse3},
            {&tsrn_aes_impl_ssse3, has_ssse3}};
}

// Sets one bit of one word on top of the current capability vector.
inline void set_bit(TsrnCapScope &s, int word, int bit)
{
    // The copy from saved() only supplies an object of the right type. The loop replaces each word
    // with the live vector, so bits cleared earlier through the same scope stay cleared.
    auto w = s.saved();
    for (int i = 0; i < TSRN_CAP_WORDS; i++)
        w[i] = TESSARN_ia32cap[i];
    w[word] |= 1u << bit;
    s.set(w);
}

inline std::string impl_name(const ::testing::TestParamInfo<Impl> &info) { return info.param.impl->name; }

} // namespace aes_test
