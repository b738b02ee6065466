// The GnuTLS, wolfSSL, mbedTLS and Botan peer programs as DTLS clients of
// one listener on a UDP socket on 127.0.0.1: each client gets a cookie in
// a HelloVerifyRequest (the listener's own, or the application's where
// the client takes no cookie above 32 bytes), brings it back, and its
// connection, once accepted, finishes the handshake and echoes the
// client's line until the client's close_notify.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "dtls/d1_state.h"
#include "dtls_listener.h"
#include "loopback_udp.h"
#include "peer_process.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"

namespace {

using interop::Clock;

// How the listener validates the client's address.
enum class LpCookie {
    kListener,  // the listener's own 40-byte cookie
    kApp,       // the application's 32-byte cookie callbacks
    kNone,      // SSL_LISTENER_FLAG_NO_VALIDATE
};

struct LpRow {
    const char *peer;
    const char *version;  // the peer's --min/--max (its 1.1 is DTLS 1.0)
    int our_version;
    const char *ciphers;
    LpCookie cookie;
};

// The application's cookie: a fixed prefix, the client's port and
// address, 32 bytes.
int lp_app_cookie(SSL *s, unsigned char *cookie, unsigned int *len)
{
    memset(cookie, 0, 32);
    memcpy(cookie, "lp-cookie", 9);
    BIO_ADDR *a = BIO_ADDR_new();
    size_t n = 0;
    const bool ok = SSL_get_peer_addr(s, a) == 1 && BIO_ADDR_rawaddress(a, nullptr, &n) && n <= 16
                    && BIO_ADDR_rawaddress(a, cookie + 16, &n);
    const unsigned short port = BIO_ADDR_rawport(a);
    memcpy(cookie + 10, &port, 2);
    BIO_ADDR_free(a);
    *len = 32;
    return ok ? 1 : 0;
}

int lp_app_verify(SSL *s, const unsigned char *cookie, unsigned int len)
{
    unsigned char want[32];
    unsigned int n = 0;
    return lp_app_cookie(s, want, &n) == 1 && len == n && memcmp(cookie, want, n) == 0;
}

SSL_CTX *lp_ctx(const LpRow &r)
{
    SSL_CTX *ctx = SSL_CTX_new(DTLS_server_method());
    if (ctx == nullptr)
        return nullptr;
    if (SSL_CTX_use_certificate_chain_file(ctx, "interop/keys/p256-chain.pem") != 1
        || SSL_CTX_use_PrivateKey_file(ctx, "interop/keys/p256.key", SSL_FILETYPE_PEM) != 1
        || SSL_CTX_set_cipher_list(ctx, r.ciphers) != 1) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, r.our_version, nullptr);
    SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MAX_PROTO_VERSION, r.our_version, nullptr);
    if (r.our_version == DTLS1_VERSION)
        SSL_CTX_set_security_level(ctx, 0);
    if (r.cookie == LpCookie::kApp) {
        SSL_CTX_set_cookie_generate_cb(ctx, lp_app_cookie);
        SSL_CTX_set_cookie_verify_cb(ctx, lp_app_verify);
    }
    return ctx;
}

int lp_socket(int *port)
{
    sockaddr_in a{};
    const int fd = tsrn_test_loopback_udp(&a, true);
    *port = ntohs(a.sin_port);
    return fd;
}

unsigned int lp_timer(SSL *, unsigned int) { return 100000; }

