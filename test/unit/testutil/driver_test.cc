// The test driver as its programs see it: the demo program is run with
// options and environment settings, and its TAP output, reports and exit
// code are compared with what the driver promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "run_program.h"

namespace {

// Runs the demo program as a child process and compares its exit code, standard output and
// standard error with exact text. Results and plans are expected on standard output, reports and
// messages on standard error. Each run gets its own arguments and environment settings, so no
// state passes from one run to the next; where a test compares two runs, it repeats the seed.
// Timings are masked before whole outputs are compared, and has_line covers cases where one line
// matters.
const std::string kDemo = TESTUTIL_DEMO;
using Env = std::vector<std::pair<std::string, std::string>>;

// Processor time varies from run to run.
std::string without_times(const std::string &s)
{
    // Turns "injection (5 iterations, 0.002s)" into "injection (5 iterations, T)". The closing
    // parenthesis is part of the match so that other numbers stay untouched.
    return std::regex_replace(s, std::regex(", [0-9]+\\.[0-9]{3}s\\)"), ", T)");
}

// Compares complete lines, indentation included, so looking for "ok 2 - x" does not succeed on
// "not ok 2 - x".
bool has_line(const std::string &text, const std::string &line)
{
    auto v = lines_of(text);
    return std::find(v.begin(), v.end(), line) != v.end();
}

// Eight tests give nine results because test_iterated_flat reports its two iterations as results 4
// and 5. The number in brackets after a memory-failure test is an index from 0, while iteration
// lines count from 1. The sampled test fails three of ten allocations, and its second iteration
// moves each point on by one: 0, 3, 7 become 1, 4, 8.
const char kFullRun[] = R"(1..9
ok 1 - test_single_pass
ok 2 - test_single_skip # skipped
    # Subtest: test_iterated
    1..3
    ok 1 - iteration 1
    ok 2 - iteration 2
    ok 3 - iteration 3
ok 3 - test_iterated
ok 4 - test_iterated_flat - iteration 1
ok 5 - test_iterated_flat - iteration 2
    # Subtest: test_iterated_skip
    1..2
    ok 1 - iteration 1 # skipped
    ok 2 - iteration 2 # skipped
ok 6 - test_iterated_skip # skipped
    # Subtest: test_mfail_five[0]
    1..2
    ok 1 - counting (5 allocations)
    ok 2 - injection (5 iterations, T)
ok 7 - test_mfail_five
    # Subtest: test_mfail_sampled
    1..2
        # Subtest: test_mfail_sampled[0]
        1..2
        ok 1 - counting (10 allocations)
        # allocation 0 failed
        # allocation 3 failed
        # allocation 7 failed
        ok 2 - injection (3 iterations, T)
    ok 1 - iteration 1
        # Subtest: test_mfail_sampled[1]
        1..2
        ok 1 - counting (10 allocations)
        # allocation 1 failed
        # allocation 4 failed
        # allocation 8 failed
        ok 2 - injection (3 iterations, T)
    ok 2 - iteration 2
ok 8 - test_mfail_sampled
    # Subtest: test_mfail_buffer[0]
    1..2
    ok 1 - counting (2 allocations)
    ok 2 - injection (2 iterations, T)
ok 9 - test_mfail_buffer
)";

TEST(TestDriver, FullRunWritesPlanResultsAndNestedSubtests)
{
    ProgramResult r = run_program(kDemo, {});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(without_times(r.out), kFullRun);
    // The skip reason goes to standard error, where every line gets the "# " prefix, even an empty
    // one.
    EXPECT_EQ(r.err, "# SKIP: \n# nothing to do here\n# \n");
}

