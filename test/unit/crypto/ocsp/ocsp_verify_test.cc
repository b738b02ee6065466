// Signing and verifying basic responses over the certtool PKI of
// test/vectors/ocsp/: the issuer answering, delegated responders with and
// without the OCSP-signing usage, name and key-hash responder ids, and the
// verification flags, each shown by a case it changes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "err_queue.h"
#include "ocsp_test_util.h"
#include "tessarn/asn1.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/ocsp.h"
#include "tessarn/x509.h"
#include "tessarn/x509_vfy.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The certificates and private keys the tests sign with. The struct owns them through raw
// pointers, so it must not be copied: the destructor of the copy would free them again.
struct Pki {
    X509 *ca, *ca2, *leaf, *leaf2, *resp, *resp_noeku, *other_leaf;
    // other_leaf has no key of its own here; the tests sign for it with leaf_key.
    EVP_PKEY *ca_key, *ca2_key, *leaf_key, *resp_key, *resp_noeku_key;

    static X509 *cert(const char *n)
    {
        Bytes d = read_file(std::string(n) + ".der");
        const unsigned char *p = d.data();
        return d2i_X509(nullptr, &p, static_cast<long>(d.size()));
    }
    static EVP_PKEY *key(const char *n)
    {
        Bytes d = read_file(std::string("keys/") + n + ".key");
        const unsigned char *p = d.data();
        // The key type is detected from the encoding, so the same loader serves whatever kind of
        // key the file holds.
        return d2i_AutoPrivateKey_ex(nullptr, &p, static_cast<long>(d.size()), nullptr, nullptr);
    }
    Pki()
        : ca(cert("ca")), ca2(cert("ca2")), leaf(cert("leaf")), leaf2(cert("leaf2")),
          resp(cert("resp")), resp_noeku(cert("resp_noeku")), other_leaf(cert("other_leaf")),
          ca_key(key("ca")), ca2_key(key("ca2")), leaf_key(key("leaf")), resp_key(key("resp")),
          resp_noeku_key(key("resp_noeku"))
    {
    }
    ~Pki()
    {
        for (X509 *x : {ca, ca2, leaf, leaf2, resp, resp_noeku, other_leaf})
            X509_free(x);
        for (EVP_PKEY *k : {ca_key, ca2_key, leaf_key, resp_key, resp_noeku_key})
            EVP_PKEY_free(k);
    }
};

// GoogleTest builds a new fixture for each test, so every test gets its own PKI and may alter the
// objects it makes. The usual path is make() to sign a response, store() for the trust anchors,
// then verify().
class OcspVerifyTest : public ::testing::Test {
protected:
    Pki pki;

    // A basic response on the given certificates of ca, signed by signer.
    OCSP_BASICRESP *make(std::vector<X509 *> subjects, X509 *signer, EVP_PKEY *key,
                         unsigned long flags, const EVP_MD *id_md = nullptr,
                         STACK_OF(X509) *extra = nullptr)
    {
        OCSP_BASICRESP *bs = OCSP_BASICRESP_new();
        ASN1_TIME *now = X509_gmtime_adj(nullptr, 0);
        // The statuses are valid from now for one hour.
        ASN1_TIME *next = X509_gmtime_adj(nullptr, 3600);
        for (X509 *s : subjects) {
            // The issuer is pki.ca whoever signs. That is what lets a test pair these identifiers
            // with a signer that has no authority over them.
            OCSP_CERTID *id = OCSP_cert_to_id(id_md, s, pki.ca);
            EXPECT_NE(OCSP_basic_add1_status(bs, id, V_OCSP_CERTSTATUS_GOOD, 0, nullptr, now,
                                             next),
                      nullptr);
            // The response keeps its own copy of the identifier, so this one is freed at once.
            OCSP_CERTID_free(id);
        }
        // The flags act at signing time: OCSP_RESPID_KEY names the responder by key hash instead
        // of by name, and OCSP_NOCERTS leaves the signer's certificate out. EXPECT is used because
        // the fatal ASSERT macros need a function returning void.
        EXPECT_EQ(OCSP_basic_sign(bs, signer, key, EVP_sha256(), extra, flags), 1);
        ASN1_STRING_free(now);
        ASN1_STRING_free(next);
        return bs;
    }

