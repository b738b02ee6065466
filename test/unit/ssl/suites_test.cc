// The suite tables: sizes, order, the rules the columns follow, the
// lookups, and the code points against the IANA registry and GnuTLS.
#include <gnutls/gnutls.h>
#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <map>
#include <string>

#include "ssl_local.h"

namespace {

// Holds the suite tables to general row rules, to rows written out column by column, and to names
// kept by a registry file and by GnuTLS. each_row hands rows to a callback with a table number (0
// for TLS 1.3, 1 for older suites, 2 for SCSVs), and the rule and registry tests branch or count
// on what it delivers. The remaining tests reach rows through lookups by wire bytes, id, position
// or standard name. Library set-up runs once before the first test, and nothing here changes a
// row, so the tests can run in any order.
class Suites : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(TESSARN_init_ssl(0, nullptr), 1); }
};

// A return inside the callback, including the one a failed ASSERT makes, leaves only the current
// row; the walk then goes on with the next.
template <typename F>
void each_row(F f)
{
    for (size_t i = 0; i < TLS13_NUM_CIPHERS; i++)
        f(ssl3_tls13_table()[i], 0);
    for (size_t i = 0; i < SSL3_NUM_CIPHERS; i++)
        f(ssl3_older_table()[i], 1);
    for (size_t i = 0; i < SSL3_NUM_SCSVS; i++)
        f(ssl3_scsv_table()[i], 2);
}

TEST_F(Suites, TablesAreSortedById)
{
    // The comparison is strict, so two equal ids fail just like two ids in the wrong order. A
    // table of zero or one row counts as sorted.
    auto sorted = [](const SSL_CIPHER *t, size_t n) {
        for (size_t i = 1; i < n; i++)
            if (t[i - 1].id >= t[i].id)
                return false;
        return true;
    };
    EXPECT_TRUE(sorted(ssl3_tls13_table(), TLS13_NUM_CIPHERS));
    EXPECT_TRUE(sorted(ssl3_older_table(), SSL3_NUM_CIPHERS));
    EXPECT_TRUE(sorted(ssl3_scsv_table(), SSL3_NUM_SCSVS));
}

// What every row must satisfy, whatever rule produced it.
TEST_F(Suites, RowInvariants)
{
    // Rows without a standard name skip the name-based rules, so their number is pinned at the
    // end. Otherwise a row that lost its name would quietly escape those checks.
    int no_stdname = 0;
    each_row([&](const SSL_CIPHER &c, int table) {
        SCOPED_TRACE(c.name);
        // The low 16 bits are the two wire bytes under a fixed upper half: 0x0300C02F travels as
        // C0 2F.
        EXPECT_EQ(c.id & 0xFFFF0000U, 0x03000000U);
        if (table == 2) {
            EXPECT_EQ(c.valid, 0u);
            EXPECT_STREQ(c.name, c.stdname);
            EXPECT_EQ(c.algorithm_enc | c.algorithm_mac | c.algo_strength, 0u);
            return;
        }
        EXPECT_EQ(c.valid, 1u);
        // With exactly one bit set in each column, the plain equality tests against SSL_AEAD and
        // SSL_eNULL below are enough.
        EXPECT_EQ(std::popcount(c.algorithm_enc), 1);
        EXPECT_EQ(std::popcount(c.algorithm_mac), 1);
        EXPECT_LE(c.min_tls, c.max_tls);
        EXPECT_LE(c.strength_bits, (int)c.alg_bits);
        const bool aead = c.algorithm_mac == SSL_AEAD;
        const bool null = c.algorithm_enc == SSL_eNULL;
        // These hold in both directions: a suite without encryption has the flag and zero bits,
        // and a suite with either of them has no encryption.
        EXPECT_EQ(null, (c.algo_strength & SSL_STRONG_NONE) != 0);
        EXPECT_EQ(null, c.strength_bits == 0);
        if (c.stdname == nullptr) {
            no_stdname++;
            return;
        }
        const std::string sn = c.stdname;
        if (table == 0) {
            EXPECT_STREQ(c.name, c.stdname);
            EXPECT_EQ(c.algorithm_mkey | c.algorithm_auth, 0u);
            EXPECT_EQ(c.min_tls, 0x0304);
            // Only bits 8 to 15 are tested because other bits are in use: row 0x1302 holds 5 in
            // its low byte together with SSL_QUIC.
            EXPECT_EQ(c.algorithm2 & 0xFF00, 0u) << "TLS 1.3 rows keep the PRF byte at 0";
            return;
        }
        // The GOST rows do not follow the rules below. Row 0x0081, for instance, starts at TLS
        // 0x0301 with a DTLS minimum of 0, which the pairing of the two minimums would reject.
        if (c.algorithm_mkey & (SSL_kGOST | SSL_kGOST18))
            return;
        // Older suites: the columns follow from the registry name.
        EXPECT_EQ(aead, sn.find("GCM") != std::string::npos || sn.find("CCM") != std::string::npos
                            || sn.find("CHACHA20") != std::string::npos);
        if (aead) {
            EXPECT_EQ(c.min_tls, 0x0303);
            EXPECT_EQ(c.min_dtls, 0xFEFD);
        } else {
            // Both sides must agree. For 0x002F the minimums are 0x0300 and 0x0100, so both are
            // true; for 0x00BA they are 0x0303 and 0xFEFD, so both are false.
            EXPECT_EQ(c.min_dtls == 0x0100, c.min_tls != 0x0303);
        }
        if (sn.ends_with("SHA384")) {
            EXPECT_EQ(c.algorithm2, 0x505u);
        }
        // The underscore keeps SHA256 and SHA384 names out of this branch.
        if (sn.ends_with("_SHA") || sn.ends_with("MD5")) {
            EXPECT_EQ(c.algorithm2, 0x909u);
        }
        if (sn.find("_anon_") != std::string::npos) {
            EXPECT_EQ(c.algorithm_auth, SSL_aNULL);
        }
        // The short CCM tag caps the rating whatever the key length, so 0xC0AA is rated 64 bits.
        if (sn.find("_8") != std::string::npos) {
            EXPECT_EQ(c.strength_bits, 64);
        }
        if ((c.algorithm_auth & (SSL_aDSS | SSL_aNULL)) && !null) {
            EXPECT_NE(c.algo_strength & SSL_NOT_DEFAULT, 0u);
        }
    });
    EXPECT_EQ(no_stdname, 5);
}

