# Under memcheck, PKCS#1 v1.5 decryption (implicit rejection) and the TLS
# pre-master unwrap run through the provider with the decrypted block marked
# undefined where the key operation makes it: a branch or memory index
# derived from it fails the run. The positive control checks that the mark
# reaches the result (a branch on an explicit-rejection answer is flagged).
# GMP makes the key.
target_link_libraries(${tname} PRIVATE PkgConfig::GMP)
tessarn_ct_harness()
if(VALGRIND AND NOT TESSARN_SANITIZE)
  add_test(NAME ${tname}_valgrind_control
           COMMAND ${VALGRIND} --quiet $<TARGET_FILE:${tname}> --gtest_brief=1
                   --gtest_filter=HarnessControl.*)
  set_tests_properties(${tname}_valgrind_control PROPERTIES LABELS "valgrind" TIMEOUT 300)
endif()