    // The caller frees the store; the certificates stay with pki, which outlives it within a test.
    X509_STORE *store(std::vector<X509 *> certs)
    {
        X509_STORE *st = X509_STORE_new();
        for (X509 *x : certs)
            EXPECT_EQ(X509_STORE_add_cert(st, x), 1);
        return st;
    }

    // Verify through a DER round trip of the whole response.
    int verify(OCSP_BASICRESP *bs, std::vector<X509 *> extra, X509_STORE *st,
               unsigned long flags)
    {
        // bs is only read, so one response can be verified many times and remains the caller's to
        // free. A change made after signing, such as a damaged signature, is carried through the
        // encoding.
        OCSP_RESPONSE *r = OCSP_response_create(0, bs);
        unsigned char *der = nullptr;
        const int n = i2d_OCSP_RESPONSE(r, &der);
        const unsigned char *p = der;
        OCSP_RESPONSE *back = d2i_OCSP_RESPONSE(nullptr, &p, n);
        OCSP_BASICRESP *got = OCSP_response_get1_basic(back);
        EXPECT_NE(got, nullptr);
        // An empty extra list is passed as a null stack, that is, with no certificates from the
        // caller.
        STACK_OF(X509) *sk = nullptr;
        if (!extra.empty()) {
            sk = reinterpret_cast<STACK_OF(X509) *>(TESSARN_sk_new_null());
            for (X509 *x : extra)
                TESSARN_sk_push(reinterpret_cast<TESSARN_STACK *>(sk), x);
        }
        const int v = OCSP_basic_verify(got, sk, st, flags);
        // Frees the stack alone; the certificates on it are borrowed from the test.
        TESSARN_sk_free(reinterpret_cast<TESSARN_STACK *>(sk));
        OCSP_BASICRESP_free(got);
        OCSP_RESPONSE_free(back);
        OCSP_RESPONSE_free(r);
        TSRN_free(der);
        return v;
    }
};

// All the cases share one store, which trusts only ca, and give the verifier no extra
// certificates. The signer must therefore come from the response itself, which is why the case
// signed with OCSP_NOCERTS cannot find it.
TEST_F(OcspVerifyTest, ResponderKinds)
{
    X509_STORE *st = store({pki.ca});
    struct Case {
        const char *name;
        X509 *signer;
        EVP_PKEY *key;
        unsigned long sign_flags;
        // A reason of 0 means that no error is looked for.
        int expect, reason;
    } cases[] = {
        {"issuer by name", pki.ca, pki.ca_key, 0, 1, 0},
        {"issuer by key hash", pki.ca, pki.ca_key, OCSP_RESPID_KEY, 1, 0},
        {"delegated with usage", pki.resp, pki.resp_key, 0, 1, 0},
        {"delegated by key hash", pki.resp, pki.resp_key, OCSP_RESPID_KEY, 1, 0},
        {"delegated without usage", pki.resp_noeku, pki.resp_noeku_key, 0, 0,
         OCSP_R_MISSING_OCSPSIGNING_USAGE},
        {"other CA's certificate", pki.other_leaf, pki.leaf_key, 0, 0,
         OCSP_R_CERTIFICATE_VERIFY_ERROR},
        {"no certificates sent", pki.resp, pki.resp_key, OCSP_NOCERTS, 0,
         OCSP_R_SIGNER_CERTIFICATE_NOT_FOUND},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OCSP_BASICRESP *bs = make({pki.leaf, pki.leaf2}, c.signer, c.key, c.sign_flags);
        // Removes errors of earlier cases and of signing, so that a reason found below comes from
        // this verification.
        ERR_clear_error();
        EXPECT_EQ(verify(bs, {}, st, 0), c.expect);
        if (c.reason != 0) {
            EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_OCSP, c.reason));
        }
        OCSP_BASICRESP_free(bs);
    }
    X509_STORE_free(st);
}

