// The policy cache of a certificate: what it reads from edited
// certificatePolicies, policyMappings, policyConstraints and
// inhibitAnyPolicy extensions, when it flags the certificate, and threads
// filling one certificate's cache at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "crypto/x509_cert.h"
#include "pcy_local.h"
#include "policy_util.h"
#include "tessarn/x509_purpose.h"

namespace {

using namespace policy_test;
using cache_test::NewExt;

// The policies of the cache's entries in their order, or "null".
std::string entries_of(const X509_POLICY_CACHE *c)
{
    // Keeps a missing entries stack apart from an empty one: a certificate with anyPolicy alone
    // gives "", since that policy sits in any_policy_entry, while one with no usable
    // certificatePolicies gives "null".
    if (c->entries == nullptr)
        return "null";
    std::string out;
    for (int i = 0; i < TESSARN_sk_num(c->entries); i++) {
        auto *d = static_cast<const X509_POLICY_DATA *>(TESSARN_sk_value(c->entries, i));
        out += (out.empty() ? "" : " ") + short_name(d->valid_policy);
    }
    return out;
}

// Joins the identifiers in stack order without sorting, so the expected strings also pin the order
// in which mappings were added.
std::string objects_of(const TESSARN_STACK *sk)
{
    std::string out;
    for (int i = 0; i < TESSARN_sk_num(sk); i++)
        out += (out.empty() ? "" : " ")
               + short_name(static_cast<const ASN1_OBJECT *>(TESSARN_sk_value(sk, i)));
    return out;
}

// The false is the critical mark. Mappings needs a critical extension and so builds its own
// certificatePolicies instead of calling this.
NewExt cp(const std::vector<std::string> &names)
{
    return {kCertPolicies, false, hex(policies_der(names))};
}

NewExt pm(const std::vector<std::pair<std::string, std::string>> &maps)
{
    return {kPolicyMappings, true, hex(mappings_der(maps))};
}

// The PKITS CA without any policy extension, with the given ones added.
X509Ptr with(const std::vector<NewExt> &add)
{
    // The empty list removes nothing from the base. A base that fails to load comes back as
    // nullptr, which callers must assert on before they use the certificate.
    X509Ptr base = pkits("NoPoliciesCACert");
    return base ? cache_test::edit(base.get(), {}, add) : nullptr;
}

TEST(PolicyCache, WhatTheExtensionsGive)
{
    struct Row {
        const char *what;
        std::vector<NewExt> add;
        // Whether EXT_FLAG_INVALID_POLICY must be set once the cache is built. A flagged
        // certificate still gets a cache, so the other columns are compared for it too.
        bool flagged;
        const char *entries;  // in order, "null" for none
        bool any;
        // -1 stands for a count that was not taken. With "all three counts" the columns read 2, 1
        // and 3, in the order explicit policy, mapping, anyPolicy.
        int32_t explicit_skip, map_skip, any_skip;
    };
    // The entries column shows how far a fault reaches: a bad certificatePolicies or
    // policyConstraints leaves "null", while a bad policyMappings or inhibitAnyPolicy leaves the
    // policies in place. In "counts without certificatePolicies" the explicit count is still
    // taken, but inhibitAnyPolicy is not, so its column stays -1.
    const Row rows[] = {
        {"no policy extension", {}, false, "null", false, -1, -1, -1},
        {"policies sorted by identifier", {cp({"p3", "p1", "p2"})}, false, "p1 p2 p3", false, -1,
         -1, -1},
        {"anyPolicy kept apart", {cp({"p2", "any"})}, false, "p2", true, -1, -1, -1},
        {"anyPolicy alone", {cp({"any"})}, false, "", true, -1, -1, -1},
        {"the same policy twice", {cp({"p1", "p2", "p1"})}, true, "null", false, -1, -1, -1},
        {"anyPolicy twice", {cp({"any", "p1", "any"})}, true, "null", true, -1, -1, -1},
        {"empty certificatePolicies", {{kCertPolicies, false, "3000"}}, false, "null", false, -1,
         -1, -1},
        {"undecodable certificatePolicies", {{kCertPolicies, false, "0400"}}, true, "null", false,
         -1, -1, -1},
        {"certificatePolicies twice", {cp({"p1"}), cp({"p2"})}, true, "null", false, -1, -1, -1},
        {"all three counts",
         {cp({"p1"}), {kPolicyConstraints, true, "3006800102810101"}, {kInhibitAny, true, "020103"}},
         false, "p1", false, 2, 1, 3},
        {"requireExplicitPolicy alone", {cp({"p1"}), {kPolicyConstraints, true, "3003800100"}},
         false, "p1", false, 0, -1, -1},
        {"policy constraints without either field", {cp({"p1"}), {kPolicyConstraints, true, "3000"}},
         true, "null", false, -1, -1, -1},
        {"negative inhibitPolicyMapping",
         {cp({"p1"}), {kPolicyConstraints, true, "30038101ff"}}, true, "null", false, -1, -1, -1},
        {"undecodable policy constraints", {cp({"p1"}), {kPolicyConstraints, true, "0400"}}, true,
         "null", false, -1, -1, -1},
        {"negative inhibitAnyPolicy", {cp({"p1"}), {kInhibitAny, true, "0201ff"}}, true, "p1",
         false, -1, -1, -1},
        {"undecodable inhibitAnyPolicy", {cp({"p1"}), {kInhibitAny, true, "0400"}}, true, "p1",
         false, -1, -1, -1},
        {"counts without certificatePolicies",
         {{kPolicyConstraints, true, "3003800101"}, {kInhibitAny, true, "020100"}}, false, "null",
         false, 1, -1, -1},
        {"mapping from anyPolicy", {cp({"any"}), pm({{"any", "p1"}})}, true, "", true, -1, -1, -1},
        {"mapping to anyPolicy", {cp({"p1"}), pm({{"p1", "any"}})}, true, "p1", false, -1, -1, -1},
        {"empty policy mappings", {cp({"p1"}), {kPolicyMappings, true, "3000"}}, true, "p1", false,
         -1, -1, -1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        X509Ptr x = with(r.add);
        ASSERT_TRUE(x);
        // Has to run before ex_flags is looked at, because the invalid mark is expected as a
        // result of building the cache.
        const X509_POLICY_CACHE *c = tsrn_policy_cache_set(x.get());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ((x->ex_flags & EXT_FLAG_INVALID_POLICY) != 0, r.flagged);
        EXPECT_EQ(entries_of(c), r.entries);
        EXPECT_EQ(c->any_policy_entry != nullptr, r.any);
        EXPECT_EQ(c->require_explicit_skip, r.explicit_skip);
        EXPECT_EQ(c->inhibit_mapping_skip, r.map_skip);
        EXPECT_EQ(c->inhibit_any_skip, r.any_skip);
        // Built once: the second call hands back the same cache.
        EXPECT_EQ(tsrn_policy_cache_set(x.get()), c);
    }
}

// A mapped policy of the certificate is marked and expects the subject
// policies; an issuer policy the certificate only has through anyPolicy is
// made up, sharing anyPolicy's qualifiers; without anyPolicy such a mapping
// is dropped.
TEST(PolicyCache, Mappings)
{
    // p1 with a CPS qualifier; anyPolicy with one of its own.
    const Der cps = seq(seq(tlv(0x06, Der("\x2b\x06\x01\x05\x05\x07\x02\x01", 8))
                            + tlv(0x16, "http://a")));
    const Der pols = seq(seq(oid("p1") + cps) + seq(oid("any") + cps));
    // The two p1 mappings stand apart, with the p3 ones between them, so p1 must gather "p2 p6"
    // from entries that are not neighbours. The true makes certificatePolicies critical, which
    // both entries must show as POLICY_DATA_CRITICAL.
    X509Ptr x = with({{kCertPolicies, true, hex(pols)},
                      pm({{"p1", "p2"}, {"p3", "p4"}, {"p3", "p5"}, {"p1", "p6"}})});
    ASSERT_TRUE(x);
    const X509_POLICY_CACHE *c = tsrn_policy_cache_set(x.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(x->ex_flags & EXT_FLAG_INVALID_POLICY, 0u);
    // p3 is not in certificatePolicies; it appears here because anyPolicy is there to cover it.
    // This check also guards the fixed index 1 used for p3 below.
    ASSERT_EQ(entries_of(c), "p1 p3");
    // id owns the identifier handed to the lookup, so it has to stay alive across that call.
    Objects id = objects("p1");
    const X509_POLICY_DATA *p1 = tsrn_policy_cache_find_data(
        c, static_cast<const ASN1_OBJECT *>(TESSARN_sk_value(id.get(), 0)));
    const X509_POLICY_DATA *p3 = static_cast<const X509_POLICY_DATA *>(TESSARN_sk_value(c->entries, 1));
    ASSERT_NE(p1, nullptr);
    // Compares the whole flag word, so p1, which the certificate lists itself, must carry neither
    // the made-up nor the shared-qualifier mark.
    EXPECT_EQ(p1->flags, POLICY_DATA_MAPPED | POLICY_DATA_CRITICAL);
    EXPECT_EQ(objects_of(p1->expected_policies), "p2 p6");
    // Made up by the first p3 mapping, found (so marked mapped) by the second.
    EXPECT_EQ(p3->flags, POLICY_DATA_MAPPED_ANY | POLICY_DATA_MAPPED
                             | POLICY_DATA_SHARED_QUALIFIERS | POLICY_DATA_CRITICAL);
    EXPECT_EQ(objects_of(p3->expected_policies), "p4 p5");
    // Compares pointers, not contents: both entries refer to one qualifier stack, so it must not
    // be freed once for each of them.
    EXPECT_EQ(p3->qualifier_set, c->any_policy_entry->qualifier_set);
    EXPECT_EQ(TESSARN_sk_num(p3->qualifier_set), 1);

    // The mapping to be dropped comes first, which shows that dropping p3 does not stop p1 from
    // being mapped to p2 afterwards.
    X509Ptr y = with({cp({"p1"}), pm({{"p3", "p4"}, {"p1", "p2"}})});
    ASSERT_TRUE(y);
    c = tsrn_policy_cache_set(y.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(entries_of(c), "p1");
    EXPECT_EQ(objects_of(static_cast<const X509_POLICY_DATA *>(TESSARN_sk_value(c->entries, 0))
                             ->expected_policies),
              "p2");
}

// Four threads fill and read one fresh certificate's cache at once; all
// see the one complete cache.
TEST(PolicyCache, ThreadsFillOneCache)
{
    // A cache is filled once per certificate, so each round gives the threads just one chance to
    // collide; repeating with a new certificate gives twenty.
    for (int round = 0; round < 20; round++) {
        X509Ptr x = pkits("P12Mapping1to3subCACert");
        ASSERT_TRUE(x);
        std::atomic<int> go{0};
        // Both vectors get their full size before any thread starts. Each thread then writes only
        // its own slot and nothing reallocates, so no lock is needed.
        std::vector<const X509_POLICY_CACHE *> seen(4);
        std::vector<std::string> entries(4);
        std::vector<std::thread> threads;
        // t is captured by value because the loop goes on changing it; the rest is captured by
        // reference and outlives the threads, which are joined within the round.
        for (int t = 0; t < 4; t++)
            threads.emplace_back([&, t] {
                // A starting gate: each thread counts itself in and spins until all four have
                // arrived, so the calls below start as close together as possible.
                go.fetch_add(1);
                while (go.load() < 4) {
                }
                const X509_POLICY_CACHE *c = tsrn_policy_cache_set(x.get());
                seen[t] = c;
                // A null cache leaves the string empty, which then fails the comparison after the
                // join.
                if (c != nullptr)
                    entries[t] = entries_of(c) + " / " + objects_of(
                        static_cast<const X509_POLICY_DATA *>(TESSARN_sk_value(c->entries, 0))
                            ->expected_policies);
            });
        // Joining first makes the threads' writes to seen and entries visible here, so the plain
        // reads below are no data race.
        for (auto &t : threads)
            t.join();
        for (int t = 0; t < 4; t++) {
            EXPECT_EQ(seen[t], seen[0]);
            // Entries p2 and p5, then what the first of them expects: p2 is mapped to p4. A thread
            // that got the cache before its mappings were applied would show something else.
            EXPECT_EQ(entries[t], "p2 p5 / p4");
        }
    }
}

}  // namespace
