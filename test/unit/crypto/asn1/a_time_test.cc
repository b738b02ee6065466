// UTCTime and GeneralizedTime (RFC 5280 section 4.1.2.5): parsing, the
// 50-year UTCTime window, building, comparison, differences, printing.
#include <gtest/gtest.h>
#include <string.h>
#include <time.h>

#include "asn1_test_util.h"
#include "crypto/asn1.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"

namespace {

// A time string over borrowed text.
struct TimeStr {
    ASN1_TIME t;
    // The text is borrowed and not copied, so it must outlive this object, and the object must not
    // be handed to a function that frees or rewrites its data. The const is cast away merely to
    // fit the field.
    TimeStr(int type, const char *text)
    {
        memset(&t, 0, sizeof(t));
        t.type = type;
        t.length = (int)strlen(text);
        t.data = (unsigned char *)text;
    }
};

// Years are stored from 1900 and months from 0, hence the additions. Weekday, with Sunday as 0,
// and day of year are printed too, so that the fields a parser has to derive are compared along
// with those it reads.
std::string tm_text(const struct tm &tm)
{
    char buf[64];
    snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d wd%d yd%d", tm.tm_year + 1900,
             tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday,
             tm.tm_yday);
    return buf;
}

// Two-digit years 50 to 99 mean 19xx and 00 to 49 mean 20xx. An offset is subtracted to reach UTC:
// 12:00 at +0100 becomes 11:00, and 00:00 at -0130 becomes 01:30. Seconds may be missing from a
// UTCTime with an offset, but not from one ending in Z. Fractions belong to GeneralizedTime, need
// at least one digit, and are dropped from the result.
TEST(Asn1Time, Parse)
{
    struct {
        int type;
        const char *text;
        const char *expect;  // nullptr: invalid
    } cases[] = {
        {V_ASN1_UTCTIME, "491231235959Z", "2049-12-31 23:59:59 wd5 yd364"},
        {V_ASN1_UTCTIME, "500101000000Z", "1950-01-01 00:00:00 wd0 yd0"},
        {V_ASN1_UTCTIME, "2402291200Z", nullptr},
        {V_ASN1_UTCTIME, "2402291200+0100", "2024-02-29 11:00:00 wd4 yd59"},
        {V_ASN1_UTCTIME, "230229000000Z", nullptr},
        {V_ASN1_UTCTIME, "240229000000Z", "2024-02-29 00:00:00 wd4 yd59"},
        {V_ASN1_UTCTIME, "000229000000Z", "2000-02-29 00:00:00 wd2 yd59"},
        {V_ASN1_UTCTIME, "240301000000Z", "2024-03-01 00:00:00 wd5 yd60"},
        {V_ASN1_UTCTIME, "240101000000", nullptr},
        {V_ASN1_UTCTIME, "240101000000Z0", nullptr},
        {V_ASN1_UTCTIME, "241301000000Z", nullptr},
        {V_ASN1_UTCTIME, "240431000000Z", nullptr},
        {V_ASN1_UTCTIME, "240101240000Z", nullptr},
        {V_ASN1_UTCTIME, "240101000060Z", nullptr},
        {V_ASN1_UTCTIME, "2401010000a0Z", nullptr},
        {V_ASN1_UTCTIME, "240101000000.5Z", nullptr},
        {V_ASN1_GENERALIZEDTIME, "20240101000000.5Z", "2024-01-01 00:00:00 wd1 yd0"},
        {V_ASN1_GENERALIZEDTIME, "20240101000000.Z", nullptr},
        {V_ASN1_GENERALIZEDTIME, "20240101000000.5", nullptr},
        {V_ASN1_GENERALIZEDTIME, "20240101000000+1300", nullptr},
        {V_ASN1_GENERALIZEDTIME, "20240101000000-0130", "2024-01-01 01:30:00 wd1 yd0"},
        {V_ASN1_GENERALIZEDTIME, "20240101000000+013", nullptr},
        {V_ASN1_GENERALIZEDTIME, "21000229000000Z", nullptr},
        {V_ASN1_GENERALIZEDTIME, "19000101000000Z", "1900-01-01 00:00:00 wd1 yd0"},
        {V_ASN1_GENERALIZEDTIME, "99991231235959Z", "9999-12-31 23:59:59 wd5 yd364"},
        {V_ASN1_GENERALIZEDTIME, "202401010000Z", nullptr},
        {V_ASN1_OCTET_STRING, "20240101000000Z", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TimeStr ts(c.type, c.text);
        struct tm tm;
        // Filling the structure with a nonzero pattern exposes a field the parser forgets to set,
        // which zeroed memory could hide.
        memset(&tm, 0x55, sizeof(tm));
        int ok = tsrn_asn1_time_to_tm(&tm, &ts.t);
        EXPECT_EQ(ok, c.expect != nullptr);
        EXPECT_EQ(ASN1_TIME_check(&ts.t), c.expect != nullptr);
        if (ok) {
            EXPECT_EQ(tm_text(tm), c.expect);
        }
    }
}

TEST(Asn1Time, BuildAndWindow)
{
    struct tm tm;
    memset(&tm, 0, sizeof(tm));
    // 2050 is the first year beyond the UTCTime window, so a type of -1, which leaves the choice
    // to the function, must give GeneralizedTime.
    tm.tm_year = 150;  // 2050
    tm.tm_mday = 1;
    ASN1_TIME *t = tsrn_asn1_time_from_tm(nullptr, &tm, -1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, V_ASN1_GENERALIZEDTIME);
    EXPECT_EQ(std::string((char *)t->data, (size_t)t->length), "20500101000000Z");
    // A forced UTCTime cannot express 2050. The failed call must leave t usable, because it is
    // filled again below.
    EXPECT_EQ(tsrn_asn1_time_from_tm(t, &tm, V_ASN1_UTCTIME), nullptr);
    tm.tm_year = 149;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    // Passing an existing object refills it and returns the same pointer, so a single free at the
    // end is enough.
    ASSERT_EQ(tsrn_asn1_time_from_tm(t, &tm, -1), t);
    EXPECT_EQ(t->type, V_ASN1_UTCTIME);
    EXPECT_EQ(std::string((char *)t->data, (size_t)t->length), "491231000000Z");
    // 49 means 1949 here, just before the window opens in 1950; the two digits would otherwise
    // read back as 2049.
    tm.tm_year = 49;
    EXPECT_EQ(tsrn_asn1_time_from_tm(t, &tm, V_ASN1_UTCTIME), nullptr);
    EXPECT_EQ(tsrn_asn1_time_from_tm(t, &tm, V_ASN1_BMPSTRING), nullptr);
    ASN1_TIME_free(t);

    // 2000-01-01 00:00:00 UTC.
    ASN1_TIME *a = ASN1_TIME_adj(nullptr, 946684800, 1, 3661);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string((char *)a->data, (size_t)a->length), "000102010101Z");
    // A negative second count borrows through minutes, hours, day and month into the previous
    // year.
    ASN1_GENERALIZEDTIME *g = ASN1_GENERALIZEDTIME_adj(nullptr, 946684800, 0, -1);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(std::string((char *)g->data, (size_t)g->length), "19991231235959Z");
    EXPECT_EQ(ASN1_UTCTIME_adj(nullptr, (time_t)2524608000LL, 0, 0), nullptr);  // 2050
    ASN1_STRING_free(a);
    ASN1_STRING_free(g);

    ASN1_GENERALIZEDTIME *s = ASN1_GENERALIZEDTIME_new();
    EXPECT_EQ(ASN1_GENERALIZEDTIME_set_string(s, "20240229120000Z"), 1);
    EXPECT_EQ(std::string((char *)s->data, (size_t)s->length), "20240229120000Z");
    // The object holds its own copy of the text, so freeing it does not touch the literal.
    EXPECT_EQ(s->flags & ASN1_STRING_FLAG_NOT_OWNED, 0);
    EXPECT_EQ(ASN1_GENERALIZEDTIME_set_string(s, "20230229120000Z"), 0);
    // With a null object the text is merely validated. The check after it shows that the refused
    // date left s with a valid value.
    EXPECT_EQ(ASN1_GENERALIZEDTIME_set_string(nullptr, "20240229120000Z"), 1);
    EXPECT_EQ(ASN1_GENERALIZEDTIME_check(s), 1);
    ASN1_STRING_free(s);
}

