// Shared by the policy tests: PKITS certificates by name, the NIST test
// policies p1..p8, chains for the policy check, and a small DER writer for
// the policy extensions the tests put into edited certificates.
#ifndef TESSARN_TEST_X509_POLICY_UTIL_H
#define TESSARN_TEST_X509_POLICY_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../cache/cache_util.h"
#include "tessarn/objects.h"
#include "tessarn/stack.h"
#include "tessarn/x509_vfy.h"
#include "tessarn/x509v3.h"

namespace policy_test {

using cache_test::X509Ptr;

inline X509Ptr pkits(const std::string &name)
{
    return cache_test::decode(cache_test::read_vector("pkits/certs/" + name + ".crt"));
}

constexpr const char *kNistPolicyArc = "2.16.840.1.101.3.2.1.48.";
constexpr const char *kAnyPolicy = "2.5.29.32.0";

// "p3" for NIST test policy 3, "any" for anyPolicy, else the dotted OID.
inline std::string short_name(const ASN1_OBJECT *obj)
{
    char buf[128];
    OBJ_obj2txt(buf, sizeof(buf), obj, 1);
    const std::string s = buf;
    if (s == kAnyPolicy)
        return "any";
    if (s.rfind(kNistPolicyArc, 0) == 0)
        return "p" + s.substr(std::string(kNistPolicyArc).size());
    return s;
}

inline std::string dotted(const std::string &short_form)
{
    if (short_form == "any")
        return kAnyPolicy;
    return kNistPolicyArc + short_form.substr(1);
}

struct ObjectsFree {
    void operator()(TESSARN_STACK *sk) const
    {
        TESSARN_sk_pop_free(sk, [](void *p) { ASN1_OBJECT_free(static_cast<ASN1_OBJECT *>(p)); });
    }
};
using Objects = std::unique_ptr<TESSARN_STACK, ObjectsFree>;

// "p1 p2" or "any" as a list of objects.
inline Objects objects(const std::string &names)
{
    Objects out(TESSARN_sk_new_null());
    std::istringstream in(names);
    std::string n;
    while (in >> n)
        TESSARN_sk_push(out.get(), OBJ_txt2obj(dotted(n).c_str(), 1));
    return out;
}

// The policies of a node list, sorted and joined by spaces.
inline std::string names_of(const TESSARN_STACK *nodes)
{
    std::vector<std::string> v;
    for (int i = 0; i < TESSARN_sk_num(nodes); i++)
        v.push_back(short_name(X509_policy_node_get0_policy(
            static_cast<const X509_POLICY_NODE *>(TESSARN_sk_value(nodes, i)))));
    std::sort(v.begin(), v.end());
    std::string out;
    for (const std::string &s : v)
        out += (out.empty() ? "" : " ") + s;
    return out;
}

struct TreeFree {
    void operator()(X509_POLICY_TREE *t) const { tsrn_policy_tree_free(t); }
};
using TreePtr = std::unique_ptr<X509_POLICY_TREE, TreeFree>;

// A chain for the check: the certificates from the one below the anchor
// down to the end entity, handed over leaf first with the anchor last.
struct Chain {
    std::vector<X509Ptr> certs; // top-down, anchor first
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509) *)> stack{
        nullptr, [](STACK_OF(X509) *s) { sk_X509_free(s); }};

    explicit Chain(std::vector<X509Ptr> top_down) : certs(std::move(top_down))
    {
        stack.reset(sk_X509_new_null());
        for (auto it = certs.rbegin(); it != certs.rend(); ++it)
            sk_X509_push(stack.get(), it->get());
    }
};

struct Outcome {
    int ret;
    int explicit_policy;
    TreePtr tree;
};

inline Outcome check(Chain &chain, const std::string &policies, unsigned int flags)
{
    Outcome o{};
    X509_POLICY_TREE *tree = nullptr;
    Objects objs = objects(policies);
    o.ret = tsrn_x509_policy_check(&tree, &o.explicit_policy, chain.stack.get(),
                                   policies.empty() ? nullptr : objs.get(), flags);
    o.tree.reset(tree);
    return o;
}

// ---- DER for the policy extensions ----
using Der = std::string;  // bytes

inline Der tlv(unsigned char tag, const Der &content)
{
    Der out(1, static_cast<char>(tag));
    const size_t n = content.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else if (n < 0x100) {
        out += '\x81';
        out += static_cast<char>(n);
    } else {
        out += '\x82';
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xff);
    }
    return out + content;
}

inline Der seq(const Der &content)
{
    return tlv(0x30, content);
}

// OBJECT IDENTIFIER of NIST test policy k (below 128) or anyPolicy.
inline Der oid(const std::string &short_form)
{
    if (short_form == "any")
        return tlv(0x06, Der("\x55\x1d\x20\x00", 4));
    const Der arc("\x60\x86\x48\x01\x65\x03\x02\x01\x30", 9);
    return tlv(0x06, arc + static_cast<char>(std::stoi(short_form.substr(1))));
}

inline Der integer(int v)
{
    return tlv(0x02, Der(1, static_cast<char>(v)));
}

// certificatePolicies with one PolicyInformation per name.
inline Der policies_der(const std::vector<std::string> &names)
{
    Der body;
    for (const std::string &n : names)
        body += seq(oid(n));
    return seq(body);
}

// policyMappings from (issuer domain, subject domain) pairs.
inline Der mappings_der(const std::vector<std::pair<std::string, std::string>> &maps)
{
    Der body;
    for (const auto &m : maps)
        body += seq(oid(m.first) + oid(m.second));
    return seq(body);
}

inline std::string hex(const Der &d)
{
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : d) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

constexpr const char *kCertPolicies = "2.5.29.32";
constexpr const char *kPolicyMappings = "2.5.29.33";
constexpr const char *kPolicyConstraints = "2.5.29.36";
constexpr const char *kInhibitAny = "2.5.29.54";

}  // namespace policy_test

#endif
