// PEM framing against the examples of RFC 7468 (sections 5 to 13): each
// reads with its label and the DER length the RFC's structure has, writes
// back byte for byte, and the readers take the certificates, the CRL, the
// request and the public and private keys.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/pem.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"
#include "tessarn/x509_crl.h"

namespace {

// Reads the whole file in binary mode, so line ends arrive unchanged for the byte comparison. A
// file that cannot be opened yields an empty string, which ExamplesReadAndWriteBack checks for
// before parsing.
std::string read_text(const std::string &name)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/pem-rfc7468/") + name,
                    std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

BIO *mem_of(const std::string &s)
{
    return BIO_new_mem_buf(s.data(), static_cast<int>(s.size()));
}

// A memory BIO over a file's text, which it keeps.
BIO *mem_of_file(const std::string &name)
{
    // The text is a local that dies on return, so it is written into the BIO's own storage instead
    // of going through mem_of, whose caller keeps the string alive until the BIO is freed.
    BIO *b = BIO_new(BIO_s_mem());
    const std::string text = read_text(name);
    BIO_write(b, text.data(), static_cast<int>(text.size()));
    return b;
}

TEST(PemRfc7468, ExamplesReadAndWriteBack)
{
    struct Case {
        const char *file, *label;
        // Length of the decoded body. For the P-384 public key it is 120: a 2-byte outer header,
        // 18 bytes of algorithm identifier, and a 100-byte bit string holding the 97-byte
        // uncompressed point.
        long der_len;
    } const cases[] = {
        {"rfc7468-s5-1-certificate.pem", "CERTIFICATE", 560},
        {"rfc7468-s5-2-certificate.pem", "CERTIFICATE", 413},
        {"rfc7468-s6-1-x509-crl.pem", "X509 CRL", 504},
        {"rfc7468-s7-1-certificate-request.pem", "CERTIFICATE REQUEST", 348},
        {"rfc7468-s8-1-pkcs7.pem", "PKCS7", 230},
        {"rfc7468-s9-1-cms.pem", "CMS", 134},
        {"rfc7468-s10-1-private-key.pem", "PRIVATE KEY", 135},
        {"rfc7468-s11-1-encrypted-private-key.pem", "ENCRYPTED PRIVATE KEY", 208},
        {"rfc7468-s12-1-attribute-certificate.pem", "ATTRIBUTE CERTIFICATE", 559},
        {"rfc7468-s13-1-public-key.pem", "PUBLIC KEY", 120},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string text = read_text(c.file);
        ASSERT_FALSE(text.empty());
        BIO *in = mem_of(text);
        char *name = nullptr, *header = nullptr;
        unsigned char *data = nullptr;
        long len = 0;
        // On success the reader hands over three separate allocations, name, header and data,
        // which are released with TSRN_free at the end of each round.
        ASSERT_EQ(PEM_read_bio(in, &name, &header, &data, &len), 1);
        BIO_free(in);
        EXPECT_STREQ(name, c.label);
        EXPECT_STREQ(header, "");
        EXPECT_EQ(len, c.der_len);
        // Guards the read of data[0] below. 0x30 is the DER tag of a SEQUENCE, the outer type of
        // all ten structures.
        ASSERT_GT(len, 1);
        EXPECT_EQ(data[0], 0x30);
        BIO *out = BIO_new(BIO_s_mem());
        ASSERT_GT(PEM_write_bio(out, name, header, data, len), 0);
        char *p = nullptr;
        const long n = BIO_get_mem_data(out, &p);
        // Equality with the full text also requires that the file holds just this one block,
        // wrapped and ended as the writer does it. The bytes at p belong to the BIO, so they are
        // copied before it is freed.
        EXPECT_EQ(std::string(p, static_cast<size_t>(n)), text);
        BIO_free(out);
        TSRN_free(name);
        TSRN_free(header);
        TSRN_free(data);
    }
}

TEST(PemRfc7468, TypedReaders)
{
    for (const char *file : {"rfc7468-s5-1-certificate.pem", "rfc7468-s5-2-certificate.pem"}) {
        BIO *in = mem_of_file(file);
        X509 *x = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
        EXPECT_NE(x, nullptr) << file;
        X509_free(x);
        BIO_free(in);
    }
    BIO *in = mem_of_file("rfc7468-s6-1-x509-crl.pem");
    X509_CRL *crl = PEM_read_bio_X509_CRL(in, nullptr, nullptr, nullptr);
    EXPECT_NE(crl, nullptr);
    X509_CRL_free(crl);
    BIO_free(in);
    // The request through the block reader and its DER codec.
    in = mem_of_file("rfc7468-s7-1-certificate-request.pem");
    unsigned char *der = nullptr;
    long len = 0;
    ASSERT_EQ(PEM_bytes_read_bio(&der, &len, nullptr, "CERTIFICATE REQUEST", in, nullptr,
                                 nullptr),
              1);
    const unsigned char *q = der;
    // The decoder advances q, not der, so der still points at the start of the allocation for
    // TSRN_free. Ending at der + len shows that the request fills the block with no trailing
    // bytes.
    X509_REQ *req = d2i_X509_REQ(nullptr, &q, len);
    EXPECT_NE(req, nullptr);
    EXPECT_EQ(q, der + len);
    X509_REQ_free(req);
    TSRN_free(der);
    BIO_free(in);
    // A P-384 public key and a secp256k1 private key.
    in = mem_of_file("rfc7468-s13-1-public-key.pem");
    EVP_PKEY *pub = PEM_read_bio_PUBKEY(in, nullptr, nullptr, nullptr);
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(EVP_PKEY_get_bits(pub), 384);
    EVP_PKEY_free(pub);
    BIO_free(in);
    in = mem_of_file("rfc7468-s10-1-private-key.pem");
    EVP_PKEY *priv = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
    ASSERT_NE(priv, nullptr);
    char group[32] = "";
    size_t glen = 0;
    EXPECT_EQ(EVP_PKEY_get_group_name(priv, group, sizeof(group), &glen), 1);
    EXPECT_STREQ(group, "secp256k1");
    EVP_PKEY_free(priv);
    BIO_free(in);
    // Leaves the error queue empty for whichever test runs next in this process.
    ERR_clear_error();
}

}  // namespace
