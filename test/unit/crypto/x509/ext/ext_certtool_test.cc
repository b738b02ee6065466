// Cross-check against GnuTLS certtool: the certificates in
// test/vectors/x509/ext/ (scripts/x509_corpus/ext_regenerate.sh, templates
// in scripts/x509_corpus/templates/ext/) carry extensions certtool wrote;
// the same extensions built here from equivalent configuration lines must
// have the same DER value and critical flag.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ext_util.h"
#include "tessarn/objects.h"

namespace {

using namespace ext_test;

// Reads one DER certificate of the vector directory into a new object, which the caller frees. A
// file that can't be opened leaves the buffer empty, so it shows up as a failed decode in the
// caller's null assertions.
X509 *load(const std::string &name)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/x509/ext/") + name, std::ios::binary);
    const Bytes der((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The decoder moves the pointer it is given past the bytes it reads, so it gets this copy.
    const unsigned char *p = der.data();
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

// An OCTET STRING of the SHA-1 of the DER SubjectPublicKeyInfo (Nettle).
std::string spki_sha1(const X509 *x)
{
    // Starting from a null pointer makes the encoder allocate the output, hence the TSRN_free once
    // the digest is taken.
    unsigned char *der = nullptr;
    const int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x), &der);
    sha1_ctx c;
    sha1_init(&c);
    sha1_update(&c, static_cast<size_t>(n), der);
    unsigned char d[SHA1_DIGEST_SIZE];
    sha1_digest(&c, sizeof(d), d);
    TSRN_free(der);
    // 04 is the OCTET STRING tag and 14 its length, 20 bytes of SHA-1. The header is needed
    // because the extension value this is compared with is itself a DER OCTET STRING.
    return "0414" + hex(d, sizeof(d));
}

// The leaf's certificatePolicies line names leaf_policy, whose user notice in turn names
// leaf_notice. Both are looked up through the configuration attached to the context.
const char kSections[] = R"(
[leaf_policy]
policyIdentifier = 1.3.6.1.4.1.5484.1.10.99.2.1
userNotice.1 = @leaf_notice
CPS.1 = https://ext.example/policy

[leaf_notice]
explicitText = UTF8:An extension policy
)";

// One configuration line: the extension name and the value text, including any "critical," prefix.
struct Expect {
    const char *name;
    const char *value;
};

// A certificate and the lines that should rebuild its extensions. The order of the lines is free,
// since each extension is looked up by its NID.
struct CertCase {
    const char *file;
    const char *issuer;  // the file of the issuer certificate
    std::vector<Expect> lines;
};

// Builds each line, finds the extension of the same NID in the certificate and compares value and
// critical flag, then checks that no extension of the certificate was left out.
TEST(ExtCerttool, SameDerAsCerttool)
{
    Conf conf(kSections);
    ASSERT_TRUE(conf.loaded());
    const std::vector<CertCase> cases = {
        {"root.der", "root.der",
         {
             {"basicConstraints", "critical,CA:TRUE, pathlen:3"},
             {"keyUsage", "critical,keyCertSign, cRLSign"},
             {"subjectKeyIdentifier", "hash"},
         }},
        {"sub.der", "root.der",
         {
             {"basicConstraints", "critical,CA:TRUE, pathlen:0"},
             {"keyUsage", "critical,keyCertSign"},
             {"subjectKeyIdentifier", "hash"},
             {"authorityKeyIdentifier", "keyid"},
         }},
        {"leaf.der", "sub.der",
         {
             {"extendedKeyUsage", "OCSPSigning, clientAuth, serverAuth, codeSigning"},
             {"tlsfeature", "status_request, status_request_v2"},
             {"basicConstraints", "critical,CA:FALSE"},
             {"subjectAltName",
              "DNS.1:ext.example, DNS.2:www.ext.example, URI:https://ext.example/, "
              "IP.1:192.0.2.7, IP.2:2001:db8::7, "
              "otherName:1.3.6.1.5.5.7.8.5;UTF8:xmpp@ext.example"},
             {"certificatePolicies", "@leaf_policy, 2.5.29.32.0"},
             {"keyUsage", "critical,digitalSignature, keyAgreement"},
             {"subjectKeyIdentifier", "hash"},
             {"authorityKeyIdentifier", "keyid"},
             {"crlDistributionPoints", "URI:http://crl.ext.example/root.crl"},
         }},
    };
    for (const CertCase &c : cases) {
        X509 *cert = load(c.file);
        X509 *issuer = load(c.issuer);
        ASSERT_NE(cert, nullptr) << c.file;
        ASSERT_NE(issuer, nullptr) << c.issuer;
        X509V3_CTX ctx;
        // "hash" needs the subject's public key and "keyid" the issuer's key identifier, so both
        // certificates go into the context. The root is its own issuer and is simply loaded twice,
        // which keeps the two frees below independent.
        X509V3_ctx_setup(&ctx, issuer, cert, nullptr, nullptr, 0);
        X509V3_ctx_attach_conf(&ctx, conf.get());
        std::set<int> seen;
        for (const Expect &e : c.lines) {
            X509_EXTENSION *ours = X509V3_EXT_nconf(conf.get(), &ctx, e.name, e.value);
            ASSERT_NE(ours, nullptr) << c.file << " " << e.name;
            const int nid = OBJ_obj2nid(X509_EXTENSION_get_object(ours));
            // The start position -1 makes the search include the extension at index 0.
            const int idx = X509_get_ext_by_NID(cert, nid, -1);
            ASSERT_GE(idx, 0) << c.file << " has no " << e.name;
            X509_EXTENSION *theirs = X509_get_ext(cert, idx);
            // The two key identifiers differ by design, so each is checked against its own
            // independently computed hash. The authority key identifier gets no such exception and
            // must match byte for byte.
            if (nid == NID_subjectKeyIdentifier) {
                // certtool hashes the whole SubjectPublicKeyInfo; "hash" is
                // RFC 5280's first method, the key bits only.
                EXPECT_EQ(value_hex(ours), nettle_keyid(cert)) << c.file;
                EXPECT_EQ(value_hex(theirs), spki_sha1(cert)) << c.file;
            } else {
                EXPECT_EQ(value_hex(ours), value_hex(theirs)) << c.file << " " << e.name;
            }
            EXPECT_EQ(X509_EXTENSION_get_critical(ours), X509_EXTENSION_get_critical(theirs))
                << c.file << " " << e.name;
            // The set holds distinct NIDs: for the leaf, nine lines give nine entries. An
            // extension without a line, or one that occurs twice in the certificate, makes the
            // final count differ.
            seen.insert(nid);
            X509_EXTENSION_free(ours);
        }
        // Every extension certtool wrote was compared.
        EXPECT_EQ(static_cast<int>(seen.size()), X509_get_ext_count(cert)) << c.file;
        X509_free(issuer);
        X509_free(cert);
    }
}

