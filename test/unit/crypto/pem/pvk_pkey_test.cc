// Key blobs and PVK files over key objects: blob -> key object -> blob is
// byte-identical for RSA and DSA, public and private; the key-object calls
// write what the typed RSA and DSA calls write; keys made by the default
// provider write like their legacy twins; other key types and damaged
// input are refused without output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pvk_provider.h"
#include "tessarn/bio.h"
#include "tessarn/crypto.h"
#include "tessarn/dsa.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey_legacy.h"
#include "tessarn/libctx.h"
#include "tessarn/pem.h"
#include "tessarn/provider.h"
#include "tessarn/rsa.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes drain(BIO *b)
{
    char *data = nullptr;
    const long n = BIO_get_mem_data(b, &data);
    return Bytes(data, data + (n > 0 ? n : 0));
}

BIO *bio_of(const Bytes &data)
{
    BIO *b = BIO_new(BIO_s_mem());
    BIO_write(b, data.data(), static_cast<int>(data.size()));
    return b;
}

int pass_cb(char *buf, int size, int, void *u)
{
    const auto *s = static_cast<const std::string *>(u);
    const int n = static_cast<int>(s->size());
    if (n > size)
        return -1;
    memcpy(buf, s->data(), s->size());
    return n;
}

// One test key: a key object, and its blobs and plain PVK as the typed
// calls write them.
struct Kind {
    const char *name;
    EVP_PKEY *pkey;
    Bytes pub, priv, pvk;
};

class PvkPkeyTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        RSA *rsa = pvk_fixture_rsa_key(1024);
        DSA *dsa = pvk_fixture_dsa_key();
        ASSERT_NE(rsa, nullptr);
        ASSERT_NE(dsa, nullptr);
        kinds_[0] = {
            "RSA", EVP_PKEY_new(), typed(i2b_RSA_bio, rsa, 1), typed(i2b_RSA_bio, rsa, 0), {}};
        ASSERT_EQ(EVP_PKEY_set1_RSA(kinds_[0].pkey, rsa), 1);
        kinds_[1] = {
            "DSA", EVP_PKEY_new(), typed(i2b_DSA_bio, dsa, 1), typed(i2b_DSA_bio, dsa, 0), {}};
        ASSERT_EQ(EVP_PKEY_set1_DSA(kinds_[1].pkey, dsa), 1);
        unsigned char *buf = nullptr;
        int n = i2b_RSA_PVK(&buf, rsa, 0, nullptr, nullptr, nullptr, nullptr);
        kinds_[0].pvk.assign(buf, buf + n);
        TSRN_free(buf);
        buf = nullptr;
        n = i2b_DSA_PVK(&buf, dsa, 0, nullptr, nullptr, nullptr, nullptr);
        kinds_[1].pvk.assign(buf, buf + n);
        TSRN_free(buf);
        RSA_release(rsa);
        DSA_release(dsa);
    }
    static void TearDownTestSuite()
    {
        for (Kind &k : kinds_)
            EVP_PKEY_free(k.pkey);
    }
    void TearDown() override { ERR_clear_error(); }

    // The blob a typed BIO writer (i2b_RSA_bio or i2b_DSA_bio) makes.
    template <typename K>
    static Bytes typed(int (*writer)(BIO *, const K *, int), const K *key, int ispub)
    {
        BIO *b = BIO_new(BIO_s_mem());
        EXPECT_GT(writer(b, key, ispub), 0);
        Bytes out = drain(b);
        BIO_free(b);
        return out;
    }
    // The blob a key object writes, or empty.
    static Bytes blob_of(const EVP_PKEY *pk, int ispub)
    {
        BIO *b = BIO_new(BIO_s_mem());
        const int n = ispub ? i2b_PublicKey_bio(b, pk) : i2b_PrivateKey_bio(b, pk);
        Bytes out = drain(b);
        BIO_free(b);
        EXPECT_EQ(n, n < 0 ? -1 : static_cast<int>(out.size()));
        return out;
    }

    static Kind kinds_[2];
};

Kind PvkPkeyTest::kinds_[2];

