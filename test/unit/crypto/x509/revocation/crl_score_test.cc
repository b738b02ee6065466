// CRL selection on the PKITS certificates and CRLs: the score of a CRL for
// an end entity (bit by bit: critical extensions, time, issuer name and
// certificate, scope), reason partitions, indirect CRLs, relative
// distribution-point names and their limit, delta selection and the
// extension and distribution-point name comparisons. Each expected
// score follows from what the CRL and certificate carry (RFC 5280 section
// 6.3.3 and the PKITS descriptions), read against the score bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "crypto/x509_crl.h"
#include "der_writer.h"
#include "internal/obj_nids.h"
#include "revocation_test_util.h"
#include "tessarn/asn1.h"
#include "tessarn/err.h"
#include "tessarn/x509.h"
#include "tessarn/x509_vfy.h"
#include "tessarn/x509v3.h"
#include "x509_vfy_crl.h"

namespace {

constexpr unsigned long kExt = X509_V_FLAG_EXTENDED_CRL_SUPPORT;
constexpr unsigned long kDeltas = X509_V_FLAG_USE_DELTAS;

// The score bits under short names.
constexpr int NC = 0x100, SC = 0x80, TM = 0x40, IN = 0x20, IC = 0x10, SP = 0x8, AK = 0x4,
              DT = 0x2;
// The bits add up to 0x17C. With SC, for a CRL whose scope covers the certificate, the score is
// 0x1FC.
constexpr int kDirect = NC | TM | IN | IC | SP | AK;  // issued by the issuer, current
// Reason sets are bit masks. kCompromise is a part of kAll, so a CRL limited to those reasons
// leaves others still to be covered.
constexpr uint32_t kAll = 0x807F;
constexpr uint32_t kCompromise = 0x60;  // keyCompromise, cACompromise

using Der = std::vector<unsigned char>;
using der_writer::der;

Der text(unsigned char tag, const std::string &s)
{
    return der(tag, Der(s.begin(), s.end()));
}

// A CRL distribution points extension value: one point per entry, a URI
// (full name) when the entry starts with "http:", otherwise the relative
// name CN=entry.
Der dist_points(const std::vector<std::string> &points)
{
    Der all;
    for (const std::string &p : points) {
        Der name;
        if (p.rfind("http:", 0) == 0) {
            // Context tag [0] stands in for the tag of the general names, and 0x86 is the URI
            // choice within them.
            name = der(0xA0, text(0x86, p));  // fullName: one URI
        } else {
            Der cn = {0x06, 0x03, 0x55, 0x04, 0x03};
            const Der value = text(0x13, p);
            cn.insert(cn.end(), value.begin(), value.end());
            // A1 replaces the SET tag of the relative name, so the attribute sequence follows
            // directly and no 0x31 is written.
            name = der(0xA1, der(0x30, cn));  // nameRelativeToCRLIssuer
        }
        // The inner A0 is the distributionPoint field around the name choice, which keeps its own
        // A0 or A1 tag inside. A URI point thus nests as 30, A0, A0, 86.
        const Der dp = der(0x30, der(0xA0, name));
        all.insert(all.end(), dp.begin(), dp.end());
    }
    return der(0x30, all);
}

// Loads the certificates and CRLs once for the whole suite. The two maps hold the references that
// are released at the end, while pool_ merely lists certificates. The tests share these objects,
// so a test that needs a different certificate must change a copy.
class CrlScore : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        store_ = X509_STORE_new();
        pool_ = sk_X509_new_null();
        for (const auto &e : std::filesystem::directory_iterator(kCertDir)) {
            const std::string n = e.path().filename().string();
            const auto der = read_file(e.path().string());
            const unsigned char *p = der.data();
            X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
            ASSERT_NE(x, nullptr) << n;
            certs_[n] = x;
            // Only the root is trusted. The other certificates are offered as untrusted candidates
            // from which the chain is built.
            if (n == "TrustAnchorRootCertificate.crt")
                X509_STORE_add_cert(store_, x);
            else
                sk_X509_push(pool_, x);
        }
        for (const auto &e : std::filesystem::directory_iterator(kCrlDir)) {
            const auto der = read_file(e.path().string());
            const unsigned char *p = der.data();
            X509_CRL *crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
            ASSERT_NE(crl, nullptr);
            // CRLs are keyed without their file extension, as in "GoodCACRL", while certificates
            // keep theirs, as in "TrustAnchorRootCertificate.crt".
            crls_[e.path().stem().string()] = crl;
        }
    }

    static void TearDownTestSuite()
    {
        // This frees the list but not its certificates, which are released through certs_ below.
        sk_X509_free(pool_);
        X509_STORE_free(store_);
        for (auto &c : certs_)
            X509_free(c.second);
        for (auto &c : crls_)
            X509_CRL_free(c.second);
    }

    // A context holding the built chain of test's end entity, at depth 0.
    X509_STORE_CTX *chain_of(const std::string &test, unsigned long flags)
    {
        // The name is completed to the file name, so "ValiddeltaCRLTest2" finds
        // "ValiddeltaCRLTest2EE.crt". A name that was not loaded throws from at().
        return chain_of(certs_.at(test + "EE.crt"), flags);
    }

    // The same for leaf, whose signature may be broken when cb accepts it.
    X509_STORE_CTX *chain_of(X509 *leaf, unsigned long flags, X509_STORE_CTX_verify_cb cb = nullptr)
    {
        // The caller frees the context and must keep leaf alive until then.
        X509_STORE_CTX *ctx = X509_STORE_CTX_new();
        EXPECT_EQ(X509_STORE_CTX_init(ctx, store_, leaf, pool_), 1);
        if (cb != nullptr)
            X509_STORE_CTX_set_verify_cb(ctx, cb);
        X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
        // A fixed time keeps the results independent of the clock, both for the chain and for the
        // CRL times judged later through the same context.
        X509_VERIFY_PARAM_set_time(param, kCheckTime);
        EXPECT_EQ(X509_verify_cert(ctx), 1);
        // Set only after verification, so the chain is built the same way whatever CRL flags a
        // test asks for.
        X509_VERIFY_PARAM_set_flags(param, flags);
        // The tests call the CRL functions directly, outside the verification loop, so the
        // position and certificate being checked are set by hand.
        X509_STORE_CTX_set_error_depth(ctx, 0);
        X509_STORE_CTX_set_current_cert(ctx, leaf);
        return ctx;
    }

    static X509_CRL *crl(const std::string &name) { return crls_.at(name); }

    static X509_STORE *store_;
    static STACK_OF(X509) * pool_;
    static std::map<std::string, X509 *> certs_;
    static std::map<std::string, X509_CRL *> crls_;
};

