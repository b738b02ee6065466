// SCT signatures (RFC 6962 section 3.2) made by Nettle as the test logs,
// over structures this test assembles from certtool's certificates; the
// log list file; and the validation of SCT lists in a policy context.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ct_test_util.h"
#include "tessarn/crypto.h"
#include "tessarn/objects.h"
#include "tessarn/x509v3.h"

namespace {

using namespace ct_test;

constexpr uint64_t kTimestamp = 1700000000123;

Bytes log_id(const std::string &name)
{
    std::istringstream in(read_text("log_ids.txt"));
    std::string n, id;
    while (in >> n >> id)
        if (n == name)
            return unhex(id);
    return {};
}

X509_PUBKEY *log_pubkey(const std::string &name)
{
    const Bytes der = read_file("log_" + name + ".spki.der");
    const unsigned char *p = der.data();
    return d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
}

// The newest error ("lib/reason"); the queue is emptied. The verifier's
// own errors come before it.
std::string last_error()
{
    const std::vector<std::string> all = drain_errors();
    return all.empty() ? std::string() : all.back();
}

SCT *decode_sct(const Bytes &in, int source)
{
    const unsigned char *p = in.data();
    SCT *sct = o2i_SCT(nullptr, &p, in.size());
    if (sct != nullptr)
        SCT_set_source(sct, source);
    return sct;
}

class SctSignatures : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(logs_.ok());
        for (const char *n : {"ca.der", "precert.der", "final.der", "plain.der"}) {
            der_[n] = read_file(n);
            certs_[n] = load_cert(n);
            ASSERT_NE(certs_[n], nullptr) << n;
        }
        issuer_hash_ = sha256(spki_of(der_["ca.der"]));
        plain_tbs_ = tbs_of(der_["plain.der"]);
        // The final certificate and the precertificate with one byte changed:
        // the last byte of the serial number, inside the to-be-signed part.
        for (const char *n : {"final.der", "precert.der"}) {
            Bytes b = der_[n];
            const Der tbs = der_at(b, der_at(b, 0).content);
            const Der version = der_at(b, tbs.content);
            ASSERT_EQ(b[version.start], 0xA0) << n;
            b[der_at(b, version.end).end - 1] ^= 1;
            const unsigned char *p = b.data();
            X509 *&flipped = certs_[std::string("flipped ") + n];
            flipped = d2i_X509(nullptr, &p, static_cast<long>(b.size()));
            ASSERT_NE(flipped, nullptr) << n;
        }
    }
    void TearDown() override
    {
        for (auto &c : certs_)
            X509_free(c.second);
    }

    // An SCT signed by the named test log ("p256" or "rsa") at ts with the
    // extension bytes ext: an X.509 entry over the final certificate, or a
    // precertificate entry over the plain certificate's to-be-signed part
    // (what the precertificate stands for).
    Bytes signed_sct(const std::string &log, bool precert, uint64_t ts, const Bytes &ext)
    {
        const Bytes entry = precert ? signed_entry(ts, true, issuer_hash_, plain_tbs_, ext)
                                    : signed_entry(ts, false, {}, der_["final.der"], ext);
        const bool ec = log == "p256";
        return sct_v1(log_id(log), ts, ext, 4, ec ? 3 : 1,
                      ec ? logs_.sign_p256(entry) : logs_.sign_rsa(entry));
    }

    // SCT_CTX_verify with the named log key, certificate and (for
    // precertificate entries) the CA as issuer, at time now.
    int verify(const Bytes &sct_bytes, int source, const char *log, const char *cert,
               uint64_t now, bool with_issuer = true)
    {
        SCT *sct = decode_sct(sct_bytes, source);
        SCT_CTX *sctx = SCT_CTX_new(nullptr, nullptr);
        X509_PUBKEY *pk = log_pubkey(log);
        int r = -99;
        if (sct != nullptr && sctx != nullptr && pk != nullptr && SCT_CTX_set1_pubkey(sctx, pk)
            && (!with_issuer
                || SCT_CTX_set1_issuer_pubkey(sctx, X509_get_X509_PUBKEY(certs_["ca.der"])))
            && SCT_CTX_set1_cert(sctx, certs_[cert])) {
            SCT_CTX_set_time(sctx, now);
            r = SCT_CTX_verify(sctx, sct);
        }
        X509_PUBKEY_free(pk);
        SCT_CTX_free(sctx);
        SCT_free(sct);
        return r;
    }

    NettleLogs logs_;
    std::map<std::string, Bytes> der_;
    std::map<std::string, X509 *> certs_;
    Bytes issuer_hash_, plain_tbs_;
};

