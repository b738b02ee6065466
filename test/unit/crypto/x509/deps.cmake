# Nettle's SHA-1 is the reference for the name hash.
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