X509_STORE *CrlScore::store_ = nullptr;
STACK_OF(X509) *CrlScore::pool_ = nullptr;
std::map<std::string, X509 *> CrlScore::certs_;
std::map<std::string, X509_CRL *> CrlScore::crls_;

// One call of score_crl: reasons_in is the set already covered by earlier CRLs, reasons_out the
// set covered after this one.
struct ScoreRow {
    const char *why;
    const char *test;  // end entity
    const char *crl;
    unsigned long flags;
    uint32_t reasons_in;
    int score;
    uint32_t reasons_out;  // checked when the score is not 0
};

TEST_F(CrlScore, Scores)
{
    // A score of 0 means the CRL is not usable at all, while a failed check on a usable one just
    // drops its bit. A full match is 0x1FC, a passed nextUpdate leaves 0x1BC and an unknown
    // critical extension 0xFC. A CRL of the wrong scope keeps 0x17C without SC and adds no
    // reasons. The indirect CRL scores 0x1C4, without the issuer and path bits, because its issuer
    // is not the certificate's own.
    const ScoreRow rows[] = {
        {"complete CRL of the issuer", "ValidCertificatePathTest1", "GoodCACRL", 0, 0,
         kDirect | SC, kAll},
        {"another issuer's CRL", "ValidCertificatePathTest1", "TrustAnchorRootCRL", 0, 0, 0, 0},
        {"nextUpdate passed: no time bit", "InvalidOldCRLnextUpdateTest11",
         "OldCRLnextUpdateCACRL", 0, 0, (kDirect & ~TM) | SC, kAll},
        {"unknown critical CRL extension", "InvalidUnknownCRLExtensionTest9",
         "UnknownCRLExtensionCACRL", 0, 0, (kDirect & ~NC) | SC, kAll},
        {"IDP naming another distribution point", "InvaliddistributionPointTest3",
         "distributionPoint1CACRL", 0, 0, kDirect, 0},
        {"user-only CRL for a CA certificate", "InvalidonlyContainsUserCertsTest11",
         "onlyContainsUserCertsCACRL", 0, 0, kDirect, 0},
        {"CA-only CRL for an end entity", "InvalidonlyContainsCACertsTest12",
         "onlyContainsCACertsCACRL", 0, 0, kDirect, 0},
        {"attribute-only CRL", "InvalidonlyContainsAttributeCertsTest14",
         "onlyContainsAttributeCertsCACRL", 0, 0, kDirect, 0},
        // Reason partitions: only with extended support, and only while
        // they add reasons.
        {"reason-limited CRL without extended support", "InvalidonlySomeReasonsTest15",
         "onlySomeReasonsCA1compromiseCRL", 0, 0, 0, 0},
        {"compromise reasons first", "InvalidonlySomeReasonsTest15",
         "onlySomeReasonsCA1compromiseCRL", kExt, 0, kDirect | SC, kCompromise},
        {"other reasons complete the set", "InvalidonlySomeReasonsTest15",
         "onlySomeReasonsCA1otherreasonsCRL", kExt, kCompromise, kDirect | SC, kAll},
        {"compromise reasons again add nothing", "InvalidonlySomeReasonsTest15",
         "onlySomeReasonsCA1compromiseCRL", kExt, kCompromise, 0, 0},
        // Indirect CRLs: the CRL issuer sits outside the path.
        {"indirect CRL without extended support", "ValidIDPwithindirectCRLTest24",
         "indirectCRLCA1CRL", 0, 0, 0, 0},
        {"indirect CRL named by the distribution point", "ValidIDPwithindirectCRLTest24",
         "indirectCRLCA1CRL", kExt, 0, NC | TM | AK | SC, kAll},
        // A delta CRL is never a base CRL.
        {"delta CRL", "ValiddeltaCRLTest2", "deltaCRLCA1deltaCRL", kExt | kDeltas, 0, 0, 0},
        {"its base", "ValiddeltaCRLTest2", "deltaCRLCA1CRL", kExt | kDeltas, 0, kDirect | SC,
         kAll},
    };
    for (const ScoreRow &row : rows) {
        SCOPED_TRACE(row.why);
        X509_STORE_CTX *ctx = chain_of(row.test, row.flags);
        // A fresh cache for each row, since the names kept in it belong to one certificate.
        crl_dp_names cache = {nullptr, 0, 0};
        X509 *issuer = nullptr;
        // Goes in as the reasons covered so far and comes back extended. From 0x60, the CRL for
        // the other reasons brings it to 0x807F, while the compromise CRL adds nothing and scores
        // 0.
        uint32_t reasons = row.reasons_in;
        int error = 0;
        X509 *leaf = certs_.at(std::string(row.test) + "EE.crt");
        const int score = score_crl(ctx, &issuer, &reasons, crl(row.crl), leaf, &cache, &error);
        crl_dp_names_free(&cache);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(score, row.score) << std::hex << score;
        // A rejected CRL promises nothing about the reasons or the issuer, so they are compared
        // only for a usable one.
        if (row.score != 0) {
            EXPECT_EQ(reasons, row.reasons_out) << std::hex << reasons;
            EXPECT_NE(issuer, nullptr);
        }
        X509_STORE_CTX_free(ctx);
    }
}

