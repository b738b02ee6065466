# Nettle's HMAC-SHA256 is the independent reference for the direct SHA-256 path.
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
