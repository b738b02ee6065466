tessarn_require_vectors(
    gnutls/p8_rsa_plain.der
    gnutls/p8_ec_plain.der
    gnutls/p8_ed25519_plain.der
    pkcs12/certtool_aes128_sha256.p12
    pkcs12/certtool_aes256_sha256_ec.p12
    pkcs12/certtool_ed25519.p12)
