# GMP is the oracle of the shared keys on the larger groups.
target_link_libraries(${tname} PRIVATE PkgConfig::GMP)
tessarn_require_vectors(srp/rfc5054-srp.json)
