# The DH fuzz target, run directly over its seed corpus and mutations of it.
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/dh_fuzz.cc)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/fuzz/corpus/dh_fuzz
     ${CMAKE_CURRENT_BINARY_DIR}/dh_fuzz_corpus SYMBOLIC)
