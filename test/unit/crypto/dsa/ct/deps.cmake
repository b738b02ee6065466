# Under memcheck, DSA signing runs with the private value marked undefined:
# a branch or memory index derived from it fails the run. The positive
# control checks that a general division of a secret is flagged.
tessarn_require_vectors(
    wycheproof/dsa_2048_224_sha224_test.json
    wycheproof/dsa_2048_256_sha256_test.json)
tessarn_ct_harness()
if(VALGRIND AND NOT TESSARN_SANITIZE)
  set_tests_properties(${tname}_valgrind PROPERTIES ENVIRONMENT
      "VALGRIND_OPTS=--suppressions=${CMAKE_CURRENT_LIST_DIR}/dsa_sign_ct.supp")
  add_test(NAME ${tname}_valgrind_control
           COMMAND ${VALGRIND} --quiet $<TARGET_FILE:${tname}> --gtest_brief=1
                   --gtest_filter=HarnessControl.*)
  set_tests_properties(${tname}_valgrind_control PROPERTIES LABELS "valgrind" TIMEOUT 300)
endif()
