// Whole sections onto extension lists and certificates: build order of the
// key identifiers, the replace flag, lists left as they were on failure;
// the key identifier rules against corpus certificates; e-mail and issuer
// name copies.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ext_util.h"
#include "tessarn/objects.h"

namespace {

using namespace ext_test;

// A file that cannot be opened gives empty bytes, not an error, so a wrong name first shows up as
// a null certificate from load_cert.
Bytes read_vector(const std::string &name)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/x509/") + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Returns null when the bytes do not parse; otherwise the caller owns the certificate and frees
// it.
X509 *load_cert(const std::string &name)
{
    const Bytes der = read_vector(name);
    const unsigned char *p = der.data();
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

// A copy of the certificate without extensions.
X509 *strip_exts(const X509 *x)
{
    // Works on a duplicate, so the original keeps its extensions. Deleting index 0 shifts the rest
    // down until the count is zero, and each deleted extension now belongs to this function, which
    // has to free it.
    X509 *c = X509_dup(x);
    while (X509_get_ext_count(c) > 0)
        X509_EXTENSION_free(X509_delete_ext(c, 0));
    return c;
}

// Short names in list order with duplicates kept, so a test can compare both the order and the
// number of extensions.
std::vector<std::string> ext_names(const X509_EXTENSIONS *exts)
{
    std::vector<std::string> out;
    for (int i = 0; i < X509v3_get_ext_count(exts); i++)
        out.push_back(OBJ_nid2sn(OBJ_obj2nid(X509_EXTENSION_get_object(X509v3_get_ext(exts, i)))));
    return out;
}

// Hex of the first extension of this type; -1 starts the search at the head of the list. An absent
// type gives an empty string, and later duplicates are not looked at.
std::string ext_hex(const X509_EXTENSIONS *exts, int nid)
{
    const int i = X509v3_get_ext_by_NID(exts, nid, -1);
    return i < 0 ? "" : value_hex(X509v3_get_ext(exts, i));
}

std::string skid_hex(const X509 *x)
{
    return ext_hex(X509_get0_extensions(x), NID_subjectKeyIdentifier);
}

TEST(ExtSection, SubjectKeyIdBeforeAuthorityKeyId)
{
    // The authority line stands before the subject line on purpose: the expected order below has
    // them swapped, while the other two keep their places.
    Conf conf("[s]\nbasicConstraints = CA:TRUE\nauthorityKeyIdentifier = keyid\n"
              "subjectKeyIdentifier = hash\nkeyUsage = keyCertSign\n");
    X509 *orig = load_cert("certtool_p256_ca.der");
    ASSERT_NE(orig, nullptr);
    X509 *cert = strip_exts(orig);
    X509V3_CTX ctx;
    // The certificate is its own issuer here, so the authority key identifier has to come from the
    // subject key identifier added in the same call. That is why the build order matters.
    X509V3_ctx_setup(&ctx, cert, cert, nullptr, nullptr, 0);
    X509V3_ctx_attach_conf(&ctx, conf.get());
    ASSERT_EQ(X509V3_EXT_add_section_cert(conf.get(), &ctx, "s", cert), 1);
    const X509_EXTENSIONS *exts = X509_get0_extensions(cert);
    EXPECT_EQ(ext_names(exts), (std::vector<std::string>{"basicConstraints",
                                                         "subjectKeyIdentifier",
                                                         "authorityKeyIdentifier", "keyUsage"}));
    // The fresh identifier is the SHA-1 of the key bits, and the authority
    // key identifier copies it.
    const std::string skid = ext_hex(exts, NID_subjectKeyIdentifier);
    EXPECT_EQ(skid, nettle_keyid(orig));
    // The subject value is 04 14 and 20 hash bytes; substr(4) drops those two header bytes. The
    // authority value wraps the same hash as 30 16 (a sequence of 22 bytes) and 80 14 (tag [0], 20
    // bytes).
    EXPECT_EQ(ext_hex(exts, NID_authorityKeyIdentifier), "30168014" + skid.substr(4));
    X509_free(cert);
    X509_free(orig);
}

TEST(ExtSection, ReplaceFlagAndEmptyResults)
{
    // In [bad] the first line is valid and the second is not, so a failure comes after one
    // extension has already been built.
    Conf conf("[s]\nbasicConstraints = CA:FALSE\n[none]\nsubjectKeyIdentifier = none\n"
              "authorityKeyIdentifier = none\n[bad]\nkeyUsage = digitalSignature\n"
              "basicConstraints = CA:maybe\n");
    X509V3_CTX ctx;
    X509V3_ctx_setup(&ctx, nullptr, nullptr, nullptr, nullptr, X509V3_CTX_REPLACE);
    X509V3_ctx_attach_conf(&ctx, conf.get());
    X509_EXTENSIONS *list = nullptr;
    X509_EXTENSION *bc = X509V3_EXT_nconf(conf.get(), &ctx, "basicConstraints", "CA:TRUE");
    X509_EXTENSION *ku = X509V3_EXT_nconf(conf.get(), &ctx, "keyUsage", "cRLSign");
    // The list gets copies: bc goes in twice, and bc and ku are still freed separately at the end.
    // It now holds basicConstraints, keyUsage, basicConstraints.
    X509v3_add_ext(&list, bc, -1);
    X509v3_add_ext(&list, ku, -1);
    X509v3_add_ext(&list, bc, -1);
    ASSERT_EQ(X509V3_EXT_add_section_sk(conf.get(), &ctx, "s", &list), 1);
    // Both old basicConstraints are gone, not just the first, and the new one stands at the end
    // instead of taking an old position.
    EXPECT_EQ(ext_names(list), (std::vector<std::string>{"keyUsage", "basicConstraints"}));
    // CA:FALSE is the default and is not encoded, leaving an empty sequence. This tells the new
    // value from the old CA:TRUE.
    EXPECT_EQ(ext_hex(list, NID_basicConstraints), "3000");

    // Without the flag the new one is appended beside the old.
    ctx.flags = 0;
    ASSERT_EQ(X509V3_EXT_add_section_sk(conf.get(), &ctx, "s", &list), 1);
    EXPECT_EQ(ext_names(list),
              (std::vector<std::string>{"keyUsage", "basicConstraints", "basicConstraints"}));

    // A failing line keeps what the lines before it added.
    ASSERT_EQ(X509V3_EXT_add_section_sk(conf.get(), &ctx, "bad", &list), 0);
    // The trailing keyUsage comes from the first line of [bad]; the failing basicConstraints line
    // added nothing.
    EXPECT_EQ(ext_names(list), (std::vector<std::string>{"keyUsage", "basicConstraints",
                                                         "basicConstraints", "keyUsage"}));
    ERR_clear_error();
    tsrn_x509_extensions_free(list);

    // Empty identifiers are left out: a null list stays null.
    X509_EXTENSIONS *empty = nullptr;
    ASSERT_EQ(X509V3_EXT_add_section_sk(conf.get(), &ctx, "none", &empty), 1);
    EXPECT_EQ(empty, nullptr);
    // A null out-pointer only checks; a missing section fails.
    EXPECT_EQ(X509V3_EXT_add_section_sk(conf.get(), &ctx, "s", nullptr), 1);
    // Checking without a list still parses the values, so the bad line is reported here too.
    EXPECT_EQ(X509V3_EXT_add_section_sk(conf.get(), &ctx, "bad", nullptr), 0);
    EXPECT_EQ(X509V3_EXT_add_section_sk(conf.get(), nullptr, "nowhere", nullptr), 0);
    ERR_clear_error();
    X509_EXTENSION_free(bc);
    X509_EXTENSION_free(ku);
}

TEST(ExtSection, BadLineLeavesCertificateUnchanged)
{
    // The type name is in lower case, which the parser refuses; the accepted spelling is DNS.
    Conf conf("[bad]\nsubjectAltName = dns:x\n");
    X509 *cert = load_cert("certtool_p256_ee.der");
    ASSERT_NE(cert, nullptr);
    unsigned char *before = nullptr;
    // i2d_X509 allocates the buffer because the pointer is null; the test frees it with TSRN_free.
    const int n = i2d_X509(cert, &before);
    X509V3_CTX ctx;
    X509V3_ctx_setup(&ctx, nullptr, cert, nullptr, nullptr, 0);
    X509V3_ctx_attach_conf(&ctx, conf.get());
    EXPECT_EQ(X509V3_EXT_add_section_cert(conf.get(), &ctx, "bad", cert), 0);
    ERR_clear_error();
    unsigned char *after = nullptr;
    // The lengths must match before the bytes are compared, since both ranges below are built with
    // n.
    ASSERT_EQ(i2d_X509(cert, &after), n);
    EXPECT_EQ(Bytes(before, before + n), Bytes(after, after + n));
    TSRN_free(before);
    TSRN_free(after);
    X509_free(cert);
}

// One authority key identifier setting and its outcome. The want text is matched in full,
// including any bracketed error data.
struct AkidRow {
    const char *value;
    // False selects the copy of the CA stripped of extensions, which has no key identifier to
    // offer.
    bool issuer_has_skid;
    // "K" key identifier, "I" issuer name, "S" serial; or the error reasons
    const char *want;
};

TEST(ExtKeyId, AuthorityKeyIdRules)
{
    X509 *ca = load_cert("certtool_p256_ca.der");
    X509 *ee = load_cert("certtool_p256_ee.der");
    ASSERT_NE(ca, nullptr);
    ASSERT_NE(ee, nullptr);
    X509 *bare_ca = strip_exts(ca);
    // A plain "issuer" beside "keyid" is a fallback: with a key identifier present the result is
    // K, without one it is IS. "issuer:always" adds name and serial anyway, giving KIS.
    // "keyid:always" turns a missing identifier into an error.
    const std::vector<AkidRow> rows = {
        {"keyid", true, "K"},
        {"keyid, issuer", true, "K"},
        {"keyid, issuer", false, "IS"},
        {"keyid, issuer:always", true, "KIS"},
        {"issuer", true, "IS"},
        {"keyid:always", true, "K"},
        {"keyid:always", false, "123"},
        {"keyid:nonss", true, "K"},
        {"issuer:nonss", true, "IS"},
        {"none", true, ""},
        {"keyid:maybe", true, "120 [name=keyid option=maybe]"},
        {"keyid, keyid", true, "171 [name=keyid]"},
        {"keyid, none", true, "171 [name=none]"},
        {"serial", true, "172 [name=serial]"},
    };
    Conf conf("");
    for (const AkidRow &r : rows) {
        X509V3_CTX ctx;
        X509V3_ctx_setup(&ctx, r.issuer_has_skid ? ca : bare_ca, ee, nullptr, nullptr, 0);
        ERR_clear_error();
        X509_EXTENSION *ext =
            X509V3_EXT_nconf_nid(conf.get(), &ctx, NID_authorityKeyIdentifier, r.value);
        std::string got;
        if (ext == nullptr) {
            // The first queued reason is the one compared. The "?" keeps a failure without any
            // error apart from the "none" row, whose expected text is empty.
            const std::vector<std::string> errs = drain_errors();
            got = errs.empty() ? "?" : errs[0];
        } else {
            // Through the printer: names say which parts are there.
            const std::string text = printed(ext);
            // The key identifier is recognised in two printed forms: after a "keyid:" label, or as
            // bare hex pairs, where the third character is a colon.
            if (text.find("keyid:") != std::string::npos
                || (text.size() > 2 && text[2] == ':'))
                got += "K";
            if (text.find("DirName:") != std::string::npos)
                got += "I";
            if (text.find("serial:") != std::string::npos)
                got += "S";
            // A key identifier alone is the issuer's.
            if (got == "K") {
                // Same rewrapping as in the section test: the 04 14 header is cut from the CA's
                // value and the authority prefix is put in front.
                EXPECT_EQ(value_hex(ext), "30168014" + skid_hex(ca).substr(4)) << r.value;
            }
            X509_EXTENSION_free(ext);
        }
        EXPECT_EQ(got, r.want) << r.value << (r.issuer_has_skid ? "" : " (issuer without SKID)");
    }
    // Test mode builds an empty value without an issuer.
    X509V3_CTX ctx;
    X509V3_ctx_setup(&ctx, nullptr, nullptr, nullptr, nullptr, X509V3_CTX_TEST);
    X509_EXTENSION *ext = X509V3_EXT_nconf_nid(conf.get(), &ctx, NID_authorityKeyIdentifier, "keyid");
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(value_hex(ext), "3000");
    X509_EXTENSION_free(ext);
    // With neither issuer nor test flag the same value must fail, so the empty sequence above is
    // due to the flag alone.
    X509V3_ctx_setup(&ctx, nullptr, ee, nullptr, nullptr, 0);
    EXPECT_EQ(X509V3_EXT_nconf_nid(conf.get(), &ctx, NID_authorityKeyIdentifier, "keyid"), nullptr);
    EXPECT_EQ(drain_errors()[0], "121");
    X509_free(bare_ca);
    X509_free(ca);
    X509_free(ee);
}

TEST(ExtKeyId, SubjectKeyIdForms)
{
    X509 *ee = load_cert("certtool_p256_ee.der");
    ASSERT_NE(ee, nullptr);
    Conf conf("");
    const std::string own = nettle_keyid(ee);
    // One subject key identifier setting: context flags, subject certificate and value text. A
    // null subject leaves "hash" without a key.
    struct Row {
        int flags;
        X509 *subject;
        const char *value;
        std::string want;  // DER value, or the first error reason
    } rows[] = {
        {0, ee, "hash", own},
        {X509V3_CTX_TEST, nullptr, "hash", "0400"},
        {0, nullptr, "hash", "125"},
        {0, ee, "none", "0400"},
        {0, ee, "01:02:0a", "040301020A"},
        {0, ee, "x", "128"},
    };
    // Expected "0400" is an empty octet string, given both by "none" and by "hash" in test mode.
    // "01:02:0a" becomes 04 03 01 02 0A: tag, length 3, then the bytes without colons.
    for (const Row &r : rows) {
        X509V3_CTX ctx;
        X509V3_ctx_setup(&ctx, nullptr, r.subject, nullptr, nullptr, r.flags);
        ERR_clear_error();
        X509_EXTENSION *ext = X509V3_EXT_nconf(conf.get(), &ctx, "subjectKeyIdentifier", r.value);
        std::string got;
        if (ext == nullptr) {
            const std::vector<std::string> errs = drain_errors();
            // Cut to the three-digit reason, so error data after it does not take part in the
            // comparison.
            got = errs.empty() ? "?" : errs[0].substr(0, 3);
        } else {
            got = value_hex(ext);
        }
        EXPECT_EQ(got, r.want) << r.value;
        X509_EXTENSION_free(ext);
    }
    X509_free(ee);
}

// Builds an unsigned certificate with nothing but a subject name. The entries are appended in the
// given order, which the copied e-mail addresses are expected to follow. The caller frees the
// result.
X509 *cert_with_subject(const std::vector<std::pair<std::string, std::string>> &entries)
{
    X509 *x = X509_new();
    X509_NAME *nm = X509_NAME_new();
    for (const auto &e : entries)
        X509_NAME_add_entry_from_text(nm, e.first.c_str(), MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char *>(e.second.c_str()),
                                      -1, -1, 0);
    // The certificate takes its own copy of the name, so nm is still freed here.
    X509_set_subject_name(x, nm);
    X509_NAME_free(nm);
    return x;
}

TEST(ExtSection, EmailAndIssuerCopies)
{
    X509 *two = cert_with_subject({{"CN", "x"}, {"emailAddress", "a@x"}, {"emailAddress", "b@x"}});
    X509 *none = cert_with_subject({{"CN", "y"}});
    X509 *issuer = load_cert("certtool_p256_ee.der");  // has subject alternative names
    X509 *ca = load_cert("certtool_p256_ca.der");      // has none
    Conf conf("");
    // In 300A 8103614078 8103624078 the sequence holds 10 bytes: two entries of tag 81, length 3
    // and the text a@x or b@x. 820164 is the DNS name "d". A source with nothing to copy gives the
    // empty sequence 3000.
    struct Row {
        const char *name;
        const char *value;
        int flags;
        X509 *subject;
        X509 *iss;
        // Holds the hex value, the three-digit reason of an expected failure, or an empty string
        // for the row whose result is compared with the issuer's own names.
        const char *want;
    } rows[] = {
        {"subjectAltName", "email:copy", 0, two, nullptr, "300A" "8103614078" "8103624078"},
        {"subjectAltName", "email:copy", X509V3_CTX_TEST, nullptr, nullptr, "3000"},
        {"subjectAltName", "email:copy, DNS:d", 0, none, nullptr, "3003" "820164"},
        {"subjectAltName", "email:move", 0, two, nullptr, "128"},
        {"subjectAltName", "email:move", 0, none, nullptr, "3000"},
        {"issuerAltName", "issuer:copy", 0, nullptr, ca, "3000"},
        {"issuerAltName", "issuer:copy", X509V3_CTX_TEST, nullptr, nullptr, "3000"},
        {"issuerAltName", "issuer:copy, DNS:d", 0, nullptr, issuer, ""},
    };
    for (const Row &r : rows) {
        X509V3_CTX ctx;
        X509V3_ctx_setup(&ctx, r.iss, r.subject, nullptr, nullptr, r.flags);
        ERR_clear_error();
        X509_EXTENSION *ext = X509V3_EXT_nconf(conf.get(), &ctx, r.name, r.value);
        if (ext == nullptr) {
            const std::vector<std::string> errs = drain_errors();
            // Takes the last queued reason, unlike the key identifier tests, which take the first.
            EXPECT_EQ(errs.empty() ? "" : errs.back().substr(0, 3), r.want) << r.value;
            continue;
        }
        if (r.want[0] != '\0') {
            EXPECT_EQ(value_hex(ext), r.want) << r.value;
        } else {
            // The issuer's names in order, then the new one.
            const std::string san = ext_hex(X509_get0_extensions(r.iss), NID_subjectAltName);
            const std::string got = value_hex(ext);
            // The last six hex digits are the three bytes of the DNS entry, so the added name must
            // come after the copied ones.
            EXPECT_EQ(got.substr(got.size() - 6), "820164");
            // The outer lengths differ because of the added name, so only the contents are
            // searched for. substr(4) removes the sequence tag and one length byte, which holds
            // while the issuer's names take less than 128 bytes.
            EXPECT_NE(got.find(san.substr(4)), std::string::npos);
        }
        X509_EXTENSION_free(ext);
    }
    X509_free(two);
    X509_free(none);
    X509_free(issuer);
    X509_free(ca);
}

}  // namespace
