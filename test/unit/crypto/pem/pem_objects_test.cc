// Typed PEM readers and writers: certificates, lists, public keys and
// PKCS#8 against Botan 2 in both directions, the private-key reader over
// the decoder chain and the legacy labels, and the info-list reader.
#include <gtest/gtest.h>

#include <botan/auto_rng.h>
#include <botan/data_src.h>
#include <botan/pem.h>
#include <botan/pkcs8.h>
#include <botan/rsa.h>
#include <botan/x509_key.h>
#include <botan/x509cert.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codec_provider.h"
#include "pem_local.h"
#include "pem_test_util.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/libctx.h"
#include "tessarn/objects.h"
#include "tessarn/params.h"
#include "tessarn/pem.h"
#include "tessarn/provider.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes read_vector(const std::string &rel)
{
    std::ifstream f(std::string(TESSARN_TEST_VECTORS_DIR "/") + rel, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

template <typename T>
Bytes der_of(const T *obj, int (*i2d)(const T *, unsigned char **))
{
    int n = i2d(obj, nullptr);
    Bytes out(n > 0 ? static_cast<size_t>(n) : 0);
    unsigned char *p = out.data();
    EXPECT_EQ(i2d(obj, &p), n);
    return out;
}

Bytes from_botan(const Botan::secure_vector<uint8_t> &v)
{
    return Bytes(v.begin(), v.end());
}

Bytes from_botan(const std::vector<uint8_t> &v)
{
    return Bytes(v.begin(), v.end());
}

class BotanPem : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        rng_ = new Botan::AutoSeeded_RNG;
        key_ = new Botan::RSA_PrivateKey(*rng_, 1024);
    }
    static void TearDownTestSuite()
    {
        delete key_;
        delete rng_;
    }
    static Botan::AutoSeeded_RNG *rng_;
    static Botan::RSA_PrivateKey *key_;
};

Botan::AutoSeeded_RNG *BotanPem::rng_;
Botan::RSA_PrivateKey *BotanPem::key_;

TEST_F(BotanPem, BotanBlocksReadHere)
{
    const Bytes pkcs8 = from_botan(Botan::PKCS8::BER_encode(*key_));
    const Bytes spki = from_botan(Botan::X509::BER_encode(*key_));
    const Bytes pkcs1 = from_botan(key_->private_key_bits());

    BIO *b = mem_of(Botan::PKCS8::PEM_encode(*key_));
    PKCS8_PRIV_KEY_INFO *p8 = PEM_read_bio_PKCS8_PRIV_KEY_INFO(b, nullptr, nullptr, nullptr);
    ASSERT_NE(p8, nullptr);
    EXPECT_EQ(der_of(p8, i2d_PKCS8_PRIV_KEY_INFO), pkcs8);
    PKCS8_PRIV_KEY_INFO_free(p8);
    BIO_free(b);

    b = mem_of(Botan::X509::PEM_encode(*key_));
    X509_PUBKEY *pub = PEM_read_bio_X509_PUBKEY(b, nullptr, nullptr, nullptr);
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(der_of(pub, i2d_X509_PUBKEY), spki);
    X509_PUBKEY_free(pub);
    BIO_free(b);

    b = mem_of(Botan::PEM_Code::encode(key_->private_key_bits(), "RSA PRIVATE KEY"));
    unsigned char *data = nullptr;
    long len = 0;
    ASSERT_EQ(PEM_bytes_read_bio(&data, &len, nullptr, "RSA PRIVATE KEY", b, nullptr, nullptr),
              1);
    EXPECT_EQ(Bytes(data, data + len), pkcs1);
    TSRN_free(data);
    BIO_free(b);

    // Encrypted PKCS#8 (PBES2, AES-256-CBC, PBKDF2 with HMAC-SHA-256).
    b = mem_of(Botan::PKCS8::PEM_encode_encrypted_pbkdf_iter(*key_, *rng_, "pass phrase", 1000,
                                                              "AES-256/CBC", "SHA-256"));
    X509_SIG *sig = PEM_read_bio_PKCS8(b, nullptr, nullptr, nullptr);
    ASSERT_NE(sig, nullptr);
    p8 = PKCS8_decrypt(sig, "pass phrase", 11);
    ASSERT_NE(p8, nullptr);
    EXPECT_EQ(der_of(p8, i2d_PKCS8_PRIV_KEY_INFO), pkcs8);
    PKCS8_PRIV_KEY_INFO_free(p8);
    X509_SIG_free(sig);
    BIO_free(b);

    // A certificate Botan made and prints as PEM.
    const Bytes cert_der = read_vector("x509/botan_rsa2048_ca.der");
    Botan::X509_Certificate bcert(cert_der.data(), cert_der.size());
    b = mem_of(bcert.PEM_encode());
    X509 *cert = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(der_of(cert, i2d_X509), cert_der);
    X509_free(cert);
    BIO_free(b);
    EXPECT_EQ(ERR_peek_error(), 0UL);
}

