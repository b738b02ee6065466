// The algorithm objects and record overheads of suites.
#include <gtest/gtest.h>

#include "internal/obj_nids.h"
#include "ssl_local.h"

namespace {

// Looks suites up by their two-byte wire code and checks what the library derives from them:
// cipher and digest objects, record overhead, description lines and strength. The lookup id is the
// code with 0x03000000 added, so 0x002F becomes 0x0300002F. Tests that obtain algorithm objects
// run on a fixture with its own context, while the overhead and description tests need only the
// suite entry. Objects returned through an out parameter belong to the test, which frees them
// before reusing the variable.
const SSL_CIPHER *suite(uint32_t code)
{
    return ssl3_cipher_by_id(0x03000000U | code);
}

class SuiteObjects : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = SSL_CTX_new(TLS_method());
        // A fatal failure here makes gtest skip the test body, so the tests can use ctx without
        // checking it.
        ASSERT_NE(ctx, nullptr);
    }
    void TearDown() override { SSL_CTX_free(ctx); }
    SSL_CTX *ctx = nullptr;
};

TEST_F(SuiteObjects, CipherAndDigestOfASuite)
{
    const EVP_CIPHER *enc = nullptr;
    ASSERT_EQ(ssl_suite_cipher_object(ctx, suite(0x002F), &enc), 1);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(EVP_CIPHER_get_mode(enc), EVP_CIPH_CBC_MODE);
    EXPECT_EQ(EVP_CIPHER_get_key_length(enc), 16);
    EVP_CIPHER_free(const_cast<EVP_CIPHER *>(enc));

    // A suite without encryption still yields a cipher object, one with a zero-length key, so
    // success with a null pointer would be wrong here.
    ASSERT_EQ(ssl_suite_cipher_object(ctx, suite(0x0002), &enc), 1) << "NULL-SHA";
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(EVP_CIPHER_get_key_length(enc), 0);
    EVP_CIPHER_free(const_cast<EVP_CIPHER *>(enc));

    EXPECT_EQ(ssl_suite_cipher_object(ctx, suite(0x0096), &enc), 0) << "SEED is not offered";

    const EVP_MD *md = nullptr;
    int type = -1;
    size_t secret = 0;
    ASSERT_EQ(ssl_suite_digest_object(ctx, suite(0xC028), &md, &type, &secret), 1);
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(EVP_MD_get_size(md), 48);
    EXPECT_EQ(type, NID_HMAC);
    // The MAC secret is as long as the digest output, 48 bytes for SHA-384.
    EXPECT_EQ(secret, 48u);
    EVP_MD_free(const_cast<EVP_MD *>(md));
    // md and secret still hold the previous suite's values, so the null and 0 expected below also
    // prove that the call overwrites them.
    ASSERT_EQ(ssl_suite_digest_object(ctx, suite(0xC02F), &md, &type, &secret), 1);
    EXPECT_EQ(md, nullptr) << "AEAD suites have no MAC digest";
    EXPECT_EQ(secret, 0u);
}

TEST_F(SuiteObjects, RecordNumberCiphers)
{
    struct Row {
        uint32_t code;
        // Refusal needs -1 because 0 is a valid length: 0xC0B4 is an integrity-only suite whose
        // record number cipher takes no key.
        int key_len;  // -1: refused
    } const rows[] = {{0x1301, 16}, {0x1302, 32}, {0x1303, 32}, {0x1304, 16}, {0xC0B4, 0},
                      {0xC050, -1}};
    for (const Row &r : rows) {
        const EVP_CIPHER *enc = nullptr;
        const int ok = ssl_suite_record_number_cipher(ctx, suite(r.code), &enc);
        EXPECT_EQ(ok, r.key_len >= 0 ? 1 : 0) << std::hex << r.code;
        if (ok) {
            EXPECT_EQ(EVP_CIPHER_get_key_length(enc), r.key_len);
            EVP_CIPHER_free(const_cast<EVP_CIPHER *>(enc));
        }
    }
}

