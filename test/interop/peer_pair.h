// Test support: two interop peers run against each other over loopback, one
// table row per pairing, with the checks every row shares.
#pragma once

#include "peer_process.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace interop {

using Args = std::vector<std::string>;

inline constexpr auto kPairDeadline = std::chrono::seconds(20);

struct Pairing {
    std::string name;
    std::string server, client; // peer names
    Args both;                  // given to both peers
    Args server_args, client_args;
    std::string leaf;           // the server's certificate; "" for none (PSK)
    std::vector<std::string> server_lines, client_lines; // lines each must print
};

inline std::ostream &operator<<(std::ostream &os, const Pairing &p)
{
    return os << p.name;
}

inline std::string row_name(const testing::TestParamInfo<Pairing> &info)
{
    return info.param.name;
}

Args operator+(Args a, const Args &b);

// Options the rows share.
extern const Args kTls13, kTls12, kExport, kPsk;

// Why the pairing cannot run: a peer not built, or the server's key not
// converted ("" when it can).
std::string missing_peer(const Pairing &p);

// Runs the pairing to its end: both peers exit with success, the client's
// echo comes back once per connection, every resumption is one, the lines
// a row asks for appear, and the exporter values and the key-log lines for
// the same session agree. Failures carry both peers' reports.
void run_pairing(const Pairing &p, Clock::duration limit = kPairDeadline);

} // namespace interop

// A missing peer skips the case, or fails it under CI=true.
#define INTEROP_REQUIRE_PEERS(pairing)                                                   \
    do {                                                                                 \
        const std::string why_missing = interop::missing_peer(pairing);                  \
        if (!why_missing.empty()) {                                                      \
            if (interop::peers_required())                                               \
                FAIL() << why_missing << " (CI=true: every peer is required)";           \
            GTEST_SKIP() << why_missing;                                                 \
        }                                                                                \
    } while (0)
