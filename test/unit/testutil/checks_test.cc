// Checks, failure reports, the output lock and the option parser, run in
// this process with the calling thread's streams pointed at memory BIOs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testutil.h"

namespace {

// Compares the test utilities' output byte for byte with expected text. A Captured object points
// the calling thread's streams at memory, the checks and reports write there, and this function
// copies out what has gathered without consuming it, giving an empty string when there is no data.
// The suite opens the streams before its first test and closes them after the last. The lock test
// adds threads that share one BIO, and the option test walks the parser through two command lines,
// whose state carries over from call to call.
std::string contents(BIO *b)
{
    char *p = nullptr;
    long n = BIO_get_mem_data(b, &p);
    return std::string(p != nullptr ? p : "", static_cast<size_t>(n > 0 ? n : 0));
}

// Sends this thread's diagnostics to memory.
struct Captured {
    // Both BIOs belong to this object and exist before the constructor body installs them.
    BIO *err = BIO_new(BIO_s_mem());
    BIO *out = BIO_new(BIO_s_mem());
    Captured()
    {
        test_thread_streams *t = test_thread_streams_get();
        t->err = err;
        t->out = out;
    }
    // Detaches the streams before freeing the BIOs, so the thread is never left pointing at freed
    // memory. The streams go to null and not back to an earlier Captured; a newer object in the
    // same scope simply takes over for the rest of the test.
    ~Captured()
    {
        test_thread_streams *t = test_thread_streams_get();
        t->err = t->out = nullptr;
        BIO_free(err);
        BIO_free(out);
    }
    std::string text() const { return contents(err); }
};

class Checks : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test_streams_open(); }
    static void TearDownTestSuite() { test_streams_close(); }
};

TEST_F(Checks, ComparisonReportsNameTheExpression)
{
    Captured c;
    // A failed check returns 0 and writes a report; a passing one returns 1 and writes nothing.
    EXPECT_EQ(check_int_eq("f.c", 12, "a", "b", 1, 2), 0);
    EXPECT_EQ(c.text(), "ERROR: (int) 'a == b' failed @ f.c:12\n[1] compared to [2]\n");
    EXPECT_EQ(check_int_eq("f.c", 12, "a", "b", 2, 2), 1);

    Captured d;
    EXPECT_EQ(check_true("t.c", 3, "x > 1", 0), 0);
    EXPECT_EQ(check_false("t.c", 4, "y", 1), 0);
    // The cast cuts 0x1ff down to 0xff, hence the 255 in the report.
    EXPECT_EQ(check_uchar_eq("u.c", 5, "p", "q", static_cast<unsigned char>(0x1ff), 3), 0);
    EXPECT_EQ(check_size_t_ge("s.c", 6, "n", "m", 1, 2), 0);
    EXPECT_EQ(d.text(), "ERROR: (bool) 'x > 1 == true' failed @ t.c:3\nfalse\n"
                        "ERROR: (bool) 'y == false' failed @ t.c:4\ntrue\n"
                        "ERROR: (unsigned char) 'p == q' failed @ u.c:5\n[255] compared to [3]\n"
                        "ERROR: (size_t) 'n >= m' failed @ s.c:6\n[1] compared to [2]\n");
}