TEST_F(PvkPkeyTest, BlobsRoundTripThroughKeyObjects)
{
    for (const Kind &k : kinds_) {
        for (int ispub : {0, 1}) {
            SCOPED_TRACE(std::string(k.name) + (ispub ? " public" : " private"));
            const Bytes &want = ispub ? k.pub : k.priv;
            ASSERT_EQ(blob_of(k.pkey, ispub), want);

            // From memory: the cursor moves past the numbers read (a DSA
            // reader stops before the seed record).
            const unsigned char *p = want.data();
            const long n = static_cast<long>(want.size());
            EVP_PKEY *back = ispub ? b2i_PublicKey(&p, n) : b2i_PrivateKey(&p, n);
            ASSERT_NE(back, nullptr);
            EXPECT_TRUE(EVP_PKEY_is_a(back, k.name));
            EXPECT_EQ(p, want.data() + want.size() - (strcmp(k.name, "DSA") == 0 ? 24 : 0));
            EXPECT_EQ(blob_of(back, ispub), want);
            EVP_PKEY_free(back);

            // From a BIO holding two blobs: each read takes exactly one.
            Bytes twice = want;
            twice.insert(twice.end(), want.begin(), want.end());
            BIO *b = bio_of(twice);
            for (int i = 0; i < 2; i++) {
                back = ispub ? b2i_PublicKey_bio(b) : b2i_PrivateKey_bio(b);
                ASSERT_NE(back, nullptr) << i;
                EXPECT_EQ(blob_of(back, ispub), want);
                EVP_PKEY_free(back);
            }
            EXPECT_EQ(BIO_ctrl_pending(b), 0u);
            BIO_free(b);

            // The other visibility is refused.
            p = want.data();
            ERR_clear_error();
            EXPECT_EQ(ispub ? b2i_PrivateKey(&p, n) : b2i_PublicKey(&p, n), nullptr);
            EXPECT_EQ(p, want.data());
            EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()),
                      ispub ? PEM_R_EXPECTING_PRIVATE_KEY_BLOB : PEM_R_EXPECTING_PUBLIC_KEY_BLOB);
        }
        // A private blob also writes the public blob.
        const unsigned char *p = k.priv.data();
        EVP_PKEY *back = b2i_PrivateKey(&p, static_cast<long>(k.priv.size()));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(blob_of(back, 1), k.pub);
        EVP_PKEY_free(back);
    }
}

TEST_F(PvkPkeyTest, PvkRoundTripsThroughKeyObjects)
{
    TSRN_LIB_CTX *libctx = TSRN_LIB_CTX_new();
    TSRN_PROVIDER *deflt = TSRN_PROVIDER_load(libctx, "default");
    TSRN_PROVIDER *prov = pvk_fixture_load(libctx);
    ASSERT_NE(prov, nullptr);
    std::string phrase = "key object pass phrase";
    for (const Kind &k : kinds_) {
        SCOPED_TRACE(k.name);
        // Lengths agree with the typed writer's.
        EXPECT_EQ(i2b_PVK(nullptr, k.pkey, 0, nullptr, nullptr, libctx, nullptr),
                  static_cast<int>(k.pvk.size()));
        EXPECT_EQ(i2b_PVK(nullptr, k.pkey, 2, nullptr, nullptr, libctx, nullptr),
                  static_cast<int>(k.pvk.size()) + 16);
        unsigned char *buf = nullptr;
        ASSERT_EQ(i2b_PVK(&buf, k.pkey, 0, nullptr, nullptr, libctx, nullptr),
                  static_cast<int>(k.pvk.size()));
        EXPECT_EQ(Bytes(buf, buf + k.pvk.size()), k.pvk);
        TSRN_free(buf);

        for (int level : {0, 1, 2}) {
            SCOPED_TRACE(level);
            BIO *b = BIO_new(BIO_s_mem());
            ASSERT_GT(i2b_PVK_bio_ex(b, k.pkey, level, pass_cb, &phrase, libctx, nullptr), 0);
            EVP_PKEY *back = b2i_PVK_bio_ex(b, pass_cb, &phrase, libctx, nullptr);
            BIO_free(b);
            ASSERT_NE(back, nullptr);
            EXPECT_TRUE(EVP_PKEY_is_a(back, k.name));
            EXPECT_EQ(blob_of(back, 0), k.priv);
            EVP_PKEY_free(back);
        }
        // Plain files need neither the library context nor a passphrase.
        BIO *b = BIO_new(BIO_s_mem());
        ASSERT_EQ(i2b_PVK_bio(b, k.pkey, 0, nullptr, nullptr), static_cast<int>(k.pvk.size()));
        EXPECT_EQ(drain(b), k.pvk);
        EVP_PKEY *back = b2i_PVK_bio(b, nullptr, nullptr);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(blob_of(back, 0), k.priv);
        EVP_PKEY_free(back);
        BIO_free(b);

        // A wrong passphrase.
        b = BIO_new(BIO_s_mem());
        ASSERT_GT(i2b_PVK_bio_ex(b, k.pkey, 2, pass_cb, &phrase, libctx, nullptr), 0);
        std::string wrong = "not the phrase";
        ERR_clear_error();
        EXPECT_EQ(b2i_PVK_bio_ex(b, pass_cb, &wrong, libctx, nullptr), nullptr);
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PEM_R_BAD_DECRYPT);
        BIO_free(b);
    }
    TSRN_PROVIDER_unload(prov);
    TSRN_PROVIDER_unload(deflt);
    TSRN_LIB_CTX_free(libctx);
}

