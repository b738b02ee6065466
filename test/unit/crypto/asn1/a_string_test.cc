// BIT STRING bits, UTF-8 reading and writing, string type selection and the
// per-attribute string table.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "asn1_test_util.h"
#include "crypto/asn1.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"

namespace {

// Checks ASN.1 string handling by feeding hex inputs to the library and comparing the result with
// hex text, through str_hex for raw contents and encode_bits for the full DER. An encoding that
// fails becomes an empty string, which matches no expected DER here. Refused input is judged by
// its return value, mostly with the reason that last_reason reports. The string table is shared by
// the whole process, so tests that add rows end with a cleanup, which puts the built-in rows back
// in force for later tests.
std::string encode_bits(const ASN1_BIT_STRING *b)
{
    unsigned char *out = nullptr;
    int n = i2d_ASN1_BIT_STRING(b, &out);
    std::string s = n > 0 ? tohex(out, (size_t)n) : "";
    TSRN_free(out);
    return s;
}

// Bit 0 is the most significant bit of the first byte, so bit 9 lies in the second byte under mask
// 0x40. The steps build on one object, and each expectation depends on the bits set and cleared
// before it.
TEST(Asn1BitString, SetBit)
{
    ASN1_BIT_STRING *b = ASN1_BIT_STRING_new();
    ASSERT_EQ(ASN1_BIT_STRING_set_bit(b, 9, 1), 1);
    EXPECT_EQ(str_hex(b), "00 40");
    // The low three flag bits hold the unused-bit count. The last byte is 0x40, whose lowest set
    // bit has six zero bits below it, hence 6.
    EXPECT_EQ(b->flags & 0x0f, ASN1_STRING_FLAG_BITS_LEFT | 6);
    EXPECT_EQ(encode_bits(b), "03 03 06 00 40");
    EXPECT_EQ(ASN1_BIT_STRING_get_bit(b, 9), 1);
    EXPECT_EQ(ASN1_BIT_STRING_test_bit(b, 8), 0);
    // Reading beyond the stored bytes gives 0, the same answer as for a clear bit.
    EXPECT_EQ(ASN1_BIT_STRING_get_bit(b, 100), 0);
    ASSERT_EQ(ASN1_BIT_STRING_set_bit(b, 0, 1), 1);
    EXPECT_EQ(str_hex(b), "80 40");
    // Clearing bit 9 leaves the second byte zero, so it is dropped. The remaining byte 80 has
    // seven zero bits after its set bit, and the unused count moves from 6 to 7.
    ASSERT_EQ(ASN1_BIT_STRING_set_bit(b, 9, 0), 1);
    EXPECT_EQ(str_hex(b), "80");
    EXPECT_EQ(b->flags & 0x07, 7);
    ASSERT_EQ(ASN1_BIT_STRING_set_bit(b, 0, 0), 1);
    EXPECT_EQ(b->length, 0);
    // With no bits left the content is still one octet, the unused count 00, so the encoding has
    // length 1 and not 0.
    EXPECT_EQ(encode_bits(b), "03 01 00");
    // Clearing a bit past the end succeeds without growing the value; bit 30 would otherwise need
    // four bytes.
    EXPECT_EQ(ASN1_BIT_STRING_set_bit(b, 30, 0), 1);
    EXPECT_EQ(b->length, 0);
    EXPECT_EQ(ASN1_BIT_STRING_set_bit(b, -1, 1), 0);
    EXPECT_EQ(ASN1_BIT_STRING_set_bit(nullptr, 1, 1), 0);
    ASN1_BIT_STRING_free(b);
}

// The content reader gets the octets after tag and length. The first is the unused count, from 0
// to 7, and the rest are data. Unused bits that arrive set are cleared: 03 FF keeps the top five
// bits and is stored as F8.
TEST(Asn1BitString, ContentCodec)
{
    struct {
        const char *content;
        const char *bytes;  // nullptr: refused
        int unused;
        int reason;
    } cases[] = {
        {"07 80", "80", 7, 0},
        {"03 FF", "F8", 3, 0},
        {"00", "", 0, 0},
        {"08 00", nullptr, 0, ASN1_R_INVALID_BIT_STRING_BITS_LEFT},
        {"", nullptr, 0, ASN1_R_STRING_TOO_SHORT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        Bytes in = hex(c.content);
        const unsigned char *p = in.data();
        ASN1_BIT_STRING *b = tsrn_c2i_ASN1_BIT_STRING(nullptr, &p, (long)in.size());
        if (c.bytes == nullptr) {
            EXPECT_EQ(b, nullptr);
            EXPECT_EQ(last_reason(), c.reason);
            continue;
        }
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->type, V_ASN1_BIT_STRING);
        EXPECT_EQ(str_hex(b), c.bytes);
        EXPECT_EQ(b->flags & 0x07, c.unused);
        // The reader must move the cursor past everything it consumed, here the entire input.
        EXPECT_EQ(p, in.data() + in.size());
        ASN1_BIT_STRING_free(b);
    }
}

// Unlike the content reader, which clears stray unused bits, set1 refuses them: 01 with one unused
// bit has its lowest bit set. It also refuses a count outside 0 to 7 and a nonzero count on an
// empty value. Trailing zero bytes are kept, as 0A 05 00 shows, because the count is given and not
// derived from the last set bit.
TEST(Asn1BitString, SetOneAndLength)
{
    struct {
        const char *bytes;
        int unused;
        const char *der;  // nullptr: refused
    } cases[] = {
        {"", 0, "03 01 00"},
        {"00", 7, "03 02 07 00"},
        {"0A 05 00", 1, "03 04 01 0A 05 00"},
        {"", 1, nullptr},
        {"01", 1, nullptr},
        {"00", 8, nullptr},
        {"00", -1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.bytes) + " / " + std::to_string(c.unused));
        ASN1_BIT_STRING *b = ASN1_BIT_STRING_new();
        Bytes v = hex(c.bytes);
        int ok = ASN1_BIT_STRING_set1(b, v.data(), v.size(), c.unused);
        EXPECT_EQ(ok, c.der != nullptr);
        if (ok) {
            EXPECT_EQ(encode_bits(b), c.der);
        }
        ASN1_BIT_STRING_free(b);
    }
    struct {
        const char *der;
        size_t len;
        // The length excludes the unused-count octet: 03 07 announces seven content octets, the
        // count 04 and six data bytes.
        int unused;
    } lens[] = {{"03 07 04 0A 3B 5F 29 1C D0", 6, 4}, {"03 02 07 C0", 1, 7}};
    for (const auto &c : lens) {
        Bytes der = hex(c.der);
        const unsigned char *p = der.data();
        ASN1_BIT_STRING *b = d2i_ASN1_BIT_STRING(nullptr, &p, (long)der.size());
        ASSERT_NE(b, nullptr);
        size_t len;
        int unused;
        ASSERT_EQ(ASN1_BIT_STRING_get_length(b, &len, &unused), 1);
        EXPECT_EQ(len, c.len);
        EXPECT_EQ(unused, c.unused);
        ASN1_BIT_STRING_free(b);
    }
    // An empty value that claims unused bits cannot be measured.
    Bytes der = hex("03 01 01");
    const unsigned char *p = der.data();
    ASN1_BIT_STRING *b = d2i_ASN1_BIT_STRING(nullptr, &p, 3);
    // Decoding accepts this value; it is the length query that reports the contradiction.
    ASSERT_NE(b, nullptr);
    size_t len;
    int unused;
    EXPECT_EQ(ASN1_BIT_STRING_get_length(b, &len, &unused), 0);
    ASN1_BIT_STRING_free(b);
}

