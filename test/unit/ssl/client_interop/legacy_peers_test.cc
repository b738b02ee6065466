// Our client at TLS 1.0, 1.1 and 1.2 against the GnuTLS, wolfSSL, mbedTLS
// and Botan 2 server peers. One table: a row per (peer, version, key
// exchange, suite family) that the peer speaks, each a full handshake with
// the chain verified where the suite has a certificate, then an echo of
// application data both ways and close_notify. The rows also check the
// extended master secret and, for CBC suites, encrypt-then-MAC. Then
// session-id and ticket resumption.
// The AES-256 and SHA-384 variants of every row run as FULL_ cases
// (TESSARN_FULL_INTEROP=1).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "peer_process.h"
#include "session/ssl_sess_local.h"
#include "ssl_local.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"
#include "tessarn/x509_vfy.h"

namespace {

using interop::Clock;
using interop::PeerProcess;

enum LegacyKex { kRsa, kDheRsa, kEcdheRsa, kEcdheEcdsa, kPsk, kDhePsk, kEcdhePsk, kRsaPsk, kSrp, kSrpRsa };
enum LegacyFamily { kCbc, kGcm, kCcm, kChacha };

const char *const kLegacyKexNames[] = {"RSA", "DHE-RSA", "ECDHE-RSA", "ECDHE-ECDSA", "PSK",
                                       "DHE-PSK", "ECDHE-PSK", "RSA-PSK", "SRP-SHA", "SRP-SHA-RSA"};
const char *const kLegacyFamilyNames[] = {"AES-CBC", "AES-GCM", "AES-CCM", "ChaCha20-Poly1305"};

// One suite of a (key exchange, family): the IANA name the peers read and
// our name. `tls12` marks suites that exist only in TLS 1.2; `wide` marks the
// AES-256 / SHA-384 variants of the FULL_ cases.
struct LegacySuite {
    LegacyKex kex;
    LegacyFamily family;
    bool tls12;
    bool wide;
    const char *iana;
    const char *ours;
};

const LegacySuite kLegacySuites[] = {
    {kRsa, kCbc, false, false, "TLS_RSA_WITH_AES_128_CBC_SHA", "AES128-SHA"},
    {kRsa, kGcm, true, false, "TLS_RSA_WITH_AES_128_GCM_SHA256", "AES128-GCM-SHA256"},
    {kRsa, kCcm, true, false, "TLS_RSA_WITH_AES_128_CCM", "AES128-CCM"},
    {kDheRsa, kCbc, false, false, "TLS_DHE_RSA_WITH_AES_128_CBC_SHA", "DHE-RSA-AES128-SHA"},
    {kDheRsa, kGcm, true, false, "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", "DHE-RSA-AES128-GCM-SHA256"},
    {kDheRsa, kCcm, true, false, "TLS_DHE_RSA_WITH_AES_128_CCM", "DHE-RSA-AES128-CCM"},
    {kDheRsa, kChacha, true, false, "TLS_DHE_RSA_WITH_CHACHA20_POLY1305_SHA256",
     "DHE-RSA-CHACHA20-POLY1305"},
    {kEcdheRsa, kCbc, false, false, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", "ECDHE-RSA-AES128-SHA"},
    {kEcdheRsa, kGcm, true, false, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256",
     "ECDHE-RSA-AES128-GCM-SHA256"},
    {kEcdheRsa, kChacha, true, false, "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256",
     "ECDHE-RSA-CHACHA20-POLY1305"},
    {kEcdheEcdsa, kCbc, false, false, "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA",
     "ECDHE-ECDSA-AES128-SHA"},
    {kEcdheEcdsa, kGcm, true, false, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256",
     "ECDHE-ECDSA-AES128-GCM-SHA256"},
    {kEcdheEcdsa, kCcm, true, false, "TLS_ECDHE_ECDSA_WITH_AES_128_CCM", "ECDHE-ECDSA-AES128-CCM"},
    {kEcdheEcdsa, kChacha, true, false, "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256",
     "ECDHE-ECDSA-CHACHA20-POLY1305"},
    {kPsk, kCbc, false, false, "TLS_PSK_WITH_AES_128_CBC_SHA", "PSK-AES128-CBC-SHA"},
    {kPsk, kGcm, true, false, "TLS_PSK_WITH_AES_128_GCM_SHA256", "PSK-AES128-GCM-SHA256"},
    {kPsk, kCcm, true, false, "TLS_PSK_WITH_AES_128_CCM", "PSK-AES128-CCM"},
    {kPsk, kChacha, true, false, "TLS_PSK_WITH_CHACHA20_POLY1305_SHA256", "PSK-CHACHA20-POLY1305"},
    {kDhePsk, kCbc, false, false, "TLS_DHE_PSK_WITH_AES_128_CBC_SHA", "DHE-PSK-AES128-CBC-SHA"},
    {kDhePsk, kGcm, true, false, "TLS_DHE_PSK_WITH_AES_128_GCM_SHA256", "DHE-PSK-AES128-GCM-SHA256"},
    {kEcdhePsk, kCbc, false, false, "TLS_ECDHE_PSK_WITH_AES_128_CBC_SHA", "ECDHE-PSK-AES128-CBC-SHA"},
    {kEcdhePsk, kChacha, true, false, "TLS_ECDHE_PSK_WITH_CHACHA20_POLY1305_SHA256",
     "ECDHE-PSK-CHACHA20-POLY1305"},
    {kRsaPsk, kCbc, false, false, "TLS_RSA_PSK_WITH_AES_128_CBC_SHA", "RSA-PSK-AES128-CBC-SHA"},
    {kRsaPsk, kGcm, true, false, "TLS_RSA_PSK_WITH_AES_128_GCM_SHA256", "RSA-PSK-AES128-GCM-SHA256"},
    {kSrp, kCbc, false, false, "TLS_SRP_SHA_WITH_AES_128_CBC_SHA", "SRP-AES-128-CBC-SHA"},
    {kSrpRsa, kCbc, false, false, "TLS_SRP_SHA_RSA_WITH_AES_128_CBC_SHA", "SRP-RSA-AES-128-CBC-SHA"},
    // Wider variants.
    {kEcdheRsa, kGcm, true, true, "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384",
     "ECDHE-RSA-AES256-GCM-SHA384"},
    {kEcdheEcdsa, kGcm, true, true, "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384",
     "ECDHE-ECDSA-AES256-GCM-SHA384"},
    {kEcdheRsa, kCbc, true, true, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256",
     "ECDHE-RSA-AES128-SHA256"},
    {kPsk, kCbc, true, true, "TLS_PSK_WITH_AES_128_CBC_SHA256", "PSK-AES128-CBC-SHA256"},
    {kEcdhePsk, kCbc, true, true, "TLS_ECDHE_PSK_WITH_AES_128_CBC_SHA256",
     "ECDHE-PSK-AES128-CBC-SHA256"},
};

// What each server peer speaks here: its versions and its key exchanges
// (every suite family the table has for them, unless excluded).
struct LegacyPeer {
    const char *peer;
    int min_version;  // 10, 11 or 12
    std::vector<LegacyKex> kex;
    std::vector<std::pair<LegacyKex, LegacyFamily>> missing;  // suites the peer lacks
};

const LegacyPeer &legacy_peer(int i)
{
    static const LegacyPeer peers[] = {
        {"gnutls", 10,
         {kRsa, kDheRsa, kEcdheRsa, kEcdheEcdsa, kPsk, kDhePsk, kEcdhePsk, kRsaPsk, kSrp, kSrpRsa},
         {}},
        // This wolfSSL build has no static RSA key exchange and no DHE-RSA with CCM.
        {"wolfssl", 12, {kDheRsa, kEcdheRsa, kEcdheEcdsa}, {{kDheRsa, kCcm}}},
        {"mbedtls", 10, {kRsa, kDheRsa, kEcdheRsa, kEcdheEcdsa, kPsk, kDhePsk, kEcdhePsk, kRsaPsk},
         {}},
        // Botan 2 has neither DHE-PSK nor RSA-PSK.
        {"botan", 10, {kRsa, kDheRsa, kEcdheRsa, kEcdheEcdsa, kPsk, kEcdhePsk}, {}},
    };
    return peers[i];
}
constexpr int kLegacyPeerCount = 4;

struct LegacyRow {
    const char *peer;
    int version;  // 10, 11, 12
    const LegacySuite *suite;
};

std::vector<LegacyRow> legacy_rows(bool wide)
{
    std::vector<LegacyRow> rows;
    for (int p = 0; p < kLegacyPeerCount; p++) {
        const LegacyPeer &peer = legacy_peer(p);
        for (int v = peer.min_version; v <= 12; v++) {
            for (const LegacySuite &s : kLegacySuites) {
                bool has = false;
                for (LegacyKex k : peer.kex)
                    has = has || k == s.kex;
                for (const auto &m : peer.missing)
                    has = has && !(m.first == s.kex && m.second == s.family);
                if (has && s.wide == wide && (v == 12 || !s.tls12))
                    rows.push_back({peer.peer, v, &s});
            }
        }
    }
    return rows;
}

const char kLegacyPskIdentity[] = "client1";
const char kLegacyPskHex[] = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";

unsigned int legacy_psk_cb(SSL *, const char *, char *identity, unsigned int max_identity,
                           unsigned char *psk, unsigned int max_psk)
{
    if (max_identity < sizeof(kLegacyPskIdentity) || max_psk < 16)
        return 0;
    memcpy(identity, kLegacyPskIdentity, sizeof(kLegacyPskIdentity));
    for (unsigned int i = 0; i < 16; i++)
        psk[i] = (unsigned char)(0xA0 + i);
    return 16;
}

int legacy_proto(int v) { return v == 10 ? TLS1_VERSION : v == 11 ? TLS1_1_VERSION : TLS1_2_VERSION; }

const char *legacy_version_text(int v) { return v == 10 ? "1.0" : v == 11 ? "1.1" : "1.2"; }

bool legacy_has_cert(LegacyKex k) { return k != kPsk && k != kDhePsk && k != kEcdhePsk && k != kSrp; }

bool legacy_is_psk(LegacyKex k) { return k == kPsk || k == kDhePsk || k == kEcdhePsk || k == kRsaPsk; }

bool legacy_is_srp(LegacyKex k) { return k == kSrp || k == kSrpRsa; }

// What the server peer of a row is started with.
std::vector<std::string> legacy_server_args(const LegacyRow &r, const std::vector<std::string> &extra)
{
    const std::string leaf = r.suite->kex == kEcdheEcdsa ? "p256" : "rsa";
    std::vector<std::string> args = {"--role", "server", "--min", legacy_version_text(r.version),
                                     "--max", legacy_version_text(r.version), "--suites",
                                     r.suite->iana, "--cert", "interop/keys/" + leaf + "-chain.pem",
                                     "--key", "interop/keys/" + leaf + ".key"};
    if (legacy_is_psk(r.suite->kex))
        args.insert(args.end(), {"--psk-identity", kLegacyPskIdentity, "--psk-key", kLegacyPskHex});
    if (legacy_is_srp(r.suite->kex))
        args.insert(args.end(), {"--srp-passwd", "interop/srp/tpasswd", "--srp-conf",
                                 "interop/srp/tpasswd.conf"});
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// A client context for the row: only its version and suite, the test root
// trusted, the PSK or SRP credentials of the peers.
SSL_CTX *legacy_client_ctx(const LegacyRow &r)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (ctx == nullptr)
        return nullptr;
    const long v = legacy_proto(r.version);
    bool ok = X509_STORE_load_file(ctx->cert_store, "interop/certs/root-ca.pem") == 1
              && SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, v, nullptr) == 1
              && SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MAX_PROTO_VERSION, v, nullptr) == 1
              && SSL_CTX_set_cipher_list(ctx, r.suite->ours) == 1
              && SSL_CTX_set1_groups_list(ctx, "X25519:P-256:ffdhe2048") == 1;
    // TLS 1.0 and 1.1 (SHA-1 and MD5 in their PRF and signatures) are
    // below the default security level.
    if (ok && r.version < 12)
        SSL_CTX_set_security_level(ctx, 0);
    if (ok && legacy_is_srp(r.suite->kex)) {
        ok = SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLS_EXT_SRP_USERNAME, 0, (void *)"tessarn") == 1
             && SSL_CTX_ctrl(ctx, SSL_CTRL_SET_TLS_EXT_SRP_PASSWORD, 0,
                             (void *)"interop srp password")
                    == 1;
    }
    if (!ok) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