// A few rows whose every column is fixed by the published registry
// documents, as a check on the rules themselves.
TEST_F(Suites, RowsOfKnownShape)
{
    // Here strength is compared with the algo_strength flags and bits with strength_bits, two
    // separate columns; prf stands against the whole of algorithm2.
    struct Known {
        uint16_t code;
        uint32_t mkey, auth, enc, mac;
        int min_tls, max_tls, min_dtls, max_dtls;
        uint32_t strength, prf;
        int bits;
    } const rows[] = {
        {0x002F, SSL_kRSA, SSL_aRSA, 0x40, SSL_SHA1, 0x0300, 0x0303, 0x0100, 0xFEFD, 0x08, 0x909, 128},
        {0x0007, SSL_kRSA, SSL_aRSA, 0x10, SSL_SHA1, 0x0300, 0x0302, 0x0100, 0xFEFF, 0x24, 0x909, 128},
        {0xC02C, SSL_kECDHE, SSL_aECDSA, 0x2000, SSL_AEAD, 0x0303, 0x0303, 0xFEFD, 0xFEFD, 0x08, 0x505, 256},
        {0xC0AA, SSL_kDHEPSK, SSL_aPSK, 0x10000, SSL_AEAD, 0x0303, 0x0303, 0xFEFD, 0xFEFD, 0x24, 0x404, 64},
        {0x00B0, SSL_kPSK, SSL_aPSK, 0x20, SSL_SHA256, 0x0301, 0x0303, 0x0100, 0xFEFD, 0x01, 0x909, 0},
        {0xC009, SSL_kECDHE, SSL_aECDSA, 0x40, SSL_SHA1, 0x0301, 0x0303, 0x0100, 0xFEFD, 0x08, 0x909, 128},
        {0x00BA, SSL_kRSA, SSL_aRSA, 0x100, SSL_SHA256, 0x0303, 0x0303, 0xFEFD, 0xFEFD, 0x28, 0x404, 128},
        {0xC01E, SSL_kSRP, SSL_aRSA, 0x40, SSL_SHA1, 0x0300, 0x0303, 0x0100, 0xFEFD, 0x08, 0x909, 128},
        {0x0081, SSL_kGOST, SSL_aGOST01, 0x400, 0x8, 0x0301, 0x0303, 0, 0, 0x08, 0x10202, 256},
        {0x1305, 0, 0, 0x10000, SSL_AEAD, 0x0304, 0x0304, 0, 0, 0x24, 4, 64},
        {0x1302, 0, 0, 0x2000, SSL_AEAD, 0x0304, 0x0304, 0xFEFC, 0xFEFC, 0x08, 5 | SSL_QUIC, 256},
        {0xC0B5, 0, 0, 0x20, SSL_SHA384, 0x0304, 0x0304, 0xFEFC, 0xFEFC, 0x21, 5, 0},
    };
    for (const Known &k : rows) {
        // High byte first, as on the wire: 0xC02C becomes C0 and 2C.
        const unsigned char b[2] = {(unsigned char)(k.code >> 8), (unsigned char)k.code};
        const SSL_CIPHER *c = cipher_from_bytes(b);
        ASSERT_NE(c, nullptr) << std::hex << k.code;
        SCOPED_TRACE(c->name);
        EXPECT_EQ(c->algorithm_mkey, k.mkey);
        EXPECT_EQ(c->algorithm_auth, k.auth);
        EXPECT_EQ(c->algorithm_enc, k.enc);
        EXPECT_EQ(c->algorithm_mac, k.mac);
        EXPECT_EQ(c->min_tls, k.min_tls);
        EXPECT_EQ(c->max_tls, k.max_tls);
        EXPECT_EQ(c->min_dtls, k.min_dtls);
        EXPECT_EQ(c->max_dtls, k.max_dtls);
        EXPECT_EQ(c->algo_strength, k.strength);
        EXPECT_EQ(c->algorithm2, k.prf);
        EXPECT_EQ(c->strength_bits, k.bits);
    }
}

