// Errors a user can act on: a peer of another key type names both types;
// reading a private key from text that holds no key block, or a damaged
// one, says so as the certificate reader does; asking a key for a
// parameter it does not know leaves an error naming the parameter.
#include <gtest/gtest.h>

#include <string>

#include "err_queue.h"
#include "tessarn/bio.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"
#include "tessarn/evp_pkey.h"
#include "tessarn/pem.h"
#include "tessarn/x509.h"

namespace {

using LastError = tsrn_test::LastErrorData;

LastError last_error()
{
    return tsrn_test::last_error_data();
}

TEST(KeyErrors, PeerOfAnotherTypeNamesBothTypes)
{
    EVP_PKEY *x25519 = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    EVP_PKEY *x448 = EVP_PKEY_Q_keygen(nullptr, nullptr, "X448");
    ASSERT_TRUE(x25519 != nullptr && x448 != nullptr);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, x25519, nullptr);
    ASSERT_EQ(EVP_PKEY_derive_init(ctx), 1);
    ERR_clear_error();
    EXPECT_EQ(EVP_PKEY_derive_set_peer(ctx, x448), -1);
    const LastError e = last_error();
    EXPECT_EQ(e.lib, ERR_LIB_EVP);
    EXPECT_NE(e.data.find("X448"), std::string::npos) << e.data;
    EXPECT_NE(e.data.find("X25519"), std::string::npos) << e.data;
    ERR_clear_error();
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(x25519);
    EVP_PKEY_free(x448);
}

TEST(KeyErrors, PrivateKeyReaderSaysWhatTheTextHolds)
{
    EVP_PKEY *k = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    ASSERT_NE(k, nullptr);
    BIO *mem = BIO_new(BIO_s_mem());
    ASSERT_EQ(PEM_write_bio_PUBKEY(mem, k), 1);
    char *p = nullptr;
    const long n = BIO_get_mem_data(mem, &p);
    const std::string pubkey(p, static_cast<size_t>(n));
    BIO_free(mem);
    EVP_PKEY_free(k);
    const std::string truncated = "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VuBCIEIA==\n";
    struct Case {
        const char *what;
        std::string text;
        int reason;
    } const cases[] = {
        {"garbage", "no key here\n", PEM_R_NO_START_LINE},
        {"a public-key block", pubkey, PEM_R_NO_START_LINE},
        {"a block without its end line", truncated, PEM_R_BAD_END_LINE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ERR_clear_error();
        BIO *in = BIO_new_mem_buf(c.text.data(), static_cast<int>(c.text.size()));
        EXPECT_EQ(PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr), nullptr);
        BIO_free(in);
        const LastError e = last_error();
        EXPECT_EQ(e.lib, ERR_LIB_PEM);
        EXPECT_EQ(e.reason, c.reason);
        ERR_clear_error();
    }
}

TEST(KeyErrors, UnknownParameterIsNamed)
{
    EVP_PKEY *k = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    ASSERT_NE(k, nullptr);
    ERR_clear_error();
    unsigned char buf[64];
    size_t len = 0;
    EXPECT_EQ(EVP_PKEY_get_octet_string_param(k, "no-such-parameter", buf, sizeof(buf), &len), 0);
    const LastError e = last_error();
    EXPECT_EQ(e.lib, ERR_LIB_EVP);
    EXPECT_EQ(e.reason, EVP_R_CANNOT_GET_PARAMETERS);
    EXPECT_NE(e.data.find("no-such-parameter"), std::string::npos) << e.data;
    // A parameter the key has leaves no error.
    ERR_clear_error();
    EXPECT_EQ(EVP_PKEY_get_octet_string_param(k, "pub", buf, sizeof(buf), &len), 1);
    EXPECT_EQ(len, 32u);
    EXPECT_EQ(ERR_peek_error(), 0u);
    EVP_PKEY_free(k);
}

}  // namespace
