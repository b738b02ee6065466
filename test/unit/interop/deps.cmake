# The peer processes run by these tests (test/interop); the FULL_ cases (the
# wide matrix) also run when the tree is configured with TESSARN_FULL_INTEROP=1.
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/interop/peer_process.cc
                              ${CMAKE_SOURCE_DIR}/test/interop/peer_pair.cc)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/interop)
tessarn_require_vectors(ocsp/resp_good.der)
if("$ENV{TESSARN_FULL_INTEROP}" STREQUAL "1" AND NOT TESSARN_FULL_TESTS AND NOT TESSARN_SANITIZE)
  add_test(NAME ${tname}_full COMMAND ${tname} --gtest_brief=1 "--gtest_filter=*.FULL_*")
  set_tests_properties(${tname}_full PROPERTIES LABELS "unit;interop;full" TIMEOUT 3000
                                               ENVIRONMENT "${TESSARN_TEST_ENVIRONMENT}")
endif()
