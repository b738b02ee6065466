// Keys out of PKCS#8 PrivateKeyInfo and PKCS#12 containers: types that only
// a provider knows come back through the decoders, and every key read this
// way (from our own encoder or from files GnuTLS certtool wrote) can be
// written out again and reads back as the same key. An encrypted PKCS#8
// key asks for its pass phrase once, and a failure is reported once.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "crypto/evp_pkey.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/encoder.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/pem.h"
#include "tessarn/pkcs12.h"
#include "tessarn/x509.h"
#include "tessarn/x509_cert.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes read_vector(const std::string &rel)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::string err_text()
{
    char buf[256];
    ERR_error_string_n(ERR_peek_last_error(), buf, sizeof(buf));
    return buf;
}

PKCS8_PRIV_KEY_INFO *p8_of(const Bytes &der)
{
    const unsigned char *p = der.data();
    return d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
}

// PrivateKeyInfo DER of a key, from our own encoder.
Bytes encode_p8(EVP_PKEY *k)
{
    TSRN_ENCODER_CTX *ectx =
        TSRN_ENCODER_CTX_new_for_pkey(k, EVP_PKEY_KEYPAIR, "DER", "PrivateKeyInfo", nullptr);
    unsigned char *der = nullptr;
    size_t len = 0;
    Bytes out;
    if (ectx != nullptr && TSRN_ENCODER_to_data(ectx, &der, &len) == 1)
        out.assign(der, der + len);
    TSRN_free(der);
    TSRN_ENCODER_CTX_free(ectx);
    return out;
}

// Writes k as an unencrypted PEM PrivateKeyInfo and reads it back; the key
// read must be the same key.
void expect_writes_back(EVP_PKEY *k, const std::string &what)
{
    BIO *mem = BIO_new(BIO_s_mem());
    ASSERT_NE(mem, nullptr);
    ERR_clear_error();
    EXPECT_EQ(PEM_write_bio_PrivateKey(mem, k, nullptr, nullptr, 0, nullptr, nullptr), 1)
        << what << ": " << err_text();
    EVP_PKEY *back = PEM_read_bio_PrivateKey(mem, nullptr, nullptr, nullptr);
    EXPECT_NE(back, nullptr) << what;
    if (back != nullptr) {
        EXPECT_EQ(evp_pkey_compare_selected(k, back, EVP_PKEY_KEYPAIR), 1) << what;
    }
    EVP_PKEY_free(back);
    BIO_free(mem);
}

TEST(Pkcs8Keys, ProviderOnlyTypesComeThroughTheDecoders)
{
    for (const char *type : {"ML-DSA-44", "ML-KEM-768", "SLH-DSA-SHA2-128f"}) {
        SCOPED_TRACE(type);
        EVP_PKEY *k = EVP_PKEY_Q_keygen(nullptr, nullptr, type);
        ASSERT_NE(k, nullptr);
        Bytes der = encode_p8(k);
        ASSERT_FALSE(der.empty());
        PKCS8_PRIV_KEY_INFO *p8 = p8_of(der);
        ASSERT_NE(p8, nullptr);
        ERR_clear_error();
        EVP_PKEY *back = EVP_PKEY_from_pkcs8_ex(p8, nullptr, nullptr);
        ASSERT_NE(back, nullptr) << err_text();
        EXPECT_EQ(EVP_PKEY_is_a(back, type), 1);
        EXPECT_EQ(evp_pkey_compare_selected(k, back, EVP_PKEY_KEYPAIR), 1);
        expect_writes_back(back, type);
        EVP_PKEY_free(back);
        PKCS8_PRIV_KEY_INFO_free(p8);
        EVP_PKEY_free(k);
    }
}

