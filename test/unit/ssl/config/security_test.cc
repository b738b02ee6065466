// Security levels: the built-in callback for every operation, the level
// clamp, and the certificate-set constructor's limits.
#include <gtest/gtest.h>

#include "config_fixtures.h"
#include "tessarn/dh.h"
#include "tessarn/evp_pkey_legacy.h"

namespace {

using cfgtest::Pair;

// Looks a suite up by its id. A miss is reported as a test failure but null is still returned, and
// the table test would then run that row as if it had no suite.
const SSL_CIPHER *suite(uint32_t id)
{
    const SSL_CIPHER *c = ssl3_cipher_by_id(id);
    EXPECT_NE(c, nullptr) << std::hex << id;
    return c;
}

struct SecCase {
    int level;
    int op;
    int bits;  // -1: the suite's strength
    int nid;
    uint32_t suite_id;  // 0: no suite
    int allowed;
};

TEST(SecurityLevels, DefaultCallbackTable)
{
    // The low 16 bits are the suite's number in the TLS protocol, such as 0x1301 in 0x03001301.
    constexpr uint32_t kAes128Sha256 = 0x0300003C, kEcdheRsaGcm = 0x0300C02F,
                       kTls13Aes128 = 0x03001301, kEcdheRsaAes256Sha = 0x0300C014,
                       kRsaAes128Sha = 0x0300002F, kAdhAes128Sha = 0x03000034;
    // Strength is not the only criterion. At level 3 the 128-bit RSA key exchange suite fails for
    // lack of forward secrecy while the ECDHE one passes, and at level 1 the anonymous suite fails
    // for lack of authentication. Level 0 still refuses DH below 80 bits. Level 9 acts as 5, so
    // 255 bits fail and 256 pass; level -3 acts as 0.
    const SecCase cases[] = {
        // Protocol versions (the NID argument).
        {0, SSL_SECOP_VERSION, 0, 0x0300, 0, 1},
        {1, SSL_SECOP_VERSION, 0, 0x0302, 0, 0},
        {1, SSL_SECOP_VERSION, 0, 0x0303, 0, 1},
        {2, SSL_SECOP_VERSION, 0, 0x0301, 0, 0},
        {4, SSL_SECOP_VERSION, 0, 0x0304, 0, 1},
        // Suites.
        {3, SSL_SECOP_CIPHER_SUPPORTED, -1, 0, kAes128Sha256, 0},
        {3, SSL_SECOP_CIPHER_SHARED, -1, 0, kEcdheRsaGcm, 1},
        {3, SSL_SECOP_CIPHER_CHECK, -1, 0, kTls13Aes128, 1},
        {2, SSL_SECOP_CIPHER_SUPPORTED, -1, 0, kAes128Sha256, 1},
        {2, SSL_SECOP_CIPHER_SUPPORTED, -1, 0, kEcdheRsaAes256Sha, 1},
        {3, SSL_SECOP_CIPHER_SUPPORTED, -1, 0, kEcdheRsaAes256Sha, 1},
        {4, SSL_SECOP_CIPHER_SUPPORTED, -1, 0, kEcdheRsaAes256Sha, 0},
        {4, SSL_SECOP_CIPHER_SUPPORTED, 256, 0, kEcdheRsaAes256Sha, 0},
        {1, SSL_SECOP_CIPHER_SUPPORTED, -1, 0, kAdhAes128Sha, 0},
        {0, SSL_SECOP_CIPHER_SUPPORTED, -1, 0, kAdhAes128Sha, 1},
        {1, SSL_SECOP_CIPHER_SUPPORTED, 64, 0, kRsaAes128Sha, 0},
        // Temporary DH keys: 80 bits is a 1024-bit group.
        {0, SSL_SECOP_TMP_DH, 80, 0, 0, 1},
        {0, SSL_SECOP_TMP_DH, 56, 0, 0, 0},
        {1, SSL_SECOP_TMP_DH, 80, 0, 0, 1},
        {2, SSL_SECOP_TMP_DH, 80, 0, 0, 0},
        {2, SSL_SECOP_TMP_DH, 112, 0, 0, 1},
        // Tickets and compression.
        {2, SSL_SECOP_TICKET, 0, 0, 0, 1},
        {3, SSL_SECOP_TICKET, 0, 0, 0, 0},
        {1, SSL_SECOP_COMPRESSION, 0, 0, 0, 1},
        {2, SSL_SECOP_COMPRESSION, 0, 0, 0, 0},
        // Anything else compares the bits; levels clamp to 0..5.
        {3, SSL_SECOP_EE_KEY, 127, 0, 0, 0},
        {3, SSL_SECOP_EE_KEY, 128, 0, 0, 1},
        {9, SSL_SECOP_CA_KEY, 255, 0, 0, 0},
        {9, SSL_SECOP_CA_KEY, 256, 0, 0, 1},
        {-3, SSL_SECOP_CA_KEY, 0, 0, 0, 1},
    };
    Pair p(TLS_method());
    ASSERT_NE(p.ssl, nullptr);
    for (const SecCase &c : cases) {
        // Each row sets its own level, so the rows can share one connection and stand in any
        // order.
        SSL_set_security_level(p.ssl, c.level);
        const SSL_CIPHER *cs = c.suite_id != 0 ? suite(c.suite_id) : nullptr;
        // Only -1 together with a suite takes the suite's own strength; an explicit number, such
        // as 64 for an AES-128 suite, overrides it.
        const int bits = c.bits == -1 && cs != nullptr ? cs->strength_bits : c.bits;
        EXPECT_EQ(ssl_security_check(p.sc(), c.op, bits, c.nid, const_cast<SSL_CIPHER *>(cs)), c.allowed)
            << "level " << c.level << " op " << std::hex << c.op << " suite " << c.suite_id
            << std::dec << " bits " << bits;
    }
}

TEST(SecurityLevels, EverySha1MacSuiteRefusedAtLevel4)
{
    Pair p(TLS_method());
    SSL_set_security_level(p.ssl, 4);
    int sha1 = 0;
    for (int i = 0; i < ssl3_num_ciphers(); i++) {
        const SSL_CIPHER *c = ssl3_cipher_at((unsigned int)i);
        if ((c->algorithm_mac & SSL_SHA1) == 0)
            continue;
        sha1++;
        // 256 bits is more than the 192 that level 4 asks for, so a refusal can't come from the
        // strength passed in.
        EXPECT_EQ(ssl_security_check(p.sc(), SSL_SECOP_CIPHER_SUPPORTED, 256, 0,
                                     const_cast<SSL_CIPHER *>(c)),
                  0)
            << c->name;
    }
    // Guards against a loop that matches nothing and so passes without checking a suite.
    EXPECT_GT(sha1, 20);
}

// DTLS version numbers fall as versions rise (0xFEFF for 1.0, 0xFEFD for 1.2), so a plain numeric
// comparison would order them the wrong way round.
TEST(SecurityLevels, DatagramVersionsAndContextChecks)
{
    Pair d(DTLS_method());
    EXPECT_EQ(ssl_security_version(d.sc(), DTLS1_VERSION), 0);
    EXPECT_EQ(ssl_security_version(d.sc(), DTLS1_2_VERSION), 1);
    EXPECT_EQ(ssl_security_version(d.sc(), DTLS1_3_VERSION), 1);
    // Without a connection the version check refuses.
    EXPECT_EQ(ssl_ctx_security_check(d.ctx, SSL_SECOP_VERSION, 0, TLS1_3_VERSION, nullptr), 0);
    // Starting from -1 shows that the call really writes the level.
    int level = -1;
    SSL_CTX_set_security_level(d.ctx, 7);
    // With no connection given, the level comes from the context, where 7 has been clamped to 5.
    EXPECT_EQ(ssl_security_level_bits(nullptr, d.ctx, &level), 256);
    EXPECT_EQ(level, 5);
}

TEST(SecurityLevels, TemporaryDhKeyAgainstTheLevel)
{
    Pair p(TLS_method());
    // The connection and the context hold separate levels: this one governs the pick, and the
    // context's level governs the checks further down.
    SSL_set_security_level(p.ssl, 0);
    p.sc()->cert->dh_tmp_auto = 2;
    EVP_PKEY *dh1024 = ssl_pick_auto_dh_params(p.sc());
    ASSERT_NE(dh1024, nullptr);
    SSL_CTX_set_security_level(p.ctx, 0);
    EXPECT_EQ(ssl_ctx_security_dh(p.ctx, dh1024), 1);
    SSL_CTX_set_security_level(p.ctx, 2);
    ERR_clear_error();
    EXPECT_EQ(SSL_CTX_set0_tmp_dh_pkey(p.ctx, dh1024), 0) << "80 bits below level 2";
    // The refused call did not take over the key, so the test still has to free it.
    EVP_PKEY_free(dh1024);
}

TEST(CertSet, ConstructorLimitsAndDefaults)
{
    // Eight slots are too few and nine are accepted, which pins the lower limit on both sides.
    EXPECT_EQ(ssl_cert_new(8), nullptr);
    CERT *c = ssl_cert_new(9);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->sec_level, 2);
    EXPECT_EQ(c->references, 1);
    // The current slot is never null in a new set, so code may follow cert->key before anything is
    // loaded.
    EXPECT_EQ(c->key, &c->pkeys[0]);
    EXPECT_EQ(c->sec_cb, ssl_security_default_cb);
    ssl_cert_free(c);
}

}  // namespace

