include(${CMAKE_SOURCE_DIR}/test/fixtures/provider/fixture.cmake)
target_compile_definitions(${tname} PRIVATE TSRN_TEST_MODULES_DIR="${TSRN_TEST_MODULES_DIR}")
add_dependencies(${tname} tsrn_fake_provider_module)
