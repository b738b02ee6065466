// OCSP types and accessors: requests made by GnuTLS decode and name the
// same certificate identifier as OCSP_cert_to_id; identifier comparison;
// responses built here decode again and answer OCSP_resp_find_status; the
// freshness window of OCSP_check_validity at its edges.
#include <gtest/gtest.h>

#include <nettle/sha2.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "err_queue.h"
#include "ocsp_test_util.h"
#include "internal/obj_nids.h"
#include "internal/time.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/objects.h"
#include "tessarn/ocsp.h"
#include "tessarn/x509.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The caller owns the certificate and frees it with X509_free. The decoder advances the pointer it
// is given, so it gets the copy p rather than the start of the buffer.
X509 *load_cert(const std::string &name)
{
    Bytes d = read_file(name + ".der");
    const unsigned char *p = d.data();
    return d2i_X509(nullptr, &p, static_cast<long>(d.size()));
}

// Besides decoding, this checks that the request fills the whole file: p must end at the last byte
// plus one, so trailing data fails the test. The check runs only after a successful decode, as p
// means nothing otherwise.
OCSP_REQUEST *load_request(const std::string &name)
{
    Bytes d = read_file(name + ".der");
    const unsigned char *p = d.data();
    OCSP_REQUEST *r = d2i_OCSP_REQUEST(nullptr, &p, static_cast<long>(d.size()));
    if (r != nullptr) {
        EXPECT_EQ(p, d.data() + d.size());
    }
    return r;
}

// Encodings are compared as byte vectors, which shows differences that OCSP_certid_compare passes
// over, such as the algorithm parameters.
Bytes der(const OCSP_CERTID *id)
{
    unsigned char *out = nullptr;
    // With out null on entry the encoder allocates the buffer itself, hence the TSRN_free below. A
    // failure gives n <= 0; clamping it to 0 yields an empty vector instead of a range that runs
    // backwards.
    const int n = i2d_OCSP_CERTID(id, &out);
    Bytes b(out, out + (n > 0 ? n : 0));
    TSRN_free(out);
    return b;
}

// The three names are vector files without their ".der" ending, which the loaders append. sha256
// picks the hash of the identifier; false passes a null digest, which stands for SHA-1.
struct ReqCase {
    const char *request, *issuer, *subject;
    bool sha256;
};

class RequestIdTest : public ::testing::TestWithParam<ReqCase> {};

