// The policy tree beyond the PKITS verdicts: short chains, the user set
// and its made-up nodes, the levels as the accessors show them, and the
// node limit on a chain whose mappings multiply the nodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/obj_nids.h"
#include "policy_util.h"

namespace {

using namespace policy_test;
using cache_test::NewExt;

Chain pkits_chain(const std::vector<std::string> &names)
{
    std::vector<X509Ptr> certs;
    certs.push_back(pkits("TrustAnchorRootCertificate"));
    for (const std::string &n : names)
        certs.push_back(pkits(n));
    return Chain(std::move(certs));
}

TEST(PolicyTree, ShortChainsAndUserPolicies)
{
    struct Row {
        const char *what;
        std::vector<std::string> chain;
        const char *policies;  // "" passes no list
        unsigned int flags;
        int ret;
        bool tree;
        int explicit_policy;
    };
    const Row rows[] = {
        {"the anchor alone", {}, "any", 0, 1, false, 0},
        {"the anchor alone, explicit policy required", {}, "any", X509_V_FLAG_EXPLICIT_POLICY, 1,
         false, 0},
        {"explicit policy with anyPolicy as the user's", {"GoodCACert", "ValidCertificatePathTest1EE"},
         "any", X509_V_FLAG_EXPLICIT_POLICY, 1, true, 1},
        // No user policies stand for {anyPolicy}: the authority set meets
        // an explicit policy requirement.
        {"explicit policy without user policies", {"GoodCACert", "ValidCertificatePathTest1EE"},
         "", X509_V_FLAG_EXPLICIT_POLICY, 1, true, 1},
        {"no user policies, nothing required", {"GoodCACert", "ValidCertificatePathTest1EE"}, "",
         0, 1, true, 0},
        // The CA's requireExplicitPolicy 0 sets the indicator; its lack of
        // policies then empties the tree.
        {"a CA requiring policies then none", {"NoPoliciesCACert", "AllCertificatesNoPoliciesTest2EE"},
         "any", X509_V_FLAG_EXPLICIT_POLICY, -2, false, 1},
        {"invalid extensions come first", {"MappingFromanyPolicyCACert",
                                           "InvalidMappingFromanyPolicyTest7EE"},
         "any", 0, -1, false, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Chain chain = pkits_chain(r.chain);
        const Outcome o = check(chain, r.policies, r.flags);
        EXPECT_EQ(o.ret, r.ret);
        EXPECT_EQ(o.tree != nullptr, r.tree);
        EXPECT_EQ(o.explicit_policy, r.explicit_policy);
    }

    STACK_OF(X509) *none = sk_X509_new_null();
    X509_POLICY_TREE *tree = nullptr;
    int explicit_policy = 7;
    EXPECT_EQ(tsrn_x509_policy_check(&tree, &explicit_policy, none, nullptr, 0), 0);
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(explicit_policy, 0);
    sk_X509_free(none);
}

// The levels of PKITS 4.10.1 (p1 mapped to p2) and of 4.8.11 with the user
// policy p1 allowed only through anyPolicy at the last level.
TEST(PolicyTree, LevelsAndMadeUpUserNodes)
{
    Chain mapped = pkits_chain({"Mapping1to2CACert", "ValidPolicyMappingTest1EE"});
    Outcome o = check(mapped, "p1", X509_V_FLAG_EXPLICIT_POLICY);
    ASSERT_EQ(o.ret, 1);
    const X509_POLICY_TREE *t = o.tree.get();
    ASSERT_EQ(X509_policy_tree_level_count(t), 3);
    EXPECT_EQ(X509_policy_tree_get0_level(t, 3), nullptr);
    const X509_POLICY_LEVEL *l0 = X509_policy_tree_get0_level(t, 0);
    const X509_POLICY_LEVEL *l1 = X509_policy_tree_get0_level(t, 1);
    const X509_POLICY_LEVEL *l2 = X509_policy_tree_get0_level(t, 2);
    ASSERT_EQ(X509_policy_level_node_count(const_cast<X509_POLICY_LEVEL *>(l0)), 1);
    const X509_POLICY_NODE *root = X509_policy_level_get0_node(l0, 0);
    EXPECT_EQ(short_name(X509_policy_node_get0_policy(root)), "any");
    EXPECT_EQ(X509_policy_node_get0_parent(root), nullptr);
    ASSERT_EQ(X509_policy_level_node_count(const_cast<X509_POLICY_LEVEL *>(l1)), 1);
    const X509_POLICY_NODE *p1 = X509_policy_level_get0_node(l1, 0);
    EXPECT_EQ(short_name(X509_policy_node_get0_policy(p1)), "p1");
    EXPECT_EQ(X509_policy_node_get0_parent(p1), root);
    ASSERT_EQ(X509_policy_level_node_count(const_cast<X509_POLICY_LEVEL *>(l2)), 1);
    const X509_POLICY_NODE *p2 = X509_policy_level_get0_node(l2, 0);
    EXPECT_EQ(short_name(X509_policy_node_get0_policy(p2)), "p2");
    EXPECT_EQ(X509_policy_node_get0_parent(p2), p1);
    EXPECT_EQ(X509_policy_level_get0_node(l2, 1), nullptr);

    Chain any = pkits_chain({"anyPolicyCACert", "AllCertificatesanyPolicyTest11EE"});
    o = check(any, "p1", 0);
    ASSERT_EQ(o.ret, 1);
    t = o.tree.get();
    EXPECT_EQ(names_of(X509_policy_tree_get0_policies(t)), "any");
    TESSARN_STACK *user = tsrn_policy_tree_get0_user_policies(t);
    ASSERT_EQ(TESSARN_sk_num(user), 1);
    const auto *made = static_cast<const X509_POLICY_NODE *>(TESSARN_sk_value(user, 0));
    const X509_POLICY_NODE *last_any = X509_policy_level_get0_node(X509_policy_tree_get0_level(t, 2), 0);
    EXPECT_EQ(short_name(X509_policy_node_get0_policy(made)), "p1");
    EXPECT_EQ(short_name(X509_policy_node_get0_policy(last_any)), "any");
    EXPECT_EQ(X509_policy_node_get0_parent(made), X509_policy_node_get0_parent(last_any));
    EXPECT_EQ(X509_policy_node_get0_qualifiers(made), X509_policy_node_get0_qualifiers(last_any));

    // anyPolicy among the user's policies: the user set is the authority set.
    o = check(any, "p2 any", 0);
    ASSERT_EQ(o.ret, 1);
    EXPECT_EQ(tsrn_policy_tree_get0_user_policies(o.tree.get()),
              X509_policy_tree_get0_policies(o.tree.get()));
    EXPECT_EQ(tsrn_policy_tree_get0_user_policies(nullptr), nullptr);
}

// CAs that each assert p1..pn and map every one of them to every one: each
// level holds n times the nodes of the one above, and the end entity (p1..pn)
// n times again. Past 1000 nodes the check gives up with 0.
TEST(PolicyTree, NodeLimitOnMultiplyingMappings)
{
    const char *bases[] = {"GoodCACert", "GoodsubCACert", "PoliciesP12CACert", "PoliciesP123CACert"};
    struct Row {
        int n;
        int cas;
        int ret;
        int leaf_nodes;  // nodes of the last level when valid
    };
    const Row rows[] = {
        {5, 3, 1, 625},  // 1 + 5 + 25 + 125 + 625 = 781 nodes
        {6, 2, 1, 216},  // 1 + 6 + 36 + 216 = 259
        {6, 3, 0, 0},    // would need 1555
        {12, 3, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE("n=" + std::to_string(r.n) + " CAs=" + std::to_string(r.cas));
        std::vector<std::string> names;
        std::vector<std::pair<std::string, std::string>> maps;
        for (int i = 1; i <= r.n; i++)
            names.push_back("p" + std::to_string(i));
        for (const std::string &a : names)
            for (const std::string &b : names)
                maps.emplace_back(a, b);
        const std::vector<int> drop = {NID_certificatePolicies, NID_policyMappings,
                                       NID_policyConstraints, NID_inhibitAnyPolicy};
        const NewExt cps{kCertPolicies, false, hex(policies_der(names))};
        const NewExt pms{kPolicyMappings, true, hex(mappings_der(maps))};
        std::vector<X509Ptr> certs;
        certs.push_back(pkits("TrustAnchorRootCertificate"));
        for (int i = 0; i < r.cas; i++) {
            X509Ptr base = pkits(bases[i]);
            certs.push_back(cache_test::edit(base.get(), drop, {cps, pms}));
            ASSERT_TRUE(certs.back());
        }
        X509Ptr leaf = pkits("ValidCertificatePathTest1EE");
        certs.push_back(cache_test::edit(leaf.get(), drop, {cps}));
        ASSERT_TRUE(certs.back());
        Chain chain(std::move(certs));
        const Outcome o = check(chain, "any", 0);
        EXPECT_EQ(o.ret, r.ret);
        if (r.ret == 1) {
            X509_POLICY_LEVEL *last = X509_policy_tree_get0_level(o.tree.get(), r.cas + 1);
            EXPECT_EQ(X509_policy_level_node_count(last), r.leaf_nodes);
        } else {
            EXPECT_EQ(o.tree, nullptr);
        }
    }
}

}  // namespace
