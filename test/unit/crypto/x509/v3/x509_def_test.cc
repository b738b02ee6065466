// Default certificate locations and PEM info records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tessarn/crypto.h"
#include "tessarn/x509.h"

namespace {

// Checks the built-in certificate paths and the life of a PEM info record. The directory and file
// getters must return the area path plus a fixed suffix, while the two environment getters return
// plain variable names. The record starts empty, is filled by hand and then freed as a whole.
TEST(X509Defaults, LocationsBelowTheArea)
{
    const char *area = X509_get_default_cert_area();
    ASSERT_NE(area, nullptr);
    ASSERT_NE(area[0], '\0');
    EXPECT_EQ(area[0], '/');
    const struct {
        const char *(*get)();
        const char *suffix;
    } paths[] = {
        {X509_get_default_cert_dir, "/certs"},
        {X509_get_default_cert_file, "/cert.pem"},
    };
    for (const auto &p : paths) {
        const char *first = p.get();
        ASSERT_NE(first, nullptr) << p.suffix;
        EXPECT_EQ(std::string(first), std::string(area) + p.suffix);
        // Compares pointers, not text: a second call must return the same string, not a fresh
        // copy.
        EXPECT_EQ(p.get(), first) << "derived once";
    }
    EXPECT_STREQ(X509_get_default_cert_dir_env(), "SSL_CERT_DIR");
    EXPECT_STREQ(X509_get_default_cert_file_env(), "SSL_CERT_FILE");
}

TEST(X509Info, FreesWhatItHolds)
{
    X509_INFO *info = X509_INFO_new();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->x509, nullptr);
    EXPECT_EQ(info->crl, nullptr);
    EXPECT_EQ(info->x_pkey, nullptr);
    EXPECT_EQ(info->enc_data, nullptr);
    EXPECT_EQ(info->enc_len, 0);
    EXPECT_EQ(info->enc_cipher.cipher, nullptr);
    // the leak checker of the sanitizer build sees anything left behind
    info->x509 = X509_new();
    info->x_pkey = X509_PKEY_new();
    info->enc_data = static_cast<char *>(TSRN_malloc(16));
    info->enc_len = 16;
    ASSERT_TRUE(info->x509 && info->x_pkey && info->enc_data);
    // The test frees none of the three members itself, so this call must release them along with
    // the record. Null is accepted too.
    X509_INFO_free(info);
    X509_INFO_free(nullptr);
}

}  // namespace
