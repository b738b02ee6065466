# The Wycheproof RSA-OAEP files that test/support/wycheproof_rsa.h names,
# for tessarn_require_vectors in the deps.cmake of the tests that read them.
set(TESSARN_WYCHEPROOF_RSA_OAEP_VECTORS
    wycheproof/rsa_oaep_2048_sha1_mgf1sha1_test.json
    wycheproof/rsa_oaep_2048_sha224_mgf1sha1_test.json
    wycheproof/rsa_oaep_2048_sha224_mgf1sha224_test.json
    wycheproof/rsa_oaep_2048_sha256_mgf1sha1_test.json
    wycheproof/rsa_oaep_2048_sha256_mgf1sha256_test.json
    wycheproof/rsa_oaep_2048_sha384_mgf1sha1_test.json
    wycheproof/rsa_oaep_2048_sha384_mgf1sha384_test.json
    wycheproof/rsa_oaep_2048_sha512_224_mgf1sha1_test.json
    wycheproof/rsa_oaep_2048_sha512_224_mgf1sha512_224_test.json
    wycheproof/rsa_oaep_2048_sha512_mgf1sha1_test.json
    wycheproof/rsa_oaep_2048_sha512_mgf1sha512_test.json
    wycheproof/rsa_oaep_3072_sha256_mgf1sha1_test.json
    wycheproof/rsa_oaep_3072_sha256_mgf1sha256_test.json
    wycheproof/rsa_oaep_3072_sha512_256_mgf1sha1_test.json
    wycheproof/rsa_oaep_3072_sha512_256_mgf1sha512_256_test.json
    wycheproof/rsa_oaep_3072_sha512_mgf1sha1_test.json
    wycheproof/rsa_oaep_3072_sha512_mgf1sha512_test.json
    wycheproof/rsa_oaep_4096_sha256_mgf1sha1_test.json
    wycheproof/rsa_oaep_4096_sha256_mgf1sha256_test.json
    wycheproof/rsa_oaep_4096_sha512_mgf1sha1_test.json
    wycheproof/rsa_oaep_4096_sha512_mgf1sha512_test.json
    wycheproof/rsa_oaep_misc_test.json
    wycheproof/rsa_three_primes_oaep_2048_sha1_mgf1sha1_test.json
    wycheproof/rsa_three_primes_oaep_3072_sha224_mgf1sha224_test.json
    wycheproof/rsa_three_primes_oaep_4096_sha256_mgf1sha256_test.json)
