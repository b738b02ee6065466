// PKCS#7 messages: certtool's signed messages decode, re-encode and verify;
// messages signed here verify (and, as stored, with certtool and NSS);
// the PKITS S/MIME signatures; the structure rules and the seven flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../x509/pkits/policy_paths.h"
#include "err_queue.h"
#include "internal/obj_nids.h"
#include "tessarn/asn1.h"
#include "tessarn/asn1_stream.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/objects.h"
#include "tessarn/pem.h"
#include "tessarn/pkcs7.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"
#include "tessarn/x509_vfy.h"

#include "pkcs7_test_util.h"

namespace {

using namespace pkcs7_test;

// PKITS: a message whose signer sits under an intermediate, the text every
// message signs, and a time at which the certificates and CRLs are valid
// (2012-01-01).
constexpr const char *kPkitsValid = "SignedValidGeneralizedTimenotAfterDateTest8";
constexpr const char *kPkitsText = "This is a sample signed message.\r\n";
constexpr time_t kPkitsTime = 1325376000;

// ---- certtool's messages ----

const char *const kCerttool[] = {
    "certtool_rsa_attached", "certtool_rsa_attached_time", "certtool_rsa_detached",
    "certtool_rsa_detached_time", "certtool_ec_attached", "certtool_ec_attached_time",
    "certtool_ec_detached", "certtool_ec_detached_time",
};

bool is_detached_name(const std::string &n)
{
    return n.find("detached") != std::string::npos;
}

TEST(Pkcs7Certtool, DecodeReencodeAndVerifySignatures)
{
    const Bytes text = content();
    for (const char *name : kCerttool) {
        SCOPED_TRACE(name);
        const Bytes der = read_file(vec(std::string("pkcs7/") + name + ".p7"));
        PKCS7 *p7 = decode(der);
        ASSERT_NE(p7, nullptr);
        EXPECT_EQ(encode(p7), der);
        EXPECT_EQ(OBJ_obj2nid(p7->type), NID_pkcs7_signedData);
        const bool det = is_detached_name(name);
        EXPECT_EQ(PKCS7_get_detached(p7), det ? 1 : 0);
        ASSERT_EQ(sk_PKCS7_SIGNER_INFO_num(PKCS7_get0_signer_infos(p7)), 1);
        PKCS7_SIGNER_INFO *si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get0_signer_infos(p7), 0);
        const bool timed = std::string(name).find("time") != std::string::npos;
        EXPECT_EQ(PKCS7_get_signed_attribute(si, NID_signingTime) != nullptr, timed);
        // The signed attributes re-encode as received.
        if (si->auth_attr != nullptr) {
            unsigned char *enc = nullptr;
            const int n = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(si->auth_attr),
                                        &enc, PKCS7_ATTR_VERIFY_it());
            ASSERT_GT(n, 2);
            const Bytes attrs(enc + 1, enc + n);  // without the SET tag
            TSRN_free(enc);
            Bytes want = attrs;
            want.insert(want.begin(), 0xa0);  // [0] IMPLICIT in the message
            EXPECT_NE(std::search(der.begin(), der.end(), want.begin(), want.end()), der.end());
        }
        std::string out;
        EXPECT_EQ(verify(p7, det ? &text : nullptr, PKCS7_NOVERIFY, &out), 1);
        EXPECT_EQ(out, std::string(text.begin(), text.end()));
        // Changed content fails the signature.
        Bytes bad = text;
        bad[10] ^= 1;
        if (det) {
            EXPECT_EQ(verify(p7, &bad, PKCS7_NOVERIFY), 0);
            EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PKCS7, PKCS7_R_SIGNATURE_FAILURE));
        }
        PKCS7_free(p7);
        ERR_clear_error();
    }
}

