// Revocation inside verification over a three-certificate chain (root,
// intermediate, leaf; test/vectors/x509_revocation/): the four flag
// combinations (OCSP for the leaf, OCSP for the chain, CRL for the leaf,
// CRLs for the chain), OCSP answers falling back to CRLs, the choice among
// the CRLs offered and those held in the store, the OCSP outcome codes, a
// callback that accepts problems (checking goes on, so a later revocation is
// still reported), and the nested verification of a CRL issuer's own path.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "revocation_test_util.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/ocsp.h"
#include "tessarn/x509.h"
#include "tessarn/x509_vfy.h"
#include "x509_vfy_crl.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string vector_path(const std::string &name)
{
    return std::string(TESSARN_TEST_VECTORS_DIR) + "/" + name;
}

X509 *load_cert(const std::string &name)
{
    const Bytes d = read_file(vector_path(name));
    const unsigned char *p = d.data();
    return d2i_X509(nullptr, &p, static_cast<long>(d.size()));
}

X509_CRL *load_crl(const std::string &name)
{
    const Bytes d = read_file(vector_path(name));
    const unsigned char *p = d.data();
    return d2i_X509_CRL(nullptr, &p, static_cast<long>(d.size()));
}

EVP_PKEY *load_key(const std::string &name)
{
    const Bytes d = read_file(vector_path(name));
    const unsigned char *p = d.data();
    return d2i_AutoPrivateKey_ex(nullptr, &p, static_cast<long>(d.size()), nullptr, nullptr);
}

constexpr unsigned long kOcsp = X509_V_FLAG_OCSP_RESP_CHECK;
constexpr unsigned long kOcspAll = X509_V_FLAG_OCSP_RESP_CHECK | X509_V_FLAG_OCSP_RESP_CHECK_CHAIN;
constexpr unsigned long kCrl = X509_V_FLAG_CRL_CHECK;
constexpr unsigned long kCrlAll = X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL;

// What the OCSP response of one position says (kNone: no response).
enum Answer { kNone, kGood, kRevoked, kUnknown, kStale, kOtherCert, kFailed, kWrongSigner };

// The chain, its keys and CRLs, loaded once.
struct Chain {
    X509 *root = load_cert("x509_revocation/root.der");
    X509 *inter = load_cert("x509_revocation/inter.der");
    X509 *leaf = load_cert("x509_revocation/leaf.der");
    EVP_PKEY *root_key = load_key("x509_revocation/keys/root.key");
    EVP_PKEY *inter_key = load_key("x509_revocation/keys/inter.key");
    X509_CRL *root_crl = load_crl("x509_revocation/root_crl.der");
    X509_CRL *root_revoking = load_crl("x509_revocation/root_crl_revoked.der");
    X509_CRL *inter_crl = load_crl("x509_revocation/inter_crl.der");
    X509_CRL *inter_revoking = load_crl("x509_revocation/inter_crl_revoked.der");
    X509_CRL *inter_later = load_crl("x509_revocation/inter_crl_later.der");  // issued later
    X509_CRL *inter_expired = load_crl("x509_revocation/inter_crl_expired.der");

    ~Chain()
    {
        for (X509 *x : {root, inter, leaf})
            X509_free(x);
        EVP_PKEY_free(root_key);
        EVP_PKEY_free(inter_key);
        for (X509_CRL *c :
             {root_crl, root_revoking, inter_crl, inter_revoking, inter_later, inter_expired})
            X509_CRL_free(c);
    }
};

// One verification run and every problem its callback was shown.
struct Outcome {
    int ret;
    int error;
    int depth;
    std::vector<std::pair<int, int>> reports;  // (error, depth)
};

