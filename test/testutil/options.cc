// The options every test program shares, its positional arguments, and the
// random generator behind the shuffled order.
#include <cstring>
#include <ctime>

#include "tessarn/crypto.h"
#include "testutil.h"

#define TESTUTIL_SOURCE "test/testutil/options"
#ifndef TSRN_NELEM
#define TSRN_NELEM(x) (sizeof(x) / sizeof((x)[0]))
#endif

namespace {

// test_skip_common_options takes each value from OPT_HELP to OPT_SEED as shared, so a new shared
// option belongs between those two and a program's own choices must lie outside the range.
enum { OPT_HELP = 500, OPT_LIST, OPT_TEST, OPT_ITER, OPT_INDENT, OPT_SEED };

const option_entry common_options[] = {
    {OPT_HELP_STR, 1, '-', "Usage: %s [options]\n"},
    {OPT_HELP_STR, 1, '-', "Valid options are:\n"},
    {"help", OPT_HELP, '-', "Display this summary"},
    {"list", OPT_LIST, '-', "Display the list of tests available"},
    {"test", OPT_TEST, 's', "Run a single test by id or name"},
    {"iter", OPT_ITER, 'n', "Run a single iteration of a test"},
    {"indent", OPT_INDENT, 'p', "Number of tabs added to output"},
    {"seed", OPT_SEED, 'n', "Seed value to randomize tests with"},
    {nullptr, 0, 0, nullptr},
};

test_run_options run_opts = {0, -1, -1, 0, 0};
// One mark per positional argument, set by test_get_argument and read by opt_warn_leftover_args,
// where the size of 100 is written out as the limit.
unsigned char used[100];

// Additive lagged-Fibonacci generator, lags 31 and 3.
struct rand_state {
    uint32_t word[31];
    int pos = 3;
} rng;

}  // namespace

test_run_options *test_options()
{
    return &run_opts;
}

const option_entry *test_common_options_table(void)
{
    return common_options;
}

// Accepts digits only, so a sign, a blank or an empty text fails, and *out is written only on
// success. The bound is tested after each digit to keep v far below the 64-bit limit; values from
// 2147483648 to 4294967295 pass that test but turn negative as int32_t and are refused afterwards.
int parse_nonneg_int(const char *text, int *out)
{
    if (text == nullptr || *text == '\0')
        return 0;
    uint64_t v = 0;
    for (const char *p = text; *p != '\0'; p++) {
        if (*p < '0' || *p > '9')
            return 0;
        v = v * 10 + static_cast<unsigned>(*p - '0');
        if (v > UINT32_MAX)
            return 0;
    }
    if (static_cast<int32_t>(static_cast<uint32_t>(v)) < 0)
        return 0;
    *out = static_cast<int>(v);
    return 1;
}

