# GMP is the independent oracle of the differential tests.
target_link_libraries(${tname} PRIVATE PkgConfig::GMP)
