// Our TLS 1.3 server under load over 127.0.0.1: one shared context and
// session cache, 8 server threads, 16 client threads making the
// connections (our client, and gnutls-cli processes for a quarter of them),
// a tenth of them hostile: a ClientHello cut short and then left stalled
// until the server's time-out, garbage records, a close in the middle of
// the flight. Every good connection completes its handshake and a 64 KiB
// echo; every hostile one ends in an alert or a time-out at the server; at
// the end the allocations, the open descriptors and the session cache are
// back to their baseline.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "alloc_hooks.h"
#include "temp_path.h"
#include "tessarn/err.h"
#include "tessarn/ssl.h"
#include "tessarn/ssl_config.h"

extern char **environ;

namespace {

using LoadClock = std::chrono::steady_clock;

constexpr char kLoadGnutlsCli[] = "/usr/bin/gnutls-cli";
constexpr int kServerThreads = 8;
constexpr int kClientThreads = 16;
constexpr size_t kEchoBytes = 64 * 1024;
// How long the server waits for a stalled peer's next bytes.
constexpr int kServerTimeoutMs = 1000;

bool load_ci()
{
    return getenv("CI") != nullptr && std::string(getenv("CI")) == "true";
}

enum class Kind { kOurs, kGnutls, kStall, kGarbage, kCut };

// A tenth hostile (the three kinds in turn), a quarter of the good ones
// through gnutls-cli.
Kind kind_of(int i)
{
    if (i % 10 == 9) {
        const Kind hostile[] = {Kind::kStall, Kind::kGarbage, Kind::kCut};
        return hostile[(i / 10) % 3];
    }
    return i % 4 == 3 ? Kind::kGnutls : Kind::kOurs;
}

int open_fds()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr)
            n++;
        closedir(d);
    }
    return n;
}

