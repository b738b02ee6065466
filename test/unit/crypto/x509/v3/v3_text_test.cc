// IP address and integer text forms, name/value records and the small
// text helpers of the extension code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/bn.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/stack.h"
#include "tessarn/x509.h"
#include "tessarn/x509v3.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Turns text into the extension code's values and back, and compares the results with fixed
// tables: IP addresses with and without masks, integers, name/value records, trimmed strings,
// distinguished names and hex bytes. The two take() overloads copy a returned object into a C++
// value and free it, so a row can be checked in one expression; null becomes an empty vector or
// "(null)", which lets refusals be compared like results. Records collected in a stack are
// released through conf_free. Tests that provoke errors clear the error queue before they end,
// because others expect to find it empty.
Bytes take(ASN1_OCTET_STRING *os)
{
    if (os == nullptr)
        return {};
    const unsigned char *p = ASN1_STRING_get0_data(os);
    Bytes b(p, p + ASN1_STRING_get_length(os));
    ASN1_STRING_free(os);
    return b;
}

// Frees its argument, so it may only be given strings the library allocated for the caller.
std::string take(char *s)
{
    std::string out = s != nullptr ? s : "(null)";
    TSRN_free(s);
    return out;
}

// Writes each group high byte first, so 0x2001 becomes 0x20, 0x01 and eight groups give the 16
// bytes of an IPv6 address.
Bytes v6(std::initializer_list<unsigned> groups)
{
    Bytes b;
    for (unsigned g : groups) {
        b.push_back(static_cast<unsigned char>(g >> 8));
        b.push_back(static_cast<unsigned char>(g));
    }
    return b;
}

// Gives the typed free function the void pointer signature that TESSARN_sk_pop_free calls for each
// element.
void conf_free(void *p) { X509V3_conf_free(static_cast<CONF_VALUE *>(p)); }

