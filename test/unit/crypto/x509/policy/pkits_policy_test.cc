// The policy check over the PKITS certificate-policy paths (sections 4.8
// to 4.12 of the suite), each run with the initial inputs of RFC 5280
// section 6.1 that its description names, against the verdicts of the
// suite and of NSS vfychain (test/vectors/x509_verify/policy/expected.txt).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "policy_util.h"
#include "tessarn/x509.h"

namespace {

using namespace policy_test;

constexpr unsigned int E = X509_V_FLAG_EXPLICIT_POLICY;
constexpr unsigned int M = X509_V_FLAG_INHIBIT_MAP;
constexpr unsigned int A = X509_V_FLAG_INHIBIT_ANY;

// The certificates of each PKITS path, top-down below the trust anchor.
std::map<std::string, std::vector<std::string>> paths()
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/x509_verify/policy/paths.txt"));
    std::map<std::string, std::vector<std::string>> out;
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string id, name;
        if (!(in >> id) || id[0] == '#')
            continue;
        while (in >> name)
            out[id].push_back(name);
    }
    return out;
}

// vfychain's verdicts by "<test> <run>".
std::map<std::string, std::string> peer_verdicts()
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/x509_verify/policy/expected.txt"));
    std::map<std::string, std::string> out;
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string id, run, verdict;
        if (!(in >> id >> run >> verdict) || id[0] == '#')
            continue;
        out[id + " " + run] = verdict;
    }
    return out;
}

struct Row {
    const char *test;      // PKITS test number
    const char *policies;  // user-initial-policy-set
    unsigned int flags;    // initial explicit-policy / mapping / anyPolicy inhibition
    int verdict;           // 1, -1 invalid policy extensions, -2 no acceptable policy
    const char *authority; // authorities-constrained set where the suite states it
    const char *user;      // user-constrained set where the suite states it
    // The vfychain run with the same inputs: "default" (any policy, nothing
    // required) or a policy ("p1") taken with explicit policy required.
    // nullptr where vfychain cannot express the inputs.
    const char *peer;
};

