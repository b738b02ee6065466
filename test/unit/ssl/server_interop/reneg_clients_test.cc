// Secure renegotiation at our server: started by us (a HelloRequest) with
// the GnuTLS and mbedTLS client peers at TLS 1.0, 1.1 and 1.2, and started
// by gnutls-cli (--rehandshake), accepted when the server allows client
// renegotiation and refused with the no_renegotiation warning otherwise.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "srvi_util.h"
#include "ssl_local.h"
#include "tessarn/ssl.h"
#include "tessarn/ssl_config.h"

namespace {

using interop::Clock;
using interop::PeerProcess;

// Versions are written as 10, 11 and 12 throughout these tests; any other value would read as
// "1.2".
const char *rnc_version_text(int v) { return v == 10 ? "1.0" : v == 11 ? "1.1" : "1.2"; }

SSL_CTX *rnc_server_ctx(int version)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr)
        return nullptr;
    // Turns the short form into the protocol number: 10 gives 0x0301 and 12 gives 0x0303. Using it
    // as both minimum and maximum pins the context to one version.
    const long v = 0x0301 + (version - 10);
    if (version < 12)
        SSL_CTX_set_security_level(ctx, 0);
    // The first step that fails ends the chain, and the context is freed so that callers only have
    // to check for null. The suite depends on the version because GCM suites exist only from TLS
    // 1.2 on.
    if (SSL_CTX_use_certificate_chain_file(ctx, "interop/keys/rsa-chain.pem") != 1
        || SSL_CTX_use_PrivateKey_file(ctx, "interop/keys/rsa.key", SSL_FILETYPE_PEM) != 1
        || SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, v, nullptr) != 1
        || SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MAX_PROTO_VERSION, v, nullptr) != 1
        || SSL_CTX_set_cipher_list(ctx, version == 12 ? "ECDHE-RSA-AES128-GCM-SHA256" : "ECDHE-RSA-AES128-SHA")
               != 1) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// What our server saw of one connection.
struct RncSeen {
    bool accepted = false;
    bool renegotiated = false;  // a second handshake completed, bound to the first
    int total = 0;              // renegotiations our side started
    int alert = -1;
    int reason = 0;
};

// Copies the bytes by length, since they may contain zeros. A copy is needed because the next
// handshake replaces the connection's value, and rnc_serve compares the two.
std::string rnc_finished(const SSL *ssl)
{
    const SSL_CONNECTION *sc = ssl_connection_of(const_cast<SSL *>(ssl));
    return std::string(reinterpret_cast<const char *>(sc->finish_md), sc->finish_md_len);
}

