/*
 * TSRN_TIME: unsigned 64-bit nanoseconds since 1970-01-01 UTC. 0 means
 * "none"/"not set", all ones means "infinite"; sums and products saturate
 * at infinite and differences at zero.
 */
#ifndef TESSARN_INTERNAL_TIME_H
#define TESSARN_INTERNAL_TIME_H

#include <stdint.h>
#include <time.h>

#include <tessarn/macros.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t TSRN_TIME;

#define TSRN_TIME_SECOND ((uint64_t)1000000000)
#define TSRN_TIME_MS ((uint64_t)1000000)
#define TSRN_TIME_US ((uint64_t)1000)
#define TSRN_TIME_NS ((uint64_t)1)
#define TSRN_TIME_INFINITE (~(uint64_t)0)

/* Wall-clock now (exported: the TLS library reads it too). */
TSRN_EXPORT TSRN_TIME tsrn_time_now(void);
/* A monotonic clock, for intervals and waits (exported as well). */
TSRN_EXPORT TSRN_TIME tsrn_time_monotonic(void);
/* Wall-clock whole seconds since 1970 from the cheap coarse clock (may lag
 * tsrn_time_now() by one scheduler tick), for checks on a seconds scale. */
time_t tsrn_time_seconds_now(void);

static inline TSRN_TIME tsrn_time_zero(void) { return 0; }
static inline TSRN_TIME tsrn_time_infinite(void) { return TSRN_TIME_INFINITE; }
static inline int tsrn_time_is_zero(TSRN_TIME t) { return t == 0; }
static inline int tsrn_time_is_infinite(TSRN_TIME t) { return t == TSRN_TIME_INFINITE; }
static inline uint64_t tsrn_time2ticks(TSRN_TIME t) { return t; }
static inline TSRN_TIME tsrn_ticks2time(uint64_t ticks) { return ticks; }
static inline uint64_t tsrn_time2seconds(TSRN_TIME t) { return t / TSRN_TIME_SECOND; }
static inline uint64_t tsrn_time2ms(TSRN_TIME t) { return t / TSRN_TIME_MS; }
static inline uint64_t tsrn_time2us(TSRN_TIME t) { return t / TSRN_TIME_US; }
static inline TSRN_TIME tsrn_seconds2time(uint64_t s)
{
    return s > TSRN_TIME_INFINITE / TSRN_TIME_SECOND ? TSRN_TIME_INFINITE : s * TSRN_TIME_SECOND;
}
static inline TSRN_TIME tsrn_ms2time(uint64_t ms)
{
    return ms > TSRN_TIME_INFINITE / TSRN_TIME_MS ? TSRN_TIME_INFINITE : ms * TSRN_TIME_MS;
}
static inline TSRN_TIME tsrn_us2time(uint64_t us)
{
    return us > TSRN_TIME_INFINITE / TSRN_TIME_US ? TSRN_TIME_INFINITE : us * TSRN_TIME_US;
}
static inline int tsrn_time_compare(TSRN_TIME a, TSRN_TIME b)
{
    return a > b ? 1 : (a < b ? -1 : 0);
}
static inline TSRN_TIME tsrn_time_add(TSRN_TIME a, TSRN_TIME b)
{
    return a > TSRN_TIME_INFINITE - b ? TSRN_TIME_INFINITE : a + b;
}
static inline TSRN_TIME tsrn_time_subtract(TSRN_TIME a, TSRN_TIME b)
{
    return a < b ? 0 : a - b;
}
/* |a - b| */
static inline TSRN_TIME tsrn_time_abs_difference(TSRN_TIME a, TSRN_TIME b)
{
    return a > b ? a - b : b - a;
}
static inline TSRN_TIME tsrn_time_multiply(TSRN_TIME a, uint64_t b)
{
    if (b != 0 && a > TSRN_TIME_INFINITE / b)
        return TSRN_TIME_INFINITE;
    return a * b;
}
static inline TSRN_TIME tsrn_time_divide(TSRN_TIME a, uint64_t b)
{
    return b == 0 ? 0 : a / b;
}
static inline TSRN_TIME tsrn_time_max(TSRN_TIME a, TSRN_TIME b) { return a > b ? a : b; }
static inline TSRN_TIME tsrn_time_min(TSRN_TIME a, TSRN_TIME b) { return a < b ? a : b; }
static inline TSRN_TIME tsrn_time_from_timespec(struct timespec ts)
{
    if (ts.tv_sec < 0)
        return 0;
    return tsrn_time_add(tsrn_seconds2time((uint64_t)ts.tv_sec), (uint64_t)ts.tv_nsec);
}
static inline struct timespec tsrn_time_to_timespec(TSRN_TIME t)
{
    struct timespec ts;
    ts.tv_sec = (time_t)(t / TSRN_TIME_SECOND);
    ts.tv_nsec = (long)(t % TSRN_TIME_SECOND);
    return ts;
}

#ifdef __cplusplus
}
#endif
#endif
