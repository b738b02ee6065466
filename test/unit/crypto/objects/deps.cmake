include(${CMAKE_SOURCE_DIR}/test/fixtures/provider/fixture.cmake)
target_sources(${tname} PRIVATE ${TSRN_FAKE_PROVIDER_DIR}/fake_provider.cc)
target_include_directories(${tname} PRIVATE ${TSRN_FAKE_PROVIDER_DIR})
# The generated object table must match its sources (needs python3, which
# only the generator uses).
find_program(TSRN_PYTHON3 python3)
if(TSRN_PYTHON3)
  add_test(NAME objects_table_in_sync
           COMMAND ${TSRN_PYTHON3} ${CMAKE_SOURCE_DIR}/crypto/objects/gen_obj_dat.py --check)
  set_tests_properties(objects_table_in_sync PROPERTIES LABELS "unit")
else()
  message(STATUS "python3 not found: the object table is not checked against its sources")
endif()
