// The time-specification extension of attribute certificates: absolute
// and periodic times with day, week, month and year selections, their
// records and printer.
#include <stddef.h>
#include <stdint.h>

#include <tessarn/asn1.h>
#include <tessarn/bio.h>
#include <tessarn/x509v3.h>

#include "crypto/x509_algor.h"
#include "internal/obj_nids.h"
#include "v3_methods.h"

#include "v3_ac_local.h"

namespace {

// Describes the ASN.1 layout of the time-specification extension and prints a decoded value as
// readable text. The tables nest from a single time of day up to the whole specification, and the
// macros near the end turn them into items. Printing runs the other way: i2r_time_spec writes the
// time zone and heading, print_spec_time chooses absolute or periodic, and print_period calls the
// day, week and month printers. Those helpers return bool and stop at the first failure, which
// i2r_time_spec turns into 0; text written by then stays in the BIO.
constexpr uint32_t kExp = ASN1_TFLG_EXPLICIT;
constexpr uint32_t kOpt = ASN1_TFLG_OPTIONAL;
constexpr uint32_t kSetOf = ASN1_TFLG_SET_OF;

// Both ends have the same type and both may be missing, so the explicit tags are what tells a lone
// start from a lone end. print_spec_time handles all four combinations.
const ASN1_TEMPLATE kAbsoluteTt[] = {
    {kExp | kOpt, 0, offsetof(TSRN_TIME_SPEC_ABSOLUTE, startTime), "startTime",
     ASN1_GENERALIZEDTIME_it},
    {kExp | kOpt, 1, offsetof(TSRN_TIME_SPEC_ABSOLUTE, endTime), "endTime",
     ASN1_GENERALIZEDTIME_it},
};
// Three optional integers in a row, again told apart only by their tags. A missing field is a null
// pointer, which print_day_time treats differently for the hour than for the other two.
const ASN1_TEMPLATE kDayTimeTt[] = {
    {kExp | kOpt, 0, offsetof(TSRN_DAY_TIME, hour), "hour", ASN1_INTEGER_it},
    {kExp | kOpt, 1, offsetof(TSRN_DAY_TIME, minute), "minute", ASN1_INTEGER_it},
    {kExp | kOpt, 2, offsetof(TSRN_DAY_TIME, second), "second", ASN1_INTEGER_it},
};
const ASN1_TEMPLATE kBandTt[] = {
    {kExp | kOpt, 0, offsetof(TSRN_DAY_TIME_BAND, startDayTime), "startDayTime",
     TSRN_DAY_TIME_it},
    {kExp | kOpt, 1, offsetof(TSRN_DAY_TIME_BAND, endDayTime), "endDayTime", TSRN_DAY_TIME_it},
};
// The SET OF row holds ENUMERATED values, not INTEGER, so print_days has to pass enumerated as
// true when it prints them.
const ASN1_TEMPLATE kNamedDayTt[] = {
    {kSetOf, 0, offsetof(TSRN_NAMED_DAY, choice.intNamedDays), "choice.intNamedDays",
     ASN1_ENUMERATED_it},
    {0, 0, offsetof(TSRN_NAMED_DAY, choice.bitNamedDays), "choice.bitNamedDays",
     ASN1_BIT_STRING_it},
};
// The tags run from 1 to 5 but the selector holds the row index, 0 to 4. Tag 3, for example, is
// row 2 and picks "THIRD " from kDayOf. The rows share one item type, and print_days relies on
// that.
const ASN1_TEMPLATE kDayOfTt[] = {
    {kExp, 1, offsetof(TSRN_TIME_SPEC_X_DAY_OF, choice.first), "choice.first", TSRN_NAMED_DAY_it},
    {kExp, 2, offsetof(TSRN_TIME_SPEC_X_DAY_OF, choice.second), "choice.second",
     TSRN_NAMED_DAY_it},
    {kExp, 3, offsetof(TSRN_TIME_SPEC_X_DAY_OF, choice.third), "choice.third", TSRN_NAMED_DAY_it},
    {kExp, 4, offsetof(TSRN_TIME_SPEC_X_DAY_OF, choice.fourth), "choice.fourth",
     TSRN_NAMED_DAY_it},
    {kExp, 5, offsetof(TSRN_TIME_SPEC_X_DAY_OF, choice.fifth), "choice.fifth", TSRN_NAMED_DAY_it},
};
// Untagged alternatives work here because each starts differently: a SET, a BIT STRING, or one of
// the context tags 1 to 5 from kDayOfTt.
const ASN1_TEMPLATE kDayTt[] = {
    {kSetOf, 0, offsetof(TSRN_TIME_SPEC_DAY, choice.intDay), "choice.intDay", ASN1_INTEGER_it},
    {0, 0, offsetof(TSRN_TIME_SPEC_DAY, choice.bitDay), "choice.bitDay", ASN1_BIT_STRING_it},
    {0, 0, offsetof(TSRN_TIME_SPEC_DAY, choice.dayOf), "choice.dayOf",
     TSRN_TIME_SPEC_X_DAY_OF_it},
};
const ASN1_TEMPLATE kWeeksTt[] = {
    {0, 0, offsetof(TSRN_TIME_SPEC_WEEKS, choice.allWeeks), "choice.allWeeks", ASN1_NULL_it},
    {kSetOf, 0, offsetof(TSRN_TIME_SPEC_WEEKS, choice.intWeek), "choice.intWeek",
     ASN1_INTEGER_it},
    {0, 0, offsetof(TSRN_TIME_SPEC_WEEKS, choice.bitWeek), "choice.bitWeek", ASN1_BIT_STRING_it},
};
const ASN1_TEMPLATE kMonthTt[] = {
    {0, 0, offsetof(TSRN_TIME_SPEC_MONTH, choice.allMonths), "choice.allMonths", ASN1_NULL_it},
    {kSetOf, 0, offsetof(TSRN_TIME_SPEC_MONTH, choice.intMonth), "choice.intMonth",
     ASN1_INTEGER_it},
    {0, 0, offsetof(TSRN_TIME_SPEC_MONTH, choice.bitMonth), "choice.bitMonth",
     ASN1_BIT_STRING_it},
};
// Days, weeks and months are CHOICE types, so their tags must be explicit. The fields are stored
// independently, yet they affect each other in print: whether weeks, months or years are present
// decides how integer days are labelled.
const ASN1_TEMPLATE kPeriodTt[] = {
    {kExp | kOpt | kSetOf, 0, offsetof(TSRN_TIME_PERIOD, timesOfDay), "timesOfDay",
     TSRN_DAY_TIME_BAND_it},
    {kExp | kOpt, 1, offsetof(TSRN_TIME_PERIOD, days), "days", TSRN_TIME_SPEC_DAY_it},
    {kExp | kOpt, 2, offsetof(TSRN_TIME_PERIOD, weeks), "weeks", TSRN_TIME_SPEC_WEEKS_it},
    {kExp | kOpt, 3, offsetof(TSRN_TIME_PERIOD, months), "months", TSRN_TIME_SPEC_MONTH_it},
    {kExp | kOpt | kSetOf, 4, offsetof(TSRN_TIME_PERIOD, years), "years", ASN1_INTEGER_it},
};
// An absolute time is a SEQUENCE and a periodic one a SET OF, so the outer tag alone selects the
// row.
const ASN1_TEMPLATE kSpecTimeTt[] = {
    {0, 0, offsetof(TSRN_TIME_SPEC_TIME, choice.absolute), "choice.absolute",
     TSRN_TIME_SPEC_ABSOLUTE_it},
    {kSetOf, 0, offsetof(TSRN_TIME_SPEC_TIME, choice.periodic), "choice.periodic",
     TSRN_TIME_PERIOD_it},
};
// ASN1_FBOOLEAN is a boolean that defaults to false, stored as a plain int and not as a pointer.
// That is why i2r_time_spec compares it with 0, while timeZone is tested for null.
const ASN1_TEMPLATE kSpecTt[] = {
    {0, 0, offsetof(TSRN_TIME_SPEC, time), "time", TSRN_TIME_SPEC_TIME_it},
    {kOpt, 0, offsetof(TSRN_TIME_SPEC, notThisTime), "notThisTime", ASN1_FBOOLEAN_it},
    {kOpt, 0, offsetof(TSRN_TIME_SPEC, timeZone), "timeZone", ASN1_INTEGER_it},
};

// Shared by two encodings: bit i is names[i] and integer v is names[v - 1], so bit 0 and integer 1
// both print SUN. The order of the entries is therefore part of the format.
constexpr const char *kWeekdays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
// Used only for the bit form, where bit 4 prints "final". Weeks given as integers print as
// numbers.
constexpr const char *kWeekBits[] = {"first", "second", "third", "fourth", "final"};
constexpr const char *kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                   "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
// Differs from kMonths in one entry, "SEPT" against "SEP", so merging the two tables would change
// the printed text.
constexpr const char *kMonthBits[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                      "JUL", "AUG", "SEPT", "OCT", "NOV", "DEC"};
// Indexed by the selector of the day-of choice. The trailing space separates the ordinal from the
// day names written right after it, as in "SECOND TUE".
constexpr const char *kDayOf[] = {"FIRST ", "SECOND ", "THIRD ", "FOURTH ", "FIFTH "};

// Reads an integer into a long long, the type that the %lld formats need, since int64_t may be a
// different type on some platforms. A null pointer or a value that does not fit in 64 bits gives
// false and leaves *v untouched.
bool value_of(const ASN1_INTEGER *a, long long *v)
{
    int64_t r = 0;
    if (a == nullptr || !ASN1_INTEGER_get_int64(&r, a))
        return false;
    *v = r;
    return true;
}

// The names of the set bits below count, joined by ", ".
bool print_bits(BIO *out, const ASN1_BIT_STRING *bs, const char *const *names, int count)
{
    // The loop index cannot decide about the separator, because unset bits are skipped. With bits
    // 1 and 3 set and the weekday table, the output is "MON, WED"; with no bit set nothing is
    // written and the result is still true.
    bool first = true;
    for (int i = 0; i < count; i++) {
        if (!ASN1_BIT_STRING_get_bit(bs, i))
            continue;
        if ((!first && !tsrn_ac_put(out, ", ")) || !tsrn_ac_put(out, "%s", names[i]))
            return false;
        first = false;
    }
    return true;
}

// Integers joined by ", ": as names[v - 1] (1 to count) when names is
// given, else in the format.
bool print_ints(BIO *out, const TESSARN_STACK *ints, const char *const *names, int count,
                const char *fmt, bool enumerated = false)
{
    for (int i = 0; i < TESSARN_sk_num(ints); i++) {
        const auto *a = static_cast<const ASN1_INTEGER *>(TESSARN_sk_value(ints, i));
        long long v = 0;
        int64_t r = 0;
        // The element pointer is passed to either getter, but each getter accepts only its own
        // ASN.1 type, so the caller has to say which kind the list holds.
        if (enumerated) {
            if (!ASN1_ENUMERATED_get_int64(&r, a))
                return false;
            v = r;
        } else if (!value_of(a, &v)) {
            return false;
        }
        if (i > 0 && !tsrn_ac_put(out, ", "))
            return false;
        if (names != nullptr) {
            // The range test comes before the table access, so 1 gives the first name and count
            // the last, while 0 or count + 1 fails the whole print. Elements written before the
            // bad one stay in the output.
            if (v < 1 || v > count || !tsrn_ac_put(out, "%s", names[v - 1]))
                return false;
        } else if (!tsrn_ac_put(out, fmt, v)) {
            return false;
        }
    }
    return true;
}

// The hour is required, as value_of refuses a null pointer; a missing minute or second keeps its
// starting 0. An hour of 9 with nothing else prints "09:00:00".
bool print_day_time(BIO *out, const TSRN_DAY_TIME *dt)
{
    long long h = 0, m = 0, s = 0;
    if (!value_of(dt->hour, &h))
        return false;
    if (dt->minute != nullptr && !value_of(dt->minute, &m))
        return false;
    if (dt->second != nullptr && !value_of(dt->second, &s))
        return false;
    return tsrn_ac_put(out, "%02lld:%02lld:%02lld", h, m, s);
}

// Takes the whole period and not just the days, because an integer day has no meaning by itself.
// The caller makes sure that p->days is not null.
bool print_days(BIO *out, const TSRN_TIME_PERIOD *p, int indent)
{
    const TSRN_TIME_SPEC_DAY *d = p->days;
    switch (d->type) {
    case TSRN_TIME_SPEC_DAY_TYPE_INT: {
        // The smallest enclosing unit wins: weeks before months before years. Day 2 prints as
        // "Days of the week: MON" when weeks are present, but as "Days of the month: 2" when only
        // months or years are. With none of them the bare numbers are written.
        const char *label = p->weeks != nullptr    ? "Days of the week: "
                            : p->months != nullptr ? "Days of the month: "
                            : p->years != nullptr  ? "Days of the year: "
                                                   : nullptr;
        if (label != nullptr && !tsrn_ac_put(out, "%*s%s", indent, "", label))
            return false;
        if (p->weeks != nullptr) {
            // Only days of a week have names, and print_ints then limits the values to 1 to 7.
            // Days of a month or year print as plain numbers with no range test.
            if (!print_ints(out, d->choice.intDay, kWeekdays, 7, nullptr))
                return false;
        } else if (!print_ints(out, d->choice.intDay, nullptr, 0, "%lld")) {
            return false;
        }
        break;
    }
    case TSRN_TIME_SPEC_DAY_TYPE_BIT:
        if (!tsrn_ac_put(out, "%*sDays: ", indent, "") || !print_bits(out, d->choice.bitDay, kWeekdays, 7))
            return false;
        break;
    case TSRN_TIME_SPEC_DAY_TYPE_DAY_OF: {
        const TSRN_TIME_SPEC_X_DAY_OF *of = d->choice.dayOf;
        // Must come before the union is read and before kDayOf is indexed, since the selector is
        // used directly as the array index.
        if (of->type < 0 || of->type > 4)
            return false;
        // Each alternative is a pointer to the same record type in the same union, so reading
        // first gives the active one whatever the selector says.
        const TSRN_NAMED_DAY *nd = of->choice.first;
        if (!tsrn_ac_put(out, "%*sDays: ", indent, "") || !tsrn_ac_put(out, "%s", kDayOf[of->type]))
            return false;
        // Named days given as integers print as weekday names as well.
        const bool ok = nd->type == TSRN_NAMED_DAY_TYPE_BIT
                            ? print_bits(out, nd->choice.bitNamedDays, kWeekdays, 7)
                            : print_ints(out, nd->choice.intNamedDays, kWeekdays, 7, nullptr,
                                         true);
        if (!ok)
            return false;
        break;
    }
    default:
        return false;
    }
    return tsrn_ac_put(out, "\n");
}

// Like print_days, this looks at the other fields of the period: integer weeks count within a
// month if months are present, otherwise within a year. The caller has checked that p->weeks is
// not null.
bool print_weeks(BIO *out, const TSRN_TIME_PERIOD *p, int indent)
{
    const TSRN_TIME_SPEC_WEEKS *w = p->weeks;
    switch (w->type) {
    case TSRN_TIME_SPEC_WEEKS_TYPE_ALL:
        if (!tsrn_ac_put(out, "%*sWeeks: ", indent, "") || !tsrn_ac_put(out, "ALL"))
            return false;
        break;
    case TSRN_TIME_SPEC_WEEKS_TYPE_INT: {
        const char *label = p->months != nullptr  ? "Weeks of the month: "
                            : p->years != nullptr ? "Weeks of the year: "
                                                  : nullptr;
        if (label != nullptr && !tsrn_ac_put(out, "%*s%s", indent, "", label))
            return false;
        if (!print_ints(out, w->choice.intWeek, nullptr, 0, "%lld"))
            return false;
        break;
    }
    case TSRN_TIME_SPEC_WEEKS_TYPE_BIT:
        if (!tsrn_ac_put(out, "%*sWeeks: ", indent, "") || !print_bits(out, w->choice.bitWeek, kWeekBits, 5))
            return false;
        break;
    default:
        return false;
    }
    return tsrn_ac_put(out, "\n");
}

// The month label is the same for the three forms, so it is written before the switch and the
// other fields of the period are not needed.
bool print_months(BIO *out, const TSRN_TIME_SPEC_MONTH *m, int indent)
{
    if (!tsrn_ac_put(out, "%*sMonths: ", indent, ""))
        return false;
    switch (m->type) {
    case TSRN_TIME_SPEC_MONTH_TYPE_ALL:
        if (!tsrn_ac_put(out, "ALL"))
            return false;
        break;
    case TSRN_TIME_SPEC_MONTH_TYPE_INT:
        if (!print_ints(out, m->choice.intMonth, kMonths, 12, nullptr))
            return false;
        break;
    case TSRN_TIME_SPEC_MONTH_TYPE_BIT:
        if (!print_bits(out, m->choice.bitMonth, kMonthBits, 12))
            return false;
        break;
    default:
        return false;
    }
    return tsrn_ac_put(out, "\n");
}

// Prints the fields that are present, from the shortest unit to the longest, four columns below
// the heading. The day, week and month printers end their own lines; the years line is left open
// for print_spec_time to end.
bool print_period(BIO *out, const TSRN_TIME_PERIOD *p, int indent)
{
    if (!tsrn_ac_put(out, "%*sPeriod:\n", indent, ""))
        return false;
    const int in = indent + 4;
    if (p->timesOfDay != nullptr) {
        if (!tsrn_ac_put(out, "%*sDaytime bands:\n", in, ""))
            return false;
        for (int i = 0; i < TESSARN_sk_num(p->timesOfDay); i++) {
            const auto *band =
                static_cast<const TSRN_DAY_TIME_BAND *>(TESSARN_sk_value(p->timesOfDay, i));
            if (!tsrn_ac_put(out, "%*s", in + 4, ""))
                return false;
            // A missing start means the start of the day and a missing end its last second. A band
            // with only a start of 08:30 prints "08:30:00 - 23:59:59".
            if (band->startDayTime != nullptr ? !print_day_time(out, band->startDayTime)
                                              : !tsrn_ac_put(out, "00:00:00"))
                return false;
            if (!tsrn_ac_put(out, " - "))
                return false;
            if (band->endDayTime != nullptr ? !print_day_time(out, band->endDayTime)
                                            : !tsrn_ac_put(out, "23:59:59"))
                return false;
            if (!tsrn_ac_put(out, "\n"))
                return false;
        }
    }
    if (p->days != nullptr && !print_days(out, p, in))
        return false;
    if (p->weeks != nullptr && !print_weeks(out, p, in))
        return false;
    if (p->months != nullptr && !print_months(out, p->months, in))
        return false;
    if (p->years != nullptr) {
        // Years are padded to four digits, so 987 prints as 0987.
        if (!tsrn_ac_put(out, "%*sYears: ", in, "") || !print_ints(out, p->years, nullptr, 0, "%04lld"))
            return false;
    }
    return true;
}

bool print_spec_time(BIO *out, const TSRN_TIME_SPEC_TIME *t, int indent)
{
    switch (t->type) {
    case TSRN_TIME_SPEC_TIME_TYPE_ABSOLUTE: {
        const TSRN_TIME_SPEC_ABSOLUTE *a = t->choice.absolute;
        if (!tsrn_ac_put(out, "%*sAbsolute: ", indent, ""))
            return false;
        bool ok;
        // The case with both ends has to be tested first, since the single-end tests below would
        // match it too. With neither end the text says so, and the print still succeeds.
        if (a->startTime != nullptr && a->endTime != nullptr)
            ok = tsrn_ac_put(out, "Any time between ") && ASN1_TIME_print(out, a->startTime)
                 && tsrn_ac_put(out, " and ") && ASN1_TIME_print(out, a->endTime);
        else if (a->startTime != nullptr)
            ok = tsrn_ac_put(out, "Any time after ") && ASN1_TIME_print(out, a->startTime);
        else if (a->endTime != nullptr)
            ok = tsrn_ac_put(out, "Any time until ") && ASN1_TIME_print(out, a->endTime);
        else
            ok = tsrn_ac_put(out, "INVALID (EMPTY)");
        return ok && tsrn_ac_put(out, "\n");
    }
    case TSRN_TIME_SPEC_TIME_TYPE_PERIODIC: {
        if (!tsrn_ac_put(out, "%*sPeriodic:\n", indent, ""))
            return false;
        const TESSARN_STACK *periods = t->choice.periodic;
        for (int i = 0; i < TESSARN_sk_num(periods); i++) {
            // This newline ends the open years line of the previous period. If that period had no
            // years its last line was already closed, and an empty line results. The newline after
            // the loop does the same for the last period.
            if (i > 0 && !tsrn_ac_put(out, "\n"))
                return false;
            if (!print_period(out,
                              static_cast<const TSRN_TIME_PERIOD *>(TESSARN_sk_value(periods, i)),
                              indent + 4))
                return false;
        }
        return tsrn_ac_put(out, "\n");
    }
    default:
        return false;
    }
}

int i2r_time_spec(const X509V3_EXT_METHOD *, void *ext, BIO *out, int indent)
{
    const auto *spec = static_cast<const TSRN_TIME_SPEC *>(ext);
    if (spec->timeZone != nullptr) {
        long long tz = 0;
        // The offset is in whole hours. The width of 3 includes the sign that + forces, so 5
        // prints as "UTC+05:00" and -3 as "UTC-03:00".
        if (!value_of(spec->timeZone, &tz) || !tsrn_ac_put(out, "%*sTimezone: UTC%+03lld:00\n", indent, "", tz))
            return 0;
    }
    // Both formats take the same indent arguments, so one call serves either heading. A missing
    // flag has its default of false and prints "Time:".
    if (!tsrn_ac_put(out, spec->notThisTime > 0 ? "%*sNOT this time:\n" : "%*sTime:\n", indent, ""))
        return 0;
    return print_spec_time(out, spec->time, indent + 4) ? 1 : 0;
}

}  // namespace

