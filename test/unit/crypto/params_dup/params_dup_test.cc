// Release, merging and text conversion of parameter arrays.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <tessarn/bn.h>
#include <tessarn/crypto.h>
#include <tessarn/cryptoerr.h>
#include <tessarn/err.h>
#include <tessarn/param_build.h>
#include <tessarn/params.h>
#include <tessarn/params_util.h>

#include "alloc_hooks.h"

namespace {

using Bytes = std::vector<unsigned char>;



// Reads the error before emptying the queue, since clearing would lose it. As every call empties
// the queue, a refusal checked later can't match a reason left by an earlier one; calling it twice
// for one failure loses the reason.
int last_reason()
{
    const unsigned long e = ERR_peek_last_error();
    ERR_clear_error();
    return ERR_GET_REASON(e);
}

// Counts up to the first null key, so p must be non-null and terminated. The end record is not
// counted, which makes p plus the result the address of that end record.
size_t count_records(const TSRN_PARAM *p)
{
    size_t n = 0;
    while (p[n].key != nullptr)
        n++;
    return n;
}

// Stores the data pointer as given, so the caller keeps the buffer alive. The text conversion
// tests pass null data, because there a record only describes a name, type and size.
TSRN_PARAM rec(const char *key, uint32_t type, void *data, size_t n)
{
    return TSRN_PARAM{key, type, data, n, TSRN_PARAM_NOT_SET};
}

// ---- Release ----

// A builder's array with plain and secret data: the clearing release wipes
// the whole allocation and the secure block; the plain release does not.
TEST(ParamsRelease, ClearFreeWipesBothBlocks)
{
    ASSERT_TRUE(tsrn_test::alloc_hooks_installed()) << "allocation hooks could not be installed";
    for (bool wipe : {true, false}) {
        SCOPED_TRACE(wipe ? "clear_free" : "free");
        BIGNUM *secret = BN_create_secure();
        ASSERT_NE(secret, nullptr);
        // Eight non-zero bytes: the value fills the 8-byte secure block checked below, and a block
        // that reads as zero later must really have been wiped.
        ASSERT_TRUE(BN_assign_word(secret, 0xA5A5A5A5A5A5A5A5ULL));
        TSRN_PARAM_BLD *bld = TSRN_PARAM_BLD_new();
        ASSERT_TRUE(TSRN_PARAM_BLD_push_utf8_string(bld, "name", "value", 0));
        ASSERT_TRUE(TSRN_PARAM_BLD_push_BN(bld, "priv", secret));

        // Tracking covers the conversion alone, so the two releases expected below are the blocks
        // of the array, not those of the builder or the BIGNUM.
        tsrn_test::alloc_track(true);
        TSRN_PARAM *p = TSRN_PARAM_BLD_to_param(bld);
        tsrn_test::alloc_track(false);
        ASSERT_NE(p, nullptr);
        // The end record of a built array carries bookkeeping: return_size is the size of the
        // whole plain allocation and data_bytes that of the secure block. Both must be copied out
        // now, as the release below takes the end record with it.
        const TSRN_PARAM *end = p + count_records(p);
        const size_t whole = end->return_size, secure = end->data_bytes;
        EXPECT_EQ(secure, 8u);
        // Drops whatever was recorded so far, so that the next take holds only what the release
        // under test gives back.
        tsrn_test::alloc_released_take();
        if (wipe)
            TSRN_PARAM_clear_free(p);
        else
            TSRN_PARAM_free(p);

        // Both blocks went back; the secure one is always wiped.
        const auto released = tsrn_test::alloc_released_take();
        ASSERT_EQ(released.size(), 2u);
        for (auto [size, zero] : released) {
            // The two blocks are told apart by size alone. This works because the plain one holds
            // three records (name, priv and the end), far more than 8 bytes.
            if (size == secure) {
                EXPECT_TRUE(zero);
            } else {
                EXPECT_EQ(size, whole);
                EXPECT_EQ(zero, wipe);
            }
        }
        TSRN_PARAM_BLD_free(bld);
        BN_release(secret);
    }
}

TEST(ParamsRelease, NullAndMergedArrays)
{
    // There is nothing to compare here; the calls pass by returning without a crash.
    TSRN_PARAM_free(nullptr);
    TSRN_PARAM_clear_free(nullptr);
    int a = 1;
    TSRN_PARAM in[] = {TSRN_PARAM_construct_int("a", &a), TSRN_PARAM_construct_end()};
    // A merged array's end record is all zero: nothing else to release.
    TSRN_PARAM_clear_free(TSRN_PARAM_merge(in, nullptr));
}

// ---- Merging ----

TEST(ParamsMerge, SortedByKeyAndSecondWins)
{
    // "a" and "A" count as the same key, so four input records give three. The one from the second
    // array wins, and the order is A, b, c regardless of case.
    int b = 1, a = 2, A = 3, c = 4;
    TSRN_PARAM p1[] = {TSRN_PARAM_construct_int("b", &b), TSRN_PARAM_construct_int("a", &a),
                       TSRN_PARAM_construct_end()};
    TSRN_PARAM p2[] = {TSRN_PARAM_construct_int("A", &A), TSRN_PARAM_construct_int("c", &c),
                       TSRN_PARAM_construct_end()};
    TSRN_PARAM *m = TSRN_PARAM_merge(p1, p2);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(count_records(m), 3u);
    EXPECT_STREQ(m[0].key, "A");
    // Comparing addresses shows both that the record came from p2 and that the merge shares the
    // caller's data instead of copying it. The variables must therefore outlive the merged array.
    EXPECT_EQ(m[0].data, &A);
    EXPECT_STREQ(m[1].key, "b");
    EXPECT_STREQ(m[2].key, "c");
    EXPECT_EQ(m[3].data_type, 0u);
    EXPECT_EQ(m[3].return_size, 0u);
    // Releases the merged array only; p1, p2 and the integers they point to are used again below.
    TSRN_PARAM_free(m);

    // One side empty or NULL: the other side sorted.
    TSRN_PARAM empty[] = {TSRN_PARAM_construct_end()};
    m = TSRN_PARAM_merge(nullptr, p1);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(count_records(m), 2u);
    EXPECT_STREQ(m[0].key, "a");
    EXPECT_STREQ(m[1].key, "b");
    TSRN_PARAM_free(m);
    m = TSRN_PARAM_merge(p2, empty);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(count_records(m), 2u);
    TSRN_PARAM_free(m);
}

TEST(ParamsMerge, Refusals)
{
    TSRN_PARAM empty[] = {TSRN_PARAM_construct_end()};
    // Two null arrays are a different error from arrays that are present but hold no records: one
    // null and one empty array already count as nothing to merge.
    EXPECT_EQ(TSRN_PARAM_merge(nullptr, nullptr), nullptr);
    EXPECT_EQ(last_reason(), ERR_R_PASSED_NULL_PARAMETER);
    EXPECT_EQ(TSRN_PARAM_merge(nullptr, empty), nullptr);
    EXPECT_EQ(last_reason(), CRYPTO_R_NO_PARAMS_TO_MERGE);
    EXPECT_EQ(TSRN_PARAM_merge(empty, empty), nullptr);
    EXPECT_EQ(last_reason(), CRYPTO_R_NO_PARAMS_TO_MERGE);
}

// Arrays of up to 128 records merge whole; a longer one is refused rather
// than cut short.
TEST(ParamsMerge, LongArraysAreNeverTruncated)
{
    // Records keep pointers into these strings, so the vector is filled completely before any
    // record is made and outlives them all. Starting at 1000 gives every key four digits, which
    // makes text order equal to numeric order.
    std::vector<std::string> keys;
    for (int i = 0; i < 200; i++)
        keys.push_back("k" + std::to_string(1000 + i));
    int v = 0;
    // The sizes are the limit itself, the first one past it, and one well beyond.
    for (size_t n : {size_t{128}, size_t{129}, size_t{200}}) {
        SCOPED_TRACE(n);
        std::vector<TSRN_PARAM> arr;
        // Fills the array backwards, so the merge has to sort: with n = 128 the first record is
        // k1127 and the last k1000.
        for (size_t i = 0; i < n; i++)
            arr.push_back(TSRN_PARAM_construct_int(keys[n - 1 - i].c_str(), &v));
        arr.push_back(TSRN_PARAM_construct_end());
        // The limit has to hold for either argument position, so each length is tried in both.
        for (bool first : {true, false}) {
            TSRN_PARAM *m = first ? TSRN_PARAM_merge(arr.data(), nullptr)
                                  : TSRN_PARAM_merge(nullptr, arr.data());
            if (n <= TSRN_PARAM_MERGE_LIST_MAX) {
                ASSERT_NE(m, nullptr);
                ASSERT_EQ(count_records(m), n);
                for (size_t i = 0; i < n; i++)
                    EXPECT_EQ(m[i].key, keys[i]);
                TSRN_PARAM_free(m);
            } else {
                EXPECT_EQ(m, nullptr);
                EXPECT_EQ(last_reason(), CRYPTO_R_TOO_MANY_RECORDS);
            }
        }
    }
}

// ---- Text conversion ----

struct TextCase {
    // May start with "hex", which asks for hexadecimal text and is not part of the described name.
    const char *key;
    const char *value;
    uint32_t type;     // of the description
    // Zero lets the value decide the size. Otherwise integers are extended to it, as -2 in 4 bytes
    // gives FE FF FF FF, or refused when too big, as 256 in 1 byte.
    size_t def_size;   // description's data_bytes
    // A positive value must match the reported reason exactly; -1 only demands failure, whatever
    // the reason.
    int reason;        // 0: success
    Bytes bytes;       // the record's data on success
};

TEST(ParamsFromText, Conversions)
{
    // Integer bytes are listed least significant first. Signed values take the fewest bytes that
    // keep the sign: 128 is 0x80, whose top bit would read as negative, so a 00 byte follows,
    // while -128 fits in one byte. Likewise -129 is 0xFF7F and -ff, or -255, is 0xFF01, each
    // needing two.
    const TextCase cases[] = {
        // Signed, sized by the value (room for the sign).
        {"int", "-1", TSRN_PARAM_INTEGER, 0, 0, {0xFF}},
        {"int", "128", TSRN_PARAM_INTEGER, 0, 0, {0x80, 0x00}},
        {"int", "-129", TSRN_PARAM_INTEGER, 0, 0, {0x7F, 0xFF}},
        {"int", "-128", TSRN_PARAM_INTEGER, 0, 0, {0x80}},
        {"int", "127", TSRN_PARAM_INTEGER, 0, 0, {0x7F}},
        {"int", "0", TSRN_PARAM_INTEGER, 0, 0, {0x00}},
        {"int", "-2", TSRN_PARAM_INTEGER, 4, 0, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"int", "zz", TSRN_PARAM_INTEGER, 0, -1, {}},
        {"int", "-0x100", TSRN_PARAM_INTEGER, 0, 0, {0x00, 0xFF}},
        {"hexint", "-ff", TSRN_PARAM_INTEGER, 0, 0, {0x01, 0xFF}},
        // Unsigned.
        {"uint", "-5", TSRN_PARAM_UNSIGNED_INTEGER, 0, CRYPTO_R_INVALID_NEGATIVE_VALUE, {}},
        {"uint", "256", TSRN_PARAM_UNSIGNED_INTEGER, 1, CRYPTO_R_TOO_SMALL_BUFFER, {}},
        {"uint", "255", TSRN_PARAM_UNSIGNED_INTEGER, 1, 0, {0xFF}},
        {"uint", "0X1234", TSRN_PARAM_UNSIGNED_INTEGER, 4, 0, {0x34, 0x12, 0, 0}},
        {"uint", "65536", TSRN_PARAM_UNSIGNED_INTEGER, 0, 0, {0x00, 0x00, 0x01}},
        {"hexuint", "1234", TSRN_PARAM_UNSIGNED_INTEGER, 0, 0, {0x34, 0x12}},
        {"uint", "", TSRN_PARAM_UNSIGNED_INTEGER, 0, -1, {}},
        // UTF-8 strings (the record's size leaves out the terminator).
        {"str", "abc", TSRN_PARAM_UTF8_STRING, 0, 0, {'a', 'b', 'c'}},
        {"str", "", TSRN_PARAM_UTF8_STRING, 0, 0, {}},
        {"hexstr", "616263", TSRN_PARAM_UTF8_STRING, 0, ERR_R_PASSED_INVALID_ARGUMENT, {}},
        // Octet strings, raw and hex; ':' may separate byte pairs.
        {"oct", "xy", TSRN_PARAM_OCTET_STRING, 0, 0, {'x', 'y'}},
        {"hexoct", "0a0b", TSRN_PARAM_OCTET_STRING, 0, 0, {0x0A, 0x0B}},
        {"hexoct", "0a0", TSRN_PARAM_OCTET_STRING, 0, CRYPTO_R_ODD_NUMBER_OF_DIGITS, {}},
        {"hexoct", "0a:0b", TSRN_PARAM_OCTET_STRING, 0, 0, {0x0A, 0x0B}},
        {"hexoct", "0a:0b:0c", TSRN_PARAM_OCTET_STRING, 0, 0, {0x0A, 0x0B, 0x0C}},
        {"hexoct", "DE:AD:be:ef:00", TSRN_PARAM_OCTET_STRING, 0, 0, {0xDE, 0xAD, 0xBE, 0xEF, 0}},
        {"hexoct", "0g", TSRN_PARAM_OCTET_STRING, 0, CRYPTO_R_ILLEGAL_HEX_DIGIT, {}},
        {"hexoct", "", TSRN_PARAM_OCTET_STRING, 0, 0, {}},
        // Other types get an empty value.
        {"real", "1.5", TSRN_PARAM_REAL, 8, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = \"" + c.value + "\"");
        // Skips the three prefix characters, so "hexoct" is described as "oct".
        const char *name = strncmp(c.key, "hex", 3) == 0 ? c.key + 3 : c.key;
        // The unrelated first record makes the lookup go past a description that doesn't match.
        TSRN_PARAM defs[] = {rec("other", TSRN_PARAM_INTEGER, nullptr, 0),
                             rec(name, c.type, nullptr, c.def_size),
                             TSRN_PARAM_construct_end()};
        TSRN_PARAM out;
        // Fills the record with junk, so a field the conversion fails to set shows up in the
        // checks below.
        memset(&out, 0x5A, sizeof(out));
        int found = -1;
        ERR_clear_error();
        const int ok =
            TSRN_PARAM_allocate_from_text(&out, defs, c.key, c.value, strlen(c.value), &found);
        // Set as soon as the name matches, so it is 1 even for cases whose value is then refused.
        EXPECT_EQ(found, 1);
        if (c.reason != 0) {
            EXPECT_EQ(ok, 0);
            if (c.reason > 0) {
                EXPECT_EQ(last_reason(), c.reason);
            }
            ERR_clear_error();
            continue;
        }
        ASSERT_EQ(ok, 1);
        // Compares pointers: the new record borrows its key from the description, not from the
        // text key, so defs must outlive it.
        EXPECT_EQ(out.key, defs[1].key);
        EXPECT_EQ(out.data_type, c.type);
        EXPECT_EQ(out.return_size, TSRN_PARAM_NOT_SET);
        // Holds for empty values too, where data_bytes is 0 but a buffer is still allocated.
        ASSERT_NE(out.data, nullptr);
        const auto *d = static_cast<const unsigned char *>(out.data);
        EXPECT_EQ(Bytes(d, d + out.data_bytes), c.bytes);
        if (c.type == TSRN_PARAM_UTF8_STRING) {
            // The terminator lies just past the counted bytes: "abc" has data_bytes 3 and its zero
            // at d[3].
            EXPECT_EQ(d[out.data_bytes], '\0');
        }
        TSRN_free(out.data);
    }
}

// Converted integers read back through the record getters.
TEST(ParamsFromText, ValuesReadBack)
{
    TSRN_PARAM defs[] = {rec("s", TSRN_PARAM_INTEGER, nullptr, 0),
                         rec("u", TSRN_PARAM_UNSIGNED_INTEGER, nullptr, 0),
                         TSRN_PARAM_construct_end()};
    // Edge values: -2^63 is the lowest that fits 8 signed bytes, 2^64-1 the highest that fits 8
    // unsigned ones, and 2^128+1 needs 17 bytes.
    const struct {
        const char *key, *value;
    } cases[] = {{"s", "-9223372036854775808"}, {"s", "-1000000007"}, {"s", "4294967296"},
                 {"u", "18446744073709551615"}, {"u", "340282366920938463463374607431768211457"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        TSRN_PARAM out;
        // The length passed is 0, yet the full number must come back: integers are read up to the
        // string's terminator, not by length.
        ASSERT_TRUE(TSRN_PARAM_allocate_from_text(&out, defs, c.key, c.value, 0, nullptr));
        BIGNUM *got = nullptr;
        ASSERT_TRUE(TSRN_PARAM_get_BN(&out, &got));
        char *text = BN_to_decimal_text(got);
        EXPECT_STREQ(text, c.value);
        TSRN_free(text);
        BN_release(got);
        if (out.data_bytes <= 8) {
            int64_t i64 = 0;
            // The getter is called for both types, but may fail for unsigned ones, since 2^64-1
            // doesn't fit a signed 64-bit integer.
            ASSERT_TRUE(TSRN_PARAM_get_int64(&out, &i64) || c.key[0] == 'u');
            if (c.key[0] == 's') {
                EXPECT_EQ(std::to_string(i64), c.value);
            }
        }
        TSRN_free(out.data);
    }
}

TEST(ParamsFromText, LookupAndArguments)
{
    TSRN_PARAM defs[] = {rec("bytes", TSRN_PARAM_OCTET_STRING, nullptr, 0),
                         TSRN_PARAM_construct_end()};
    TSRN_PARAM out{};
    int found = -1;
    EXPECT_EQ(TSRN_PARAM_allocate_from_text(&out, defs, "missing", "1", 1, &found), 0);
    EXPECT_EQ(found, 0);
    // The hex prefix doesn't excuse a missing name: "missing" has to be described as well.
    EXPECT_EQ(TSRN_PARAM_allocate_from_text(&out, defs, "hexmissing", "01", 2, &found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(TSRN_PARAM_allocate_from_text(nullptr, defs, "bytes", "1", 1, nullptr), 0);
    EXPECT_EQ(TSRN_PARAM_allocate_from_text(&out, nullptr, "bytes", "1", 1, nullptr), 0);
    EXPECT_EQ(TSRN_PARAM_allocate_from_text(&out, defs, nullptr, "1", 1, nullptr), 0);
    EXPECT_EQ(TSRN_PARAM_allocate_from_text(&out, defs, "bytes", nullptr, 0, &found), 0);
    EXPECT_EQ(last_reason(), ERR_R_PASSED_NULL_PARAMETER);

    // Raw octets take the given length, embedded zero bytes included.
    const char raw[] = {'a', '\0', 'b', 'c'};
    // Length 3 takes 'a', the zero byte and 'b', and leaves out 'c'; stopping at the zero would
    // give 1 byte.
    ASSERT_TRUE(TSRN_PARAM_allocate_from_text(&out, defs, "bytes", raw, 3, nullptr));
    EXPECT_EQ(out.data_bytes, 3u);
    EXPECT_EQ(memcmp(out.data, raw, 3), 0);
    TSRN_free(out.data);
}

}  // namespace