TEST(Asn1Time, CompareAndDiff)
{
    TimeStr u(V_ASN1_UTCTIME, "240101000000Z");
    TimeStr g(V_ASN1_GENERALIZEDTIME, "20240101000000Z");
    TimeStr later(V_ASN1_GENERALIZEDTIME, "20240102010203Z");
    // 03:02 at +0100 is 02:02:00 UTC, which is 59 minutes 57 seconds after later, hence the 3597
    // below.
    TimeStr zoned(V_ASN1_UTCTIME, "2401020302+0100");
    TimeStr bad(V_ASN1_UTCTIME, "24010100000Z");
    EXPECT_EQ(ASN1_TIME_compare(&u.t, &g.t), 0);
    EXPECT_EQ(ASN1_TIME_compare(&u.t, &later.t), -1);
    EXPECT_EQ(ASN1_TIME_compare(&later.t, &g.t), 1);
    // -2 sets an unreadable time apart from the three ordering results; bad is one digit short.
    EXPECT_EQ(ASN1_TIME_compare(&bad.t, &g.t), -2);
    int day, sec;
    ASSERT_EQ(ASN1_TIME_diff(&day, &sec, &g.t, &later.t), 1);
    EXPECT_EQ(day, 1);
    // 1:02:03 beyond the full day is 3600 + 120 + 3 = 3723 seconds.
    EXPECT_EQ(sec, 3723);
    ASSERT_EQ(ASN1_TIME_diff(&day, &sec, &later.t, &zoned.t), 1);
    EXPECT_EQ(day, 0);
    EXPECT_EQ(sec, 3597);
    // A NULL time means now: any time before 2050 is in the past... for a
    // while yet, and 9999 is in the future.
    TimeStr far(V_ASN1_GENERALIZEDTIME, "99991231235959Z");
    EXPECT_EQ(ASN1_TIME_compare(&g.t, nullptr), -1);
    EXPECT_EQ(ASN1_TIME_compare(&far.t, nullptr), 1);
    struct tm now;
    EXPECT_EQ(ASN1_TIME_to_tm(nullptr, &now), 1);
    EXPECT_GE(now.tm_year, 124);
}

