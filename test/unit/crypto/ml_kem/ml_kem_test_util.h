// Helpers of the ML-KEM tests: hex, owned keys, parameter sets by name.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crypto/ml_kem.h"

namespace mlkem_test {

using Bytes = std::vector<uint8_t>;

// Each byte comes from two hex digits, so "6bc1" gives 0x6b, 0xc1 and an empty string gives an
// empty vector.
inline Bytes hex(const std::string &s)
{
    Bytes out(s.size() / 2);
    for (size_t i = 0; i < out.size(); i++)
        out[i] = (uint8_t)std::stoul(s.substr(2 * i, 2), nullptr, 16);
    return out;
}

// The deleter holds no state; unique_ptr calls it only for a non-null pointer.
struct KeyFree {
    void operator()(ML_KEM_KEY *k) const { tsrn_ml_kem_key_free(k); }
};
using Key = std::unique_ptr<ML_KEM_KEY, KeyFree>;

inline Key new_key(int type)
{
    return Key(tsrn_ml_kem_key_new(nullptr, nullptr, type));
}

inline int type_of(const std::string &name)
{
    // Names are compared exactly with those the library reports, so the vector files must spell
    // them the same way.
    for (int t : {ML_KEM_512_TYPE, ML_KEM_768_TYPE, ML_KEM_1024_TYPE})
        if (name == tsrn_ml_kem_get_vinfo(t)->name)
            return t;
    ADD_FAILURE() << "unknown parameter set " << name;
    // ADD_FAILURE does not stop the test, so a real type is still returned for the caller to go on
    // with.
    return ML_KEM_768_TYPE;
}

inline constexpr int kTypes[] = {ML_KEM_512_TYPE, ML_KEM_768_TYPE, ML_KEM_1024_TYPE};

inline nlohmann::json load_json(const std::string &rel)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR) + "/" + rel);
    // This check is not fatal either; after a failed open, parse throws on the empty input and
    // ends the test.
    EXPECT_TRUE(f.good()) << rel;
    return nlohmann::json::parse(f);
}

inline Bytes encoded_public(const ML_KEM_KEY *k)
{
    // The length comes from the key's own parameter set, so the buffer fits each type.
    Bytes out(k->vinfo->pubkey_len);
    EXPECT_EQ(tsrn_ml_kem_encode_public_key(out.data(), out.size(), k), 1);
    return out;
}

inline Bytes encoded_private(const ML_KEM_KEY *k)
{
    Bytes out(k->vinfo->prvkey_len);
    EXPECT_EQ(tsrn_ml_kem_encode_private_key(out.data(), out.size(), k), 1);
    return out;
}

// A full key generated from a fixed seed.
inline Key key_from_seed(int type, uint8_t fill = 0x42)
{
    Key k = new_key(type);
    // The 64 bytes stand for d followed by z, 32 each; the same type and fill give the same key
    // again.
    const Bytes seed(64, fill);
    EXPECT_NE(tsrn_ml_kem_set_seed(seed.data(), seed.size(), k.get()), nullptr);
    EXPECT_EQ(tsrn_ml_kem_genkey(nullptr, 0, k.get()), 1);
    return k;
}

}  // namespace mlkem_test
