// The test framework: a driver with a table of named tests and TAP output,
// output streams, checks with failure reports, shared options and a random
// order, and the memory-failure injector. A test program defines
// setup_tests() (and optionally test_global_init(), cleanup_tests() and
// test_get_options()) and links tessarn_testutil and tessarn_testutil_main.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/evp.h"
#include "tessarn/x509.h"
#include "opt.h"

#define TEST_SKIP_VERDICT 123
#define TEST_MAX_TESTS 1024

// ---- Output streams ----

extern BIO *bio_out;  // diagnostics on standard output ("# " marked)
extern BIO *bio_err;  // diagnostics and failure reports on standard error

struct test_thread_streams {
    BIO *out;   // replaces bio_out for this thread's writes when set
    BIO *err;   // replaces bio_err for this thread's writes when set
    int depth;  // how often this thread holds the output lock
};

void test_streams_open();
void test_streams_close();
void test_streams_set_level(int spaces);
test_thread_streams *test_thread_streams_get();

#define TESTUTIL_PRINTF(f, a) __attribute__((format(printf, f, a)))
int test_vprint_out(const char *fmt, va_list ap) TESTUTIL_PRINTF(1, 0);
int test_print_out(const char *fmt, ...) TESTUTIL_PRINTF(1, 2);
int test_vprint_err(const char *fmt, va_list ap) TESTUTIL_PRINTF(1, 0);
int test_print_err(const char *fmt, ...) TESTUTIL_PRINTF(1, 2);
int test_vprint_tap(const char *fmt, va_list ap) TESTUTIL_PRINTF(1, 0);
int test_print_tap(const char *fmt, ...) TESTUTIL_PRINTF(1, 2);
int test_flush_out();
int test_flush_err();
int test_flush_tap();
int test_output_lock();
void test_output_unlock();

// ---- Registration and driver ----

struct test_table_entry {
    const char *name;
    int (*single)(void);
    int (*iterated)(int);
    int num;  // -1 for a single test
    int flags;
    int mfail_flags;
    int mfail_count;
};

#define TEST_FLAG_SUBTEST 0x1
#define TEST_FLAG_MFAIL 0x2

// Memory-failure options of a registered test.
#define MFAIL_TEST_LENIENT 0x1
#define MFAIL_TEST_SAMPLED 0x2

// Each returns 1, or 0 (with a message) when the table is full; a program
// whose registration failed runs no test and exits with 1.
int test_register_single(const char *name, int (*fn)(void));
int test_register_iterated(const char *name, int (*fn)(int), int num, int subtest);
int test_register_mfail(const char *name, int (*fn)(void), int mfail_flags, int mfail_count);
int test_register_mfail_iterated(const char *name, int (*fn)(int), int num, int mfail_flags,
                                 int mfail_count);

