// The Wycheproof RSA-OAEP files (test/vectors/wycheproof/), named once for
// every test that walks them: the files of two-prime keys, then those of
// three-prime keys. test/support/wycheproof_rsa.cmake lists the same files
// for the configuration check.
#ifndef TESSARN_TEST_SUPPORT_WYCHEPROOF_RSA_H
#define TESSARN_TEST_SUPPORT_WYCHEPROOF_RSA_H

#include <array>

namespace wycheproof_rsa {

inline constexpr std::array<const char *, 22> kOaepTwoPrimeFiles = {
    "rsa_oaep_2048_sha1_mgf1sha1_test.json",
    "rsa_oaep_2048_sha224_mgf1sha1_test.json",
    "rsa_oaep_2048_sha224_mgf1sha224_test.json",
    "rsa_oaep_2048_sha256_mgf1sha1_test.json",
    "rsa_oaep_2048_sha256_mgf1sha256_test.json",
    "rsa_oaep_2048_sha384_mgf1sha1_test.json",
    "rsa_oaep_2048_sha384_mgf1sha384_test.json",
    "rsa_oaep_2048_sha512_224_mgf1sha1_test.json",
    "rsa_oaep_2048_sha512_224_mgf1sha512_224_test.json",
    "rsa_oaep_2048_sha512_mgf1sha1_test.json",
    "rsa_oaep_2048_sha512_mgf1sha512_test.json",
    "rsa_oaep_3072_sha256_mgf1sha1_test.json",
    "rsa_oaep_3072_sha256_mgf1sha256_test.json",
    "rsa_oaep_3072_sha512_256_mgf1sha1_test.json",
    "rsa_oaep_3072_sha512_256_mgf1sha512_256_test.json",
    "rsa_oaep_3072_sha512_mgf1sha1_test.json",
    "rsa_oaep_3072_sha512_mgf1sha512_test.json",
    "rsa_oaep_4096_sha256_mgf1sha1_test.json",
    "rsa_oaep_4096_sha256_mgf1sha256_test.json",
    "rsa_oaep_4096_sha512_mgf1sha1_test.json",
    "rsa_oaep_4096_sha512_mgf1sha512_test.json",
    "rsa_oaep_misc_test.json",
};

inline constexpr std::array<const char *, 3> kOaepThreePrimeFiles = {
    "rsa_three_primes_oaep_2048_sha1_mgf1sha1_test.json",
    "rsa_three_primes_oaep_3072_sha224_mgf1sha224_test.json",
    "rsa_three_primes_oaep_4096_sha256_mgf1sha256_test.json",
};

// Every OAEP file, the two-prime ones first.
inline constexpr std::array<const char *, 25> kOaepFiles = [] {
    std::array<const char *, 25> all{};
    for (size_t i = 0; i < kOaepTwoPrimeFiles.size(); i++)
        all[i] = kOaepTwoPrimeFiles[i];
    for (size_t i = 0; i < kOaepThreePrimeFiles.size(); i++)
        all[kOaepTwoPrimeFiles.size() + i] = kOaepThreePrimeFiles[i];
    return all;
}();

}  // namespace wycheproof_rsa

#endif
