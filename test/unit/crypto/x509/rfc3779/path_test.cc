// Path validation of the resource extensions over certtool's chains of 2
// to 4 certificates: through a whole verification run (every problem the
// callback is shown, accepted), and through the internal checks without a
// run and with an explicit extension.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "crypto/x509_cert.h"
#include "rfc3779_util.h"
#include "tessarn/x509_purpose.h"
#include "tessarn/x509_vfy.h"

namespace {

using namespace rfc3779_test;

// (error, depth, subject common name of the current certificate)
using Report = std::tuple<int, int, std::string>;
// A verify callback gets no argument for test data, so record() stores its reports here and
// verify() copies them out. The order is the order in which the callback was called.
std::vector<Report> g_reports;
// What record() answers to a problem. True lets the run go on, so later problems are reported too;
// a test that sets it to false must set it back, since the tests share it.
bool g_accept = true;

// Shortens a subject to the part the expected reports name: the search string is 11 characters
// long, so "/CN=rfc3779 ta" gives "ta". The rest of the line is kept, and a subject without the
// string comes back whole. A report with no current certificate gives "-".
std::string cn_of(X509 *x)
{
    if (x == nullptr)
        return "-";
    char buf[128] = "";
    X509_NAME_oneline(X509_get_subject_name(x), buf, sizeof(buf));
    const std::string s = buf;
    const size_t at = s.find("CN=rfc3779 ");
    return at == std::string::npos ? s : s.substr(at + 11);
}

// Notes failures and answers with g_accept; a call with ok nonzero is passed through unrecorded,
// so it does not disturb the expected lists.
int record(int ok, X509_STORE_CTX *ctx)
{
    if (ok == 0) {
        g_reports.emplace_back(X509_STORE_CTX_get_error(ctx), X509_STORE_CTX_get_error_depth(ctx),
                               cn_of(X509_STORE_CTX_get_current_cert(ctx)));
        return g_accept ? 1 : 0;
    }
    return ok;
}

// Owns its certificates and frees them at the end of the scope. Hand it on by reference: a copy
// would hold the same pointers and free them a second time.
struct Chain {
    std::vector<X509 *> certs;  // leaf first, anchor last
    explicit Chain(std::initializer_list<const char *> names)
    {
        for (const char *n : names)
            certs.push_back(load_cert(n));
    }
    ~Chain()
    {
        for (X509 *x : certs)
            X509_free(x);
    }
    // A certificate that failed to load stays in the list as a null pointer, so tests call this
    // before they use the chain.
    bool loaded() const
    {
        for (X509 *x : certs)
            if (x == nullptr)
                return false;
        return true;
    }
    // The stack borrows the certificates. The caller frees the stack alone, and before the Chain
    // goes away.
    TESSARN_STACK *stack() const
    {
        TESSARN_STACK *sk = TESSARN_sk_new_null();
        for (X509 *x : certs)
            TESSARN_sk_push(sk, x);
        return sk;
    }
};

// A full verification run with the anchor trusted and the rest untrusted.
std::vector<Report> verify(const Chain &c, int *result)
{
    // Drops what an earlier run left, so the result describes this run alone.
    g_reports.clear();
    X509_STORE *store = X509_STORE_new();
    X509_STORE_add_cert(store, c.certs.back());
    STACK_OF(X509) *untrusted = sk_X509_new_null();
    // Takes what lies between leaf and anchor. For four certificates that is indexes 1 and 2; for
    // two, 1 + 1 < 2 is false at once and the list stays empty.
    for (size_t i = 1; i + 1 < c.certs.size(); i++)
        sk_X509_push(untrusted, c.certs[i]);
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, c.certs.front(), untrusted);
    X509_STORE_CTX_set_verify_cb(ctx, record);
    *result = X509_verify_cert(ctx);
    X509_STORE_CTX_free(ctx);
    // Frees the list without its elements, which still belong to the Chain.
    sk_X509_free(untrusted);
    X509_STORE_free(store);
    // Accepted problems can still leave entries in the error queue; they must not reach the next
    // test.
    ERR_clear_error();
    return g_reports;
}

