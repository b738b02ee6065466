pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(${tname} PRIVATE PkgConfig::SODIUM)

tessarn_require_vectors(
    wycheproof/siphash_1_3_test.json
    wycheproof/siphash_2_4_test.json
    wycheproof/siphash_4_8_test.json)
