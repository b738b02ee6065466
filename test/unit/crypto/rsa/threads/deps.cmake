# GMP makes the keys and checks the results.
target_link_libraries(${tname} PRIVATE PkgConfig::GMP)