SSL *legacy_client(SSL_CTX *ctx, int port, LegacyKex kex)
{
    SSL *ssl = SSL_new(ctx);
    BIO *bio = BIO_new_connect(("127.0.0.1:" + std::to_string(port)).c_str());
    if (ssl == nullptr || bio == nullptr) {
        BIO_free(bio);
        SSL_free(ssl);
        return nullptr;
    }
    if (legacy_is_psk(kex))
        SSL_set_psk_client_callback(ssl, legacy_psk_cb);
    if (legacy_has_cert(kex)) {
        SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
        SSL_set1_host(ssl, "localhost");
    }
    SSL_set_tlsext_host_name(ssl, "localhost");
    SSL_set_bio(ssl, bio, bio);
    // Our side of a case is bounded as well: a peer that stops answering
    // ends our reads.
    if (BIO_do_connect(bio) == 1) {
        const int fd = (int)BIO_get_fd(bio, nullptr);
        const timeval limit = {20, 0};
        if (fd >= 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    }
    return ssl;
}

std::string legacy_echo(SSL *ssl, const std::string &msg)
{
    if (SSL_write(ssl, msg.data(), (int)msg.size()) != (int)msg.size())
        return "write failed";
    std::string got;
    char buf[512];
    while (got.size() < msg.size()) {
        const int n = SSL_read(ssl, buf, sizeof(buf));
        if (n <= 0)
            return "read failed";
        got.append(buf, (size_t)n);
    }
    return got == msg ? "" : "echo differs";
}

std::string legacy_error(SSL *ssl)
{
    const SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(ssl);
    const char *reason = ERR_reason_error_string(ERR_peek_error());
    return std::string(reason != nullptr ? reason : "no reason") + ", alert "
           + std::to_string(sc->statem.fatal_alert) + ", state "
           + std::to_string(sc->statem.hand_state);
}

// Runs one row: a connection, the checks on what was agreed, the echo.
void legacy_run_row(const LegacyRow &r)
{
    SCOPED_TRACE(std::string(r.peer) + " TLS " + legacy_version_text(r.version) + " "
                 + kLegacyKexNames[r.suite->kex] + " " + kLegacyFamilyNames[r.suite->family] + " ("
                 + r.suite->iana + ")");
    if (!interop::peer_built(r.peer)) {
        if (interop::peers_required())
            ADD_FAILURE() << "the " << r.peer << " peer is not built";
        return;
    }
    PeerProcess peer;
    ASSERT_TRUE(peer.start(interop::peer_program(r.peer), legacy_server_args(r, {}),
                           Clock::now() + std::chrono::seconds(20)))
        << peer.err();
    const int port = peer.read_port();
    if (port <= 0 && peer.wait() == interop::kPeerUnsupported) {
        // The peer's build or the machine's policy for that library lacks
        // the suite: a failure where every peer must take part.
        if (interop::peers_required())
            ADD_FAILURE() << "the peer cannot serve this row\n" << peer.report();
        else
            std::printf("not run (peer): %s %s TLS %s: %s\n", r.peer, r.suite->iana,
                        legacy_version_text(r.version), peer.err().c_str());
        return;
    }
    ASSERT_GT(port, 0) << peer.report();
    SSL_CTX *ctx = legacy_client_ctx(r);
    ASSERT_NE(ctx, nullptr);
    SSL *ssl = legacy_client(ctx, port, r.suite->kex);
    ASSERT_NE(ssl, nullptr);
    ERR_clear_error();
    if (SSL_connect(ssl) == 1) {
        const SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(ssl);
        EXPECT_EQ(SSL_version(ssl), legacy_proto(r.version));
        EXPECT_STREQ(sc->session->cipher->stdname, r.suite->iana);
        EXPECT_NE(sc->session->flags & SSL_SESS_FLAG_EXTMS, 0u) << "no extended master secret";
        if (r.suite->family == kCbc) {
            EXPECT_TRUE(sc->rlayer.use_etm_read) << "no encrypt-then-MAC";
        }
        if (legacy_has_cert(r.suite->kex)) {
            EXPECT_EQ(sc->verify_result, X509_V_OK);
        }
        EXPECT_EQ(legacy_echo(ssl, "legacy echo " + std::string(r.suite->iana)), "");
        SSL_shutdown(ssl);
        EXPECT_EQ(peer.wait(), interop::kPeerOk) << peer.report();
    } else {
        const std::string why = legacy_error(ssl);
        SSL_free(ssl);
        ssl = nullptr;
        peer.wait();
        ADD_FAILURE() << "handshake: " << why << "\n" << peer.report();
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ERR_clear_error();
}

TEST(ClientAgainstLegacyServers, Table)
{
    for (const LegacyRow &r : legacy_rows(false))
        legacy_run_row(r);
}

TEST(ClientAgainstLegacyServers, FULL_WideSuites)
{
    for (const LegacyRow &r : legacy_rows(true))
        legacy_run_row(r);
}

// Session-id and ticket resumption at TLS 1.2 against every server: the
// second connection offers the first one's session and the server resumes
// it; data flows on both.
TEST(ClientAgainstLegacyServers, Resumption)
{
    const struct {
        const char *peer;
        bool ticket;
    } cases[] = {
        {"gnutls", false},  {"gnutls", true},  {"wolfssl", false}, {"wolfssl", true},
        {"mbedtls", false}, {"mbedtls", true}, {"botan", false},   {"botan", true},
    };
    const LegacySuite *suite = nullptr;
    for (const LegacySuite &s : kLegacySuites)
        if (s.kex == kEcdheRsa && s.family == kGcm && !s.wide)
            suite = &s;
    ASSERT_NE(suite, nullptr);
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.peer) + (k.ticket ? ": ticket" : ": session id"));
        if (!interop::peer_built(k.peer)) {
            if (interop::peers_required())
                ADD_FAILURE() << "the " << k.peer << " peer is not built";
            continue;
        }
        const LegacyRow r = {k.peer, 12, suite};
        PeerProcess peer;
        ASSERT_TRUE(peer.start(interop::peer_program(k.peer),
                               legacy_server_args(r, {"--connections", "2"}),
                               Clock::now() + std::chrono::seconds(20)))
            << peer.err();
        const int port = peer.read_port();
        ASSERT_GT(port, 0) << peer.report();
        SSL_CTX *ctx = legacy_client_ctx(r);
        ASSERT_NE(ctx, nullptr);
        if (!k.ticket)
            SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
        SSL_SESSION *first = nullptr;
        for (int conn = 0; conn < 2; conn++) {
            SCOPED_TRACE(conn);
            SSL *ssl = legacy_client(ctx, port, kEcdheRsa);
            ASSERT_NE(ssl, nullptr);
            if (first != nullptr) {
                ASSERT_EQ(SSL_set_session(ssl, first), 1);
            }
            ERR_clear_error();
            ASSERT_EQ(SSL_connect(ssl), 1) << legacy_error(ssl) << "\n" << peer.report();
            SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(ssl);
            EXPECT_EQ(sc->hit, conn);
            EXPECT_NE(sc->session->flags & SSL_SESS_FLAG_EXTMS, 0u);
            EXPECT_EQ(legacy_echo(ssl, conn == 0 ? "first" : "resumed"), "");
            if (conn == 0) {
                first = SSL_get1_session(ssl);
                ASSERT_NE(first, nullptr);
                if (k.ticket) {
                    EXPECT_NE(first->tick, nullptr) << "no ticket";
                } else {
                    EXPECT_EQ(first->tick, nullptr);
                    EXPECT_GT(first->session_id_length, 0u);
                }
            }
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        SSL_SESSION_free(first);
        SSL_CTX_free(ctx);
        EXPECT_EQ(peer.wait(), interop::kPeerOk) << peer.report();
        ERR_clear_error();
    }
}

}  // namespace