namespace {

TEST(TemporaryDh, LegacyParametersThroughControl3)
{
    BIO *in = BIO_new_file(cfgtest::cert_path("ffdhe2048.pem").c_str(), "r");
    ASSERT_NE(in, nullptr);
    EVP_PKEY *params = PEM_read_bio_Parameters(in, nullptr);
    BIO_free(in);
    ASSERT_NE(params, nullptr);
    // This returns a reference of its own, so both dh and params are released at the end.
    DH *dh = EVP_PKEY_get1_DH(params);
    ASSERT_NE(dh, nullptr);
    Pair p(TLS_method());
    // The control takes a legacy DH object but the set keeps an EVP_PKEY, hence the size query
    // through that type. The caller keeps dh, which is passed again to the connection below.
    EXPECT_EQ(SSL_CTX_ctrl(p.ctx, SSL_CTRL_SET_TMP_DH, 0, dh), 1);
    ASSERT_NE(p.ctx->cert->dh_tmp, nullptr);
    EXPECT_EQ(EVP_PKEY_get_bits(p.ctx->cert->dh_tmp), 2048);
    EXPECT_EQ(SSL_ctrl(p.ssl, SSL_CTRL_SET_TMP_DH, 0, dh), 1);
    ERR_clear_error();
    EXPECT_EQ(SSL_CTX_ctrl(p.ctx, SSL_CTRL_SET_TMP_DH, 0, nullptr), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(ERR_R_PASSED_NULL_PARAMETER)));
    DH_release(dh);
    EVP_PKEY_free(params);
}

}  // namespace
