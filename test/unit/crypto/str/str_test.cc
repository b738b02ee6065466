// Bounded copies, ASCII comparison and checked number parsing.
#include <gtest/gtest.h>
#include <errno.h>
#include <limits.h>
#include <string.h>

#include <string>

#include "internal/str.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/str.h"

TEST(Strings, BoundedCopies)
{
    char buf[8];

    memset(buf, 'z', sizeof(buf));
    // The result is the full source length, not the number of characters copied, so a value not
    // below the size signals truncation. Here 6 >= 4: three characters and a terminator fill
    // buf[0] to buf[3], and buf[4] keeps its filler.
    EXPECT_EQ(TESSARN_strlcpy(buf, "abcdef", 4), 6u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[4], 'z');
    memset(buf, 'z', sizeof(buf));
    EXPECT_EQ(TESSARN_strlcpy(buf, "abcdef", 0), 6u);
    EXPECT_EQ(buf[0], 'z') << "size 0 writes nothing";
    EXPECT_EQ(TESSARN_strlcpy(buf, "ab", sizeof(buf)), 2u);
    EXPECT_STREQ(buf, "ab");

    strcpy(buf, "ab");
    // The size is that of the whole buffer, not of the space left. Size 4 leaves room for one more
    // character after "ab", and the result is the length wanted, 2 + 2 = 4.
    EXPECT_EQ(TESSARN_strlcat(buf, "cd", 4), 4u);
    EXPECT_STREQ(buf, "abc");
    strcpy(buf, "ab");
    EXPECT_EQ(TESSARN_strlcat(buf, "cd", sizeof(buf)), 4u);
    EXPECT_STREQ(buf, "abcd");
    // The existing text is counted only within the size; nothing is written.
    memcpy(buf, "abcdefgh", 8);
    // No terminator lies within the first 3 bytes, so the existing length counts as 3 and the
    // result is 3 + 2 = 5. The buffer holds no terminator at all, hence memcmp and not a string
    // comparison.
    EXPECT_EQ(TESSARN_strlcat(buf, "xy", 3), 5u);
    EXPECT_EQ(memcmp(buf, "abcdefgh", 8), 0);

    EXPECT_EQ(TESSARN_strnlen("hello", 3), 3u);
    EXPECT_EQ(TESSARN_strnlen("hello", 10), 5u);
    EXPECT_EQ(TESSARN_strnlen("", 10), 0u);
    EXPECT_EQ(TESSARN_strnlen("hello", 0), 0u);

    char *d = TESSARN_strndup("abcdef", 3, TSRN_FILE, TSRN_LINE);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d, "abc");
    TSRN_free(d);
    // The limit is only an upper bound; copying ends at the terminator of the shorter source.
    d = TESSARN_strndup("ab", 10, TSRN_FILE, TSRN_LINE);
    EXPECT_STREQ(d, "ab");
    TSRN_free(d);
    EXPECT_EQ(TESSARN_strndup(nullptr, 3, TSRN_FILE, TSRN_LINE), nullptr);
}

TEST(Strings, AsciiCaseInsensitiveComparison)
{
    EXPECT_EQ(TESSARN_ascii_casecmp("Hello", "hELLO"), 0);
    EXPECT_EQ(TESSARN_ascii_casecmp("", ""), 0);
    // The result is the difference of the first unequal bytes after folding to lower case, so
    // exact values are checked here and not just signs.
    EXPECT_EQ(TESSARN_ascii_casecmp("abc", "ABD"), 'c' - 'd');
    // The shorter string takes part with its terminator: 0 - 'c'.
    EXPECT_EQ(TESSARN_ascii_casecmp("ab", "abc"), -'c');
    // Folding decides the order: the raw bytes would give 66 - 97, a negative value, but the
    // folded ones give 98 - 97 = 1.
    EXPECT_EQ(TESSARN_ascii_casecmp("B", "a"), 'b' - 'a');
    // Only A-Z fold: '[' and '{' differ by the case bit but stay apart.
    EXPECT_EQ(TESSARN_ascii_casecmp("[", "{"), '[' - '{');
    // Bytes above 127 are not folded and compare as unsigned values.
    EXPECT_EQ(TESSARN_ascii_casecmp("\xc3\x89", "\xc3\xa9"), 0x89 - 0xa9);
    // Read as signed char, 0x80 would be -128 and sort before 'a'; as unsigned it gives 128 - 97 =
    // 31.
    EXPECT_EQ(TESSARN_ascii_casecmp("\x80", "a"), 0x80 - 'a');

    EXPECT_EQ(TESSARN_ascii_ncasecmp("HelloX", "hELLOy", 5), 0);
    EXPECT_NE(TESSARN_ascii_ncasecmp("HelloX", "hELLOy", 6), 0);
    EXPECT_EQ(TESSARN_ascii_ncasecmp("ab", "AB", 100), 0) << "stops after a common end";
    EXPECT_EQ(TESSARN_ascii_ncasecmp("a", "b", 0), 0);
    EXPECT_EQ(TESSARN_ascii_ncasecmp("ab", "abc", 3), -'c');
}