TEST_F(Suites, Lookups)
{
    const unsigned char aes128gcm[2] = {0x13, 0x01}, scsv[2] = {0x00, 0xFF}, none[2] = {0xFF, 0xFF};
    ASSERT_NE(cipher_from_bytes(aes128gcm), nullptr);
    EXPECT_STREQ(cipher_from_bytes(aes128gcm)->name, "TLS_AES_128_GCM_SHA256");
    // A signalling value is found like a suite, so a caller that needs a usable suite must also
    // look at valid.
    ASSERT_NE(cipher_from_bytes(scsv), nullptr);
    EXPECT_STREQ(cipher_from_bytes(scsv)->name, "TLS_EMPTY_RENEGOTIATION_INFO_SCSV");
    EXPECT_EQ(cipher_from_bytes(scsv)->valid, 0u);
    EXPECT_EQ(cipher_from_bytes(none), nullptr);
    EXPECT_EQ(ssl3_cipher_by_id(0x0300C02F)->id, 0x0300C02FU);

    EXPECT_EQ(ssl3_num_ciphers(), 167);
    EXPECT_STREQ(ssl3_cipher_at(0)->name, "GOST2012-NULL-GOST12");
    EXPECT_STREQ(ssl3_cipher_at(166)->name, "NULL-MD5");
    // Positions run from 0 to 166, and the first one past the end gives null.
    EXPECT_EQ(ssl3_cipher_at(167), nullptr);

    const SSL_CIPHER *c = ssl3_cipher_by_standard_name("tls_aes_256_gcm_sha384");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->stdname, "TLS_AES_256_GCM_SHA384");
    // This is the registry name of 0x002F, which the lookup by bytes does find. A null from the
    // name lookup therefore does not prove that a suite is absent.
    EXPECT_EQ(ssl3_cipher_by_standard_name("TLS_RSA_WITH_AES_128_CBC_SHA"), nullptr);
}

TEST_F(Suites, WireEncoding)
{
    unsigned char buf[4];
    WPACKET pkt;
    ASSERT_TRUE(WPACKET_init_static_len(&pkt, buf, sizeof(buf), 0));
    // Starts at a value that no call should produce, so the 2 and the 0 below must come from the
    // calls themselves.
    size_t len = 9;
    ASSERT_TRUE(ssl3_cipher_to_bytes(ssl3_cipher_by_id(0x0300CCA9), &pkt, &len));
    EXPECT_EQ(len, 2u);
    SSL_CIPHER odd{};
    odd.id = 0x02000001;  // not a two-byte code
    // An id outside the 0x0300 range is a success that writes nothing, so the return value alone
    // does not tell whether bytes went out.
    ASSERT_TRUE(ssl3_cipher_to_bytes(&odd, &pkt, &len));
    EXPECT_EQ(len, 0u);
    ASSERT_TRUE(ssl3_cipher_to_bytes(ssl3_cipher_by_id(0x03001301), &pkt, &len));
    // The buffer holds two codes, and the first and third calls have filled it. The total of 4
    // below shows that this attempt added nothing.
    EXPECT_FALSE(ssl3_cipher_to_bytes(ssl3_cipher_by_id(0x03001302), &pkt, &len))
        << "a full packet fails the write";
    size_t written = 0;
    ASSERT_TRUE(WPACKET_get_total_written(&pkt, &written));
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(buf[0], 0xCC);
    EXPECT_EQ(buf[1], 0xA9);
    EXPECT_EQ(buf[2], 0x13);
    WPACKET_drop_subs(&pkt);
}

