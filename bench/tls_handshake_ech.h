// The encrypted-ClientHello choice of the handshake benchmark: a server
// store holding one fresh configuration for the public name
// public.localhost (DHKEM X25519, HKDF-SHA256, AES-128-GCM) with its key,
// and a client store holding only the ECHConfigList of that configuration.
// The inner hello names localhost, which the test leaves carry.
#ifndef TESSARN_BENCH_TLS_HANDSHAKE_ECH_H
#define TESSARN_BENCH_TLS_HANDSHAKE_ECH_H

#include <string>

#include "ech/ech_local.h"
#include "tessarn/bio.h"
#include "tessarn/ech.h"

struct EchBenchStores {
    TSRN_ECHSTORE *server_keys = nullptr;
    TSRN_ECHSTORE *client_cfg = nullptr;
    bool ok = false;

    EchBenchStores()
    {
        const TSRN_HPKE_CIPHERSUITE suite = {TSRN_HPKE_KEM_ID_X25519, TSRN_HPKE_KDF_ID_HKDF_SHA256,
                                             TSRN_HPKE_AEAD_ID_AES_GCM_128};
        server_keys = TSRN_ECHSTORE_new(nullptr, nullptr);
        client_cfg = TSRN_ECHSTORE_new(nullptr, nullptr);
        if (server_keys == nullptr || client_cfg == nullptr
            || TSRN_ECHSTORE_new_config(server_keys, TSRN_ECH_VERSION, 0, "public.localhost", suite) != 1)
            return;
        const TSRN_ECHSTORE_ENTRY *ee = server_keys->entries[0];
        std::string list = {static_cast<char>(ee->encoded_len >> 8), static_cast<char>(ee->encoded_len)};
        list.append(reinterpret_cast<const char *>(ee->encoded), ee->encoded_len);
        BIO *in = BIO_new_mem_buf(list.data(), static_cast<int>(list.size()));
        ok = in != nullptr && TSRN_ECHSTORE_read_echconfiglist(client_cfg, in) == 1;
        BIO_free(in);
    }
    EchBenchStores(const EchBenchStores &) = delete;
    EchBenchStores &operator=(const EchBenchStores &) = delete;
    ~EchBenchStores()
    {
        TSRN_ECHSTORE_free(server_keys);
        TSRN_ECHSTORE_free(client_cfg);
    }

    // Gives both connections their stores before the handshake.
    bool attach(SSL *server, SSL *client) const
    {
        return SSL_set1_echstore(server, server_keys) == 1 && SSL_set1_echstore(client, client_cfg) == 1
               && SSL_set1_host(client, "localhost") == 1
               && SSL_set_tlsext_host_name(client, "localhost") == 1;
    }
};

#endif
