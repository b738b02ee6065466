/* UTCTime and GeneralizedTime: parsing, building, comparison, printing. */
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/crypto.h>
#include <tessarn/err.h>
#include <tessarn/str.h>

#include "crypto/asn1.h"
#include "internal/time.h"

namespace {

// Ranges of the two-digit fields in the order they are read: century, year, month, day, hour,
// minute, second, then hours and minutes of the zone offset. With a maximum of 59, a leap second
// written as 60 is rejected.
constexpr int kMin[9] = {0, 0, 1, 1, 0, 0, 0, 0, 0};
constexpr int kMax[9] = {99, 99, 12, 31, 23, 59, 59, 12, 59};
constexpr int kMdays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Days before each month in a common year; determine_days() adds the leap day from March on.
constexpr int kYdays[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr const char *kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool leap_year(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

/* Fills day of year and day of week from year (since 1900), month, day. */
void determine_days(struct tm *tm)
{
    int y = tm->tm_year + 1900;
    int m = tm->tm_mon;
    int d = tm->tm_mday;
    tm->tm_yday = kYdays[m] + d - 1;
    if (m >= 2 && leap_year(y))
        tm->tm_yday++;
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year.
    if (m < 2) {
        y -= 1;
        m += 14;
    } else {
        m += 2;
    }
    int c = y / 100;
    int y2 = y % 100;
    // Zeller's congruence, with Sunday as 0. For 1 March 2000, d = 1, m = 4, c = 20 and y2 = 0
    // give 1 + 10 + 0 + 0 + 5 + 100 + 6 = 122, and 122 % 7 = 3, a Wednesday.
    tm->tm_wday = (d + (13 * m) / 5 + y2 + y2 / 4 + c / 4 + 5 * c + 6) % 7;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

extern "C" {

// Parses the text into UTC and returns 1, or 0 if it is malformed. A null tm asks for validation
// only, and *tm is written only on success.
int tsrn_asn1_time_to_tm(struct tm *tm, const ASN1_TIME *d)
{
    int start, end, min_len;
    if (d->type == V_ASN1_UTCTIME) {
        // UTCTime has no century, so it starts at field 1. Its shortest accepted length is 13,
        // twelve digits and Z; GeneralizedTime has two more digits.
        start = 1;
        end = 7;
        min_len = 13;
    } else if (d->type == V_ASN1_GENERALIZEDTIME) {
        start = 0;
        end = 7;
        min_len = 15;
    } else {
        return 0;
    }
    int l = d->length;
    const char *a = reinterpret_cast<const char *>(d->data);
    if (l < min_len || a == nullptr)
        return 0;
    struct tm tmp;
    memset(&tmp, 0, sizeof(tmp));
    int o = 0;
    for (int i = start; i < end; i++) {
        // The seconds may be missing before a zone. The minimum length still applies, so in
        // practice this serves the numeric offsets and not the short Z form.
        if (i == 6 && (a[o] == 'Z' || a[o] == '+' || a[o] == '-'))
            break;
        if (!is_digit(a[o]))
            return 0;
        int n = a[o] - '0';
        // Each step that reaches the end fails here, so a[o] can be read on the next turn and
        // after the loop.
        if (++o == l)
            return 0;
        if (!is_digit(a[o]))
            return 0;
        n = n * 10 + a[o] - '0';
        if (++o == l)
            return 0;
        if (n < kMin[i] || n > kMax[i])
            return 0;
        switch (i) {
        case 0:
            tmp.tm_year = n * 100 - 1900;
            break;
        case 1:
            // A two-digit year below 50 is in the 2000s: 49 gives 149, the year 2049, and 50 gives
            // 1950. For GeneralizedTime the century is already in tm_year.
            if (d->type == V_ASN1_UTCTIME)
                tmp.tm_year = n < 50 ? n + 100 : n;
            else
                tmp.tm_year += n;
            break;
        case 2:
            tmp.tm_mon = n - 1;
            break;
        case 3: {
            // The table allows 31 for any month, so the real month length is checked here. Year
            // and month are already known because the fields come in that order.
            int md = kMdays[tmp.tm_mon];
            if (tmp.tm_mon == 1 && leap_year(tmp.tm_year + 1900))
                md++;
            if (n > md)
                return 0;
            tmp.tm_mday = n;
            determine_days(&tmp);
            break;
        }
        case 4:
            tmp.tm_hour = n;
            break;
        case 5:
            tmp.tm_min = n;
            break;
        case 6:
            tmp.tm_sec = n;
            break;
        }
    }
    /* Fractional seconds (GeneralizedTime only). */
    if (d->type == V_ASN1_GENERALIZEDTIME && a[o] == '.') {
        if (++o == l)
            return 0;
        int i = o;
        while (o < l && is_digit(a[o]))
            o++;
        // At least one digit must follow the point and a zone must follow the digits. The fraction
        // is checked but has no place in struct tm.
        if (i == o || o == l)
            return 0;
    }
    if (a[o] == 'Z') {
        o++;
    } else if (a[o] == '+' || a[o] == '-') {
        // The text is local time, so the offset is applied with the opposite sign: +0100 subtracts
        // 3600 seconds to reach UTC.
        int offsign = a[o] == '-' ? 1 : -1;
        long offset = 0;
        o++;
        if (o + 4 != l)
            return 0;
        // Fields 7 and 8 of the range tables are the offset's hours and minutes, so end must
        // remain 7 for both types. For -0530 the sum is 5 * 3600 + 30 * 60 = 19800 seconds.
        for (int i = end; i < end + 2; i++) {
            if (!is_digit(a[o]) || !is_digit(a[o + 1]))
                return 0;
            int n = (a[o] - '0') * 10 + a[o + 1] - '0';
            if (n < kMin[i] || n > kMax[i])
                return 0;
            if (tm != nullptr)
                offset += i == end ? n * 3600L : n * 60L;
            o += 2;
        }
        if (offset != 0) {
            if (!TESSARN_gmtime_adjust(&tmp, 0, offset * offsign))
                return 0;
            /* The adjustment may change the day: keep the weekday and the
             * day of the year in step. */
            determine_days(&tmp);
        }
    } else {
        return 0;
    }
    if (o != l)
        return 0;
    if (tm != nullptr)
        *tm = tmp;
    return 1;
}

int ASN1_TIME_to_tm(const ASN1_TIME *s, struct tm *tm)
{
    // A missing time stands for the current moment, and ASN1_TIME_diff() and ASN1_TIME_compare()
    // inherit this.
    if (s == nullptr) {
        time_t now = tsrn_time_seconds_now();
        memset(tm, 0, sizeof(*tm));
        return TESSARN_gmtime(&now, tm) != nullptr;
    }
    return tsrn_asn1_time_to_tm(tm, s);
}

ASN1_TIME *tsrn_asn1_time_from_tm(ASN1_TIME *s, struct tm *ts, int type)
{
    // Type -1 selects by year: 1950 to 2049 becomes UTCTime, as its two digits can express no
    // other years, and the rest GeneralizedTime. A forced UTCTime outside that span fails.
    if (type == -1)
        type = (ts->tm_year >= 50 && ts->tm_year < 150) ? V_ASN1_UTCTIME : V_ASN1_GENERALIZEDTIME;
    else if (type == V_ASN1_UTCTIME && (ts->tm_year < 50 || ts->tm_year >= 150))
        return nullptr;
    else if (type != V_ASN1_UTCTIME && type != V_ASN1_GENERALIZEDTIME)
        return nullptr;
    // The month is printed as tm_mon + 1 and the year as tm_year + 1900; these two tests keep the
    // additions from overflowing.
    if (ts->tm_mon == INT_MAX)
        return nullptr;
    if (type == V_ASN1_GENERALIZEDTIME && ts->tm_year > INT_MAX - 1900)
        return nullptr;
    ASN1_TIME *tmps = s != nullptr ? s : ASN1_STRING_new();
    if (tmps == nullptr)
        return nullptr;
    tmps->type = V_ASN1_OCTET_STRING;
    // Null data with a length only reserves space. 20 bytes hold the 15 characters of a
    // GeneralizedTime with a four-digit year and the terminator.
    if (!ASN1_STRING_set1_data(tmps, nullptr, 20))
        goto err;
    tmps->type = type;
    {
        char *p = reinterpret_cast<char *>(tmps->data);
        int len;
        if (type == V_ASN1_GENERALIZEDTIME)
            len = snprintf(p, 20, "%04d%02d%02d%02d%02d%02dZ", ts->tm_year + 1900,
                           ts->tm_mon + 1, ts->tm_mday, ts->tm_hour, ts->tm_min, ts->tm_sec);
        else
            len = snprintf(p, 20, "%02d%02d%02d%02d%02d%02dZ", ts->tm_year % 100,
                           ts->tm_mon + 1, ts->tm_mday, ts->tm_hour, ts->tm_min, ts->tm_sec);
        // snprintf() reports the length it wanted, so more than 19 means that the text was cut
        // off.
        if (len < 0 || len > 19)
            goto err;
        tmps->length = len;
    }
    return tmps;
err:
    // Frees only a string made here; one passed in remains the caller's.
    if (tmps != s)
        ASN1_STRING_free(tmps);
    return nullptr;
}

namespace {

// Shared by the public builders: splits t into fields, shifts them, then formats them. The shift
// is skipped when both offsets are zero. report decides whether a failed split is put on the error
// queue.
ASN1_TIME *time_adj(ASN1_TIME *s, time_t t, int offset_day, long offset_sec, int type,
                    bool report)
{
    struct tm data;
    if (TESSARN_gmtime(&t, &data) == nullptr) {
        if (report)
            ERR_raise(ERR_LIB_ASN1, ASN1_R_ERROR_GETTING_TIME);
        return nullptr;
    }
    if ((offset_day != 0 || offset_sec != 0)
        && !TESSARN_gmtime_adjust(&data, offset_day, offset_sec))
        return nullptr;
    return tsrn_asn1_time_from_tm(s, &data, type);
}

}  // namespace

ASN1_TIME *ASN1_TIME_adj(ASN1_TIME *s, time_t t, int offset_day, long offset_sec)
{
    return time_adj(s, t, offset_day, offset_sec, -1, true);
}

ASN1_TIME *ASN1_TIME_set(ASN1_TIME *s, time_t t)
{
    return ASN1_TIME_adj(s, t, 0, 0);
}

ASN1_GENERALIZEDTIME *ASN1_GENERALIZEDTIME_adj(ASN1_GENERALIZEDTIME *s, time_t t,
                                               int offset_day, long offset_sec)
{
    return time_adj(s, t, offset_day, offset_sec, V_ASN1_GENERALIZEDTIME, false);
}

ASN1_UTCTIME *ASN1_UTCTIME_adj(ASN1_UTCTIME *s, time_t t, int offset_day, long offset_sec)
{
    return time_adj(s, t, offset_day, offset_sec, V_ASN1_UTCTIME, false);
}

int ASN1_GENERALIZEDTIME_check(const ASN1_GENERALIZEDTIME *t)
{
    if (t->type != V_ASN1_GENERALIZEDTIME)
        return 0;
    return tsrn_asn1_time_to_tm(nullptr, t);
}

int ASN1_UTCTIME_check(const ASN1_UTCTIME *t)
{
    if (t->type != V_ASN1_UTCTIME)
        return 0;
    return tsrn_asn1_time_to_tm(nullptr, t);
}

int ASN1_TIME_check(const ASN1_TIME *t)
{
    if (t->type == V_ASN1_GENERALIZEDTIME)
        return ASN1_GENERALIZEDTIME_check(t);
    if (t->type == V_ASN1_UTCTIME)
        return tsrn_asn1_time_to_tm(nullptr, t);
    return 0;
}

// Validates the text first, so s is changed only for a valid time. With s null the call is a pure
// check.
int ASN1_GENERALIZEDTIME_set_string(ASN1_GENERALIZEDTIME *s, const char *str)
{
    size_t len = strlen(str);
    if (len >= INT_MAX)
        return 0;
    ASN1_GENERALIZEDTIME t;
    memset(&t, 0, sizeof(t));
    t.type = V_ASN1_GENERALIZEDTIME;
    t.length = (int32_t)len;
    t.data = reinterpret_cast<unsigned char *>(const_cast<char *>(str));
    // t borrows the caller's text and lives on the stack, so it must not be freed as an owner; s
    // gets its content through the copy.
    t.flags = ASN1_STRING_FLAG_NOT_OWNED;
    if (!ASN1_GENERALIZEDTIME_check(&t))
        return 0;
    if (s == nullptr)
        return 1;
    return ASN1_STRING_copy(s, &t);
}

int ASN1_TIME_diff(int *pday, int *psec, const ASN1_TIME *from, const ASN1_TIME *to)
{
    struct tm tm_from, tm_to;
    if (!ASN1_TIME_to_tm(from, &tm_from) || !ASN1_TIME_to_tm(to, &tm_to))
        return 0;
    return TESSARN_gmtime_diff(pday, psec, &tm_from, &tm_to);
}

int ASN1_TIME_compare(const ASN1_TIME *a, const ASN1_TIME *b)
{
    int day, sec;
    // The arguments are swapped so that a positive difference means a is later. -2 marks an
    // unreadable time and keeps it apart from the order results -1, 0 and 1.
    if (!ASN1_TIME_diff(&day, &sec, b, a))
        return -2;
    if (day > 0 || sec > 0)
        return 1;
    if (day < 0 || sec < 0)
        return -1;
    return 0;
}

int tsrn_asn1_time_print_ex(BIO *bp, const ASN1_TIME *tm, unsigned long flags)
{
    struct tm stm;
    // A time that cannot be parsed prints a fixed text and gives -1, so the caller can tell it
    // from a failed write, which gives 0.
    if (!tsrn_asn1_time_to_tm(&stm, tm))
        return BIO_write(bp, "Bad time value", 14) ? -1 : 0;
    const char *v = reinterpret_cast<const char *>(tm->data);
    int l = tm->length;
    const char *f = nullptr;
    int f_len = 0;
    // The fraction is lost in struct tm, so it is taken from the text. In a valid GeneralizedTime
    // the point can only follow 14 digits, at index 14.
    if (tm->type == V_ASN1_GENERALIZEDTIME && l > 15 && v[14] == '.') {
        f = &v[14];
        f_len = 1;
        while (14 + f_len < l && is_digit(f[f_len]))
            ++f_len;
    }
    int ret;
    // f_len counts the point too, so a real fraction is longer than 1.
    bool with_fraction = f_len > 1;
    if ((flags & ASN1_DTFLGS_TYPE_MASK) == ASN1_DTFLGS_ISO8601) {
        if (with_fraction)
            ret = BIO_printf(bp, "%4d-%02d-%02d %02d:%02d:%02d%.*sZ", stm.tm_year + 1900,
                             stm.tm_mon + 1, stm.tm_mday, stm.tm_hour, stm.tm_min, stm.tm_sec,
                             f_len, f);
        else
            ret = BIO_printf(bp, "%4d-%02d-%02d %02d:%02d:%02dZ", stm.tm_year + 1900,
                             stm.tm_mon + 1, stm.tm_mday, stm.tm_hour, stm.tm_min, stm.tm_sec);
    } else {
        // 20240105120000.25Z prints as "Jan  5 12:00:00.25 2024 GMT", the day padded with a space.
        // GMT is right for texts with an offset too, because the parser has already moved them to
        // UTC.
        if (with_fraction)
            ret = BIO_printf(bp, "%s %2d %02d:%02d:%02d%.*s %d GMT", kMonths[stm.tm_mon],
                             stm.tm_mday, stm.tm_hour, stm.tm_min, stm.tm_sec, f_len, f,
                             stm.tm_year + 1900);
        else
            ret = BIO_printf(bp, "%s %2d %02d:%02d:%02d %d GMT", kMonths[stm.tm_mon],
                             stm.tm_mday, stm.tm_hour, stm.tm_min, stm.tm_sec,
                             stm.tm_year + 1900);
    }
    return ret > 0 ? 1 : 0;
}

int ASN1_TIME_print(BIO *bp, const ASN1_TIME *tm)
{
    // Folds -1, the bad value text, into 0, so callers see success only for a time that was really
    // printed.
    return tsrn_asn1_time_print_ex(bp, tm, ASN1_DTFLGS_RFC822) > 0;
}

int ASN1_GENERALIZEDTIME_print(BIO *bp, const ASN1_GENERALIZEDTIME *tm)
{
    if (tm->type != V_ASN1_GENERALIZEDTIME)
        return 0;
    return ASN1_TIME_print(bp, tm);
}

int ASN1_UTCTIME_print(BIO *bp, const ASN1_UTCTIME *tm)
{
    if (tm->type != V_ASN1_UTCTIME)
        return 0;
    return ASN1_TIME_print(bp, tm);
}

}  // extern "C"
