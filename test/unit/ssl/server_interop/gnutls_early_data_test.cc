// gnutls-cli sends early data on resumption to our server over 127.0.0.1:
// the server reads it within its limit. The resumed connection's first
// flight, captured on the way in and shown again to a fresh server
// connection, no longer resumes: under anti-replay the ticket is used up,
// so the replay gets a full handshake and its early data is skipped. With
// anti-replay turned off on purpose (option 0x1000000) the same replay is
// accepted, which is why it stays on by default.
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "peer_process.h"
#include "srvi_util.h"
#include "ssl_local.h"
#include "temp_path.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"
#include "tessarn/ssl_config.h"

namespace {

// The bytes a client sent first, read without consuming them: what has
// arrived once the stream stays quiet for a moment.
std::string peek_first_flight(int fd)
{
    std::string got;
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1)
        return got;
    // Peeked bytes stay readable: look again after a pause until nothing
    // more has come.
    for (int i = 0; i < 20; i++) {
        char buf[16384];
        const ssize_t n = recv(fd, buf, sizeof(buf), MSG_PEEK | MSG_DONTWAIT);
        if (n <= 0 || static_cast<size_t>(n) == got.size())
            break;
        got.assign(buf, static_cast<size_t>(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return got;
}

struct EarlyServed {
    int handshakes = 0;
    int resumed = 0;
    int accepted = 0;  // connections whose early data was accepted
    std::string early;
    std::string flight;  // the first flight of the last connection
};

// Serves `conns` connections: early data read first, then the handshake, a
// line of data and the rest until the client closes.
void serve_early(SSL_CTX *ctx, int lfd, int conns, EarlyServed *out)
{
    for (int i = 0; i < conns; i++) {
        const int fd = srvi_accept(lfd);
        if (fd < 0)
            return;
        if (i == conns - 1)
            out->flight = peek_first_flight(fd);
        SSL *ssl = srvi_ssl_on(ctx, fd);
        char buf[4096];
        size_t got = 0;
        int r;
        while ((r = SSL_read_early_data(ssl, buf, sizeof(buf), &got)) ==
               SSL_READ_EARLY_DATA_SUCCESS)
            out->early.append(buf, got);
        if (r == SSL_READ_EARLY_DATA_FINISH && SSL_accept(ssl) == 1) {
            out->handshakes++;
            out->resumed += ssl_connection_of(ssl)->hit;
            out->accepted += SSL_get_early_data_status(ssl) == SSL_EARLY_DATA_ACCEPTED;
            const char msg[] = "hello from the server\n";
            SSL_write(ssl, msg, sizeof(msg) - 1);
            while (SSL_read(ssl, buf, sizeof(buf)) > 0) {
            }
        }
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ERR_clear_error();
    }
}

// Whether the bytes hold a record of this type after the first one.
bool later_record_of_type(const std::string &b, unsigned char type)
{
    size_t off = 0;
    bool first = true;
    while (off + 5 <= b.size()) {
        if (!first && static_cast<unsigned char>(b[off]) == type)
            return true;
        first = false;
        off += 5 + ((static_cast<unsigned char>(b[off + 3]) << 8) |
                    static_cast<unsigned char>(b[off + 4]));
    }
    return false;
}

struct ReplayRow {
    const char *name;
    uint64_t options;
    bool replay_accepted;
};

class GnutlsCliEarlyData : public ::testing::TestWithParam<ReplayRow> {};

TEST_P(GnutlsCliEarlyData, AcceptedThenReplayed)
{
    SRVI_NEED_GNUTLS_CLI();
    const ReplayRow &row = GetParam();
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    ASSERT_NE(ctx, nullptr);
    SSL_CTX_set_options(ctx, row.options);
    ASSERT_EQ(
        SSL_CTX_use_certificate_file(ctx, SRVI_TEST_CERTS_DIR "/p256-leaf.pem", SSL_FILETYPE_PEM),
        1);
    ASSERT_EQ(
        SSL_CTX_use_PrivateKey_file(ctx, SRVI_TEST_CERTS_DIR "/p256-leaf.key", SSL_FILETYPE_PEM),
        1);
    ASSERT_EQ(SSL_CTX_set_max_early_data(ctx, 2048), 1);

    std::string dir = temp_template("tsrn_srvi_early_");
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string path = dir + "/early.txt";
    std::string early;
    for (int i = 0; early.size() < 1500; i++)
        early += "early line " + std::to_string(i) + "\n";
    std::ofstream(path) << early;

    int port = 0;
    const int lfd = interop::listen_loopback(&port);
    ASSERT_GE(lfd, 0);
    interop::PeerProcess cli;
    ASSERT_TRUE(
        cli.start(kSrviGnutlsCli,
                  {"--insecure", "--resume", "--earlydata=" + path, "--priority",
                   "NORMAL:-VERS-ALL:+VERS-TLS1.3", "--port", std::to_string(port), "127.0.0.1"},
                  interop::Clock::now() + std::chrono::seconds(20)))
        << cli.err();
    EarlyServed served;
    std::thread server([&] { serve_early(ctx, lfd, 2, &served); });
    cli.wait();
    server.join();
    close(lfd);
    unlink(path.c_str());
    rmdir(dir.c_str());
    EXPECT_EQ(served.handshakes, 2) << cli.report();
    EXPECT_EQ(served.resumed, 1) << cli.report();
    EXPECT_EQ(served.accepted, 1) << cli.report();
    EXPECT_EQ(served.early, early) << cli.report();
    EXPECT_NE(cli.out().find("This is a resumed session"), std::string::npos) << cli.report();

    // The captured flight again, as an attacker would show it.
    ASSERT_TRUE(later_record_of_type(served.flight, 0x17)) << "no early data captured";
    SSL *replay = SSL_new(ctx);
    BIO *rb = BIO_new(BIO_s_mem());
    BIO *wb = BIO_new(BIO_s_mem());
    ASSERT_EQ(BIO_write(rb, served.flight.data(), static_cast<int>(served.flight.size())),
              static_cast<int>(served.flight.size()));
    SSL_set_bio(replay, rb, wb);
    char buf[4096];
    size_t got = 0;
    int r = SSL_READ_EARLY_DATA_SUCCESS;
    std::string replayed;
    for (int i = 0; i < 8 && r == SSL_READ_EARLY_DATA_SUCCESS; i++) {
        r = SSL_read_early_data(replay, buf, sizeof(buf), &got);
        if (r == SSL_READ_EARLY_DATA_SUCCESS)
            replayed.append(buf, got);
    }
    EXPECT_EQ(replayed, row.replay_accepted ? early.substr(0, replayed.size()) : "");
    EXPECT_EQ(replayed.empty(), !row.replay_accepted);
    EXPECT_EQ(ssl_connection_of(replay)->hit, row.replay_accepted ? 1 : 0);
    EXPECT_EQ(SSL_get_early_data_status(replay) == SSL_EARLY_DATA_ACCEPTED, row.replay_accepted);
    SSL_free(replay);
    ERR_clear_error();
    SSL_CTX_free(ctx);
}

INSTANTIATE_TEST_SUITE_P(Replays, GnutlsCliEarlyData,
                         ::testing::Values(ReplayRow{"anti_replay", 0, false},
                                           ReplayRow{"no_anti_replay", SSL_OP_NO_ANTI_REPLAY,
                                                     true}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