// vfychain agrees with every run it can express; the runs with mapping or
// anyPolicy inhibited from the start, or with a policy set of two, have no
// vfychain option and rest on the suite alone.
//
// With the anchor's first CA already requiring an explicit policy
// (requireExplicitPolicy 0), the initial explicit-policy input makes no
// difference, so the runs "pN without E" compare with vfychain -o pN.
const Row kRows[] = {
    // 4.8 Certificate policies.
    {"4.8.1", "any", 0, 1, "p1", nullptr, "default"},
    {"4.8.1", "any", E, 1, "p1", "p1", "any"},
    {"4.8.1", "p1", E, 1, "p1", "p1", "p1"},
    {"4.8.1", "p2", E, -2, nullptr, nullptr, "p2"},
    {"4.8.2", "any", 0, 1, "", nullptr, "default"},
    {"4.8.2", "any", E, -2, nullptr, nullptr, "any"},
    {"4.8.3", "any", 0, 1, "", nullptr, "default"},
    {"4.8.3", "any", E, -2, nullptr, nullptr, "any"},
    {"4.8.3", "p1 p2", E, -2, nullptr, nullptr, nullptr},
    {"4.8.4", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.8.5", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.8.6", "any", 0, 1, "p1", nullptr, "default"},
    {"4.8.6", "p1", 0, 1, nullptr, "p1", "p1"},
    {"4.8.6", "p2", 0, -2, nullptr, nullptr, "p2"},
    {"4.8.7", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.8.8", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.8.9", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.8.10", "any", 0, 1, "p1 p2", nullptr, "default"},
    {"4.8.10", "p1", 0, 1, nullptr, "p1", "p1"},
    {"4.8.10", "p2", 0, 1, nullptr, "p2", "p2"},
    {"4.8.11", "any", 0, 1, "any", nullptr, "default"},
    {"4.8.11", "p1", 0, 1, nullptr, "p1", "p1"},
    {"4.8.12", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.8.13", "p1", 0, 1, nullptr, "p1", "p1"},
    {"4.8.13", "p2", 0, 1, nullptr, "p2", "p2"},
    {"4.8.13", "p3", 0, 1, nullptr, "p3", "p3"},
    {"4.8.14", "p1", 0, 1, nullptr, "p1", "p1"},
    {"4.8.14", "p2", 0, -2, nullptr, nullptr, "p2"},
    {"4.8.15", "any", 0, 1, "p1", nullptr, "default"},
    {"4.8.16", "any", 0, 1, "p1", nullptr, "default"},
    {"4.8.16", "p2", E, -2, nullptr, nullptr, "p2"},
    {"4.8.17", "any", 0, 1, "p1", nullptr, "default"},
    {"4.8.18", "p1", 0, 1, nullptr, "p1", "p1"},
    {"4.8.18", "p2", 0, 1, nullptr, "p2", "p2"},
    {"4.8.19", "any", 0, 1, "p1", nullptr, "default"},
    {"4.8.20", "any", 0, 1, "p1", nullptr, "default"},
    {"4.8.20", "any", E, 1, "p1", nullptr, "any"},
    // 4.9 Require explicit policy.
    {"4.9.1", "any", 0, 1, "", nullptr, "default"},
    {"4.9.2", "any", 0, 1, "", nullptr, "default"},
    {"4.9.3", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.9.4", "any", 0, 1, "p1", nullptr, "default"},
    {"4.9.5", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.9.6", "any", 0, 1, "", nullptr, "default"},
    {"4.9.7", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.9.8", "any", 0, -2, nullptr, nullptr, "default"},
    // 4.10 Policy mappings.
    {"4.10.1", "p1", E, 1, "p1", "p1", "p1"},
    {"4.10.1", "p2", E, -2, nullptr, nullptr, "p2"},
    {"4.10.1", "any", M, -2, nullptr, nullptr, nullptr},
    {"4.10.2", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.10.2", "any", M, -2, nullptr, nullptr, nullptr},
    {"4.10.3", "p1", E, -2, nullptr, nullptr, "p1"},
    {"4.10.3", "p2", E, 1, nullptr, "p2", "p2"},
    {"4.10.4", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.10.5", "p1", E, 1, nullptr, "p1", "p1"},
    {"4.10.5", "p6", E, -2, nullptr, nullptr, "p6"},
    {"4.10.6", "p1", E, 1, nullptr, "p1", "p1"},
    {"4.10.6", "p6", E, -2, nullptr, nullptr, "p6"},
    {"4.10.7", "any", 0, -1, nullptr, nullptr, "default"},
    {"4.10.8", "any", 0, -1, nullptr, nullptr, "default"},
    {"4.10.9", "any", 0, 1, "p1", nullptr, "default"},
    {"4.10.10", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.10.11", "any", 0, 1, "p1", nullptr, "default"},
    {"4.10.12", "p1", E, 1, nullptr, "p1", "p1"},
    {"4.10.12", "p2", E, 1, nullptr, "p2", "p2"},
    {"4.10.13", "any", 0, 1, "p1", nullptr, "default"},
    {"4.10.14", "any", 0, 1, "p1", nullptr, "default"},
    // 4.11 Inhibit policy mapping.
    {"4.11.1", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.11.2", "any", 0, 1, nullptr, nullptr, "default"},
    {"4.11.3", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.11.4", "any", 0, 1, nullptr, nullptr, "default"},
    {"4.11.5", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.11.6", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.11.7", "any", 0, 1, nullptr, nullptr, "default"},
    {"4.11.8", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.11.9", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.11.10", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.11.11", "any", 0, -2, nullptr, nullptr, "default"},
    // 4.12 Inhibit anyPolicy.
    {"4.12.1", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.12.2", "any", 0, 1, nullptr, nullptr, "default"},
    {"4.12.3", "any", 0, 1, nullptr, nullptr, "default"},
    {"4.12.3", "any", A, -2, nullptr, nullptr, nullptr},
    {"4.12.4", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.12.5", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.12.6", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.12.7", "any", 0, 1, nullptr, nullptr, "default"},
    {"4.12.8", "any", 0, -2, nullptr, nullptr, "default"},
    {"4.12.9", "any", 0, 1, nullptr, nullptr, "default"},
    {"4.12.10", "any", 0, -2, nullptr, nullptr, "default"},
};

std::string describe(const Row &r)
{
    std::string f;
    if (r.flags & E)
        f += " explicit";
    if (r.flags & M)
        f += " inhibit-mapping";
    if (r.flags & A)
        f += " inhibit-any";
    return std::string(r.test) + " {" + r.policies + "}" + f;
}

TEST(PkitsPolicy, EveryPathWithItsInitialInputs)
{
    const auto chains = paths();
    const auto peer = peer_verdicts();
    X509Ptr anchor = pkits("TrustAnchorRootCertificate");
    ASSERT_TRUE(anchor);
    for (const Row &r : kRows) {
        SCOPED_TRACE(describe(r));
        ASSERT_EQ(chains.count(r.test), 1u);
        std::vector<X509Ptr> certs;
        certs.push_back(X509Ptr(X509_dup(anchor.get())));
        for (const std::string &name : chains.at(r.test)) {
            certs.push_back(pkits(name));
            ASSERT_TRUE(certs.back()) << name;
            // Each certificate was issued by the one above it.
            EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(certs.back().get()),
                                    X509_get_subject_name(certs[certs.size() - 2].get())),
                      0)
                << name;
        }
        Chain chain(std::move(certs));
        const Outcome o = check(chain, r.policies, r.flags);
        EXPECT_EQ(o.ret, r.verdict);
        if (r.verdict != 1) {
            EXPECT_EQ(o.tree, nullptr);
        }
        if (r.authority != nullptr) {
            EXPECT_EQ(names_of(X509_policy_tree_get0_policies(o.tree.get())), r.authority);
        }
        if (r.user != nullptr) {
            EXPECT_EQ(names_of(tsrn_policy_tree_get0_user_policies(o.tree.get())), r.user);
        }
        if (r.peer != nullptr) {
            const std::string key = std::string(r.test) + " " + r.peer;
            ASSERT_EQ(peer.count(key), 1u) << key;
            EXPECT_EQ(peer.at(key), r.verdict == 1 ? "valid" : "invalid") << "vfychain " << key;
        }
    }
}

}  // namespace
