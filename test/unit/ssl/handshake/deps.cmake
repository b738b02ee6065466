# The tests reach the library's internal objects and read the RFC 8448
# traces and the NIST ACVP key-schedule files.
target_include_directories(${tname} PRIVATE ${CMAKE_SOURCE_DIR}/ssl)
tessarn_require_vectors(rfc8448/rfc8448-s3-simple-1-rtt-handshake.json
                        rfc8448/rfc8448-s4-resumed-0-rtt-handshake.json
                        rfc8448/rfc8448-s5-helloretryrequest.json
                        rfc8448/rfc8448-s6-client-authentication.json
                        rfc8448/rfc8448-s7-compatibility-mode.json
                        acvp/TLS-v1.3-KDF-RFC8446.json
                        acvp/TLS-v1.2-KDF-RFC7627.json
                        acvp/kdf-components-tls-1.0.json)
# Nettle's HKDF and SHA-2 are the independent reference for the label
# layouts (the DTLS prefix, key updates) and the DTLS transcript rule.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HANDSHAKE_TEST_NETTLE REQUIRED IMPORTED_TARGET nettle)
target_link_libraries(${tname} PRIVATE PkgConfig::HANDSHAKE_TEST_NETTLE)
# The key-mask test reads two leaf certificates made by certtool.
target_compile_definitions(${tname} PRIVATE HS_TEST_CERTS_DIR="${CMAKE_SOURCE_DIR}/test/certs")
# The transparency tests read the certtool certificates with embedded SCTs.
tessarn_require_vectors(ct/final.der ct/ca.der ct/final_sct_ext.hex)
target_compile_definitions(${tname} PRIVATE HS_TEST_CT_DIR="${CMAKE_SOURCE_DIR}/test/vectors/ct")