// Botan 2's encoders (scripts/x509_corpus/botan_ext.cc) for extensions
// certtool has no template field for: built ones compare by DER, the
// print-only ones by their printed text.
TEST(ExtBotan, SameDerAsBotan)
{
    // The label is the key into Botan's output, separate from the name because two rows can share
    // one extension type.
    struct Row {
        const char *label;
        const char *name;   // the line built here, or nullptr for print only
        const char *value;  // the line's value, or the printed text
    };
    const std::vector<Row> rows = {
        {"issuerAltName", "issuerAltName",
         "email:ca@issuer.example, DNS:issuer.example, URI:http://issuer.example/, IP:192.0.2.1"},
        {"certificatePolicies", "certificatePolicies", "1.2.3.4, 2.5.29.32.0"},
        {"subjectKeyIdentifier", "subjectKeyIdentifier", "01:0a:ff:42"},
        {"crlNumber", nullptr, "4660"},
        {"CRLReason", nullptr, "Key Compromise"},
        {"CRLReason6", nullptr, "Certificate Hold"},
    };
    std::ifstream f(TESSARN_TEST_VECTORS_DIR "/x509/ext/botan_ext.txt");
    std::map<std::string, std::pair<int, std::string>> botan;
    std::string label, hexval;
    int crit = 0;
    // Each record is a label, the critical flag as a number and the value in hex, separated by
    // white space.
    while (f >> label >> crit >> hexval)
        botan[label] = {crit, hexval};
    // Together with the lookup of each label below, equal sizes mean that the file and the table
    // hold the same labels. A missing file gives size 0 and fails here.
    ASSERT_EQ(botan.size(), rows.size());
    Conf conf("");
    // Print-only rows have no configuration name to derive the type from. Both reason codes map to
    // the same NID.
    const std::map<std::string, int> nids = {{"crlNumber", NID_crlNumber},
                                             {"CRLReason", NID_CRLReason},
                                             {"CRLReason6", NID_CRLReason}};
    for (const Row &r : rows) {
        ASSERT_EQ(botan.count(r.label), 1u) << r.label;
        const auto &[bcrit, bhex] = botan[r.label];
        if (r.name != nullptr) {
            X509V3_CTX ctx;
            // No certificates are needed: the key identifier row gives its bytes literally instead
            // of asking for a hash.
            X509V3_ctx_setup(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
            X509V3_ctx_attach_conf(&ctx, conf.get());
            X509_EXTENSION *ext = X509V3_EXT_nconf(conf.get(), &ctx, r.name, r.value);
            ASSERT_NE(ext, nullptr) << r.label;
            EXPECT_EQ(value_hex(ext), bhex) << r.label;
            EXPECT_EQ(X509_EXTENSION_get_critical(ext), bcrit) << r.label;
            X509_EXTENSION_free(ext);
        } else {
            // Turns Botan's hex back into bytes, two digits at a time, and wraps them in an
            // extension for the printer. The critical flag isn't compared on this path. The CRL
            // number must print in decimal: 4660 is 0x1234.
            Bytes der;
            for (size_t i = 0; i + 1 < bhex.size(); i += 2)
                der.push_back(static_cast<unsigned char>(std::stoi(bhex.substr(i, 2), nullptr, 16)));
            X509_EXTENSION *ext = ext_from_der(nids.at(r.label), der);
            EXPECT_EQ(printed(ext), r.value) << r.label;
            X509_EXTENSION_free(ext);
        }
    }
}

}  // namespace
