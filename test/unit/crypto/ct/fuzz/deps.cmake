# The SCT list fuzz target, run directly over its seed corpus and mutations.
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/sct_fuzz.cc)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/fuzz/corpus/sct_fuzz
     ${CMAKE_CURRENT_BINARY_DIR}/sct_fuzz_corpus SYMBOLIC)