TEST(Asn1Utf8, GetChar)
{
    // RFC 3629: overlong forms, surrogates and values above U+10FFFF are
    // not UTF-8.
    struct {
        const char *in;
        // Bytes consumed, or an error: -1 when the input ends inside a character, -2 for an
        // impossible first byte or a surrogate, -3 for a bad continuation byte, -4 for an overlong
        // form or a value above U+10FFFF. C3 A9 gives 2, with 3 shifted left by six plus 0x29
        // making 0xE9.
        int ret;
        unsigned long value;
    } cases[] = {
        {"41", 1, 0x41},
        {"C3 A9", 2, 0xE9},
        {"E2 82 AC", 3, 0x20AC},
        {"F0 9F 98 80", 4, 0x1F600},
        {"F4 8F BF BF", 4, 0x10FFFF},
        {"EF BF BF", 3, 0xFFFF},
        {"C0 80", -4, 0},
        {"C1 BF", -4, 0},
        {"E0 9F BF", -4, 0},
        {"F0 8F BF BF", -4, 0},
        {"F4 90 80 80", -4, 0},
        {"ED A0 80", -2, 0},
        {"ED BF BF", -2, 0},
        {"80", -2, 0},
        {"F8 88 80 80 80", -2, 0},
        {"FE", -2, 0},
        {"C3", -1, 0},
        {"E2 82", -1, 0},
        {"C3 41", -3, 0},
        {"E2 82 41", -3, 0},
        {"F0 9F 98 41", -3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        Bytes in = hex(c.in);
        unsigned long v = 0;
        EXPECT_EQ(UTF8_get_char(in.data(), (int)in.size(), &v), c.ret);
        // The value is compared only after success, since the test expects nothing of it on an
        // error.
        if (c.ret > 0) {
            EXPECT_EQ(v, c.value);
        }
    }
    unsigned long v;
    // Empty input is neither a character nor an error, so it has its own result, 0.
    EXPECT_EQ(UTF8_get_char((const unsigned char *)"", 0, &v), 0);
}

// The values sit on the edges where the encoded length changes: 0x7FF is the last two-byte value,
// 0x800 the first of three bytes, and 0x10000 the first of four. Surrogates and values above
// 0x10FFFF give -2.
TEST(Asn1Utf8, PutChar)
{
    struct {
        unsigned long value;
        int ret;
        const char *out;
    } cases[] = {
        {0x41, 1, "41"},       {0xE9, 2, "C3 A9"},     {0x7FF, 2, "DF BF"},
        {0x800, 3, "E0 A0 80"}, {0xFFFF, 3, "EF BF BF"}, {0x10000, 4, "F0 90 80 80"},
        {0x10FFFF, 4, "F4 8F BF BF"}, {0xD800, -2, ""}, {0xDFFF, -2, ""}, {0x110000, -2, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        unsigned char buf[4];
        // A null buffer asks for the size alone, and refused values are reported in this mode as
        // well.
        EXPECT_EQ(UTF8_put_char(nullptr, 0, c.value), c.ret);
        EXPECT_EQ(UTF8_put_char(buf, 4, c.value), c.ret);
        if (c.ret > 0) {
            EXPECT_EQ(tohex(buf, (size_t)c.ret), c.out);
            unsigned long back;
            EXPECT_EQ(UTF8_get_char(buf, c.ret, &back), c.ret);
            EXPECT_EQ(back, c.value);
            if (c.ret > 1) {
                // One byte too few must give -1. One-byte characters are left out here because
                // their shortened length would be 0, which the last check of this test covers.
                EXPECT_EQ(UTF8_put_char(buf, c.ret - 1, c.value), -1);
            }
        }
    }
    unsigned char buf[1];
    EXPECT_EQ(UTF8_put_char(buf, 0, 0x41), -1);
}

struct MbCase {
    const char *in;  // hex
    int inform;
    // Set of permitted types. With 0 a default set applies, from which the cases below get
    // PrintableString for abc, T61String for U+00E9 and UTF8String for U+1F600.
    unsigned long mask;
    int type;  // -1: refused
    const char *out;
    int reason;
};

TEST(Asn1Mbstring, TypeSelectionAndConversion)
{
    // The characters are read in the input form, a type from the mask that can hold them is
    // picked, and the text is rewritten for it. The digits and space go to NumericString even
    // though PrintableString is allowed too. D8 00 passes from BMP to BMP, but has no UTF-8 form
    // and is refused there.
    const MbCase cases[] = {
        {"61 62 63", MBSTRING_ASC, 0, V_ASN1_PRINTABLESTRING, "61 62 63", 0},
        {"61 40 63", MBSTRING_ASC, 0, V_ASN1_T61STRING, "61 40 63", 0},
        {"61 40 63", MBSTRING_ASC, ASN1_DIRSTRING_MASK | B_ASN1_IA5STRING, V_ASN1_IA5STRING,
         "61 40 63", 0},
        {"61 62 63", MBSTRING_ASC, B_ASN1_UTF8STRING, V_ASN1_UTF8STRING, "61 62 63", 0},
        {"31 32 20 33", MBSTRING_ASC, B_ASN1_NUMERICSTRING | B_ASN1_PRINTABLESTRING,
         V_ASN1_NUMERICSTRING, "31 32 20 33", 0},
        {"C3 A9", MBSTRING_UTF8, 0, V_ASN1_T61STRING, "E9", 0},
        {"C3 A9", MBSTRING_UTF8, B_ASN1_BMPSTRING, V_ASN1_BMPSTRING, "00 E9", 0},
        {"C3 A9", MBSTRING_UTF8, B_ASN1_UNIVERSALSTRING, V_ASN1_UNIVERSALSTRING, "00 00 00 E9",
         0},
        {"F0 9F 98 80", MBSTRING_UTF8, 0, V_ASN1_UTF8STRING, "F0 9F 98 80", 0},
        {"00 01 F6 00", MBSTRING_UNIV, 0, V_ASN1_UTF8STRING, "F0 9F 98 80", 0},
        {"00 E9", MBSTRING_BMP, B_ASN1_UTF8STRING, V_ASN1_UTF8STRING, "C3 A9", 0},
        {"E9", MBSTRING_ASC, B_ASN1_UTF8STRING, V_ASN1_UTF8STRING, "C3 A9", 0},
        {"D8 00", MBSTRING_BMP, B_ASN1_BMPSTRING, V_ASN1_BMPSTRING, "D8 00", 0},
        {"D8 00", MBSTRING_BMP, B_ASN1_UTF8STRING, -1, "", ASN1_R_ILLEGAL_CHARACTERS},
        {"ED A0 80", MBSTRING_UTF8, 0, -1, "", ASN1_R_INVALID_UTF8STRING},
        {"C0 80", MBSTRING_UTF8, 0, -1, "", ASN1_R_INVALID_UTF8STRING},
        {"F4 90 80 80", MBSTRING_UTF8, 0, -1, "", ASN1_R_INVALID_UTF8STRING},
        {"00 E9 00", MBSTRING_BMP, 0, -1, "", ASN1_R_INVALID_BMPSTRING_LENGTH},
        {"00 00 E9", MBSTRING_UNIV, 0, -1, "", ASN1_R_INVALID_UNIVERSALSTRING_LENGTH},
        {"00 11 00 00", MBSTRING_UNIV, B_ASN1_UTF8STRING, -1, "", ASN1_R_ILLEGAL_CHARACTERS},
        {"61", 0x1003, 0, -1, "", ASN1_R_UNKNOWN_FORMAT},
        {"C3 A9", MBSTRING_UTF8, B_ASN1_IA5STRING, -1, "", ASN1_R_ILLEGAL_CHARACTERS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.in) + " form " + std::to_string(c.inform));
        Bytes in = hex(c.in);
        ASN1_STRING *out = nullptr;
        int t = ASN1_mbstring_copy(&out, in.data(), (int)in.size(), c.inform, c.mask);
        EXPECT_EQ(t, c.type);
        if (c.type < 0) {
            // A refusal must leave the caller's pointer null, so there is nothing to free on this
            // path.
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(last_reason(), c.reason);
            continue;
        }
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->type, c.type);
        EXPECT_EQ(str_hex(out), c.out);
        // A zero byte follows the contents and is not counted in the length.
        EXPECT_EQ(out->data[out->length], 0);
        // Only the type when no output is asked for.
        EXPECT_EQ(ASN1_mbstring_copy(nullptr, in.data(), (int)in.size(), c.inform, c.mask),
                  c.type);
        ASN1_STRING_free(out);
    }
    // Limits count characters, not bytes.
    ASN1_STRING *out = nullptr;
    // The four bytes are two characters, so a minimum and maximum of 2 both hold. Counting bytes
    // would exceed the maximum.
    EXPECT_EQ(ASN1_mbstring_ncopy(&out, (const unsigned char *)"\xc3\xa9\xc3\xa9", 4,
                                  MBSTRING_UTF8, B_ASN1_UTF8STRING, 2, 2),
              V_ASN1_UTF8STRING);
    // A length of -1 measures the text up to its terminator. Two characters miss the minimum of 3,
    // while the maximum of 0 sets no upper limit. The string made by the call before must survive
    // this failure, as the next steps use it.
    EXPECT_EQ(ASN1_mbstring_ncopy(&out, (const unsigned char *)"ab", -1, MBSTRING_ASC, 0, 3, 0),
              -1);
    EXPECT_EQ(last_reason(), ASN1_R_STRING_TOO_SHORT);
    // A caller's string is reused.
    ASSERT_NE(out, nullptr);
    ASN1_STRING *keep = out;
    EXPECT_EQ(ASN1_mbstring_copy(&out, (const unsigned char *)"xy", 2, MBSTRING_ASC, 0),
              V_ASN1_PRINTABLESTRING);
    EXPECT_EQ(out, keep);
    EXPECT_EQ(str_hex(out), "78 79");
    ASN1_STRING_free(out);
    // Of the negative lengths, -1 has a meaning; -2 is refused as an invalid argument.
    EXPECT_EQ(ASN1_mbstring_copy(nullptr, (const unsigned char *)"x", -2, MBSTRING_ASC, 0), -1);
    EXPECT_EQ(last_reason(), ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
}

// The type found is the narrowest that fits: PrintableString, then IA5String once a character such
// as @ falls outside that set, then T61String once a byte has its high bit set. Empty and null
// input with length 0 count as printable.
TEST(Asn1Mbstring, PrintableTypeAndUniversal)
{
    EXPECT_EQ(ASN1_PRINTABLE_type(nullptr, 0), V_ASN1_PRINTABLESTRING);
    EXPECT_EQ(ASN1_PRINTABLE_type((const unsigned char *)"Ab 1'()+,-./:=?", -1),
              V_ASN1_PRINTABLESTRING);
    EXPECT_EQ(ASN1_PRINTABLE_type((const unsigned char *)"a@b", -1), V_ASN1_IA5STRING);
    EXPECT_EQ(ASN1_PRINTABLE_type((const unsigned char *)"a\xe9", -1), V_ASN1_T61STRING);
    EXPECT_EQ(ASN1_PRINTABLE_type((const unsigned char *)"", 0), V_ASN1_PRINTABLESTRING);

    ASN1_UNIVERSALSTRING *u = ASN1_UNIVERSALSTRING_new();
    Bytes abc = hex("00 00 00 41 00 00 00 42 00 00 00 43");
    ASN1_STRING_set1_data(u, abc.data(), abc.size());
    // Each character takes four bytes, of which the first three are zero here. Keeping the fourth
    // turns 12 bytes into 3, in place, and the type changes with the contents.
    ASSERT_EQ(ASN1_UNIVERSALSTRING_to_string(u), 1);
    EXPECT_EQ(u->type, V_ASN1_PRINTABLESTRING);
    EXPECT_EQ(u->length, 3);
    // No length is passed, so this comparison relies on a terminating zero after the shortened
    // contents.
    EXPECT_EQ(std::string((char *)u->data), "ABC");
    // The object is now a PrintableString, so converting it again is refused.
    EXPECT_EQ(ASN1_UNIVERSALSTRING_to_string(u), 0);
    ASN1_STRING_free(u);
    u = ASN1_UNIVERSALSTRING_new();
    ASSERT_EQ(ASN1_UNIVERSALSTRING_to_string(u), 1);
    EXPECT_EQ(u->length, 0);
    // Even an empty value ends up with a data pointer that is not null.
    EXPECT_NE(u->data, nullptr);
    EXPECT_EQ(u->type, V_ASN1_PRINTABLESTRING);
    ASN1_STRING_free(u);
}

TEST(Asn1StringTable, SetByNid)
{
    ASN1_STRING *s = ASN1_STRING_set_by_NID(nullptr, (const unsigned char *)"USA", -1,
                                            MBSTRING_ASC, 14);
    EXPECT_EQ(s, nullptr);
    const char *data = nullptr;
    int flags = 0;
    // This takes the error off the queue together with its text, which names the limit that was
    // broken: USA has three characters and row 14 allows two.
    unsigned long e = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags);
    EXPECT_EQ(ERR_GET_REASON(e), ASN1_R_STRING_TOO_LONG);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data, "maxsize=2");
    ERR_clear_error();

    s = ASN1_STRING_set_by_NID(nullptr, (const unsigned char *)"x", -1, MBSTRING_ASC, 13);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, V_ASN1_UTF8STRING);
    ASN1_STRING_free(s);
    s = ASN1_STRING_set_by_NID(nullptr, (const unsigned char *)"US", -1, MBSTRING_ASC, 14);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, V_ASN1_PRINTABLESTRING);
    ASN1_STRING_free(s);
    // Row 48 does not widen to a type that could hold U+00E9; the text is refused instead.
    EXPECT_EQ(ASN1_STRING_set_by_NID(nullptr, (const unsigned char *)"a\xc3\xa9", -1,
                                     MBSTRING_UTF8, 48),
              nullptr);
    EXPECT_EQ(last_reason(), ASN1_R_ILLEGAL_CHARACTERS);
    // No row: the directory-string default, narrowed by the global mask.
    s = ASN1_STRING_set_by_NID(nullptr, (const unsigned char *)"abc", -1, MBSTRING_ASC, 6);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, V_ASN1_UTF8STRING);
    ASN1_STRING_free(s);
    EXPECT_EQ(ASN1_STRING_TABLE_get(0), nullptr);
    EXPECT_EQ(last_reason(), ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));
    const ASN1_STRING_TABLE *t = ASN1_STRING_TABLE_get(1208);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->maxsize, 128);
}

