// Test support: an interop peer program run as a child process.
#include "peer_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

// Runs a peer program, collects its stdout and stderr through pipes and turns its end into a
// status. read_port, wait and stop all loop on drain, which reads the pipes, while reap records
// the status and clears running_. When the deadline given to start passes, read_port and wait set
// timed_out_ and call stop. Collected text stays available to values, has_line and report after
// the child has ended.
extern char **environ;

namespace interop {

namespace {

constexpr auto kGrace = std::chrono::milliseconds(500);

// The -1 makes a second call harmless, and poll ignores negative descriptors.
void close_fd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

bool PeerProcess::start(const std::string &program, const std::vector<std::string> &args,
                        Clock::time_point deadline)
{
    // Ends an earlier child; the buffers are cleared afterwards because stop still drains into
    // them.
    stop();
    out_.clear();
    err_.clear();
    timed_out_ = false;
    deadline_ = deadline;
    command_ = program;
    for (const auto &a : args)
        command_ += " " + a;
    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies on 1 and 2 stay
    // open.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // Returns an error number instead of setting errno. The parent's write ends are closed right
    // after, or the pipes would never reach end of file.
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    if (rc != 0) {
        err_ = "cannot start " + program + ": " + std::strerror(rc);
        // Makes report() say that nothing was started.
        pid_ = -1;
        close_fd(out_fd_);
        close_fd(err_fd_);
        return false;
    }
    running_ = true;
    return true;
}

// Reads at most 4096 bytes per stream. Returns whether a stream is still open, not whether data
// came.
bool PeerProcess::drain(Clock::time_point until)
{
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (out_fd_ < 0 && err_fd_ < 0)
        return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    // A time already past becomes 0, because a negative timeout would block without limit.
    const int n = ::poll(fds, 2, left > 0 ? static_cast<int>(left) : 0);
    if (n <= 0)
        return true;
    char buf[4096];
    for (int i = 0; i < 2; i++) {
        // POLLHUP counts as readable because data may remain after the child closed its end; read
        // returns 0 once it is used up.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
        if (got > 0)
            (i == 0 ? out_ : err_).append(buf, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR)
            close_fd(i == 0 ? out_fd_ : err_fd_);
    }
    return out_fd_ >= 0 || err_fd_ >= 0;
}

int PeerProcess::read_port()
{
    while (out_.find('\n') == std::string::npos) {
        if (Clock::now() >= deadline_) {
            timed_out_ = true;
            stop();
            return 0;
        }
        // Both streams closed without a full line, so no port can come; wait() collects the status
        // for the report.
        if (!drain(deadline_) && out_.find('\n') == std::string::npos) {
            wait();
            return 0;
        }
    }
    char *end = nullptr;
    const long port = std::strtol(out_.c_str(), &end, 10);
    // The number must end its line and fit a port: a line "40123" gives 40123, while "40123 x" or
    // "65536" gives 0.
    return end && *end == '\n' && port > 0 && port < 65536 ? static_cast<int>(port) : 0;
}

void PeerProcess::reap(int flags)
{
    // Once reaped, the pid may belong to another process.
    if (!running_)
        return;
    int status = 0;
    if (::waitpid(pid_, &status, flags) == pid_) {
        raw_status_ = status;
        running_ = false;
    }
}

// Returns the exit status, or -1 after a timeout or a signal. Slices of 50 ms let the loop notice
// an ended child; with both streams closed, a 10 ms sleep replaces the poll.
int PeerProcess::wait()
{
    while (running_) {
        if (Clock::now() >= deadline_) {
            timed_out_ = true;
            stop();
            break;
        }
        // Output first: a peer blocked on a full pipe never ends.
        if (!drain(std::min(deadline_, Clock::now() + std::chrono::milliseconds(50))))
            ::usleep(10000);
        reap(WNOHANG);
    }
    // The last output may still sit in the pipes after the child has ended.
    while (drain(Clock::now())) {
    }
    close_fd(out_fd_);
    close_fd(err_fd_);
    if (timed_out_ || !WIFEXITED(raw_status_))
        return -1;
    return WEXITSTATUS(raw_status_);
}

void PeerProcess::stop()
{
    if (running_) {
        ::kill(pid_, SIGTERM);
        const auto until = Clock::now() + kGrace;
        while (running_ && Clock::now() < until) {
            // Draining lets a peer blocked on output go on and act on SIGTERM.
            drain(std::min(until, Clock::now() + std::chrono::milliseconds(20)));
            reap(WNOHANG);
        }
        if (running_) {
            ::kill(pid_, SIGKILL);
            // SIGKILL cannot be caught, so this wait may block.
            reap(0);
        }
    }
    while (drain(Clock::now())) {
    }
    close_fd(out_fd_);
    close_fd(err_fd_);
}

// Gives the rest of each stdout line that starts with prefix: "resumed 1" gives "1" for "resumed
// ". A line equal to the prefix adds an empty string, which still counts.
std::vector<std::string> PeerProcess::values(const std::string &prefix) const
{
    std::vector<std::string> v;
    std::istringstream in(out_);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            v.push_back(line.substr(prefix.size()));
    return v;
}

bool PeerProcess::has_line(const std::string &line) const
{
    std::istringstream in(out_);
    for (std::string l; std::getline(in, l);)
        if (l == line)
            return true;
    return false;
}

std::string PeerProcess::report() const
{
    std::ostringstream r;
    r << "$ " << command_ << "\n";
    // timed_out_ is tested before the status because a peer stopped at its deadline may still exit
    // normally.
    if (pid_ < 0)
        r << "  (not started)\n";
    else if (running_)
        r << "  (still running)\n";
    else if (timed_out_)
        r << "  stopped at its deadline\n";
    else if (WIFEXITED(raw_status_))
        r << "  exit status " << WEXITSTATUS(raw_status_)
          << (WEXITSTATUS(raw_status_) == kPeerUnsupported ? " (unsupported)" : "") << "\n";
    else
        r << "  ended by signal " << WTERMSIG(raw_status_) << "\n";
    r << "  stdout:\n" << out_ << "  stderr:\n" << err_;
    return r.str();
}

std::string peer_program(const std::string &name)
{
    return "interop/peers/" + name + "_peer";
}

bool peer_built(const std::string &name)
{
    return ::access(peer_program(name).c_str(), X_OK) == 0;
}

bool peers_required()
{
    const char *ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

// Returns a listening socket that the caller must close, or -1 with *port untouched.
int listen_loopback(int *port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    // sin_port stays 0, so the system picks a free port and getsockname tells which.
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || listen(fd, 64) != 0
        || getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

} // namespace interop
