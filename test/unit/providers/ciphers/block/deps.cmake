# libgcrypt (Camellia, SM4, triple DES) and Botan through its C interface
# (ARIA) are the independent references on random data.
if(NOT GCRYPT_LIB)
  message(FATAL_ERROR "libgcrypt is needed by ${tname}")
endif()
if(NOT TARGET tessarn_botan_static)
  message(FATAL_ERROR "Botan 2 (static archive) is needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE ${GCRYPT_LIB} tessarn_botan_static)
tessarn_require_vectors(
    wycheproof/aria_cbc_pkcs5_test.json
    wycheproof/camellia_cbc_pkcs5_test.json
    wycheproof/aria_gcm_test.json
    wycheproof/aria_ccm_test.json
    wycheproof/sm4_gcm_test.json
    wycheproof/sm4_ccm_test.json
    wycheproof/aria_cmac_test.json
    wycheproof/camellia_cmac_test.json)
# Nettle's SHA-1 checks the triple-DES wrap's integrity value.
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
