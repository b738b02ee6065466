# GMP for the table generator.
pkg_check_modules(GMP REQUIRED IMPORTED_TARGET gmp)

# The built-in generator tables are the generator's output: regenerate them
# and compare with the checked-in file.
add_executable(nist_fixed_table_gen
               ${CMAKE_SOURCE_DIR}/scripts/nist_fixed_table/nist_fixed_table_gen.cc)
target_link_libraries(nist_fixed_table_gen PRIVATE PkgConfig::GMP)
add_test(NAME nist_fixed_table_regenerate
         COMMAND nist_fixed_table_gen --check ${CMAKE_SOURCE_DIR}/crypto/ec/ec_nist_fixed_table.cc)
set_tests_properties(nist_fixed_table_regenerate PROPERTIES LABELS "unit")

# The MULX products and squares are the generator's output.
find_program(TSRN_PYTHON3 python3)
if(TSRN_PYTHON3)
  add_test(NAME ecp_fixed_asm_in_sync
           COMMAND ${TSRN_PYTHON3} ${CMAKE_SOURCE_DIR}/crypto/ec/gen_ecp_fixed_asm.py --check)
  set_tests_properties(ecp_fixed_asm_in_sync PROPERTIES LABELS "unit")
endif()
