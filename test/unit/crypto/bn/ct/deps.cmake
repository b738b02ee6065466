# The constant-time harness (not in sanitizer builds: memcheck cannot run
# them): under memcheck, secret words are marked
# undefined, so any branch or memory index derived from them is reported.
find_program(VALGRIND valgrind)
if(VALGRIND AND NOT TESSARN_SANITIZE)
  add_test(NAME ${tname}_memcheck
           COMMAND ${VALGRIND} --error-exitcode=1 --quiet --track-origins=yes
                   $<TARGET_FILE:${tname}> --gtest_brief=1)
  set_tests_properties(${tname}_memcheck PROPERTIES LABELS "valgrind" TIMEOUT 600)
endif()
