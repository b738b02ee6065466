# Nettle's HMAC is the reference for the constant-time record HMAC.
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
