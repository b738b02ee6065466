// Published vectors and reference arithmetic shared by the tests of the
// block-cipher modes at the engine level and through the EVP calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// X * Y in GF(2^128), bit by bit, on GCM's bit order (SP 800-38D, 6.3,
// Algorithm 1); X receives the product.
inline void gf128_mul_ref(uint8_t x[16], const uint8_t y[16])
{
    uint8_t z[16] = {0}, v[16];
    std::memcpy(v, y, 16);
    for (int i = 0; i < 128; i++) {
        if ((x[i / 8] >> (7 - i % 8)) & 1)
            for (int j = 0; j < 16; j++)
                z[j] ^= v[j];
        const bool lsb = v[15] & 1;
        for (int j = 15; j > 0; j--)
            v[j] = (uint8_t)((v[j] >> 1) | (v[j - 1] << 7));
        v[0] >>= 1;
        if (lsb)
            v[0] ^= 0xe1;
    }
    std::memcpy(x, z, 16);
}

// RFC 7253, Appendix A: AES-128-OCB with key kKey and the nonce kNonce with
// its last byte replaced; the associated data and the plaintext are the
// first aad and msg bytes of 00 01 02 ...; out is ciphertext and 128-bit tag.
namespace rfc7253 {

struct Sample {
    size_t aad, msg;
    uint8_t nonce_last;
    const char *out;
};

inline constexpr const char *kKey = "000102030405060708090a0b0c0d0e0f";
inline constexpr const char *kNonce = "bbaa99887766554433221100";
inline constexpr Sample kSamples[] = {
    {0, 0, 0, "785407bfffc8ad9edcc5520ac9111ee6"},
    {8, 8, 1, "6820b3657b6f615a5725bda0d3b4eb3a257c9af1f8f03009"},
    {8, 0, 2, "81017f8203f081277152fade694a0a00"},
    {0, 8, 3, "45dd69f8f5aae72414054cd1f35d82760b2cd00d2f99bfa9"},
    {16, 16, 4, "571d535b60b277188be5147170a9a22c3ad7a4ff3835b8c5701c1ccec8fc3358"},
    {16, 0, 5, "8cf761b6902ef764462ad86498ca6b97"},
    {0, 16, 6, "5ce88ec2e0692706a915c00aeb8b2396f40e1c743f52436bdf06d8fa1eca343d"},
    {24, 24, 7, "1ca2207308c87c010756104d8840ce1952f09673a448a122c92c62241051f57356d7f3c90bb0e07f"},
    {24, 0, 8, "6dc225a071fc1b9f7c69f93b0f1e10de"},
    {0, 24, 9, "221bd0de7fa6fe993eccd769460a0af2d6cded0c395b1c3ce725f32494b9f914d85c0b1eb38357ff"},
    {32, 32, 10, "bd6f6c496201c69296c11efd138a467abd3c707924b964deaffc40319af5a48540fbba186c5553c6"
                 "8ad9f592a79a4240"},
    {32, 0, 11, "fe80690bee8a485d11f32965bc9d2a32"},
    {0, 32, 12, "2942bfc773bda23cabc6acfd9bfd5835bd300f0973792ef46040c53f1432bcdfb5e1dde3bc18a5f8"
                "40b52e653444d5df"},
    {40, 0, 14, "c5cd9d1850c141e358649994ee701b68"},
    {0, 40, 15, "4412923493c57d5de0d700f753cce0d1d2d95060122e9f15a5ddbfc5787e50b5cc55ee507bcb084e"
                "479ad363ac366b95a98ca5f3000b1479"},
};

// The sample with a 96-bit tag: 40 bytes of associated data and plaintext.
inline constexpr const char *kKey96 = "0f0e0d0c0b0a09080706050403020100";
inline constexpr const char *kNonce96 = "bbaa9988776655443322110d";
inline constexpr const char *kOut96 = "1792a4e31e0755fb03e31b22116e6c2ddf9efd6e33d536f1a0124b0a55bae884ed93481529c76b6a"
                                      "d0c515f4d1cdd4fdac4f02aa";

}  // namespace rfc7253

// IEEE P1619/D16, Annex B, AES-128-XTS: vectors 1 to 3 (whole blocks) and
// 15 to 18 (ciphertext stealing). keys is the data key then the tweak key;
// the data unit number is the tweak as a little-endian 128-bit value.
namespace ieee1619 {

struct Vector {
    const char *keys, *iv, *pt, *ct;
};

inline constexpr const char *kKeys15 = "fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0bfbebdbcbbbab9b8b7b6b5b4b3b2b1b0";
inline constexpr const char *kIv15 = "9a785634120000000000000000000000";
inline constexpr Vector kAes128[] = {
    {"0000000000000000000000000000000000000000000000000000000000000000", "00000000000000000000000000000000",
     "0000000000000000000000000000000000000000000000000000000000000000",
     "917cf69ebd68b2ec9b9fe9a3eadda692cd43d2f59598ed858c02c2652fbf922e"},
    {"1111111111111111111111111111111122222222222222222222222222222222", "33333333330000000000000000000000",
     "4444444444444444444444444444444444444444444444444444444444444444",
     "c454185e6a16936e39334038acef838bfb186fff7480adc4289382ecd6d394f0"},
    {"fffefdfcfbfaf9f8f7f6f5f4f3f2f1f022222222222222222222222222222222", "33333333330000000000000000000000",
     "4444444444444444444444444444444444444444444444444444444444444444",
     "af85336b597afc1a900b2eb21ec949d292df4c047e0b21532186a5971a227a89"},
    {kKeys15, kIv15, "000102030405060708090a0b0c0d0e0f10", "6c1625db4671522d3d7599601de7ca09ed"},
    {kKeys15, kIv15, "000102030405060708090a0b0c0d0e0f1011", "d069444b7a7e0cab09e24447d24deb1fedbf"},
    {kKeys15, kIv15, "000102030405060708090a0b0c0d0e0f101112", "e5df1351c0544ba1350b3363cd8ef4beedbf9d"},
    {kKeys15, kIv15, "000102030405060708090a0b0c0d0e0f10111213", "9d84c813f719aa2c7be3f66171c7c5c2edbf9dac"},
};

}  // namespace ieee1619
