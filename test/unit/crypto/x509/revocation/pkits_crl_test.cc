// The NIST PKITS certification paths verified with CRL checking on for the
// whole chain: every PKITS CRL is offered with the request, the trust
// anchor is the only trusted certificate, every other PKITS certificate is
// offered as untrusted, the check time is fixed and RFC 5280 policy
// processing is on with the default initial inputs.
//
// The rows are every path of the table without CRLs (pkits_paths.h and the
// default-input rows of policy_paths.h), whose verdicts do not come from a
// CRL and stay as they are, and the paths listed below, which only this
// table has: the CRL-only sections (4.4, 4.14, 4.15) and the CRL cases of
// 4.5 and 4.7. Their verdict is the one the file name states; the error
// code is the one RFC 5280 section 6.3 (CRL processing) maps to in the
// verification code table, with the depth of the certificate concerned.
// Paths through indirect, reason-partitioned or delta CRLs, or whose CRLs
// are signed outside the path, run with extended CRL support and delta
// CRLs (column X, and kExtendedPaths for the shared rows).
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "../pkits/pkits_paths.h"
#include "../pkits/policy_paths.h"
#include "revocation_test_util.h"
#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"
#include "tessarn/x509_vfy.h"

namespace {

const char kAnchor[] = "TrustAnchorRootCertificate.crt";

constexpr unsigned long X = X509_V_FLAG_EXTENDED_CRL_SUPPORT | X509_V_FLAG_USE_DELTAS;

struct Row {
    const char *section;
    const char *test;  // end-entity file name less "EE.crt"
    int error;         // X509_V_OK or the expected code
    int depth;         // depth of the report, -1 when not checked
    unsigned long flags = 0;
};

void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.section << " " << row.test;
}

constexpr int OK = X509_V_OK;
constexpr int kNoCrl = X509_V_ERR_UNABLE_TO_GET_CRL;
constexpr int kCertRevoked = X509_V_ERR_CERT_REVOKED;
constexpr int kCrlSignature = X509_V_ERR_CRL_SIGNATURE_FAILURE;
constexpr int kCriticalCrl = X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION;
constexpr int kCrlExpired = X509_V_ERR_CRL_HAS_EXPIRED;
constexpr int kCrlPath = X509_V_ERR_CRL_PATH_VALIDATION_ERROR;
constexpr int kNoCrlSign = X509_V_ERR_KEYUSAGE_NO_CRL_SIGN;
constexpr int kScope = X509_V_ERR_DIFFERENT_CRL_SCOPE;

// Shared paths whose CRLs are signed with a key outside the path.
const char *const kExtendedPaths[] = {
    "ValidBasicSelfIssuedNewWithOldTest4",
    "ValidBasicSelfIssuedCRLSigningKeyTest6",
};

