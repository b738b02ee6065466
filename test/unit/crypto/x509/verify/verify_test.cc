// The verification driver and chain building over small certtool chains
// (test/vectors/x509_verify, scripts/x509_verify/regenerate.sh): the
// report (error, depth, certificate) of each chain-building case, the order
// of the steps (also over a built chain that fails every built-in step) and
// the callback contract, misuse, security levels, raw keys, partial trust,
// untrusted-first and alternate chains, loops, 100 issuers of one name, and
// four threads verifying against one store.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../bad_chains/cert_builder.h"
#include "crypto/x509_cert.h"
#include "tessarn/asn1.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/pem.h"
#include "tessarn/x509.h"
#include "tessarn/x509_purpose.h"
#include "tessarn/x509_vfy.h"
#include "x509_local.h"
#include "x509_vfy_local.h"

namespace {

std::string read_text(const std::string &name)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/x509_verify/") + name,
                    std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Every certificate of a PEM file, in order.
std::vector<X509 *> load_all(const std::string &name)
{
    const std::string text = read_text(name + ".pem");
    BIO *b = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    std::vector<X509 *> out;
    while (X509 *x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr))
        out.push_back(x);
    ERR_clear_error();
    BIO_free(b);
    return out;
}

// The certificates of the corpus by file name, each loaded once.
class Corpus {
public:
    ~Corpus()
    {
        for (auto &[name, x] : certs_)
            X509_free(x);
    }
    X509 *operator[](const std::string &name)
    {
        auto it = certs_.find(name);
        if (it != certs_.end())
            return it->second;
        std::vector<X509 *> all = load_all(name);
        EXPECT_EQ(all.size(), 1u) << name;
        for (size_t i = 1; i < all.size(); i++)
            X509_free(all[i]);
        X509 *x = all.empty() ? nullptr : all[0];
        certs_[name] = x;
        return x;
    }

private:
    std::map<std::string, X509 *> certs_;
};

Corpus &corpus()
{
    static Corpus c;
    return c;
}

// What the callback saw: ok, error, depth and the certificate's name in
// the corpus ("" for none, "?" for one not from it).
struct Report {
    int ok;
    int error;
    int depth;
    std::string cert;
    bool operator==(const Report &o) const
    {
        return ok == o.ok && error == o.error && depth == o.depth && cert == o.cert;
    }
};

std::ostream &operator<<(std::ostream &os, const Report &r)
{
    return os << "{" << r.ok << ", " << r.error << ", " << r.depth << ", \"" << r.cert << "\"}";
}

thread_local std::vector<Report> *t_reports = nullptr;
thread_local bool t_accept = false;
thread_local std::vector<std::string> *t_steps = nullptr;
// Names of certificates made by a test, looked at before the corpus.
thread_local const std::vector<std::pair<X509 *, std::string>> *t_made = nullptr;

std::string name_of(X509 *x)
{
    if (x == nullptr)
        return "";
    if (t_made != nullptr) {
        for (const auto &[made, n] : *t_made) {
            if (made == x)
                return n;
        }
    }
    for (const char *n :
         {"root", "inter", "leaf", "rogue_root", "inter_cross", "weak_inter", "weak_inter_leaf",
          "weak_leaf", "sha1_root", "sha1_root_inter", "sha1_root_leaf", "sha1_inter",
          "sha1_inter_leaf", "self", "self_lookalike", "loop_a", "loop_a2", "loop_b",
          "loop_leaf", "crowd_leaf"}) {
        if (X509_cmp(x, corpus()[n]) == 0)
            return n;
    }
    return "?";
}

// Records every report; refuses problems unless t_accept is set.
int record_cb(int ok, X509_STORE_CTX *ctx)
{
    if (t_reports != nullptr) {
        t_reports->push_back({ok, X509_STORE_CTX_get_error(ctx),
                              X509_STORE_CTX_get_error_depth(ctx),
                              name_of(X509_STORE_CTX_get_current_cert(ctx))});
    }
    return ok != 0 || t_accept;
}

int record_step(X509_STORE_CTX *, const char *name)
{
    if (t_steps != nullptr)
        t_steps->push_back(name);
    return 1;
}

// One verification with its inputs.
struct VerifyRun {
    X509_STORE *store = X509_STORE_new();
    STACK_OF(X509) *untrusted = nullptr;
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    std::vector<Report> reports;

    VerifyRun(const std::vector<std::string> &anchors, const std::vector<std::string> &peers)
    {
        for (const auto &a : anchors)
            EXPECT_EQ(X509_STORE_add_cert(store, corpus()[a]), 1) << a;
        if (!peers.empty()) {
            untrusted = sk_X509_new_null();
            for (const auto &p : peers)
                sk_X509_push(untrusted, corpus()[p]);
        }
    }
    ~VerifyRun()
    {
        X509_STORE_CTX_free(ctx);
        sk_X509_free(untrusted);
        X509_STORE_free(store);
        t_reports = nullptr;
    }
    bool init(X509 *leaf)
    {
        if (X509_STORE_CTX_init(ctx, store, leaf, untrusted) != 1)
            return false;
        X509_STORE_CTX_set_verify_cb(ctx, record_cb);
        t_reports = &reports;
        return true;
    }
    // The last problem reported (ok 0), or none.
    Report last_problem() const
    {
        for (auto it = reports.rbegin(); it != reports.rend(); ++it) {
            if (it->ok == 0)
                return *it;
        }
        return {1, 0, -1, ""};
    }
    std::vector<std::string> chain() const
    {
        std::vector<std::string> out;
        STACK_OF(X509) *c = X509_STORE_CTX_get0_chain(ctx);
        for (int i = 0; i < sk_X509_num(c); i++)
            out.push_back(name_of(sk_X509_value(c, i)));
        return out;
    }
};

