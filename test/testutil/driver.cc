// The test driver: the table of registered tests and the run loop that
// writes TAP lines.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numeric>
#include <string>

#include "mfail.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "testutil.h"

namespace {

// Keeps the registered tests in a fixed table, runs them in table or shuffled order and turns each
// verdict into a TAP line. Registration fills the table and adds up the planned lines;
// test_framework_setup then settles indent, seed and options, and test_run_all prints the plan and
// works through the table. Each run starts with an empty library error queue, and what a failed
// run leaves there is printed before its verdict. The indent level is shared with the output
// streams, so it is changed through test_set_level.
test_table_entry all_tests[TEST_MAX_TESTS];
int num_tests = 0;
// The number of top-level TAP lines, not of entries: one single test, a flat iterated test of 5
// and a subtest of 5 plan 1 + 5 + 1 = 7.
int num_planned = 0;
bool registration_failed = false;
int level = 0;
char *test_title = nullptr;
// Number of the last top-level line; it runs on across tests, while the lines inside a subtest
// count from 1 again.
int top_number = 0;

int add_entry(const test_table_entry &e, int planned)
{
    if (num_tests >= TEST_MAX_TESTS) {
        test_print_err("Cannot register test '%s': the table holds %d tests\n", e.name,
                       TEST_MAX_TESTS);
        // Remembered because a caller may ignore the 0 returned here; test_run_all then returns 1
        // before running anything.
        registration_failed = true;
        return 0;
    }
    all_tests[num_tests++] = e;
    num_planned += planned;
    return 1;
}

void set_title(const char *name)
{
    free(test_title);
    test_title = strdup(name);
}

const char *title()
{
    // The name is a copy that strdup may have failed to make, so null is turned into an empty
    // string.
    return test_title != nullptr ? test_title : "";
}

// Prints what the library queued during a failed test, else drops it.
void settle_error_queue(int verdict)
{
    if (verdict == 0)
        ERR_print_errors_cb(test_print_error_line, nullptr);
    else
        ERR_clear_error();
}

int run_once(const test_table_entry &e, int iteration)
{
    // Errors left over from set-up or an earlier test must not be printed as this one's.
    ERR_clear_error();
    if (e.flags & TEST_FLAG_MFAIL)
        return test_run_mfail(&e, iteration);
    return e.num == -1 ? e.single() : e.iterated(iteration);
}

int iteration_step(int num)
{
    if (!test_options()->shuffle || num < 3)
        return 1;
    int step;
    do {
        // A step with no common factor with num visits each index exactly once. For num 6 only 1
        // and 5 qualify; from position -1, step 5 gives 4, 3, 2, 1, 0, 5.
        step = static_cast<int>(test_rand_next() % static_cast<uint32_t>(num));
    } while (step == 0 || std::gcd(step, num) != 1);
    return step;
}

// Runs one iterated test; returns 1 when it failed.
int run_iterated(const test_table_entry &e)
{
    const test_run_options *o = test_options();
    const bool subtest = (e.flags & TEST_FLAG_SUBTEST) != 0;
    set_title(e.name);
    if (subtest) {
        test_set_level(level + 4);
        // With a single iteration selected, a plan of all iterations would not match the lines
        // that follow, so header and plan are left out.
        if (o->selected_iter == -1) {
            test_print_out("Subtest: %s\n", title());
            test_print_tap("%d..%d\n", 1, e.num);
            test_flush_out();
            test_flush_tap();
        }
    }
    const int step = iteration_step(e.num);
    // Starts as skipped and stays so if every iteration skips. One pass turns it into 1, and a
    // failure into 0 for good: skip, pass, fail, pass ends as 0.
    int verdict = TEST_SKIP_VERDICT;
    int lines = 0;
    for (int k = 0, pos = -1; k < e.num; k++) {
        const int idx = (pos + step) % e.num;
        pos = idx;
        if (o->selected_iter != -1 && k + 1 != o->selected_iter)
            continue;
        const int r = run_once(e, idx);
        if (r == 0)
            verdict = 0;
        else if (r != TEST_SKIP_VERDICT && verdict != 0)
            verdict = 1;
        settle_error_queue(r);
        if (subtest)
            test_report_verdict(r, "%d - iteration %d", ++lines, idx + 1);
        else
            test_report_verdict(r, "%d - %s - iteration %d", ++top_number, title(), idx + 1);
    }
    // The level goes back before the summary, so that line stands at the outer indent, after the
    // indented lines it sums up.
    if (subtest)
        test_set_level(level - 4);
    if (subtest)
        test_report_verdict(verdict, "%d - %s", ++top_number, e.name);
    return verdict == 0;
}

}  // namespace

