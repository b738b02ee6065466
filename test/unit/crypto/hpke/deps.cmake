# Nettle's HKDF checks the labelled steps.
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
tessarn_require_vectors(hpke/rfc9180-appendix-a.json)
