# Under memcheck, a branch or memory index that depends on a secret scalar
# fails the run. The one branch the point code takes on purpose, the full
# addition doubling when its two inputs are the same point, sits alone in
# double_if_same; that frame's conditional jumps are suppressed, and the
# control run below (without the suppression) shows that it is seen.
tessarn_ct_harness()
if(VALGRIND AND NOT TESSARN_SANITIZE)
  set_tests_properties(${tname}_valgrind PROPERTIES
      ENVIRONMENT "VALGRIND_OPTS=--suppressions=${CMAKE_CURRENT_LIST_DIR}/same_point.supp")
  add_test(NAME ${tname}_valgrind_control
           COMMAND ${VALGRIND} --quiet $<TARGET_FILE:${tname}> --gtest_brief=1
                   --gtest_filter=HarnessControl.*)
  set_tests_properties(${tname}_valgrind_control PROPERTIES LABELS "valgrind" TIMEOUT 300)
endif()