// Only the changed certificate's signature is let through.
int accept_changed_signature(int ok, X509_STORE_CTX *ctx)
{
    // New distribution points break the signature on the end entity. Every other error still stops
    // the chain, and calls that report success pass through.
    return ok || X509_STORE_CTX_get_error(ctx) == X509_V_ERR_CERT_SIGNATURE_FAILURE;
}

// The score is what score_crl returns, the code what the full CRL check reports for the same
// certificate. X509_V_ERR_UNSPECIFIED also marks the rows over the limit.
struct RelativeRow {
    const char *why;
    std::vector<std::string> points;
    int score;
    int code;  // of the CRL check: X509_V_OK when it passes
};

// Relative distribution-point names take their full name from the CRL
// issuer's name (PKITS distributionPoint1 CA, whose CRL's IDP names
// CN=CRL1 of distributionPoint1 CA under it). A certificate may carry 16 of
// them; a 17th fails the CRL check with code 1, whichever point matches.
TEST_F(CrlScore, RelativeDistributionPointNames)
{
    const std::string match = "CRL1 of distributionPoint1 CA";
    const std::string other = "CRL2 of distributionPoint1 CA";
    const std::string uri = "http://crl.example/";
    // Puts n copies of the other point between before and after. Thus others(15, {}, {match}) has
    // 16 names with the match last, and others(16, {match}, {}) has 17 with the match first.
    auto others = [&](size_t n, std::vector<std::string> before, std::vector<std::string> after) {
        before.insert(before.end(), n, other);
        before.insert(before.end(), after.begin(), after.end());
        return before;
    };
    // Only relative names count towards the limit: 15 others, the match and a URI are 17 points
    // but 16 relative names, and pass. Over the limit the score stays at kDirect, without SC, even
    // when the first name would match.
    const RelativeRow rows[] = {
        {"one relative name", {match}, kDirect | SC, X509_V_OK},
        {"one relative name of another point", {other}, kDirect, X509_V_ERR_DIFFERENT_CRL_SCOPE},
        {"sixteen relative names, the last matching", others(15, {}, {match}), kDirect | SC,
         X509_V_OK},
        {"sixteen relative names and a full name", others(15, {}, {match, uri}), kDirect | SC,
         X509_V_OK},
        {"seventeen relative names, the last matching", others(16, {}, {match}), kDirect,
         X509_V_ERR_UNSPECIFIED},
        {"seventeen relative names, the first matching", others(16, {match}, {}), kDirect,
         X509_V_ERR_UNSPECIFIED},
    };
    X509_CRL *idp_crl = crl("distributionPoint1CACRL");
    for (const RelativeRow &row : rows) {
        SCOPED_TRACE(row.why);
        // PKITS 4.14.4's end entity with these distribution points.
        X509 *changed = X509_dup(certs_.at("ValiddistributionPointTest4EE.crt"));
        ASSERT_NE(changed, nullptr);
        // Deleting hands the old extension to the caller, who frees it. It must go first, so that
        // the certificate carries the new distribution points alone.
        X509_EXTENSION_free(
            X509_delete_ext(changed, X509_get_ext_by_NID(changed, NID_crlDistributionPoints, -1)));
        const Der value = dist_points(row.points);
        ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
        ASSERT_EQ(ASN1_OCTET_STRING_set(os, value.data(), static_cast<int>(value.size())), 1);
        X509_EXTENSION *ext =
            X509_EXTENSION_create_by_NID(nullptr, NID_crlDistributionPoints, 0, os);
        ASSERT_EQ(X509_add_ext(changed, ext, -1), 1);
        X509_EXTENSION_free(ext);
        ASN1_OCTET_STRING_free(os);
        // Read back, so that nothing cached from the original remains.
        unsigned char *enc = nullptr;
        const int len = i2d_X509(changed, &enc);
        X509_free(changed);
        const unsigned char *p = enc;
        X509 *leaf = d2i_X509(nullptr, &p, len);
        TSRN_free(enc);
        ASSERT_NE(leaf, nullptr);

        X509_STORE_CTX *ctx = chain_of(leaf, 0, accept_changed_signature);
        crl_dp_names cache = {nullptr, 0, 0};
        X509 *issuer = nullptr;
        uint32_t reasons = 0;
        int error = 0;
        // Empties the error queue, so that the entry looked at below can only come from score_crl.
        ERR_clear_error();
        EXPECT_EQ(score_crl(ctx, &issuer, &reasons, idp_crl, leaf, &cache, &error), row.score);
        crl_dp_names_free(&cache);
        const bool too_many = row.code == X509_V_ERR_UNSPECIFIED;
        // The limit is reported through error, apart from the score, which is not 0 in these rows.
        EXPECT_EQ(error, too_many ? 1 : 0);
        const char *data = nullptr;
        const unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, nullptr);
        if (too_many) {
            EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_X509);
            EXPECT_EQ(ERR_GET_REASON(e), X509_R_INVALID_DISTPOINT);
            EXPECT_STREQ(data, "Too many relative dist points in certificate");
        } else {
            // Within the limit nothing may be queued, not even when the scope does not match.
            EXPECT_EQ(e, 0u);
        }

        // The CRL check of the certificate with this CRL offered.
        STACK_OF(X509_CRL) *list = sk_X509_CRL_new_null();
        sk_X509_CRL_push(list, idp_crl);
        X509_STORE_CTX_set0_crl_list(ctx, list);
        X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(ctx), X509_V_FLAG_CRL_CHECK);
        // The context may still hold the signature error that the callback let through. Without
        // the reset it could be mistaken for the result of the CRL check.
        X509_STORE_CTX_set_error(ctx, X509_V_OK);
        EXPECT_EQ(check_cert_crls(ctx), row.code == X509_V_OK ? 1 : 0);
        EXPECT_EQ(X509_STORE_CTX_get_error(ctx), row.code);
        ERR_clear_error();
        // The context goes before the list and the leaf it refers to. The CRL itself stays with
        // crls_.
        X509_STORE_CTX_free(ctx);
        sk_X509_CRL_free(list);
        X509_free(leaf);
    }
}

