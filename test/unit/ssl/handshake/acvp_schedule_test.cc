// NIST ACVP answers through the connection's key schedules: the TLS 1.3
// secrets of every running mode with the transcript fed message by
// message, and the TLS 1.0-1.2 master secret and key block.
#include <nlohmann/json.hpp>

#include <fstream>

#include "hs_fixtures.h"

namespace {

using hs_test::Bytes;
using hs_test::Conn;
using hs_test::unhex;

// Replays published key-derivation answers through a connection's own state, without a peer or a
// real handshake. The TLS 1.3 test feeds transcript pieces in handshake order and compares the
// secrets as each stage yields them, so its steps cannot be reordered. The older-version tests
// share one runner that computes a master secret, stores it in the session and expands the key
// block from it. Both count the cases they ran, so that an answer file without cases does not
// pass.
nlohmann::json load_acvp(const std::string &file)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/acvp/") + file);
    // Not an ASSERT, because those return without a value and so do not compile in a function that
    // returns one.
    EXPECT_TRUE(f.good()) << file;
    return f.good() ? nlohmann::json::parse(f) : nlohmann::json::object();
}

Bytes field(const nlohmann::json &t, const char *k) { return unhex(t[k].get<std::string>()); }

TEST(AcvpSchedule, Tls13EveryModeAndDigest)
{
    const nlohmann::json doc = load_acvp("TLS-v1.3-KDF-RFC8446.json");
    int n = 0;
    for (const auto &g : doc["testGroups"]) {
        const std::string mode = g["runningMode"];
        const bool sha384 = g["hmacAlg"] == "SHA2-384";
        // DHE runs without a PSK and PSK without a DHE share; any other mode name uses both.
        const bool use_psk = mode != "DHE", use_dhe = mode != "PSK";
        for (const auto &t : g["tests"]) {
            SCOPED_TRACE(mode + " tcId " + std::to_string((int)t["tcId"]));
            // The suite fixes the digest of the whole schedule: 48-byte secrets with SHA-384,
            // 32-byte ones with SHA-256.
            Conn c(TLS_method(), true, sha384 ? "TLS_AES_256_GCM_SHA384" : "TLS_AES_128_GCM_SHA256");
            SSL_CONNECTION *s = c.sc;
            tsrn_hs_keys &h = c.hs();
            ASSERT_EQ(c.prepare(), 1);
            ASSERT_EQ(ssl3_init_finished_mac(s), 1);
            // The transcript only grows, and each answer field stands in for whole handshake
            // messages, as the schedule sees nothing but their hash. A failed ASSERT leaves the
            // lambda alone, not the test.
            auto feed = [&](const char *k) {
                const Bytes b = field(t, k);
                ASSERT_EQ(ssl3_finish_mac(s, b.data(), b.size()), 1);
            };
            // Returns the secret of the layer added last, or empty bytes when there is none, which
            // then fails the comparison.
            auto secret_of = [&](int flags) {
                EXPECT_EQ(tls13_change_cipher_state(s, flags), 1);
                return c.layers.empty() ? Bytes() : c.layers.back().secret;
            };
            const Bytes psk = field(t, "psk"), dhe = field(t, "dhe");
            // The early secret opens the schedule, so there is no previous secret to pass. A null
            // PSK means none is in use, for which TLS 1.3 extracts from zeros of hash length.
            ASSERT_EQ(tls13_generate_secret(s, c.md(), nullptr, use_psk ? psk.data() : nullptr,
                                            psk.size(), h.early_secret),
                      1);
            feed("helloClientRandom");
            // The connection is a server, so reading yields client secrets and writing yields
            // server ones. The early secret covers the ClientHello alone and must be taken before
            // the next feed.
            EXPECT_EQ(secret_of(SSL3_CC_EARLY | SSL3_CC_SERVER | SSL3_CC_READ),
                      field(t, "clientEarlyTrafficSecret"));
            EXPECT_EQ(c.bytes(h.early_exporter_master_secret), field(t, "earlyExporterMasterSecret"));
            feed("helloServerRandom");
            // The handshake traffic secrets cover ClientHello to ServerHello, so the hash is saved
            // once both are in the transcript.
            ASSERT_EQ(tls13_save_handshake_hash(s), 1);
            ASSERT_EQ(tls13_derive_handshake_secret(s, use_dhe ? dhe.data() : nullptr,
                                                    use_dhe ? dhe.size() : 0),
                      1);
            EXPECT_EQ(secret_of(SSL3_CC_HANDSHAKE | SSL3_CC_SERVER | SSL3_CC_WRITE),
                      field(t, "serverHandshakeTrafficSecret"));
            EXPECT_EQ(secret_of(SSL3_CC_HANDSHAKE | SSL3_CC_SERVER | SSL3_CC_READ),
                      field(t, "clientHandshakeTrafficSecret"));
            size_t len = 0;
            ASSERT_EQ(tls13_generate_master_secret(s, h.master_secret, h.handshake_secret, 0, &len), 1);
            EXPECT_EQ(len, c.hashlen());
            feed("finishedServerRandom");
            // Both application secrets cover the transcript up to the server's Finished. Saving
            // that hash here lets the client's secret come out right below, although the client's
            // Finished has been fed by then.
            ASSERT_EQ(tls13_save_server_finished_hash(s), 1);
            EXPECT_EQ(secret_of(SSL3_CC_APPLICATION | SSL3_CC_SERVER | SSL3_CC_WRITE),
                      field(t, "serverApplicationTrafficSecret"));
            EXPECT_EQ(c.bytes(h.exporter_master_secret), field(t, "exporterMasterSecret"));
            // The resumption secret covers the client's Finished too, so this feed has to come
            // before the read change that precedes its check.
            feed("finishedClientRandom");
            EXPECT_EQ(secret_of(SSL3_CC_APPLICATION | SSL3_CC_SERVER | SSL3_CC_READ),
                      field(t, "clientApplicationTrafficSecret"));
            EXPECT_EQ(c.bytes(h.resumption_master_secret), field(t, "resumptionMasterSecret"));
            n++;
        }
    }
    EXPECT_GT(n, 0);
}