// Each test log signs each entry type. The SCT as signed verifies; one
// millisecond more, one changed extension byte or one changed byte of the
// certificate is refused as a bad signature.
TEST_F(SctSignatures, BothLogsAndEntryTypesRefuseEveryChange)
{
    enum Change { kAsSigned, kLaterTimestamp, kExtensionByte, kCertificateByte };
    constexpr size_t kTimestampLast = 1 + 32 + 7, kExtensionFirst = 1 + 32 + 8 + 2;
    for (const std::string log : {"p256", "rsa"})
        for (const bool precert : {false, true})
            for (const Change change :
                 {kAsSigned, kLaterTimestamp, kExtensionByte, kCertificateByte}) {
                SCOPED_TRACE(log + (precert ? " precertificate" : " X.509") + " entry, change "
                             + std::to_string(change));
                Bytes sct = signed_sct(log, precert, kTimestamp, unhex("0102"));
                std::string cert = precert ? "precert.der" : "final.der";
                if (change == kLaterTimestamp)
                    sct[kTimestampLast]++;
                else if (change == kExtensionByte)
                    sct[kExtensionFirst] ^= 0x40;
                else if (change == kCertificateByte)
                    cert = "flipped " + cert;
                ERR_clear_error();
                const int r = verify(sct, precert ? SCT_FROM_CERTIFICATE : SCT_FROM_TLS_EXTENSION,
                                     log.c_str(), cert.c_str(), kTimestamp + 1);
                if (change == kAsSigned) {
                    EXPECT_EQ(r, 1);
                    EXPECT_EQ(drain_errors(), std::vector<std::string>{});
                } else {
                    EXPECT_EQ(r, 0);
                    EXPECT_EQ(last_error(), "50/107");
                }
            }
}

TEST_F(SctSignatures, X509EntrySourcesAndWrongInputs)
{
    const Bytes good = signed_sct("p256", false, kTimestamp, unhex("0102"));
    ERR_clear_error();
    EXPECT_EQ(verify(good, SCT_FROM_OCSP_RESPONSE, "p256", "final.der", kTimestamp), 1);
    EXPECT_EQ(drain_errors(), std::vector<std::string>{});

    // Another certificate.
    EXPECT_EQ(verify(good, SCT_FROM_TLS_EXTENSION, "p256", "plain.der", kTimestamp), 0);
    EXPECT_EQ(last_error(), "50/107");

    // A timestamp after the context time fails before any signature work,
    // the other log's key by its id.
    EXPECT_EQ(verify(good, SCT_FROM_TLS_EXTENSION, "p256", "final.der", kTimestamp - 1), 0);
    EXPECT_EQ(drain_errors(), std::vector<std::string>{"50/116"});
    EXPECT_EQ(verify(good, SCT_FROM_TLS_EXTENSION, "rsa", "final.der", kTimestamp), 0);
    EXPECT_EQ(drain_errors(), std::vector<std::string>{"50/114"});
    // Without an entry type the SCT is not set.
    EXPECT_EQ(verify(good, SCT_FROM_UNKNOWN, "p256", "final.der", kTimestamp), 0);
    EXPECT_EQ(drain_errors(), std::vector<std::string>{"50/106"});
}

