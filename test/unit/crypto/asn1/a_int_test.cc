// INTEGER and ENUMERATED: two's complement content, native and big-number
// conversions.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include "asn1_test_util.h"
#include "crypto/asn1.h"
#include "tessarn/asn1.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"

namespace {

// Converts between INTEGER content octets, the form held in an ASN1_INTEGER, native integers and
// big numbers. The magnitude is stored big-endian in the string data while the sign lives in the
// V_ASN1_NEG bit of the type, so several tests change one without the other. Two helpers wrap the
// raw content decoder and encoder; a decoded object belongs to the caller, and refused content
// gives null with a reason on the error queue.
ASN1_INTEGER *decode_content(const char *content)
{
    Bytes c = hex(content);
    const unsigned char *p = c.data();
    return tsrn_c2i_ASN1_INTEGER(nullptr, &p, (long)c.size());
}

// The first call, with no buffer, only measures; the second writes and must move the pointer past
// exactly that many bytes.
std::string encode_content(const ASN1_INTEGER *a)
{
    int n = tsrn_i2c_ASN1_INTEGER(a, nullptr);
    Bytes out((size_t)n);
    unsigned char *p = out.data();
    EXPECT_EQ(tsrn_i2c_ASN1_INTEGER(a, &p), n);
    EXPECT_EQ(p, out.data() + n);
    return tohex(out);
}

TEST(Asn1Integer, ContentDecode)
{
    // The magnitude is the absolute value of the two's complement content: FF 7F is -129, hence 81
    // with the sign set, and 00 80 is 128, whose leading 00 only keeps it positive.
    struct {
        const char *content;
        bool neg;
        const char *magnitude;
    } cases[] = {
        {"00", false, "00"},       {"FF", true, "01"},          {"80", true, "80"},
        {"00 80", false, "80"},    {"FF 00", true, "01 00"},    {"7F", false, "7F"},
        {"FF 7F", true, "81"},     {"80 00", true, "80 00"},    {"FF 7F FF", true, "80 01"},
        {"01 00", false, "01 00"}, {"FF 00 00", true, "01 00 00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        ASN1_INTEGER *a = decode_content(c.content);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ((a->type & V_ASN1_NEG) != 0, c.neg);
        EXPECT_EQ(a->type & ~V_ASN1_NEG, V_ASN1_INTEGER);
        EXPECT_EQ(str_hex(a), c.magnitude);
        // Minimal content reads back unchanged.
        EXPECT_EQ(encode_content(a), tohex(hex(c.content)));
        ASN1_INTEGER_free(a);
    }
    // A leading 00 before a clear top bit, or FF before a set one, adds nothing to the value, so
    // DER forbids it.
    for (const char *bad : {"00 7F", "FF 80", "00 00", "FF FF"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(decode_content(bad), nullptr);
        EXPECT_EQ(last_reason(), ASN1_R_ILLEGAL_PADDING);
    }
    EXPECT_EQ(decode_content(""), nullptr);
    EXPECT_EQ(last_reason(), ASN1_R_ILLEGAL_ZERO_CONTENT);
}

TEST(Asn1Integer, ContentEncode)
{
    // The sign decides whether an extra octet is needed: 80 alone is -128, +128 needs 00 in front,
    // and -129 needs FF. An empty magnitude encodes as zero.
    struct {
        const char *magnitude;
        bool neg;
        const char *content;
    } cases[] = {
        {"80", false, "00 80"}, {"80", true, "80"},       {"81", true, "FF 7F"},
        {"80 00", true, "80 00"}, {"80 01", true, "FF 7F FF"}, {"", false, "00"},
        {"01", true, "FF"},     {"7F", true, "81"},       {"FF FF", false, "00 FF FF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.magnitude) + (c.neg ? " neg" : ""));
        ASN1_INTEGER *a = ASN1_INTEGER_new();
        Bytes m = hex(c.magnitude);
        if (!m.empty())
            ASN1_STRING_set1_data(a, m.data(), m.size());
        if (c.neg)
            a->type |= V_ASN1_NEG;
        EXPECT_EQ(encode_content(a), c.content);
        ASN1_INTEGER_free(a);
    }
    unsigned char buf[9];
    // -2^63 just fits in eight octets, while the largest unsigned value needs a ninth for the
    // leading 00.
    EXPECT_EQ(tsrn_i2c_uint64_int(buf, UINT64_C(0x8000000000000000), 1), 8);
    EXPECT_EQ(tohex(buf, 8), "80 00 00 00 00 00 00 00");
    EXPECT_EQ(tsrn_i2c_uint64_int(nullptr, UINT64_MAX, 0), 9);
}

TEST(Asn1Integer, NativeConversions)
{
    ASN1_INTEGER *a = ASN1_INTEGER_new();
    int64_t r;
    uint64_t u;

    ASSERT_EQ(ASN1_INTEGER_set_uint64(a, UINT64_C(1) << 31), 1);
    EXPECT_EQ(ASN1_INTEGER_get(a), -1);  // does not fit in 32 bits
    ASSERT_EQ(ASN1_INTEGER_set_int64(a, INT32_MIN), 1);
    EXPECT_EQ(ASN1_INTEGER_get(a), INT32_MIN);
    EXPECT_EQ(str_hex(a), "80 00 00 00");

    ASSERT_EQ(ASN1_INTEGER_set_uint64(a, UINT64_C(1) << 63), 1);
    EXPECT_EQ(ASN1_INTEGER_get_int64(&r, a), 0);
    EXPECT_EQ(last_reason(), ASN1_R_TOO_LARGE);
    EXPECT_EQ(ASN1_INTEGER_get_uint64(&u, a), 1);
    EXPECT_EQ(u, UINT64_C(1) << 63);
    // Setting only the sign turns 2^63 into INT64_MIN, the one value whose magnitude exceeds
    // INT64_MAX yet still fits.
    a->type |= V_ASN1_NEG;
    ASSERT_EQ(ASN1_INTEGER_get_int64(&r, a), 1);
    EXPECT_EQ(r, INT64_MIN);
    EXPECT_EQ(ASN1_INTEGER_get_uint64(&u, a), 0);
    EXPECT_EQ(last_reason(), ASN1_R_ILLEGAL_NEGATIVE_VALUE);
    // The sign bit stays set when the data is replaced, so this is -(2^63 + 1), one below the
    // range.
    ASN1_STRING_set1_data(a, hex("80 00 00 00 00 00 00 01").data(), 8);
    EXPECT_EQ(ASN1_INTEGER_get_int64(&r, a), 0);
    EXPECT_EQ(last_reason(), ASN1_R_TOO_SMALL);
    // Nine octets exceed a 64-bit magnitude, and the reason is then too large even though the sign
    // is still negative.
    ASN1_STRING_set1_data(a, hex("01 00 00 00 00 00 00 00 00").data(), 9);
    EXPECT_EQ(ASN1_INTEGER_get_int64(&r, a), 0);
    EXPECT_EQ(last_reason(), ASN1_R_TOO_LARGE);

    ASSERT_EQ(ASN1_INTEGER_set_int64(a, INT64_MIN), 1);
    ASSERT_EQ(ASN1_INTEGER_get_int64(&r, a), 1);
    EXPECT_EQ(r, INT64_MIN);
    ASSERT_EQ(ASN1_INTEGER_set(a, -5), 1);
    EXPECT_EQ(ASN1_INTEGER_get(a), -5);
    EXPECT_EQ(ASN1_ENUMERATED_get_int64(&r, a), 0);
    EXPECT_EQ(last_reason(), ASN1_R_WRONG_INTEGER_TYPE);
    EXPECT_EQ(ASN1_ENUMERATED_get(a), -1);
    // Null reads as 0 here, whereas the checked getter fails with a reason.
    EXPECT_EQ(ASN1_INTEGER_get(nullptr), 0);
    EXPECT_EQ(ASN1_INTEGER_get_int64(&r, nullptr), 0);
    EXPECT_EQ(last_reason(), ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER));

    ASN1_ENUMERATED *e = ASN1_ENUMERATED_new();
    ASSERT_EQ(ASN1_ENUMERATED_set(e, 7), 1);
    EXPECT_EQ(ASN1_ENUMERATED_get(e), 7);
    ASN1_ENUMERATED_free(e);
    ASN1_INTEGER_free(a);
}

TEST(Asn1Integer, Compare)
{
    auto make = [](int64_t v) {
        ASN1_INTEGER *a = ASN1_INTEGER_new();
        ASN1_INTEGER_set_int64(a, v);
        return a;
    };
    struct {
        int64_t x, y;
        int sign;
    } cases[] = {{-5, 3, -1}, {-5, -3, -1}, {3, -5, 1}, {300, 3, 1}, {-300, -3, -1},
                 {7, 7, 0},   {0, 1, -1}};
    for (const auto &c : cases) {
        ASN1_INTEGER *x = make(c.x), *y = make(c.y);
        int r = ASN1_INTEGER_cmp(x, y);
        // Reduces the result to -1, 0 or 1, since only its sign matters here. Among negatives the
        // larger magnitude is the smaller number: -300 sorts before -3.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.x << " " << c.y;
        ASN1_INTEGER_free(x);
        ASN1_INTEGER_free(y);
    }
    ASN1_INTEGER *x = make(-5), *y = make(3);
    EXPECT_EQ(ASN1_INTEGER_cmp(x, y), -1);
    ASN1_INTEGER *d = ASN1_INTEGER_dup(x);
    EXPECT_EQ(ASN1_INTEGER_cmp(x, d), 0);
    ASN1_INTEGER_free(d);
    ASN1_INTEGER_free(x);
    ASN1_INTEGER_free(y);
}

TEST(Asn1Integer, BignumConversions)
{
    BIGNUM *bn = BN_create();
    ASN1_INTEGER *a = BN_to_ASN1_INTEGER(bn, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->type, V_ASN1_INTEGER);
    EXPECT_EQ(str_hex(a), "00");
    Bytes m = hex("01 23 45 67 89 AB CD EF 01");
    BN_from_bytes_be(m.data(), (int)m.size(), bn);
    BN_set_sign(bn, 1);
    // Passing an existing object reuses it and returns the same pointer, so there is still one
    // object to free.
    ASSERT_EQ(BN_to_ASN1_INTEGER(bn, a), a);
    EXPECT_EQ(a->type, V_ASN1_NEG_INTEGER);
    EXPECT_EQ(str_hex(a), "01 23 45 67 89 AB CD EF 01");
    BIGNUM *back = ASN1_INTEGER_to_BN(a, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(BN_compare(back, bn), 0);
    EXPECT_EQ(ASN1_ENUMERATED_to_BN(a, nullptr), nullptr);
    EXPECT_EQ(last_reason(), ASN1_R_WRONG_INTEGER_TYPE);
    BN_release(back);
    BN_release(bn);
    ASN1_INTEGER_free(a);

    ASN1_OCTET_STRING *o = ASN1_OCTET_STRING_new();
    // A length of -2 is refused, while -1 asks for the length of the C string, 3 for abc.
    EXPECT_EQ(ASN1_OCTET_STRING_set(o, (const unsigned char *)"ab", -2), 0);
    EXPECT_EQ(last_reason(), ASN1_R_TOO_SMALL);
    EXPECT_EQ(ASN1_OCTET_STRING_set(o, (const unsigned char *)"abc", -1), 1);
    EXPECT_EQ(o->length, 3);
    ASN1_OCTET_STRING_free(o);
}

}  // namespace