TEST(Pkcs8Keys, CerttoolPrivateKeyInfoWritesBack)
{
    for (const char *file :
         {"gnutls/p8_rsa_plain.der", "gnutls/p8_ec_plain.der", "gnutls/p8_ed25519_plain.der"}) {
        SCOPED_TRACE(file);
        Bytes der = read_vector(file);
        PKCS8_PRIV_KEY_INFO *p8 = p8_of(der);
        ASSERT_NE(p8, nullptr);
        EVP_PKEY *k = EVP_PKEY_from_pkcs8_ex(p8, nullptr, nullptr);
        ASSERT_NE(k, nullptr) << err_text();
        expect_writes_back(k, file);
        EVP_PKEY_free(k);

        // The legacy key method's key writes back too.
        k = evp_pkcs82pkey_legacy(p8, nullptr, nullptr);
        ASSERT_NE(k, nullptr) << err_text();
        expect_writes_back(k, std::string(file) + " (legacy)");
        EVP_PKEY_free(k);
        PKCS8_PRIV_KEY_INFO_free(p8);
    }
}

TEST(Pkcs8Keys, CerttoolPkcs12KeyWritesBack)
{
    for (const char *file : {"pkcs12/certtool_aes128_sha256.p12",
                             "pkcs12/certtool_aes256_sha256_ec.p12",
                             "pkcs12/certtool_ed25519.p12"}) {
        SCOPED_TRACE(file);
        Bytes der = read_vector(file);
        const unsigned char *p = der.data();
        PKCS12 *p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(der.size()));
        ASSERT_NE(p12, nullptr);
        EVP_PKEY *k = nullptr;
        X509 *cert = nullptr;
        ASSERT_EQ(PKCS12_parse(p12, "password", &k, &cert, nullptr), 1) << err_text();
        ASSERT_NE(k, nullptr);
        ASSERT_NE(cert, nullptr);
        EXPECT_EQ(X509_check_private_key(cert, k), 1);
        expect_writes_back(k, file);
        EVP_PKEY_free(k);
        X509_free(cert);
        PKCS12_free(p12);
    }
}

struct Asker {
    const char *answer;  // nullptr: the user cancels
    int calls = 0;
};

int ask(char *buf, int size, int, void *u)
{
    auto *a = static_cast<Asker *>(u);
    a->calls++;
    if (a->answer == nullptr)
        return -1;
    const int n = static_cast<int>(strlen(a->answer));
    if (n > size)
        return -1;
    memcpy(buf, a->answer, static_cast<size_t>(n));
    return n;
}

// How often each (library, reason) pair stands on the queue; empties it.
std::map<std::pair<int, int>, int> queued()
{
    std::map<std::pair<int, int>, int> seen;
    for (unsigned long e; (e = ERR_get_error()) != 0;)
        seen[{ERR_GET_LIB(e), ERR_GET_REASON(e)}]++;
    return seen;
}

TEST(Pkcs8Keys, PassPhraseAskedOnceAndFailuresReportedOnce)
{
    // certtool's PBES2 (AES-128) key under "Tessarn-pw", as PEM.
    const Bytes der = read_vector("gnutls/p8_ec_aes128.der");
    BIO *pem = BIO_new(BIO_s_mem());
    ASSERT_GT(PEM_write_bio(pem, "ENCRYPTED PRIVATE KEY", nullptr, der.data(),
                            static_cast<long>(der.size())),
              0);
    char *text = nullptr;
    const long n = BIO_get_mem_data(pem, &text);
    const std::string block(text, static_cast<size_t>(n));
    BIO_free(pem);

    struct Case {
        const char *answer;
        bool loads;
    } const cases[] = {{nullptr, false}, {"wrong-pw", false}, {"Tessarn-pw", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer != nullptr ? c.answer : "cancelled");
        ERR_clear_error();
        Asker a{c.answer};
        BIO *in = BIO_new_mem_buf(block.data(), static_cast<int>(block.size()));
        EVP_PKEY *k = PEM_read_bio_PrivateKey(in, nullptr, ask, &a);
        BIO_free(in);
        EXPECT_EQ(k != nullptr, c.loads);
        EXPECT_EQ(a.calls, 1);
        for (const auto &[err, count] : queued())
            EXPECT_EQ(count, 1) << "library " << err.first << " reason " << err.second;
        EVP_PKEY_free(k);
    }
}

}  // namespace
