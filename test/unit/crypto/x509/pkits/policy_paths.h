// The NIST PKITS policy paths (sections 4.8 to 4.12 of the suite), one row
// per path and set of initial inputs, and what goes with them: the row
// type, the initial inputs of RFC 5280 section 6.1.1 a row can ask for and
// the user-initial-policy-set it names. The path table verifies these paths
// from their end-entity certificates, the PKCS#7 tests from the PKITS S/MIME
// messages those end entities signed.
//
// A row without inputs runs under the defaults (any policy, no explicit
// policy, mapping and anyPolicy allowed) and its verdict is the one the
// end-entity file name states; the policy tests whose names carry no
// verdict, and the rows that exercise other initial inputs, state their
// inputs and take their verdicts from section 6.1 of RFC 5280. The error
// of an invalid path comes with the depth of the certificate it concerns
// where the check names one (-1: not checked, such as the chain-wide "no
// explicit policy").
#ifndef TESSARN_TEST_X509_PKITS_POLICY_PATHS_H
#define TESSARN_TEST_X509_PKITS_POLICY_PATHS_H

#include <ostream>
#include <string>

#include "tessarn/asn1.h"
#include "tessarn/objects.h"
#include "tessarn/stack.h"
#include "tessarn/x509_vfy.h"
#include "verify_steps.h"

namespace pkits_policy {

// Initial inputs beyond the defaults.
constexpr unsigned kExplicit = X509_V_FLAG_EXPLICIT_POLICY;
constexpr unsigned kInhibitMap = X509_V_FLAG_INHIBIT_MAP;
constexpr unsigned kInhibitAny = X509_V_FLAG_INHIBIT_ANY;

// Initial policy sets: bit n stands for NIST-test-policy-n
// (2.16.840.1.101.3.2.1.48.n); 0 is {anyPolicy}.
constexpr unsigned P1 = 1u << 1, P2 = 1u << 2, P3 = 1u << 3, P6 = 1u << 6;

struct Row {
    const char *section;
    const char *test;  // end-entity file name less "EE.crt"
    int error;         // X509_V_OK or the expected code
    int depth;         // depth of the report, -1 when not checked
    unsigned needs;    // steps whose result decides the row
    unsigned inputs = 0;
    unsigned policies = 0;
    // No user-initial-policy-set given at all, which stands for {anyPolicy}
    // (RFC 5280 section 6.1.1 (c)); only with policies 0.
    bool unset = false;
};

// Names a row in test output.
inline void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.section << " " << row.test;
}

// The inputs of a row as a name suffix: "_explicit_p1" and the like, empty
// for the defaults.
inline std::string input_names(const Row &row)
{
    std::string s;
    if (row.inputs & kExplicit)
        s += "_explicit";
    if (row.inputs & kInhibitMap)
        s += "_inhibitmap";
    if (row.inputs & kInhibitAny)
        s += "_inhibitany";
    for (int n = 1; n < 32; n++)
        if (row.policies & (1u << n))
            s += "_p" + std::to_string(n);
    if (row.unset)
        s += "_unset";
    return s;
}

// The user-initial-policy-set of a row: {anyPolicy} when bits is 0. The
// caller frees it with free_policy_set.
inline TESSARN_STACK *policy_set(unsigned bits)
{
    TESSARN_STACK *set = TESSARN_sk_new_null();
    if (bits == 0)
        TESSARN_sk_push(set, OBJ_txt2obj("2.5.29.32.0", 1));
    for (int n = 1; n < 32; n++)
        if (bits & (1u << n)) {
            const std::string oid = "2.16.840.1.101.3.2.1.48." + std::to_string(n);
            TESSARN_sk_push(set, OBJ_txt2obj(oid.c_str(), 1));
        }
    return set;
}

inline void free_policy_set(TESSARN_STACK *set)
{
    TESSARN_sk_pop_free(set, reinterpret_cast<TESSARN_sk_freefunc>(ASN1_OBJECT_free));
}

// Sets the policy checks and the initial inputs of a row on param.
inline bool set_row_inputs(X509_VERIFY_PARAM *param, const Row &row)
{
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_POLICY_CHECK | row.inputs);
    if (row.unset)
        return true;
    TESSARN_STACK *set = policy_set(row.policies);
    const bool ok = X509_VERIFY_PARAM_set1_policies(param, set) == 1;
    free_policy_set(set);
    return ok;
}

constexpr int OK = X509_V_OK;
constexpr int kPolicyExt = X509_V_ERR_INVALID_POLICY_EXTENSION;
constexpr int kNoExplicit = X509_V_ERR_NO_EXPLICIT_POLICY;

constexpr unsigned P = verify_steps::kBuild | verify_steps::kPolicy;