// The registry file: one row per code point we carry that has a name.
std::map<uint32_t, std::string> iana_rows()
{
    std::map<uint32_t, std::string> rows;
    std::ifstream f(TESSARN_TEST_VECTORS_DIR "/iana/tls-cipher-suites.csv");
    std::string line;
    std::getline(f, line);
    while (std::getline(f, line)) {
        // "0xHH,0xHH",NAME
        const uint32_t hi = std::stoul(line.substr(1, 4), nullptr, 16);
        // The offsets are fixed: in "0x13,0x01" with its quotes, the high byte starts at 1 and the
        // low byte at 6, giving key 0x1301. A blank line would make substr throw.
        const uint32_t lo = std::stoul(line.substr(6, 4), nullptr, 16);
        rows[(hi << 8) | lo] = line.substr(line.find("\",") + 2);
    }
    return rows;
}

TEST_F(Suites, StandardNamesAreTheRegistryNames)
{
    const auto rows = iana_rows();
    // Catches a file that did not open, which leaves the map empty, and a repeated code, which
    // would collapse into one entry.
    ASSERT_EQ(rows.size(), 173u);
    size_t named = 0;
    each_row([&](const SSL_CIPHER &c, int) {
        if (c.stdname == nullptr)
            return;
        named++;
        auto it = rows.find(c.id & 0xFFFF);
        ASSERT_NE(it, rows.end()) << c.stdname;
        EXPECT_EQ(it->second, c.stdname);
    });
    // The loop proves that each named row is in the registry; the equal counts expose a registry
    // entry that no row claims.
    EXPECT_EQ(named, rows.size());
}

// GnuTLS spells a suite as TLS_<kx>_<cipher>_<mac> without "WITH", with
// SHA1 for SHA, ANON for anon and no hash after CHACHA20_POLY1305.
std::string gnutls_spelling(std::string n)
{
    // Searches again from the start after each replacement, so the new text must not contain the
    // old one or the loop would never end.
    auto replace = [&](const std::string &from, const std::string &to) {
        for (size_t p; (p = n.find(from)) != std::string::npos;)
            n.replace(p, from.size(), to);
    };
    // Has to be decided before "_WITH_" is removed, since its absence is what marks a TLS 1.3
    // name. Those names keep their hash after CHACHA20_POLY1305.
    const bool tls13 = n.find("_WITH_") == std::string::npos;
    replace("_WITH_", "_");
    replace("_anon", "_ANON");
    if (!tls13)
        replace("CHACHA20_POLY1305_SHA256", "CHACHA20_POLY1305");
    if (n.ends_with("_SHA"))
        n += "1";
    // TLS_PSK_DHE_WITH_AES_128_CCM_8 has lost its "WITH" by now and ends up as
    // TLS_DHE_PSK_AES_128_CCM_8.
    replace("PSK_DHE_", "DHE_PSK_");
    return n;
}

TEST_F(Suites, GnutlsAgreesOnTheCodePoints)
{
    size_t compared = 0;
    for (size_t i = 0;; i++) {
        unsigned char id[2];
        const char *name = gnutls_cipher_suite_info(i, id, nullptr, nullptr, nullptr, nullptr);
        if (name == nullptr)
            break;
        const SSL_CIPHER *c = cipher_from_bytes(id);
        if (c == nullptr || c->stdname == nullptr)
            continue;  // a suite this library does not carry
        compared++;
        EXPECT_EQ(gnutls_spelling(c->stdname), name) << std::hex << (int)id[0] << " " << (int)id[1];
    }
    // Without a lower bound the test would pass even if every GnuTLS suite had been skipped.
    EXPECT_GT(compared, 100u);
}

}  // namespace
