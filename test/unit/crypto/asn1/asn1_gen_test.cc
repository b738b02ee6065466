// Value texts to DER through the generation language.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asn1_test_util.h"
#include "tessarn/bio.h"
#include "tessarn/conf.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/x509v3.h"

namespace {

// Turns short value texts into ASN.1 objects and compares their DER, as hex without spaces, with
// known encodings. Texts that use sections are resolved through a configuration that ConfHolder
// loads from kSections. Failure tests clear the error queue, generate, and then drain the queue
// through asn1_reasons to look for the expected reason. An object that cannot be encoded yields a
// marker text that equals no expected DER.
std::string der_of(const ASN1_TYPE *t)
{
    unsigned char *der = nullptr;
    int n = i2d_ASN1_TYPE(t, &der);
    if (n <= 0)
        return "<encode failed>";
    std::string out;
    for (char ch : tohex(der, (size_t)n))
        if (ch != ' ')
            out += ch;
    CRYPTO_free(der, __FILE__, __LINE__);
    return out;
}

// Empties the whole queue, oldest error first, and drops errors of other libraries. A second call
// therefore finds nothing.
std::vector<int> asn1_reasons()
{
    std::vector<int> out;
    for (unsigned long e; (e = ERR_get_error()) != 0;)
        if (ERR_GET_LIB(e) == ERR_LIB_ASN1)
            out.push_back(ERR_GET_REASON(e));
    return out;
}

bool has(const std::vector<int> &v, int r)
{
    for (int x : v)
        if (x == r)
            return true;
    return false;
}

// Owns the configuration for the length of a test. The text is needed only during construction, as
// the memory BIO over it is freed before the constructor ends.
struct ConfHolder {
    CONF *conf = nullptr;
    explicit ConfHolder(const std::string &text)
    {
        conf = NCONF_new(nullptr);
        BIO *b = BIO_new_mem_buf(text.data(), (int)text.size());
        long eline = 0;
        // A constructor cannot use the ASSERT macros, which return from the function, so a parse
        // error is recorded with its line and the test goes on.
        EXPECT_EQ(NCONF_load_bio(conf, b, &eline), 1) << "line " << eline;
        BIO_free(b);
    }
    ~ConfHolder() { NCONF_free(conf); }
};

// loop contains itself and bad holds text that is not a number; both load without trouble and fail
// only when a value is generated from them.
const char *kSections = "[seq]\n"
                        "a = INT:1\n"
                        "b = BOOL:Y\n"
                        "[nested]\n"
                        "inner = SET:seq\n"
                        "oct = FORMAT:HEX,OCT:AB\n"
                        "[loop]\n"
                        "self = SEQ:loop\n"
                        "[bad]\n"
                        "x = INT:zz\n";

struct GenCase {
    const char *text;
    const char *der;
};

TEST(Asn1Generate, EncodesValueTexts)
{
    ERR_clear_error();
    // Modifiers apply from the outside in, and the value runs to the end of the text, so UTF8:a,b
    // keeps its comma. Tag 200 needs the long form: 200 is 1 * 128 + 72, giving 9F 81 48. The
    // suffix A or P changes the tag class, as in 61 and E2. BITLIST 1,3 sets 0x40 and 0x10, which
    // makes 50 with four unused bits.
    const GenCase cases[] = {
        {"INT:42", "02012A"},
        {"INTEGER:0x2A", "02012A"},
        {"INT:-1", "0201FF"},
        {"INT:128", "02020080"},
        {"INT:0", "020100"},
        {"ENUM:-129", "0A02FF7F"},
        {"INT:123456789012345678901234567890", "020D018EE90FF6C373E0EE4E3F0AD2"},
        {"BOOL:TRUE", "0101FF"},
        {"BOOLEAN:n", "010100"},
        {"NULL", "0500"},
        {"NULL:", "0500"},
        {"OID:1.2.3", "06022A03"},
        {"IMP:0,INT:5", "800105"},
        {"EXP:0,INT:5", "A003020105"},
        {"IMP:1A,SEQWRAP,INT:5", "6103020105"},
        {"EXP:0,IMP:1,INT:1", "A003810101"},
        {"EXP:2P, NULL", "E2020500"},
        {"IMP:200,INT:5", "9F814801" "05"},
        {"OCTWRAP,INT:5", "0403020105"},
        {"BITWRAP,INT:5", "030400020105"},
        {"SETWRAP,EXP:1,NULL", "3104A1020500"},
        {"FORMAT:HEX,OCT:0102", "04020102"},
        {"FORMAT:HEX,OCT:01:02", "04020102"},
        {"FORMAT:HEX,BITSTR:FF00", "030300FF00"},
        {"FORMAT:BITLIST,BITSTR:1,3", "03020450"},
        {"OCT:hi", "04026869"},
        {"UTF8:a,b", "0C03612C62"},
        {"FORMAT:UTF8,UTF8String:\xC3\xA9", "0C02C3A9"},
        {"IA5:x y", "16037820" "79"},
        {"BMP:A", "1E020041"},
        {"UTCTIME:250101000000Z", "170D3235303130313030303030305A"},
    };
    for (const GenCase &c : cases) {
        ASN1_TYPE *t = ASN1_generate_v3(c.text, nullptr);
        ASSERT_NE(t, nullptr) << c.text;
        EXPECT_EQ(der_of(t), c.der) << c.text;
        ASN1_TYPE_free(t);
    }
    // Success must not leave errors behind, which is why the queue was cleared before the loop.
    EXPECT_EQ(ERR_peek_last_error(), 0u);
}

TEST(Asn1Generate, SequencesAndSetsFromSections)
{
    ConfHolder cf(kSections);
    // A SEQUENCE keeps the order of the section, while a SET is sorted by encoding, so the BOOLEAN
    // 01 comes before the INTEGER 02. The names left of the equals signs do not reach the output.
    // A bare SEQ needs no section and is empty.
    const GenCase cases[] = {
        {"SEQUENCE:seq", "30060201010101FF"},
        {"SET:seq", "31060101FF020101"},
        {"SEQ:nested", "300B31060101FF0201010401AB"},
        {"IMP:3,SEQ:seq", "A3060201010101FF"},
        {"SEQ", "3000"},
    };
    for (const GenCase &c : cases) {
        ASN1_TYPE *t = ASN1_generate_nconf(c.text, cf.conf);
        ASSERT_NE(t, nullptr) << c.text;
        EXPECT_EQ(der_of(t), c.der) << c.text;
        ASN1_TYPE_free(t);
    }
}

struct FailCase {
    const char *text;
    int reason;
};

TEST(Asn1Generate, RejectsBadTexts)
{
    // Twenty-one explicit tags go past the nesting limit. The string has to stay alive and
    // unchanged while the cases below hold its c_str pointer.
    std::string deep;
    for (int i = 0; i < 21; i++)
        deep += "EXP:0,";
    deep += "NULL";
    // Order matters for tags: EXP before IMP is valid in the encoding test, but IMP directly
    // before EXP or another IMP is refused. An empty INT value and a bare INT fail for different
    // reasons.
    const FailCase cases[] = {
        {"NULL:x", ASN1_R_ILLEGAL_NULL_VALUE},
        {"IMP:1,EXP:0,INT:1", ASN1_R_ILLEGAL_IMPLICIT_TAG},
        {"IMP:0,IMP:1,INT:1", ASN1_R_ILLEGAL_NESTED_TAGGING},
        {deep.c_str(), ASN1_R_DEPTH_EXCEEDED},
        {"FORMAT:HEX,BOOL:1", ASN1_R_NOT_ASCII_FORMAT},
        {"FORMAT:HEX,INT:1", ASN1_R_INTEGER_NOT_ASCII_FORMAT},
        {"FORMAT:HEX,OID:1.2", ASN1_R_OBJECT_NOT_ASCII_FORMAT},
        {"FORMAT:HEX,UTC:250101000000Z", ASN1_R_TIME_NOT_ASCII_FORMAT},
        {"FORMAT:HEX,IA5:a", ASN1_R_ILLEGAL_FORMAT},
        {"FORMAT:BITLIST,OCT:1", ASN1_R_ILLEGAL_BITSTRING_FORMAT},
        {"SEQUENCE:seq", ASN1_R_SEQUENCE_OR_SET_NEEDS_CONFIG},
        {"FOO:1", ASN1_R_UNKNOWN_TAG},
        {"IMP:1", ASN1_R_UNKNOWN_TAG},
        {"", ASN1_R_UNKNOWN_TAG},
        {"INT,NULL", ASN1_R_MISSING_VALUE},
        {"INT:12z", ASN1_R_ILLEGAL_INTEGER},
        {"INT:", ASN1_R_ILLEGAL_INTEGER},
        {"BOOL:1", ASN1_R_ILLEGAL_BOOLEAN},
        {"FORMAT:BOGUS,INT:1", ASN1_R_UNKNOWN_FORMAT},
        {"FORMAT,INT:1", ASN1_R_UNKNOWN_FORMAT},
        {"IMP:1X,INT:1", ASN1_R_INVALID_MODIFIER},
        {"IMP:-1,INT:1", ASN1_R_INVALID_NUMBER},
        {"FORMAT:HEX,OCT:0G", ASN1_R_ILLEGAL_HEX},
        {"FORMAT:HEX,OCT:012", ASN1_R_ILLEGAL_HEX},
        {"FORMAT:BITLIST,BITSTR:1,-2", ASN1_R_INVALID_NUMBER},
        {"FORMAT:BITLIST,BITSTR:1,x", ASN1_R_LIST_ERROR},
        {"OID:not an oid", ASN1_R_ILLEGAL_OBJECT},
        {"UTC:20250101", ASN1_R_ILLEGAL_TIME_VALUE},
    };
    ERR_clear_error();
    EXPECT_EQ(ASN1_generate_v3(nullptr, nullptr), nullptr);
    EXPECT_TRUE(has(asn1_reasons(), ASN1_R_UNKNOWN_TAG));
    // a character outside the string type's set
    EXPECT_EQ(ASN1_generate_v3("PRINTABLE:a@b", nullptr), nullptr);
    for (const FailCase &c : cases) {
        ERR_clear_error();
        EXPECT_EQ(ASN1_generate_v3(c.text, nullptr), nullptr) << c.text;
        std::vector<int> r = asn1_reasons();
        // Several errors may be queued for one text, so the reason has to be among them and need
        // not be the last.
        EXPECT_TRUE(has(r, c.reason)) << c.text;
    }
}

// A section that includes itself must end in a nesting error instead of recursing without limit,
// and a bad value inside a section must fail the whole sequence.
TEST(Asn1Generate, SectionFailures)
{
    ConfHolder cf(kSections);
    const FailCase cases[] = {
        {"SEQ:loop", ASN1_R_ILLEGAL_NESTED_TAGGING},
        {"SEQ:bad", ASN1_R_ILLEGAL_INTEGER},
    };
    for (const FailCase &c : cases) {
        ERR_clear_error();
        EXPECT_EQ(ASN1_generate_nconf(c.text, cf.conf), nullptr) << c.text;
        EXPECT_TRUE(has(asn1_reasons(), c.reason)) << c.text;
    }
    ERR_clear_error();
    // For a missing section just the refusal is checked. The queue is cleared afterwards so that
    // its errors do not reach the next test.
    EXPECT_EQ(ASN1_generate_nconf("SEQ:missing", cf.conf), nullptr);
    ERR_clear_error();
}

TEST(Asn1Generate, ErrorDataNamesTheInput)
{
    ERR_clear_error();
    EXPECT_EQ(ASN1_generate_v3("INT:12z", nullptr), nullptr);
    const char *data = nullptr;
    int flags = 0;
    unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
    EXPECT_EQ(ERR_GET_REASON(e), ASN1_R_ILLEGAL_INTEGER);
    ASSERT_NE(data, nullptr);
    // The error data carries the value after the type name, 12z, and not the full input.
    EXPECT_STREQ(data, "string=12z");
    ERR_clear_error();
}

// Names joined by a bar are combined into one mask: 0x2 and 0x2000 make 0x2002. DIR stands for a
// set that includes both. Each successful call replaces the old mask, since SEQ gives exactly
// 0x10000 after DIR.
TEST(Asn1Generate, StringMask)
{
    unsigned long mask = 0;
    EXPECT_EQ(ASN1_str2mask("PRINTABLE|UTF8", &mask), 1);
    EXPECT_EQ(mask, 0x2002ul);
    EXPECT_EQ(ASN1_str2mask("DIR", &mask), 1);
    EXPECT_EQ(mask, 0x2906ul);
    EXPECT_EQ(ASN1_str2mask("SEQ", &mask), 1);
    EXPECT_EQ(mask, 0x10000ul);
    // EXP is a tagging modifier and not a type, so it has no mask bit and is refused.
    EXPECT_EQ(ASN1_str2mask("EXP", &mask), 0);
}

}  // namespace
