// Our DTLS server on a UDP socket on 127.0.0.1 against the GnuTLS,
// wolfSSL, mbedTLS and Botan peer programs as DTLS clients and against
// `gnutls-cli --udp`: DTLS 1.2 and 1.0 with the ECDHE-ECDSA, ECDHE-RSA and
// PSK key exchanges, the HelloVerifyRequest cookie of the application's
// callbacks, resumption, application data both ways, and an MTU of 500 on
// both sides. With TESSARN_CAPTURE_SEEDS set, the datagrams each peer
// client sent are written as seeds of the DTLS record fuzz target.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "handshake_pump.h"
#include "peer_process.h"
#include "dtls/d1_state.h"
#include "ssl_local.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"

namespace {

using interop::Clock;

// The address of the client the server thread follows (set by the relay).
thread_local sockaddr_in dsrv_current_client = {};

// The cookie of the server: a MAC of the client's address in a real
// server; the address bytes under a fixed prefix are enough here.
int dsrv_cookie_gen(SSL *, unsigned char *cookie, unsigned int *len)
{
    const sockaddr_in &a = dsrv_current_client;
    memcpy(cookie, "tessarn-cookie:", 15);
    memcpy(cookie + 15, &a.sin_addr, sizeof(a.sin_addr));
    memcpy(cookie + 15 + sizeof(a.sin_addr), &a.sin_port, sizeof(a.sin_port));
    *len = (unsigned int)(15 + sizeof(a.sin_addr) + sizeof(a.sin_port));
    return 1;
}

int dsrv_cookie_verify(SSL *ssl, const unsigned char *cookie, unsigned int len)
{
    unsigned char want[64];
    unsigned int wlen = 0;
    return dsrv_cookie_gen(ssl, want, &wlen) == 1 && wlen == len && memcmp(want, cookie, len) == 0;
}

unsigned int dsrv_psk(SSL *, const char *identity, unsigned char *psk, unsigned int max)
{
    if (strcmp(identity, "client1") != 0 || max < 16)
        return 0;
    for (unsigned int i = 0; i < 16; i++)
        psk[i] = (unsigned char)(0xA0 + i);
    return 16;
}

unsigned int dsrv_timer(SSL *, unsigned int)
{
    return 100000;  // 100 ms: a lost datagram is resent quickly
}

// A UDP socket bound to 127.0.0.1 at a free port.
int dsrv_socket(int *port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0
        || getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

struct DsrvOptions {
    bool cookie = false;
    long mtu = 0;
    int connections = 1;
};

// What the server saw.
struct DsrvSeen {
    int accepted = 0;
    int reused = 0;        // connections that resumed a session
    int cookies = 0;       // connections whose hello brought our cookie back
    int echoed = 0;        // connections whose data was echoed
    int version = 0;       // of the last connection
    bool etm = false;      // of the last connection
    std::string fail;
};

// The datagrams between the UDP socket and our server's end of a datagram
// pair: the socket is never connected, so a client that has gone away
// leaves no error on it, and the next client's first datagrams wait in
// `later` while the current connection ends.
struct DsrvRelay {
    int fd = -1;
    BIO *net = nullptr;  // the pair's other end
    sockaddr_in client = {};
    bool have_client = false;
    std::vector<std::pair<sockaddr_in, std::string>> later;
    // The client's datagrams in the record fuzz target's framing (2-byte
    // length, then the datagram), the first few kilobytes.
    std::string captured;

    static bool same(const sockaddr_in &a, const sockaddr_in &b)
    {
        return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
    }
    void take(const sockaddr_in &from, const std::string &d)
    {
        if (!have_client) {
            client = from;
            dsrv_current_client = from;
            have_client = true;
        }
        if (!same(from, client)) {
            later.emplace_back(from, d);
            return;
        }
        BIO_write(net, d.data(), (int)d.size());
        if (captured.size() + d.size() <= 6000) {
            captured.push_back((char)(d.size() >> 8));
            captured.push_back((char)(d.size() & 0xff));
            captured += d;
        }
    }
    // Moves what arrived (waiting up to ms) and what the server wrote.
    void pump(int ms)
    {
        if (!have_client && !later.empty()) {
            auto waiting = std::move(later);
            later.clear();
            for (const auto &w : waiting)
                take(w.first, w.second);
        }
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, ms) == 1) {
            char buf[20000];
            for (;;) {
                sockaddr_in from = {};
                socklen_t flen = sizeof(from);
                const ssize_t n = recvfrom(fd, buf, sizeof(buf), MSG_DONTWAIT,
                                           reinterpret_cast<sockaddr *>(&from), &flen);
                if (n < 0)
                    break;
                take(from, std::string(buf, (size_t)n));
            }
        }
        char out[20000];
        while (have_client && BIO_ctrl_pending(net) > 0) {
            const int n = BIO_read(net, out, sizeof(out));
            if (n <= 0)
                break;
            sendto(fd, out, (size_t)n, 0, reinterpret_cast<const sockaddr *>(&client), sizeof(client));
        }
    }
};

