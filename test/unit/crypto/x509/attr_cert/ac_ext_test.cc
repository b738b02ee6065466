// Attribute-certificate extensions: DER values assembled here from the
// RFC 5755 and ITU-T X.509 definitions decode through their methods,
// encode back unchanged and print in the exact texts of their printers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/obj_nids.h"
#include "der_build.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/x509.h"
#include "tessarn/x509v3.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Joins the encoded parts and wraps them as a SEQUENCE (0x30); the next helper does the same for a
// SET (0x31). The parts are taken as given, so a SET's elements must be listed in the order the
// encoder will emit, or the round trip differs.
Bytes seq(std::initializer_list<Bytes> parts) { return tlv(0x30, cat(parts)); }
Bytes set(std::initializer_list<Bytes> parts) { return tlv(0x31, cat(parts)); }
// The tag decides what the characters become: 0x0C a UTF8String, 0x1A a VisibleString, 0x04 an
// OCTET STRING, and 0x80 or 0x86 a context-tagged string.
Bytes str(unsigned char tag, const std::string &s) { return tlv(tag, Bytes(s.begin(), s.end())); }
// Holds one content byte, which suits 0 to 127; from 0x80 on, DER reads the byte as negative.
// Other values are spelled out in the table: 2026 is 0x07 0xEA, and -3 is 0xFD.
Bytes integer(unsigned char v) { return tlv(0x02, {v}); }
Bytes gtime(const std::string &s) { return str(0x18, s); }

const Bytes kOid1234 = tlv(0x06, {0x2A, 0x03, 0x04});
const Bytes kOid1235 = tlv(0x06, {0x2A, 0x03, 0x05});
const Bytes kCommonName = tlv(0x06, {0x55, 0x04, 0x03});
const Bytes kOrgName = tlv(0x06, {0x55, 0x04, 0x0A});
// Arcs above 127 take several bytes with the high bit set on all but the last: 0x86 0x48 is 6 *
// 128 + 72 = 840.
const Bytes kSha256 = tlv(0x06, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01});
const Bytes kIssuerSerialBody = cat({seq({dns("ca.example")}), integer(0x2A)});

struct Case {
    const char *what;
    // Selects the extension method, and with it both the ASN.1 template and the printer.
    int nid;
    Bytes der;  // empty: the printer is given no value
    // The whole expected output at indent 2. It has to match to the byte, as the cut-short test
    // also takes its length for the size of the full output.
    const char *text;
};

// Runs the method's printer into a memory BIO and returns what was written. The printer's own
// result goes to ok, so a test can judge the text and the success separately.
std::string print(const X509V3_EXT_METHOD *m, void *v, int indent, int *ok)
{
    BIO *b = BIO_new(BIO_s_mem());
    *ok = m->i2r(m, v, b, indent);
    char *p = nullptr;
    const long n = BIO_get_mem_data(b, &p);
    // The bytes at p still belong to the BIO, so they are copied before it is freed.
    std::string s(p, static_cast<size_t>(n));
    BIO_free(b);
    return s;
}

// A sink that takes writes while they fit in the room left; from the first
// one that does not, every write fails.
class ShortSink {
public:
    // Builds a BIO on a custom method and hands it the address of room_, so both callbacks count
    // down the member itself. The object must therefore stay where it is while the BIO is in use.
    explicit ShortSink(size_t room) : room_(room)
    {
        meth_ = BIO_meth_new(BIO_TYPE_SOURCE_SINK | 0x71, "short sink");
        BIO_meth_set_write(meth_, write);
        BIO_meth_set_puts(meth_, puts);
        bio_ = BIO_new(meth_);
        BIO_set_data(bio_, &room_);
        // Marks the BIO as ready for use, since there is no underlying resource to open.
        BIO_set_init(bio_, 1);
    }
    ~ShortSink()
    {
        // The BIO goes first because it still refers to the method.
        BIO_free(bio_);
        BIO_meth_free(meth_);
    }
    // A copy would free the same BIO and method twice, and its BIO would still count down the room
    // of the object it was copied from.
    ShortSink(const ShortSink &) = delete;
    ShortSink &operator=(const ShortSink &) = delete;
    BIO *bio() const { return bio_; }

private:
    // Takes a write whole or not at all. With room 10, a write of 6 leaves 4; a following write of
    // 5 fails and sets the room to 0, so that a later single byte, which would have fitted, fails
    // too. A printer that overlooks one failed write thus cannot slip back to success by accident.
    static int write(BIO *b, const char *, int n)
    {
        auto *room = static_cast<size_t *>(BIO_get_data(b));
        if (static_cast<size_t>(n) > *room) {
            *room = 0;
            return -1;
        }
        *room -= static_cast<size_t>(n);
        return n;
    }
    // Needed beside write because printers may emit plain strings through BIO_puts; both draw on
    // the same room.
    static int puts(BIO *b, const char *s) { return write(b, s, static_cast<int>(strlen(s))); }

