// Parameter records: the integer/real conversion table, strings, pointers,
// lookup, big numbers and the internal octet-string helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <tessarn/bn.h>
#include <tessarn/crypto.h>
#include <tessarn/cryptoerr.h>
#include <tessarn/err.h>
#include <tessarn/params.h>

#include "internal/params.h"

namespace {

using Bytes = std::vector<unsigned char>;

// As an expected reason, zero means the call must succeed and leave the error queue empty.
constexpr int OK = 0;
// A placeholder outside the real reason codes. expect_reason swaps it for the common
// null-parameter reason before comparing.
constexpr int NUL = -1;  // "passed a null parameter"

// Little-endian bytes of v in n bytes (sign-extended past 8 bytes).
Bytes le(int64_t v, size_t n)
{
    Bytes b(n);
    // The shift works on the unsigned form and stops at byte 7, as shifting a 64-bit value by 64
    // or more is undefined. Later bytes repeat the sign: le(-5, 2) is FB FF, and le(-1, 16) is
    // sixteen FF bytes.
    for (size_t i = 0; i < n; i++)
        b[i] = i < 8 ? (unsigned char)((uint64_t)v >> (8 * i)) : (v < 0 ? 0xFF : 0x00);
    return b;
}

// Like le but filled with zeros, for values whose bit 63 is not a sign: ule(P63, 9) is seven
// zeros, 80, 00, while le would read 2^63 as negative and end in FF.
Bytes ule(uint64_t v, size_t n)
{
    Bytes b(n, 0);
    for (size_t i = 0; i < n && i < 8; i++)
        b[i] = (unsigned char)(v >> (8 * i));
    return b;
}

// Copies the double's own bytes in the machine's order, which is the form a REAL record holds.
Bytes dbl(double d)
{
    Bytes b(8);
    memcpy(b.data(), &d, 8);
    return b;
}

// Checks that the last call failed with the expected reason in library 15
// (or succeeded when reason is OK) and clears the queue.
void expect_reason(int ok, int reason, const std::string &what)
{
    // Takes the newest error before anything else is checked. The queue must be empty when the
    // tested call starts, since on success a leftover error counts as a failure.
    unsigned long e = ERR_peek_last_error();
    if (reason == OK) {
        // Success has to be exactly 1, so a helper that returns -1 for an absent record can't pass
        // as a success here.
        EXPECT_EQ(ok, 1) << what;
        EXPECT_EQ(e, 0u) << what;
    } else {
        EXPECT_EQ(ok, 0) << what;
        EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_CRYPTO) << what;
        // Packing and unpacking the common code brings it to the same form ERR_GET_REASON gives
        // for the recorded error.
        int want = reason == NUL ? ERR_GET_REASON(ERR_PACK(0, 0, ERR_R_PASSED_NULL_PARAMETER))
                                 : reason;
        EXPECT_EQ(ERR_GET_REASON(e), want) << what;
    }
    ERR_clear_error();
}

// Reported for strings, octets and big numbers that exceed the record or the caller's buffer.
// Plain integers that don't fit give R126 instead.
constexpr int R116 = CRYPTO_R_TOO_SMALL_BUFFER;
// Used for reals and whole numbers that don't convert exactly: reading 2.5 as an integer, or
// storing 2^53 in a double record.
constexpr int R123 = CRYPTO_R_PARAM_CANNOT_BE_REPRESENTED_EXACTLY;
// A negative value in a signed record read by an unsigned getter. The sign counts before the size:
// -2^31-1 read as uint32 gives this reason and not R126.
constexpr int R125 = CRYPTO_R_PARAM_UNSIGNED_INTEGER_NEGATIVE_VALUE_UNSUPPORTED;
// The value is outside the destination's range. The int32 getter also reports it for reals it
// can't convert, even 2.5 and NaN, where the other three getters report R123.
constexpr int R126 = CRYPTO_R_PARAM_VALUE_TOO_LARGE_FOR_DESTINATION;
constexpr int R128 = CRYPTO_R_NO_SPACE_FOR_TERMINATING_NULL;
// The record type doesn't suit the call. Setters also give this for a negative value aimed at an
// unsigned record, so the reading and writing directions differ in their reason.
constexpr int R129 = CRYPTO_R_PARAM_OF_INCOMPATIBLE_TYPE;
// A real record whose size is not that of a double. The size alone decides: four zero bytes are
// refused too.
constexpr int R130 = CRYPTO_R_PARAM_UNSUPPORTED_FLOATING_POINT_FORMAT;

// Expected outcome of one getter: a reason, or OK with the value as 64 bits
// (two's complement for the signed getters).
struct Get {
    // For a failure the value field is not compared; the test then expects the destination to keep
    // its initial pattern.
    int reason;
    uint64_t value;
};
// Signed results are widened to 64 bits with their sign, so one field serves both widths: an int32
// of -1 is expected as sixteen F digits.
Get ok(int64_t v) { return {OK, (uint64_t)v}; }
Get uok(uint64_t v) { return {OK, v}; }
Get no(int reason) { return {reason, 0}; }

// One record and what the four getters must make of it, so each row checks a stored value against
// both signednesses and both widths.
struct GetterRow {
    const char *what;
    uint32_t type;
    Bytes data;  // empty with null_data: data pointer NULL
    // The record then gets a null pointer with a size of 4, so a refusal comes from the pointer
    // and not from an empty size.
    bool null_data;
    Get int32, uint32, int64, uint64;
};

enum Setter { S_INT32, S_UINT32, S_INT64, S_UINT64 };

// One setter call and the record it should leave behind. The expected return_size is checked on
// failure too, because callers can read a needed size from it.
struct SetterRow {
    const char *what;
    Setter setter;
    // Negative arguments are stored sign-extended and cut back to the setter's own type at the
    // call.
    uint64_t value;  // the setter's argument, as 64 bits
    uint32_t type;
    size_t size;     // record size
    bool query;      // data pointer NULL
    int reason;
    size_t return_size;
    Bytes stored;    // expected record contents on success
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// P53 marks the edge for reals: the setters accept magnitudes up to 2^53-1 and refuse 2^53,
// although a double could hold that power of two exactly.
constexpr uint64_t P31 = 1ULL << 31, P32 = 1ULL << 32, P53 = 1ULL << 53, P63 = 1ULL << 63;

}  // namespace

