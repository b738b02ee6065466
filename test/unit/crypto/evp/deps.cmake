# Nettle's base64 serves as an independent oracle for the encoder.
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