// The log signed the plain certificate's to-be-signed part: the
// precertificate without its poison and the final certificate without its
// SCT list re-encode to exactly those bytes.
TEST_F(SctSignatures, PrecertEntryMeetsCerttoolsCertificates)
{
    const Bytes good = signed_sct("rsa", true, kTimestamp, {});
    ERR_clear_error();
    EXPECT_EQ(verify(good, SCT_FROM_CERTIFICATE, "rsa", "precert.der", kTimestamp), 1);
    EXPECT_EQ(verify(good, SCT_FROM_CERTIFICATE, "rsa", "final.der", kTimestamp), 1);
    EXPECT_EQ(drain_errors(), std::vector<std::string>{});
    // The same bytes as an X.509 entry fail.
    EXPECT_EQ(verify(good, SCT_FROM_TLS_EXTENSION, "rsa", "final.der", kTimestamp), 0);
    EXPECT_EQ(last_error(), "50/107");
    // A plain certificate has no precertificate encoding.
    EXPECT_EQ(verify(good, SCT_FROM_CERTIFICATE, "rsa", "plain.der", kTimestamp), 0);
    // Without the issuer key hash the SCT is not set.
    EXPECT_EQ(verify(good, SCT_FROM_CERTIFICATE, "rsa", "precert.der", kTimestamp, false), 0);
    EXPECT_EQ(drain_errors(), std::vector<std::string>{"50/106"});
}

TEST_F(SctSignatures, CertificatesThatCannotBePrepared)
{
    // A second poison, or a poison beside an embedded SCT list.
    X509 *two_poisons = X509_dup(certs_["precert.der"]);
    X509 *both = X509_dup(certs_["final.der"]);
    ASSERT_TRUE(two_poisons && both);
    X509_EXTENSION *poison = X509_get_ext(certs_["precert.der"], 0);
    ASSERT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(poison)), OBJ_txt2nid("ct_precert_poison"));
    ASSERT_TRUE(X509_add_ext(two_poisons, poison, -1));
    ASSERT_TRUE(X509_add_ext(both, poison, -1));
    SCT_CTX *sctx = SCT_CTX_new(nullptr, nullptr);
    EXPECT_EQ(SCT_CTX_set1_cert(sctx, two_poisons), 0);
    EXPECT_EQ(SCT_CTX_set1_cert(sctx, both), 0);
    EXPECT_EQ(SCT_CTX_set1_cert(sctx, certs_["final.der"]), 1);
    SCT_CTX_free(sctx);
    X509_free(two_poisons);
    X509_free(both);
    ERR_clear_error();
}

// ---- Log store and policy ----

TEST(CtLogStore, LoadsTheLogListWithCerttoolsIds)
{
    CTLOG_STORE *store = CTLOG_STORE_new_ex(nullptr, nullptr);
    ASSERT_EQ(CTLOG_STORE_load_file(store, TESSARN_TEST_VECTORS_DIR "/ct/log_list.cnf"), 1);
    for (const char *name : {"p256", "rsa"}) {
        const Bytes id = log_id(name);
        ASSERT_EQ(id.size(), 32u) << name;
        const CTLOG *log = CTLOG_STORE_get0_log_by_id(store, id.data(), id.size());
        ASSERT_NE(log, nullptr) << name;
        EXPECT_EQ(std::string(CTLOG_get0_name(log)), std::string("Test log ") + name);
        const uint8_t *got = nullptr;
        size_t len = 0;
        CTLOG_get0_log_id(log, &got, &len);
        EXPECT_EQ(Bytes(got, got + len), id);
        // A prefix of the id finds the same log.
        EXPECT_EQ(CTLOG_STORE_get0_log_by_id(store, id.data(), 4), log);
    }
    const Bytes none(32, 0x42);
    EXPECT_EQ(CTLOG_STORE_get0_log_by_id(store, none.data(), none.size()), nullptr);
    // A missing file or a list naming a missing section adds nothing.
    EXPECT_EQ(CTLOG_STORE_load_file(store, TESSARN_TEST_VECTORS_DIR "/ct/none.cnf"), 0);
    EXPECT_EQ(CTLOG_STORE_load_file(store, TESSARN_TEST_VECTORS_DIR "/ct/ca.der"), 0);
    ERR_clear_error();
    CTLOG_STORE_free(store);
}

