# GMP is the independent oracle of the differential tests.
target_link_libraries(${tname} PRIVATE PkgConfig::GMP)
tessarn_require_vectors(wycheproof/primality_test.json)
