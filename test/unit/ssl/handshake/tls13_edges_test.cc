// Shapes of the TLS 1.3 and DTLS 1.3 traffic keys per suite kind, the
// "dtls13" label prefix and the record-number key, chained key updates and
// the exporter's limits. Expected expansions come from Nettle's HKDF over
// the HkdfLabel of RFC 8446 section 7.1.
#include <nettle/hkdf.h>
#include <nettle/hmac.h>

#include <cstring>

#include "err_queue.h"
#include "hs_fixtures.h"

namespace {

using hs_test::Bytes;
using hs_test::Conn;

// HKDF-Expand-Label(secret, prefix + label, context, n) by Nettle.
Bytes nettle_expand_label(size_t hashlen, const Bytes &secret, const std::string &prefix,
                          const std::string &label, const Bytes &context, size_t n)
{
    // The info is a two-byte output length, a length byte and the full label, then a length byte
    // and the context. For n = 32 and "traffic upd" it starts 00 20 11, since 6 + 11 = 17, and
    // ends with a zero byte for the empty context.
    Bytes info = {(unsigned char)(n >> 8), (unsigned char)n,
                  (unsigned char)(prefix.size() + label.size())};
    info.insert(info.end(), prefix.begin(), prefix.end());
    info.insert(info.end(), label.begin(), label.end());
    info.push_back((unsigned char)context.size());
    info.insert(info.end(), context.begin(), context.end());
    Bytes out(n);
    // 48 selects SHA-384; every other value falls to SHA-256.
    if (hashlen == 48) {
        hmac_sha384_ctx c;
        // The secret is used directly as the HMAC key: this is the Expand step alone, with no
        // Extract before it.
        hmac_sha384_set_key(&c, secret.size(), secret.data());
        hkdf_expand(&c, (nettle_hash_update_func *)hmac_sha384_update,
                    (nettle_hash_digest_func *)hmac_sha384_digest, SHA384_DIGEST_SIZE, info.size(),
                    info.data(), n, out.data());
    } else {
        hmac_sha256_ctx c;
        hmac_sha256_set_key(&c, secret.size(), secret.data());
        hkdf_expand(&c, (nettle_hash_update_func *)hmac_sha256_update,
                    (nettle_hash_digest_func *)hmac_sha256_digest, SHA256_DIGEST_SIZE, info.size(),
                    info.data(), n, out.data());
    }
    return out;
}

TEST(Tls13Edges, TrafficKeyShapesPerSuiteKind)
{
    struct Row {
        const char *name;
        const SSL_METHOD *(*method)(void);
        const char *suite;
        // For the integrity-only suites key, IV and tag all have the hash length, 32 or 48. The
        // AEAD suites keep a 12-byte IV, and only CCM-8 shortens the tag.
        size_t keylen, ivlen, taglen;
        bool dtls;
    } rows[] = {
        {"GCM", TLS_method, "TLS_AES_128_GCM_SHA256", 16, 12, 16, false},
        {"GCM-384", TLS_method, "TLS_AES_256_GCM_SHA384", 32, 12, 16, false},
        {"ChaCha20", TLS_method, "TLS_CHACHA20_POLY1305_SHA256", 32, 12, 16, false},
        {"CCM", TLS_method, "TLS_AES_128_CCM_SHA256", 16, 12, 16, false},
        {"CCM-8", TLS_method, "TLS_AES_128_CCM_8_SHA256", 16, 12, 8, false},
        {"integrity-only SHA256", TLS_method, "TLS_SHA256_SHA256", 32, 32, 32, false},
        {"integrity-only SHA384", TLS_method, "TLS_SHA384_SHA384", 48, 48, 48, false},
        {"DTLS GCM", dtls13_method, "TLS_AES_128_GCM_SHA256", 16, 12, 16, true},
        {"DTLS CCM-8", dtls13_method, "TLS_AES_128_CCM_8_SHA256", 16, 12, 8, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Conn c(r.method(), false, r.suite);
        ASSERT_EQ(c.prepare(), 1);
        const tsrn_hs_keys &h = c.hs();
        const size_t n = c.hashlen();
        const Bytes in(n, 0x0b), hash(n, 0x01);
        unsigned char secret[TSRN_HS_SECRET_MAX], sn[EVP_MAX_KEY_LENGTH], key[EVP_MAX_KEY_LENGTH];
        unsigned char ivbuf[EVP_MAX_IV_LENGTH];
        // The IV pointer is passed by address. It starts at the stack buffer and is replaced by a
        // heap block when the IV doesn't fit there.
        unsigned char *iv = ivbuf;
        size_t keylen = 0, ivlen = 0, taglen = 0;
        // Cleared so that the TLS rows can show below that no record-number key was written.
        memset(sn, 0, sizeof(sn));
        ASSERT_EQ(derive_secret_key_and_iv(c.sc, c.md(), h.new_sym_enc, h.new_mac_pkey_type,
                                           h.new_hash, in.data(), hash.data(),
                                           reinterpret_cast<const unsigned char *>("c hs traffic"),
                                           12, secret, sn, key, &keylen, &iv, &ivlen, &taglen),
                  1);
        EXPECT_EQ(keylen, r.keylen);
        EXPECT_EQ(ivlen, r.ivlen);
        EXPECT_EQ(taglen, r.taglen);
        // A 12-byte IV stays in ivbuf; the 32 and 48-byte ones must have moved to the heap.
        EXPECT_EQ(iv != ivbuf, ivlen > EVP_MAX_IV_LENGTH);
        // Both prefixes are six bytes: the TLS one ends in a space, the DTLS one has none.
        const std::string prefix = r.dtls ? "dtls13" : "tls13 ";
        // Key, IV and record-number key are then expanded from this expected secret and not from
        // the returned one, so each check has an independent source.
        const Bytes want = nettle_expand_label(n, in, prefix, "c hs traffic", hash, n);
        EXPECT_EQ(Bytes(secret, secret + n), want);
        EXPECT_EQ(Bytes(key, key + keylen), nettle_expand_label(n, want, prefix, "key", {}, keylen));
        EXPECT_EQ(Bytes(iv, iv + ivlen), nettle_expand_label(n, want, prefix, "iv", {}, ivlen));
        if (r.dtls)
            EXPECT_EQ(Bytes(sn, sn + keylen), nettle_expand_label(n, want, prefix, "sn", {}, keylen));
        else
            EXPECT_EQ(Bytes(sn, sn + keylen), Bytes(keylen, 0));
        // Only a replaced pointer is owned here; freeing ivbuf would free stack memory.
        if (iv != ivbuf)
            TSRN_clear_free(iv, ivlen);
    }
}

// Each update starts from the secret the one before produced; the other
// direction's secret stays.
TEST(Tls13Edges, KeyUpdatesChainPerDirection)
{
    for (bool server : {true, false}) {
        SCOPED_TRACE(server ? "server" : "client");
        Conn c(TLS_method(), server, "TLS_AES_128_GCM_SHA256");
        ASSERT_EQ(c.prepare(), 1);
        tsrn_hs_keys &h = c.hs();
        // Different fill per side, so that updating the wrong direction's secret shows up as a
        // wrong value.
        memset(h.server_app_traffic_secret, 0x5a, 32);
        memset(h.client_app_traffic_secret, 0xc3, 32);
        Bytes own(32, server ? 0x5a : 0xc3), peer(32, server ? 0xc3 : 0x5a);
        for (int i = 0; i < 2; i++) {
            ASSERT_EQ(tls13_update_key(c.sc, 1), 1);
            // The expected secret advances in step with the connection: the first pass expands the
            // 32 fill bytes, the second expands the result of the first. An update that restarted
            // from the original secret would fail on the second pass.
            own = nettle_expand_label(32, own, "tls13 ", "traffic upd", {}, 32);
            ASSERT_FALSE(c.layers.empty());
            EXPECT_EQ(c.layers.back().secret, own);
            EXPECT_EQ(c.layers.back().direction, 1);
            EXPECT_EQ(c.layers.back().level, RL_LEVEL_APPLICATION);
            EXPECT_EQ(c.layers.back().key, nettle_expand_label(32, own, "tls13 ", "key", {}, 16));
        }
        // The connection must store the new secret as well as hand it to the record layer, or the
        // next update would start from an old one.
        EXPECT_EQ(c.bytes(server ? h.server_app_traffic_secret : h.client_app_traffic_secret), own);
        ASSERT_EQ(tls13_update_key(c.sc, 0), 1);
        // One step from the original fill is enough here: the two sending updates must have left
        // the peer's secret alone.
        peer = nettle_expand_label(32, peer, "tls13 ", "traffic upd", {}, 32);
        EXPECT_EQ(c.layers.back().secret, peer);
        EXPECT_EQ(c.layers.back().direction, 0);
    }
}

TEST(Tls13Edges, ExporterLimitsAndValue)
{
    Conn c(TLS_method(), true, "TLS_AES_128_GCM_SHA256");
    ASSERT_EQ(c.prepare(), 1);
    tsrn_hs_keys &h = c.hs();
    // 40 bytes exceed one 32-byte SHA-256 output, so the expansion has to produce a second block.
    unsigned char out[40];
    // Before the exporter master secret exists nothing is exported.
    EXPECT_EQ(tls13_export_material(c.sc, out, sizeof(out), "EXPORTER-x", 10, nullptr, 0, 0), 0);
    ERR_clear_error();
    // The test sets the secret and its ready flag by hand in place of a handshake.
    memset(h.exporter_master_secret, 0x42, 32);
    h.exporter_ready = 1;
    const Bytes ems(32, 0x42);
    // SHA-256 of the empty string and of "ctx".
    const Bytes empty = hs_test::unhex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    const Bytes ctx_hash = hs_test::unhex("0230c6b1d833c51cc426492022677b74c60d82891931221a42db9e7bb06205e9");
    // The label's length byte also counts the prefix: 6 + 249 = 255 just fits, 6 + 250 = 256 does
    // not.
    const std::string l249(249, 'E'), l250(250, 'E');
    ASSERT_EQ(tls13_export_material(c.sc, out, sizeof(out), l249.data(), l249.size(), nullptr, 0, 0), 1);
    // The exporter has two steps. The caller's label and the hash of the empty string give a
    // derived secret, then "exporter" and the hash of the context give the output. A missing
    // context is hashed as an empty one.
    const Bytes derived = nettle_expand_label(32, ems, "tls13 ", l249, empty, 32);
    EXPECT_EQ(Bytes(out, out + 40), nettle_expand_label(32, derived, "tls13 ", "exporter", empty, 40));
    const unsigned char ctx[] = {'c', 't', 'x'};
    ASSERT_EQ(tls13_export_material(c.sc, out, sizeof(out), l249.data(), l249.size(), ctx, 3, 1), 1);
    // The derived secret is reused unchanged, because the context enters only in the second step.
    EXPECT_EQ(Bytes(out, out + 40), nettle_expand_label(32, derived, "tls13 ", "exporter", ctx_hash, 40));
    EXPECT_EQ(tls13_export_material(c.sc, out, sizeof(out), l250.data(), l250.size(), nullptr, 0, 0), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, SSL_R_TLS_ILLEGAL_EXPORTER_LABEL));
}

TEST(Tls13Edges, AlertMapping)
{
    // 109 is missing_extension and 116 certificate_required, which TLS 1.3 introduced. They map to
    // themselves here, while the older mapping below turns both into handshake_failure.
    for (int code : {109, 116})
        EXPECT_EQ(tls13_map_alert(code), code);
    for (int code : {0, 10, 20, 21, 22, 30, 40, 42, 51, 60, 70, 71, 80, 86, 90, 100, 110, 115, 120, 121})
        EXPECT_EQ(tls13_map_alert(code), code) << code;
    // Codes the mapping doesn't know give -1, including neighbours of valid ones such as 41, 52
    // and 117.
    for (int code : {1, 41, 52, 101, 117, 122, 255})
        EXPECT_EQ(tls13_map_alert(code), -1) << code;
    EXPECT_EQ(tls1_map_alert(109), SSL_AD_HANDSHAKE_FAILURE);
    EXPECT_EQ(tls1_map_alert(116), SSL_AD_HANDSHAKE_FAILURE);
}

}  // namespace