// The chain of certtool's signers to the CA, with the "smime_sign"
// parameters, once chain verification is part of the build.
TEST(Pkcs7Certtool, ChainToTheCa)
{
    X509_STORE *store = X509_STORE_new();
    X509 *ca = pem_cert("pkcs7/ca.pem");
    ASSERT_EQ(X509_STORE_add_cert(store, ca), 1);
    const Bytes text = content();
    for (const char *name : kCerttool) {
        SCOPED_TRACE(name);
        PKCS7 *p7 = decode(read_file(vec(std::string("pkcs7/") + name + ".p7")));
        BIO *in = is_detached_name(name) ? mem(text) : nullptr;
        EXPECT_EQ(PKCS7_verify(p7, nullptr, store, in, nullptr, 0), 1);
        BIO_free(in);
        PKCS7_free(p7);
        // Without the CA the chain fails.
        X509_STORE *empty = X509_STORE_new();
        p7 = decode(read_file(vec(std::string("pkcs7/") + name + ".p7")));
        in = is_detached_name(name) ? mem(text) : nullptr;
        EXPECT_EQ(PKCS7_verify(p7, nullptr, empty, in, nullptr, 0), 0);
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PKCS7, PKCS7_R_CERTIFICATE_VERIFY_ERROR));
        BIO_free(in);
        PKCS7_free(p7);
        X509_STORE_free(empty);
    }
    X509_free(ca);
    X509_STORE_free(store);
}

class Pkcs7Ours : public SignerFixture {
protected:
    void SetUp() override
    {
        rsa_ = load("pkcs7/signer_rsa.pem", "pkcs7/signer_rsa.key");
        ec_ = load("pkcs7/signer_ec.pem", "pkcs7/signer_ec.key");
        ASSERT_TRUE(rsa_.cert && rsa_.key && ec_.cert && ec_.key);
    }
    Signer rsa_{}, ec_{};
};

// The messages the fixture script hands to certtool and NSS p7verify
// (written when TESSARN_PKCS7_WRITE_OURS names a folder); the verdicts
// stored from that run, and our own verification of the stored messages.
TEST_F(Pkcs7Ours, SignedHereVerifyHereAndElsewhere)
{
    const Bytes text = content();
    const SignCase cases[] = {
        {"ours_rsa_detached", &rsa_, true, true, NID_SHA256},
        {"ours_ec_detached", &ec_, true, true, NID_SHA256},
        {"ours_rsa_detached_noattrs", &rsa_, true, false, NID_SHA256},
        {"ours_rsa_attached", &rsa_, false, true, NID_SHA256},
        // NSS p7verify hashes the content with SHA-1 only.
        {"ours_rsa_detached_sha1", &rsa_, true, true, NID_SHA1},
        {"ours_ec_detached_sha1", &ec_, true, true, NID_SHA1},
    };
    for (const SignCase &c : cases)
        sign_write_verify(c.name, *c.s, text, c.detached, c.attrs, c.md);
    // The stored messages and the other programs' verdicts on them.
    std::ifstream verdicts(vec("pkcs7/ours/expected.txt"));
    std::string line;
    int seen = 0;
    while (std::getline(verdicts, line)) {
        std::istringstream ls(line);
        std::string name, ct, nss;
        ls >> name >> ct >> nss;
        SCOPED_TRACE(name);
        EXPECT_EQ(ct, "certtool=ok");
        // p7verify reads detached SHA-1 signatures only.
        if (name.find("sha1") != std::string::npos) {
            EXPECT_EQ(nss, "p7verify=ok");
        }
        PKCS7 *p7 = decode(read_file(vec("pkcs7/ours/" + name + ".p7")));
        ASSERT_NE(p7, nullptr);
        EXPECT_EQ(verify(p7, is_detached_name(name) ? &text : nullptr, PKCS7_NOVERIFY), 1);
        PKCS7_free(p7);
        seen++;
    }
    EXPECT_EQ(seen, 10);
}