// A suite with AES-256-CBC and HMAC-SHA256 (a key block of 160 bytes, more
// than any answer asks) whose PRF digest is the one a group names.
SSL_CIPHER suite_with_prf(const std::string &hash)
{
    // Taken by value, so changing algorithm2 leaves the library's own suite entry alone.
    SSL_CIPHER c = *ssl3_cipher_by_id(0x0300003D);  // AES256-SHA256
    // Any name other than the three compared falls through to 0x404, so a further digest needs its
    // own branch.
    c.algorithm2 = hash == "SHA2-384" ? 0x505 : hash == "SHA2-512" ? 0xB0B : hash == "SHA-1" ? 0x909 : 0x404;
    return c;
}

// Master secret and key block; with the extended master secret the
// session hash goes through the connection's PRF, whose label and digest
// the master-secret step uses.
void run_tls12_file(const char *file, bool ems)
{
    const nlohmann::json doc = load_acvp(file);
    int n = 0;
    for (const auto &g : doc["testGroups"]) {
        const bool v10 = g["tlsVersion"] == "v1.0/1.1";
        // The file counts in bits: 1280 would be 160 bytes, the suite's whole key block.
        const size_t kb = (size_t)g["keyBlockLength"] / 8;
        // The connections below keep pointers to this suite, so it is declared outside the inner
        // loop and outlives each of them.
        SSL_CIPHER suite = suite_with_prf(g["hashAlg"]);
        for (const auto &t : g["tests"]) {
            SCOPED_TRACE(std::string(file) + " tcId " + std::to_string((int)t["tcId"]));
            Conn c(v10 ? tls10_method() : tls12_method(), false, nullptr);
            SSL_CONNECTION *s = c.sc;
            tsrn_hs_keys &h = c.hs();
            s->new_cipher = &suite;
            s->session->cipher = &suite;
            const Bytes pms = field(t, "preMasterSecret");
            unsigned char ms[SSL3_MASTER_SECRET_SIZE];
            size_t mslen = 0;
            if (ems) {
                const Bytes sh = field(t, "sessionHash");
                // The label is 22 bytes long without its terminating zero, and the session hash
                // takes the place of the two hello randoms.
                ASSERT_EQ(tls1_PRF(s, "extended master secret", 22, sh.data(), sh.size(), nullptr, 0,
                                   nullptr, 0, nullptr, 0, pms.data(), pms.size(), ms, sizeof(ms), 1),
                          1);
                // The PRF fills the whole buffer and reports no length, so it is set here for the
                // shared check below.
                mslen = sizeof(ms);
            } else {
                const Bytes cr = field(t, "clientHelloRandom"), sr = field(t, "serverHelloRandom");
                memcpy(h.client_random, cr.data(), 32);
                memcpy(h.server_random, sr.data(), 32);
                // A writable copy, so whatever the call does to its input leaves pms as decoded.
                Bytes p = pms;
                ASSERT_EQ(tls1_derive_master_secret(s, ms, p.data(), p.size(), &mslen), 1);
            }
            ASSERT_EQ(mslen, 48u);
            EXPECT_EQ(Bytes(ms, ms + 48), field(t, "masterSecret"));
            ASSERT_EQ(SSL_SESSION_set1_master_key(s->session, ms, 48), 1);
            // The answers use a separate pair of randoms for the key block, so these replace any
            // hello randoms set above before the expansion runs.
            const Bytes cr = field(t, "clientRandom"), sr = field(t, "serverRandom");
            memcpy(h.client_random, cr.data(), 32);
            memcpy(h.server_random, sr.data(), 32);
            ASSERT_EQ(tls1_setup_key_block(s), 1);
            // Guards the read of kb bytes below. Comparing a prefix is enough, since asking the
            // PRF for more output does not change the earlier bytes.
            ASSERT_GE(h.key_block_length, kb);
            EXPECT_EQ(Bytes(h.key_block, h.key_block + kb), field(t, "keyBlock"));
            n++;
        }
    }
    EXPECT_GT(n, 0);
}

// The group's tlsVersion picks the method, so one file can hold groups of different versions.
TEST(AcvpSchedule, Tls10To12MasterSecretAndKeyBlock)
{
    run_tls12_file("kdf-components-tls-1.0.json", false);
}

TEST(AcvpSchedule, Tls12ExtendedMasterSecret)
{
    run_tls12_file("TLS-v1.2-KDF-RFC7627.json", true);
}

}  // namespace