// The conversion rules between record types/widths and native values, in
// both directions.
TEST(Params, ConversionTable)
{
    const uint32_t I = TSRN_PARAM_INTEGER, U = TSRN_PARAM_UNSIGNED_INTEGER, R = TSRN_PARAM_REAL;
    // Rows sit on both sides of each limit. "i16 2^63" is positive but too big for int64, so only
    // uint64 takes it. "i16 -2^63-1" has low bytes that look like a positive int64, so the getters
    // must inspect the upper eight. "octets no data" expects the null error, which shows that
    // missing data is noticed before a wrong type.
    const GetterRow getters[] = {
        // Signed records.
        {"i4 -1", I, le(-1, 4), false, ok(-1), no(R125), ok(-1), no(R125)},
        {"i4 max", I, le(INT32_MAX, 4), false, ok(INT32_MAX), ok(INT32_MAX), ok(INT32_MAX),
         ok(INT32_MAX)},
        {"i4 min", I, le(INT32_MIN, 4), false, ok(INT32_MIN), no(R125), ok(INT32_MIN), no(R125)},
        {"i8 2^31", I, le(P31, 8), false, no(R126), uok(P31), ok(P31), uok(P31)},
        {"i8 -2^31", I, le(-(int64_t)P31, 8), false, ok(-(int64_t)P31), no(R125),
         ok(-(int64_t)P31), no(R125)},
        {"i8 -2^31-1", I, le(-(int64_t)P31 - 1, 8), false, no(R126), no(R125),
         ok(-(int64_t)P31 - 1), no(R125)},
        {"i8 2^32", I, le(P32, 8), false, no(R126), no(R126), ok(P32), uok(P32)},
        {"i8 min", I, le(INT64_MIN, 8), false, no(R126), no(R125), ok(INT64_MIN), no(R125)},
        {"i1 -128", I, le(-128, 1), false, ok(-128), no(R125), ok(-128), no(R125)},
        {"i2 -1", I, le(-1, 2), false, ok(-1), no(R125), ok(-1), no(R125)},
        {"i2 0x7fff", I, le(0x7FFF, 2), false, ok(0x7FFF), ok(0x7FFF), ok(0x7FFF), ok(0x7FFF)},
        {"i3 -2^23", I, le(-(1 << 23), 3), false, ok(-(1 << 23)), no(R125), ok(-(1 << 23)),
         no(R125)},
        {"i16 1", I, le(1, 16), false, ok(1), ok(1), ok(1), ok(1)},
        {"i16 -1", I, le(-1, 16), false, ok(-1), no(R125), ok(-1), no(R125)},
        {"i16 2^32", I, le(P32, 16), false, no(R126), no(R126), ok(P32), uok(P32)},
        {"i16 2^63", I, ule(P63, 16), false, no(R126), no(R126), no(R126), uok(P63)},
        {"i16 -2^63-1", I, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         false, no(R126), no(R125), no(R126), no(R125)},
        // Unsigned records.
        {"u4 2^31-1", U, ule(P31 - 1, 4), false, ok(P31 - 1), ok(P31 - 1), ok(P31 - 1),
         ok(P31 - 1)},
        {"u4 2^31", U, ule(P31, 4), false, no(R126), uok(P31), ok(P31), uok(P31)},
        {"u4 max", U, ule(UINT32_MAX, 4), false, no(R126), uok(UINT32_MAX), ok(UINT32_MAX),
         uok(UINT32_MAX)},
        {"u8 2^31-1", U, ule(P31 - 1, 8), false, ok(P31 - 1), ok(P31 - 1), ok(P31 - 1),
         ok(P31 - 1)},
        {"u8 2^31", U, ule(P31, 8), false, no(R126), uok(P31), ok(P31), uok(P31)},
        {"u8 2^32", U, ule(P32, 8), false, no(R126), no(R126), ok(P32), uok(P32)},
        {"u8 2^63", U, ule(P63, 8), false, no(R126), no(R126), no(R126), uok(P63)},
        {"u8 max", U, ule(UINT64_MAX, 8), false, no(R126), no(R126), no(R126), uok(UINT64_MAX)},
        {"u2 0xffff", U, ule(0xFFFF, 2), false, ok(0xFFFF), ok(0xFFFF), ok(0xFFFF), ok(0xFFFF)},
        {"u16 1", U, ule(1, 16), false, ok(1), ok(1), ok(1), ok(1)},
        {"u16 2^31", U, ule(P31, 16), false, no(R126), uok(P31), ok(P31), uok(P31)},
        {"u16 2^32", U, ule(P32, 16), false, no(R126), no(R126), ok(P32), uok(P32)},
        {"u16 2^63", U, ule(P63, 16), false, no(R126), no(R126), no(R126), uok(P63)},
        {"u16 2^64", U, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, false, no(R126),
         no(R126), no(R126), no(R126)},
        // Real records.
        {"r 2.5", R, dbl(2.5), false, no(R126), no(R123), no(R123), no(R123)},
        {"r -1", R, dbl(-1.0), false, ok(-1), no(R123), ok(-1), no(R123)},
        {"r 0", R, dbl(0.0), false, ok(0), ok(0), ok(0), ok(0)},
        {"r 2^31", R, dbl(2147483648.0), false, no(R126), uok(P31), ok(P31), uok(P31)},
        {"r -2^31", R, dbl(-2147483648.0), false, ok(INT32_MIN), no(R123), ok(INT32_MIN),
         no(R123)},
        {"r 2^32-1", R, dbl(4294967295.0), false, no(R126), uok(UINT32_MAX), ok(UINT32_MAX),
         uok(UINT32_MAX)},
        {"r 2^32", R, dbl(4294967296.0), false, no(R126), no(R123), ok(P32), uok(P32)},
        {"r 2^63", R, dbl(9223372036854775808.0), false, no(R126), no(R123), no(R123), uok(P63)},
        {"r -2^63", R, dbl(-9223372036854775808.0), false, no(R126), no(R123), ok(INT64_MIN),
         no(R123)},
        {"r 2^64", R, dbl(18446744073709551616.0), false, no(R126), no(R123), no(R123),
         no(R123)},
        {"r nan", R, dbl(kNaN), false, no(R126), no(R123), no(R123), no(R123)},
        {"r 1e300", R, dbl(1e300), false, no(R126), no(R123), no(R123), no(R123)},
        {"r4", R, Bytes(4, 0), false, no(R130), no(R130), no(R130), no(R130)},
        // Other types and missing data.
        {"octets", TSRN_PARAM_OCTET_STRING, Bytes(4, 0), false, no(R129), no(R129), no(R129),
         no(R129)},
        {"utf8", TSRN_PARAM_UTF8_STRING, Bytes(8, 'a'), false, no(R129), no(R129), no(R129),
         no(R129)},
        {"i4 no data", I, Bytes(), true, no(NUL), no(NUL), no(NUL), no(NUL)},
        {"octets no data", TSRN_PARAM_OCTET_STRING, Bytes(), true, no(NUL), no(NUL), no(NUL),
         no(NUL)},
    };
    // Drops errors left by earlier tests, which expect_reason would otherwise blame on the first
    // row.
    ERR_clear_error();
    for (const GetterRow &r : getters) {
        // The record points at a copy, so the original row can show at the end whether a getter
        // wrote to its input.
        Bytes data = r.data;
        TSRN_PARAM p = {"k", r.type, r.null_data ? nullptr : data.data(),
                        r.null_data ? 4 : data.size(), TSRN_PARAM_NOT_SET};
        // The pattern has bit 31 clear, so widening the int32 leaves it as it is and one constant
        // serves all four destinations. After a failed call it must still be there.
        int32_t i32 = 0x5A5A5A5A;
        uint32_t u32 = 0x5A5A5A5A;
        int64_t i64 = 0x5A5A5A5A;
        uint64_t u64 = 0x5A5A5A5A;
        std::string w = r.what;
        int ret = TSRN_PARAM_get_int32(&p, &i32);
        expect_reason(ret, r.int32.reason, w + " int32");
        // A signed 32-bit result goes through int64_t first, so that its sign reaches the upper
        // half: -128 becomes FFFFFFFFFFFFFF80, the form ok(-128) holds. The uint32 check below
        // widens with zeros.
        EXPECT_EQ((uint64_t)(int64_t)i32, ret ? r.int32.value : 0x5A5A5A5A) << w << " int32";
        ret = TSRN_PARAM_get_uint32(&p, &u32);
        expect_reason(ret, r.uint32.reason, w + " uint32");
        EXPECT_EQ((uint64_t)u32, ret ? r.uint32.value : 0x5A5A5A5A) << w << " uint32";
        ret = TSRN_PARAM_get_int64(&p, &i64);
        expect_reason(ret, r.int64.reason, w + " int64");
        EXPECT_EQ((uint64_t)i64, ret ? r.int64.value : 0x5A5A5A5A) << w << " int64";
        ret = TSRN_PARAM_get_uint64(&p, &u64);
        expect_reason(ret, r.uint64.reason, w + " uint64");
        EXPECT_EQ(u64, ret ? r.uint64.value : 0x5A5A5A5A) << w << " uint64";
        EXPECT_EQ(p.return_size, TSRN_PARAM_NOT_SET) << w;  // getters never set it
        EXPECT_EQ(data, r.data) << w;                        // nor touch the record
    }

    // Being 64 bits wide, it converts to FFFFFFFFFFFFFFFB, from which each setter's cast recovers
    // -5.
    const int64_t neg5 = -5;
    // Failures differ in return_size. A 4- or 8-byte integer record that is too small leaves 0,
    // while an odd width reports the size of the source type: 70000 into 2 bytes gives 4, and 2^40
    // into 5 bytes gives 8. Queries also give the source size, or 8 for a real, and ignore the
    // record's own size. A negative value is refused for an unsigned record even in a query.
    const SetterRow setters[] = {
        // int32
        {"i32 -5 -> i4", S_INT32, (uint64_t)neg5, I, 4, false, OK, 4, le(-5, 4)},
        {"i32 -5 -> i8", S_INT32, (uint64_t)neg5, I, 8, false, OK, 8, le(-5, 8)},
        {"i32 -5 -> i2", S_INT32, (uint64_t)neg5, I, 2, false, OK, 2, le(-5, 2)},
        {"i32 -5 -> i16", S_INT32, (uint64_t)neg5, I, 16, false, OK, 16, le(-5, 16)},
        {"i32 70000 -> i2", S_INT32, 70000, I, 2, false, R126, 4, {}},
        {"i32 -129 -> i1", S_INT32, (uint64_t)(int64_t)-129, I, 1, false, R126, 4, {}},
        {"i32 -5 -> u4", S_INT32, (uint64_t)neg5, U, 4, false, R129, 0, {}},
        {"i32 -5 -> u query", S_INT32, (uint64_t)neg5, U, 4, true, R129, 0, {}},
        {"i32 5 -> u8", S_INT32, 5, U, 8, false, OK, 8, ule(5, 8)},
        {"i32 5 -> u1", S_INT32, 5, U, 1, false, OK, 1, ule(5, 1)},
        {"i32 7 -> r", S_INT32, 7, R, 8, false, OK, 8, dbl(7.0)},
        {"i32 7 -> r4", S_INT32, 7, R, 4, false, R130, 0, {}},
        {"i32 query i", S_INT32, 1, I, 4, true, OK, 4, {}},
        {"i32 query u", S_INT32, 1, U, 4, true, OK, 4, {}},
        {"i32 query r", S_INT32, 1, R, 4, true, OK, 8, {}},
        {"i32 -> utf8", S_INT32, 5, TSRN_PARAM_UTF8_STRING, 4, false, R129, 0, {}},
        // uint32
        {"u32 2^31 -> i4", S_UINT32, P31, I, 4, false, R126, 0, {}},
        {"u32 2^31 -> i8", S_UINT32, P31, I, 8, false, OK, 8, ule(P31, 8)},
        {"u32 max -> u4", S_UINT32, UINT32_MAX, U, 4, false, OK, 4, ule(UINT32_MAX, 4)},
        {"u32 max -> u8", S_UINT32, UINT32_MAX, U, 8, false, OK, 8, ule(UINT32_MAX, 8)},
        {"u32 0x8000 -> i2", S_UINT32, 0x8000, I, 2, false, R126, 4, {}},
        {"u32 0x7fff -> i2", S_UINT32, 0x7FFF, I, 2, false, OK, 2, ule(0x7FFF, 2)},
        {"u32 0x8000 -> u2", S_UINT32, 0x8000, U, 2, false, OK, 2, ule(0x8000, 2)},
        {"u32 max -> r", S_UINT32, UINT32_MAX, R, 8, false, OK, 8, dbl(4294967295.0)},
        {"u32 query i", S_UINT32, 1, I, 4, true, OK, 4, {}},
        {"u32 query r", S_UINT32, 1, R, 4, true, OK, 8, {}},
        {"u32 -> octets", S_UINT32, 1, TSRN_PARAM_OCTET_STRING, 4, false, R129, 0, {}},
        // int64
        {"i64 -2^31 -> i4", S_INT64, (uint64_t)-(int64_t)P31, I, 4, false, OK, 4,
         le(-(int64_t)P31, 4)},
        {"i64 2^31 -> i4", S_INT64, P31, I, 4, false, R126, 0, {}},
        {"i64 -1 -> i8", S_INT64, UINT64_MAX, I, 8, false, OK, 8, le(-1, 8)},
        {"i64 -1 -> u8", S_INT64, UINT64_MAX, U, 8, false, R129, 0, {}},
        {"i64 2^32-1 -> u4", S_INT64, P32 - 1, U, 4, false, OK, 4, ule(P32 - 1, 4)},
        {"i64 2^32 -> u4", S_INT64, P32, U, 4, false, R126, 0, {}},
        {"i64 2^40 -> i16", S_INT64, 1ULL << 40, I, 16, false, OK, 16, ule(1ULL << 40, 16)},
        {"i64 2^40 -> i3", S_INT64, 1ULL << 40, I, 3, false, R126, 8, {}},
        {"i64 -2^40 -> i6", S_INT64, (uint64_t)-(int64_t)(1ULL << 40), I, 6, false, OK, 6,
         le(-(int64_t)(1ULL << 40), 6)},
        {"i64 2^53-1 -> r", S_INT64, P53 - 1, R, 8, false, OK, 8, dbl(9007199254740991.0)},
        {"i64 2^53 -> r", S_INT64, P53, R, 8, false, R123, 0, {}},
        {"i64 1-2^53 -> r", S_INT64, (uint64_t)(1 - (int64_t)P53), R, 8, false, OK, 8,
         dbl(-9007199254740991.0)},
        {"i64 -2^53 -> r", S_INT64, (uint64_t)-(int64_t)P53, R, 8, false, R123, 0, {}},
        {"i64 min -> r", S_INT64, P63, R, 8, false, R123, 0, {}},
        {"i64 7 -> r4", S_INT64, 7, R, 4, false, R130, 0, {}},
        {"i64 query i", S_INT64, 1, I, 4, true, OK, 8, {}},
        {"i64 query u", S_INT64, 1, U, 4, true, OK, 8, {}},
        {"i64 query r", S_INT64, 1, R, 4, true, OK, 8, {}},
        // uint64
        {"u64 2^31 -> i4", S_UINT64, P31, I, 4, false, R126, 0, {}},
        {"u64 2^31-1 -> i4", S_UINT64, P31 - 1, I, 4, false, OK, 4, ule(P31 - 1, 4)},
        {"u64 2^63 -> i8", S_UINT64, P63, I, 8, false, R126, 0, {}},
        {"u64 2^63-1 -> i8", S_UINT64, P63 - 1, I, 8, false, OK, 8, ule(P63 - 1, 8)},
        {"u64 2^63 -> i9", S_UINT64, P63, I, 9, false, OK, 9, ule(P63, 9)},
        {"u64 max -> i16", S_UINT64, UINT64_MAX, I, 16, false, OK, 16, ule(UINT64_MAX, 16)},
        {"u64 2^32 -> u4", S_UINT64, P32, U, 4, false, R126, 0, {}},
        {"u64 max -> u8", S_UINT64, UINT64_MAX, U, 8, false, OK, 8, ule(UINT64_MAX, 8)},
        {"u64 max -> u16", S_UINT64, UINT64_MAX, U, 16, false, OK, 16, ule(UINT64_MAX, 16)},
        {"u64 2^40 -> u5", S_UINT64, 1ULL << 40, U, 5, false, R126, 8, {}},
        {"u64 2^53-1 -> r", S_UINT64, P53 - 1, R, 8, false, OK, 8, dbl(9007199254740991.0)},
        {"u64 2^53 -> r", S_UINT64, P53, R, 8, false, R123, 0, {}},
        {"u64 query i", S_UINT64, 1, I, 4, true, OK, 8, {}},
        {"u64 query r", S_UINT64, 1, R, 4, true, OK, 8, {}},
        {"u64 -> utf8 ptr", S_UINT64, 1, TSRN_PARAM_UTF8_PTR, 8, false, R129, 0, {}},
    };
    for (const SetterRow &r : setters) {
        // Twice the largest record in the table, so the byte after any record is still inside the
        // buffer and can be checked.
        unsigned char buf[32];
        memset(buf, 0xEE, sizeof(buf));
        TSRN_PARAM p = {"k", r.type, r.query ? nullptr : buf, r.size, TSRN_PARAM_NOT_SET};
        int ret = 0;
        switch (r.setter) {
        case S_INT32:
            // The double cast keeps the low 32 bits and reads them as signed: FFFFFFFFFFFFFFFB
            // becomes -5.
            ret = TSRN_PARAM_set_int32(&p, (int32_t)(int64_t)r.value);
            break;
        case S_UINT32:
            ret = TSRN_PARAM_set_uint32(&p, (uint32_t)r.value);
            break;
        case S_INT64:
            ret = TSRN_PARAM_set_int64(&p, (int64_t)r.value);
            break;
        case S_UINT64:
            ret = TSRN_PARAM_set_uint64(&p, r.value);
            break;
        }
        expect_reason(ret, r.reason, r.what);
        EXPECT_EQ(p.return_size, r.return_size) << r.what;
        // On success the record's bytes must match and the byte after them must keep its fill. A
        // failed call or a query must leave the whole buffer alone, so no half-written value can
        // remain.
        if (ret && !r.query) {
            EXPECT_EQ(Bytes(buf, buf + r.size), r.stored) << r.what;
            EXPECT_EQ(buf[r.size], 0xEE) << r.what;  // nothing written past the record
        } else {
            EXPECT_EQ(Bytes(buf, buf + sizeof(buf)), Bytes(sizeof(buf), 0xEE)) << r.what;
        }
    }
}

