# The key-exchange tests reach the library's internal objects (the
# connection's SRP state, its cipher and method) and read the RFC 5054 vector.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl)
tessarn_require_vectors(srp/rfc5054-srp.json)
