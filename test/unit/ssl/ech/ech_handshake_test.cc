// Encrypted ClientHello end to end: our client and our server over memory
// BIOs through the SSL test helpers. Accepted (with and without a
// HelloRetryRequest), refused with retry configurations, the server's
// try-all-keys option, GREASE, the acceptance confirmation recomputed with
// Nettle, and the padding rule.
#include <gtest/gtest.h>
#include <nettle/hmac.h>
#include <nettle/sha2.h>

#include <cstring>
#include <string>
#include <vector>

#include "alloc_hooks.h"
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

namespace {

using EchHsBytes = std::vector<unsigned char>;

const TSRN_HPKE_CIPHERSUITE kEchHsSuite = {TSRN_HPKE_KEM_ID_X25519, TSRN_HPKE_KDF_ID_HKDF_SHA256,
                                           TSRN_HPKE_AEAD_ID_AES_GCM_128};

std::string ech_cert(const char *name) { return std::string(ECH_TEST_CERTS_DIR "/") + name; }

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

void ech_msg_cb(int write_p, int, int content_type, const void *buf, size_t len, SSL *, void *arg)
{
    const auto *p = static_cast<const unsigned char *>(buf);
    if (write_p == 1 && content_type == SSL3_RT_HANDSHAKE && len > 4 && p[0] == SSL3_MT_CLIENT_HELLO)
        static_cast<HelloLog *>(arg)->hellos.emplace_back(p, p + len);
}

// The value of extension type in a ClientHello message; empty when absent.
EchHsBytes hello_ext(const EchHsBytes &msg, unsigned type, bool *found)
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
        if (create_ssl_objects(sctx, cctx, &server, &client, nullptr, nullptr) != 1)
            return;
        ssl_connection_of(client)->msg_callback = ech_msg_cb;
        ssl_connection_of(client)->msg_callback_arg = &log;
        SSL_set1_host(client, "inner.example");
        SSL_set_tlsext_host_name(client, "inner.example");
    }
    ~EchPair()
    {
        if (server != nullptr)
            shutdown_ssl_pair(server, client);
        SSL_CTX_free(sctx);
        SSL_CTX_free(cctx);
    }
    bool ready() const { return server != nullptr && client != nullptr; }
    SSL_CONNECTION *sc() const { return ssl_connection_of(server); }
    SSL_CONNECTION *cc() const { return ssl_connection_of(client); }
};

bool exchange_data(SSL *client, SSL *server)
{
    const std::string ping = "inner hello ping";
    char buf[64];
    return SSL_write(client, ping.data(), static_cast<int>(ping.size())) == static_cast<int>(ping.size())
           && SSL_read(server, buf, sizeof(buf)) == static_cast<int>(ping.size())
           && std::string(buf, ping.size()) == ping;
}

// HKDF-Expand-Label of TLS 1.3 with SHA-256, one block (Nettle's HMAC).
void nettle_expand_label(const unsigned char prk[32], const std::string &label,
                         const unsigned char *ctx, size_t ctxlen, unsigned char *out, size_t outlen)
{
    EchHsBytes info = {0, static_cast<unsigned char>(outlen),
                       static_cast<unsigned char>(6 + label.size())};
    const std::string full = "tls13 " + label;
    info.insert(info.end(), full.begin(), full.end());
    info.push_back(static_cast<unsigned char>(ctxlen));
    info.insert(info.end(), ctx, ctx + ctxlen);
    info.push_back(1);
    hmac_sha256_ctx h;
    hmac_sha256_set_key(&h, 32, prk);
    hmac_sha256_update(&h, info.size(), info.data());
    unsigned char t[32];
    hmac_sha256_digest(&h, 32, t);
    memcpy(out, t, outlen);
}

