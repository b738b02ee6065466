// The client's group, version and key-share offers (RFC 8446 4.2.1,
// 4.2.7, 4.2.8; RFC 4492 5.1.2 point formats; RFC 7919 FFDHE ids; RFC 8701
// GREASE).
#include "clnt_fixtures.h"

namespace {

using clnt_test::Bytes;
using clnt_test::Client;
using clnt_test::Ext;
using clnt_test::is_grease;
using clnt_test::unhex;

struct GroupRow {
    const char *name;
    const char *groups;
    int max_version;
    const char *ciphers;  // TLS 1.2 cipher list, null: default
    const char *want_groups;  // hex; null: not sent
    const char *want_formats;
};

TEST(ClientGroups, SupportedGroupsAndPointFormatsTable)
{
    const GroupRow rows[] = {
        {"TLS 1.3, two curves", "X25519:P-256", 0, nullptr, "000a00060004001d0017",
         "000b00020100"},
        {"finite-field group kept with TLS 1.3", "ffdhe2048:X25519", 0, nullptr,
         "000a000600040100001d", "000b00020100"},
        {"TLS 1.2 with RSA key exchange only: no EC, no DHE", "X25519:P-256", TLS1_2_VERSION,
         "AES128-SHA", nullptr, nullptr},
        {"TLS 1.2 with DHE only: FFDHE groups, no EC groups", "X25519:ffdhe3072", TLS1_2_VERSION,
         "DHE-RSA-AES128-SHA", "000a000400020101", nullptr},
    };
    for (const GroupRow &r : rows) {
        SCOPED_TRACE(r.name);
        Client c;
        ASSERT_EQ(SSL_set1_groups_list(c.ssl, r.groups), 1);
        if (r.max_version != 0)
            c.versions(0, r.max_version);
        if (r.ciphers != nullptr) {
            ASSERT_EQ(SSL_set_cipher_list(c.ssl, r.ciphers), 1);
        }
        Bytes got;
        EXPECT_EQ(c.run(tls_construct_ctos_supported_groups, &got),
                  r.want_groups != nullptr ? EXT_RETURN_SENT : EXT_RETURN_NOT_SENT);
        EXPECT_EQ(got, r.want_groups != nullptr ? unhex(r.want_groups) : Bytes());
        EXPECT_EQ(c.run(tls_construct_ctos_ec_pt_formats, &got),
                  r.want_formats != nullptr ? EXT_RETURN_SENT : EXT_RETURN_NOT_SENT);
        EXPECT_EQ(got, r.want_formats != nullptr ? unhex(r.want_formats) : Bytes());
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// Only groups unfit for TLS 1.3 with TLS 1.3 as the highest version: the
// hello cannot be built (no groups, and no key share).
TEST(ClientGroups, NoTls13GroupFails)
{
    Client c;
    ASSERT_EQ(SSL_set1_groups_list(c.ssl, "brainpoolP256r1"), 1);
    Bytes got;
    EXPECT_EQ(c.run(tls_construct_ctos_supported_groups, &got), EXT_RETURN_FAIL);
    EXPECT_EQ(clnt_test::first_reason(), SSL_R_NO_SUITABLE_GROUPS);
    Client k;
    ASSERT_EQ(SSL_set1_groups_list(k.ssl, "brainpoolP256r1"), 1);
    EXPECT_EQ(k.run(tls_construct_ctos_key_share, &got), EXT_RETURN_FAIL);
    EXPECT_EQ(clnt_test::first_reason(), SSL_R_NO_SUITABLE_KEY_SHARE);
}

struct VersionRow {
    const char *name;
    bool dtls;
    int min_version, max_version;
    const char *want;
};

TEST(ClientGroups, SupportedVersionsTable)
{
    const VersionRow rows[] = {
        {"TLS 1.3 only", false, TLS1_3_VERSION, TLS1_3_VERSION, "002b0003020304"},
        {"TLS 1.3 down to 1.0", false, TLS1_VERSION, TLS1_3_VERSION,
         "002b0009080304030303020301"},
        {"DTLS 1.3 down to 1.0: numbers grow", true, DTLS1_VERSION, DTLS1_3_VERSION,
         "002b000908fefcfefdfefefeff"},
        {"DTLS 1.2 highest: not sent", true, DTLS1_VERSION, DTLS1_2_VERSION, nullptr},
    };
    for (const VersionRow &r : rows) {
        SCOPED_TRACE(r.name);
        Client c(r.dtls ? DTLS_client_method() : TLS_client_method());
        // Level 0 lets the versions below TLS 1.2 into the range.
        SSL_set_security_level(c.ssl, 0);
        c.versions(r.min_version, r.max_version);
        Bytes got;
        EXPECT_EQ(c.run(tls_construct_ctos_supported_versions, &got),
                  r.want != nullptr ? EXT_RETURN_SENT : EXT_RETURN_NOT_SENT);
        EXPECT_EQ(got, r.want != nullptr ? unhex(r.want) : Bytes());
    }
}

// GREASE values sit first in groups, shares and versions and last in the
// schemes; each position has its own value, fixed for the connection.
TEST(ClientGroups, GreaseValuesInTheirPositions)
{
    Client c;
    SSL_set_options(c.ssl, SSL_OP_GREASE);
    ASSERT_EQ(SSL_set1_groups_list(c.ssl, "X25519"), 1);
    c.versions(TLS1_2_VERSION, TLS1_3_VERSION);
    c.sc->client_version = TLS1_2_VERSION;
    Bytes got;
    auto u16 = [&](size_t at) { return (unsigned)(got[at] << 8) | got[at + 1]; };

    ASSERT_EQ(c.run(tls_construct_ctos_supported_groups, &got), EXT_RETURN_SENT);
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(u16(6), tsrn_grease_value(c.sc, 1));
    EXPECT_EQ(u16(8), 0x001Du);

    ASSERT_EQ(c.run(tls_construct_ctos_key_share, &got), EXT_RETURN_SENT);
    // GREASE share: group, length 1, one zero byte; then the X25519 share.
    EXPECT_EQ(u16(6), tsrn_grease_value(c.sc, 1));
    EXPECT_EQ(Bytes(got.begin() + 8, got.begin() + 11), unhex("000100"));
    EXPECT_EQ(u16(11), 0x001Du);

    ASSERT_EQ(c.run(tls_construct_ctos_supported_versions, &got), EXT_RETURN_SENT);
    EXPECT_EQ(got.size(), 11u);
    EXPECT_EQ(u16(5), tsrn_grease_value(c.sc, 4));
    EXPECT_EQ(Bytes(got.begin() + 7, got.end()), unhex("03040303"));

    ASSERT_EQ(c.run(tls_construct_ctos_sig_algs, &got), EXT_RETURN_SENT);
    EXPECT_EQ(u16(got.size() - 2), tsrn_grease_value(c.sc, 5));

    Bytes g1, g2;
    ASSERT_EQ(c.run(tls_construct_ctos_grease1, &g1), EXT_RETURN_SENT);
    ASSERT_EQ(c.run(tls_construct_ctos_grease2, &g2), EXT_RETURN_SENT);
    ASSERT_EQ(g1.size(), 4u);
    ASSERT_EQ(g2.size(), 5u);
    const unsigned t1 = (g1[0] << 8) | g1[1], t2 = (g2[0] << 8) | g2[1];
    EXPECT_TRUE(is_grease(t1));
    EXPECT_TRUE(is_grease(t2));
    EXPECT_NE(t1, t2);
    EXPECT_EQ(Bytes(g2.begin() + 2, g2.end()), unhex("000100"));
    for (int slot = 1; slot <= 5; slot++)
        EXPECT_TRUE(is_grease(tsrn_grease_value(c.sc, slot))) << slot;
}

// The key_share body: the list of (group, key) entries after the
// extension header and the list length.
std::vector<std::pair<unsigned, Bytes>> shares_of(const Bytes &ext)
{
    std::vector<std::pair<unsigned, Bytes>> out;
    size_t i = 6;
    while (i + 4 <= ext.size()) {
        const unsigned g = (ext[i] << 8) | ext[i + 1];
        const size_t n = (size_t)(ext[i + 2] << 8) | ext[i + 3];
        out.emplace_back(g, Bytes(ext.begin() + (long)i + 4, ext.begin() + (long)(i + 4 + n)));
        i += 4 + n;
    }
    return out;
}

TEST(ClientKeyShare, FirstHelloAndHelloRetryRequests)
{
    Client c;
    SSL_set_options(c.ssl, SSL_OP_GREASE);
    ASSERT_EQ(SSL_set1_groups_list(c.ssl, "X25519:P-256"), 1);
    Bytes first;
    ASSERT_EQ(c.run(tls_construct_ctos_key_share, &first), EXT_RETURN_SENT);
    auto s1 = shares_of(first);
    ASSERT_EQ(s1.size(), 2u);  // GREASE, then one real share
    EXPECT_EQ(s1[1].first, 0x001Du);
    EXPECT_EQ(s1[1].second.size(), 32u);
    EXPECT_EQ(c.sc->clnt.ks_num, 1u);
    EXPECT_EQ(c.sc->group_id, 0x001D);
    EVP_PKEY *key = c.sc->clnt.tmp_pkey;
    ASSERT_NE(key, nullptr);

    // A HelloRetryRequest with only a cookie: the same key again.
    c.sc->hello_retry_request = SSL_HRR_PENDING;
    Bytes again;
    ASSERT_EQ(c.run(tls_construct_ctos_key_share, &again), EXT_RETURN_SENT);
    EXPECT_EQ(again, first);
    EXPECT_EQ(c.sc->clnt.tmp_pkey, key);
    EXPECT_EQ(c.sc->clnt.ks_num, 1u);

    // A HelloRetryRequest naming P-256 (23): one share, for 23, no GREASE.
    tsrn_client_free_key_shares(c.sc);
    c.sc->clnt.hrr_group = 0x0017;
    Bytes second;
    ASSERT_EQ(c.run(tls_construct_ctos_key_share, &second), EXT_RETURN_SENT);
    auto s2 = shares_of(second);
    ASSERT_EQ(s2.size(), 1u);
    EXPECT_EQ(s2[0].first, 0x0017u);
    ASSERT_EQ(s2[0].second.size(), 65u);
    EXPECT_EQ(s2[0].second[0], 0x04);  // uncompressed point
    EXPECT_EQ(c.sc->group_id, 0x0017);
}

// A slot below the count may be reused only on a retry.
TEST(ClientKeyShare, SlotReuseOnlyOnRetry)
{
    Client c;
    ASSERT_EQ(SSL_set1_groups_list(c.ssl, "X25519"), 1);
    Bytes got;
    ASSERT_EQ(c.run(tls_construct_ctos_key_share, &got), EXT_RETURN_SENT);
    EXPECT_EQ(c.run(tls_construct_ctos_key_share, &got), EXT_RETURN_FAIL);
    EXPECT_EQ(clnt_test::first_reason(), ERR_GET_REASON(ERR_R_INTERNAL_ERROR));
}

}  // namespace