// A key made by the default provider writes the blob of its legacy copy,
// which reads back to a key that writes the same.
TEST_F(PvkPkeyTest, ProviderKeysWriteLikeTheirLegacyKeys)
{
    EVP_PKEY *pk = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024));
    ASSERT_NE(pk, nullptr);
    RSA *rsa = EVP_PKEY_get1_RSA(pk);
    ASSERT_NE(rsa, nullptr);
    for (int ispub : {0, 1}) {
        const Bytes blob = blob_of(pk, ispub);
        EXPECT_EQ(blob, typed(i2b_RSA_bio, rsa, ispub));
        const unsigned char *p = blob.data();
        const long n = static_cast<long>(blob.size());
        EVP_PKEY *back = ispub ? b2i_PublicKey(&p, n) : b2i_PrivateKey(&p, n);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(blob_of(back, ispub), blob);
        EVP_PKEY_free(back);
    }
    RSA_release(rsa);
    EVP_PKEY_free(pk);
}

TEST_F(PvkPkeyTest, RefusalsWriteNothing)
{
    // Key objects without an RSA or DSA key.
    EVP_PKEY *ec = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ASSERT_NE(ec, nullptr);
    EVP_PKEY *empty = EVP_PKEY_new();
    for (EVP_PKEY *pk : {ec, empty}) {
        BIO *b = BIO_new(BIO_s_mem());
        EXPECT_EQ(i2b_PrivateKey_bio(b, pk), -1);
        EXPECT_EQ(i2b_PublicKey_bio(b, pk), -1);
        EXPECT_EQ(i2b_PVK_bio(b, pk, 0, nullptr, nullptr), -1);
        EXPECT_EQ(BIO_ctrl_pending(b), 0u);
        unsigned char *buf = nullptr;
        EXPECT_EQ(i2b_PVK(&buf, pk, 0, nullptr, nullptr, nullptr, nullptr), -1);
        EXPECT_EQ(buf, nullptr);
        BIO_free(b);
    }
    EVP_PKEY_free(empty);
    EVP_PKEY_free(ec);

    // Damaged input: one reason each, no key.
    const Bytes &priv = kinds_[0].priv;
    Bytes bad_version = priv;
    bad_version[1] = 3;
    struct Case {
        const char *what;
        Bytes data;
        int reason;  // the newest error
    };
    const Case cases[] = {
        {"short header", Bytes(priv.begin(), priv.begin() + 15), PEM_R_KEYBLOB_TOO_SHORT},
        {"short body", Bytes(priv.begin(), priv.end() - 1), PEM_R_KEYBLOB_TOO_SHORT},
        {"bad version", bad_version, PEM_R_KEYBLOB_HEADER_PARSE_ERROR},
        {"public blob", kinds_[0].pub, PEM_R_KEYBLOB_HEADER_PARSE_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ERR_clear_error();
        BIO *b = bio_of(c.data);
        EXPECT_EQ(b2i_PrivateKey_bio(b), nullptr);
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), c.reason);
        BIO_free(b);
    }
    ERR_clear_error();
    const unsigned char *p = priv.data();
    EXPECT_EQ(b2i_PrivateKey(&p, -1), nullptr);
    EXPECT_EQ(p, priv.data());
    BIO *b = bio_of(Bytes(kinds_[1].pvk.begin(), kinds_[1].pvk.end() - 1));
    EXPECT_EQ(b2i_PVK_bio(b, nullptr, nullptr), nullptr);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), PEM_R_PVK_DATA_TOO_SHORT);
    BIO_free(b);
}

}  // namespace