#define ADD_TEST(fn) test_register_single(#fn, fn)
#define ADD_ALL_TESTS(fn, num) test_register_iterated(#fn, fn, num, 1)
#define ADD_MFAIL_TEST(fn, flags, count) test_register_mfail(#fn, fn, flags, count)
#define ADD_MFAIL_ALL_TESTS(fn, num, flags, count) \
    test_register_mfail_iterated(#fn, fn, num, flags, count)

int test_framework_setup(int argc, char *argv[]);
int test_framework_pulldown(int code);
int test_run_all(const char *progname);
void test_report_verdict(int verdict, const char *fmt, ...) TESTUTIL_PRINTF(2, 3);
int test_level();
void test_set_level(int spaces);
int test_count_registered();
const test_table_entry *test_entry(int index);
// The driver's entry point (tessarn_testutil_main calls it from main).
int test_main(int argc, char *argv[]);

// Program hooks. setup_tests: positive to run, 0 to print the usage,
// negative to fail. The main object has defaults for the other three.
int test_global_init(void);
int setup_tests(void);
void cleanup_tests(void);
const option_entry *test_get_options(void);

// ---- Shared options, positional arguments, random order ----

const option_entry *test_common_options_table(void);
int test_process_common_options(void);
const char *test_get_argument(size_t n);
int test_get_argument_count(void);
int test_skip_common_options(void);
void opt_warn_leftover_args(void);
void test_rand_seed(int seed);
uint32_t test_rand_next(void);
int parse_nonneg_int(const char *text, int *out);
// Run-state set by the shared options (read by the driver).
struct test_run_options {
    int list;
    int selected_test;  // 1-based, -1 for all
    int selected_iter;  // 1-based, -1 for all
    int shuffle;
    int seed;
};
test_run_options *test_options();

// Rebuilds the argument vector from the wide command line on Windows; does
// nothing elsewhere.
void win32_utf8_argv(int *argc, char ***argv);

// ---- Checks and reports ----

int check_true(const char *file, int line, const char *s, int b);
int check_false(const char *file, int line, const char *s, int b);

#define TESTUTIL_DECLARE_CHECKS(name, type)                                                  \
    int check_##name##_eq(const char *, int, const char *, const char *, type, type);      \
    int check_##name##_ne(const char *, int, const char *, const char *, type, type);      \
    int check_##name##_lt(const char *, int, const char *, const char *, type, type);      \
    int check_##name##_le(const char *, int, const char *, const char *, type, type);      \
    int check_##name##_gt(const char *, int, const char *, const char *, type, type);      \
    int check_##name##_ge(const char *, int, const char *, const char *, type, type);
TESTUTIL_DECLARE_CHECKS(int, int)
TESTUTIL_DECLARE_CHECKS(long, long)
TESTUTIL_DECLARE_CHECKS(int64, int64_t)
TESTUTIL_DECLARE_CHECKS(uint, unsigned int)
TESTUTIL_DECLARE_CHECKS(uchar, unsigned char)
TESTUTIL_DECLARE_CHECKS(ulong, unsigned long)
TESTUTIL_DECLARE_CHECKS(size_t, size_t)
TESTUTIL_DECLARE_CHECKS(uint64, uint64_t)
#undef TESTUTIL_DECLARE_CHECKS

int check_ptr_nonnull(const char *file, int line, const char *s, const void *p);
int check_ptr_null(const char *file, int line, const char *s, const void *p);
int check_ptr_eq(const char *file, int line, const char *s1, const char *s2, const void *p1,
                 const void *p2);
int check_mem_eq(const char *file, int line, const char *s1, const char *s2, const void *a,
                 size_t an, const void *b, size_t bn);
int check_mem_ne(const char *file, int line, const char *s1, const char *s2, const void *a,
                 size_t an, const void *b, size_t bn);
int check_str_eq(const char *file, int line, const char *s1, const char *s2, const char *a,
                 const char *b);

void test_report_failure(const char *prefix, const char *file, int line, const char *type,
                         const char *left, const char *right, const char *op, const char *fmt,
                         ...) TESTUTIL_PRINTF(8, 9);
void test_failure_header(const char *prefix, const char *file, int line, const char *type,
                         const char *left, const char *right, const char *op);
void test_report_error(const char *fmt, ...) TESTUTIL_PRINTF(1, 2);
void test_report_info(const char *fmt, ...) TESTUTIL_PRINTF(1, 2);
int test_report_skip(const char *fmt, ...) TESTUTIL_PRINTF(1, 2);
void test_report_note(const char *fmt, ...) TESTUTIL_PRINTF(1, 2);
void test_report_library_errors(void);
int test_print_error_line(const char *str, size_t len, void *u);

#define TEST_true(a) check_true(__FILE__, __LINE__, #a, (a) != 0)
#define TEST_false(a) check_false(__FILE__, __LINE__, #a, (a) != 0)
#define TEST_ptr(a) check_ptr_nonnull(__FILE__, __LINE__, #a, a)
#define TEST_ptr_null(a) check_ptr_null(__FILE__, __LINE__, #a, a)
#define TEST_ptr_eq(a, b) check_ptr_eq(__FILE__, __LINE__, #a, #b, a, b)
#define TEST_mem_eq(a, m, b, n) check_mem_eq(__FILE__, __LINE__, #a, #b, a, m, b, n)
#define TEST_mem_ne(a, m, b, n) check_mem_ne(__FILE__, __LINE__, #a, #b, a, m, b, n)
#define TEST_str_eq(a, b) check_str_eq(__FILE__, __LINE__, #a, #b, a, b)
#define TESTUTIL_CHECK_MACRO(t, op, a, b) check_##t##_##op(__FILE__, __LINE__, #a, #b, a, b)
#define TEST_int_eq(a, b) TESTUTIL_CHECK_MACRO(int, eq, a, b)
#define TEST_int_ne(a, b) TESTUTIL_CHECK_MACRO(int, ne, a, b)
#define TEST_int_lt(a, b) TESTUTIL_CHECK_MACRO(int, lt, a, b)
#define TEST_int_le(a, b) TESTUTIL_CHECK_MACRO(int, le, a, b)
#define TEST_int_gt(a, b) TESTUTIL_CHECK_MACRO(int, gt, a, b)
#define TEST_int_ge(a, b) TESTUTIL_CHECK_MACRO(int, ge, a, b)
#define TEST_long_eq(a, b) TESTUTIL_CHECK_MACRO(long, eq, a, b)
#define TEST_long_gt(a, b) TESTUTIL_CHECK_MACRO(long, gt, a, b)
#define TEST_int64_eq(a, b) TESTUTIL_CHECK_MACRO(int64, eq, a, b)
#define TEST_uint_eq(a, b) TESTUTIL_CHECK_MACRO(uint, eq, a, b)
#define TEST_uint_gt(a, b) TESTUTIL_CHECK_MACRO(uint, gt, a, b)
#define TEST_uchar_eq(a, b) TESTUTIL_CHECK_MACRO(uchar, eq, a, b)
#define TEST_ulong_eq(a, b) TESTUTIL_CHECK_MACRO(ulong, eq, a, b)
#define TEST_size_t_eq(a, b) TESTUTIL_CHECK_MACRO(size_t, eq, a, b)
#define TEST_size_t_lt(a, b) TESTUTIL_CHECK_MACRO(size_t, lt, a, b)
#define TEST_size_t_le(a, b) TESTUTIL_CHECK_MACRO(size_t, le, a, b)
#define TEST_size_t_gt(a, b) TESTUTIL_CHECK_MACRO(size_t, gt, a, b)
#define TEST_size_t_ge(a, b) TESTUTIL_CHECK_MACRO(size_t, ge, a, b)
#define TEST_uint64_eq(a, b) TESTUTIL_CHECK_MACRO(uint64, eq, a, b)
#define TEST_uint64_ne(a, b) TESTUTIL_CHECK_MACRO(uint64, ne, a, b)
#define TEST_uint64_lt(a, b) TESTUTIL_CHECK_MACRO(uint64, lt, a, b)
#define TEST_uint64_gt(a, b) TESTUTIL_CHECK_MACRO(uint64, gt, a, b)
#define TEST_error(...) test_report_error(__VA_ARGS__)
#define TEST_info(...) test_report_info(__VA_ARGS__)
#define TEST_skip(...) test_report_skip(__VA_ARGS__)
#define TEST_note(...) test_report_note(__VA_ARGS__)

// ---- Test data loaders ----
// Joins a NULL-terminated array of strings into one new string (release
// with TSRN_free); *out_len (when given) receives its length.
char *test_join_lines(const char *const *lines, size_t *out_len);
// One private key or certificate from an array of PEM lines (each with its
// own line end); NULL when none can be read, the reason in the error queue.
EVP_PKEY *PKEY_from_strings(const char *const *lines);
X509 *X509_from_strings(const char *const *lines);

// Stops the program with "assertion failed: <e>" when e is false.
#define TESTUTIL_ASSERT(e) \
    ((e) ? (void)0 : TESSARN_die("assertion failed: " #e, TESTUTIL_SOURCE, __LINE__))
