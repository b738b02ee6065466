target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)

# Constant-time harness for the AES variants, run under valgrind.
find_program(VALGRIND valgrind)
if(VALGRIND AND NOT TESSARN_SANITIZE)
  add_executable(aes_ct_check ${CMAKE_CURRENT_LIST_DIR}/valgrind/aes_ct_check.cc)
  target_link_libraries(aes_ct_check PRIVATE tesscore_static)
  add_test(NAME aes_ct_valgrind
           COMMAND ${VALGRIND} --error-exitcode=1 --quiet $<TARGET_FILE:aes_ct_check>)
  set_tests_properties(aes_ct_valgrind PROPERTIES LABELS "valgrind" TIMEOUT 600)
endif()

tessarn_require_vectors(
    wycheproof/aes_xts_test.json)