// The confirmation over transcript (its 8 confirmation bytes at `at`
// zeroed here) with the inner random, computed with Nettle.
EchHsBytes nettle_confirm(EchHsBytes transcript, size_t at, const unsigned char *inner_random,
                          const std::string &label)
{
    memset(transcript.data() + at, 0, 8);
    unsigned char hash[32], prk[32];
    sha256_ctx d;
    sha256_init(&d);
    sha256_update(&d, transcript.size(), transcript.data());
    sha256_digest(&d, 32, hash);
    const unsigned char zeros[32] = {0};
    hmac_sha256_ctx h;
    hmac_sha256_set_key(&h, 32, zeros);
    hmac_sha256_update(&h, 32, inner_random);
    hmac_sha256_digest(&h, 32, prk);
    EchHsBytes out(8);
    nettle_expand_label(prk, label, hash, 32, out.data(), 8);
    return out;
}

class EchHandshake : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test_streams_open(); }
    static void TearDownTestSuite() { test_streams_close(); }
    void SetUp() override { ERR_clear_error(); }
};

TEST_F(EchHandshake, AcceptedServerSeesInnerName)
{
    EchStores st;
    ASSERT_TRUE(st.ok());
    // The leaf names only the inner name: the client checks that one.
    EchPair p("ech-inner-leaf");
    ASSERT_TRUE(p.ready());
    ASSERT_EQ(SSL_set1_echstore(p.server, st.server), 1);
    ASSERT_EQ(SSL_set1_echstore(p.client, st.client), 1);
    ASSERT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 1)
        << ERR_reason_error_string(ERR_peek_error());
    EXPECT_EQ(p.sc()->exts.ech.success, 1);
    EXPECT_EQ(p.cc()->exts.ech.success, 1);
    ASSERT_NE(p.sc()->hostname, nullptr);
    EXPECT_STREQ(p.sc()->hostname, "inner.example");
    EXPECT_TRUE(exchange_data(p.client, p.server));
    // The outer hello on the wire names only the public name.
    ASSERT_EQ(p.log.hellos.size(), 1u);
    const EchHsBytes &outer = p.log.hellos[0];
    bool found = false;
    const EchHsBytes sni = hello_ext(outer, 0, &found);
    ASSERT_TRUE(found);
    EXPECT_EQ(std::string(sni.begin() + 5, sni.end()), "public.example");
    const std::string wire(outer.begin(), outer.end());
    EXPECT_EQ(wire.find("inner.example"), std::string::npos);
    // The server's random ends in the confirmation over the inner
    // transcript (inner hello and ServerHello), recomputed here.
    const tsrn_ext_ech_state &ce = p.cc()->exts.ech;
    ASSERT_NE(ce.kept, nullptr);
    const EchHsBytes kept(ce.kept, ce.kept + ce.kept_len);
    const size_t sh_at = ce.innerch_len + 4 + 2 + 24;
    const EchHsBytes want = nettle_confirm(kept, sh_at, ce.client_random, "ech accept confirmation");
    EXPECT_EQ(EchHsBytes(p.cc()->s3.hs.server_random + 24, p.cc()->s3.hs.server_random + 32), want);
    // Recomputing over a transcript that already holds the value gives it.
    EXPECT_EQ(EchHsBytes(kept.begin() + static_cast<long>(sh_at), kept.begin() + static_cast<long>(sh_at + 8)),
              want);
    // The client's random in the connection is the inner hello's.
    EXPECT_EQ(memcmp(p.cc()->s3.hs.client_random, ce.client_random, 32), 0);
}

TEST_F(EchHandshake, AcceptedAfterHelloRetryRequest)
{
    EchStores st;
    ASSERT_TRUE(st.ok());
    EchPair p("ech-inner-leaf", "P-384");
    ASSERT_TRUE(p.ready());
    ASSERT_EQ(SSL_set1_echstore(p.server, st.server), 1);
    ASSERT_EQ(SSL_set1_echstore(p.client, st.client), 1);
    ASSERT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 1)
        << ERR_reason_error_string(ERR_peek_error());
    EXPECT_NE(p.sc()->hello_retry_request, SSL_HRR_NONE);
    EXPECT_EQ(p.sc()->exts.ech.success, 1);
    EXPECT_EQ(p.cc()->exts.ech.success, 1);
    EXPECT_EQ(p.cc()->exts.ech.hrr_outcome, 1);
    EXPECT_STREQ(p.sc()->hostname, "inner.example");
    EXPECT_TRUE(exchange_data(p.client, p.server));
    // The second outer hello carries an empty enc (the server used the
    // stored one, at HPKE sequence 1).
    ASSERT_EQ(p.log.hellos.size(), 2u);
    bool f1 = false, f2 = false;
    const EchHsBytes e1 = hello_ext(p.log.hellos[0], TLSEXT_TYPE_ech, &f1);
    const EchHsBytes e2 = hello_ext(p.log.hellos[1], TLSEXT_TYPE_ech, &f2);
    ASSERT_TRUE(f1 && f2);
    EXPECT_EQ((e1[6] << 8) | e1[7], 32);
    EXPECT_EQ((e2[6] << 8) | e2[7], 0);
}

