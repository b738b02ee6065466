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

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "handshake_pump.h"
#include "legacy_suites.h"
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
using namespace interop;  // the legacy suite table

// What each server peer speaks here.
const LegacyPeer kLegacyServerPeers[] = {
    {"gnutls", 10,
     {kRsa, kDheRsa, kEcdheRsa, kEcdheEcdsa, kPsk, kDhePsk, kEcdhePsk, kRsaPsk, kSrp, kSrpRsa},
     {}},
    // This wolfSSL build has no static RSA key exchange and no DHE-RSA with CCM.
    {"wolfssl", 12, {kDheRsa, kEcdheRsa, kEcdheEcdsa}, {{kDheRsa, kCcm}}},
    {"mbedtls", 10, {kRsa, kDheRsa, kEcdheRsa, kEcdheEcdsa, kPsk, kDhePsk, kEcdhePsk, kRsaPsk}, {}},
    // Botan 2 has neither DHE-PSK nor RSA-PSK.
    {"botan", 10, {kRsa, kDheRsa, kEcdheRsa, kEcdheEcdsa, kPsk, kEcdhePsk}, {}},
};

std::vector<LegacyRow> legacy_rows(bool wide)
{
    return interop::legacy_rows(kLegacyServerPeers, std::size(kLegacyServerPeers), wide);
}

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

// Our client's settings for a row's key exchange.
void legacy_client_setup(SSL *ssl, LegacyKex kex)
{
    if (legacy_is_psk(kex))
        SSL_set_psk_client_callback(ssl, legacy_psk_cb);
    if (legacy_has_cert(kex)) {
        SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
        SSL_set1_host(ssl, "localhost");
    }
    SSL_set_tlsext_host_name(ssl, "localhost");
}

// A socket connected to the peer; our side of a case is bounded as well:
// a peer that stops answering ends our reads.
int legacy_socket(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    const timeval limit = {20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    return fd;
}

SSL *legacy_client(SSL_CTX *ctx, int port, LegacyKex kex)
{
    SSL *ssl = SSL_new(ctx);
    const int fd = ssl != nullptr ? legacy_socket(port) : -1;
    BIO *bio = fd >= 0 ? BIO_new_socket(fd, BIO_CLOSE) : nullptr;
    if (bio == nullptr) {
        if (fd >= 0)
            close(fd);
        SSL_free(ssl);
        return nullptr;
    }
    legacy_client_setup(ssl, kex);
    SSL_set_bio(ssl, bio, bio);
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
        // The peers run under the tests' own GnuTLS policy file, so where
        // every peer must take part a refusal is a failure.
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
    // The handshake runs through memory buffers so that the server's
    // flight can be kept as a fuzz seed (with our client random before it).
    SSL *ssl = SSL_new(ctx);
    ASSERT_NE(ssl, nullptr);
    legacy_client_setup(ssl, r.suite->kex);
    const int fd = legacy_socket(port);
    ASSERT_GE(fd, 0);
    ERR_clear_error();
    std::string flight;
    if (pump_handshake(ssl, fd, false, &flight) == 1) {
        if (r.version == 12) {
            const SSL_CONNECTION *hs = SSL_CONNECTION_FROM_SSL(ssl);
            capture_seed(std::string(r.peer) + "_tls12_" + r.suite->iana,
                         std::string(1, '\x02')
                             + std::string(reinterpret_cast<const char *>(hs->s3.hs.client_random), 32),
                         flight);
        }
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
