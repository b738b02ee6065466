// Signature verification over an item refuses RSASSA-PKCS1-v1_5 algorithm
// identifiers whose parameters are anything but NULL or absent (RFC 4055
// section 5, RFC 8017 A.2.4). The signed item is a GnuTLS certtool
// self-signed RSA-2048 certificate (sha256WithRSAEncryption, NULL).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "asn1_test_util.h"
#include "crypto/x509_cert.h"
#include "tessarn/asn1.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/x509.h"

namespace {

// Verifies one genuine certificate signature repeatedly while swapping the algorithm identifier
// given to the verifier. Key, signature and signed content come from the certificate and stay the
// same, so a different result can come only from the identifier's parameters. Accepted forms must
// leave the error queue empty, and refused ones must leave exactly one error.
#define OID_SHA256_RSA "06 09 2A 86 48 86 F7 0D 01 01 0B"

// The caller owns the result and must check it for null before use.
X509 *read_cert(const std::string &rel)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel, std::ios::binary);
    Bytes der{std::istreambuf_iterator<char>(f), {}};
    const unsigned char *p = der.data();
    return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

TEST(ItemVerify, RsaPkcs1ParametersMustBeNullOrAbsent)
{
    X509 *cert = read_cert("x509/certtool_rsa2048_ca.der");
    ASSERT_NE(cert, nullptr);
    // The key and the signature are borrowed from cert, so cert is freed last and they are not
    // freed at all.
    EVP_PKEY *pub = X509_get0_pubkey(cert);
    ASSERT_NE(pub, nullptr);
    const ASN1_BIT_STRING *sig = nullptr;
    X509_get0_signature(&sig, nullptr, cert);
    ASSERT_NE(sig, nullptr);

    struct Case {
        const char *name;
        // The outer length follows the parameters: the OID takes 11 bytes, so 0B without any, 0D
        // with a two-byte value and 0E with a three-byte INTEGER.
        const char *algor;  // DER of the AlgorithmIdentifier
        int result;
    } cases[] = {
        {"NULL", "30 0D " OID_SHA256_RSA " 05 00", 1},
        {"absent", "30 0B " OID_SHA256_RSA, 1},
        {"empty OCTET STRING", "30 0D " OID_SHA256_RSA " 04 00", -1},
        {"INTEGER 0", "30 0E " OID_SHA256_RSA " 02 01 00", -1},
        {"empty SEQUENCE", "30 0D " OID_SHA256_RSA " 30 00", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes der = hex(c.algor);
        const unsigned char *p = der.data();
        X509_ALGOR *alg = d2i_X509_ALGOR(nullptr, &p, static_cast<long>(der.size()));
        ASSERT_NE(alg, nullptr);
        // Leftover errors would spoil the empty-queue and single-error checks below.
        ERR_clear_error();
        EXPECT_EQ(ASN1_item_verify_ex(ASN1_ITEM_rptr(X509_CINF), alg, sig, &cert->cert_info,
                                      nullptr, pub, nullptr, nullptr),
                  c.result);
        if (c.result == 1) {
            EXPECT_EQ(ERR_peek_error(), 0UL);
        } else {
            const unsigned long e = ERR_get_error();
            EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_ASN1);
            EXPECT_EQ(ERR_GET_REASON(e), ASN1_R_INVALID_VALUE);
            EXPECT_EQ(ERR_get_error(), 0UL);  // one error
        }
        X509_ALGOR_free(alg);
    }
    X509_free(cert);
}

}  // namespace

#undef OID_SHA256_RSA
