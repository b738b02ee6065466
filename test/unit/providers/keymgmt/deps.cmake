include(${CMAKE_SOURCE_DIR}/test/support/wycheproof_rsa.cmake)
# GMP checks generated keys; Botan 2 (static archive) and libgcrypt verify
# RSA and DSA signatures made with keys generated here.
if(NOT GCRYPT_LIB OR NOT TARGET tessarn_botan_static)
  message(FATAL_ERROR "libgcrypt and Botan 2 (static archive) are needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE PkgConfig::GMP ${GCRYPT_LIB} tessarn_botan_static)
tessarn_require_vectors(
    ${TESSARN_WYCHEPROOF_RSA_OAEP_VECTORS}
    wycheproof/rsa_pkcs1_2048_test.json
    wycheproof/rsa_pkcs1_3072_test.json
    wycheproof/rsa_pkcs1_4096_test.json
    wycheproof/dsa_2048_224_sha224_test.json
    wycheproof/dsa_2048_224_sha256_test.json
    wycheproof/dsa_2048_256_sha256_test.json
    wycheproof/dsa_3072_256_sha256_test.json)
