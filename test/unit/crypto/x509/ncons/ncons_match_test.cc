// Name constraints: one table per name type of names against permitted and
// excluded subtrees (expected codes from RFC 5280 4.2.1.10 and the matching
// rules of this library), the minimum/maximum rule, the work limit, the
// common-name fallback, and the configuration-text builder and printer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/x509_cert.h"
#include "internal/obj_nids.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"
#include "tessarn/x509_vfy.h"
#include "tessarn/x509v3.h"

namespace {

// Results expected from NAME_CONSTRAINTS_match_cert and NAME_CONSTRAINTS_match_common_names. They
// are written as plain numbers, so a change of a code's value in the library shows up here as a
// failure.
constexpr int kOk = 0, kLimit = 1, kPermitted = 47, kExcluded = 48, kMinMax = 49,
              kUnsupported = 51, kSyntax = 53;

// Lets CertPtr release the certificate when a test leaves early through a failed assertion.
struct X509Free {
    void operator()(X509 *x) const { X509_free(x); }
};
using CertPtr = std::unique_ptr<X509, X509Free>;
struct NcFree {
    void operator()(NAME_CONSTRAINTS *n) const { NAME_CONSTRAINTS_free(n); }
};
using NcPtr = std::unique_ptr<NAME_CONSTRAINTS, NcFree>;

// "C=US/O=Org/CN=x" style text into a name (each '/' a new RDN).
X509_NAME *name_of(const std::string &text)
{
    // The caller owns the name. Each part needs a '=' between type and value, and a value cannot
    // contain '/', which would start the next part.
    X509_NAME *n = X509_NAME_new();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('/', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(pos, end - pos);
        const size_t eq = part.find('=');
        const std::string value = part.substr(eq + 1);
        // Position -1 appends and the last argument 0 opens a new RDN, so the name keeps the order
        // of the text. The directory name tests depend on that order.
        X509_NAME_add_entry_from_text(n, part.substr(0, eq).c_str(), MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char *>(value.data()),
                                      static_cast<int>(value.size()), -1, 0);
        pos = end + 1;
    }
    return n;
}

// A general name of a type from text; IP constraints carry a mask.
GENERAL_NAME *gen_of(int type, const std::string &text, bool constraint)
{
    // No configuration is handed to a2i_GENERAL_NAME below, so directory names are put together
    // from their text by name_of, and the new general name takes the result over.
    if (type == GEN_DIRNAME) {
        GENERAL_NAME *g = GENERAL_NAME_new();
        GENERAL_NAME_set0_value(g, GEN_DIRNAME, name_of(text));
        return g;
    }
    return a2i_GENERAL_NAME(nullptr, nullptr, nullptr, type, text.c_str(), constraint ? 1 : 0);
}

// An SMTPUTF8 mailbox otherName.
GENERAL_NAME *mailbox_of(const std::string &utf8)
{
    OTHERNAME *on = OTHERNAME_new();
    // OTHERNAME_new has already filled in type_id and value. Both are released before they are
    // replaced, as they would leak otherwise.
    ASN1_OBJECT_free(on->type_id);
    on->type_id = OBJ_nid2obj(NID_id_on_SmtpUTF8Mailbox);
    ASN1_TYPE_free(on->value);
    on->value = ASN1_TYPE_new();
    ASN1_STRING *s = ASN1_STRING_type_new(V_ASN1_UTF8STRING);
    ASN1_STRING_set1_data(s, utf8.data(), utf8.size());
    // Ownership moves inwards to outwards: the value takes the string, and further down the
    // general name takes the otherName. Freeing the returned name releases all of it.
    ASN1_TYPE_set(on->value, V_ASN1_UTF8STRING, s);
    GENERAL_NAME *g = GENERAL_NAME_new();
    GENERAL_NAME_set0_value(g, GEN_OTHERNAME, on);
    return g;
}

// One subtree in text form; base is parsed by gen_of as a constraint, so an address needs its
// mask.
struct Subtree {
    bool permitted;
    int type;
    std::string base;
};

// Builds the constraints from the rows, in their order within each list. The caller owns the
// result.
NAME_CONSTRAINTS *nc_of(const std::vector<Subtree> &subtrees)
{
    NAME_CONSTRAINTS *nc = NAME_CONSTRAINTS_new();
    for (const Subtree &s : subtrees) {
        GENERAL_SUBTREE *sub = GENERAL_SUBTREE_new();
        // A new subtree comes with an empty base, which has to go before the parsed one takes its
        // place.
        GENERAL_NAME_free(sub->base);
        sub->base = gen_of(s.type, s.base, true);
        EXPECT_NE(sub->base, nullptr) << s.base;
        // This is a reference to the list pointer inside nc, so a list made on first use is stored
        // there. A side without rows keeps its null pointer instead of getting an empty list.
        auto &list = s.permitted ? nc->permittedSubtrees : nc->excludedSubtrees;
        if (list == nullptr)
            list = sk_GENERAL_SUBTREE_new_null();
        sk_GENERAL_SUBTREE_push(list, sub);
    }
    return nc;
}

// A certificate with a subject and subject alternative names (unsigned:
// only its names are read).
CertPtr cert_of(const std::string &subject, std::vector<GENERAL_NAME *> alt)
{
    // Takes over the names in alt, which the caller must not free. An empty subject or an empty
    // alt skips that part, so a test can offer the matcher exactly the names it wants checked.
    CertPtr x(X509_new());
    if (!subject.empty()) {
        X509_NAME *n = name_of(subject);
        // The certificate keeps its own copy of the name, so n is freed right after.
        X509_set_subject_name(x.get(), n);
        X509_NAME_free(n);
    }
    if (!alt.empty()) {
        GENERAL_NAMES *gens = GENERAL_NAMES_new();
        for (GENERAL_NAME *g : alt)
            sk_GENERAL_NAME_push(gens, g);
        // The extension holds the DER encoding of the list, not the list itself. This is why gens,
        // together with the names pushed into it, can be freed below.
        X509_EXTENSION *ex = X509V3_EXT_i2d(NID_subjectAltName, 0, gens);
        EXPECT_NE(ex, nullptr);
        X509_add_ext(x.get(), ex, -1);
        X509_EXTENSION_free(ex);
        GENERAL_NAMES_free(gens);
    }
    return x;
}

// One name checked against a set of subtrees, with the code expected from the match. For
// GEN_DIRNAME the text becomes the subject of the certificate; for other types it becomes its one
// alternative name.
struct Case {
    const char *what;
    std::vector<Subtree> nc;
    int type;          // of the checked alternative name
    std::string name;  // its text
    int want;
};

// Short values for Subtree::permitted that keep the tables readable: P for a permitted subtree, E
// for an excluded one.
constexpr bool P = true, E = false;

// Builds fresh constraints and a fresh certificate for each row, so no row can influence another.
void run(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NcPtr nc(nc_of(c.nc));
        // A directory name is tested as the subject, without alternative names. The other types
        // get an empty subject, so the alternative name alone decides the result.
        CertPtr x = c.type == GEN_DIRNAME ? cert_of(c.name, {})
                                          : cert_of("", {gen_of(c.type, c.name, false)});
        EXPECT_EQ(NAME_CONSTRAINTS_match_cert(x.get(), nc.get()), c.want);
    }
}

