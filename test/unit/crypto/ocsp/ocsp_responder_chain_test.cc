// OCSP_basic_verify with an intermediate in the responder's chain (the
// three-certificate chain of test/vectors/x509_revocation/: root,
// intermediate, leaf): OCSP_NOCHAIN (0x8) leaves out the certificates that
// would complete the responder's path, and OCSP_NOEXPLICIT (0x20) refuses a
// responder that is neither the issuer nor delegated by it even when the
// root of its path is trusted for OCSP signing.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/ocsp.h"
#include "tessarn/x509.h"
#include "tessarn/x509_vfy.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes read_revocation_file(const std::string &name)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR) + "/x509_revocation/" + name,
                    std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

X509 *load_revocation_cert(const std::string &name)
{
    const Bytes d = read_revocation_file(name);
    const unsigned char *p = d.data();
    return d2i_X509(nullptr, &p, static_cast<long>(d.size()));
}

// The root with the trust setting "OCSP signing" (an X509_CERT_AUX of one
// trusted purpose, 1.3.6.1.5.5.7.3.9, after the certificate).
X509 *root_trusted_for_ocsp()
{
    Bytes d = read_revocation_file("root.der");
    const unsigned char aux[] = {0x30, 0x0c, 0x30, 0x0a, 0x06, 0x08, 0x2b, 0x06, 0x01, 0x05,
                                 0x05, 0x07, 0x03, 0x09};
    d.insert(d.end(), aux, aux + sizeof(aux));
    const unsigned char *p = d.data();
    return d2i_X509_AUX(nullptr, &p, static_cast<long>(d.size()));
}

class OcspResponderChain : public ::testing::Test {
  protected:
    X509 *root = load_revocation_cert("root.der");
    X509 *inter = load_revocation_cert("inter.der");
    X509 *leaf = load_revocation_cert("leaf.der");
    EVP_PKEY *leaf_key = nullptr;

    void SetUp() override
    {
        const Bytes k = read_revocation_file("keys/leaf.key");
        const unsigned char *p = k.data();
        leaf_key = d2i_AutoPrivateKey_ex(nullptr, &p, static_cast<long>(k.size()), nullptr,
                                         nullptr);
        ASSERT_NE(leaf_key, nullptr);
        ASSERT_NE(leaf, nullptr);
    }

    void TearDown() override
    {
        for (X509 *x : {root, inter, leaf})
            X509_free(x);
        EVP_PKEY_free(leaf_key);
    }

    // A good status for the leaf, signed by the leaf itself (neither its
    // issuer nor a delegated responder), carrying the intermediate that
    // links the leaf to the root.
    OCSP_BASICRESP *signed_by_leaf()
    {
        OCSP_BASICRESP *bs = OCSP_BASICRESP_new();
        ASN1_TIME *now = X509_gmtime_adj(nullptr, 0);
        ASN1_TIME *next = X509_gmtime_adj(nullptr, 3600);
        OCSP_CERTID *id = OCSP_cert_to_id(nullptr, leaf, inter);
        EXPECT_NE(OCSP_basic_add1_status(bs, id, V_OCSP_CERTSTATUS_GOOD, -1, nullptr, now, next),
                  nullptr);
        STACK_OF(X509) *certs = sk_X509_new_null();
        sk_X509_push(certs, inter);
        EXPECT_EQ(OCSP_basic_sign(bs, leaf, leaf_key, EVP_sha256(), certs, 0), 1);
        sk_X509_free(certs);
        OCSP_CERTID_free(id);
        ASN1_STRING_free(now);
        ASN1_STRING_free(next);
        return bs;
    }

    static int verify(OCSP_BASICRESP *bs, X509 *anchor, unsigned long flags)
    {
        X509_STORE *st = X509_STORE_new();
        EXPECT_EQ(X509_STORE_add_cert(st, anchor), 1);
        const int r = OCSP_basic_verify(bs, nullptr, st, flags);
        X509_STORE_free(st);
        ERR_clear_error();
        return r;
    }
};

TEST_F(OcspResponderChain, NoChainLeavesTheIntermediateOut)
{
    OCSP_BASICRESP *bs = signed_by_leaf();
    // The issuer checks are off: only the responder's path is judged.
    EXPECT_EQ(verify(bs, root, OCSP_NOCHECKS), 1);
    EXPECT_EQ(verify(bs, root, OCSP_NOCHECKS | OCSP_NOCHAIN), 0);
    OCSP_BASICRESP_free(bs);
}

TEST_F(OcspResponderChain, NoExplicitRefusesARootTrustedForOcsp)
{
    X509 *trusted_root = root_trusted_for_ocsp();
    ASSERT_NE(trusted_root, nullptr);
    OCSP_BASICRESP *bs = signed_by_leaf();
    // The leaf is no authorised responder for itself: a plain root refuses
    // it, a root trusted for OCSP signing vouches for it unless 0x20.
    EXPECT_EQ(verify(bs, root, 0), 0);
    EXPECT_EQ(verify(bs, trusted_root, 0), 1);
    EXPECT_EQ(verify(bs, trusted_root, OCSP_NOEXPLICIT), 0);
    OCSP_BASICRESP_free(bs);
    X509_free(trusted_root);
}

}  // namespace
