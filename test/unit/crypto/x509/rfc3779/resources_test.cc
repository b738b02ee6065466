// RFC 3779 resource extensions: configuration text to canonical records,
// their DER and printed forms, the RFC's example resources, canonical
// checks on decoded input and the byte-level helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rfc3779_util.h"

namespace {

using namespace rfc3779_test;

constexpr int kAs = NID_sbgp_autonomousSysNum;
constexpr int kIp = NID_sbgp_ipAddrBlock;

Bytes octets(std::initializer_list<unsigned> v)
{
    Bytes b;
    for (unsigned x : v)
        b.push_back(static_cast<unsigned char>(x));
    return b;
}

Bytes bits(unsigned unused, std::initializer_list<unsigned> v)
{
    Bytes c{static_cast<unsigned char>(unused)};
    for (unsigned x : v)
        c.push_back(static_cast<unsigned char>(x));
    return tlv(0x03, c);
}

// The bytes are used as given, so a value whose top bit is set needs a leading zero byte to stay
// positive: 135 is {0x00, 0x87}.
Bytes integer(std::initializer_list<unsigned> v)
{
    return tlv(0x02, octets(v));
}

// One IPv4 family (key 00 01) holding the given entries.
Bytes v4_family(std::initializer_list<Bytes> entries)
{
    return seq({tlv(0x04, octets({0, 1})), seq(entries)});
}

// One row for both outcomes: a null printed text selects the failure checks, any other text the
// print, encoding and canonical checks.
struct Case {
    const char *what;
    int nid;
    // Names and texts in the order the builder is given them. The order matters where inherit and
    // a list meet, and where the builder has to sort.
    Values values;
    const char *printed;  // nullptr: the builder fails
    Bytes der;            // empty: not checked
    int reason;           // expected reason of a failure, 0 to skip
};

TEST(Rfc3779Build, CanonicalFormsEncodingsAndPrints)
{
    const Case cases[] = {
        {"ids and ranges merge", kAs, {{"AS", "1"}, {"AS", "2-3"}, {"AS", "5"}},
         "Autonomous System Numbers:\n  1-3\n  5\n",
         seq({tlv(0xA0, seq({seq({integer({1}), integer({3})}), integer({5})}))}), 0},
        {"name with a suffix", kAs, {{"AS.1", "7"}, {"RDI", "inherit"}, {"RDI", "inherit"}},
         "Autonomous System Numbers:\n  7\nRouting Domain Identifiers:\n  inherit\n",
         seq({tlv(0xA0, seq({integer({7})})), tlv(0xA1, tlv(0x05, {}))}), 0},
        {"spaces around the dash", kAs, {{"AS", "10 - 20"}},
         "Autonomous System Numbers:\n  10-20\n", {}, 0},
        {"overlap", kAs, {{"AS", "1-5"}, {"AS", "4"}}, nullptr, {}, X509V3_R_EXTENSION_VALUE_ERROR},
        {"reversed range", kAs, {{"AS", "5 - 3"}}, nullptr, {}, X509V3_R_EXTENSION_VALUE_ERROR},
        {"empty maximum", kAs, {{"AS", "5-"}}, nullptr, {}, 0},
        {"inherit after a list", kAs, {{"AS", "1"}, {"AS", "inherit"}}, nullptr, {},
         X509V3_R_INVALID_INHERITANCE},
        {"list after inherit", kAs, {{"AS", "inherit"}, {"AS", "1"}}, nullptr, {}, 0},
        {"not a number", kAs, {{"AS", "x1"}}, nullptr, {}, X509V3_R_INVALID_ASNUMBER},
        {"junk after a range", kAs, {{"AS", "5-6x"}}, nullptr, {}, X509V3_R_INVALID_ASRANGE},
        {"unknown AS name", kAs, {{"ASN", "1"}}, nullptr, {}, X509V3_R_EXTENSION_NAME_ERROR},

        {"a /8 prefix", kIp, {{"IPv4", "10.0.0.0/8"}}, "IPv4:\n  10.0.0.0/8\n",
         seq({v4_family({bits(0, {10})})}), 0},
        {"a range that is a prefix", kIp, {{"IPv4", "10.0.0.0-10.255.255.255"}},
         "IPv4:\n  10.0.0.0/8\n", seq({v4_family({bits(0, {10})})}), 0},
        {"one address", kIp, {{"IPv4", "10.0.0.1"}}, "IPv4:\n  10.0.0.1/32\n",
         seq({v4_family({bits(0, {10, 0, 0, 1})})}), 0},
        {"adjacent prefixes make a prefix", kIp, {{"IPv4", "11.0.0.0/8"}, {"IPv4", "10.0.0.0/8"}},
         "IPv4:\n  10.0.0.0/7\n", seq({v4_family({bits(1, {10})})}), 0},
        {"adjacent prefixes make a range", kIp, {{"IPv4", "11.0.0.0/8"}, {"IPv4", "12.0.0.0/8"}},
         "IPv4:\n  11.0.0.0-12.255.255.255\n",
         seq({v4_family({seq({bits(0, {11}), bits(0, {12})})})}), 0},
        {"range bounds keep their unused bits", kIp, {{"IPv4", "10.0.0.0 - 10.0.0.5"}},
         "IPv4:\n  10.0.0.0-10.0.0.5\n",
         seq({v4_family({seq({bits(1, {10}), bits(1, {10, 0, 0, 4})})})}), 0},
        {"prefix too long", kIp, {{"IPv4", "10.0.0.0/33"}}, nullptr, {},
         X509V3_R_EXTENSION_VALUE_ERROR},
        {"trailing space", kIp, {{"IPv4", "10.0.0.0/8 "}}, nullptr, {},
         X509V3_R_EXTENSION_VALUE_ERROR},
        {"overlapping prefixes", kIp, {{"IPv4", "10.0.0.0/8"}, {"IPv4", "10.1.0.0/16"}}, nullptr,
         {}, 0},
        {"short address", kIp, {{"IPv4", "10.0.0"}}, nullptr, {}, X509V3_R_INVALID_IPADDRESS},
        {"IPv6 in an IPv4 family", kIp, {{"IPv4", "::1"}}, nullptr, {},
         X509V3_R_INVALID_IPADDRESS},
        {"empty IPv6 prefix", kIp, {{"IPv6", "::/0"}}, "IPv6:\n  ::/0\n",
         seq({seq({tlv(0x04, octets({0, 2})), seq({bits(0, {})})})}), 0},
        {"IPv6 prefix and full address", kIp,
         {{"IPv6", "2001:db8::/32"}, {"IPv6", "2001:db9:0:0:0:0:0:1"}},
         "IPv6:\n  2001:db8::/32\n  2001:db9:0:0:0:0:0:1/128\n", {}, 0},
        {"SAFI in hex", kIp, {{"IPv4-SAFI", "0x1: 10.0.0.0/8"}}, "IPv4 (Unicast):\n  10.0.0.0/8\n",
         seq({seq({tlv(0x04, octets({0, 1, 1})), seq({bits(0, {10})})})}), 0},
        {"unnamed SAFI", kIp, {{"IPv6-SAFI", "7:inherit"}}, "IPv6 (Unknown SAFI 7): inherit\n",
         {}, 0},
        {"SAFI too big", kIp, {{"IPv4-SAFI", "256: 10.0.0.0/8"}}, nullptr, {},
         X509V3_R_INVALID_SAFI},
        {"SAFI without colon", kIp, {{"IPv4-SAFI", "1 10.0.0.0/8"}}, nullptr, {},
         X509V3_R_INVALID_SAFI},
        {"families sorted", kIp, {{"IPv6", "inherit"}, {"IPv4", "10.0.0.0/8"}},
         "IPv4:\n  10.0.0.0/8\nIPv6: inherit\n", {}, 0},
        {"inherit after a list", kIp, {{"IPv4", "10.0.0.0/8"}, {"IPv4", "inherit"}}, nullptr, {},
         X509V3_R_INVALID_INHERITANCE},
        {"unknown family name", kIp, {{"IPv7", "inherit"}}, nullptr, {},
         X509V3_R_EXTENSION_NAME_ERROR},
    };
    for (const auto &c : cases) {
        // Empties the queue so that the reason read below comes from this row's build and not from
        // an earlier one.
        ERR_clear_error();
        void *v = build(c.nid, c.values);
        if (c.printed == nullptr) {
            EXPECT_EQ(v, nullptr) << c.what;
            const int reason = last_reason();
            // Rows with reason 0 ask for a failure of any kind.
            if (c.reason != 0) {
                EXPECT_EQ(reason, c.reason) << c.what;
            }
            // EXPECT does not stop the test, so a value that was built against expectation is
            // still released here.
            release(c.nid, v);
            continue;
        }
        // The checks below use the value, so a failed build has to stop the test here.
        ASSERT_NE(v, nullptr) << c.what;
        EXPECT_EQ(print(c.nid, v), c.printed) << c.what;
        // The third argument is the indent, so the output has to begin with three spaces.
        EXPECT_EQ(print(c.nid, v, 3).substr(0, 3), "   ") << c.what;
        if (!c.der.empty()) {
            EXPECT_EQ(encode(c.nid, v), c.der) << c.what;
        }
        // build() returns an untyped pointer; the nid tells which type is behind it, and the cast
        // has to agree.
        const int canonical = c.nid == kIp
                                  ? IPAddrBlocks_is_canonical(static_cast<IPAddrBlocks *>(v))
                                  : X509v3_asid_is_canonical(static_cast<ASIdentifiers *>(v));
        // Whatever order the values came in, the builder's result has to be canonical already,
        // with no further call.
        EXPECT_EQ(canonical, 1) << c.what;
        release(c.nid, v);
    }
}

// The example resources of RFC 3779 (sections 2.3 and 3.3): the DER was
// assembled here from the ASN.1 definitions and the example values; the
// prefixes 10.2.48/20 and 10.2.64/24 touch and so are one range.
TEST(Rfc3779Build, RfcExamples)
{
    // The "1:" before an address is the SAFI, which becomes the third byte of the family key, so
    // these six entries share the key 00 01 01. IPv6 has no SAFI here and keeps a key of two
    // bytes.
    void *ip = build(kIp, {{"IPv4-SAFI", "1: 10.0.32.0/20"},
                           {"IPv4-SAFI", "1: 10.0.64.0/24"},
                           {"IPv4-SAFI", "1: 10.1.0.0/16"},
                           {"IPv4-SAFI", "1: 10.2.48.0/20"},
                           {"IPv4-SAFI", "1: 10.2.64.0/24"},
                           {"IPv4-SAFI", "1: 10.3.0.0/16"},
                           {"IPv6", "inherit"}});
    ASSERT_NE(ip, nullptr);
    const Bytes ip_der = seq({
        seq({tlv(0x04, octets({0, 1, 1})),
             seq({bits(4, {0x0A, 0x00, 0x20}), bits(0, {0x0A, 0x00, 0x40}), bits(0, {0x0A, 0x01}),
                  seq({bits(4, {0x0A, 0x02, 0x30}), bits(0, {0x0A, 0x02, 0x40})}),
                  bits(0, {0x0A, 0x03})})}),
        seq({tlv(0x04, octets({0, 2})), tlv(0x05, {})}),
    });
    EXPECT_EQ(encode(kIp, ip), ip_der);
    EXPECT_EQ(print(kIp, ip),
              "IPv4 (Unicast):\n  10.0.32.0/20\n  10.0.64.0/24\n  10.1.0.0/16\n"
              "  10.2.48.0-10.2.64.255\n  10.3.0.0/16\nIPv6: inherit\n");
    IPAddrBlocks_free(static_cast<IPAddrBlocks *>(ip));

    void *as = build(kAs, {{"AS", "135"}, {"AS", "3000-3999"}, {"AS", "5001"}, {"RDI", "inherit"}});
    ASSERT_NE(as, nullptr);
    // The tag A0 wraps the AS numbers and A1 the routing domains, whose NULL stands for inherit.
    // The numbers are 135 = 00 87, 3000 = 0B B8, 3999 = 0F 9F and 5001 = 13 89.
    const Bytes as_der = seq({
        tlv(0xA0, seq({integer({0x00, 0x87}), seq({integer({0x0B, 0xB8}), integer({0x0F, 0x9F})}),
                       integer({0x13, 0x89})})),
        tlv(0xA1, tlv(0x05, {})),
    });
    EXPECT_EQ(encode(kAs, as), as_der);
    ASIdentifiers_free(static_cast<ASIdentifiers *>(as));

    // Both decode and encode back unchanged.
    const unsigned char *p = ip_der.data();
    IPAddrBlocks *d = d2i_IPAddrBlocks(nullptr, &p, static_cast<long>(ip_der.size()));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(IPAddrBlocks_is_canonical(d), 1);
    EXPECT_EQ(encode(kIp, d), ip_der);
    IPAddrBlocks_free(d);
    // The first decode moved p through the other buffer, so it is set anew for the second.
    p = as_der.data();
    ASIdentifiers *a = d2i_ASIdentifiers(nullptr, &p, static_cast<long>(as_der.size()));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(X509v3_asid_is_canonical(a), 1);
    EXPECT_EQ(encode(kAs, a), as_der);
    ASIdentifiers_free(a);
}

// Decoded input need not be canonical: the checks say so, and
// canonisation repairs order and adjacency but not a range that should
// have been a prefix.
TEST(Rfc3779Canonical, DecodedInput)
{
    // Holds 3-4 before 1-2: out of order and, once sorted, adjacent. Canonising sorts the list and
    // joins it to 1-4 in the same object.
    const Bytes adjacent_as =
        seq({tlv(0xA0, seq({seq({integer({3}), integer({4})}), seq({integer({1}), integer({2})})}))});
    const unsigned char *p = adjacent_as.data();
    ASIdentifiers *a = d2i_ASIdentifiers(nullptr, &p, static_cast<long>(adjacent_as.size()));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(X509v3_asid_is_canonical(a), 0);
    EXPECT_EQ(ASIdentifierChoice_canonize(a->asnum), 1);
    EXPECT_EQ(print(kAs, a), "Autonomous System Numbers:\n  1-4\n");
    ASIdentifiers_free(a);

    const struct {
        const char *what;
        Bytes der;
        int canonical;
        int canonizes;
    } ip_cases[] = {
        {"unsorted prefixes", seq({v4_family({bits(0, {11}), bits(0, {9})})}), 0, 1},
        {"range that is a prefix", seq({v4_family({seq({bits(0, {10}), bits(0, {10})})})}), 0, 0},
        {"empty list", seq({v4_family({})}), 0, 0},
        {"families out of order",
         seq({seq({tlv(0x04, octets({0, 2})), tlv(0x05, {})}),
              seq({tlv(0x04, octets({0, 1})), tlv(0x05, {})})}),
         0, 1},
        {"one-byte key", seq({seq({tlv(0x04, octets({1})), tlv(0x05, {})})}), 0, 0},
        {"unknown AFI inheriting", seq({seq({tlv(0x04, octets({0, 3})), tlv(0x05, {})})}), 1, 1},
        // A lone prefix is not expanded by the check; containment refuses it.
        {"prefix longer than an IPv4 address", seq({v4_family({bits(0, {1, 2, 3, 4, 5})})}), 1, 1},
        {"pair with a prefix too long",
         seq({v4_family({bits(0, {1}), bits(0, {3, 2, 3, 4, 5})})}), 0, 0},
    };
    for (const auto &c : ip_cases) {
        p = c.der.data();
        IPAddrBlocks *d = d2i_IPAddrBlocks(nullptr, &p, static_cast<long>(c.der.size()));
        ASSERT_NE(d, nullptr) << c.what;
        // Has to come before the next call, which may reorder the same object and so change the
        // answer.
        EXPECT_EQ(IPAddrBlocks_is_canonical(d), c.canonical) << c.what;
        EXPECT_EQ(IPAddrBlocks_canonize(d), c.canonizes) << c.what;
        IPAddrBlocks_free(d);
    }
    // A missing extension counts as canonical, for both types.
    EXPECT_EQ(IPAddrBlocks_is_canonical(nullptr), 1);
    EXPECT_EQ(X509v3_asid_is_canonical(nullptr), 1);
}

TEST(Rfc3779Print, UnknownFamilyAndBadBitString)
{
    // An address of an unknown family has no text form, so its bytes are printed in hex, with the
    // unused bits in brackets and then the length: two bytes less 4 bits give a0:10[4]/12. The
    // third key byte, 0x80, is the SAFI and is named in the heading.
    const Bytes der = seq({seq({tlv(0x04, octets({0, 3, 0x80})), seq({bits(4, {0xA0, 0x10})})})});
    const unsigned char *p = der.data();
    IPAddrBlocks *d = d2i_IPAddrBlocks(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(print(kIp, d), "Unknown AFI 3 (MPLS-labeled VPN):\n  a0:10[4]/12\n");
    IPAddrBlocks_free(d);

    // Five bytes decode without complaint but do not fit a four-byte IPv4 address, so the error
    // shows up at printing.
    const Bytes long_v4 = seq({v4_family({bits(0, {1, 2, 3, 4, 5})})});
    p = long_v4.data();
    d = d2i_IPAddrBlocks(nullptr, &p, static_cast<long>(long_v4.size()));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(print(kIp, d), "<failed>");
    IPAddrBlocks_free(d);
}

TEST(Rfc3779Bytes, RangeAsPrefixAndExpansion)
{
    const struct {
        Bytes min, max;
        int want;
    } cases[] = {
        {{10, 0, 0, 0}, {10, 255, 255, 255}, 8},
        {{10, 0, 0, 0}, {11, 255, 255, 255}, 7},
        {{10, 0, 0, 0}, {12, 255, 255, 255}, -1},
        {{10, 0, 0, 0}, {10, 0, 0, 5}, -1},
        {{10, 0, 0, 4}, {10, 0, 0, 7}, 30},
        {{10, 0, 0, 5}, {10, 0, 0, 6}, -1},
        {{0, 0, 0, 0}, {255, 255, 255, 255}, 0},
        {{1, 2, 3, 4}, {1, 2, 3, 4}, 32},
        {{0x80, 0, 0, 0}, {0xFF, 255, 255, 255}, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ip_range_as_prefix(c.min.data(), c.max.data(), 4), c.want)
            << int(c.min[0]) << "-" << int(c.max[0]) << "." << int(c.max[3]);

    ASN1_BIT_STRING *bs = ASN1_BIT_STRING_new();
    const unsigned char v[] = {0x0A, 0x40};
    ASSERT_EQ(ASN1_BIT_STRING_set1(bs, v, 2, 6), 1);
    unsigned char out[4];
    ASSERT_EQ(ip_address_expand(out, bs, 4, 0x00), 1);
    EXPECT_EQ(Bytes(out, out + 4), octets({0x0A, 0x40, 0, 0}));
    ASSERT_EQ(ip_address_expand(out, bs, 4, 0xFF), 1);
    EXPECT_EQ(Bytes(out, out + 4), octets({0x0A, 0x7F, 0xFF, 0xFF}));
    // Two bytes of prefix do not fit an address of one byte, so the expansion is refused.
    EXPECT_EQ(ip_address_expand(out, bs, 1, 0x00), 0);
    ASN1_BIT_STRING_free(bs);

    IPAddressOrRange *aor = nullptr;
    const unsigned char a[4] = {10, 0, 0, 0};
    EXPECT_EQ(IPAddressOrRange_make_prefix(&aor, a, 33, 4), 0);
    EXPECT_EQ(IPAddressOrRange_make_prefix(&aor, a, -1, 4), 0);
    const unsigned char lo[4] = {10, 0, 0, 9}, hi[4] = {10, 0, 0, 8};
    EXPECT_EQ(IPAddressOrRange_make_range(&aor, lo, hi, 4), 0);
    EXPECT_EQ(aor, nullptr);
}

TEST(Rfc3779Decode, BadInputLeavesNothing)
{
    // In order: an INTEGER where a list or NULL belongs, a tag that is neither A0 nor A1, a
    // BOOLEAN in place of the address choice, and a BIT STRING claiming 8 unused bits where 7 is
    // the limit.
    const Bytes bad[] = {
        seq({tlv(0xA0, tlv(0x02, {}))}),
        seq({tlv(0xA2, tlv(0x05, {}))}),
        seq({seq({tlv(0x04, octets({0, 1})), tlv(0x01, {0xFF})})}),
        seq({v4_family({tlv(0x03, {0x08, 0x0A})})}),
    };
    for (const auto &b : bad) {
        const unsigned char *p = b.data();
        // Byte 0 is the outer tag and byte 1 its length, which is one byte for inputs this short,
        // so byte 2 is the first inner tag. A0 and A2 mark the AS inputs; the address inputs have
        // a SEQUENCE there.
        if (b[2] == 0xA0 || b[2] == 0xA2) {
            ASIdentifiers *a = ASIdentifiers_new();
            // Remembers the object handed to the decoder. A failed decode has to leave the
            // caller's pointer as it was, so the caller still owns the object and frees it below.
            ASIdentifiers *keep = a;
            EXPECT_EQ(d2i_ASIdentifiers(&a, &p, static_cast<long>(b.size())), nullptr);
            EXPECT_EQ(a, keep);
            EXPECT_EQ(p, b.data());
            ASIdentifiers_free(a);
        } else {
            EXPECT_EQ(d2i_IPAddrBlocks(nullptr, &p, static_cast<long>(b.size())), nullptr);
            // The read position must not move on failure, so the caller still sees where the
            // refused input starts.
            EXPECT_EQ(p, b.data());
        }
    }
    ERR_clear_error();
}

}  // namespace
