target_sources(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/fixtures/codec/codec_provider.cc)
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/test/fixtures/codec)