// A message streamed through the indefinite-length filter: the content
// written in pieces comes out as the data string's constructed form, the
// message decodes and verifies, and an RSA signature without signed
// attributes equals the one signed in memory.
TEST_F(Pkcs7Ours, StreamedThroughTheNdefFilter)
{
    const Bytes text = content();
    ASSERT_GT(text.size(), 300u);
    for (Signer *s : {&rsa_, &ec_}) {
        for (bool attrs : {true, false}) {
            SCOPED_TRACE(testing::Message() << (s == &rsa_ ? "rsa" : "ec") << " attrs " << attrs);
            PKCS7 *p7 = unsigned_message(*s, false, attrs);
            BIO *out = BIO_new(BIO_s_mem());
            BIO *in = BIO_new_NDEF(out, reinterpret_cast<ASN1_VALUE *>(p7), PKCS7_it());
            ASSERT_NE(in, nullptr);
            for (size_t off = 0; off < text.size(); off += 128)
                ASSERT_EQ(BIO_write(in, text.data() + off, (int)std::min<size_t>(128, text.size() - off)),
                          (int)std::min<size_t>(128, text.size() - off));
            ASSERT_EQ(BIO_flush(in), 1);
            const std::string wire = bio_text(out);
            BIO_free_all(in);
            const Bytes der(wire.begin(), wire.end());
            ASSERT_GT(der.size(), 4u);
            EXPECT_EQ(der[0], 0x30);
            EXPECT_EQ(der[1], 0x80);  // indefinite length
            EXPECT_EQ(Bytes(der.end() - 2, der.end()), Bytes(2, 0));
            // Each piece as one OCTET STRING inside the constructed one.
            Bytes body = {0x24, 0x80};
            for (size_t off = 0; off < text.size(); off += 128) {
                const size_t n = std::min<size_t>(128, text.size() - off);
                body.push_back(0x04);
                if (n >= 128)
                    body.push_back(0x81);
                body.push_back((unsigned char)n);
                body.insert(body.end(), text.begin() + (long)off, text.begin() + (long)(off + n));
            }
            body.insert(body.end(), {0x00, 0x00});
            EXPECT_NE(std::search(der.begin(), der.end(), body.begin(), body.end()), der.end());
            PKCS7 *got = decode(der);
            ASSERT_NE(got, nullptr);
            std::string back;
            EXPECT_EQ(verify(got, nullptr, PKCS7_NOVERIFY, &back), 1);
            EXPECT_EQ(back, std::string(text.begin(), text.end()));
            if (s == &rsa_ && !attrs) {
                PKCS7 *ref = sign(*s, text, false, false);
                const ASN1_OCTET_STRING *a = sk_PKCS7_SIGNER_INFO_value(got->d.sign->signer_info, 0)->enc_digest;
                const ASN1_OCTET_STRING *b = sk_PKCS7_SIGNER_INFO_value(ref->d.sign->signer_info, 0)->enc_digest;
                EXPECT_EQ(Bytes(a->data, a->data + a->length), Bytes(b->data, b->data + b->length));
                PKCS7_free(ref);
            }
            PKCS7_free(got);
            PKCS7_free(p7);
        }
    }
}

TEST_F(Pkcs7Ours, SigningTimeAddedOnlyWhenAbsent)
{
    PKCS7 *p7 = sign(rsa_, content(), false, true);
    PKCS7_SIGNER_INFO *si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get0_signer_infos(p7), 0);
    const int n = TESSARN_sk_num(si->auth_attr);
    EXPECT_EQ(n, 3);  // content type, signing time, message digest
    ASN1_TYPE *t = PKCS7_get_signed_attribute(si, NID_signingTime);
    ASSERT_NE(t, nullptr);
    // Replacing the signing time keeps the list length.
    ASN1_TIME *fixed = ASN1_TIME_set(nullptr, 86400 * 365);
    ASSERT_EQ(PKCS7_add0_attrib_signing_time(si, fixed), 1);
    EXPECT_EQ(TESSARN_sk_num(si->auth_attr), n);
    EXPECT_EQ(ASN1_STRING_cmp(PKCS7_get_signed_attribute(si, NID_signingTime)->value.utctime,
                              fixed),
              0);
    PKCS7_free(p7);
}

