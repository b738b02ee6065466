# Nettle's HKDF checks the labelled steps.
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
