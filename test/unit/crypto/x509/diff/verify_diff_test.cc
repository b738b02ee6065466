// Chain verification against two independent verifiers: every run of
// test/vectors/x509_verify/diff/expected.txt (chains made by GnuTLS certtool
// and Botan 2, with the verdicts of `certtool --verify` and Botan's path
// validation) is verified here with the same root, untrusted chain and
// check, and our verdict must equal each peer's. A row of the table below
// says, for one case of all three key types, the code we report and, where
// a peer's verdict differs from ours, the rule that makes ours right.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/pem.h"
#include "tessarn/x509.h"
#include "tessarn/x509_purpose.h"
#include "tessarn/x509_vfy.h"

namespace {

const std::string kDir = std::string(TESSARN_TEST_VECTORS_DIR) + "/x509_verify/diff/";

// The peers' check time; the corpus' validity periods are wide around it.
constexpr time_t kCheckTime = 1798761600;  // 2027-01-01 00:00:00 UTC

struct Row {
    const char *suffix;  // the case name after its key-type prefix
    int code;            // our error code; 0: verified
    int depth;           // error depth when code is not 0
    const char *why_certtool;  // rule of ours where certtool's verdict differs
    const char *why_botan;     // the same for Botan
};

// Codes: 7 signature failure, 9 not yet valid, 10 expired, 25 path length
// exceeded, 26 unsuitable purpose, 47 permitted subtree violation, 48
// excluded subtree violation, 62 host, 63 e-mail, 64 IP address mismatch,
// 79 invalid CA certificate.
const Row kRows[] = {
    {"good3", 0, 0, "", ""},
    {"good6", 0, 0, "", ""},
    {"leaf_expired", 10, 0, "", ""},
    {"leaf_notyet", 9, 0, "", ""},
    {"ica_expired", 10, 1, "", ""},
    {"ica_notyet", 9, 1, "", ""},
    {"leaf_badsig", 7, 0, "", ""},
    {"ica_badsig", 7, 1, "", ""},
    // Key usage without keyCertSign makes the CA status 0, reported by the
    // extension checks before the signature walk would report 32.
    {"ica_nocertsign", 79, 1, "", ""},
    {"ica_not_ca", 79, 1, "", ""},
    {"pathlen_exceeded", 25, 2, "", ""},
    {"pathlen_ok", 0, 0, "", ""},
    {"nc_dns_ok", 0, 0, "", ""},
    {"nc_dns_outside", 47, 0, "", ""},
    {"nc_dns_excluded", 48, 0, "", ""},
    {"nc_email_ok", 0, 0, "",
     "an rfc822Name base holding only a host admits every mailbox at exactly that host"},
    {"nc_email_outside", 47, 0, "", ""},
    {"nc_email_excluded", 48, 0, "", ""},
    {"nc_ip_ok", 0, 0, "", ""},
    {"nc_ip_outside", 47, 0, "", ""},
    {"nc_ip_excluded", 48, 0, "", ""},
    {"nc_uri_ok", 0, 0,
     "a URI base starting with \".\" admits a URI whose host is longer and ends with it",
     "a URI base starting with \".\" admits a URI whose host is longer and ends with it"},
    {"nc_uri_outside", 47, 0, "", ""},
    {"nc_uri_excluded", 48, 0, "", ""},
    {"nc_dn_ok", 0, 0,
     "a directoryName base admits every subject whose canonical encoding it prefixes", ""},
    {"nc_dn_outside", 47, 0, "", ""},
    {"nc_dn_excluded", 48, 0, "", ""},
    {"good3_server", 0, 0, "", ""},
    {"good3_client", 26, 0, "", ""},
    {"good3_email", 26, 0, "", ""},
    {"good3_code", 26, 0, "", ""},
    {"eku_client_client", 0, 0, "", ""},
    {"eku_client_server", 26, 0, "", ""},
    {"eku_email_email", 0, 0, "", ""},
    {"eku_email_code", 26, 0, "", ""},
    {"eku_code_code", 0, 0, "", ""},
    {"eku_code_server", 26, 0, "", ""},
    {"ica_eku_client_server", 26, 1, "",
     "the purpose is checked on every certificate of the chain: a CA whose extended key "
     "usage lacks the purpose is unsuitable"},
    {"host_ok", 0, 0, "", ""},
    {"host_case", 0, 0, "", ""},
    {"host_other", 62, 0, "", ""},
    {"host_suffix", 62, 0, "", ""},
    {"wildcard_ok", 0, 0, "", ""},
    {"wildcard_deep", 62, 0, "", ""},
    {"wildcard_bare", 62, 0, "", ""},
    {"email_ok", 0, 0, "", ""},
    {"email_other", 63, 0, "", ""},
    {"ip_ok", 0, 0, "", ""},
    {"ip_other", 64, 0, "", ""},
};

struct Case {
    std::string name, root, chain, check, value, certtool, botan;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

std::vector<Case> runs()
{
    std::ifstream f(kDir + "expected.txt");
    std::vector<Case> out;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        Case r;
        in >> r.name >> r.root >> r.chain >> r.check >> r.value >> r.certtool >> r.botan;
        out.push_back(r);
    }
    return out;
}

const Row *row_for(const std::string &name)
{
    // Key-type prefixes: rsa_, p256_, ed25519_, and botan_ before them.
    std::string rest = name.rfind("botan_", 0) == 0 ? name.substr(6) : name;
    rest = rest.substr(rest.find('_') + 1);
    for (const Row &r : kRows)
        if (rest == r.suffix)
            return &r;
    return nullptr;
}

std::vector<X509 *> read_pem(const std::string &file)
{
    std::vector<X509 *> out;
    BIO *b = BIO_new_file((kDir + file).c_str(), "r");
    if (b == nullptr)
        return out;
    while (X509 *x = PEM_read_bio_X509(b, nullptr, nullptr, nullptr))
        out.push_back(x);
    ERR_clear_error();  // the end of the file
    BIO_free(b);
    return out;
}

int purpose_id(const std::string &v)
{
    if (v == "server")
        return X509_PURPOSE_SSL_SERVER;
    if (v == "client")
        return X509_PURPOSE_SSL_CLIENT;
    if (v == "email")
        return X509_PURPOSE_SMIME_SIGN;
    return X509_PURPOSE_CODE_SIGN;
}

struct Verdict {
    int result = -1, error = -1, depth = -1;
};

// Verifies the run with the root as the only trusted certificate and the
// rest of the chain file as untrusted certificates.
Verdict verify(const Case &r)
{
    Verdict v;
    std::vector<X509 *> roots = read_pem(r.root), chain = read_pem(r.chain);
    if (roots.size() != 1 || chain.empty())
        return v;
    X509_STORE *store = X509_STORE_new();
    X509_STORE_add_cert(store, roots[0]);
    if (r.check == "purpose")
        X509_STORE_set_purpose(store, purpose_id(r.value));
    STACK_OF(X509) *untrusted = sk_X509_new_null();
    for (size_t i = 1; i < chain.size(); i++)
        X509_add_cert(untrusted, chain[i], 0x1);
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    if (X509_STORE_CTX_init(ctx, store, chain[0], untrusted) == 1) {
        X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
        X509_VERIFY_PARAM_set_time(param, kCheckTime);
        if (r.check == "host") {
            X509_VERIFY_PARAM_set1_host(param, r.value.c_str(), r.value.size());
        } else if (r.check == "email") {
            X509_VERIFY_PARAM_set1_email(param, r.value.c_str(), r.value.size());
        } else if (r.check == "ip") {
            unsigned char ip[4];
            unsigned a, b, c, d;
            sscanf(r.value.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
            ip[0] = static_cast<unsigned char>(a), ip[1] = static_cast<unsigned char>(b);
            ip[2] = static_cast<unsigned char>(c), ip[3] = static_cast<unsigned char>(d);
            X509_VERIFY_PARAM_set1_ip(param, ip, sizeof(ip));
        }
        v.result = X509_verify_cert(ctx);
        v.error = X509_STORE_CTX_get_error(ctx);
        v.depth = X509_STORE_CTX_get_error_depth(ctx);
    }
    X509_STORE_CTX_free(ctx);
    TSRN_STACK_OF_X509_free(untrusted);
    X509_STORE_free(store);
    for (X509 *x : roots)
        X509_free(x);
    for (X509 *x : chain)
        X509_free(x);
    ERR_clear_error();
    return v;
}

// A peer's verdict against ours: equal without an explanation, different
// with one. "-": the peer has no such check.
void compare(const char *peer, const std::string &theirs, bool ours_ok, const char *why,
             const std::string &run)
{
    if (theirs == "-") {
        EXPECT_STREQ(why, "") << run << ": explained difference with " << peer
                              << ", which does not judge this check";
        return;
    }
    const bool theirs_ok = theirs == "ok";
    if (*why == '\0')
        EXPECT_EQ(ours_ok, theirs_ok) << run << ": " << peer << " says " << theirs;
    else
        EXPECT_NE(ours_ok, theirs_ok) << run << ": " << peer << " now agrees (" << theirs
                                      << "); the explanation is stale: " << why;
}

TEST(X509VerifyDiff, EveryRunHasARowAndEveryRowARun)
{
    const std::vector<Case> all = runs();
    ASSERT_GT(all.size(), 100u) << "expected.txt missing or short";
    std::map<std::string, int> used;
    for (const Case &r : all) {
        const Row *row = row_for(r.name);
        EXPECT_NE(row, nullptr) << r.name << " has no row";
        if (row != nullptr)
            used[row->suffix]++;
    }
    for (const Row &row : kRows)
        EXPECT_GE(used[row.suffix], 3) << row.suffix << ": fewer than three key types ran it";
}

class X509VerifyDiffRun : public ::testing::TestWithParam<Case> {};

TEST_P(X509VerifyDiffRun, VerdictMatchesThePeers)
{
    const Case &r = GetParam();
    const Row *row = row_for(r.name);
    ASSERT_NE(row, nullptr) << r.name;
    const Verdict v = verify(r);
    if (row->code == 0) {
        EXPECT_EQ(v.result, 1) << r.name << ": error " << v.error << " at depth " << v.depth;
        EXPECT_EQ(v.error, 0) << r.name;
    } else {
        EXPECT_EQ(v.result, 0) << r.name;
        EXPECT_EQ(v.error, row->code) << r.name;
        EXPECT_EQ(v.depth, row->depth) << r.name;
    }
    compare("certtool", r.certtool, row->code == 0, row->why_certtool, r.name);
    compare("Botan", r.botan, row->code == 0, row->why_botan, r.name);
}

INSTANTIATE_TEST_SUITE_P(Corpus, X509VerifyDiffRun, ::testing::ValuesIn(runs()),
                         [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

}  // namespace
