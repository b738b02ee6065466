tessarn_require_vectors(
    store_pkcs12/nomac.p12
    store_pkcs12/password.p12
    store_pkcs12/empty.p12
    store_pkcs12/ee.der
    store_pkcs12/inter.der
    store_pkcs12/root.der)