TEST_F(Checks, MemoryAndStringEdgeCases)
{
    Captured c;
    // Two NULL blocks are equal whatever their lengths.
    EXPECT_EQ(check_mem_eq("m.c", 1, "a", "b", nullptr, 3, nullptr, 5), 1);
    EXPECT_EQ(c.text(), "");
    // Two null blocks count as equal, so the inequality check fails and prints the shared value
    // once.
    EXPECT_EQ(check_mem_ne("m.c", 2, "a", "b", nullptr, 4, nullptr, 4), 0);
    EXPECT_EQ(c.text(), "ERROR: (memory) 'a != b' failed @ m.c:2\n      NULL\n\n");

    Captured d;
    const unsigned char x[] = {1, 2, 3}, y[] = {1, 9, 3};
    EXPECT_EQ(check_mem_eq("m.c", 3, "x", "y", x, 3, y, 3), 0);
    // An empty block is not the same as a null one, even though both lengths are 0.
    EXPECT_EQ(check_mem_eq("m.c", 4, "x", "e", x, 0, nullptr, 0), 0);
    // The carets sit under the differing byte: six characters of prefix and two for the first byte
    // put them at column 8.
    EXPECT_EQ(d.text(), "ERROR: (memory) 'x == y' failed @ m.c:3\n"
                        "--- x\n+++ y\n0000:-010203\n0000:+010903\n        ^^  \n\n"
                        "ERROR: (memory) 'x == e' failed @ m.c:4\n"
                        "--- x\n+++ e\n0000 -empty\n     +NULL\n\n");

    Captured e;
    // The unprintable byte is shown as a dot, and the caret marks only the third character.
    EXPECT_EQ(check_str_eq("s.c", 5, "a", "b", "abc\x01", "abd\x01"), 0);
    EXPECT_EQ(check_str_eq("s.c", 6, "a", "b", nullptr, nullptr), 1);
    EXPECT_EQ(e.text(), "ERROR: (string) 'a == b' failed @ s.c:5\n"
                        "--- a\n+++ b\n   0:- 'abc.'\n   0:+ 'abd.'\n          ^ \n\n");
}

TEST_F(Checks, ReportsAndSkip)
{
    Captured c;
    test_report_info("value %d", 7);
    EXPECT_EQ(test_report_skip("no %s", "AVX-512"), TEST_SKIP_VERDICT);
    // A null format still produces the heading, followed by an empty message.
    test_report_error(nullptr);
    EXPECT_EQ(c.text(), "INFO: \nvalue 7\nSKIP: \nno AVX-512\n\nERROR: \n\n");
}

TEST_F(Checks, OutputLockIsReentrantAndKeepsReportsTogether)
{
    // Held by this thread, the writers take it again without blocking.
    Captured c;
    // Taken once and released once here, while both writers in between take and release it again
    // on their own.
    ASSERT_EQ(test_output_lock(), 1);
    test_print_err("one\n");
    test_report_info("two");
    test_output_unlock();
    EXPECT_EQ(c.text(), "one\nINFO: \ntwo\n");

    // Another thread gets the lock once it is released.
    std::atomic<bool> done{false};
    std::thread other([&] {
        test_output_lock();
        test_output_unlock();
        done = true;
    });
    // If the lock were still held, the other thread would block and this join would not return.
    other.join();
    EXPECT_TRUE(done);

    // Reports written at once by several threads into one stream come out
    // whole.
    BIO *shared = BIO_new(BIO_s_mem());
    std::vector<std::thread> threads;
    // Four threads with 50 reports each make the 200 expected below. The counter is captured by
    // value because the loop goes on changing it while the threads run.
    for (int t = 0; t < 4; t++)
        threads.emplace_back([shared, t] {
            // Streams are kept per thread, so each one has to install the shared BIO itself and
            // take it out again before it ends.
            test_thread_streams_get()->err = shared;
            for (int i = 0; i < 50; i++)
                test_report_failure(nullptr, "r.c", t, "int", "a", "b", "==", "line %d", i);
            test_thread_streams_get()->err = nullptr;
        });
    for (auto &th : threads)
        th.join();
    auto text = contents(shared);
    BIO_free(shared);
    size_t pos = 0;
    int reports = 0;
    while ((pos = text.find("ERROR: (int) 'a == b' failed @ r.c:", pos)) != std::string::npos) {
        const size_t eol = text.find('\n', pos);
        ASSERT_NE(eol, std::string::npos);
        // The line after a heading must be that report's own message. A heading or text from
        // another thread in between would fail here.
        EXPECT_EQ(text.compare(eol + 1, 5, "line "), 0);
        pos = eol + 1;
        reports++;
    }
    EXPECT_EQ(reports, 200);
}