TEST(Rfc3779Path, VerificationReportsAtTheirDepths)
{
    // Depth 0 is the leaf and the last certificate has the highest depth. The reports are compared
    // as a whole list, so a missing, additional or reordered one fails the case.
    const struct {
        const char *what;
        std::initializer_list<const char *> chain;
        std::vector<Report> want;
    } cases[] = {
        {"no resources", {"leaf_plain", "ca_wide", "ta"}, {}},
        {"nested, rdi and IPv6 carried through an inheriting issuer",
         {"leaf_wide", "ca_wide", "ta"}, {}},
        // The refused list stays the leaf's, which the anchor holds.
        {"AS outside the issuer's", {"leaf_narrow", "ca_narrow", "ta"},
         {{X509_V_ERR_UNNESTED_RESOURCE, 1, "ca_narrow"}}},
        {"carried up past an inheriting issuer", {"leaf_inh", "ca_inherit", "ta"}, {}},
        {"four certificates", {"leaf_deep", "ca_inherit2", "ca_wide", "ta"}, {}},
        {"two certificates, the leaf's values built from text", {"leaf_text", "ta"}, {}},
        {"anchor inherits", {"leaf_ta_inherit", "ta_inherit"},
         {{X509_V_ERR_UNNESTED_RESOURCE, 1, "ta_inherit"},
          {X509_V_ERR_UNNESTED_RESOURCE, 1, "ta_inherit"}}},
        {"non-canonical leaf, then nesting holds", {"leaf_noncanon", "ca_wide", "ta"},
         {{X509_V_ERR_INVALID_EXTENSION, 0, "leaf_noncanon"}}},
        // The refused family stays the leaf's, so the anchor refuses it too.
        {"IPv4 outside the issuer's", {"leaf_ipout", "ca_wide", "ta"},
         {{X509_V_ERR_UNNESTED_RESOURCE, 1, "ca_wide"}, {X509_V_ERR_UNNESTED_RESOURCE, 2, "ta"}}},
    };
    for (const auto &c : cases) {
        Chain chain(c.chain);
        ASSERT_TRUE(chain.loaded()) << c.what;
        // Starts at the value that is not expected, so a run that did not succeed cannot pass for
        // one that did.
        int result = 0;
        const auto got = verify(chain, &result);
        EXPECT_EQ(got, c.want) << c.what;
        EXPECT_EQ(result, 1) << c.what;  // every report was accepted
    }
}

TEST(Rfc3779Path, RefusedReportStopsTheRun)
{
    Chain chain({"leaf_narrow", "ca_narrow", "ta"});
    ASSERT_TRUE(chain.loaded());
    g_accept = false;
    int result = 1;
    const auto got = verify(chain, &result);
    // Put back before the checks, because a failing ASSERT leaves the function and would keep
    // later tests refusing.
    g_accept = true;
    EXPECT_EQ(result, 0);
    // One report shows that the run ended at the refusal. It must hold before got[0] is read.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], Report(X509_V_ERR_UNNESTED_RESOURCE, 1, "ca_narrow"));
}

