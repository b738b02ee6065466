// The DER dump: exact lines per element, and the universal type names.
#include <gtest/gtest.h>

#include <string>

#include "asn1_test_util.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"

namespace {

// Pins down the text that ASN1_parse_dump() prints for small encodings, along with its return
// value, its depth limit and the names given to tag numbers. dump() turns hex into bytes, lets the
// parser write to a memory BIO, passes the result code back through ret and returns the text. It
// empties the error queue before returning, so that refused inputs leave nothing behind for later
// checks. Whole lines are compared, so column padding and final newlines count as much as the
// decoded content.
std::string dump(const std::string &in, int *ret, int indent = 0, int dumplen = 0)
{
    Bytes b = hex(in);
    BIO *out = BIO_new(BIO_s_mem());
    *ret = ASN1_parse_dump(out, b.data(), (long)b.size(), indent, dumplen);
    std::string s = bio_text(out);
    BIO_free(out);
    ERR_clear_error();
    return s;
}

TEST(Asn1Parse, LinesPerElement)
{
    struct Case {
        const char *in;
        int dumplen;
        // 0 is a refusal, 1 a complete dump. 2 means that an end-of-contents element at the
        // outermost level stopped the dump: in the last row the second 05 00 is never printed.
        int ret;
        // Lines give the offset, depth, header length and content length in decimal, with inf for
        // the indefinite form. INTEGER content is shown as signed hex: FF 7F is -129, printed as
        // -81. On failure the lines printed so far stay in front of the message.
        const char *text;
    } cases[] = {
        {"30 03 02 01 05", 0, 1,
         "    0:d=0  hl=2 l=   3 cons: SEQUENCE          \n"
         "    2:d=1  hl=2 l=   1 prim: INTEGER           :05\n"},
        {"30 80 02 01 01 00 00", 0, 1,
         "    0:d=0  hl=2 l=inf  cons: SEQUENCE          \n"
         "    2:d=1  hl=2 l=   1 prim: INTEGER           :01\n"
         "    5:d=1  hl=2 l=   0 prim: EOC               \n"},
        {"04 03 61 62 63", 0, 1, "    0:d=0  hl=2 l=   3 prim: OCTET STRING      :abc\n"},
        {"04 02 00 FF", 0, 1, "    0:d=0  hl=2 l=   2 prim: OCTET STRING      [HEX DUMP]:00FF\n"},
        {"01 02 FF FF", 0, 1,
         "    0:d=0  hl=2 l=   2 prim: BOOLEAN           :BAD BOOLEAN:255:[FFFF]\n"},
        {"02 02 FF 7F", 0, 1, "    0:d=0  hl=2 l=   2 prim: INTEGER           :-81\n"},
        {"02 02 00 01", 0, 1,
         "    0:d=0  hl=2 l=   2 prim: INTEGER           :BAD INTEGER:[0001]\n"},
        {"0A 01 03", 0, 1, "    0:d=0  hl=2 l=   1 prim: ENUMERATED        :03\n"},
        {"06 03 55 04 03", 0, 1, "    0:d=0  hl=2 l=   3 prim: OBJECT            :commonName\n"},
        {"06 01 80", 0, 1, "    0:d=0  hl=2 l=   1 prim: OBJECT            :BAD OBJECT:[80]\n"},
        {"13 02 41 42 0C 00", 0, 1,
         "    0:d=0  hl=2 l=   2 prim: PRINTABLESTRING   :AB\n"
         "    4:d=0  hl=2 l=   0 prim: UTF8STRING        \n"},
        {"A0 03 80 01 00 5F 1F 00 C1 00 1F 29 00", 0, 1,
         "    0:d=0  hl=2 l=   3 cons: cont [ 0 ]        \n"
         "    2:d=1  hl=2 l=   1 prim: cont [ 0 ]        \n"
         "    5:d=0  hl=3 l=   0 prim: appl [ 31 ]       \n"
         "    8:d=0  hl=2 l=   0 prim: priv [ 1 ]        \n"
         "   10:d=0  hl=3 l=   0 prim: <ASN1 41>         \n"},
        {"30 05 02 01", 0, 0,
         "    0:d=0  hl=2 l=   5 cons: SEQUENCE          \nlength is greater than 2\n"},
        {"02 05 01", 0, 0, "Error in encoding\n"},
        {"05 00 00 00 05 00", 0, 2,
         "    0:d=0  hl=2 l=   0 prim: NULL              \n"
         "    2:d=0  hl=2 l=   0 prim: EOC               \n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        int ret;
        // dump() fills ret while it runs, so the text has to be compared before the return value.
        EXPECT_EQ(dump(c.in, &ret, 0, c.dumplen), c.text);
        EXPECT_EQ(ret, c.ret);
    }
}

TEST(Asn1Parse, IndentHexDumpAndDepthLimit)
{
    int ret;
    // The indent grows with depth: SEQUENCE at depth 0 is not shifted, INTEGER at depth 1 moves
    // right by one space.
    EXPECT_EQ(dump("30 03 02 01 05", &ret, 1),
              "    0:d=0  hl=2 l=   3 cons: SEQUENCE          \n"
              "    2:d=1  hl=2 l=   1 prim:  INTEGER           :05\n");
    // A hex dump block (indent 6) ends the line itself.
    const unsigned char raw[] = {0x00, 0xFF};
    // The expected block comes from BIO_dump_indent() itself, so this checks which bytes and which
    // indent are passed on, not the layout of the hex dump.
    BIO *ref = BIO_new(BIO_s_mem());
    BIO_dump_indent(ref, raw, 2, 6);
    std::string block = bio_text(ref);
    BIO_free(ref);
    // A dumplen of -1 dumps the whole content.
    EXPECT_EQ(dump("04 02 00 FF", &ret, 0, -1),
              "    0:d=0  hl=2 l=   2 prim: OCTET STRING      \n" + block);
    // A dumplen of 1 limits the block to the first byte, while the header line still reports l=2.
    EXPECT_EQ(dump("09 02 00 FF", &ret, 0, 1),
              "    0:d=0  hl=2 l=   2 prim: REAL              \n" + [&] {
                  BIO *r = BIO_new(BIO_s_mem());
                  BIO_dump_indent(r, raw, 1, 6);
                  std::string s = bio_text(r);
                  BIO_free(r);
                  return s;
              }());

    // 130 nested indefinite headers of two bytes each: level n starts at offset 2n, so depth 64 is
    // the line at offset 128.
    std::string deep;
    for (int i = 0; i < 130; i++)
        deep += "30 80 ";
    std::string text = dump(deep, &ret);
    EXPECT_EQ(ret, 0);
    // Keeps the subtraction below from wrapping; 20 is the message's 19 characters and its
    // newline.
    ASSERT_GE(text.size(), 20u);
    EXPECT_EQ(text.substr(text.size() - 20), "BAD RECURSION DEPTH\n");
    EXPECT_NE(text.find("  128:d=64"), std::string::npos);
}

TEST(Asn1Parse, TagNames)
{
    EXPECT_STREQ(ASN1_tag_name(0), "EOC");
    EXPECT_STREQ(ASN1_tag_name(7), "OBJECT DESCRIPTOR");
    // An unassigned number below 31 is printed as a number; values outside 0 to 30 become
    // "(unknown)".
    EXPECT_STREQ(ASN1_tag_name(11), "<ASN1 11>");
    EXPECT_STREQ(ASN1_tag_name(30), "BMPSTRING");
    // 258 is 2 + 256: the offset that marks a negative INTEGER is ignored for the name, and
    // likewise 266 is ENUMERATED, 10 + 256.
    EXPECT_STREQ(ASN1_tag_name(258), "INTEGER");
    EXPECT_STREQ(ASN1_tag_name(266), "ENUMERATED");
    EXPECT_STREQ(ASN1_tag_name(31), "(unknown)");
    EXPECT_STREQ(ASN1_tag_name(-1), "(unknown)");
}

}  // namespace
