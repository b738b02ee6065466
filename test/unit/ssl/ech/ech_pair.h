// Shared by the ECH handshake tests: the stores of one fresh configuration,
// a pair of connections over memory BIOs, the log of the ClientHellos the
// client wrote and an extension lookup in one of them.
#ifndef TESSARN_TEST_ECH_PAIR_H
#define TESSARN_TEST_ECH_PAIR_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ech/ech_hs.h"
#include "ech/ech_local.h"
#include "handshake/ext/ext_local.h"
#include "ssl_local.h"
#include "ssltestlib.h"
#include "tessarn/bio.h"
#include "tessarn/ech.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"
#include "tessarn/ssl_config.h"
#include "tessarn/x509_vfy.h"
#include "testutil.h"

namespace ech_pair {

using EchHsBytes = std::vector<unsigned char>;

inline const TSRN_HPKE_CIPHERSUITE kEchHsSuite = {TSRN_HPKE_KEM_ID_X25519, TSRN_HPKE_KDF_ID_HKDF_SHA256,
                                           TSRN_HPKE_AEAD_ID_AES_GCM_128};

inline std::string ech_cert(const char *name) { return std::string(ECH_TEST_CERTS_DIR "/") + name; }

// A server store with one fresh configuration for public.example (offered
// for retry), and a client store holding only its public ECHConfigList.
struct EchStores {
    TSRN_ECHSTORE *server = nullptr;
    TSRN_ECHSTORE *client = nullptr;
    EchHsBytes list;  // the ECHConfigList the client read
    explicit EchStores(uint8_t max_name_length = 0)
    {
        server = TSRN_ECHSTORE_new(nullptr, nullptr);
        if (server == nullptr
            || TSRN_ECHSTORE_new_config(server, TSRN_ECH_VERSION, max_name_length,
                                        "public.example", kEchHsSuite)
                   != 1)
            return;
        TSRN_ECHSTORE_ENTRY *ee = server->entries[0];
        ee->for_retry = 1;
        list = {static_cast<unsigned char>(ee->encoded_len >> 8),
                static_cast<unsigned char>(ee->encoded_len)};
        list.insert(list.end(), ee->encoded, ee->encoded + ee->encoded_len);
        client = TSRN_ECHSTORE_new(nullptr, nullptr);
        BIO *in = BIO_new_mem_buf(list.data(), static_cast<int>(list.size()));
        if (client == nullptr || in == nullptr || TSRN_ECHSTORE_read_echconfiglist(client, in) != 1) {
            TSRN_ECHSTORE_free(client);
            client = nullptr;
        }
        BIO_free(in);
    }
    ~EchStores()
    {
        TSRN_ECHSTORE_free(server);
        TSRN_ECHSTORE_free(client);
    }
    bool ok() const { return server != nullptr && client != nullptr; }
};

// The ClientHello messages a client wrote, in order.
struct HelloLog {
    std::vector<EchHsBytes> hellos;
};

inline void ech_msg_cb(int write_p, int, int content_type, const void *buf, size_t len, SSL *, void *arg)
{
    const auto *p = static_cast<const unsigned char *>(buf);
    if (write_p == 1 && content_type == SSL3_RT_HANDSHAKE && len > 4 && p[0] == SSL3_MT_CLIENT_HELLO)
        static_cast<HelloLog *>(arg)->hellos.emplace_back(p, p + len);
}

// The value of extension type in a ClientHello message; empty when absent.
inline EchHsBytes hello_ext(const EchHsBytes &msg, unsigned type, bool *found)
{
    *found = false;
    size_t pos = 4 + 2 + 32;
    pos += 1 + msg[pos];
    pos += 2 + ((msg[pos] << 8) | msg[pos + 1]);
    pos += 1 + msg[pos];
    const size_t end = pos + 2 + ((msg[pos] << 8) | msg[pos + 1]);
    pos += 2;
    while (pos + 4 <= end) {
        const unsigned t = (msg[pos] << 8) | msg[pos + 1];
        const size_t l = (msg[pos + 2] << 8) | msg[pos + 3];
        if (t == type) {
            *found = true;
            return EchHsBytes(msg.begin() + static_cast<long>(pos + 4),
                              msg.begin() + static_cast<long>(pos + 4 + l));
        }
        pos += 4 + l;
    }
    return {};
}

// One pair of contexts: the server with the given leaf, the client trusting
// the test root and intermediate and checking the peer.
struct EchPair {
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    SSL *server = nullptr;
    SSL *client = nullptr;
    HelloLog log;
    EchPair(const char *leaf, const char *groups = nullptr)
    {
        const std::string cert = ech_cert(leaf) + ".pem", key = ech_cert(leaf) + ".key";
        if (create_ssl_ctx_pair(nullptr, TLS_server_method(), TLS_client_method(), TLS1_3_VERSION,
                                TLS1_3_VERSION, &sctx, &cctx, cert.c_str(), key.c_str())
            != 1)
            return;
        X509_STORE_load_file(cctx->cert_store, ech_cert("root-ca.pem").c_str());
        X509_STORE_load_file(cctx->cert_store, ech_cert("int-ca.pem").c_str());
        SSL_CTX_set_verify(cctx, SSL_VERIFY_PEER, nullptr);
        // SHA-256 is the digest of the confirmation recomputed below.
        SSL_CTX_set_ciphersuites(cctx, "TLS_AES_128_GCM_SHA256");
        if (groups != nullptr)
            SSL_CTX_set1_groups_list(sctx, groups);
        new_objects();
    }
    // A fresh pair of connections from the same contexts (the earlier pair
    // is shut down), the client naming inner.example; false on failure.
    bool new_objects()
    {
        if (server != nullptr)
            shutdown_ssl_pair(server, client);
        server = client = nullptr;
        log.hellos.clear();
        if (create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr) != 1)
            return false;
        ssl_connection_of(client)->msg_callback = ech_msg_cb;
        ssl_connection_of(client)->msg_callback_arg = &log;
        SSL_set1_host(client, "inner.example");
        SSL_set_tlsext_host_name(client, "inner.example");
        return true;
    }
    ~EchPair()
    {
        if (server != nullptr)
            shutdown_ssl_pair(server, client);
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
    }
    bool ready() const { return server != nullptr && client != nullptr; }
    // Both connections take their side's store.
    bool attach(const EchStores &st) const
    {
        return SSL_set1_echstore(server, st.server) == 1 && SSL_set1_echstore(client, st.client) == 1;
    }
    SSL_CONNECTION *sc() const { return ssl_connection_of(server); }
    SSL_CONNECTION *cc() const { return ssl_connection_of(client); }
};

// The fixture of the ECH pair tests: the test streams and an empty error
// queue.
class EchPairTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test_streams_open(); }
    static void TearDownTestSuite() { test_streams_close(); }
    void SetUp() override { ERR_clear_error(); }
};

inline bool exchange_data(SSL *client, SSL *server)
{
    const std::string ping = "inner hello ping";
    char buf[64];
    return SSL_write(client, ping.data(), static_cast<int>(ping.size())) == static_cast<int>(ping.size())
           && SSL_read(server, buf, sizeof(buf)) == static_cast<int>(ping.size())
           && std::string(buf, ping.size()) == ping;
}

}  // namespace ech_pair

#endif
