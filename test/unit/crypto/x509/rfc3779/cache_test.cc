// Certificates made by certtool with the resource extensions: the
// extension cache decodes them into the certificate, and the printers show
// the values the generator was given.
#include <gtest/gtest.h>

#include <string>

#include "crypto/x509_cert.h"
#include "rfc3779_util.h"
#include "tessarn/x509_purpose.h"

namespace {

using namespace rfc3779_test;

TEST(Rfc3779Cache, CerttoolCertificatesDecode)
{
    const struct {
        const char *name;
        const char *as_text;  // nullptr: no AS identifiers
        const char *ip_text;  // nullptr: no IP blocks
        int canonical;
    } cases[] = {
        {"ta", "Autonomous System Numbers:\n  1-100\nRouting Domain Identifiers:\n  1-50\n",
         "IPv4:\n  10.0.0.0/8\nIPv6:\n  2001:db8::/32\n", 1},
        {"ca_inherit", "Autonomous System Numbers:\n  inherit\n", "IPv4: inherit\n", 1},
        {"leaf_wide", "Autonomous System Numbers:\n  5\nRouting Domain Identifiers:\n  7\n",
         "IPv4:\n  10.1.0.0/16\nIPv6:\n  2001:db8:1::/48\n", 1},
        {"leaf_noncanon", "Autonomous System Numbers:\n  1-2\n  3-4\n", nullptr, 0},
        {"leaf_plain", nullptr, nullptr, 1},
        // Extension values written by this library's builder from text.
        {"leaf_text",
         "Autonomous System Numbers:\n  7\n  30-49\nRouting Domain Identifiers:\n  inherit\n",
         "IPv4:\n  10.2.0.0/15\n  10.4.0.1-10.4.0.6\n  10.8.0.0/15\nIPv6:\n  2001:db8:5::/48\n",
         1},
    };
    for (const auto &c : cases) {
        X509 *x = load_cert(c.name);
        ASSERT_NE(x, nullptr) << c.name;
        EXPECT_EQ(tsrn_x509v3_cache_extensions(x), 1) << c.name;
        auto *asid = static_cast<ASIdentifiers *>(x->rfc3779_asid);
        IPAddrBlocks *addr = x->rfc3779_addr;
        if (c.as_text == nullptr) {
            EXPECT_EQ(asid, nullptr) << c.name;
        } else {
            ASSERT_NE(asid, nullptr) << c.name;
            EXPECT_EQ(print(NID_sbgp_autonomousSysNum, asid), c.as_text) << c.name;
            EXPECT_EQ(X509v3_asid_is_canonical(asid), c.canonical) << c.name;
        }
        if (c.ip_text == nullptr) {
            EXPECT_EQ(addr, nullptr) << c.name;
        } else {
            ASSERT_NE(addr, nullptr) << c.name;
            EXPECT_EQ(print(NID_sbgp_ipAddrBlock, addr), c.ip_text) << c.name;
            EXPECT_EQ(IPAddrBlocks_is_canonical(addr), 1) << c.name;
        }
        X509_free(x);
    }
}

// leaf_text carries what the builder writes for the text forms it was made
// from (scripts/x509_req/rfc3779.sh).
TEST(Rfc3779Cache, TextBuiltCertificateHoldsTheBuildersEncoding)
{
    X509 *x = load_cert("leaf_text");
    ASSERT_NE(x, nullptr);
    const struct {
        int nid;
        const char *text;
    } forms[] = {
        {NID_sbgp_autonomousSysNum, "AS:7, AS:31-39, AS:30, AS:40-49, RDI:inherit"},
        {NID_sbgp_ipAddrBlock,
         "IPv6:2001:db8:5::/48, IPv4:10.9.0.0/16, IPv4:10.8.0.0/16, "
         "IPv4:10.2.0.0-10.3.255.255, IPv4:10.4.0.1-10.4.0.6"},
    };
    for (const auto &f : forms) {
        X509_EXTENSION *built = X509V3_EXT_nconf_nid(nullptr, nullptr, f.nid, f.text);
        ASSERT_NE(built, nullptr) << f.text;
        X509_EXTENSION *carried = X509_get_ext(x, X509_get_ext_by_NID(x, f.nid, -1));
        ASSERT_NE(carried, nullptr) << f.text;
        EXPECT_EQ(ASN1_STRING_cmp(X509_EXTENSION_get_data(built), X509_EXTENSION_get_data(carried)),
                  0)
            << f.text;
        X509_EXTENSION_free(built);
    }
    X509_free(x);
}

// A certificate carrying the same resource extension twice is marked
// invalid and holds none.
TEST(Rfc3779Cache, RepeatedExtensionIsInvalid)
{
    X509 *x = load_cert("leaf_wide");
    ASSERT_NE(x, nullptr);
    X509_EXTENSION *ext = X509_get_ext(x, X509_get_ext_by_NID(x, NID_sbgp_ipAddrBlock, -1));
    ASSERT_NE(ext, nullptr);
    ASSERT_EQ(X509_add_ext(x, ext, -1), 1);
    EXPECT_EQ(tsrn_x509v3_cache_extensions(x), 0);
    EXPECT_EQ(x->rfc3779_addr, nullptr);
    ERR_clear_error();
    X509_free(x);
}

}  // namespace
