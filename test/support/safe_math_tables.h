// Operands of the overflow-checked integer operations with their expected
// error flags and results, shared by the unit tests and the TAP test program
// of the operations. The 64-bit multiply-then-divide rows are the 32-bit ones
// with every extreme replaced by its 64-bit counterpart (2^30 by 2^62, 2^31
// by 2^63) and the exact quotient of the new operands.
#pragma once

#include <limits.h>
#include <stddef.h>
#include <stdint.h>

namespace safe_math_tables {

// One operand pair and, for each operation, 1 if it must report an error or 0 if it must succeed.
// The expected values themselves are not stored. Rows are filled by position and all fields are
// int, so moving or inserting a field silently shifts the flags of every row.
struct IntRow {
    int a, b;
    // The two-operand columns work on a and b in that order; neg and abs have one column per
    // operand, since each takes a single value.
    int add, sub, mul, div, mod, div_up, neg_a, neg_b, abs_a, abs_b;
};

// The flags follow from the range -2^31 to 2^31 - 1, which is lopsided: -2 * 2^30 is exactly
// INT_MIN and passes, while 2^30 * 2 is one above INT_MAX and fails. For the same reason INT_MIN
// can be neither negated nor made absolute. INT_MIN with -1 also flags mod, although the remainder
// would be 0, because the quotient that C++ ties it to does not fit.
const IntRow kInts[] = {
    {1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {-1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1, -3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {-1, -3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {-3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, -3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {-2, -3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {INT_MAX, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {INT_MAX, 2, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {INT_MAX, 4, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {INT_MAX - 3, 4, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {INT_MIN, 1, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0},
    {1, INT_MIN, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1},
    {INT_MIN, 2, 0, 1, 1, 0, 0, 0, 1, 0, 1, 0},
    {2, INT_MIN, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1},
    {INT_MIN, -1, 1, 0, 1, 1, 1, 1, 1, 0, 1, 0},
    {INT_MAX, INT_MIN, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1},
    {INT_MIN, INT_MAX, 0, 1, 1, 0, 0, 0, 1, 0, 1, 0},
    {3, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0},
    {-(1 << 30), 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, -(1 << 30), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {-2, 1 << 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1 << 30, -2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1 << 30, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {-(1 << 30), -2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
    {-(1 << 30) - 1, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
};

// The unsigned counterpart of IntRow, without the neg and abs columns. An error here means a
// result below zero or above the maximum of T, or a zero divisor.
template <typename T>
struct URow {
    T a, b;
    int add, sub, mul, div, mod, div_up;
};

// sub fails exactly when a < b, as for 1 - 3. div_up must succeed for UINT_MAX and 2, where
// rounding up through a + b - 1 would wrap to 0 before the division; the true answer is 2^31.
const URow<unsigned int> kUints[] = {
    {3, 1, 0, 0, 0, 0, 0, 0},
    {1, 3, 0, 1, 0, 0, 0, 0},
    {UINT_MAX, 1, 1, 0, 0, 0, 0, 0},
    {UINT_MAX, 2, 1, 0, 1, 0, 0, 0},
    {UINT_MAX, 16, 1, 0, 1, 0, 0, 0},
    {UINT_MAX - 13, 16, 1, 0, 1, 0, 0, 0},
    {1, UINT_MAX, 1, 1, 0, 0, 0, 0},
    {2, UINT_MAX, 1, 1, 1, 0, 0, 0},
    {UINT_MAX, 0, 0, 0, 0, 1, 1, 1},
};

// The extremes are written with SIZE_MAX, so the flags hold whatever the width of size_t. SIZE_MAX
// - 3 plus 8, for example, passes the maximum by 5 and would wrap to 4.
const URow<size_t> kSizeTs[] = {
    {3, 1, 0, 0, 0, 0, 0, 0},
    {1, 3, 0, 1, 0, 0, 0, 0},
    {36, 8, 0, 0, 0, 0, 0, 0},
    {SIZE_MAX, 1, 1, 0, 0, 0, 0, 0},
    {SIZE_MAX, 2, 1, 0, 1, 0, 0, 0},
    {SIZE_MAX, 8, 1, 0, 1, 0, 0, 0},
    {SIZE_MAX - 3, 8, 1, 0, 1, 0, 0, 0},
    {1, SIZE_MAX, 1, 1, 0, 0, 0, 0},
    {2, SIZE_MAX, 1, 1, 1, 0, 0, 0},
    {11, 0, 0, 0, 0, 1, 1, 1},
};

// Describes a * b / c, computed as if the product had unlimited width and then truncated toward
// zero. A product too large for T is therefore no error by itself; only a zero c or a quotient
// outside T is.
template <typename T>
struct MulDivRow {
    T a, b, c;
    int err;
    // Rows with err set hold 0 here, but 0 is also a real quotient, as in 0 * INT_MIN / -1, so err
    // has to be looked at first.
    T result;
};

// INT_MAX * 2 / 4 overflows on the way yet must give 1073741823, whereas 8 * INT_MAX / 4 is twice
// INT_MAX and fails. Dividing first is no way out: with M for INT_MAX, (M - 1) * (M - 1) / M is M
// - 2, but (M - 1) / M is already 0. The sign of c can decide alone: INT_MIN * 2 / 2 fits, INT_MIN
// * 2 / -2 does not.
const MulDivRow<int> kMulDivInts[] = {
    {3, 1, 2, 0, 1},
    {1, 3, 2, 0, 1},
    {-3, 1, 2, 0, -1},
    {1, 3, -2, 0, -1},
    {INT_MAX, INT_MAX, INT_MAX, 0, INT_MAX},
    {INT_MIN, INT_MIN, INT_MAX, 1, 0},
    {INT_MIN, INT_MIN, INT_MIN, 0, INT_MIN},
    {INT_MAX, 2, 4, 0, 1073741823},
    {8, INT_MAX, 4, 1, 0},
    {INT_MIN, 2, 4, 0, -(1 << 30)},
    {8, INT_MIN, 4, 1, 0},
    {INT_MIN, -1, INT_MIN, 0, -1},
    {INT_MIN, -1, 2, 0, 1 << 30},
    {INT_MIN, -1, -1, 0, INT_MIN},
    {INT_MIN, 1, -1, 1, 0},
    {INT_MIN, 2, 2, 0, INT_MIN},
    {INT_MIN, 2, -2, 1, 0},
    {INT_MAX - 1, INT_MAX - 1, INT_MAX, 0, 2147483645},
    {INT_MIN + 2, INT_MAX - 1, INT_MAX, 0, -2147483645},
    {INT_MAX - 1, INT_MAX - 1, INT_MIN + 1, 0, -2147483645},
    {INT_MIN + 2, INT_MAX - 1, INT_MIN + 1, 0, 2147483645},
    {INT_MIN + 2, INT_MIN + 2, INT_MAX, 0, 2147483645},
    {INT_MIN + 2, INT_MIN + 2, INT_MIN + 1, 0, -2147483645},
    {INT_MAX, 1 << 30, 1 << 30, 0, INT_MAX},
    {INT_MIN, INT_MAX, INT_MIN, 0, INT_MAX},
    {INT_MAX, INT_MAX, INT_MIN, 0, INT_MIN + 2},
    {INT_MAX, INT_MAX, 1, 1, 0},
    {INT_MIN + 1, INT_MAX, 1, 1, 0},
    {0, INT_MIN, -1, 0, 0},
    {INT_MAX, 0, INT_MIN, 0, 0},
    {3, 4, 0, 1, 0},
    {0, 4, 0, 1, 0},
    {3, 0, 0, 1, 0},
    {0, 0, 0, 1, 0},
    {-(1 << 30), 2, 4, 0, -536870912},
    {-2, 1 << 30, 3, 0, -715827882},
    {-(1 << 30), 2, INT_MIN, 0, 1},
    {-(1 << 30), 2, -1, 1, 0},
    {-(1 << 30), -4, -2, 0, INT_MIN},
};

// The tightest failure is UINT_MAX * UINT_MAX / (UINT_MAX - 1), whose quotient is UINT_MAX + 1,
// just one too large. A zero divisor is an error even when the product is 0.
const MulDivRow<unsigned int> kMulDivUints[] = {
    {3, 1, 2, 0, 1},
    {1, 3, 2, 0, 1},
    {UINT_MAX, UINT_MAX, UINT_MAX, 0, UINT_MAX},
    {UINT_MAX, 2, 4, 0, 2147483647},
    {8, UINT_MAX, 4, 1, 0},
    {UINT_MAX - 1, UINT_MAX - 1, UINT_MAX, 0, 4294967293u},
    {UINT_MAX, 1u << 31, 1u << 31, 0, UINT_MAX},
    {UINT_MAX, UINT_MAX, 1, 1, 0},
    {UINT_MAX, UINT_MAX, UINT_MAX - 1, 1, 0},
    {0, UINT_MAX, 1, 0, 0},
    {UINT_MAX, 0, UINT_MAX, 0, 0},
    {3, 4, 0, 1, 0},
    {0, 4, 0, 1, 0},
    {3, 0, 0, 1, 0},
    {0, 0, 0, 1, 0},
};

// Rows stand in the same order as in kMulDivInts, so a change to one table has an obvious place in
// the other. The shifts start from INT64_C(1) because a plain int cannot be shifted by 62. The
// smallest value is spelled INT64_MIN, since its digits without the minus sign do not fit int64_t.
const MulDivRow<int64_t> kMulDivInt64s[] = {
    {3, 1, 2, 0, INT64_C(1)},
    {1, 3, 2, 0, INT64_C(1)},
    {-3, 1, 2, 0, INT64_C(-1)},
    {1, 3, -2, 0, INT64_C(-1)},
    {INT64_MAX, INT64_MAX, INT64_MAX, 0, INT64_C(9223372036854775807)},
    {INT64_MIN, INT64_MIN, INT64_MAX, 1, 0},
    {INT64_MIN, INT64_MIN, INT64_MIN, 0, INT64_MIN},
    {INT64_MAX, 2, 4, 0, INT64_C(4611686018427387903)},
    {8, INT64_MAX, 4, 1, 0},
    {INT64_MIN, 2, 4, 0, INT64_C(-4611686018427387904)},
    {8, INT64_MIN, 4, 1, 0},
    {INT64_MIN, -1, INT64_MIN, 0, INT64_C(-1)},
    {INT64_MIN, -1, 2, 0, INT64_C(4611686018427387904)},
    {INT64_MIN, -1, -1, 0, INT64_MIN},
    {INT64_MIN, 1, -1, 1, 0},
    {INT64_MIN, 2, 2, 0, INT64_MIN},
    {INT64_MIN, 2, -2, 1, 0},
    {INT64_MAX - 1, INT64_MAX - 1, INT64_MAX, 0, INT64_C(9223372036854775805)},
    {INT64_MIN + 2, INT64_MAX - 1, INT64_MAX, 0, INT64_C(-9223372036854775805)},
    {INT64_MAX - 1, INT64_MAX - 1, INT64_MIN + 1, 0, INT64_C(-9223372036854775805)},
    {INT64_MIN + 2, INT64_MAX - 1, INT64_MIN + 1, 0, INT64_C(9223372036854775805)},
    {INT64_MIN + 2, INT64_MIN + 2, INT64_MAX, 0, INT64_C(9223372036854775805)},
    {INT64_MIN + 2, INT64_MIN + 2, INT64_MIN + 1, 0, INT64_C(-9223372036854775805)},
    {INT64_MAX, (INT64_C(1) << 62), (INT64_C(1) << 62), 0, INT64_C(9223372036854775807)},
    {INT64_MIN, INT64_MAX, INT64_MIN, 0, INT64_C(9223372036854775807)},
    {INT64_MAX, INT64_MAX, INT64_MIN, 0, INT64_C(-9223372036854775806)},
    {INT64_MAX, INT64_MAX, 1, 1, 0},
    {INT64_MIN + 1, INT64_MAX, 1, 1, 0},
    {0, INT64_MIN, -1, 0, INT64_C(0)},
    {INT64_MAX, 0, INT64_MIN, 0, INT64_C(0)},
    {3, 4, 0, 1, 0},
    {0, 4, 0, 1, 0},
    {3, 0, 0, 1, 0},
    {0, 0, 0, 1, 0},
    {-(INT64_C(1) << 62), 2, 4, 0, INT64_C(-2305843009213693952)},
    {-2, (INT64_C(1) << 62), 3, 0, INT64_C(-3074457345618258602)},
    {-(INT64_C(1) << 62), 2, INT64_MIN, 0, INT64_C(1)},
    {-(INT64_C(1) << 62), 2, -1, 1, 0},
    {-(INT64_C(1) << 62), -4, -2, 0, INT64_MIN},
};

// Keeps the row order of kMulDivUints. Products here can need 128 bits, so the expected quotients
// cannot be checked with plain uint64_t arithmetic.
const MulDivRow<uint64_t> kMulDivUint64s[] = {
    {3, 1, 2, 0, UINT64_C(1)},
    {1, 3, 2, 0, UINT64_C(1)},
    {UINT64_MAX, UINT64_MAX, UINT64_MAX, 0, UINT64_C(18446744073709551615)},
    {UINT64_MAX, 2, 4, 0, UINT64_C(9223372036854775807)},
    {8, UINT64_MAX, 4, 1, 0},
    {UINT64_MAX - 1, UINT64_MAX - 1, UINT64_MAX, 0, UINT64_C(18446744073709551613)},
    {UINT64_MAX, (UINT64_C(1) << 63), (UINT64_C(1) << 63), 0, UINT64_C(18446744073709551615)},
    {UINT64_MAX, UINT64_MAX, 1, 1, 0},
    {UINT64_MAX, UINT64_MAX, UINT64_MAX - 1, 1, 0},
    {0, UINT64_MAX, 1, 0, UINT64_C(0)},
    {UINT64_MAX, 0, UINT64_MAX, 0, UINT64_C(0)},
    {3, 4, 0, 1, 0},
    {0, 4, 0, 1, 0},
    {3, 0, 0, 1, 0},
    {0, 0, 0, 1, 0},
};

}  // namespace safe_math_tables
