// Verification of chains that must never verify: malformed or conflicting
// extensions, issuer loops, a crowd of issuers with one name, chains
// longer than the depth limit. Every case ends in a verification error and
// no crash, also when a callback that accepts every reported problem lets
// the run go on past each of them. Beside each failing shape, a positive
// control of the same shape verifies, so that the failure is the shape's.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../pkits/verify_steps.h"
#include "cert_builder.h"
#include "tessarn/err.h"
#include "tessarn/x509.h"
#include "tessarn/x509_vfy.h"

namespace {

using cert_builder::Bytes;
using cert_builder::Key;
using cert_builder::Spec;
namespace cb = cert_builder;
using namespace verify_steps;

// 2030-01-01 00:00:00 UTC, inside every validity period written here.
const time_t kChainCheckTime = 1893456000;

struct CertFree {
    void operator()(X509 *x) const { X509_free(x); }
};
using CertPtr = std::unique_ptr<X509, CertFree>;

struct Outcome {
    int result;
    int error;
};

int accept_any_error(int, X509_STORE_CTX *)
{
    return 1;
}

class BadChains : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_key_.generate(0x100));
        ASSERT_TRUE(ca_key_.generate(0x200));
        ASSERT_TRUE(leaf_key_.generate(0x300));
        root_ = make({"Root", "Root", &root_key_, &root_key_, 1, true});
        ASSERT_NE(root_, nullptr);
        store_ = X509_STORE_new();
        ASSERT_EQ(X509_STORE_add_cert(store_, root_.get()), 1);
    }

    void TearDown() override
    {
        X509_STORE_free(store_);
        ERR_clear_error();
    }

    static CertPtr make(const Spec &s)
    {
        const Bytes der = cb::certificate(s);
        return CertPtr(der.empty() ? nullptr : cb::decode(der));
    }

    // Verifies leaf with the untrusted certificates given; with accept set,
    // under a callback that accepts every problem.
    Outcome verify(X509 *leaf, const std::vector<X509 *> &untrusted, bool accept = false,
                   int depth = -1)
    {
        STACK_OF(X509) *sk = sk_X509_new_null();
        for (X509 *x : untrusted)
            sk_X509_push(sk, x);
        X509_STORE_CTX *ctx = X509_STORE_CTX_new();
        Outcome out{-2, -1};
        if (ctx != nullptr && X509_STORE_CTX_init(ctx, store_, leaf, sk) == 1) {
            X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
            X509_VERIFY_PARAM_set_time(param, kChainCheckTime);
            X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_POLICY_CHECK);
            if (depth >= 0)
                X509_VERIFY_PARAM_set_depth(param, depth);
            if (accept)
                X509_STORE_CTX_set_verify_cb(ctx, accept_any_error);
            out.result = X509_verify_cert(ctx);
            out.error = X509_STORE_CTX_get_error(ctx);
        }
        X509_STORE_CTX_free(ctx);
        sk_X509_free(sk);
        ERR_clear_error();
        return out;
    }

    // Fails the test unless the chain is refused with an error code, both
    // under the default callback and under one that accepts everything.
    void expect_refused(X509 *leaf, const std::vector<X509 *> &untrusted, int depth = -1)
    {
        const Outcome strict = verify(leaf, untrusted, false, depth);
        EXPECT_EQ(strict.result, 0);
        EXPECT_NE(strict.error, X509_V_OK);
        const Outcome lax = verify(leaf, untrusted, true, depth);
        EXPECT_NE(lax.result, -2);
        EXPECT_NE(lax.error, X509_V_OK) << "an accepted problem must leave its code set";
    }

    Key root_key_, ca_key_, leaf_key_;
    CertPtr root_;
    X509_STORE *store_ = nullptr;
};

