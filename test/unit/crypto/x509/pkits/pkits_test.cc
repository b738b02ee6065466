// The NIST PKITS certification paths, verified end to end: one row per
// path (sections 4.1 to 4.3, 4.5 to 4.13 and 4.16 of the suite), with the
// trust anchor certificate as the only trusted certificate, every other
// PKITS certificate offered as untrusted, a fixed check time, revocation
// checking off and RFC 5280 policy processing on.
//
// The verdict of a path is the one its end-entity file name states (Valid...
// or Invalid...) under the initial inputs of RFC 5280 section 6.1.1 (any
// policy, no explicit policy, mapping and anyPolicy allowed). The policy
// tests whose names carry no verdict, and a few rows that exercise other
// initial inputs, state their inputs in the row; their verdicts follow from
// section 6.1 of RFC 5280. The error code of an invalid path is the one the
// failing check of RFC 5280 maps to in the verification code table, with
// the depth of the certificate it concerns where the check names one (-1:
// not checked, such as the chain-wide "no explicit policy").
//
// The rows are those of pkits_paths.h and policy_paths.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tessarn/err.h"
#include "tessarn/objects.h"
#include "tessarn/x509.h"
#include "tessarn/x509_vfy.h"
#include "pkits_paths.h"
#include "policy_paths.h"
#include "verify_steps.h"

namespace {

const char kCertDir[] = TESSARN_TEST_VECTORS_DIR "/pkits/certs";
const char kAnchor[] = "TrustAnchorRootCertificate.crt";

// 2020-01-01 00:00:00 UTC: inside the validity of every PKITS certificate
// but the ones whose tests are about dates.
const time_t kCheckTime = 1577836800;

using namespace verify_steps;
using pkits_policy::OK;
using pkits_policy::Row;

using Bytes = std::vector<unsigned char>;

Bytes read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

X509 *decode(const Bytes &der)
{
    const unsigned char *p = der.data();
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

// Every PKITS certificate, decoded once: the anchor in a store, the rest
// in one untrusted list in file-name order.
class Pkits : public ::testing::TestWithParam<Row> {
  protected:
    static void SetUpTestSuite()
    {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(kCertDir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        store_ = X509_STORE_new();
        pool_ = sk_X509_new_null();
        for (const auto &n : names) {
            X509 *x = decode(read_file(std::string(kCertDir) + "/" + n));
            ASSERT_NE(x, nullptr) << n;
            certs_[n] = x;
            if (n == kAnchor) {
                ASSERT_EQ(X509_STORE_add_cert(store_, x), 1);
            } else
                ASSERT_GT(sk_X509_push(pool_, x), 0);
        }
        ASSERT_GT(certs_.size(), 400u);
    }

    static void TearDownTestSuite()
    {
        sk_X509_free(pool_);
        X509_STORE_free(store_);
        for (auto &c : certs_)
            X509_free(c.second);
        certs_.clear();
    }

    static X509_STORE *store_;
    static STACK_OF(X509) * pool_;
    static std::map<std::string, X509 *> certs_;
};

X509_STORE *Pkits::store_ = nullptr;
STACK_OF(X509) *Pkits::pool_ = nullptr;
std::map<std::string, X509 *> Pkits::certs_;

TEST_P(Pkits, Path)
{
    const Row &row = GetParam();
    const std::string test = row.test;
    // A name that states a verdict states it for the default inputs.
    if (row.inputs == 0 && row.policies == 0) {
        if (test.rfind("Valid", 0) == 0) {
            ASSERT_EQ(row.error, OK);
        }
        if (test.rfind("Invalid", 0) == 0) {
            ASSERT_NE(row.error, OK);
        }
    }
    SCOPED_TRACE("decided by " + step_names(row.needs));

    auto it = certs_.find(test + "EE.crt");
    ASSERT_NE(it, certs_.end()) << test;
    X509 *leaf = it->second;
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(X509_STORE_CTX_init(ctx, store_, leaf, pool_), 1);
    X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
    X509_VERIFY_PARAM_set_time(param, kCheckTime);
    ASSERT_TRUE(pkits_policy::set_row_inputs(param, row));

    const int r = X509_verify_cert(ctx);
    const int error = X509_STORE_CTX_get_error(ctx);
    const int depth = X509_STORE_CTX_get_error_depth(ctx);
    if (row.error == OK) {
        EXPECT_EQ(r, 1) << X509_verify_error_text(error) << " at depth " << depth;
        EXPECT_EQ(error, OK);
        // The chain runs from the leaf to the anchor.
        STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(ctx);
        ASSERT_NE(chain, nullptr);
        const int n = sk_X509_num(chain);
        ASSERT_GE(n, 2);
        EXPECT_EQ(sk_X509_value(chain, 0), leaf);
        EXPECT_EQ(X509_cmp(sk_X509_value(chain, n - 1), certs_[kAnchor]), 0);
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

std::string row_name(const ::testing::TestParamInfo<Row> &info)
{
    std::string s = info.param.section;
    std::replace(s.begin(), s.end(), '.', '_');
    return "s" + s + "_" + info.param.test + pkits_policy::input_names(info.param);
}

// The rows above and the policy paths.
std::vector<Row> all_rows()
{
    std::vector<Row> rows(std::begin(pkits_paths::kRows), std::end(pkits_paths::kRows));
    rows.insert(rows.end(), std::begin(pkits_policy::kRows), std::end(pkits_policy::kRows));
    // The policy paths under {anyPolicy} again with no user set at all: the
    // same verdicts.
    for (const Row &r : pkits_policy::kRows)
        if (r.policies == 0) {
            Row unset = r;
            unset.unset = true;
            rows.push_back(unset);
        }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, Pkits, ::testing::ValuesIn(all_rows()), row_name);

}  // namespace
