// The NULL cipher: pass-through, the TLS MAC strip on decryption, and a
// duplicate or a re-initialised context keeping to its direction.
#include <cstring>

#include "cipher_test_util.h"

using namespace cipher_test;

namespace {

// Gives each test a fetched NULL cipher and a fresh context that is not yet initialised. The tests
// choose the direction themselves, since the MAC is stripped on decryption alone.
class NullCipher : public DefaultProviderTest {
protected:
    void SetUp() override
    {
        // The base class must run first: it loads the provider that the fetch needs.
        DefaultProviderTest::SetUp();
        cipher = EVP_CIPHER_fetch(libctx, "NULL", nullptr);
        ASSERT_NE(cipher, nullptr);
        ctx = EVP_CIPHER_CTX_new();
    }
    void TearDown() override
    {
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
        DefaultProviderTest::TearDown();
    }
    // Sets how many bytes at the end of a decrypted record count as its MAC.
    void set_mac_size(EVP_CIPHER_CTX *c, size_t n)
    {
        TSRN_PARAM p[] = {TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_TLS_MAC_SIZE, &n),
                          TSRN_PARAM_construct_end()};
        ASSERT_EQ(EVP_CIPHER_CTX_set_params(c, p), 1);
    }
    // Copies the MAC split off by the last decryption, using the pointer and length the context
    // reports. The result is empty if there is no pointer.
    Bytes mac_of(EVP_CIPHER_CTX *c)
    {
        void *p = nullptr;
        TSRN_PARAM g[] = {TSRN_PARAM_construct_octet_ptr(TSRN_CIPHER_PARAM_TLS_MAC, &p, 0),
                          TSRN_PARAM_construct_end()};
        EXPECT_EQ(EVP_CIPHER_CTX_get_params(c, g), 1);
        auto *b = static_cast<unsigned char *>(p);
        return b == nullptr ? Bytes() : Bytes(b, b + g[0].return_size);
    }
    // Runs one record through c; the output length, or -1.
    int record(EVP_CIPHER_CTX *c, Bytes &rec)
    {
        int outl = 0;
        return EVP_CipherUpdate(c, rec.data(), &outl, rec.data(), (int)rec.size()) == 1 ? outl : -1;
    }
    EVP_CIPHER *cipher = nullptr;
    EVP_CIPHER_CTX *ctx = nullptr;
};

TEST_F(NullCipher, PassesDataThrough)
{
    ASSERT_EQ(EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr), 1);
    Bytes rec(10);
    for (size_t i = 0; i < rec.size(); i++)
        rec[i] = (uint8_t)(i + 1);
    const Bytes copy = rec;
    EXPECT_EQ(record(ctx, rec), 10);
    EXPECT_EQ(rec, copy);
    unsigned char out[10];
    int outl = -1;
    // The same data again with separate buffers, after the in-place run above.
    ASSERT_EQ(EVP_EncryptUpdate(ctx, out, &outl, copy.data(), 10), 1);
    EXPECT_EQ(Bytes(out, out + outl), copy);
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out, &outl), 1);
    EXPECT_EQ(outl, 0);
    // Starting from 9 shows that the zeros were really written.
    size_t keylen = 9, ivlen = 9;
    TSRN_PARAM g[] = {TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_KEYLEN, &keylen),
                      TSRN_PARAM_construct_size_t(TSRN_CIPHER_PARAM_IVLEN, &ivlen),
                      TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_CIPHER_CTX_get_params(ctx, g), 1);
    EXPECT_EQ(keylen, 0u);
    EXPECT_EQ(ivlen, 0u);
}

TEST_F(NullCipher, DecryptionStripsTheMac)
{
    ASSERT_EQ(EVP_DecryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr), 1);
    set_mac_size(ctx, 20);
    Bytes rec(30);
    for (size_t i = 0; i < rec.size(); i++)
        rec[i] = (uint8_t)i;
    // 30 - 20 = 10 bytes of data remain. Each byte holds its own index, so a MAC taken from the
    // wrong offset would not match.
    EXPECT_EQ(record(ctx, rec), 10);
    EXPECT_EQ(mac_of(ctx), Bytes(rec.begin() + 10, rec.end()));
    // One byte shorter than the MAC, so there is nothing valid to split.
    Bytes short_rec(19, 0);
    EXPECT_EQ(record(ctx, short_rec), -1);
}

TEST_F(NullCipher, DuplicateKeepsDirectionAndMacSize)
{
    ASSERT_EQ(EVP_DecryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr), 1);
    set_mac_size(ctx, 20);
    EVP_CIPHER_CTX *dup = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_CIPHER_CTX_copy(dup, ctx), 1);
    Bytes rec(32, 0x44);
    // The duplicate was given neither a direction nor a MAC size of its own; 32 - 20 = 12 shows it
    // took both from the source.
    EXPECT_EQ(record(dup, rec), 12);
    EXPECT_EQ(mac_of(dup).size(), 20u);
    EVP_CIPHER_CTX_free(dup);
}

TEST_F(NullCipher, DecryptInitTurnsAnEncryptingContextBack)
{
    ASSERT_EQ(EVP_EncryptInit_ex(ctx, cipher, nullptr, nullptr, nullptr), 1);
    set_mac_size(ctx, 20);
    Bytes rec(32, 0x55);
    EXPECT_EQ(record(ctx, rec), 32);  // encrypting: nothing stripped
    // The null cipher argument keeps the current cipher, and the MAC size set earlier survives the
    // change of direction, so 12 bytes remain.
    ASSERT_EQ(EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(record(ctx, rec), 12);
}

}  // namespace
