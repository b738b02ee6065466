// The signature and validity walk, the extension and identity checks and
// the name-constraints step over small certtool chains
// (test/vectors/x509_verify/checks, scripts/x509_verify/checks_regenerate.sh):
// every report's code, depth and certificate as one table, certtool's own
// verdict on each chain beside it, the success callbacks, refusals, and
// the strict reading of certificate times.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/x509_cert.h"
#include "internal/obj_nids.h"
#include "tessarn/asn1.h"
#include "tessarn/err.h"
#include "tessarn/x509.h"
#include "tessarn/x509_purpose.h"
#include "tessarn/x509_vfy.h"
#include "tessarn/x509v3.h"
#include "../../../../../crypto/x509/x509_local.h"
#include "../../../../../crypto/x509/x509_vfy_local.h"

namespace {

// Ends with a slash because cert() and the other readers append the bare file name to it directly.
const std::string kDir = TESSARN_TEST_VECTORS_DIR "/x509_verify/checks/";
constexpr int64_t kCheckTime = 1780272000;  // 2026-06-01T00:00:00Z

struct X509Free {
    void operator()(X509 *x) const { X509_free(x); }
};
using CertPtr = std::unique_ptr<X509, X509Free>;

// Returns the parsed certificate for a file name without its extension. The static map owns it, so
// callers borrow the pointer and must take a reference before handing it to anything that frees
// it. Repeated calls give the same object, which name_of() depends on, and changes made to it stay
// visible to later tests.
X509 *cert(const std::string &name)
{
    static std::map<std::string, CertPtr> cache;
    auto &slot = cache[name];
    // A file that is missing or does not parse leaves the slot null, so the next call tries again
    // and the caller gets null.
    if (!slot) {
        std::ifstream f(kDir + name + ".der", std::ios::binary);
        const std::vector<unsigned char> der((std::istreambuf_iterator<char>(f)),
                                            std::istreambuf_iterator<char>());
        const unsigned char *p = der.data();
        slot.reset(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    }
    return slot.get();
}

// Finds the name by comparing pointers with the cache, not by content. A certificate parsed
// separately from the same file therefore comes out as "?", which the tests with altered copies
// expect. A new vector must be added to this list, or its reports will show "?" as well.
std::string name_of(const X509 *x)
{
    if (x == nullptr)
        return "-";
    for (const char *n :
         {"root", "root_badsig", "int", "int2", "int_expired", "int_nocertsign", "int_notca",
          "int_pathlen0", "int_nc", "leaf", "leaf_badsig", "leaf_future", "leaf_crit",
          "leaf_under2", "leaf_nc_other", "leaf_nc_bad", "leaf_nc_ip", "ec_int", "ec_leaf", "proxy_good",
          "proxy_badname"})
        if (cert(n) == x)
            return n;
    return "?";
}

// One call of the verify callback: "code@depth:cert" for a report,
// "ok@depth:cert" for a success signal.
std::vector<std::string> g_calls;
// Set this after context(), which puts it back to -1.
int g_refuse_after = -1;  // refuse the report with this index (-1: accept all)
// Counts reports only, not success signals, so it is the index the next report will have.
int g_reports = 0;

// Logs every call, then decides only on reports: a success signal returns 1 before the counter is
// touched. The counter is compared before it is incremented, so g_refuse_after = 0 refuses the
// first report, while -1 never matches.
int record(int ok, X509_STORE_CTX *ctx)
{
    std::ostringstream s;
    s << (ok ? std::string("ok") : std::to_string(ctx->error)) << "@" << ctx->error_depth << ":"
      << name_of(ctx->current_cert);
    g_calls.push_back(s.str());
    if (ok)
        return 1;
    return g_reports++ == g_refuse_after ? 0 : 1;
}

struct CtxFree {
    void operator()(X509_STORE_CTX *c) const { X509_STORE_CTX_free(c); }
};
using CtxPtr = std::unique_ptr<X509_STORE_CTX, CtxFree>;

// A context whose chain is already built: the named certificates from the
// leaf up, the last one from the trust store.
CtxPtr context(const std::vector<std::string> &chain, unsigned long flags,
               int64_t when = kCheckTime)
{
    CtxPtr ctx(X509_STORE_CTX_new());
    // The chain is filled in by hand below, so no trust store or list of untrusted certificates is
    // passed.
    EXPECT_EQ(X509_STORE_CTX_init(ctx.get(), nullptr, cert(chain[0]), nullptr), 1);
    X509_STORE_CTX_set_verify_cb(ctx.get(), record);
    X509_VERIFY_PARAM *vpm = X509_STORE_CTX_get0_param(ctx.get());
    // Callers also pass X509_V_FLAG_FIXED_TIME in flags, so that the expected reports do not
    // depend on the day the test runs.
    X509_VERIFY_PARAM_set_time(vpm, static_cast<time_t>(when));
    X509_VERIFY_PARAM_set_flags(vpm, flags);
    ctx->chain = sk_X509_new_null();
    for (const std::string &n : chain) {
        // The chain gets its own reference to each certificate, because the cache keeps owning the
        // one it holds.
        X509_up_ref(cert(n));
        sk_X509_push(ctx->chain, cert(n));
    }
    // All but the last certificate count as untrusted: leaf, int, root gives 2, and a lone leaf
    // gives 0.
    ctx->untrusted_count = static_cast<int32_t>(chain.size()) - 1;
    // The recorder is shared by all tests. Building a context wipes what an earlier one logged, so
    // look at g_calls before making the next context.
    g_calls.clear();
    g_reports = 0;
    g_refuse_after = -1;
    return ctx;
}

// The reports of the steps in the driver's order (extensions, identity,
// signatures and times, name constraints); success signals left out.
std::vector<std::string> reports(X509_STORE_CTX *ctx)
{
    // Each step must return 1 even when it finds errors, since record() accepts every report by
    // default. A step that stopped early would hide the reports after it.
    EXPECT_EQ(check_chain_extensions(ctx), 1);
    EXPECT_EQ(check_identity(ctx), 1);
    EXPECT_EQ(verify_signatures_and_times(ctx), 1);
    EXPECT_EQ(check_name_constraints(ctx), 1);
    std::vector<std::string> out;
    // rfind with position 0 is a prefix test, so only strings that start with "ok@" are dropped.
    for (const std::string &c : g_calls)
        if (c.rfind("ok@", 0) != 0)
            out.push_back(c);
    return out;
}

// Maps a chain's name to certtool's output for it. If the file cannot be opened the map is empty,
// and the count check in ReportsPerChain fails.
std::map<std::string, std::string> certtool_verdicts()
{
    std::map<std::string, std::string> out;
    std::ifstream f(kDir + "certtool.txt");
    std::string line;
    while (std::getline(f, line)) {
        // Splits at the first space only, so the verdict may contain spaces itself. On a line
        // without a space, sp is npos and sp + 1 wraps to 0, making the whole line both key and
        // value.
        const size_t sp = line.find(' ');
        out[line.substr(0, sp)] = line.substr(sp + 1);
    }
    return out;
}

struct Row {
    const char *what;
    const char *certtool;  // the chain's name in certtool.txt, or ""
    // Leaf first, so a certificate's index here is the depth seen in its report.
    std::vector<std::string> chain;
    unsigned long flags;
    // Strings as record() writes them, in the order the steps run; "10@1:int_expired" is code 10
    // for the second certificate. Empty means that the chain passes.
    std::vector<std::string> want;
};

TEST(VerifyChecks, ReportsPerChain)
{
    const unsigned long kFixed = X509_V_FLAG_FIXED_TIME;
    // Rows that share a chain and differ in flags show what the flag changes: root_badsig passes
    // as an anchor, but gives 7@2 once X509_V_FLAG_SELF_SIG_CHECK is set. In the path length row,
    // int2 sits between the leaf and int_pathlen0, one intermediate more than a limit of 0 allows,
    // so the report names int_pathlen0 at depth 2.
    const std::vector<Row> rows = {
        {"good chain", "good", {"leaf", "int", "root"}, kFixed, {}},
        {"expired intermediate", "expired_int", {"leaf", "int_expired", "root"}, kFixed,
         {"10@1:int_expired"}},
        {"leaf not yet valid", "future_leaf", {"leaf_future", "int", "root"}, kFixed,
         {"9@0:leaf_future"}},
        {"times ignored", "", {"leaf_future", "int_expired", "root"},
         kFixed | X509_V_FLAG_IGNORE_TIME, {}},
        {"issuer without keyCertSign: reported at the issuer's depth", "nocertsign",
         {"leaf", "int_nocertsign", "root"}, kFixed, {"79@1:int_nocertsign", "32@1:int_nocertsign"}},
        {"issuer not a CA (certtool leaves out keyCertSign too)", "notca",
         {"leaf", "int_notca", "root"}, kFixed, {"79@1:int_notca", "32@1:int_notca"}},
        {"bad leaf signature", "badsig_leaf", {"leaf_badsig", "int", "root"}, kFixed,
         {"7@0:leaf_badsig"}},
        {"path length 0 above a second intermediate", "pathlen",
         {"leaf_under2", "int2", "int_pathlen0", "root"}, kFixed, {"25@2:int_pathlen0"}},
        {"unknown critical extension", "crit", {"leaf_crit", "int", "root"}, kFixed,
         {"34@0:leaf_crit"}},
        {"unknown critical extension allowed", "", {"leaf_crit", "int", "root"},
         kFixed | X509_V_FLAG_ALLOW_UNKNOWN_CRITICAL, {}},
        {"names inside the constraints", "nc_good", {"leaf", "int_nc", "root"}, kFixed, {}},
        {"DNS name outside the permitted subtree", "nc_other", {"leaf_nc_other", "int_nc", "root"},
         kFixed, {"47@0:leaf_nc_other"}},
        {"DNS name in the excluded subtree", "nc_excluded", {"leaf_nc_bad", "int_nc", "root"},
         kFixed, {"48@0:leaf_nc_bad"}},
        {"IP address outside the permitted block", "nc_ip", {"leaf_nc_ip", "int_nc", "root"},
         kFixed, {"47@0:leaf_nc_ip"}},
        {"proxy certificate without the proxy flag", "", {"proxy_good", "leaf", "int", "root"},
         kFixed, {"40@0:proxy_good"}},
        {"proxy certificate named by the rule", "", {"proxy_good", "leaf", "int", "root"},
         kFixed | X509_V_FLAG_PROXY_OK, {}},
        {"proxy certificate adding an OU instead of a CN", "",
         {"proxy_badname", "leaf", "int", "root"}, kFixed | X509_V_FLAG_PROXY_OK,
         {"72@0:proxy_badname"}},
        {"P-256 keys with named curves", "ec", {"ec_leaf", "ec_int", "root"}, kFixed, {}},
        {"corrupt anchor self-signature is not checked", "", {"leaf", "int", "root_badsig"},
         kFixed, {}},
        {"corrupt anchor self-signature with the self-signature check", "",
         {"leaf", "int", "root_badsig"}, kFixed | X509_V_FLAG_SELF_SIG_CHECK,
         {"7@2:root_badsig"}},
        {"partial chain: the top's period is checked with partial trust", "",
         {"leaf", "int_expired"}, kFixed | X509_V_FLAG_PARTIAL_TRUST, {"10@1:int_expired"}},
        {"partial chain: the unverifiable top is not walked", "", {"leaf", "int_expired"},
         kFixed, {}},
        {"single leaf that is not self-issued", "", {"leaf"}, kFixed, {"21@0:leaf"}},
    };
    const auto verdicts = certtool_verdicts();
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        CtxPtr ctx = context(r.chain, r.flags);
        EXPECT_EQ(reports(ctx.get()), r.want);
        if (*r.certtool != '\0') {
            // Checked before at(), which would throw on an unknown name. A failure here ends the
            // whole test, not just this row.
            ASSERT_EQ(verdicts.count(r.certtool), 1u);
            const bool certtool_ok = verdicts.at(r.certtool).rfind("Verified.", 0) == 0;
            // certtool gives one verdict for the chain and no matching codes, so only pass or fail
            // is compared: no expected reports must go with "Verified.".
            EXPECT_EQ(certtool_ok, r.want.empty()) << verdicts.at(r.certtool);
        }
    }
}

TEST(VerifyChecks, SuccessSignalsFollowReports)
{
    CtxPtr ctx = context({"leaf", "int_expired", "root"}, X509_V_FLAG_FIXED_TIME);
    ASSERT_EQ(verify_signatures_and_times(ctx.get()), 1);
    // The walk goes from the root down to the leaf. An accepted report does not replace the
    // success signal: int_expired gets its 10 first and its ok afterwards.
    const std::vector<std::string> want = {"ok@2:root", "10@1:int_expired", "ok@1:int_expired",
                                           "ok@0:leaf"};
    EXPECT_EQ(g_calls, want);
    // The accepted error stays set after the later successes.
    EXPECT_EQ(ctx->error, X509_V_ERR_CERT_HAS_EXPIRED);
    // The leaf is checked last, so the issuer left in the context is the certificate above it.
    EXPECT_EQ(ctx->current_issuer, cert("int_expired"));
}

TEST(VerifyChecks, RefusalStopsTheStep)
{
    CtxPtr ctx = context({"leaf", "int_nocertsign", "root"}, X509_V_FLAG_FIXED_TIME);
    // Has to follow context(), which resets it.
    g_refuse_after = 0;
    EXPECT_EQ(check_chain_extensions(ctx.get()), 0);
    // With every report accepted, this chain gives a second one, 32@1, in ReportsPerChain. Here
    // the refused report is the last call.
    EXPECT_EQ(g_calls, std::vector<std::string>{"79@1:int_nocertsign"});

    ctx = context({"leaf_badsig", "int_expired", "root"}, X509_V_FLAG_FIXED_TIME);
    g_refuse_after = 0;
    EXPECT_EQ(verify_signatures_and_times(ctx.get()), 0);
    // The refused certificate gets no ok signal, and the bad leaf signature is not reached because
    // the walk starts at the top.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"ok@2:root", "10@1:int_expired"}));

    ctx = context({"leaf_nc_bad", "int_nc", "root"}, X509_V_FLAG_FIXED_TIME);
    g_refuse_after = 0;
    EXPECT_EQ(check_name_constraints(ctx.get()), 0);
}

// Both ends of the period are inclusive: 1893456000, the leaf's notAfter, still passes and one
// second later is expired. The root passes even one second after its notAfter, 253402300799, since
// that value is taken to mean no expiry.
TEST(VerifyChecks, ValidityPeriodBounds)
{
    // leaf: 2025-01-01T00:00:00Z to 2030-01-01T00:00:00Z; the root never
    // expires (notAfter 9999-12-31T23:59:59Z).
    const struct {
        const char *cert;
        int64_t when;
        int want;  // report, 0 none
    } rows[] = {
        {"leaf", 1735689600, 0},
        {"leaf", 1735689599, X509_V_ERR_CERT_NOT_YET_VALID},
        {"leaf", 1893456000, 0},
        {"leaf", 1893456001, X509_V_ERR_CERT_HAS_EXPIRED},
        {"root", INT64_C(253402300799), 0},
        {"root", INT64_C(253402300800), 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.cert) + " at " + std::to_string(r.when));
        CtxPtr ctx = context({r.cert}, X509_V_FLAG_FIXED_TIME, r.when);
        // The result is 1 even for a time outside the period, because the report is accepted; the
        // verdict has to be read from ctx->error.
        EXPECT_EQ(check_cert_validity_period(ctx.get(), cert(r.cert), 0), 1);
        EXPECT_EQ(g_calls.empty() ? 0 : ctx->error, r.want);
        // The time-acceptable test: the same verdict, nothing reported.
        g_calls.clear();
        // With a depth of -1 the verdict is in the return value instead: 0 for a time outside the
        // period, with the callback left alone.
        EXPECT_EQ(check_cert_validity_period(ctx.get(), cert(r.cert), -1), r.want == 0 ? 1 : 0);
        EXPECT_TRUE(g_calls.empty());
    }
}

