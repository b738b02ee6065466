// UTC calendar arithmetic for the years 0 to 9999 and broken-down time.
#include <stdint.h>
#include <string.h>
#include <time.h>

#include "internal/posix_time.h"
#include "internal/safe_math.h"
#include "tessarn/str.h"

namespace {

// Converts between UTC calendar fields and seconds since 1970 with integer arithmetic alone,
// without the C library's time functions. Days are counted in eras of 400 years, after which the
// Gregorian calendar repeats, and years are taken to begin in March. The struct tm functions are
// built on the two conversions: adjusting goes to seconds, adds the offsets and goes back, while
// the difference subtracts two second counts.
constexpr int64_t kSecondsPerDay = 86400;
// Days from 0000-03-01 to 1970-01-01.
constexpr int64_t kEpochShift = 719468;
constexpr int64_t kDaysPerEra = 146097;

bool is_leap(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int64_t days_in_month(int64_t year, int64_t month)
{
    static constexpr int64_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be known to be 1 to 12, as it indexes the table.
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Division rounding towards minus infinity.
int64_t floor_div(int64_t a, int64_t b)
{
    // C++ division truncates towards zero, so -1 / 86400 is 0; the correction makes it -1, the day
    // before the epoch.
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

extern "C" {

int tsrn_posix_time_from_utc(int64_t year, int64_t month, int64_t day, int64_t hours,
                             int64_t minutes, int64_t seconds, int64_t *out_time)
{
    // The month is tested before days_in_month uses it. A leap second, 60, is refused.
    if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1
        || day > days_in_month(year, month) || hours < 0 || hours > 23 || minutes < 0
        || minutes > 59 || seconds < 0 || seconds > 59)
        return 0;

    // Years start on March 1 so that the leap day ends a year.
    const int64_t y = month < 3 ? year - 1 : year;
    // January and February of year 0 belong to year -1 here, which floor_div puts in era -1 with
    // yoe 399.
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;
    // The 153 / 5 term gives the days before a month, counted from March: 0 for March, 306 for
    // January. For 1970-01-01, era 4 and yoe 369 give 719162 days, and 306 + 1 - 719469 brings the
    // sum to 0.
    const int64_t days = kDaysPerEra * era + 365 * yoe + yoe / 4 - yoe / 100
                         + (153 * month + (month < 3 ? 1379 : -457)) / 5 + day
                         - (kEpochShift + 1);
    *out_time = ((days * 24 + hours) * 60 + minutes) * 60 + seconds;
    return 1;
}

int tsrn_posix_time_to_utc(int64_t time, int64_t *out_year, int64_t *out_month,
                           int64_t *out_day, int64_t *out_hours, int64_t *out_minutes,
                           int64_t *out_seconds)
{
    if (time < TSRN_POSIX_TIME_MIN || time > TSRN_POSIX_TIME_MAX)
        return 0;

    // Rounding down keeps secs in 0 to 86399 before 1970 too: time -1 becomes day -1 and 23:59:59.
    const int64_t days = floor_div(time, kSecondsPerDay);
    int64_t secs = time - days * kSecondsPerDay;

    const int64_t z = days + kEpochShift;
    const int64_t era = floor_div(z, kDaysPerEra);
    const int64_t doe = z - era * kDaysPerEra;                                    // 0..146096
    // The corrections take out leap days before dividing. On the last day of an era, 146096, this
    // is (146096 - 100 + 4 - 1) / 365 = 399; without the final term it would be 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;    // 0..399
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                  // 0..365
    // Inverts the month formula: day 306 gives 1532 / 153 = 10, which is January.
    const int64_t mp = (5 * doy + 2) / 153;                                       // 0..11, March = 0
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

    *out_year = year;
    *out_month = month;
    *out_day = day;
    *out_hours = secs / 3600;
    secs %= 3600;
    *out_minutes = secs / 60;
    *out_seconds = secs % 60;
    return 1;
}

int tsrn_posix_time_to_tm(int64_t time, struct tm *out_tm)
{
    int64_t year, month, day, hours, minutes, seconds;

    // Cleared before the range check, so a time out of range leaves the structure zeroed.
    memset(out_tm, 0, sizeof(*out_tm));
    if (!tsrn_posix_time_to_utc(time, &year, &month, &day, &hours, &minutes, &seconds))
        return 0;
    out_tm->tm_year = (int)(year - 1900);
    out_tm->tm_mon = (int)(month - 1);
    out_tm->tm_mday = (int)day;
    out_tm->tm_hour = (int)hours;
    out_tm->tm_min = (int)minutes;
    out_tm->tm_sec = (int)seconds;
    return 1;
}

int tsrn_tm_to_posix_time(const struct tm *tm, int64_t *out)
{
    // Widening before the addition keeps extreme tm values from overflowing int.
    return tsrn_posix_time_from_utc((int64_t)tm->tm_year + 1900, (int64_t)tm->tm_mon + 1,
                                    tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec, out);
}

struct tm *TESSARN_gmtime(const time_t *timer, struct tm *result)
{
    if (timer == nullptr || result == nullptr)
        return nullptr;
    if (!tsrn_posix_time_to_tm((int64_t)*timer, result))
        return nullptr;
    return result;
}

int TESSARN_gmtime_adjust(struct tm *tm, int offset_day, long offset_sec)
{
    int64_t t;
    int err = 0;

    if (tm == nullptr || !tsrn_tm_to_posix_time(tm, &t))
        return 0;
    // The product of an int and 86400 fits in 64 bits; only the additions need the overflow check.
    t = safe_add_int64_t(t, (int64_t)offset_day * kSecondsPerDay, &err);
    t = safe_add_int64_t(t, (int64_t)offset_sec, &err);
    if (err != 0)
        return 0;
    return tsrn_posix_time_to_tm(t, tm);
}

int TESSARN_gmtime_diff(int *pday, int *psec, const struct tm *from, const struct tm *to)
{
    int64_t from_t, to_t;

    if (from == nullptr || to == nullptr || !tsrn_tm_to_posix_time(from, &from_t)
        || !tsrn_tm_to_posix_time(to, &to_t))
        return 0;
    // Both lie within years 0 to 9999, so neither the difference nor the
    // day count can overflow.
    const int64_t diff = to_t - from_t;
    // Division and remainder both truncate towards zero, so the two results do not differ in sign:
    // -90000 seconds is -1 day and -3600 seconds.
    if (pday != nullptr)
        *pday = (int)(diff / kSecondsPerDay);
    if (psec != nullptr)
        *psec = (int)(diff % kSecondsPerDay);
    return 1;
}

}  // extern "C"