class Revocation : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { chain_ = new Chain; }
    static void TearDownTestSuite() { delete chain_; }

    void SetUp() override
    {
        ASSERT_NE(c().root, nullptr);
        ASSERT_NE(c().inter_key, nullptr);
        ASSERT_NE(c().inter_revoking, nullptr);
        ASSERT_NE(c().inter_later, nullptr);
        ASSERT_NE(c().inter_expired, nullptr);
    }

    static const Chain &c() { return *chain_; }

    // A response about subject from its issuer, signed by signer.
    static OCSP_RESPONSE *response(Answer a, X509 *subject, X509 *issuer)
    {
        X509 *signer = issuer;
        EVP_PKEY *key = issuer == c().root ? c().root_key : c().inter_key;
        if (a == kWrongSigner) {
            signer = issuer == c().root ? c().inter : c().root;
            key = issuer == c().root ? c().inter_key : c().root_key;
        }
        OCSP_BASICRESP *bs = OCSP_BASICRESP_new();
        // A stale answer ended 301 seconds ago, just past the leeway.
        ASN1_TIME *now = X509_gmtime_adj(nullptr, a == kStale ? -3600 : 0);
        ASN1_TIME *next = X509_gmtime_adj(nullptr, a == kStale ? -301 : 3600);
        // Another certificate: an id of the same issuer without the serial.
        OCSP_CERTID *id = OCSP_cert_to_id(EVP_sha256(), a == kOtherCert ? nullptr : subject, issuer);
        const int status = a == kRevoked  ? V_OCSP_CERTSTATUS_REVOKED
                           : a == kUnknown ? V_OCSP_CERTSTATUS_UNKNOWN
                                           : V_OCSP_CERTSTATUS_GOOD;
        EXPECT_NE(OCSP_basic_add1_status(bs, id, status, a == kRevoked ? 1 : -1,
                                         a == kRevoked ? now : nullptr, now, next),
                  nullptr);
        EXPECT_EQ(OCSP_basic_sign(bs, signer, key, EVP_sha256(), nullptr, 0), 1);
        OCSP_RESPONSE *r = OCSP_response_create(
            a == kFailed ? OCSP_RESPONSE_STATUS_INTERNALERROR : OCSP_RESPONSE_STATUS_SUCCESSFUL,
            bs);
        OCSP_CERTID_free(id);
        ASN1_STRING_free(now);
        ASN1_STRING_free(next);
        OCSP_BASICRESP_free(bs);
        return r;
    }

    static int record(int ok, X509_STORE_CTX *ctx)
    {
        if (!ok) {
            current_->reports.emplace_back(X509_STORE_CTX_get_error(ctx),
                                           X509_STORE_CTX_get_error_depth(ctx));
            return accept_ ? 1 : 0;
        }
        return ok;
    }

    // Verifies the leaf with the root trusted, the intermediate offered,
    // the given OCSP answers (leaf, intermediate), CRLs offered with the
    // request and CRLs held in the store.
    Outcome run(unsigned long flags, std::vector<Answer> ocsp, std::vector<X509_CRL *> crls,
                bool accept = false, std::vector<X509_CRL *> stored = {})
    {
        Outcome out{};
        X509_STORE *store = X509_STORE_new();
        EXPECT_EQ(X509_STORE_add_cert(store, c().root), 1);
        for (X509_CRL *crl : stored)
            EXPECT_EQ(X509_STORE_add_crl(store, crl), 1);
        STACK_OF(X509) *untrusted = sk_X509_new_null();
        sk_X509_push(untrusted, c().inter);
        STACK_OF(X509_CRL) *crl_list = sk_X509_CRL_new_null();
        for (X509_CRL *crl : crls)
            sk_X509_CRL_push(crl_list, crl);
        TESSARN_STACK *responses = TESSARN_sk_new_null();
        X509 *subjects[] = {c().leaf, c().inter};
        X509 *issuers[] = {c().inter, c().root};
        for (size_t i = 0; i < ocsp.size(); i++)
            TESSARN_sk_push(responses,
                            ocsp[i] == kNone ? nullptr : response(ocsp[i], subjects[i], issuers[i]));

        X509_STORE_CTX *ctx = X509_STORE_CTX_new();
        EXPECT_EQ(X509_STORE_CTX_init(ctx, store, c().leaf, untrusted), 1);
        X509_STORE_CTX_set0_crl_list(ctx, crl_list);
        X509_STORE_CTX_set_ocsp_resp(ctx, responses);
        X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(ctx), flags);
        current_ = &out;
        accept_ = accept;
        X509_STORE_CTX_set_verify_cb(ctx, record);
        out.ret = X509_verify_cert(ctx);
        out.error = X509_STORE_CTX_get_error(ctx);
        out.depth = X509_STORE_CTX_get_error_depth(ctx);
        current_ = nullptr;

        X509_STORE_CTX_free(ctx);
        TESSARN_sk_pop_free(responses,
                            reinterpret_cast<TESSARN_sk_freefunc>(OCSP_RESPONSE_free));
        sk_X509_CRL_free(crl_list);
        sk_X509_free(untrusted);
        X509_STORE_free(store);
        ERR_clear_error();
        return out;
    }

    static Chain *chain_;
    static Outcome *current_;
    static bool accept_;
};

