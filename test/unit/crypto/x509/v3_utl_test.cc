// Name/value lists, booleans, integers from text and section access.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessarn/asn1.h"
#include "tessarn/err.h"
#include "tessarn/stack.h"
#include "tessarn/x509v3.h"

namespace {

// Exercises the text helpers behind extension configuration: splitting name and value lists,
// reading booleans, converting decimal or hex text to integers, and looking up a section.
// Successful results are compared by content. Failures are recognised by the return value together
// with the error queue, which is shared between cases, so the tests clear it around the failing
// calls.
void conf_free(void *p) { X509V3_conf_free(static_cast<CONF_VALUE *>(p)); }

// Flattens the parsed entries into one string, so a whole list compares at once. A null value
// prints as [a], which keeps it distinct from an empty one, [a=].
std::string render(TESSARN_STACK *sk)
{
    std::string out;
    for (int i = 0; i < TESSARN_sk_num(sk); i++) {
        auto *v = static_cast<CONF_VALUE *>(TESSARN_sk_value(sk, i));
        out += "[" + std::string(v->name) + (v->value ? "=" + std::string(v->value) : "") + "]";
    }
    return out;
}

TEST(X509V3Util, ParseList)
{
    // Blanks around names and values are dropped but inner ones stay, as in "x y". Only the first
    // colon splits, so k:v:w gives the value v:w. A newline ends the parse, so b:2 never appears.
    const struct {
        const char *in;
        const char *out;
    } ok[] = {
        {"a", "[a]"},
        {" a : 1 , b,c:x y ", "[a=1][b][c=x y]"},
        {"k:v:w", "[k=v:w]"},
        {"a:1\nb:2", "[a=1]"},
    };
    for (const auto &c : ok) {
        TESSARN_STACK *sk = X509V3_parse_list(c.in);
        ASSERT_NE(sk, nullptr) << c.in;
        EXPECT_EQ(render(sk), c.out) << c.in;
        TESSARN_sk_pop_free(sk, conf_free);
    }
    const struct {
        const char *in;
        int reason;
    } bad[] = {
        {"", X509V3_R_INVALID_EMPTY_NAME},   {"a,,b", X509V3_R_INVALID_EMPTY_NAME},
        {" :v", X509V3_R_INVALID_EMPTY_NAME}, {"a:", X509V3_R_INVALID_NULL_VALUE},
        {"a: ,b", X509V3_R_INVALID_NULL_VALUE},
    };
    for (const auto &c : bad) {
        // Without this, an error left by the previous row could satisfy the checks below.
        ERR_clear_error();
        EXPECT_EQ(X509V3_parse_list(c.in), nullptr) << c.in;
        unsigned long e = ERR_peek_last_error();
        EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_X509V3) << c.in;
        EXPECT_EQ(ERR_GET_REASON(e), c.reason) << c.in;
    }
    ERR_clear_error();
}

TEST(X509V3Util, GetValueBool)
{
    for (const char *t : {"TRUE", "true", "Y", "y", "YES", "yes"}) {
        CONF_VALUE v = {nullptr, const_cast<char *>("n"), const_cast<char *>(t)};
        int b = 0;
        EXPECT_EQ(X509V3_get_value_bool(&v, &b), 1) << t;
        EXPECT_EQ(b, 0xff) << t;
    }
    for (const char *f : {"FALSE", "false", "N", "n", "NO", "no"}) {
        CONF_VALUE v = {nullptr, const_cast<char *>("n"), const_cast<char *>(f)};
        // Starts at neither 0 nor 0xff, so the check shows that false was really written.
        int b = 7;
        EXPECT_EQ(X509V3_get_value_bool(&v, &b), 1) << f;
        EXPECT_EQ(b, 0) << f;
    }
    ERR_clear_error();
    // Mixed case is refused: the accepted words are entirely upper or entirely lower case.
    CONF_VALUE v = {nullptr, const_cast<char *>("critical"), const_cast<char *>("True")};
    int b = 0;
    EXPECT_EQ(X509V3_get_value_bool(&v, &b), 0);
    const char *data = nullptr;
    int flags = 0;
    unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
    EXPECT_EQ(ERR_GET_REASON(e), X509V3_R_INVALID_BOOLEAN_STRING);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data, "name=critical, value=True");
    ERR_clear_error();
}

TEST(X509V3Util, IntegerFromText)
{
    // The sign lives in the type and the bytes hold the big-endian magnitude, so -256 is 01 00
    // with the negative type, while -0 is a plain zero. 2^64 needs nine bytes. An odd count of hex
    // digits gets a leading zero: 19 digits fill ten bytes.
    const struct {
        const char *in;
        int type;
        std::vector<unsigned char> mag;
    } ok[] = {
        {"0", V_ASN1_INTEGER, {0}},
        {"-0", V_ASN1_INTEGER, {0}},
        {"255", V_ASN1_INTEGER, {0xff}},
        {"-256", V_ASN1_NEG_INTEGER, {0x01, 0x00}},
        {"0x00ABcd", V_ASN1_INTEGER, {0xab, 0xcd}},
        {"-0X1", V_ASN1_NEG_INTEGER, {0x01}},
        {"18446744073709551616", V_ASN1_INTEGER, {1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"-340282366920938463463374607431768211457", V_ASN1_NEG_INTEGER,
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"0x123456789abcdef0123", V_ASN1_INTEGER,
         {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23}},
    };
    for (const auto &c : ok) {
        ASN1_INTEGER *ai = s2i_ASN1_INTEGER(nullptr, c.in);
        ASSERT_NE(ai, nullptr) << c.in;
        EXPECT_EQ(ai->type, c.type) << c.in;
        EXPECT_EQ(std::vector<unsigned char>(ai->data, ai->data + ai->length), c.mag) << c.in;
        ASN1_STRING_free(ai);
    }
    // Every digit is valid, so only the length can cause the refusal.
    const std::string too_long(65537, '7');
    for (const char *bad : {"", "-", "0x", "12a", "0xg", " 1", "+1", too_long.c_str()}) {
        EXPECT_EQ(s2i_ASN1_INTEGER(nullptr, bad), nullptr) << bad;
        EXPECT_NE(ERR_peek_last_error(), 0u) << bad;
        ERR_clear_error();
    }
}

TEST(X509V3Util, SectionNeedsConfigurationAccess)
{
    // A zeroed context carries no configuration access, so the lookup must fail with an error.
    X509V3_CTX ctx = {};
    ERR_clear_error();
    EXPECT_EQ(X509V3_get_section(&ctx, "s"), nullptr);
    unsigned long e = ERR_peek_last_error();
    EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_X509V3);
    EXPECT_EQ(ERR_GET_REASON(e), X509V3_R_OPERATION_NOT_DEFINED);
    X509V3_section_free(&ctx, nullptr);
    ERR_clear_error();
}

}  // namespace
