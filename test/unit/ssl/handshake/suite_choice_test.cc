// The server's suite choice: preference order, ChaCha20 priority, Suite B
// order, the PSK suites and the SHA-256 preference of a certificate-less
// TLS 1.3 PSK server; the ECDSA authentication mask; custom certificate
// types.
#include "config/config_local.h"
#include "config/sigalg_local.h"
#include "hs_fixtures.h"
#include "internal/packet.h"
#include "tessarn/pem.h"
#include "tessarn/ssl_config.h"

namespace {

using hs_test::Conn;

// Sets up connections in memory, with no handshake, and asks the library which suite, key masks or
// certificate types follow from their state. Most tests take a new connection for each case, write
// version, options and flags straight into it, and call the function once. The preference lists
// are built from two-byte codes, and psk_none serves only as a non-null callback, without which
// PSK suites are not eligible. CertificateTypes keeps one connection throughout, so each of its
// steps builds on the state the one before left.
unsigned int psk_none(SSL *, const char *, unsigned char *, unsigned int) { return 0; }

// The order of the codes is the order of preference. The caller frees the returned stack.
TESSARN_STACK *suites(std::initializer_list<uint32_t> codes)
{
    TESSARN_STACK *sk = TESSARN_sk_new_null();
    for (uint32_t code : codes)
        TESSARN_sk_push(sk, ssl3_cipher_by_id(0x03000000U | code));
    return sk;
}

TEST(SuiteChoice, EveryOrderingRule)
{
    constexpr uint32_t k128 = 0x1301, k256 = 0x1302, kChaCha = 0x1303;
    // For a client offering {0x1303, 0x1301} and a server list {0x1301, 0x1302, 0x1303},
    // kServerPref alone picks 0x1301, and adding kChaChaPrio picks 0x1303. kChaChaPrio has no
    // effect alone. If the client puts 0x1301 first, the server's order {0x1302, 0x1303, 0x1301}
    // still gives 0x1303, because 0x1302 is not shared.
    constexpr uint64_t kServerPref = 0x400000, kChaChaPrio = 0x200000;
    struct Row {
        const char *name;
        int version;
        std::initializer_list<uint32_t> client, server;
        uint64_t options;
        // The callback matters in two ways: in TLS 1.2 it makes the PSK suites eligible, and in
        // TLS 1.3 without a certificate it moves the choice to a SHA-256 suite. Both lists
        // {0x1302, 0x1301} then give 0x1301, though 0x1302 comes first in each.
        bool psk_callback;
        // The Suite B flag brings in the server's order with no option set: client {0x00A9,
        // 0x00A8} and server {0x00A8, 0x00A9} give 0x00A8 instead of 0x00A9.
        uint32_t cert_flags;
        uint32_t chosen;  // 0: none
    } rows[] = {
        {"client order", TLS1_3_VERSION, {k256, k128}, {k128, k256}, 0, false, 0, k256},
        {"server preference", TLS1_3_VERSION, {k256, k128}, {k128, k256}, kServerPref, false, 0, k128},
        {"ChaCha20 first at the client", TLS1_3_VERSION, {kChaCha, k128}, {k128, k256, kChaCha},
         kServerPref | kChaChaPrio, false, 0, kChaCha},
        {"ChaCha20 priority without server preference: client order", TLS1_3_VERSION, {kChaCha, k128},
         {k128, k256, kChaCha}, kChaChaPrio, false, 0, kChaCha},
        {"server preference alone", TLS1_3_VERSION, {kChaCha, k128}, {k128, k256, kChaCha},
         kServerPref, false, 0, k128},
        {"ChaCha20 not first at the client", TLS1_3_VERSION, {k128, kChaCha}, {k256, kChaCha, k128},
         kServerPref | kChaChaPrio, false, 0, kChaCha},
        {"PSK server without certificate prefers SHA-256", TLS1_3_VERSION, {k256, k128},
         {k256, k128}, 0, true, 0, k128},
        {"SHA-384 when SHA-256 is not shared", TLS1_3_VERSION, {k256}, {k256, k128}, 0, true, 0, k256},
        {"nothing shared", TLS1_3_VERSION, {k256}, {k128}, 0, false, 0, 0},
        {"TLS 1.3 suite below TLS 1.3", TLS1_2_VERSION, {k128}, {k128}, 0, true, 0, 0},
        {"PSK suites need the callback", TLS1_2_VERSION, {0x00A9, 0x00A8}, {0x00A8, 0x00A9}, 0,
         false, 0, 0},
        {"PSK suites in client order", TLS1_2_VERSION, {0x00A9, 0x00A8}, {0x00A8, 0x00A9}, 0, true,
         0, 0x00A9},
        {"Suite B takes the server's order", TLS1_2_VERSION, {0x00A9, 0x00A8}, {0x00A8, 0x00A9}, 0,
         true, SSL_CERT_FLAG_SUITEB_128_LOS, 0x00A8},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Conn c(TLS_method(), true, nullptr);
        c.sc->version = r.version;
        c.sc->options |= r.options;
        c.sc->cert->cert_flags |= r.cert_flags;
        if (r.psk_callback)
            c.sc->psk_server_callback = psk_none;
        TESSARN_STACK *cl = suites(r.client), *sv = suites(r.server);
        const SSL_CIPHER *got = ssl3_pick_server_cipher(c.sc, cl, sv);
        // Masking drops the 0x03000000 part of the id. No suite becomes 0, the value the table
        // uses for none.
        EXPECT_EQ(got != nullptr ? got->id & 0xFFFF : 0u, r.chosen);
        TESSARN_sk_free(cl);
        TESSARN_sk_free(sv);
    }
}

// Slot 3 enables ECDSA only when its certificate allows digital signatures.
TEST(SuiteChoice, EcdsaMaskFollowsKeyUsage)
{
    for (const char *name : {"p256-leaf.pem", "badku-leaf.pem"}) {
        SCOPED_TRACE(name);
        Conn c(tls12_method(), true, nullptr);
        c.sc->version = TLS1_2_VERSION;
        X509 *x = hs_test::read_test_cert(name);
        ASSERT_NE(x, nullptr);
        // Every other slot stays at 0, so no RSA key counts as usable, and the last check expects
        // SSL_kRSA to be absent.
        std::vector<uint32_t> flags(c.sc->ssl_pkey_num, 0);
        flags[3] = 0x3;
        uint32_t *saved = c.sc->valid_flags;
        c.sc->valid_flags = flags.data();
        X509 *old = c.sc->cert->pkeys[3].x509;
        c.sc->cert->pkeys[3].x509 = x;
        ssl_compute_key_masks(c.sc);
        // The certificate and the flags are only lent to the connection. Both old pointers go back
        // before the certificate is freed and the vector ends, or the connection would be left
        // with dangling ones.
        c.sc->cert->pkeys[3].x509 = old;
        c.sc->valid_flags = saved;
        X509_free(x);
        EXPECT_EQ((c.sc->mask_a & SSL_aECDSA) != 0, std::string(name) == "p256-leaf.pem");
        // Anonymous authentication and the ECDHE and PSK exchanges need no certificate, so they
        // are set for both files.
        EXPECT_NE(c.sc->mask_a & SSL_aNULL, 0u);
        EXPECT_EQ(c.sc->mask_k & (SSL_kECDHE | SSL_kPSK), SSL_kECDHE | SSL_kPSK);
        EXPECT_EQ(c.sc->mask_k & SSL_kRSA, 0u);
    }
}

// A fingerprinted client gets ECDHE-ECDSA only when no other suite fits.
TEST(SuiteChoice, EcdheEcdsaAsLastResort)
{
    // Both are ECDHE suites that differ in the certificate they need, so the choice turns on
    // authentication alone.
    constexpr uint32_t kEcdsa = 0xC02B, kRsa = 0xC02F;
    struct Row {
        const char *name;
        bool flag;
        std::initializer_list<uint32_t> client;
        uint32_t chosen;
    } rows[] = {
        {"ECDSA first", false, {kEcdsa, kRsa}, kEcdsa},
        {"flag: RSA preferred", true, {kEcdsa, kRsa}, kRsa},
        {"flag: ECDSA when alone", true, {kEcdsa}, kEcdsa},
        {"flag: RSA alone", true, {kRsa}, kRsa},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Conn c(tls12_method(), true, nullptr);
        c.sc->version = TLS1_2_VERSION;
        SSL *ssl = SSL_CONNECTION_GET_SSL(c.sc);
        // The server holds both certificates, so neither suite is ruled out for want of a key and
        // only the flag can change the result.
        for (const char *base : {"p256-leaf", "rsa-leaf"}) {
            const std::string pem = std::string(HS_TEST_CERTS_DIR "/") + base + ".pem";
            const std::string key = std::string(HS_TEST_CERTS_DIR "/") + base + ".key";
            ASSERT_EQ(SSL_use_certificate_chain_file(ssl, pem.c_str()), 1);
            ASSERT_EQ(SSL_use_PrivateKey_file(ssl, key.c_str(), SSL_FILETYPE_PEM), 1);
        }
        const uint16_t groups[] = {23};  // the client offers P-256
        // The connection outlives the local array, which ends first at the close of the loop body,
        // so it is given a heap copy.
        c.sc->peer_groups = static_cast<uint16_t *>(TSRN_memdup(groups, sizeof(groups)));
        c.sc->peer_groups_len = 1;
        const uint16_t sigalgs[] = {0x0403, 0x0401};  // ECDSA P-256 and RSA with SHA-256
        c.sc->peer_sigalgs = static_cast<uint16_t *>(TSRN_memdup(sigalgs, sizeof(sigalgs)));
        // The length counts entries, not bytes.
        c.sc->peer_sigalgslen = 2;
        // This works from the peer's list, so it has to follow the lines that fill it in.
        ASSERT_EQ(tls1_set_server_sigalgs(c.sc), 1);
        c.sc->ecdhe_ecdsa_fallback = r.flag;
        TESSARN_STACK *cl = suites(r.client), *sv = suites({kEcdsa, kRsa});
        const SSL_CIPHER *got = ssl3_pick_server_cipher(c.sc, cl, sv);
        EXPECT_EQ(got != nullptr ? got->id & 0xFFFF : 0u, r.chosen);
        TESSARN_sk_free(cl);
        TESSARN_sk_free(sv);
    }
}

// Returns the types as raw bytes, since the packet is opened with no length prefix. The buffer
// takes at most 64 of them, so the 255-entry list below is checked by its length and never
// written.
std::vector<unsigned char> written_types(SSL_CONNECTION *s)
{
    unsigned char buf[64];
    WPACKET pkt;
    size_t n = 0;
    EXPECT_TRUE(WPACKET_init_static_len(&pkt, buf, sizeof(buf), 0));
    EXPECT_EQ(ssl3_write_cert_types(s, &pkt), 1);
    EXPECT_TRUE(WPACKET_get_total_written(&pkt, &n));
    EXPECT_TRUE(WPACKET_finish(&pkt));
    return std::vector<unsigned char>(buf, buf + n);
}

TEST(SuiteChoice, CertificateTypes)
{
    Conn c(tls12_method(), true, nullptr);
    CERT *cert = c.sc->cert;
    // Written from the suite and the enabled schemes: GOST types first for
    // the GOST key exchanges, RSA sign and ECDSA sign with the default
    // schemes; a custom list as it stands.
    SSL_CIPHER suite = *ssl3_cipher_by_id(0x0300C02F);
    // The suite is a local copy, so changing its key exchange below leaves the library's table
    // alone, while the connection sees each change through this pointer.
    c.sc->new_cipher = &suite;
    c.sc->version = TLS1_2_VERSION;
    std::vector<unsigned char> t = written_types(c.sc);
    ASSERT_GE(t.size(), 2u);
    // In the TLS numbering 1 is RSA sign and 64 is ECDSA sign.
    EXPECT_EQ(t.front(), 1);
    EXPECT_EQ(t.back(), 64);
    suite.algorithm_mkey = SSL_kGOST18;
    t = written_types(c.sc);
    // Two GOST types in front of at least the two default ones; the older exchange below puts five
    // in front.
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(std::vector<unsigned char>(t.begin(), t.begin() + 2), (std::vector<unsigned char>{67, 68}));
    suite.algorithm_mkey = SSL_kGOST;
    t = written_types(c.sc);
    ASSERT_GE(t.size(), 5u);
    EXPECT_EQ(std::vector<unsigned char>(t.begin(), t.begin() + 5),
              (std::vector<unsigned char>{22, 67, 68, 238, 239}));
    // The suite still has the GOST key exchange, so a list that starts with 1 shows that the
    // version alone removes those types.
    c.sc->version = 0x0300;  // no ECDSA type and no GOST types below TLS 1.0
    t = written_types(c.sc);
    EXPECT_EQ(t.front(), 1);
    EXPECT_NE(t.back(), 64);
    const uint32_t mask_a = c.sc->mask_a;
    (void)written_types(c.sc);
    EXPECT_EQ(c.sc->mask_a, mask_a);  // the connection's masks stay
    const unsigned char types[] = {64, 1};
    ASSERT_EQ(ssl3_set_cert_types(cert, types, 2), 1);
    EXPECT_EQ(cert->ctype_len, 2u);
    // The version is still 0x0300, where 64 was just left out, yet the custom list goes out
    // unfiltered and in its own order.
    EXPECT_EQ(written_types(c.sc), (std::vector<unsigned char>{64, 1}));
    std::vector<unsigned char> big(256, 1);
    // The protocol counts the types in one byte, so 255 is the longest list and 256 fails.
    EXPECT_EQ(ssl3_set_cert_types(cert, big.data(), 256), 0);
    EXPECT_EQ(cert->ctype, nullptr);  // the old list is gone
    ASSERT_EQ(ssl3_set_cert_types(cert, big.data(), 255), 1);
    EXPECT_EQ(cert->ctype_len, 255u);
    // An empty list is no error: it succeeds and removes the custom list.
    EXPECT_EQ(ssl3_set_cert_types(cert, nullptr, 0), 1);
    EXPECT_EQ(cert->ctype, nullptr);
}

}  // namespace
