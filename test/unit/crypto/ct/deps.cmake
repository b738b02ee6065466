find_program(VALGRIND valgrind)
if(VALGRIND AND NOT TESSARN_SANITIZE)
  add_test(NAME ${tname}_valgrind
           COMMAND ${VALGRIND} --error-exitcode=1 --quiet $<TARGET_FILE:${tname}> --gtest_brief=1)
  set_tests_properties(${tname}_valgrind PROPERTIES LABELS "unit;valgrind" TIMEOUT 600)
endif()
