// Our server at TLS 1.0, 1.1 and 1.2 against the GnuTLS, wolfSSL, mbedTLS
// and Botan 2 client peers: a row per (peer, version, key exchange, suite
// family) the client speaks. The client verifies our chain and host name
// where the suite has a certificate, sends a message and checks our echo;
// our server checks the suite, the extended master secret and, for CBC
// suites, encrypt-then-MAC.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "handshake_pump.h"
#include "legacy_suites.h"
#include "peer_process.h"
#include "session/ssl_sess_local.h"
#include "ssl_local.h"
#include "tessarn/ssl.h"
#include "tessarn/ssl_config.h"

namespace {

using namespace interop;  // the legacy suite table

// What each client peer speaks here.
const LegacyPeer kLgcPeers[] = {
    // This machine's GnuTLS policy may turn finite-field DHE off; the peer
    // then reports such rows as unsupported.
    {"gnutls", 10, {kRsa, kDheRsa, kEcdheRsa, kEcdheEcdsa, kPsk, kDhePsk, kEcdhePsk, kRsaPsk}, {}},
    // This wolfSSL build has no static RSA key exchange and no DHE-RSA with CCM.
    {"wolfssl", 12, {kDheRsa, kEcdheRsa, kEcdheEcdsa}, {{kDheRsa, kCcm}}},
    {"mbedtls", 10, {kRsa, kDheRsa, kEcdheRsa, kEcdheEcdsa, kPsk, kDhePsk, kEcdhePsk, kRsaPsk}, {}},
    // Botan 2 has neither DHE-PSK nor RSA-PSK.
    {"botan", 10, {kRsa, kDheRsa, kEcdheRsa, kEcdheEcdsa, kPsk, kEcdhePsk}, {}},
};

unsigned int lgc_psk_server(SSL *, const char *identity, unsigned char *psk, unsigned int max)
{
    if (strcmp(identity, kLegacyPskIdentity) != 0 || max < 16)
        return 0;
    for (unsigned int i = 0; i < 16; i++)
        psk[i] = (unsigned char)(0xA0 + i);
    return 16;
}

SSL_CTX *lgc_server_ctx(const LegacyRow &r)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr)
        return nullptr;
    const std::string leaf = r.suite->kex == kEcdheEcdsa ? "p256" : "rsa";
    const long v = legacy_proto(r.version);
    // TLS 1.0 and 1.1 are below the default security level.
    if (r.version < 12)
        SSL_CTX_set_security_level(ctx, 0);
    if (SSL_CTX_use_certificate_chain_file(ctx, ("interop/keys/" + leaf + "-chain.pem").c_str()) != 1
        || SSL_CTX_use_PrivateKey_file(ctx, ("interop/keys/" + leaf + ".key").c_str(), SSL_FILETYPE_PEM)
               != 1
        || SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, v, nullptr) != 1
        || SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MAX_PROTO_VERSION, v, nullptr) != 1
        || SSL_CTX_set_cipher_list(ctx, r.suite->ours) != 1) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    SSL_CTX_ctrl(ctx, SSL_CTRL_SET_DH_AUTO, 1, nullptr);
    SSL_CTX_set_psk_server_callback(ctx, lgc_psk_server);
    return ctx;
}


// What our server saw of the connection.
struct LgcSeen {
    bool accepted = false;
    std::string suite;
    bool ems = false;
    bool etm = false;
    int alert = -1;
    int reason = 0;
    std::string flight;  // what the client sent during the handshake
};

