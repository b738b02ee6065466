# GMP makes the keys and checks the range of the secrets.
target_link_libraries(${tname} PRIVATE PkgConfig::GMP)
