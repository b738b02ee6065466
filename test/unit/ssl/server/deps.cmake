# The server tests reach the library's internal objects, drive pairs through
# the SSL test helpers and read the certtool certificates of test/certs.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl)
target_link_libraries(${tname} PRIVATE tessarn_testutil)
target_compile_definitions(${tname} PRIVATE SRV_TEST_CERTS_DIR="${CMAKE_SOURCE_DIR}/test/certs")