TEST(Params, NullArguments)
{
    int i = 0;
    // A valid record, so when only the destination is null the refusal can't come from the record.
    TSRN_PARAM p = TSRN_PARAM_construct_int("i", &i);
    ERR_clear_error();
    expect_reason(TSRN_PARAM_get_int(nullptr, &i), NUL, "get record");
    expect_reason(TSRN_PARAM_get_int(&p, nullptr), NUL, "get destination");
    // The time_t form must check its destination just as the int form does.
    expect_reason(TSRN_PARAM_get_time_t(&p, nullptr), NUL, "get time_t destination");
    expect_reason(TSRN_PARAM_set_int(nullptr, 1), NUL, "set record");
    expect_reason(TSRN_PARAM_set_uint64(nullptr, 1), NUL, "set record 64");
    expect_reason(TSRN_PARAM_set_utf8_string(nullptr, "x"), NUL, "set string record");
}

TEST(Params, ForwardingFormsAndConstructors)
{
    int i = -7;
    unsigned int u = 7;
    // Needs more than 32 bits, and SIZE_MAX below sets all 64. Either would come back changed if
    // its getter went through a narrower type.
    time_t t = -1234567890123LL;
    size_t s = SIZE_MAX;
    // The records hold the addresses of the four variables, so getters read the variables and
    // setters change them directly; no copy is involved.
    TSRN_PARAM params[] = {
        TSRN_PARAM_construct_int("int", &i),     TSRN_PARAM_construct_uint("uint", &u),
        TSRN_PARAM_construct_time_t("time", &t), TSRN_PARAM_construct_size_t("size", &s),
        TSRN_PARAM_construct_end(),
    };
    EXPECT_EQ(params[0].data_type, (uint32_t)TSRN_PARAM_INTEGER);
    EXPECT_EQ(params[0].data_bytes, 4u);
    EXPECT_EQ(params[1].data_type, (uint32_t)TSRN_PARAM_UNSIGNED_INTEGER);
    EXPECT_EQ(params[1].data_bytes, 4u);
    EXPECT_EQ(params[2].data_type, (uint32_t)TSRN_PARAM_INTEGER);
    EXPECT_EQ(params[2].data_bytes, 8u);
    EXPECT_EQ(params[3].data_type, (uint32_t)TSRN_PARAM_UNSIGNED_INTEGER);
    EXPECT_EQ(params[3].data_bytes, 8u);
    // Constructors put TSRN_PARAM_NOT_SET in return_size, and that mark is what TSRN_PARAM_was_set
    // tests.
    for (int k = 0; k < 4; k++)
        EXPECT_FALSE(TSRN_PARAM_was_set(&params[k]));
    // A hand-built array ends in a record with all its fields zero; the searching functions stop
    // at its null key.
    const TSRN_PARAM &end = params[4];
    EXPECT_EQ(end.key, nullptr);
    EXPECT_EQ(end.data_type, 0u);
    EXPECT_EQ(end.data, nullptr);
    EXPECT_EQ(end.data_bytes, 0u);
    EXPECT_EQ(end.return_size, 0u);

    int gi;
    unsigned int gu;
    time_t gt;
    size_t gs;
    ASSERT_TRUE(TSRN_PARAM_get_int(&params[0], &gi));
    ASSERT_TRUE(TSRN_PARAM_get_uint(&params[1], &gu));
    ASSERT_TRUE(TSRN_PARAM_get_time_t(&params[2], &gt));
    ASSERT_TRUE(TSRN_PARAM_get_size_t(&params[3], &gs));
    EXPECT_EQ(gi, -7);
    EXPECT_EQ(gu, 7u);
    EXPECT_EQ(gt, t);
    EXPECT_EQ(gs, SIZE_MAX);

    // The new values differ from the old ones and from each other, so a setter that wrote to the
    // wrong record would be noticed.
    ASSERT_TRUE(TSRN_PARAM_set_int(&params[0], 42));
    ASSERT_TRUE(TSRN_PARAM_set_uint(&params[1], 43));
    ASSERT_TRUE(TSRN_PARAM_set_time_t(&params[2], 44));
    ASSERT_TRUE(TSRN_PARAM_set_size_t(&params[3], 45));
    EXPECT_EQ(i, 42);
    EXPECT_EQ(u, 43u);
    EXPECT_EQ(t, 44);
    EXPECT_EQ(s, 45u);
    for (int k = 0; k < 4; k++)
        EXPECT_TRUE(TSRN_PARAM_was_set(&params[k]));
    EXPECT_FALSE(TSRN_PARAM_was_set(nullptr));

    // A setter that fails on the type still marks the record as set.
    char str[4];
    TSRN_PARAM sp = TSRN_PARAM_construct_utf8_string("s", str, sizeof(str));
    // The failed call leaves 0 in return_size. That is not the unset mark, so the record counts as
    // set although str holds no value; callers need the setter's result to tell the two apart.
    EXPECT_FALSE(TSRN_PARAM_set_int(&sp, 1));
    ERR_clear_error();
    EXPECT_TRUE(TSRN_PARAM_was_set(&sp));
    EXPECT_EQ(sp.return_size, 0u);

    // String constructor sizes.
    char text[] = "hello";
    // A size of 0 means measure the text, without its terminator, and a null text then counts as
    // 0. A size other than 0 is taken as given, so 3 stands although "hello" is longer.
    EXPECT_EQ(TSRN_PARAM_construct_utf8_string("t", text, 0).data_bytes, 5u);
    EXPECT_EQ(TSRN_PARAM_construct_utf8_string("t", text, 3).data_bytes, 3u);
    EXPECT_EQ(TSRN_PARAM_construct_utf8_string("t", nullptr, 0).data_bytes, 0u);
    unsigned char bn[9];
    TSRN_PARAM b = TSRN_PARAM_construct_BN("b", bn, sizeof(bn));
    EXPECT_EQ(b.data_type, (uint32_t)TSRN_PARAM_UNSIGNED_INTEGER);
    EXPECT_EQ(b.data_bytes, 9u);
    EXPECT_EQ(b.return_size, TSRN_PARAM_NOT_SET);
}

