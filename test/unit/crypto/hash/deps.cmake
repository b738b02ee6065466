# Nettle is the independent implementation every digest is checked against.
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
