// The interop harness itself: the peer programs talk to each other over
// loopback, one row per pairing. The CI rows hold one pairing per (peer
// pair, version) and the features the later rows rely on (DTLS, PSK, key log,
// exporter); the FULL_ matrix crosses suites, groups, certificates and the
// peers' other features.
#include "peer_process.h"
#include "temp_path.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using interop::Clock;
using interop::PeerProcess;
using Args = std::vector<std::string>;

constexpr auto kPairDeadline = std::chrono::seconds(20);

struct Pairing {
    std::string name;
    std::string server, client; // peer names
    Args both;                  // given to both peers
    Args server_args, client_args;
    std::string leaf;           // the server's certificate; "" for none (PSK)
    std::vector<std::string> server_lines, client_lines; // lines each must print
};

std::ostream &operator<<(std::ostream &os, const Pairing &p)
{
    return os << p.name;
}

// "Ends with a skip, or a failure under CI=true, when a peer is missing."
std::string missing_peer(const Pairing &p)
{
    for (const auto &n : {p.server, p.client})
        if (!interop::peer_built(n))
            return interop::peer_program(n) + " was not built (its library is not installed)";
    return "";
}

#define INTEROP_REQUIRE_PEERS(pairing)                                                   \
    do {                                                                                 \
        const std::string why_missing = missing_peer(pairing);                           \
        if (!why_missing.empty()) {                                                      \
            if (interop::peers_required())                                               \
                FAIL() << why_missing << " (CI=true: every peer is required)";           \
            GTEST_SKIP() << why_missing;                                                 \
        }                                                                                \
    } while (0)

int option_value(const Args &args, const std::string &name, int fallback)
{
    for (size_t i = 0; i + 1 < args.size(); i++)
        if (args[i] == name)
            return std::stoi(args[i + 1]);
    return fallback;
}

bool has_option(const Args &args, const std::string &name)
{
    return std::find(args.begin(), args.end(), name) != args.end();
}

// "<label> <client random>" -> secret, from an NSS key-log file.
std::map<std::string, std::string> read_keylog(const std::string &path)
{
    std::map<std::string, std::string> lines;
    std::ifstream in(path);
    for (std::string label, random, secret; in >> label >> random >> secret;)
        lines[label + " " + random] = secret;
    return lines;
}

