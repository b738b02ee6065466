# The tests reach the listener's internal objects.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl ${CMAKE_SOURCE_DIR}/ssl/dtls)
