// Distribution points: the reason flags read from text and printed, the
// entry-extension printers, and the attribute-certificate point's defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/x509_crl.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"

namespace {

// Builds the string from the length BIO_get_mem_data returns, because the buffer is not
// NUL-terminated. The bytes still belong to the BIO; the returned copy outlives BIO_free.
std::string bio_text(BIO *b)
{
    char *data = nullptr;
    const long n = BIO_get_mem_data(b, &data);
    return std::string(data, static_cast<size_t>(n));
}

TEST(DistPointReasons, TextToBitsAndPrinted)
{
    struct Case {
        const char *text;
        int ok;
        // Bit numbers expected to be set, where bit 0 is the first bit of the string:
        // "unused,AACompromise" gives 0 and 8.
        std::vector<int> bits;
        const char *printed;  // after "  Reasons:\n    "
    };
    // Names are printed in bit order, not input order: the third row starts with
    // cessationOfOperation (bit 5), yet its output starts with Affiliation Changed (bit 3).
    const Case cases[] = {
        {"keyCompromise, CACompromise", 1, {1, 2}, "Key Compromise, CA Compromise\n"},
        {"unused,AACompromise", 1, {0, 8}, "Unused, AA Compromise\n"},
        {"cessationOfOperation, certificateHold, privilegeWithdrawn, superseded, "
         "affiliationChanged",
         1,
         {3, 4, 5, 6, 7},
         "Affiliation Changed, Superseded, Cessation Of Operation, Certificate Hold, "
         "Privilege Withdrawn\n"},
        {"keycompromise", 0, {}, nullptr},  // names match exactly
        {"keyCompromise, removeFromCRL", 0, {}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Has to start null for each row, since the parser refuses a field that already holds a
        // list.
        ASN1_BIT_STRING *bits = nullptr;
        EXPECT_EQ(DIST_POINT_reasons_from_text(&bits, c.text), c.ok);
        if (c.ok) {
            ASSERT_NE(bits, nullptr);
            // Runs past bit 8, the highest named reason, so a stray higher bit fails too; bits
            // beyond the stored length read as 0.
            for (int b = 0; b < 16; b++) {
                const bool want = std::find(c.bits.begin(), c.bits.end(), b) != c.bits.end();
                EXPECT_EQ(ASN1_BIT_STRING_get_bit(bits, b), want ? 1 : 0) << b;
            }
            // A second reasons list for the same field is refused.
            EXPECT_EQ(DIST_POINT_reasons_from_text(&bits, "superseded"), 0);
            BIO *out = BIO_new(BIO_s_mem());
            // With indent 2 the heading gets two spaces and the names line two more, hence four.
            ASSERT_EQ(DIST_POINT_reasons_print(out, "Reasons", bits, 2), 1);
            EXPECT_EQ(bio_text(out), std::string("  Reasons:\n    ") + c.printed);
            BIO_free(out);
        }
        // Also reached by refused rows, where bits may still be null.
        ASN1_BIT_STRING_free(bits);
    }

    // Only bits past the listed ones set: nothing to name.
    ASN1_BIT_STRING *bits = ASN1_BIT_STRING_new();
    ASSERT_EQ(ASN1_BIT_STRING_set_bit(bits, 12, 1), 1);
    BIO *out = BIO_new(BIO_s_mem());
    ASSERT_EQ(DIST_POINT_reasons_print(out, "Only Some Reasons", bits, 0), 1);
    EXPECT_EQ(bio_text(out), "Only Some Reasons:\n  <EMPTY>\n");
    BIO_free(out);
    ASN1_BIT_STRING_free(bits);
}

TEST(DistPointPrinters, TimeAndObject)
{
    ASN1_GENERALIZEDTIME *t = ASN1_GENERALIZEDTIME_new();
    ASSERT_EQ(ASN1_GENERALIZEDTIME_set_string(t, "20240229123456Z"), 1);
    BIO *out = BIO_new(BIO_s_mem());
    ASSERT_EQ(X509V3_time_ext_print(nullptr, t, out, 4), 1);
    EXPECT_EQ(bio_text(out), "    Feb 29 12:34:56 2024 GMT");
    BIO_free(out);
    ASN1_GENERALIZEDTIME_free(t);

    // holdInstructionCode values: id-holdinstruction-callissuer.
    ASN1_OBJECT *obj = OBJ_txt2obj("1.2.840.10040.2.2", 1);
    ASSERT_NE(obj, nullptr);
    out = BIO_new(BIO_s_mem());
    ASSERT_EQ(X509V3_object_ext_print(nullptr, obj, out, 2), 1);
    const std::string text = bio_text(out);
    EXPECT_EQ(text.substr(0, 2), "  ");
    // Compares NIDs rather than text, so the test does not depend on which form of the object's
    // name is printed.
    EXPECT_EQ(OBJ_txt2nid(text.substr(2).c_str()), OBJ_obj2nid(obj));
    BIO_free(out);
    ASN1_OBJECT_free(obj);
}

TEST(DistPointItems, AttributeCertificatePointDefaults)
{
    // Fresh: the three "contains" booleans TRUE and so not encoded.
    TSRN_AA_DIST_POINT *p = TSRN_AA_DIST_POINT_new();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->indirectCRL, 0);
    EXPECT_NE(p->containsAACerts, 0);
    unsigned char *der = nullptr;
    int n = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE *>(p), &der, TSRN_AA_DIST_POINT_it());
    // An empty SEQUENCE: DER leaves out fields that hold their default.
    EXPECT_EQ(std::vector<unsigned char>(der, der + n), (std::vector<unsigned char>{0x30, 0x00}));
    TSRN_free(der);
    // containsAACerts FALSE and indirectCRL TRUE are written.
    p->containsAACerts = 0;
    p->indirectCRL = 0xff;
    // i2d allocates only when the pointer is null; otherwise it would write into the buffer just
    // freed.
    der = nullptr;
    n = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE *>(p), &der, TSRN_AA_DIST_POINT_it());
    // Six content bytes: 82 01 ff is tag [2], indirectCRL TRUE, and 84 01 00 is tag [4],
    // containsAACerts FALSE. The two booleans left TRUE are absent.
    EXPECT_EQ(std::vector<unsigned char>(der, der + n),
              (std::vector<unsigned char>{0x30, 0x06, 0x82, 0x01, 0xff, 0x84, 0x01, 0x00}));
    // d2i advances the pointer it is given, so a copy keeps der intact for TSRN_free.
    const unsigned char *q = der;
    TSRN_AA_DIST_POINT *back = reinterpret_cast<TSRN_AA_DIST_POINT *>(
        ASN1_item_d2i(nullptr, &q, n, TSRN_AA_DIST_POINT_it()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->containsAACerts, 0);
    // Was not in the encoding, so the decoder has to restore its TRUE default.
    EXPECT_NE(back->containsUserAttributeCerts, 0);
    EXPECT_NE(back->indirectCRL, 0);
    TSRN_AA_DIST_POINT_free(back);
    TSRN_free(der);
    TSRN_AA_DIST_POINT_free(p);
}

}  // namespace