const Row kRows[] = {
    // 4.4 Basic CRL processing
    {"4.4.1", "InvalidMissingCRLTest1", kNoCrl, 0},
    {"4.4.2", "InvalidRevokedCATest2", kCertRevoked, 1},
    {"4.4.3", "InvalidRevokedEETest3", kCertRevoked, 0},
    {"4.4.4", "InvalidBadCRLSignatureTest4", kCrlSignature, 0},
    // A CRL under another issuer name is no candidate: none is left.
    {"4.4.5", "InvalidBadCRLIssuerNameTest5", kNoCrl, 0},
    {"4.4.6", "InvalidWrongCRLTest6", kNoCrl, 0},
    {"4.4.7", "ValidTwoCRLsTest7", OK, -1},
    {"4.4.8", "InvalidUnknownCRLEntryExtensionTest8", kCriticalCrl, 0},
    {"4.4.9", "InvalidUnknownCRLExtensionTest9", kCriticalCrl, 0},
    {"4.4.10", "InvalidUnknownCRLExtensionTest10", kCriticalCrl, 0},
    {"4.4.11", "InvalidOldCRLnextUpdateTest11", kCrlExpired, 0},
    {"4.4.12", "Invalidpre2000CRLnextUpdateTest12", kCrlExpired, 0},
    {"4.4.13", "ValidGeneralizedTimeCRLnextUpdateTest13", OK, -1},
    {"4.4.14", "ValidNegativeSerialNumberTest14", OK, -1},
    {"4.4.15", "InvalidNegativeSerialNumberTest15", kCertRevoked, 0},
    {"4.4.16", "ValidLongSerialNumberTest16", OK, -1},
    {"4.4.17", "ValidLongSerialNumberTest17", OK, -1},
    {"4.4.18", "InvalidLongSerialNumberTest18", kCertRevoked, 0},
    // The CRLs are signed by a certificate outside the path, whose own path
    // must end at the same anchor.
    {"4.4.19", "ValidSeparateCertificateandCRLKeysTest19", OK, -1, X},
    {"4.4.20", "InvalidSeparateCertificateandCRLKeysTest20", kCertRevoked, 0, X},
    // Test 21: the CRL signing certificate is itself revoked, so its path
    // fails (RFC 5280 6.3.3 (f)).
    {"4.4.21", "InvalidSeparateCertificateandCRLKeysTest21", kCrlPath, 0, X},
    // 4.5 Self-issued certificates (key rollover)
    // From test 4 on, the CRL is signed with the CA's other key, whose
    // self-issued certificate is outside the path.
    {"4.5.2", "InvalidBasicSelfIssuedOldWithNewTest2", kCertRevoked, 0},
    {"4.5.5", "InvalidBasicSelfIssuedNewWithOldTest5", kCertRevoked, 0, X},
    {"4.5.7", "InvalidBasicSelfIssuedCRLSigningKeyTest7", kCertRevoked, 0, X},
    // 4.7 Key usage: the CA may sign certificates but not CRLs.
    {"4.7.4", "InvalidkeyUsageCriticalcRLSignFalseTest4", kNoCrlSign, 0},
    {"4.7.5", "InvalidkeyUsageNotCriticalcRLSignFalseTest5", kNoCrlSign, 0},
    // 4.14 Distribution points. Where no CRL covers the certificate the
    // status is undetermined (RFC 5280 6.3.3 (k)): reported as "different
    // CRL scope" when some CRL of the pile names the issuer (directly or as
    // an indirect CRL) but not the certificate's scope, as "unable to get
    // certificate CRL" when none does.
    {"4.14.1", "ValiddistributionPointTest1", OK, -1, X},
    {"4.14.2", "InvaliddistributionPointTest2", kCertRevoked, 0, X},
    {"4.14.3", "InvaliddistributionPointTest3", kScope, 0, X},
    {"4.14.4", "ValiddistributionPointTest4", OK, -1, X},
    {"4.14.5", "ValiddistributionPointTest5", OK, -1, X},
    {"4.14.6", "InvaliddistributionPointTest6", kCertRevoked, 0, X},
    {"4.14.7", "ValiddistributionPointTest7", OK, -1, X},
    {"4.14.8", "InvaliddistributionPointTest8", kScope, 0, X},
    {"4.14.9", "InvaliddistributionPointTest9", kScope, 0, X},
    {"4.14.10", "ValidNoissuingDistributionPointTest10", OK, -1, X},
    {"4.14.11", "InvalidonlyContainsUserCertsTest11", kScope, 0, X},
    {"4.14.12", "InvalidonlyContainsCACertsTest12", kScope, 0, X},
    {"4.14.13", "ValidonlyContainsCACertsTest13", OK, -1, X},
    {"4.14.14", "InvalidonlyContainsAttributeCertsTest14", kScope, 0, X},
    // Reason-partitioned CRLs: every reason must be covered.
    {"4.14.15", "InvalidonlySomeReasonsTest15", kCertRevoked, 0, X},
    {"4.14.16", "InvalidonlySomeReasonsTest16", kCertRevoked, 0, X},
    {"4.14.17", "InvalidonlySomeReasonsTest17", kScope, 0, X},
    {"4.14.18", "ValidonlySomeReasonsTest18", OK, -1, X},
    {"4.14.19", "ValidonlySomeReasonsTest19", OK, -1, X},
    {"4.14.20", "InvalidonlySomeReasonsTest20", kCertRevoked, 0, X},
    {"4.14.21", "InvalidonlySomeReasonsTest21", kCertRevoked, 0, X},
    // Indirect CRLs.
    {"4.14.22", "ValidIDPwithindirectCRLTest22", OK, -1, X},
    {"4.14.23", "InvalidIDPwithindirectCRLTest23", kCertRevoked, 0, X},
    {"4.14.24", "ValidIDPwithindirectCRLTest24", OK, -1, X},
    {"4.14.25", "ValidIDPwithindirectCRLTest25", OK, -1, X},
    {"4.14.26", "InvalidIDPwithindirectCRLTest26", kScope, 0, X},
    {"4.14.27", "InvalidcRLIssuerTest27", kScope, 0, X},
    {"4.14.28", "ValidcRLIssuerTest28", OK, -1, X},
    {"4.14.29", "ValidcRLIssuerTest29", OK, -1, X},
    // The CRL issuer's own certificate is covered by the CRL it signs.
    {"4.14.30", "ValidcRLIssuerTest30", OK, -1, X},
    {"4.14.31", "InvalidcRLIssuerTest31", kCertRevoked, 0, X},
    {"4.14.32", "InvalidcRLIssuerTest32", kCertRevoked, 0, X},
    {"4.14.33", "ValidcRLIssuerTest33", OK, -1, X},
    {"4.14.34", "InvalidcRLIssuerTest34", kCertRevoked, 0, X},
    {"4.14.35", "InvalidcRLIssuerTest35", kScope, 0, X},
    // 4.15 Delta CRLs
    // A delta CRL is never a base CRL: only out-of-scope CRLs are left.
    {"4.15.1", "InvaliddeltaCRLIndicatorNoBaseTest1", kScope, 0, X},
    {"4.15.2", "ValiddeltaCRLTest2", OK, -1, X},
    {"4.15.3", "InvaliddeltaCRLTest3", kCertRevoked, 0, X},
    {"4.15.4", "InvaliddeltaCRLTest4", kCertRevoked, 0, X},
    {"4.15.5", "ValiddeltaCRLTest5", OK, -1, X},
    {"4.15.6", "InvaliddeltaCRLTest6", kCertRevoked, 0, X},
    {"4.15.7", "ValiddeltaCRLTest7", OK, -1, X},
    {"4.15.8", "ValiddeltaCRLTest8", OK, -1, X},
    {"4.15.9", "InvaliddeltaCRLTest9", kCertRevoked, 0, X},
    {"4.15.10", "InvaliddeltaCRLTest10", kCrlExpired, 0, X},
};

