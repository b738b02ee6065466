target_link_libraries(${tname} PRIVATE ${GCRYPT_LIB})
tessarn_require_vectors(
    wycheproof/aes_xts_test.json)