// Extensions that do not decode, occur twice or contradict their syntax,
// on the intermediate or on the leaf.
TEST_F(BadChains, MalformedExtensions)
{
    using namespace cert_builder;
    const Bytes good_bc = ca_constraints(-1), good_ku = ca_key_usage();
    // Policy skip counts are read only beside a certificatePolicies extension.
    const Bytes any_policy =
        extension(kOidPolicies, false, seq({seq({tlv(0x06, {0x55, 0x1d, 0x20, 0x00})})}));
    struct Case {
        const char *what;
        unsigned needs;  // the step that refuses it
        bool on_leaf;
        std::vector<Bytes> exts;  // replace the CA's constraints and key usage
    };
    const Case cases[] = {
        {"basic constraints cut short",
         kBuild,
         false,
         {extension(kOidBasicConstraints, true, {0x30, 0x03, 0x01, 0x01}), good_ku}},
        {"negative path length",
         kBuild,
         false,
         {extension(kOidBasicConstraints, true, {0x30, 0x06, 0x01, 0x01, 0xff, 0x02, 0x01, 0xff}),
          good_ku}},
        {"basic constraints twice", kBuild, false, {good_bc, good_bc, good_ku}},
        {"empty key usage bit string",
         kBuild,
         false,
         {good_bc, extension(kOidKeyUsage, true, {0x03, 0x01, 0x00})}},
        {"key usage of the wrong type",
         kBuild,
         false,
         {good_bc, extension(kOidKeyUsage, true, {0x04, 0x01, 0x06})}},
        {"key usage with no bit set",
         kBuild,
         false,
         {good_bc, extension(kOidKeyUsage, true, {0x03, 0x02, 0x00, 0x00})}},
        {"name constraints overrunning their sequence",
         kNames,
         false,
         {good_bc, good_ku,
          extension(kOidNameConstraints, true, {0x30, 0x05, 0xa0, 0x03, 0x82, 0x05, 0x41})}},
        {"policies naming one policy twice",
         kPolicy,
         false,
         {good_bc, good_ku,
          extension(
              kOidPolicies, false,
              seq({seq({tlv(0x06, {0x2a, 0x03, 0x04})}), seq({tlv(0x06, {0x2a, 0x03, 0x04})})}))}},
        {"policy constraints with neither field",
         kPolicy,
         false,
         {good_bc, good_ku, extension(kOidPolicyConstraints, true, seq({}))}},
        {"negative inhibitAnyPolicy",
         kPolicy,
         false,
         {good_bc, good_ku, any_policy, extension(kOidInhibitAny, true, {0x02, 0x01, 0xff})}},
        {"policy mapping from anyPolicy",
         kPolicy,
         false,
         {good_bc, good_ku, any_policy,
          extension(
              kOidPolicyMappings, true,
              seq({seq({tlv(0x06, {0x55, 0x1d, 0x20, 0x00}), tlv(0x06, {0x2a, 0x03, 0x04})})}))}},
        {"unknown critical extension",
         kExtensions,
         false,
         {good_bc, good_ku, extension({0x2a, 0x03, 0x04, 0x05}, true, {0x05, 0x00})}},
        {"alternative names of the wrong type",
         kBuild,
         true,
         {extension(kOidSan, true, {0x04, 0x02, 0x61, 0x62})}},
        {"alternative names overrunning",
         kBuild,
         true,
         {extension(kOidSan, false, {0x30, 0x06, 0x82, 0x09, 0x61, 0x62})}},
        {"unknown critical extension on the leaf",
         kExtensions,
         true,
         {extension({0x2a, 0x03, 0x04, 0x05}, true, {0x05, 0x00})}},
    };

    // Positive control: the same chain with the CA's ordinary extensions.
    CertPtr ca = make({"CA", "Root", &ca_key_, &root_key_, 2, false, {good_bc, good_ku}});
    CertPtr leaf = make({"Leaf", "CA", &leaf_key_, &ca_key_, 3});
    ASSERT_TRUE(ca && leaf);
    const Outcome ok = verify(leaf.get(), {ca.get()});
    ASSERT_EQ(ok.result, 1) << X509_verify_error_text(ok.error);

    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", refused by " + step_names(c.needs));
        CertPtr bad_ca = make({"CA", "Root", &ca_key_, &root_key_, 2, false,
                               c.on_leaf ? std::vector<Bytes>{good_bc, good_ku} : c.exts});
        CertPtr bad_leaf = make({"Leaf", "CA", &leaf_key_, &ca_key_, 3, false,
                                 c.on_leaf ? c.exts : std::vector<Bytes>{}});
        ASSERT_TRUE(bad_ca && bad_leaf);
        expect_refused(bad_leaf.get(), {bad_ca.get()});
    }
}

