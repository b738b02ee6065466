# The tests reach the store's entries (ssl/ech) and write base64 text with
# Nettle.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl)
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
# The handshake tests drive our client and server through the SSL test
# helpers with the certtool leaves of test/certs; Nettle's HMAC-SHA256 and
# SHA-256 recompute the acceptance confirmation.
target_link_libraries(${tname} PRIVATE tessarn_testutil)
target_compile_definitions(${tname} PRIVATE ECH_TEST_CERTS_DIR="${CMAKE_SOURCE_DIR}/test/certs")
