// OBJECT IDENTIFIER: dotted text to DER content, DER decoding (X.690
// 8.19), text output through the object table, printing.
#include <gtest/gtest.h>
#include <string.h>

#include "asn1_test_util.h"
#include "crypto/asn1.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/objects.h"

namespace {

// Turns object identifiers from dotted text into DER content and back, decodes and encodes whole
// elements, and prints them. Content is a row of base-128 numbers, the top bit of a byte marking
// that more bytes follow. The helpers run one conversion and return its text, with the reason or
// return value passed out through a pointer. Rows of the shared object table are not freed,
// whereas unknown identifiers give new objects that the test releases.
std::string a2d(const char *text, int *reason)
{
    int n = a2d_ASN1_OBJECT(nullptr, 0, text, -1);
    *reason = last_reason();
    if (n <= 0)
        return "";
    Bytes out((size_t)n);
    EXPECT_EQ(a2d_ASN1_OBJECT(out.data(), n, text, -1), n);
    // One byte too few must be refused with 0 rather than cut the content short.
    if (n > 1) {
        EXPECT_EQ(a2d_ASN1_OBJECT(out.data(), n - 1, text, -1), 0);
        EXPECT_EQ(last_reason(), ASN1_R_BUFFER_TOO_SMALL);
    }
    return tohex(out);
}

TEST(Asn1Object, TextToContent)
{
    // The first two numbers share one value, first * 40 + second: 2.999 gives 1079 = 8 * 128 + 55,
    // hence 88 37. The second is therefore limited to 39 unless the first is 2. Numbers past 32
    // and 64 bits must come out exact, as with 2^64 after 1.2.
    struct {
        const char *text;
        const char *content;  // "": refused
        int reason;
    } cases[] = {
        {"1.2.840.113549", "2A 86 48 86 F7 0D", 0},
        {"2.999", "88 37", 0},
        {"2.999.3", "88 37 03", 0},
        {"1 2", "2A", 0},
        {"0.39", "27", 0},
        {"1.2.4294967296", "2A 90 80 80 80 00", 0},
        {"2.4294967216", "90 80 80 80 00", 0},
        {"1.2.429496721", "2A 81 CC E6 B3 11", 0},
        {"1.2.18446744073709551616", "2A 82 80 80 80 80 80 80 80 80 00", 0},
        {"1.40", "", ASN1_R_SECOND_NUMBER_TOO_LARGE},
        {"0.99999999999", "", ASN1_R_SECOND_NUMBER_TOO_LARGE},
        {"3.1", "", ASN1_R_FIRST_NUM_TOO_LARGE},
        {"1", "", ASN1_R_MISSING_SECOND_NUMBER},
        {"1.2a", "", ASN1_R_INVALID_DIGIT},
        {"1,2", "", ASN1_R_INVALID_SEPARATOR},
        {"1.", "", 0},
        {"12", "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        int reason;
        EXPECT_EQ(a2d(c.text, &reason), c.content);
        EXPECT_EQ(reason, c.reason);
    }
    unsigned char buf[4];
    EXPECT_EQ(a2d_ASN1_OBJECT(buf, 4, "1.2.840.113549", -1), 0);
    EXPECT_EQ(last_reason(), ASN1_R_BUFFER_TOO_SMALL);
    // The last argument limits the text: 0 reads nothing, and 5 stops after 1.2.3, so the letters
    // behind it are not seen.
    EXPECT_EQ(a2d_ASN1_OBJECT(buf, 4, "1.2.3", 0), 0);
    EXPECT_EQ(a2d_ASN1_OBJECT(buf, 4, "1.2.3xyz", 5), 2);
}

// Builds a temporary object that only borrows the content, so it is not freed; zeroing leaves no
// name or flags set.
std::string obj2txt(const Bytes &content, int no_name, int *ret)
{
    ASN1_OBJECT o;
    memset(&o, 0, sizeof(o));
    o.data = content.data();
    o.length = (int)content.size();
    char buf[256];
    *ret = OBJ_obj2txt(buf, sizeof(buf), &o, no_name);
    return buf;
}

TEST(Asn1Object, ContentToText)
{
    // 8F FF FF FF 7F is 2^32 - 1; taking off the 80 for a leading 2 leaves 4294967215.
    struct {
        const char *content;
        const char *text;
    } cases[] = {
        {"2A 86 48 86 F7 0D 01 01 01", "1.2.840.113549.1.1.1"},
        {"88 37 03", "2.999.3"},
        {"27", "0.39"},
        {"2A 90 80 80 80 00", "1.2.4294967296"},
        {"9D 8D A5 94 A0 4F", "2.999999999999"},
        {"2A 82 80 80 80 80 80 80 80 80 00", "1.2.18446744073709551616"},
        {"8F FF FF FF 7F", "2.4294967215"},
        {"2A 8F FF FF FF 7F", "1.2.4294967295"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        int ret;
        EXPECT_EQ(obj2txt(hex(c.content), 1, &ret), c.text);
        EXPECT_EQ(ret, (int)strlen(c.text));
        // And back through the text parser.
        int reason;
        EXPECT_EQ(a2d(c.text, &reason), tohex(hex(c.content)));
    }
    int ret;
    EXPECT_EQ(obj2txt(hex("2A 86 48 86 F7 0D 01 01 01"), 0, &ret), "rsaEncryption");
    EXPECT_EQ(ret, 13);
    // The last byte, 86, promises another that does not come, so the number is incomplete.
    obj2txt(hex("2A 86"), 1, &ret);
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(obj2txt(Bytes(587, 0x01), 1, &ret), "");
    EXPECT_EQ(ret, -1);

    // Truncated output: always terminated, the result is the full length.
    Bytes rsadsi = hex("2A 86 48 86 F7 0D");
    ASN1_OBJECT o;
    memset(&o, 0, sizeof(o));
    o.data = rsadsi.data();
    o.length = (int)rsadsi.size();
    char small[5];
    memset(small, 'x', sizeof(small));
    EXPECT_EQ(OBJ_obj2txt(small, sizeof(small), &o, 1), 14);
    EXPECT_EQ(std::string(small), "1.2.");
    EXPECT_EQ(OBJ_obj2txt(nullptr, 0, &o, 1), 14);
    Bytes big = hex("2A 90 80 80 80 00");
    o.data = big.data();
    o.length = (int)big.size();
    char mid[6];
    // The cut may fall inside a number: five characters of 1.2.4294967296 fit beside the
    // terminator.
    EXPECT_EQ(OBJ_obj2txt(mid, sizeof(mid), &o, 1), 14);
    EXPECT_EQ(std::string(mid), "1.2.4");
}

TEST(Asn1Object, Decode)
{
    Bytes der = hex("06 06 2A 86 48 86 F7 0D");
    const unsigned char *p = der.data();
    ASN1_OBJECT *o = d2i_ASN1_OBJECT(nullptr, &p, (long)der.size());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o, OBJ_nid2obj(1));  // the shared table row
    EXPECT_EQ(p, der.data() + der.size());

    // Unknown content: a new object without names; a second decode reuses it.
    der = hex("06 03 2A 03 04");
    // Decoding advanced the pointer, so it is set again for the new bytes.
    p = der.data();
    ASN1_OBJECT *u = d2i_ASN1_OBJECT(nullptr, &p, (long)der.size());
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->nid, 0);
    EXPECT_EQ(u->sn, nullptr);
    EXPECT_EQ(u->flags, ASN1_OBJECT_FLAG_DYNAMIC | ASN1_OBJECT_FLAG_DYNAMIC_DATA);
    der = hex("06 02 2A 05");
    p = der.data();
    ASN1_OBJECT *same = u;
    EXPECT_EQ(d2i_ASN1_OBJECT(&same, &p, (long)der.size()), u);
    EXPECT_EQ(tohex(u->data, (size_t)u->length), "2A 05");
    unsigned char *out = nullptr;
    // With a null output pointer the encoder allocates the buffer, which the caller must release.
    EXPECT_EQ(i2d_ASN1_OBJECT(u, &out), 4);
    EXPECT_EQ(tohex(out, 4), "06 02 2A 05");
    TSRN_free(out);
    ASN1_OBJECT_free(u);

    // A sub-identifier must not start with 80, which would be a leading zero digit, and the
    // content must not end on a byte with the top bit set. 26 is the constructed form of the tag,
    // and a length of 05 announces more bytes than there are.
    struct {
        const char *der;
        int reason;
    } bad[] = {
        {"06 03 06 80 01", ASN1_R_INVALID_OBJECT_ENCODING},
        {"06 03 06 81 01", 0},  // 0x81 01 is one sub-identifier
        {"06 03 80 01 02", ASN1_R_INVALID_OBJECT_ENCODING},
        {"06 03 2A 80 01", ASN1_R_INVALID_OBJECT_ENCODING},
        {"06 02 2A 86", ASN1_R_INVALID_OBJECT_ENCODING},
        {"06 00", ASN1_R_INVALID_OBJECT_ENCODING},
        {"04 01 2A", ASN1_R_EXPECTING_AN_OBJECT},
        {"26 01 2A", ASN1_R_EXPECTING_AN_OBJECT},
        {"06 05 2A", ASN1_R_BAD_OBJECT_HEADER},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.der);
        Bytes in = hex(c.der);
        p = in.data();
        ASN1_OBJECT *r = d2i_ASN1_OBJECT(nullptr, &p, (long)in.size());
        if (c.reason == 0) {
            EXPECT_NE(r, nullptr);
            ASN1_OBJECT_free(r);
            continue;
        }
        EXPECT_EQ(r, nullptr);
        EXPECT_EQ(p, in.data());
        EXPECT_EQ(last_reason(), c.reason);
    }
}

