target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
tessarn_require_vectors(
    wycheproof/aes_gcm_test.json
    wycheproof/aes_gmac_test.json)