int test_register_single(const char *name, int (*fn)(void))
{
    return add_entry({name, fn, nullptr, -1, 0, 0, 0}, 1);
}

int test_register_iterated(const char *name, int (*fn)(int), int num, int subtest)
{
    // A subtest appears as one line at the top level, while a flat iterated test prints a line for
    // each iteration; the plan has to count the same way.
    return add_entry({name, nullptr, fn, num, subtest ? TEST_FLAG_SUBTEST : 0, 0, 0},
                     subtest ? 1 : num);
}

int test_register_mfail(const char *name, int (*fn)(void), int mfail_flags, int mfail_count)
{
    return add_entry({name, fn, nullptr, -1, TEST_FLAG_MFAIL, mfail_flags, mfail_count}, 1);
}

int test_register_mfail_iterated(const char *name, int (*fn)(int), int num, int mfail_flags,
                                 int mfail_count)
{
    return add_entry(
        {name, nullptr, fn, num, TEST_FLAG_SUBTEST | TEST_FLAG_MFAIL, mfail_flags, mfail_count},
        1);
}

int test_count_registered()
{
    return num_tests;
}

const test_table_entry *test_entry(int index)
{
    return index >= 0 && index < num_tests ? &all_tests[index] : nullptr;
}

int test_level()
{
    return level;
}

void test_set_level(int spaces)
{
    level = spaces;
    // The streams keep their own copy of the indent, so both are updated together.
    test_streams_set_level(level);
}

void test_report_verdict(int verdict, const char *fmt, ...)
{
    test_output_lock();
    // Pending diagnostics go out first, so they appear ahead of the verdict they belong to.
    test_flush_out();
    test_flush_err();
    // A failure also prints the seed under the name of the environment variable that feeds it back
    // in, so the same random sequence can be repeated.
    if (verdict == 0)
        test_print_tap(test_options()->shuffle ? "# TESSARN_TEST_RAND_ORDER=%d\n"
                                               : "# TESSARN_TEST_RAND_SEED=%d\n",
                       test_options()->seed);
    test_print_tap("%s", verdict != 0 ? "ok " : "not ok ");
    va_list ap;
    va_start(ap, fmt);
    test_vprint_tap(fmt, ap);
    va_end(ap);
    if (verdict == TEST_SKIP_VERDICT)
        test_print_tap(" # skipped");
    test_print_tap("\n");
    test_flush_tap();
    test_output_unlock();
}

int test_framework_setup(int argc, char *argv[])
{
    const char *order = getenv("TESSARN_TEST_RAND_ORDER");
    const char *seed_env = getenv("TESSARN_TEST_RAND_SEED");
    const char *harness_level = getenv("HARNESS_TSRN_LEVEL");
    int v;
    // The bound keeps the product within a 32-bit int: 536870911 * 4 is 2147483644, and one level
    // more would overflow.
    if (harness_level != nullptr && parse_nonneg_int(harness_level, &v) && v <= 536870911)
        level = v * 4;
    test_set_level(level);

    test_run_options *o = test_options();
    const char *seed_text = nullptr;
    // The order variable wins over the seed variable and also switches shuffling on, even when its
    // value does not parse as a number.
    if (order != nullptr) {
        o->shuffle = 1;
        seed_text = order;
    } else if (seed_env != nullptr) {
        seed_text = seed_env;
    }
    int seed = 0;
    if (seed_text == nullptr || !parse_nonneg_int(seed_text, &seed))
        seed = 0;
    // No text, an unreadable one and 0 all end up here and take the clock, so 0 cannot be chosen
    // as a seed.
    if (seed <= 0)
        seed = static_cast<int>(time(nullptr));
    o->seed = seed;
    test_rand_seed(seed);

    win32_utf8_argv(&argc, &argv);
    if (opt_begin_parse(argc, argv, test_get_options()) == nullptr)
        return 0;
    opt_find_rest();
    return 1;
}

