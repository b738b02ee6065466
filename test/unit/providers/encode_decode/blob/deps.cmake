# The PVK fixture supplies the PVK key derivation and RC4 (over Nettle) and
# the test keys (made by Botan 2).
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
if(NOT TARGET tessarn_botan_static)
  message(FATAL_ERROR "the key-blob decoder tests need Botan 2's static library (libbotan-2-dev)")
endif()
target_link_libraries(${tname} PRIVATE tessarn_botan_static)
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/fixtures/pvk/pvk_provider.cc)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/fixtures/pvk)