using Bytes = std::vector<unsigned char>;

std::vector<std::string> files_of(const char *dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every PKITS certificate and CRL, decoded once: the anchor in a store,
// the other certificates in one untrusted list and the CRLs in another,
// both in file-name order.
class PkitsCrl : public ::testing::TestWithParam<Row> {
  protected:
    static void SetUpTestSuite()
    {
        store_ = X509_STORE_new();
        pool_ = sk_X509_new_null();
        crls_ = sk_X509_CRL_new_null();
        for (const auto &n : files_of(kCertDir)) {
            const Bytes der = read_file(std::string(kCertDir) + "/" + n);
            const unsigned char *p = der.data();
            X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
            ASSERT_NE(x, nullptr) << n;
            certs_[n] = x;
            if (n == kAnchor) {
                ASSERT_EQ(X509_STORE_add_cert(store_, x), 1);
            } else
                ASSERT_GT(sk_X509_push(pool_, x), 0);
        }
        for (const auto &n : files_of(kCrlDir)) {
            const Bytes der = read_file(std::string(kCrlDir) + "/" + n);
            const unsigned char *p = der.data();
            X509_CRL *crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
            ASSERT_NE(crl, nullptr) << n;
            ASSERT_GT(sk_X509_CRL_push(crls_, crl), 0);
        }
        ASSERT_GT(sk_X509_CRL_num(crls_), 170);
    }

    static void TearDownTestSuite()
    {
        sk_X509_free(pool_);
        sk_X509_CRL_pop_free(crls_, X509_CRL_free);
        X509_STORE_free(store_);
        for (auto &c : certs_)
            X509_free(c.second);
        certs_.clear();
    }

    static X509_STORE *store_;
    static STACK_OF(X509) * pool_;
    static STACK_OF(X509_CRL) * crls_;
    static std::map<std::string, X509 *> certs_;
};

X509_STORE *PkitsCrl::store_ = nullptr;
STACK_OF(X509) *PkitsCrl::pool_ = nullptr;
STACK_OF(X509_CRL) *PkitsCrl::crls_ = nullptr;
std::map<std::string, X509 *> PkitsCrl::certs_;

TEST_P(PkitsCrl, Path)
{
    const Row &row = GetParam();
    const std::string test = row.test;
    if (test.rfind("Valid", 0) == 0) {
        ASSERT_EQ(row.error, OK);
    }
    if (test.rfind("Invalid", 0) == 0) {
        ASSERT_NE(row.error, OK);
    }

    auto it = certs_.find(test + "EE.crt");
    ASSERT_NE(it, certs_.end()) << test;
    X509 *leaf = it->second;
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(X509_STORE_CTX_init(ctx, store_, leaf, pool_), 1);
    X509_STORE_CTX_set0_crl_list(ctx, crls_);
    X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
    X509_VERIFY_PARAM_set_time(param, kCheckTime);
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_POLICY_CHECK | X509_V_FLAG_CRL_CHECK
                                           | X509_V_FLAG_CRL_CHECK_ALL | row.flags);
    TESSARN_STACK *any = TESSARN_sk_new_null();
    TESSARN_sk_push(any, OBJ_txt2obj("2.5.29.32.0", 1));
    ASSERT_EQ(X509_VERIFY_PARAM_set1_policies(param, any), 1);
    TESSARN_sk_pop_free(any, reinterpret_cast<TESSARN_sk_freefunc>(ASN1_OBJECT_free));

    const int r = X509_verify_cert(ctx);
    const int error = X509_STORE_CTX_get_error(ctx);
    const int depth = X509_STORE_CTX_get_error_depth(ctx);
    if (row.error == OK) {
        EXPECT_EQ(r, 1) << X509_verify_error_text(error) << " at depth " << depth;
        EXPECT_EQ(error, OK);
    } else {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(error, row.error)
            << "got " << X509_verify_error_text(error) << " at depth " << depth;
        if (row.depth >= 0) {
            EXPECT_EQ(depth, row.depth);
        }
    }
    X509_STORE_CTX_free(ctx);
    ERR_clear_error();
}

