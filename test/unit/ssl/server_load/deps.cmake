# The server under load: our server's certificate from test/certs, and
# gnutls-cli (GnuTLS's client program, an independent peer) for a quarter of
# the connections.
target_compile_definitions(${tname} PRIVATE LOAD_TEST_CERTS_DIR="${CMAKE_SOURCE_DIR}/test/certs")