// One connection: it follows the first client that sends a datagram,
// until that client closes.
void dsrv_one(SSL_CTX *ctx, DsrvRelay *relay, const DsrvOptions &o, Clock::time_point deadline,
              DsrvSeen *seen)
{
    BIO *ours = nullptr;
    if (BIO_new_bio_dgram_pair(&ours, 0, &relay->net, 0) != 1) {
        seen->fail = "datagram pair";
        return;
    }
    relay->have_client = false;
    SSL *ssl = SSL_new(ctx);
    SSL_set_bio(ssl, ours, ours);
    DTLS_set_timer_cb(ssl, dsrv_timer);
    if (o.cookie)
        SSL_set_options(ssl, SSL_OP_COOKIE_EXCHANGE);
    if (o.mtu != 0) {
        SSL_set_options(ssl, SSL_OP_NO_QUERY_MTU);
        SSL_set_mtu(ssl, o.mtu);
    }
    int rc = -1;
    while (Clock::now() < deadline) {
        relay->pump(10);
        rc = SSL_accept(ssl);
        relay->pump(0);
        if (rc == 1 || SSL_get_error(ssl, rc) != SSL_ERROR_WANT_READ)
            break;
    }
    if (rc == 1) {
        SSL_CONNECTION *sc = SSL_CONNECTION_FROM_SSL(ssl);
        seen->accepted++;
        seen->reused += sc->hit != 0;
        seen->cookies += sc->d1->cookie_verified != 0;
        seen->version = SSL_version(ssl);
        seen->etm = sc->s3.hs.use_etm != 0;
        // Echo what comes until the client closes.
        char buf[2048];
        bool echoed = false;
        while (Clock::now() < deadline) {
            relay->pump(10);
            const int n = SSL_read(ssl, buf, sizeof(buf));
            if (n > 0)
                echoed = SSL_write(ssl, buf, n) == n || echoed;
            else if (SSL_get_error(ssl, n) != SSL_ERROR_WANT_READ)
                break;
            relay->pump(0);
        }
        seen->echoed += echoed;
        SSL_shutdown(ssl);
        relay->pump(0);
    } else if (seen->fail.empty()) {
        const unsigned long e = ERR_peek_error();
        const char *why = e != 0 ? ERR_reason_error_string(e) : nullptr;
        seen->fail = std::string("handshake: ") + (why != nullptr ? why : "?") + " state "
                     + std::to_string(SSL_get_state(ssl));
    }
    SSL_free(ssl);
    BIO_free(relay->net);
    relay->net = nullptr;
    ERR_clear_error();
}

// Serves the connections; the seed (flags 0x05: in its handshake, server
// role) is named after the row.
DsrvSeen dsrv_serve(SSL_CTX *ctx, int fd, const DsrvOptions &o, Clock::time_point deadline,
                    const std::string &seed)
{
    DsrvSeen seen;
    DsrvRelay relay;
    relay.fd = fd;
    for (int c = 0; c < o.connections && seen.fail.empty(); c++)
        dsrv_one(ctx, &relay, o, deadline, &seen);
    if (seen.fail.empty())
        interop::capture_seed(seed, std::string(1, '\x05'), relay.captured);
    return seen;
}

// A DTLS server context with the interop chain of `leaf`, limited to the
// suites named (our names) and the version; DTLS 1.0 at security level 0.
SSL_CTX *dsrv_ctx(const std::string &leaf, const char *ciphers, int version)
{
    SSL_CTX *ctx = SSL_CTX_new(DTLS_server_method());
    if (ctx == nullptr)
        return nullptr;
    if (SSL_CTX_use_certificate_chain_file(ctx, ("interop/keys/" + leaf + "-chain.pem").c_str()) != 1
        || SSL_CTX_use_PrivateKey_file(ctx, ("interop/keys/" + leaf + ".key").c_str(), SSL_FILETYPE_PEM)
               != 1
        || SSL_CTX_set_cipher_list(ctx, ciphers) != 1) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MIN_PROTO_VERSION, version, nullptr);
    SSL_CTX_ctrl(ctx, SSL_CTRL_SET_MAX_PROTO_VERSION, version, nullptr);
    if (version == DTLS1_VERSION)
        SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_cookie_generate_cb(ctx, dsrv_cookie_gen);
    SSL_CTX_set_cookie_verify_cb(ctx, dsrv_cookie_verify);
    SSL_CTX_set_psk_server_callback(ctx, dsrv_psk);
    return ctx;
}

