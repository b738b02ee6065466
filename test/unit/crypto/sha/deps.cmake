target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
