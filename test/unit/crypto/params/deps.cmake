# The generated parameter names must match their table (needs python3, which
# only the generator uses).
find_program(TSRN_PYTHON3 python3)
if(TSRN_PYTHON3)
  add_test(NAME core_names_in_sync
           COMMAND ${TSRN_PYTHON3} ${CMAKE_SOURCE_DIR}/crypto/params/gen_core_names.py --check)
  set_tests_properties(core_names_in_sync PROPERTIES LABELS "unit")
else()
  message(STATUS "python3 not found: the parameter names are not checked against their table")
endif()