class TempDir {
  public:
    TempDir()
    {
        std::string t = temp_template("interop");
        path_ = ::mkdtemp(t.data()) ? t : "";
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// Runs a pairing to its end and checks what both peers reported.
void run_pairing(const Pairing &p)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const auto deadline = Clock::now() + kPairDeadline;
    Args server_args = {"--role", "server"}, client_args = {"--role", "client"};
    if (!p.leaf.empty()) {
        server_args.insert(server_args.end(), {"--cert", "interop/keys/" + p.leaf + "-chain.pem",
                                               "--key", "interop/keys/" + p.leaf + ".key"});
        client_args.insert(client_args.end(),
                           {"--ca", "interop/certs/root-ca.pem", "--sni", "localhost"});
    }
    const int resumptions = option_value(p.client_args, "--resume", 0);
    server_args.insert(server_args.end(), {"--connections", std::to_string(resumptions + 1)});
    const bool keylog = has_option(p.both, "--keylog");
    for (Args *a : {&server_args, &client_args}) {
        const bool server = a == &server_args;
        a->insert(a->end(), p.both.begin(), p.both.end());
        if (keylog) {
            // Each peer writes its own file.
            auto it = std::find(a->begin(), a->end(), "--keylog");
            it = a->insert(it + 1, dir.path() + (server ? "/server.keys" : "/client.keys"));
        }
        const Args &own = server ? p.server_args : p.client_args;
        a->insert(a->end(), own.begin(), own.end());
    }
    PeerProcess server, client;
    ASSERT_TRUE(server.start(interop::peer_program(p.server), server_args, deadline))
        << server.report();
    const int port = server.read_port();
    ASSERT_NE(port, 0) << "no port line\n" << server.report();
    client_args.insert(client_args.end(), {"--port", std::to_string(port)});
    ASSERT_TRUE(client.start(interop::peer_program(p.client), client_args, deadline))
        << client.report();
    const int client_status = client.wait();
    if (client_status != interop::kPeerOk)
        server.stop(); // a failed client leaves the server waiting
    const int server_status = server.wait();
    const std::string both = client.report() + server.report();
    ASSERT_EQ(client_status, interop::kPeerOk) << both;
    ASSERT_EQ(server_status, interop::kPeerOk) << both;
    EXPECT_EQ(client.values("echo ok").size(), static_cast<size_t>(resumptions + 1)) << both;
    for (const auto &r : client.values("resumed "))
        EXPECT_EQ(r, "1") << both;
    for (const auto &l : p.server_lines)
        EXPECT_TRUE(server.has_line(l)) << "server line '" << l << "'\n" << both;
    for (const auto &l : p.client_lines)
        EXPECT_TRUE(client.has_line(l)) << "client line '" << l << "'\n" << both;
    if (has_option(p.both, "--export-label")) {
        const auto c = client.values("exporter "), s = server.values("exporter ");
        ASSERT_EQ(c.size(), static_cast<size_t>(resumptions + 1)) << both;
        EXPECT_EQ(c, s) << both;
    }
    if (keylog) {
        const auto c = read_keylog(dir.path() + "/client.keys");
        const auto s = read_keylog(dir.path() + "/server.keys");
        int common = 0;
        for (const auto &[key, secret] : c) {
            const auto it = s.find(key);
            if (it == s.end())
                continue;
            common++;
            EXPECT_EQ(secret, it->second) << key << "\n" << both;
        }
        EXPECT_GT(common, 0) << "no key-log line for the same session\n" << both;
    }
}

const Args kTls13 = {"--min", "1.3", "--max", "1.3"};
const Args kTls12 = {"--min", "1.2", "--max", "1.2"};
const Args kExport = {"--export-label", "EXPORTER-tessarn-interop", "--export-context", "00ff10",
                      "--export-length", "32"};
const Args kPsk = {"--psk-identity", "tessarn-client", "--psk-key",
                   "0123456789abcdef0123456789abcdef", "--suites",
                   "TLS_PSK_WITH_AES_128_GCM_SHA256"};

Args operator+(Args a, const Args &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One pairing per (peer pair, version), plus the rows of the features the
// later interop cases stand on.
std::vector<Pairing> ci_rows()
{
    return {
        {"gnutls_to_wolfssl_tls13", "wolfssl", "gnutls", kTls13 + kExport,
         {"--sni", "localhost", "--alpn", "h2,http/1.1"}, {"--alpn", "http/1.1"}, "p256",
         {"sni localhost", "alpn http/1.1"}, {"alpn http/1.1"}},
        {"wolfssl_to_gnutls_tls13", "gnutls", "wolfssl", kTls13 + kExport, {}, {"--resume", "1"},
         "rsa", {}, {}},
        {"gnutls_to_wolfssl_tls12", "wolfssl", "gnutls", kTls12, {}, {}, "rsa", {}, {}},
        {"wolfssl_to_gnutls_tls12", "gnutls", "wolfssl", kTls12 + kExport, {}, {}, "p256", {}, {}},
        {"gnutls_to_mbedtls_tls12_keylog", "mbedtls", "gnutls",
         kTls12 + kExport + Args{"--keylog"}, {}, {}, "p256", {}, {}},
        {"mbedtls_to_gnutls_tls12", "gnutls", "mbedtls", kTls12, {}, {"--resume", "1"}, "rsa", {},
         {}},
        {"gnutls_to_botan_tls12", "botan", "gnutls", kTls12 + kExport, {}, {}, "p256", {}, {}},
        {"botan_to_gnutls_tls12", "gnutls", "botan", kTls12, {}, {"--resume", "1"}, "rsa", {}, {}},
        {"gnutls_to_mbedtls_dtls12", "mbedtls", "gnutls", Args{"--proto", "dtls"} + kTls12, {}, {},
         "p256", {}, {}},
        {"mbedtls_to_gnutls_psk_tls12", "gnutls", "mbedtls", kTls12 + kPsk, {}, {}, "", {}, {}},
    };
}

std::string row_name(const testing::TestParamInfo<Pairing> &info)
{
    return info.param.name;
}

class InteropPairs : public testing::TestWithParam<Pairing> {};

TEST_P(InteropPairs, Pair)
{
    INTEROP_REQUIRE_PEERS(GetParam());
    run_pairing(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Ci, InteropPairs, testing::ValuesIn(ci_rows()), row_name);

} // namespace

#undef INTEROP_REQUIRE_PEERS