TEST_F(SuiteObjects, DigestsByIndexAndNid)
{
    EXPECT_EQ(ssl_digest_index_of_nid(NID_SHA256), 4);
    EXPECT_EQ(ssl_digest_index_of_nid(NID_MD5_SHA1), 9);
    EXPECT_EQ(ssl_digest_index_of_nid(NID_SM3), 14);
    // NID_HMAC is a valid identifier but names no digest in the table, hence -1.
    EXPECT_EQ(ssl_digest_index_of_nid(NID_HMAC), -1);
    ASSERT_NE(ssl_digest_by_index(ctx, 5), nullptr);
    // The digest is borrowed from the context here and not freed, unlike those from
    // ssl_suite_digest_object.
    EXPECT_EQ(EVP_MD_get_size(ssl_digest_by_index(ctx, 5)), 48);
    EXPECT_EQ(ssl_digest_by_index(ctx, 15), nullptr);
}

TEST(SuiteOverhead, PerSuite)
{
    struct Row {
        uint32_t code;
        int version;
        int ok;
        // For AEAD suites ext is the explicit nonce plus the tag: AES-GCM in TLS 1.2 takes 8 + 16
        // = 24, and DTLS 1.3 drops the nonce, leaving 16. ChaCha20-Poly1305 has no explicit nonce,
        // so it takes 16 in TLS 1.2 too. For CBC suites ext is the 16-byte IV, pad is the padding
        // length byte, and the MAC is counted separately.
        size_t mac, pad, block, ext;
    } const rows[] = {
        {0xC02F, TLS1_2_VERSION, 1, 0, 0, 0, 24},   // AES-GCM
        {0xC02F, DTLS1_3_VERSION, 1, 0, 0, 0, 16},
        {0xC050, TLS1_2_VERSION, 1, 0, 0, 0, 24},   // ARIA-GCM
        {0xC09C, TLS1_2_VERSION, 1, 0, 0, 0, 24},   // AES-CCM
        {0xC0A0, TLS1_2_VERSION, 1, 0, 0, 0, 16},   // AES-CCM with an 8-byte tag
        {0xC0A0, DTLS1_3_VERSION, 1, 0, 0, 0, 8},
        {0xCCA8, TLS1_2_VERSION, 1, 0, 0, 0, 16},   // ChaCha20-Poly1305
        {0x002F, TLS1_2_VERSION, 1, 20, 1, 16, 16}, // AES-128-CBC with SHA-1
        {0xC028, TLS1_2_VERSION, 1, 48, 1, 16, 16}, // AES-256-CBC with SHA-384
        {0x0002, TLS1_2_VERSION, 1, 20, 0, 0, 0},   // no encryption
        {0x0096, TLS1_2_VERSION, 0, 20, 0, 0, 0},   // SEED: no such cipher
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(suite(r.code)->name);
        // No row expects 9, so an output the call failed to write shows up as a mismatch.
        size_t mac = 9, pad = 9, block = 9, ext = 9;
        EXPECT_EQ(ssl_suite_record_overhead(suite(r.code), r.version, &mac, &pad, &block, &ext),
                  r.ok);
        // Sizes are compared only on success, so those in the SEED row have no effect.
        if (!r.ok)
            continue;
        EXPECT_EQ(mac, r.mac);
        EXPECT_EQ(pad, r.pad);
        EXPECT_EQ(block, r.block);
        EXPECT_EQ(ext, r.ext);
    }
}

