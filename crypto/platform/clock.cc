// System clocks.
#include <time.h>

#include "internal/time.h"

extern "C" {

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

}  // extern "C"
