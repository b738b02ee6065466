# Nettle (key wrap) and libgcrypt (key wrap with padding) are the
# independent references for random inputs.
if(NOT GCRYPT_LIB)
  message(FATAL_ERROR "libgcrypt is needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE ${GCRYPT_LIB})
tessarn_require_vectors(
    wycheproof/aes_wrap_test.json
    wycheproof/aes_kwp_test.json)
