# libgcrypt is the independent reference on random data.
if(NOT GCRYPT_LIB)
  message(FATAL_ERROR "libgcrypt is needed by ${tname}")
endif()
target_link_libraries(${tname} PRIVATE ${GCRYPT_LIB})
tessarn_require_vectors(
    wycheproof/camellia_wrap_test.json
    wycheproof/camellia_ccm_test.json)