TEST(Asn1StringTable, AddedRows)
{
    // A minimum above the maximum is refused, and so is the identifier 0 on the next line. Neither
    // call may leave a row behind.
    EXPECT_EQ(ASN1_STRING_TABLE_add(13, 5, 3, 0, 0), 0);
    EXPECT_EQ(ASN1_STRING_TABLE_add(0, -1, -1, 0, 0), 0);
    // A bound of -1 means not given. Row 13 then keeps its built-in 1 and 64, while 99999, which
    // has no built-in row, shows -1 for its maximum further down.
    ASSERT_EQ(ASN1_STRING_TABLE_add(13, -1, -1, B_ASN1_PRINTABLESTRING,
                                    STRING_TABLE_FLAG_NO_MASK),
              1);
    const ASN1_STRING_TABLE *t = ASN1_STRING_TABLE_get(13);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->minsize, 1);  // kept from the built-in row
    EXPECT_EQ(t->maxsize, 64);
    EXPECT_EQ(t->flags, STRING_TABLE_FLAG_ADDED | STRING_TABLE_FLAG_NO_MASK);
    ASN1_STRING *s = ASN1_STRING_set_by_NID(nullptr, (const unsigned char *)"x", -1,
                                            MBSTRING_ASC, 13);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, V_ASN1_PRINTABLESTRING);
    ASN1_STRING_free(s);
    ASSERT_EQ(ASN1_STRING_TABLE_add(99999, 2, -1, B_ASN1_IA5STRING, 0), 1);
    t = ASN1_STRING_TABLE_get(99999);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->minsize, 2);
    EXPECT_EQ(t->maxsize, -1);
    // Cleanup drops the added rows. Row 13 is looked up afresh afterwards and has flags 0 again,
    // so the earlier addition did not alter the built-in row.
    ASN1_STRING_TABLE_cleanup();
    EXPECT_EQ(ASN1_STRING_TABLE_get(99999), nullptr);
    EXPECT_EQ(ASN1_STRING_TABLE_get(13)->flags, 0);
}

