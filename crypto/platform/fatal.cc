// Fatal errors: a message on standard error (the system log when there is
// no standard error), then abort().
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>

#include "tessarn/crypto.h"

namespace {

// Longest message shown; longer ones are cut.
constexpr size_t kMessageSize = 512;

using isservice_fn = int (*)(void);

// The program's own service test, looked up once. A sentinel marks "the
// program exports none".
std::atomic<isservice_fn> service_test{nullptr};
const isservice_fn kNoServiceTest = reinterpret_cast<isservice_fn>(~static_cast<uintptr_t>(0));

bool stderr_usable()
{
    struct stat st;
    return fstat(STDERR_FILENO, &st) == 0;
}

}  // namespace

extern "C" {

void TESSARN_showfatal(const char *fmta, ...)
{
    char buf[kMessageSize];
    va_list ap;

    va_start(ap, fmta);
    int n = vsnprintf(buf, sizeof(buf), fmta, ap);
    va_end(ap);
    if (n < 0)
        return;
    size_t len = strlen(buf);

    if (stderr_usable()) {
        fflush(stderr);
        const char *p = buf;
        while (len > 0) {
            ssize_t w = write(STDERR_FILENO, p, len);
            if (w <= 0)
                break;
            p += w;
            len -= (size_t)w;
        }
        return;
    }
    openlog("Tessarn", LOG_PID | LOG_CONS, LOG_USER);
    syslog(LOG_ERR, "%s", buf);
    closelog();
}

int TESSARN_isservice(void)
{
    isservice_fn fn = service_test.load(std::memory_order_acquire);
    if (fn == nullptr) {
        void *sym = dlsym(RTLD_DEFAULT, "_TESSARN_isservice");
        fn = sym != nullptr ? reinterpret_cast<isservice_fn>(sym) : kNoServiceTest;
        service_test.store(fn, std::memory_order_release);
    }
    if (fn != kNoServiceTest)
        return fn();
    // No service manager here that a process could ask about itself.
    return 0;
}

void TESSARN_die(const char *message, const char *file, int line)
{
    TESSARN_showfatal("%s:%d: Tessarn internal error: %s\n", file, line, message);
    abort();
}

}  // extern "C"