TEST(TestDriver, FailuresPrintReportsSeedLinesAndExitWithOne)
{
    // Fixing the seed makes the seed lines predictable.
    ProgramResult r = run_program(kDemo, {"with-failures"}, {{"TESSARN_TEST_RAND_SEED", "77"}});
    EXPECT_EQ(r.code, 1);
    auto out = lines_of(r.out);
    int not_ok = 0;
    for (size_t i = 0; i < out.size(); i++) {
        const std::string &l = out[i];
        // The indentation width, which is also expected in front of the matching seed line.
        const size_t at = l.find_first_not_of(' ');
        if (l.compare(at, 7, "not ok ") != 0)
            continue;
        not_ok++;
        ASSERT_GT(i, 0u);
        // The seed line must come directly before the failed result and at the same depth, so that
        // each failure can be repeated from its own context.
        EXPECT_EQ(out[i - 1], l.substr(0, at) + "# TESSARN_TEST_RAND_SEED=77") << l;
        if (i >= 2) {
            // A second seed line just above the first would mean that it was printed twice for one
            // failure.
            EXPECT_EQ(out[i - 2].find("TESSARN_TEST_RAND_SEED"), std::string::npos);
        }
    }
    // test_fail_int, iteration 2 and its summary, mem, str, library error,
    // and three memory-failure tests with one failed line each beside their
    // summaries.
    EXPECT_EQ(not_ok, 12);
    EXPECT_TRUE(has_line(r.out, "    # TESSARN_TEST_RAND_SEED=77"));
    EXPECT_TRUE(has_line(r.out, "    not ok 2 - iteration 2"));
    EXPECT_TRUE(has_line(r.out, "not ok 11 - test_fail_iteration"));

    const std::string err = r.err;
    EXPECT_NE(err.find("# ERROR: (int) 'one == two' failed @ "), std::string::npos);
    EXPECT_NE(err.find("\n# [1] compared to [2]\n"), std::string::npos);
    EXPECT_NE(err.find("# ERROR: (memory) 'a == a' failed @ "), std::string::npos);
    // The dump shows 32 bytes to a row. The first row is the same in both blocks and appears once
    // without a sign; the second, at offset 0x20, differs because one block has a ninth byte
    // there.
    EXPECT_NE(err.find("# --- a\n"
                       "# +++ a\n"
                       "# 0000: 0001020304050607 08090a0b0c0d0e0f 1011121314151617 "
                       "18191a1b1c1d1e1f\n"
                       "# 0020:-2021222324252627\n"
                       "# 0020:+2021222324252627 28\n"
                       "# \n"),
              std::string::npos);
    // An empty string and a null one must remain distinguishable in the report.
    EXPECT_NE(err.find("# --- empty\n# +++ null\n#    0:- ''\n#      + NULL\n# \n"),
              std::string::npos);
    EXPECT_NE(err.find(":passed invalid argument:"), std::string::npos);
    EXPECT_NE(err.find("    # ERROR: (int) 'rv == 0' failed @ test/testutil/driver:"),
              std::string::npos);
    // The four spaces show that the report is printed at the depth of the subtest it belongs to.
    EXPECT_NE(err.find("    # ERROR: \n    # mfail test 'test_mfail_unhandled': allocation "
                       "failure at point 0 not handled\n    # \n"),
              std::string::npos);
    // When the counting run itself fails there are no known points to inject at, so the second
    // step is reported as skipped and not as a further failure.
    EXPECT_TRUE(has_line(r.out, "    not ok 1 - counting (0 allocations)"));
    EXPECT_TRUE(has_line(r.out, "    ok 2 - injection (counting failed) # skipped"));
    EXPECT_NE(err.find("# mfail test 'test_mfail_counting_fails': counting iteration failed\n"),
              std::string::npos);
    EXPECT_NE(err.find("# mfail test 'test_mfail_unconditional': unconditional failure at "
                       "point 0\n"),
              std::string::npos);
}

TEST(TestDriver, ListNumbersTestsAndRunsNothing)
{
    ProgramResult r = run_program(kDemo, {"-list"});
    EXPECT_EQ(r.code, 0);
    auto out = lines_of(r.out);
    // One line for each registered test, so test_iterated_flat takes one line here although it
    // gives two results in a full run.
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[0], "1 - test_single_pass");
    // A test with several iterations carries its range, which is the range that -iter accepts.
    EXPECT_EQ(out[2], "3 - test_iterated (1..3)");
    EXPECT_EQ(out[6], "7 - test_mfail_sampled (1..2)");
    EXPECT_EQ(r.err, "");
}