// Returns 1 to go on, 0 after printing the help and -1 after an error. Test and iteration are
// checked after the loop, so -test and -iter may come in either order.
int test_process_common_options(void)
{
    const char *test_text = nullptr, *test_opt = nullptr, *iter_opt = nullptr;
    int c;
    opt_rewind();
    while ((c = opt_next_choice()) != 0) {
        switch (c) {
        case OPT_HELP:
            opt_usage(test_get_options());
            return 0;
        case OPT_LIST:
            run_opts.list = 1;
            break;
        case OPT_TEST:
            test_opt = opt_option_text();
            test_text = opt_value();
            break;
        case OPT_ITER:
            iter_opt = opt_option_text();
            if (!opt_parse_int(opt_value(), &run_opts.selected_iter))
                return -1;
            break;
        case OPT_INDENT: {
            int n;
            if (!opt_parse_int(opt_value(), &n))
                return -1;
            test_set_level(n * 4);
            break;
        }
        case OPT_SEED: {
            int n;
            if (!opt_parse_int(opt_value(), &n))
                return -1;
            if (n < 1)
                n = static_cast<int>(time(nullptr));
            // The seed in use is kept, also when it came from the clock because the given value
            // was below 1.
            run_opts.seed = n;
            test_rand_seed(n);
            break;
        }
        case -1:
            return -1;
        default:
            break;
        }
    }

    const int count = test_count_registered();
    if (test_text != nullptr) {
        // A name match comes first, so a test named "3" is found by name before 3 is read as a
        // number. With neither, selected_test stays 0, which the range check below refuses.
        run_opts.selected_test = 0;
        for (int i = 0; i < count; i++)
            if (strcmp(test_entry(i)->name, test_text) == 0) {
                run_opts.selected_test = i + 1;
                break;
            }
        int n;
        if (run_opts.selected_test == 0 && parse_nonneg_int(test_text, &n))
            run_opts.selected_test = n;
    } else if (iter_opt != nullptr) {
        run_opts.selected_test = 1;
    }
    // -1 means that no test was chosen; a chosen one is counted from 1.
    if (run_opts.selected_test != -1
        && (run_opts.selected_test < 1 || run_opts.selected_test > count)) {
        test_print_err("Invalid -%s value "
                       "(Value must be a valid test name OR a value between %d..%d)\n",
                       test_opt != nullptr ? test_opt : "-test", 1, count);
        return -1;
    }
    if (iter_opt == nullptr)
        return 1;
    const test_table_entry *e = test_entry(run_opts.selected_test - 1);
    if (e->num == -1) {
        test_print_err("-%s option is not valid for test %d:%s\n", iter_opt,
                       run_opts.selected_test, e->name);
        return -1;
    }
    if (run_opts.selected_iter < 1 || run_opts.selected_iter > e->num) {
        test_print_err("Invalid -%s value for test %d:%s\t(Value must be in the range %d..%d)\n",
                       iter_opt, run_opts.selected_test, e->name, 1, e->num);
        return -1;
    }
    return 1;
}

// Reads on from the parser's current position. Stops with 0 at the first option of the program
// itself or at an error (-1 lies below OPT_HELP), and returns 1 once the options are used up.
int test_skip_common_options(void)
{
    int c;
    while ((c = opt_next_choice()) != 0)
        if (c < OPT_HELP || c > OPT_SEED)
            return 0;
    return 1;
}

int test_get_argument_count(void)
{
    return opt_remaining_count();
}

const char *test_get_argument(size_t n)
{
    TESTUTIL_ASSERT(n < TSRN_NELEM(used));
    char **argv = opt_remaining();
    if (argv == nullptr || n >= static_cast<size_t>(opt_remaining_count()))
        return nullptr;
    used[n] = 1;
    return argv[n];
}

void opt_warn_leftover_args(void)
{
    const int count = opt_remaining_count();
    char **argv = opt_remaining();
    const int limit = count < 100 ? count : 100;
    for (int i = 0; i < limit; i++)
        if (!used[i])
            test_print_err("Warning ignored command-line argument %d: %s\n", i, argv[i]);
    if (count > 100)
        test_print_err("Warning arguments %d and later unchecked\n", 100);
}

uint32_t test_rand_next(void)
{
    if (rng.pos == 31)
        rng.pos = 0;
    // The slot at pos holds the value from 31 steps back, and (pos + 28) % 31 is the slot three
    // behind it: 0 for pos 3, 28 for pos 0.
    rng.word[rng.pos] += rng.word[(rng.pos + 28) % 31];
    uint32_t r = rng.word[rng.pos] >> 1;
    rng.pos++;
    return r;
}

void test_rand_seed(int seed)
{
    rng.word[0] = static_cast<uint32_t>(seed);
    for (int i = 1; i < 31; i++) {
        // The product can exceed 32 bits, hence the 64-bit prev: seed 1 gives 16807, then
        // 282475249.
        int64_t prev = static_cast<int32_t>(rng.word[i - 1]);
        rng.word[i] = static_cast<uint32_t>((16807 * prev) % 2147483647);
    }
    // Ten full passes over the 31 words are thrown away, which mixes the seeded values and brings
    // pos back to the same slot.
    for (int i = 0; i < 310; i++)
        test_rand_next();
}
