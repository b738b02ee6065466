// BIO_printf and the hex dump layouts.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include "tessarn/bio.h"
#include "tessarn/err.h"

namespace {

// Returns what the memory BIO holds and empties it, so that the next case starts clean. The text
// is copied before the reset because p points into the BIO's own storage.
std::string take(BIO *b)
{
    char *p = nullptr;
    long n = BIO_get_mem_data(b, &p);
    // With nothing stored, p may not point at any text, so the length decides.
    std::string s = n > 0 ? std::string(p, (size_t)n) : std::string();
    (void)BIO_reset(b);
    return s;
}

int g_writes = 0;
// The callback runs before and after an operation. Counting only the completed write keeps one
// write from being counted twice.
long count_writes(BIO *, int oper, const char *, size_t, int, long, int ret, size_t *)
{
    if (oper == (BIO_CB_WRITE | BIO_CB_RETURN))
        g_writes++;
    // Beforehand, 1 lets the operation proceed; afterwards, handing ret back leaves its result as
    // it was.
    return oper & BIO_CB_RETURN ? ret : 1;
}

// The format call sits in a std::function because some cases capture local variables, which a
// plain function pointer can't do.
struct FormatCase {
    const char *name;
    std::function<int(BIO *)> print;
    const char *expected;
};

// Checks the return value and the text of each case. Flags and width combine as in C: "%05d" of
// -42 gives "-0042", since the sign counts towards the five columns.
TEST(BioPrintf, FormatsAsTheCRuntime)
{
    const char *null_str = nullptr;
    // The expected limits for long and size_t assume that both are 64 bits wide.
    const FormatCase cases[] = {
        {"plain", [](BIO *b) { return BIO_printf(b, "text"); }, "text"},
        {"percent", [](BIO *b) { return BIO_printf(b, "100%%"); }, "100%"},
        {"int", [](BIO *b) { return BIO_printf(b, "%d", -42); }, "-42"},
        {"width", [](BIO *b) { return BIO_printf(b, "[%5d]", 42); }, "[   42]"},
        {"left", [](BIO *b) { return BIO_printf(b, "[%-5d]", 42); }, "[42   ]"},
        {"zero pad", [](BIO *b) { return BIO_printf(b, "%05d", -42); }, "-0042"},
        {"plus", [](BIO *b) { return BIO_printf(b, "%+d %+d", 5, -5); }, "+5 -5"},
        {"star width", [](BIO *b) { return BIO_printf(b, "[%*d]", 4, 7); }, "[   7]"},
        {"neg star width", [](BIO *b) { return BIO_printf(b, "[%*d]", -4, 7); }, "[7   ]"},
        {"int precision", [](BIO *b) { return BIO_printf(b, "%.3d", 7); }, "007"},
        {"hex", [](BIO *b) { return BIO_printf(b, "%x %X %#x", 255, 255, 255); }, "ff FF 0xff"},
        {"octal", [](BIO *b) { return BIO_printf(b, "%o %#o", 8, 8); }, "10 010"},
        {"hex bytes", [](BIO *b) { return BIO_printf(b, "%02x:%02X", 0x0a, 0xb); }, "0a:0B"},
        {"unsigned", [](BIO *b) { return BIO_printf(b, "%u", 4294967295u); }, "4294967295"},
        {"long max", [](BIO *b) { return BIO_printf(b, "%ld", LONG_MAX); },
         "9223372036854775807"},
        {"long min", [](BIO *b) { return BIO_printf(b, "%ld", LONG_MIN); },
         "-9223372036854775808"},
        {"ulong max", [](BIO *b) { return BIO_printf(b, "%lu", ULONG_MAX); },
         "18446744073709551615"},
        {"llx", [](BIO *b) { return BIO_printf(b, "%llx", 0x1234567890abcdefULL); },
         "1234567890abcdef"},
        {"size_t", [](BIO *b) { return BIO_printf(b, "%zu", SIZE_MAX); },
         "18446744073709551615"},
        {"int64", [](BIO *b) { return BIO_printf(b, "%jd", (intmax_t)INT64_MIN); },
         "-9223372036854775808"},
        {"string", [](BIO *b) { return BIO_printf(b, "<%s>", "abc"); }, "<abc>"},
        {"string width", [](BIO *b) { return BIO_printf(b, "<%6s|%-6s>", "ab", "cd"); },
         "<    ab|cd    >"},
        {"string precision", [](BIO *b) { return BIO_printf(b, "<%.2s>", "abcdef"); }, "<ab>"},
        {"star precision", [](BIO *b) { return BIO_printf(b, "<%.*s>", 3, "abcdef"); },
         "<abc>"},
        {"null string", [&](BIO *b) { return BIO_printf(b, "<%s>", null_str); }, "<(null)>"},
        {"empty indent", [](BIO *b) { return BIO_printf(b, "%*s|", 3, ""); }, "   |"},
        {"char", [](BIO *b) { return BIO_printf(b, "%c%c", 'o', 'k'); }, "ok"},
        {"fixed", [](BIO *b) { return BIO_printf(b, "%.3f", 3.14159); }, "3.142"},
        {"fixed width", [](BIO *b) { return BIO_printf(b, "[%8.2f]", -2.5); }, "[   -2.50]"},
        {"default fixed", [](BIO *b) { return BIO_printf(b, "%f", 1.0 / 3); }, "0.333333"},
        {"exponent", [](BIO *b) { return BIO_printf(b, "%e", 12345.678); }, "1.234568e+04"},
        {"general", [](BIO *b) { return BIO_printf(b, "%g %g", 0.0001, 1e20); },
         "0.0001 1e+20"},
        {"large double", [](BIO *b) { return BIO_printf(b, "%.0f", 1e21); },
         "1000000000000000000000"},
        {"empty", [](BIO *b) { return BIO_printf(b, "%s", ""); }, ""},
    };
    BIO *b = BIO_new(BIO_s_mem());
    for (const auto &c : cases) {
        int ret = c.print(b);
        // The result is the number of characters produced, without a terminator, so an empty
        // result gives 0.
        EXPECT_EQ(ret, (int)strlen(c.expected)) << c.name;
        // This also empties the BIO; without it the next case would see this text in front of its
        // own.
        EXPECT_EQ(take(b), c.expected) << c.name;
    }
    BIO_free(b);
}

TEST(BioPrintf, LongTextsGoOutInOneWrite)
{
    BIO *b = BIO_new(BIO_s_mem());
    BIO_set_callback_ex(b, count_writes);
    // Lengths just below, at and just above 512, then one far beyond it; however long the text is,
    // it has to reach the BIO as a single write.
    for (int len : {511, 512, 513, 100000}) {
        std::string text((size_t)len, 'x');
        g_writes = 0;
        EXPECT_EQ(BIO_printf(b, "%s", text.c_str()), len);
        EXPECT_EQ(g_writes, 1) << len;
        EXPECT_EQ(take(b), text);
    }
    g_writes = 0;
    EXPECT_EQ(BIO_printf(b, "%s", ""), 0);
    BIO_free(b);
}

TEST(BioPrintf, RefusesCountConversions)
{
    // "%n" in any spelling would store through a pointer argument: refused
    // before anything is formatted or written.
    int n = -7;
    // Each target starts with a known value, so a store through any of the pointers would show in
    // the checks after the loop.
    signed char hh = -7;
    long l = -7;
    size_t z = 7;
    // The expected text is left null because the loop compares with -1 and an empty BIO instead.
    // In "100%%%n" the first two percent signs make a literal one and the third starts the
    // conversion.
    const FormatCase cases[] = {
        {"n", [&](BIO *b) { return BIO_printf(b, "ab%n", &n); }, nullptr},
        {"hhn", [&](BIO *b) { return BIO_printf(b, "ab%hhn", &hh); }, nullptr},
        {"ln", [&](BIO *b) { return BIO_printf(b, "%s%ln", "x", &l); }, nullptr},
        {"zn", [&](BIO *b) { return BIO_printf(b, "%zn", &z); }, nullptr},
        {"positional", [&](BIO *b) { return BIO_printf(b, "%2$s%1$n", &n, "x"); }, nullptr},
        {"after percent", [&](BIO *b) { return BIO_printf(b, "100%%%n", &n); }, nullptr},
    };
    BIO *b = BIO_new(BIO_s_mem());
    for (const auto &c : cases) {
        EXPECT_EQ(c.print(b), -1) << c.name;
        // Even the "ab" in front of the conversion must not appear: the whole format is judged
        // before output starts.
        EXPECT_EQ(take(b), "") << c.name;
    }
    EXPECT_EQ(n, -7);
    EXPECT_EQ(hh, -7);
    EXPECT_EQ(l, -7);
    EXPECT_EQ(z, 7u);

    // A literal "%n" in the text is fine.
    EXPECT_EQ(BIO_printf(b, "%%n %s", "ok"), 5);
    // The doubled percent sign is consumed as a literal, so the "n" after it is ordinary text and
    // the result is 5 characters.
    EXPECT_EQ(take(b), "%n ok");
    // Leaves no errors from the refused calls for later tests to trip over.
    ERR_clear_error();
    BIO_free(b);
}

TEST(BioDump, SixteenBytesALineWithHyphenAndCharacters)
{
    BIO *b = BIO_new(BIO_s_mem());
    unsigned char data[20];
    for (int i = 0; i < 20; i++)
        data[i] = (unsigned char)(0x3E + i);  // '>' .. 'Q'
    // These three bytes have no printable form and show as dots in the character column, while the
    // hex column keeps their values.
    data[1] = 0x00;
    data[2] = 0x7F;
    data[3] = 0xFF;
    const std::string expected =
        "0000 - 3e 00 7f ff 42 43 44 45-46 47 48 49 4a 4b 4c 4d   >...BCDEFGHIJKLM\n"
        "0010 - 4e 4f 50 51                                       NOPQ\n";
    // The result is the sum over both lines: 74 characters for the full one and 62 for the one
    // with 4 bytes, 136 in all. The short line pads its hex column so that the characters still
    // line up.
    EXPECT_EQ(BIO_dump(b, data, 20), (int)expected.size());
    EXPECT_EQ(take(b), expected);

    EXPECT_EQ(BIO_dump(b, data, 0), 0);
    EXPECT_EQ(take(b), "");
    BIO_free(b);
}

TEST(BioDump, IndentNarrowsTheLines)
{
    BIO *b = BIO_new(BIO_s_mem());
    unsigned char data[16];
    for (int i = 0; i < 16; i++)
        data[i] = (unsigned char)('a' + i);

    // An indent of 10 leaves 15 bytes a line, so the second line starts at offset 15, printed in
    // hex as 000f.
    BIO_dump_indent(b, data, 16, 10);
    EXPECT_EQ(take(b),
              "          0000 - 61 62 63 64 65 66 67 68-69 6a 6b 6c 6d 6e 6f   abcdefghijklmno\n"
              "          000f - 70                                             p\n");

    // At the largest indent only one byte fits on a line, so two bytes take two lines.
    BIO_dump_indent(b, data, 2, 64);
    const std::string pad(64, ' ');
    EXPECT_EQ(take(b), pad + "0000 - 61   a\n" + pad + "0001 - 62   b\n");

    // Indents are clamped to 0..64; up to 6 keeps 16 bytes a line.
    BIO_dump_indent(b, data, 16, 6);
    std::string six = take(b);
    // The only newline is the last character, which means all 16 bytes fit on one line.
    EXPECT_EQ(six.find('\n'), six.size() - 1);
    BIO_dump_indent(b, data, 2, 1000);
    EXPECT_EQ(take(b), pad + "0000 - 61   a\n" + pad + "0001 - 62   b\n");
    BIO_free(b);
}

TEST(BioDump, CallbackResultsAreSummedAndErrorsStop)
{
    unsigned char data[40] = {};
    int calls = 0;
    // The lambda captures nothing, so it can be passed as a plain function pointer; the counter
    // travels through the user argument instead.
    auto cb = [](const char *, size_t len, void *u) {
        ++*static_cast<int *>(u);
        return (int)len;
    };
    // 40 bytes make lines of 16, 16 and 8. A full line is 7 characters of offset, 50 of hex
    // column, 16 of text and a newline, 74 in all; the last has 8 fewer text characters, 66.
    EXPECT_EQ(BIO_dump_indent_cb(cb, &calls, data, 40, 0), 2 * 74 + 66);
    EXPECT_EQ(calls, 3);
    auto fail = [](const char *, size_t, void *) { return -5; };
    // The first failing line ends the dump and its value is returned as it is; going on for three
    // lines would have summed to -15.
    EXPECT_EQ(BIO_dump_indent_cb(fail, nullptr, data, 40, 0), -5);
}

TEST(BioHexString, ColonSeparatedRows)
{
    BIO *b = BIO_new(BIO_s_mem());
    const unsigned char three[] = {0xAA, 0xBB, 0xCC};
    EXPECT_EQ(BIO_hex_string(b, 4, 2, three, 3), 1);
    // The separator follows each byte but the last, even at the end of a row. Only continuation
    // rows are indented, by 4 here, and no newline ends the output.
    EXPECT_EQ(take(b), "AA:BB:\n    CC");
    EXPECT_EQ(BIO_hex_string(b, 4, 2, three, 1), 1);
    EXPECT_EQ(take(b), "AA");
    EXPECT_EQ(BIO_hex_string(b, 2, 16, three, 3), 1);
    EXPECT_EQ(take(b), "AA:BB:CC");
    const unsigned char four[] = {1, 2, 3, 4};
    EXPECT_EQ(BIO_hex_string(b, 1, 2, four, 4), 1);
    EXPECT_EQ(take(b), "01:02:\n 03:04");
    EXPECT_EQ(BIO_hex_string(b, 1, 0, four, 4), 1);  // no width: one line
    EXPECT_EQ(take(b), "01:02:03:04");
    // Empty input counts as success and writes nothing.
    EXPECT_EQ(BIO_hex_string(b, 1, 2, four, 0), 1);
    EXPECT_EQ(take(b), "");
    BIO_free(b);
}

}  // namespace
