# The client messages built as the construction test program builds them
# (its embedded certificate and key: test/probe), checked by independent
# peers: the GnuTLS server peer (test/interop) reads the ClientHello and
# Nettle decrypts the RSA premaster.
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/interop/peer_process.cc)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/interop ${CMAKE_SOURCE_DIR}/ssl
                           ${CMAKE_SOURCE_DIR}/test/probe)
find_package(PkgConfig REQUIRED)
pkg_check_modules(CLIENT_MSGS_NETTLE REQUIRED IMPORTED_TARGET nettle hogweed gmp)
target_link_libraries(${tname} PRIVATE PkgConfig::CLIENT_MSGS_NETTLE)
pkg_check_modules(CLIENT_MSGS_GNUTLS QUIET gnutls)
if(CLIENT_MSGS_GNUTLS_FOUND)
  add_dependencies(${tname} gnutls_peer)
endif()
