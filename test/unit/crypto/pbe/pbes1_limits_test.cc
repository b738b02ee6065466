// PBES1 through a fetched "PBKDF1" (absent from the default provider, here
// supplied by a fixture provider), and the key and IV length limits every
// key set-up enforces before deriving anything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "err_queue.h"
#include "internal/obj_nids.h"
#include "pbkdf1_provider.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evperr.h"
#include "tessarn/libctx.h"
#include "tessarn/pkcs5.h"
#include "tessarn/provider.h"
#include "tessarn/x509.h"

namespace {

using Bytes = std::vector<unsigned char>;

// An array without a terminator, so sizeof gives exactly the 8 salt bytes that the tests later
// compare.
const unsigned char kSalt[8] = {'s', 'a', 'l', 't', 's', 'a', 'l', 't'};

// Gives each test its own library context with the default provider, a PBES1 identifier and a
// digest. fix_ stays null until a test loads the PBKDF1 provider, so the missing and the present
// KDF can both be tried.
class Pbes1 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx_ = TSRN_LIB_CTX_new();
        ASSERT_NE(ctx_, nullptr);
        def_ = TSRN_PROVIDER_load(ctx_, "default");
        ASSERT_NE(def_, nullptr);
        alg_ = PKCS5_pbe_set_ex(NID_PBE_MD5_DES, 5, kSalt, sizeof(kSalt), ctx_);
        ASSERT_NE(alg_, nullptr);
        // Differs from the MD5 named by the identifier, so finding SHA2-256 in the recorded call
        // shows that the digest argument is the one used.
        md_ = EVP_MD_fetch(ctx_, "SHA2-256", nullptr);
        ASSERT_NE(md_, nullptr);
    }
    void TearDown() override
    {
        // Release runs from the fetched objects to the providers and then to the context they were
        // loaded into.
        EVP_MD_free(md_);
        X509_ALGOR_free(alg_);
        if (fix_ != nullptr)
            TSRN_PROVIDER_unload(fix_);
        TSRN_PROVIDER_unload(def_);
        TSRN_LIB_CTX_free(ctx_);
    }
    // Only the parameter of alg_ is passed, so the cipher under test need not be the DES the
    // identifier names. Length -1 means a terminated password, and 1 asks for encryption.
    int keyivgen(EVP_CIPHER_CTX *c, const EVP_CIPHER *cipher)
    {
        return PKCS5_PBE_keyivgen_ex(c, "password", -1, alg_->parameter, cipher, md_, 1, ctx_,
                                     nullptr);
    }
    TSRN_LIB_CTX *ctx_ = nullptr;
    TSRN_PROVIDER *def_ = nullptr, *fix_ = nullptr;
    X509_ALGOR *alg_ = nullptr;
    EVP_MD *md_ = nullptr;
};

// Without a "PBKDF1" the set-up fails with the fetch error naming it.
TEST_F(Pbes1, FailsCleanlyWithoutKdf)
{
    // This fetch succeeds, which leaves the KDF as the missing part when keyivgen fails.
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(ctx_, "DES-EDE3-CBC", nullptr);
    ASSERT_NE(cipher, nullptr);
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    ERR_clear_error();
    EXPECT_EQ(keyivgen(c, cipher), 0);
    const char *data = nullptr;
    int flags = 0;
    // data points into the error queue, so the text must be checked before the queue is cleared.
    unsigned long e = ERR_peek_last_error_all(nullptr, nullptr, nullptr, &data, &flags);
    EXPECT_EQ(ERR_GET_LIB(e), ERR_LIB_EVP);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(std::string(data).find("PBKDF1"), std::string::npos) << data;
    ERR_clear_error();
    EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_free(cipher);
}

