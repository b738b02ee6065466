# Under memcheck, a branch or memory index that depends on the private
# vectors, the signing seed or the mask fails the run.
tessarn_ct_harness()
# The positive control: a routine that branches on its (here secret) input
# must be flagged. Its run counts memcheck's reports itself.
if(VALGRIND AND NOT TESSARN_SANITIZE)
  add_test(NAME ${tname}_valgrind_control
           COMMAND ${VALGRIND} --quiet $<TARGET_FILE:${tname}> --gtest_brief=1
                   --gtest_filter=HarnessControl.*)
  set_tests_properties(${tname}_valgrind_control PROPERTIES LABELS "valgrind" TIMEOUT 300)
endif()