// ---- Chain building: one row per case ----

struct BuildCase {
    const char *name;
    std::vector<std::string> anchors;
    std::vector<std::string> peers;
    const char *leaf;
    unsigned long set_flags;
    unsigned long clear_flags;
    int depth;  // -1: the default
    int result;
    Report problem;                    // the last report with ok 0
    std::vector<std::string> chain;    // empty: not checked
    int untrusted_count;               // -1: not checked
};

const BuildCase kBuildCases[] = {
    {"store anchor, peer intermediate", {"root"}, {"inter"}, "leaf", 0, 0, -1, 1,
     {1, 0, -1, ""}, {"leaf", "inter", "root"}, 2},
    {"both CAs in the store", {"root", "inter"}, {}, "leaf", 0, 0, -1, 1, {1, 0, -1, ""},
     {"leaf", "inter", "root"}, 1},
    {"no anchor at all", {}, {"inter"}, "leaf", 0, 0, -1, 0, {0, 20, 1, "inter"},
     {"leaf", "inter"}, 2},
    {"store intermediate without its root", {"inter"}, {}, "leaf", 0, 0, -1, 0,
     {0, 2, 1, "inter"}, {"leaf", "inter"}, 1},
    {"depth 0 and a store intermediate", {"root", "inter"}, {}, "leaf", 0, 0, 0, 0,
     {0, 22, 1, "inter"}, {"leaf", "inter"}, 1},
    {"depth 1 with a peer intermediate", {"root"}, {"inter"}, "leaf", 0, 0, 1, 1,
     {1, 0, -1, ""}, {"leaf", "inter", "root"}, 2},
    {"self-signed leaf in the store", {"self"}, {}, "self", 0, 0, -1, 1, {1, 0, -1, ""},
     {"self"}, 0},
    {"self-signed look-alike of a store certificate", {"self"}, {}, "self_lookalike", 0, 0, -1,
     0, {0, 18, 0, "self_lookalike"}, {"self_lookalike"}, 1},
    {"partial trust: the leaf itself", {"leaf"}, {}, "leaf", X509_V_FLAG_PARTIAL_TRUST, 0, -1,
     1, {1, 0, -1, ""}, {"leaf"}, 0},
    {"partial trust: a store intermediate", {"inter"}, {}, "leaf", X509_V_FLAG_PARTIAL_TRUST, 0,
     -1, 1, {1, 0, -1, ""}, {"leaf", "inter"}, 1},
    {"no partial trust: a leaf copy in the store", {"leaf"}, {}, "leaf", 0, 0, -1, 0,
     {0, 20, 0, "leaf"}, {"leaf"}, 1},
    {"peer chain to a foreign root", {"root"}, {"inter_cross", "rogue_root"}, "leaf", 0, 0, -1,
     0, {0, 19, 2, "rogue_root"}, {"leaf", "inter_cross", "rogue_root"}, 3},
    {"untrusted first: alternate chain through the store copy", {"root", "inter"},
     {"inter_cross", "rogue_root"}, "leaf", 0, X509_V_FLAG_STORE_FIRST, -1, 1, {1, 0, -1, ""},
     {"leaf", "inter", "root"}, 1},
    {"untrusted first, single chain", {"root", "inter"}, {"inter_cross", "rogue_root"}, "leaf",
     X509_V_FLAG_SINGLE_CHAIN, X509_V_FLAG_STORE_FIRST, -1, 0, {0, 19, 2, "rogue_root"},
     {"leaf", "inter_cross", "rogue_root"}, 3},
    {"store first ignores the foreign path", {"root", "inter"}, {"inter_cross", "rogue_root"},
     "leaf", 0, 0, -1, 1, {1, 0, -1, ""}, {"leaf", "inter", "root"}, 1},
    {"two CAs that issued each other, in the store", {"loop_a2", "loop_b"}, {}, "loop_leaf", 0,
     0, -1, 0, {0, 22, 101, "loop_a2"}, {}, 1},
    {"two CAs that issued each other, from the peer", {"root"}, {"loop_a2", "loop_b"},
     "loop_leaf", 0, 0, -1, 0, {0, 20, 2, "loop_b"}, {"loop_leaf", "loop_a2", "loop_b"}, 3},
};