std::string i2a(const ASN1_OBJECT *o, int *ret)
{
    return bio_capture([&](BIO *b) { *ret = i2a_ASN1_OBJECT(b, o); });
}

TEST(Asn1Object, Print)
{
    int ret;
    EXPECT_EQ(i2a(nullptr, &ret), "NULL");
    EXPECT_EQ(ret, 4);
    EXPECT_EQ(i2a(OBJ_nid2obj(6), &ret), "rsaEncryption");
    EXPECT_EQ(ret, 13);

    // A text of 100 characters goes through an allocated buffer.
    std::string text = "1.2";
    // Grows by two from 3 to 101 characters; cutting to 100 leaves a final dot, which becomes a 1,
    // so the last number is 11.
    while (text.size() < 100)
        text += ".1";
    text.resize(100);
    if (text.back() == '.')
        text.back() = '1';
    ASN1_OBJECT *o = OBJ_txt2obj(text.c_str(), 1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(i2a(o, &ret), text);
    EXPECT_EQ(ret, 100);
    ASN1_OBJECT_free(o);

    Bytes broken = hex("2A 86");
    ASN1_OBJECT m;
    memset(&m, 0, sizeof(m));
    m.data = broken.data();
    m.length = 2;
    std::string s = i2a(&m, &ret);
    // Undecodable content is not dropped: the marker comes first, the bytes follow in hex, and the
    // return value counts the whole output.
    EXPECT_EQ(s.rfind("<INVALID>", 0), 0u);
    EXPECT_NE(s.find("2a 86"), std::string::npos);
    EXPECT_EQ(ret, (int)s.size());
    char buf[32];
    EXPECT_EQ(i2t_ASN1_OBJECT(buf, sizeof(buf), OBJ_nid2obj(672)), 6);
    EXPECT_STREQ(buf, "sha256");
}

}  // namespace