TEST(CtPolicy, TimeIsNowPlusFiveMinutes)
{
    using namespace std::chrono;
    const auto ms = [] {
        return static_cast<uint64_t>(
            duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    };
    const uint64_t before = ms();
    CT_POLICY_CTX *ctx = CT_POLICY_CTX_new_ex(nullptr, "provider=default");
    const uint64_t after = ms();
    ASSERT_NE(ctx, nullptr);
    EXPECT_GE(CT_POLICY_CTX_get_time(ctx), before + 300000 - 1);
    EXPECT_LE(CT_POLICY_CTX_get_time(ctx), after + 300000 + 1);
    CT_POLICY_CTX_free(ctx);
}

TEST_F(SctSignatures, ListValidationStatuses)
{
    CTLOG_STORE *store = CTLOG_STORE_new();
    ASSERT_EQ(CTLOG_STORE_load_file(store, TESSARN_TEST_VECTORS_DIR "/ct/log_list.cnf"), 1);
    Bytes unknown_version(47, 0x5a);
    unknown_version[0] = 1;
    Bytes bad_sig = signed_sct("p256", false, kTimestamp, {});
    bad_sig.back() ^= 1;
    const struct {
        Bytes sct;
        int source;
        int status;
    } rows[] = {
        {signed_sct("p256", false, kTimestamp, {}), SCT_FROM_TLS_EXTENSION, SCT_STATUS_VALID},
        {signed_sct("rsa", true, kTimestamp - 5, {}), SCT_FROM_CERTIFICATE, SCT_STATUS_VALID},
        {sct_v1(Bytes(32, 0x42), kTimestamp, {}, 4, 3, unhex("3006020101020101")),
         SCT_FROM_TLS_EXTENSION, SCT_STATUS_UNKNOWN_LOG},
        {bad_sig, SCT_FROM_TLS_EXTENSION, SCT_STATUS_INVALID},
        {unknown_version, SCT_FROM_TLS_EXTENSION, SCT_STATUS_UNKNOWN_VERSION},
    };
    TESSARN_STACK *all = TESSARN_sk_new_null();
    TESSARN_STACK *valid = TESSARN_sk_new_null();
    for (const auto &r : rows) {
        SCT *sct = decode_sct(r.sct, r.source);
        ASSERT_NE(sct, nullptr);
        EXPECT_EQ(SCT_get_validation_status(sct), SCT_STATUS_NOT_SET);
        TESSARN_sk_push(all, sct);
        if (r.status == SCT_STATUS_VALID)
            TESSARN_sk_push(valid, sct);
    }
    TESSARN_sk_push(all, nullptr);  // skipped

    CT_POLICY_CTX *ctx = CT_POLICY_CTX_new_ex(nullptr, nullptr);
    ASSERT_TRUE(CT_POLICY_CTX_set1_cert(ctx, certs_["final.der"]));
    CT_POLICY_CTX_set_shared_CTLOG_STORE(ctx, store);
    CT_POLICY_CTX_set_time(ctx, kTimestamp);
    // Without the issuer the precertificate SCT is unverified, and the call
    // does not fail.
    EXPECT_EQ(SCT_LIST_validate(valid, ctx), 0);
    EXPECT_EQ(SCT_get_validation_status(static_cast<SCT *>(TESSARN_sk_value(valid, 0))),
              SCT_STATUS_VALID);
    EXPECT_EQ(SCT_get_validation_status(static_cast<SCT *>(TESSARN_sk_value(valid, 1))),
              SCT_STATUS_UNVERIFIED);
    ASSERT_TRUE(CT_POLICY_CTX_set1_issuer(ctx, certs_["ca.der"]));
    EXPECT_EQ(SCT_LIST_validate(valid, ctx), 1);
    EXPECT_EQ(SCT_LIST_validate(all, ctx), 0);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(SCT_get_validation_status(static_cast<SCT *>(TESSARN_sk_value(all, i))),
                  rows[i].status)
            << i;
    EXPECT_EQ(SCT_LIST_validate(nullptr, ctx), 1);
    // Before the timestamps every signed SCT is invalid.
    CT_POLICY_CTX_set_time(ctx, kTimestamp - 10);
    EXPECT_EQ(SCT_LIST_validate(valid, ctx), 0);
    EXPECT_EQ(SCT_get_validation_status(static_cast<SCT *>(TESSARN_sk_value(valid, 0))),
              SCT_STATUS_INVALID);
    ERR_clear_error();

    CT_POLICY_CTX_free(ctx);
    TESSARN_sk_free(valid);
    SCT_LIST_free(all);
    CTLOG_STORE_free(store);
}

}  // namespace