int test_framework_pulldown(int code)
{
    free(test_title);
    test_title = nullptr;
    return code;
}

int test_run_all(const char *progname)
{
    if (registration_failed)
        return 1;
    // The common options can end the program before any test runs, with success on 0 or failure on
    // -1.
    switch (test_process_common_options()) {
    case 0:
        return 0;
    case -1:
        return 1;
    default:
        break;
    }
    const test_run_options *o = test_options();
    if (num_tests == 0) {
        // An empty table still prints a valid plan, of zero tests.
        test_print_tap("1..0 # Skipped: %s\n", progname);
    } else if (!o->list && o->selected_test == -1) {
        if (level > 0) {
            test_print_out("Subtest: %s\n", progname);
            test_flush_out();
        }
        test_print_tap("1..%d\n", num_planned);
    }
    test_flush_tap();

    static int permutation[TEST_MAX_TESTS];
    for (int i = 0; i < num_tests; i++)
        permutation[i] = i;
    // Swaps each place, from the last down to the second, with a random one at or before it. With
    // 3 tests, place 2 picks among 0 to 2 and then place 1 among 0 and 1.
    if (o->shuffle)
        for (int i = num_tests - 1; i >= 1; i--) {
            const int j = static_cast<int>(test_rand_next() % static_cast<uint32_t>(i + 1));
            std::swap(permutation[i], permutation[j]);
        }

    int failures = 0;
    for (int p = 0; p < num_tests; p++) {
        const int e = permutation[p];
        const test_table_entry &t = all_tests[e];
        // The selected number counts from 1 in order of registration, whatever the shuffled order
        // is.
        if (o->selected_test != -1 && e + 1 != o->selected_test)
            continue;
        if (o->list) {
            if (t.num == -1)
                test_print_tap("%d - %s\n", p + 1, t.name);
            else
                test_print_tap("%d - %s (%d..%d)\n", p + 1, t.name, 1, t.num);
            test_flush_tap();
            continue;
        }
        if (t.num == -1) {
            set_title(t.name);
            const int verdict = run_once(t, 0);
            // Comes before the report, so the library's errors stand above the "not ok" line.
            settle_error_queue(verdict);
            failures += verdict == 0;
            test_report_verdict(verdict, "%d - %s", ++top_number, title());
        } else {
            failures += run_iterated(t);
        }
    }
    return failures != 0 ? 1 : 0;
}

// Programs without options of their own use the shared table.
__attribute__((weak)) const option_entry *test_get_options(void)
{
    return test_common_options_table();
}

char *test_join_lines(const char *const *lines, size_t *out_len)
{
    // The array must end with a null pointer. The lengths are added up first so that one
    // allocation fits: "ab" and "c" give length 3 and 4 bytes with the terminator.
    size_t len = 0;
    for (const char *const *l = lines; *l != nullptr; l++)
        len += strlen(*l);
    // Set before the allocation, so it holds the length even when null is returned; the terminator
    // is not counted.
    if (out_len != nullptr)
        *out_len = len;
    char *ret, *p;
    if (!TEST_ptr(ret = p = static_cast<char *>(TSRN_malloc(len + 1))))
        return nullptr;
    for (const char *const *l = lines; *l != nullptr; l++) {
        const size_t n = strlen(*l);
        memcpy(p, *l, n);
        p += n;
    }
    *p = '\0';
    // The caller owns the buffer. An empty list gives an empty string, not null.
    return ret;
}