// One connection: the handshake, then our echo of everything read until the
// client's close_notify.
LgcSeen lgc_serve(SSL_CTX *ctx, int lfd, const std::atomic<bool> &peer_done)
{
    LgcSeen seen;
    // Waits for the client, or stops once it has ended without connecting.
    pollfd p = {lfd, POLLIN, 0};
    int ready = 0;
    for (int waited = 0; ready == 0 && waited < 15000 && !peer_done; waited += 50)
        ready = poll(&p, 1, 50);
    if (ready != 1)
        return seen;
    const int fd = accept(lfd, nullptr, nullptr);
    if (fd < 0)
        return seen;
    const timeval limit = {15, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    // The handshake runs through memory buffers so that the client's
    // flights can be kept as a fuzz seed.
    SSL *ssl = SSL_new(ctx);
    if (pump_handshake(ssl, fd, true, &seen.flight) == 1) {
        const SSL_CONNECTION *sc = ssl_connection_of(ssl);
        seen.accepted = true;
        seen.suite = sc->session->cipher->stdname;
        seen.ems = (sc->session->flags & SSL_SESS_FLAG_EXTMS) != 0;
        seen.etm = sc->rlayer.use_etm_read;
        char buf[512];
        int n;
        while ((n = SSL_read(ssl, buf, sizeof(buf))) > 0)
            if (SSL_write(ssl, buf, n) != n)
                break;
        SSL_shutdown(ssl);
    }
    seen.alert = ssl_connection_of(ssl)->statem.fatal_alert;
    seen.reason = ssl_connection_of(ssl)->statem.fatal_reason;
    SSL_free(ssl);
    return seen;
}

void lgc_run_row(const LegacyRow &r)
{
    SCOPED_TRACE(std::string(r.peer) + " client, TLS " + legacy_version_text(r.version) + " "
                 + kLegacyKexNames[r.suite->kex] + " " + kLegacyFamilyNames[r.suite->family] + " ("
                 + r.suite->iana + ")");
    if (!peer_built(r.peer)) {
        if (peers_required())
            ADD_FAILURE() << "the " << r.peer << " peer is not built";
        return;
    }
    SSL_CTX *ctx = lgc_server_ctx(r);
    ASSERT_NE(ctx, nullptr);
    int port = 0;
    const int lfd = listen_loopback(&port);
    ASSERT_GE(lfd, 0);
    std::vector<std::string> args = {"--role", "client", "--port", std::to_string(port),
                                     "--min", legacy_version_text(r.version),
                                     "--max", legacy_version_text(r.version),
                                     "--suites", r.suite->iana, "--sni", "localhost",
                                     "--message", std::string("legacy ") + r.suite->iana};
    if (legacy_has_cert(r.suite->kex))
        args.insert(args.end(), {"--ca", "interop/certs/root-ca.pem"});
    if (legacy_is_psk(r.suite->kex))
        args.insert(args.end(), {"--psk-identity", kLegacyPskIdentity, "--psk-key", kLegacyPskHex});
    PeerProcess peer;
    LgcSeen seen;
    ASSERT_TRUE(peer.start(peer_program(r.peer), args, Clock::now() + std::chrono::seconds(20)))
        << peer.err();
    std::atomic<bool> peer_done{false};
    std::thread server([&] { seen = lgc_serve(ctx, lfd, peer_done); });
    const int status = peer.wait();
    peer_done = true;
    server.join();
    close(lfd);
    SSL_CTX_free(ctx);
    if (status == kPeerUnsupported && !seen.accepted) {
        // The peers run under the tests' own GnuTLS policy file, so where
        // every peer must take part a refusal is a failure.
        if (peers_required())
            ADD_FAILURE() << "the peer cannot offer this row\n" << peer.report();
        else
            std::printf("not run (peer): %s %s TLS %s: %s\n", r.peer, r.suite->iana,
                        legacy_version_text(r.version), peer.err().c_str());
        return;
    }
    ASSERT_TRUE(seen.accepted) << "server alert " << seen.alert << " reason " << seen.reason << "\n"
                               << peer.report();
    if (r.version == 12)
        capture_seed(std::string(r.peer) + "_client_tls12_" + r.suite->iana, "", seen.flight);
    EXPECT_EQ(seen.suite, r.suite->iana);
    EXPECT_TRUE(seen.ems) << "no extended master secret";
    if (r.suite->family == kCbc) {
        EXPECT_TRUE(seen.etm) << "no encrypt-then-MAC";
    }
    EXPECT_EQ(status, kPeerOk) << peer.report();
    EXPECT_TRUE(peer.has_line("echo ok")) << peer.report();
}

TEST(ServerAgainstLegacyClients, Table)
{
    for (const LegacyRow &r : legacy_rows(kLgcPeers, std::size(kLgcPeers), false))
        lgc_run_row(r);
}

TEST(ServerAgainstLegacyClients, FULL_WideSuites)
{
    for (const LegacyRow &r : legacy_rows(kLgcPeers, std::size(kLgcPeers), true))
        lgc_run_row(r);
}

}  // namespace
