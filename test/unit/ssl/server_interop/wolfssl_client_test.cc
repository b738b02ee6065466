// The wolfSSL client peer (test/interop/peers) against our TLS 1.3 server
// over 127.0.0.1: suites, groups and server keys, a HelloRetryRequest when
// the client's first key share is not one our server takes, and the
// client resuming from our tickets. Every connection echoes a message.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "peer_process.h"
#include "srvi_util.h"
#include "handshake/ext/ext_local.h"
#include "ssl_local.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"
#include "tessarn/ssl_config.h"

namespace {

struct WolfRow {
    const char *name;
    const char *suite;                    // IANA name
    const char *group;                    // the client's only group, as the peer names it
    const char *key;                      // server key set in test/certs
    const char *server_groups = nullptr;  // ours, when restricted
    int resume = 0;                       // connections after the first, resumed
};

struct WolfServed {
    int handshakes = 0;
    int resumed = 0;
    int hrr = 0;
};

// Serves `conns` connections: handshake, then an echo until the client
// closes.
void wolf_serve(SSL_CTX *ctx, int lfd, int conns, WolfServed *out)
{
    for (int i = 0; i < conns; i++) {
        const int fd = srvi_accept(lfd);
        if (fd < 0)
            return;
        SSL *ssl = srvi_ssl_on(ctx, fd);
        if (SSL_accept(ssl) == 1) {
            out->handshakes++;
            out->resumed += ssl_connection_of(ssl)->hit;
            out->hrr += ssl_connection_of(ssl)->hello_retry_request != SSL_HRR_NONE;
            char buf[4096];
            int n;
            while ((n = SSL_read(ssl, buf, sizeof(buf))) > 0)
                SSL_write(ssl, buf, n);
        }
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ERR_clear_error();
    }
}

// Our server's context for a row: its key, every TLS 1.3 suite, and the
// groups the row allows.
SSL_CTX *wolf_server_ctx(const WolfRow &r)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    const std::string dir = SRVI_TEST_CERTS_DIR "/";
    const char *groups = r.server_groups != nullptr
                             ? r.server_groups
                             : "X25519:X448:P-256:P-384:P-521:ffdhe2048:ffdhe3072";
    bool ok = ctx != nullptr && SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION) == 1;
    ok = ok && SSL_CTX_use_certificate_file(ctx, (dir + r.key + "-leaf.pem").c_str(),
                                            SSL_FILETYPE_PEM) == 1;
    ok = ok && SSL_CTX_use_PrivateKey_file(ctx, (dir + r.key + "-leaf.key").c_str(),
                                           SSL_FILETYPE_PEM) == 1;
    ok = ok && SSL_CTX_set_ciphersuites(ctx, "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:"
                                             "TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_CCM_SHA256") == 1;
    ok = ok && SSL_CTX_set1_groups_list(ctx, groups) == 1;
    if (!ok) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// One row; "" when it passed, "unsupported" when the peer's build lacks
