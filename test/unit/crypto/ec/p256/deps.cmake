# GMP is the reference for the kernels and the products; Nettle is a peer
# for a few products.
pkg_check_modules(GMP REQUIRED IMPORTED_TARGET gmp)
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE PkgConfig::GMP)

# The built-in generator table is the generator's output: regenerate it and
# compare with the checked-in file.
add_executable(p256_table_gen ${CMAKE_SOURCE_DIR}/scripts/p256_table/p256_table_gen.cc)
target_link_libraries(p256_table_gen PRIVATE PkgConfig::GMP)
add_test(NAME p256_table_regenerate
         COMMAND p256_table_gen --check ${CMAKE_SOURCE_DIR}/crypto/ec/ec_p256_table.cc)
set_tests_properties(p256_table_regenerate PROPERTIES LABELS "unit")
