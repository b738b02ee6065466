# The tests reach the store's entries (ssl/ech) and write base64 text with
# Nettle.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl)
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
