# Nettle (hogweed, with GMP) computes the public points independently.
pkg_check_modules(GMP REQUIRED IMPORTED_TARGET gmp)
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE PkgConfig::GMP)