struct DeltaRow {
    const char *why;
    unsigned long flags;
    const char *base;
    std::vector<const char *> offered;
    const char *delta;  // expected, or null
};

TEST_F(CrlScore, DeltaSelection)
{
    // The first row offers the other issuer's delta ahead of the right one, so taking the first
    // delta in the list would fail. The second uses kExt to show that extended support alone does
    // not turn deltas on.
    const DeltaRow rows[] = {
        {"delta of the base", kDeltas, "deltaCRLCA1CRL",
         {"deltaCRLCA2deltaCRL", "deltaCRLCA1deltaCRL"}, "deltaCRLCA1deltaCRL"},
        {"deltas not asked for", kExt, "deltaCRLCA1CRL", {"deltaCRLCA1deltaCRL"}, nullptr},
        {"another issuer's delta", kDeltas, "deltaCRLCA1CRL", {"deltaCRLCA2deltaCRL"}, nullptr},
        {"a base is no delta", kDeltas, "deltaCRLCA1CRL", {"deltaCRLCA1CRL"}, nullptr},
    };
    for (const DeltaRow &row : rows) {
        SCOPED_TRACE(row.why);
        X509_STORE_CTX *ctx = chain_of("ValiddeltaCRLTest2", row.flags);
        STACK_OF(X509_CRL) *list = sk_X509_CRL_new_null();
        for (const char *n : row.offered)
            sk_X509_CRL_push(list, crl(n));
        X509_CRL *delta = nullptr;
        int score = 0;
        select_delta_crl(ctx, &delta, &score, crl(row.base), list);
        if (row.delta == nullptr) {
            EXPECT_EQ(delta, nullptr);
            EXPECT_EQ(score, 0);
        } else {
            // Compares addresses: the selection returns the offered CRL object itself, not a copy.
            EXPECT_EQ(delta, crl(row.delta));
            EXPECT_EQ(score, DT);  // the delta is current
        }
        // The selected delta comes with a reference of its own, released here besides the one in
        // crls_. When none was selected, the pointer is null and the call does nothing.
        X509_CRL_free(delta);
        sk_X509_CRL_free(list);
        X509_STORE_CTX_free(ctx);
    }
}

