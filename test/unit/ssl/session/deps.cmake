# The tests reach the library's internal objects; Nettle (an independent
# implementation of AES-256-CBC and HMAC-SHA256) seals the tickets the
# ticket reader is given.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SESSION_TEST_NETTLE REQUIRED IMPORTED_TARGET nettle)
target_link_libraries(${tname} PRIVATE PkgConfig::SESSION_TEST_NETTLE)