Chain *Revocation::chain_ = nullptr;
Outcome *Revocation::current_ = nullptr;
bool Revocation::accept_ = false;

struct FlowCase {
    const char *name;
    unsigned long flags;
    std::vector<Answer> ocsp;  // leaf, intermediate
    std::vector<X509_CRL *Chain::*> crls;  // offered with the request
    int error;                             // X509_V_OK or the code that ends the run
    int depth;
    std::vector<X509_CRL *Chain::*> stored = {};  // held in the store
};

TEST_F(Revocation, FlagCombinations)
{
    using C = Chain;
    const FlowCase cases[] = {
        // OCSP for the leaf only.
        {"ocsp good", kOcsp, {kGood}, {}, X509_V_OK, 0},
        {"ocsp revoked", kOcsp, {kRevoked}, {}, X509_V_ERR_CERT_REVOKED, 0},
        {"ocsp unknown", kOcsp, {kUnknown}, {}, X509_V_ERR_OCSP_VERIFY_FAILED, 0},
        {"ocsp missing", kOcsp, {}, {}, X509_V_ERR_OCSP_VERIFY_FAILED, 0},
        {"ocsp for another certificate", kOcsp, {kOtherCert}, {}, X509_V_ERR_OCSP_VERIFY_FAILED,
         0},
        {"ocsp stale", kOcsp, {kStale}, {}, X509_V_ERR_OCSP_VERIFY_FAILED, 0},
        {"ocsp leaf only ignores the intermediate", kOcsp, {kGood, kRevoked}, {}, X509_V_OK, 0},
        // OCSP for every position; the self-signed root needs no answer.
        {"ocsp chain good", kOcspAll, {kGood, kGood}, {}, X509_V_OK, 0},
        {"ocsp chain intermediate revoked", kOcspAll, {kGood, kRevoked}, {},
         X509_V_ERR_CERT_REVOKED, 1},
        {"ocsp chain intermediate missing", kOcspAll, {kGood}, {}, X509_V_ERR_OCSP_VERIFY_FAILED,
         1},
        // CRL for the leaf only.
        {"crl leaf", kCrl, {}, {&C::inter_crl}, X509_V_OK, 0},
        {"crl leaf revoked", kCrl, {}, {&C::inter_revoking}, X509_V_ERR_CERT_REVOKED, 0},
        {"crl leaf missing", kCrl, {}, {&C::root_crl}, X509_V_ERR_UNABLE_TO_GET_CRL, 0},
        {"crl leaf ignores the intermediate", kCrl, {}, {&C::inter_crl, &C::root_revoking},
         X509_V_OK, 0},
        // CRLs for the chain.
        {"crl chain", kCrlAll, {}, {&C::inter_crl, &C::root_crl}, X509_V_OK, 0},
        {"crl chain intermediate revoked", kCrlAll, {}, {&C::inter_crl, &C::root_revoking},
         X509_V_ERR_CERT_REVOKED, 1},
        {"crl chain intermediate's crl missing", kCrlAll, {}, {&C::inter_crl},
         X509_V_ERR_UNABLE_TO_GET_CRL, 1},
        // OCSP falling back to CRLs.
        {"ocsp unknown, crl clean", kOcsp | kCrl, {kUnknown}, {&C::inter_crl}, X509_V_OK, 0},
        {"ocsp unknown, crl revoked", kOcsp | kCrl, {kUnknown}, {&C::inter_revoking},
         X509_V_ERR_CERT_REVOKED, 0},
        {"ocsp missing, crl clean", kOcsp | kCrl, {}, {&C::inter_crl}, X509_V_OK, 0},
        // The leaf is CRL-checked after a good OCSP answer too.
        {"ocsp good, crl revoked", kOcsp | kCrl, {kGood}, {&C::inter_revoking},
         X509_V_ERR_CERT_REVOKED, 0},
        // OCSP covers the leaf, CRLs the rest.
        {"ocsp leaf, crl chain", kOcsp | kCrlAll, {kGood}, {&C::root_revoking},
         X509_V_ERR_CERT_REVOKED, 1},
        {"ocsp leaf good, crl chain clean", kOcsp | kCrlAll, {kGood}, {&C::root_crl}, X509_V_OK,
         0},
        // OCSP for the chain with CRLs wherever it has no answer.
        {"ocsp chain, crl fallback revoked", kOcspAll | kCrlAll, {kGood, kStale},
         {&C::root_revoking}, X509_V_ERR_CERT_REVOKED, 1},
        {"ocsp chain, crl fallback clean", kOcspAll | kCrlAll, {kGood}, {&C::root_crl}, X509_V_OK,
         0},
        // Equally good CRLs: the one issued later is used, and of two issued
        // at the same time the first offered.
        {"later crl offered second", kCrl, {}, {&C::inter_revoking, &C::inter_later}, X509_V_OK,
         0},
        {"later crl offered first", kCrl, {}, {&C::inter_later, &C::inter_revoking}, X509_V_OK,
         0},
        {"same issue time, clean first", kCrl, {}, {&C::inter_crl, &C::inter_revoking},
         X509_V_OK, 0},
        {"same issue time, revoking first", kCrl, {}, {&C::inter_revoking, &C::inter_crl},
         X509_V_ERR_CERT_REVOKED, 0},
        // CRLs held in the store, used when the request offers none that is
        // good enough.
        {"crl from the store", kCrl, {}, {}, X509_V_OK, 0, {&C::inter_crl}},
        {"revoking crl from the store", kCrl, {}, {}, X509_V_ERR_CERT_REVOKED, 0,
         {&C::inter_revoking}},
        {"crl chain from the store", kCrlAll, {}, {}, X509_V_ERR_CERT_REVOKED, 1,
         {&C::inter_crl, &C::root_revoking}},
        {"store crl for the position the request leaves out", kCrlAll, {}, {&C::inter_crl},
         X509_V_ERR_CERT_REVOKED, 1, {&C::root_revoking}},
        {"a good offered crl keeps the store out", kCrl, {}, {&C::inter_crl}, X509_V_OK, 0,
         {&C::inter_revoking}},
        {"store crl replaces an expired offered one", kCrl, {}, {&C::inter_expired},
         X509_V_ERR_CERT_REVOKED, 0, {&C::inter_revoking}},
        {"expired offered crl used when the store has none", kCrl, {}, {&C::inter_expired},
         X509_V_ERR_CRL_HAS_EXPIRED, 0, {&C::root_crl}},
    };
    for (const FlowCase &fc : cases) {
        SCOPED_TRACE(fc.name);
        std::vector<X509_CRL *> crls, stored;
        for (auto m : fc.crls)
            crls.push_back(chain_->*m);
        for (auto m : fc.stored)
            stored.push_back(chain_->*m);
        const Outcome o = run(fc.flags, fc.ocsp, crls, false, stored);
        EXPECT_EQ(o.error, fc.error) << X509_verify_error_text(o.error);
        EXPECT_EQ(o.ret, fc.error == X509_V_OK ? 1 : 0);
        if (fc.error != X509_V_OK) {
            EXPECT_EQ(o.depth, fc.depth);
        }
    }
}