class BuildTable : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildTable, ReportsAndChain)
{
    const BuildCase &c = GetParam();
    VerifyRun run(c.anchors, c.peers);
    ASSERT_TRUE(run.init(corpus()[c.leaf]));
    X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(run.ctx);
    X509_STORE_CTX_set_flags(run.ctx, c.set_flags);
    X509_VERIFY_PARAM_clear_flags(param, c.clear_flags);
    if (c.depth >= 0)
        X509_VERIFY_PARAM_set_depth(param, c.depth);
    EXPECT_EQ(X509_verify_cert(run.ctx), c.result);
    EXPECT_EQ(run.last_problem(), c.problem);
    EXPECT_EQ(X509_STORE_CTX_get_error(run.ctx), c.problem.error);
    if (!c.chain.empty()) {
        EXPECT_EQ(run.chain(), c.chain);
    }
    if (c.untrusted_count >= 0) {
        EXPECT_EQ(X509_STORE_CTX_get_num_untrusted(run.ctx), c.untrusted_count);
    }
    // A trusted chain ends in a certificate from the store.
    if (c.result == 1) {
        STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(run.ctx);
        EXPECT_LT(X509_STORE_CTX_get_num_untrusted(run.ctx), sk_X509_num(chain));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildTable, ::testing::ValuesIn(kBuildCases),
                         [](const ::testing::TestParamInfo<BuildCase> &info) {
                             std::string s = info.param.name;
                             for (char &ch : s) {
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return s;
                         });

// certtool's verdicts on the same chains (expected.txt) agree with ours.
TEST(VerifyCorpus, CerttoolVerdicts)
{
    std::istringstream lines(read_text("expected.txt"));
    std::string line;
    int rows = 0;
    while (std::getline(lines, line)) {
        // "name: anchors | leaf chain... => verdict"
        const size_t colon = line.find(':'), bar = line.find('|'), arrow = line.find("=>");
        ASSERT_NE(arrow, std::string::npos) << line;
        std::istringstream anchors(line.substr(colon + 1, bar - colon - 1));
        std::istringstream chain(line.substr(bar + 1, arrow - bar - 1));
        const bool verified = line.substr(arrow + 3) == "verified";
        std::vector<std::string> a, p;
        for (std::string w; anchors >> w;)
            a.push_back(w);
        std::string leaf;
        chain >> leaf;
        std::vector<X509 *> bundle_certs;
        for (std::string w; chain >> w;) {
            if (w == "crowd") {
                bundle_certs = load_all("crowd");
                continue;
            }
            p.push_back(w);
        }
        VerifyRun run(a, p);
        if (!bundle_certs.empty()) {
            if (run.untrusted == nullptr)
                run.untrusted = sk_X509_new_null();
            for (X509 *x : bundle_certs)
                sk_X509_push(run.untrusted, x);
        }
        ASSERT_TRUE(run.init(corpus()[leaf]));
        // certtool searches the peer's chain as given, then its anchors.
        X509_VERIFY_PARAM_clear_flags(X509_STORE_CTX_get0_param(run.ctx),
                                      X509_V_FLAG_STORE_FIRST);
        EXPECT_EQ(X509_verify_cert(run.ctx), verified ? 1 : 0) << line;
        for (X509 *x : bundle_certs)
            X509_free(x);
        rows++;
    }
    EXPECT_GE(rows, 6);
}

// 100 CAs of one name, each issued by the one before: the build walks them
// all while the depth allows, and stops at the limit otherwise.
TEST(VerifyCorpus, HundredIssuersOfOneName)
{
    std::vector<X509 *> crowd = load_all("crowd");
    ASSERT_EQ(crowd.size(), 100u);
    struct {
        int depth;
        Report problem;
        int chain_len;
    } rows[] = {
        {-1, {0, 19, 100, "?"}, 101},  // the default depth 100 reaches the first
        {50, {0, 22, 51, "?"}, 52},
    };
    for (const auto &row : rows) {
        VerifyRun run({"root"}, {});
        run.untrusted = sk_X509_new_null();
        // In reverse order, so that every search passes the others first.
        for (auto it = crowd.rbegin(); it != crowd.rend(); ++it)
            sk_X509_push(run.untrusted, *it);
        ASSERT_TRUE(run.init(corpus()["crowd_leaf"]));
        if (row.depth >= 0)
            X509_VERIFY_PARAM_set_depth(X509_STORE_CTX_get0_param(run.ctx), row.depth);
        EXPECT_EQ(X509_verify_cert(run.ctx), 0);
        EXPECT_EQ(run.last_problem(), row.problem) << row.depth;
        EXPECT_EQ(sk_X509_num(X509_STORE_CTX_get0_chain(run.ctx)), row.chain_len);
        // The top is the self-signed first CA when the whole crowd fits.
        if (row.depth < 0) {
            STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(run.ctx);
            EXPECT_EQ(X509_cmp(sk_X509_value(chain, 100), crowd[0]), 0);
        }
    }
    for (X509 *x : crowd)
        X509_free(x);
}

// ---- The driver ----

int step_revocation(X509_STORE_CTX *ctx)
{
    return record_step(ctx, "revocation");
}
int step_verify(X509_STORE_CTX *ctx)
{
    return record_step(ctx, "verify");
}
int step_policy(X509_STORE_CTX *ctx)
{
    return record_step(ctx, "policy");
}

// Every report and step of one run, in order, with the callback accepting
// everything: the run succeeds and the last error stays set.
TEST(VerifyDriver, StepOrderAndCallbackContract)
{
    struct Row {
        const char *name;
        std::vector<std::string> peers;
        const char *leaf;
        int level;
        unsigned long flags;
        std::vector<Report> reports;
        std::vector<std::string> steps;
        int error;
    };
    const Row rows[] = {
        // The leaf key is judged before the chain is built; the pending
        // code is reported again for the top of the untrusted chain.
        {"weak leaf, no anchor", {"inter"}, "weak_leaf", 2, X509_V_FLAG_POLICY_EVAL,
         {{0, 66, 0, "weak_leaf"}, {0, 66, 1, "inter"}},
         {"revocation", "verify", "policy"}, 66},
        {"weak CA, no anchor", {"weak_inter"}, "weak_inter_leaf", 2, 0,
         {{0, 20, 1, "weak_inter"}, {0, 67, 1, "weak_inter"}},
         {"revocation", "verify"}, 67},
        // The top's own signature is never judged, even when untrusted.
        {"SHA-1 signed CA, no anchor", {"sha1_inter"}, "sha1_inter_leaf", 2, 0,
         {{0, 20, 1, "sha1_inter"}}, {"revocation", "verify"}, 20},
        {"level checks off", {"weak_inter"}, "weak_inter_leaf", 0, 0,
         {{0, 20, 1, "weak_inter"}}, {"revocation", "verify"}, 20},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        VerifyRun run({}, row.peers);
        ASSERT_TRUE(run.init(corpus()[row.leaf]));
        std::vector<std::string> steps;
        t_steps = &steps;
        t_accept = true;
        run.ctx->revocation_fn = step_revocation;
        run.ctx->policy_fn = step_policy;
        X509_STORE_CTX_set_verify(run.ctx, step_verify);
        X509_VERIFY_PARAM_set_auth_level(X509_STORE_CTX_get0_param(run.ctx), row.level);
        X509_STORE_CTX_set_flags(run.ctx, row.flags);
        EXPECT_EQ(X509_verify_cert(run.ctx), 1);
        t_accept = false;
        t_steps = nullptr;
        EXPECT_EQ(run.reports, row.reports);
        EXPECT_EQ(steps, row.steps);
        EXPECT_EQ(X509_STORE_CTX_get_error(run.ctx), row.error);
    }
}

// The built-in steps, each made to fail, under a callback that accepts
// everything: every report is seen, in the order the driver runs its
// steps. The intermediate has an 80-bit key and key usage without
// keyCertSign, and permits only example.com; the leaf expired, names
// host.other.test and claims an AS number nobody above it holds. The run
// asks for another host, a CRL, Suite B and an explicit policy.
TEST(VerifyDriver, BuiltInStepOrder)
{
    namespace cb = cert_builder;
    cb::Key root_key, ca_key, leaf_key, weak_leaf_key;
    ASSERT_TRUE(root_key.generate(0x100));
    ASSERT_TRUE(ca_key.generate(0x200, 1024));
    ASSERT_TRUE(leaf_key.generate(0x300));
    ASSERT_TRUE(weak_leaf_key.generate(0x400, 1024));
    const cb::Bytes digital_signature_only =
        cb::extension(cb::kOidKeyUsage, true, {0x03, 0x02, 0x07, 0x80});
    const std::string permitted = "example.com", host = "host.other.test";
    const cb::Bytes only_example_com = cb::extension(
        cb::kOidNameConstraints, true,
        cb::seq({cb::tlv(0xa0, cb::seq({cb::tlv(0x82, cb::Bytes(permitted.begin(),
                                                                  permitted.end()))}))}));
    const cb::Bytes san = cb::extension(
        cb::kOidSan, false, cb::seq({cb::tlv(0x82, cb::Bytes(host.begin(), host.end()))}));
    const cb::Bytes as_64 = cb::extension({0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x01, 0x08}, false,
                                          cb::seq({cb::tlv(0xa0, cb::seq({cb::integer(64)}))}));

    auto make = [](const cb::Spec &spec) { return cb::decode(cb::certificate(spec)); };
    X509 *root = make({"Root", "Root", &root_key, &root_key, 1, true});
    X509 *ca = make({"CA", "Root", &ca_key, &root_key, 2, false,
                     {cb::ca_constraints(-1), digital_signature_only, only_example_com}});
    cb::Spec leaf_spec("Leaf", "CA", &leaf_key, &ca_key, 3, false, {san, as_64});
    leaf_spec.not_after = "210101000000Z";
    X509 *leaf = make(leaf_spec);
    leaf_spec.key = &weak_leaf_key;
    X509 *weak_leaf = make(leaf_spec);
    ASSERT_TRUE(root != nullptr && ca != nullptr && leaf != nullptr && weak_leaf != nullptr);
    const std::vector<std::pair<X509 *, std::string>> names = {
        {root, "root"}, {ca, "ca"}, {leaf, "leaf"}, {weak_leaf, "weak_leaf"}};
    t_made = &names;

    // What every step after the build reports for a leaf (by name).
    auto after_build = [](const std::string &leaf) -> std::vector<Report> {
        return {
            {0, X509_V_ERR_INVALID_CA, 1, "ca"},                 // extensions
            {0, X509_V_ERR_CA_KEY_TOO_SMALL, 1, "ca"},           // security level
            {0, X509_V_ERR_HOSTNAME_MISMATCH, 0, leaf},          // identity
            {0, X509_V_ERR_UNABLE_TO_GET_CRL, 0, leaf},          // revocation
            {0, X509_V_ERR_SUITE_B_INVALID_ALGORITHM, 0, leaf},  // Suite B
            // Signatures and validity periods, from the top down.
            {1, X509_V_ERR_SUITE_B_INVALID_ALGORITHM, 2, "root"},
            {1, X509_V_ERR_SUITE_B_INVALID_ALGORITHM, 1, "ca"},
            {0, X509_V_ERR_KEYUSAGE_NO_CERTSIGN, 1, "ca"},
            {0, X509_V_ERR_CERT_HAS_EXPIRED, 0, leaf},
            {1, X509_V_ERR_CERT_HAS_EXPIRED, 0, leaf},
            {0, X509_V_ERR_PERMITTED_VIOLATION, 0, leaf},  // name constraints
            // AS numbers: neither the intermediate nor the root holds 64.
            {0, X509_V_ERR_UNNESTED_RESOURCE, 1, "ca"},
            {0, X509_V_ERR_UNNESTED_RESOURCE, 2, "root"},
            // Policy, with no certificate and the depth left as it was.
            {0, X509_V_ERR_NO_EXPLICIT_POLICY, 2, ""},
        };
    };
    auto then = [](std::vector<Report> first, const std::vector<Report> &rest) {
        first.insert(first.end(), rest.begin(), rest.end());
        return first;
    };
    struct Row {
        const char *name;
        std::vector<X509 *> anchors, peers;
        X509 *leaf;
        std::vector<Report> reports;
    };
    const Row rows[] = {
        {"anchored", {root}, {ca}, leaf, after_build("leaf")},
        // The build reports the untrusted top before any other step.
        {"no anchor", {}, {ca, root}, leaf,
         then({{0, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, 2, "root"}}, after_build("leaf"))},
        // The leaf key is judged before the build, and only then.
        {"weak leaf key", {root}, {ca}, weak_leaf,
         then({{0, X509_V_ERR_EE_KEY_TOO_SMALL, 0, "weak_leaf"}}, after_build("weak_leaf"))},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        X509_STORE *store = X509_STORE_new();
        for (X509 *a : row.anchors)
            ASSERT_EQ(X509_STORE_add_cert(store, a), 1);
        STACK_OF(X509) *peers = sk_X509_new_null();
        for (X509 *p : row.peers)
            sk_X509_push(peers, p);
        X509_STORE_CTX *ctx = X509_STORE_CTX_new();
        ASSERT_EQ(X509_STORE_CTX_init(ctx, store, row.leaf, peers), 1);
        std::vector<Report> reports;
        t_reports = &reports;
        t_accept = true;
        X509_STORE_CTX_set_verify_cb(ctx, record_cb);
        X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
        X509_VERIFY_PARAM_set_time(param, 1893456000);  // 2030-01-01
        X509_VERIFY_PARAM_set_auth_level(param, 2);
        ASSERT_EQ(X509_VERIFY_PARAM_set1_host(param, "www.example.com", 0), 1);
        X509_STORE_CTX_set_flags(ctx, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_SUITEB_128_LOS_ONLY
                                          | X509_V_FLAG_POLICY_CHECK
                                          | X509_V_FLAG_EXPLICIT_POLICY);
        EXPECT_EQ(X509_verify_cert(ctx), 1);
        t_accept = false;
        t_reports = nullptr;
        EXPECT_EQ(reports, row.reports);
        EXPECT_EQ(X509_STORE_CTX_get_error(ctx), X509_V_ERR_NO_EXPLICIT_POLICY);
        X509_STORE_CTX_free(ctx);
        sk_X509_free(peers);
        X509_STORE_free(store);
    }
    t_made = nullptr;
    for (X509 *x : {root, ca, leaf, weak_leaf})
        X509_free(x);
    ERR_clear_error();
}

// Security levels with a refusing callback: the first report ends the run.
TEST(VerifyDriver, SecurityLevels)
{
    struct Row {
        std::vector<std::string> anchors, peers;
        const char *leaf;
        int level;
        int result;
        Report problem;
        int chain_len;
    } rows[] = {
        // 66 comes before any chain is built.
        {{"root"}, {"inter"}, "weak_leaf", 2, 0, {0, 66, 0, "weak_leaf"}, 1},
        {{"root"}, {"inter"}, "weak_leaf", 1, 1, {1, 0, -1, ""}, 3},
        {{"root"}, {"weak_inter"}, "weak_inter_leaf", 2, 0, {0, 67, 1, "weak_inter"}, 3},
        {{"root"}, {"sha1_inter"}, "sha1_inter_leaf", 2, 0, {0, 68, 1, "sha1_inter"}, 3},
        // The anchor's own signature is never judged.
        {{"sha1_root"}, {"sha1_root_inter"}, "sha1_root_leaf", 2, 1, {1, 0, -1, ""}, 3},
        {{"root"}, {"inter"}, "leaf", 2, 1, {1, 0, -1, ""}, 3},
        // Level 3 asks 128 bits, more than RSA-2048 keys give.
        {{"root"}, {"inter"}, "leaf", 3, 0, {0, 66, 0, "leaf"}, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.leaf) + " at level " + std::to_string(row.level));
        VerifyRun run(row.anchors, row.peers);
        ASSERT_TRUE(run.init(corpus()[row.leaf]));
        X509_VERIFY_PARAM_set_auth_level(X509_STORE_CTX_get0_param(run.ctx), row.level);
        EXPECT_EQ(X509_verify_cert(run.ctx), row.result);
        EXPECT_EQ(run.last_problem(), row.problem);
        EXPECT_EQ(sk_X509_num(X509_STORE_CTX_get0_chain(run.ctx)), row.chain_len);
    }
}

// Misuse gives -1 with error 69 and the library error; a null context -1.
TEST(VerifyDriver, Misuse)
{
    EXPECT_EQ(X509_verify_cert(nullptr), -1);
    ERR_clear_error();

    VerifyRun run({"root"}, {"inter"});
    ASSERT_TRUE(run.init(nullptr));
    EXPECT_EQ(X509_verify_cert(run.ctx), -1);
    EXPECT_EQ(X509_STORE_CTX_get_error(run.ctx), X509_V_ERR_INVALID_CALL);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), X509_R_NO_CERT_SET_FOR_US_TO_VERIFY);
    ERR_clear_error();

    ASSERT_TRUE(run.init(corpus()["leaf"]));
    EXPECT_EQ(X509_verify_cert(run.ctx), 1);
    EXPECT_EQ(X509_verify_cert(run.ctx), -1);
    EXPECT_EQ(X509_STORE_CTX_get_error(run.ctx), X509_V_ERR_INVALID_CALL);
    const unsigned long e = ERR_peek_last_error();
    EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_X509);
    EXPECT_EQ(ERR_GET_REASON(e), ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
    ERR_clear_error();

    // A new init starts a new run on the same context.
    ASSERT_TRUE(run.init(corpus()["leaf"]));
    EXPECT_EQ(X509_verify_cert(run.ctx), 1);
    EXPECT_EQ(sk_X509_num(X509_STORE_CTX_get0_chain(run.ctx)), 3);
}

