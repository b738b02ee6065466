# The extension tests reach the library's internal objects, read the RFC
# 8448 trace with the PSK binder and the certificates made by certtool, and
# use GnuTLS to decode those certificates into the DER the lists must carry.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl)
tessarn_require_vectors(rfc8448/rfc8448-s4-resumed-0-rtt-handshake.json)
target_compile_definitions(${tname} PRIVATE EXT_TEST_CERTS_DIR="${CMAKE_SOURCE_DIR}/test/certs")
find_package(PkgConfig REQUIRED)
pkg_check_modules(EXT_TEST_GNUTLS REQUIRED IMPORTED_TARGET gnutls)
target_link_libraries(${tname} PRIVATE PkgConfig::EXT_TEST_GNUTLS)
# Real extension blocks (RFC 8448, GnuTLS) from the fuzz target's seeds.
target_compile_definitions(${tname} PRIVATE EXT_TEST_SEEDS_DIR="${CMAKE_SOURCE_DIR}/fuzz/corpus/tls_extensions_fuzz")
