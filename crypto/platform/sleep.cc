// Sleeping for at least a given number of milliseconds.
#include <errno.h>
#include <time.h>

#include "internal/time.h"
#include "tessarn/str.h"

namespace {

// The longest single wait.
constexpr uint64_t kMaxWaitMs = 0xFFFFFFFEu;

void wait_ms(uint64_t ms)
{
    struct timespec ts;
    ts.tv_sec = (time_t)(ms / 1000);
    ts.tv_nsec = (long)(ms % 1000) * 1000000L;
    // An interruption ends the wait early; the caller re-reads the clock.
    nanosleep(&ts, nullptr);
}

}  // namespace

extern "C" {

/*
 * Waits are measured on the monotonic clock, so that a change of the wall
 * clock neither cuts a sleep short nor stretches it.
 */
void TSRN_sleep(uint64_t millis)
{
    const int saved_errno = errno;
    const TSRN_TIME finish = tsrn_time_add(tsrn_time_monotonic(), tsrn_ms2time(millis));
    uint64_t left = millis;

    for (;;) {
        wait_ms(left < kMaxWaitMs ? left : kMaxWaitMs);
        const TSRN_TIME now = tsrn_time_monotonic();
        if (now >= finish)
            break;
        // Round the rest up to whole milliseconds.
        left = tsrn_time2ms(tsrn_time_add(finish - now, TSRN_TIME_MS - 1));
    }
    errno = saved_errno;
}

}  // extern "C"
