# Under memcheck, a branch or memory index that depends on a private key,
# a signing nonce or a secret scalar fails the run.
tessarn_ct_harness()
# The positive control: a recoding that branches on a secret must be
# flagged. Its run counts memcheck's reports itself, so no exit code is
# asked for.
if(VALGRIND AND NOT TESSARN_SANITIZE)
  add_test(NAME ${tname}_valgrind_control
           COMMAND ${VALGRIND} --quiet $<TARGET_FILE:${tname}> --gtest_brief=1
                   --gtest_filter=HarnessControl.*)
  set_tests_properties(${tname}_valgrind_control PROPERTIES LABELS "valgrind" TIMEOUT 300)
endif()