    size_t room_;
    BIO_METHOD *meth_;
    BIO *bio_;
};

// Each value decodes through its method, encodes back and prints at indent 2.
const std::vector<Case> &cases()
{
    // Built on the first call and shared by the tests. Bit strings start with the count of unused
    // bits, and bits are numbered from the high end: 0x07 0x80 0x80 has bits 0 and 8 set and
    // prints JAN, SEPT, and 0x03 0x88 has bits 0 and 4 set and prints first, final. Weekdays given
    // as integers start at 1 for SUN, as bits at 0. The same month prints SEP from the integer 9
    // but SEPT from a bit, and the year 25 is padded to 0025.
    static const std::vector<Case> all = {
        {"targeting", NID_targetInformation,
         seq({seq({tlv(0xA0, dns("t.example")), tlv(0xA1, dns("g.example")),
                   tlv(0xA2, cat({seq({seq({dns("ca.example")}), integer(0x2A)}),
                                  dns("n.example"),
                                  seq({tlv(0x0A, {0x00}), seq({kSha256}),
                                       tlv(0x03, {0x00, 0xAA, 0xBB})})}))})}),
         "  Targets:\n"
         "    Target:\n"
         "      Target Name: DNS:t.example\n"
         "    Target:\n"
         "      Target Group: DNS:g.example\n"
         "    Target:\n"
         "      Target Cert:\n"
         "        Target Certificate:\n"
         "          Issuer Names:\n"
         "            DNS:ca.example\n"
         "          Issuer Serial: 2A\n"
         "          Issuer UID: <none>\n"
         "        Target Name: DNS:n.example\n"
         "        Certificate Digest Info:\n"
         "          Digest Type: Public Key\n"
         "          Signature Algorithm: sha256\n"
         "\n"
         "          Signature Value: \n"
         "              aa:bb\n"
         "\n"},
        {"targeting, no issuer names, other digested object", NID_targetInformation,
         seq({seq({tlv(0xA2, cat({seq({seq({}), integer(0x2B), tlv(0x03, {0x00, 0xFF})}),
                                  seq({tlv(0x0A, {0x02}), kOid1234, seq({kSha256}),
                                       tlv(0x03, {0x00, 0xAA, 0xBB})})}))})}),
         "  Targets:\n"
         "    Target:\n"
         "      Target Cert:\n"
         "        Target Certificate:\n"
         "          Issuer Names: <none>\n"
         "          Issuer Serial: 2B\n"
         "          Issuer UID: FF\n"
         "        Certificate Digest Info:\n"
         "          Digest Type: Other\n"
         "          Digest Type Identifier: 1.2.3.4\n"
         "          Signature Algorithm: sha256\n"
         "\n"
         "          Signature Value: \n"
         "              aa:bb\n"
         "\n"},
        {"subject directory attributes", NID_subjectDirectoryAttributes,
         seq({seq({kCommonName, set({str(0x0C, "Bob"), str(0x0C, "Alice")})}),
              seq({kOid1234, set({})})}),
         "  commonName:\n      Bob\n      Alice\n  1.2.3.4:\n      <No Values>\n"},
        {"associated information, empty", NID_associatedInformation, seq({}),
         "<Empty Attributes>\n"},
        {"associated information, null list", NID_associatedInformation, {},
         "<No Attributes>\n"},
        {"user notices", NID_userNotice,
         seq({seq({seq({str(0x0C, "Org"), seq({integer(1), integer(2)})}), str(0x0C, "Hello")}),
              seq({str(0x1A, "Only")}),
              seq({seq({str(0x0C, "One"), seq({integer(7)})})})}),
         "  User Notices:\n"
         "      Organization: Org\n      Numbers: 1, 2\n      Explicit Text: Hello\n\n"
         "      Explicit Text: Only\n\n"
         "      Organization: One\n      Number: 7\n\n"},
        {"issued on behalf of", NID_issuedOnBehalfOf, dns("obo.example"), "  DNS:obo.example\n"},
        {"authority attribute identifier", NID_authorityAttributeIdentifier,
         seq({seq({seq({dns("ca.example")}), integer(1), tlv(0x03, {0x00, 0xFF})}),
              seq({seq({}), integer(2)})}),
         "  Issuer-Serials:\n"
         "      Issuer Names:\n        DNS:ca.example\n"
         "      Issuer Serial: 01\n      Issuer UID: FF\n\n"
         "  Issuer-Serials:\n"
         "      Issuer Names: <none>\n"
         "      Issuer Serial: 02\n      Issuer UID: <none>\n\n"},
        {"role specification", NID_roleSpecCertIdentifier,
         seq({seq({tlv(0xA0, dns("role.example")), tlv(0xA1, dns("ca.example")),
                   tlv(0x82, {0x05}), tlv(0xA3, str(0x86, "http://x.example/"))}),
              seq({tlv(0xA0, dns("r2.example")), tlv(0xA1, dns("ca2.example"))})}),
         "  Role Specification Certificate Identifier #1:\n"
         "      Role Name: DNS:role.example\n"
         "      Role Certificate Issuer: DNS:ca.example\n"
         "      Role Certificate Serial Number: 5 (0x5)\n"
         "      Role Certificate Locator:\n"
         "        URI:http://x.example/\n"
         "\n"
         "  Role Specification Certificate Identifier #2:\n"
         "      Role Name: DNS:r2.example\n"
         "      Role Certificate Issuer: DNS:ca2.example\n"},
        {"attribute descriptor, content", NID_attributeDescriptor,
         seq({kOid1234, str(0x04, "syntax"), str(0x80, "nm"), str(0x81, "desc"),
              seq({kOid1235, str(0x0C, "content text")})}),
         "  Identifier: 1.2.3.4\n  Syntax:\n      syntax\n\n  Name: nm\n  Description: desc\n"
         "  Domination Rule:\n      Privilege Policy Identifier: 1.2.3.5\n"
         "      Privilege Policy Syntax:\n          Content: content text\n"},
        {"attribute descriptor, pointer", NID_attributeDescriptor,
         seq({kOid1234, str(0x04, "s"),
              seq({kOid1235, seq({seq({dns("p.example")}),
                                  seq({seq({kSha256}), tlv(0x03, {0x00, 0x01, 0x02})})})})}),
         "  Identifier: 1.2.3.4\n  Syntax:\n      s\n\n  Domination Rule:\n"
         "      Privilege Policy Identifier: 1.2.3.5\n      Privilege Policy Syntax:\n"
         "          Pointer:\n              Names:\n                DNS:p.example\n"
         "              Hash:\n                  Algorithm: sha256\n"
         "                  Hash Value: 01:02"},
        {"attribute descriptor, pointer without hash", NID_attributeDescriptor,
         seq({kOid1234, str(0x04, "s"), seq({kOid1235, seq({seq({dns("p.example")})})})}),
         "  Identifier: 1.2.3.4\n  Syntax:\n      s\n\n  Domination Rule:\n"
         "      Privilege Policy Identifier: 1.2.3.5\n      Privilege Policy Syntax:\n"
         "          Pointer:\n              Names:\n                DNS:p.example\n"},
        {"time: zone +5, start only", NID_timeSpecification,
         seq({seq({tlv(0xA0, gtime("20260101000000Z"))}), integer(5)}),
         "  Timezone: UTC+05:00\n  Time:\n      Absolute: Any time after Jan  1 00:00:00 2026 GMT\n"},
        {"time: zone -3, not this time, empty", NID_timeSpecification,
         seq({seq({}), tlv(0x01, {0xFF}), tlv(0x02, {0xFD})}),
         "  Timezone: UTC-03:00\n  NOT this time:\n      Absolute: INVALID (EMPTY)\n"},
        {"time: between", NID_timeSpecification,
         seq({seq({tlv(0xA0, gtime("20260101000000Z")), tlv(0xA1, gtime("20261231235959Z"))})}),
         "  Time:\n      Absolute: Any time between Jan  1 00:00:00 2026 GMT and "
         "Dec 31 23:59:59 2026 GMT\n"},
        {"time: periodic month days", NID_timeSpecification,
         seq({set({seq({tlv(0xA0, set({seq({})})), tlv(0xA1, set({integer(1), integer(15)})),
                        tlv(0xA3, tlv(0x05, {})), tlv(0xA4, set({tlv(0x02, {0x07, 0xEA})}))})})}),
         "  Time:\n      Periodic:\n          Period:\n              Daytime bands:\n"
         "                  00:00:00 - 23:59:59\n              Days of the month: 1, 15\n"
         "              Months: ALL\n              Years: 2026\n"},
        {"time: periodic weekdays", NID_timeSpecification,
         seq({set({seq({tlv(0xA0, set({seq({tlv(0xA0, seq({tlv(0xA0, integer(9)),
                                                            tlv(0xA1, integer(30))}))})})),
                        tlv(0xA1, set({integer(2), integer(6)})), tlv(0xA2, set({integer(1)})),
                        tlv(0xA3, tlv(0x03, {0x07, 0x80, 0x80}))})})}),
         "  Time:\n      Periodic:\n          Period:\n              Daytime bands:\n"
         "                  09:30:00 - 23:59:59\n              Days of the week: MON, FRI\n"
         "              Weeks of the month: 1\n              Months: JAN, SEPT\n\n"},
        {"time: weekday, month and year integers", NID_timeSpecification,
         seq({set({seq({tlv(0xA1, set({integer(1), integer(7)})), tlv(0xA2, tlv(0x05, {})),
                        tlv(0xA3, set({integer(9)})),
                        tlv(0xA4, set({integer(25), tlv(0x02, {0x07, 0xE8})}))})})}),
         "  Time:\n      Periodic:\n          Period:\n"
         "              Days of the week: SUN, SAT\n              Weeks: ALL\n"
         "              Months: SEP\n              Years: 0025, 2024\n"},
        {"time: day of and week bits", NID_timeSpecification,
         seq({set({seq({tlv(0xA2, tlv(0x05, {}))}),
                   seq({tlv(0xA1, tlv(0xA2, tlv(0x03, {0x06, 0x40}))),
                        tlv(0xA2, tlv(0x03, {0x03, 0x88}))})})}),
         "  Time:\n      Periodic:\n          Period:\n              Weeks: ALL\n\n"
         "          Period:\n              Days: SECOND MON\n"
         "              Weeks: first, final\n\n"},
        {"attribute mappings", NID_attributeMappings,
         set({tlv(0xA0, cat({tlv(0x80, {0x2A, 0x03, 0x04}), tlv(0x81, {0x2A, 0x03, 0x05})})),
              tlv(0xA1, cat({tlv(0xA0, cat({kCommonName, str(0x0C, "a")})),
                             tlv(0xA1, cat({kCommonName, str(0x0C, "b")}))}))}),
         "  1.2.3.4 == 1.2.3.5\n  commonName:a == commonName:b\n"},
        {"allowed attribute assignments", NID_allowedAttributeAssignments,
         set({seq({tlv(0xA0, cat({tlv(0x80, {0x55, 0x04, 0x03}),
                                  tlv(0xA1, cat({kOrgName, set({str(0x0C, "Org")})}))})),
                   tlv(0xA1, dns("h.example"))})}),
         "  Allowed Attributes:\n      Allowed Attribute Type or Values:\n"
         "          Attribute Type: commonName\n      Allowed Attribute Type or Values:\n"
         "          Attribute Values: organizationName\n              Org\n"
         "      Holder Domain: DNS:h.example\n"},
    };
    return all;
}

