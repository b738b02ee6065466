# Botan (through its C interface) is the independent reference on random
# data: libgcrypt and Nettle offer no ARIA here.
pkg_check_modules(BOTAN REQUIRED IMPORTED_TARGET botan-2)
target_link_libraries(${tname} PRIVATE PkgConfig::BOTAN)
tessarn_require_vectors(
    wycheproof/aria_wrap_test.json
    wycheproof/aria_kwp_test.json)
