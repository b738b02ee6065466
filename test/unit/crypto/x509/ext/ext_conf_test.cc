// Extensions from configuration lines: the engine (critical flag, raw
// forms, errors), general names, the simple and bit-string extensions,
// certificate policies and distribution points, each checked by DER,
// printed text or the errors recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ext_util.h"
#include "tessarn/objects.h"

namespace {

using namespace ext_test;

// Sections the lines below refer to.
const char kConfText[] = R"(
[bc_seq]
cA = BOOLEAN:TRUE

[dir_sect]
C = GB
O = Example
1.OU = One
2.OU = Two

[pol_cps]
policyIdentifier = 1.2.3.4
CPS.1 = http://a.example/cps
CPS.2 = http://b.example/cps

[pol_notice]
policyIdentifier = 1.2.3.5
userNotice.1 = @notice

[notice]
explicitText = UTF8:hi there
organization = Org
noticeNumbers = 1, 2

[pol_lower]
policyIdentifier = 1.2.3.6
userNotice = @notice_lower

[notice_lower]
explicitText = utf8:hi

[pol_no_id]
CPS = http://a.example/cps

[pol_no_at]
policyIdentifier = 1.2.3.4
userNotice = notice

[pol_missing_notice]
policyIdentifier = 1.2.3.4
userNotice = @nowhere

[pol_bad_opt]
policyIdentifier = 1.2.3.4
bogus = 1

[pol_notice_bad_numbers]
policyIdentifier = 1.2.3.4
userNotice = @notice_bad_numbers

[notice_bad_numbers]
organization = Org
noticeNumbers = x

[dp_full]
fullname = URI:http://crl.example/a.crl
reasons = keyCompromise, CACompromise

[dp_both_names]
fullname = URI:http://crl.example/a.crl
relativename = rdn_one

[rdn_one]
CN = CRL1

[dp_relative]
relativename = rdn_one

[dp_relative_two]
relativename = rdn_two

[rdn_two]
CN = A
O = B

[dp_relative_plus]
relativename = rdn_plus

[rdn_plus]
CN = A
+O = B

[dp_issuer_only]
CRLissuer = @issuer_names

[issuer_names]
DNS = issuer.example
email = ca@issuer.example

[aa_sect]
fullname = URI:http://aa.example/crl
indirectCRL = TRUE
containsAACerts = FALSE
)";

// One configuration line and the exact outcome expected from it, success or failure in the same
// string.
struct Line {
    const char *name;
    const char *value;
    // Expected: the DER value in upper-case hex (critical flag as prefix
    // "!"), or the error list joined by "; ".
    const char *want;
};

// Builds one extension and turns the outcome into text that can be compared with Line::want.
// Without a context from the caller it uses one that has the configuration but no certificates, so
// lines that need an issuer or subject certificate fail. A caller's context is used as it is,
// which lets a test leave out the database or substitute another.
std::string build(const Conf &conf, const char *name, const char *value, X509V3_CTX *ctx = nullptr)
{
    // Declared outside the block because ctx may point to it until the extension is built.
    X509V3_CTX local;
    if (ctx == nullptr) {
        X509V3_ctx_setup(&local, nullptr, nullptr, nullptr, nullptr, 0);
        X509V3_ctx_attach_conf(&local, conf.get());
        ctx = &local;
    }
    // Errors left by an earlier line would otherwise appear at the front of this line's list.
    ERR_clear_error();
    X509_EXTENSION *ext = X509V3_EXT_nconf_int(conf.get(), ctx, nullptr, name, value);
    if (ext == nullptr) {
        std::string s;
        // The errors are joined in the order recorded, so the specific cause comes first and the
        // general error 128 with the whole line comes last.
        for (const std::string &e : drain_errors())
            s += (s.empty() ? "" : "; ") + e;
        return s;
    }
    // The critical flag isn't part of the DER value, so it is shown as a prefix: critical,CA:TRUE
    // gives !30030101FF.
    std::string s = (X509_EXTENSION_get_critical(ext) ? "!" : "") + value_hex(ext);
    X509_EXTENSION_free(ext);
    return s;
}

// Runs a table against the shared sections. A mismatch doesn't stop the loop, so one run reports
// each wrong line.
void check_lines(const std::vector<Line> &lines)
{
    Conf conf(kConfText);
    ASSERT_TRUE(conf.loaded());
    for (const Line &l : lines)
        EXPECT_EQ(build(conf, l.name, l.value), l.want) << l.name << " = " << l.value;
}