// RFC 4291 section 2.2 text forms, the "::" placement rules and the
// strict dotted-quad rules.
TEST(X509V3Text, IpAddressFromText)
{
    // "::" is a valid address of 16 zero bytes and must not be confused with the empty vector that
    // marks a refusal.
    const Bytes zero16(16, 0);
    const struct {
        const char *text;
        Bytes want;  // empty: refused
    } cases[] = {
        {"1.2.3.4", {1, 2, 3, 4}},
        {"0.0.0.0", {0, 0, 0, 0}},
        {"255.255.255.255", {255, 255, 255, 255}},
        {"1.2.3.04", {}},
        {"1.2.3.256", {}},
        {"1.2.3", {}},
        {"1.2.3.4.5", {}},
        {"1.2.3.4 ", {}},
        {" 1.2.3.4", {}},
        {"1..3.4", {}},
        {"1.2.3.", {}},
        {"0001.2.3.4", {}},
        {"", {}},
        {"::", zero16},
        {"::1", v6({0, 0, 0, 0, 0, 0, 0, 1})},
        {"1::", v6({1, 0, 0, 0, 0, 0, 0, 0})},
        {"1::2", v6({1, 0, 0, 0, 0, 0, 0, 2})},
        {"2001:db8:0:0:8:800:200C:417A", v6({0x2001, 0xdb8, 0, 0, 8, 0x800, 0x200c, 0x417a})},
        {"FF01::101", v6({0xff01, 0, 0, 0, 0, 0, 0, 0x101})},
        {"1:2:3:4:5:6:7::", v6({1, 2, 3, 4, 5, 6, 7, 0})},
        {"::ffff:1.2.3.4", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4}},
        {"::13.1.68.3", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 13, 1, 68, 3}},
        {"1:2:3:4:5:6:1.2.3.4", {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 1, 2, 3, 4}},
        {"1.2.3.4::", {}},
        {"1:2:3:4:5:6:7:1.2.3.4", {}},
        {":1", {}},
        {"1:", {}},
        {":::", {}},
        {"1::2::3", {}},
        {"1:::2", {}},
        {"1:2:3:4:5:6:7", {}},
        {"1:2:3:4:5:6:7:8:9", {}},
        {"1:2:3:4:5:6:7:8::", {}},
        {"12345::", {}},
        {"g::", {}},
        {"::1.2.3", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(X509V3_parse_ip_address(c.text)), c.want) << c.text;
    EXPECT_EQ(X509V3_parse_ip_address(nullptr), nullptr);
    // None of the refusals above may leave an error behind, so a caller can try a text as an
    // address and go on to something else when it gets null.
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(X509V3Text, IpAddressWithMask)
{
    // The result is the address followed by the mask: 8 bytes for IPv4 and 32 for IPv6. Both
    // halves must be full addresses of one family, so a prefix length such as "/8" is refused.
    const struct {
        const char *text;
        Bytes want;
    } cases[] = {
        {"10.0.0.0/255.0.0.0", {10, 0, 0, 0, 255, 0, 0, 0}},
        {"::1/ffff::", [] {
             Bytes b = v6({0, 0, 0, 0, 0, 0, 0, 1});
             Bytes m = v6({0xffff, 0, 0, 0, 0, 0, 0, 0});
             b.insert(b.end(), m.begin(), m.end());
             return b;
         }()},
        {"10.0.0.0", {}},
        {"10.0.0.0/", {}},
        {"/255.0.0.0", {}},
        {"10.0.0.0/ffff::", {}},  // lengths differ
        {"10.0.0.0/8", {}},
        {"10.0.0.0/255.0.0.0/1", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(X509V3_parse_ip_address_mask(c.text)), c.want) << c.text;
}

TEST(X509V3Text, IpAddressToText)
{
    // IPv6 is printed with upper-case digits, without leading zeros in a group and without
    // shortening zeros to "::". A length other than 4 or 16 gives a text naming that length, not
    // null.
    const struct {
        Bytes in;
        const char *text;
    } cases[] = {
        {{192, 0, 2, 255}, "192.0.2.255"},
        {Bytes(16, 0), "0:0:0:0:0:0:0:0"},
        {v6({0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}), "2001:DB8:0:0:0:0:0:1"},
        {Bytes(16, 0xff), "FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF"},
        {{1, 2, 3, 4, 5}, "<invalid length=5>"},
        {{}, "<invalid length=0>"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(take(X509V3_ip_bytes_to_text(c.in.data(), static_cast<int>(c.in.size()))),
                  c.text);
        // every printed address reads back to the same bytes
        if (c.in.size() == 4 || c.in.size() == 16) {
            EXPECT_EQ(take(X509V3_parse_ip_address(c.text)), c.in) << c.text;
        }
    }
}

// Decimal below 128 significant bits, "0x" hex from there, through every
// entry point: integer, enumerated, big number and the record list.
TEST(X509V3Text, IntegerToText)
{
    // 2 to the power 128 takes 17 bytes: 01 and then 16 zero bytes, or 32 digits. Hex is printed
    // in whole bytes, hence "01" and not "1".
    const std::string two128 = "0x01" + std::string(32, '0');
    // The rows sit on both sides of the limit: 2^127 - 1 has 127 significant bits and comes out in
    // decimal, 2^128 - 1 has 128 and comes out in hex. A sign does not count towards the bits, and
    // "-0" loses its sign.
    const struct {
        const char *in;  // s2i text
        std::string out;
    } cases[] = {
        {"0", "0"},
        {"-0", "0"},
        {"31", "31"},
        {"-16", "-16"},
        {"1000000000", "1000000000"},
        {"999999999999999999", "999999999999999999"},
        {"0x7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "170141183460469231731687303715884105727"},
        {"-0x7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "-170141183460469231731687303715884105727"},
        {"340282366920938463463374607431768211456", two128},
        {"-0x100000000000000000000000000000000", "-" + two128},
        {"0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
    };
    for (const auto &c : cases) {
        ASN1_INTEGER *ai = s2i_ASN1_INTEGER(nullptr, c.in);
        ASSERT_NE(ai, nullptr) << c.in;
        EXPECT_EQ(take(i2s_ASN1_INTEGER(nullptr, ai)), c.out) << c.in;

        ASN1_STRING *en = ASN1_STRING_dup(ai);
        // The sign is kept in the type, not in the bytes, so a negative integer needs the negative
        // enumerated type or "-16" would print as "16".
        en->type = ASN1_STRING_type(ai) == V_ASN1_NEG_INTEGER ? V_ASN1_NEG_ENUMERATED
                                                               : V_ASN1_ENUMERATED;
        EXPECT_EQ(take(i2s_ASN1_ENUMERATED(nullptr, en)), c.out) << c.in;
        ASN1_STRING_free(en);

        BIGNUM *bn = ASN1_INTEGER_to_BN(ai, nullptr);
        ASSERT_NE(bn, nullptr);
        EXPECT_EQ(take(X509V3_bignum_to_text(bn)), c.out) << c.in;
        BN_release(bn);

        // Starts as null, so the call has to create the list itself.
        TESSARN_STACK *list = nullptr;
        ASSERT_EQ(x509v3_add_integer_value("n", ai, &list), 1);
        EXPECT_EQ(static_cast<CONF_VALUE *>(TESSARN_sk_value(list, 0))->value, c.out);
        // Frees the list with its record; the integer is still the test's own and is freed
        // separately.
        TESSARN_sk_pop_free(list, conf_free);
        ASN1_STRING_free(ai);
    }
    // Null in gives null out, without raising an error.
    EXPECT_EQ(i2s_ASN1_INTEGER(nullptr, nullptr), nullptr);
    EXPECT_EQ(ERR_peek_error(), 0u);
}

TEST(X509V3Text, GetValueIntAddsNameAndValue)
{
    // These records live on the stack and point at literals, so they must never reach conf_free.
    CONF_VALUE good{nullptr, const_cast<char *>("pathlen"), const_cast<char *>("0x1F")};
    CONF_VALUE bad{nullptr, const_cast<char *>("pathlen"), const_cast<char *>("12a")};
    ASN1_INTEGER *ai = nullptr;
    ASSERT_EQ(X509V3_get_value_int(&good, &ai), 1);
    // 0x1F is 31; the integer is kept for the failing call that follows.
    EXPECT_EQ(take(i2s_ASN1_INTEGER(nullptr, ai)), "31");
    ERR_clear_error();
    EXPECT_EQ(X509V3_get_value_int(&bad, &ai), 0);
    const char *data = nullptr;
    // Peeking leaves the entry in the queue, and data is compared before the queue is cleared
    // below.
    const unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, nullptr);
    EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_X509V3);
    EXPECT_EQ(ERR_GET_REASON(e), X509V3_R_BN_DEC2BN_ERROR);
    EXPECT_STREQ(data, "name=pathlen, value=12a");
    EXPECT_EQ(take(i2s_ASN1_INTEGER(nullptr, ai)), "31");  // unchanged on failure
    ASN1_STRING_free(ai);
    ERR_clear_error();
}

TEST(X509V3Text, AddValueRecords)
{
    // The first call creates the list and the later ones append to it, which fixes the order
    // expected below.
    TESSARN_STACK *list = nullptr;
    ASSERT_EQ(X509V3_add_text_value("a", "x", &list), 1);
    ASSERT_EQ(X509V3_add_text_value("b", nullptr, &list), 1);
    // Any non-zero number counts as true and is written as TRUE, not as 7.
    ASSERT_EQ(x509v3_add_bool_value("c", 7, &list), 1);
    ASSERT_EQ(x509v3_add_bool_value("d", 0, &list), 1);
    // Only the first two bytes are taken, giving "xy".
    ASSERT_EQ(x509v3_add_len_value("e", "xyz", 2, &list), 1);
    // A null integer is a success that adds no record, which is why no "f" appears in the result.
    ASSERT_EQ(x509v3_add_integer_value("f", nullptr, &list), 1);
    // a value holding a NUL is refused and leaves the caller's list alone
    EXPECT_EQ(x509v3_add_len_value("g", "a\0b", 3, &list), 0);
    ASSERT_NE(list, nullptr);
    std::string got;
    for (int i = 0; i < TESSARN_sk_num(list); i++) {
        auto *v = static_cast<CONF_VALUE *>(TESSARN_sk_value(list, i));
        EXPECT_EQ(v->section, nullptr);
        // The dash stands for a null value and keeps it apart from an empty string.
        got += std::string("[") + v->name + "=" + (v->value ? v->value : "-") + "]";
    }
    EXPECT_EQ(got, "[a=x][b=-][c=TRUE][d=FALSE][e=xy]");
    TESSARN_sk_pop_free(list, conf_free);

    // a list made by a failing call is not left behind
    TESSARN_STACK *fresh = nullptr;
    EXPECT_EQ(x509v3_add_len_value("g", "a\0b", 3, &fresh), 0);
    EXPECT_EQ(fresh, nullptr);
}

TEST(X509V3Text, StripSpacesAndNamePrefix)
{
    // Spaces inside the text stay. A text with nothing but white space gives null, not an empty
    // string.
    const struct {
        const char *in, *out;
    } strip[] = {
        {"  a b \t\r\n", "a b"}, {"x", "x"}, {"\v\fx\f", "x"}, {" \t\n", nullptr}, {"", nullptr},
    };
    for (const auto &c : strip) {
        std::string buf = c.in;
        // Works on a writable copy. The result points into buf, so it is not freed and may not
        // outlive it.
        char *r = X509V3_strip_spaces(buf.data());
        if (c.out == nullptr) {
            EXPECT_EQ(r, nullptr) << c.in;
        } else {
            EXPECT_STREQ(r, c.out) << c.in;
        }
    }
    // The name must equal the prefix or go on with a dot: "IPv4.1" matches but "IPv41" does not.
    // Case counts, and as with strcmp a result of 0 means a match.
    const struct {
        const char *name;
        bool match;
    } prefix[] = {
        {"IPv4", true}, {"IPv4.1", true}, {"IPv4.", true}, {"IPv41", false},
        {"IPv", false}, {"ipv4", false},  {"IPv6", false},
    };
    for (const auto &c : prefix)
        EXPECT_EQ(X509V3_name_prefix_cmp(c.name, "IPv4") == 0, c.match) << c.name;
}

TEST(X509V3Text, NameFromValues)
{
    // The leading "1." and "2." only keep the two OU entries apart and are dropped from the type.
    // The "+" puts CN into the same relative name as the entry before it, hence "OU=two+CN=x".
    TESSARN_STACK *ok = X509V3_parse_list("C:DE, 1.OU:one, 2.OU:two, +CN:x");
    ASSERT_NE(ok, nullptr);
    X509_NAME *dn = X509_NAME_new();
    ASSERT_EQ(X509V3_name_from_values(dn, ok, MBSTRING_ASC), 1);
    char buf[256];
    EXPECT_STREQ(X509_NAME_oneline(dn, buf, sizeof(buf)), "/C=DE/OU=one/OU=two+CN=x");
    EXPECT_EQ(X509V3_name_from_values(nullptr, ok, MBSTRING_ASC), 0);
    X509_NAME_free(dn);
    TESSARN_sk_pop_free(ok, conf_free);

    // "O." keeps its whole name, as nothing follows the dot: no such type
    TESSARN_STACK *bad = X509V3_parse_list("O.:dot");
    dn = X509_NAME_new();
    EXPECT_EQ(X509V3_name_from_values(dn, bad, MBSTRING_ASC), 0);
    // A failed call leaves the name with the caller, who still has to free it.
    X509_NAME_free(dn);
    TESSARN_sk_pop_free(bad, conf_free);
    // Drops what the two failing calls may have queued.
    ERR_clear_error();
}

TEST(X509V3Text, PrintHexBytes)
{
    BIO *out = BIO_new(BIO_s_mem());
    const unsigned char bytes[] = {0x00, 0xab, 0x5f};
    // A length of 0 succeeds and must write nothing, or the text checked below would start with
    // it.
    EXPECT_EQ(x509v3_print_hex_bytes(out, bytes, 0), 1);
    EXPECT_EQ(x509v3_print_hex_bytes(out, bytes, 3), 1);
    char *p = nullptr;
    // The pointer leads into the BIO's own buffer, which has no terminator, so the text is built
    // from the length and compared before the BIO is freed.
    const long n = BIO_get_mem_data(out, &p);
    // Each byte takes two upper-case digits, with a colon between bytes but none at the end.
    EXPECT_EQ(std::string(p, static_cast<size_t>(n)), "00:AB:5F");
    BIO_free(out);
}

}  // namespace
