// Keys written by Botan 2 (test/vectors/botan_keys/) load through the
// DER-to-key decoders and behave as Botan's own: Botan's signatures verify
// under the decoded public and private keys, and the decoded key-agreement
// keys derive Botan's secret.
#include <string>

#include "der2key_util.h"
#include "tessarn/evp.h"

using namespace der2key_test;

namespace {

const std::string kMessage = "DER-to-key cross-check message";

// Loads one vector from botan_keys/. An empty read is recorded as a non-fatal failure and still
// returned, so the caller goes on until its own check on the decoded key.
Bytes botan(const std::string &name)
{
    const Bytes b = read_vector("botan_keys/" + name);
    EXPECT_FALSE(b.empty()) << name;
    return b;
}

// Gives the init result unless that is 1, and otherwise the result of the one-shot verify, so 1
// means both steps accepted. md may be null, as for Ed25519, which takes no separate digest.
int verify(EVP_PKEY *key, const char *md, bool pss, const Bytes &sig, const std::string &msg)
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    char pad[] = "pss", salt[] = "digest";
    TSRN_PARAM params[] = {TSRN_PARAM_construct_utf8_string("pad-mode", pad, 0),
                           TSRN_PARAM_construct_utf8_string("saltlen", salt, 0),
                           TSRN_PARAM_construct_end()};
    int ok = EVP_DigestVerifyInit_ex(ctx, nullptr, md, nullptr, nullptr, key,
                                     pss ? params : nullptr);
    if (ok == 1)
        ok = EVP_DigestVerify(ctx, sig.data(), sig.size(),
                              reinterpret_cast<const unsigned char *>(msg.data()), msg.size());
    EVP_MD_CTX_free(ctx);
    return ok;
}

TEST(BotanKeys, SignaturesVerifyUnderDecodedKeys)
{
    // kind is the stem of the vector files: "p256" reads p256_p8.der, p256_spki.der and p256.sig.
    // The rsapss2048 key has type RSA because PSS is a choice made for the signature, through the
    // pss flag, and not a property of that key.
    const struct {
        const char *kind, *type, *md;
        bool pss;
    } kinds[] = {
        {"rsa2048", "RSA", "SHA256", false},  {"rsapss2048", "RSA", "SHA256", true},
        {"dsa2048", "DSA", "SHA256", false},  {"p256", "EC", "SHA256", false},
        {"p384", "EC", "SHA384", false},      {"ed25519", "ED25519", nullptr, false},
    };
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.kind);
        const std::string stem = k.kind;
        EVP_PKEY *priv = decode(botan(stem + "_p8.der"), "PrivateKeyInfo", k.type, EVP_PKEY_KEYPAIR);
        EVP_PKEY *pub =
            decode(botan(stem + "_spki.der"), "SubjectPublicKeyInfo", k.type, EVP_PKEY_PUBLIC_KEY);
        ASSERT_NE(priv, nullptr);
        ASSERT_NE(pub, nullptr);
        EXPECT_EQ(EVP_PKEY_compare(priv, pub), 1);
        const Bytes sig = botan(stem + ".sig");
        EXPECT_EQ(verify(pub, k.md, k.pss, sig, kMessage), 1);
        // Verifying uses the public half, so this shows that the key decoded from PrivateKeyInfo
        // has a usable one.
        EXPECT_EQ(verify(priv, k.md, k.pss, sig, kMessage), 1);
        // Compared with "not 1" because a refused signature may be reported as 0 or as a negative
        // value.
        EXPECT_NE(verify(pub, k.md, k.pss, sig, kMessage + "!"), 1);
        ERR_clear_error();
        EVP_PKEY_free(priv);
        EVP_PKEY_free(pub);
    }
}

// Returns an empty vector when a step fails, which cannot equal a secret that was read properly.
Bytes derive(EVP_PKEY *priv, EVP_PKEY *peer)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, priv, nullptr);
    // n goes in as the capacity, 128, and comes back as the secret's length. For X25519 and P-256
    // that is 32, so out shrinks from 128 to 32 bytes.
    Bytes out(128);
    size_t n = out.size();
    const bool ok = ctx != nullptr && EVP_PKEY_derive_init(ctx) > 0
                    && EVP_PKEY_derive_set_peer(ctx, peer) > 0
                    && EVP_PKEY_derive(ctx, out.data(), &n) > 0;
    EVP_PKEY_CTX_free(ctx);
    out.resize(ok ? n : 0);
    return out;
}

TEST(BotanKeys, KeyAgreementGivesBotansSecret)
{
    for (const char *kind : {"x25519", "ecdh_p256"}) {
        SCOPED_TRACE(kind);
        const std::string stem = kind;
        // No key type is given, so the decoders must find it from the DER alone.
        EVP_PKEY *a = decode(botan(stem + "_a_p8.der"), "PrivateKeyInfo", nullptr, EVP_PKEY_KEYPAIR);
        EVP_PKEY *b = decode(botan(stem + "_b_spki.der"), "SubjectPublicKeyInfo", nullptr,
                             EVP_PKEY_PUBLIC_KEY);
        EVP_PKEY *b_priv =
            decode(botan(stem + "_b_p8.der"), "PrivateKeyInfo", nullptr, EVP_PKEY_KEYPAIR);
        EVP_PKEY *a_pub = decode(botan(stem + "_a_spki.der"), "SubjectPublicKeyInfo", nullptr,
                                 EVP_PKEY_PUBLIC_KEY);
        ASSERT_TRUE(a && b && b_priv && a_pub);
        const Bytes secret = botan(stem + ".secret");
        EXPECT_EQ(derive(a, b), secret);
        // The same secret from the opposite halves, so both private and both public files of the
        // pair are exercised.
        EXPECT_EQ(derive(b_priv, a_pub), secret);
        for (EVP_PKEY *k : {a, b, b_priv, a_pub})
            EVP_PKEY_free(k);
    }
}

}  // namespace
