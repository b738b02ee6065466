// gnutls-cli against our TLS 1.3 server for the keys themselves: an
// external PSK (--pskusername/--pskkey) found by the server's PSK callback,
// and the server's exporter value and key-log lines equal to what
// gnutls-cli reports for the same connection.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "peer_process.h"
#include "srvi_util.h"
#include "ssl_local.h"
#include "temp_path.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"
#include "tessarn/ssl_config.h"

namespace {

const char kKeysPskIdentity[] = "tessarn-client";
const unsigned char kKeysPsk[32] = {0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78,
                                    0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0,
                                    0x01, 0x12, 0x23, 0x34, 0x45, 0x56, 0x67, 0x78,
                                    0x89, 0x9a, 0xab, 0xbc, 0xcd, 0xde, 0xef, 0xf0};

std::string keys_hex(const unsigned char *p, size_t n)
{
    std::string h;
    for (size_t i = 0; i < n; i++) {
        char b[3];
        snprintf(b, sizeof(b), "%02x", p[i]);
        h += b;
    }
    return h;
}

std::vector<std::string> *g_keys_identities = nullptr;

unsigned int keys_psk_cb(SSL *, const char *identity, unsigned char *psk, unsigned int max)
{
    if (g_keys_identities != nullptr)
        g_keys_identities->push_back(identity);
    if (strcmp(identity, kKeysPskIdentity) != 0 || max < sizeof(kKeysPsk))
        return 0;
    memcpy(psk, kKeysPsk, sizeof(kKeysPsk));
    return sizeof(kKeysPsk);
}

std::vector<std::string> *g_keys_lines = nullptr;

void keys_keylog_cb(const SSL *, const char *line)
{
    if (g_keys_lines != nullptr)
        g_keys_lines->push_back(line);
}

struct KeysServed {
    int handshakes = 0;
    int resumed = 0;
    std::string exporter;  // hex, when asked for
};

// One connection: handshake, the exporter value when a label is given, a
// line of data, then until the client closes.
void keys_serve(SSL_CTX *ctx, int lfd, const char *export_label, KeysServed *out)
{
    const int fd = srvi_accept(lfd);
    if (fd < 0)
        return;
    SSL *ssl = srvi_ssl_on(ctx, fd);
    if (SSL_accept(ssl) == 1) {
        out->handshakes++;
        SSL_CONNECTION *sc = ssl_connection_of(ssl);
        out->resumed += sc->hit;
        if (export_label != nullptr) {
            unsigned char v[32];
            if (sc->ssl.method->enc->export_keying_material(sc, v, sizeof(v), export_label,
                                                             strlen(export_label), nullptr, 0, 0)
                == 1)
                out->exporter = keys_hex(v, sizeof(v));
        }
        const char msg[] = "hello from the server\n";
        SSL_write(ssl, msg, sizeof(msg) - 1);
        char buf[256];
        while (SSL_read(ssl, buf, sizeof(buf)) > 0) {
        }
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
}

SSL_CTX *keys_server_ctx()
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr
        || SSL_CTX_use_certificate_file(ctx, SRVI_TEST_CERTS_DIR "/p256-leaf.pem", SSL_FILETYPE_PEM) != 1
        || SSL_CTX_use_PrivateKey_file(ctx, SRVI_TEST_CERTS_DIR "/p256-leaf.key", SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// A server with no certificate, only the external PSK with (EC)DHE (the
// only PSK mode our server allows by default): it prefers the PSK's
// SHA-256 suites, and a wrong key fails the binder.
TEST(GnutlsCliKeys, ExternalPsk)
{
    SRVI_NEED_GNUTLS_CLI();
    struct Row {
        const char *name;
        std::string key;
        bool ok;
    };
    const Row rows[] = {
        {"right_key", keys_hex(kKeysPsk, sizeof(kKeysPsk)), true},
        {"wrong_key", std::string(64, 'a'), false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
        ASSERT_NE(ctx, nullptr);
        SSL_CTX_set_psk_server_callback(ctx, keys_psk_cb);
        std::vector<std::string> identities;
        g_keys_identities = &identities;
        int port = 0;
        const int lfd = interop::listen_loopback(&port);
        ASSERT_GE(lfd, 0);
        interop::PeerProcess cli;
        ASSERT_TRUE(cli.start(kSrviGnutlsCli,
                              {"--insecure", "--pskusername", kKeysPskIdentity, "--pskkey", r.key,
                               "--priority", "NORMAL:-VERS-ALL:+VERS-TLS1.3:-KX-ALL:+ECDHE-PSK",
                               "--port", std::to_string(port), "127.0.0.1"},
                              interop::Clock::now() + std::chrono::seconds(20)))
            << cli.err();
        KeysServed served;
        std::thread server([&] { keys_serve(ctx, lfd, nullptr, &served); });
        cli.wait();
        server.join();
        close(lfd);
        g_keys_identities = nullptr;
        SSL_CTX_free(ctx);
        ASSERT_FALSE(identities.empty()) << cli.report();
        EXPECT_EQ(identities[0], kKeysPskIdentity);
        EXPECT_EQ(served.handshakes, r.ok ? 1 : 0) << cli.report();
        EXPECT_EQ(served.resumed, r.ok ? 1 : 0) << cli.report();
        EXPECT_EQ(cli.out().find("Handshake was completed") != std::string::npos, r.ok)
            << cli.report();
    }
}

// Our server's key-log lines (kept in memory) equal the lines gnutls-cli
// writes for the same connection (to a file in a temporary folder, removed
// afterwards), and the exporter value equals gnutls-cli's.
TEST(GnutlsCliKeys, KeyLogAndExporterAgree)
{
    SRVI_NEED_GNUTLS_CLI();
    SSL_CTX *ctx = keys_server_ctx();
    ASSERT_NE(ctx, nullptr);
    std::vector<std::string> ours;
    g_keys_lines = &ours;
    SSL_CTX_set_keylog_callback(ctx, keys_keylog_cb);
    std::string dir = temp_template("tsrn_srvi_keylog_");
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string path = dir + "/keylog.txt";
    const char label[] = "EXPERIMENTAL tessarn server";
    int port = 0;
    const int lfd = interop::listen_loopback(&port);
    ASSERT_GE(lfd, 0);
    interop::PeerProcess cli;
    // The child inherits the variable; this process never reads it.
    setenv("SSLKEYLOGFILE", path.c_str(), 1);
    const bool started = cli.start(
        kSrviGnutlsCli,
        {"--insecure", "--keymatexport", label, "--keymatexportsize", "32", "--priority",
         "NORMAL:-VERS-ALL:+VERS-TLS1.3", "--port", std::to_string(port), "127.0.0.1"},
        interop::Clock::now() + std::chrono::seconds(20));
    unsetenv("SSLKEYLOGFILE");
    ASSERT_TRUE(started) << cli.err();
    KeysServed served;
    std::thread server([&] { keys_serve(ctx, lfd, label, &served); });
    cli.wait();
    server.join();
    close(lfd);
    g_keys_lines = nullptr;
    SSL_CTX_free(ctx);
    std::vector<std::string> theirs;
    {
        std::ifstream f(path);
        for (std::string line; std::getline(f, line);)
            theirs.push_back(line);
    }
    unlink(path.c_str());
    rmdir(dir.c_str());
    ASSERT_EQ(served.handshakes, 1) << cli.report();
    // gnutls-cli prints the value in hex, upper or lower case.
    std::string out = cli.out();
    for (char &ch : out)
        ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    EXPECT_NE(served.exporter, "");
    EXPECT_NE(out.find(served.exporter), std::string::npos) << cli.report();
    // Both handshake secrets, both application secrets and the exporter.
    EXPECT_GE(ours.size(), 5u);
    for (const std::string &line : ours) {
        bool matched = false;
        for (const std::string &t : theirs)
            matched = matched || t == line;
        EXPECT_TRUE(matched) << "no gnutls-cli line equals our " << line.substr(0, line.find(' '));
    }
}

}  // namespace
