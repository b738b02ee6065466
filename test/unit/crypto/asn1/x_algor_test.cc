// AlgorithmIdentifier: accessors, comparison, and the digest and MGF1
// identifiers of RSA-PSS and RSA-OAEP parameters. Expected encodings are
// written out from RFC 4055 section 2.1 (sha256Identifier and the other
// { id-shaX, NULL } identifiers, mgf1SHA256Identifier) and RFC 8017 A.2.
#include <gtest/gtest.h>

#include <string>

#include "asn1_test_util.h"
#include "crypto/x509_algor.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"

namespace {

// Encodes to 11 octets: tag, length 9, eight fixed octets and the last one from n. The argument
// must be a string literal, because the pieces are joined by literal concatenation.
#define OID_SHA2(n) "06 09 60 86 48 01 65 03 04 02 " n
#define OID_MGF1 "06 09 2A 86 48 86 F7 0D 01 01 08"

// Absent and Null name the same digest but encode differently: 0x0B = 11 octets for the object
// alone, 0x0D = 13 with the two octets of NULL.
const char kSha256Absent[] = "30 0B " OID_SHA2("01");
const char kSha256Null[] = "30 0D " OID_SHA2("01") " 05 00";
const char kSha384Absent[] = "30 0B " OID_SHA2("02");
const char kSha384Null[] = "30 0D " OID_SHA2("02") " 05 00";
const char kSha512_256Null[] = "30 0D " OID_SHA2("06") " 05 00";
const char kSha3_256Absent[] = "30 0B " OID_SHA2("08");
// 0x1A = 26 octets: 11 for the MGF1 object and 15 for the nested digest identifier, which is a
// 2-octet header plus 13.
const char kMgf1Sha256[] = "30 1A " OID_MGF1 " 30 0D " OID_SHA2("01") " 05 00";
const char kMgf1Sha512[] = "30 1A " OID_MGF1 " 30 0D " OID_SHA2("03") " 05 00";
const char kMgf1Absent[] = "30 0B " OID_MGF1;
const char kMgf1Null[] = "30 0D " OID_MGF1 " 05 00";
// The parameter is a SEQUENCE as MGF1 needs, but it holds a NULL where the nested identifier's
// object belongs.
const char kMgf1NotAlgor[] = "30 0F " OID_MGF1 " 30 02 05 00";
const char kRsaEncryption[] = "30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00";

// Parses one identifier, which the caller frees. The cursor check requires the whole input to be
// consumed. EXPECT is used because gtest's ASSERT macros cannot return from a function with a
// result.
X509_ALGOR *algor(const char *der_hex)
{
    Bytes der = hex(der_hex);
    const unsigned char *p = der.data();
    X509_ALGOR *a = d2i_X509_ALGOR(nullptr, &p, (long)der.size());
    EXPECT_NE(a, nullptr) << der_hex;
    EXPECT_EQ(p, der.data() + der.size()) << der_hex;
    return a;
}

// DER of an identifier, "" for none.
std::string der(const X509_ALGOR *a)
{
    // The empty string lets a row state "nothing made" as "" and go through the same comparison as
    // a real encoding.
    return a != nullptr ? i2d_hex(i2d_X509_ALGOR, a) : "";
}

// Sends the expected hex through the same formatter as actual output, so spacing in the constants
// does not matter.
std::string norm(const char *h)
{
    return tohex(hex(h));
}

enum class Op { Get0, Set0, Cmp, NewFromMd, Mgf1FromMd, Mgf1Decode, GetMd };

// One row of the table. The meaning of arg, num and out depends on op, so read op first.
struct AlgorCase {
    const char *name;
    Op op;
    const char *in;   // the identifier worked on ("": none)
    const char *arg;  // Set0: new object; Cmp: second identifier; *Md: digest ("": none)
    // For NewFromMd and Mgf1FromMd this is the expected return value, which is 1 even when no
    // identifier is made.
    int num;          // Get0: reported type; Set0: type passed; Cmp: 1 when equal
    const char *out;  // identifier afterwards or made ("": none); GetMd: digest name
    int reason;       // error left on the queue (0: none)
};

const AlgorCase kCases[] = {
    {"get0 without parameter reports UNDEF", Op::Get0, kSha256Absent, "", V_ASN1_UNDEF, "", 0},
    {"get0 with NULL parameter", Op::Get0, kSha256Null, "", V_ASN1_NULL, "", 0},
    {"set0 type 0 keeps a NULL parameter", Op::Set0, kSha256Null, "SHA384", 0, kSha384Null, 0},
    {"set0 type 0 keeps an absent parameter", Op::Set0, kSha256Absent, "SHA384", 0,
     kSha384Absent, 0},
    {"set0 UNDEF removes the parameter", Op::Set0, kSha256Null, "SHA384", V_ASN1_UNDEF,
     kSha384Absent, 0},
    {"set0 NULL adds a parameter", Op::Set0, kSha256Absent, "SHA384", V_ASN1_NULL, kSha384Null,
     0},
    {"cmp absent against NULL parameter", Op::Cmp, kSha256Absent, kSha256Null, 0, "", 0},
    {"cmp NULL against absent parameter", Op::Cmp, kSha256Null, kSha256Absent, 0, "", 0},
    {"cmp two absent parameters", Op::Cmp, kSha256Absent, kSha256Absent, 1, "", 0},
    {"cmp two NULL parameters", Op::Cmp, kSha256Null, kSha256Null, 1, "", 0},
    {"cmp different digests", Op::Cmp, kSha256Null, kSha384Null, 0, "", 0},
    {"new_from_md leaves SHA-1 out", Op::NewFromMd, "", "SHA1", 1, "", 0},
    {"new_from_md without digest", Op::NewFromMd, "", "", 1, "", 0},
    {"new_from_md SHA-256 with NULL", Op::NewFromMd, "", "SHA2-256", 1, kSha256Null, 0},
    {"new_from_md SHA-512/256 with NULL", Op::NewFromMd, "", "SHA2-512/256", 1, kSha512_256Null,
     0},
    {"new_from_md SHA3-256 without parameter", Op::NewFromMd, "", "SHA3-256", 1, kSha3_256Absent,
     0},
    {"md_to_mgf1 leaves SHA-1 out", Op::Mgf1FromMd, "", "SHA1", 1, "", 0},
    {"md_to_mgf1 without digest", Op::Mgf1FromMd, "", "", 1, "", 0},
    {"md_to_mgf1 SHA-256", Op::Mgf1FromMd, "", "SHA256", 1, kMgf1Sha256, 0},
    {"md_to_mgf1 SHA-512", Op::Mgf1FromMd, "", "SHA512", 1, kMgf1Sha512, 0},
    {"mgf1_decode SHA-256", Op::Mgf1Decode, kMgf1Sha256, "", 0, kSha256Null, 0},
    {"mgf1_decode of a digest identifier", Op::Mgf1Decode, kSha256Null, "", 0, "", 0},
    {"mgf1_decode without parameter", Op::Mgf1Decode, kMgf1Absent, "", 0, "",
     ASN1_R_DECODE_ERROR},
    {"mgf1_decode with NULL parameter", Op::Mgf1Decode, kMgf1Null, "", 0, "",
     ASN1_R_DECODE_ERROR},
    {"mgf1_decode of a SEQUENCE that is no identifier", Op::Mgf1Decode, kMgf1NotAlgor, "", 0, "",
     ASN1_R_DECODE_ERROR},
    {"get_md of no identifier is SHA-1", Op::GetMd, "", "", 0, "SHA1", 0},
    {"get_md SHA-256", Op::GetMd, kSha256Null, "", 0, "SHA256", 0},
    {"get_md SHA3-256", Op::GetMd, kSha3_256Absent, "", 0, "SHA3-256", 0},
    {"get_md of a key algorithm", Op::GetMd, kRsaEncryption, "", 0, "", ASN1_R_UNKNOWN_DIGEST},
};

TEST(X509Algor, EdgeCases)
{
    for (const AlgorCase &c : kCases) {
        SCOPED_TRACE(c.name);
        // The reason check at the end of the loop must see only errors queued by this row.
        ERR_clear_error();
        X509_ALGOR *a = *c.in != '\0' ? algor(c.in) : nullptr;
        X509_ALGOR *made = nullptr;
        switch (c.op) {
        case Op::Get0: {
            const ASN1_OBJECT *obj = nullptr;
            int ptype = 12345;
            // The address of a local cannot be a parameter value, so finding it unchanged proves
            // that val was not written for an absent parameter.
            const void *sentinel = &ptype;
            const void *val = sentinel;
            X509_ALGOR_get0_fields(&obj, &ptype, &val, a);
            // The object is lent, not copied: it is the pointer held inside a, so it must not be
            // freed here.
            EXPECT_EQ(obj, a->algorithm);
            EXPECT_EQ(ptype, c.num);
            if (c.num == V_ASN1_UNDEF)
                EXPECT_EQ(val, sentinel);
            else
                EXPECT_EQ(val, a->parameter->value.ptr);
            break;
        }
        case Op::Set0:
            // Type 0 replaces only the object and keeps whatever parameter is there, while
            // V_ASN1_UNDEF drops it. For kSha256Null and SHA384, the first gives kSha384Null and
            // the second kSha384Absent.
            ASSERT_EQ(X509_ALGOR_set0(a, OBJ_nid2obj(OBJ_sn2nid(c.arg)), c.num, nullptr), 1);
            EXPECT_EQ(der(a), norm(c.out));
            break;
        case Op::Cmp: {
            X509_ALGOR *b = algor(c.arg);
            // Only equality is compared, not the sign of the result. The table swaps the operands
            // of the absent and NULL pair to cover both orders.
            EXPECT_EQ(X509_ALGOR_cmp(a, b) == 0, c.num == 1);
            X509_ALGOR_free(b);
            break;
        }
        case Op::NewFromMd: {
            EVP_MD *md = *c.arg != '\0' ? EVP_MD_fetch(nullptr, c.arg, nullptr) : nullptr;
            // A digest that could not be fetched would otherwise look like the row without a
            // digest, which also expects success and no identifier.
            ASSERT_EQ(md == nullptr, *c.arg == '\0');
            EXPECT_EQ(tsrn_x509_algor_new_from_md(&made, md), c.num);
            EXPECT_EQ(der(made), norm(c.out));
            // A fetched digest holds a reference that must be released; the one from
            // EVP_get_digest_by_name below is shared and is not freed.
            EVP_MD_free(md);
            break;
        }
        case Op::Mgf1FromMd: {
            const EVP_MD *md = *c.arg != '\0' ? EVP_get_digest_by_name(c.arg) : nullptr;
            ASSERT_EQ(md == nullptr, *c.arg == '\0');
            X509_ALGOR stale{};
            made = &stale;  // the output is set to NULL first
            EXPECT_EQ(tsrn_x509_algor_md_to_mgf1(&made, md), c.num);
            // This has to be an ASSERT: carrying on would hand the stack object to X509_ALGOR_free
            // after the switch.
            ASSERT_NE(made, &stale);
            EXPECT_EQ(der(made), norm(c.out));
            break;
        }
        case Op::Mgf1Decode:
            // An identifier for another algorithm gives null with no error, while MGF1 with a
            // missing or malformed parameter gives null and ASN1_R_DECODE_ERROR. The reason check
            // below tells them apart.
            made = tsrn_x509_algor_mgf1_decode(a);
            EXPECT_EQ(der(made), norm(c.out));
            break;
        case Op::GetMd: {
            // A null identifier selects SHA-1, the default digest of these parameters. The result
            // is borrowed, so nothing frees it.
            const EVP_MD *md = tsrn_x509_algor_get_md(a);
            if (*c.out == '\0')
                EXPECT_EQ(md, nullptr);
            else
                EXPECT_TRUE(md != nullptr && EVP_MD_is_a(md, c.out)) << c.out;
            break;
        }
        }
        EXPECT_EQ(last_reason(), c.reason);
        // Both pointers may be null here, for rows that make nothing or start from no identifier.
        X509_ALGOR_free(made);
        X509_ALGOR_free(a);
    }
}

// from_nid builds the identifier in one step and takes the value over; an
// identifier survives a copy and an encoding round trip unchanged.
TEST(X509Algor, FromNidAndDup)
{
    X509_ALGOR *a = tsrn_X509_ALGOR_from_nid(OBJ_sn2nid("SHA256"), V_ASN1_NULL, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(der(a), norm(kSha256Null));
    X509_ALGOR *b = X509_ALGOR_dup(a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(X509_ALGOR_cmp(a, b), 0);
    X509_ALGOR_free(a);
    X509_ALGOR_free(b);

    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    ASSERT_TRUE(ASN1_OCTET_STRING_set(os, reinterpret_cast<const unsigned char *>("ab"), 2));
    a = tsrn_X509_ALGOR_from_nid(OBJ_sn2nid("SHA256"), V_ASN1_OCTET_STRING, os);
    ASSERT_NE(a, nullptr);
    // Pointer identity shows the string was taken over, not copied. Freeing a releases os as well,
    // so a separate free would be a double free.
    EXPECT_EQ(a->parameter->value.octet_string, os);
    // 0x0F = 15 octets: 11 for the object and 4 for the OCTET STRING "ab".
    EXPECT_EQ(der(a), norm("30 0F " OID_SHA2("01") " 04 02 61 62"));
    X509_ALGOR_free(a);

    // No object has this nid, so nothing is built.
    EXPECT_EQ(tsrn_X509_ALGOR_from_nid(-5, V_ASN1_NULL, nullptr), nullptr);
    ERR_clear_error();
}

// A refused identifier leaves the caller's value and the cursor as they
// were and queues an ASN.1 error.
TEST(X509Algor, RefusedInputLeavesCallerAlone)
{
    // Outer lengths agree with the content except in the cut-short row, which declares 13 octets
    // and carries 12. Each other row is thus refused for the fault it names, not for a wrong
    // length.
    const char *cases[] = {
        "30 00",                                  // no algorithm
        "30 04 05 00 05 00",                      // NULL where the algorithm goes
        "30 0F " OID_SHA2("01") " 05 00 05 00",   // two parameters
        "30 0E " OID_SHA2("01") " 05 01 00",      // NULL with content
        "30 0D " OID_SHA2("01") " 05",            // cut short
        "30 0E " OID_SHA2("01") " 05 00 00",      // trailing octet inside
        "A0 0D " OID_SHA2("01") " 05 00",         // not a SEQUENCE
    };
    for (const char *c : cases) {
        SCOPED_TRACE(c);
        ERR_clear_error();
        const Bytes in = hex(c);
        X509_ALGOR *mine = algor(kSha384Null);
        // A second pointer is passed in, so mine keeps the original address for the comparison and
        // the free even if the call changes held.
        X509_ALGOR *held = mine;
        const unsigned char *p = in.data();
        EXPECT_EQ(d2i_X509_ALGOR(&held, &p, (long)in.size()), nullptr);
        EXPECT_EQ(held, mine);
        EXPECT_EQ(p, in.data());
        EXPECT_EQ(ERR_GET_LIB(ERR_peek_last_error()), ERR_LIB_ASN1);
        // An unchanged pointer would not reveal fields overwritten before the refusal, so the
        // content is encoded and compared too.
        EXPECT_EQ(der(mine), norm(kSha384Null));
        X509_ALGOR_free(mine);
    }
    ERR_clear_error();
}

}  // namespace

#undef OID_SHA2
#undef OID_MGF1