TEST_F(Pkcs7Ours, SignatureOidInTheDigestField)
{
    // The signer names sha256WithRSAEncryption where the digest belongs: the
    // verification still finds the SHA-256 digest of the chain.
    const Bytes text = content();
    PKCS7 *p7 = sign(rsa_, text, true, true);
    PKCS7_SIGNER_INFO *si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get0_signer_infos(p7), 0);
    X509_ALGOR_free(si->digest_alg);
    si->digest_alg = algor(NID_RSA_SHA256, true);
    EXPECT_EQ(verify(p7, &text, PKCS7_NOVERIFY), 1);
    // PKCS7_find_digest wants the digest itself.
    BIO *b = PKCS7_dataInit(p7, nullptr);
    EVP_MD_CTX *mdc = nullptr;
    EXPECT_EQ(PKCS7_find_digest(&mdc, b, NID_RSA_SHA256), nullptr);
    EXPECT_NE(PKCS7_find_digest(&mdc, b, NID_SHA256), nullptr);
    BIO_free_all(b);
    PKCS7_free(p7);
}

TEST_F(Pkcs7Ours, MessageDigestOfWrongLength)
{
    const Bytes text = content();
    PKCS7 *p7 = sign(rsa_, text, true, true);
    PKCS7_SIGNER_INFO *si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get0_signer_infos(p7), 0);
    const unsigned char short_md[20] = {0};
    ASSERT_EQ(PKCS7_add1_attrib_message_digest(si, short_md, sizeof(short_md)), 1);
    BIO *b = PKCS7_dataInit(p7, mem(text));
    char buf[4096];
    while (BIO_read(b, buf, sizeof(buf)) > 0) {
    }
    EXPECT_EQ(PKCS7_signatureVerify(b, p7, si, rsa_.cert), -1);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PKCS7, PKCS7_R_DIGEST_FAILURE));
    BIO_free_all(b);
    PKCS7_free(p7);
}

TEST_F(Pkcs7Ours, SignedAttributesOutOfDerOrderVerify)
{
    // Signed attributes stored out of DER order, signed over that order
    // (under the SET tag): verification re-encodes them as received.
    const Bytes text = content();
    PKCS7 *p7 = sign(rsa_, text, true, true);
    PKCS7_SIGNER_INFO *si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get0_signer_infos(p7), 0);
    TESSARN_STACK *attrs = si->auth_attr;
    const int n = TESSARN_sk_num(attrs);
    for (int i = 0; i < n / 2; i++) {
        void *a = TESSARN_sk_value(attrs, i);
        TESSARN_sk_set(attrs, i, TESSARN_sk_value(attrs, n - 1 - i));
        TESSARN_sk_set(attrs, n - 1 - i, a);
    }
    unsigned char *enc = nullptr;
    const int len = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(attrs), &enc,
                                  PKCS7_ATTR_VERIFY_it());
    unsigned char *sorted = nullptr;
    TESSARN_STACK *copy = TESSARN_sk_dup(attrs);
    const int slen = ASN1_item_i2d(reinterpret_cast<const ASN1_VALUE *>(copy), &sorted,
                                   PKCS7_ATTR_SIGN_it());
    TESSARN_sk_free(copy);
    ASSERT_EQ(len, slen);
    EXPECT_NE(Bytes(enc, enc + len), Bytes(sorted, sorted + slen));
    TSRN_free(sorted);
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    size_t siglen = 0;
    ASSERT_EQ(EVP_DigestSignInit_ex(md, nullptr, "SHA256", nullptr, nullptr, rsa_.key, nullptr),
              1);
    ASSERT_EQ(EVP_DigestSign(md, nullptr, &siglen, enc, (size_t)len), 1);
    Bytes sig(siglen);
    ASSERT_EQ(EVP_DigestSign(md, sig.data(), &siglen, enc, (size_t)len), 1);
    EVP_MD_CTX_free(md);
    TSRN_free(enc);
    ASN1_OCTET_STRING_set(si->enc_digest, sig.data(), (int)siglen);
    // Through DER: the received order is kept.
    PKCS7 *back = decode(encode(p7));
    PKCS7_free(p7);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(verify(back, &text, PKCS7_NOVERIFY), 1);
    PKCS7_free(back);
}

