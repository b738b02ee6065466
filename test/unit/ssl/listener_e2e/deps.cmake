# The tests reach the listener's internal objects; the server uses the
# certtool certificates of test/certs.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl ${CMAKE_SOURCE_DIR}/ssl/dtls)
target_link_libraries(${tname} PRIVATE tessarn_testutil)
target_compile_definitions(${tname} PRIVATE LISTENER_CERTS_DIR="${CMAKE_SOURCE_DIR}/test/certs")
