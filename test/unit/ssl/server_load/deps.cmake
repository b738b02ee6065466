# The server under load: our server's certificate from test/certs, and
# gnutls-cli (GnuTLS's client program, an independent peer) for a quarter of
# the connections.
target_compile_definitions(${tname} PRIVATE LOAD_TEST_CERTS_DIR="${CMAKE_SOURCE_DIR}/test/certs")
# Its threads and peer processes fill every core for a while: it runs alone,
# so that the timing of other tests is not disturbed by it.
set_tests_properties(${tname} PROPERTIES RUN_SERIAL TRUE)