TEST(NameConstraints, DnsNames)
{
    const std::vector<Subtree> dot = {{P, GEN_DNS, ".example.com"}};
    const std::vector<Subtree> plain = {{P, GEN_DNS, "example.com"}};
    // For "badexample.com" the text does end in "example.com", but the character before it is 'd'
    // and not a dot, so it is refused. In the row with both kinds of subtree, "a.x.example.com"
    // lies in both and the exclusion wins.
    run({
        {"dot base admits one label below", dot, GEN_DNS, "www.example.com", kOk},
        {"dot base admits several labels below", dot, GEN_DNS, "a.b.example.com", kOk},
        {"dot base refuses its own name", dot, GEN_DNS, "example.com", kPermitted},
        {"plain base admits itself", plain, GEN_DNS, "example.com", kOk},
        {"plain base admits names below", plain, GEN_DNS, "www.example.com", kOk},
        {"case is ignored", plain, GEN_DNS, "WWW.Example.COM", kOk},
        {"a mere suffix is no subdomain", plain, GEN_DNS, "badexample.com", kPermitted},
        {"other domain", plain, GEN_DNS, "example.org", kPermitted},
        {"shorter than the base", plain, GEN_DNS, "com", kPermitted},
        {"empty base admits everything", {{P, GEN_DNS, ""}}, GEN_DNS, "any.where", kOk},
        {"excluded subdomain", {{E, GEN_DNS, "bad.example.com"}}, GEN_DNS, "x.bad.example.com",
         kExcluded},
        {"excluded leaves others", {{E, GEN_DNS, "bad.example.com"}}, GEN_DNS, "good.example.com",
         kOk},
        {"permitted then excluded", {{P, GEN_DNS, "example.com"}, {E, GEN_DNS, "x.example.com"}},
         GEN_DNS, "a.x.example.com", kExcluded},
        {"any permitted subtree suffices", {{P, GEN_DNS, "a.com"}, {P, GEN_DNS, "b.com"}},
         GEN_DNS, "www.b.com", kOk},
        {"dNSName subtrees leave e-mail alone", plain, GEN_EMAIL, "user@elsewhere.org", kOk},
    });
}