// Returns the printed text and passes the status out through ret, so a test can check both from
// one call.
std::string print_time(const ASN1_TIME *t, unsigned long flags, int *ret)
{
    return bio_capture([&](BIO *b) { *ret = tsrn_asn1_time_print_ex(b, t, flags); });
}

TEST(Asn1Time, Print)
{
    struct {
        int type;
        const char *text;
        const char *rfc822;
        const char *iso;
    } cases[] = {
        {V_ASN1_GENERALIZEDTIME, "20240101000000.5Z", "Jan  1 00:00:00.5 2024 GMT",
         "2024-01-01 00:00:00.5Z"},
        {V_ASN1_UTCTIME, "491231235959Z", "Dec 31 23:59:59 2049 GMT", "2049-12-31 23:59:59Z"},
        {V_ASN1_GENERALIZEDTIME, "20240101000000-0130", "Jan  1 01:30:00 2024 GMT",
         "2024-01-01 01:30:00Z"},
        {V_ASN1_GENERALIZEDTIME, "20241115093005.123Z", "Nov 15 09:30:05.123 2024 GMT",
         "2024-11-15 09:30:05.123Z"},
    };
    // Both styles print the time in UTC after applying an offset, and keep the fraction digits as
    // they were given. The RFC 822 style pads the day with a space, as in the two blanks before 1.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TimeStr ts(c.type, c.text);
        int ret;
        EXPECT_EQ(print_time(&ts.t, ASN1_DTFLGS_RFC822, &ret), c.rfc822);
        EXPECT_EQ(ret, 1);
        EXPECT_EQ(print_time(&ts.t, ASN1_DTFLGS_ISO8601, &ret), c.iso);
        EXPECT_EQ(ret, 1);
    }
    TimeStr bad(V_ASN1_UTCTIME, "230229000000Z");
    int ret;
    // The placeholder text is written even though the call fails with -1. ASN1_TIME_print reports
    // the same failure as 0.
    EXPECT_EQ(print_time(&bad.t, 0, &ret), "Bad time value");
    EXPECT_EQ(ret, -1);
    BIO *b = BIO_new(BIO_s_mem());
    EXPECT_EQ(ASN1_TIME_print(b, &bad.t), 0);
    TimeStr good(V_ASN1_UTCTIME, "240229000000Z");
    EXPECT_EQ(ASN1_TIME_print(b, &good.t), 1);
    // The type-specific printers check the type: a valid UTCTime is refused by the GeneralizedTime
    // printer and accepted by its own.
    EXPECT_EQ(ASN1_GENERALIZEDTIME_print(b, &good.t), 0);
    EXPECT_EQ(ASN1_UTCTIME_print(b, &good.t), 1);
    BIO_free(b);
}

}  // namespace