// The value of a row; none for a row without DER.
ASN1_VALUE *decode(const X509V3_EXT_METHOD *m, const Bytes &der)
{
    // The decoder advances the pointer it is given, so it gets a local one.
    const unsigned char *p = der.data();
    // An empty row yields null without calling the decoder, and a failed decode yields null as
    // well; callers tell the two apart by looking at der. The result is the caller's to free with
    // the same template.
    return der.empty() ? nullptr : ASN1_item_d2i(nullptr, &p, static_cast<long>(der.size()), m->it());
}

// Takes each row through three steps on one decoded value: DER to value, value back to DER, and
// value to text. Comparing the bytes as well as the text catches a field that is printed correctly
// but lost or reordered when encoded.
TEST(AcExtensions, DecodeEncodeAndPrint)
{
    for (const auto &c : cases()) {
        const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(c.nid);
        ASSERT_NE(m, nullptr) << c.what;
        // These extensions have no handler that builds them from name and value pairs of a
        // configuration.
        EXPECT_EQ(m->v2i, nullptr) << c.what;
        int ok = 0;
        // There is nothing to encode for a null value, but the printer must still accept it and
        // report success, here with "<No Attributes>".
        if (c.der.empty()) {
            EXPECT_EQ(print(m, nullptr, 2, &ok), c.text) << c.what;
            EXPECT_EQ(ok, 1) << c.what;
            continue;
        }
        ASN1_VALUE *v = decode(m, c.der);
        ASSERT_NE(v, nullptr) << c.what;
        // Starting from null makes the encoder allocate the buffer, which is then released with
        // TSRN_free.
        unsigned char *der = nullptr;
        const int n = ASN1_item_i2d(v, &der, m->it());
        // A failed encoding returns a length of 0 or less. Clamping it to 0 gives an empty vector,
        // so the failure shows up as a mismatch and not as an invalid range.
        EXPECT_EQ(Bytes(der, der + (n > 0 ? n : 0)), c.der) << c.what;
        TSRN_free(der);
        // The indent of 2 accounts for the two leading spaces of most expected texts.
        const std::string text = print(m, v, 2, &ok);
        EXPECT_EQ(ok, 1) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
        ASN1_item_free(v, m->it());
    }
    // Empties the queue so that nothing left by these calls reaches a later test.
    ERR_clear_error();
}

