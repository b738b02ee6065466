# Nettle's MD5, AES and triple DES recompute the legacy PEM encryption.
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
