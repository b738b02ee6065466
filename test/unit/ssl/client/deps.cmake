# The client tests reach the library's internal objects.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl)