// Decodes a request, computes the identifier again from the issuer and subject certificates, and
// compares the two: first as a whole, then field by field.
TEST_P(RequestIdTest, GnutlsCertIdEqualsOurs)
{
    const ReqCase &c = GetParam();
    OCSP_REQUEST *req = load_request(c.request);
    ASSERT_NE(req, nullptr);
    // Must hold before entry 0 is fetched, and a fatal check stops the test here if the list is
    // empty.
    ASSERT_EQ(TESSARN_sk_num(reinterpret_cast<TESSARN_STACK *>(req->tbsRequest.requestList)), 1);
    // A borrowed pointer into req: it stays valid only until OCSP_REQUEST_free and is not freed by
    // itself.
    OCSP_ONEREQ *one = static_cast<OCSP_ONEREQ *>(
        TESSARN_sk_value(reinterpret_cast<TESSARN_STACK *>(req->tbsRequest.requestList), 0));
    X509 *issuer = load_cert(c.issuer), *subject = load_cert(c.subject);
    ASSERT_NE(issuer, nullptr);
    ASSERT_NE(subject, nullptr);
    OCSP_CERTID *ours = OCSP_cert_to_id(c.sha256 ? EVP_sha256() : nullptr, subject, issuer);
    ASSERT_NE(ours, nullptr);
    // The comparison follows the memcmp convention, so 0 means equal.
    EXPECT_EQ(OCSP_certid_compare(ours, one->reqCert), 0);
    // Parameters aside, the encodings agree too (both carry an explicit NULL).
    EXPECT_EQ(der(ours), der(one->reqCert));

    ASN1_OCTET_STRING *nh = nullptr, *kh = nullptr;
    ASN1_OBJECT *md = nullptr;
    ASN1_INTEGER *serial = nullptr;
    // The four outputs point into one->reqCert, so none of them is freed here.
    ASSERT_EQ(OCSP_id_get0_info(&nh, &md, &kh, &serial, one->reqCert), 1);
    EXPECT_EQ(OBJ_obj2nid(md), c.sha256 ? NID_SHA256 : NID_SHA1);
    // The hash length follows the algorithm: 32 bytes for SHA-256, 20 for SHA-1.
    EXPECT_EQ(nh->length, c.sha256 ? 32 : 20);
    EXPECT_EQ(ASN1_INTEGER_cmp(serial, X509_get_serialNumber(subject)), 0);
    if (c.sha256) {
        // The name hash is SHA-256 over the issuer name's DER (Nettle).
        unsigned char *nder = nullptr;
        // The hash input is the complete encoding of the name, outer tag and length included. It
        // is taken from the subject of the issuer certificate, which is the name the leaf carries
        // as its issuer.
        const int n = i2d_X509_NAME(X509_get_subject_name(issuer), &nder);
        ASSERT_GT(n, 0);
        sha256_ctx h;
        uint8_t dg[SHA256_DIGEST_SIZE];
        sha256_init(&h);
        sha256_update(&h, static_cast<size_t>(n), nder);
        // The digest comes from Nettle, so the expected value does not depend on the hash code of
        // the library under test.
        sha256_digest(&h, sizeof(dg), dg);
        TSRN_free(nder);
        EXPECT_EQ(Bytes(nh->data, nh->data + nh->length), Bytes(dg, dg + sizeof(dg)));
    }

    // Another certificate of the same issuer differs only in the serial.
    OCSP_CERTID *ca_id = OCSP_cert_to_id(c.sha256 ? EVP_sha256() : nullptr, nullptr, issuer);
    ASSERT_NE(ca_id, nullptr);
    // The issuer comparison looks at the algorithm and the two hashes but not at the serial, so it
    // finds the two equal where the full comparison on the next line does not.
    EXPECT_EQ(OCSP_certid_issuer_compare(ca_id, ours), 0);
    EXPECT_NE(OCSP_certid_compare(ca_id, ours), 0);
    // Without a subject certificate there is no serial to copy, and the field stays empty.
    EXPECT_EQ(ca_id->serialNumber.length, 0);

    OCSP_CERTID_free(ca_id);
    OCSP_CERTID_free(ours);
    X509_free(issuer);
    X509_free(subject);
    OCSP_REQUEST_free(req);
}

// Each of the two CA and leaf pairs is run under both hash algorithms. A new row needs a request
// with exactly one entry, made with the hash that its last field states.
INSTANTIATE_TEST_SUITE_P(Gnutls, RequestIdTest,
                         ::testing::Values(ReqCase{"req_sha1", "ca", "leaf", false},
                                           ReqCase{"req_sha256", "ca", "leaf", true},
                                           ReqCase{"req_ec_sha1_nonce", "ec_ca", "ec_leaf", false},
                                           ReqCase{"req_ec_sha256", "ec_ca", "ec_leaf", true}));

