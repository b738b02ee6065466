// System clocks.
#include <time.h>

#include "internal/time.h"

extern "C" {

// Reads the system clocks, reporting failure as 0 for TSRN_TIME values and as -1 for plain
// seconds.
TSRN_TIME tsrn_time_now(void)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return 0;
    return tsrn_time_from_timespec(ts);
}

TSRN_TIME tsrn_time_monotonic(void)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    return tsrn_time_from_timespec(ts);
}

time_t tsrn_time_seconds_now(void)
{
    struct timespec ts;
    // The coarse clock trades resolution for speed, enough for whole seconds.
    if (clock_gettime(CLOCK_REALTIME_COARSE, &ts) != 0)
        return (time_t)-1;
    return ts.tv_sec;
}

}  // extern "C"
