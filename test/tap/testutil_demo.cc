// A small program on the test driver: single, iterated and
// allocation-failure tests. With the argument "with-failures" it also
// registers tests that fail, so that their reports can be checked.
#include <cstdlib>
#include <cstring>

#include "mfail.h"
#include "tessarn/buffer.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "testutil.h"

namespace {

int test_single_pass(void)
{
    return TEST_int_eq(2 + 2, 4);
}

int test_single_skip(void)
{
    return TEST_skip("nothing to do here");
}

int test_iterated(int i)
{
    return TEST_int_lt(i, 3);
}

int test_iterated_flat(int i)
{
    return TEST_int_ge(i, 0);
}

int test_iterated_skip(int)
{
    return TEST_SKIP_VERDICT;
}

// Five counted allocations in the guarded section.
int test_mfail_five(void)
{
    void *p[5] = {};
    int ok = 1;
    mfail_arm();
    for (int i = 0; i < 5 && ok; i++)
        ok = (p[i] = CRYPTO_malloc(16, __FILE__, __LINE__)) != nullptr;
    mfail_disarm();
    for (void *q : p)
        CRYPTO_free(q, __FILE__, __LINE__);
    if (ok)
        return 1;
    return mfail_was_triggered() ? 0 : -1;
}

// Ten allocations; reports which one failed so that the sampled points can
// be read from the output.
int test_mfail_sampled(int)
{
    void *p[10] = {};
    int failed = -1;
    mfail_arm();
    for (int i = 0; i < 10; i++)
        if ((p[i] = CRYPTO_malloc(8, __FILE__, __LINE__)) == nullptr && failed < 0)
            failed = i;
    mfail_disarm();
    for (void *q : p)
        CRYPTO_free(q, __FILE__, __LINE__);
    if (failed < 0)
        return 1;
    test_print_out("allocation %d failed\n", failed);
    return 0;
}

// A growing buffer: a failed growth must leave the buffer usable and free.
int test_mfail_buffer(void)
{
    BUF_MEM *b = BUF_MEM_new();
    if (!TEST_ptr(b))
        return -1;
    mfail_arm();
    int ok = BUF_MEM_grow(b, 100) == 100 && BUF_MEM_grow(b, 5000) == 5000;
    mfail_disarm();
    BUF_MEM_free(b);
    return ok;
}

int test_fail_int(void)
{
    int one = 1, two = 2;
    return TEST_int_eq(one, two);
}

int test_fail_iteration(int i)
{
    return TEST_int_ne(i, 1);
}

int test_fail_mem(void)
{
    unsigned char a[41];
    for (size_t i = 0; i < sizeof(a); i++)
        a[i] = static_cast<unsigned char>(i);
    return TEST_mem_eq(a, 40, a, 41);
}

int test_fail_str(void)
{
    const char *empty = "", *null = nullptr;
    return TEST_str_eq(empty, null);
}

// Fails with a library error queued: the driver prints the queue.
int test_fail_library_error(void)
{
    ERR_raise(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT);
    return 0;
}

// Ignores a failed allocation: the injector must report it.
int test_mfail_unhandled(void)
{
    mfail_arm();
    void *p = CRYPTO_malloc(32, __FILE__, __LINE__);
    mfail_disarm();
    CRYPTO_free(p, __FILE__, __LINE__);
    ERR_clear_error();
    return 1;
}

// Fails even without an injected failure: the counting run reports it.
int test_mfail_counting_fails(void)
{
    return 0;
}

// Calls a failed allocation wrong whatever the point.
int test_mfail_unconditional(void)
{
    mfail_arm();
    void *p = CRYPTO_malloc(32, __FILE__, __LINE__);
    mfail_disarm();
    CRYPTO_free(p, __FILE__, __LINE__);
    ERR_clear_error();
    return p != nullptr ? 1 : -1;
}

}  // namespace

// Fails when asked to, so that the driver's answer can be seen.
int test_global_init(void)
{
    return getenv("TESTUTIL_DEMO_FAIL_INIT") == nullptr;
}

int setup_tests(void)
{
    const char *mode = test_get_argument(0);
    if (mode != nullptr && strcmp(mode, "none") == 0)
        return 1;
    if (mode != nullptr && strcmp(mode, "usage") == 0)
        return 0;
    ADD_TEST(test_single_pass);
    ADD_TEST(test_single_skip);
    ADD_ALL_TESTS(test_iterated, 3);
    test_register_iterated("test_iterated_flat", test_iterated_flat, 2, 0);
    ADD_ALL_TESTS(test_iterated_skip, 2);
    ADD_MFAIL_TEST(test_mfail_five, 0, 0);
    ADD_MFAIL_ALL_TESTS(test_mfail_sampled, 2, MFAIL_TEST_SAMPLED, 3);
    ADD_MFAIL_TEST(test_mfail_buffer, 0, 0);
    if (mode != nullptr && strcmp(mode, "with-failures") == 0) {
        ADD_TEST(test_fail_int);
        ADD_ALL_TESTS(test_fail_iteration, 3);
        ADD_TEST(test_fail_mem);
        ADD_TEST(test_fail_str);
        ADD_TEST(test_fail_library_error);
        ADD_MFAIL_TEST(test_mfail_unhandled, 0, 0);
        ADD_MFAIL_TEST(test_mfail_counting_fails, 0, 0);
        ADD_MFAIL_TEST(test_mfail_unconditional, MFAIL_TEST_LENIENT, 0);
    } else if (mode != nullptr && strcmp(mode, "overflow") == 0) {
        for (int i = 0; i < TEST_MAX_TESTS; i++)
            ADD_TEST(test_single_pass);
    }
    return 1;
}