TEST(Params, Locate)
{
    int a = 1, b = 2, c = 3;
    // "alpha" appears twice, and the first match wins; the later record can't be reached by its
    // key.
    TSRN_PARAM params[] = {
        TSRN_PARAM_construct_int("alpha", &a), TSRN_PARAM_construct_int("beta", &b),
        TSRN_PARAM_construct_int("alpha", &c), TSRN_PARAM_construct_end(),
    };
    EXPECT_EQ(TSRN_PARAM_locate(params, "alpha"), &params[0]);
    EXPECT_EQ(TSRN_PARAM_locate(params, "beta"), &params[1]);
    // The whole key must match, case included. Neither a different capital nor a shorter prefix
    // finds a record.
    EXPECT_EQ(TSRN_PARAM_locate(params, "Alpha"), nullptr);
    EXPECT_EQ(TSRN_PARAM_locate(params, "alph"), nullptr);
    // A null key or a null array is simply not found, so the result can be tested without checking
    // the arguments first.
    EXPECT_EQ(TSRN_PARAM_locate(params, nullptr), nullptr);
    EXPECT_EQ(TSRN_PARAM_locate(nullptr, "alpha"), nullptr);
    EXPECT_EQ(TSRN_PARAM_locate_const(params, "beta"), &params[1]);

    // Long arrays are searched to their end record, however many records.
    std::vector<std::string> keys(300);
    std::vector<int> vals(300);
    std::vector<TSRN_PARAM> big;
    for (int k = 0; k < 300; k++) {
        keys[k] = "key" + std::to_string(k);
        vals[k] = k;
        big.push_back(TSRN_PARAM_construct_int(keys[k].c_str(), &vals[k]));
    }
    big.push_back(TSRN_PARAM_construct_end());
    // The last key forces a walk over all 300 records, and its value, 299, proves that the right
    // one was returned.
    const TSRN_PARAM *found = TSRN_PARAM_locate_const(big.data(), "key299");
    ASSERT_NE(found, nullptr);
    int v = 0;
    ASSERT_TRUE(TSRN_PARAM_get_int(found, &v));
    EXPECT_EQ(v, 299);
}