// Every printer of the table fails when its output is cut short at any
// byte, the targeting printer also inside a target certificate block.
TEST(AcExtensions, OutputCutShortIsAFailedPrint)
{
    for (const auto &c : cases()) {
        const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(c.nid);
        ASN1_VALUE *v = decode(m, c.der);
        // Null is acceptable only for the row that has no DER; for any other row it means that
        // decoding failed and the loop below would print nothing useful.
        ASSERT_TRUE(v != nullptr || c.der.empty()) << c.what;
        const size_t full = strlen(c.text);
        // Both ends are included. For "<Empty Attributes>" and its newline, 19 bytes in all, rooms
        // 0 to 18 must give 0 and room 19 must give 1, which also confirms that the printer writes
        // no more than the expected text.
        for (size_t room = 0; room <= full; room++) {
            // Each round needs a new sink, because a failed write leaves the old one with no room
            // at all.
            ShortSink sink(room);
            EXPECT_EQ(m->i2r(m, v, sink.bio(), 2), room == full ? 1 : 0)
                << c.what << ", room " << room;
        }
        ASN1_item_free(v, m->it());
    }
    ERR_clear_error();
}

// The time printer refuses a weekday outside 1 to 7, a month outside 1 to
// 12 and a band without its hour; a missing hash value is a failed print.
TEST(AcExtensions, FailuresAreReported)
{
    // All rows are well-formed DER that decodes, so the fault can surface only while printing. In
    // the first, the NULL under 0xA2 selects all weeks and makes the 8 under 0xA1 a weekday; in
    // the table's month days row, which has no 0xA2, the same field prints as days of the month.
    // The third has a minute of 5 under 0xA1 but no hour under 0xA0.
    const struct {
        int nid;
        Bytes der;
    } bad[] = {
        {NID_timeSpecification,
         seq({set({seq({tlv(0xA1, set({integer(8)})), tlv(0xA2, tlv(0x05, {}))})})})},
        {NID_timeSpecification, seq({set({seq({tlv(0xA3, set({integer(13)}))})})})},
        {NID_timeSpecification,
         seq({set({seq({tlv(0xA0, set({seq({tlv(0xA0, seq({tlv(0xA1, integer(5))}))})}))})})})},
        {NID_attributeDescriptor,
         seq({kOid1234, str(0x04, "s"), seq({kOid1235, seq({seq({dns("p.example")}),
                                                               seq({seq({kSha256})})})})})},
    };
    for (const auto &b : bad) {
        const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(b.nid);
        ASN1_VALUE *v = decode(m, b.der);
        // Stops here if decoding fails, as the printer would otherwise be judged on a null value.
        ASSERT_NE(v, nullptr);
        int ok = 1;
        // The returned text is dropped; only the result in ok counts here.
        print(m, v, 0, &ok);
        EXPECT_EQ(ok, 0);
        ASN1_item_free(v, m->it());
    }
    ERR_clear_error();
}

}  // namespace