TEST_F(BotanPem, OurBlocksReadByBotan)
{
    const Bytes pkcs8 = from_botan(Botan::PKCS8::BER_encode(*key_));
    const unsigned char *p = pkcs8.data();
    PKCS8_PRIV_KEY_INFO *p8 =
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(pkcs8.size()));
    ASSERT_NE(p8, nullptr);

    struct Case {
        const char *what;
        const EVP_CIPHER *cipher;
    };
    for (const Case &c : {Case{"plain", nullptr}, Case{"AES-256-CBC", EVP_aes_256_cbc()},
                          Case{"AES-128-CBC", EVP_aes_128_cbc()}}) {
        SCOPED_TRACE(c.what);
        BIO *b = BIO_new(BIO_s_mem());
        ASSERT_EQ(tsrn_pem_write_p8inf(b, p8, c.cipher,
                                       reinterpret_cast<const unsigned char *>("secret"), 6,
                                       nullptr, nullptr, nullptr, nullptr),
                  1);
        std::string text = contents(b);
        BIO_free(b);
        EXPECT_EQ(text.rfind(c.cipher ? "-----BEGIN ENCRYPTED PRIVATE KEY-----\n"
                                      : "-----BEGIN PRIVATE KEY-----\n",
                             0),
                  0u);
        Botan::DataSource_Memory src(text);
        std::unique_ptr<Botan::Private_Key> k = Botan::PKCS8::load_key(src, std::string("secret"));
        ASSERT_TRUE(k);
        EXPECT_EQ(from_botan(k->private_key_info()), pkcs8);
    }

    const Bytes spki = from_botan(Botan::X509::BER_encode(*key_));
    p = spki.data();
    X509_PUBKEY *pub = d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(spki.size()));
    ASSERT_NE(pub, nullptr);
    BIO *b = BIO_new(BIO_s_mem());
    ASSERT_EQ(PEM_write_bio_X509_PUBKEY(b, pub), 1);
    {
        Botan::DataSource_Memory src(contents(b));
        std::unique_ptr<Botan::Public_Key> k(Botan::X509::load_key(src));
        ASSERT_TRUE(k);
        EXPECT_EQ(from_botan(k->subject_public_key()), spki);
    }
    BIO_free(b);
    X509_PUBKEY_free(pub);

    const Bytes cert_der = read_vector("x509/botan_rsa2048_ee.der");
    p = cert_der.data();
    X509 *cert = d2i_X509(nullptr, &p, static_cast<long>(cert_der.size()));
    ASSERT_NE(cert, nullptr);
    b = BIO_new(BIO_s_mem());
    ASSERT_EQ(PEM_write_bio_X509(b, cert), 1);
    {
        Botan::DataSource_Memory src(contents(b));
        Botan::X509_Certificate bcert(src);
        EXPECT_EQ(from_botan(bcert.BER_encode()), cert_der);
    }
    BIO_free(b);
    X509_free(cert);
    PKCS8_PRIV_KEY_INFO_free(p8);
}

TEST(PemTyped, BadBodiesLeaveObjectsAlone)
{
    const Bytes cert_der = read_vector("x509/botan_rsa2048_ca.der");
    const unsigned char *p = cert_der.data();
    X509 *cert = d2i_X509(nullptr, &p, static_cast<long>(cert_der.size()));
    ASSERT_NE(cert, nullptr);
    X509 *held = cert;
    BIO *b = mem_of("-----BEGIN CERTIFICATE-----\nMAMBAgM=\n-----END CERTIFICATE-----\n");
    ERR_clear_error();
    EXPECT_EQ(PEM_read_bio_X509(b, &held, nullptr, nullptr), nullptr);
    EXPECT_EQ(held, cert);
    EXPECT_EQ(der_of(cert, i2d_X509), cert_der);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), ERR_GET_REASON(ERR_R_ASN1_LIB));
    BIO_free(b);
    // A list where a certificate is expected: no start line.
    b = mem_of("-----BEGIN X509 CRL-----\nMAMBAgM=\n-----END X509 CRL-----\n");
    ERR_clear_error();
    EXPECT_EQ(PEM_read_bio_X509(b, &held, nullptr, nullptr), nullptr);
    EXPECT_EQ(held, cert);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PEM_R_NO_START_LINE);
    BIO_free(b);
    X509_free(cert);
    ERR_clear_error();
}

// ---- Private keys and info lists over the test codec provider ----