TEST(NameConstraints, EmailAddresses)
{
    // A base takes one of four forms: a host, a host with a leading dot, a full mailbox or
    // "@host". Unlike for dNSName, a plain host does not admit subdomains. The host compares
    // without regard to case, the local part exactly. An address without '@' gives 53 even when
    // its text equals the base, and in "a@b"@example.com the host starts after the second '@'.
    run({
        {"host base admits that host", {{P, GEN_EMAIL, "example.com"}}, GEN_EMAIL,
         "user@example.com", kOk},
        {"host base: host case ignored", {{P, GEN_EMAIL, "example.com"}}, GEN_EMAIL,
         "user@EXAMPLE.com", kOk},
        {"host base refuses subdomains", {{P, GEN_EMAIL, "example.com"}}, GEN_EMAIL,
         "user@mail.example.com", kPermitted},
        {"dot base admits subdomains", {{P, GEN_EMAIL, ".example.com"}}, GEN_EMAIL,
         "user@mail.example.com", kOk},
        {"dot base refuses the host itself", {{P, GEN_EMAIL, ".example.com"}}, GEN_EMAIL,
         "user@example.com", kPermitted},
        {"mailbox base admits that mailbox", {{P, GEN_EMAIL, "user@example.com"}}, GEN_EMAIL,
         "user@Example.COM", kOk},
        {"mailbox base: local part case matters", {{P, GEN_EMAIL, "user@example.com"}},
         GEN_EMAIL, "User@example.com", kPermitted},
        {"mailbox base: other local part", {{P, GEN_EMAIL, "user@example.com"}}, GEN_EMAIL,
         "other@example.com", kPermitted},
        {"at-host base", {{P, GEN_EMAIL, "@example.com"}}, GEN_EMAIL, "any@example.com", kOk},
        {"no at sign in the address", {{P, GEN_EMAIL, "example.com"}}, GEN_EMAIL, "example.com",
         kSyntax},
        {"excluded host", {{E, GEN_EMAIL, "example.com"}}, GEN_EMAIL, "a@example.com", kExcluded},
        {"the last at sign counts", {{P, GEN_EMAIL, "example.com"}}, GEN_EMAIL,
         "\"a@b\"@example.com", kOk},
    });
}

