// Test support: an interop peer program run as a child process, bounded by
// a deadline, with its output kept for the failure report.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace interop {

using Clock = std::chrono::steady_clock;

// The peer programs' exit statuses (see peers/peer_common.h).
inline constexpr int kPeerOk = 0;
inline constexpr int kPeerUnsupported = 3;

class PeerProcess {
  public:
    PeerProcess() = default;
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;
    ~PeerProcess() { stop(); }

    // Starts `program` with `args`; every wait below ends at `deadline`.
    // False (with the reason in err()) when the program cannot be started.
    bool start(const std::string &program, const std::vector<std::string> &args,
               Clock::time_point deadline);
    // A server's first line: the port it bound; 0 when the peer ended or the
    // deadline passed first (the peer is then stopped).
    int read_port();
    // Waits for the peer to end; at the deadline it is stopped. The exit
    // status, or -1 when it ended by a signal or was stopped.
    int wait();
    // SIGTERM, and SIGKILL when it has not ended a moment later, to this
    // process id only; then reaps it. Does nothing once it has ended.
    void stop();

    bool timed_out() const { return timed_out_; }
    pid_t pid() const { return pid_; }
    const std::string &out() const { return out_; }
    const std::string &err() const { return err_; }
    // Lines of stdout that begin with `prefix` (the prefix removed).
    std::vector<std::string> values(const std::string &prefix) const;
    bool has_line(const std::string &line) const;
    // The command, how it ended and everything it printed.
    std::string report() const;

  private:
    // Reads what the pipes hold, waiting at most until `until`; false when
    // both are at their end.
    bool drain(Clock::time_point until);
    void reap(int flags);

    std::string command_;
    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1;
    Clock::time_point deadline_{};
    bool running_ = false, timed_out_ = false;
    int raw_status_ = 0;
    std::string out_, err_;
};

// The path of a peer program ("gnutls", "wolfssl", "mbedtls", "botan"),
// relative to the folder the tests run in, and whether it was built.
std::string peer_program(const std::string &name);
bool peer_built(const std::string &name);
// CI=true: a peer that was not built fails the case instead of skipping it.
bool peers_required();

// A TCP listener on 127.0.0.1 at a free port (stored in *port), for cases
// where our server serves a client peer; -1 on failure.
int listen_loopback(int *port);

} // namespace interop
