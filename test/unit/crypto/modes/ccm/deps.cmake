# Nettle's CCM is the independent reference for random parameters.
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
tessarn_require_vectors(
    wycheproof/aes_ccm_test.json)
