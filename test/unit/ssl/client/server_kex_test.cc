// The TLS 1.2 ServerKeyExchange checks (RFC 5246 7.4.3, RFC 8422 5.4,
// RFC 4279 2, RFC 5054 2.5.3): crafted bodies for PSK, ECDHE, DHE and SRP
// suites.
#include "clnt_fixtures.h"
#include "crypto/srp.h"
#include "session/ssl_sess_local.h"
#include "tessarn/bn.h"
#include "tessarn/ssl_config.h"

namespace {

using clnt_test::Bytes;
using clnt_test::Client;
using clnt_test::unhex;

TEST(ServerKeyExchange, CraftedBodiesTable)
{
    // One byte more than the longest hint allowed.
    const std::string long_hint(257, 'h');
    // The ECDHE rows all fail on the curve or point, so none of their bodies needs a signature.
    // The row for a group that is not enabled announces a 97-byte point (61) but supplies one
    // byte, so its expected alert also shows that the group is judged before the point is read.
    struct Row {
        const char *name;
        uint32_t suite;
        Bytes body;
        int alert, reason;  // alert -1: accepted
    } rows[] = {
        {"PSK: empty hint and nothing else", 0x030000AE, unhex("0000"), -1, 0},
        {"PSK: trailing bytes", 0x030000AE, unhex("000000"), SSL_AD_DECODE_ERROR,
         SSL_R_EXTRA_DATA_IN_MESSAGE},
        {"PSK: hint longer than 256 bytes", 0x030000AE,
         [&] {
             // The prefix 0101 is 257, the true length of the hint, so the size limit is what
             // fails and not the framing.
             Bytes b = {0x01, 0x01};
             b.insert(b.end(), long_hint.begin(), long_hint.end());
             return b;
         }(),
         SSL_AD_HANDSHAKE_FAILURE, SSL_R_DATA_LENGTH_TOO_LONG},
        {"PSK: hint length past the end", 0x030000AE, unhex("0005aa"), SSL_AD_DECODE_ERROR,
         SSL_R_LENGTH_MISMATCH},
        {"ECDHE: a group not enabled", 0x0300C02B, unhex("030018" "0161" "04"),
         SSL_AD_ILLEGAL_PARAMETER, SSL_R_WRONG_CURVE},
        {"ECDHE: explicit curve", 0x0300C02B, unhex("010017"), SSL_AD_ILLEGAL_PARAMETER,
         SSL_R_WRONG_CURVE},
        {"ECDHE: too short for the curve", 0x0300C02B, unhex("0300"), SSL_AD_DECODE_ERROR,
         SSL_R_LENGTH_TOO_SHORT},
        {"ECDHE: point not on the curve", 0x0300C02B, unhex("030017" "0103"),
         SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_ECPOINT},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Client c(TLS_client_method());
        // Leaves out P-384, whose id 0018 is used by the row for a group that is not enabled.
        ASSERT_EQ(SSL_set1_groups_list(c.ssl, "P-256:X25519"), 1);
        ASSERT_EQ(ssl_get_new_session(c.sc, 0), 1);
        // Version and cipher are set by hand, as no ServerHello was processed. The cipher decides
        // which parameters the handler expects in the body.
        c.sc->version = TLS1_2_VERSION;
        c.sc->new_cipher = ssl3_cipher_by_id(r.suite);
        ASSERT_NE(c.sc->new_cipher, nullptr);
        // Plants a hint so that the accepted row can show it being cleared; a field that was null
        // from the start would prove nothing.
        c.sc->session->psk_identity_hint = TSRN_strdup("old hint");
        PACKET pkt;
        ASSERT_EQ(PACKET_buf_init(&pkt, r.body.data(), r.body.size()), 1);
        const MSG_PROCESS_RETURN ret = tls_process_key_exchange(c.sc, &pkt);
        if (r.alert < 0) {
            EXPECT_EQ(ret, MSG_PROCESS_CONTINUE_READING);
            EXPECT_EQ(c.sc->session->psk_identity_hint, nullptr);  // the empty hint clears it
        } else {
            EXPECT_EQ(ret, MSG_PROCESS_ERROR);
            EXPECT_EQ(c.sc->statem.fatal_alert, r.alert);
            EXPECT_EQ(c.sc->statem.fatal_reason, r.reason);
        }
        ERR_clear_error();
    }
}

}  // namespace