// Rows added while other threads look rows up: the added rows are sorted
// only under the table lock, so look-ups always find what was added.
TEST(Asn1StringTable, ConcurrentAddAndLookup)
{
    constexpr int kRows = 200;
    // The worker threads only record a failure here; the main thread checks it after joining them.
    std::atomic<bool> failed{false};
    std::thread adder([&] {
        // 7919 shares no factor with 200, so the offsets 0, 119, 38 and so on reach each of the
        // 200 rows once, out of order. Adding them in ascending order would leave the sorting
        // untested.
        for (int i = 0; i < kRows; i++)
            if (ASN1_STRING_TABLE_add(200000 + (i * 7919) % kRows, 1, 10, B_ASN1_IA5STRING, 0) != 1)
                failed = true;
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; r++) {
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; i++) {
                // Row 13 is built in, so it must be found at any moment. The second look-up has
                // its result ignored because the adder may not have reached that row yet; it is
                // there to run against the additions.
                const ASN1_STRING_TABLE *t = ASN1_STRING_TABLE_get(13);
                if (t == nullptr || t->nid != 13)
                    failed = true;
                (void)ASN1_STRING_TABLE_get(200000 + i % kRows);
            }
        });
    }
    adder.join();
    for (auto &t : readers)
        t.join();
    EXPECT_FALSE(failed);
    // The adder has finished, so each row must now be found under its own identifier. A row lost
    // or misplaced during the concurrent phase would show up here.
    for (int i = 0; i < kRows; i++) {
        const ASN1_STRING_TABLE *t = ASN1_STRING_TABLE_get(200000 + i);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->nid, 200000 + i);
    }
    ASN1_STRING_TABLE_cleanup();
}

}  // namespace
