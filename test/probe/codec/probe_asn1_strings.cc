// ASN.1 string and bit-string functions: length and unused bits of decoded
// BIT STRINGs, BIT STRINGs built from bits (and their DER), strings over a
// caller's buffer that they never own, taking over and copying data, and
// UniversalString to PrintableString.
#include <climits>
#include <cstring>
#include <iterator>

#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "testutil.h"

namespace {

struct LengthCase {
    const char *descr;
    const unsigned char *der;
    size_t der_len;
    int valid;
    size_t length;
    int unused_bits;
};

// A byte string literal and its length.
#define BYTES(s) reinterpret_cast<const unsigned char *>(s), sizeof(s) - 1

// Row 4 keeps its description: the length query accepts non-zero unused
// bits in a decoded string, which the set1 table below refuses.
const LengthCase kLengthCases[] = {
    {"zero bits", BYTES("\x03\x01\x00"), 1, 0, 0},
    {"zero bits one unused", BYTES("\x03\x01\x01"), 0, 0, 0},
    {"single zero bit", BYTES("\x03\x02\x07\x00"), 1, 1, 7},
    {"single one bit", BYTES("\x03\x02\x07\x80"), 1, 1, 7},
    {"invalid: single one bit, seventh bit set", BYTES("\x03\x02\x07\xc0"), 1, 1, 7},
    {"x.690, primitive encoding in example 8.6.4.2",
     BYTES("\x03\x07\x04\x0a\x3b\x5f\x29\x1c\xd0"), 1, 6, 4},
    {"x.690, constructed encoding in example 8.6.4.2",
     BYTES("\x23\x80\x03\x03\x00\x0a\x3b\x03\x05\x04\x5f\x29\x1c\xd0\x00\x00"),
     1, 7, 0},
    {"RFC 3779, 2.1.1, IPv4 address 10.5.0.4", BYTES("\x03\x05\x00\x0a\x05\x00\x04"),
     1, 4, 0},
    {"RFC 3779, 2.1.1, IPv4 prefix 10.5.0/23", BYTES("\x03\x04\x01\x0a\x05\x00"), 1, 3,
     1},
    {"RFC 3779, 2.1.1, IPv6 address 2001:0:200:3::1",
     BYTES("\x03\x11\x00\x20\x01\x00\x00\x02\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x01"),
     1, 16, 0},
    {"RFC 3779, 2.1.1, IPv6 prefix 2001:0:200/39",
     BYTES("\x03\x06\x01\x20\x01\x00\x00\x02"), 1, 5, 1},
};

int asn1_bit_string_get_length_test(int idx)
{
    static const char name[] = "abs_get_length_test";
    const LengthCase *test = &kLengthCases[idx];
    const unsigned char *p = test->der;
    ASN1_BIT_STRING *abs = d2i_ASN1_BIT_STRING(nullptr, &p, static_cast<long>(test->der_len));
    if (abs == nullptr) {
        TEST_error("%s, (idx=%d) - d2i_ASN1_BIT_STRING faled", name, idx);
        return 0;
    }
    int ok = 0;
    size_t length = 0;
    int unused_bits = 0;
    const int ret = ASN1_BIT_STRING_get_length(abs, &length, &unused_bits);
    if (!TEST_int_eq(ret, test->valid)) {
        TEST_error("%s (idx=%d): %s ASN1_BIT_STRING_get_length want %d, got %d\n", name, idx,
                   test->descr, test->valid, ret);
        goto end;
    }
    if (test->valid
        && (!TEST_size_t_eq(length, test->length)
            || !TEST_int_eq(unused_bits, test->unused_bits))) {
        TEST_error("%s: (idx=%d) %s: want (%zu, %d), got (%zu, %d)\n", name, idx, test->descr,
                   test->length, test->unused_bits, length, unused_bits);
        goto end;
    }
    ok = 1;
end:
    ASN1_BIT_STRING_free(abs);
    return ok;
}

struct Set1Case {
    const char *descr;
    const unsigned char *data;
    size_t data_len;  // bytes in data (for the table only)
    size_t length;    // length handed to ASN1_BIT_STRING_set1
    int unused_bits;
    int valid;
    const unsigned char *der;
    size_t der_len;
};

const unsigned char kZeros20[20] = {};
const unsigned char kIpv6Addr[] = {0x20, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                   0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
const unsigned char kIpv6Prefix[] = {0x20, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                                     0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const unsigned char kIpv6AddrDer[] = {0x03, 0x11, 0x00, 0x20, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00,
                                      0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
const unsigned char kIpv6PrefixDer[] = {0x03, 0x11, 0x01, 0x20, 0x01, 0x00, 0x00,
                                        0x02, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0x00};
#define NONE nullptr, 0

const Set1Case kSet1Cases[] = {
    {"length too large", kZeros20, 20, 2147483648u, 0, 0, NONE},
    {"negative unused bits", NONE, 0, -1, 0, NONE},
    {"8 unused bits", NONE, 0, 8, 0, NONE},
    {"empty with unused bits", NONE, 0, 1, 0, NONE},
    {"empty", NONE, 0, 0, 1, BYTES("\x03\x01\x00")},
    {"single zero bit", BYTES("\x00"), 1, 7, 1, BYTES("\x03\x02\x07\x00")},
    {"single zero bit, with non-zero unused bit 6", BYTES("\x40"), 1, 7, 0, NONE},
    {"single zero bit, with non-zero unused bit 0", BYTES("\x01"), 1, 7, 0, NONE},
    {"single one bit", BYTES("\x80"), 1, 7, 1, BYTES("\x03\x02\x07\x80")},
    {"single one bit, with non-zero unused-bit 6", BYTES("\xc0"), 1, 7, 0, NONE},
    {"single one bit, with non-zero unused-bit 0", BYTES("\x81"), 1, 7, 0, NONE},
    {"RFC 3779, 2.1.1, IPv4 address 10.5.0.4", BYTES("\x0a\x05\x00\x04"), 4, 0, 1,
     BYTES("\x03\x05\x00\x0a\x05\x00\x04")},
    {"RFC 3779, 2.1.1, IPv4 address 10.5.0/23", BYTES("\x0a\x05\x00"), 3, 1, 1,
     BYTES("\x03\x04\x01\x0a\x05\x00")},
    {"RFC 3779, 2.1.1, IPv4 address 10.5.0/23, unused bit", BYTES("\x0a\x05\x01"), 3, 1, 0,
     NONE},
    {"RFC 3779, IPv4 address 10.5.0/17", BYTES("\x0a\x05\x00"), 3, 7, 1,
     BYTES("\x03\x04\x07\x0a\x05\x00")},
    {"RFC 3779, IPv4 address 10.5.0/18, unused bit set", BYTES("\x0a\x05\x20"), 3, 6, 0,
     NONE},
    {"RFC 3779, 2.1.1, IPv6 address 2001:0:200:3::1", kIpv6Addr, 16, 16, 0, 1, kIpv6AddrDer,
     sizeof(kIpv6AddrDer)},
    {"RFC 3779, IPv6 address 2001:0:200:3::/127", kIpv6Prefix, 16, 16, 1, 1, kIpv6PrefixDer,
     sizeof(kIpv6PrefixDer)},
    {"RFC 3779, IPv6 address 2001:0:200:3::/127, unused bit", kIpv6Addr, 16, 16, 1, 0, NONE},
    {"RFC 3779, 2.1.1, IPv6 address 2001:0:200:3::/39",
     BYTES("\x20\x01\x00\x00\x02"), 5, 1, 1,
     BYTES("\x03\x06\x01\x20\x01\x00\x00\x02")},
};

int asn1_bit_string_set1_test(int idx)
{
    static const char name[] = "abs_set1_test";
    const Set1Case *test = &kSet1Cases[idx];
    unsigned char *der = nullptr;
    int der_len = 0;
    int ok = 0;
    ASN1_BIT_STRING *abs = ASN1_BIT_STRING_new();
    if (abs == nullptr) {
        TEST_error("%s: (idx = %d) %s ASN1_BIT_STRING_new()", name, idx, test->descr);
        return 0;
    }
    const int ret = ASN1_BIT_STRING_set1(abs, test->data, test->length, test->unused_bits);
    if (!TEST_int_eq(ret, test->valid)) {
        TEST_error("%s: (idx = %d) %s ASN1_BIT_STRING_set1(): want %d, got %d", name, idx,
                   test->descr, test->valid, ret);
        goto end;
    }
    if (test->valid) {
        der_len = i2d_ASN1_BIT_STRING(abs, &der);
        if (!TEST_int_eq(der_len, static_cast<int>(test->der_len))) {
            TEST_error("%s: (idx=%d), %s i2d_ASN1_BIT_STRING(): want %d, got %d", name, idx,
                       test->descr, static_cast<int>(test->der_len), der_len);
            goto end;
        }
        if (!TEST_mem_eq(der, static_cast<size_t>(der_len), test->der, test->der_len)) {
            TEST_error("%s: (idx = %d)  %s DER mismatch", name, idx, test->descr);
            goto end;
        }
    }
    ok = 1;
end:
    ASN1_BIT_STRING_free(abs);
    TSRN_clear_free(der, der_len > 0 ? static_cast<size_t>(der_len) : 0);
    return ok;
}

unsigned char data[] = {0xBA, 0xDB, 0x0B, 0xBA, 0xDB, 0x0B, 0xBA, 0xDB, 0x0B};
const unsigned char data2[] = {0xBA, 0xDB, 0x0B, 0xBA, 0xDB, 0x0B, 0xBA, 0xDB, 0x0B};

int data_intact()
{
    return TEST_mem_eq(data, sizeof(data), data2, sizeof(data2));
}

int asn1_string_new_not_owned_test(void)
{
    ASN1_STRING *tmp = ASN1_STRING_new_not_owned(V_ASN1_OCTET_STRING, data, sizeof(data));
    if (!TEST_ptr(tmp))
        return 0;
    ASN1_STRING_clear_free(tmp);
    if (!data_intact())
        return 0;

    // A set copies the new text and leaves the borrowed buffer alone.
    tmp = ASN1_STRING_new_not_owned(V_ASN1_OCTET_STRING, data, sizeof(data));
    if (!TEST_ptr(tmp))
        return 0;
    int ok = TEST_true(ASN1_STRING_set1_string(tmp, "muppet")) && data_intact()
             && TEST_size_t_eq(ASN1_STRING_get_length(tmp), 6)
             && TEST_mem_eq(ASN1_STRING_get0_data(tmp), 6, "muppet", 6);
    ASN1_STRING_clear_free(tmp);
    if (!ok)
        return 0;

    // set0 takes over the caller's allocation instead.
    tmp = ASN1_STRING_new_not_owned(V_ASN1_OCTET_STRING, data, sizeof(data));
    if (!TEST_ptr(tmp))
        return 0;
    char *tmpstring = TSRN_strdup("puppet");
    if (!TEST_ptr(tmpstring)) {
        ASN1_STRING_clear_free(tmp);
        return 0;
    }
    ASN1_STRING_set0(tmp, tmpstring, 4);
    ok = data_intact() && TEST_size_t_eq(ASN1_STRING_get_length(tmp), 4)
         && TEST_mem_eq(ASN1_STRING_get0_data(tmp), 6, "puppet", 6);
    if (ok) {
        memset(const_cast<unsigned char *>(ASN1_STRING_get0_data(tmp)), 'z', 4);
        ok = data_intact() && TEST_str_eq(tmpstring, "zzzzet");
    }
    ASN1_STRING_clear_free(tmp);
    if (!ok)
        return 0;

    return TEST_ptr_null(ASN1_STRING_new_not_owned(V_ASN1_BIT_STRING, data, sizeof(data)))
           && TEST_ptr_null(ASN1_STRING_new_not_owned(V_ASN1_OCTET_STRING, nullptr, sizeof(data)))
           && TEST_ptr_null(ASN1_STRING_new_not_owned(V_ASN1_OCTET_STRING, data, 0))
           && data_intact();
}

int asn1_string_set_data_test(void)
{
    ASN1_STRING *str = ASN1_STRING_new();
    if (!TEST_ptr(str))
        return 0;
    const int ok = TEST_false(ASN1_STRING_set1_data(str, "hoobla", static_cast<size_t>(-1)))
                   && TEST_false(ASN1_STRING_set1_data(str, "hoobla",
                                                       static_cast<size_t>(INT_MAX) + 1))
                   && TEST_true(ASN1_STRING_set1_data(str, nullptr, 10))
                   && TEST_true(ASN1_STRING_set1_data(str, "hoobla", 6))
                   && TEST_size_t_eq(ASN1_STRING_get_length(str), 6)
                   && TEST_mem_eq(ASN1_STRING_get0_data(str), 6, "hoobla", 6)
                   && TEST_true(ASN1_STRING_set1_data(str, "hoobla", 7))
                   && TEST_size_t_eq(ASN1_STRING_get_length(str), 7)
                   && TEST_str_eq(reinterpret_cast<const char *>(ASN1_STRING_get0_data(str)),
                                  "hoobla");
    ASN1_STRING_free(str);
    return ok;
}

int asn1_string_set_string_test(void)
{
    ASN1_STRING *str = ASN1_STRING_new();
    if (!TEST_ptr(str))
        return 0;
    const int ok = TEST_true(ASN1_STRING_set1_string(str, "foo"))
                   && TEST_size_t_eq(ASN1_STRING_get_length(str), 3)
                   && TEST_true(ASN1_STRING_set1_string(str, "hoob\0la"))
                   && TEST_size_t_eq(ASN1_STRING_get_length(str), 4);
    ASN1_STRING_free(str);
    return ok;
}

int asn1_string_set0_test(void)
{
    ASN1_STRING *str = ASN1_STRING_new();
    if (!TEST_ptr(str))
        return 0;
    int ok = 0;
    char *p = TSRN_strdup("hoobla");
    if (!TEST_ptr(p))
        goto end;
    ASN1_STRING_set0(str, p, -1);
    if (!TEST_size_t_eq(ASN1_STRING_get_length(str), 0)
        || !TEST_ptr_eq(ASN1_STRING_get0_data(str), p))
        goto end;
    p = TSRN_strdup("hoobla");
    if (!TEST_ptr(p))
        goto end;
    ASN1_STRING_set0(str, p, 6);
    ok = TEST_size_t_eq(ASN1_STRING_get_length(str), 6)
         && TEST_ptr_eq(ASN1_STRING_get0_data(str), p);
end:
    ASN1_STRING_free(str);
    return ok;
}

int asn1_universalstring_to_string_test(void)
{
    static const unsigned char abc[] = {0, 0, 0, 'A', 0, 0, 0, 'B', 0, 0, 0, 'C'};
    ASN1_STRING *str = ASN1_STRING_type_new(V_ASN1_UNIVERSALSTRING);
    if (!TEST_ptr(str))
        return 0;
    // An empty result still carries a (terminated) buffer, as every string
    // set by the library does.
    int ok = TEST_true(ASN1_UNIVERSALSTRING_to_string(str))
             && TEST_size_t_eq(ASN1_STRING_get_length(str), 0)
             && TEST_ptr(ASN1_STRING_get0_data(str))
             && TEST_int_eq(ASN1_STRING_type(str), V_ASN1_PRINTABLESTRING)
             && TEST_false(ASN1_UNIVERSALSTRING_to_string(str));
    ASN1_STRING_free(str);
    if (!ok)
        return 0;
    str = ASN1_STRING_type_new(V_ASN1_UNIVERSALSTRING);
    if (!TEST_ptr(str))
        return 0;
    ok = TEST_true(ASN1_STRING_set1_data(str, abc, sizeof(abc)))
         && TEST_true(ASN1_UNIVERSALSTRING_to_string(str))
         && TEST_size_t_eq(ASN1_STRING_get_length(str), 3)
         && TEST_mem_eq(ASN1_STRING_get0_data(str), 3, "ABC", 3)
         && TEST_int_eq(ASN1_STRING_type(str), V_ASN1_PRINTABLESTRING);
    ASN1_STRING_free(str);
    return ok;
}

}  // namespace

int setup_tests(void)
{
    ADD_ALL_TESTS(asn1_bit_string_get_length_test, static_cast<int>(std::size(kLengthCases)));
    ADD_ALL_TESTS(asn1_bit_string_set1_test, static_cast<int>(std::size(kSet1Cases)));
    ADD_TEST(asn1_string_new_not_owned_test);
    ADD_TEST(asn1_string_set_data_test);
    ADD_TEST(asn1_string_set_string_test);
    ADD_TEST(asn1_string_set0_test);
    ADD_TEST(asn1_universalstring_to_string_test);
    return 1;
}
