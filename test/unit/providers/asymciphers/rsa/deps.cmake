# Random keys come from GMP; OAEP ciphertexts are exchanged with libgcrypt
# and Botan 2, PKCS#1 v1.5 ones with Nettle.
target_link_libraries(${tname} PRIVATE PkgConfig::GMP PkgConfig::NETTLE)
if(NOT GCRYPT_LIB OR NOT TARGET tessarn_botan_static)
  message(FATAL_ERROR "libgcrypt and Botan 2 (static archive) are needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE ${GCRYPT_LIB} tessarn_botan_static)
tessarn_require_vectors(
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
    wycheproof/rsa_three_primes_oaep_4096_sha256_mgf1sha256_test.json
    wycheproof/rsa_pkcs1_2048_test.json
    wycheproof/rsa_pkcs1_3072_test.json
    wycheproof/rsa_pkcs1_4096_test.json)