inline constexpr Row kRows[] = {
    // 4.8 Certificate policies. 4.8.1 is the path of 4.1.1 under other inputs.
    {"4.8.1", "ValidCertificatePathTest1", OK, -1, P, kExplicit},
    {"4.8.1", "ValidCertificatePathTest1", OK, -1, P, kExplicit, P1},
    {"4.8.1", "ValidCertificatePathTest1", kNoExplicit, -1, P, kExplicit, P2},
    {"4.8.1", "ValidCertificatePathTest1", OK, -1, P, kExplicit, P1 | P2},
    {"4.8.2", "AllCertificatesNoPoliciesTest2", OK, -1, P},
    {"4.8.2", "AllCertificatesNoPoliciesTest2", kNoExplicit, -1, P, kExplicit},
    {"4.8.3", "DifferentPoliciesTest3", OK, -1, P},
    {"4.8.3", "DifferentPoliciesTest3", kNoExplicit, -1, P, kExplicit},
    {"4.8.3", "DifferentPoliciesTest3", kNoExplicit, -1, P, kExplicit, P1 | P2},
    // A CA of the path requires an explicit policy; the tree ends empty.
    {"4.8.4", "DifferentPoliciesTest4", kNoExplicit, -1, P},
    {"4.8.5", "DifferentPoliciesTest5", kNoExplicit, -1, P},
    {"4.8.6", "OverlappingPoliciesTest6", OK, -1, P},
    {"4.8.6", "OverlappingPoliciesTest6", OK, -1, P, kExplicit, P1},
    {"4.8.6", "OverlappingPoliciesTest6", kNoExplicit, -1, P, kExplicit, P2},
    {"4.8.7", "DifferentPoliciesTest7", kNoExplicit, -1, P},
    {"4.8.8", "DifferentPoliciesTest8", kNoExplicit, -1, P},
    {"4.8.9", "DifferentPoliciesTest9", kNoExplicit, -1, P},
    {"4.8.10", "AllCertificatesSamePoliciesTest10", OK, -1, P},
    {"4.8.10", "AllCertificatesSamePoliciesTest10", OK, -1, P, kExplicit, P1},
    {"4.8.10", "AllCertificatesSamePoliciesTest10", OK, -1, P, kExplicit, P2},
    {"4.8.11", "AllCertificatesanyPolicyTest11", OK, -1, P},
    {"4.8.11", "AllCertificatesanyPolicyTest11", OK, -1, P, kExplicit, P1},
    {"4.8.12", "DifferentPoliciesTest12", kNoExplicit, -1, P},
    {"4.8.13", "AllCertificatesSamePoliciesTest13", OK, -1, P},
    {"4.8.13", "AllCertificatesSamePoliciesTest13", OK, -1, P, kExplicit, P1},
    {"4.8.13", "AllCertificatesSamePoliciesTest13", OK, -1, P, kExplicit, P2},
    {"4.8.13", "AllCertificatesSamePoliciesTest13", OK, -1, P, kExplicit, P3},
    {"4.8.14", "AnyPolicyTest14", OK, -1, P},
    {"4.8.14", "AnyPolicyTest14", OK, -1, P, kExplicit, P1},
    {"4.8.14", "AnyPolicyTest14", kNoExplicit, -1, P, kExplicit, P2},
    // Qualifiers are carried, never processed.
    {"4.8.15", "UserNoticeQualifierTest15", OK, -1, P},
    {"4.8.16", "UserNoticeQualifierTest16", OK, -1, P},
    {"4.8.16", "UserNoticeQualifierTest16", kNoExplicit, -1, P, kExplicit, P2},
    {"4.8.17", "UserNoticeQualifierTest17", OK, -1, P},
    {"4.8.18", "UserNoticeQualifierTest18", OK, -1, P},
    {"4.8.18", "UserNoticeQualifierTest18", OK, -1, P, kExplicit, P1},
    {"4.8.18", "UserNoticeQualifierTest18", OK, -1, P, kExplicit, P2},
    {"4.8.19", "UserNoticeQualifierTest19", OK, -1, P},
    {"4.8.20", "CPSPointerQualifierTest20", OK, -1, P},
    {"4.8.20", "CPSPointerQualifierTest20", OK, -1, P, kExplicit},
    // 4.9 Require explicit policy
    {"4.9.1", "ValidrequireExplicitPolicyTest1", OK, -1, P},
    {"4.9.2", "ValidrequireExplicitPolicyTest2", OK, -1, P},
    {"4.9.3", "InvalidrequireExplicitPolicyTest3", kNoExplicit, -1, P},
    {"4.9.4", "ValidrequireExplicitPolicyTest4", OK, -1, P},
    {"4.9.5", "InvalidrequireExplicitPolicyTest5", kNoExplicit, -1, P},
    {"4.9.6", "ValidSelfIssuedrequireExplicitPolicyTest6", OK, -1, P},
    {"4.9.7", "InvalidSelfIssuedrequireExplicitPolicyTest7", kNoExplicit, -1, P},
    {"4.9.8", "InvalidSelfIssuedrequireExplicitPolicyTest8", kNoExplicit, -1, P},
    // 4.10 Policy mappings. The valid policy of a mapped node is the
    // issuer-domain policy.
    {"4.10.1", "ValidPolicyMappingTest1", OK, -1, P},
    {"4.10.1", "ValidPolicyMappingTest1", OK, -1, P, kExplicit, P1},
    {"4.10.1", "ValidPolicyMappingTest1", kNoExplicit, -1, P, kExplicit, P2},
    {"4.10.1", "ValidPolicyMappingTest1", kNoExplicit, -1, P, kExplicit | kInhibitMap},
    {"4.10.2", "InvalidPolicyMappingTest2", kNoExplicit, -1, P},
    {"4.10.2", "InvalidPolicyMappingTest2", kNoExplicit, -1, P, kInhibitMap},
    {"4.10.3", "ValidPolicyMappingTest3", OK, -1, P},
    {"4.10.3", "ValidPolicyMappingTest3", kNoExplicit, -1, P, kExplicit, P1},
    {"4.10.3", "ValidPolicyMappingTest3", OK, -1, P, kExplicit, P2},
    {"4.10.4", "InvalidPolicyMappingTest4", kNoExplicit, -1, P},
    {"4.10.5", "ValidPolicyMappingTest5", OK, -1, P},
    {"4.10.5", "ValidPolicyMappingTest5", OK, -1, P, kExplicit, P1},
    {"4.10.5", "ValidPolicyMappingTest5", kNoExplicit, -1, P, kExplicit, P6},
    {"4.10.6", "ValidPolicyMappingTest6", OK, -1, P},
    {"4.10.6", "ValidPolicyMappingTest6", OK, -1, P, kExplicit, P1},
    {"4.10.6", "ValidPolicyMappingTest6", kNoExplicit, -1, P, kExplicit, P6},
    // anyPolicy on either side of a mapping makes the CA's policy
    // extensions invalid.
    {"4.10.7", "InvalidMappingFromanyPolicyTest7", kPolicyExt, 1, P},
    {"4.10.8", "InvalidMappingToanyPolicyTest8", kPolicyExt, 1, P},
    {"4.10.9", "ValidPolicyMappingTest9", OK, -1, P},
    {"4.10.10", "InvalidPolicyMappingTest10", kNoExplicit, -1, P},
    {"4.10.11", "ValidPolicyMappingTest11", OK, -1, P},
    {"4.10.12", "ValidPolicyMappingTest12", OK, -1, P},
    {"4.10.12", "ValidPolicyMappingTest12", OK, -1, P, kExplicit, P1},
    {"4.10.12", "ValidPolicyMappingTest12", OK, -1, P, kExplicit, P2},
    {"4.10.13", "ValidPolicyMappingTest13", OK, -1, P},
    {"4.10.14", "ValidPolicyMappingTest14", OK, -1, P},
    // 4.11 Inhibit policy mapping
    {"4.11.1", "InvalidinhibitPolicyMappingTest1", kNoExplicit, -1, P},
    {"4.11.2", "ValidinhibitPolicyMappingTest2", OK, -1, P},
    {"4.11.3", "InvalidinhibitPolicyMappingTest3", kNoExplicit, -1, P},
    {"4.11.4", "ValidinhibitPolicyMappingTest4", OK, -1, P},
    {"4.11.5", "InvalidinhibitPolicyMappingTest5", kNoExplicit, -1, P},
    {"4.11.6", "InvalidinhibitPolicyMappingTest6", kNoExplicit, -1, P},
    {"4.11.7", "ValidSelfIssuedinhibitPolicyMappingTest7", OK, -1, P},
    {"4.11.8", "InvalidSelfIssuedinhibitPolicyMappingTest8", kNoExplicit, -1, P},
    {"4.11.9", "InvalidSelfIssuedinhibitPolicyMappingTest9", kNoExplicit, -1, P},
    {"4.11.10", "InvalidSelfIssuedinhibitPolicyMappingTest10", kNoExplicit, -1, P},
    {"4.11.11", "InvalidSelfIssuedinhibitPolicyMappingTest11", kNoExplicit, -1, P},
    // 4.12 Inhibit anyPolicy
    {"4.12.1", "InvalidinhibitAnyPolicyTest1", kNoExplicit, -1, P},
    {"4.12.2", "ValidinhibitAnyPolicyTest2", OK, -1, P},
    {"4.12.3", "inhibitAnyPolicyTest3", OK, -1, P},
    {"4.12.3", "inhibitAnyPolicyTest3", kNoExplicit, -1, P, kExplicit | kInhibitAny},
    {"4.12.4", "InvalidinhibitAnyPolicyTest4", kNoExplicit, -1, P},
    {"4.12.5", "InvalidinhibitAnyPolicyTest5", kNoExplicit, -1, P},
    {"4.12.6", "InvalidinhibitAnyPolicyTest6", kNoExplicit, -1, P},
    {"4.12.7", "ValidSelfIssuedinhibitAnyPolicyTest7", OK, -1, P},
    {"4.12.8", "InvalidSelfIssuedinhibitAnyPolicyTest8", kNoExplicit, -1, P},
    {"4.12.9", "ValidSelfIssuedinhibitAnyPolicyTest9", OK, -1, P},
    {"4.12.10", "InvalidSelfIssuedinhibitAnyPolicyTest10", kNoExplicit, -1, P},
};

}  // namespace pkits_policy

#endif