// A CRL signed outside the path: its issuer's path is verified in a nested
// run that borrows the parameters of the outer run. Under ASan, a nested
// run that freed them (or leaked its own) fails here.
int nested_runs = 0;
int nested_with_parent_params = 0;

int watch_nested(int ok, X509_STORE_CTX *ctx)
{
    X509_STORE_CTX *parent = X509_STORE_CTX_get0_parent_ctx(ctx);
    if (parent != nullptr) {
        nested_runs++;
        if (X509_STORE_CTX_get0_param(ctx) == X509_STORE_CTX_get0_param(parent))
            nested_with_parent_params++;
    }
    return ok;
}

TEST_F(PkitsCrl, NestedRunBorrowsTheParameters)
{
    for (const char *test : {"ValidSeparateCertificateandCRLKeysTest19",
                             "InvalidSeparateCertificateandCRLKeysTest21"}) {
        SCOPED_TRACE(test);
        nested_runs = nested_with_parent_params = 0;
        X509_STORE_CTX *ctx = X509_STORE_CTX_new();
        ASSERT_EQ(X509_STORE_CTX_init(ctx, store_, certs_[std::string(test) + "EE.crt"], pool_),
                  1);
        X509_STORE_CTX_set0_crl_list(ctx, crls_);
        X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
        X509_VERIFY_PARAM_set_time(param, kCheckTime);
        X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL | X);
        X509_STORE_CTX_set_verify_cb(ctx, watch_nested);
        X509_verify_cert(ctx);
        EXPECT_GT(nested_runs, 0);
        EXPECT_EQ(nested_with_parent_params, nested_runs);
        // The outer run still owns usable parameters.
        EXPECT_EQ(X509_STORE_CTX_get0_param(ctx), param);
        EXPECT_NE(X509_VERIFY_PARAM_get_flags(param) & X509_V_FLAG_CRL_CHECK, 0u);
        X509_STORE_CTX_free(ctx);
        ERR_clear_error();
    }
}

std::string row_name(const ::testing::TestParamInfo<Row> &info)
{
    std::string s = info.param.section;
    std::replace(s.begin(), s.end(), '.', '_');
    return "s" + s + "_" + info.param.test;
}

// The paths of the table without CRLs, with their verdicts, then the rows
// above.
std::vector<Row> all_rows()
{
    std::vector<Row> rows;
    auto add_shared = [&rows](const pkits_policy::Row &r) {
        unsigned long flags = 0;
        for (const char *t : kExtendedPaths)
            if (std::string(t) == r.test)
                flags = X;
        rows.push_back({r.section, r.test, r.error, r.depth, flags});
    };
    for (const pkits_policy::Row &r : pkits_paths::kRows)
        add_shared(r);
    for (const pkits_policy::Row &r : pkits_policy::kRows)
        if (r.inputs == 0 && r.policies == 0 && !r.unset)
            add_shared(r);
    rows.insert(rows.end(), std::begin(kRows), std::end(kRows));
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, PkitsCrl, ::testing::ValuesIn(all_rows()), row_name);

}  // namespace