// Finite-field DH parameters in a DHE-PSK exchange (no signature): the
// public value must lie strictly between 1 and p-1, and the prime must reach
// the security level.
TEST(ServerKeyExchange, DhePublicValueAndPrimeTable)
{
    // Encodes bn big-endian in exactly len bytes, padded with leading zeros, and releases it, so
    // callers pass a number they don't use again.
    auto bn_bytes = [](BIGNUM *bn, int len) {
        Bytes b((size_t)len);
        EXPECT_EQ(BN_to_bytes_be_padded(bn, b.data(), len), len);
        BN_release(bn);
        return b;
    };
    // Appends v behind a 2-byte big-endian length, the form shared by p, g and the public value:
    // 256 bytes are announced as 01 00.
    auto block = [](Bytes *out, const Bytes &v) {
        out->push_back((unsigned char)(v.size() >> 8));
        out->push_back((unsigned char)v.size());
        out->insert(out->end(), v.begin(), v.end());
    };
    const Bytes p2048 = bn_bytes(BN_modp_prime_2048(nullptr), 256);
    const Bytes p1024 = bn_bytes(BN_modp_prime_1024(nullptr), 128);
    Bytes pm1 = p2048;
    pm1.back()--;  // the prime is odd: p-1 only changes the last byte
    // The prime is held by pointer to the vectors above, which outlive the rows. The public values
    // sit on both sides of each bound: 1 is refused and 2 accepted, and both p-1 and p are
    // refused.
    struct Row {
        const char *name;
        const Bytes *prime;
        Bytes pub;
        int level;
        int alert, reason;
    } rows[] = {
        {"public value 2", &p2048, {0x02}, 1, -1, 0},
        {"public value 0", &p2048, {0x00}, 1, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_DH_VALUE},
        {"public value 1", &p2048, {0x01}, 1, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_DH_VALUE},
        {"public value p-1", &p2048, pm1, 1, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_DH_VALUE},
        {"public value p", &p2048, p2048, 1, SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_DH_VALUE},
        {"1024-bit prime at level 2", &p1024, {0x02}, 2, SSL_AD_HANDSHAKE_FAILURE,
         SSL_R_DH_KEY_TOO_SMALL},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Client c(TLS_client_method());
        // Level 1 admits the 2048-bit prime. The 1024-bit prime is tried at level 2 with the
        // otherwise valid public value 2, so its size is the only ground for refusal.
        SSL_set_security_level(c.ssl, r.level);
        ASSERT_EQ(ssl_get_new_session(c.sc, 0), 1);
        c.sc->version = TLS1_2_VERSION;
        c.sc->new_cipher = ssl3_cipher_by_id(0x03000090);  // DHE-PSK-AES128-CBC-SHA
        ASSERT_NE(c.sc->new_cipher, nullptr);
        // The order is fixed: PSK hint, prime, generator (always 2 here), public value. With this
        // suite the message ends there, without a signature.
        Bytes body = {0x00, 0x00};  // empty hint
        block(&body, *r.prime);
        block(&body, {0x02});
        block(&body, r.pub);
        PACKET pkt;
        ASSERT_EQ(PACKET_buf_init(&pkt, body.data(), body.size()), 1);
        const MSG_PROCESS_RETURN ret = tls_process_key_exchange(c.sc, &pkt);
        if (r.alert < 0) {
            EXPECT_EQ(ret, MSG_PROCESS_CONTINUE_READING);
            // An accepted exchange leaves the server's key in peer_tmp, and its bit size is that
            // of the prime.
            ASSERT_NE(c.sc->exts.peer_tmp, nullptr);
            EXPECT_EQ(EVP_PKEY_get_bits(c.sc->exts.peer_tmp), 2048);
        } else {
            EXPECT_EQ(ret, MSG_PROCESS_ERROR);
            EXPECT_EQ(c.sc->statem.fatal_alert, r.alert);
            EXPECT_EQ(c.sc->statem.fatal_reason, r.reason);
            // A refused message must not leave a peer key that later steps could pick up.
            EXPECT_EQ(c.sc->exts.peer_tmp, nullptr);
        }
        ERR_clear_error();
    }
    // A block cut short.
    Client c(TLS_client_method());
    ASSERT_EQ(ssl_get_new_session(c.sc, 0), 1);
    c.sc->version = TLS1_2_VERSION;
    c.sc->new_cipher = ssl3_cipher_by_id(0x03000090);
    // After the empty hint the prime announces 4 bytes but only aa bb follow, so reading stops
    // before any value is checked.
    const Bytes cut = unhex("0000" "0004aabb");
    PACKET pkt;
    ASSERT_EQ(PACKET_buf_init(&pkt, cut.data(), cut.size()), 1);
    EXPECT_EQ(tls_process_key_exchange(c.sc, &pkt), MSG_PROCESS_ERROR);
    EXPECT_EQ(c.sc->statem.fatal_alert, SSL_AD_DECODE_ERROR);
    EXPECT_EQ(c.sc->statem.fatal_reason, SSL_R_LENGTH_MISMATCH);
    ERR_clear_error();
}