// One row; "" on success, else what went wrong with the peer's report.
std::string lp_run(const LpRow &r)
{
    SSL_CTX *ctx = lp_ctx(r);
    if (ctx == nullptr)
        return "server context";
    int port = 0;
    const int fd = lp_socket(&port);
    SSL *ls = fd >= 0 ? SSL_new_listener(ctx, r.cookie == LpCookie::kNone ? SSL_LISTENER_FLAG_NO_VALIDATE : 0)
                      : nullptr;
    if (ls == nullptr) {
        SSL_CTX_free(ctx);
        return "listener";
    }
    BIO *b = BIO_new_dgram(fd, BIO_CLOSE);
    BIO_up_ref(b);
    SSL_set0_rbio(ls, b);
    SSL_set0_wbio(ls, b);
    SSL_set_blocking_mode(ls, 0);

    const auto deadline = Clock::now() + std::chrono::seconds(20);
    interop::PeerProcess peer;
    const std::vector<std::string> args = {
        "--role", "client", "--proto", "dtls", "--min", r.version, "--max", r.version,
        "--port", std::to_string(port), "--message", "through the listener",
        "--ca", "interop/certs/root-ca.pem", "--sni", "localhost"};
    std::string fail;
    SSL *s = nullptr;
    if (!peer.start(interop::peer_program(r.peer), args, deadline))
        fail = "start: " + peer.err();
    bool hs = false, closed = false, cookie = false;
    while (fail.empty() && !closed && Clock::now() < deadline) {
        tsrn_dtls_tick(ls);
        if (s == nullptr && (s = SSL_accept_connection(ls, SSL_ACCEPT_CONNECTION_NO_BLOCK)) != nullptr) {
            cookie = SSL_CONNECTION_FROM_SSL(s)->d1->cookie_verified != 0;
            DTLS_set_timer_cb(s, lp_timer);
        }
        if (s == nullptr) {
            usleep(500);
            continue;
        }
        if (!hs) {
            const int ret = SSL_accept(s);
            hs = ret == 1;
            if (!hs && SSL_get_error(s, ret) != SSL_ERROR_WANT_READ)
                fail = "handshake";
        } else {
            char buf[256];
            const int n = SSL_read(s, buf, sizeof(buf));
            if (n > 0) {
                if (SSL_write(s, buf, n) != n)
                    fail = "echo";
            } else if (SSL_get_error(s, n) == SSL_ERROR_ZERO_RETURN) {
                SSL_shutdown(s);
                closed = true;
            } else if (SSL_get_error(s, n) != SSL_ERROR_WANT_READ) {
                fail = "read";
            }
        }
        usleep(200);
    }
    const int status = peer.wait();
    if (fail.empty()) {
        if (s == nullptr)
            fail = "no connection accepted";
        else if (cookie != (r.cookie != LpCookie::kNone))
            fail = cookie ? "unexpected cookie exchange" : "accepted without the cookie exchange";
        else if (!closed)
            fail = "no close_notify";
        else if (SSL_version(s) != r.our_version)
            fail = "version " + std::to_string(SSL_version(s));
        else if (status != interop::kPeerOk || !peer.has_line("echo ok"))
            fail = "peer failed";
    }
    if (!fail.empty()) {
        unsigned long e;
        while ((e = ERR_get_error()) != 0)
            fail += "\n" + std::string(ERR_reason_error_string(e) ? ERR_reason_error_string(e) : "?");
        fail += "\n" + peer.report();
    }
    SSL_free(s);
    SSL_free(ls);
    SSL_CTX_free(ctx);
    return fail;
}

// One row per peer and DTLS version it speaks (none speaks DTLS 1.3
// here). The GnuTLS and wolfSSL clients refuse a HelloVerifyRequest cookie
// above 32 bytes, so the listener validates them with the application's
// callbacks.
TEST(ListenerAgainstPeerClients, Table)
{
    const char *gcm = "ECDHE-ECDSA-AES128-GCM-SHA256", *cbc = "ECDHE-ECDSA-AES128-SHA";
    const LpRow rows[] = {
        {"gnutls", "1.2", DTLS1_2_VERSION, gcm, LpCookie::kApp},
        {"gnutls", "1.1", DTLS1_VERSION, cbc, LpCookie::kApp},
        {"wolfssl", "1.2", DTLS1_2_VERSION, gcm, LpCookie::kApp},
        {"mbedtls", "1.2", DTLS1_2_VERSION, gcm, LpCookie::kListener},
        {"mbedtls", "1.1", DTLS1_VERSION, cbc, LpCookie::kListener},
        {"botan", "1.2", DTLS1_2_VERSION, gcm, LpCookie::kListener},
        {"botan", "1.1", DTLS1_VERSION, cbc, LpCookie::kListener},
    };
    for (const LpRow &r : rows) {
        SCOPED_TRACE(std::string(r.peer) + " DTLS " + (r.our_version == DTLS1_VERSION ? "1.0" : "1.2"));
        if (!interop::peer_built(r.peer)) {
            if (interop::peers_required())
                ADD_FAILURE() << "the " << r.peer << " peer is not built";
            continue;
        }
        EXPECT_EQ(lp_run(r), "");
    }
}

}  // namespace