TEST(CertIdTest, ParametersIgnoredAndSha1Default)
{
    X509 *ca = load_cert("ca"), *leaf = load_cert("leaf");
    // A null digest selects SHA-1, as the algorithm check below confirms.
    OCSP_CERTID *a = OCSP_cert_to_id(nullptr, leaf, ca);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(OBJ_obj2nid(a->hashAlgorithm.algorithm), NID_SHA1);
    ASSERT_NE(a->hashAlgorithm.parameter, nullptr);
    EXPECT_EQ(a->hashAlgorithm.parameter->type, V_ASN1_NULL);
    OCSP_CERTID *b = OCSP_CERTID_dup(a);
    // Drops the NULL parameter from the copy, so a and b now encode differently while naming the
    // same algorithm; the comparison must still return 0.
    X509_ALGOR_set0(&b->hashAlgorithm, OBJ_nid2obj(NID_SHA1), V_ASN1_UNDEF, nullptr);
    EXPECT_EQ(OCSP_certid_compare(a, b), 0);
    // One flipped bit in the key hash is enough to make it another issuer, even though the name
    // hash still matches.
    b->issuerKeyHash.data[0] ^= 1;
    EXPECT_NE(OCSP_certid_issuer_compare(a, b), 0);
    EXPECT_EQ(OCSP_id_get0_info(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    OCSP_CERTID_free(a);
    OCSP_CERTID_free(b);
    X509_free(ca);
    X509_free(leaf);
}

// A GeneralizedTime offset seconds from now, negative for the past; the caller frees it. The form
// matters because OCSP_check_validity refuses a UTCTime.
ASN1_TIME *at(int64_t offset)
{
    return ASN1_GENERALIZEDTIME_adj(nullptr, tsrn_time_seconds_now(), 0, static_cast<long>(offset));
}

// Builds a response with three statuses, encodes and decodes it, and asks the decoded copy, so the
// answers depend on what survives the encoding.
TEST(ResponseTest, FindStatusOverBuiltResponse)
{
    X509 *ca = load_cert("ca"), *leaf = load_cert("leaf"), *leaf2 = load_cert("leaf2");
    OCSP_CERTID *id1 = OCSP_cert_to_id(nullptr, leaf, ca);
    OCSP_CERTID *id2 = OCSP_cert_to_id(nullptr, leaf2, ca);
    // Same certificate as id1 under another hash. The first entry says good and the third says
    // revoked, so mixing up the two identifiers would show in the result.
    OCSP_CERTID *id3 = OCSP_cert_to_id(EVP_sha256(), leaf, ca);
    OCSP_BASICRESP *bs = OCSP_BASICRESP_new();
    ASN1_TIME *thisupd = at(-60), *nextupd = at(3600), *revtime = at(-86400);
    ASSERT_NE(OCSP_basic_add1_status(bs, id1, V_OCSP_CERTSTATUS_GOOD, 0, nullptr, thisupd,
                                     nextupd),
              nullptr);
    ASSERT_NE(OCSP_basic_add1_status(bs, id2, V_OCSP_CERTSTATUS_REVOKED, 1, revtime, thisupd,
                                     nullptr),
              nullptr);
    ASSERT_NE(OCSP_basic_add1_status(bs, id3, V_OCSP_CERTSTATUS_REVOKED,
                                     OCSP_REVOKED_STATUS_NOSTATUS, revtime, thisupd, nextupd),
              nullptr);
    // Nothing signs this response, so the responder id, the production time and the signature
    // algorithm are filled in by hand to make it encodable.
    bs->tbsResponseData.responderId.type = V_OCSP_RESPID_NAME;
    // Duplicated because bs frees the name it holds, while ca keeps its own.
    bs->tbsResponseData.responderId.value.byName = X509_NAME_dup(X509_get_subject_name(ca));
    ASN1_STRING_copy(bs->tbsResponseData.producedAt, thisupd);
    X509_ALGOR_set0(&bs->signatureAlgorithm, OBJ_nid2obj(NID_RSA_SHA256),
                    V_ASN1_NULL, nullptr);

    // bs is not handed over: both it and resp are freed at the end.
    OCSP_RESPONSE *resp = OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, bs);
    ASSERT_NE(resp, nullptr);
    unsigned char *enc = nullptr;
    const int n = i2d_OCSP_RESPONSE(resp, &enc);
    ASSERT_GT(n, 0);
    // d2i moves p forward; enc keeps the start of the buffer for TSRN_free.
    const unsigned char *p = enc;
    OCSP_RESPONSE *back = d2i_OCSP_RESPONSE(nullptr, &p, n);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(OCSP_response_status(back), 0);
    OCSP_BASICRESP *got = OCSP_response_get1_basic(back);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(OCSP_resp_count(got), 3);
    // With three entries the valid indexes are 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(OCSP_resp_get0(got, 3), nullptr);
    EXPECT_EQ(OCSP_resp_count(nullptr), -1);

    // Good: reason and revocation time stay untouched.
    int status = -5, reason = -5;
    ASN1_GENERALIZEDTIME *rt = nullptr, *tu = nullptr, *nu = nullptr;
    // The times returned belong to got and are not freed here; they must not be used once got is
    // gone.
    ASSERT_EQ(OCSP_resp_find_status(got, id1, &status, &reason, &rt, &tu, &nu), 1);
    EXPECT_EQ(status, V_OCSP_CERTSTATUS_GOOD);
    EXPECT_EQ(reason, -5);
    EXPECT_EQ(rt, nullptr);
    ASSERT_NE(tu, nullptr);
    ASSERT_NE(nu, nullptr);
    EXPECT_EQ(tu->type, V_ASN1_GENERALIZEDTIME);
    // thisUpdate lies 60 seconds back and nextUpdate an hour ahead, so the window holds with no
    // leeway; -1 switches the age limit off.
    EXPECT_EQ(OCSP_check_validity(tu, nu, 0, -1), 1);
    // Revoked with a reason and without a next update.
    ASSERT_EQ(OCSP_resp_find_status(got, id2, &status, &reason, &rt, &tu, &nu), 1);
    EXPECT_EQ(status, V_OCSP_CERTSTATUS_REVOKED);
    EXPECT_EQ(reason, 1);
    EXPECT_EQ(ASN1_STRING_cmp(rt, revtime), 0);
    // nu still held the time from the first lookup, so a null here shows that the call resets the
    // output when the entry has no nextUpdate.
    EXPECT_EQ(nu, nullptr);
    // Revoked without a reason; the SHA-256 identifier is told apart.
    ASSERT_EQ(OCSP_resp_find_status(got, id3, &status, &reason, nullptr, nullptr, nullptr), 1);
    // reason was 1 after the previous lookup; -1 is how a revocation without a reason is reported.
    EXPECT_EQ(reason, -1);
    // leaf2 was added only under SHA-1, so its SHA-256 identifier matches no entry and the lookup
    // returns 0.
    OCSP_CERTID *absent = OCSP_cert_to_id(EVP_sha256(), leaf2, ca);
    EXPECT_EQ(OCSP_resp_find_status(got, absent, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(OCSP_resp_find_status(nullptr, id1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    // The responder id codec on its own.
    unsigned char *rid = nullptr;
    const int rn = i2d_OCSP_RESPID(&got->tbsResponseData.responderId, &rid);
    ASSERT_GT(rn, 0);
    // The name choice has context tag 1, constructed: 0x80 + 0x20 + 1 = 0xa1.
    EXPECT_EQ(rid[0], 0xa1);
    p = rid;
    OCSP_RESPID *rback = d2i_OCSP_RESPID(nullptr, &p, rn);
    ASSERT_NE(rback, nullptr);
    EXPECT_EQ(rback->type, V_OCSP_RESPID_NAME);
    EXPECT_EQ(X509_NAME_cmp(rback->value.byName, X509_get_subject_name(ca)), 0);

    OCSP_RESPID_free(rback);
    TSRN_free(rid);
    OCSP_CERTID_free(absent);
    OCSP_BASICRESP_free(got);
    OCSP_RESPONSE_free(back);
    TSRN_free(enc);
    OCSP_RESPONSE_free(resp);
    OCSP_BASICRESP_free(bs);
    for (ASN1_TIME *t : {thisupd, nextupd, revtime})
        ASN1_STRING_free(t);
    for (OCSP_CERTID *i : {id1, id2, id3})
        OCSP_CERTID_free(i);
    for (X509 *x : {ca, leaf, leaf2})
        X509_free(x);
}

// A response may carry a bare status and no basic response. Reading the status must work, while
// asking for the basic response must fail with a reason that tells absent bytes from bytes of
// another type.
TEST(ResponseTest, StatusWithoutBytesAndForeignType)
{
    OCSP_RESPONSE *r = OCSP_response_create(OCSP_RESPONSE_STATUS_UNAUTHORIZED, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(OCSP_response_status(r), 6);
    ERR_clear_error();
    EXPECT_EQ(OCSP_response_get1_basic(r), nullptr);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_OCSP, OCSP_R_NO_RESPONSE_DATA));

    OCSP_RESPONSE *r2 = OCSP_response_create(0, nullptr);
    ASSERT_NE(r2, nullptr);
    // r2 takes over the bytes object and frees it along with itself. Its type is set to an
    // identifier that does not name a basic response.
    r2->responseBytes = OCSP_RESPBYTES_new();
    r2->responseBytes->responseType = OBJ_nid2obj(NID_SHA1);
    EXPECT_EQ(OCSP_response_get1_basic(r2), nullptr);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_OCSP, OCSP_R_NOT_BASIC_RESPONSE));
    // A status longer than 4 bytes is not a status.
    const unsigned char big[] = {0x30, 0x07, 0x0a, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00};
    const unsigned char *p = big;
    OCSP_RESPONSE *r3 = d2i_OCSP_RESPONSE(nullptr, &p, sizeof(big));
    // Decoding succeeds, since the encoding itself is well formed; the size limit shows only when
    // the status is read, as -1.
    ASSERT_NE(r3, nullptr);
    EXPECT_EQ(OCSP_response_status(r3), -1);
    OCSP_RESPONSE_free(r3);
    OCSP_RESPONSE_free(r2);
    OCSP_RESPONSE_free(r);
}

// The validity window, each case with times relative to now: the expected
// outcome and, on failure, the one reason recorded.
struct WindowCase {
    const char *name;
    // Seconds added to now for thisUpdate; negative means the past.
    int64_t this_off;
    // When false, a null nextUpdate is passed and next_off is ignored.
    bool has_next;
    int64_t next_off;
    // Both in seconds. The leeway widens the window at either end, and a maxage of -1 sets no
    // limit on the age of thisUpdate.
    int32_t leeway, maxage;
    int reason;  // 0: accepted
};

// Most rows come in pairs one second apart. With a leeway of 300, thisUpdate at +300 passes and
// +301 is too early; nextUpdate at -300 passes and -301 has expired. With a maximum age of 100,
// -100 passes and -101 is too old. The last two rows use a leeway of 200 so that thisUpdate at
// +100 is accepted, which leaves the order of the two times as the only thing to judge.
const WindowCase kWindow[] = {
    {"this at now+leeway", 300, true, 3600, 300, -1, 0},
    {"this one past now+leeway", 301, true, 3600, 300, -1, OCSP_R_STATUS_NOT_YET_VALID},
    {"negative leeway is zero", 1, false, 0, -100, -1, OCSP_R_STATUS_NOT_YET_VALID},
    {"next at now-leeway", -7200, true, -300, 300, -1, 0},
    {"next one before now-leeway", -7200, true, -301, 300, -1, OCSP_R_STATUS_EXPIRED},
    {"no maximum age, very old", -100000000, false, 0, 0, -1, 0},
    {"maximum age 0, one second old", -1, false, 0, 0, 0, OCSP_R_STATUS_TOO_OLD},
    {"maximum age edge", -100, false, 0, 0, 100, 0},
    {"one past maximum age", -101, false, 0, 0, 100, OCSP_R_STATUS_TOO_OLD},
    {"next equals this", 100, true, 100, 200, -1, 0},
    {"next one before this", 100, true, 99, 200, -1, OCSP_R_NEXTUPDATE_BEFORE_THISUPDATE},
};

TEST(CheckValidityTest, WindowEdges)
{
    for (const WindowCase &c : kWindow) {
        SCOPED_TRACE(c.name);
        // Retried when the second changes during the call.
        for (int attempt = 0; attempt < 5; attempt++) {
            // Cleared on each attempt, because a discarded attempt may have left its error in the
            // queue.
            ERR_clear_error();
            const time_t now = tsrn_time_seconds_now();
            ASN1_GENERALIZEDTIME *t = ASN1_GENERALIZEDTIME_adj(nullptr, now, 0, c.this_off);
            ASN1_GENERALIZEDTIME *n =
                c.has_next ? ASN1_GENERALIZEDTIME_adj(nullptr, now, 0, c.next_off) : nullptr;
            const int r = OCSP_check_validity(t, n, c.leeway, c.maxage);
            // Two reads of the queue: the first gives the expected reason, the second must find
            // nothing, which proves that a refusal records a single error.
            const unsigned long e = ERR_get_error();
            const unsigned long more = ERR_get_error();
            ASN1_STRING_free(t);
            ASN1_STRING_free(n);
            // The call reads the clock itself, so the edges are exact only if the second did not
            // change. The check comes after the frees, so a retry leaks nothing.
            if (tsrn_time_seconds_now() != now)
                continue;
            EXPECT_EQ(r, c.reason == 0 ? 1 : 0);
            EXPECT_EQ(more, 0u);
            if (c.reason != 0) {
                EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_OCSP);
                EXPECT_EQ(ERR_GET_REASON(e), c.reason);
            } else {
                EXPECT_EQ(e, 0u);
            }
            // The first attempt that stayed within one second settles the case.
            break;
        }
    }
}

TEST(CheckValidityTest, BadTimeFields)
{
    // A well-formed time in the wrong type: both fields must be GeneralizedTime.
    ASN1_TIME *utc = ASN1_UTCTIME_adj(nullptr, tsrn_time_seconds_now(), 0, 0);
    ASN1_GENERALIZEDTIME *good = at(0);
    // The opposite fault: the right type with contents that do not parse as a time.
    ASN1_GENERALIZEDTIME *junk = ASN1_STRING_type_new(V_ASN1_GENERALIZEDTIME);
    ASN1_STRING_set1_data(junk, "2026AB", 6);
    ERR_clear_error();
    EXPECT_EQ(OCSP_check_validity(utc, nullptr, 0, -1), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_OCSP, OCSP_R_ERROR_IN_THISUPDATE_FIELD));
    EXPECT_EQ(OCSP_check_validity(nullptr, nullptr, 0, -1), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_OCSP, OCSP_R_ERROR_IN_THISUPDATE_FIELD));
    // thisUpdate is valid here, so the error must name the nextUpdate field.
    EXPECT_EQ(OCSP_check_validity(good, junk, 10, -1), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_OCSP, OCSP_R_ERROR_IN_NEXTUPDATE_FIELD));
    EXPECT_EQ(OCSP_check_validity(good, utc, 10, -1), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_OCSP, OCSP_R_ERROR_IN_NEXTUPDATE_FIELD));
    for (ASN1_STRING *s : {utc, good, junk})
        ASN1_STRING_free(s);
}

}  // namespace

