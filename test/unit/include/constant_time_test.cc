// The constant-time mask helpers against plain comparisons.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <limits>
#include <vector>

#include "internal/constant_time.h"

namespace {

// Builds the expected mask that each helper's result is compared with: set bits throughout for
// true, zero for false. The outer cast matters for narrow types, because ~ works on a promoted
// int: for unsigned char, ~0 is the int -1 and only the cast brings it back to 0xff.
template <typename T>
T mask(bool b)
{
    return b ? (T)~(T)0 : (T)0;
}

// Operands for the width-specific tests. T must be wide enough for 0x100, since the braced list
// rejects a constant that would narrow.
template <typename T>
std::vector<T> values()
{
    const T max = std::numeric_limits<T>::max();
    // The value with only the top bit set, 0x80000000 for 32 bits. It and its neighbours catch a
    // comparison that merely reads the top bit of a - b: 0 - 0x80000001 gives 0x7fffffff, whose
    // top bit is clear although 0 is the smaller operand.
    const T top = (T)((T)1 << (sizeof(T) * 8 - 1));
    return {0, 1, 2, 3, 0x7f, 0x80, 0xff, 0x100, (T)(top - 1), top, (T)(top + 1),
            (T)(max - 1), max};
}

}  // namespace

TEST(ConstantTime, TopBitMasks)
{
    // The shift leaves 0 or 1, which converts to the bool that mask() takes. The count 31 relies
    // on a 32-bit unsigned int.
    for (unsigned int a : values<unsigned int>())
        EXPECT_EQ(constant_time_msb(a), mask<unsigned int>(a >> 31));
    for (uint32_t a : values<uint32_t>())
        EXPECT_EQ(constant_time_msb_32(a), mask<uint32_t>(a >> 31));
    for (uint64_t a : values<uint64_t>())
        EXPECT_EQ(constant_time_msb_64(a), mask<uint64_t>(a >> 63));
    // Shifting by 63 requires a 64-bit size_t.
    for (size_t a : values<size_t>())
        EXPECT_EQ(constant_time_msb_s(a), mask<size_t>(a >> 63));
    // A byte is small enough to test exhaustively. The result flips between 0x7f, which gives 0,
    // and 0x80, which gives 0xff.
    for (int b = 0; b < 256; b++)
        EXPECT_EQ(constant_time_msb_8((unsigned char)b), mask<unsigned char>(b & 0x80));
}

TEST(ConstantTime, ComparisonsOf32BitValues)
{
    for (unsigned int a : values<unsigned int>()) {
        EXPECT_EQ(constant_time_is_zero(a), mask<unsigned int>(a == 0));
        EXPECT_EQ(constant_time_is_zero_32(a), mask<uint32_t>(a == 0));
        // The result is a byte but the operand is full width. 0x100 has a zero low byte and must
        // still count as nonzero, so cutting the operand down too early would show here.
        EXPECT_EQ(constant_time_is_zero_8(a), mask<unsigned char>(a == 0));
        // The nested loop covers both orders of a pair as well as equal operands.
        for (unsigned int b : values<unsigned int>()) {
            SCOPED_TRACE(testing::Message() << a << " " << b);
            EXPECT_EQ(constant_time_lt(a, b), mask<unsigned int>(a < b));
            EXPECT_EQ(constant_time_lt_32(a, b), mask<uint32_t>(a < b));
            EXPECT_EQ(constant_time_lt_8(a, b), mask<unsigned char>(a < b));
            EXPECT_EQ(constant_time_ge(a, b), mask<unsigned int>(a >= b));
            EXPECT_EQ(constant_time_ge_8(a, b), mask<unsigned char>(a >= b));
            EXPECT_EQ(constant_time_eq(a, b), mask<unsigned int>(a == b));
            EXPECT_EQ(constant_time_eq_32(a, b), mask<uint32_t>(a == b));
            EXPECT_EQ(constant_time_eq_8(a, b), mask<unsigned char>(a == b));
            // Operands above INT_MAX turn into negative ints, 0xffffffff into -1. Distinct values
            // stay distinct, so the unsigned a == b is still the right expectation.
            EXPECT_EQ(constant_time_eq_int((int)a, (int)b), mask<unsigned int>(a == b));
            EXPECT_EQ(constant_time_eq_int_8((int)a, (int)b), mask<unsigned char>(a == b));
        }
    }
}

TEST(ConstantTime, ComparisonsOfWideValues)
{
    // The value 2^63 has a zero low half, so a helper that looked at only 32 bits would wrongly
    // report it as zero.
    for (uint64_t a : values<uint64_t>()) {
        EXPECT_EQ(constant_time_is_zero_64(a), mask<uint64_t>(a == 0));
        EXPECT_EQ(constant_time_is_zero_bn(a), mask<uint64_t>(a == 0));
        EXPECT_EQ(constant_time_is_zero_s((size_t)a), mask<size_t>(a == 0));
        for (uint64_t b : values<uint64_t>()) {
            SCOPED_TRACE(testing::Message() << a << " " << b);
            EXPECT_EQ(constant_time_lt_64(a, b), mask<uint64_t>(a < b));
            EXPECT_EQ(constant_time_lt_bn(a, b), mask<uint64_t>(a < b));
            EXPECT_EQ(constant_time_lt_s(a, b), mask<size_t>(a < b));
            EXPECT_EQ(constant_time_ge_64(a, b), mask<uint64_t>(a >= b));
            EXPECT_EQ(constant_time_ge_s(a, b), mask<size_t>(a >= b));
            EXPECT_EQ(constant_time_ge_8_s(a, b), mask<unsigned char>(a >= b));
            EXPECT_EQ(constant_time_eq_64(a, b), mask<uint64_t>(a == b));
            EXPECT_EQ(constant_time_eq_bn(a, b), mask<uint64_t>(a == b));
            EXPECT_EQ(constant_time_eq_s(a, b), mask<size_t>(a == b));
            EXPECT_EQ(constant_time_eq_8_s(a, b), mask<unsigned char>(a == b));
        }
    }
}

