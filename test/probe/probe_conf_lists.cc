// CONF_parse_list: a separator splits the text into its elements, and a
// separator whose low byte is NUL is refused before any callback.
#include <cstring>
#include <initializer_list>

#include "tessarn/conf.h"
#include "tessarn/err.h"
#include "testutil.h"

namespace {

const char *const expected[] = {"one", "two"};
const int num_expected = 2;
int callback_count = 0;

// arg points to the index of the next expected element. The bound is tested first because the
// later operands read expected[*idx], so a third element fails the test instead of reading past
// the array. The contents are compared by length, so elem need not end in NUL.
int check_list_cb(const char *elem, int len, void *arg)
{
    int *idx = static_cast<int *>(arg);
    if (!TEST_int_lt(*idx, num_expected) || !TEST_ptr(elem)
        || !TEST_int_eq(len, static_cast<int>(strlen(expected[*idx])))
        || !TEST_mem_eq(elem, static_cast<size_t>(len), expected[*idx], strlen(expected[*idx])))
        return 0;
    ++*idx;
    return 1;
}

int count_and_stop_cb(const char *, int, void *)
{
    callback_count++;
    return 0;
}

int test_valid_separator(void)
{
    int idx = 0;
    ERR_clear_error();
    // A parse that stops early leaves idx at 1 although each callback passed, so the count is
    // checked as well.
    return TEST_true(CONF_parse_list("one,two", ',', 0, check_list_cb, &idx))
           && TEST_int_eq(idx, num_expected) && TEST_ulong_eq(ERR_get_error(), 0UL);
}

// Only the low byte of the separator counts: 0, 256 and -256 are all NUL.
int nul_separator_refused(int sep)
{
    ERR_clear_error();
    callback_count = 0;
    int ok = TEST_false(CONF_parse_list("entry", sep, 0, count_and_stop_cb, nullptr))
             && TEST_int_eq(callback_count, 0);
    if (ok) {
        const unsigned long err = ERR_get_error();
        // The literal pins the number behind the reason name, and the empty queue afterwards shows
        // that exactly one error was raised.
        ok = TEST_int_eq(ERR_GET_LIB(err), ERR_LIB_CONF)
             && TEST_int_eq(ERR_GET_REASON(err), ERR_R_PASSED_INVALID_ARGUMENT)
             && TEST_int_eq(ERR_GET_REASON(err), 524550)
             && TEST_ulong_eq(ERR_get_error(), 0UL);
    }
    if (!ok)
        TEST_info("separator %d", sep);
    ERR_clear_error();
    return ok;
}

int test_nul_separator(void)
{
    int ok = 1;
    // The &= below lets the remaining separators run after one has failed.
    for (int sep : {0, 256, -256})
        ok &= nul_separator_refused(sep);
    return ok;
}

}  // namespace

int setup_tests(void)
{
    ADD_TEST(test_valid_separator);
    ADD_TEST(test_nul_separator);
    return 1;
}
