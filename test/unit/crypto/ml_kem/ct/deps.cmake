# Under memcheck, a branch or memory index that depends on the private key,
# the decrypted message or the encapsulation entropy fails the run.
tessarn_ct_harness()
# The positive control: the marked key material must reach the shared
# secret, so branching on the result is reported.
if(VALGRIND AND NOT TESSARN_SANITIZE)
  add_test(NAME ${tname}_valgrind_control
           COMMAND ${VALGRIND} --quiet $<TARGET_FILE:${tname}> --gtest_brief=1
                   --gtest_filter=HarnessControl.*)
  set_tests_properties(${tname}_valgrind_control PROPERTIES LABELS "valgrind" TIMEOUT 300)
endif()