TEST(NameConstraints, UrisAndAddresses)
{
    run({
        {"URI host equal", {{P, GEN_URI, "www.example.com"}}, GEN_URI,
         "https://www.example.com/path", kOk},
        {"URI host case ignored", {{P, GEN_URI, "www.example.com"}}, GEN_URI,
         "https://WWW.EXAMPLE.com:8443/", kOk},
        {"URI host differs by a character", {{P, GEN_URI, "www.example.com"}}, GEN_URI,
         "https://www.examp1e.com/", kPermitted},
        {"URI host below a plain base", {{P, GEN_URI, "example.com"}}, GEN_URI,
         "https://www.example.com/", kPermitted},
        {"URI dot base", {{P, GEN_URI, ".example.com"}}, GEN_URI, "ldap://ldap.example.com/",
         kOk},
        {"URI dot base refuses its own host", {{P, GEN_URI, ".example.com"}}, GEN_URI,
         "ldap://example.com/", kPermitted},
        {"URI without scheme", {{P, GEN_URI, "example.com"}}, GEN_URI, "example.com/path",
         kSyntax},
        {"IPv4 inside the block", {{P, GEN_IPADD, "192.168.5.0/255.255.255.0"}}, GEN_IPADD,
         "192.168.5.77", kOk},
        {"IPv4 outside the block", {{P, GEN_IPADD, "192.168.5.0/255.255.255.0"}}, GEN_IPADD,
         "192.168.6.1", kPermitted},
        {"IPv6 against an IPv4 block", {{P, GEN_IPADD, "192.168.5.0/255.255.255.0"}}, GEN_IPADD,
         "2001:db8::1", kPermitted},
        {"IPv6 inside its block", {{P, GEN_IPADD, "2001:db8::/ffff:ffff::"}}, GEN_IPADD,
         "2001:db8:1::5", kOk},
        {"IPv4 excluded block", {{E, GEN_IPADD, "10.0.0.0/255.0.0.0"}}, GEN_IPADD, "10.9.9.9",
         kExcluded},
        {"IPv4 outside the excluded block", {{E, GEN_IPADD, "10.0.0.0/255.0.0.0"}}, GEN_IPADD,
         "11.0.0.1", kOk},
    });
}

TEST(NameConstraints, DirectoryNames)
{
    // The base has to match the leading RDNs of the subject. C=US/O=Org therefore admits itself
    // and C=US/O=Org/CN=leaf, but a base of three RDNs cannot match a subject that has only its
    // first two.
    run({
        {"subject below the base", {{P, GEN_DIRNAME, "C=US/O=Org"}}, GEN_DIRNAME,
         "C=US/O=Org/CN=leaf", kOk},
        {"subject equal to the base", {{P, GEN_DIRNAME, "C=US/O=Org"}}, GEN_DIRNAME,
         "C=US/O=Org", kOk},
        {"canonical form ignores case and spaces", {{P, GEN_DIRNAME, "C=US/O=Org"}},
         GEN_DIRNAME, "C=us/O=  org /CN=leaf", kOk},
        {"other organisation", {{P, GEN_DIRNAME, "C=US/O=Org"}}, GEN_DIRNAME,
         "C=US/O=Other/CN=leaf", kPermitted},
        {"subject shorter than the base", {{P, GEN_DIRNAME, "C=US/O=Org/OU=Unit"}}, GEN_DIRNAME,
         "C=US/O=Org", kPermitted},
        {"excluded subtree", {{E, GEN_DIRNAME, "C=US/O=Org/OU=Bad"}}, GEN_DIRNAME,
         "C=US/O=Org/OU=Bad/CN=x", kExcluded},
    });
}