// A raw public key without DANE: 95 unless the callback accepts it; a weak
// key reports 66 first.
TEST(VerifyDriver, RawPublicKey)
{
    struct Row {
        const char *cert;
        int level;
        bool accept;
        int result;
        std::vector<Report> reports;
    } rows[] = {
        {"leaf", 0, false, 0, {{0, 95, 0, ""}}},
        {"leaf", 0, true, 1, {{0, 95, 0, ""}}},
        {"weak_leaf", 2, false, 0, {{0, 66, 0, ""}}},
        {"weak_leaf", 2, true, 1, {{0, 66, 0, ""}, {0, 95, 0, ""}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.cert) + (row.accept ? " accepted" : " refused"));
        VerifyRun run({"root"}, {});
        EVP_PKEY *key = X509_get0_pubkey(corpus()[row.cert]);
        ASSERT_NE(key, nullptr);
        ASSERT_EQ(X509_STORE_CTX_init_raw_key(run.ctx, run.store, key), 1);
        X509_STORE_CTX_set_verify_cb(run.ctx, record_cb);
        t_reports = &run.reports;
        t_accept = row.accept;
        X509_VERIFY_PARAM_set_auth_level(X509_STORE_CTX_get0_param(run.ctx), row.level);
        // Without a verify step the callback alone decides (the signature
        // walk's own raw-key case is tested with the walk).
        X509_STORE_CTX_set_verify(run.ctx, nullptr);
        EXPECT_EQ(X509_verify_cert(run.ctx), row.result);
        t_accept = false;
        EXPECT_EQ(run.reports, row.reports);
        EXPECT_EQ(X509_STORE_CTX_get_error(run.ctx), row.reports.back().error);
        EXPECT_EQ(X509_STORE_CTX_get0_chain(run.ctx), nullptr);
    }
}