const Bytes kKeyDer = {0x30, 0x03, 0x01, 0x02, 0x03};
// PrivateKeyInfo { 0, { 1.3.6.1.4.1.59999.9.1 }, OCTET STRING { kKeyDer } }.
const Bytes kPkcs8 = {0x30, 0x18, 0x02, 0x01, 0x00, 0x30, 0x0C, 0x06, 0x0A, 0x2B,
                      0x06, 0x01, 0x04, 0x01, 0x83, 0xD4, 0x5F, 0x09, 0x01, 0x04,
                      0x05, 0x30, 0x03, 0x01, 0x02, 0x03};

std::string pem_of(const char *label, const Bytes &der, const EVP_CIPHER *enc = nullptr,
                   const char *pass = nullptr)
{
    struct Raw {
        static int i2d(const void *o, unsigned char **out)
        {
            const Bytes *b = static_cast<const Bytes *>(o);
            if (out != nullptr) {
                memcpy(*out, b->data(), b->size());
                *out += b->size();
            }
            return static_cast<int>(b->size());
        }
    };
    BIO *b = BIO_new(BIO_s_mem());
    EXPECT_EQ(PEM_ASN1_write_bio(Raw::i2d, label, b, &der, enc,
                                 reinterpret_cast<const unsigned char *>(pass),
                                 pass ? static_cast<int>(strlen(pass)) : 0, nullptr, nullptr),
              1);
    std::string s = contents(b);
    BIO_free(b);
    return s;
}

struct CountingCb {
    int calls = 0;
    static int cb(char *buf, int size, int, void *u)
    {
        auto *self = static_cast<CountingCb *>(u);
        ++self->calls;
        if (size < 6)
            return -1;
        memcpy(buf, "secret", 6);
        return 6;
    }
};

class PemKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        libctx_ = TSRN_LIB_CTX_new();
        ASSERT_NE(libctx_, nullptr);
        prov_ = codec_provider_load(libctx_, 0);
        ASSERT_NE(prov_, nullptr);
        deflt_ = TSRN_PROVIDER_load(libctx_, "default");
        ASSERT_NE(deflt_, nullptr);
        if (OBJ_txt2nid(CODEC_TESTKEY_OID) == 0)
            OBJ_create(CODEC_TESTKEY_OID, "TESTKEY", "TESTKEY");
        ERR_clear_error();
    }
    void TearDown() override
    {
        TSRN_PROVIDER_unload(prov_);
        TSRN_PROVIDER_unload(deflt_);
        TSRN_LIB_CTX_free(libctx_);
        ERR_clear_error();
    }
    EVP_PKEY *read(const std::string &text, CountingCb *cb, EVP_PKEY **x = nullptr)
    {
        BIO *b = mem_of(text);
        EVP_PKEY *k = PEM_read_bio_PrivateKey_ex(b, x, CountingCb::cb, cb, libctx_, nullptr);
        BIO_free(b);
        return k;
    }
    TSRN_LIB_CTX *libctx_ = nullptr;
    TSRN_PROVIDER *prov_ = nullptr;
    TSRN_PROVIDER *deflt_ = nullptr;
};

TEST_F(PemKeys, PrivateKeyFromEachForm)
{
    const std::string cert = pem_of("CERTIFICATE", read_vector("x509/botan_rsa2048_ca.der"));
    struct Case {
        const char *what;
        std::string text;
        int calls;
    };
    // The encrypted PKCS#8 record of kPkcs8 under "secret".
    std::string enc8;
    {
        const unsigned char *p = kPkcs8.data();
        PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(kPkcs8.size()));
        ASSERT_NE(p8, nullptr);
        BIO *b = BIO_new(BIO_s_mem());
        ASSERT_EQ(tsrn_pem_write_p8inf(b, p8, EVP_aes_128_cbc(),
                                       reinterpret_cast<const unsigned char *>("secret"), 6,
                                       nullptr, nullptr, nullptr, nullptr),
                  1);
        enc8 = contents(b);
        BIO_free(b);
        PKCS8_PRIV_KEY_INFO_free(p8);
    }
    const Case cases[] = {
        {"provider PEM", pem_of("TESTKEY", kKeyDer), 0},
        {"PKCS#8", pem_of("PRIVATE KEY", kPkcs8), 0},
        {"certificate, then PKCS#8", cert + pem_of("PRIVATE KEY", kPkcs8), 0},
        {"encrypted PKCS#8", enc8, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CountingCb cb;
        EVP_PKEY *old = EVP_PKEY_new();
        EVP_PKEY *held = old;
        EVP_PKEY *k = read(c.text, &cb, &held);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(held, k);
        EXPECT_TRUE(EVP_PKEY_is_a(k, "TESTKEY"));
        EXPECT_EQ(cb.calls, c.calls);
        EXPECT_EQ(ERR_peek_error(), 0UL);
        EVP_PKEY_free(k);
    }
}

