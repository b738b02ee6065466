# libgcrypt (OCB, GCM-SIV, SM4-XTS) and Nettle (AES for the shared AEAD
# helpers) are the independent references on random data.
if(NOT GCRYPT_LIB)
  message(FATAL_ERROR "libgcrypt is needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE ${GCRYPT_LIB} PkgConfig::NETTLE)
tessarn_require_vectors(
    wycheproof/aes_xts_test.json
    wycheproof/aes_wrap_test.json
    wycheproof/aes_kwp_test.json
    wycheproof/aes_siv_cmac_test.json
    wycheproof/aead_aes_siv_cmac_test.json
    wycheproof/aes_gcm_siv_test.json)