TEST(NameConstraints, SubjectEmailAttributesAndOtherTypes)
{
    // The certificates of this test carry no rfc822Name, so the e-mail subtree can act only on the
    // subject attribute or on the otherName mailbox.
    NcPtr nc(nc_of({{P, GEN_EMAIL, "example.com"}}));
    // The subject's emailAddress attribute is checked as an rfc822Name.
    CertPtr in = cert_of("CN=a/emailAddress=a@example.com", {});
    CertPtr out = cert_of("CN=a/emailAddress=a@example.org", {});
    EXPECT_EQ(NAME_CONSTRAINTS_match_cert(in.get(), nc.get()), kOk);
    EXPECT_EQ(NAME_CONSTRAINTS_match_cert(out.get(), nc.get()), kPermitted);

    // A registeredID under a registeredID subtree is a type that is not
    // supported; without such a subtree it is not looked at.
    NcPtr rid(nc_of({{P, GEN_RID, "1.2.3.4"}}));
    CertPtr with_rid = cert_of("", {gen_of(GEN_RID, "1.2.3.4", false)});
    // The two ids are equal and the result is still 51: the type itself cannot be compared, so a
    // permitted subtree of it never lets a name through.
    EXPECT_EQ(NAME_CONSTRAINTS_match_cert(with_rid.get(), rid.get()), kUnsupported);
    EXPECT_EQ(NAME_CONSTRAINTS_match_cert(with_rid.get(), nc.get()), kOk);

    // An SMTPUTF8 mailbox is checked against rfc822Name subtrees, with the
    // base's A-labels turned into U-labels.
    NcPtr idn(nc_of({{P, GEN_EMAIL, "xn--bcher-kva.example"}}));
    // The base label "bcher-kva" decodes to "bücher", which equals the host of this mailbox. The
    // spelling "buecher" is a different host and gives 47, and a mailbox without '@' gives 53, as
    // for plain addresses.
    CertPtr box = cert_of("", {mailbox_of("user@b\xc3\xbc" "cher.example")});
    CertPtr other_box = cert_of("", {mailbox_of("user@buecher.example")});
    CertPtr bad_box = cert_of("", {mailbox_of("no-at-sign")});
    EXPECT_EQ(NAME_CONSTRAINTS_match_cert(box.get(), idn.get()), kOk);
    EXPECT_EQ(NAME_CONSTRAINTS_match_cert(other_box.get(), idn.get()), kPermitted);
    EXPECT_EQ(NAME_CONSTRAINTS_match_cert(bad_box.get(), idn.get()), kSyntax);
    // The leading dot keeps its meaning after the conversion: mail.bücher.example is admitted, the
    // host bücher.example itself is not.
    NcPtr dot_idn(nc_of({{P, GEN_EMAIL, ".xn--bcher-kva.example"}}));
    CertPtr sub_box = cert_of("", {mailbox_of("u@mail.b\xc3\xbc" "cher.example")});
    EXPECT_EQ(NAME_CONSTRAINTS_match_cert(sub_box.get(), dot_idn.get()), kOk);
    EXPECT_EQ(NAME_CONSTRAINTS_match_cert(box.get(), dot_idn.get()), kPermitted);
}

