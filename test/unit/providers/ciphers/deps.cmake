# Nettle is the independent reference for AES on random inputs.
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
