// The interop harness itself: the peer programs talk to each other over
// loopback, one row per pairing. The CI rows hold one pairing per (peer
// pair, version) and the features the later rows rely on (DTLS, PSK, key log,
// exporter); the FULL_ matrix crosses suites, groups, certificates and the
// peers' other features.
#include "peer_pair.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using interop::Args;
using interop::Clock;
using interop::Pairing;
using interop::PeerProcess;
using interop::kExport;
using interop::kPsk;
using interop::kTls12;
using interop::kTls13;
using interop::operator+;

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

class InteropPairs : public testing::TestWithParam<Pairing> {};

TEST_P(InteropPairs, Pair)
{
    INTEROP_REQUIRE_PEERS(GetParam());
    interop::run_pairing(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Ci, InteropPairs, testing::ValuesIn(ci_rows()), interop::row_name);

// A server that accepts and never answers: both peers are stopped at the
// case's deadline and the failure carries what they printed.
const Pairing kStalled = {"stalled", "gnutls", "gnutls", {}, {"--stall"}, {}, "p256", {}, {}};
constexpr auto kShortDeadline = std::chrono::milliseconds(1500);

TEST(InteropHarness, StalledPeerIsStoppedAtTheDeadlineAndTheCaseFails)
{
    INTEROP_REQUIRE_PEERS(kStalled);
    const auto start = Clock::now();
    testing::TestPartResultArray failures;
    {
        testing::ScopedFakeTestPartResultReporter catcher(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        interop::run_pairing(kStalled, kShortDeadline);
    }
    const auto took = Clock::now() - start;
    EXPECT_GE(took, kShortDeadline);
    EXPECT_LT(took, kShortDeadline + std::chrono::seconds(3));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.GetTestPartResult(0).fatally_failed());
    // The report names the stop and holds the commands and what they printed.
    const std::string report = failures.GetTestPartResult(0).message();
    for (const char *part : {"stopped at its deadline", "$ interop/peers/gnutls_peer --role client",
                             "$ interop/peers/gnutls_peer --role server", "stalling"})
        EXPECT_NE(report.find(part), std::string::npos) << part << "\n" << report;

    // The process itself: ended by the signal and reaped.
    PeerProcess server;
    ASSERT_TRUE(server.start(interop::peer_program("gnutls"),
                             {"--role", "server", "--stall"}, Clock::now() + kShortDeadline));
    ASSERT_NE(server.read_port(), 0) << server.report();
    EXPECT_EQ(server.wait(), -1);
    EXPECT_TRUE(server.timed_out());
    EXPECT_EQ(::kill(server.pid(), 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// A feature the peer's library lacks ends it at once with its own status.
struct Unsupported {
    const char *peer;
    Args args;
    const char *what;
};

TEST(InteropHarness, PeersReportWhatTheyDoNotSpeak)
{
    const Unsupported rows[] = {
        {"wolfssl", {"--early-data"}, "early-data"},
        {"wolfssl", {"--psk-identity", "a", "--psk-key", "00"}, "psk"},
        {"mbedtls", {"--min", "1.3"}, "TLS 1.3"},
        {"mbedtls", {"--post-handshake-auth"}, "post-handshake-auth"},
        {"botan", {"--keylog", "unused"}, "keylog"},
        {"botan", {"--groups", "x448"}, "x448"},
        {"gnutls", {"--groups", "no-such-group"}, "no-such-group"},
        {"gnutls", {"--hrr-cookie"}, "hrr-cookie"},
    };
    std::string missing;
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.peer) + " " + r.what);
        if (!interop::peer_built(r.peer)) {
            if (interop::peers_required())
                ADD_FAILURE() << interop::peer_program(r.peer) << " was not built";
            missing += " " + interop::peer_program(r.peer);
            continue;
        }
        Args args = {"--role", "server"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        PeerProcess peer;
        ASSERT_TRUE(peer.start(interop::peer_program(r.peer), args,
                               Clock::now() + std::chrono::seconds(10)));
        EXPECT_EQ(peer.wait(), interop::kPeerUnsupported) << peer.report();
        EXPECT_NE(peer.err().find(std::string("unsupported: ") + r.what), std::string::npos)
            << peer.report();
        EXPECT_EQ(peer.out(), "") << "no port line before the refusal";
    }
    if (!missing.empty())
        GTEST_SKIP() << "not built:" << missing;
}

} // namespace