TEST(NameConstraints, MinimumAndMaximumAreRefused)
{
    // Takes the single subtree made by nc_of and gives it an explicit minimum and, on request, a
    // maximum of 5. The result is held by a temporary in the calls below, which lives until the
    // match has returned.
    auto with_range = [](long min, bool max) {
        NAME_CONSTRAINTS *nc = nc_of({{P, GEN_DNS, "example.com"}});
        GENERAL_SUBTREE *sub = sk_GENERAL_SUBTREE_value(nc->permittedSubtrees, 0);
        sub->minimum = ASN1_INTEGER_new();
        ASN1_INTEGER_set(sub->minimum, min);
        if (max) {
            sub->maximum = ASN1_INTEGER_new();
            ASN1_INTEGER_set(sub->maximum, 5);
        }
        return NcPtr(nc);
    };
    CertPtr dns = cert_of("", {gen_of(GEN_DNS, "www.example.com", false)});
    CertPtr mail = cert_of("", {gen_of(GEN_EMAIL, "a@b.c", false)});
    // A minimum of 0 that is written out counts like an absent one. Any other minimum is refused,
    // and so is a maximum, even next to a minimum of 0, although the name itself lies within the
    // subtree.
    EXPECT_EQ(NAME_CONSTRAINTS_match_cert(dns.get(), with_range(0, false).get()), kOk);
    EXPECT_EQ(NAME_CONSTRAINTS_match_cert(dns.get(), with_range(1, false).get()), kMinMax);
    EXPECT_EQ(NAME_CONSTRAINTS_match_cert(dns.get(), with_range(0, true).get()), kMinMax);
    // Only names of the subtree's type are affected.
    EXPECT_EQ(NAME_CONSTRAINTS_match_cert(mail.get(), with_range(1, true).get()), kOk);
}

TEST(NameConstraints, WorkLimit)
{
    // names x subtrees may reach 2^20 but not pass it.
    auto check = [](int names, int subtrees) {
        std::vector<GENERAL_NAME *> alt;
        for (int i = 0; i < names; i++)
            alt.push_back(gen_of(GEN_DNS, "h" + std::to_string(i) + ".example.com", false));
        CertPtr x = cert_of("", alt);
        std::vector<Subtree> st;
        for (int i = 0; i < subtrees; i++)
            st.push_back({E, GEN_DNS, "x" + std::to_string(i) + ".example.org"});
        NcPtr nc(nc_of(st));
        return NAME_CONSTRAINTS_match_cert(x.get(), nc.get());
    };
    // 1025 * 1025 = 1050625 is above 2^20 = 1048576, while 1024 * 1024 is exactly 2^20 and still
    // allowed.
    EXPECT_EQ(check(1025, 1025), kLimit);
    EXPECT_EQ(check(1024, 1024), kOk);
}

TEST(NameConstraints, CommonNamesThatLookLikeHosts)
{
    NcPtr nc(nc_of({{P, GEN_DNS, "example.com"}}));
    // A common name is checked as a dNSName only when it looks like a host. No dot, a space, an
    // empty label, a hyphen at either end of a label or a trailing dot all rule that out, and the
    // name passes unchecked. An underscore does not, so "under_score.example.org" is compared and
    // refused. Names outside example.com were chosen for the odd forms, since 0 then shows that
    // they were skipped.
    const struct {
        const char *cn;
        int want;
    } rows[] = {
        {"www.example.com", kOk},       {"www.example.org", kPermitted},
        {"no_dots", kOk},               {"Example Person", kOk},
        {"-lead.example.org", kOk},     {"a..b.org", kOk},
        {"a.-b.org", kOk},              {"a-.b.org", kOk},
        {"trail.example.org.", kOk},    {"under_score.example.org", kPermitted},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.cn);
        CertPtr x = cert_of(std::string("CN=") + r.cn, {});
        EXPECT_EQ(NAME_CONSTRAINTS_match_common_names(x.get(), nc.get()), r.want);
    }
    // The ordinary check does not read common names.
    CertPtr x = cert_of("CN=www.example.org", {});
    EXPECT_EQ(NAME_CONSTRAINTS_match_cert(x.get(), nc.get()), kOk);
}

std::string printed(X509_EXTENSION *ex)
{
    BIO *b = BIO_new(BIO_s_mem());
    X509V3_EXT_print(b, ex, 0, 0);
    char *p = nullptr;
    const long n = BIO_get_mem_data(b, &p);
    // The pointer leads into memory owned by the BIO, so the text is copied before the BIO is
    // freed.
    std::string s(p, static_cast<size_t>(n));
    BIO_free(b);
    return s;
}