// The seven verification flags.
TEST_F(Pkcs7Ours, Flags)
{
    const Bytes text = content();
    const std::string body(text.begin(), text.end());
    const std::string mtext = "Content-Type: text/plain\r\n\r\n" + body;
    const Bytes mime_text(mtext.begin(), mtext.end());
    STACK_OF(X509) *extra = sk_X509_new_null();
    sk_X509_push(extra, rsa_.cert);

    struct Case {
        const char *what;
        bool detached;      // message without its content
        bool pass_content;  // content handed to PKCS7_verify
        bool drop_certs;    // message without its certificate list
        bool pass_certs;    // signer certificate handed over
        bool corrupt_sig;
        bool mime_content;
        int flags;
        int result;
        int reason;  // PKCS7 reason of a failure
        std::string out;
        // A PKITS message (carrying its intermediate and CRLs) checked with
        // the PKITS anchor and CRL checking in place of one signed here; the
        // chain's error text on failure.
        const char *pkits = nullptr;
        const char *chain_error = nullptr;
    } const cases[] = {
        {"0x20 skips the chain", true, true, false, false, false, false, 0x20, 1, 0, body},
        {"0x4 skips bad signatures, still reads", true, true, false, false, true, false,
         0x20 | 0x4, 1, 0, body},
        {"bad signature without 0x4", true, true, false, false, true, false, 0x20, 0,
         PKCS7_R_SIGNATURE_FAILURE, body},
        {"0x10: signer only in the message", false, false, false, false, false, false,
         0x20 | 0x10, 0, PKCS7_R_SIGNER_CERTIFICATE_NOT_FOUND, ""},
        {"0x10 with the signer passed", false, false, false, true, false, false, 0x20 | 0x10, 1,
         0, body},
        {"signer neither passed nor carried", false, false, true, false, false, false, 0x20, 0,
         PKCS7_R_SIGNER_CERTIFICATE_NOT_FOUND, ""},
        {"0x10000 refuses dual content", false, true, false, false, false, false,
         0x20 | 0x10000, 0, PKCS7_R_CONTENT_AND_DATA_PRESENT, ""},
        {"dual content without 0x10000 uses the passed content", false, true, false, false,
         false, false, 0x20, 1, 0, body},
        {"detached without content", true, false, false, false, false, false, 0x20, 0,
         PKCS7_R_NO_CONTENT, ""},
        {"0x1 strips the MIME header", true, true, false, false, false, true, 0x20 | 0x1, 1, 0,
         body},
        {"0x8 and 0x2000 with 0x20", true, true, false, false, false, false,
         0x20 | 0x8 | 0x2000, 1, 0, body},
        {"chain through the message's intermediate and CRL", true, true, false, false, false,
         false, 0x1, 1, 0, kPkitsText, kPkitsValid},
        {"0x8 leaves the message's intermediate out", true, true, false, false, false, false,
         0x1 | 0x8, 0, PKCS7_R_CERTIFICATE_VERIFY_ERROR, "", kPkitsValid,
         "unable to get local issuer certificate"},
        {"0x2000 leaves the message's CRLs out", true, true, false, false, false, false,
         0x1 | 0x2000, 0, PKCS7_R_CERTIFICATE_VERIFY_ERROR, "", kPkitsValid,
         "unable to get certificate CRL"},
    };
    X509_STORE *pkits_store = X509_STORE_new();
    X509 *ta = der_cert("pkits/certs/TrustAnchorRootCertificate.crt");
    ASSERT_EQ(X509_STORE_add_cert(pkits_store, ta), 1);
    X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(pkits_store), kPkitsTime);
    X509_STORE_set_flags(pkits_store, X509_V_FLAG_CRL_CHECK);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto pkits_file = [&](const char *ext) {
            return read_file(vec(std::string("pkits/smime/") + c.pkits + ext));
        };
        const Bytes pkits_text = c.pkits ? pkits_file(".txt") : Bytes();
        const Bytes &signed_text = c.pkits ? pkits_text : c.mime_content ? mime_text : text;
        PKCS7 *p7 = c.pkits ? decode(pkits_file(".p7s")) : sign(rsa_, signed_text, c.detached, true);
        ASSERT_NE(p7, nullptr);
        if (c.drop_certs) {
            sk_X509_pop_free(p7->d.sign->cert, X509_free);
            p7->d.sign->cert = nullptr;
        }
        if (c.corrupt_sig) {
            PKCS7_SIGNER_INFO *si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get0_signer_infos(p7), 0);
            si->enc_digest->data[5] ^= 1;
        }
        std::string out;
        EXPECT_EQ(verify(p7, c.pass_content ? &signed_text : nullptr, c.flags, &out,
                         c.pass_certs ? extra : nullptr, c.pkits ? pkits_store : nullptr),
                  c.result);
        if (c.result == 1) {
            EXPECT_EQ(out, c.out);
        } else {
            if (c.chain_error != nullptr) {
                EXPECT_NE(last_error_data().find(c.chain_error), std::string::npos)
                    << last_error_data();
            }
            EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PKCS7, c.reason));
        }
        ERR_clear_error();
        PKCS7_free(p7);
    }
    sk_X509_free(extra);
    X509_free(ta);
    X509_STORE_free(pkits_store);
}

