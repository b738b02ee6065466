// The controlling terminal for prompts: open it without waiting, switch
// echo off for a secret read and always restore it, and catch only SIGINT
// and SIGTERM during the read (restored, then raised again, so the
// application's own disposition still applies).
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

#include "internal/console.h"

namespace {

std::atomic<int> g_caught{0};

void record_signal(int sig)
{
    g_caught.store(sig, std::memory_order_relaxed);
}

constexpr int kTrapped[] = {SIGINT, SIGTERM};

// One byte; 1 read, 0 end of input, -1 failure or a caught signal. The
// trapped signals are blocked by the caller and let through only while
// ppoll waits, so one that arrives just before the wait still ends it
// instead of being missed by a read that then blocks for good.
int read_byte(int fd, char *c, const sigset_t *wait_mask)
{
    for (;;) {
        if (g_caught.load(std::memory_order_relaxed) != 0)
            return -1;
        struct pollfd pfd;
        pfd.fd = fd;
        pfd.events = POLLIN;
        pfd.revents = 0;
        int p = ppoll(&pfd, 1, nullptr, wait_mask);
        if (p < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        ssize_t n = read(fd, c, 1);
        if (n == 1)
            return 1;
        if (n == 0)
            return 0;
        if (errno == EINTR || errno == EAGAIN)
            continue;
        return -1;
    }
}

// A trapped signal that is still pending when the read ends is taken here,
// while the signals are blocked, so it is raised once, after the
// application's handlers are back.
void take_pending(const int *sigs, int count, const sigset_t *outer)
{
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return;
    for (int i = 0; i < count; i++) {
        if (sigismember(&pending, sigs[i]) != 1 || sigismember(outer, sigs[i]) == 1)
            continue;
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sigs[i]);
        struct timespec now = {0, 0};
        if (sigtimedwait(&one, nullptr, &now) == sigs[i])
            g_caught.store(sigs[i], std::memory_order_relaxed);
    }
}

}  // namespace

extern "C" {

int tsrn_console_open(void)
{
    // O_NONBLOCK only for the open: a terminal line that is not ready must
    // not stall it. Reads block as usual afterwards.
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0 || !isatty(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

void tsrn_console_close(int fd)
{
    if (fd >= 0)
        close(fd);
}

int tsrn_console_write(int fd, const char *text, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, text, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        text += n;
        len -= static_cast<size_t>(n);
    }
    return 1;
}

int tsrn_console_read_line(int fd, const char *prompt, char *buf, size_t size, int echo,
                           int keep_newline)
{
    if (buf == nullptr || size == 0)
        return TSRN_CONSOLE_READ_FAILED;
    buf[0] = '\0';

    // Catch the two interrupting signals without SA_RESTART, so that the
    // read returns.
    struct sigaction act;
    struct sigaction saved[2];
    memset(&act, 0, sizeof(act));
    act.sa_handler = record_signal;
    sigemptyset(&act.sa_mask);
    g_caught.store(0, std::memory_order_relaxed);
    sigset_t trapped, outer;
    sigemptyset(&trapped);
    for (int sig : kTrapped)
        sigaddset(&trapped, sig);
    if (pthread_sigmask(SIG_BLOCK, &trapped, &outer) != 0)
        return TSRN_CONSOLE_READ_FAILED;
    // While waiting for input the thread's own mask applies, with the
    // trapped signals let through.
    sigset_t wait_mask = outer;
    for (int sig : kTrapped)
        if (sigismember(&outer, sig) != 1)
            sigdelset(&wait_mask, sig);
    int installed = 0;
    for (; installed < 2; installed++)
        if (sigaction(kTrapped[installed], &act, &saved[installed]) != 0)
            break;

    struct termios saved_tio;
    bool echo_changed = false;
    if (installed == 2 && !echo && tcgetattr(fd, &saved_tio) == 0) {
        struct termios quiet = saved_tio;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        echo_changed = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }

    int result = TSRN_CONSOLE_READ_FAILED;
    // The prompt goes out once the terminal is ready for the answer.
    if (installed == 2 && (echo || echo_changed)
        && (prompt == nullptr || tsrn_console_write(fd, prompt, strlen(prompt)))) {
        size_t len = 0;
        bool newline = false;
        int r = 1;
        char c;
        while ((r = read_byte(fd, &c, &wait_mask)) == 1) {
            if (c == '\n') {
                newline = true;
                break;
            }
            if (len + 1 < size)
                buf[len++] = c;
            // Longer lines: the rest up to the line feed is dropped.
        }
        if (newline && keep_newline && len + 1 < size)
            buf[len++] = '\n';
        buf[len] = '\0';
        if (r == 1 || (r == 0 && len > 0))
            result = static_cast<int>(len);
    }

    if (!echo)
        (void)tsrn_console_write(fd, "\n", 1);
    if (echo_changed)
        (void)tcsetattr(fd, TCSAFLUSH, &saved_tio);
    if (installed == 2)
        take_pending(kTrapped, 2, &outer);
    for (int i = installed - 1; i >= 0; i--)
        (void)sigaction(kTrapped[i], &saved[i], nullptr);
    (void)pthread_sigmask(SIG_SETMASK, &outer, nullptr);

    int sig = g_caught.exchange(0, std::memory_order_relaxed);
    if (sig != 0 || result < 0) {
        // Nothing of an abandoned line stays behind.
        memset(buf, 0, size);
        __asm__ __volatile__("" : : "r"(buf) : "memory");
    }
    if (sig != 0) {
        raise(sig);
        return sig == SIGINT ? TSRN_CONSOLE_INTERRUPTED : TSRN_CONSOLE_READ_FAILED;
    }
    return result;
}

}  // extern "C"
