# Nettle's AES is the independent reference for the counter-wrap stream.
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)

tessarn_require_vectors(acvp/ctrDRBG-1.0.json)
tessarn_require_vectors(acvp/hashDRBG-1.0.json acvp/hmacDRBG-1.0.json)
