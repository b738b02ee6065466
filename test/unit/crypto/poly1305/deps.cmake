pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(${tname} PRIVATE PkgConfig::SODIUM PkgConfig::NETTLE)

tessarn_require_vectors(
    wycheproof/chacha20_poly1305_test.json)
