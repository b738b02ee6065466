pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(${tname} PRIVATE PkgConfig::SODIUM ${GCRYPT_LIB})

tessarn_require_vectors(blake2/blake2-kat.json)