// ---- Structures ----

TEST(Pkcs7Structures, UnknownContentTypeAndInnerData)
{
    // ContentInfo { 1.2.3.4, [0] SEQUENCE { INTEGER 5 } }.
    const Bytes der = {0x30, 0x0c, 0x06, 0x03, 0x2a, 0x03, 0x04, 0xa0,
                       0x05, 0x30, 0x03, 0x02, 0x01, 0x05};
    PKCS7 *p7 = decode(der);
    ASSERT_NE(p7, nullptr);
    EXPECT_EQ(PKCS7_type_is_other(p7), 1);
    EXPECT_EQ(encode(p7), der);
    ASN1_OCTET_STRING *inner = pkcs7_copy_inner_data(p7, 0);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(Bytes(inner->data, inner->data + inner->length), Bytes({0x02, 0x01, 0x05}));
    ASN1_OCTET_STRING_free(inner);
    PKCS7_free(p7);
    // An indefinite-length SEQUENCE gives nothing.
    const Bytes indef = {0x30, 0x80, 0x06, 0x03, 0x2a, 0x03, 0x04, 0xa0, 0x80, 0x30,
                         0x80, 0x02, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    p7 = decode(indef);
    ASSERT_NE(p7, nullptr);
    EXPECT_EQ(pkcs7_copy_inner_data(p7, 0), nullptr);
    PKCS7_free(p7);
}

TEST(Pkcs7Structures, DetachedControl)
{
    PKCS7 *p7 = decode(read_file(vec("pkcs7/certtool_rsa_attached.p7")));
    ASSERT_NE(p7, nullptr);
    EXPECT_EQ(PKCS7_get_detached(p7), 0);
    EXPECT_EQ(PKCS7_set_detached(p7, 1), 1);
    EXPECT_EQ(p7->d.sign->contents->d.data, nullptr);
    EXPECT_EQ(PKCS7_get_detached(p7), 1);
    EXPECT_EQ(p7->detached, 1);
    // Re-encoded without the inner content: as certtool's detached form.
    PKCS7 *det = decode(encode(p7));
    ASSERT_NE(det, nullptr);
    EXPECT_EQ(PKCS7_get_detached(det), 1);
    EXPECT_EQ(PKCS7_ctrl(det, 99, 0, nullptr), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PKCS7, PKCS7_R_UNKNOWN_OPERATION));
    PKCS7_free(det);
    PKCS7_free(p7);

    PKCS7 *env = PKCS7_new();
    env->type = OBJ_nid2obj(NID_pkcs7_envelopedData);
    EXPECT_EQ(PKCS7_get_detached(env), 0);
    EXPECT_TRUE(
        tsrn_test::has_error(ERR_LIB_PKCS7, PKCS7_R_OPERATION_NOT_SUPPORTED_ON_THIS_TYPE));
    PKCS7_free(env);
}

