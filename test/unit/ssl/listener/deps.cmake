# The tests reach the demultiplexer, the peer table and the datagram queues,
# which are internal to the TLS library.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl/dtls)
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