// One connection. With `start`, the first message read is followed by our
// HelloRequest and the renegotiation it brings before the echo; otherwise
// everything read is echoed until the client closes.
RncSeen rnc_serve(SSL_CTX *ctx, int lfd, bool start)
{
    RncSeen seen;
    const int fd = srvi_accept(lfd);
    if (fd < 0)
        return seen;
    // A client that goes silent makes a read fail after 15 s, so the join in the caller cannot
    // hang on it.
    const timeval limit = {15, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    SSL *ssl = srvi_ssl_on(ctx, fd);
    if (SSL_accept(ssl) == 1) {
        seen.accepted = true;
        const std::string first = rnc_finished(ssl);
        char buf[512];
        int n = SSL_read(ssl, buf, sizeof(buf));
        // Success here means only that our request went out. The client's answering handshake is
        // processed by the reads that follow, which is why the pending state is polled below.
        if (start && n > 0 && SSL_renegotiate(ssl) == 1 && SSL_do_handshake(ssl) == 1) {
            // Reads return once the client's handshake has been answered.
            SSL_clear_mode(ssl, SSL_MODE_AUTO_RETRY);
            // Data that arrives meanwhile is appended to the first message: with n = 26 the next
            // read writes at buf + 26 and has room for 486 bytes. WANT_READ only means that no
            // application data came out of this read, so the loop goes on, for at most eight
            // reads.
            for (int i = 0; i < 8 && SSL_renegotiate_pending(ssl); i++) {
                const int r = SSL_read(ssl, buf + n, sizeof(buf) - (size_t)n);
                if (r > 0)
                    n += r;
                else if (SSL_get_error(ssl, r) != SSL_ERROR_WANT_READ)
                    break;
            }
            // Restored so that the echo loop's reads again continue past handshake records instead
            // of returning early.
            SSL_set_mode(ssl, SSL_MODE_AUTO_RETRY);
        }
        // The first write returns what was collected above, so with `start` the echo travels after
        // the renegotiation. A failed first read leaves n at zero or below and skips the loop.
        while (n > 0 && SSL_write(ssl, buf, n) == n)
            n = SSL_read(ssl, buf, sizeof(buf));
        const SSL_CONNECTION *sc = ssl_connection_of(ssl);
        // All three are needed: nothing still pending, Finished bytes that differ from the first
        // handshake's, and a peer that signalled secure renegotiation. A refused attempt leaves
        // the bytes unchanged and so gives false.
        seen.renegotiated = !SSL_renegotiate_pending(ssl) && rnc_finished(ssl) != first
                            && sc->peer_secure_renegotiation == 1;
        seen.total = sc->s3.total_renegotiations;
        SSL_shutdown(ssl);
    }
    seen.alert = ssl_connection_of(ssl)->statem.fatal_alert;
    seen.reason = ssl_connection_of(ssl)->statem.fatal_reason;
    SSL_free(ssl);
    return seen;
}

// Runs `program` with `args` and the listener's port against one served
// connection.
RncSeen rnc_run(SSL_CTX *ctx, const std::string &program, std::vector<std::string> args, bool start,
                PeerProcess *peer)
{
    int port = 0;
    const int lfd = interop::listen_loopback(&port);
    RncSeen seen;
    if (lfd < 0)
        return seen;
    args.insert(args.end(), {"--port", std::to_string(port)});
    if (peer->start(program, args, Clock::now() + std::chrono::seconds(20))) {
        std::thread server([&] { seen = rnc_serve(ctx, lfd, start); });
        // The status is dropped here; StartedByUsWithClientPeers calls wait() again to get it.
        peer->wait();
        server.join();
    }
    close(lfd);
    return seen;
}

TEST(ServerRenegotiation, StartedByUsWithClientPeers)
{
    for (const char *name : {"gnutls", "mbedtls"}) {
        for (const int v : {10, 11, 12}) {
            SCOPED_TRACE(std::string(name) + " client, TLS " + rnc_version_text(v));
            if (!interop::peer_built(name)) {
                if (interop::peers_required())
                    ADD_FAILURE() << "the " << name << " peer is not built";
                continue;
            }
            SSL_CTX *ctx = rnc_server_ctx(v);
            ASSERT_NE(ctx, nullptr);
            PeerProcess peer;
            const RncSeen seen = rnc_run(
                ctx, interop::peer_program(name),
                {"--role", "client", "--min", rnc_version_text(v), "--max", rnc_version_text(v), "--sni",
                 "localhost", "--ca", "interop/certs/root-ca.pem", "--message", "renegotiated by the server"},
                true, &peer);
            SSL_CTX_free(ctx);
            // A row that never connects ends the whole test, while the expectations below let the
            // remaining rows run.
            ASSERT_TRUE(seen.accepted) << "server alert " << seen.alert << " reason " << seen.reason << "\n"
                                       << peer.report();
            EXPECT_TRUE(seen.renegotiated) << "server alert " << seen.alert << " reason " << seen.reason
                                           << "\n" << peer.report();
            EXPECT_EQ(seen.total, 1);
            EXPECT_EQ(peer.wait(), interop::kPeerOk) << peer.report();
            // The server holds back its echo until its renegotiation step is over, so this line
            // shows that application data still flows afterwards.
            EXPECT_TRUE(peer.has_line("echo ok")) << peer.report();
        }
    }
}

TEST(ServerRenegotiation, StartedByGnutlsCli)
{
    SRVI_NEED_GNUTLS_CLI();
    setenv("GNUTLS_SYSTEM_PRIORITY_FILE", SRVI_GNUTLS_POLICY, 0);
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "allowed" : "refused");
        SSL_CTX *ctx = rnc_server_ctx(12);
        ASSERT_NE(ctx, nullptr);
        if (allowed)
            SSL_CTX_set_options(ctx, SSL_OP_ALLOW_CLIENT_RENEGOTIATION);
        PeerProcess cli;
        // gnutls-cli's input stays open a moment so that its line follows
        // the rehandshake.
        const std::string cmd = std::string("(echo 'line after the rehandshake'; sleep 1) | exec ")
                                + kSrviGnutlsCli + " --insecure --rehandshake --port ";
        int port = 0;
        const int lfd = interop::listen_loopback(&port);
        ASSERT_GE(lfd, 0);
        RncSeen seen;
        // rnc_run does not fit here because it appends the port as separate arguments, whereas the
        // shell needs it inside the single -c string, before the host.
        ASSERT_TRUE(cli.start("/bin/sh", {"-c", cmd + std::to_string(port) + " 127.0.0.1"},
                              Clock::now() + std::chrono::seconds(20)));
        std::thread server([&] { seen = rnc_serve(ctx, lfd, false); });
        cli.wait();
        server.join();
        close(lfd);
        SSL_CTX_free(ctx);
        ASSERT_TRUE(seen.accepted) << cli.report();
        // The server was run with `start` false, so a completed rehandshake must not count as one
        // of ours.
        EXPECT_EQ(seen.total, 0);
        if (allowed) {
            EXPECT_TRUE(seen.renegotiated) << "server alert " << seen.alert << " reason " << seen.reason
                                           << "\n" << cli.report();
            EXPECT_NE(cli.out().find("ReHandshake was completed"), std::string::npos) << cli.report();
        } else {
            EXPECT_FALSE(seen.renegotiated);
            // Each attempt is answered by the warning; the server stays open.
            EXPECT_NE(cli.out().find("Received alert [100]"), std::string::npos) << cli.report();
            // The refusal is a warning, so no fatal alert may be recorded.
            EXPECT_EQ(seen.alert, -1) << "server reason " << seen.reason;
            EXPECT_EQ(cli.out().find("ReHandshake was completed"), std::string::npos) << cli.report();
        }
    }
}

}  // namespace