TEST(Pkcs7Structures, StreamingSetUp)
{
    PKCS7 *env = PKCS7_new();
    env->type = OBJ_nid2obj(NID_pkcs7_envelopedData);
    env->d.enveloped = reinterpret_cast<PKCS7_ENVELOPE *>(ASN1_item_new(PKCS7_ENVELOPE_it()));
    ASSERT_EQ(env->d.enveloped->enc_data->enc_data, nullptr);
    EXPECT_EQ(tsrn_pkcs7_set_streaming(env), 1);
    EXPECT_NE(env->d.enveloped->enc_data->enc_data, nullptr);
    EXPECT_EQ(env->stream_flags & PKCS7_STREAM_FLAG, PKCS7_STREAM_FLAG);
    PKCS7_free(env);

    PKCS7 *data = PKCS7_new();
    data->type = OBJ_nid2obj(NID_pkcs7_data);
    EXPECT_EQ(tsrn_pkcs7_set_streaming(data), 0);
    EXPECT_EQ(data->stream_flags, 0u);
    PKCS7_free(data);
}

// ---- PKITS S/MIME messages ----

std::vector<std::string> smime_names()
{
    std::vector<std::string> names;
    DIR *d = opendir(vec("pkits/smime").c_str());
    while (dirent *e = d ? readdir(d) : nullptr) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.substr(n.size() - 4) == ".p7s")
            names.push_back(n.substr(0, n.size() - 4));
    }
    if (d)
        closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Pkcs7Pkits, EverySmimeSignatureVerifies)
{
    const auto names = smime_names();
    ASSERT_EQ(names.size(), 224u);
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        PKCS7 *p7 = decode(read_file(vec("pkits/smime/" + name + ".p7s")));
        ASSERT_NE(p7, nullptr);
        const Bytes text = read_file(vec("pkits/smime/" + name + ".txt"));
        std::string out;
        if (name == "SignedValidDSAParameterInheritanceTest5") {
            // The signer's DSA key takes its parameters from the issuer:
            // without the chain the signature cannot be checked.
            EXPECT_EQ(verify(p7, &text, PKCS7_NOVERIFY | PKCS7_TEXT, &out), 0);
        } else {
            EXPECT_EQ(verify(p7, &text, PKCS7_NOVERIFY | PKCS7_TEXT, &out), 1);
            EXPECT_EQ(out, kPkitsText);
        }
        PKCS7_free(p7);
        ERR_clear_error();
    }
}

std::string lower(std::string t)
{
    std::transform(t.begin(), t.end(), t.begin(), ::tolower);
    return t;
}

// The policy and mapping messages, whose verdicts PKITS states for initial
// policy inputs of their own.
bool is_policy_message(const std::string &name)
{
    const std::string n = lower(name);
    return n.find("polic") != std::string::npos || n.find("mapping") != std::string::npos;
}

// The policy path rows of a message: those of its end entity, whose file
// name is the message's less "Signed" (in other letter case at times). The
// message of 4.8.1 (All Certificates Same Policy Test1) is signed on the
// path of 4.1.1.
std::vector<const pkits_policy::Row *> policy_rows(const std::string &name)
{
    std::string test = name.substr(std::string("Signed").size());
    if (test == "AllCertificatesSamePolicyTest1")
        test = "ValidCertificatePathTest1";
    std::vector<const pkits_policy::Row *> rows;
    for (const pkits_policy::Row &row : pkits_policy::kRows)
        if (lower(row.test) == lower(test))
            rows.push_back(&row);
    return rows;
}