TEST(Params, Utf8Strings)
{
    ERR_clear_error();
    // Getting: the copy is terminated when the record's text allows it.
    {
        // Five characters with no terminator, so the result depends on the buffer: five bytes
        // leave no room for a NUL, while six are enough.
        char src[5] = {'a', 'b', 'c', 'd', 'e'};
        TSRN_PARAM p = TSRN_PARAM_construct_utf8_string("s", src, 5);
        char out[5];
        char *o = out;
        expect_reason(TSRN_PARAM_get_utf8_string(&p, &o, sizeof(out)), R128, "no NUL in 5");
        EXPECT_EQ(memcmp(out, "abcde", 5), 0);  // copied bytes stay
        // A NUL inside the record's own five bytes ends the copied text, so the same 5-byte buffer
        // is now enough.
        src[3] = '\0';
        expect_reason(TSRN_PARAM_get_utf8_string(&p, &o, sizeof(out)), OK, "NUL in 5");
        EXPECT_STREQ(out, "abc");
        char big[6];
        char *bo = big;
        src[3] = 'd';
        expect_reason(TSRN_PARAM_get_utf8_string(&p, &bo, sizeof(big)), OK, "room for NUL");
        EXPECT_STREQ(big, "abcde");
        // Four bytes can't even take the record's five characters. That is a different error from
        // lacking room for the terminator alone.
        char small[4];
        char *so = small;
        expect_reason(TSRN_PARAM_get_utf8_string(&p, &so, sizeof(small)), R116, "too small");
        // A null pointer with size 0 requests an allocated copy, made with room for the terminator
        // and owned by the caller.
        char *alloc = nullptr;
        expect_reason(TSRN_PARAM_get_utf8_string(&p, &alloc, 0), OK, "allocating");
        EXPECT_STREQ(alloc, "abcde");
        TSRN_free(alloc);
        expect_reason(TSRN_PARAM_get_utf8_string(&p, nullptr, 0), NUL, "NULL destination");
        // Claims four bytes but has no data pointer, so the getter must look at the pointer before
        // it trusts the size.
        TSRN_PARAM nodata = TSRN_PARAM_construct_utf8_string("s", nullptr, 4);
        expect_reason(TSRN_PARAM_get_utf8_string(&nodata, &o, sizeof(out)), NUL, "no data");
        TSRN_PARAM wrong = TSRN_PARAM_construct_octet_string("s", src, 5);
        expect_reason(TSRN_PARAM_get_utf8_string(&wrong, &o, sizeof(out)), R129, "octets");
    }
    // Setting: exact fit stores no terminator; too small reports the need.
    {
        char buf[8];
        // The fill shows whether a terminator was written: with a 3-byte record the fourth
        // character must still be 'X'.
        memset(buf, 'X', sizeof(buf));
        TSRN_PARAM p = TSRN_PARAM_construct_utf8_string("s", buf, 3);
        expect_reason(TSRN_PARAM_set_utf8_string(&p, "abc"), OK, "exact fit");
        EXPECT_EQ(p.return_size, 3u);
        EXPECT_EQ(memcmp(buf, "abcX", 4), 0);
        // Shrinks the record but not the buffer. The refused call still leaves 3 in return_size,
        // so a caller can learn the length and try again.
        p.data_bytes = 2;
        expect_reason(TSRN_PARAM_set_utf8_string(&p, "abc"), R116, "too small");
        EXPECT_EQ(p.return_size, 3u);
        // With more room than text, the setter adds a terminator after "ab".
        p.data_bytes = 8;
        expect_reason(TSRN_PARAM_set_utf8_string(&p, "ab"), OK, "terminated");
        EXPECT_STREQ(buf, "ab");
        expect_reason(TSRN_PARAM_set_utf8_string(&p, nullptr), NUL, "NULL text");
        // A null text resets the size, so the length from the previous call can't be mistaken for
        // a new result.
        EXPECT_EQ(p.return_size, 0u);
        // A record without data makes the setter only report the length. The 5 leaves the
        // terminator out, so a caller who wants one must add a byte.
        TSRN_PARAM query = TSRN_PARAM_construct_utf8_string("s", nullptr, 0);
        expect_reason(TSRN_PARAM_set_utf8_string(&query, "hello"), OK, "query");
        EXPECT_EQ(query.return_size, 5u);
    }
}

