// Attribute certificates (RFC 5755): certificates assembled here from the
// ASN.1 definitions with each holder form and both issuer forms decode to
// the right fields and encode back unchanged; bad input is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/x509_req.h"
#include "der_build.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/x509.h"
#include "tessarn/x509v3.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Gives the bare characters without a tag; the callers wrap them as a time or a UTF8String.
Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// An algorithm identifier without parameters. 0x2B is 40 * 1 + 3, so the bytes read 1.3.101.112.
const Bytes kEd25519 = tlv(0x30, tlv(0x06, {0x2B, 0x65, 0x70}));

// Assembles a whole certificate around the parts that vary. holder and issuer must be complete
// elements with their tags; tail is appended as it stands after the attributes and may be empty,
// an issuer unique ID or extensions. The signature is two arbitrary bytes, since these tests
// decode and encode but do not verify.
Bytes acert(const Bytes &holder, const Bytes &issuer, const Bytes &tail)
{
    const Bytes validity = tlv(0x30, cat({tlv(0x18, text("20260101000000Z")),
                                          tlv(0x18, text("20270101000000Z"))}));
    const Bytes role = tlv(0x30, cat({tlv(0x06, {0x55, 0x04, 0x48}),
                                      tlv(0x31, tlv(0x0C, text("admin")))}));
    // The order of the fields is fixed by the ASN.1 definition. The second integer, 5, is the
    // serial number that the round-trip test reads back.
    const Bytes info = tlv(0x30, cat({tlv(0x02, {0x01}), holder, issuer, kEd25519,
                                      tlv(0x02, {0x05}), validity, tlv(0x30, role), tail}));
    // The same algorithm identifier appears inside the signed part and again beside the signature.
    return tlv(0x30, cat({info, kEd25519, tlv(0x03, {0x00, 0x01, 0x02})}));
}

// Returns an empty vector when encoding fails, which no expected certificate equals, so the
// comparison reports it.
Bytes encode(const X509_ACERT *a)
{
    unsigned char *der = nullptr;
    const int n = i2d_X509_ACERT(a, &der);
    Bytes out(der, der + (n > 0 ? n : 0));
    TSRN_free(der);
    return out;
}