TEST_F(OcspVerifyTest, IssuerCheckOverIdentifiers)
{
    X509_STORE *st = store({pki.ca});
    // Two issuers under one hash algorithm: refused.
    OCSP_BASICRESP *bs = OCSP_BASICRESP_new();
    ASN1_TIME *now = X509_gmtime_adj(nullptr, 0);
    // a and b share SHA-1 but have different issuers; a and c share the issuer but not the hash.
    // The two responses below are built from these pairs.
    OCSP_CERTID *a = OCSP_cert_to_id(nullptr, pki.leaf, pki.ca);
    OCSP_CERTID *b = OCSP_cert_to_id(nullptr, pki.other_leaf, pki.ca2);
    OCSP_CERTID *c = OCSP_cert_to_id(EVP_sha256(), pki.leaf2, pki.ca);
    OCSP_basic_add1_status(bs, a, V_OCSP_CERTSTATUS_GOOD, 0, nullptr, now, nullptr);
    OCSP_basic_add1_status(bs, b, V_OCSP_CERTSTATUS_GOOD, 0, nullptr, now, nullptr);
    ASSERT_EQ(OCSP_basic_sign(bs, pki.ca, pki.ca_key, nullptr, nullptr, 0), 1);
    // The signer ca issued the certificate behind a but not the one behind b, and one answer
    // outside its authority refuses the whole response.
    EXPECT_EQ(verify(bs, {}, st, 0), 0);
    OCSP_BASICRESP_free(bs);
    // Same issuer under two hash algorithms: each matched on its own.
    bs = OCSP_BASICRESP_new();
    OCSP_basic_add1_status(bs, a, V_OCSP_CERTSTATUS_GOOD, 0, nullptr, now, nullptr);
    // A revoked entry does not affect the verdict: verification judges who signed, not what the
    // statuses say.
    OCSP_basic_add1_status(bs, c, V_OCSP_CERTSTATUS_REVOKED, 4, now, now, nullptr);
    ASSERT_EQ(OCSP_basic_sign(bs, pki.ca, pki.ca_key, nullptr, nullptr, 0), 1);
    EXPECT_EQ(verify(bs, {}, st, 0), 1);
    // A responder id key hash of the wrong length names no one.
    X509_NAME_free(bs->tbsResponseData.responderId.value.byName);
    // The type selects which union member is live, and freeing bs relies on it. It has to change
    // together with the value, after the old name has been freed.
    bs->tbsResponseData.responderId.type = V_OCSP_RESPID_KEY;
    bs->tbsResponseData.responderId.value.byKey = ASN1_OCTET_STRING_new();
    // Ten bytes, where a SHA-1 key hash has 20.
    ASN1_OCTET_STRING_set(bs->tbsResponseData.responderId.value.byKey,
                          reinterpret_cast<const unsigned char *>("0123456789"), 10);
    ERR_clear_error();
    // Changing the responder id after signing spoils the signature, so the signature check is
    // switched off and the failed search for the signer is what remains.
    EXPECT_EQ(OCSP_basic_verify(bs, nullptr, st, OCSP_NOSIGS), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_OCSP, OCSP_R_SIGNER_CERTIFICATE_NOT_FOUND));
    OCSP_BASICRESP_free(bs);
    for (OCSP_CERTID *i : {a, b, c})
        OCSP_CERTID_free(i);
    ASN1_STRING_free(now);
    X509_STORE_free(st);
}