namespace {

// The time helper the responder tests use: base plus days and seconds,
// in the form the time already has.
TEST(TimeAdjTest, BaseOffsetAndForm)
{
    time_t base = 1767225600;  // 2026-01-01T00:00:00Z
    // A null first argument allocates a new time. One day and 30 seconds after the base is
    // 2026-01-02 00:00:30, written as a UTCTime with a two-digit year.
    ASN1_TIME *t = X509_time_adj_ex(nullptr, 1, 30, &base);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(t->data), t->length), "260102000030Z");
    ASN1_GENERALIZEDTIME *g = ASN1_GENERALIZEDTIME_adj(nullptr, base, 0, 0);
    // An existing time is changed in place and returned, so there is still one object to free. It
    // keeps its four-digit year, although 2025 would fit a UTCTime.
    ASSERT_EQ(X509_time_adj_ex(g, -1, 0, &base), g);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(g->data), g->length), "20251231000000Z");
    time_t far = 4102444800;  // 2100-01-01: past UTCTime's range
    ASN1_TIME *f = X509_time_adj_ex(nullptr, 0, 0, &far);
    ASSERT_NE(f, nullptr);
    // UTCTime covers the years 1950 to 2049, so a new time in 2100 has to take the longer form.
    EXPECT_EQ(f->type, V_ASN1_GENERALIZEDTIME);
    // A null base means the current time.
    ASN1_TIME *now = X509_time_adj_ex(nullptr, 0, 0, nullptr);
    ASSERT_NE(now, nullptr);
    for (ASN1_STRING *s : {t, g, f, now})
        ASN1_STRING_free(s);
}

}  // namespace