// The whole selection with a delta: the base is the best candidate and
// the delta rides along.
TEST_F(CrlScore, SelectionPicksBaseAndDelta)
{
    X509_STORE_CTX *ctx = chain_of("ValiddeltaCRLTest2", kExt | kDeltas);
    STACK_OF(X509_CRL) *list = sk_X509_CRL_new_null();
    // The base comes last, behind its delta and an unrelated CRL, so the result cannot depend on
    // list order.
    for (const char *n : {"deltaCRLCA1deltaCRL", "TrustAnchorRootCRL", "deltaCRLCA1CRL"})
        sk_X509_CRL_push(list, crl(n));
    X509_STORE_CTX_set0_crl_list(ctx, list);
    X509_CRL *base = nullptr, *delta = nullptr;
    int error = 0;
    ASSERT_EQ(select_crls(ctx, &base, &delta, certs_.at("ValiddeltaCRLTest2EE.crt"), &error), 1);
    EXPECT_EQ(base, crl("deltaCRLCA1CRL"));
    EXPECT_EQ(delta, crl("deltaCRLCA1deltaCRL"));
    // Both results carry references for the caller, as with select_delta_crl.
    X509_CRL_free(base);
    X509_CRL_free(delta);
    sk_X509_CRL_free(list);
    X509_STORE_CTX_free(ctx);
}