TEST(TestDriver, SelectedTestAndIterationRunAloneWithoutPlan)
{
    ProgramResult r = run_program(kDemo, {"-test", "test_iterated"});
    EXPECT_EQ(r.code, 0);
    // The selected test is numbered 1 although its place in the list is 3, and no overall plan
    // line is written.
    EXPECT_EQ(r.out, "    # Subtest: test_iterated\n    1..3\n    ok 1 - iteration 1\n"
                     "    ok 2 - iteration 2\n    ok 3 - iteration 3\nok 1 - test_iterated\n");

    // A test can be chosen by number as well as by name. With a single iteration the subtest
    // heading and its plan disappear, and the iteration's result is numbered 1 while its name
    // keeps the 2.
    r = run_program(kDemo, {"--test=3", "-iter", "2"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "    ok 1 - iteration 2\nok 1 - test_iterated\n");

    r = run_program(kDemo, {"-test", "2"});
    EXPECT_EQ(r.out, "ok 1 - test_single_skip # skipped\n");
}

TEST(TestDriver, BadSelectionsAreRefused)
{
    // Each case must end with code 1 before any test output appears. With -iter alone the
    // complaint names test 1. Numbers follow the C prefixes, so "09" fails as octal and "0x1g" as
    // hexadecimal.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-test", "0"},
         "# Invalid --test value (Value must be a valid test name OR a value between 1..8)\n"},
        {{"--test", "9"},
         "# Invalid --test value (Value must be a valid test name OR a value between 1..8)\n"},
        {{"-test", "no_such_test"},
         "# Invalid --test value (Value must be a valid test name OR a value between 1..8)\n"},
        {{"-iter", "2"}, "# --iter option is not valid for test 1:test_single_pass\n"},
        {{"-test", "test_iterated", "-iter", "4"},
         "# Invalid --iter value for test 3:test_iterated\t(Value must be in the range 1..3)\n"},
        {{"-list=1"}, "# testutil_demo: Option -list does not take a value\n"},
        {{"-iter"}, "# testutil_demo: Option -iter needs a value\n"},
        {{"-indent", "0"}, "# testutil_demo: Non-positive number \"0\" for option -indent\n"},
        {{"-iter", "09"}, "# testutil_demo: Can't parse \"09\" as an octal number\n"},
        {{"-seed", "0x1g"}, "# testutil_demo: Can't parse \"0x1g\" as a hexadecimal number\n"},
        {{"-seed", "12a"}, "# testutil_demo: Can't parse \"12a\" as a number\n"},
        {{"-bogus"}, "# testutil_demo: Unknown option: -bogus\n"},
    };
    for (const Case &c : cases) {
        ProgramResult r = run_program(kDemo, c.args);
        EXPECT_EQ(r.code, 1) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        // Comparing the whole of standard error also rules out a second message after the first.
        EXPECT_EQ(r.err, c.message);
    }
}

