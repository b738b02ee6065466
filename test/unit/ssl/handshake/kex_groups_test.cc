// Key generation and the shared secret of every group the providers offer:
// both sides of a derivation or an encapsulation agree, on a secret of the
// group's length (FFDHE in TLS 1.3 keeps the full modulus length), and a
// secret used at once reaches the TLS 1.3 handshake secret.
#include "hs_fixtures.h"
#include "config/config_local.h"

namespace {

using hs_test::Bytes;
using hs_test::Conn;

struct GroupRow {
    const char *name;
    uint16_t id;
    size_t secret_len;
    bool kem;
};

constexpr GroupRow kGroups[] = {
    {"X25519", 0x001D, 32, false},          {"X448", 0x001E, 56, false},
    {"P-256", 0x0017, 32, false},           {"P-384", 0x0018, 48, false},
    {"P-521", 0x0019, 66, false},           {"brainpoolP256r1tls13", 0x001F, 32, false},
    {"brainpoolP384r1tls13", 0x0020, 48, false}, {"brainpoolP512r1tls13", 0x0021, 64, false},
    {"ffdhe2048", 0x0100, 256, false},      {"ffdhe3072", 0x0101, 384, false},
    {"ffdhe4096", 0x0102, 512, false},      {"ffdhe6144", 0x0103, 768, false},
    {"ffdhe8192", 0x0104, 1024, false},     {"MLKEM512", 0x0200, 32, true},
    {"MLKEM768", 0x0201, 32, true},         {"MLKEM1024", 0x0202, 32, true},
    {"SecP256r1MLKEM768", 0x11EB, 64, true}, {"X25519MLKEM768", 0x11EC, 64, true},
    {"SecP384r1MLKEM1024", 0x11ED, 80, true},
};

Bytes premaster(Conn &c)
{
    return Bytes(c.sc->s3.premaster, c.sc->s3.premaster + c.sc->s3.premaster_len);
}

// One exchange between a fresh client and server; the client's secret.
Bytes exchange(const GroupRow &g, bool *ok)
{
    *ok = false;
    Conn client(TLS_method(), false, "TLS_AES_128_GCM_SHA256"),
        server(TLS_method(), true, "TLS_AES_128_GCM_SHA256");
    client.sc->version = server.sc->version = TLS1_3_VERSION;
    EVP_PKEY *ck = ssl_generate_pkey_group(client.sc, g.id);
    EXPECT_NE(ck, nullptr);
    if (ck == nullptr)
        return {};
    if (g.kem) {
        unsigned char *ct = nullptr;
        size_t ctlen = 0;
        EXPECT_EQ(ssl_encapsulate(server.sc, ck, &ct, &ctlen, 0), 1);
        EXPECT_EQ(ssl_decapsulate(client.sc, ck, ct, ctlen, 0), 1);
        TSRN_free(ct);
    } else {
        EVP_PKEY *sk = ssl_generate_pkey_group(server.sc, g.id);
        EXPECT_NE(sk, nullptr);
        EXPECT_EQ(ssl_derive(server.sc, sk, ck, 0), 1);
        EXPECT_EQ(ssl_derive(client.sc, ck, sk, 0), 1);
        EVP_PKEY_free(sk);
    }
    EVP_PKEY_free(ck);
    EXPECT_EQ(premaster(client), premaster(server));
    *ok = !premaster(client).empty() && premaster(client) == premaster(server);
    return premaster(client);
}

TEST(KexGroups, EveryGroupAgreesOnItsSecretLength)
{
    for (const GroupRow &g : kGroups) {
        SCOPED_TRACE(g.name);
        bool ok = false;
        const Bytes secret = exchange(g, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(secret.size(), g.secret_len);
    }
}

// About one FFDHE secret in 256 begins with a zero byte; padded, every one
// keeps the modulus length.
TEST(KexGroups, FfdheSecretsKeepTheirLeadingZeros)
{
    for (int i = 0; i < 64; i++) {
        bool ok = false;
        EXPECT_EQ(exchange(kGroups[8], &ok).size(), 256u);
        ASSERT_TRUE(ok);
    }
}

TEST(KexGroups, SecretUsedAtOnceReachesTheHandshakeSecret)
{
    Conn client(TLS_method(), false, "TLS_AES_128_GCM_SHA256"),
        server(TLS_method(), true, "TLS_AES_128_GCM_SHA256");
    client.sc->version = server.sc->version = TLS1_3_VERSION;
    EVP_PKEY *ck = ssl_generate_pkey_group(client.sc, 0x11EC);
    ASSERT_NE(ck, nullptr);
    unsigned char *ct = nullptr;
    size_t ctlen = 0;
    ASSERT_EQ(ssl_encapsulate(server.sc, ck, &ct, &ctlen, 1), 1);
    ASSERT_EQ(ssl_decapsulate(client.sc, ck, ct, ctlen, 1), 1);
    EXPECT_EQ(client.sc->s3.premaster, nullptr);
    EXPECT_EQ(client.bytes(client.hs().handshake_secret), server.bytes(server.hs().handshake_secret));
    EXPECT_NE(client.bytes(client.hs().handshake_secret), Bytes(32, 0));
    // A ciphertext cut short is refused.
    EXPECT_EQ(ssl_decapsulate(client.sc, ck, ct, ctlen - 1, 0), 0);
    TSRN_free(ct);
    EVP_PKEY_free(ck);
    // Unknown groups and missing keys fail.
    EXPECT_EQ(ssl_generate_pkey_group(client.sc, 0x7777), nullptr);
    EXPECT_EQ(ssl_derive(client.sc, nullptr, nullptr, 0), 0);
    EXPECT_EQ(ssl_encapsulate(client.sc, nullptr, &ct, &ctlen, 0), 0);
    ERR_clear_error();
}

}  // namespace