TEST_F(EchHandshake, RefusedWithRetryConfigsEndsEchRequired)
{
    EchStores st;
    EchStores other;  // the server holds another key for the same name
    ASSERT_TRUE(st.ok() && other.ok());
    // The leaf names only the public name: the client falls back to it.
    EchPair p("ech-public-leaf");
    ASSERT_TRUE(p.ready());
    ASSERT_EQ(SSL_set1_echstore(p.server, other.server), 1);
    ASSERT_EQ(SSL_set1_echstore(p.client, st.client), 1);
    EXPECT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 0);
    const tsrn_ext_ech_state &ce = p.cc()->exts.ech;
    EXPECT_EQ(ce.success, 0);
    EXPECT_EQ(ce.required_sent, 1);
    EXPECT_EQ(p.sc()->exts.ech.grease, 1);
    // The retry configurations are the server's list.
    ASSERT_NE(ce.returned, nullptr);
    EXPECT_EQ(EchHsBytes(ce.returned, ce.returned + ce.returned_len), other.list);
    EXPECT_STREQ(p.cc()->hostname, "public.example");
    EXPECT_STREQ(ce.former_inner, "inner.example");
    // Nothing of the application reached the server.
    char buf[16];
    EXPECT_LE(SSL_read(p.server, buf, sizeof(buf)), 0);
    ERR_clear_error();
}

TEST_F(EchHandshake, RefusedCertificateFailsOnInnerOnlyLeaf)
{
    // Without acceptance the client checks the public name: a leaf for the
    // inner name alone does not pass.
    EchStores st;
    EchStores other;
    ASSERT_TRUE(st.ok() && other.ok());
    EchPair p("ech-inner-leaf");
    ASSERT_TRUE(p.ready());
    ASSERT_EQ(SSL_set1_echstore(p.server, other.server), 1);
    ASSERT_EQ(SSL_set1_echstore(p.client, st.client), 1);
    EXPECT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 0);
    EXPECT_EQ(p.cc()->exts.ech.required_sent, 0);
    ERR_clear_error();
}

struct TryAllCase {
    const char *name;
    bool random_cid;
    bool try_all;
    int accepted;
};

class EchTryAll : public EchHandshake, public ::testing::WithParamInterface<TryAllCase> {};

TEST_P(EchTryAll, ConfigIdAndTryAllKeys)
{
    const TryAllCase &c = GetParam();
    EchStores st;
    ASSERT_TRUE(st.ok());
    EchPair p(c.accepted ? "ech-inner-leaf" : "ech-public-leaf");
    ASSERT_TRUE(p.ready());
    ASSERT_EQ(SSL_set1_echstore(p.server, st.server), 1);
    ASSERT_EQ(SSL_set1_echstore(p.client, st.client), 1);
    if (c.random_cid)
        SSL_set_options(p.client, SSL_OP_ECH_RANDOM_CONFIG_ID);
    if (c.try_all)
        SSL_set_options(p.server, SSL_OP_ECH_TRY_ALL_KEYS);
    EXPECT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), c.accepted);
    EXPECT_EQ(p.sc()->exts.ech.success, c.accepted);
    EXPECT_EQ(p.cc()->exts.ech.success, c.accepted);
    if (c.random_cid) {
        EXPECT_NE(p.cc()->exts.ech.attempted_cid, st.server->entries[0]->config_id);
    }
    ERR_clear_error();
}