// The OCSP answer of one position, as the check reports it.
TEST_F(Revocation, OcspOutcomeCodes)
{
    const std::pair<Answer, int> cases[] = {
        {kGood, V_OCSP_CERTSTATUS_GOOD},
        {kRevoked, V_OCSP_CERTSTATUS_REVOKED},
        {kUnknown, V_OCSP_CERTSTATUS_UNKNOWN},
        {kNone, X509_V_ERR_OCSP_NO_RESPONSE},
        {kOtherCert, X509_V_ERR_OCSP_NO_RESPONSE},
        {kStale, X509_V_ERR_OCSP_HAS_EXPIRED},
        {kFailed, X509_V_ERR_OCSP_RESP_INVALID},
        {kWrongSigner, X509_V_ERR_OCSP_SIGNATURE_FAILURE},
    };
    X509_STORE *store = X509_STORE_new();
    ASSERT_EQ(X509_STORE_add_cert(store, c().root), 1);
    STACK_OF(X509) *untrusted = sk_X509_new_null();
    sk_X509_push(untrusted, c().inter);
    for (const auto &[answer, code] : cases) {
        SCOPED_TRACE(static_cast<int>(answer));
        X509_STORE_CTX *ctx = X509_STORE_CTX_new();
        ASSERT_EQ(X509_STORE_CTX_init(ctx, store, c().leaf, untrusted), 1);
        ASSERT_EQ(X509_verify_cert(ctx), 1);  // builds the chain
        TESSARN_STACK *responses = TESSARN_sk_new_null();
        TESSARN_sk_push(responses,
                        answer == kNone ? nullptr : response(answer, c().leaf, c().inter));
        X509_STORE_CTX_set_ocsp_resp(ctx, responses);
        X509_STORE_CTX_set_error_depth(ctx, 0);
        X509_STORE_CTX_set_current_cert(ctx, c().leaf);
        ctx->current_issuer = c().inter;
        EXPECT_EQ(check_ocsp_response(ctx), code);
        // Beyond the list: no response.
        X509_STORE_CTX_set_error_depth(ctx, 1);
        EXPECT_EQ(check_ocsp_response(ctx), X509_V_ERR_OCSP_NO_RESPONSE);
        X509_STORE_CTX_free(ctx);
        TESSARN_sk_pop_free(responses,
                            reinterpret_cast<TESSARN_sk_freefunc>(OCSP_RESPONSE_free));
    }
    sk_X509_free(untrusted);
    X509_STORE_free(store);
}

