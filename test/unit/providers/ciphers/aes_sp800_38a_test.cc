// SP 800-38A Appendix F through the default provider's AES ciphers, in both
// directions, whole and cut into pieces that straddle block boundaries.
#include "cipher_test_util.h"

using namespace cipher_test;

namespace {

// Runs fixed known-answer rows for AES in ECB, CBC, CTR, CFB and OFB through the EVP interface and
// compares both directions byte for byte. All rows share this 64-byte plaintext, and the length of
// a row's ciphertext decides how much of it is used. The single test decodes each row, fetches its
// cipher once and repeats encryption and decryption for several ways of cutting the input.
const char kPlain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char kIvHex[] = "000102030405060708090a0b0c0d0e0f";
// The CTR rows start from this counter block. Its last byte is 0xff, so the first increment
// already carries: feff becomes ff00.
const char kCtr0[] = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
const char kKey128[] = "2b7e151628aed2a6abf7158809cf4f3c";
const char kKey192[] = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b";
const char kKey256[] = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";

struct Vector {
    // The strings are hex. An empty iv marks the ECB rows, which take none.
    const char *cipher, *key, *iv, *ct;
};

// For one key, the CFB and OFB rows begin with the same 16 bytes, because both modes XOR the first
// block with the encrypted IV and differ only in what they feed back.
const Vector kVectors[] = {
    // F.1 ECB
    {"AES-128-ECB", kKey128, "",
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4"},
    {"AES-192-ECB", kKey192, "",
     "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e"},
    {"AES-256-ECB", kKey256, "",
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7"},
    // F.2 CBC
    {"AES-128-CBC", kKey128, kIvHex,
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"AES-192-CBC", kKey192, kIvHex,
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
    {"AES-256-CBC", kKey256, kIvHex,
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    // F.5 CTR
    {"AES-128-CTR", kKey128, kCtr0,
     "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
     "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"},
    {"AES-192-CTR", kKey192, kCtr0,
     "1abc932417521ca24f2b0459fe7e6e0b090339ec0aa6faefd5ccc2c6f4ce8e94"
     "1e36b26bd1ebc670d1bd1d665620abf74f78a7f6d29809585a97daec58c6b050"},
    {"AES-256-CTR", kKey256, kCtr0,
     "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
     "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"},
    // F.3.13-F.3.18 CFB128
    {"AES-128-CFB", kKey128, kIvHex,
     "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b"
     "26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0eeac4c66f9ff7f2e6"},
    {"AES-192-CFB", kKey192, kIvHex,
     "cdc80d6fddf18cab34c25909c99a417467ce7f7f81173621961a2b70171d3d7a"
     "2e1e8a1dd59b88b1c8e60fed1efac4c9c05f9f9ca9834fa042ae8fba584b09ff"},
    {"AES-256-CFB", kKey256, kIvHex,
     "dc7e84bfda79164b7ecd8486985d386039ffed143b28b1c832113c6331e5407b"
     "df10132415e54b92a13ed0a8267ae2f975a385741ab9cef82031623d55b1e471"},
    // F.4 OFB
    {"AES-128-OFB", kKey128, kIvHex,
     "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed825"
     "9740051e9c5fecf64344f7a82260edcc304c6528f659c77866a510d9c1d6ae5e"},
    {"AES-192-OFB", kKey192, kIvHex,
     "cdc80d6fddf18cab34c25909c99a4174fcc28b8d4c63837c09e81700c1100401"
     "8d9a9aeac0f6596f559c6d4daf59a5f26d9f200857ca6c3e9cac524bd9acc92a"},
    {"AES-256-OFB", kKey256, kIvHex,
     "dc7e84bfda79164b7ecd8486985d38604febdc6740d20b3ac88f6ad82a4fb08d"
     "71ab47a086e86eedf39d1c5bba97c4080126141d67f37be8538f5a8be740e484"},
    // F.3.1 CFB1 (16 segments) and F.3.7-F.3.11 CFB8 (18 segments); the
    // plaintext is the start of the one above.
    {"AES-128-CFB1", kKey128, kIvHex, "68b3"},
    {"AES-128-CFB8", kKey128, kIvHex, "3b79424c9c0dd436bace9e0ed4586a4f32b9"},
    {"AES-192-CFB8", kKey192, kIvHex, "cda2521ef0a905ca44cd057cbf0d47a0678a"},
    {"AES-256-CFB8", kKey256, kIvHex, "dc1f1a8520a64db55fcc8ac554844e889700"},
};

class AesSp800 : public DefaultProviderTest {};

TEST_F(AesSp800, AppendixFBothDirectionsWholeAndInPieces)
{
    const Bytes pt = hex(kPlain);
    // The empty list is the whole message. {1, 15, 17} cuts after 1, 16 and 33 bytes, mixing
    // aligned and unaligned ends, while {16, 16, 16} stays on block boundaries. None of the lists
    // adds up to 64, so a remainder follows.
    const std::vector<std::vector<size_t>> cuts = {{}, {1, 15, 17}, {16, 16, 16}, {33, 1}, {5, 27}};
    for (const Vector &v : kVectors) {
        SCOPED_TRACE(v.cipher);
        EVP_CIPHER *c = EVP_CIPHER_fetch(libctx, v.cipher, nullptr);
        ASSERT_NE(c, nullptr);
        const Bytes key = hex(v.key), iv = hex(v.iv), ct = hex(v.ct);
        // Takes 64 bytes for the full rows, 18 for CFB8 and 2 for CFB1, whose 16 one-bit segments
        // fill two bytes.
        const Bytes p(pt.begin(), pt.begin() + (long)ct.size());
        for (const auto &cut : cuts) {
            // The ECB and CBC answers are as long as the plaintext, so these runs must go without
            // padding, which would add a 16-byte block to the 64.
            CipherRun e = crypt(c, key, iv, p, 1, cut, 0);
            ASSERT_TRUE(e.ok);
            // Compared with the table text itself, so new rows must use the same letter case as
            // to_hex.
            EXPECT_EQ(to_hex(e.out), v.ct);
            CipherRun d = crypt(c, key, iv, ct, 0, cut, 0);
            ASSERT_TRUE(d.ok);
            EXPECT_EQ(d.out, p);
        }
        EVP_CIPHER_free(c);
    }
}

}  // namespace