// SRP parameters (RFC 5054 2.5.3): N, g, the salt and B are kept in the
// connection's SRP state and checked: g and B below N, B not zero, N of the
// required strength and one of the known groups.
TEST(ServerKeyExchange, SrpParametersTable)
{
    BN_ULONG g1024 = 0;
    BIGNUM *n1024 = srp_known_group("1024", &g1024);
    ASSERT_NE(n1024, nullptr);
    // 1024 bits fill exactly 128 bytes, so no leading zero is added and the body carries N at its
    // natural length.
    Bytes known(128);
    ASSERT_EQ(BN_to_bytes_be_padded(n1024, known.data(), (int)known.size()), 128);
    BN_release(n1024);
    Bytes unknown = known;
    unknown.back() ^= 0x02;  // still 1024 bits and odd, but no known group
    // Lays out N, g, salt and B. The salt has a 1-byte length while the others have 2, so a salt
    // here can be at most 255 bytes.
    auto body = [](const Bytes &n, const Bytes &g, const Bytes &s, const Bytes &b) {
        Bytes out = {(uint8_t)(n.size() >> 8), (uint8_t)n.size()};
        out.insert(out.end(), n.begin(), n.end());
        out.insert(out.end(), {(uint8_t)(g.size() >> 8), (uint8_t)g.size()});
        out.insert(out.end(), g.begin(), g.end());
        out.push_back((uint8_t)s.size());
        out.insert(out.end(), s.begin(), s.end());
        out.insert(out.end(), {(uint8_t)(b.size() >> 8), (uint8_t)b.size()});
        out.insert(out.end(), b.begin(), b.end());
        return out;
    };
    // Valid values that each row keeps except for the one under test. Those for salt and B are
    // distinct, so a mix-up of fields would show in the checks on the stored numbers.
    const Bytes two = {0x02}, salt = {0xbe, 0xef}, b_ok = {0x12, 0x34};
    // The small rows use N = 23 (17 hex). With g = 25 the range error is expected although N is
    // also too weak, so the range is checked before the strength; with g = 5 and B = 3 both are in
    // range and only the strength fails. In the raw bodies, one salt announces 9 bytes with none
    // following, and the other body ends after the salt aa.
    struct Row {
        const char *name;
        Bytes body;
        int alert, reason;  // alert -1: accepted
    } rows[] = {
        {"known 1024-bit group", body(known, two, salt, b_ok), -1, 0},
        {"B = 0", body(known, two, salt, {0x00}), SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_DATA},
        {"B = N", body(known, two, salt, known), SSL_AD_ILLEGAL_PARAMETER, SSL_R_BAD_DATA},
        {"g not below N", body({0x17}, {0x19}, salt, {0x03}), SSL_AD_ILLEGAL_PARAMETER,
         SSL_R_BAD_DATA},
        {"N below the strength", body({0x17}, {0x05}, salt, {0x03}), SSL_AD_INSUFFICIENT_SECURITY,
         SSL_R_INSUFFICIENT_SECURITY},
        {"unknown group", body(unknown, two, salt, b_ok), SSL_AD_INSUFFICIENT_SECURITY,
         SSL_R_INSUFFICIENT_SECURITY},
        {"salt past the end", unhex("00011700010509"), SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH},
        {"no B", unhex("00011700010501aa"), SSL_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Client c(TLS_client_method());
        ASSERT_EQ(ssl_get_new_session(c.sc, 0), 1);
        c.sc->version = TLS1_2_VERSION;
        // An unsigned suite lets the body end after B, so the accepted row needs no server key or
        // signature.
        c.sc->new_cipher = ssl3_cipher_by_id(0x0300C01D);  // SRP-AES-128-CBC-SHA, unsigned
        ASSERT_NE(c.sc->new_cipher, nullptr);
        PACKET pkt;
        ASSERT_EQ(PACKET_buf_init(&pkt, r.body.data(), r.body.size()), 1);
        const MSG_PROCESS_RETURN ret = tls_process_key_exchange(c.sc, &pkt);
        if (r.alert < 0) {
            EXPECT_EQ(ret, MSG_PROCESS_CONTINUE_READING);
            // Reads back all four numbers to show that each field went to its own place. The salt
            // is held as a big-endian number too: be ef becomes 0xbeef.
            EXPECT_EQ(BN_bit_length(c.sc->srp_ctx.N), 1024);
            EXPECT_TRUE(BN_magnitude_equals_word(c.sc->srp_ctx.g, 2));
            EXPECT_TRUE(BN_magnitude_equals_word(c.sc->srp_ctx.s, 0xbeef));
            EXPECT_TRUE(BN_magnitude_equals_word(c.sc->srp_ctx.B, 0x1234));
        } else {
            EXPECT_EQ(ret, MSG_PROCESS_ERROR);
            EXPECT_EQ(c.sc->statem.fatal_alert, r.alert);
            // Several rows share an alert, so the reason is compared as well to tell the failures
            // apart where they differ.
            EXPECT_EQ(c.sc->statem.fatal_reason, r.reason);
        }
        ERR_clear_error();
    }
}
