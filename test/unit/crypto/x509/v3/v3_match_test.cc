// Host, e-mail, mailbox and IP matching against certificates made by GnuTLS
// certtool, compared with certtool's own verdicts (test/vectors/x509_names).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/x509.h"
#include "tessarn/x509v3.h"

namespace {

// Matches names against certificates read from this directory and compares the answers with
// recorded verdicts and with tables of rules. cert() loads and caches a certificate, and match()
// sends a wanted name to the host, IP, e-mail or mailbox matcher. The verdict test runs each line
// of verdicts.txt through both and consults kDifferences where another answer is expected; the
// remaining tests call the matchers directly, with flags and lengths. Certificates belong to the
// cache, so tests must not free them.
const std::string kDir = TESSARN_TEST_VECTORS_DIR "/x509_names/";

// Lets unique_ptr release a certificate through the library instead of delete.
struct X509Free {
    void operator()(X509 *x) const { X509_free(x); }
};
using CertPtr = std::unique_ptr<X509, X509Free>;

// Returns a borrowed pointer that stays valid for the rest of the run. A file that can't be read
// gives an empty buffer, from which nothing decodes, so the result is null; a null is not
// remembered and the next call tries again.
X509 *cert(const std::string &file)
{
    static std::map<std::string, CertPtr> cache;
    // Creates an empty slot for a new file. The reference stays good because map nodes do not
    // move.
    auto &slot = cache[file];
    if (!slot) {
        std::ifstream f(kDir + file, std::ios::binary);
        const std::vector<unsigned char> der((std::istreambuf_iterator<char>(f)),
                                            std::istreambuf_iterator<char>());
        // d2i_X509 advances the pointer it is given, so it gets a separate variable.
        const unsigned char *p = der.data();
        slot.reset(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    }
    return slot.get();
}

// A wanted host that reads as an IP address is matched as one, as certtool
// does with --verify-hostname.
int match_host_or_ip(X509 *x, const std::string &name, unsigned flags)
{
    // Null means the text is no IP address, and the name is then matched as a host. The split is
    // needed because X509_match_host does not look at IP names.
    ASN1_OCTET_STRING *ip = X509V3_parse_ip_address(name.c_str());
    if (ip == nullptr)
        return X509_match_host(x, name.c_str(), 0, flags, nullptr);
    // The address bytes belong to ip, so it is freed only after the match.
    const int r = X509_match_ip(x, ASN1_STRING_get0_data(ip), ASN1_STRING_get_length(ip), flags);
    ASN1_STRING_free(ip);
    return r;
}

// A kind other than "host" is taken as an e-mail address. Its two results are folded into 1 or 0,
// so an error code such as -2 counts as no match, while the host branch passes its result on as it
// is.
int match(X509 *x, const std::string &kind, const std::string &name, unsigned flags)
{
    if (kind == "host")
        return match_host_or_ip(x, name, flags);
    // an internationalised address is a mailbox name when it is not ASCII
    return X509_match_email(x, name.c_str(), 0, flags) == 1
                   || X509_match_utf8_mailbox(x, name.c_str(), 0, flags) == 1
               ? 1
               : 0;
}

// Where our default answer differs from certtool's, the rule behind it and
// the flags (if any) that give certtool's answer.
struct Difference {
    // File and name together are the key for a verdict line; the kind is not compared.
    const char *file, *name;
    unsigned peer_flags;  // 0: no flag gives certtool's answer
    const char *rule;
};
// Differences go both ways: for cn.example.com certtool says 1 and we say 0 until the subject flag
// is given, while for a.b.example we say 1 and certtool 0 until partial wildcards are refused.
// Each pair of file and name may appear once only.
const Difference kDifferences[] = {
    {"cn_only.der", "cn.example.com", X509_MATCH_ALWAYS_CHECK_SUBJECT,
     "certtool falls back to the subject commonName when there is no DNS name; "
     "here the subject is consulted only on request"},
    {"cn_only.der", "subject@example.com", X509_MATCH_ALWAYS_CHECK_SUBJECT,
     "the same fallback to the subject emailAddress attribute"},
    {"dns_partial.der", "a.b.example", X509_MATCH_NO_PARTIAL_WILDCARDS,
     "a '*' ending the first label ('a*') is a wildcard here unless partial "
     "wildcards are refused; certtool refuses them always"},
    {"dns_partial.der", "abc.b.example", X509_MATCH_NO_PARTIAL_WILDCARDS,
     "the same partial wildcard"},
    {"email.der", "alice@Example.com", 0,
     "the local part of an address is compared exactly here (case-sensitive "
     "by RFC 5321); certtool ignores its case"},
    {"mailbox.der", "δοκιμή@παράδειγμα.δοκιμή", 0,
     "certtool --verify-email does not read SmtpUTF8Mailbox names"},
};

TEST(X509Match, SameVerdictsAsCerttool)
{
    std::ifstream f(kDir + "verdicts.txt");
    ASSERT_TRUE(f) << "verdicts.txt";
    std::string line;
    bool any = false;
    while (std::getline(f, line)) {
        // Fields are separated by white space, so a name cannot contain any. A line that ends
        // before its verdict leaves peer at -1.
        std::istringstream in(line);
        std::string file, kind, name;
        int peer = -1;
        in >> file >> kind >> name >> peer;
        X509 *x = cert(file);
        ASSERT_NE(x, nullptr) << file;
        any = true;
        const Difference *diff = nullptr;
        for (const auto &d : kDifferences)
            if (file == d.file && name == d.name)
                diff = &d;
        const int ours = match(x, kind, name, 0);
        if (diff == nullptr) {
            EXPECT_EQ(ours, peer) << line;
            continue;
        }
        // A listed difference that no longer exists fails too, which keeps the table from going
        // stale.
        EXPECT_NE(ours, peer) << line << ": listed as a difference (" << diff->rule << ")";
        if (diff->peer_flags != 0) {
            // The flags must turn our answer into certtool's, which shows that the stated rule is
            // the real cause.
            EXPECT_EQ(match(x, kind, name, diff->peer_flags), peer) << line;
        }
    }
    // Without this, a file with no lines would pass, having compared nothing.
    EXPECT_TRUE(any) << "verdicts.txt is empty";
}

// The wildcard, sub-domain, subject and length rules on the same
// certificates, with the flags certtool has no switch for.
TEST(X509Match, HostRules)
{
    const unsigned kAlways = X509_MATCH_ALWAYS_CHECK_SUBJECT;
    const struct {
        const char *file, *name;
        unsigned flags;
        int want;
    } cases[] = {
        {"dns_wild.der", "x.a.b.example", X509_MATCH_MULTI_LABEL_WILDCARDS, 1},
        {"dns_wild.der", "a.b.example", X509_MATCH_NO_WILDCARDS, 0},
        {"dns_wild.der", "*.b.example", X509_MATCH_NO_WILDCARDS, 1},
        {"dns_wild.der", "*.b.example", 0, 1},  // a covered "*" matches
        {"dns_wild.der", "a_b.b.example", 0, 0},
        // a wanted name starting with '.' is compared with the name's text,
        // never through the wildcard: ".b.example" ends "*.b.example"
        {"dns_wild.der", ".b.example", 0, 1},
        {"dns_wild.der", ".a.b.example", 0, 0},
        {"dns_partial.der", "a.b.example", 0, 1},
        {"dns_partial.der", "xn--a.b.example", 0, 0},  // IDNA behind a partial wildcard
        {"dns_infix.der", "X*Y.B.EXAMPLE", 0, 1},
        {"dns_exact.der", ".example.com", 0, 1},
        {"dns_exact.der", ".example.com", X509_MATCH_SINGLE_LABEL_SUBDOMAINS, 1},
        {"dns_exact.der", ".com", 0, 1},
        {"dns_exact.der", ".com", X509_MATCH_SINGLE_LABEL_SUBDOMAINS, 0},
        {"dns_exact.der", ".www.example.com", 0, 0},
        {"dns_exact.der", "www.example.com.", 0, 0},
        {"cn_only.der", "cn.example.com", kAlways, 1},
        {"cn_only.der", "CN.EXAMPLE.COM", kAlways, 1},
        {"cn_only.der", "cn.example.com", kAlways | X509_MATCH_NEVER_CHECK_SUBJECT, 0},
        {"cn_only.der", "cn.example.com", X509_MATCH_NEVER_CHECK_SUBJECT, 0},
        {"dns_exact.der", "names", kAlways, 1},  // subject after the alternative names
        {"dns_exact.der", "names", 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(X509_match_host(cert(c.file), c.name, 0, c.flags, nullptr), c.want)
            << c.file << " " << c.name << " flags " << c.flags;
}

TEST(X509Match, HostNameLengthAndCopy)
{
    X509 *x = cert("dns_exact.der");
    ASSERT_NE(x, nullptr);
    const char with_nul[] = "www.example.com";  // 16 bytes with the final NUL
    EXPECT_EQ(X509_match_host(x, with_nul, sizeof(with_nul), 0, nullptr), 1);
    // The length covers the whole text, 3 + 1 + 11 bytes. A zero inside the name gives -2, bad
    // input, as distinct from 0, no match.
    EXPECT_EQ(X509_match_host(x, "www\0example.com", 15, 0, nullptr), -2);
    // A lone zero byte is not trimmed away as a terminator; it is bad input as well.
    EXPECT_EQ(X509_match_host(x, "\0", 1, 0, nullptr), -2);
    EXPECT_EQ(X509_match_host(x, nullptr, 0, 0, nullptr), -2);
    EXPECT_EQ(X509_match_host(x, "www.example.comX", 15, 0, nullptr), 1);  // length counts

    // On a match the caller receives an allocated string and has to release it.
    char *matched = nullptr;
    EXPECT_EQ(X509_match_host(x, "MIXED.example.org", 0, 0, &matched), 1);
    ASSERT_NE(matched, nullptr);
    EXPECT_STREQ(matched, "Mixed.Example.ORG");  // the certificate's spelling
    TSRN_free(matched);
    // Reset so that the next check cannot pass on the old pointer.
    matched = nullptr;
    // A match found in the subject is copied out in the same way.
    EXPECT_EQ(X509_match_host(cert("cn_only.der"), "cn.example.com", 0,
                              X509_MATCH_ALWAYS_CHECK_SUBJECT, &matched),
              1);
    ASSERT_NE(matched, nullptr);
    EXPECT_STREQ(matched, "cn.example.com");
    TSRN_free(matched);
}

TEST(X509Match, EmailMailboxAndIp)
{
    X509 *email = cert("email.der");
    X509 *mailbox = cert("mailbox.der");
    X509 *ip = cert("ip.der");
    X509 *subject = cert("cn_only.der");
    // Has to come before the table, whose rows call the matchers while it is being built.
    ASSERT_TRUE(email && mailbox && ip && subject);
    const char *utf8 = "δοκιμή@παράδειγμα.δοκιμή";
    const struct {
        int got, want;
        const char *what;
    } cases[] = {
        {X509_match_email(email, "Alice@EXAMPLE.COM", 0, 0), 1, "domain case"},
        {X509_match_email(email, "ALICE@Example.com", 0, 0), 0, "local part case"},
        {X509_match_email(email, "Alice@Example.co", 0, 0), 0, "shorter"},
        {X509_match_email(email, "Alice@Example.comm", 17, 0), 1, "given length"},
        {X509_match_email(email, nullptr, 0, 0), 0, "null"},
        {X509_match_email(subject, "subject@example.com", 0, X509_MATCH_ALWAYS_CHECK_SUBJECT), 1,
         "subject attribute"},
        {X509_match_email(subject, "subject@example.com", 0, 0x21), 0, "never the subject"},
        {X509_match_email(mailbox, utf8, 0, 0), 0, "mailbox is no rfc822 name"},
        {X509_match_utf8_mailbox(mailbox, utf8, 0, 0), 1, "mailbox"},
        {X509_match_utf8_mailbox(mailbox, "Δοκιμή@παράδειγμα.δοκιμή", 0, 0), 0,
         "mailbox compared exactly"},
        {X509_match_utf8_mailbox(email, "Alice@Example.com", 0, 0), 0, "rfc822 is no mailbox"},
        {X509_match_ip(ip, reinterpret_cast<const unsigned char *>("\xc0\x00\x02\x07"), 4, 0), 1,
         "IPv4"},
        {X509_match_ip(ip, reinterpret_cast<const unsigned char *>("\xc0\x00\x02\x07\x00"), 5, 0),
         0, "length differs"},
        {X509_match_ip(ip, nullptr, 4, 0), -2, "null address"},
        {X509_match_ip(subject, reinterpret_cast<const unsigned char *>("\xc0\x00\x02\x07"), 4,
                       X509_MATCH_ALWAYS_CHECK_SUBJECT),
         0, "no alternative names"},
        {X509_match_host(ip, "192.0.2.7", 0, 0, nullptr), 0, "IP names are not DNS names"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