// The chain verdict their names state, with the PKITS trust anchor; the
// policy and mapping messages under each set of initial inputs the path
// table runs their paths with.
TEST(Pkcs7Pkits, ChainVerdictsAsNamed)
{
    X509 *ta = der_cert("pkits/certs/TrustAnchorRootCertificate.crt");
    ASSERT_NE(ta, nullptr);
    // The revocation cases use the extended CRL support and delta CRLs that
    // their indirect, separate-key and delta paths need.
    auto make_store = [&](const pkits_policy::Row *row) {
        X509_STORE *store = X509_STORE_new();
        X509_STORE_add_cert(store, ta);
        X509_VERIFY_PARAM *param = X509_STORE_get0_param(store);
        X509_VERIFY_PARAM_set_time(param, kPkitsTime);
        X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL |
                                               X509_V_FLAG_EXTENDED_CRL_SUPPORT |
                                               X509_V_FLAG_USE_DELTAS);
        if (row != nullptr) {
            EXPECT_TRUE(pkits_policy::set_row_inputs(param, *row));
        }
        return store;
    };
    // PKCS7_verify's result, and the reason it gives for a failure.
    auto verdict = [&](PKCS7 *p7, const Bytes &text, X509_STORE *store, std::string *why) {
        BIO *in = mem(text);
        const int r = PKCS7_verify(p7, nullptr, store, in, nullptr, 0);
        BIO_free(in);
        *why = r == 1 ? "" : last_error_data();
        ERR_clear_error();
        return r;
    };
    X509_STORE *store = make_store(nullptr);
    int checked = 0;
    for (const std::string &name : smime_names()) {
        SCOPED_TRACE(name);
        PKCS7 *p7 = decode(read_file(vec("pkits/smime/" + name + ".p7s")));
        ASSERT_NE(p7, nullptr);
        const Bytes text = read_file(vec("pkits/smime/" + name + ".txt"));
        const bool named_valid = name.rfind("SignedValid", 0) == 0;
        const bool named_invalid = name.rfind("SignedInvalid", 0) == 0;
        std::string why;
        if (!is_policy_message(name)) {
            // The message of 4.4.1 (Invalid Missing CRL Test1) is named
            // without its verdict.
            EXPECT_EQ(verdict(p7, text, store, &why),
                      named_invalid || name == "SignedMissingCRLTest1" ? 0 : 1);
        } else {
            const auto rows = policy_rows(name);
            ASSERT_FALSE(rows.empty());
            // The message's signer is the end entity of the rows' path.
            STACK_OF(X509) *signers = PKCS7_get0_signers(p7, nullptr, 0);
            ASSERT_EQ(sk_X509_num(signers), 1);
            X509 *ee = der_cert(std::string("pkits/certs/") + rows[0]->test + "EE.crt");
            ASSERT_NE(ee, nullptr);
            EXPECT_EQ(X509_cmp(sk_X509_value(signers, 0), ee), 0);
            X509_free(ee);
            sk_X509_free(signers);
            // A verdict in the name is the one for the default inputs.
            if (named_valid || named_invalid) {
                const auto defaults = std::find_if(rows.begin(), rows.end(), [](auto *row) {
                    return row->inputs == 0 && row->policies == 0;
                });
                ASSERT_NE(defaults, rows.end());
                EXPECT_EQ((*defaults)->error == pkits_policy::OK, named_valid);
            }
            for (const pkits_policy::Row *row : rows) {
                const std::string inputs = pkits_policy::input_names(*row);
                SCOPED_TRACE("initial inputs: " + (inputs.empty() ? "defaults" : inputs.substr(1)));
                X509_STORE *with_inputs = make_store(row);
                const int r = verdict(p7, text, with_inputs, &why);
                X509_STORE_free(with_inputs);
                if (row->error == pkits_policy::OK) {
                    EXPECT_EQ(r, 1) << why;
                } else {
                    EXPECT_EQ(r, 0);
                    EXPECT_EQ(why,
                              std::string("Verify error: ") + X509_verify_error_text(row->error));
                }
            }
        }
        PKCS7_free(p7);
        checked++;
    }
    EXPECT_EQ(checked, 224);
    X509_STORE_free(store);
    X509_free(ta);
}

}  // namespace
