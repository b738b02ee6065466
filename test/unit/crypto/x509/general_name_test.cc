// General names (RFC 5280 section 4.2.1.6): every kind round trips through
// DER, duplicates and comparison; the kind setter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "name_test_util.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"

namespace {

using namespace name_test;

// A Name holding one CN of the given UTF8String value.
Bytes cn_name(const std::string &cn)
{
    return tlv(0x30, tlv(0x31, atv(3, V_ASN1_UTF8STRING, bytes_of(cn))));
}

// One row of the round trip: the label shown on failure, the kind the decoder has to report and
// the DER that the encoder has to give back byte for byte.
struct Kind {
    const char *what;
    int type;
    Bytes der;
};

// The rows stand in the order of their context tags, 0 to 8. EveryKindRoundTrips joins them into
// one list and expects entry i to have kind i, so a row that is moved, added or dropped breaks
// that test.
std::vector<Kind> every_kind()
{
    // The first byte packs two arcs as 40 * 1 + 2 = 42 = 0x2A; the arcs 3 and 4 follow in one byte
    // each.
    const Bytes oid_1234 = {0x2A, 0x03, 0x04};  // 1.2.3.4
    // Tags 0x81, 0x82, 0x86, 0x87 and 0x88 are primitive and replace the tag of the plain value.
    // The 0xA0 to 0xA5 ones are constructed; directoryName keeps the whole Name, with its own
    // 0x30, inside 0xA4 because Name is a CHOICE and cannot be tagged implicitly.
    return {
        {"otherName", GEN_OTHERNAME,
         tlv(0xA0, cat({tlv(0x06, oid_1234), tlv(0xA0, tlv(0x0C, bytes_of("other")))}))},
        {"rfc822Name", GEN_EMAIL, tlv(0x81, bytes_of("user@example.com"))},
        {"dNSName", GEN_DNS, tlv(0x82, bytes_of("www.example.com"))},
        // ORAddress content kept as it is: here one INTEGER.
        {"x400Address", GEN_X400, tlv(0xA3, {0x02, 0x01, 0x05})},
        {"directoryName", GEN_DIRNAME, tlv(0xA4, cn_name("Example CA"))},
        {"ediPartyName", GEN_EDIPARTY,
         tlv(0xA5, cat({tlv(0xA0, tlv(0x0C, bytes_of("assigner"))),
                        tlv(0xA1, tlv(0x0C, bytes_of("party")))}))},
        {"uniformResourceIdentifier", GEN_URI,
         tlv(0x86, bytes_of("http://example.com/ca.crl"))},
        {"iPAddress", GEN_IPADD, tlv(0x87, {192, 0, 2, 1})},
        {"registeredID", GEN_RID, tlv(0x88, oid_1234)},
    };
}

// Returns a name the caller frees, or null when decoding fails. Null is not reported as a test
// failure here, so that BadInputFails and the callers' own assertions can judge it.
GENERAL_NAME *gen_decode(const Bytes &der)
{
    // The decoder moves this pointer past what it has read, so on success it must stand exactly at
    // the end of the input.
    const unsigned char *p = der.data();
    GENERAL_NAME *g = d2i_GENERAL_NAME(nullptr, &p, (long)der.size());
    if (g != nullptr) {
        EXPECT_EQ(p, der.data() + der.size());
    }
    return g;
}

// A failed encoding comes back as an empty vector, which then differs from the non-empty DER it is
// compared with.
Bytes gen_der(const GENERAL_NAME *g)
{
    return encoded(g, i2d_GENERAL_NAME);
}

TEST(GeneralName, EveryKindRoundTrips)
{
    // Collects the encodings in row order; wrapped in a SEQUENCE after the loop, they form a
    // GeneralNames value with one entry of each kind.
    Bytes list_content;
    for (const Kind &k : every_kind()) {
        SCOPED_TRACE(k.what);
        GENERAL_NAME *g = gen_decode(k.der);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->type, k.type);
        EXPECT_EQ(tohex(gen_der(g)), tohex(k.der));
        // The copy has to compare equal and also encode to the same bytes, so a field that the
        // comparison passed over would still show up. Copy and original are freed separately.
        GENERAL_NAME *copy = GENERAL_NAME_dup(g);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(GENERAL_NAME_cmp(g, copy), 0);
        EXPECT_EQ(tohex(gen_der(copy)), tohex(k.der));
        GENERAL_NAME_free(copy);
        GENERAL_NAME_free(g);
        list_content = cat({list_content, k.der});
    }

