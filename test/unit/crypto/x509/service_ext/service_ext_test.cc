// The service extensions: information access and proxy certificate
// information built here against the bytes certtool wrote for the same
// values, and SXNET, OCSP, SCT list and admission values built, decoded
// and printed as their text form says.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../ext/ext_util.h"
#include "tessarn/ct.h"
#include "tessarn/objects.h"

namespace {

using namespace ext_test;

// Extensions are built from configuration text or hand-written DER, then compared with fixed
// expectations: the encoded value, the printed text and the error queue. Tests on the fixture go
// through its build(), which reads named sections from db_ by way of ctx_, so SetUp fills and
// attaches the database first. The print tests need no context: they turn hex into bytes with
// unhex() and wrap them as an extension. Reference values come from certificates read by load(),
// directly or through certtool_ext(). The error queue outlives a call, so a refused build is
// followed by reading the queue before the next comparison.
Bytes unhex(const std::string &h)
{
    Bytes out;
    // Two digits make one byte, so "3025" gives 0x30 and 0x25. The bound i + 1 < size drops an odd
    // last digit instead of reading past the end.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

X509 *load(const std::string &name)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/ct/") + name, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const Bytes der((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // d2i_X509 moves the pointer it is given, so it gets a local copy. The caller owns the
    // certificate and has to test it for null.
    const unsigned char *p = der.data();
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

// The error queue without the engine's closing "error in extension" (128)
// record.
std::vector<std::string> errors()
{
    std::vector<std::string> out;
    // rfind with position 0 can match at the start only, so this is a prefix test. A record such
    // as "119 [value=...]" is kept.
    for (const std::string &e : drain_errors())
        if (e.rfind("128 [", 0) != 0)
            out.push_back(e);
    return out;
}

// The extension of type nid in the certtool certificate, as hex and flag.
std::pair<std::string, int> certtool_ext(const char *file, int nid)
{
    X509 *x = load(file);
    // These values stay in place when the certificate or the extension is not found. Neither can
    // equal a hex string or a critical flag of 0 or 1, so the comparison fails with a readable
    // text.
    std::pair<std::string, int> out{"<missing>", -1};
    const int idx = x != nullptr ? X509_get_ext_by_NID(x, nid, -1) : -1;
    if (idx >= 0) {
        // The extension still belongs to x, so its hex text and flag are copied out before x is
        // freed.
        X509_EXTENSION *e = X509_get_ext(x, idx);
        out = {value_hex(e), X509_EXTENSION_get_critical(e)};
    }
    X509_free(x);
    return out;
}

// Sections served from memory: a configuration file would keep only the
// last of several "policy" lines.
void add_sections(FakeDb &db)
{
    // The two policy records have to stay in this order: "AB" followed by the bytes 43 44 ("CD")
    // is what gives the policy ABCD in the test.
    db.add("pci_text_hex", {{"language", "id-ppl-anyLanguage"},
                            {"policy", "text:AB"},
                            {"policy", "hex:43:44"},
                            {"pathlen", "1"}});
    db.add("pci_inherit_policy", {{"language", "id-ppl-inheritAll"}, {"policy", "text:no"}});
    // The path is relative, unlike the one load() puts together from TESSARN_TEST_VECTORS_DIR.
    db.add("pci_file", {{"language", "id-ppl-anyLanguage"},
                        {"policy", "file:vectors/ct/proxy_policy.txt"}});
    db.add("pci_empty_file", {{"language", "id-ppl-anyLanguage"},
                              {"policy", "file:vectors/ct/empty_policy.txt"}});
}

// Fixture with a context whose sections come from db_. Each test gets a new object, so a flag set
// on ctx_ in one test does not reach another.
class ServiceExt : public ::testing::Test {
protected:
    void SetUp() override
    {
        X509V3_ctx_setup(&ctx_, nullptr, nullptr, nullptr, nullptr, 0);
        add_sections(db_);
        db_.attach(&ctx_);
        // Errors left by an earlier test would otherwise show up in the lists compared here.
        ERR_clear_error();
    }
    // The caller frees the result. Null means the value was refused, with the reasons left in the
    // error queue for errors() to collect.
    X509_EXTENSION *build(const char *name, const char *value)
    {
        return X509V3_EXT_nconf(nullptr, &ctx_, name, value);
    }
    FakeDb db_;
    X509V3_CTX ctx_{};
};

TEST_F(ServiceExt, InformationAccessMatchesCerttool)
{
    X509_EXTENSION *ext = build("authorityInfoAccess",
                                "OCSP;URI:http://ocsp.ct.example/, "
                                "caIssuers;URI:http://ca.ct.example/ca.der");
    ASSERT_NE(ext, nullptr) << ::testing::PrintToString(drain_errors());
    const auto theirs = certtool_ext("plain.der", NID_authorityInfoAccess);
    EXPECT_EQ(value_hex(ext), theirs.first);
    // The flag is compared apart from the value because the value bytes do not contain it.
    EXPECT_EQ(X509_EXTENSION_get_critical(ext), theirs.second);
    // The indent of 4 is applied to both lines, and no newline follows the last one.
    EXPECT_EQ(printed(ext, 4),
              "    OCSP - URI:http://ocsp.ct.example/\n"
              "    CA Issuers - URI:http://ca.ct.example/ca.der");
    X509_EXTENSION_free(ext);

    ext = build("subjectInfoAccess", "1.2.3.4;email:repo@ct.example");
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(printed(ext), "1.2.3.4 - email:repo@ct.example");
    X509_EXTENSION_free(ext);

    // A colon stands where the method has to be separated by a semicolon, so this is refused
    // before the location matters.
    EXPECT_EQ(build("authorityInfoAccess", "OCSP:URI:http://x/"), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{"143"});
    EXPECT_EQ(build("authorityInfoAccess", "no such method;URI:http://x/"), nullptr);
    // Only the last record is compared, since the failed lookup of the method name may leave
    // others ahead of it.
    EXPECT_EQ(errors().back(), "119 [value=no such method]");
}

TEST_F(ServiceExt, ProxyCertInfoMatchesCerttoolAndPrints)
{
    // The leading "critical" sets the flag of the extension and is not part of the encoded value;
    // the two remaining items are.
    X509_EXTENSION *ext = build("proxyCertInfo", "critical, language:id-ppl-inheritAll, pathlen:3");
    ASSERT_NE(ext, nullptr) << ::testing::PrintToString(drain_errors());
    const auto theirs = certtool_ext("proxy.der", NID_proxyCertInfo);
    EXPECT_EQ(value_hex(ext), theirs.first);
    EXPECT_EQ(X509_EXTENSION_get_critical(ext), theirs.second);
    EXPECT_EQ(printed(ext, 2), "  Path Length Constraint: 03\n  Policy Language: Inherit all");
    X509_EXTENSION_free(ext);

    // Policy parts in order, from a section.
    ext = build("proxyCertInfo", "@pci_text_hex");
    ASSERT_NE(ext, nullptr) << ::testing::PrintToString(drain_errors());
    // 30 15 opens 21 bytes: 02 01 01 is the path length 1, and 30 10 opens 16 bytes with the
    // language OID (06 08 ...) and the policy 04 04 41 42 43 44. Both policy records have been
    // joined into one octet string.
    EXPECT_EQ(value_hex(ext), "3015020101301006082B06010505071500040441424344");
    EXPECT_EQ(printed(ext),
              "Path Length Constraint: 01\nPolicy Language: Any language\nPolicy Text: ABCD");
    X509_EXTENSION_free(ext);
    ext = build("proxyCertInfo", "language:id-ppl-independent");
    ASSERT_NE(ext, nullptr);
    // With no pathlen the printer says "infinite", and with no policy the text line is left out.
    EXPECT_EQ(printed(ext), "Path Length Constraint: infinite\nPolicy Language: Independent");
    X509_EXTENSION_free(ext);
}

TEST_F(ServiceExt, ProxyPolicyRefusals)
{
    // Each row gives a value and the record expected last in the queue. The section part is empty
    // for inline values and holds the section name for "@" values. With "pathlen:1, pathlen:2" the
    // record names the value 2, because the first one was accepted and the repeat is what fails.
    const struct {
        const char *value;
        std::vector<std::string> errors;
    } cases[] = {
        {"@pci_inherit_policy", {"159"}},
        {"@pci_empty_file",
         {"153 [section:pci_empty_file,name:policy,value:file:vectors/ct/empty_policy.txt]"}},
        {"language:id-ppl-anyLanguage, language:id-ppl-independent",
         {"155 [section:,name:language,value:id-ppl-independent]"}},
        {"@no_such_section", {"135 [section:,name:@no_such_section,value:]"}},
        {"pathlen:1", {"154"}},
        {"language:id-ppl-anyLanguage, policy:rot13:abc",
         {"152 [section:,name:policy,value:rot13:abc]"}},
        {"language:1.2.3.4.5, pathlen:x", {"156 [section:,name:pathlen,value:x]"}},
        {"language:1.2.3.4.5, pathlen:1, pathlen:2",
         {"157 [section:,name:pathlen,value:2]"}},
        {"language:not an oid", {"110 [section:,name:language,value:not an oid]"}},
        {"language", {"153 [section:,name:language,value:]"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(build("proxyCertInfo", c.value), nullptr) << c.value;
        const std::vector<std::string> errs = errors();
        // back() on an empty vector is undefined, so the test has to stop here if nothing was
        // recorded.
        ASSERT_FALSE(errs.empty()) << c.value;
        EXPECT_EQ(errs.back(), c.errors.back()) << c.value << " " << ::testing::PrintToString(errs);
    }
}

// "file:" reads the named file, unless the context refuses it.
TEST_F(ServiceExt, ProxyPolicyFromFileAndTheRefusalFlag)
{
    X509_EXTENSION *ext = build("proxyCertInfo", "@pci_file");
    ASSERT_NE(ext, nullptr) << ::testing::PrintToString(drain_errors());
    // The newline at the end of the policy file is kept, so it also ends the printed text.
    EXPECT_EQ(printed(ext),
              "Path Length Constraint: infinite\nPolicy Language: Any language\n"
              "Policy Text: grid-proxy policy: delegate job submission only\n");
    X509_EXTENSION_free(ext);

    // The same section was accepted just above, so the flag alone accounts for the refusal that
    // follows.
    ctx_.flags |= X509V3_CTX_NO_FILE_POLICY;
    EXPECT_EQ(build("proxyCertInfo", "@pci_file"), nullptr);
    const std::vector<std::string> errs = errors();
    ASSERT_FALSE(errs.empty());
    EXPECT_EQ(errs.back(),
              "152 [section:pci_file,name:policy,value:file:vectors/ct/proxy_policy.txt]");
    // The other forms still work.
    ext = build("proxyCertInfo", "@pci_text_hex");
    EXPECT_NE(ext, nullptr);
    X509_EXTENSION_free(ext);
}

TEST_F(ServiceExt, Sxnet)
{
    X509_EXTENSION *ext = build("SXNetID", "1:fred, 2:joe");
    ASSERT_NE(ext, nullptr) << ::testing::PrintToString(drain_errors());
    // SEQUENCE { version 0, SEQUENCE { {1, "fred"}, {2, "joe"} } }
    EXPECT_EQ(value_hex(ext), "301A0201003015300902010104046672656430080201020403" "6A6F65");
    // The version is printed one higher than the stored 0, with the stored value in brackets.
    EXPECT_EQ(printed(ext, 4),
              "    Version: 1 (0x0)\n    Zone: 1, User: fred\n    Zone: 2, User: joe");
    SXNET *sx = static_cast<SXNET *>(X509V3_EXT_d2i(ext));
    ASSERT_NE(sx, nullptr);
    ASN1_INTEGER *zone = s2i_ASN1_INTEGER(nullptr, "2");
    // The result points into sx, so it is not freed here and must not be used after SXNET_free.
    const ASN1_OCTET_STRING *user = SXNET_find_user(sx, zone);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(user->data),
                          static_cast<size_t>(user->length)),
              "joe");
    ASN1_INTEGER_set(zone, 3);
    EXPECT_EQ(SXNET_find_user(sx, zone), nullptr);
    // A duplicate zone leaves the list as it was; the zone stays the caller's.
    ASN1_INTEGER_set(zone, 1);
    EXPECT_EQ(SXNET_add_id_INTEGER(&sx, zone, "again", -1), 0);
    // SXNET_add_id_INTEGER was called directly and not through the extension engine, so there is
    // no closing 128 record to filter out.
    EXPECT_EQ(drain_errors(), std::vector<std::string>{"133"});
    EXPECT_EQ(TESSARN_sk_num(sx->ids), 2);
    ASN1_INTEGER_free(zone);
    SXNET_free(sx);
    X509_EXTENSION_free(ext);

    const std::string u65(65, 'u');
    EXPECT_EQ(build("SXNetID", ("1:" + u65).c_str()), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{"132"});
    // substr(1) leaves 64 characters, the longest user accepted; the 65 above are one too many.
    X509_EXTENSION *max = build("SXNetID", ("1:" + u65.substr(1)).c_str());
    EXPECT_NE(max, nullptr);
    X509_EXTENSION_free(max);
    EXPECT_EQ(build("SXNetID", "1:a, 1:b"), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{"133"});
    EXPECT_EQ(build("SXNetID", "zone:a"), nullptr);
    EXPECT_EQ(errors().back(), "131");
    SXNET *none = nullptr;
    EXPECT_EQ(SXNET_add_id_asc(&none, "1", nullptr, -1), 0);
    // A refused first entry leaves the pointer null, so there is nothing to free.
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(drain_errors(), std::vector<std::string>{"107"});
}

// One row of the printing test: the DER of an extension value as hex, the indent to print with and
// the exact text expected.
struct Printed {
    const char *what;
    int nid;
    const char *der;
    int indent;
    const char *text;  // nullptr: the printer fails
};

// Values built by hand from their ASN.1 definitions, printed.
TEST(ServiceExtPrint, OcspAndAdmissionValues)
{
    // Lengths have to be kept in step when a row is edited. In the CRL id, 30 25 opens 37 bytes:
    // 13 for the URL, 5 for the number and 19 for the time. In the last row, a1 02 30 00 is the
    // empty naming authority; the value can be wrapped as an extension, but printing it fails.
    const Printed cases[] = {
        {"nonce of 16 bytes", NID_Nonce, "000102030405060708090a0b0c0d0e0f", 4,
         "    000102030405060708090A0B0C0D0E0F"},
        {"CRL id", NID_CrlID,
         "3025a00b1609687474703a2f2f782fa103020105a211180f32303233303130313030303030305a", 2,
         "  crlUrl: http://x/\n  crlNum: 05\n  crlTime: Jan  1 00:00:00 2023 GMT\n"},
        {"service locator", NID_serviceLocator,
         "3029300c310a300806035504031301783019301706082b06010505073001860b687474703a2f2f6f2e78"
         "2f",
         2, "  Issuer: CN = x\n    OCSP - URI:http://o.x/"},
        {"archive cutoff", NID_archiveCutoff, "180f32303233303130313030303030305a", 2,
         "  Jan  1 00:00:00 2023 GMT"},
        {"admission", NID_x509ExtAdmission,
         "303d8609687474703a2f2f612f3030302ea1153013" "06022a031609687474703a2f2f6e2f0c024e41"
         "30153013" "30060c0441727a74300406022a041303313233",
         0,
         "admissionAuthority:\n"
         "  URI:http://a/\n"
         "Entry 1:\n"
         "  namingAuthority:\n"
         "    namingAuthorityId: 1.2.3\n"
         "    namingAuthorityText: NA\n"
         "    namingAuthorityUrl: http://n/\n"
         "  Profession Info Entry 1:\n"
         "    registrationNumber: 123\n"
         "    Info Entries:\n"
         "      Arzt\n"
         "    Profession OIDs:\n"
         "      1.2.4\n"},
        {"admission with an empty naming authority", NID_x509ExtAdmission,
         "301430123010a1023000300a300830060c0441727a74", 0, nullptr},
    };
    for (const Printed &c : cases) {
        X509_EXTENSION *ext = ext_from_der(c.nid, unhex(c.der));
        ASSERT_NE(ext, nullptr) << c.what;
        // "<fail:0>" is what printed() returns for the row whose text is null.
        EXPECT_EQ(printed(ext, c.indent), c.text != nullptr ? c.text : "<fail:0>") << c.what;
        X509_EXTENSION_free(ext);
    }
}

// The nonce bytes are the whole extension value, without an OCTET STRING header: the value starts
// with a1, not with 04 10, and has to come back unchanged.
TEST(ServiceExtPrint, NonceRoundTrip)
{
    const Bytes nonce = unhex("a1a2a3a4a5a6a7a8a9aaabacadaeafb0");
    X509_EXTENSION *ext = ext_from_der(NID_Nonce, nonce);
    auto *os = static_cast<ASN1_OCTET_STRING *>(X509V3_EXT_d2i(ext));
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(Bytes(os->data, os->data + os->length), nonce);
    X509_EXTENSION *again = X509V3_EXT_i2d(NID_Nonce, 0, os);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(value_hex(again), value_hex(ext));
    ASN1_OCTET_STRING_free(os);
    X509_EXTENSION_free(again);
    X509_EXTENSION_free(ext);
}

// The SCT list certtool embedded: decoded with the certificate source, and
// printed as SCT text.
TEST(ServiceExtPrint, SctListExtensions)
{
    X509 *x = load("final.der");
    ASSERT_NE(x, nullptr);
    const int idx = X509_get_ext_by_NID(x, NID_ct_precert_scts, -1);
    ASSERT_GE(idx, 0);
    // ext belongs to x, so it is not freed here and x has to stay alive until the end of the test.
    X509_EXTENSION *ext = X509_get_ext(x, idx);
    auto *list = static_cast<TESSARN_STACK *>(X509V3_EXT_d2i(ext));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(TESSARN_sk_num(list), 2);
    for (int i = 0; i < 2; i++) {
        const SCT *sct = static_cast<const SCT *>(TESSARN_sk_value(list, i));
        // Source and entry type follow from the extension type used for decoding; the same bytes
        // give other values further down.
        EXPECT_EQ(SCT_get_source(sct), SCT_FROM_CERTIFICATE);
        EXPECT_EQ(SCT_get_log_entry_type(sct), CT_ENTRY_PRECERT);
    }
    SCT_LIST_free(list);
    const std::string text = printed(ext, 4);
    EXPECT_EQ(text.rfind("    Signed Certificate Timestamp:\n        Version   : v1 (0x0)\n", 0), 0u)
        << text;
    // The fragment runs from the end of the first SCT into the header of the second, which also
    // checks the line break between them. The signature bytes are a SEQUENCE of two INTEGERs, both
    // 1.
    EXPECT_NE(text.find("Extensions: none\n        Signature : ecdsa-with-SHA256\n"
                        "                    30:06:02:01:01:02:01:01\n"
                        "    Signed Certificate Timestamp:"),
              std::string::npos)
        << text;

    // The same value as the certificate-SCTs extension marks the OCSP source.
    X509_EXTENSION *cert_scts =
        ext_from_der(NID_ct_cert_scts, Bytes(X509_EXTENSION_get_data(ext)->data,
                                             X509_EXTENSION_get_data(ext)->data +
                                                 X509_EXTENSION_get_data(ext)->length));
    list = static_cast<TESSARN_STACK *>(X509V3_EXT_d2i(cert_scts));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(SCT_get_source(static_cast<const SCT *>(TESSARN_sk_value(list, 0))),
              SCT_FROM_OCSP_RESPONSE);
    EXPECT_EQ(SCT_get_log_entry_type(static_cast<const SCT *>(TESSARN_sk_value(list, 0))),
              CT_ENTRY_X509);
    // Re-encoding gives the same extension value.
    X509_EXTENSION *again = X509V3_EXT_i2d(NID_ct_cert_scts, 0, list);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(value_hex(again), value_hex(cert_scts));
    SCT_LIST_free(list);
    X509_EXTENSION_free(again);
    X509_EXTENSION_free(cert_scts);
    X509_free(x);
}

}  // namespace
