// The policy step of chain verification over PKITS chains: what it
// reports to the verify callback (code, depth, certificate) for each
// outcome of the policy check, what a refusal or an acceptance gives, and
// the report of a valid tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "policy_util.h"
#include "tessarn/x509.h"

namespace {

using namespace policy_test;

// What the callback saw: ok 0 and 2 calls only (1 is the signature walk).
struct Call {
    // The depth is recorded for every call but compared only where a certificate is expected.
    int ok, error, depth;
    bool cert;
};
// Held at file scope because record receives just ok and the context. Each row has to clear the
// list and set both answers before it verifies.
std::vector<Call> g_calls;
int g_answer_problem = 1;  // answer to ok 0
int g_answer_report = 1;   // answer to ok 2

int record(int ok, X509_STORE_CTX *ctx)
{
    // Answering 1 lets the walk continue, and leaving these calls out keeps the expected lists
    // down to problems and reports.
    if (ok == 1)
        return 1;
    // Copies the values during the call, since the context may have moved on by the time the test
    // compares them.
    g_calls.push_back({ok, X509_STORE_CTX_get_error(ctx), X509_STORE_CTX_get_error_depth(ctx),
                       X509_STORE_CTX_get_current_cert(ctx) != nullptr});
    return ok == 2 ? g_answer_report : g_answer_problem;
}

struct StoreFree {
    void operator()(X509_STORE *s) const { X509_STORE_free(s); }
};
struct CtxFree {
    void operator()(X509_STORE_CTX *c) const { X509_STORE_CTX_free(c); }
};

TEST(PolicyStep, ReportsToTheCallback)
{
    const unsigned long eval = X509_V_FLAG_POLICY_EVAL;
    struct Row {
        const char *what;
        std::vector<std::string> path;  // top-down below the anchor
        unsigned long flags;
        const char *policies;  // "" for none set
        // What record returns for ok 0 and for ok 2. The 7 in one row checks that X509_verify_cert
        // still returns exactly 1.
        int problem_answer, report_answer;
        int result;
        std::vector<Call> calls;
        // Accepting a problem does not clear its code: "no acceptable policy, accepted" ends with
        // result 1 and X509_V_ERR_NO_EXPLICIT_POLICY.
        int error;  // left in the context
    };
    // Depth counts up from the end entity at 0, so the two mapping rows name the CA at depth 1,
    // whereas a missing policy belongs to no single certificate. The last row reuses a chain that
    // fails under eval and sets both answers to 0, so a policy step run without its flag would
    // show at once.
    const Row rows[] = {
        {"valid, no report", {"GoodCACert", "ValidCertificatePathTest1EE"}, eval, "", 1, 1, 1, {},
         X509_V_OK},
        {"valid, reported with 2 and no certificate",
         {"GoodCACert", "ValidCertificatePathTest1EE"}, eval | X509_V_FLAG_POLICY_REPORT, "", 1, 1,
         1, {{2, X509_V_OK, 0, false}}, X509_V_OK},
        {"the report refused", {"GoodCACert", "ValidCertificatePathTest1EE"},
         eval | X509_V_FLAG_POLICY_REPORT, "", 1, 0, 0, {{2, X509_V_OK, 0, false}},
         X509_V_ERR_UNSPECIFIED},  // the driver's code for a refusal without one
        {"any non-zero answer to the report is 1", {"GoodCACert", "ValidCertificatePathTest1EE"},
         eval | X509_V_FLAG_POLICY_REPORT, "", 1, 7, 1, {{2, X509_V_OK, 0, false}}, X509_V_OK},
        {"no acceptable policy, refused", {"GoodCACert", "GoodsubCACert", "DifferentPoliciesTest4EE"},
         eval, "any", 0, 1, 0, {{0, X509_V_ERR_NO_EXPLICIT_POLICY, 0, false}},
         X509_V_ERR_NO_EXPLICIT_POLICY},
        {"no acceptable policy, accepted",
         {"GoodCACert", "GoodsubCACert", "DifferentPoliciesTest4EE"}, eval, "any", 1, 1, 1,
         {{0, X509_V_ERR_NO_EXPLICIT_POLICY, 0, false}}, X509_V_ERR_NO_EXPLICIT_POLICY},
        {"the user's policy not in the chain", {"GoodCACert", "ValidCertificatePathTest1EE"},
         eval | X509_V_FLAG_EXPLICIT_POLICY, "p2", 0, 1, 0,
         {{0, X509_V_ERR_NO_EXPLICIT_POLICY, 0, false}}, X509_V_ERR_NO_EXPLICIT_POLICY},
        {"mapping from anyPolicy, refused", {"MappingFromanyPolicyCACert",
                                             "InvalidMappingFromanyPolicyTest7EE"},
         eval, "any", 0, 1, 0, {{0, X509_V_ERR_INVALID_POLICY_EXTENSION, 1, true}},
         X509_V_ERR_INVALID_POLICY_EXTENSION},
        {"mapping to anyPolicy, accepted", {"MappingToanyPolicyCACert",
                                            "InvalidMappingToanyPolicyTest8EE"},
         eval, "any", 1, 1, 1, {{0, X509_V_ERR_INVALID_POLICY_EXTENSION, 1, true}},
         X509_V_ERR_INVALID_POLICY_EXTENSION},
        {"no policy step without its flag", {"GoodCACert", "GoodsubCACert", "DifferentPoliciesTest4EE"},
         X509_V_FLAG_POLICY_REPORT, "", 0, 0, 1, {}, X509_V_OK},
    };
    X509Ptr anchor = pkits("TrustAnchorRootCertificate");
    ASSERT_TRUE(anchor);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
        ASSERT_TRUE(X509_STORE_add_cert(store.get(), anchor.get()));
        std::vector<X509Ptr> certs;
        for (const std::string &n : r.path) {
            certs.push_back(pkits(n));
            ASSERT_TRUE(certs.back()) << n;
        }
        // Borrows its certificates from certs, which must outlive it.
        STACK_OF(X509) *untrusted = sk_X509_new_null();
        // Leaves out the last certificate, which is the one being verified: with a path of three,
        // indexes 0 and 1 are pushed and index 2 goes to the init call. A path must therefore name
        // at least one certificate.
        for (size_t i = 0; i + 1 < certs.size(); i++)
            sk_X509_push(untrusted, certs[i].get());
        std::unique_ptr<X509_STORE_CTX, CtxFree> ctx(X509_STORE_CTX_new());
        ASSERT_TRUE(X509_STORE_CTX_init(ctx.get(), store.get(), certs.back().get(), untrusted));
        // A fixed time keeps the validity checks from depending on the day the test runs.
        X509_STORE_CTX_set_time(ctx.get(), 0, 1577836800);  // 2020-01-01
        X509_STORE_CTX_set_flags(ctx.get(), r.flags);
        // An empty string skips the call altogether, which is a different input from passing
        // "any".
        if (*r.policies != '\0') {
            // objs is gone when this block ends, before verification starts, so the test relies on
            // the set1 call keeping its own copy.
            Objects objs = objects(r.policies);
            ASSERT_TRUE(X509_VERIFY_PARAM_set1_policies(X509_STORE_CTX_get0_param(ctx.get()),
                                                        objs.get()));
        }
        X509_STORE_CTX_set_verify_cb(ctx.get(), record);
        // Without this, calls from the previous row would count towards this one.
        g_calls.clear();
        g_answer_problem = r.problem_answer;
        g_answer_report = r.report_answer;
        EXPECT_EQ(X509_verify_cert(ctx.get()), r.result);
        EXPECT_EQ(X509_STORE_CTX_get_error(ctx.get()), r.error);
        // Stops here on a mismatch, because the loop below indexes both lists by the expected
        // length.
        ASSERT_EQ(g_calls.size(), r.calls.size());
        for (size_t i = 0; i < r.calls.size(); i++) {
            EXPECT_EQ(g_calls[i].ok, r.calls[i].ok) << i;
            EXPECT_EQ(g_calls[i].error, r.calls[i].error) << i;
            EXPECT_EQ(g_calls[i].cert, r.calls[i].cert) << i;
            if (r.calls[i].cert) {
                EXPECT_EQ(g_calls[i].depth, r.calls[i].depth) << i;
            }
        }
        // Asks for a tree only after a verification without problems that had the policy step
        // switched on; this excludes the rows where a problem was accepted and the row without
        // eval.
        if (r.result == 1 && r.error == X509_V_OK && (r.flags & eval) != 0) {
            EXPECT_NE(X509_STORE_CTX_get0_policy_tree(ctx.get()), nullptr);
        }
        // Frees the stack alone; the certificates in it still belong to certs.
        sk_X509_free(untrusted);
    }
}

}  // namespace
