// Checks of the overflow-checked integer operations, included by one test
// file per implementation. The including file defines SAFE_MATH_SUITE (the
// test-suite name) and, for the portable implementation,
// TSRN_SAFE_MATH_PORTABLE before including this file.
//
// Two kinds of checks: the tables of operands with their expected error
// flags, and a cross-check of every operation on many operand pairs and
// triples against exact 128-bit arithmetic.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdint.h>

#include <limits>
#include <type_traits>
#include <vector>

#include "internal/safe_math.h"
#include "safe_math_tables.h"

namespace {

using namespace safe_math_tables;

// ---- Per-type adapters ----

#define SAFE_MATH_OPS(tag, name, T)                                                  \
    struct tag {                                                                     \
        using type = T;                                                              \
        static T add(T a, T b, int *e) { return safe_add_##name(a, b, e); }          \
        static T sub(T a, T b, int *e) { return safe_sub_##name(a, b, e); }          \
        static T mul(T a, T b, int *e) { return safe_mul_##name(a, b, e); }          \
        static T div(T a, T b, int *e) { return safe_div_##name(a, b, e); }          \
        static T mod(T a, T b, int *e) { return safe_mod_##name(a, b, e); }          \
        static T div_up(T a, T b, int *e) { return safe_div_round_up_##name(a, b, e); } \
        static T neg(T a, int *e) { return safe_neg_##name(a, e); }                  \
        static T abs(T a, int *e) { return safe_abs_##name(a, e); }                  \
        static T muldiv(T a, T b, T c, int *e) { return safe_muldiv_##name(a, b, c, e); } \
    };

// Each line stamps out a struct that gives one type's functions common names, so a template can
// take the struct as its parameter O and call O::add without knowing the type. The function suffix
// and the type are passed separately because a type such as signed char cannot be pasted into a
// name. For OpsSchar, add calls safe_add_schar.
SAFE_MATH_OPS(OpsSchar, schar, signed char)
SAFE_MATH_OPS(OpsUchar, uchar, unsigned char)
SAFE_MATH_OPS(OpsShort, short, short)
SAFE_MATH_OPS(OpsUshort, ushort, unsigned short)
SAFE_MATH_OPS(OpsInt, int, int)
SAFE_MATH_OPS(OpsUint, uint, unsigned int)
SAFE_MATH_OPS(OpsLong, long, long)
SAFE_MATH_OPS(OpsUlong, ulong, unsigned long)
SAFE_MATH_OPS(OpsInt64, int64_t, int64_t)
SAFE_MATH_OPS(OpsUint64, uint64_t, uint64_t)
SAFE_MATH_OPS(OpsSizeT, size_t, size_t)

using i128 = __int128;
using u128 = unsigned __int128;

// Operand sets around the interesting boundaries of a type.
template <typename T>
std::vector<T> interesting_values()
{
    using L = std::numeric_limits<T>;
    // digits leaves out the sign bit: 31 for int, 32 for unsigned int.
    constexpr int bits = L::digits;  // value bits
    std::vector<T> v;
    if constexpr (std::is_signed_v<T>) {
        // Doubling q is the smallest overflow by two. For signed char q is 64: 64 * 2 = 128 does
        // not fit, -64 * 2 = -128 just does, and -65 * 2 = -130 does not.
        const T q = (T)((T)1 << (bits - 1));  // 2^(N-2) for an N-bit type
        for (T x : {L::min(), (T)(L::min() + 1), (T)(L::min() + 2), (T)(-q - 1), (T)-q, (T)-3,
                    (T)-2, (T)-1, (T)0, (T)1, (T)2, (T)3, (T)4, q, (T)(q + 1), (T)(L::max() / 2),
                    (T)(L::max() - 3), (T)(L::max() - 1), L::max()})
            v.push_back(x);
    } else {
        // The unsigned counterpart: for unsigned char h is 128, so h * 2 = 256 overflows while (h
        // - 1) * 2 = 254 fits.
        const T h = (T)((T)1 << (bits - 1));  // 2^(N-1)
        for (T x : {(T)0, (T)1, (T)2, (T)3, (T)4, (T)8, (T)16, (T)(h - 1), h, (T)(h + 1),
                    (T)(L::max() / 2), (T)(L::max() - 13), (T)(L::max() - 1), L::max()})
            v.push_back(x);
    }
    return v;
}

// Decides from the exact value whether an operation must report an error. The limits are widened
// to 128 bits so the comparison itself cannot wrap.
template <typename T>
bool fits(i128 v)
{
    return v >= (i128)std::numeric_limits<T>::min() && v <= (i128)std::numeric_limits<T>::max();
}

// The clamped result expected on overflow. It looks only at the sign, so it is meaningful only for
// a value that fits<T>() rejected. For an unsigned type, 3 - 5 = -2 gives 0, the type's minimum.
template <typename T>
T saturate(i128 v)
{
    return v < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}

// One binary operation against its exact value; err starts at 2 so that
// a cleared bit shows.
template <typename T, typename F>
void check_binary(const char *what, F op, T a, T b, bool fails, i128 exact, bool check_saturation)
{
    int err = 2;
    T r = op(a, b, &err);
    // A failure must set bit 0 and keep the 2 already there, giving 3; a success must leave 2
    // untouched. The casts to long long make character types print as numbers. A failed ASSERT
    // leaves only this function, so cross_check goes on to its next check.
    ASSERT_EQ(err, fails ? 3 : 2) << what << " a=" << (long long)a << " b=" << (long long)b;
    if (!fails) {
        // The result is widened rather than the exact value narrowed, so a wrapped result cannot
        // match by accident.
        ASSERT_EQ((i128)r, exact) << what << " a=" << (long long)a << " b=" << (long long)b;
    } else if (check_saturation) {
        // Callers turn this off where only the error flag is being tested, such as division by
        // zero.
        ASSERT_EQ(r, saturate<T>(exact)) << what << " a=" << (long long)a << " b=" << (long long)b;
    }
}

// Cross-checks every operation of O on all pairs of the given operands,
// and muldiv on every pair with every divisor of cvals.
template <typename O>
void cross_check(const std::vector<typename O::type> &vals,
                 const std::vector<typename O::type> &cvals)
{
    using T = typename O::type;
    using L = std::numeric_limits<T>;
    // The product of two 64-bit unsigned values can come close to 2^128, beyond signed 128-bit
    // range, so these types need a separate path. Signed 64-bit products reach at most 2^126 and
    // fit.
    constexpr bool is_u64 = !std::is_signed_v<T> && sizeof(T) == 8;

    for (T a : vals) {
        for (T b : vals) {
            const i128 A = (i128)a, B = (i128)b;
            check_binary<T>("add", O::add, a, b, !fits<T>(A + B), A + B, true);
            check_binary<T>("sub", O::sub, a, b, !fits<T>(A - B), A - B, true);
            if constexpr (is_u64) {
                const u128 p = (u128)a * (u128)b;
                // The product is clamped to the type's maximum before it becomes signed. On
                // overflow this still leaves a positive number, which saturate() maps to the
                // maximum; otherwise it is the exact product.
                check_binary<T>("mul", O::mul, a, b, p > (u128)L::max(), (i128)(p > (u128)L::max() ? (u128)L::max() : p), true);
            } else {
                check_binary<T>("mul", O::mul, a, b, !fits<T>(A * B), A * B, true);
            }
            // Zero divisors are split off first because A / B below would be undefined. The 0
            // passed as the exact value is never compared, since the operation is expected to fail
            // and saturation is not checked.
            if (b == 0) {
                check_binary<T>("div", O::div, a, b, true, 0, false);
                check_binary<T>("mod", O::mod, a, b, true, 0, false);
                check_binary<T>("div_up", O::div_up, a, b, true, 0, false);
            } else {
                const i128 q = A / B, m = A % B;
                // For signed types the quotient leaves the range only for the minimum divided by
                // -1: -128 / -1 = 128 in signed char, which must saturate to 127.
                check_binary<T>("div", O::div, a, b, !fits<T>(q), q, true);
                // The error depends on the quotient, not the remainder: -128 % -1 is exactly 0,
                // yet it must be flagged because 128 does not fit.
                check_binary<T>("mod", O::mod, a, b, !fits<T>(q), m, false);
                // 7 / 2 has q = 3 and m = 1, so 4 is expected. A nonzero remainder needs a divisor
                // of magnitude two or more, so the added one cannot push a quotient out of range.
                check_binary<T>("div_up", O::div_up, a, b, !fits<T>(q), q + (m != 0), false);
            }
            for (T c : cvals) {
                int err = 2;
                T r = O::muldiv(a, b, c, &err);
                // With a zero divisor the error is always set and the result depends only on
                // whether the product is zero: 0 if so, otherwise the type's maximum, even for a
                // negative product. The continue keeps the divisions below from dividing by zero.
                if (c == 0) {
                    ASSERT_EQ(err, 3);
                    ASSERT_EQ(r, (a == 0 || b == 0) ? (T)0 : L::max());
                    continue;
                }
                i128 q;
                bool ok;
                if constexpr (is_u64) {
                    // The full product, at most (2^64 - 1)^2, still fits in unsigned 128 bits.
                    const u128 uq = (u128)a * (u128)b / (u128)c;
                    ok = uq <= (u128)L::max();
                    // An oversized quotient may not fit in i128, so one past the maximum stands in
                    // for it; saturate() needs only a positive value.
                    q = ok ? (i128)uq : (i128)L::max() + 1;
                } else {
                    // Only the final quotient has to fit. For int, INT_MAX * 2 / 4 = 1073741823
                    // succeeds although the product exceeds INT_MAX.
                    q = A * B / (i128)c;  // truncates towards zero
                    ok = fits<T>(q);
                }
                ASSERT_EQ(err, ok ? 2 : 3) << "muldiv a=" << (long long)a << " b=" << (long long)b
                                           << " c=" << (long long)c;
                ASSERT_EQ(r, ok ? (T)q : saturate<T>(q))
                    << "muldiv a=" << (long long)a << " b=" << (long long)b << " c=" << (long long)c;
            }
        }
        // The unary operations depend on a alone, so they run once per a, outside the loop over b.
        int err = 2;
        T r = O::neg(a, &err);
        if constexpr (std::is_signed_v<T>) {
            // The signed minimum has no positive counterpart: -(-128) = 128 does not fit in signed
            // char. Only the flag is checked for it, not the returned value.
            ASSERT_EQ(err, a == L::min() ? 3 : 2);
            if (a != L::min()) {
                ASSERT_EQ(r, (T)-a);
            }
            // neg may have set bit 0, which would otherwise carry over into the check of abs.
            err = 2;
            r = O::abs(a, &err);
            ASSERT_EQ(err, a == L::min() ? 3 : 2);
            if (a != L::min()) {
                ASSERT_EQ(r, (T)(a < 0 ? -a : a));
            }
        } else {
            // Zero is the only unsigned value whose negation fits. Other operands must raise the
            // error, and the result is 0 either way.
            ASSERT_EQ(err, a != 0 ? 3 : 2);
            ASSERT_EQ(r, (T)0);
            err = 2;
            ASSERT_EQ(O::abs(a, &err), a);
            ASSERT_EQ(err, 2);
        }
    }
}

// Lists the whole range of a small type. The counter is an int so that it can step past the
// maximum and end the loop; a counter of type T would wrap from 127 to -128 and never stop. T must
// therefore be narrower than int.
template <typename T>
std::vector<T> all_values()
{
    std::vector<T> v;
    for (int x = std::numeric_limits<T>::min(); x <= std::numeric_limits<T>::max(); x++)
        v.push_back((T)x);
    return v;
}

// Runs one muldiv row with initial error words 0 and 2 and both orders of
// the first two operands.
template <typename T, typename F>
void check_muldiv_row(F muldiv, size_t row, T a, T b, T c, int err_flag, T result)
{
    // Starting from 2 as well as 0 shows that the flag is merged into the error word: a failing
    // row must turn 2 into 3, not 1.
    for (int e : {0, 2}) {
        // The product does not depend on operand order, so a row must give the same flag and
        // result with a and b exchanged.
        for (int swap = 0; swap < 2; swap++) {
            int err = e;
            T r = swap ? muldiv(b, a, c, &err) : muldiv(a, b, c, &err);
            SCOPED_TRACE(testing::Message() << "case " << row << ": initial error = " << e
                                            << ", swap = " << swap);
            EXPECT_EQ(err, e | err_flag);
            // The table's result column counts only for rows that succeed. For failing rows the
            // value is checked just when the divisor is zero.
            if (err_flag == 0) {
                EXPECT_EQ(r, result);
            }
            if (c == 0) {
                EXPECT_EQ(r, (a == 0 || b == 0) ? (T)0 : std::numeric_limits<T>::max());
            }
        }
    }
}

}  // namespace

TEST(SAFE_MATH_SUITE, Limits)
{
    // Narrow operands are promoted to int for the comparison, so a macro that yielded the wrong
    // sign for signed char or short would not match.
    EXPECT_EQ(TSRN_SAFE_MATH_MINS(signed char), SCHAR_MIN);
    EXPECT_EQ(TSRN_SAFE_MATH_MAXS(signed char), SCHAR_MAX);
    EXPECT_EQ(TSRN_SAFE_MATH_MAXU(unsigned char), UCHAR_MAX);
    EXPECT_EQ(TSRN_SAFE_MATH_MINS(short), SHRT_MIN);
    EXPECT_EQ(TSRN_SAFE_MATH_MAXS(short), SHRT_MAX);
    EXPECT_EQ(TSRN_SAFE_MATH_MAXU(unsigned short), USHRT_MAX);
    EXPECT_EQ(TSRN_SAFE_MATH_MINS(int), INT_MIN);
    EXPECT_EQ(TSRN_SAFE_MATH_MAXS(int), INT_MAX);
    EXPECT_EQ(TSRN_SAFE_MATH_MAXU(unsigned int), UINT_MAX);
    EXPECT_EQ(TSRN_SAFE_MATH_MINS(long), LONG_MIN);
    EXPECT_EQ(TSRN_SAFE_MATH_MAXS(long), LONG_MAX);
    EXPECT_EQ(TSRN_SAFE_MATH_MAXU(unsigned long), ULONG_MAX);
    EXPECT_EQ(TSRN_SAFE_MATH_MINS(int64_t), INT64_MIN);
    EXPECT_EQ(TSRN_SAFE_MATH_MAXS(int64_t), INT64_MAX);
    EXPECT_EQ(TSRN_SAFE_MATH_MAXU(uint64_t), UINT64_MAX);
    EXPECT_EQ(TSRN_SAFE_MATH_MAXU(size_t), SIZE_MAX);
}

TEST(SAFE_MATH_SUITE, IntTable)
{
    for (const IntRow &t : kInts) {
        SCOPED_TRACE(testing::Message() << "a = " << t.a << "  b = " << t.b);
        // Expected values are computed in 64 bits, where the sum, product or negation of any two
        // ints is exact, INT_MIN included.
        const int64_t a = t.a, b = t.b;
        int err = 0;
        int r = safe_add_int(t.a, t.b, &err);
        EXPECT_EQ(err, t.add);
        if (!err) {
            EXPECT_EQ(r, a + b);
        }
        // The operations only add to the error word, so it must be cleared before each one;
        // otherwise an earlier failure would be blamed on the next.
        err = 0;
        r = safe_sub_int(t.a, t.b, &err);
        EXPECT_EQ(err, t.sub);
        if (!err) {
            EXPECT_EQ(r, a - b);
        }
        err = 0;
        r = safe_mul_int(t.a, t.b, &err);
        EXPECT_EQ(err, t.mul);
        if (!err) {
            EXPECT_EQ(r, a * b);
        }
        err = 0;
        r = safe_div_int(t.a, t.b, &err);
        EXPECT_EQ(err, t.div);
        // Besides skipping undefined results, this guard keeps the test from dividing by a zero b
        // once the operation has flagged it.
        if (!err) {
            EXPECT_EQ(r, a / b);
        }
        err = 0;
        r = safe_mod_int(t.a, t.b, &err);
        EXPECT_EQ(err, t.mod);
        if (!err) {
            EXPECT_EQ(r, a % b);
        }
        err = 0;
        r = safe_div_round_up_int(t.a, t.b, &err);
        EXPECT_EQ(err, t.div_up);
        if (!err) {
            EXPECT_EQ(r, a / b + (a % b != 0));
        }
        err = 0;
        // The unary operations are run on both operands, each with its own expected flag in the
        // row.
        r = safe_neg_int(t.a, &err);
        EXPECT_EQ(err, t.neg_a);
        if (!err) {
            EXPECT_EQ(r, -a);
        }
        err = 0;
        r = safe_neg_int(t.b, &err);
        EXPECT_EQ(err, t.neg_b);
        if (!err) {
            EXPECT_EQ(r, -b);
        }
        err = 0;
        r = safe_abs_int(t.a, &err);
        EXPECT_EQ(err, t.abs_a);
        if (!err) {
            EXPECT_EQ(r, a < 0 ? -a : a);
        }
        err = 0;
        r = safe_abs_int(t.b, &err);
        EXPECT_EQ(err, t.abs_b);
        if (!err) {
            EXPECT_EQ(r, b < 0 ? -b : b);
        }
    }
}

namespace {

// Checks one table row through the adapter O. Unlike the int table, the expected values are
// computed in T itself: when no error is due, nothing wrapped, so T's own arithmetic is already
// exact.
template <typename O, typename Row>
void check_unsigned_table(const Row &t)
{
    using T = typename O::type;
    SCOPED_TRACE(testing::Message() << "a = " << t.a << "  b = " << t.b);
    int err = 0;
    T r = O::add(t.a, t.b, &err);
    EXPECT_EQ(err, t.add);
    if (!err) {
        EXPECT_EQ(r, (T)(t.a + t.b));
    }
    err = 0;
    r = O::sub(t.a, t.b, &err);
    EXPECT_EQ(err, t.sub);
    if (!err) {
        EXPECT_EQ(r, (T)(t.a - t.b));
    }
    err = 0;
    r = O::mul(t.a, t.b, &err);
    EXPECT_EQ(err, t.mul);
    if (!err) {
        EXPECT_EQ(r, (T)(t.a * t.b));
    }
    err = 0;
    r = O::div(t.a, t.b, &err);
    EXPECT_EQ(err, t.div);
    if (!err) {
        EXPECT_EQ(r, t.a / t.b);
    }
    err = 0;
    r = O::mod(t.a, t.b, &err);
    EXPECT_EQ(err, t.mod);
    if (!err) {
        EXPECT_EQ(r, t.a % t.b);
    }
    err = 0;
    r = O::div_up(t.a, t.b, &err);
    EXPECT_EQ(err, t.div_up);
    if (!err) {
        EXPECT_EQ(r, t.a / t.b + (t.a % t.b != 0));
    }
    // These expectations need no table columns: unsigned negation gives 0 and fails for anything
    // but 0, and the absolute value is the operand itself.
    for (T v : {t.a, t.b}) {
        err = 0;
        EXPECT_EQ(O::neg(v, &err), (T)0);
        EXPECT_EQ(err, (int)(v != 0));
        err = 0;
        EXPECT_EQ(O::abs(v, &err), v);
        EXPECT_EQ(err, 0);
    }
}

}  // namespace

TEST(SAFE_MATH_SUITE, UnsignedTables)
{
    for (const auto &t : kUints)
        check_unsigned_table<OpsUint>(t);
    for (const auto &t : kSizeTs)
        check_unsigned_table<OpsSizeT>(t);
}

TEST(SAFE_MATH_SUITE, MulDivTables)
{
    // The loops below walk two tables with one index, so equal lengths keep the second from being
    // read past its end or left partly unused.
    static_assert(sizeof(kMulDivInt64s) / sizeof(kMulDivInt64s[0])
                  == sizeof(kMulDivInts) / sizeof(kMulDivInts[0]));
    static_assert(sizeof(kMulDivUint64s) / sizeof(kMulDivUint64s[0])
                  == sizeof(kMulDivUints) / sizeof(kMulDivUints[0]));
    for (size_t i = 0; i < sizeof(kMulDivInts) / sizeof(kMulDivInts[0]); i++) {
        const auto &t = kMulDivInts[i];
        check_muldiv_row<int>(safe_muldiv_int, i, t.a, t.b, t.c, t.err, t.result);
        const auto &w = kMulDivInt64s[i];
        check_muldiv_row<int64_t>(safe_muldiv_int64_t, i, w.a, w.b, w.c, w.err, w.result);
    }
    for (size_t i = 0; i < sizeof(kMulDivUints) / sizeof(kMulDivUints[0]); i++) {
        const auto &t = kMulDivUints[i];
        check_muldiv_row<unsigned int>(safe_muldiv_uint, i, t.a, t.b, t.c, t.err, t.result);
        const auto &w = kMulDivUint64s[i];
        check_muldiv_row<uint64_t>(safe_muldiv_uint64_t, i, w.a, w.b, w.c, w.err, w.result);
    }
    // Spot values of the 64-bit rows.
    int err = 0;
    // Worked by hand: (2^63 - 1) * 2 / 4 is 2^62 - 0.5, which truncates to 2^62 - 1. The next line
    // gives -2^63 / 3, about -3074457345618258602.67, truncated towards zero.
    EXPECT_EQ(safe_muldiv_int64_t(INT64_MAX, 2, 4, &err), (INT64_C(1) << 62) - 1);
    EXPECT_EQ(safe_muldiv_int64_t(-2, INT64_C(1) << 62, 3, &err), INT64_C(-3074457345618258602));
    EXPECT_EQ(safe_muldiv_uint64_t(UINT64_MAX, 2, 4, &err), (UINT64_C(1) << 63) - 1);
    // One check covers the three calls, because an error from any of them would have stayed in
    // err.
    EXPECT_EQ(err, 0);
}

TEST(SAFE_MATH_SUITE, SmallTypesExhaustive)
{
    // The operands cover all 256 * 256 = 65536 pairs, but the muldiv divisors are limited to the
    // boundary values to keep the number of triples manageable.
    cross_check<OpsSchar>(all_values<signed char>(), interesting_values<signed char>());
    cross_check<OpsUchar>(all_values<unsigned char>(), interesting_values<unsigned char>());
}

TEST(SAFE_MATH_SUITE, WideTypesAgainstExactArithmetic)
{
    // Full ranges are too large here, so the boundary values serve as both operands and divisors.
    // Types that may share a width, such as long and int64_t, are still run separately because
    // each has its own set of functions.
    cross_check<OpsShort>(interesting_values<short>(), interesting_values<short>());
    cross_check<OpsUshort>(interesting_values<unsigned short>(), interesting_values<unsigned short>());
    cross_check<OpsInt>(interesting_values<int>(), interesting_values<int>());
    cross_check<OpsUint>(interesting_values<unsigned int>(), interesting_values<unsigned int>());
    cross_check<OpsLong>(interesting_values<long>(), interesting_values<long>());
    cross_check<OpsUlong>(interesting_values<unsigned long>(), interesting_values<unsigned long>());
    cross_check<OpsInt64>(interesting_values<int64_t>(), interesting_values<int64_t>());
    cross_check<OpsUint64>(interesting_values<uint64_t>(), interesting_values<uint64_t>());
    cross_check<OpsSizeT>(interesting_values<size_t>(), interesting_values<size_t>());
}

TEST(SAFE_MATH_SUITE, ErrorWordAccumulates)
{
    int err = 2;
    (void)safe_add_int(INT_MAX, 1, &err);
    EXPECT_EQ(err, 3);
    err = 2;
    (void)safe_add_int(1, 1, &err);
    EXPECT_EQ(err, 2);
    // A chain of operations reports a failure anywhere in it.
    err = 0;
    // The inner multiplication overflows, sets the flag and saturates to SIZE_MAX. Adding 1
    // overflows again and stays at SIZE_MAX instead of wrapping to 0, so a single check of err
    // after the chain is enough.
    size_t n = safe_add_size_t(safe_mul_size_t(SIZE_MAX / 2, 3, &err), 1, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(n, SIZE_MAX);
}