TEST_F(Checks, OptionParser)
{
    Captured c;
    // The third column gives the kind of value: '-' takes none, 'F' a format, 'l' a long and 'u'
    // an unsigned long. The row with a null name ends the table.
    const option_entry table[] = {
        {OPT_HELP_STR, 1, '-', "Usage: %s [options] file\n"},
        {"fmt", 10, 'F', "Input format"},
        {"num", 11, 'l', "A long"},
        {OPT_MORE_STR, 0, 0, "more about num"},
        {"u", 12, 'u', nullptr},
        {nullptr, 0, 0, nullptr},
    };
    // These are writable arrays and not literals because the parser cuts "-fmt=der" at the equals
    // sign in place.
    char a0[] = "/usr/bin/Some.Prog.EXE", a1[] = "-fmt=der", a2[] = "--num", a3[] = "0x7f",
         a4[] = "-u", a5[] = "-1", a6[] = "pos", a7[] = "-fmt";
    char *argv[] = {a0, a1, a2, a3, a4, a5, a6, a7, nullptr};
    // The directory and the .EXE ending are dropped and the rest is put in lower case.
    EXPECT_STREQ(opt_begin_parse(8, argv, table), "some.prog");
    EXPECT_EQ(opt_next_choice(), 10);
    EXPECT_STREQ(opt_value(), "der");
    EXPECT_STREQ(a1, "-fmt");  // rewritten in place
    EXPECT_EQ(opt_next_choice(), 11);
    EXPECT_STREQ(opt_option_text(), "-num");
    long l = 0;
    EXPECT_EQ(opt_parse_long(opt_value(), &l), 1);
    EXPECT_EQ(l, 127);
    EXPECT_EQ(opt_next_choice(), -1);  // unsigned values take no sign
    EXPECT_EQ(c.text(), "some.prog: Can't parse \"-1\" as a number\n");

    // An argument without a dash ends the options, even before a later one.
    char b1[] = "-u", b2[] = "010", b3[] = "pos", b4[] = "-fmt";
    char *argv2[] = {a0, b1, b2, b3, b4, nullptr};
    // Starting again replaces the state of the first command line. "010" is taken as the value of
    // -u, and "pos" then stops the parser, leaving two arguments.
    opt_begin_parse(5, argv2, table);
    EXPECT_EQ(opt_next_choice(), 12);
    EXPECT_EQ(opt_next_choice(), 0);
    ASSERT_EQ(opt_remaining_count(), 2);
    EXPECT_STREQ(opt_remaining()[1], "-fmt");

    struct Fmt {
        const char *text;
        // A bit mask of accepted formats: "smime" is refused under 0x6, which admits only pem and
        // der, as the message further down shows.
        unsigned long allowed;
        int ok, result;
    } fmts[] = {{"PEM", 0x6, 1, 32773}, {"p", 0x6, 1, 32773},  {"DER", 0x6, 1, 4},
                {"b64", 0xe, 1, 32771}, {"P12", 0xfbe, 1, 6},  {"pvk", 0xfbe, 1, 12},
                {"smime", 0x6, 0, 0},   {"Bogus", 0xe, 0, 0}, {"xyz", 0xfbe, 0, 0}};
    for (const Fmt &f : fmts) {
        int out = 0;
        EXPECT_EQ(opt_parse_format(f.text, f.allowed, &out), f.ok) << f.text;
        if (f.ok) {
            EXPECT_EQ(out, f.result) << f.text;
        }
    }
    // The refused names in the loop wrote their complaints to the first capture; a fresh one
    // isolates the next message.
    Captured d;
    int out;
    EXPECT_EQ(opt_parse_format("nope", 0x6, &out), 0);
    EXPECT_EQ(d.text(), "some.prog: Bad format \"nope\"; must be one of:  pem der\n");

    Captured u;
    opt_usage(table);
    // The usage line takes the program name from the last parse, and an entry without help text
    // gets a placeholder.
    EXPECT_EQ(u.text(), "Usage: some.prog [options] file\n"
                        " -fmt PEM|DER  Input format\n"
                        " -num long     A long\n"
                        "               more about num\n"
                        " -u ulong      (No additional info)\n");
}

}  // namespace
