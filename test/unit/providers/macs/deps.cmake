tessarn_require_vectors(
    wycheproof/hmac_sha1_test.json
    wycheproof/hmac_sha224_test.json
    wycheproof/hmac_sha256_test.json
    wycheproof/hmac_sha384_test.json
    wycheproof/hmac_sha512_test.json
    wycheproof/hmac_sha512_224_test.json
    wycheproof/hmac_sha512_256_test.json
    wycheproof/hmac_sha3_224_test.json
    wycheproof/hmac_sha3_256_test.json
    wycheproof/hmac_sha3_384_test.json
    wycheproof/hmac_sha3_512_test.json
    wycheproof/hmac_sm3_test.json
    wycheproof/kmac128_no_customization_test.json
    wycheproof/kmac256_no_customization_test.json
    wycheproof/siphash_1_3_test.json
    wycheproof/siphash_2_4_test.json
    wycheproof/siphash_4_8_test.json
    wycheproof/aes_cmac_test.json
    wycheproof/aes_gmac_test.json
    blake2/blake2-kat.json)
# libgcrypt is the independent reference for CMAC over triple DES.
if(NOT GCRYPT_LIB)
  message(FATAL_ERROR "libgcrypt is needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE ${GCRYPT_LIB})