TEST(SuiteDescription, OneLinePerSuite)
{
    char buf[128];
    ASSERT_NE(SSL_CIPHER_description(suite(0xC02C), buf, sizeof(buf)), nullptr);
    EXPECT_STREQ(buf, "ECDHE-ECDSA-AES256-GCM-SHA384  TLSv1.2 Kx=ECDH     Au=ECDSA "
                      "Enc=AESGCM(256)            Mac=AEAD\n");
    ASSERT_NE(SSL_CIPHER_description(suite(0x1301), buf, sizeof(buf)), nullptr);
    EXPECT_STREQ(buf, "TLS_AES_128_GCM_SHA256         TLSv1.3 Kx=any      Au=any   "
                      "Enc=AESGCM(128)            Mac=AEAD\n");
    // The limit applies to the buffer size given: 127 is refused, while the 128 used above is
    // accepted.
    EXPECT_EQ(SSL_CIPHER_description(suite(0x002F), buf, 127), nullptr) << "buffer too small";
    // Every row fits the line.
    for (unsigned i = 0; i < 167; i++) {
        // A null buffer makes the function allocate the line, which this loop must free. The loop
        // covers indexes 0 to 166, so a suite added to the table needs a higher bound to be
        // checked.
        char *line = SSL_CIPHER_description(ssl3_cipher_at(i), nullptr, 0);
        ASSERT_NE(line, nullptr);
        // At most 127 characters leaves room for the terminating zero in a 128-byte buffer.
        EXPECT_LT(strlen(line), 128u);
        EXPECT_EQ(line[strlen(line) - 1], '\n');
        EXPECT_EQ(strstr(line, "unknown"), nullptr) << line;
        TSRN_free(line);
    }
}

TEST(Compression, SharedListAndLookup)
{
    SSL_CTX *tls = SSL_CTX_new(TLS_method());
    SSL_CTX *dtls = SSL_CTX_new(DTLS_method());
    // Pointer equality shows that the TLS context shares the global list instead of copying it; a
    // DTLS context has none.
    EXPECT_EQ(tls->comp_methods, SSL_COMP_methods());
    EXPECT_EQ(dtls->comp_methods, nullptr);
    EXPECT_EQ(ssl_comp_find_by_id(nullptr, 1), nullptr);
    EXPECT_EQ(ssl_comp_find_by_id(SSL_COMP_methods(), 0), nullptr);
    EXPECT_EQ(ssl_comp_find_by_id(SSL_COMP_methods(), 999), nullptr);
    for (int i = 0; i < TESSARN_sk_num(SSL_COMP_methods()); i++) {
        auto *c = static_cast<const SSL_COMP *>(TESSARN_sk_value(SSL_COMP_methods(), i));
        // Getting the same pointer back also requires ids to be unique in the list. With an empty
        // list the loop checks nothing.
        EXPECT_EQ(ssl_comp_find_by_id(SSL_COMP_methods(), c->id), c);
    }
    SSL_CTX_free(dtls);
    SSL_CTX_free(tls);
}

TEST(SuiteChecked, SignallingSuitesNeedAll)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_method());
    SSL *s = SSL_new(ctx);
    // The cast relies on the SSL object sitting at the very start of its SSL_CONNECTION.
    auto *sc = reinterpret_cast<SSL_CONNECTION *>(s);
    const unsigned char scsv[2] = {0x56, 0x00}, aes[2] = {0x00, 0x2F};
    // The last argument decides whether signalling values count: 0x5600 is hidden with 0 and found
    // with 1, while an ordinary suite such as 0x002F is found with 0. SSL_CIPHER_find_by_bytes
    // finds the signalling value as well.
    EXPECT_EQ(ssl_cipher_from_bytes_checked(sc, scsv, 0), nullptr);
    ASSERT_NE(ssl_cipher_from_bytes_checked(sc, scsv, 1), nullptr);
    EXPECT_STREQ(SSL_CIPHER_find_by_bytes(s, scsv)->name, "TLS_FALLBACK_SCSV");
    EXPECT_STREQ(SSL_CIPHER_get_name(ssl_cipher_from_bytes_checked(sc, aes, 0)), "AES128-SHA");
    EXPECT_STREQ(SSL_CIPHER_short_name(nullptr), "(NONE)");
    int alg = 0;
    // The return value is the strength and alg the key length; they differ here because the 8-byte
    // tag limits the suite to 64 bits despite its 128-bit key.
    EXPECT_EQ(SSL_CIPHER_get_bits(suite(0xC0A0), &alg), 64);
    EXPECT_EQ(alg, 128);
    SSL_free(s);
    SSL_CTX_free(ctx);
}

}  // namespace
