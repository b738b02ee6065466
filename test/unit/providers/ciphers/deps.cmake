# Nettle is the independent reference for AES on random inputs.
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)

tessarn_require_vectors(
    wycheproof/aes_cbc_pkcs5_test.json)