TEST(NameConstraints, BuiltFromTextAndPrinted)
{
    X509V3_CTX ctx;
    X509V3_ctx_setup(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    // Each entry is the word permitted or excluded, a ';', then type and value as for an ordinary
    // general name. The printer groups the entries under one heading per list, indented by two
    // spaces, whatever the order in the text.
    X509_EXTENSION *ex = X509V3_EXT_nconf_nid(
        nullptr, &ctx, NID_nameConstraints,
        "permitted;DNS:.example.com, permitted;IP:192.168.0.0/255.255.0.0, "
        "excluded;email:bad.example.com");
    ASSERT_NE(ex, nullptr);
    EXPECT_EQ(printed(ex),
              "Permitted:\n  DNS:.example.com\n  IP:192.168.0.0/255.255.0.0\n"
              "Excluded:\n  email:bad.example.com");

    // The extension decodes back through the cache of a certificate.
    CertPtr ca(X509_new());
    X509_add_ext(ca.get(), ex, -1);
    X509_EXTENSION_free(ex);
    // Called for its side effect: it makes the library decode the extensions and fill ca->nc,
    // which is read next. The extension has to be added before this call.
    X509_ca_status(ca.get());
    // These constraints belong to the certificate, so they are held in a plain pointer and not in
    // an NcPtr, which would free them a second time.
    const auto *nc = static_cast<const NAME_CONSTRAINTS *>(ca->nc);
    ASSERT_NE(nc, nullptr);
    EXPECT_EQ(sk_GENERAL_SUBTREE_num(nc->permittedSubtrees), 2);
    EXPECT_EQ(sk_GENERAL_SUBTREE_num(nc->excludedSubtrees), 1);
    CertPtr leaf = cert_of("", {gen_of(GEN_IPADD, "192.168.44.1", false),
                                gen_of(GEN_DNS, "www.example.com", false)});
    EXPECT_EQ(NAME_CONSTRAINTS_match_cert(leaf.get(), nc), kOk);

    // Names other than permitted/excluded with a type are refused.
    ERR_clear_error();
    // The first text has no ';' with a type after permitted, the second starts with an unknown
    // word, and the third names an unknown type.
    for (const char *bad : {"permitted:DNS.example.com", "allowed;DNS:example.com",
                            "permitted;foo:bar"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(X509V3_EXT_nconf_nid(nullptr, &ctx, NID_nameConstraints, bad), nullptr);
    }
    ERR_clear_error();
}

// A mailbox otherName can be checked against rfc822Name subtrees, but it may not be the base of a
// subtree itself. Encoding such constraints works; the refusal comes when a certificate's
// extensions are cached.
TEST(NameConstraints, CacheRefusesMailboxSubtrees)
{
    NAME_CONSTRAINTS *nc = NAME_CONSTRAINTS_new();
    nc->excludedSubtrees = sk_GENERAL_SUBTREE_new_null();
    GENERAL_SUBTREE *sub = GENERAL_SUBTREE_new();
    GENERAL_NAME_free(sub->base);
    sub->base = mailbox_of("a@b.c");
    sk_GENERAL_SUBTREE_push(nc->excludedSubtrees, sub);
    X509_EXTENSION *ex = X509V3_EXT_i2d(NID_nameConstraints, 1, nc);
    // The extension already holds the encoded form, so the constraints, with the subtree and the
    // mailbox they own, can go before the certificate is built.
    NAME_CONSTRAINTS_free(nc);
    ASSERT_NE(ex, nullptr);
    CertPtr ca(X509_new());
    X509_add_ext(ca.get(), ex, -1);
    X509_EXTENSION_free(ex);
    // Fills the cache, which records the refused constraints as a flag on the certificate. The
    // flag is read only afterwards, and the returned status is not needed.
    X509_ca_status(ca.get());
    EXPECT_NE(X509_ext_flag_bits(ca.get()) & EXT_FLAG_INVALID, 0u);
    ERR_clear_error();
}

}  // namespace
