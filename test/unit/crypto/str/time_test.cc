// UTC calendar arithmetic, broken-down time and sleeping.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include <chrono>

#include "internal/posix_time.h"
#include "tessarn/str.h"

namespace {

bool leap(int64_t y)
{
    // The Gregorian rule is applied to year 0 as well, which is a leap year because 0 % 400 == 0.
    // 1900 is not one, 2000 is.
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int month_length(int64_t y, int m)
{
    static const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Months count from 1, so m must be 1 to 12 to stay inside the table.
    return m == 2 && leap(y) ? 29 : len[m - 1];
}

// Takes ordinary calendar numbers and stores them in the offsets struct tm uses: February 2021
// becomes tm_mon 1 and tm_year 121. Nothing is validated, so tests can build impossible dates with
// it.
struct tm make_tm(int year, int mon, int mday, int hour, int min, int sec)
{
    struct tm t;
    // Clears the fields not set below, such as the weekday and the daylight flag.
    memset(&t, 0, sizeof(t));
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = mday;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    return t;
}

}  // namespace

// Every day of the years 0 to 9999, counted one by one from
// 0000-01-01 = day -719528 (1970-01-01 is day 0).
TEST(Calendar, EveryDayOfYears0To9999)
{
    // The expected day number is counted up, not computed by a formula, so it is independent of
    // the arithmetic under test.
    int64_t day_number = -719528;
    for (int64_t y = 0; y <= 9999; y++) {
        for (int m = 1; m <= 12; m++) {
            for (int d = 1; d <= month_length(y, m); d++, day_number++) {
                // A time of day that changes from one day to the next.
                const int64_t hh = day_number % 24 < 0 ? day_number % 24 + 24 : day_number % 24;
                // The remainder takes the sign of the dividend, so days before 1970 need 60 added.
                // On the first day the hour is -8 + 24 = 16 and the minute -56 + 60 = 4, which
                // makes the time 16:04:55.
                const int64_t mi = (day_number * 7) % 60 < 0 ? (day_number * 7) % 60 + 60
                                                              : (day_number * 7) % 60;
                const int64_t ss = 59 - mi;
                // The time of day is added forwards even when the day number is negative, so times
                // before 1970 still count up from midnight.
                const int64_t want = day_number * 86400 + hh * 3600 + mi * 60 + ss;

                int64_t t = 0;
                ASSERT_EQ(tsrn_posix_time_from_utc(y, m, d, hh, mi, ss, &t), 1)
                    << y << "-" << m << "-" << d;
                ASSERT_EQ(t, want) << y << "-" << m << "-" << d;

                int64_t oy, om, od, oh, omi, os;
                // Converting back starts from the independently counted value, so matching errors
                // in the two directions cannot cancel out.
                ASSERT_EQ(tsrn_posix_time_to_utc(want, &oy, &om, &od, &oh, &omi, &os), 1) << want;
                ASSERT_TRUE(oy == y && om == m && od == d && oh == hh && omi == mi && os == ss)
                    << want << " gave " << oy << "-" << om << "-" << od << " " << oh << ":"
                    << omi << ":" << os;
            }
        }
    }
    // The range holds 25 cycles of 146097 days, 3652425 in all, and 3652425 - 719528 = 2932897.
    EXPECT_EQ(day_number, 2932897) << "10000-01-01";
}

TEST(Calendar, Limits)
{
    int64_t y, m, d, hh, mi, ss, t;
    // One second past the range on either side: 2932897 * 86400, and -719528 * 86400 - 1.
    EXPECT_EQ(tsrn_posix_time_to_utc(INT64_C(253402300800), &y, &m, &d, &hh, &mi, &ss), 0);
    EXPECT_EQ(tsrn_posix_time_to_utc(INT64_C(-62167219201), &y, &m, &d, &hh, &mi, &ss), 0);
    ASSERT_EQ(tsrn_posix_time_to_utc(INT64_C(-62167219200), &y, &m, &d, &hh, &mi, &ss), 1);
    EXPECT_TRUE(y == 0 && m == 1 && d == 1 && hh == 0 && mi == 0 && ss == 0);
    ASSERT_EQ(tsrn_posix_time_to_utc(INT64_C(253402300799), &y, &m, &d, &hh, &mi, &ss), 1);
    EXPECT_TRUE(y == 9999 && m == 12 && d == 31 && hh == 23 && mi == 59 && ss == 59);
    ASSERT_EQ(tsrn_posix_time_to_utc(0, &y, &m, &d, &hh, &mi, &ss), 1);
    EXPECT_TRUE(y == 1970 && m == 1 && d == 1 && hh == 0 && mi == 0 && ss == 0);
    // Division has to round down for negative times: -1 is the last second of 1969, not a moment
    // on 1970-01-01.
    ASSERT_EQ(tsrn_posix_time_to_utc(-1, &y, &m, &d, &hh, &mi, &ss), 1);
    EXPECT_TRUE(y == 1969 && m == 12 && d == 31 && hh == 23 && mi == 59 && ss == 59);

    EXPECT_EQ(tsrn_posix_time_from_utc(2000, 2, 29, 0, 0, 0, &t), 1);
    // 10957 days to the start of 2000, then 31 + 28, make 11016 days of 86400 seconds.
    EXPECT_EQ(t, 951782400);
    // Out-of-range fields are refused, not carried into the next unit. This includes second 60, so
    // leap seconds cannot be expressed.
    struct {
        int64_t y, m, d, hh, mi, ss;
    } bad[] = {
        {1900, 2, 29, 0, 0, 0}, {2023, 2, 29, 0, 0, 0}, {2000, 1, 1, 0, 0, 60},
        {2000, 1, 1, 0, 60, 0}, {2000, 1, 1, 24, 0, 0}, {2000, 1, 1, -1, 0, 0},
        {2000, 4, 31, 0, 0, 0}, {2000, 0, 1, 0, 0, 0},  {2000, 13, 1, 0, 0, 0},
        {2000, 1, 0, 0, 0, 0},  {-1, 12, 31, 0, 0, 0},  {10000, 1, 1, 0, 0, 0},
    };
    for (const auto &b : bad)
        EXPECT_EQ(tsrn_posix_time_from_utc(b.y, b.m, b.d, b.hh, b.mi, b.ss, &t), 0)
            << b.y << "-" << b.m << "-" << b.d << " " << b.hh << ":" << b.mi << ":" << b.ss;
}

TEST(Calendar, GmtimeAgreesWithTheCLibrary)
{
    // A spread of times over the whole range, against gmtime_r.
    uint64_t x = 0x9e3779b97f4a7c15u;
    // Both ends are included, so the remainder taken below can reach the first and the last valid
    // second.
    const int64_t span = TSRN_POSIX_TIME_MAX - TSRN_POSIX_TIME_MIN + 1;
    for (int i = 0; i < 20000; i++) {
        // A xorshift generator with a fixed seed: each run tests the same times, and the state
        // cannot become 0 because the seed is not.
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const time_t t = (time_t)(TSRN_POSIX_TIME_MIN + (int64_t)(x % (uint64_t)span));
        struct tm ours, libc;
        ASSERT_NE(gmtime_r(&t, &libc), nullptr);
        ASSERT_EQ(TESSARN_gmtime(&t, &ours), &ours);
        ASSERT_TRUE(ours.tm_year == libc.tm_year && ours.tm_mon == libc.tm_mon
                    && ours.tm_mday == libc.tm_mday && ours.tm_hour == libc.tm_hour
                    && ours.tm_min == libc.tm_min && ours.tm_sec == libc.tm_sec)
            << (long long)t;
        // These fields are expected to stay zero, which is why the comparison with the C library
        // above leaves them out.
        EXPECT_EQ(ours.tm_wday + ours.tm_yday + ours.tm_isdst, 0);
        int64_t back;
        ASSERT_EQ(tsrn_tm_to_posix_time(&ours, &back), 1);
        ASSERT_EQ(back, (int64_t)t);
    }
    const time_t too_late = (time_t)TSRN_POSIX_TIME_MAX + 1;
    struct tm out;
    EXPECT_EQ(TESSARN_gmtime(&too_late, &out), nullptr);
}

TEST(Calendar, GmtimeAdjustAndDiff)
{
    struct tm t = make_tm(1999, 12, 31, 23, 59, 30);
    // Thirty seconds carry through minute, hour, day, month and year at once.
    ASSERT_EQ(TESSARN_gmtime_adjust(&t, 0, 30), 1);
    EXPECT_TRUE(t.tm_year == 100 && t.tm_mon == 0 && t.tm_mday == 1 && t.tm_hour == 0
                && t.tm_min == 0 && t.tm_sec == 0);
    ASSERT_EQ(TESSARN_gmtime_adjust(&t, 59, 0), 1);  // 2000 is a leap year
    EXPECT_TRUE(t.tm_mon == 1 && t.tm_mday == 29);
    // From 2000-02-29 00:00:00, 366 days back is 1999-02-28, and one second less gives 23:59:59 on
    // the 27th.
    ASSERT_EQ(TESSARN_gmtime_adjust(&t, -366, -1), 1);
    EXPECT_TRUE(t.tm_year == 99 && t.tm_mon == 1 && t.tm_mday == 27 && t.tm_hour == 23
                && t.tm_sec == 59);

    // Leaving the years 0 to 9999 fails and zeroes the record.
    struct tm z = make_tm(9999, 12, 31, 0, 0, 0);
    EXPECT_EQ(TESSARN_gmtime_adjust(&z, 1, 0), 0);
    // tm_mday 0 is no valid day, so the record cannot be used as a date after this failure.
    EXPECT_EQ(z.tm_year, 0);
    EXPECT_EQ(z.tm_mday, 0);
    // Sums past the 64-bit range fail without touching the record.
    struct tm w = make_tm(2020, 6, 15, 12, 0, 0);
    EXPECT_EQ(TESSARN_gmtime_adjust(&w, 0, LONG_MAX), 0);
    EXPECT_EQ(w.tm_mday, 15);
    // An invalid record fails.
    struct tm bad = make_tm(2021, 2, 29, 0, 0, 0);
    // Even an adjustment of zero validates the record.
    EXPECT_EQ(TESSARN_gmtime_adjust(&bad, 0, 0), 0);

    struct tm from = make_tm(2020, 1, 1, 0, 0, 0), to = make_tm(2021, 1, 2, 1, 2, 3);
    int days = 0, secs = 0;
    ASSERT_EQ(TESSARN_gmtime_diff(&days, &secs, &from, &to), 1);
    // 2020 has 366 days, plus one day to January 2; the rest is 3600 + 2 * 60 + 3 = 3723 seconds.
    EXPECT_EQ(days, 367);
    EXPECT_EQ(secs, 3723);
    ASSERT_EQ(TESSARN_gmtime_diff(&days, &secs, &to, &from), 1);
    // With the arguments swapped, both parts turn negative together; days and seconds do not get
    // opposite signs.
    EXPECT_EQ(days, -367);
    EXPECT_EQ(secs, -3723);
    EXPECT_EQ(TESSARN_gmtime_diff(nullptr, &secs, &from, &to), 1);
    EXPECT_EQ(TESSARN_gmtime_diff(&days, nullptr, &from, &to), 1);
    struct tm first = make_tm(0, 1, 1, 0, 0, 0), last = make_tm(9999, 12, 31, 23, 59, 59);
    ASSERT_EQ(TESSARN_gmtime_diff(&days, &secs, &first, &last), 1);
    // One less than the 3652425 days of the range. The remaining seconds stay below 86400, so both
    // parts fit an int although the total in seconds would not fit 32 bits.
    EXPECT_EQ(days, 3652424);
    EXPECT_EQ(secs, 86399);
    EXPECT_EQ(TESSARN_gmtime_diff(&days, &secs, &from, &bad), 0);
}

TEST(Sleep, AtLeastTheRequestedTime)
{
    using clock = std::chrono::steady_clock;
    auto t0 = clock::now();
    TSRN_sleep(0);
    auto t1 = clock::now();
    TSRN_sleep(20);
    auto t2 = clock::now();
    // The bound is generous to allow for a busy machine. The 20 ms sleep has only a lower bound,
    // since it may overrun.
    EXPECT_LT(t1 - t0, std::chrono::milliseconds(500)) << "a zero sleep returns at once";
    EXPECT_GE(t2 - t1, std::chrono::milliseconds(20));
}