TEST(Params, OctetStrings)
{
    ERR_clear_error();
    unsigned char src[4] = {1, 2, 3, 4};
    TSRN_PARAM p = TSRN_PARAM_construct_octet_string("o", src, 4);
    size_t used = 0;
    // A null destination is accepted as long as the length output is given. With both missing, as
    // further down, the call has nowhere to put a result and fails.
    expect_reason(TSRN_PARAM_get_octet_string(&p, nullptr, 0, &used), OK, "size query");
    EXPECT_EQ(used, 4u);
    unsigned char out[4];
    // The getter takes the address of a void pointer. A non-null one, as here, is a buffer to
    // fill; a null one asks for an allocation.
    void *o = out;
    used = 0;
    expect_reason(TSRN_PARAM_get_octet_string(&p, &o, 4, &used), OK, "copy");
    EXPECT_EQ(memcmp(out, src, 4), 0);
    EXPECT_EQ(used, 4u);
    expect_reason(TSRN_PARAM_get_octet_string(&p, &o, 3, &used), R116, "too small");
    expect_reason(TSRN_PARAM_get_octet_string(&p, nullptr, 0, nullptr), NUL, "no outputs");
    void *alloc = nullptr;
    expect_reason(TSRN_PARAM_get_octet_string(&p, &alloc, 0, &used), OK, "allocating");
    ASSERT_NE(alloc, nullptr);
    EXPECT_EQ(memcmp(alloc, src, 4), 0);
    TSRN_free(alloc);
    // An empty value still yields an allocation (one byte).
    TSRN_PARAM empty = TSRN_PARAM_construct_octet_string("o", src, 0);
    // Must be cleared first: the pointer was just freed, and a non-null value would be taken for a
    // buffer to write into.
    alloc = nullptr;
    expect_reason(TSRN_PARAM_get_octet_string(&empty, &alloc, 0, &used), OK, "empty");
    EXPECT_NE(alloc, nullptr);
    EXPECT_EQ(used, 0u);
    TSRN_free(alloc);

    // Larger than the record, so the byte at index 4 can show that the setter stopped after four.
    unsigned char dst[6];
    memset(dst, 0xEE, sizeof(dst));
    TSRN_PARAM d = TSRN_PARAM_construct_octet_string("o", dst, 4);
    expect_reason(TSRN_PARAM_set_octet_string(&d, src, 4), OK, "set");
    EXPECT_EQ(d.return_size, 4u);
    EXPECT_EQ(memcmp(dst, "\1\2\3\4\xEE", 5), 0);
    expect_reason(TSRN_PARAM_set_octet_string(&d, src, 5), R116, "set too small");
    // A refused value reports the five bytes it needs, whereas a wrong record type below leaves 0.
    EXPECT_EQ(d.return_size, 5u);
    expect_reason(TSRN_PARAM_set_octet_string(&d, nullptr, 0), NUL, "set NULL");
    TSRN_PARAM wrong = TSRN_PARAM_construct_utf8_string("o", (char *)dst, 4);
    expect_reason(TSRN_PARAM_set_octet_string(&wrong, src, 1), R129, "set wrong type");
    EXPECT_EQ(wrong.return_size, 0u);
}

