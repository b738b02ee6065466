# Our DTLS client against the GnuTLS peer program in datagram mode and
# gnutls-cli/gnutls-serv over UDP on loopback.
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/interop/peer_process.cc)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/interop ${CMAKE_SOURCE_DIR}/ssl)
find_package(PkgConfig REQUIRED)
pkg_check_modules(DTLS_INTEROP_GNUTLS QUIET gnutls)
if(DTLS_INTEROP_GNUTLS_FOUND)
  add_dependencies(${tname} gnutls_peer)
endif()
foreach(p wolfssl mbedtls botan)
  if(TARGET ${p}_peer)
    add_dependencies(${tname} ${p}_peer)
  endif()
endforeach()