INSTANTIATE_TEST_SUITE_P(Cases, EchTryAll,
                         ::testing::Values(TryAllCase{"own_id", false, false, 1},
                                           TryAllCase{"random_id", true, false, 0},
                                           TryAllCase{"random_id_try_all", true, true, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// GREASE: the extension's shape, its repetition after a HelloRetryRequest,
// and servers with and without a store completing the handshake (a failed
// trial decryption leaves the error queue as it was).
TEST_F(EchHandshake, GreaseShapesAndRepeatAfterHrr)
{
    std::vector<int> seen_lengths;
    for (int round = 0; round < 24; round++) {
        EchStores st;
        ASSERT_TRUE(st.ok());
        const bool hrr = round % 2 == 1;
        EchPair p("ech-inner-leaf", hrr ? "P-384" : nullptr);
        ASSERT_TRUE(p.ready());
        SSL_set_options(p.client, SSL_OP_ECH_SEND_GREASE);
        if (round % 3 == 0) {
            ASSERT_EQ(SSL_set1_echstore(p.server, st.server), 1);
            SSL_set_options(p.server, SSL_OP_ECH_TRY_ALL_KEYS);
        }
        ERR_clear_error();
        ASSERT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 1)
            << ERR_reason_error_string(ERR_peek_error());
        EXPECT_EQ(ERR_peek_error(), 0u);
        EXPECT_TRUE(exchange_data(p.client, p.server));
        ASSERT_EQ(p.log.hellos.size(), hrr ? 2u : 1u);
        bool found = false;
        const EchHsBytes v = hello_ext(p.log.hellos[0], TLSEXT_TYPE_ech, &found);
        ASSERT_TRUE(found);
        // type 0, HKDF-SHA256, AES-128-GCM, config_id, a 32-byte enc.
        ASSERT_GE(v.size(), 10u + 32u);
        EXPECT_EQ(v[0], 0);
        EXPECT_EQ(EchHsBytes(v.begin() + 1, v.begin() + 5), (EchHsBytes{0, 1, 0, 1}));
        EXPECT_EQ((v[6] << 8) | v[7], 32);
        const size_t plen = (v[40] << 8) | v[41];
        EXPECT_EQ(plen + 42, v.size());
        seen_lengths.push_back(static_cast<int>(plen));
        if (hrr) {
            bool again = false;
            EXPECT_EQ(hello_ext(p.log.hellos[1], TLSEXT_TYPE_ech, &again), v);
            EXPECT_TRUE(again);
        }
        if (round % 3 == 0) {
            // A server with a store answers with its retry configurations.
            EXPECT_EQ(p.sc()->exts.ech.grease, 1);
            EXPECT_NE(p.cc()->exts.ech.returned, nullptr);
        }
    }
    for (const int l : seen_lengths)
        EXPECT_TRUE(l == 144 || l == 176 || l == 208 || l == 240) << l;
}

// Refusals and the server's reply: after a HelloRetryRequest that carries
// random bytes (the server could not decrypt), and with a store whose only
// entry is not offered for retry (no ECH extension in EncryptedExtensions).
TEST_F(EchHandshake, RefusalVariants)
{
    struct Case {
        const char *name;
        const char *groups;
        bool for_retry;
    };
    const Case cases[] = {{"after_hrr", "P-384", true}, {"no_retry_entry", nullptr, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EchStores st;
        EchStores other;
        ASSERT_TRUE(st.ok() && other.ok());
        other.server->entries[0]->for_retry = c.for_retry ? 1 : 0;
        EchPair p("ech-public-leaf", c.groups);
        ASSERT_TRUE(p.ready());
        ASSERT_EQ(SSL_set1_echstore(p.server, other.server), 1);
        ASSERT_EQ(SSL_set1_echstore(p.client, st.client), 1);
        EXPECT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 0);
        const tsrn_ext_ech_state &ce = p.cc()->exts.ech;
        EXPECT_EQ(ce.required_sent, 1);
        EXPECT_EQ(ce.success, 0);
        if (c.groups != nullptr) {
            EXPECT_EQ(ce.hrrsignal_p, 1);
            EXPECT_EQ(ce.hrr_outcome, 0);
        }
        EXPECT_EQ(ce.returned != nullptr, c.for_retry);
        ERR_clear_error();
    }
}

// The status text: no address of the connection, an entry without its
// private key has no suffix, and 17 bytes of retry configurations print as
// 16 groups, a break with four spaces and one more group.
TEST_F(EchHandshake, StatusText)
{
    EchStores st;
    ASSERT_TRUE(st.ok());
    EchPair p("ech-inner-leaf");
    ASSERT_TRUE(p.ready());
    ASSERT_EQ(SSL_set1_echstore(p.client, st.client), 1);
    tsrn_ext_ech_state &ce = p.cc()->exts.ech;
    ce.attempted_cid = -1;
    ce.returned = static_cast<unsigned char *>(TSRN_zalloc(17));
    ASSERT_NE(ce.returned, nullptr);
    ce.returned_len = 17;
    for (size_t i = 0; i < 17; i++)
        ce.returned[i] = static_cast<unsigned char>(i);
    BIO *out = BIO_new(BIO_s_mem());
    ASSERT_EQ(ech_status_print(out, p.cc(), -2), 1);
    char *data = nullptr;
    const long n = BIO_get_mem_data(out, &data);
    const std::string text(data, static_cast<size_t>(n));
    BIO_free(out);
    EXPECT_EQ(text.rfind("ech_status_print\ns=\nech_attempted=0\n", 0), 0u) << text;
    EXPECT_NE(text.find("ech_atttempted_cid is unset\n"), std::string::npos);
    EXPECT_NE(text.find("1 ECHConfig values loaded\ncfg(0): ECH entry: 0 public_name: public.example age: "),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("(has private key)"), std::string::npos);
    EXPECT_NE(text.find("ret=00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:\n    10:\n"),
              std::string::npos)
        << text;
}

// RFC 9180 A.1 (DHKEM X25519, HKDF-SHA256, AES-128-GCM): the recipient key
// pair from ikmR, used as the server's ECH key.
const char *const kEchIkmR = "6db9df30aa07dd42ee5e8181afdb977e538f5e1fec8a06223f33f7013e525037";
const char *const kEchSkR = "4612c550263fc8ad58375df3f557aac531d26850903e55a9f23f21d8534e8ac8";
const char *const kEchPkR = "3948cfe0ad1ddb695d780e59077195da6c56506b027329794ab02bca80815c4d";

EchHsBytes ech_hs_unhex(const char *h)
{
    EchHsBytes b;
    for (size_t i = 0; h[i] != 0 && h[i + 1] != 0; i += 2)
        b.push_back(static_cast<unsigned char>(std::stoi(std::string(h + i, 2), nullptr, 16)));
    return b;
}

// The server's ECH private key is gone from memory once the connections
// and stores are freed, after an accepted and a refused handshake.
TEST_F(EchHandshake, PrivateKeyWipedAfterUse)
{
    ASSERT_TRUE(tsrn_test::alloc_hooks_installed());
    const EchHsBytes ikm = ech_hs_unhex(kEchIkmR), sk = ech_hs_unhex(kEchSkR), pk = ech_hs_unhex(kEchPkR);
    tsrn_test::alloc_track(true);
    tsrn_test::alloc_watch(sk);
    {
        unsigned char pub[64];
        size_t publen = sizeof(pub);
        EVP_PKEY *priv = nullptr;
        ASSERT_EQ(TSRN_HPKE_keygen(kEchHsSuite, pub, &publen, &priv, ikm.data(), ikm.size(), nullptr,
                                   nullptr),
                  1);
        ASSERT_EQ(EchHsBytes(pub, pub + publen), pk);
        // One ECHConfig around that public key, for public.example.
        EchHsBytes cfg = {0x09, 0x00, 0x20, 0x00, 0x20};
        cfg.insert(cfg.end(), pk.begin(), pk.end());
        const std::string name = "public.example";
        cfg.insert(cfg.end(), {0x00, 0x04, 0x00, 0x01, 0x00, 0x01, 0x00,
                               static_cast<unsigned char>(name.size())});
        cfg.insert(cfg.end(), name.begin(), name.end());
        cfg.insert(cfg.end(), {0x00, 0x00});
        EchHsBytes list = {0, 0, 0xfe, 0x0d, static_cast<unsigned char>(cfg.size() >> 8),
                           static_cast<unsigned char>(cfg.size())};
        list.insert(list.end(), cfg.begin(), cfg.end());
        list[0] = static_cast<unsigned char>((list.size() - 2) >> 8);
        list[1] = static_cast<unsigned char>(list.size() - 2);
        TSRN_ECHSTORE *ses = TSRN_ECHSTORE_new(nullptr, nullptr);
        TSRN_ECHSTORE *ces = TSRN_ECHSTORE_new(nullptr, nullptr);
        BIO *in1 = BIO_new_mem_buf(list.data(), static_cast<int>(list.size()));
        BIO *in2 = BIO_new_mem_buf(list.data(), static_cast<int>(list.size()));
        ASSERT_EQ(ech_read_priv_echconfiglist(ses, in1, priv, 1), 1);
        ASSERT_EQ(TSRN_ECHSTORE_read_echconfiglist(ces, in2), 1);
        BIO_free(in1);
        BIO_free(in2);
        EVP_PKEY_free(priv);
        for (const bool accept : {true, false}) {
            EchPair p(accept ? "ech-inner-leaf" : "ech-public-leaf");
            ASSERT_TRUE(p.ready());
            ASSERT_EQ(SSL_set1_echstore(p.server, ses), 1);
            ASSERT_EQ(SSL_set1_echstore(p.client, ces), 1);
            if (!accept)
                SSL_set_options(p.client, SSL_OP_ECH_RANDOM_CONFIG_ID);
            EXPECT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), accept ? 1 : 0);
            EXPECT_EQ(p.sc()->exts.ech.success, accept ? 1 : 0);
            ERR_clear_error();
        }
        TSRN_ECHSTORE_free(ses);
        TSRN_ECHSTORE_free(ces);
    }
    const std::vector<std::string> left = tsrn_test::alloc_watch_take();
    tsrn_test::alloc_track(false);
    std::string sites;
    for (const auto &s : left)
        sites += s + " ";
    EXPECT_TRUE(left.empty()) << sites;
}