// something the row asks for, else the failure.
std::string run_wolf_row(const WolfRow &r)
{
    SSL_CTX *ctx = wolf_server_ctx(r);
    if (ctx == nullptr)
        return "server context";
    int port = 0;
    const int lfd = interop::listen_loopback(&port);
    const std::string message = std::string("wolfSSL to us: ") + r.name;
    std::vector<std::string> args = {"--role",    "client", "--min",    "1.3",
                                     "--max",     "1.3",    "--port",   std::to_string(port),
                                     "--suites",  r.suite,  "--groups", r.group,
                                     "--message", message};
    if (r.resume > 0)
        args.insert(args.end(), {"--resume", std::to_string(r.resume)});
    interop::PeerProcess peer;
    std::string fail;
    if (lfd < 0 || !peer.start(interop::peer_program("wolfssl"), args,
                               interop::Clock::now() + std::chrono::seconds(20))) {
        fail = "start: " + peer.err();
    } else {
        WolfServed served;
        std::thread server([&] { wolf_serve(ctx, lfd, 1 + r.resume, &served); });
        const int status = peer.wait();
        shutdown(lfd, SHUT_RDWR);
        server.join();
        if (status == interop::kPeerUnsupported)
            fail = "unsupported";
        else if (status != interop::kPeerOk)
            fail = "peer status " + std::to_string(status) + "\n" + peer.report();
        else if (served.handshakes != 1 + r.resume)
            fail = "handshakes " + std::to_string(served.handshakes) + "\n" + peer.report();
        else if (served.resumed != r.resume)
            fail = "resumed " + std::to_string(served.resumed) + "\n" + peer.report();
        else if ((served.hrr != 0) != (r.server_groups != nullptr))
            fail = "hello retry " + std::to_string(served.hrr) + "\n" + peer.report();
        else if (peer.values("echo ok").size() != static_cast<size_t>(1 + r.resume))
            fail = "echo\n" + peer.report();
        else if (r.resume > 0 && !peer.has_line("resumed 1"))
            fail = "client did not resume\n" + peer.report();
    }
    if (lfd >= 0)
        close(lfd);
    SSL_CTX_free(ctx);
    return fail;
}

bool wolf_peer_ready()
{
    if (interop::peer_built("wolfssl"))
        return true;
    if (interop::peers_required())
        ADD_FAILURE() << "the wolfSSL peer is not built";
    return false;
}

// One row per key-exchange and suite family, the retry and the resumption.
TEST(WolfsslClientAgainstServer, Tls13Families)
{
    if (!wolf_peer_ready())
        GTEST_SKIP() << "the wolfSSL peer is not built";
    const WolfRow rows[] = {
        {"AES-GCM, X25519, ECDSA P-256", "TLS_AES_128_GCM_SHA256", "x25519", "p256"},
        {"ChaCha20-Poly1305, P-256, Ed25519", "TLS_CHACHA20_POLY1305_SHA256", "secp256r1",
         "ed25519"},
        {"AES-CCM, X25519, RSA-PSS", "TLS_AES_128_CCM_SHA256", "x25519", "rsa"},
        {"AES-256-GCM, FFDHE2048", "TLS_AES_256_GCM_SHA384", "ffdhe2048", "p256"},
        {"HelloRetryRequest for P-384", "TLS_AES_128_GCM_SHA256", "x25519,secp384r1", "p256",
         "P-384"},
        {"resumption from our tickets", "TLS_AES_128_GCM_SHA256", "x25519", "p256", nullptr, 1},
    };
    for (const WolfRow &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(run_wolf_row(r), "");
    }
}

// Every suite, group and server key the peer offers (TESSARN_FULL_INTEROP=1).
TEST(WolfsslClientAgainstServer, FULL_Tls13Matrix)
{
    if (!wolf_peer_ready())
        GTEST_SKIP() << "the wolfSSL peer is not built";
    const char *suites[] = {"TLS_AES_128_GCM_SHA256", "TLS_AES_256_GCM_SHA384",
                            "TLS_CHACHA20_POLY1305_SHA256", "TLS_AES_128_CCM_SHA256"};
    const char *groups[] = {"x25519",    "x448",      "secp256r1", "secp384r1",
                            "secp521r1", "ffdhe2048", "ffdhe3072"};
    // The peer takes no RSA-PSS (rsassaPss) certificate.
    const char *keys[] = {"p256", "p384", "rsa", "ed25519", "ed448"};
    int ran = 0;
    for (const char *s : suites)
        for (const char *g : groups)
            for (const char *k : keys) {
                const std::string name = std::string(s) + " " + g + " " + k;
                SCOPED_TRACE(name);
                const std::string fail = run_wolf_row({name.c_str(), s, g, k});
                if (fail == "unsupported")
                    continue;
                ran++;
                EXPECT_EQ(fail, "");
            }
    EXPECT_GT(ran, 0);
}

}  // namespace