TEST(TestDriver, HelpPrintsUsageAndSucceeds)
{
    ProgramResult r = run_program(kDemo, {"-h"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    // The text is compared in full, so adding or rewording an option means changing this
    // expectation too.
    EXPECT_EQ(r.err, "# Usage: testutil_demo [options]\n"
                     "# Valid options are:\n"
                     "#  -help         Display this summary\n"
                     "#  -list         Display the list of tests available\n"
                     "#  -test val     Run a single test by id or name\n"
                     "#  -iter int     Run a single iteration of a test\n"
                     "#  -indent +int  Number of tabs added to output\n"
                     "#  -seed int     Seed value to randomize tests with\n");
}

TEST(TestDriver, ShuffledOrderComesBackFromItsSeedLine)
{
    Env order = {{"TESSARN_TEST_RAND_ORDER", "4242"}};
    ProgramResult a = run_program(kDemo, {"-list"}, order);
    ProgramResult b = run_program(kDemo, {"-list"}, order);
    ProgramResult plain = run_program(kDemo, {"-list"});
    EXPECT_EQ(a.out, b.out);
    // This relies on seed 4242 producing an order other than the listed one. After a change to the
    // set of tests another seed may be needed.
    EXPECT_NE(a.out, plain.out);
    auto sa = lines_of(a.out), sp = lines_of(plain.out);
    ASSERT_EQ(sa.size(), sp.size());
    // Positions are renumbered; the names are a permutation.
    auto names = [](std::vector<std::string> v) {
        // Removes the position: "3 - test_iterated (1..3)" becomes "test_iterated (1..3)".
        for (auto &l : v)
            l = l.substr(l.find(" - ") + 3);
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(names(sa), names(sp));

    // A failing shuffled run names its order; putting that line into the
    // environment reproduces the run.
    ProgramResult f = run_program(kDemo, {"with-failures"}, {{"TESSARN_TEST_RAND_ORDER", "99"}});
    EXPECT_EQ(f.code, 1);
    // The line has the form of an environment assignment, the same name and value that were passed
    // in.
    ASSERT_TRUE(has_line(f.out, "# TESSARN_TEST_RAND_ORDER=99"));
    ProgramResult g = run_program(kDemo, {"with-failures"}, {{"TESSARN_TEST_RAND_ORDER", "99"}});
    // The two runs may differ only in their timings, which are masked first.
    EXPECT_EQ(without_times(f.out), without_times(g.out));
    // -iter picks the iteration at that position of the shuffled visiting
    // order, whatever index it has.
    for (const char *seed : {"1", "2", "3", "4"}) {
        Env env = {{"TESSARN_TEST_RAND_ORDER", seed}};
        auto all = lines_of(run_program(kDemo, {"-test", "test_iterated"}, env).out);
        // The six lines are the subtest heading, its plan, three iterations and the summary, so
        // index 3 is the second iteration visited.
        ASSERT_EQ(all.size(), 6u);
        // Keeps the text from "iteration" on, because the result number in front differs: it is 2
        // in the full run and 1 when the iteration runs alone.
        const std::string second = all[3].substr(all[3].find("iteration"));
        ProgramResult one = run_program(kDemo, {"-test", "test_iterated", "-iter", "2"}, env);
        EXPECT_EQ(one.out, "    ok 1 - " + second + "\nok 1 - test_iterated\n") << seed;
    }
    // -seed alone does not shuffle.
    ProgramResult s = run_program(kDemo, {"-seed", "99", "-list"});
    // A seed given as an option must leave the listing in registration order; only the order
    // variable shuffles it.
    EXPECT_EQ(s.out, plain.out);
}

TEST(TestDriver, HarnessLevelIndentsEverything)
{
    // Level 1 moves everything by four spaces: the summary goes from 0 to 4 and the subtest lines
    // from 4 to 8.
    ProgramResult r = run_program(kDemo, {"-test", "test_iterated"}, {{"HARNESS_TSRN_LEVEL", "1"}});
    EXPECT_EQ(r.out, "        # Subtest: test_iterated\n        1..3\n        ok 1 - iteration 1\n"
                     "        ok 2 - iteration 2\n        ok 3 - iteration 3\n"
                     "    ok 1 - test_iterated\n");
    r = run_program(kDemo, {}, {{"HARNESS_TSRN_LEVEL", "1"}});
    auto out = lines_of(r.out);
    ASSERT_GE(out.size(), 2u);
    // As part of an outer harness a full run opens with a heading of its own that names the
    // program; at level 0 it starts with the plan.
    EXPECT_EQ(out[0], "    # Subtest: " + kDemo);
    EXPECT_EQ(out[1], "    1..9");
    for (const std::string &l : out) {
        EXPECT_EQ(l.compare(0, 4, "    "), 0) << l;
    }
    EXPECT_EQ(r.err, "    # SKIP: \n    # nothing to do here\n    # \n");
    // -indent takes the same unit.
    r = run_program(kDemo, {"-indent", "0x1", "-test", "1"});
    // The option reads hexadecimal too, and one unit gives the same four spaces as level 1.
    EXPECT_EQ(r.out, "    ok 1 - test_single_pass\n");
}

TEST(TestDriver, SetUpOutcomes)
{
    ProgramResult r = run_program(kDemo, {"none"});
    EXPECT_EQ(r.code, 0);
    // Having no tests is a success, written as an empty plan with a skip note.
    EXPECT_EQ(r.out, "1..0 # Skipped: " + kDemo + "\n");

    r = run_program(kDemo, {}, {{"TESTUTIL_DEMO_FAIL_INIT", "1"}});
    EXPECT_EQ(r.code, 1);
    // A failure during set-up must not leave a plan behind, since a TAP reader would then wait for
    // results.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "# Global init failed - aborting\n");

    r = run_program(kDemo, {"usage"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // prefix and ignores the rest of the usage text.
    EXPECT_EQ(r.err.rfind("# Usage: testutil_demo [options]\n", 0), 0u);

    // A registration beyond the table's size is refused and nothing runs.
    r = run_program(kDemo, {"overflow"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    // The refusals are messages on standard error only; together with them the run must exit with
    // 1 and print no plan.
    const std::string refused = "# Cannot register test 'test_single_pass': the table holds 1024 tests";
    auto err = lines_of(r.err);
    EXPECT_EQ(err.size(), 8u);  // the demo's own eight fill eight of the places
    for (const std::string &l : err) {
        EXPECT_EQ(l, refused);
    }

    // Positional arguments that no test read are named at the end.
    r = run_program(kDemo, {"-test", "1", "x", "y", "z"});
    EXPECT_EQ(r.code, 0);
    // Positions count from 0, and "x" at 0 is missing from the warnings, so only the second and
    // third arguments are reported as unread.
    EXPECT_EQ(r.err, "# Warning ignored command-line argument 1: y\n"
                     "# Warning ignored command-line argument 2: z\n");
}

TEST(MemoryFailureInjector, EnvironmentSettings)
{
    // The five allocations are points 0 to 4. Starting at 3 leaves points 3 and 4, hence two
    // iterations, and naming point 4 leaves one. A count of 2 does not reduce this test. The slow
    // case skips because 5 exceeds the threshold of 3. The value 0 for the disable setting acts as
    // if it were not set, while 1 also stops the counting, so 0 allocations are reported.
    struct Case {
        Env env;
        std::string counting, injection;
    } cases[] = {
        {{}, "ok 1 - counting (5 allocations)", "ok 2 - injection (5 iterations, T)"},
        {{{"TESSARN_TEST_MFAIL_START", "3"}}, "ok 1 - counting (5 allocations)",
         "ok 2 - injection (2 iterations, T)"},
        {{{"TESSARN_TEST_MFAIL_POINT", "4"}}, "ok 1 - counting (5 allocations)",
         "ok 2 - injection (1 iterations, T)"},
        {{{"TESSARN_TEST_MFAIL_COUNT", "2"}}, "ok 1 - counting (5 allocations)",
         "ok 2 - injection (5 iterations, T)"},
        {{{"TESSARN_TEST_MFAIL_COUNT_ONLY", "1"}}, "ok 1 - counting (5 allocations)",
         "ok 2 - injection (count only) # skipped"},
        {{{"TESSARN_TEST_MFAIL_SKIP_ALL", "yes"}}, "ok 1 - counting (5 allocations)",
         "ok 2 - injection (mfail skip-all set) # skipped"},
        {{{"TESSARN_TEST_MFAIL_SKIP_SLOW", "1"}, {"TESSARN_TEST_MFAIL_SLOW", "3"}},
         "ok 1 - counting (5 allocations)",
         "ok 2 - injection (5 allocations exceeds slow threshold 3) # skipped"},
        {{{"TESSARN_TEST_MFAIL_DISABLE", "0"}}, "ok 1 - counting (5 allocations)",
         "ok 2 - injection (5 iterations, T)"},
        {{{"TESSARN_TEST_MFAIL_DISABLE", "1"}}, "ok 1 - counting (0 allocations)",
         "ok 2 - injection (mfail not installed) # skipped"},
    };
    for (const Case &c : cases) {
        ProgramResult r = run_program(kDemo, {"-test", "test_mfail_five"}, c.env);
        EXPECT_EQ(r.code, 0) << c.injection;
        // The summary stays a plain "ok" even when the injection step was skipped.
        EXPECT_EQ(without_times(r.out), "    # Subtest: test_mfail_five[0]\n    1..2\n    " +
                                            c.counting + "\n    " + c.injection +
                                            "\nok 1 - test_mfail_five\n");
    }
    // A point past the last allocation is reported and is not a failure.
    ProgramResult r = run_program(kDemo, {"-test", "test_mfail_five"},
                                  {{"TESSARN_TEST_MFAIL_POINT", "7"}});
    // Point 7 lies outside 0 to 4, so nothing is made to fail and the run still succeeds, with a
    // note.
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(has_line(r.out, "    # point 7 is beyond the last allocation point"));
}

}  // namespace
