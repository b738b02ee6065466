// The extension cache over the certificate corpus (GnuTLS certtool, Botan,
// the purpose certificates and NIST PKITS): every flag the extension list
// decides, and the key usage, basic constraints and extended key usage
// values GnuTLS reads from each certificate.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "cache_util.h"
#include "tessarn/err.h"

namespace {

using namespace cache_test;

// Extended key usage bits by purpose OID.
uint32_t xku_of(const std::string &oid)
{
    static const std::map<std::string, uint32_t> bits = {
        {"1.3.6.1.5.5.7.3.1", XKU_SSL_SERVER},    {"1.3.6.1.5.5.7.3.2", XKU_SSL_CLIENT},
        {"1.3.6.1.5.5.7.3.4", XKU_SMIME},         {"1.3.6.1.5.5.7.3.3", XKU_CODE_SIGN},
        {"1.3.6.1.4.1.311.10.3.3", XKU_SGC},      {"2.16.840.1.113730.4.1", XKU_SGC},
        {"1.3.6.1.5.5.7.3.9", XKU_OCSP_SIGN},     {"1.3.6.1.5.5.7.3.8", XKU_TIMESTAMP},
        {"1.3.6.1.5.5.7.3.10", XKU_DVCS},         {"2.5.29.37.0", XKU_ANYEKU},
    };
    const auto it = bits.find(oid);
    return it == bits.end() ? 0 : it->second;
}

// Extensions whose criticality is understood.
bool supported(const std::string &oid)
{
    static const std::set<std::string> s = {
        "2.16.840.1.113730.1.1", "2.5.29.15", "2.5.29.17", "2.5.29.19", "2.5.29.32",
        "2.5.29.31", "2.5.29.37", "1.3.6.1.5.5.7.1.7", "1.3.6.1.5.5.7.1.8",
        "1.3.6.1.5.5.7.48.1.5", "2.5.29.36", "1.3.6.1.5.5.7.1.14", "2.5.29.30", "2.5.29.33",
        "2.5.29.54"};
    return s.count(oid) != 0;
}

// The flags the extension list alone decides, from what GnuTLS listed.
uint32_t list_flags(const x509_corpus::Cert &c)
{
    uint32_t f = EXT_FLAG_SET;
    if (c.version == 1)
        f |= EXT_FLAG_V1;
    if (c.issuer == c.subject)
        f |= EXT_FLAG_SELF_ISSUED;
    std::set<std::string> seen;
    for (const auto &e : c.exts) {
        if (!seen.insert(e.oid).second)
            return f | EXT_FLAG_DUPLICATE;
        if (e.oid == "2.5.29.46")
            f |= EXT_FLAG_FRESHEST;
        if (e.critical && !supported(e.oid))
            return f | EXT_FLAG_CRITICAL;
    }
    return f;
}

const std::map<std::string, Usage> &usage_by_file()
{
    static const std::map<std::string, Usage> m = [] {
        std::map<std::string, Usage> out;
        for (const Usage &u : usage())
            out[u.file] = u;
        return out;
    }();
    return m;
}

TEST(CacheCorpus, FlagsAndUsageBitsMatchGnuTLS)
{
    const auto &all = x509_corpus::all();
    ASSERT_GT(all.size(), 400u);
    ASSERT_EQ(usage_by_file().size(), all.size() + 16);
    constexpr uint32_t kListed = EXT_FLAG_SET | EXT_FLAG_V1 | EXT_FLAG_SELF_ISSUED
                                 | EXT_FLAG_DUPLICATE | EXT_FLAG_FRESHEST | EXT_FLAG_CRITICAL;
    for (const auto &c : all) {
        SCOPED_TRACE(c.file);
        X509Ptr x = decode(c.der);
        ASSERT_TRUE(x);
        const auto it = usage_by_file().find(c.file);
        ASSERT_NE(it, usage_by_file().end());
        const Usage &u = it->second;

        // Every corpus certificate is well formed.
        EXPECT_EQ(X509_check_purpose(x.get(), -1, 0), 1);
        const uint32_t flags = X509_ext_flag_bits(x.get());
        EXPECT_EQ(flags & kListed, list_flags(c));
        EXPECT_EQ(flags & EXT_FLAG_INVALID, 0u);
        EXPECT_EQ(flags & EXT_FLAG_NO_FINGERPRINT, 0u);

        EXPECT_EQ((flags & EXT_FLAG_KUSAGE) != 0, u.ku >= 0);
        EXPECT_EQ(X509_key_usage_bits(x.get()), u.ku >= 0 ? uint32_t(u.ku) : UINT32_MAX);
        EXPECT_EQ((flags & EXT_FLAG_BCONS) != 0, u.ca >= 0);
        EXPECT_EQ((flags & EXT_FLAG_CA) != 0, u.ca == 1);
        uint32_t xku = 0;
        for (const auto &oid : u.eku)
            xku |= xku_of(oid);
        EXPECT_EQ((flags & EXT_FLAG_XKUSAGE) != 0, !u.eku.empty());
        EXPECT_EQ(X509_ext_key_usage_bits(x.get()), u.eku.empty() ? UINT32_MAX : xku);

        // A CA by basic constraints has status 1 unless its key usage
        // leaves out certificate signing.
        if (u.ca >= 0) {
            const bool signs = u.ku < 0 || (u.ku & KU_KEY_CERT_SIGN) != 0;
            EXPECT_EQ(X509_ca_status(x.get()), u.ca == 1 && signs ? 1 : 0);
        }

        // The fingerprint now comes from the cache and still equals the
        // SHA-1 GnuTLS computed.
        unsigned char md[20];
        unsigned int len = 0;
        ASSERT_TRUE(X509_digest(x.get(), EVP_sha1(), md, &len));
        EXPECT_EQ(x509_corpus::lowhex(md, len), c.sha1);
    }
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// Along real chains: roots are self-signed (self-issued, and their own key
// matches their signature algorithm and key identifiers), and each issuer
// passes the plausible-issuer and may-sign tests for its subject.
TEST(CacheCorpus, IssuerTestsAlongTheCorpusChains)
{
    struct Pair {
        const char *issuer, *subject;
        bool issuer_is_root;
    };
    const Pair pairs[] = {
        {"x509/certtool_rsa2048_ca.der", "x509/certtool_rsa2048_ee.der", true},
        {"x509/certtool_rsa2048_ca.der", "x509/certtool_rsa2048_subca.der", true},
        {"x509/certtool_rsa2048_subca.der", "x509/certtool_rsa2048_leaf.der", false},
        {"x509/certtool_p256_ca.der", "x509/certtool_p256_ee.der", true},
        {"x509/certtool_ed25519_ca.der", "x509/certtool_ed25519_ee.der", true},
        {"x509/certtool_rsapss_ca.der", "x509/certtool_rsapss_ee.der", true},
        {"x509/botan_rsa2048_ca.der", "x509/botan_rsa2048_ee.der", true},
        {"x509/botan_p384_ca.der", "x509/botan_p384_ee.der", true},
        {"x509/cache/root.der", "x509/cache/client.der", true},
    };
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.subject);
        X509Ptr issuer = with_key(decode(read_vector(p.issuer)));
        X509Ptr subject = with_key(decode(read_vector(p.subject)));
        ASSERT_TRUE(issuer && subject);
        EXPECT_EQ((X509_ext_flag_bits(issuer.get()) & EXT_FLAG_SELF_SIGNED) != 0,
                  p.issuer_is_root);
        EXPECT_EQ(X509_ext_flag_bits(subject.get()) & EXT_FLAG_SELF_ISSUED, 0u);
        EXPECT_EQ(x509_issuer_plausible(issuer.get(), subject.get()), 0);
        EXPECT_EQ(x509_issuer_may_sign(issuer.get(), subject.get()), 0);
        // A root issues itself; an intermediate's own issuer is another name.
        EXPECT_EQ(x509_issuer_plausible(issuer.get(), issuer.get()), p.issuer_is_root ? 0 : 29);
        // Reversed, the names do not chain.
        EXPECT_EQ(x509_issuer_plausible(subject.get(), issuer.get()), 29);
    }
}

}  // namespace