// Covers what is decided before an extension's own syntax matters: the critical prefix, the DER:
// and ASN1: raw forms, and the lookup of the name. Raw forms take a long name or a dotted OID too,
// while a normal value needs a name that has a handler: "X509v3 Basic Constraints" works with
// DER:30:00 but gives error 130 with CA:TRUE.
TEST(ExtConf, EngineForms)
{
    // DER bytes are stored without being decoded as the named extension: 01:02 is no valid
    // basicConstraints and still comes out as 0102. Blanks and tabs after "critical," are skipped
    // before the raw prefix is looked for. ASN1:SEQUENCE:bc_seq reads its fields from the section,
    // so cA = BOOLEAN:TRUE becomes 0101FF inside the header 3003.
    check_lines({
        {"basicConstraints", "critical,DER:01:02", "!0102"},
        {"basicConstraints", "critical, \t DER:01:02", "!0102"},
        {"basicConstraints", "DER:30:03:01:01:FF", "3003" "0101FF"},
        {"basicConstraints", "ASN1:SEQUENCE:bc_seq", "3003" "0101FF"},
        {"X509v3 Basic Constraints", "DER:30:00", "3000"},
        {"1.2.3.4", "DER:05:00", "0500"},
        {"1.2.3.4", "critical,ASN1:NULL", "!0500"},
        {"basicConstraints", "CA:TRUE", "30030101FF"},
        {"basicConstraints", "critical,CA:TRUE", "!30030101FF"},
        // the prefix is case-sensitive: the rest is an unknown field name
        {"basicConstraints", "Critical,CA:TRUE",
         "106 [name=Critical, value=]; 128 [name=basicConstraints, value=Critical,CA:TRUE]"},
        {"X509v3 Basic Constraints", "CA:TRUE",
         "130; 128 [name=X509v3 Basic Constraints, value=CA:TRUE]"},
        {"1.2.3.4", "x", "130; 128 [name=1.2.3.4, value=x]"},
        {"nsCertSequence", "x", "129; 128 [name=nsCertSequence, value=x]"},
        {"crlNumber", "1", "103 [name=crlNumber]; 128 [name=crlNumber, value=1]"},
        {"subjectAltName", "@missing",
         "105 [name=subjectAltName,section=@missing]; 128 [name=subjectAltName, value=@missing]"},
        // the raw forms record their own errors only
        {"basicConstraints", "DER:zz",
         "15/102; 116 [value=zz]"},
        {"basicConstraints", "ASN1:BOGUS:1",
         "13/194 [tag=BOGUS:1]; 13/194; 116 [value=BOGUS:1]"},
        {"no.such.name", "DER:05:00", "8/103; 115 [name=no.such.name]"},
    });
}