TEST_F(CrlScore, ExtensionsEqual)
{
    // An extension missing from both CRLs counts as equal, but one that is present in just one of
    // them does not.
    struct {
        const char *a, *b;
        int nid;
        int equal;
    } rows[] = {
        {"deltaCRLCA1CRL", "deltaCRLCA1deltaCRL", NID_authorityKeyIdentifier, 1},
        {"deltaCRLCA1CRL", "deltaCRLCA2CRL", NID_authorityKeyIdentifier, 0},
        {"GoodCACRL", "TrustAnchorRootCRL", NID_issuingDistributionPoint, 1},  // both absent
        {"distributionPoint1CACRL", "GoodCACRL", NID_issuingDistributionPoint, 0},
        {"distributionPoint1CACRL", "distributionPoint1CACRL", NID_issuingDistributionPoint, 1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.a) + " " + r.b);
        EXPECT_EQ(crl_extensions_equal(crl(r.a), crl(r.b), r.nid), r.equal);
    }
}

TEST_F(CrlScore, DistributionPointNames)
{
    const DIST_POINT_NAME *dp1 = crl("distributionPoint1CACRL")->idp->distpoint;
    const DIST_POINT_NAME *dp2 = crl("distributionPoint2CACRL")->idp->distpoint;
    // A null name matches anything, so without these checks the comparisons below could pass
    // without comparing names.
    ASSERT_NE(dp1, nullptr);
    ASSERT_NE(dp2, nullptr);
    // The second argument is the full name that belongs to the first. Each point matches itself
    // and not the other, in both directions.
    EXPECT_EQ(dist_point_names_match(dp1, dp1->dpname, dp1), 1);
    EXPECT_EQ(dist_point_names_match(dp2, dp2->dpname, dp2), 1);
    EXPECT_EQ(dist_point_names_match(dp1, dp1->dpname, dp2), 0);
    EXPECT_EQ(dist_point_names_match(dp2, dp2->dpname, dp1), 0);
    // A missing name matches anything.
    EXPECT_EQ(dist_point_names_match(nullptr, nullptr, dp1), 1);
    // The same holds when the missing name is on the other side.
    EXPECT_EQ(dist_point_names_match(dp1, dp1->dpname, nullptr), 1);
}

}  // namespace