// With the fixture's KDF: the parameters reach it, the key is the start of
// its output and an 8-byte IV the bytes 8 to 15.
TEST_F(Pbes1, KeyAndIvFromFetchedKdf)
{
    fix_ = pbkdf1_fixture_load(ctx_);
    ASSERT_NE(fix_, nullptr);
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(ctx_, "DES-EDE3-CBC", nullptr);
    ASSERT_NE(cipher, nullptr);
    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    ASSERT_EQ(keyivgen(c, cipher), 1);
    const Pbkdf1Call &call = pbkdf1_fixture_last();
    EXPECT_EQ(call.pass, "password");
    EXPECT_EQ(call.salt, std::string(reinterpret_cast<const char *>(kSalt), sizeof(kSalt)));
    EXPECT_EQ(call.iter, 5u);
    EXPECT_EQ(call.digest, "SHA2-256");

    unsigned char key[24], iv[8];
    // The reference assumes that output byte i of the fixture's KDF is 0x40 + i. The key is then
    // 0x40 to 0x57, and the IV, bytes 8 to 15, is 0x48 to 0x4F, overlapping the key.
    for (int i = 0; i < 24; i++)
        key[i] = (unsigned char)(0x40 + i);
    for (int i = 0; i < 8; i++)
        iv[i] = (unsigned char)(0x48 + i);
    EVP_CIPHER_CTX *ref = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_CipherInit_ex(ref, cipher, nullptr, key, iv, 1), 1);
    const unsigned char block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char a[16], b[16];
    int na = 0, nb = 0;
    // Key and IV are compared through the ciphertext they produce. One 8-byte block plus a full
    // block of padding gives the 16 bytes compared.
    ASSERT_EQ(EVP_CipherUpdate(c, a, &na, block, 8), 1);
    ASSERT_EQ(EVP_CipherUpdate(ref, b, &nb, block, 8), 1);
    ASSERT_EQ(EVP_CipherFinal_ex(c, a + na, &na), 1);
    ASSERT_EQ(EVP_CipherFinal_ex(ref, b + nb, &nb), 1);
    EXPECT_EQ(Bytes(a, a + 16), Bytes(b, b + 16));
    EVP_CIPHER_CTX_free(ref);
    EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_free(cipher);
}

// Keys above 64 bytes and IVs above 16 bytes are refused by every key
// set-up before anything is derived.
TEST_F(Pbes1, OversizedKeyAndIvRefusedBeforeDerivation)
{
    fix_ = pbkdf1_fixture_load(ctx_);
    ASSERT_NE(fix_, nullptr);
    // The PKCS#12 and PBKDF2 set-ups need parameters of their own; the PBES1 one comes from SetUp.
    X509_ALGOR *p12 = PKCS5_pbe_set_ex(NID_PBE_SHA1_3DES, 5, kSalt, sizeof(kSalt), ctx_);
    X509_ALGOR *kdf = PKCS5_pbkdf2_set_ex(5, nullptr, 0, NID_hmacWithSHA256, 0, ctx_);
    ASSERT_NE(p12, nullptr);
    ASSERT_NE(kdf, nullptr);
    struct Case {
        const char *cipher;
        int reason;
    };
    for (const Case &cs : {Case{"WIDE-KEY-CBC", EVP_R_INVALID_KEY_LENGTH},
                           Case{"WIDE-IV-CBC", EVP_R_INVALID_IV_LENGTH}}) {
        SCOPED_TRACE(cs.cipher);
        EVP_CIPHER *cipher = EVP_CIPHER_fetch(ctx_, cs.cipher, nullptr);
        ASSERT_NE(cipher, nullptr);
        // Taken before the calls: the PBKDF1 provider is loaded and could derive, so an unchanged
        // count shows that the refusal came first.
        const int derives = pbkdf1_fixture_last().derives;
        EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
        ERR_clear_error();
        EXPECT_EQ(keyivgen(c, cipher), 0);
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_EVP, cs.reason));
        EXPECT_EQ(pbkdf1_fixture_last().derives, derives);

        EXPECT_EQ(PKCS12_PBE_keyivgen_ex(c, "password", -1, p12->parameter, cipher, md_, 1,
                                         ctx_, nullptr),
                  0);
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_EVP, cs.reason));

        // The PBKDF2 set-up is handed no cipher and takes it from the context, so the context must
        // carry the oversized one before the call.
        ASSERT_EQ(EVP_CipherInit_ex(c, cipher, nullptr, nullptr, nullptr, 1), 1);
        EXPECT_EQ(PKCS5_v2_PBKDF2_keyivgen_ex(c, "password", -1, kdf->parameter, nullptr,
                                              nullptr, 1, ctx_, nullptr),
                  0);
        EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_EVP, cs.reason));
        EVP_CIPHER_CTX_free(c);
        EVP_CIPHER_free(cipher);
    }
    X509_ALGOR_free(kdf);
    X509_ALGOR_free(p12);
}

}  // namespace