TEST(Params, Pointers)
{
    ERR_clear_error();
    const char *text = "pointed";
    // A pointer record's data is the address of this variable, not of the text. The getter returns
    // what slot holds, and the setter replaces it.
    const char *slot = text;
    TSRN_PARAM up = TSRN_PARAM_construct_utf8_ptr("u", (char **)&slot, 7);
    const char *got = nullptr;
    expect_reason(TSRN_PARAM_get_utf8_ptr(&up, &got), OK, "utf8 ptr");
    EXPECT_EQ(got, text);
    // Cleared so that the next check can't pass on the pointer left by the previous call.
    got = nullptr;
    expect_reason(TSRN_PARAM_get_utf8_string_ptr(&up, &got), OK, "utf8 string ptr from ptr");
    EXPECT_EQ(got, text);

    char inplace[] = "inplace";
    // TSRN_PARAM_get_utf8_string_ptr takes both kinds of record: it follows the stored pointer for
    // one and returns the data's own address for the other. TSRN_PARAM_get_utf8_ptr accepts only
    // the pointer kind, so the same record is refused below.
    TSRN_PARAM us = TSRN_PARAM_construct_utf8_string("u", inplace, 0);
    expect_reason(TSRN_PARAM_get_utf8_string_ptr(&us, &got), OK, "utf8 string ptr in place");
    EXPECT_EQ(got, inplace);
    expect_reason(TSRN_PARAM_get_utf8_ptr(&us, &got), R129, "utf8 ptr from string");

    TSRN_PARAM nodata = TSRN_PARAM_construct_utf8_ptr("u", nullptr, 0);
    expect_reason(TSRN_PARAM_get_utf8_ptr(&nodata, &got), NUL, "ptr without data");
    expect_reason(TSRN_PARAM_get_utf8_string_ptr(&nodata, &got), NUL, "string ptr no data");
    expect_reason(TSRN_PARAM_get_utf8_ptr(&up, nullptr), NUL, "NULL destination");

    const void *oslot = nullptr;
    TSRN_PARAM op = TSRN_PARAM_construct_octet_ptr("o", (void **)&oslot, 0);
    static const unsigned char blob[3] = {9, 8, 7};
    // Only the address is stored, so the bytes must outlive the record's use; blob is static and
    // does.
    expect_reason(TSRN_PARAM_set_octet_ptr(&op, blob, 3), OK, "set octet ptr");
    EXPECT_EQ(oslot, blob);
    EXPECT_EQ(op.return_size, 3u);
    const void *ogot = nullptr;
    size_t used = 0;
    // The record was built with length 0, and the setter reports the new length in return_size.
    // The test moves that 3 into data_bytes before reading the pointer back.
    op.data_bytes = 3;
    expect_reason(TSRN_PARAM_get_octet_ptr(&op, &ogot, &used), OK, "get octet ptr");
    EXPECT_EQ(ogot, blob);
    EXPECT_EQ(used, 3u);
    expect_reason(TSRN_PARAM_get_octet_string_ptr(&op, &ogot, &used), OK, "octet string ptr");
    EXPECT_EQ(ogot, blob);
    unsigned char raw[2] = {1, 2};
    TSRN_PARAM os = TSRN_PARAM_construct_octet_string("o", raw, 2);
    expect_reason(TSRN_PARAM_get_octet_string_ptr(&os, &ogot, &used), OK, "in place octets");
    EXPECT_EQ(ogot, raw);
    EXPECT_EQ(used, 2u);

    expect_reason(TSRN_PARAM_set_utf8_ptr(&up, "new text"), OK, "set utf8 ptr");
    EXPECT_STREQ(slot, "new text");
    EXPECT_EQ(up.return_size, 8u);
    // Null is a legal value for a pointer record and is stored with length 0, unlike in
    // TSRN_PARAM_set_utf8_string, which refuses it.
    expect_reason(TSRN_PARAM_set_utf8_ptr(&up, nullptr), OK, "set NULL utf8 ptr");
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(up.return_size, 0u);
    TSRN_PARAM query = TSRN_PARAM_construct_utf8_ptr("u", nullptr, 0);
    expect_reason(TSRN_PARAM_set_utf8_ptr(&query, "abc"), OK, "ptr size query");
    EXPECT_EQ(query.return_size, 3u);
    expect_reason(TSRN_PARAM_set_utf8_ptr(&os, "abc"), R129, "ptr into octets");

    // set_octet_string_or_ptr follows the record's type.
    expect_reason(TSRN_PARAM_set_octet_string_or_ptr(&os, "\5\6", 2), OK, "or_ptr string");
    // An octet string record gets the bytes copied into its own buffer. The pointer record below
    // has its address replaced instead, so null is allowed there.
    EXPECT_EQ(memcmp(raw, "\5\6", 2), 0);
    expect_reason(TSRN_PARAM_set_octet_string_or_ptr(&op, nullptr, 0), OK, "or_ptr NULL ptr");
    EXPECT_EQ(oslot, nullptr);
    TSRN_PARAM other = TSRN_PARAM_construct_utf8_string("u", inplace, 0);
    // An arbitrary start value shows that an unsuitable type is refused before return_size is
    // touched. The plain setters would have reset it to 0.
    other.return_size = 77;
    expect_reason(TSRN_PARAM_set_octet_string_or_ptr(&other, raw, 1), R129, "or_ptr other");
    EXPECT_EQ(other.return_size, 77u);
}

TEST(Params, Get1OctetString)
{
    ERR_clear_error();
    // Allocated by the library because the helper takes over the old buffer when it succeeds; the
    // test never frees the replaced one itself.
    unsigned char *buf = (unsigned char *)TSRN_memdup("old", 3);
    size_t len = 3;
    // A missing record gives -1, apart from 0 for a failure, so callers can treat an absent
    // optional value as harmless. The old buffer and length stay.
    EXPECT_EQ(tsrn_param_get1_octet_string(nullptr, &buf, &len), -1);
    EXPECT_EQ(len, 3u);
    unsigned char v[] = {'n', 'e', 'w', '!'};
    TSRN_PARAM p = TSRN_PARAM_construct_octet_string("o", v, 4);
    ASSERT_EQ(tsrn_param_get1_octet_string(&p, &buf, &len), 1);
    ASSERT_EQ(len, 4u);
    EXPECT_EQ(memcmp(buf, "new!", 4), 0);
    // The result must be a copy, so the caller may free it whatever happens to the record's data.
    EXPECT_NE(buf, v);
    TSRN_PARAM wrong = TSRN_PARAM_construct_utf8_string("o", (char *)v, 4);
    expect_reason(tsrn_param_get1_octet_string(&wrong, &buf, &len), R129, "wrong type");
    // After a failure the caller still has the previous value of length 4.
    EXPECT_EQ(len, 4u);
    TSRN_PARAM empty = TSRN_PARAM_construct_octet_string("o", v, 0);
    ASSERT_EQ(tsrn_param_get1_octet_string(&empty, &buf, &len), 1);
    // An empty value replaces the buffer with null, which is why no free follows at the end of
    // this test.
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(len, 0u);
}

TEST(Params, ConcatOctetStrings)
{
    ERR_clear_error();
    unsigned char a[] = {'a', 'b'}, c[] = {'c'};
    TSRN_PARAM pa = TSRN_PARAM_construct_octet_string("k", a, 2);
    // An empty piece with no data pointer must be skipped without error, even between two others.
    TSRN_PARAM pe = TSRN_PARAM_construct_octet_string("k", nullptr, 0);
    TSRN_PARAM pc = TSRN_PARAM_construct_octet_string("k", c, 1);
    const TSRN_PARAM *list[] = {&pa, &pe, &pc};
    unsigned char *out = (unsigned char *)TSRN_memdup("old", 3);
    size_t len = 3;
    // With a count of 0 the call succeeds and "old" stays in place, so an empty list does not
    // clear an existing value.
    ASSERT_EQ(tsrn_param_get1_concat_octet_string(0, list, &out, &len), 1);
    EXPECT_EQ(len, 3u);  // count 0 changes nothing
    ASSERT_EQ(tsrn_param_get1_concat_octet_string(3, list, &out, &len), 1);
    ASSERT_EQ(len, 3u);
    // The joined length, 2 + 0 + 1 = 3, equals the old one, so only the comparison of bytes shows
    // that the buffer was replaced.
    EXPECT_EQ(memcmp(out, "abc", 3), 0);

    const TSRN_PARAM *empties[] = {&pe, &pe};
    ASSERT_EQ(tsrn_param_get1_concat_octet_string(2, empties, &out, &len), 1);
    EXPECT_EQ(len, 0u);
    // Joining only empty pieces gives a real buffer with a zero byte and length 0. This differs
    // from tsrn_param_get1_octet_string, where an empty value gives a null pointer.
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], 0);

    char s[] = "zz";
    TSRN_PARAM ps = TSRN_PARAM_construct_utf8_string("k", s, 2);
    // The valid piece comes first, so the error turns up after a usable one. No partial result may
    // appear: the pointer and length must be those from before the call.
    const TSRN_PARAM *mixed[] = {&pa, &ps};
    unsigned char *keep = out;
    expect_reason(tsrn_param_get1_concat_octet_string(2, mixed, &out, &len), R129, "mixed");
    EXPECT_EQ(out, keep);
    EXPECT_EQ(len, 0u);
    TSRN_free(out);
}

