tessarn_require_vectors(
    gnutls/p8_ec_plain.der
    gnutls/p8_ec_aes128.der
    gnutls/p8_ec_aes256.der
    gnutls/p8_ec_3des.der
    gnutls/p8_ec_3des_pkcs12.der)
# Nettle makes the legacy PEM encryption that the decoder must undo.
target_link_libraries(${tname} PRIVATE PkgConfig::NETTLE)
