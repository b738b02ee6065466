# The chain verification fuzz target, run directly over its seed corpus and
# mutations of it.
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/x509_verify_fuzz.cc)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/fuzz/corpus/x509_verify_fuzz
     ${CMAKE_CURRENT_BINARY_DIR}/x509_verify_fuzz_corpus SYMBOLIC)