int connect_port(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void set_timeout(int fd, int ms)
{
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

struct Load {
    SSL_CTX *sctx = nullptr;
    SSL_CTX *cctx = nullptr;
    int lfd = -1;
    int port = 0;
    int total = 0;
    std::string payload;       // the echoed bytes
    std::string payload_path;  // the same bytes for gnutls-cli's input
    std::string hello;         // a whole ClientHello record of our client
    std::atomic<int> next{0};
    std::atomic<int> accepted{0};
    std::atomic<int> srv_good{0};
    std::atomic<int> srv_failed{0};
    std::atomic<int> cli_good{0};
    std::atomic<int> cli_hostile_ended{0};
    std::atomic<long> peak_cache{0};
    std::atomic<bool> stop{false};
    std::vector<std::string> failures;
    std::atomic_flag failures_lock = ATOMIC_FLAG_INIT;

    void fail(const std::string &why)
    {
        while (failures_lock.test_and_set())
            std::this_thread::yield();
        if (failures.size() < 20)
            failures.push_back(why);
        failures_lock.clear();
    }
};

// One server connection: handshake, then the echo until the client closes.
void serve_one(Load &l, int fd)
{
    set_timeout(fd, kServerTimeoutMs);
    SSL *ssl = SSL_new(l.sctx);
    BIO *bio = BIO_new_socket(fd, BIO_CLOSE);
    SSL_set_bio(ssl, bio, bio);
    bool good = false;
    if (SSL_accept(ssl) == 1) {
        char buf[16384];
        size_t echoed = 0;
        int n;
        while ((n = SSL_read(ssl, buf, sizeof(buf))) > 0) {
            if (SSL_write(ssl, buf, n) != n)
                break;
            echoed += static_cast<size_t>(n);
        }
        good = echoed == kEchoBytes && SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN;
        if (good)
            SSL_shutdown(ssl);
    }
    (good ? l.srv_good : l.srv_failed)++;
    const long cached = SSL_CTX_ctrl(l.sctx, SSL_CTRL_SESS_NUMBER, 0, nullptr);
    for (long p = l.peak_cache.load();
         cached > p && !l.peak_cache.compare_exchange_weak(p, cached);) {
    }
    SSL_free(ssl);
    ERR_clear_error();
}

void server_thread(Load &l)
{
    while (!l.stop.load()) {
        pollfd p = {l.lfd, POLLIN, 0};
        if (poll(&p, 1, 50) != 1)
            continue;
        const int fd = accept4(l.lfd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        // Blocking from here, bounded by the time-out.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        l.accepted++;
        serve_one(l, fd);
    }
    ERR_clear_error();
}

bool our_client(Load &l)
{
    const int fd = connect_port(l.port);
    if (fd < 0)
        return false;
    set_timeout(fd, 20000);
    SSL *ssl = SSL_new(l.cctx);
    BIO *bio = BIO_new_socket(fd, BIO_CLOSE);
    SSL_set_bio(ssl, bio, bio);
    bool ok = SSL_connect(ssl) == 1;
    size_t written = 0;
    ok = ok && SSL_write_ex(ssl, l.payload.data(), l.payload.size(), &written) == 1 &&
         written == l.payload.size();
    std::string back;
    char buf[16384];
    while (ok && back.size() < l.payload.size()) {
        size_t got = 0;
        if (SSL_read_ex(ssl, buf, sizeof(buf), &got) != 1)
            break;
        back.append(buf, got);
    }
    ok = ok && back == l.payload;
    if (ok)
        SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
    return ok;
}

// gnutls-cli with the payload on its standard input; its output (the echo
// and its reports) in a file. The process alone is ended at its deadline.
bool gnutls_client(Load &l, int index)
{
    std::string out = temp_template("tsrn_load_out_");
    const int ofd = mkstemp(out.data());
    const int ifd = open(l.payload_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (ofd < 0 || ifd < 0) {
        if (ofd >= 0)
            close(ofd);
        if (ifd >= 0)
            close(ifd);
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, ifd, 0);
    posix_spawn_file_actions_adddup2(&fa, ofd, 1);
    posix_spawn_file_actions_adddup2(&fa, ofd, 2);
    const std::string port = std::to_string(l.port);
    const char *argv[] = {
        kLoadGnutlsCli, "--insecure", "--priority", "NORMAL:-VERS-ALL:+VERS-TLS1.3",
        "--port",       port.c_str(), "127.0.0.1",  nullptr};
    pid_t pid = -1;
    const int rc =
        posix_spawn(&pid, kLoadGnutlsCli, &fa, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(ifd);
    close(ofd);
    int status = -1;
    if (rc == 0) {
        const auto deadline = LoadClock::now() + std::chrono::seconds(30);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (LoadClock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                status = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::ifstream f(out, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    unlink(out.c_str());
    const bool ok = rc == 0 && status == 0 && text.find(l.payload) != std::string::npos;
    if (!ok)
        l.fail("gnutls-cli connection " + std::to_string(index) + " (status " +
               std::to_string(status) +
               "), its output ends: " + text.substr(text.size() > 600 ? text.size() - 600 : 0));
    return ok;
}

// Waits until the server ends the connection (an alert, a close or a
// reset); true when it did before the client's own deadline.
bool until_server_ends(int fd)
{
    set_timeout(fd, 10000);
    char buf[4096];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return true;
        if (n < 0 && errno == EAGAIN)
            return false;
    }
}

bool hostile_client(Load &l, Kind k)
{
    const int fd = connect_port(l.port);
    if (fd < 0)
        return false;
    bool ended = false;
    if (k == Kind::kStall) {
        // Half a ClientHello, then nothing until the server gives up.
        send(fd, l.hello.data(), l.hello.size() / 2, MSG_NOSIGNAL);
        ended = until_server_ends(fd);
    } else if (k == Kind::kGarbage) {
        const std::string junk(300, 'A');
        send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
        ended = until_server_ends(fd);
    } else {
        // A whole ClientHello and gone: the server's flight meets a reset.
        send(fd, l.hello.data(), l.hello.size(), MSG_NOSIGNAL);
        linger lg{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
        ended = true;
    }
    close(fd);
    return ended;
}

void client_thread(Load &l)
{
    for (int i = l.next++; i < l.total; i = l.next++) {
        const Kind k = kind_of(i);
        switch (k) {
        case Kind::kOurs:
            if (our_client(l))
                l.cli_good++;
            else
                l.fail("our connection " + std::to_string(i));
            break;
        case Kind::kGnutls:
            if (gnutls_client(l, i))
                l.cli_good++;
            break;
        default:
            if (hostile_client(l, k))
                l.cli_hostile_ended++;
            else
                l.fail("hostile connection " + std::to_string(i) + " not ended by the server");
            break;
        }
    }
    ERR_clear_error();
}

// Our client's first flight, written into a memory BIO.
std::string client_hello_record(SSL_CTX *cctx)
{
    SSL *c = SSL_new(cctx);
    BIO *rb = BIO_new(BIO_s_mem());
    BIO *wb = BIO_new(BIO_s_mem());
    SSL_set_bio(c, rb, wb);
    SSL_connect(c);
    char *p = nullptr;
    const long n = BIO_get_mem_data(wb, &p);
    std::string rec = n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
    SSL_free(c);
    ERR_clear_error();
    return rec;
}

void run_load(int connections)
{
    Load l;
    l.total = connections;
    l.sctx = SSL_CTX_new(TLS_server_method());
    l.cctx = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(l.sctx, nullptr);
    ASSERT_NE(l.cctx, nullptr);
    ASSERT_EQ(SSL_CTX_set_min_proto_version(l.sctx, TLS1_3_VERSION), 1);
    ASSERT_EQ(SSL_CTX_use_certificate_file(l.sctx, LOAD_TEST_CERTS_DIR "/p256-leaf.pem",
                                           SSL_FILETYPE_PEM),
              1);
    ASSERT_EQ(
        SSL_CTX_use_PrivateKey_file(l.sctx, LOAD_TEST_CERTS_DIR "/p256-leaf.key", SSL_FILETYPE_PEM),
        1);
    // Tickets that name sessions of the shared cache.
    SSL_CTX_set_options(l.sctx, SSL_OP_NO_TICKET);
    for (size_t i = 0; l.payload.size() < kEchoBytes; i++)
        l.payload += static_cast<char>('a' + i % 26);
    std::string dir = temp_template("tsrn_load_");
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    l.payload_path = dir + "/payload";
    std::ofstream(l.payload_path, std::ios::binary) << l.payload;
    l.hello = client_hello_record(l.cctx);
    ASSERT_GT(l.hello.size(), 100u);
    l.lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof(a);
    ASSERT_EQ(bind(l.lfd, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    ASSERT_EQ(listen(l.lfd, 256), 0);
    ASSERT_EQ(getsockname(l.lfd, reinterpret_cast<sockaddr *>(&a), &alen), 0);
    l.port = ntohs(a.sin_port);
    // One connection first, so that what the library keeps once it has run
    // a handshake (fetched algorithms, the contexts' state) is part of the
    // baseline; its session leaves the cache again.
    {
        std::thread warm([&] {
            pollfd p = {l.lfd, POLLIN, 0};
            if (poll(&p, 1, 10000) == 1) {
                const int fd = accept4(l.lfd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    serve_one(l, fd);
            }
        });
        EXPECT_TRUE(our_client(l));
        warm.join();
        ASSERT_EQ(l.srv_good.load(), 1);
        l.srv_good = 0;
        l.peak_cache = 0;
        SSL_CTX_flush_sessions_ex(l.sctx, time(nullptr) + 365L * 24 * 3600);
        ERR_clear_error();
    }
    // Baselines once the contexts and the listener stand.
    tsrn_test::alloc_track(true);
    const long live0 = tsrn_test::alloc_live();
    const int fds0 = open_fds();
    const long cache0 = SSL_CTX_ctrl(l.sctx, SSL_CTRL_SESS_NUMBER, 0, nullptr);

    const auto start = LoadClock::now();
    std::vector<std::thread> servers, clients;
    for (int i = 0; i < kServerThreads; i++)
        servers.emplace_back(server_thread, std::ref(l));
    for (int i = 0; i < kClientThreads; i++)
        clients.emplace_back(client_thread, std::ref(l));
    for (std::thread &t : clients)
        t.join();
    // Every connection the clients made reaches a server thread.
    const auto drain = LoadClock::now() + std::chrono::seconds(20);
    while ((l.srv_good + l.srv_failed < l.total) && LoadClock::now() < drain)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    l.stop = true;
    for (std::thread &t : servers)
        t.join();
    const double secs = std::chrono::duration<double>(LoadClock::now() - start).count();

    int good = 0, hostile = 0, gnutls = 0;
    for (int i = 0; i < l.total; i++) {
        const Kind k = kind_of(i);
        (k == Kind::kOurs || k == Kind::kGnutls ? good : hostile)++;
        gnutls += k == Kind::kGnutls;
    }
    for (const std::string &f : l.failures)
        ADD_FAILURE() << f;
    EXPECT_EQ(l.cli_good.load(), good);
    EXPECT_EQ(l.srv_good.load(), good);
    EXPECT_EQ(l.srv_failed.load(), hostile);
    EXPECT_EQ(l.cli_hostile_ended.load(), hostile);
    EXPECT_EQ(l.accepted.load(), l.total);
    EXPECT_GT(l.peak_cache.load(), cache0);
    printf("load: %d connections (%d through gnutls-cli, %d hostile) in %.2f s\n", l.total, gnutls,
           hostile, secs);

    // Back to the baselines: the cache emptied of what the run added, the
    // descriptors closed, every block the run allocated freed.
    SSL_CTX_flush_sessions_ex(l.sctx, time(nullptr) + 365L * 24 * 3600);
    EXPECT_EQ(SSL_CTX_ctrl(l.sctx, SSL_CTRL_SESS_NUMBER, 0, nullptr), cache0);
    EXPECT_EQ(open_fds(), fds0);
    ERR_clear_error();
    EXPECT_EQ(tsrn_test::alloc_live(), live0);
    tsrn_test::alloc_track(false);
    if (tsrn_test::alloc_live() != live0) {
        std::string left;
        for (const std::string &site : tsrn_test::alloc_tracked_live_sites())
            left += " " + site;
        ADD_FAILURE() << "blocks left by the run:" << left.substr(0, 2000);
    }
    close(l.lfd);
    unlink(l.payload_path.c_str());
    rmdir(dir.c_str());
    SSL_CTX_free(l.sctx);
    SSL_CTX_free(l.cctx);
}

bool gnutls_present()
{
    if (access(kLoadGnutlsCli, X_OK) == 0)
        return true;
    if (load_ci())
        ADD_FAILURE() << "gnutls-cli is required under CI=true";
    return false;
}

// 2,000 connections take about 25 s on two cores; the sanitizer trees run
// fewer (ThreadSanitizer 200, AddressSanitizer 300).
#if defined(__SANITIZE_THREAD__)
constexpr int kRunConnections = 200;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kRunConnections = 300;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kRunConnections = 200;
#elif __has_feature(address_sanitizer)
constexpr int kRunConnections = 300;
#else
constexpr int kRunConnections = 2000;
#endif
#else
constexpr int kRunConnections = 2000;
#endif

TEST(ServerLoad, SharedContextUnderLoad)
{
    if (!gnutls_present())
        GTEST_SKIP() << "gnutls-cli is not installed";
    run_load(kRunConnections);
}

}  // namespace