// Certificate policies require a section database in the context even when the value, a plain OID
// here, refers to no section.
TEST(ExtConf, FreeFormNeedsDatabase)
{
    Conf conf(kConfText);
    X509V3_CTX ctx;
    // No configuration is attached on purpose. Passing this context to build also keeps it from
    // attaching one; the configuration given as an argument doesn't replace it.
    X509V3_ctx_setup(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(build(conf, "certificatePolicies", "1.2.3.4", &ctx),
              "136; 128 [name=certificatePolicies, value=1.2.3.4]");
}

// Names with a type and a value, encoded under their context tags: 81 e-mail, 82 DNS, 86 URI, 87
// IP address, 88 registered ID, A0 otherName and A4 directory name. The type is case-sensitive, so
// dns is rejected, but a suffix such as .1 is ignored, which lets one type occur more than once in
// a section.
TEST(ExtConf, GeneralNames)
{
    // Only the first colon separates type from value, so IP:::1 is the address ::1 and takes 16
    // bytes, 18 (hex 12) with its header. In dir_sect the prefixes 1. and 2. are dropped and both
    // entries become OU attributes. An address with a mask isn't accepted in an alternative name.
    // email:move and issuer:copy fail because the context built for these lines has no
    // certificates to take names from.
    check_lines({
        {"subjectAltName", "DNS.1:a.example, DNS.2:b.example",
         "3016" "8209612E6578616D706C65" "8209622E6578616D706C65"},
        {"subjectAltName", "IP:192.168.0.1", "3006" "8704C0A80001"},
        {"subjectAltName", "IP:::1", "3012" "871000000000000000000000000000000001"},
        {"subjectAltName", "email:a@b, URI:http://x/",
         "3010" "8103614062" "8609687474703A2F2F782F"},
        {"subjectAltName", "RID:1.2.3.4", "3005" "88032A0304"},
        {"subjectAltName", "otherName:1.3.6.1.4.1.311.20.2.3;UTF8:u@x",
         "3015" "A013060A2B060104018237140203A0050C03754078"},
        {"subjectAltName", "dirName:dir_sect",
         "303F" "A43D303B310B3009060355040613024742"
         "3110300E060355040A0C074578616D706C65"
         "310C300A060355040B0C034F6E65"
         "310C300A060355040B0C0354776F"},
        {"issuerAltName", "DNS:ca.example", "300C" "820A63612E6578616D706C65"},
        {"subjectAltName", "dns:x", "117 [name=dns]; 128 [name=subjectAltName, value=dns:x]"},
        {"subjectAltName", "IP:10.0.0.0/255.0.0.0",
         "118 [value=10.0.0.0/255.0.0.0]; 128 [name=subjectAltName, value=IP:10.0.0.0/255.0.0.0]"},
        {"subjectAltName", "RID:notanoid",
         "8/103; 119 [value=notanoid]; 128 [name=subjectAltName, value=RID:notanoid]"},
        {"subjectAltName", "otherName:1.2.3.4",
         "147; 128 [name=subjectAltName, value=otherName:1.2.3.4]"},
        {"subjectAltName", "dirName:missing",
         "150 [section=missing]; 149; 128 [name=subjectAltName, value=dirName:missing]"},
        {"subjectAltName", "DNS", "124; 128 [name=subjectAltName, value=DNS]"},
        {"subjectAltName", "email:move", "125; 128 [name=subjectAltName, value=email:move]"},
        {"issuerAltName", "issuer:copy", "127; 128 [name=issuerAltName, value=issuer:copy]"},
    });
}

// Extensions whose value is a bit string, a short list of fields, a number or a plain string. The
// lines also fix which names are case-sensitive: DigitalSignature is refused, while STATUS_REQUEST
// is accepted.
TEST(ExtConf, SimpleExtensions)
{
    // In a bit string, bit 0 is the highest bit of the first byte and the byte before the data
    // counts the unused bits. digitalSignature (bit 0) and Certificate Sign (bit 5) give 80 + 04 =
    // 84 with 2 unused, so 03020284; decipherOnly is bit 8 and needs a second byte. Two names for
    // the same bit don't clash, but a repeated field is error 174. CA:false is the default and is
    // left out, giving 3000, whereas pathlen:0 is written. A TLS feature must be a whole number
    // that fits 16 bits, so 70000 and 5x fail.
    check_lines({
        {"keyUsage", "digitalSignature, Certificate Sign", "03020284"},
        {"keyUsage", "critical,nonRepudiation, contentCommitment", "!03020640"},
        {"keyUsage", "decipherOnly", "0303070080"},
        {"keyUsage", "DigitalSignature",
         "111 [DigitalSignature]; 128 [name=keyUsage, value=DigitalSignature]"},
        {"nsCertType", "client, S/MIME", "030205A0"},
        {"basicConstraints", "CA:TRUE, pathlen:0", "30060101FF020100"},
        {"basicConstraints", "CA:false", "3000"},
        {"basicConstraints", "CA:maybe",
         "104 [name=CA, value=maybe]; 128 [name=basicConstraints, value=CA:maybe]"},
        {"basicConstraints", "CA:TRUE, CA:FALSE",
         "174 [field=CA]; 128 [name=basicConstraints, value=CA:TRUE, CA:FALSE]"},
        {"basicAttConstraints", "authority:TRUE, pathlen:2", "30060101FF020102"},
        {"policyConstraints", "requireExplicitPolicy:1, inhibitPolicyMapping:2", "3006800101810102"},
        {"policyConstraints", "requireExplicitPolicy:1, requireExplicitPolicy:2",
         "174 [field=requireExplicitPolicy]; 128 [name=policyConstraints, "
         "value=requireExplicitPolicy:1, requireExplicitPolicy:2]"},
        {"policyConstraints", "foo:1", "106 [foo]; 128 [name=policyConstraints, value=foo:1]"},
        {"extendedKeyUsage", "serverAuth, 1.2.3.4", "300F" "06082B06010505070301" "06032A0304"},
        {"extendedKeyUsage", "notanoid",
         "8/103; 110 [notanoid]; 128 [name=extendedKeyUsage, value=notanoid]"},
        {"policyMappings", "1.2.3:1.2.4", "300A" "3008" "06022A03" "06022A04"},
        {"tlsfeature", "STATUS_REQUEST, status_request_v2", "3006020105020111"},
        {"tlsfeature", "+5", "3003020105"},
        {"tlsfeature", "70000",
         "143 [name=70000, value=]; 128 [name=tlsfeature, value=70000]"},
        {"tlsfeature", "5x", "143 [name=5x, value=]; 128 [name=tlsfeature, value=5x]"},
        {"inhibitAnyPolicy", "3", "020103"},
        {"inhibitAnyPolicy", "0x100", "02020100"},
        {"nsComment", "hello", "1605" "68656C6C6F"},
        {"subjectSignTool", "tool", "0C04746F6F6C"},
        {"ac-auditIdentity", "01:02", "04020102"},
        {"ct_precert_poison", "critical,", "!0500"},
        {"noRevAvail", "anything", "0500"},
        {"issuerSignTool", "signTool:a, cATool:b, signToolCert:c, cAToolCert:d",
         "300C" "0C0161" "0C0162" "0C0163" "0C0164"},
        {"issuerSignTool", "other:a", "524550; 128 [name=issuerSignTool, value=other:a]"},
    });
}

// A policy is either a bare OID or @section, where the section must give a policyIdentifier and
// may add CPS and userNotice qualifiers. A user notice again needs an @ and an existing section.
TEST(ExtConf, CertificatePolicies)
{
    check_lines({
        {"certificatePolicies", "1.2.3.4, 1.2.3.5", "300E" "3005" "06032A0304" "3005" "06032A0305"},
        {"certificatePolicies", "@pol_cps",
         "304D304B06032A03043044302006082B060105050702011614687474703A2F2F612E6578616D706C652F"
         "637073302006082B060105050702011614687474703A2F2F622E6578616D706C652F637073"},
        // ia5org before the section: the organization is an IA5String
        {"certificatePolicies", "ia5org, @pol_notice",
         "3030302E06032A03053027302506082B060105050702023019300D16034F72673006020101020102"
         "0C086869207468657265"},
        // after it: a VisibleString
        {"certificatePolicies", "@pol_notice, ia5org",
         "3030302E06032A03053027302506082B060105050702023019300D1A034F72673006020101020102"
         "0C086869207468657265"},
        // a prefix in another case is part of the text
        {"certificatePolicies", "@pol_lower",
         "3020301E06032A03063017301506082B0601050507020230091A07757466383A6869"},
        {"certificatePolicies", "1.2.3:x",
         "134 [name=1.2.3, value=x]; 128 [name=certificatePolicies, value=1.2.3:x]"},
        {"certificatePolicies", "@pol_no_id",
         "139; 128 [name=certificatePolicies, value=@pol_no_id]"},
        {"certificatePolicies", "@nowhere",
         "135 [@nowhere]; 128 [name=certificatePolicies, value=@nowhere]"},
        {"certificatePolicies", "@pol_no_at",
         "137 [section:pol_no_at,name:userNotice,value:notice]; "
         "128 [name=certificatePolicies, value=@pol_no_at]"},
        {"certificatePolicies", "@pol_missing_notice",
         "135 [section:pol_missing_notice,name:userNotice,value:@nowhere]; "
         "128 [name=certificatePolicies, value=@pol_missing_notice]"},
        {"certificatePolicies", "@pol_bad_opt",
         "138 [section:pol_bad_opt,name:bogus,value:1]; "
         "128 [name=certificatePolicies, value=@pol_bad_opt]"},
        {"certificatePolicies", "@pol_notice_bad_numbers",
         "100; 140; 128 [name=certificatePolicies, value=@pol_notice_bad_numbers]"},
        {"certificatePolicies", "notanoid",
         "8/103; 110 [notanoid]; 128 [name=certificatePolicies, value=notanoid]"},
    });
}

// Three related extensions: a list of distribution points, the issuing distribution point of a CRL
// and its attribute-certificate counterpart. An item without a colon names a section that
// describes a whole point; URI:... gives a point with just that full name.
TEST(ExtConf, DistributionPoints)
{
    // A full name has tag A0 and a relative name A1; one point can't have both. A relative name
    // must be a single RDN: rdn_two makes two and fails, while the + in rdn_plus puts O into the
    // same RDN as CN. keyCompromise and CACompromise are bits 1 and 2, 40 + 20 = 60 with 5 unused
    // bits. Flags are written in tag order whatever their order in the line. containsAACerts:FALSE
    // is encoded as 840100 because its default is TRUE. For the attribute-certificate extension,
    // names after the first are ignored.
    check_lines({
        {"crlDistributionPoints", "URI:http://crl.example/a.crl",
         "3020301EA01CA01A8618687474703A2F2F63726C2E6578616D706C652F612E63726C"},
        {"crlDistributionPoints", "dp_full",
         "30243022A01CA01A8618687474703A2F2F63726C2E6578616D706C652F612E63726C81020560"},
        {"freshestCRL", "dp_relative", "30133011A00FA10D300B06035504030C0443524C31"},
        {"crlDistributionPoints", "dp_relative_plus",
         "301A3018A016A114300806035504030C01413008060355040A0C0142"},
        {"crlDistributionPoints", "dp_both_names",
         "160; 128 [name=crlDistributionPoints, value=dp_both_names]"},
        {"crlDistributionPoints", "dp_relative_two",
         "161; 128 [name=crlDistributionPoints, value=dp_relative_two]"},
        {"crlDistributionPoints", "nowhere",
         "128 [name=crlDistributionPoints, value=nowhere]"},
        {"issuingDistributionPoint", "fullname:URI:http://c/, onlyuser:TRUE, onlysomereasons:superseded",
         "3016A00DA00B8609687474703A2F2F632F8101FF83020308"},
        {"issuingDistributionPoint", "onlysomereasons:superseded, onlysomereasons:superseded",
         "128 [name=issuingDistributionPoint, value=onlysomereasons:superseded, "
         "onlysomereasons:superseded]"},
        {"issuingDistributionPoint", "onlyCA:TRUE, onlyAA:yes, indirectCRL:y",
         "3009" "8201FF" "8401FF" "8501FF"},
        {"issuingDistributionPoint", "bogus:1",
         "106 [name=bogus, value=1]; 128 [name=issuingDistributionPoint, value=bogus:1]"},
        {"issuingDistributionPoint", "onlysomereasons:nope",
         "128 [name=issuingDistributionPoint, value=onlysomereasons:nope]"},
        {"aAissuingDistributionPoint", "URI:http://aa/, DNS:ignored",
         "3010A00EA00C860A687474703A2F2F61612F"},
        {"aAissuingDistributionPoint", "aa_sect",
         "3021A019A0178615687474703A2F2F61612E6578616D706C652F63726C8201FF840100"},
    });
}

// Sections that repeat a name, which a configuration file cannot hold.
TEST(ExtConf, RepeatedFields)
{
    // The fake database returns entries as added, repeats included, so the duplicate checks of the
    // section parsers can be reached.
    FakeDb db;
    db.add("dp_two_reasons", {{"fullname", "URI:http://a/"}, {"reasons", "keyCompromise"},
                              {"reasons", "CACompromise"}});
    // Makes dirName:dir a valid issuer name, so that the second CRLissuer fails as a repeat and
    // not as a bad name.
    db.add("dir", {{"CN", "x"}});
    db.add("dp_two_issuers", {{"fullname", "URI:http://a/"}, {"CRLissuer", "dirName:dir"},
                              {"CRLissuer", "dirName:dir"}});
    db.add("pol_two_ids", {{"policyIdentifier", "1.2.3.4"}, {"policyIdentifier", "1.2.3.5"}});
    db.add("pol_two_texts", {{"policyIdentifier", "1.2.3.4"}, {"userNotice", "@two_texts"}});
    db.add("two_texts", {{"explicitText", "a"}, {"explicitText", "b"}});
    db.add("pol_org_only", {{"policyIdentifier", "1.2.3.4"}, {"userNotice", "@org_only"}});
    db.add("org_only", {{"organization", "Org"}});
    // An empty configuration leaves the fake database as the only source of sections.
    Conf conf("");
    // Repeated reasons leave just the general error 128; the other repeats name the field in error
    // 174 first.
    const std::vector<Line> lines = {
        {"crlDistributionPoints", "dp_two_reasons",
         "128 [name=crlDistributionPoints, value=dp_two_reasons]"},
        {"crlDistributionPoints", "dp_two_issuers",
         "174 [field=CRLissuer]; 128 [name=crlDistributionPoints, value=dp_two_issuers]"},
        {"certificatePolicies", "@pol_two_ids",
         "174 [field=policyIdentifier]; 128 [name=certificatePolicies, value=@pol_two_ids]"},
        {"certificatePolicies", "@pol_two_texts",
         "174 [field=explicitText]; 128 [name=certificatePolicies, value=@pol_two_texts]"},
    };
    for (const Line &l : lines) {
        X509V3_CTX ctx;
        X509V3_ctx_setup(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
        // The context with the fake database must be passed to build, which would otherwise make
        // its own from the empty configuration.
        db.attach(&ctx);
        EXPECT_EQ(build(conf, l.name, l.value, &ctx), l.want) << l.value;
    }
}

// ---- Printers ----

struct Printed {
    // The NID selects the printer for the value.
    int nid;
    const char *der_hex;
    const char *want;
};

// Converts two hex digits at a time. Adjacent literals in the tables are joined by the compiler
// before they get here, so their split is only for reading. An empty string gives no bytes, and a
// last single digit would be dropped.
Bytes unhex(const std::string &s)
{
    Bytes out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return out;
}

// Feeds raw DER to the printers, which also reaches values that the configuration syntax doesn't
// produce, such as unassigned reason codes and unknown policy qualifiers.
TEST(ExtPrint, Texts)
{
    // Codes without a name fall back to the number: reasons 7 and 11, and TLS feature 99 (hex 63).
    // In 0600 40 the bit set is number 9, which is no known reason, so the list prints as <EMPTY>.
    // A key identifier alone prints without a label and gets keyid: once a serial is present.
    // Absent fields with a default of TRUE are printed as TRUE, so 840100 removes the line about
    // attribute authorities while the two other kinds remain. Whether a text ends in a newline
    // differs between printers and is part of the expectation.
    const std::vector<Printed> rows = {
        {NID_keyUsage, "03020284", "Digital Signature, Certificate Sign"},
        {NID_keyUsage, "03020640", "Non Repudiation"},
        {NID_keyUsage, "0303070080", "Decipher Only"},
        {NID_nsCertType, "030205A0", "SSL Client, S/MIME"},
        {NID_CRLReason, "0A0101", "Key Compromise"},
        {NID_CRLReason, "0A0107", "7"},
        {NID_CRLReason, "0A010B", "11"},
        {NID_CRLReason, "0A0108", "Remove From CRL"},
        {NID_crlNumber, "020105", "5"},
        {NID_basicConstraints, "30060101FF020100", "CA:TRUE, pathlen:0"},
        {NID_basicConstraints, "3000", "CA:FALSE"},
        {NID_policyConstraints, "3006800101810102",
         "Require Explicit Policy:1, Inhibit Policy Mapping:2"},
        {NID_extendedKeyUsage, "300F" "06082B06010505070301" "06032A0304",
         "TLS Web Server Authentication, 1.2.3.4"},
        {NID_policyMappings, "300A" "3008" "06022A03" "06022A04", "1.2.3:1.2.4"},
        {NID_tlsfeature, "3009020105020111020163", "status_request, status_request_v2, 99"},
        {NID_nsComment, "1605" "68656C6C6F", "hello"},
        {NID_subjectKeyIdentifier, "0403010AFF", "01:0A:FF"},
        {NID_ct_precert_poison, "0500", "NULL"},
        {NID_noCheck, "0500", ""},
        {NID_privateKeyUsagePeriod,
         "3022800F32303235303130313030303030305A810F32303236303130313030303030305A",
         "Not Before: Jan  1 00:00:00 2025 GMT, Not After: Jan  1 00:00:00 2026 GMT"},
        {NID_issuerSignTool, "300C" "0C0161" "0C0162" "0C0163" "0C0164",
         "signTool    : a\ncATool      : b\nsignToolCert: c\ncAToolCert  : d"},
        {NID_subjectAltName,
         "30288209612E6578616D706C658704C0A80001871020010DB800000000000000000000000188032A0304",
         "DNS:a.example, IP Address:192.168.0.1, IP Address:2001:DB8:0:0:0:0:0:1, "
         "Registered ID:1.2.3.4"},
        {NID_subjectAltName, "3015A013060A2B060104018237140203A0050C03754078",
         "othername: UPN:u@x"},
        {NID_subjectAltName, "3007" "A30530033001" "00", "X400Name:<unsupported>"},
        {NID_subjectAltName, "3000", "<EMPTY>\n"},
        {NID_authorityKeyIdentifier, "30058003010203", "01:02:03"},
        {NID_authorityKeyIdentifier, "3008800301020382010A", "keyid:01:02:03\nserial:10"},
        {NID_certificatePolicies,
         "304D304B06032A03043044302006082B060105050702011614687474703A2F2F612E6578616D706C652F"
         "637073302006082B060105050702011614687474703A2F2F622E6578616D706C652F637073",
         "Policy: 1.2.3.4\n  CPS: http://a.example/cps\n  CPS: http://b.example/cps"},
        {NID_certificatePolicies,
         "3030302E06032A03053027302506082B060105050702023019300D16034F72673006020101020102"
         "0C086869207468657265",
         "Policy: 1.2.3.5\n  User Notice:\n    Organization: Org\n    Numbers: 1, 2\n"
         "    Explicit Text: hi there"},
        {NID_certificatePolicies, "3016301406032A0304300D300B06032A03090C0478797A7A",
         "Policy: 1.2.3.4\n    Unknown Qualifier: 1.2.3.9"},
        {NID_crlDistributionPoints,
         "30243022A01CA01A8618687474703A2F2F63726C2E6578616D706C652F612E63726C81020560",
         "Full Name:\n  URI:http://crl.example/a.crl\nReasons:\n  Key Compromise, CA Compromise\n"},
        {NID_crlDistributionPoints, "30133011A00FA10D300B06035504030C0443524C31",
         "Relative Name:\n  CN = CRL1\n"},
        {NID_crlDistributionPoints,
         "30183016A214820E6973737565722E6578616D706C6581026361",
         "CRL Issuer:\n  DNS:issuer.example\n  email:ca"},
        {NID_issuingDistributionPoint, "3000", "<EMPTY>\n"},
        {NID_issuingDistributionPoint, "3016A00DA00B8609687474703A2F2F632F8101FF83020308",
         "Full Name:\n  URI:http://c/\nOnly User Certificates\nOnly Some Reasons:\n  Superseded\n"},
        {NID_issuingDistributionPoint, "3009" "8201FF" "8401FF" "8501FF",
         "Only CA Certificates\nIndirect CRL\nOnly Attribute Certificates\n"},
        {NID_issuingDistributionPoint, "300583030600" "40", "Only Some Reasons:\n  <EMPTY>\n"},
        {NID_aAissuingDistributionPoint,
         "3021A019A0178615687474703A2F2F61612E6578616D706C652F63726C8201FF840100",
         "Full Name:\n  URI:http://aa.example/crl\nIndirect CRL: TRUE\n"
         "Contains User Attribute Certificates: TRUE\n"
         "Contains Source Of Authority (SOA) Public Key Certificates: TRUE\n"},
        {NID_invalidityDate, "180F32303235303130313030303030305A", "Jan  1 00:00:00 2025 GMT"},
        {NID_holdInstructionCode, "06072A8648CE380202", "Hold Instruction Call Issuer"},
    };
    for (const Printed &r : rows) {
        // The bytes are wrapped without being checked against the type; decoding happens when the
        // extension is printed.
        X509_EXTENSION *ext = ext_from_der(r.nid, unhex(r.der_hex));
        ASSERT_NE(ext, nullptr);
        EXPECT_EQ(printed(ext), r.want) << OBJ_nid2sn(r.nid) << " " << r.der_hex;
        X509_EXTENSION_free(ext);
    }
}

// The indent applies to each output line, on top of the printer's own nesting.
TEST(ExtPrint, Indent)
{
    X509_EXTENSION *ext = ext_from_der(NID_crlDistributionPoints,
                                       unhex("30133011A00FA10D300B06035504030C0443524C31"));
    // With an indent of 4 the heading starts at column 4 and the name nested under it at 6.
    EXPECT_EQ(printed(ext, 4), "    Relative Name:\n      CN = CRL1\n");
    X509_EXTENSION_free(ext);
    ext = ext_from_der(NID_authorityKeyIdentifier, unhex("3008800301020382010A"));
    // The separator between keyid and serial is a line break followed by the indent again, with no
    // newline after the last item.
    EXPECT_EQ(printed(ext, 2), "  keyid:01:02:03\n  serial:10");
    X509_EXTENSION_free(ext);
    // a value that does not decode
    ext = ext_from_der(NID_basicConstraints, unhex("0500"));
    // 0500 is a NULL where basicConstraints needs a SEQUENCE, so the extension can be made but not
    // printed.
    EXPECT_EQ(printed(ext), "<fail:-1>");
    X509_EXTENSION_free(ext);
    // The failed decode leaves errors in the queue, which would otherwise still be there for a
    // later test.
    ERR_clear_error();
}

// Prints the same name in two ways, directly and through a name and value list, because the two
// differ in spacing, in directory name style and in what they accept.
TEST(ExtPrint, GeneralNameForms)
{
    // The two expected renderings of one encoded GeneralName.
    struct Row {
        const char *der;
        const char *print;  // GENERAL_NAME_print
        const char *value;  // i2v_GENERAL_NAME as name:value, "<null>" on failure
    };
    // An otherName of unknown type prints as unsupported, but the value list still gives its OID
    // and, for a string, the text. In 8203610062 the DNS name holds a zero byte: printing shows a
    // dot in its place and the value list is refused. An IP address must have 4 or 16 bytes, so
    // five are reported with their length.
    const std::vector<Row> rows = {
        // msUPN with an IA5String: no value list, printed as unsupported
        {"A013060A2B060104018237140203A0051603754078", "othername:<unsupported>", "<null>"},
        {"A013060A2B060104018237140203A0050C03754078", "othername:UPN:u@x", "othername: UPN:u@x"},
        {"A00E06082B06010505070809A0020C00", "othername:SmtpUTF8Mailbox:",
         "othername: SmtpUTF8Mailbox:"},
        {"A00F06082B06010505070807A003160161", "othername:SRVName:a", "othername: SRVName:a"},
        {"A00A06032A0304A003160161", "othername:<unsupported>", "othername: 1.2.3.4:a"},
        {"A00A06032A0304A0030201FF", "othername:<unsupported>", "othername: 1.2.3.4:<unsupported>"},
        {"8705" "0102030405", "IP Address:<invalid length=5>", "IP Address:<invalid length=5>"},
        {"A30530033001" "00", "X400Name:<unsupported>", "X400Name:<unsupported>"},
        {"A506A10413026162", "EdiPartyName:<unsupported>", "EdiPartyName:<unsupported>"},
        {"A411300F310D300B06035504030C0466726564", "DirName:CN = fred", "DirName:/CN=fred"},
        {"8203610062", "DNS:a.b", "<null>"},
    };
    for (const Row &r : rows) {
        const Bytes der = unhex(r.der);
        // The decoder advances this copy, and the vector must stay alive while it reads.
        const unsigned char *p = der.data();
        GENERAL_NAME *gen = d2i_GENERAL_NAME(nullptr, &p, static_cast<long>(der.size()));
        ASSERT_NE(gen, nullptr) << r.der;
        BIO *b = BIO_new(BIO_s_mem());
        EXPECT_EQ(GENERAL_NAME_print(b, gen), 1);
        EXPECT_EQ(bio_text(b), r.print) << r.der;
        BIO_free(b);
        // With no list passed in, the call returns a new one, which is freed at the end of the
        // loop body.
        TESSARN_STACK *vals = i2v_GENERAL_NAME(nullptr, gen, nullptr);
        std::string got = "<null>";
        // Anything but exactly one entry leaves "<null>", so a name that produced several values
        // would fail the comparison too.
        if (vals != nullptr && TESSARN_sk_num(vals) == 1) {
            const auto *v = static_cast<const CONF_VALUE *>(TESSARN_sk_value(vals, 0));
            got = std::string(v->name) + ":" + v->value;
        }
        EXPECT_EQ(got, r.value) << r.der;
        // The list owns its entries as untyped pointers, so the lambda casts each one back before
        // freeing it; the stack itself goes with them.
        TESSARN_sk_pop_free(vals, [](void *v) { X509V3_conf_free(static_cast<CONF_VALUE *>(v)); });
        GENERAL_NAME_free(gen);
    }
}

// Three names in one sequence, 16 + 4 + 4 = 24 bytes (hex 18). The last is an IP address of two
// bytes, which must be reported in its place without making the whole list fail.
TEST(ExtPrint, GeneralNamesList)
{
    const Bytes der = unhex("3018" "820E" "6973737565722E6578616D706C65" "8102" "6361" "8702" "0102");
    const unsigned char *p = der.data();
    GENERAL_NAMES *gens = d2i_GENERAL_NAMES(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(gens, nullptr);
    BIO *b = BIO_new(BIO_s_mem());
    EXPECT_EQ(X509V3_general_names_print(b, gens, 2), 1);
    // An indent argument of 2 gives four spaces here, since the printer adds two of its own. Names
    // are separated by newlines, with none after the last.
    EXPECT_EQ(bio_text(b), "    DNS:issuer.example\n    email:ca\n    IP Address:<invalid length=2>");
    BIO_free(b);
    GENERAL_NAMES_free(gens);
}

}  // namespace
