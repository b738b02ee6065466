include(${CMAKE_SOURCE_DIR}/test/fixtures/provider/fixture.cmake)
target_sources(${tname} PRIVATE ${TSRN_FAKE_PROVIDER_DIR}/fake_provider.cc)
target_include_directories(${tname} PRIVATE ${TSRN_FAKE_PROVIDER_DIR})
