// Secure renegotiation of our client with the GnuTLS and mbedTLS server
// peers at TLS 1.0, 1.1 and 1.2: started by the peer (its HelloRequest,
// answered inside our read) and by us (full and abbreviated), each followed
// by an echo of application data and close_notify.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "peer_process.h"
#include "ssl_local.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"
#include "tessarn/x509_vfy.h"

namespace {

using interop::Clock;
using interop::PeerProcess;

enum RngStarter { kRngPeer, kRngUsFull, kRngUsAbbreviated };

struct RngRow {
    const char *peer;
    int version;  // 10, 11 or 12
    RngStarter starter;
};

const char *rng_version_text(int v) { return v == 10 ? "1.0" : v == 11 ? "1.1" : "1.2"; }

// GCM at TLS 1.2, CBC below it.
const char *rng_iana(int v)
{
    return v == 12 ? "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256" : "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA";
}
const char *rng_ours(int v) { return v == 12 ? "ECDHE-RSA-AES128-GCM-SHA256" : "ECDHE-RSA-AES128-SHA"; }

SSL *rng_client(SSL_CTX *ctx, int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    // A peer that stops answering ends our reads.
    const timeval limit = {20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    SSL *ssl = SSL_new(ctx);
    BIO *bio = BIO_new_socket(fd, BIO_CLOSE);
    SSL_set_bio(ssl, bio, bio);
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    SSL_set1_host(ssl, "localhost");
    SSL_set_tlsext_host_name(ssl, "localhost");
    return ssl;
}

std::string rng_echo(SSL *ssl, const std::string &msg)
{
    if (SSL_write(ssl, msg.data(), (int)msg.size()) != (int)msg.size())
        return "write failed";
    std::string got;
    char buf[256];
    while (got.size() < msg.size()) {
        const int n = SSL_read(ssl, buf, sizeof(buf));
        if (n <= 0)
            return "read failed";
        got.append(buf, (size_t)n);
    }
    return got == msg ? "" : "echo differs";
}

std::string rng_error(SSL *ssl)
{
    const SSL_CONNECTION *sc = ssl_connection_of(ssl);
    const char *reason = ERR_reason_error_string(ERR_peek_error());
    return std::string(reason != nullptr ? reason : "no reason") + ", alert "
           + std::to_string(sc->statem.fatal_alert) + ", state " + std::to_string(sc->statem.hand_state);
}

void rng_run(const RngRow &r)
{
    const char *starters[] = {"peer starts", "we start (full)", "we start (abbreviated)"};
    SCOPED_TRACE(std::string(r.peer) + " TLS " + rng_version_text(r.version) + ", " + starters[r.starter]);
    if (!interop::peer_built(r.peer)) {
        if (interop::peers_required())
            ADD_FAILURE() << "the " << r.peer << " peer is not built";
        return;
    }
    std::vector<std::string> args = {"--role", "server", "--min", rng_version_text(r.version),
                                     "--max", rng_version_text(r.version), "--suites", rng_iana(r.version),
                                     "--cert", "interop/keys/rsa-chain.pem", "--key", "interop/keys/rsa.key"};
    if (r.starter == kRngPeer)
        args.push_back("--renegotiate");
    PeerProcess peer;
    ASSERT_TRUE(peer.start(interop::peer_program(r.peer), args, Clock::now() + std::chrono::seconds(20)))
        << peer.err();
    const int port = peer.read_port();
    ASSERT_GT(port, 0) << peer.report();

    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(ctx, nullptr);
    const long v = 0x0301 + (r.version - 10);
    ASSERT_EQ(X509_STORE_load_file(ctx->cert_store, "interop/certs/root-ca.pem"), 1);
    SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, v, nullptr);
    SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MAX_PROTO_VERSION, v, nullptr);
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, rng_ours(r.version)), 1);
    if (r.version < 12)
        SSL_CTX_set_security_level(ctx, 0);
    // The GnuTLS server fails a rehandshake that resumes the session by
    // ticket ("Cannot perform this action while handshake is in progress"):
    // with it the abbreviated renegotiations resume by session id.
    if (std::string(r.peer) == "gnutls" && r.starter != kRngUsFull)
        SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    SSL *ssl = rng_client(ctx, port);
    ASSERT_NE(ssl, nullptr);
    ERR_clear_error();
    const SSL_CONNECTION *sc = ssl_connection_of(ssl);
    if (SSL_connect(ssl) == 1) {
        const std::string first(reinterpret_cast<const char *>(sc->finish_md), sc->finish_md_len);
        if (r.starter != kRngPeer) {
            ASSERT_EQ(r.starter == kRngUsFull ? SSL_renegotiate(ssl) : SSL_renegotiate_abbreviated(ssl), 1);
            EXPECT_EQ(SSL_do_handshake(ssl), 1) << rng_error(ssl) << "\n" << peer.report();
        }
        EXPECT_EQ(rng_echo(ssl, std::string("renegotiation with ") + r.peer), "")
            << rng_error(ssl) << "\n" << peer.report();
        // A peer may send its HelloRequest after the echo: the next read
        // answers it.
        if (sc->s3.total_renegotiations == 0 && r.starter == kRngPeer) {
            EXPECT_EQ(rng_echo(ssl, "after the hello request"), "") << rng_error(ssl) << "\n" << peer.report();
        }
        // Its data may also come before its answer to our ClientHello.
        if (SSL_renegotiate_pending(ssl)) {
            EXPECT_EQ(SSL_do_handshake(ssl), 1) << rng_error(ssl) << "\n" << peer.report();
        }
        EXPECT_EQ(sc->s3.total_renegotiations, 1);
        EXPECT_EQ(sc->peer_secure_renegotiation, 1);
        EXPECT_NE(std::string(reinterpret_cast<const char *>(sc->finish_md), sc->finish_md_len), first);
        EXPECT_EQ(SSL_renegotiate_pending(ssl), 0);
        // A full renegotiation takes a new session; the abbreviated one
        // resumes where the server keeps sessions (the mbedTLS peer keeps
        // none).
        if (r.starter == kRngUsFull) {
            EXPECT_EQ(sc->hit, 0);
        } else if (std::string(r.peer) == "gnutls") {
            EXPECT_EQ(sc->hit, 1);
        }
        SSL_shutdown(ssl);
        EXPECT_EQ(peer.wait(), interop::kPeerOk) << peer.report();
        // The GnuTLS peer reports every renegotiation, the mbedTLS peer
        // those it starts.
        if (std::string(r.peer) == "gnutls" || r.starter == kRngPeer) {
            EXPECT_TRUE(peer.has_line("renegotiated")) << peer.report();
        }
    } else {
        const std::string why = rng_error(ssl);
        peer.wait();
        ADD_FAILURE() << "handshake: " << why << "\n" << peer.report();
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ERR_clear_error();
}

TEST(ClientRenegotiationWithPeers, Table)
{
    std::vector<RngRow> rows;
    for (const char *peer : {"gnutls", "mbedtls"}) {
        for (const int v : {10, 11})
            rows.push_back({peer, v, kRngUsFull});
        for (const RngStarter st : {kRngPeer, kRngUsFull, kRngUsAbbreviated})
            rows.push_back({peer, 12, st});
    }
    for (const RngRow &r : rows)
        rng_run(r);
}

}  // namespace