TEST(ConstantTime, SelectAndSwap)
{
    // A true mask selects the first value or performs the swap; a false one selects the second or
    // leaves both operands alone.
    for (bool m : {false, true}) {
        EXPECT_EQ(constant_time_select(mask<unsigned int>(m), 0x12345678u, 0x9abcdef0u),
                  m ? 0x12345678u : 0x9abcdef0u);
        EXPECT_EQ(constant_time_select_32(mask<uint32_t>(m), 7, 9), m ? 7u : 9u);
        EXPECT_EQ(constant_time_select_64(mask<uint64_t>(m), UINT64_MAX, 5), m ? UINT64_MAX : 5u);
        EXPECT_EQ(constant_time_select_bn(mask<uint64_t>(m), 1, 2), m ? 1u : 2u);
        EXPECT_EQ(constant_time_select_s(mask<size_t>(m), 3, 4), m ? 3u : 4u);
        EXPECT_EQ(constant_time_select_8(mask<unsigned char>(m), 0xaa, 0x55), m ? 0xaa : 0x55);
        // Negative operands check that the sign survives selection under an unsigned mask.
        EXPECT_EQ(constant_time_select_int(mask<unsigned int>(m), -1, 42), m ? -1 : 42);
        EXPECT_EQ(constant_time_select_int_s(mask<size_t>(m), -7, 7), m ? -7 : 7);

        uint32_t a32 = 1, b32 = 2;
        constant_time_cond_swap_32(mask<uint32_t>(m), &a32, &b32);
        EXPECT_EQ(a32, m ? 2u : 1u);
        EXPECT_EQ(b32, m ? 1u : 2u);
        // These two values differ in all 64 bits, so a swap that misses a bit is noticed.
        uint64_t a64 = UINT64_MAX, b64 = 0;
        constant_time_cond_swap_64(mask<uint64_t>(m), &a64, &b64);
        EXPECT_EQ(a64, m ? 0u : UINT64_MAX);
        EXPECT_EQ(b64, m ? UINT64_MAX : 0u);
        unsigned char x[5] = {1, 2, 3, 4, 5}, y[5] = {9, 8, 7, 6, 5};
        // The swap works in place, so untouched copies are needed to compare against.
        const unsigned char x0[5] = {1, 2, 3, 4, 5}, y0[5] = {9, 8, 7, 6, 5};
        constant_time_cond_swap_buff(mask<unsigned char>(m), x, y, sizeof(x));
        EXPECT_EQ(memcmp(x, m ? y0 : x0, 5), 0);
        EXPECT_EQ(memcmp(y, m ? x0 : y0, 5), 0);
    }
}

TEST(ConstantTime, LookupCopiesTheRequestedRow)
{
    unsigned char table[6][3];
    // Row and column are both encoded in the byte, so row 2 is 0x20, 0x21, 0x22 and a wrong row or
    // offset cannot match.
    for (int i = 0; i < 6; i++)
        for (int j = 0; j < 3; j++)
            table[i][j] = (unsigned char)(i * 16 + j);
    for (size_t idx = 0; idx < 6; idx++) {
        // 0xee does not occur in the table, whose largest byte is 0x52, so a byte left unwritten
        // is detected.
        unsigned char out[3] = {0xee, 0xee, 0xee};
        constant_time_lookup(out, table, 3, 6, idx);
        EXPECT_EQ(memcmp(out, table[idx], 3), 0) << idx;
    }
    // An index past the table yields zeros.
    unsigned char out[3] = {1, 1, 1};
    // Valid indexes end at 5. The output starts as ones, so the zeros must really have been
    // written.
    constant_time_lookup(out, table, 3, 6, 6);
    EXPECT_EQ(out[0] | out[1] | out[2], 0);
}

TEST(ConstantTime, DeclassifyReturnsItsArgument)
{
    for (uint32_t v : {0u, 1u, 0xdeadbeefu, 0xffffffffu})
        EXPECT_EQ(constant_time_declassify_u32(v), v);
    for (uint64_t v : {UINT64_C(0), UINT64_C(1), UINT64_MAX})
        EXPECT_EQ(constant_time_declassify_u64(v), v);
    EXPECT_EQ(constant_time_declassify_int(-5), -5);
    EXPECT_EQ(constant_time_declassify_s(SIZE_MAX), SIZE_MAX);
    EXPECT_EQ(constant_time_declassify_uint(7u), 7u);
    EXPECT_EQ(constant_time_declassify_bn(9u), 9u);

    // The accumulate-then-declassify pattern of secret scans.
    unsigned char secret[32];
    // The largest value is 7 * 31 + 1 = 218, so nothing wraps and no byte is zero.
    for (int i = 0; i < 32; i++)
        secret[i] = (unsigned char)(7 * i + 1);
    constant_time_secret(secret, sizeof(secret));
    unsigned int acc = 0;
    for (unsigned char b : secret)
        acc |= b;
    // acc is a separate value derived from the buffer, so it gets its own declassify call before
    // the comparison branches on it.
    constant_time_declassify(secret, sizeof(secret));
    EXPECT_NE(constant_time_declassify_u32(acc), 0u);
}
