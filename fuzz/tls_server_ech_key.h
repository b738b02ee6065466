// The fixed ECH key of the TLS server fuzz target and of its seed maker:
// the recipient key pair of RFC 9180 appendix A.1 (DHKEM X25519,
// HKDF-SHA256, AES-128-GCM), derived from its ikmR, in one ECHConfig for
// public.example with config_id 9.
#pragma once

#include <cstddef>

#include "../ssl/ech/ech_local.h"
#include "tessarn/bio.h"
#include "tessarn/ech.h"
#include "tessarn/err.h"

inline constexpr unsigned char kTlsServerEchIkm[32] = {
    0x6d, 0xb9, 0xdf, 0x30, 0xaa, 0x07, 0xdd, 0x42, 0xee, 0x5e, 0x81, 0x81, 0xaf, 0xdb, 0x97, 0x7e,
    0x53, 0x8f, 0x5e, 0x1f, 0xec, 0x8a, 0x06, 0x22, 0x3f, 0x33, 0xf7, 0x01, 0x3e, 0x52, 0x50, 0x37};

// The ECHConfigList around pub (32 bytes) into list; its length.
inline size_t tls_server_ech_list(const unsigned char *pub, unsigned char *list)
{
    static const char kName[] = "public.example";
    size_t n = 0;
    unsigned char cfg[128];
    cfg[n++] = 9;                   // config_id
    cfg[n++] = 0x00, cfg[n++] = 0x20;  // X25519
    cfg[n++] = 0x00, cfg[n++] = 0x20;
    for (size_t i = 0; i < 32; i++)
        cfg[n++] = pub[i];
    const unsigned char suites[] = {0x00, 0x04, 0x00, 0x01, 0x00, 0x01};
    for (unsigned char b : suites)
        cfg[n++] = b;
    cfg[n++] = 0;  // maximum_name_length
    cfg[n++] = sizeof(kName) - 1;
    for (size_t i = 0; i + 1 < sizeof(kName); i++)
        cfg[n++] = static_cast<unsigned char>(kName[i]);
    cfg[n++] = 0, cfg[n++] = 0;  // no extensions
    const size_t total = 4 + n;
    list[0] = static_cast<unsigned char>(total >> 8);
    list[1] = static_cast<unsigned char>(total);
    list[2] = 0xfe, list[3] = 0x0d;
    list[4] = static_cast<unsigned char>(n >> 8);
    list[5] = static_cast<unsigned char>(n);
    for (size_t i = 0; i < n; i++)
        list[6 + i] = cfg[i];
    return 2 + total;
}

// A store with the configuration; with_key adds the private key (server).
inline TSRN_ECHSTORE *tls_server_ech_store(bool with_key)
{
    const TSRN_HPKE_CIPHERSUITE suite = {TSRN_HPKE_KEM_ID_X25519, TSRN_HPKE_KDF_ID_HKDF_SHA256,
                                         TSRN_HPKE_AEAD_ID_AES_GCM_128};
    unsigned char pub[64];
    size_t publen = sizeof(pub);
    EVP_PKEY *priv = nullptr;
    TSRN_ECHSTORE *es = TSRN_ECHSTORE_new(nullptr, nullptr);
    if (es == nullptr
        || TSRN_HPKE_keygen(suite, pub, &publen, &priv, kTlsServerEchIkm, sizeof(kTlsServerEchIkm),
                            nullptr, nullptr)
               != 1
        || publen != 32) {
        TSRN_ECHSTORE_free(es);
        EVP_PKEY_free(priv);
        return nullptr;
    }
    unsigned char list[128];
    const size_t len = tls_server_ech_list(pub, list);
    BIO *in = BIO_new_mem_buf(list, static_cast<int>(len));
    const int ok = in != nullptr
                   && (with_key ? ech_read_priv_echconfiglist(es, in, priv, 1)
                                : TSRN_ECHSTORE_read_echconfiglist(es, in))
                          == 1;
    BIO_free(in);
    EVP_PKEY_free(priv);
    if (!ok) {
        TSRN_ECHSTORE_free(es);
        ERR_clear_error();
        return nullptr;
    }
    return es;
}
