# The request, attribute-certificate and RFC 3779 text fuzz target, run
# directly over its seed corpus and mutations of it.
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/x509_req_fuzz.cc)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/fuzz/corpus/x509_req_fuzz
     ${CMAKE_CURRENT_BINARY_DIR}/x509_req_fuzz_corpus SYMBOLIC)
