// PKCS#7 SignedData with EdDSA signers (RFC 8419): the messages GnuTLS
// certtool signed with Ed25519 and Ed448 verify, with and without signed
// attributes, attached and detached; messages finished here sign over the
// content or the signed attributes in one pass, verify here, and (as
// stored) with certtool.
#include "pkcs7_test_util.h"

namespace {

using namespace pkcs7_test;

const char *const kEdCerttool[] = {
    "certtool_ed25519_attached", "certtool_ed25519_detached", "certtool_ed25519_attached_time",
    "certtool_ed448_attached",   "certtool_ed448_detached",
};

bool detached_name(const std::string &n)
{
    return n.find("detached") != std::string::npos;
}

TEST(Pkcs7EdDSA, CerttoolMessagesVerify)
{
    X509_STORE *store = X509_STORE_new();
    X509 *ca = pem_cert("pkcs7/eddsa/ca_ed.pem");
    ASSERT_NE(ca, nullptr);
    ASSERT_EQ(X509_STORE_add_cert(store, ca), 1);
    const Bytes text = content();
    Bytes bad = text;
    bad[10] ^= 1;
    for (const char *name : kEdCerttool) {
        SCOPED_TRACE(name);
        const Bytes der = read_file(vec(std::string("pkcs7/eddsa/") + name + ".p7"));
        const bool det = detached_name(name);
        PKCS7 *p7 = decode(der);
        ASSERT_NE(p7, nullptr);
        EXPECT_EQ(encode(p7), der);
        std::string out;
        ERR_clear_error();
        EXPECT_EQ(verify(p7, det ? &text : nullptr, 0, &out, nullptr, store), 1)
            << ERR_reason_error_string(ERR_peek_last_error());
        EXPECT_EQ(out, std::string(text.begin(), text.end()));
        PKCS7_free(p7);
        if (det) {
            p7 = decode(der);
            EXPECT_EQ(verify(p7, &bad, PKCS7_NOVERIFY), 0);
            EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_PKCS7, PKCS7_R_SIGNATURE_FAILURE));
            PKCS7_free(p7);
        }
        // A changed signature fails.
        Bytes broken = der;
        broken[broken.size() - 5] ^= 1;
        p7 = decode(broken);
        ASSERT_NE(p7, nullptr);
        EXPECT_EQ(verify(p7, det ? &text : nullptr, PKCS7_NOVERIFY), 0);
        PKCS7_free(p7);
        ERR_clear_error();
    }
    X509_free(ca);
    X509_STORE_free(store);
}

class Pkcs7EdDSAOurs : public SignerFixture {
protected:
    void SetUp() override
    {
        ed25519_ = load("pkcs7/eddsa/signer_ed25519.pem", "pkcs7/eddsa/signer_ed25519.key");
        ed448_ = load("pkcs7/eddsa/signer_ed448.pem", "pkcs7/eddsa/signer_ed448.key");
        ASSERT_TRUE(ed25519_.cert && ed25519_.key && ed448_.cert && ed448_.key);
    }
    Signer ed25519_{}, ed448_{};
};

// Signed here with and without signed attributes (SHA-512 for Ed25519,
// SHAKE256 for Ed448 as the digest of the content), attached and detached;
// written for the fixture script when TESSARN_PKCS7_WRITE_OURS names a
// folder. The stored ones carry certtool's verdicts in ours/expected.txt,
// checked by the other test of this binary.
TEST_F(Pkcs7EdDSAOurs, SignedHereVerifyHere)
{
    const Bytes text = content();
    const SignCase cases[] = {
        {"ours_ed25519_detached", &ed25519_, true, true, NID_SHA512},
        {"ours_ed25519_detached_noattrs", &ed25519_, true, false, NID_SHA512},
        {"ours_ed25519_attached_noattrs", &ed25519_, false, false, NID_SHA512},
        {"ours_ed448_detached", &ed448_, true, true, NID_SHAKE256},
        {"ours_ed448_attached_noattrs", &ed448_, false, false, NID_SHAKE256},
    };
    Bytes bad = text;
    bad[3] ^= 1;
    for (const SignCase &c : cases) {
        SCOPED_TRACE(c.name);
        ERR_clear_error();
        const Bytes der = sign_write_verify(c.name, *c.s, text, c.detached, c.attrs, c.md);
        PKCS7 *p7 = decode(der);
        ASSERT_NE(p7, nullptr);
        PKCS7_SIGNER_INFO *si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get0_signer_infos(p7), 0);
        EXPECT_EQ(si->enc_digest->length, EVP_PKEY_is_a(c.s->key, "ED25519") ? 64 : 114);
        if (c.attrs) {
            // The message digest of RFC 8419: 64 bytes for both curves.
            const ASN1_TYPE *md = PKCS7_get_signed_attribute(si, NID_messageDigest);
            ASSERT_NE(md, nullptr);
            EXPECT_EQ(md->value.octet_string->length, 64);
        }
        PKCS7_free(p7);
        if (c.detached) {
            p7 = decode(der);
            EXPECT_EQ(verify(p7, &bad, PKCS7_NOVERIFY), 0);
            PKCS7_free(p7);
        }
    }
}

}  // namespace