TEST(Rfc3779Path, WithoutARun)
{
    // The columns tell whether the AS check and the address check should succeed. With no run
    // there is no callback to accept a problem, so leaf_noncanon fails here, although its nesting
    // holds once the callback accepts the report.
    const struct {
        std::initializer_list<const char *> chain;
        int asid, addr;
    } cases[] = {
        {{"leaf_wide", "ca_wide", "ta"}, 1, 1},
        {{"leaf_narrow", "ca_narrow", "ta"}, 0, 1},
        {{"leaf_ipout", "ca_wide", "ta"}, 1, 0},
        {{"leaf_ta_inherit", "ta_inherit"}, 0, 0},
        {{"leaf_noncanon", "ca_wide", "ta"}, 0, 1},
    };
    for (const auto &c : cases) {
        Chain chain(c.chain);
        ASSERT_TRUE(chain.loaded());
        TESSARN_STACK *sk = chain.stack();
        // Without a run and without an explicit extension nothing is checked.
        EXPECT_EQ(asid_validate_path_internal(nullptr, sk, nullptr), 0);
        // The leaf's own extensions as explicit extensions over the rest.
        tsrn_x509v3_cache_extensions(chain.certs[0]);
        // The leaf is removed from a copy, so the chain given as issuers begins with the
        // certificate above the leaf, while sk stays complete.
        TESSARN_STACK *issuers = TESSARN_sk_dup(sk);
        TESSARN_sk_delete(issuers, 0);
        auto *asid = static_cast<ASIdentifiers *>(chain.certs[0]->rfc3779_asid);
        IPAddrBlocks *addr = chain.certs[0]->rfc3779_addr;
        if (asid != nullptr) {
            EXPECT_EQ(asid_validate_path_internal(nullptr, issuers, asid) != 0, c.asid == 1)
                << *c.chain.begin();
        }
        // A leaf without address blocks skips this check, and its addr column then has no effect;
        // leaf_noncanon is such a leaf.
        if (addr != nullptr) {
            EXPECT_EQ(addr_validate_path_internal(nullptr, issuers, addr) != 0, c.addr == 1)
                << *c.chain.begin();
        }
        TESSARN_sk_free(issuers);
        TESSARN_sk_free(sk);
    }
    EXPECT_EQ(asid_validate_path_internal(nullptr, nullptr, nullptr), 0);
}

// The check looks families up in sorted copies: a certificate's own list,
// shared with other verifications and printed as received, keeps its
// order even when it is out of the canonical order and the callback
// accepts that.
TEST(Rfc3779Path, ListsKeepTheirOrder)
{
    // leaf_wide with its IPv4 and IPv6 families swapped (the signature no
    // longer holds; the callback accepts that too).
    X509 *wide = load_cert("leaf_wide");
    ASSERT_NE(wide, nullptr);
    tsrn_x509v3_cache_extensions(wide);
    // The swap below needs exactly these two families, one for each slot of fam.
    ASSERT_EQ(TESSARN_sk_num(wide->rfc3779_addr), 2);
    Bytes fam[2];
    for (int i = 0; i < 2; i++) {
        unsigned char *der = nullptr;
        // With a null output pointer the encoder allocates the buffer, which is why it is freed
        // after copying.
        const int n = ASN1_item_i2d(static_cast<ASN1_VALUE *>(TESSARN_sk_value(wide->rfc3779_addr, i)),
                                    &der, IPAddressFamily_it());
        ASSERT_GT(n, 0);
        fam[i].assign(der, der + n);
        TSRN_free(der);
    }
    unsigned char *cert = nullptr;
    const int len = i2d_X509(wide, &cert);
    X509_free(wide);
    ASSERT_GT(len, 0);
    Bytes der(cert, cert + len);
    TSRN_free(cert);
    const Bytes both = cat({fam[0], fam[1]}), swapped = cat({fam[1], fam[0]});
    const auto at = std::search(der.begin(), der.end(), both.begin(), both.end());
    ASSERT_NE(at, der.end());
    std::copy(swapped.begin(), swapped.end(), at);
    // The decoder moves the pointer it is given, so it gets a separate one.
    const unsigned char *p = der.data();
    X509 *leaf = d2i_X509(nullptr, &p, (long)der.size());
    ASSERT_NE(leaf, nullptr);

    Chain chain({"ca_wide", "ta"});
    ASSERT_TRUE(chain.loaded());
    // From here the Chain owns the altered leaf and frees it with the others.
    chain.certs.insert(chain.certs.begin(), leaf);
    const auto afis = [](IPAddrBlocks *b) {
        std::vector<unsigned> v;
        for (int i = 0; i < TESSARN_sk_num(b); i++)
            v.push_back(X509v3_addr_get_afi(static_cast<const IPAddressFamily *>(TESSARN_sk_value(b, i))));
        return v;
    };
    std::vector<std::vector<unsigned>> before;
    for (X509 *x : chain.certs) {
        // The extensions must be decoded before the order is noted, since rfc3779_addr is filled
        // by this call.
        tsrn_x509v3_cache_extensions(x);
        before.push_back(afis(x->rfc3779_addr));
    }
    // Proves that the swap reached the decoded list; without it the comparison at the end would
    // say nothing about unsorted input.
    ASSERT_EQ(before[0], (std::vector<unsigned>{IANA_AFI_IPV6, IANA_AFI_IPV4}));
    int result = 0;
    const auto got = verify(chain, &result);
    // Searches for one report instead of comparing the list, because the broken signature can add
    // others.
    EXPECT_NE(std::find(got.begin(), got.end(), Report{X509_V_ERR_INVALID_EXTENSION, 0, "leaf_wide"}),
              got.end());
    for (size_t i = 0; i < chain.certs.size(); i++)
        EXPECT_EQ(afis(chain.certs[i]->rfc3779_addr), before[i]) << i;
}