TEST(Params, BigNumbers)
{
    ERR_clear_error();
    struct BnDel {
        void operator()(BIGNUM *b) const { BN_release(b); }
    };
    using BnPtr = std::unique_ptr<BIGNUM, BnDel>;
    BnPtr zero(BN_create()), v255(BN_create()), neg256(BN_create()), big(BN_create());
    ASSERT_TRUE(zero && v255 && neg256 && big);
    BN_set_zero(zero.get());
    ASSERT_TRUE(BN_assign_word(v255.get(), 255));
    ASSERT_TRUE(BN_assign_word(neg256.get(), 256));
    // The word is assigned as a positive 256 and then made negative, since a word carries no sign.
    BN_set_sign(neg256.get(), 1);
    ASSERT_TRUE(BN_assign_word(big.get(), 0x0102030405060708ULL));
    // The shift gives a 9-byte value whose lowest byte is zero, so it checks both a size beyond 64
    // bits and the byte order.
    ASSERT_TRUE(BN_lshift(big.get(), big.get(), 8));  // 0x010203040506070800

    // Signed records need room for a sign: 255 takes two bytes, because FF alone would read back
    // as -1. Spare room is filled with zeros, or with FF for a negative. If the record is too
    // small, return_size gives the need, such as 9 for big in 8 bytes; an unsuitable type or a
    // negative value in an unsigned record leaves 0.
    struct Row {
        const char *what;
        const BIGNUM *bn;
        uint32_t type;
        size_t size;
        bool query;
        int reason;
        size_t return_size;
        Bytes stored;
    } rows[] = {
        {"0 u query", zero.get(), TSRN_PARAM_UNSIGNED_INTEGER, 0, true, OK, 1, {}},
        {"255 i query", v255.get(), TSRN_PARAM_INTEGER, 0, true, OK, 2, {}},
        {"255 u query", v255.get(), TSRN_PARAM_UNSIGNED_INTEGER, 0, true, OK, 1, {}},
        {"255 u1", v255.get(), TSRN_PARAM_UNSIGNED_INTEGER, 1, false, OK, 1, {0xFF}},
        {"255 u4", v255.get(), TSRN_PARAM_UNSIGNED_INTEGER, 4, false, OK, 4, {0xFF, 0, 0, 0}},
        {"255 i1", v255.get(), TSRN_PARAM_INTEGER, 1, false, R116, 2, {}},
        {"255 i2", v255.get(), TSRN_PARAM_INTEGER, 2, false, OK, 2, {0xFF, 0x00}},
        {"-256 i4", neg256.get(), TSRN_PARAM_INTEGER, 4, false, OK, 4, {0x00, 0xFF, 0xFF, 0xFF}},
        {"-256 u4", neg256.get(), TSRN_PARAM_UNSIGNED_INTEGER, 4, false, R129, 0, {}},
        {"big u9", big.get(), TSRN_PARAM_UNSIGNED_INTEGER, 9, false, OK, 9,
         {0x00, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {"big u8", big.get(), TSRN_PARAM_UNSIGNED_INTEGER, 8, false, R116, 9, {}},
        {"255 octets", v255.get(), TSRN_PARAM_OCTET_STRING, 4, false, R129, 0, {}},
    };
    for (const Row &r : rows) {
        unsigned char buf[16];
        memset(buf, 0xEE, sizeof(buf));
        TSRN_PARAM p = {"n", r.type, r.query ? nullptr : buf, r.size, TSRN_PARAM_NOT_SET};
        int ret = TSRN_PARAM_set_BN(&p, r.bn);
        expect_reason(ret, r.reason, r.what);
        EXPECT_EQ(p.return_size, r.return_size) << r.what;
        // A stored value is read back from the same record. This relies on the setter filling all
        // of it: return_size equals the record size in those rows, so the untouched fill bytes
        // never enter the number.
        if (ret && !r.query) {
            EXPECT_EQ(Bytes(buf, buf + r.size), r.stored) << r.what;
            // And back again.
            BIGNUM *back = nullptr;
            ASSERT_TRUE(TSRN_PARAM_get_BN(&p, &back)) << r.what;
            EXPECT_EQ(BN_compare(back, r.bn), 0) << r.what;
            BN_release(back);
        }
    }
    expect_reason(TSRN_PARAM_set_BN(nullptr, v255.get()), NUL, "NULL record");
    // The same four FF bytes are -1 in a signed record and 4294967295 in an unsigned one, so
    // changing only data_type below must change the number read.
    unsigned char b4[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    TSRN_PARAM rec = {"n", TSRN_PARAM_INTEGER, b4, 4, TSRN_PARAM_NOT_SET};
    expect_reason(TSRN_PARAM_set_BN(&rec, nullptr), NUL, "NULL value");

    // Getting reuses the caller's number; signed records read as two's complement.
    BnPtr reuse(BN_create());
    // Not null, so the getter fills this number and creates none. The smart pointer keeps
    // ownership, and r must not be released separately.
    BIGNUM *r = reuse.get();
    rec.data_type = TSRN_PARAM_INTEGER;
    ASSERT_TRUE(TSRN_PARAM_get_BN(&rec, &r));
    EXPECT_EQ(r, reuse.get());
    EXPECT_TRUE(BN_test_negative(r));
    EXPECT_TRUE(BN_magnitude_equals_word(r, 1));
    rec.data_type = TSRN_PARAM_UNSIGNED_INTEGER;
    ASSERT_TRUE(TSRN_PARAM_get_BN(&rec, &r));
    EXPECT_TRUE(BN_equals_word(r, 0xFFFFFFFFu));

    // Another type records the type error, then "BN lib".
    rec.data_type = TSRN_PARAM_REAL;
    EXPECT_FALSE(TSRN_PARAM_get_BN(&rec, &r));
    // ERR_get_error removes the oldest entry first, and the declarations run left to right, so
    // first is the type error and second the one added after it. expect_reason sees only the
    // newest entry and couldn't check both.
    unsigned long first = ERR_get_error(), second = ERR_get_error();
    EXPECT_EQ(ERR_GET_REASON(first), R129);
    EXPECT_EQ(ERR_GET_REASON(second), ERR_GET_REASON(ERR_PACK(0, 0, ERR_R_BN_LIB)));
    ERR_clear_error();
    rec.data = nullptr;
    // The type is still REAL here, yet the null error must be the newest one, so the missing data
    // is what gets reported.
    expect_reason(TSRN_PARAM_get_BN(&rec, &r), NUL, "no data");
}
