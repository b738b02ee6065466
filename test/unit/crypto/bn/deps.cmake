# GMP is the independent oracle of the differential tests.
target_link_libraries(${tname} PRIVATE PkgConfig::GMP)
tessarn_require_vectors(wycheproof/primality_test.json)
# The generated column kernels must match their generator.
find_program(TSRN_PYTHON3 python3)
if(TSRN_PYTHON3)
  add_test(NAME bn_cols_in_sync
           COMMAND ${TSRN_PYTHON3} ${CMAKE_SOURCE_DIR}/crypto/bn/gen_bn_cols.py --check)
  set_tests_properties(bn_cols_in_sync PROPERTIES LABELS "unit")
endif()