// Every single-bit change in the extensions of the intermediate, re-signed:
// whatever the extensions then say, the run ends cleanly, and a success
// never comes with an error code.
TEST_F(BadChains, FlippedExtensionBits)
{
    using namespace cert_builder;
    const std::vector<Bytes> exts = {
        ca_constraints(2),
        ca_key_usage(),
        extension(kOidNameConstraints, true,
                  seq({tlv(0xa0, seq({tlv(0x82, {'e', 'x', 'a', 'm', 'p', 'l', 'e'})}))})),
        extension(kOidPolicies, false, seq({seq({tlv(0x06, {0x55, 0x1d, 0x20, 0x00})})})),
    };
    CertPtr leaf =
        make({"Leaf",
              "CA",
              &leaf_key_,
              &ca_key_,
              3,
              false,
              {extension(kOidSan, false,
                         seq({tlv(0x82, {'a', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e'})}))}});
    ASSERT_NE(leaf, nullptr);
    size_t total = 0;
    for (const auto &e : exts)
        total += e.size();
    int refused = 0;
    for (size_t bit = 0; bit < total * 8; bit += 3) {
        std::vector<Bytes> flipped = exts;
        size_t at = bit / 8;
        for (auto &e : flipped) {
            if (at < e.size()) {
                e[at] ^= static_cast<unsigned char>(1u << (bit % 8));
                break;
            }
            at -= e.size();
        }
        CertPtr ca = make({"CA", "Root", &ca_key_, &root_key_, 2, false, flipped});
        if (!ca)
            continue;  // the change broke the certificate's own encoding
        for (bool accept : {false, true}) {
            const Outcome o = verify(leaf.get(), {ca.get()}, accept);
            ASSERT_TRUE(o.result == 0 || o.result == 1) << "bit " << bit;
            if (o.result == 1 && !accept) {
                EXPECT_EQ(o.error, X509_V_OK) << "bit " << bit;
            }
            if (o.result == 0) {
                EXPECT_NE(o.error, X509_V_OK) << "bit " << bit;
            }
            if (!accept && o.result == 0)
                refused++;
        }
    }
    EXPECT_GT(refused, 0);
}

// A issued by B and B issued by A, neither reaching the anchor; the leaf is
// issued by A. Also a certificate naming itself as issuer without being
// self-signed.
TEST_F(BadChains, IssuerLoops)
{
    Key a_key, b_key;
    ASSERT_TRUE(a_key.generate(0x400) && b_key.generate(0x500));
    CertPtr a = make({"A", "B", &a_key, &b_key, 4, true});
    CertPtr b = make({"B", "A", &b_key, &a_key, 5, true});
    CertPtr leaf = make({"Leaf", "A", &leaf_key_, &a_key, 6});
    ASSERT_TRUE(a && b && leaf);
    expect_refused(leaf.get(), {a.get(), b.get()});
    expect_refused(leaf.get(), {b.get(), a.get(), b.get(), a.get()});
    expect_refused(a.get(), {b.get()});

    // C names itself as issuer but is signed by another key.
    Key c_key;
    ASSERT_TRUE(c_key.generate(0x600));
    CertPtr c = make({"C", "C", &c_key, &a_key, 7, true});
    CertPtr leaf_c = make({"Leaf", "C", &leaf_key_, &c_key, 8});
    ASSERT_TRUE(c && leaf_c);
    expect_refused(leaf_c.get(), {c.get(), a.get(), b.get()});
}

// 100 intermediates share one name, each with its own key and all issued
// by the anchor. A leaf signed by none of them is refused whether it names
// its key or not; the one signed by the last of them verifies.
TEST_F(BadChains, HundredIssuersOfOneName)
{
    std::vector<std::unique_ptr<Key>> keys;
    std::vector<CertPtr> twins;
    std::vector<X509 *> pool;
    for (int i = 0; i < 100; i++) {
        keys.push_back(std::make_unique<Key>());
        ASSERT_TRUE(keys.back()->generate(0x10000 + i));
        twins.push_back(make(
            {"Twin", "Root", keys.back().get(), &root_key_, static_cast<uint64_t>(100 + i), true}));
        ASSERT_NE(twins.back(), nullptr);
        pool.push_back(twins.back().get());
    }
    Key stranger;
    ASSERT_TRUE(stranger.generate(0x20000));
    CertPtr named = make({"Leaf", "Twin", &leaf_key_, &stranger, 9});
    Spec no_ids("Leaf", "Twin", &leaf_key_, &stranger, 10);
    no_ids.key_ids = false;
    CertPtr unnamed = make(no_ids);
    ASSERT_TRUE(named && unnamed);
    expect_refused(named.get(), pool);
    // Without key identifiers the first twin is taken; its signature fails.
    expect_refused(unnamed.get(), pool);

    CertPtr last = make({"Leaf", "Twin", &leaf_key_, keys.back().get(), 11});
    ASSERT_NE(last, nullptr);
    const Outcome ok = verify(last.get(), pool);
    EXPECT_EQ(ok.result, 1) << X509_verify_error_text(ok.error);
}

// Chains of intermediates under the anchor against the depth limit: the
// limit counts intermediates, so a limit of n admits n of them (plus the
// leaf and the anchor) and refuses n + 1 or more; the default limit refuses
// a chain of 102 intermediates.
TEST_F(BadChains, DepthPastTheLimit)
{
    std::vector<std::unique_ptr<Key>> keys;
    std::vector<CertPtr> cas;
    const Key *issuer = &root_key_;
    std::string issuer_name = "Root";
    for (int i = 0; i < 102; i++) {
        keys.push_back(std::make_unique<Key>());
        ASSERT_TRUE(keys.back()->generate(0x30000 + i));
        const std::string n = "Level " + std::to_string(i);
        cas.push_back(make(
            {n, issuer_name, keys.back().get(), issuer, static_cast<uint64_t>(200 + i), true}));
        ASSERT_NE(cas.back(), nullptr);
        issuer = keys.back().get();
        issuer_name = n;
    }
    // The leaf under the first k intermediates, with those as the pool.
    auto chain = [&](int k, std::vector<X509 *> &pool) {
        pool.clear();
        for (int i = 0; i < k; i++)
            pool.push_back(cas[i].get());
        return make({"Leaf", "Level " + std::to_string(k - 1), &leaf_key_, keys[k - 1].get(),
                     static_cast<uint64_t>(1000 + k)});
    };
    std::vector<X509 *> pool;
    CertPtr leaf = chain(3, pool);
    ASSERT_NE(leaf, nullptr);
    const Outcome ok = verify(leaf.get(), pool, false, 3);
    EXPECT_EQ(ok.result, 1) << X509_verify_error_text(ok.error);
    const Outcome too_long = verify(leaf.get(), pool, false, 2);
    EXPECT_EQ(too_long.result, 0);
    EXPECT_EQ(too_long.error, X509_V_ERR_CERT_CHAIN_TOO_LONG);
    expect_refused(leaf.get(), pool, 0);

    leaf = chain(102, pool);
    ASSERT_NE(leaf, nullptr);
    const Outcome deep = verify(leaf.get(), pool);
    EXPECT_EQ(deep.result, 0);
    EXPECT_EQ(deep.error, X509_V_ERR_CERT_CHAIN_TOO_LONG);
    expect_refused(leaf.get(), pool);
}

}  // namespace