// Each flag with a case whose verdict it changes: the verdict without the
// flag, then with it.
TEST_F(OcspVerifyTest, FlagTable)
{
    // The three stores differ in their only anchor: the issuer of the statuses, the delegated
    // responder itself, or an unrelated CA.
    X509_STORE *st_ca = store({pki.ca});
    X509_STORE *st_resp = store({pki.resp});
    X509_STORE *st_ca2 = store({pki.ca2});
    OCSP_BASICRESP *by_ca = make({pki.leaf}, pki.ca, pki.ca_key, 0);
    OCSP_BASICRESP *by_resp = make({pki.leaf}, pki.resp, pki.resp_key, 0);
    // Signed without certificates, so the rows that use it supply other_leaf through the caller's
    // list.
    OCSP_BASICRESP *by_other = make({pki.leaf}, pki.other_leaf, pki.leaf_key, OCSP_NOCERTS);
    OCSP_BASICRESP *by_ca2 = make({pki.leaf}, pki.ca2, pki.ca2_key, 0);
    OCSP_BASICRESP *tampered = make({pki.leaf}, pki.ca, pki.ca_key, 0);
    // One flipped bit breaks the signature but not the encoding, so the response still decodes and
    // only the signature check can refuse it.
    tampered->signature->data[5] ^= 1;
    // Only the caller's list holds the signer.
    OCSP_BASICRESP *by_ca_bare = make({pki.leaf}, pki.ca, pki.ca_key, OCSP_NOCERTS);

    struct Row {
        const char *name;
        unsigned long flag;
        OCSP_BASICRESP *bs;
        std::vector<X509 *> extra;
        X509_STORE *st;
        // Flags set in both runs. The partial chain row needs OCSP_NOCHECKS here, so that the
        // issuer checks do not decide the outcome and only the responder's path is judged.
        unsigned long base;
        int without, with;
    } rows[] = {
        {"0x2 skips the response's certificates", OCSP_NOINTERN, by_ca, {}, st_ca, 0, 1, 0},
        {"0x4 skips the signature", OCSP_NOSIGS, tampered, {}, st_ca, 0, 0, 1},
        {"0x10 skips the responder's chain", OCSP_NOVERIFY, by_other, {pki.other_leaf}, st_ca, 0,
         0, 1},
        {"0x20 refuses an untrusted root as substitute", OCSP_NOEXPLICIT, by_ca2, {}, st_ca2, 0,
         0, 0},
        {"0x100 skips the issuer checks", OCSP_NOCHECKS, by_ca2, {}, st_ca2, 0, 0, 1},
        {"0x200 trusts a listed signer", OCSP_TRUSTOTHER, by_other, {pki.other_leaf}, st_ca, 0,
         0, 1},
        {"0x200 needs the signer in the list", OCSP_TRUSTOTHER, by_ca, {}, st_resp, 0, 0, 0},
        {"0x1000 ends the chain at a stored responder", OCSP_PARTIAL_CHAIN, by_resp, {},
         st_resp, OCSP_NOCHECKS, 0, 1},
        {"signer from the caller's list", 0, by_ca_bare, {pki.ca}, st_ca, 0, 1, 1},
    };
    // Each row is verified twice, with base and with base | flag. Equal verdicts are intended in
    // some rows: OCSP_NOEXPLICIT changes nothing where the root has no explicit OCSP trust,
    // OCSP_TRUSTOTHER does not help when the list is empty, and the last row has no flag and only
    // shows a signer taken from the list.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(verify(r.bs, r.extra, r.st, r.base), r.without);
        EXPECT_EQ(verify(r.bs, r.extra, r.st, r.base | r.flag), r.with);
        ERR_clear_error();
    }
    // Freed only after the loop, because the rows borrow these pointers and several rows share one
    // response or store.
    for (OCSP_BASICRESP *b : {by_ca, by_resp, by_other, by_ca2, tampered, by_ca_bare})
        OCSP_BASICRESP_free(b);
    for (X509_STORE *s : {st_ca, st_resp, st_ca2})
        X509_STORE_free(s);
}

}  // namespace
