# Under memcheck, the padding checks, the implicit-rejection key and the
# CRT exponentiation run with the block and the key marked undefined: a
# branch or memory index derived from them fails the run. GMP makes the key.
target_link_libraries(${tname} PRIVATE PkgConfig::GMP)
tessarn_ct_harness()
if(VALGRIND AND NOT TESSARN_SANITIZE)
  set_tests_properties(${tname}_valgrind PROPERTIES ENVIRONMENT
      "VALGRIND_OPTS=--suppressions=${CMAKE_CURRENT_LIST_DIR}/bn_exp_pair.supp")
endif()