TEST(AttrCert, HolderAndIssuerFormsRoundTrip)
{
    // Has no outer SEQUENCE because the context tag 0xA0 put around it takes the place of that
    // tag. The serial 0x2A is the 42 checked below.
    const Bytes issuer_serial_body =
        cat({tlv(0x30, dns("ca.example")), tlv(0x02, {0x2A})});
    const Bytes digest_body = cat({tlv(0x0A, {0x01}), kEd25519, tlv(0x03, {0x00, 0xAA, 0xBB})});
    // The issuer form is told by its tag alone: bare names in a SEQUENCE (0x30) are the v1 form,
    // and the tag 0xA0 marks the v2 form.
    const Bytes v1 = tlv(0x30, dns("aa.example"));
    const Bytes v2 = tlv(0xA0, cat({tlv(0x30, dns("aa.example")), tlv(0xA0, issuer_serial_body)}));
    const Bytes no_rev_avail =
        tlv(0x30, tlv(0x30, cat({tlv(0x06, {0x55, 0x1D, 0x38}), tlv(0x04, {0x05, 0x00})})));

    // The three flags say which holder pointers must be set after decoding. The holder forms are
    // independent, so a row may have all of them or none.
    const struct {
        const char *what;
        Bytes holder, issuer, tail;
        bool base_id, entity, digest;
        int selector;
    } cases[] = {
        {"base certificate id, v1 issuer", tlv(0x30, tlv(0xA0, issuer_serial_body)), v1, {},
         true, false, false, X509_ACERT_ISSUER_V1},
        {"entity name, v2 issuer", tlv(0x30, tlv(0xA1, dns("holder.example"))), v2, {}, false,
         true, false, X509_ACERT_ISSUER_V2},
        {"object digest, v2 issuer, extensions", tlv(0x30, tlv(0xA2, digest_body)), v2,
         no_rev_avail, false, false, true, X509_ACERT_ISSUER_V2},
        {"all three, issuer UID",
         tlv(0x30, cat({tlv(0xA0, issuer_serial_body), tlv(0xA1, dns("h.example")),
                        tlv(0xA2, digest_body)})),
         v1, tlv(0x03, {0x00, 0x11}), true, true, true, X509_ACERT_ISSUER_V1},
        {"empty holder", tlv(0x30, {}), v1, {}, false, false, false, X509_ACERT_ISSUER_V1},
    };
    for (const auto &c : cases) {
        const Bytes der = acert(c.holder, c.issuer, c.tail);
        const unsigned char *p = der.data();
        X509_ACERT *a = d2i_X509_ACERT(nullptr, &p, static_cast<long>(der.size()));
        ASSERT_NE(a, nullptr) << c.what;
        const X509_HOLDER &h = a->acinfo->holder;
        EXPECT_EQ(h.baseCertificateID != nullptr, c.base_id) << c.what;
        EXPECT_EQ(h.entityName != nullptr, c.entity) << c.what;
        EXPECT_EQ(h.objectDigestInfo != nullptr, c.digest) << c.what;
        // The holder form is checked only where present; the flag comparison above has already
        // reported a wrong presence.
        if (h.baseCertificateID != nullptr) {
            EXPECT_EQ(ASN1_INTEGER_get(&h.baseCertificateID->serial), 42) << c.what;
        }
        if (h.objectDigestInfo != nullptr) {
            EXPECT_EQ(ASN1_ENUMERATED_get(&h.objectDigestInfo->digestedObjectType),
                      TSRN_DIGESTED_PUBLIC_KEY_CERT)
                << c.what;
        }
        EXPECT_EQ(a->acinfo->issuer.type, c.selector) << c.what;
        EXPECT_EQ(ASN1_INTEGER_get(&a->acinfo->serialNumber), 5) << c.what;
        EXPECT_EQ(TESSARN_sk_num(a->acinfo->attributes), 1) << c.what;
        // Equality of the bytes also covers the fields not read one by one here, such as the
        // validity and the tail.
        EXPECT_EQ(encode(a), der) << c.what;
        // The copy must encode to the same bytes, and it is freed separately from the certificate
        // it was made from.
        X509_ACERT *copy = X509_ACERT_dup(a);
        ASSERT_NE(copy, nullptr) << c.what;
        EXPECT_EQ(encode(copy), der) << c.what;
        X509_ACERT_free(copy);
        X509_ACERT_free(a);
    }
}

// Every holder field is optional, so a new holder encodes as a SEQUENCE of length zero: the two
// bytes 0x30 0x00.
TEST(AttrCert, EmptyHolderEncodesAsEmptySequence)
{
    X509_HOLDER *h = X509_HOLDER_new();
    ASSERT_NE(h, nullptr);
    unsigned char *der = nullptr;
    const int n = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(h), &der, X509_HOLDER_it());
    ASSERT_EQ(n, 2);
    EXPECT_EQ(der[0], 0x30);
    EXPECT_EQ(der[1], 0x00);
    TSRN_free(der);
    X509_HOLDER_free(h);
}

TEST(AttrCert, BadInputIsRefused)
{
    const Bytes v1 = tlv(0x30, dns("aa.example"));
    // Each row breaks one spot in an otherwise complete certificate, so the refusal can be put
    // down to that spot. The last holds the object type but neither the algorithm nor the digest
    // bits.
    const Bytes bad[] = {
        acert(tlv(0x30, tlv(0xA3, dns("x"))), v1, {}),        // unknown holder field
        acert(tlv(0x30, {}), tlv(0xA1, dns("x")), {}),        // unknown issuer form
        acert(tlv(0x30, tlv(0xA2, tlv(0x0A, {0x01}))), v1, {}),  // digest info cut short
    };
    for (const auto &der : bad) {
        const unsigned char *p = der.data();
        EXPECT_EQ(d2i_X509_ACERT(nullptr, &p, static_cast<long>(der.size())), nullptr);
        // A failed decode must leave the caller's pointer at the start of the input.
        EXPECT_EQ(p, der.data());
    }
    ERR_clear_error();
}

}  // namespace
