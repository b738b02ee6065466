# The OCSP fuzz target, run directly over its seed corpus and mutations of it.
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/ocsp_fuzz.cc)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/fuzz/corpus/ocsp_fuzz
     ${CMAKE_CURRENT_BINARY_DIR}/ocsp_fuzz_corpus SYMBOLIC)
