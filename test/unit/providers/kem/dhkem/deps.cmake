# Nettle (HKDF, X25519, NIST curves) with GMP is the independent DHKEM.
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE PkgConfig::GMP)
