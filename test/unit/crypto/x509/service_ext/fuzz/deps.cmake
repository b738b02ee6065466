# The service-extension fuzz target, run directly over its seed corpus and
# mutations.
target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz/x509v3_service_ext_fuzz.cc)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/fuzz/corpus/x509v3_service_ext_fuzz
     ${CMAKE_CURRENT_BINARY_DIR}/x509v3_service_ext_fuzz_corpus SYMBOLIC)