TEST(Strings, Strtoul)
{
    struct Case {
        const char *text;
        // Base 0 lets the prefix choose: "0x1F" is read as hexadecimal, and "0755" as octal, 7 *
        // 64 + 5 * 8 + 5 = 493.
        int base;
        // Without an end pointer the whole text must be a number, so "12x" fails; with one,
        // parsing may stop at the 'x'.
        bool with_end;
        int ok;
        unsigned long value;
        // Compared only in rows that succeed and pass an end pointer.
        size_t end_offset;
    } cases[] = {
        {"12", 10, false, 1, 12, 2},
        {"12x", 10, false, 0, 0, 0},
        {"12x", 10, true, 1, 12, 2},
        {"", 10, false, 0, 0, 0},
        {"", 10, true, 0, 0, 0},
        {"x", 10, true, 0, 0, 0},
        {"-1", 10, false, 0, 0, 0},
        {"-1", 10, true, 0, 0, 0},
        {" -1", 10, false, 0, 0, 0},  // white space before the sign
        {"\t\n -0", 10, true, 0, 0, 0},
        {" 42", 10, false, 1, 42, 3},
        {"+7", 10, false, 1, 7, 2},
        {"ff", 16, false, 1, 255, 2},
        {"0x1F", 0, false, 1, 31, 4},
        {"0755", 0, false, 1, 493, 4},
        {"18446744073709551615", 10, false, 1, ULONG_MAX, 20},
        {"18446744073709551616", 10, false, 0, 0, 0},
        {"12", 1, false, 0, 0, 0},  // invalid base
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' base " + std::to_string(c.base));
        unsigned long v = 0xabc;
        char *end = nullptr;
        // A stale errno must not be taken for a conversion failure, so the rows that succeed have
        // to do so with this value already set.
        errno = EBADF;
        int r = TESSARN_strtoul(c.text, c.with_end ? &end : nullptr, c.base, &v);
        EXPECT_EQ(r, c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
            if (c.with_end) {
                EXPECT_EQ(end, c.text + c.end_offset);
            }
        }
        // The C library's strtoul accepts a minus sign and wraps the value round. Here a sign is
        // refused, even before 0 or after white space, and end points at the start of the text,
        // before any skipped blanks.
        if (c.with_end && !c.ok && strchr(c.text, '-') != nullptr) {
            EXPECT_EQ(end, c.text) << "end stays at the start";
        }
    }
    unsigned long v;
    // The non-null marker shows that a null text makes the call store null in end.
    char *end = reinterpret_cast<char *>(1);
    EXPECT_EQ(TESSARN_strtoul(nullptr, &end, 10, &v), 0);
    EXPECT_EQ(end, nullptr);
    EXPECT_EQ(TESSARN_strtoul("1", nullptr, 10, nullptr), 0);
    EXPECT_EQ(ERR_peek_error(), 0u) << "number parsing records no error";
}

TEST(Strings, Strtol)
{
    struct Case {
        const char *text;
        int base;
        int ok;
        // Accepted values stay within -2147483648 to 2147483647 even where long is wider, so the
        // rows one step outside either limit fail.
        long value;
    } cases[] = {
        {"-1", 10, 1, -1},
        {" -42", 10, 1, -42},
        {"7fffffff", 16, 1, 2147483647L},
        {"2147483647", 10, 1, 2147483647L},
        {"-2147483648", 10, 1, -2147483648L},
        {"2147483648", 10, 0, 0},   // a 32-bit quantity
        {"-2147483649", 10, 0, 0},
        {"99999999999999999999", 10, 0, 0},
        {"12 ", 10, 0, 0},
        {"", 10, 0, 0},
        {"-", 10, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        long v = 0;
        EXPECT_EQ(TESSARN_strtol(c.text, nullptr, c.base, &v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    long v = 0;
    char *end = nullptr;
    const char *text = "-12abc";
    // With an end pointer the trailing letters are allowed, and end stops after the three
    // characters of "-12".
    EXPECT_EQ(TESSARN_strtol(text, &end, 10, &v), 1);
    EXPECT_EQ(v, -12);
    EXPECT_EQ(end, text + 3);
}

TEST(Strings, Strerror)
{
    char buf[128];
    // The wording of the message depends on the platform, so only its presence is checked.
    ASSERT_EQ(tsrn_strerror_r(ENOENT, buf, sizeof(buf)), 1);
    EXPECT_GT(strlen(buf), 0u);
    char small[4];
    // The return value for a truncated message is left open; what counts is a terminator within
    // the four bytes.
    tsrn_strerror_r(ENOENT, small, sizeof(small));
    EXPECT_LT(strlen(small), sizeof(small));
    EXPECT_EQ(tsrn_strerror_r(ENOENT, buf, 0), 0);
}
