# Independent libraries as oracles: libsodium and Nettle for X25519 and
# Ed25519, Botan 2 (static archive) as a third.
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
target_link_libraries(${tname} PRIVATE PkgConfig::SODIUM PkgConfig::NETTLE)
if(TARGET tessarn_botan_static)
  target_link_libraries(${tname} PRIVATE tessarn_botan_static)
  target_compile_definitions(${tname} PRIVATE HAVE_TEST_BOTAN=1)
endif()

tessarn_require_vectors(
    wycheproof/x25519_test.json
    wycheproof/ed25519_test.json
    ed25519/sign.input)

# The constant tables of the Curve25519 and Curve448 code are the generator's
# output: regenerate them and compare with the checked-in files.
pkg_check_modules(GMP REQUIRED IMPORTED_TARGET gmp)
add_executable(ecx_tables_gen ${CMAKE_SOURCE_DIR}/scripts/ecx_tables/ecx_tables_gen.cc)
target_link_libraries(ecx_tables_gen PRIVATE PkgConfig::GMP)
add_test(NAME ecx_tables_regenerate
         COMMAND ecx_tables_gen --check
                 ${CMAKE_SOURCE_DIR}/crypto/curve25519/ed25519_tables.inc
                 ${CMAKE_SOURCE_DIR}/crypto/curve25519/ed25519_tables_51.inc
                 ${CMAKE_SOURCE_DIR}/crypto/curve448/curve448_tables.inc)
set_tests_properties(ecx_tables_regenerate PROPERTIES LABELS "unit")

# GMP as a third oracle of the divstep inversion.
target_link_libraries(${tname} PRIVATE PkgConfig::GMP)
