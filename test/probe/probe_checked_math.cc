// The overflow-checked integer operations: for every tabled pair of operands
// exactly when each operation reports an error, that without one the result
// is the plain arithmetic result, that multiply-then-divide is exact although
// the product overflows, and that a failing call adds its mark to the error
// word without clearing bits already there. Built once on the portable
// implementation (TSRN_SAFE_MATH_PORTABLE) and once on the compiler's
// overflow built-ins.
#include <climits>
#include <cstdint>
#include <initializer_list>

#include "internal/safe_math.h"
#include "safe_math_tables.h"
#include "testutil.h"

namespace {

using namespace safe_math_tables;

#define NELEM(x) static_cast<int>(sizeof(x) / sizeof((x)[0]))

int test_limits(void)
{
    return TEST_int_eq(TSRN_SAFE_MATH_MINS(signed char), SCHAR_MIN)
           && TEST_int_eq(TSRN_SAFE_MATH_MAXS(signed char), SCHAR_MAX)
           && TEST_uint_eq(TSRN_SAFE_MATH_MAXU(unsigned char), UCHAR_MAX)
           && TEST_int_eq(TSRN_SAFE_MATH_MINS(short), SHRT_MIN)
           && TEST_int_eq(TSRN_SAFE_MATH_MAXS(short), SHRT_MAX)
           && TEST_uint_eq(TSRN_SAFE_MATH_MAXU(unsigned short), USHRT_MAX)
           && TEST_int_eq(TSRN_SAFE_MATH_MINS(int), INT_MIN)
           && TEST_int_eq(TSRN_SAFE_MATH_MAXS(int), INT_MAX)
           && TEST_uint_eq(TSRN_SAFE_MATH_MAXU(unsigned int), UINT_MAX)
           && TEST_long_eq(TSRN_SAFE_MATH_MINS(long), LONG_MIN)
           && TEST_long_eq(TSRN_SAFE_MATH_MAXS(long), LONG_MAX)
           && TEST_ulong_eq(TSRN_SAFE_MATH_MAXU(unsigned long), ULONG_MAX)
           && TEST_int64_eq(TSRN_SAFE_MATH_MINS(int64_t), INT64_MIN)
           && TEST_int64_eq(TSRN_SAFE_MATH_MAXS(int64_t), INT64_MAX)
           && TEST_uint64_eq(TSRN_SAFE_MATH_MAXU(uint64_t), UINT64_MAX);
}

// ---- Small types: multiply-then-divide, one error word for the whole test ----

// Each step: the result and the error word after the call.
template <typename T>
struct small_step {
    T result;
    int err;
};

template <typename T>
int check_small_steps(T (*muldiv)(T, T, T, int *), const T (*args)[3],
                      const small_step<T> *steps, int n)
{
    int err = 0;
    for (int i = 0; i < n; i++) {
        const T r = muldiv(args[i][0], args[i][1], args[i][2], &err);
        if (!TEST_int_eq(static_cast<int>(r), static_cast<int>(steps[i].result))
            || !TEST_int_eq(err, steps[i].err)) {
            TEST_info("step %d: %d x %d / %d", i, static_cast<int>(args[i][0]),
                      static_cast<int>(args[i][1]), static_cast<int>(args[i][2]));
            return 0;
        }
    }
    return 1;
}

// Signed: six exact results, then six calls that overflow (or divide by 0)
// towards the maximum or the minimum.
#define SIGNED_SMALL_TEST(fn, type, name, MIN, MAX)                                     \
    int fn(void)                                                                       \
    {                                                                                  \
        static const type args[][3] = {                                                \
            {3, 1, 1},     {MAX, 1, 1},    {MIN, 1, 1},   {MIN, 2, 4},                 \
            {MIN, -1, -1}, {MAX - 1, MAX - 1, MAX},                                    \
            {MAX, 2, 1},   {MIN, 2, 1},    {MIN, MIN, 1}, {3, 4, 0},                   \
            {MAX, 2, -1},  {MIN, -2, -1},                                              \
        };                                                                             \
        static const small_step<type> steps[] = {                                      \
            {3, 0},   {MAX, 0}, {MIN, 0}, {MIN / 2, 0}, {MIN, 0}, {MAX - 2, 0},        \
            {MAX, 1}, {MIN, 1}, {MAX, 1}, {MAX, 1},     {MIN, 1}, {MIN, 1},            \
        };                                                                             \
        return check_small_steps<type>(safe_muldiv_##name, args, steps, NELEM(steps)); \
    }

// Unsigned: five exact results, two failing calls (0 for c = 0 with a zero
// operand, the maximum on overflow), then an exact call whose success leaves
// the collected error in place.
#define UNSIGNED_SMALL_TEST(fn, type, name, MAX)                                        \
    int fn(void)                                                                       \
    {                                                                                  \
        static const type args[][3] = {                                                \
            {3, 1, 1}, {MAX, 1, 1}, {1, MAX, 1}, {MAX, MAX, MAX}, {MAX - 1, MAX - 1, MAX}, \
            {0, 5, 0}, {MAX, 2, 1}, {3, 1, 3},                                         \
        };                                                                             \
        static const small_step<type> steps[] = {                                      \
            {3, 0}, {MAX, 0}, {MAX, 0}, {MAX, 0}, {MAX - 2, 0}, {0, 1}, {MAX, 1}, {1, 1}, \
        };                                                                             \
        return check_small_steps<type>(safe_muldiv_##name, args, steps, NELEM(steps)); \
    }

SIGNED_SMALL_TEST(test_schar_ops, signed char, schar, SCHAR_MIN, SCHAR_MAX)
SIGNED_SMALL_TEST(test_short_ops, short, short, SHRT_MIN, SHRT_MAX)
UNSIGNED_SMALL_TEST(test_uchar_ops, unsigned char, uchar, UCHAR_MAX)
UNSIGNED_SMALL_TEST(test_ushort_ops, unsigned short, ushort, USHRT_MAX)

// ---- int, unsigned int, size_t: the ten operations per row ----

// The ten operations of one integer type.
template <typename T>
struct ops {
    T (*add)(T, T, int *);
    T (*sub)(T, T, int *);
    T (*mul)(T, T, int *);
    T (*div)(T, T, int *);
    T (*mod)(T, T, int *);
    T (*div_round_up)(T, T, int *);
    T (*neg)(T, int *);
    T (*abs)(T, int *);
    T (*muldiv)(T, T, T, int *);
};

#define OPS(name)                                                                         \
    {safe_add_##name, safe_sub_##name, safe_mul_##name, safe_div_##name, safe_mod_##name, \
     safe_div_round_up_##name, safe_neg_##name, safe_abs_##name, safe_muldiv_##name}

const ops<int> int_ops = OPS(int);
const ops<unsigned int> uint_ops = OPS(uint);
const ops<size_t> size_t_ops = OPS(size_t);
const ops<int64_t> int64_t_ops = OPS(int64_t);
const ops<uint64_t> uint64_t_ops = OPS(uint64_t);

// Result comparisons through the check of the operand type.
int eq(int r, int want) { return TEST_int_eq(r, want); }
int eq(unsigned int r, unsigned int want) { return TEST_uint_eq(r, want); }
int eq(unsigned long r, unsigned long want) { return TEST_size_t_eq(r, want); }
int eq(long r, long want) { return TEST_int64_eq(r, want); }

void report(int a, int b, int r, int err)
{
    TEST_info("a = %d  b = %d  r = %d  err = %d", a, b, r, err);
}
void report(unsigned int a, unsigned int b, unsigned int r, int err)
{
    TEST_info("a = %u  b = %u  r = %u  err = %d", a, b, r, err);
}
void report(size_t a, size_t b, size_t r, int err)
{
    TEST_info("a = %zu  b = %zu  r = %zu  err = %d", a, b, r, err);
}

// One binary operation: the error flag as tabled and, without an error,
// the plain result (computed only then: it is defined only then).
template <typename T, typename Ref>
int check_binary(T (*op)(T, T, int *), T a, T b, int flag, Ref ref, T *r, int *err)
{
    *err = 0;
    *r = op(a, b, err);
    if (!TEST_int_eq(*err, flag))
        return 0;
    return *err != 0 || eq(*r, static_cast<T>(ref(a, b)));
}

template <typename T>
int check_div_round_up(const ops<T> &o, T a, T b, int flag, T *r, int *err)
{
    *err = 0;
    *r = o.div_round_up(a, b, err);
    if (!TEST_int_eq(*err, flag) || *err != 0)
        return *err == flag;
    // The rule is a / b, plus 1 when the remainder is non-zero; for
    // operands of different signs that is not the ceiling.
    int ref_err = 0;
    T s = a / b;
    if (a % b != 0)
        s = o.add(s, 1, &ref_err);
    return ref_err != 0 || eq(*r, s);
}

template <typename T>
int check_unary(T (*op)(T, int *), T a, int flag, T want, T *r, int *err)
{
    *err = 0;
    *r = op(a, err);
    return TEST_int_eq(*err, flag) && (*err != 0 || eq(*r, want));
}

template <typename T, typename Row>
int check_binary_ops(const ops<T> &o, const Row &t, T *r, int *err)
{
    return check_binary(o.add, t.a, t.b, t.add, [](T x, T y) { return x + y; }, r, err)
           && check_binary(o.sub, t.a, t.b, t.sub, [](T x, T y) { return x - y; }, r, err)
           && check_binary(o.mul, t.a, t.b, t.mul, [](T x, T y) { return x * y; }, r, err)
           && check_binary(o.div, t.a, t.b, t.div, [](T x, T y) { return x / y; }, r, err)
           && check_binary(o.mod, t.a, t.b, t.mod, [](T x, T y) { return x % y; }, r, err)
           && check_div_round_up(o, t.a, t.b, t.div_up, r, err);
}

int test_int_ops(int n)
{
    const IntRow &t = kInts[n];
    int r = 0, err = 0;
    const auto absval = [](int x) { return x < 0 ? -x : x; };
    // The plain value of a negation the table flags (-INT_MIN) is not formed.
    const int ok = check_binary_ops(int_ops, t, &r, &err)
                   && check_unary(int_ops.neg, t.a, t.neg_a, t.neg_a ? 0 : -t.a, &r, &err)
                   && check_unary(int_ops.neg, t.b, t.neg_b, t.neg_b ? 0 : -t.b, &r, &err)
                   && check_unary(int_ops.abs, t.a, t.abs_a, t.abs_a ? 0 : absval(t.a), &r, &err)
                   && check_unary(int_ops.abs, t.b, t.abs_b, t.abs_b ? 0 : absval(t.b), &r, &err);
    if (!ok)
        report(t.a, t.b, r, err);
    return ok;
}

template <typename T>
int unsigned_ops(const ops<T> &o, const URow<T> &t)
{
    T r = 0;
    int err = 0;
    const int ok = check_binary_ops(o, t, &r, &err)
                   && check_unary(o.neg, t.a, t.a != 0, T(0), &r, &err)
                   && check_unary(o.neg, t.b, t.b != 0, T(0), &r, &err)
                   && check_unary(o.abs, t.a, 0, t.a, &r, &err)
                   && check_unary(o.abs, t.b, 0, t.b, &r, &err);
    if (!ok)
        report(t.a, t.b, r, err);
    return ok;
}

int test_uint_ops(int n)
{
    return unsigned_ops(uint_ops, kUints[n]);
}

int test_size_t_ops(int n)
{
    return unsigned_ops(size_t_ops, kSizeTs[n]);
}

// ---- Multiply-then-divide: the exact quotient of a x b / c ----

// Both orders of a and b, with an error word starting at 0 and at 2 (a bit
// the call must keep).
template <typename T>
int check_muldiv(const ops<T> &o, const MulDivRow<T> &t, T max, int n)
{
    for (int e : {0, 2}) {
        for (int swap = 0; swap < 2; swap++) {
            int err = e;
            const T r = swap ? o.muldiv(t.b, t.a, t.c, &err) : o.muldiv(t.a, t.b, t.c, &err);
            if (!TEST_int_eq(err, e | t.err) || (t.err == 0 && !eq(r, t.result))
                || (t.c == 0 && !eq(r, (t.a == 0 || t.b == 0) ? T(0) : max))) {
                TEST_info("case %d: initial error = %d, swap = %d", n, e, swap);
                return 0;
            }
        }
    }
    return 1;
}

int test_int_muldiv(int n)
{
    return check_muldiv(int_ops, kMulDivInts[n], INT_MAX, n);
}

int test_uint_muldiv(int n)
{
    return check_muldiv(uint_ops, kMulDivUints[n], UINT_MAX, n);
}

int test_int64_t_muldiv(int n)
{
    return check_muldiv(int64_t_ops, kMulDivInt64s[n], INT64_MAX, n);
}

int test_uint64_t_muldiv(int n)
{
    return check_muldiv(uint64_t_ops, kMulDivUint64s[n], UINT64_MAX, n);
}

}  // namespace

int setup_tests(void)
{
    ADD_TEST(test_limits);
    ADD_TEST(test_schar_ops);
    ADD_TEST(test_uchar_ops);
    ADD_TEST(test_short_ops);
    ADD_TEST(test_ushort_ops);
    ADD_ALL_TESTS(test_int_ops, NELEM(kInts));
    ADD_ALL_TESTS(test_uint_ops, NELEM(kUints));
    ADD_ALL_TESTS(test_size_t_ops, NELEM(kSizeTs));
    ADD_ALL_TESTS(test_int_muldiv, NELEM(kMulDivInts));
    ADD_ALL_TESTS(test_uint_muldiv, NELEM(kMulDivUints));
    ADD_ALL_TESTS(test_int64_t_muldiv, NELEM(kMulDivInt64s));
    ADD_ALL_TESTS(test_uint64_t_muldiv, NELEM(kMulDivUint64s));
    return 1;
}