// A callback that accepts a problem lets checking go on: a revocation
// further up the chain is still reported, and so is the CRL pass.
TEST_F(Revocation, AcceptedProblemsDoNotEndTheStep)
{
    const Outcome both = run(kOcspAll, {kRevoked, kRevoked}, {}, true);
    EXPECT_EQ(both.ret, 1);
    const std::vector<std::pair<int, int>> want = {{X509_V_ERR_CERT_REVOKED, 0},
                                                   {X509_V_ERR_CERT_REVOKED, 1}};
    EXPECT_EQ(both.reports, want);

    // An accepted OCSP revocation of the leaf, then the CRL pass finds the
    // intermediate revoked.
    const Outcome crl_pass =
        run(kOcsp | kCrlAll, {kRevoked}, {c().inter_crl, c().root_revoking}, true);
    const std::vector<std::pair<int, int>> want_crl = {{X509_V_ERR_CERT_REVOKED, 0},
                                                       {X509_V_ERR_CERT_REVOKED, 1}};
    EXPECT_EQ(crl_pass.reports, want_crl);
}

// A leaf with no issuer at all: the accepted missing issuer of the OCSP
// pass is followed by the CRL pass.
TEST_F(Revocation, AcceptedMissingIssuerGoesOnToTheCrlPass)
{
    Outcome out{};
    X509_STORE *store = X509_STORE_new();
    STACK_OF(X509_CRL) *crls = sk_X509_CRL_new_null();
    sk_X509_CRL_push(crls, c().inter_revoking);
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    ASSERT_EQ(X509_STORE_CTX_init(ctx, store, c().leaf, nullptr), 1);
    X509_STORE_CTX_set0_crl_list(ctx, crls);
    X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(ctx), kOcsp | kCrl);
    current_ = &out;
    accept_ = true;
    X509_STORE_CTX_set_verify_cb(ctx, record);
    X509_verify_cert(ctx);
    current_ = nullptr;
    bool saw_missing = false, saw_crl_pass = false;
    for (const auto &[err, depth] : out.reports) {
        EXPECT_EQ(depth, 0);
        if (err == X509_V_ERR_OCSP_VERIFY_FAILED)
            saw_missing = true;
        else if (saw_missing && err == X509_V_ERR_UNABLE_TO_GET_CRL)
            saw_crl_pass = true;
    }
    EXPECT_TRUE(saw_missing);
    EXPECT_TRUE(saw_crl_pass);
    X509_STORE_CTX_free(ctx);
    sk_X509_CRL_free(crls);
    X509_STORE_free(store);
    ERR_clear_error();
}

}  // namespace
