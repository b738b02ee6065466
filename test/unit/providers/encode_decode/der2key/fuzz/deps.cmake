# The decoder chain fuzz target, run directly over its seed corpus and
# mutations of it.
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/decoder_chain_fuzz.cc)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/fuzz/corpus/decoder_chain_fuzz
     ${CMAKE_CURRENT_BINARY_DIR}/decoder_chain_fuzz_corpus SYMBOLIC)
