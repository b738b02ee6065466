# The framework itself, and the demo program whose output the driver tests read.
target_link_libraries(${tname} PRIVATE tessarn_testutil)
add_dependencies(${tname} testutil_demo)
target_compile_definitions(${tname} PRIVATE TESTUTIL_DEMO="$<TARGET_FILE:testutil_demo>")
# A corpus driver over one of the fuzz targets.
add_dependencies(${tname} url_fuzz_corpus)
target_compile_definitions(${tname} PRIVATE TESTUTIL_CORPUS_PROGRAM="$<TARGET_FILE:url_fuzz_corpus>")