// A store certificate whose local trust settings reject every purpose is
// reported 28 at its own depth.
TEST(VerifyDriver, RejectedAnchor)
{
    // The root followed by its trust settings: reject [0] { anyExtendedKeyUsage }.
    unsigned char *der = nullptr;
    const int n = i2d_X509(corpus()["root"], &der);
    ASSERT_GT(n, 0);
    std::vector<unsigned char> buf(der, der + n);
    TSRN_free(der);
    const unsigned char aux[] = {0x30, 0x08, 0xA0, 0x06, 0x06, 0x04, 0x55, 0x1D, 0x25, 0x00};
    buf.insert(buf.end(), aux, aux + sizeof(aux));
    const unsigned char *p = buf.data();
    X509 *rejected_root = d2i_X509_AUX(nullptr, &p, static_cast<long>(buf.size()));
    ASSERT_NE(rejected_root, nullptr);

    for (bool accept : {false, true}) {
        VerifyRun run({}, {"inter"});
        ASSERT_EQ(X509_STORE_add_cert(run.store, rejected_root), 1);
        ASSERT_TRUE(run.init(corpus()["leaf"]));
        t_accept = accept;
        EXPECT_EQ(X509_verify_cert(run.ctx), accept ? 1 : 0);
        t_accept = false;
        ASSERT_FALSE(run.reports.empty());
        EXPECT_EQ(run.reports.front(), (Report{0, 28, 2, "root"}));
        // An accepted rejection leaves the chain untrusted, and the
        // pending code is reported once more for the top.
        size_t problems = 0;
        for (const Report &r : run.reports)
            problems += r.ok == 0;
        EXPECT_EQ(problems, accept ? 2u : 1u);
        EXPECT_EQ(run.last_problem(), (Report{0, 28, 2, "root"}));
    }
    X509_free(rejected_root);
}