TEST_F(PemKeys, TraditionalWriterUsesTheLegacyEncryption)
{
    CountingCb cb;
    EVP_PKEY *k = read(pem_of("TESTKEY", kKeyDer), &cb);
    ASSERT_NE(k, nullptr);
    BIO *b = BIO_new(BIO_s_mem());
    ASSERT_EQ(PEM_write_bio_PrivateKey_traditional(b, k, EVP_des_ede3_cbc(), nullptr, 0,
                                                   CountingCb::cb, &cb),
              1);
    EXPECT_EQ(cb.calls, 1);
    EXPECT_NE(contents(b).find("DEK-Info: DES-EDE3-CBC,"), std::string::npos);
    unsigned char *data = nullptr;
    long len = 0;
    ASSERT_EQ(PEM_bytes_read_bio(&data, &len, nullptr, "TESTKEY PRIVATE KEY", b, nullptr,
                                 const_cast<char *>("secret")),
              1);
    EXPECT_EQ(Bytes(data, data + len), kKeyDer);
    TSRN_free(data);
    BIO_free(b);
    // The PKCS#8 writer needs a PrivateKeyInfo encoder, which this key type
    // lacks: refused, nothing written.
    b = BIO_new(BIO_s_mem());
    EXPECT_EQ(PEM_write_bio_PrivateKey(b, k, nullptr, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(contents(b), "");
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PEM_R_UNSUPPORTED_PUBLIC_KEY_TYPE);
    ERR_clear_error();
    BIO_free(b);
    EVP_PKEY_free(k);
}

TEST_F(PemKeys, FailuresLeaveTheCallersKey)
{
    struct Case {
        const char *what;
        std::string text;
    };
    const Case cases[] = {
        {"no key at all", "nothing\n"},
        {"garbage PKCS#8", pem_of("PRIVATE KEY", {0x30, 0x01, 0x00})},
        {"public key only", pem_of("PUBLIC KEY", {0x30, 0x00})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CountingCb cb;
        EVP_PKEY *old = EVP_PKEY_new();
        EVP_PKEY *held = old;
        EXPECT_EQ(read(c.text, &cb, &held), nullptr);
        EXPECT_EQ(held, old);
        EXPECT_NE(ERR_peek_error(), 0UL);
        ERR_clear_error();
        EVP_PKEY_free(old);
    }
}

TEST_F(PemKeys, InfoListGroupsAndKeepsEncryptedKeys)
{
    const std::string c1 = pem_of("CERTIFICATE", read_vector("x509/botan_rsa2048_ca.der"));
    const std::string c2 = pem_of("X509 CERTIFICATE", read_vector("x509/botan_rsa2048_ee.der"));
    const std::string crl = pem_of("X509 CRL", read_vector("crl/certtool_p256.der"));
    const std::string key = pem_of("PRIVATE KEY", kPkcs8);
    const std::string enckey = pem_of("TESTKEY PRIVATE KEY", kKeyDer, EVP_aes_128_cbc(), "pw");
    const std::string other = pem_of("SOMETHING ELSE", kKeyDer);

    CountingCb cb;
    BIO *b = mem_of(c1 + key + other + c2 + crl + enckey);
    STACK_OF(X509_INFO) *sk = PEM_X509_INFO_read_bio_ex(b, nullptr, CountingCb::cb, &cb, libctx_,
                                                        nullptr);
    BIO_free(b);
    ASSERT_NE(sk, nullptr);
    ASSERT_EQ(sk_X509_INFO_num(sk), 2);
    X509_INFO *first = sk_X509_INFO_value(sk, 0);
    EXPECT_NE(first->x509, nullptr);
    ASSERT_NE(first->x_pkey, nullptr);
    EXPECT_NE(first->x_pkey->dec_pkey, nullptr);
    EXPECT_EQ(first->crl, nullptr);
    X509_INFO *second = sk_X509_INFO_value(sk, 1);
    EXPECT_NE(second->x509, nullptr);
    EXPECT_NE(second->crl, nullptr);
    ASSERT_NE(second->x_pkey, nullptr);
    EXPECT_EQ(second->x_pkey->dec_pkey, nullptr);
    EXPECT_NE(second->enc_data, nullptr);
    EXPECT_GT(second->enc_len, 0);
    EXPECT_EQ(second->enc_cipher.cipher != nullptr, true);
    EXPECT_EQ(cb.calls, 0);
    EXPECT_EQ(ERR_peek_error(), 0UL);

    // A damaged block later in the stream restores the caller's list.
    b = mem_of(c1 + "-----BEGIN CERTIFICATE-----\nTW@u\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(PEM_X509_INFO_read_bio_ex(b, sk, nullptr, nullptr, libctx_, nullptr), nullptr);
    EXPECT_EQ(sk_X509_INFO_num(sk), 2);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PEM_R_BAD_BASE64_DECODE);
    BIO_free(b);
    sk_X509_INFO_pop_free(sk, X509_INFO_free);
}

}  // namespace