    // GeneralNames keeps the order of its members.
    const Bytes list = tlv(0x30, list_content);
    const unsigned char *p = list.data();
    GENERAL_NAMES *names = d2i_GENERAL_NAMES(nullptr, &p, (long)list.size());
    ASSERT_NE(names, nullptr);
    // This has to stop the test on a mismatch, since the loop below reads the indexes 0 to 8.
    ASSERT_EQ(sk_GENERAL_NAME_num(names), 9);
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(sk_GENERAL_NAME_value(names, i)->type, i);
    EXPECT_EQ(tohex(encoded(names, i2d_GENERAL_NAMES)), tohex(list));
    GENERAL_NAMES_free(names);
}

// Each bad encoding is decoded into a slot that already holds a valid name. A failure has to
// return null and leave the slot, the name in it and the input pointer as they were.
TEST(GeneralName, BadInputFails)
{
    // In the truncated row the length byte announces five bytes of content and only two follow.
    // The IA5String row has valid content but a universal tag, which selects no kind of general
    // name.
    const struct {
        const char *what;
        Bytes der;
    } cases[] = {
        {"unknown tag [9]", tlv(0x89, {1, 2})},
        {"directoryName without explicit tag", tlv(0xA4, tlv(0x31, {}))},
        {"ediPartyName without partyName", tlv(0xA5, tlv(0xA0, tlv(0x0C, bytes_of("a"))))},
        {"truncated", {0x82, 0x05, 'a', 'b'}},
        {"universal IA5String tag", tlv(0x16, bytes_of("a.example"))},
    };
    GENERAL_NAME *slot = gen_decode(tlv(0x82, bytes_of("kept.example")));
    ASSERT_NE(slot, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned char *p = c.der.data();
        // The address is kept because the decoder gets a pointer to slot and could free or replace
        // the object behind it.
        GENERAL_NAME *before = slot;
        EXPECT_EQ(d2i_GENERAL_NAME(&slot, &p, (long)c.der.size()), nullptr);
        EXPECT_EQ(slot, before);
        EXPECT_EQ(p, c.der.data());
    }
    // An unchanged address does not prove unchanged content, so the name is encoded again after
    // all the failures.
    EXPECT_EQ(tohex(gen_der(slot)), tohex(tlv(0x82, bytes_of("kept.example"))));
    ERR_clear_error();
    GENERAL_NAME_free(slot);
}