// ---- Context lifecycle and parameters ----

TEST(VerifyContext, InitTakesTheDefaultSetAndTheStoreParameters)
{
    X509_STORE *store = X509_STORE_new();
    X509_STORE_set_depth(store, 7);
    X509_STORE_set_purpose(store, X509_PURPOSE_SSL_SERVER);
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    ASSERT_EQ(X509_STORE_CTX_init(ctx, store, corpus()["leaf"], nullptr), 1);
    X509_VERIFY_PARAM *p = X509_STORE_CTX_get0_param(ctx);
    EXPECT_EQ(X509_VERIFY_PARAM_get_depth(p), 7);
    EXPECT_NE(X509_VERIFY_PARAM_get_flags(p) & X509_V_FLAG_STORE_FIRST, 0u);
    // The trust of the purpose is copied in when none was set.
    EXPECT_EQ(X509_VERIFY_PARAM_get_trust(p), X509_TRUST_SSL_SERVER);

    // Without a store the "default" set gives the depth.
    ASSERT_EQ(X509_STORE_CTX_init(ctx, nullptr, corpus()["leaf"], nullptr), 1);
    p = X509_STORE_CTX_get0_param(ctx);
    EXPECT_EQ(X509_VERIFY_PARAM_get_depth(p), 100);
    EXPECT_EQ(X509_VERIFY_PARAM_get_trust(p), 0);

    // add_flags turns policy evaluation on with a policy-processing flag;
    // set_flags only ORs.
    X509_STORE_CTX_add_flags(ctx, X509_V_FLAG_EXPLICIT_POLICY);
    EXPECT_NE(X509_VERIFY_PARAM_get_flags(p) & X509_V_FLAG_POLICY_EVAL, 0u);
    EXPECT_EQ(X509_STORE_CTX_get_verify_cb(ctx), accept_verify_result);

    // A store's own steps are taken by init.
    store->callback = record_cb;
    ASSERT_EQ(X509_STORE_CTX_init(ctx, store, corpus()["leaf"], nullptr), 1);
    EXPECT_EQ(X509_STORE_CTX_get_verify_cb(ctx), record_cb);
    store->callback = nullptr;
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
}

