# Nettle is the independent reference for the digests on random inputs.
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
