include(${CMAKE_SOURCE_DIR}/test/support/wycheproof_rsa.cmake)
# Random keys come from GMP; OAEP ciphertexts are exchanged with libgcrypt
# and Botan 2, PKCS#1 v1.5 ones with Nettle.
target_link_libraries(${tname} PRIVATE PkgConfig::GMP PkgConfig::NETTLE)
if(NOT GCRYPT_LIB OR NOT TARGET tessarn_botan_static)
  message(FATAL_ERROR "libgcrypt and Botan 2 (static archive) are needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE ${GCRYPT_LIB} tessarn_botan_static)
tessarn_require_vectors(
    ${TESSARN_WYCHEPROOF_RSA_OAEP_VECTORS}
    wycheproof/rsa_pkcs1_2048_test.json
    wycheproof/rsa_pkcs1_3072_test.json
    wycheproof/rsa_pkcs1_4096_test.json)
