// Printing strings with RFC 4514 (section 2.4) and RFC 4515 escaping, names,
// UTF-8 conversion and the hex printers.
#include <gtest/gtest.h>

#include <string>

#include "asn1_test_util.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"

namespace {

// Prints ASN.1 strings, names, integers and byte buffers into memory BIOs and compares the text.
// The template runs a printer given as a callable, passes on its return value when asked and
// returns what was written. The other helpers build the strings and names, which the test then
// owns and frees. In the tables for strings and names the returned count must match the text, and
// for strings a pass without a BIO must agree as well.
template <typename F>
std::string printed(F f, int *ret = nullptr)
{
    BIO *b = BIO_new(BIO_s_mem());
    int r = f(b);
    if (ret != nullptr)
        *ret = r;
    std::string s = bio_text(b);
    BIO_free(b);
    return s;
}

ASN1_STRING *str_of(int type, const Bytes &content)
{
    ASN1_STRING *s = ASN1_STRING_type_new(type);
    ASN1_STRING_set1_data(s, content.data(), content.size());
    return s;
}

Bytes text(const std::string &t)
{
    return Bytes(t.begin(), t.end());
}

TEST(Asn1StringPrint, EscapingTable)
{
    // With 0x1 specials get a backslash; adding 0x8 puts the text in quotes instead. UTF-8 is
    // decoded before escaping, so C3 A9 is the one character E9 under 0x4, while adding 0x10 turns
    // it back into UTF-8 and escapes both bytes. 0x80 dumps hex, and 0x200 adds the DER header: 16
    // 02 for two bytes of IA5String. 0x20 treats the content as plain bytes, so a BMPString of
    // three bytes passes.
    struct Case {
        int type;
        Bytes content;
        unsigned long flags;
        std::string out;
    } cases[] = {
        // RFC 4514 2.4: specials, a leading '#' or space, a trailing space.
        {V_ASN1_UTF8STRING, text(",a"), 0x1, "\\,a"},
        {V_ASN1_UTF8STRING, text(" a "), 0x1, "\\ a\\ "},
        {V_ASN1_UTF8STRING, text("#a"), 0x1, "\\#a"},
        {V_ASN1_UTF8STRING, text("a#"), 0x1, "a#"},
        {V_ASN1_UTF8STRING, text("a b"), 0x1, "a b"},
        {V_ASN1_UTF8STRING, text(" "), 0x1, "\\ "},
        {V_ASN1_UTF8STRING, text("a+b;c<d>e\"f"), 0x1, "a\\+b\\;c\\<d\\>e\\\"f"},
        {V_ASN1_UTF8STRING, text("a\\b"), 0x1, "a\\\\b"},
        {V_ASN1_UTF8STRING, text("a,b"), 0x9, "\"a,b\""},
        {V_ASN1_UTF8STRING, text("a\\b"), 0x9, "\"a\\b\""},  // inside quotes as is
        {V_ASN1_UTF8STRING, text("a\\b"), 0, "a\\b"},
        {V_ASN1_IA5STRING, text("\t"), 0x2, "\\09"},
        {V_ASN1_T61STRING, {0xE9}, 0x4, "\\E9"},
        {V_ASN1_T61STRING, {0xE9}, 0, "\xE9"},
        // RFC 4515 3: NUL ( ) * and backslash as \XX.
        {V_ASN1_IA5STRING, {'(', '*', ')', 0, '\\'}, 0x400, "\\28\\2A\\29\\00\\5C"},
        {V_ASN1_BMPSTRING, {0x00, 0x41, 0x01, 0x00}, 0, "A\\U0100"},
        {V_ASN1_BMPSTRING, {0x00, 0x41, 0x01, 0x00}, 0x10, "A\xC4\x80"},
        {V_ASN1_UNIVERSALSTRING, {0, 1, 0xF6, 0x00}, 0, "\\W0001F600"},
        {V_ASN1_UTF8STRING, {0xC3, 0xA9}, 0x4, "\\E9"},
        {V_ASN1_UTF8STRING, {0xC3, 0xA9}, 0, "\xE9"},
        {V_ASN1_UTF8STRING, {0xC3, 0xA9}, 0x14, "\\C3\\A9"},
        {V_ASN1_OCTET_STRING, {0x01, 0xAB}, 0x100, "#01AB"},
        {V_ASN1_OCTET_STRING, text("xy"), 0, "xy"},
        {V_ASN1_IA5STRING, text("xy"), 0x80, "#7879"},
        {V_ASN1_IA5STRING, text("xy"), 0x280, "#16027879"},
        {V_ASN1_IA5STRING, text("xy"), 0x40, "IA5STRING:xy"},
        {V_ASN1_BMPSTRING, {0x00, 0x41, 0x01}, 0x20, std::string("\0A\x01", 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        ASN1_STRING *s = str_of(c.type, c.content);
        int ret;
        std::string out = printed([&](BIO *b) { return ASN1_STRING_print_ex(b, s, c.flags); }, &ret);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(ret, (int)c.out.size());
        // The measuring pass gives the same count.
        EXPECT_EQ(ASN1_STRING_print_ex(nullptr, s, c.flags), (int)c.out.size());
        ASN1_STRING_free(s);
    }
    // Bad widths fail.
    ASN1_STRING *odd = str_of(V_ASN1_BMPSTRING, {0x00});
    // A BMPString uses two bytes per character, so a single byte cannot be decoded.
    EXPECT_EQ(ASN1_STRING_print_ex(nullptr, odd, 0), -1);
    ASN1_STRING_free(odd);
    ERR_clear_error();
}

// A set value of 0 starts a new RDN and -1 joins the previous one, so UID ends up beside CN and
// prints after a plus sign.
X509_NAME *make_name(std::initializer_list<std::tuple<const char *, const char *, int>> entries)
{
    X509_NAME *n = X509_NAME_new();
    for (const auto &[sn, value, set] : entries)
        EXPECT_EQ(X509_NAME_add_entry_from_text(n, sn, V_ASN1_UTF8STRING,
                                                reinterpret_cast<const unsigned char *>(value),
                                                -1, -1, set),
                  1);
    return n;
}

TEST(Asn1NamePrint, SeparatorsOrderAndFieldNames)
{
    X509_NAME *n = make_name({{"C", "US", 0}, {"O", "Example", 0}, {"CN", "a,b", 0},
                              {"UID", "x", -1}});
    // Reversing also swaps the entries inside the joined RDN. The comma in a,b is escaped only
    // where the 2253 flags are given. Aligned short names are padded to ten columns, so C is
    // followed by nine spaces.
    struct Case {
        unsigned long flags;
        int indent;
        std::string out;
    } cases[] = {
        {XN_FLAG_SEP_COMMA_PLUS | ASN1_STRFLGS_ESC_2253, 0, "C=US,O=Example,CN=a\\,b+UID=x"},
        {XN_FLAG_SEP_COMMA_PLUS | XN_FLAG_DN_REV | ASN1_STRFLGS_ESC_2253, 0,
         "UID=x+CN=a\\,b,O=Example,C=US"},
        {XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_SPC_EQ, 0, "C = US, O = Example, CN = a,b + UID = x"},
        {XN_FLAG_SEP_SPLUS_SPC | XN_FLAG_FN_LN, 0,
         "countryName=US; organizationName=Example; commonName=a,b + userId=x"},
        {XN_FLAG_SEP_MULTILINE | XN_FLAG_FN_ALIGN, 2,
         "  C         =US\n  O         =Example\n  CN        =a,b + UID       =x"},
        {XN_FLAG_SEP_COMMA_PLUS | XN_FLAG_FN_OID, 3, "   2.5.4.6=US,2.5.4.10=Example,2.5.4.3=a,b+0.9.2342.19200300.100.1.1=x"},
        {XN_FLAG_SEP_COMMA_PLUS | XN_FLAG_FN_NONE, 0, "US,Example,a,b+x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        int ret;
        EXPECT_EQ(printed([&](BIO *b) { return X509_NAME_print_ex(b, n, c.indent, c.flags); },
                          &ret),
                  c.out);
        EXPECT_EQ(ret, (int)c.out.size());
    }
    // A separator value that the printer refuses gives no output at all, and -1 in the measuring
    // call below.
    EXPECT_EQ(printed([&](BIO *b) { return X509_NAME_print_ex(b, n, 0, 0x50000); }), "");
    // Flags 0: the compatibility printer after the indent.
    EXPECT_EQ(printed([&](BIO *b) { return X509_NAME_print_ex(b, n, 2, XN_FLAG_COMPAT); }),
              "  C=US, O=Example, CN=a,b+UID=x");
    EXPECT_EQ(X509_NAME_print_ex(nullptr, n, 0, 0x50000), -1);
    X509_NAME_free(n);
}

TEST(Asn1StringPrint, Utf8AndHexPrinters)
{
    ASN1_STRING *t61 = str_of(V_ASN1_T61STRING, {0xE9});
    unsigned char *utf = nullptr;
    // The T61String byte is read as Latin-1, so E9 becomes the two bytes C3 A9 in a new buffer
    // that the caller frees.
    ASSERT_EQ(ASN1_STRING_to_UTF8(&utf, t61), 2);
    EXPECT_EQ(tohex(utf, 2), "C3 A9");
    TSRN_free(utf);
    ASN1_STRING_free(t61);
    ASN1_STRING *os = str_of(V_ASN1_OCTET_STRING, {1});
    EXPECT_EQ(ASN1_STRING_to_UTF8(&utf, os), -1);
    ASN1_STRING_free(os);

    ASN1_STRING *plain = str_of(V_ASN1_IA5STRING, {'a', 0x01, '\n', 0xFF});
    // The line feed passes through; the other unprintable bytes become dots.
    EXPECT_EQ(printed([&](BIO *b) { return ASN1_STRING_print(b, plain); }), "a.\n.");
    ASN1_STRING_free(plain);

    // 36 bytes make 72 digits; a backslash and line feed after the first 35 bytes bring the count
    // to 74.
    Bytes big(36, 0xAB);
    ASN1_INTEGER *i = str_of(V_ASN1_INTEGER, big);
    int ret;
    std::string s = printed([&](BIO *b) { return i2a_ASN1_INTEGER(b, i); }, &ret);
    EXPECT_EQ(ret, 74);
    EXPECT_EQ(s, std::string(70, 'A').replace(0, 70, [] {
                  std::string h;
                  for (int k = 0; k < 35; k++)
                      h += "AB";
                  return h;
              }()) + "\\\nAB");
    i->type = V_ASN1_NEG_INTEGER;
    // Empties the string but keeps the negative type: the integer printer shows -00, the string
    // printer a plain 0.
    ASN1_STRING_set0(i, nullptr, 0);
    EXPECT_EQ(printed([&](BIO *b) { return i2a_ASN1_INTEGER(b, i); }), "-00");
    EXPECT_EQ(printed([&](BIO *b) { return i2a_ASN1_STRING(b, i, 0); }), "0");
    ASN1_INTEGER_free(i);

    // With 16 bytes to a row, the seventeenth spills onto a second one; a colon follows each byte
    // but the last.
    const unsigned char buf[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xfe, 0xff};
    EXPECT_EQ(printed([&](BIO *b) { return ASN1_buf_print(b, buf, sizeof(buf), 2); }),
              "  00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:fe:\n  ff\n");

    BIGNUM *bn = BN_create();
    // 2^40 fits in one word, so decimal and hex are both shown.
    BN_assign_word(bn, (BN_ULONG)1 << 40);
    EXPECT_EQ(printed([&](BIO *b) { return ASN1_bn_print(b, "n:", bn, nullptr, 0); }),
              "n: 1099511627776 (0x10000000000)\n");
    BN_assign_word(bn, 5);
    BN_set_sign(bn, 1);
    EXPECT_EQ(printed([&](BIO *b) { return ASN1_bn_print(b, "n:", bn, nullptr, 0); }),
              "n: -5 (-0x5)\n");
    BN_set_zero(bn);
    // Zero is printed without a hex form; the last argument is the indent.
    EXPECT_EQ(printed([&](BIO *b) { return ASN1_bn_print(b, "n:", bn, nullptr, 1); }), " n: 0\n");
    // Ten bytes exceed one word, so the value is dumped in hex and the sign moves to the heading.
    const Bytes wide = hex("01 00 00 00 00 00 00 00 00 02");
    BN_from_bytes_be(wide.data(), (int)wide.size(), bn);
    BN_set_sign(bn, 1);
    EXPECT_EQ(printed([&](BIO *b) { return ASN1_bn_print(b, "n:", bn, nullptr, 0); }),
              "n: (Negative)\n    01:00:00:00:00:00:00:00:00:02\n");
    BN_release(bn);
}

}  // namespace