// The issuer lookup runs with the chain hidden; its error ends the run
// with -1 and error 70.
int t_lookup_result = 0;
int t_lookups_with_chain = 0;
int scripted_lookup(X509 **issuer, X509_STORE_CTX *ctx, X509 *x)
{
    if (X509_STORE_CTX_get0_chain(ctx) != nullptr)
        t_lookups_with_chain++;
    if (t_lookup_result < 0)
        return t_lookup_result;
    return X509_STORE_CTX_find_issuer(issuer, ctx, x);
}

TEST(VerifyDriver, IssuerLookupSeesNoChain)
{
    for (int result : {0, -1}) {
        VerifyRun run({"root", "inter"}, {});
        ASSERT_TRUE(run.init(corpus()["leaf"]));
        X509_STORE_CTX_set_get_issuer(run.ctx, scripted_lookup);
        t_lookup_result = result;
        t_lookups_with_chain = 0;
        EXPECT_EQ(X509_verify_cert(run.ctx), result == 0 ? 1 : -1);
        EXPECT_EQ(X509_STORE_CTX_get_error(run.ctx), result == 0 ? 0 : X509_V_ERR_STORE_LOOKUP);
        EXPECT_EQ(t_lookups_with_chain, 0);
        // No problem is reported (the signature walk's successes may be).
        EXPECT_EQ(run.last_problem().ok, 1);
        EXPECT_NE(X509_STORE_CTX_get0_chain(run.ctx), nullptr);
    }
    t_lookup_result = 0;
}

TEST(VerifyContext, PurposeInheritAndNamedSets)
{
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    ASSERT_EQ(X509_STORE_CTX_init(ctx, nullptr, corpus()["leaf"], nullptr), 1);
    X509_VERIFY_PARAM *p = X509_STORE_CTX_get0_param(ctx);
    // Any Purpose has no trust of its own: the default purpose's row gives it.
    EXPECT_EQ(X509_STORE_CTX_purpose_inherit(ctx, X509_PURPOSE_SSL_SERVER, X509_PURPOSE_ANY, 0),
              1);
    EXPECT_EQ(X509_VERIFY_PARAM_get_purpose(p), X509_PURPOSE_ANY);
    EXPECT_EQ(X509_VERIFY_PARAM_get_trust(p), X509_TRUST_SSL_SERVER);
    // Set values are kept.
    EXPECT_EQ(X509_STORE_CTX_choose_purpose(ctx, X509_PURPOSE_SSL_CLIENT), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_get_purpose(p), X509_PURPOSE_ANY);

    ERR_clear_error();
    EXPECT_EQ(X509_STORE_CTX_choose_purpose(ctx, 999), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), X509_R_UNKNOWN_PURPOSE_ID);
    EXPECT_EQ(X509_STORE_CTX_choose_trust(ctx, 999), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), X509_R_UNKNOWN_TRUST_ID);
    ERR_clear_error();

    EXPECT_EQ(X509_STORE_CTX_set_default(ctx, "no_such_set"), 0);
    const char *data = nullptr;
    int flags = 0;
    const unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
    EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_X509);
    EXPECT_EQ(ERR_GET_REASON(e), X509_R_UNKNOWN_PURPOSE_ID);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data, "name=no_such_set");
    ERR_clear_error();
    EXPECT_EQ(X509_STORE_CTX_set_default(ctx, "ssl_client"), 1);
    X509_STORE_CTX_free(ctx);
}

