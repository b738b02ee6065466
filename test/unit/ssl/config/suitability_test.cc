// Chain and suite suitability: per-slot rating flags in check and slot
// mode, strict mode, self-signed end entities, CA names and the QUIC suite
// rule.
#include <gtest/gtest.h>

#include <initializer_list>

#include "config_fixtures.h"
#include "internal/obj_nids.h"
#include "sigalg_local.h"

namespace {

using cfgtest::load_cert;
using cfgtest::load_key;
using cfgtest::Pair;

// It owns a P-256 leaf with its key, the intermediate, and the root with its key. The chain holds
// the intermediate without a reference of its own, so it must not outlive this object. A file that
// fails to load leaves a null member, which is why tests ask ok() first.
struct Material {
    X509 *leaf = load_cert("p256-leaf.pem");
    EVP_PKEY *key = load_key("p256-leaf.key");
    X509 *inter = load_cert("int-ca.pem");
    X509 *root = load_cert("root-ca.pem");
    EVP_PKEY *root_key = load_key("root-ca.key");
    TESSARN_STACK *chain = TESSARN_sk_new_null();
    Material() { TESSARN_sk_push(chain, inter); }
    ~Material()
    {
        // This frees the container but not its element; the intermediate is released separately
        // below.
        TESSARN_sk_free(chain);
        X509_free(leaf);
        X509_free(inter);
        X509_free(root);
        EVP_PKEY_free(key);
        EVP_PKEY_free(root_key);
    }
    bool ok() const { return leaf && key && inter && root && root_key; }
};

// The connection owns its group list, so the old one is released and the new one comes from the
// library's allocator. Calling it again replaces the list, which lets one test try several sets of
// groups.
void set_peer_groups(SSL_CONNECTION *s, std::initializer_list<uint16_t> ids)
{
    TSRN_free(s->peer_groups);
    s->peer_groups = static_cast<uint16_t *>(TSRN_malloc(ids.size() * sizeof(uint16_t)));
    size_t i = 0;
    for (uint16_t id : ids)
        s->peer_groups[i++] = id;
    s->peer_groups_len = ids.size();
}

TEST(ChainRating, CheckModeWithoutStrictIgnoresCaNames)
{
    Material m;
    ASSERT_TRUE(m.ok());
    Pair p(TLS_client_method());
    SSL_CONNECTION *s = p.sc();
    // There is no handshake to negotiate a version, and the rating depends on it, so it is set
    // directly.
    s->version = TLS1_2_VERSION;
    // The peer names only an unrelated authority.
    s->peer_ca_names = TESSARN_sk_new_null();
    TESSARN_sk_push(s->peer_ca_names, X509_NAME_dup(X509_get_subject_name(m.leaf)));
    // An index of -1 selects check mode: the certificate, key and chain are taken from the
    // arguments and no slot is involved.
    const int rv = tls1_rate_cert_chain(s, m.leaf, m.key, m.chain, -1);
    EXPECT_EQ(rv & 0x50, 0x50);
    EXPECT_NE(rv & 0x1, 0) << "only 0x10 and 0x40 are demanded";
    // In strict mode the CA names and certificate types count.
    s->cert->cert_flags |= SSL_CERT_FLAG_TLS_STRICT;
    const int strict = tls1_rate_cert_chain(s, m.leaf, m.key, m.chain, -1);
    // Nothing in the chain was issued by the one name listed, so 0x200 stays clear. Strict mode
    // demands it, and 0x1, the overall verdict, is lost with it.
    EXPECT_EQ(strict & 0x200, 0);
    EXPECT_EQ(strict & 0x1, 0);
    // The intermediate's issuer (the root) is listed: the chain meets the list.
    TESSARN_sk_push(s->peer_ca_names, X509_NAME_dup(X509_get_subject_name(m.root)));
    // 64 is the ecdsa_sign certificate type of TLS. It is duplicated on the heap because the
    // connection owns the array, which must not point at this local.
    const unsigned char ecdsa_type = 64;
    s->peer_ctype = static_cast<unsigned char *>(TSRN_memdup(&ecdsa_type, 1));
    s->peer_ctype_len = 1;
    const int named = tls1_rate_cert_chain(s, m.leaf, m.key, m.chain, -1);
    // 0x600 combines 0x200 for the CA names with 0x400 for the certificate type, so both demands
    // are now met.
    EXPECT_EQ(named & 0x600, 0x600);
}

TEST(ChainRating, StrictServerLosesCaParamsForAnUnusableCaGroup)
{
    Material m;
    ASSERT_TRUE(m.ok());
    Pair p(TLS_server_method());
    SSL_CONNECTION *s = p.sc();
    s->version = TLS1_2_VERSION;
    // 23 is P-256 and 29 is X25519. The leaf and intermediate both use P-256, so this set accepts
    // the whole chain.
    set_peer_groups(s, {23, 29});
    EXPECT_EQ(tls1_rate_cert_chain(s, m.leaf, m.key, m.chain, -1) & 0x80, 0)
        << "outside strict mode a server leaves 0x80 clear";
    s->cert->cert_flags |= SSL_CERT_FLAG_TLS_STRICT;
    EXPECT_NE(tls1_rate_cert_chain(s, m.leaf, m.key, m.chain, -1) & 0x80, 0);
    // The peer cannot use P-256, the intermediate's group.
    set_peer_groups(s, {29});
    const int rv = tls1_rate_cert_chain(s, m.leaf, m.key, m.chain, -1);
    EXPECT_EQ(rv & 0x80, 0);
    EXPECT_EQ(rv & 0x1, 0) << "strict check mode demands 0x80";
}

TEST(ChainRating, SelfSignedEndEntityPassesTheSignatureCheck)
{
    Material m;
    ASSERT_TRUE(m.ok());
    Pair p(TLS_client_method());
    SSL_CONNECTION *s = p.sc();
    s->version = TLS1_2_VERSION;
    // No peer scheme list: the RSA slot's default is sha1WithRSAEncryption.
    EXPECT_EQ(tls1_cert_signature_acceptable(s, m.root, NID_RSA_SHA1), 1);
    // The leaf is not signed with RSA and SHA-1, so the default refuses it. The root passes the
    // same default because a self-signed certificate's own signature is not judged. With -1 there
    // is no default to compare with, and the leaf passes too.
    EXPECT_EQ(tls1_cert_signature_acceptable(s, m.leaf, NID_RSA_SHA1), 0);
    EXPECT_EQ(tls1_cert_signature_acceptable(s, m.leaf, -1), 1);
    s->cert->cert_flags |= SSL_CERT_FLAG_TLS_STRICT;
    const int rv = tls1_rate_cert_chain(s, m.root, m.root_key, nullptr, -1);
    EXPECT_NE(rv & 0x10, 0);
}

TEST(ChainRating, SlotModeStoresOrClearsTheValidityWord)
{
    Material m;
    ASSERT_TRUE(m.ok());
    Pair p(TLS_server_method());
    SSL_CONNECTION *s = p.sc();
    s->version = TLS1_2_VERSION;
    // One zeroed word per slot is allocated by hand, because the step that normally creates the
    // array is not run here.
    s->valid_flags = static_cast<uint32_t *>(TSRN_zalloc(s->cert->ssl_pkey_num * sizeof(uint32_t)));
    CERT_PKEY *ec = &s->cert->pkeys[SSL_PKEY_ECC];
    // The slot and the Material object each release the leaf and key, so each needs its own
    // reference.
    ASSERT_TRUE(X509_up_ref(m.leaf));
    ASSERT_TRUE(EVP_PKEY_up_ref(m.key));
    ec->x509 = m.leaf;
    ec->privatekey = m.key;
    // Two bits are planted in advance to see whether rating keeps them. The rating itself must add
    // the others.
    s->valid_flags[SSL_PKEY_ECC] = 0x102;
    set_peer_groups(s, {23});
    // An index of zero or more selects slot mode: certificate, key and chain come from the slot,
    // so the arguments are null, and the result is stored as well as returned.
    const int rv = tls1_rate_cert_chain(s, nullptr, nullptr, nullptr, SSL_PKEY_ECC);
    EXPECT_NE(rv & 0x1, 0);
    EXPECT_EQ(s->valid_flags[SSL_PKEY_ECC], (uint32_t)rv);
    EXPECT_EQ(rv & 0x102, 0x102) << "the explicit-scheme bits are carried";
    // The leaf's own group refused: the slot is unusable, 0x102 stays.
    set_peer_groups(s, {29});
    // The leaf is on P-256 and the peer takes X25519 alone, so the return value is 0. The stored
    // word is cut back to 0x102, not cleared, because those bits record the scheme choice and not
    // the chain.
    EXPECT_EQ(tls1_rate_cert_chain(s, nullptr, nullptr, nullptr, SSL_PKEY_ECC), 0);
    EXPECT_EQ(s->valid_flags[SSL_PKEY_ECC], 0x102u);
    // An empty slot rates 0.
    EXPECT_EQ(tls1_rate_cert_chain(s, nullptr, nullptr, nullptr, SSL_PKEY_RSA), 0);
}

TEST(SuiteUse, QuicNeverUsesATls12Suite)
{
    Pair p(TLS_client_method());
    SSL_CONNECTION *s = p.sc();
    // The suite check reads these masks, so they must be computed before it is called.
    ASSERT_EQ(tls1_compute_disabled_masks(s), 1);
    const SSL_CIPHER *tls12 = ssl3_cipher_by_id(0x0300C02B);
    const SSL_CIPHER *tls13 = ssl3_cipher_by_id(0x03001301);
    EXPECT_EQ(tls1_cipher_unusable(s, tls12, SSL_SECOP_CIPHER_SUPPORTED), 0);
    // A zeroed object with just its type set is enough, because the suite check looks at the type
    // of the user's object.
    struct ssl_st quic = {};
    quic.type = SSL_TYPE_QUIC_CONNECTION;
    SSL *own = s->user_ssl;
    s->user_ssl = &quic;  // the connection now carries a QUIC handshake
    EXPECT_EQ(tls1_cipher_unusable(s, tls12, SSL_SECOP_CIPHER_SUPPORTED), 1);
    EXPECT_EQ(tls1_cipher_unusable(s, tls13, SSL_SECOP_CIPHER_SUPPORTED), 0);
    // The stack object ends before the pair does, so the original pointer has to be back before
    // the connection is freed.
    s->user_ssl = own;
}

TEST(KeySecurity, EndEntityAndCaReasons)
{
    Material m;
    ASSERT_TRUE(m.ok());
    Pair p(TLS_method());
    // Level 4 asks for 192 bits of strength and a P-256 key gives 128. Both certificates fail for
    // the same cause, and the last argument decides whether the reason names an end entity or a
    // CA.
    SSL_CTX_set_security_level(p.ctx, 4);
    EXPECT_EQ(ssl_cert_key_security(nullptr, p.ctx, m.leaf, 1), SSL_R_EE_KEY_TOO_SMALL);
    EXPECT_EQ(ssl_cert_key_security(nullptr, p.ctx, m.inter, 0), SSL_R_CA_KEY_TOO_SMALL);
    // Level 3 asks for 128 bits, which P-256 just meets, so the same chain passes.
    SSL_set_security_level(p.ssl, 3);
    EXPECT_EQ(ssl_cert_chain_security(p.sc(), m.chain, m.leaf), 1);
    TESSARN_STACK *empty = TESSARN_sk_new_null();
    // Without a leaf argument the first chain element stands in for it. An empty chain has none,
    // and the result is an error code, so callers must compare with 1 and not test for nonzero.
    EXPECT_EQ(ssl_cert_chain_security(p.sc(), empty, nullptr), ERR_R_INTERNAL_ERROR);
    TESSARN_sk_free(empty);
}

}  // namespace
