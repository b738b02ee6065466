// Suite records by identifier, ciphers fetched for TLS use, and the ECC
// server certificate check.
#include <gtest/gtest.h>

#include <string>

#include "hs_fixtures.h"
#include "tessarn/err.h"
#include "tessarn/evp.h"

namespace hs_lookup_t {

// Only the id is set and the rest is zero, which is enough for the lookups that go by identifier.
SSL_CIPHER record(uint32_t id)
{
    SSL_CIPHER c{};
    c.id = id;
    return c;
}

// Identifiers compare as unsigned numbers, also through pointers.
TEST(HsLookup, CipherIdOrder)
{
    // The last two rows catch signed arithmetic: 0x80000000 read as a signed int is negative and
    // would sort below 0x7FFFFFFF, and 0 - 0xFFFFFFFF wraps to 1 in 32 bits, which would give the
    // wrong sign.
    const struct {
        uint32_t a, b;
        int want;
    } cases[] = {
        {0x0300C02B, 0x0300C02C, -1},
        {0x0300C02C, 0x0300C02B, 1},
        {0x03001301, 0x03001301, 0},
        {0x80000000, 0x7FFFFFFF, 1},
        {0x00000000, 0xFFFFFFFF, -1},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << tc.a << " " << tc.b);
        const SSL_CIPHER a = record(tc.a), b = record(tc.b);
        const SSL_CIPHER *pa = &a, *pb = &b;
        EXPECT_EQ(ssl_cipher_id_cmp(&a, &b), tc.want);
        EXPECT_EQ(ssl_cipher_ptr_id_cmp(&pa, &pb), tc.want);
    }
}

TEST(HsLookup, FindByIdExactOnly)
{
    // The entries must stay in ascending unsigned order for a search by halves; 0x8000FFFF is last
    // only when the top bit is not taken as a sign.
    const SSL_CIPHER table[] = {record(0x03000004), record(0x0300002F), record(0x03001301),
                                record(0x0300C02B), record(0x8000FFFF)};
    const size_t n = sizeof(table) / sizeof(table[0]);
    for (size_t i = 0; i < n; i++) {
        SSL_CIPHER key = record(table[i].id);
        // Comparing addresses shows that the result is the table's own entry and not the key.
        EXPECT_EQ(ssl_cipher_find_by_id(&key, table, n), &table[i]) << i;
    }
    // The misses lie just below the first entry, just above the second, just below the last, past
    // the end, and at zero.
    for (uint32_t id : {0x03000003u, 0x03000030u, 0x8000FFFEu, 0xFFFFFFFFu, 0u}) {
        SSL_CIPHER key = record(id);
        EXPECT_EQ(ssl_cipher_find_by_id(&key, table, n), nullptr) << std::hex << id;
    }
    SSL_CIPHER key = record(0x03000004);
    // The key equals the first entry, so only the count of 0 can make this null.
    EXPECT_EQ(ssl_cipher_find_by_id(&key, table, 0), nullptr);
    // The suite tables are searched the same way.
    const SSL_CIPHER *aes128gcm = ssl3_cipher_by_id(0x03001301);
    ASSERT_NE(aes128gcm, nullptr);
    EXPECT_STREQ(aes128gcm->stdname, "TLS_AES_128_GCM_SHA256");
}

// A cipher the providers lack gives null and leaves the error queue as it
// was; a fetched one is counted by retain and release.
TEST(HsLookup, CipherFetchLeavesNoError)
{
    ERR_clear_error();
    EXPECT_EQ(ssl_cipher_fetch(nullptr, "NO-SUCH-CIPHER", nullptr), nullptr);
    EXPECT_EQ(ERR_peek_error(), 0u);
    for (const char *name : {"AES-128-GCM", "DES-EDE3-CBC", "ChaCha20-Poly1305"}) {
        SCOPED_TRACE(name);
        const EVP_CIPHER *c = ssl_cipher_fetch(nullptr, name, nullptr);
        ASSERT_NE(c, nullptr);
        // The fetch gave one reference and this adds a second, hence the two releases below.
        EXPECT_EQ(ssl_cipher_retain(c), 1);
        ssl_cipher_release(c);
        ssl_cipher_release(c);
    }
    EXPECT_EQ(ERR_peek_error(), 0u);
    // Null counts as success for retain and is accepted by release, so code holding an optional
    // cipher or digest needs no check of its own.
    EXPECT_EQ(ssl_cipher_retain(nullptr), 1);
    ssl_cipher_release(nullptr);
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(ssl_digest_retain(md), 1);
    ssl_digest_release(md);
    ssl_digest_release(md);
    EXPECT_EQ(ssl_digest_retain(nullptr), 1);
}

// Only an ECDSA suite asks for the digital-signature key usage.
TEST(HsLookup, EccServerCertificateMustSign)
{
    // The second and third rows share a certificate and differ only in the suite, so the suite
    // alone decides the result.
    const struct {
        const char *cert;
        uint32_t suite;
        int want;
    } cases[] = {
        {"p256-leaf.pem", 0x0300C02B, 1},   // ECDHE-ECDSA-AES128-GCM-SHA256
        {"badku-leaf.pem", 0x0300C02B, 0},  // the same
        {"badku-leaf.pem", 0x0300C02F, 1},  // ECDHE-RSA-AES128-GCM-SHA256
        {"badku-leaf.pem", 0x03001301, 1},  // TLS_AES_128_GCM_SHA256
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.cert << " " << std::hex << tc.suite);
        hs_test::Conn c(TLS_client_method(), false, nullptr);
        // The fixture picks suites by standard name; these rows have identifiers, so it is built
        // without a suite and the field is set here.
        c.sc->new_cipher = ssl3_cipher_by_id(tc.suite);
        ASSERT_NE(c.sc->new_cipher, nullptr);
        X509 *x = hs_test::read_test_cert(tc.cert);
        ASSERT_NE(x, nullptr);
        ERR_clear_error();
        EXPECT_EQ(ssl_check_srvr_ecc_cert_and_alg(x, c.sc), tc.want);
        // An accepted certificate must leave the queue empty: ERR_peek_error then gives 0, whose
        // reason is 0 too.
        EXPECT_EQ(ERR_GET_REASON(ERR_peek_error()), tc.want == 0 ? SSL_R_ECC_CERT_NOT_FOR_SIGNING : 0);
        X509_free(x);
    }
}

}  // namespace hs_lookup_t
