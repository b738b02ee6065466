# The fake provider supplies the operations a context runs; the context's
# control entry point is wrapped so the test sees each control issued.
include(${CMAKE_SOURCE_DIR}/test/fixtures/provider/fixture.cmake)
target_sources(${tname} PRIVATE ${TSRN_FAKE_PROVIDER_DIR}/fake_provider.cc)
target_include_directories(${tname} PRIVATE ${TSRN_FAKE_PROVIDER_DIR})
target_link_options(${tname} PRIVATE "LINKER:--wrap=EVP_PKEY_CTX_ctrl")
