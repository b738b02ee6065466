// Test support: two interop peers run against each other over loopback.
#include "peer_pair.h"

#include "temp_path.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace interop {

// Builds command lines for a server and a client peer, runs both as child processes and compares
// what they print. run_pairing starts the server first, because the client needs the port it
// prints, and both share one deadline. Exit status is checked before output, so a failed peer is
// reported as such. Paths are relative, so the working directory must be the one that holds
// interop/.
const Args kTls13 = {"--min", "1.3", "--max", "1.3"};
const Args kTls12 = {"--min", "1.2", "--max", "1.2"};
const Args kExport = {"--export-label", "EXPORTER-tessarn-interop", "--export-context", "00ff10",
                      "--export-length", "32"};
const Args kPsk = {"--psk-identity", "tessarn-client", "--psk-key",
                   "0123456789abcdef0123456789abcdef", "--suites",
                   "TLS_PSK_WITH_AES_128_GCM_SHA256"};

// Takes a by value, so the shared constants stay unchanged: kTls13 + kExport is a new list of 4 +
// 6 = 10 strings.
Args operator+(Args a, const Args &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string missing_peer(const Pairing &p)
{
    for (const auto &n : {p.server, p.client})
        if (!peer_built(n))
            return peer_program(n) + " was not built (its library is not installed)";
    // A row without a leaf needs no key file.
    if (!p.leaf.empty() && ::access(("interop/keys/" + p.leaf + ".key").c_str(), R_OK) != 0)
        return "interop/keys/" + p.leaf + ".key was not made (certtool, gnutls-bin, is missing)";
    return "";
}

namespace {

// Takes the value after the first match. The bound i + 1 < size skips an option in last place,
// which has no value; text that is not a number makes std::stoi throw.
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
    // An unreadable file gives an empty map, which run_pairing reports as having no common line. A
    // repeated key keeps its last secret.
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
        // mkdtemp rewrites the template in place, so t holds the real name on success. An empty
        // path marks failure and leaves the destructor nothing to remove.
        path_ = ::mkdtemp(t.data()) ? t : "";
    }
    ~TempDir()
    {
        // Takes file errors that would otherwise be thrown out of the destructor.
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

} // namespace

void run_pairing(const Pairing &p, Clock::duration limit)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const auto deadline = Clock::now() + limit;
    Args server_args = {"--role", "server"}, client_args = {"--role", "client"};
    if (!p.leaf.empty()) {
        server_args.insert(server_args.end(), {"--cert", "interop/keys/" + p.leaf + "-chain.pem",
                                               "--key", "interop/keys/" + p.leaf + ".key"});
        client_args.insert(client_args.end(),
                           {"--ca", "interop/certs/root-ca.pem", "--sni", "localhost"});
    }
    // Read from client_args alone, not from both. The first connection is a full one, so --resume
    // 2 makes the server expect 3.
    const int resumptions = option_value(p.client_args, "--resume", 0);
    server_args.insert(server_args.end(), {"--connections", std::to_string(resumptions + 1)});
    const bool keylog = has_option(p.both, "--keylog");
    for (Args *a : {&server_args, &client_args}) {
        const bool server = a == &server_args;
        a->insert(a->end(), p.both.begin(), p.both.end());
        // The row gives --keylog without a value, so the path has to go right behind it.
        if (keylog) // each peer writes its own file
            a->insert(std::find(a->begin(), a->end(), "--keylog") + 1,
                      dir.path() + (server ? "/server.keys" : "/client.keys"));
        const Args &own = server ? p.server_args : p.client_args;
        a->insert(a->end(), own.begin(), own.end());
    }
    PeerProcess server, client;
    ASSERT_TRUE(server.start(peer_program(p.server), server_args, deadline))
        << server.report();
    const int port = server.read_port();
    ASSERT_NE(port, 0) << "no port line\n" << server.report();
    client_args.insert(client_args.end(), {"--port", std::to_string(port)});
    ASSERT_TRUE(client.start(peer_program(p.client), client_args, deadline))
        << client.report();
    const int client_status = client.wait();
    if (client_status != kPeerOk)
        server.stop(); // a failed client leaves the server waiting
    const int server_status = server.wait();
    // Taken after both waits, so the reports hold the output up to each peer's end.
    const std::string both = client.report() + server.report();
    ASSERT_EQ(client_status, kPeerOk) << both;
    ASSERT_EQ(server_status, kPeerOk) << both;
    EXPECT_EQ(client.values("echo ok").size(), static_cast<size_t>(resumptions + 1)) << both;
    // The whole list must match: 2 resumptions need exactly two "resumed 1" lines, and 0 allow no
    // "resumed" line.
    EXPECT_EQ(client.values("resumed "), std::vector<std::string>(resumptions, "1")) << both;
    for (const auto &l : p.server_lines)
        EXPECT_TRUE(server.has_line(l)) << "server line '" << l << "'\n" << both;
    for (const auto &l : p.client_lines)
        EXPECT_TRUE(client.has_line(l)) << "client line '" << l << "'\n" << both;
    if (has_option(p.both, "--export-label")) {
        const auto c = client.values("exporter "), s = server.values("exporter ");
        // Without the size check two empty lists would compare equal.
        ASSERT_EQ(c.size(), static_cast<size_t>(resumptions + 1)) << both;
        EXPECT_EQ(c, s) << both;
    }
    if (keylog) {
        const auto c = read_keylog(dir.path() + "/client.keys");
        const auto s = read_keylog(dir.path() + "/server.keys");
        // A key joins label and client random, so a match means the same secret of the same
        // session. Lines logged by one peer alone are skipped; requiring a match keeps empty or
        // disjoint files from passing.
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

} // namespace interop