// Stores type and text without checking that they fit together, so that malformed times can be
// built. The caller owns the result.
ASN1_TIME *time_of(int type, const std::string &text)
{
    ASN1_TIME *t = ASN1_STRING_type_new(type);
    ASN1_STRING_set1_data(t, text.data(), text.size());
    return t;
}

// Accepted forms have seconds and a capital Z, with a two-digit year for UTCTime and a four-digit
// one for GeneralizedTime. Two-digit years split at 50: "49" is read as 2049 and "50" as 1950,
// hence the negative seconds. February 29 is accepted in 2000 and rejected in 2001.
TEST(VerifyChecks, StrictTimeForms)
{
    const struct {
        int type;
        const char *text;
        int ok;
        int64_t seconds;
    } rows[] = {
        {V_ASN1_UTCTIME, "700101000000Z", 1, 0},
        {V_ASN1_UTCTIME, "491231235959Z", 1, INT64_C(2524607999)},
        {V_ASN1_UTCTIME, "500101000000Z", 1, INT64_C(-631152000)},
        {V_ASN1_GENERALIZEDTIME, "99991231235959Z", 1, INT64_C(253402300799)},
        {V_ASN1_GENERALIZEDTIME, "20000229120000Z", 1, INT64_C(951825600)},
        {V_ASN1_GENERALIZEDTIME, "20010229120000Z", 0, 0},
        {V_ASN1_GENERALIZEDTIME, "20260601000000.5Z", 0, 0},
        {V_ASN1_GENERALIZEDTIME, "20260601000000+0100", 0, 0},
        {V_ASN1_UTCTIME, "260601000000+0000", 0, 0},
        {V_ASN1_UTCTIME, "2606010000Z", 0, 0},
        {V_ASN1_UTCTIME, "260601000000z", 0, 0},
        {V_ASN1_UTCTIME, "2606010000001", 0, 0},
        {V_ASN1_UTCTIME, "26060100000aZ", 0, 0},
        {V_ASN1_GENERALIZEDTIME, "260601000000Z", 0, 0},
        {V_ASN1_UTCTIME, "20260601000000Z", 0, 0},
        {V_ASN1_OCTET_STRING, "260601000000Z", 0, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        ASN1_TIME *t = time_of(r.type, r.text);
        // No accepted row expects -1, so a call that returned 1 without writing the result would
        // be noticed.
        int64_t s = -1;
        EXPECT_EQ(asn1_time_to_epoch_strict(t, &s), r.ok);
        if (r.ok) {
            EXPECT_EQ(s, r.seconds);
        }
        ASN1_STRING_free(t);
    }
}

TEST(VerifyChecks, UnparseableTimesAreFormatErrors)
{
    // A copy of the leaf whose times are replaced (no signature is read).
    const unsigned char *p = nullptr;
    std::ifstream f(kDir + "leaf.der", std::ios::binary);
    const std::vector<unsigned char> der((std::istreambuf_iterator<char>(f)),
                                        std::istreambuf_iterator<char>());
    p = der.data();
    // Parsed separately rather than taken from cert(), whose object is shared with the other tests
    // and must keep its real times.
    CertPtr x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_TRUE(x);
    // References to the pointers inside the certificate, so the assignments below change x itself
    // and x then owns the new times.
    ASN1_TIME *&nb = x->cert_info.validity.notBefore;
    ASN1_TIME *&na = x->cert_info.validity.notAfter;
    ASN1_STRING_free(nb);
    nb = time_of(V_ASN1_GENERALIZEDTIME, "20250101000000.5Z");
    ASN1_STRING_free(na);
    na = time_of(V_ASN1_UTCTIME, "300101000000+0000");

    CtxPtr ctx = context({"leaf"}, X509_V_FLAG_FIXED_TIME);
    EXPECT_EQ(check_cert_validity_period(ctx.get(), x.get(), 3), 1);
    // The start is looked at before the end, and both are reported when the first is accepted.
    // Depth 3 is just the argument passed in, as x is not part of the context's chain.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"13@3:?", "14@3:?"}));
    EXPECT_EQ(ctx->current_cert, x.get());
    g_calls.clear();
    // Two reports have been counted, so g_reports is 2, the index of the next one.
    g_refuse_after = g_reports;  // refuse the next one
    EXPECT_EQ(check_cert_validity_period(ctx.get(), x.get(), 0), 0);
    // Refusing the report on notBefore returns before notAfter is looked at.
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST(VerifyChecks, Identity)
{
    // The two differ only in the last byte, so a match has to compare the full address.
    const unsigned char ip_in[] = {192, 0, 2, 10}, ip_out[] = {192, 0, 2, 11};
    const struct {
        const char *what;
        std::vector<std::string> hosts;
        std::vector<std::string> emails;
        const unsigned char *ip;
        std::vector<std::string> want;
        // Comes last and defaults to 0, so rows that need no host flags can leave it out.
        unsigned int host_flags = 0;
    } rows[] = {
        {"nothing expected", {}, {}, nullptr, {}},
        {"host matches", {"www.example.com"}, {}, nullptr, {}},
        {"second host matches", {"nope.example.com", "WWW.example.com"}, {}, nullptr, {}},
        {"no host matches: one report", {"a.example.com", "b.example.com"}, {}, nullptr,
         {"62@0:leaf"}},
        // The address is only in the subject's emailAddress attribute.
        {"e-mail in the subject, read when asked", {}, {"user@example.com"}, nullptr, {},
         X509_MATCH_ALWAYS_CHECK_SUBJECT},
        {"e-mail in the subject, not read by default", {}, {"user@example.com"}, nullptr,
         {"63@0:leaf"}},
        {"e-mail differs", {}, {"other@example.com"}, nullptr, {"63@0:leaf"}},
        {"IP matches", {}, {}, ip_in, {}},
        {"IP differs", {}, {}, ip_out, {"64@0:leaf"}},
        {"all three differ", {"x.example.org"}, {"x@example.org"}, ip_out,
         {"62@0:leaf", "63@0:leaf", "64@0:leaf"}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        CtxPtr ctx = context({"leaf", "int", "root"}, X509_V_FLAG_FIXED_TIME);
        X509_VERIFY_PARAM *vpm = X509_STORE_CTX_get0_param(ctx.get());
        X509_VERIFY_PARAM_set_hostflags(vpm, r.host_flags);
        // Hosts are alternatives: one match is enough, and when none matches there is a single
        // report for the whole list.
        for (const std::string &h : r.hosts)
            X509_VERIFY_PARAM_add1_host(vpm, h.c_str(), 0);
        for (const std::string &e : r.emails)
            X509_VERIFY_PARAM_set1_email(vpm, e.c_str(), 0);
        if (r.ip != nullptr)
            X509_VERIFY_PARAM_set1_ip(vpm, r.ip, 4);
        EXPECT_EQ(check_identity(ctx.get()), 1);
        // Compares the whole log, not only the reports, so a success signal from this step would
        // fail the test too.
        EXPECT_EQ(g_calls, r.want);
        if (r.hosts.size() == 2 && r.want.empty()) {
            EXPECT_STREQ(vpm->peername, "www.example.com");
        }
    }
}

TEST(VerifyChecks, UndecodableConstraintsAreReported)
{
    // A copy of int_nc whose nameConstraints value no longer decodes (the
    // signature is not read by these steps): its constraints cannot be
    // applied, so the certificate is reported instead of passing.
    std::ifstream f(kDir + "int_nc.der", std::ios::binary);
    const std::vector<unsigned char> der((std::istreambuf_iterator<char>(f)),
                                        std::istreambuf_iterator<char>());
    const unsigned char *p = der.data();
    // A separate copy, because overwriting the extension in the cached int_nc would break the
    // other tests that use it.
    CertPtr ca(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_TRUE(ca);
    const int idx = X509_get_ext_by_NID(ca.get(), NID_nameConstraints, -1);
    ASSERT_GE(idx, 0);
    const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x00};
    ASSERT_EQ(ASN1_STRING_set1_data(&X509_get_ext(ca.get(), idx)->value, junk, sizeof(junk)), 1);

    // leaf_nc_other breaks the intact constraints of int_nc and would give 47@0. The altered copy
    // then takes the place of int at index 1.
    CtxPtr ctx = context({"leaf_nc_other", "int", "root"}, X509_V_FLAG_FIXED_TIME);
    X509_up_ref(ca.get());
    X509_free(sk_X509_set(ctx->chain, 1, ca.get()));
    EXPECT_EQ(check_chain_extensions(ctx.get()), 1);
    EXPECT_EQ(check_name_constraints(ctx.get()), 1);
    // An invalid certificate has no CA status either; the name-constraints
    // step has nothing to apply.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"41@1:?", "79@1:?"}));
    // Keeps errors queued by the failed decoding from reaching later tests.
    ERR_clear_error();
}

TEST(VerifyChecks, CommonNameChecksFollowTheHostFlags)
{
    // leaf_nc_other has CN and DNS name www.example.org; a leaf with only a
    // CN is made from it by dropping the alternative names from the cache.
    CtxPtr ctx = context({"leaf_nc_other", "int_nc", "root"}, X509_V_FLAG_FIXED_TIME);
    X509 *leaf = cert("leaf_nc_other");
    // Makes the certificate fill its cached extension data first, so that altname is there to be
    // saved and is not filled in again after it has been cleared.
    X509_ext_flag_bits(leaf);
    // The certificate is shared through cert(), so the names must be put back at the end. The
    // checks in between are EXPECTs, which do not leave the function early, so the restore is
    // reached.
    GENERAL_NAMES *saved = leaf->altname;
    leaf->altname = nullptr;
    X509_VERIFY_PARAM *vpm = X509_STORE_CTX_get0_param(ctx.get());
    EXPECT_EQ(check_name_constraints(ctx.get()), 1);
    // Without host flags the CN is not held against the constraints, even though the leaf now has
    // no alternative names.
    EXPECT_TRUE(g_calls.empty());
    X509_VERIFY_PARAM_set_hostflags(vpm, X509_MATCH_ALWAYS_CHECK_SUBJECT);
    EXPECT_EQ(check_name_constraints(ctx.get()), 1);
    EXPECT_EQ(g_calls, std::vector<std::string>{"47@0:leaf_nc_other"});
    g_calls.clear();
    // With both flags set, the one that forbids reading the subject wins.
    X509_VERIFY_PARAM_set_hostflags(vpm, X509_MATCH_ALWAYS_CHECK_SUBJECT
                                             | X509_MATCH_NEVER_CHECK_SUBJECT);
    EXPECT_EQ(check_name_constraints(ctx.get()), 1);
    EXPECT_TRUE(g_calls.empty());
    leaf->altname = saved;
}

}  // namespace