// The client's verdict on a ServerHello: the body of an accepted exchange
// confirms ECH; one flipped confirmation byte leaves it refused, with the
// public name as the connection's host name from then on.
TEST_F(EchHandshake, ClientVerdictOnConfirmation)
{
    EchStores st;
    ASSERT_TRUE(st.ok());
    EchPair p("ech-inner-leaf");
    ASSERT_TRUE(p.ready());
    ASSERT_EQ(SSL_set1_echstore(p.server, st.server), 1);
    ASSERT_EQ(SSL_set1_echstore(p.client, st.client), 1);
    ASSERT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), 1);
    const tsrn_ext_ech_state &done = p.cc()->exts.ech;
    const EchHsBytes innerch(done.innerch, done.innerch + done.innerch_len);
    const EchHsBytes sh_body(done.kept + done.innerch_len + 4, done.kept + done.kept_len);
    struct Verdict {
        int flip;         // the confirmation byte flipped, -1 none
        int hrr_outcome;  // the verdict of an earlier HelloRetryRequest
    };
    // A ServerHello whose verdict differs from the HelloRetryRequest's is
    // refused with illegal_parameter.
    for (const Verdict v : {Verdict{-1, -1}, Verdict{0, -1}, Verdict{7, -1}, Verdict{0, 1},
                            Verdict{-1, 0}}) {
        const int flip = v.flip;
        SCOPED_TRACE(std::to_string(flip) + " after " + std::to_string(v.hrr_outcome));
        SSL *c = SSL_new(p.cctx);
        ASSERT_NE(c, nullptr);
        SSL_set_tlsext_host_name(c, "inner.example");
        SSL_CONNECTION *sc = ssl_connection_of(c);
        sc->new_cipher = p.cc()->new_cipher;
        tsrn_ext_ech_state &e = sc->exts.ech;
        e.has_config = 1;
        e.attempted = 1;
        e.hrr_outcome = v.hrr_outcome;
        e.outer_hostname = TSRN_strdup("public.example");
        e.kept = static_cast<unsigned char *>(TSRN_memdup(innerch.data(), innerch.size()));
        e.kept_len = innerch.size();
        memcpy(e.client_random, done.client_random, 32);
        EchHsBytes body = sh_body;
        if (flip >= 0)
            body[2 + 24 + static_cast<size_t>(flip)] ^= 0x01;
        if (v.hrr_outcome >= 0) {
            EXPECT_EQ(tsrn_ech_client_check_hello(sc, body.data(), body.size(), 0), 0);
            EXPECT_EQ(sc->statem.fatal_alert, SSL_AD_ILLEGAL_PARAMETER);
            ERR_clear_error();
            SSL_free(c);
            continue;
        }
        ASSERT_EQ(tsrn_ech_client_check_hello(sc, body.data(), body.size(), 0), 1);
        EXPECT_EQ(e.success, flip < 0 ? 1 : 0);
        EXPECT_STREQ(sc->hostname, flip < 0 ? "inner.example" : "public.example");
        if (flip >= 0) {
            EXPECT_STREQ(e.former_inner, "inner.example");
        }
        SSL_free(c);
    }
}