struct DsrvRow {
    const char *peer;
    const char *name;
    const char *version;  // the peer's --min/--max (its 1.1 is DTLS 1.0)
    int our_version;
    const char *leaf;
    const char *ciphers;  // our server's list
    bool cookie;
    bool psk = false;
    bool resume = false;
    bool etm = false;
};

// The seed file of a row: the peer, the version and the suite family.
std::string dsrv_seed_name(const DsrvRow &r)
{
    std::string n = std::string(r.peer) + "-client-dtls" + (r.our_version == DTLS1_VERSION ? "10" : "12");
    n += r.psk ? "-psk" : r.etm ? "-cbc" : strstr(r.ciphers, "CHACHA") != nullptr ? "-chacha" : "-gcm";
    if (r.cookie)
        n += "-cookie";
    if (r.resume)
        n += "-resumed";
    return n;
}

// One row: the peer program as a client, our server on its own thread.
std::string dsrv_run(const DsrvRow &r)
{
    SSL_CTX *ctx = dsrv_ctx(r.leaf, r.ciphers, r.our_version);
    if (ctx == nullptr)
        return "server context";
    int port = 0;
    const int fd = dsrv_socket(&port);
    if (fd < 0) {
        SSL_CTX_free(ctx);
        return "socket";
    }
    std::vector<std::string> args = {"--role", "client", "--proto", "dtls", "--min", r.version,
                                     "--max", r.version, "--port", std::to_string(port),
                                     "--message", "dtls server interop echo"};
    if (r.psk) {
        for (const char *a : {"--psk-identity", "client1", "--psk-key", "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"})
            args.emplace_back(a);
    } else {
        for (const char *a : {"--ca", "interop/certs/root-ca.pem", "--sni", "localhost"})
            args.emplace_back(a);
    }
    if (r.resume)
        args.insert(args.end(), {"--resume", "1"});
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    interop::PeerProcess peer;
    std::string fail;
    DsrvOptions o;
    o.cookie = r.cookie;
    o.connections = r.resume ? 2 : 1;
    // The datagram pair has no path MTU to ask: the application's answer.
    o.mtu = 1400;
    DsrvSeen seen;
    if (!peer.start(interop::peer_program(r.peer), args, deadline)) {
        fail = "start: " + peer.err();
    } else {
        std::thread server([&] { seen = dsrv_serve(ctx, fd, o, deadline, dsrv_seed_name(r)); });
        const int status = peer.wait();
        server.join();
        if (!seen.fail.empty())
            fail = "server: " + seen.fail;
        else if (status != interop::kPeerOk)
            fail = "peer failed";
        else if (seen.accepted != o.connections || seen.echoed != o.connections)
            fail = "accepted " + std::to_string(seen.accepted) + ", echoed " + std::to_string(seen.echoed);
        else if (seen.version != r.our_version)
            fail = "version " + std::to_string(seen.version);
        else if (seen.cookies != (r.cookie ? o.connections : 0))
            fail = "cookies " + std::to_string(seen.cookies);
        else if (r.resume && (seen.reused != 1 || !peer.has_line("resumed 1")))
            fail = "not resumed";
        else if (seen.etm != r.etm)
            fail = "encrypt-then-MAC";
        else if (!peer.has_line("echo ok"))
            fail = "no echo";
        if (!fail.empty())
            fail += "\n" + peer.report();
    }
    close(fd);
    SSL_CTX_free(ctx);
    return fail;
}