extern "C" {

// The row count is computed from the table, so adding a row needs no other edit. This works only
// when tt is a real array, as sizeof on a pointer would give a wrong count. The record name also
// supplies the function name and the item's text name.
#define TSRN_AC_SEQ_ITEM(name, tt)                                                              \
    const ASN1_ITEM *name##_it(void)                                                            \
    {                                                                                           \
        static const ASN1_ITEM it = {ASN1_ITYPE_SEQUENCE, V_ASN1_SEQUENCE, tt,                  \
                                     sizeof(tt) / sizeof(tt[0]), nullptr, sizeof(name), #name}; \
        return &it;                                                                             \
    }
// Takes the selector offset from a field that must be called type, so each record used with this
// macro needs a field of that name.
#define TSRN_AC_CHOICE_ITEM(name, tt)                                                 \
    const ASN1_ITEM *name##_it(void)                                                  \
    {                                                                                 \
        static const ASN1_ITEM it = {ASN1_ITYPE_CHOICE,          offsetof(name, type), \
                                     tt,                         sizeof(tt) / sizeof(tt[0]), \
                                     nullptr,                    sizeof(name),        \
                                     #name};                                          \
        return &it;                                                                   \
    }

// The expansions are complete function definitions, so no semicolon follows. The macro has to
// match the record: SEQ for a plain struct, CHOICE for a selector with a union.
TSRN_AC_SEQ_ITEM(TSRN_TIME_SPEC_ABSOLUTE, kAbsoluteTt)
TSRN_AC_SEQ_ITEM(TSRN_DAY_TIME, kDayTimeTt)
TSRN_AC_SEQ_ITEM(TSRN_DAY_TIME_BAND, kBandTt)
TSRN_AC_CHOICE_ITEM(TSRN_NAMED_DAY, kNamedDayTt)
TSRN_AC_CHOICE_ITEM(TSRN_TIME_SPEC_X_DAY_OF, kDayOfTt)
TSRN_AC_CHOICE_ITEM(TSRN_TIME_SPEC_DAY, kDayTt)
TSRN_AC_CHOICE_ITEM(TSRN_TIME_SPEC_WEEKS, kWeeksTt)
TSRN_AC_CHOICE_ITEM(TSRN_TIME_SPEC_MONTH, kMonthTt)
TSRN_AC_SEQ_ITEM(TSRN_TIME_PERIOD, kPeriodTt)
TSRN_AC_CHOICE_ITEM(TSRN_TIME_SPEC_TIME, kSpecTimeTt)
TSRN_AC_SEQ_ITEM(TSRN_TIME_SPEC, kSpecTt)

}  // extern "C"

// The item gives i2r_time_spec its TSRN_TIME_SPEC pointer, so the cast there depends on this row.
// The remaining conversion slots are null, which leaves printing as the only text conversion.
const X509V3_EXT_METHOD tsrn_v3_time_specification = {
    NID_timeSpecification, X509V3_EXT_MULTILINE, TSRN_TIME_SPEC_it, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, i2r_time_spec, nullptr, nullptr};