int g_cleanups = 0;
int count_cleanup(X509_STORE_CTX *)
{
    g_cleanups++;
    return 1;
}

TEST(VerifyContext, ClearReleasesTheRunAndKeepsTheLibraryContext)
{
    X509_STORE_CTX *ctx = X509_STORE_CTX_new_ex(nullptr, "provider=default");
    ASSERT_NE(ctx, nullptr);
    VerifyRun setup({"root"}, {"inter"});
    ASSERT_EQ(X509_STORE_CTX_init(ctx, setup.store, corpus()["leaf"], setup.untrusted), 1);
    const int idx = CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_X509_STORE_CTX, 0, nullptr, nullptr,
                                            nullptr, nullptr);
    ASSERT_GT(idx, 0);
    int marker = 0;
    EXPECT_EQ(X509_STORE_CTX_store_ex_data(ctx, idx, &marker), 1);
    EXPECT_EQ(X509_STORE_CTX_get_ex_data(ctx, idx), &marker);
    EXPECT_EQ(X509_verify_cert(ctx), 1);
    STACK_OF(X509) *dup = X509_STORE_CTX_dup_chain(ctx);
    ASSERT_NE(dup, nullptr);
    ctx->cleanup_fn = count_cleanup;
    X509_STORE_CTX_clear(ctx);
    X509_STORE_CTX_clear(ctx);
    EXPECT_EQ(g_cleanups, 1);
    EXPECT_EQ(X509_STORE_CTX_get0_chain(ctx), nullptr);
    EXPECT_EQ(X509_STORE_CTX_get0_param(ctx), nullptr);
    EXPECT_EQ(X509_STORE_CTX_get_ex_data(ctx, idx), nullptr);
    EXPECT_STREQ(ctx->propq, "provider=default");
    // The duplicate holds its own references.
    EXPECT_EQ(sk_X509_num(dup), 3);
    EXPECT_EQ(X509_cmp(sk_X509_value(dup, 0), corpus()["leaf"]), 0);
    TSRN_STACK_OF_X509_free(dup);
    X509_STORE_CTX_free(ctx);
    CRYPTO_free_ex_index(CRYPTO_EX_INDEX_X509_STORE_CTX, idx);
}

TEST(VerifyContext, PubkeyParametersAndTimeAdjust)
{
    STACK_OF(X509) *chain = sk_X509_new_null();
    ERR_clear_error();
    EXPECT_EQ(X509_get_pubkey_parameters(nullptr, chain), 0);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), X509_R_UNABLE_TO_FIND_PARAMETERS_IN_CHAIN);
    ERR_clear_error();
    sk_X509_push(chain, corpus()["leaf"]);
    sk_X509_push(chain, corpus()["inter"]);
    EXPECT_EQ(X509_get_pubkey_parameters(nullptr, chain), 1);
    sk_X509_free(chain);

    // The form of an existing time is kept; a new one is made otherwise.
    const time_t now = time(nullptr);
    struct {
        ASN1_TIME *t;
        int type;
    } rows[] = {
        {ASN1_UTCTIME_new(), V_ASN1_UTCTIME},
        {ASN1_GENERALIZEDTIME_new(), V_ASN1_GENERALIZEDTIME},
        {nullptr, V_ASN1_UTCTIME},
    };
    for (auto &row : rows) {
        ASN1_TIME *t = X509_gmtime_adj(row.t, 3600);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->type, row.type);
        struct tm tm {};
        ASSERT_EQ(ASN1_TIME_to_tm(t, &tm), 1);
        const time_t got = timegm(&tm);
        EXPECT_NEAR(static_cast<double>(got), static_cast<double>(now + 3600), 5.0);
        ASN1_TIME_free(t);
    }
}

// Four threads verify against one store and share its certificates.
TEST(VerifyThreads, FourThreadsOneStore)
{
    X509_STORE *store = X509_STORE_new();
    ASSERT_EQ(X509_STORE_add_cert(store, corpus()["root"]), 1);
    ASSERT_EQ(X509_STORE_add_cert(store, corpus()["inter"]), 1);
    // Fill every corpus entry before the threads start reading the map.
    for (const char *n : {"leaf", "inter_cross", "rogue_root", "weak_inter_leaf", "weak_inter"})
        ASSERT_NE(corpus()[n], nullptr);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; i++) {
                STACK_OF(X509) *peers = sk_X509_new_null();
                const bool cross = (i + t) % 2 == 0;
                if (cross) {
                    sk_X509_push(peers, corpus()["inter_cross"]);
                    sk_X509_push(peers, corpus()["rogue_root"]);
                }
                X509_STORE_CTX *ctx = X509_STORE_CTX_new();
                X509_STORE_CTX_init(ctx, store, corpus()["leaf"], peers);
                if (cross)
                    X509_VERIFY_PARAM_clear_flags(X509_STORE_CTX_get0_param(ctx),
                                                  X509_V_FLAG_STORE_FIRST);
                if (X509_verify_cert(ctx) != 1
                    || sk_X509_num(X509_STORE_CTX_get0_chain(ctx)) != 3)
                    failures++;
                X509_STORE_CTX_free(ctx);
                sk_X509_free(peers);
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
    X509_STORE_free(store);
}

}  // namespace