// One row per peer, version and key exchange; most rows start with our
// HelloVerifyRequest.
TEST(DtlsServerAgainstPeerClients, Table)
{
    const DsrvRow rows[] = {
        {"gnutls", "DTLS 1.2 ECDHE-ECDSA AES-128-GCM, cookie, resumed", "1.2", DTLS1_2_VERSION, "p256",
         "ECDHE-ECDSA-AES128-GCM-SHA256", true, false, true},
        {"gnutls", "DTLS 1.2 ECDHE-RSA AES-128-CBC (encrypt-then-MAC)", "1.2", DTLS1_2_VERSION, "rsa",
         "ECDHE-RSA-AES128-SHA", true, false, false, true},
        {"gnutls", "DTLS 1.2 ECDHE-RSA ChaCha20-Poly1305", "1.2", DTLS1_2_VERSION, "rsa",
         "ECDHE-RSA-CHACHA20-POLY1305", false},
        {"gnutls", "DTLS 1.2 PSK AES-128-GCM", "1.2", DTLS1_2_VERSION, "rsa", "PSK-AES128-GCM-SHA256",
         true, true},
        {"gnutls", "DTLS 1.0 ECDHE-RSA AES-128-CBC", "1.1", DTLS1_VERSION, "rsa",
         "ECDHE-RSA-AES128-SHA", true, false, false, true},
        {"wolfssl", "DTLS 1.2 ECDHE-ECDSA AES-128-GCM, cookie, resumed", "1.2", DTLS1_2_VERSION, "p256",
         "ECDHE-ECDSA-AES128-GCM-SHA256", true, false, true},
        {"mbedtls", "DTLS 1.2 ECDHE-RSA AES-128-CBC (encrypt-then-MAC), cookie", "1.2",
         DTLS1_2_VERSION, "rsa", "ECDHE-RSA-AES128-SHA256", true, false, false, true},
        {"mbedtls", "DTLS 1.0 ECDHE-ECDSA AES-128-CBC, cookie", "1.1", DTLS1_VERSION, "p256",
         "ECDHE-ECDSA-AES128-SHA", true, false, false, true},
        {"botan", "DTLS 1.2 ECDHE-ECDSA AES-128-GCM, cookie, resumed", "1.2", DTLS1_2_VERSION, "p256",
         "ECDHE-ECDSA-AES128-GCM-SHA256", true, false, true},
    };
    for (const DsrvRow &r : rows) {
        SCOPED_TRACE(std::string(r.peer) + ": " + r.name);
        if (!interop::peer_built(r.peer)) {
            if (interop::peers_required())
                ADD_FAILURE() << "the " << r.peer << " peer is not built";
            continue;
        }
        EXPECT_EQ(dsrv_run(r), "");
    }
}

// gnutls-cli --udp against our server: the HelloVerifyRequest cookie on
// both connections and the second one resumed; then an MTU of 500 on both
// sides (RSA chain: the server's flight is cut into fragments, and so is
// the client's).
TEST(DtlsServerAgainstGnutlsCli, CookieResumptionAndSmallMtu)
{
    if (access("/usr/bin/gnutls-cli", X_OK) != 0) {
        if (interop::peers_required())
            FAIL() << "gnutls-cli is not installed";
        GTEST_SKIP() << "gnutls-cli is not installed";
    }
    for (const bool small_mtu : {false, true}) {
        SCOPED_TRACE(small_mtu ? "MTU 500" : "cookie and resumption");
        SSL_CTX *ctx = dsrv_ctx(small_mtu ? "rsa" : "p256",
                                small_mtu ? "ECDHE-RSA-AES128-GCM-SHA256" : "ECDHE-ECDSA-AES128-GCM-SHA256",
                                DTLS1_2_VERSION);
        ASSERT_NE(ctx, nullptr);
        int port = 0;
        const int fd = dsrv_socket(&port);
        ASSERT_GE(fd, 0);
        std::string cmd = "printf 'a line for the server\\n' | exec /usr/bin/gnutls-cli --udp --insecure "
                          "--priority NORMAL:-VERS-ALL:+VERS-DTLS1.2 --port "
                          + std::to_string(port) + (small_mtu ? " --mtu 500" : " --resume") + " 127.0.0.1";
        DsrvOptions o;
        o.cookie = !small_mtu;
        o.mtu = small_mtu ? 500 : 0;
        o.connections = small_mtu ? 1 : 2;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        interop::PeerProcess cli;
        ASSERT_TRUE(cli.start("/bin/sh", {"-c", cmd}, deadline)) << cli.err();
        DsrvSeen seen;
        std::thread server([&] {
            seen = dsrv_serve(ctx, fd, o, deadline, small_mtu ? "gnutls-cli-mtu500" : "gnutls-cli-cookie");
        });
        cli.wait();
        server.join();
        close(fd);
        SSL_CTX_free(ctx);
        EXPECT_EQ(seen.fail, "") << cli.report();
        EXPECT_EQ(seen.accepted, o.connections) << cli.report();
        EXPECT_GE(seen.echoed, 1) << cli.report();
        if (small_mtu)
            continue;
        EXPECT_EQ(seen.cookies, 2);
        EXPECT_EQ(seen.reused, 1);
        EXPECT_NE(cli.out().find("This is a resumed session"), std::string::npos) << cli.report();
    }
}

}  // namespace
