# libsodium's Argon2 is the independent reference for single-lane hashes.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(${tname} PRIVATE PkgConfig::SODIUM)