// The ECH callback of each side gets the status text after the ServerHello;
// a client callback that answers 0 ends the client's handshake with
// internal_error.
std::string g_ech_report_server, g_ech_report_client;
int ech_report_server(SSL *, const char *text)
{
    g_ech_report_server = text;
    return 1;
}
int ech_report_client_ok(SSL *, const char *text)
{
    g_ech_report_client = text;
    return 1;
}
int ech_report_client_refuses(SSL *, const char *) { return 0; }

TEST_F(EchHandshake, CallbacksGetTheStatus)
{
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "client refuses" : "both accept");
        g_ech_report_server.clear();
        g_ech_report_client.clear();
        EchStores st;
        ASSERT_TRUE(st.ok());
        EchPair p("ech-inner-leaf");
        ASSERT_TRUE(p.ready());
        ASSERT_EQ(SSL_set1_echstore(p.server, st.server), 1);
        ASSERT_EQ(SSL_set1_echstore(p.client, st.client), 1);
        p.sc()->ech_cb = ech_report_server;
        p.cc()->ech_cb = refuse ? ech_report_client_refuses : ech_report_client_ok;
        EXPECT_EQ(create_ssl_connection(p.server, p.client, SSL_ERROR_NONE), refuse ? 0 : 1);
        EXPECT_NE(g_ech_report_server.find("ech_success=1\n"), std::string::npos) << g_ech_report_server;
        EXPECT_NE(g_ech_report_server.find("(has private key)"), std::string::npos);
        if (refuse) {
            EXPECT_EQ(p.cc()->statem.fatal_alert, SSL_AD_INTERNAL_ERROR);
        } else {
            EXPECT_NE(g_ech_report_client.find("ech_success=1\n"), std::string::npos);
        }
        ERR_clear_error();
    }
}

TEST(EchPadding, LengthsOfTheRule)
{
    struct Case {
        uint8_t max_name;
        const char *host;
        size_t encoded;
        size_t want;
    };
    const std::string forty(40, 'a');
    const Case cases[] = {
        {0, "inner.example", 100, 128}, {0, "inner.example", 129, 160},
        {32, nullptr, 200, 256},        {32, forty.c_str(), 200, 224},
        {32, "abcd", 100, 128},         {0, nullptr, 300, 320},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tsrn_ech_padded_length_for(c.max_name, c.host, c.encoded), c.want)
            << int(c.max_name) << " " << c.encoded;
}

}  // namespace
