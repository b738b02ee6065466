# Under memcheck, the public value from a private value (the exponentiation
# of key generation) and the shared secret run with the private exponent
# marked undefined: a branch or memory index derived from it fails the run.
tessarn_ct_harness()
if(VALGRIND AND NOT TESSARN_SANITIZE)
  set_tests_properties(${tname}_valgrind PROPERTIES ENVIRONMENT
      "VALGRIND_OPTS=--suppressions=${CMAKE_CURRENT_LIST_DIR}/dh_ct.supp")
endif()
