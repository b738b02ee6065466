# The server tests reach the library's internal objects, drive pairs through
# the SSL test helpers and read the certtool certificates of test/certs.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl)
target_link_libraries(${tname} PRIVATE tessarn_testutil)
target_compile_definitions(${tname} PRIVATE SRV_TEST_CERTS_DIR="${CMAKE_SOURCE_DIR}/test/certs")
# Nettle's HMAC-SHA256 and SHA-256 are the independent reference for the
# cookie MAC and the restored transcript, its X25519 (hogweed) for the
# server's key share.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SRV_TEST_NETTLE REQUIRED IMPORTED_TARGET nettle hogweed)
target_link_libraries(${tname} PRIVATE PkgConfig::SRV_TEST_NETTLE)
# The OCSP responses and certificates the stapling cases serve.
target_compile_definitions(${tname} PRIVATE SRV_OCSP_DIR="${CMAKE_SOURCE_DIR}/test/vectors/ocsp")
