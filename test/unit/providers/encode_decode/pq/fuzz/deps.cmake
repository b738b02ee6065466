# The post-quantum codec fuzz target, run directly over its seed corpus and
# mutations of it.
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/pq_codec_fuzz.cc)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/fuzz/corpus/pq_codec_fuzz
     ${CMAKE_CURRENT_BINARY_DIR}/pq_codec_fuzz_corpus SYMBOLIC)