TEST(GeneralName, Compare)
{
    // A null assigner leaves out the optional [0] field; the party name under [1] is present in
    // every result.
    auto edi = [](const char *assigner, const char *party) {
        Bytes content;
        if (assigner != nullptr)
            content = tlv(0xA0, tlv(0x0C, bytes_of(assigner)));
        return tlv(0xA5, cat({content, tlv(0xA1, tlv(0x0C, bytes_of(party)))}));
    };
    // The value is a complete TLV of any type, placed under the explicit [0] tag after the type
    // id.
    auto other = [](const Bytes &oid, const Bytes &value) {
        return tlv(0xA0, cat({tlv(0x06, oid), tlv(0xA0, value)}));
    };
    const struct {
        const char *what;
        Bytes a, b;
        // Both orders have their own expectation because the result is not always antisymmetric:
        // different kinds give -1 either way, while a nameAssigner on one side only gives 1 and
        // -1.
        int ab, ba;  // expected results; 2 means "non-zero"
    } cases[] = {
        {"different kinds", tlv(0x82, bytes_of("a")), tlv(0x86, bytes_of("a")), -1, -1},
        {"equal dNSNames", tlv(0x82, bytes_of("a.example")), tlv(0x82, bytes_of("a.example")),
         0, 0},
        {"dNSNames compare case-sensitively", tlv(0x82, bytes_of("A.example")),
         tlv(0x82, bytes_of("a.example")), 2, 2},
        {"directory names compare by canonical form", tlv(0xA4, cn_name("Example  CA")),
         tlv(0xA4, cn_name("example ca")), 0, 0},
        {"different directory names", tlv(0xA4, cn_name("CA one")),
         tlv(0xA4, cn_name("CA two")), 2, 2},
        {"address and address with mask", tlv(0x87, {10, 0, 0, 0}),
         tlv(0x87, {10, 0, 0, 0, 255, 0, 0, 0}), 2, 2},
        {"nameAssigner only on one side", edi("x", "p"), edi(nullptr, "p"), 1, -1},
        {"different nameAssigners", edi("x", "p"), edi("y", "p"), 2, 2},
        {"equal ediPartyNames", edi("x", "p"), edi("x", "p"), 0, 0},
        {"different partyNames", edi(nullptr, "p"), edi(nullptr, "q"), 2, 2},
        {"otherName type ids differ", other({0x2A, 0x03}, tlv(0x0C, bytes_of("v"))),
         other({0x2A, 0x04}, tlv(0x0C, bytes_of("v"))), 2, 2},
        {"otherName values differ", other({0x2A, 0x03}, tlv(0x0C, bytes_of("v"))),
         other({0x2A, 0x03}, tlv(0x0C, bytes_of("w"))), 2, 2},
        {"equal otherNames", other({0x2A, 0x03}, tlv(0x02, {0x01})),
         other({0x2A, 0x03}, tlv(0x02, {0x01})), 0, 0},
        {"registered ids", tlv(0x88, {0x2A, 0x03}), tlv(0x88, {0x2A, 0x04}), 2, 2},
        {"x400 contents", tlv(0xA3, {0x02, 0x01, 0x05}), tlv(0xA3, {0x02, 0x01, 0x06}), 2, 2},
    };
    // Rows with 2 leave the sign open, as it depends on how the contents compare; the others pin
    // the exact number.
    auto check = [](int got, int want) {
        if (want == 2)
            EXPECT_NE(got, 0);
        else
            EXPECT_EQ(got, want);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        GENERAL_NAME *a = gen_decode(c.a);
        GENERAL_NAME *b = gen_decode(c.b);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        check(GENERAL_NAME_cmp(a, b), c.ab);
        check(GENERAL_NAME_cmp(b, a), c.ba);
        // A null on either side gives -1, so it never counts as equal.
        EXPECT_EQ(GENERAL_NAME_cmp(a, nullptr), -1);
        EXPECT_EQ(GENERAL_NAME_cmp(nullptr, b), -1);
        GENERAL_NAME_free(a);
        GENERAL_NAME_free(b);
    }
}

TEST(GeneralName, Set0Value)
{
    GENERAL_NAME *g = GENERAL_NAME_new();
    ASSERT_NE(g, nullptr);
    ASN1_IA5STRING *dns = ASN1_IA5STRING_new();
    ASSERT_EQ(ASN1_STRING_set1_data(dns, "host.example", 12), 1);
    // The setter takes over the string without copying it, as the pointer comparison below shows.
    // From here on dns belongs to g and must not be freed separately.
    GENERAL_NAME_set0_value(g, GEN_DNS, dns);
    EXPECT_EQ(g->type, GEN_DNS);
    EXPECT_EQ(g->d.dNSName, dns);
    EXPECT_EQ(tohex(gen_der(g)), tohex(tlv(0x82, bytes_of("host.example"))));

    // A kind outside 0 to 8 changes only the kind.
    GENERAL_NAME_set0_value(g, 9, nullptr);
    EXPECT_EQ(g->type, 9);
    EXPECT_EQ(g->d.dNSName, dns);
    // Two names of the same unknown kind 9 still do not compare equal: the result is -1, not 0.
    GENERAL_NAME *other = GENERAL_NAME_new();
    other->type = 9;
    EXPECT_EQ(GENERAL_NAME_cmp(g, other), -1);
    GENERAL_NAME_free(other);
    // The kind is put back so that it matches the string g still holds when g is freed.
    g->type = GEN_DNS;
    GENERAL_NAME_free(g);
}

}  // namespace
