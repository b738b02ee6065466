/*
 * UTC calendar arithmetic on the proleptic Gregorian calendar for the years
 * 0 to 9999, without the C runtime's time functions. Times are seconds
 * since 1970-01-01T00:00:00Z (negative before); there are no leap seconds.
 */
#ifndef TESSARN_INTERNAL_POSIX_TIME_H
#define TESSARN_INTERNAL_POSIX_TIME_H

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z. */
#define TSRN_POSIX_TIME_MIN INT64_C(-62167219200)
#define TSRN_POSIX_TIME_MAX INT64_C(253402300799)

/* Civil date and time (month 1-12) to seconds; 0 when a field is out of
 * range (including February 29 of a common year and second 60). */
int tsrn_posix_time_from_utc(int64_t year, int64_t month, int64_t day, int64_t hours,
                             int64_t minutes, int64_t seconds, int64_t *out_time);
/* Seconds to civil date and time (month 1-12); 0 outside the range above. */
int tsrn_posix_time_to_utc(int64_t time, int64_t *out_year, int64_t *out_month,
                           int64_t *out_day, int64_t *out_hours, int64_t *out_minutes,
                           int64_t *out_seconds);
/* Seconds to tm (zeroed first; tm_wday, tm_yday, tm_isdst stay 0). */
int tsrn_posix_time_to_tm(int64_t time, struct tm *out_tm);
/* tm (tm_year since 1900, tm_mon 0-11) to seconds. */
int tsrn_tm_to_posix_time(const struct tm *tm, int64_t *out);

#ifdef __cplusplus
}
#endif
#endif