TEST(Rfc3779Path, Containment)
{
    void *parent = build(NID_sbgp_autonomousSysNum, {{"AS", "1-10"}, {"AS", "20-30"}});
    void *inside = build(NID_sbgp_autonomousSysNum, {{"AS", "2"}, {"AS", "25-30"}});
    // Both ends lie in an entry of the parent, 9 in 1-10 and 21 in 20-30, but 11-19 lies in
    // neither, so the range is not contained.
    void *across = build(NID_sbgp_autonomousSysNum, {{"AS", "9-21"}});
    ASSERT_TRUE(parent != nullptr && inside != nullptr && across != nullptr);
    auto list = [](void *v) { return static_cast<ASIdentifiers *>(v)->asnum->u.asIdsOrRanges; };
    EXPECT_EQ(ASIdOrRanges_contains(list(parent), list(inside)), 1);
    EXPECT_EQ(ASIdOrRanges_contains(list(parent), list(across)), 0);
    // An absent child list asks for nothing and is contained; an absent parent list holds nothing,
    // so a real child is refused.
    EXPECT_EQ(ASIdOrRanges_contains(list(parent), nullptr), 1);
    EXPECT_EQ(ASIdOrRanges_contains(nullptr, list(inside)), 0);
    for (void *v : {parent, inside, across})
        ASIdentifiers_free(static_cast<ASIdentifiers *>(v));

    void *p4 = build(NID_sbgp_ipAddrBlock, {{"IPv4", "10.0.0.0/8"}, {"IPv4", "12.0.0.0-12.0.0.9"}});
    void *c4 = build(NID_sbgp_ipAddrBlock, {{"IPv4", "10.1.0.0/16"}, {"IPv4", "12.0.0.2-12.0.0.9"}});
    void *x4 = build(NID_sbgp_ipAddrBlock, {{"IPv4", "12.0.0.8-12.0.0.10"}});
    ASSERT_TRUE(p4 != nullptr && c4 != nullptr && x4 != nullptr);
    // Entries of the same name share one family, so the list wanted is in family 0. Reading
    // addressesOrRanges is valid because these values are addresses, not inherit.
    auto ip = [](void *v) {
        auto *f = static_cast<IPAddressFamily *>(TESSARN_sk_value(static_cast<IPAddrBlocks *>(v), 0));
        return f->ipAddressChoice->u.addressesOrRanges;
    };
    EXPECT_EQ(IPAddressOrRanges_contains(ip(p4), ip(c4), 4), 1);
    EXPECT_EQ(IPAddressOrRanges_contains(ip(p4), ip(x4), 4), 0);
    EXPECT_EQ(IPAddressOrRanges_contains(ip(p4), ip(c4), 2), 0);
    for (void *v : {p4, c4, x4})
        IPAddrBlocks_free(static_cast<IPAddrBlocks *>(v));
}

}  // namespace
