// Signature schemes: the lookup table and default order, list parsing, the
// peer's lists, the shared list, the check of the peer's scheme, this
// side's choice and the disabled masks.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "config_fixtures.h"
#include "internal/obj_nids.h"
#include "sigalg_local.h"

namespace {

using cfgtest::Pair;
using cfgtest::vec;
using Schemes = std::vector<uint16_t>;

// The expected default list is rebuilt from the lookup table and compared with the one the context
// computed. Enabled schemes come first in the fixed order, followed by enabled provider rows that
// the fixed order does not name.
TEST(SigalgTable, DefaultOrderFollowsTheFixedOrderThenProviderRows)
{
    Pair p(TLS_method());
    ASSERT_NE(p.ctx, nullptr);
    const SSL_CTX *ctx = p.ctx;
    // Built-in rows fill the start of the table and provider rows follow. The second loop below
    // relies on this when it starts at kBuiltinSigalgs.
    EXPECT_EQ(ctx->sigalg_lookup_cache_len, kBuiltinSigalgs + ctx->sigalg_list_len);
    // These are candidates, not the final list: code points without a row, or with a disabled one,
    // are dropped by the loop below. Adding a scheme to the fixed order means adding it here at
    // the same position.
    const Schemes order = {0x0905, 0x0906, 0x0904, 0x0403, 0x0503, 0x0603, 0x0807, 0x0808,
                           0x081A, 0x081B, 0x081C, 0x0809, 0x080A, 0x080B, 0x0804, 0x0805,
                           0x0806, 0x0401, 0x0501, 0x0601, 0x0303, 0x0203, 0x0301, 0x0201,
                           0x0302, 0x0202, 0x0402, 0x0502, 0x0602, 0x0840, 0x0841, 0xEEEE,
                           0xEFEF, 0xEDED};
    Schemes want;
    for (uint16_t cp : order) {
        const TLS_SIGALG_RECORD *r = tls1_lookup_sigalg(ctx, cp);
        // The lookup gives null for a code point that has no row, which can happen for the schemes
        // a provider supplies, so the pointer is tested before the flag.
        if (r != nullptr && r->enabled)
            want.push_back(cp);
    }
    for (size_t i = kBuiltinSigalgs; i < ctx->sigalg_lookup_cache_len; i++) {
        const TLS_SIGALG_RECORD *r = &ctx->sigalg_lookup_cache[i];
        // The search prevents duplicates. ML-DSA rows come from the provider and are met again
        // here, yet 0x0905 was already placed by the fixed order.
        if (r->enabled && std::find(want.begin(), want.end(), r->sigalg) == want.end())
            want.push_back(r->sigalg);
    }
    EXPECT_EQ(vec(ctx->tls12_sigalgs, ctx->tls12_sigalgs_len), want);
    // The keys that exist here: the EC, EdDSA and RSA rows are on, the GOST
    // ones (no such keys) are off; ML-DSA comes from the provider.
    for (uint16_t cp : {0x0403, 0x0807, 0x0808, 0x0804, 0x0809, 0x0401})
        EXPECT_TRUE(tls1_lookup_sigalg(ctx, cp)->enabled) << std::hex << cp;
    // The lookup returns disabled rows as well, so a non-null result does not mean that a scheme
    // can be used. Callers have to look at the enabled flag.
    for (uint16_t cp : {0x0840, 0x0841, 0xEEEE, 0xEFEF, 0xEDED})
        EXPECT_FALSE(tls1_lookup_sigalg(ctx, cp)->enabled) << std::hex << cp;
    EXPECT_NE(tls1_lookup_sigalg(ctx, 0x0905), nullptr);
    EXPECT_EQ(ctx->tls12_sigalgs[0], 0x0905);
}

// For a refused list the schemes member is not consulted, because the test then expects the
// previous setting to survive.
struct ListCase {
    const char *list;
    bool ok;
    Schemes schemes;
};

TEST(SigalgList, Parsing)
{
    // Duplicates collapse even when spelled in two ways: ECDSA+SHA256 and ecdsa_secp256r1_sha256
    // both mean 0x0403. In the pair form the key type and hash may come in either order, and names
    // ignore case. A leading question mark lets an unknown name pass, but the list must still
    // yield at least one scheme. Empty elements, also at the end, make the whole list fail.
    const ListCase cases[] = {
        {"ecdsa_secp256r1_sha256:ecdsa_secp256r1_sha256", true, {0x0403}},
        {"ECDSA+SHA256:ecdsa_secp256r1_sha256", true, {0x0403}},
        {"SHA256+ECDSA", true, {0x0403}},
        {"RSA+SHA256:PSS+SHA256:RSA-PSS+SHA384", true, {0x0401, 0x0804, 0x0805}},
        {"ED25519:Rsa_Pss_Pss_Sha256", true, {0x0807, 0x0809}},
        {"ecdsa_brainpoolP256r1_sha256", true, {0x081A}},
        {"?nosuch:ed448", true, {0x0808}},
        {"nosuch:ed448", false, {}},
        {"?nosuch", false, {}},
        {"RSA+", false, {}},
        {"ECDSA+NOSUCHHASH", false, {}},
        {"SHA256+SHA384", false, {}},
        {"ed25519::ed448", false, {}},
        {"ed25519:", false, {}},
        {"abcdefghijabcdefghijabcdefghijabcdefghij", false, {}},
        {"gost2012_256:ed25519", true, {0x0807}},  // a disabled row is skipped
    };
    Pair p(TLS_method());
    for (const ListCase &c : cases) {
        SCOPED_TRACE(c.list);
        // A known list is installed before each case. If parsing fails, 0x0807 must still be
        // there, which shows that a refused list does not replace or empty the old one.
        ASSERT_EQ(SSL_CTX_set1_sigalgs_list(p.ctx, "ed25519"), 1);
        EXPECT_EQ(SSL_CTX_set1_sigalgs_list(p.ctx, c.list), c.ok ? 1 : 0);
        const Schemes got = vec(p.ctx->cert->conf_sigalgs, p.ctx->cert->conf_sigalgslen);
        EXPECT_EQ(got, c.ok ? c.schemes : Schemes{0x0807});
        // Refused cases leave errors behind, and clearing them keeps one case from affecting the
        // next.
        ERR_clear_error();
    }
    // A list of only skipped names names itself in the error.
    EXPECT_EQ(SSL_CTX_set1_sigalgs_list(p.ctx, "?nosuch:?other"), 0);
    EXPECT_EQ(cfgtest::take_error_text(), "No valid signature algorithms in '?nosuch:?other'");
    // Without a context the list is checked against the built-in rows only.
    EXPECT_EQ(SSL_CTX_set1_sigalgs_list(nullptr, "ed25519:RSA+SHA256"), 1);
    // ML-DSA has no built-in row. Its name is known through a context's provider rows, so the
    // check without a context has to refuse it.
    EXPECT_EQ(SSL_CTX_set1_sigalgs_list(nullptr, "mldsa65"), 0);
    ERR_clear_error();
    // The client-authentication list is separate.
    ASSERT_EQ(SSL_CTX_set1_client_sigalgs_list(p.ctx, "ecdsa_secp384r1_sha384"), 1);
    EXPECT_EQ(vec(p.ctx->cert->client_sigalgs, p.ctx->cert->client_sigalgslen), Schemes{0x0503});
}

TEST(SigalgList, FromNidPairs)
{
    Pair p(TLS_method());
    // The array is read as digest and key type in turn: SHA-256 with an EC key gives 0x0403, and
    // SHA-384 with RSA-PSS gives 0x0805.
    const int pairs[] = {NID_SHA256, NID_id_ecPublicKey, NID_SHA384, NID_RSASSA_PSS};
    ASSERT_EQ(SSL_CTX_set1_sigalgs(p.ctx, pairs, 4), 1);
    EXPECT_EQ(vec(p.ctx->cert->conf_sigalgs, p.ctx->cert->conf_sigalgslen),
              (Schemes{0x0403, 0x0805}));
    // Three entries leave SHA-384 without a key type, so the whole call fails instead of using the
    // first pair.
    EXPECT_EQ(SSL_CTX_set1_sigalgs(p.ctx, pairs, 3), 0) << "an odd count";
    // X25519 is a key-exchange algorithm and cannot sign, so no scheme matches this pair.
    const int bad[] = {NID_SHA256, NID_X25519};
    EXPECT_EQ(SSL_CTX_set1_sigalgs(p.ctx, bad, 2), 0);
}

TEST(PeerSigalgs, BodiesAndTheFirst128)
{
    Pair p(tls12_method());
    SSL_CONNECTION *s = p.sc();
    // Schemes are two bytes each on the wire, so three bytes cannot be a list. A length of zero is
    // refused as well, since an empty list is malformed too.
    const unsigned char odd[] = {0x04, 0x03, 0x08};
    EXPECT_EQ(tls1_store_peer_sigalgs(s, odd, sizeof(odd), 0), 0);
    EXPECT_EQ(tls1_store_peer_sigalgs(s, odd, 0, 0), 0);
    std::vector<unsigned char> big;
    // This builds 130 schemes, 0x0400 to 0x0481, in 260 bytes. Storing succeeds but keeps the
    // first 128, so index 127 holds 0x047F, and 0x0480 and 0x0481 are dropped without an error.
    for (int i = 0; i < 130; i++) {
        big.push_back(0x04);
        big.push_back((unsigned char)i);
    }
    ASSERT_EQ(tls1_store_peer_sigalgs(s, big.data(), big.size(), 0), 1);
    ASSERT_EQ(s->peer_sigalgslen, 128u);
    EXPECT_EQ(s->peer_sigalgs[127], 0x047F);
    // The last argument selects the target: 1 stores the list for certificate signatures, 0 the
    // one for handshake signatures. Four bytes give two schemes.
    ASSERT_EQ(tls1_store_peer_sigalgs(s, big.data(), 4, 1), 1);
    EXPECT_EQ(vec(s->peer_cert_sigalgs, s->peer_cert_sigalgslen), (Schemes{0x0400, 0x0401}));
    EXPECT_EQ(s->peer_sigalgslen, 128u) << "the certificate list is kept apart";
    // Before TLS 1.2 the body is ignored.
    Pair old(tls11_method());
    // The three-byte body that was refused above now succeeds, because it is not parsed for this
    // version and nothing is stored.
    EXPECT_EQ(tls1_store_peer_sigalgs(old.sc(), odd, sizeof(odd), 0), 1);
    EXPECT_EQ(old.sc()->peer_sigalgs, nullptr);
}

// The list is turned into wire format and passed through the real parser, so the tests also
// exercise the storing code. A failed assertion here leaves this helper but not the calling test.
// The shared list is not rebuilt, which is left to the caller.
void set_peer(SSL_CONNECTION *s, const Schemes &l)
{
    std::vector<unsigned char> body;
    for (uint16_t cp : l) {
        // The high byte goes first, as TLS sends 16-bit values in network order.
        body.push_back((unsigned char)(cp >> 8));
        body.push_back((unsigned char)cp);
    }
    ASSERT_EQ(tls1_store_peer_sigalgs(s, body.data(), body.size(), 0), 1);
}

// The shared list holds pointers to rows of the lookup table. Copying out the code points gives
// the tests something they can compare and print.
Schemes shared_of(const SSL_CONNECTION *s)
{
    Schemes v;
    for (size_t i = 0; i < s->shared_sigalgslen; i++)
        v.push_back(s->shared_sigalgs[i]->sigalg);
    return v;
}

TEST(SharedSigalgs, PreferenceSideAndFilter)
{
    Pair p(tls13_server_method());
    SSL_CONNECTION *s = p.sc();
    ASSERT_EQ(SSL_set1_sigalgs_list(p.ssl, "ecdsa_secp256r1_sha256:ed25519:rsa_pss_rsae_sha256"), 1);
    set_peer(s, {0x0804, 0x0201, 0x0403});
    ASSERT_EQ(tls1_build_shared_sigalgs(s), 1);
    // The peer offers 0x0804, 0x0201 and 0x0403. The middle one is not in the own list, and the
    // own 0x0807 is not offered, so two remain in the order the peer sent them.
    EXPECT_EQ(shared_of(s), (Schemes{0x0804, 0x0403})) << "the peer's order, filtered by ours";
    // The option has no effect on a list that already exists, so the shared list is built again.
    // The own list then leads, and 0x0403 moves ahead of 0x0804.
    s->options |= SSL_OP_SERVER_PREFERENCE;
    ASSERT_EQ(tls1_build_shared_sigalgs(s), 1);
    EXPECT_EQ(shared_of(s), (Schemes{0x0403, 0x0804}));
    // No shared scheme: the server refuses.
    set_peer(s, {0x0201});
    ERR_clear_error();
    // The peer's one scheme, 0x0201, is missing from the own list, so the intersection is empty
    // and the call has to fail with an error, not go on without a scheme.
    EXPECT_EQ(tls1_set_server_sigalgs(s), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(SSL_R_NO_SHARED_SIGNATURE_ALGORITHMS)));
}

// It pairs a certificate file and its key file with the index of the slot in the connection's
// certificate set that receives them.
struct Slot {
    const char *cert, *key;
    int idx;
};

// The objects go straight into the slot, without the public setters and their checks. The slot
// takes over both references, so the caller does not free them.
void fill(SSL_CONNECTION *s, const Slot &slot)
{
    CERT_PKEY *cpk = &s->cert->pkeys[slot.idx];
    cpk->x509 = cfgtest::load_cert(slot.cert);
    cpk->privatekey = cfgtest::load_key(slot.key);
    ASSERT_NE(cpk->x509, nullptr);
    ASSERT_NE(cpk->privatekey, nullptr);
}

TEST(ChooseSigalg, Tls13ServerNeverPicksPkcs1DsaSha1OrSha224)
{
    Pair p(tls13_server_method());
    SSL_CONNECTION *s = p.sc();
    fill(s, {"rsa-leaf.pem", "rsa-leaf.key", SSL_PKEY_RSA});
    fill(s, {"p256-leaf.pem", "p256-leaf.key", SSL_PKEY_ECC});
    // This list holds RSA PKCS#1, DSA, SHA-1 and SHA-224 schemes, none of which may sign a TLS 1.3
    // handshake. Keys for RSA and ECDSA are installed, so a missing key cannot be the reason for
    // the refusal.
    set_peer(s, {0x0401, 0x0201, 0x0203, 0x0303, 0x0202, 0x0301});
    // This step still succeeds, because the lists do share something. The failure must therefore
    // come from the choice itself.
    ASSERT_EQ(tls1_set_server_sigalgs(s), 1);
    ERR_clear_error();
    EXPECT_EQ(tls_choose_sigalg(s, 1), 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM)));
    EXPECT_EQ(s->sigalg, nullptr);
    // With the second argument 0 the caller must check whether a scheme was set, because the
    // return value is 1 in both cases.
    EXPECT_EQ(tls_choose_sigalg(s, 0), 1) << "without the fatal flag: nothing chosen, no failure";
    // With RSA-PSS and ECDSA on offer the first usable one is taken.
    set_peer(s, {0x0401, 0x0503, 0x0804, 0x0403});
    // The shared list has to be computed anew after each change of the peer's list, since the
    // choice works from that result.
    ASSERT_EQ(tls1_set_server_sigalgs(s), 1);
    // The candidates are tried in the peer's order: 0x0401 is PKCS#1 and barred at TLS 1.3, 0x0503
    // does not fit the P-256 key, and 0x0804 fits the RSA key. 0x0403 would work too but comes
    // later.
    ASSERT_EQ(tls_choose_sigalg(s, 1), 1);
    ASSERT_NE(s->sigalg, nullptr);
    EXPECT_EQ(s->sigalg->sigalg, 0x0804) << "0x0503 needs a P-384 key";
    EXPECT_EQ(s->cert->key, &s->cert->pkeys[SSL_PKEY_RSA]);
    set_peer(s, {0x0503, 0x0403});
    ASSERT_EQ(tls1_set_server_sigalgs(s), 1);
    ASSERT_EQ(tls_choose_sigalg(s, 1), 1);
    // Without a PSS scheme on offer the RSA slot is of no use. 0x0503 is passed over again and the
    // P-256 slot is taken, so the second choice replaces the scheme, key and certificate of the
    // first.
    EXPECT_EQ(s->sigalg->sigalg, 0x0403);
    EXPECT_EQ(s->chosen_cert, &s->cert->pkeys[SSL_PKEY_ECC]);
}

// Each row gives the security level, extra certificate flags, the scheme the peer signed with and
// the expected result of the check for an RSA key.
struct PeerCase {
    int level;
    uint32_t cert_flags;
    uint16_t sig;
    int ok;
};

TEST(PeerSigalgCheck, Sha1OutsideTheOwnListAndTheLevels)
{
    EVP_PKEY *rsa = cfgtest::load_key("rsa-leaf.key");
    EVP_PKEY *ec = cfgtest::load_key("p256-leaf.key");
    ASSERT_NE(rsa, nullptr);
    ASSERT_NE(ec, nullptr);
    const PeerCase cases[] = {
        {0, 0, 0x0201, 1},                        // SHA-1 outside the own list: tolerated
        {0, SSL_CERT_FLAG_TLS_STRICT, 0x0201, 0},  // unless strict
        {2, 0, 0x0201, 0},                        // 64 bits are below level 2
        {2, 0, 0x0401, 1},
        {2, 0, 0x0804, 1},  // RSA-PSS with an RSA key
        {2, 0, 0x0403, 0},  // an EC scheme for an RSA key
        {2, 0, 0x0809, 0},  // rsa_pss_pss needs an RSA-PSS key
    };
    // Level, flags and the recorded scheme stay on a connection, so each row gets a new one and
    // cannot inherit from the row before.
    for (const PeerCase &c : cases) {
        Pair p(tls12_client_method());
        SSL_CONNECTION *s = p.sc();
        // No handshake runs here, so the version is set by hand. It decides the rules: RSA PKCS#1
        // is fine at TLS 1.2 but would be refused at TLS 1.3.
        s->version = TLS1_2_VERSION;
        SSL_set_security_level(p.ssl, c.level);
        s->cert->cert_flags |= c.cert_flags;
        // SHA-1 is left out on purpose, so that the rows with 0x0201 test a scheme outside the own
        // list.
        ASSERT_EQ(SSL_set1_sigalgs_list(p.ssl, "rsa_pkcs1_sha256:rsa_pss_rsae_sha256:ecdsa_secp256r1_sha256:rsa_pss_pss_sha256"), 1);
        EXPECT_EQ(tls12_check_peer_sigalg(s, c.sig, rsa), c.ok)
            << std::hex << c.sig << " level " << c.level;
        if (c.ok) {
            // An accepted scheme is also recorded on the connection for the later signature
            // verification.
            EXPECT_EQ(s->peer_sigalg->sigalg, c.sig);
        }
        ERR_clear_error();
    }
    Pair p(tls12_client_method());
    p.sc()->version = TLS1_2_VERSION;
    // The scheme 0x0403 fits the P-256 key, but the only group allowed is P-384. The refusal is
    // thus about the curve, as the reason code below confirms.
    ASSERT_EQ(SSL_set1_groups_list(p.ssl, "secp384r1"), 1);
    EXPECT_EQ(tls12_check_peer_sigalg(p.sc(), 0x0403, ec), 0) << "its group is not acceptable";
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(SSL_R_WRONG_CURVE)));
    EVP_PKEY_free(rsa);
    EVP_PKEY_free(ec);
}

TEST(DisabledMasks, AuthenticationWithoutSchemes)
{
    Pair p(TLS_client_method());
    SSL_CONNECTION *s = p.sc();
    ASSERT_EQ(SSL_set1_sigalgs_list(p.ssl, "ecdsa_secp256r1_sha256"), 1);
    ASSERT_EQ(tls1_compute_disabled_masks(s), 1);
    // A set bit means disabled. The one ECDSA scheme keeps its own bit clear, while RSA and DSS
    // have no scheme left and are masked out.
    EXPECT_EQ(s->mask_a & (SSL_aRSA | SSL_aDSS | SSL_aECDSA), SSL_aRSA | SSL_aDSS);
    EXPECT_NE(s->mask_a & SSL_aPSK, 0u) << "no PSK callback";
    EXPECT_EQ(s->mask_k & SSL_PSK, SSL_PSK);
    // The answer depends on the masks computed above, so that call must come first. The two suites
    // differ in authentication alone: 0xC02F signs with RSA, 0xC02B with ECDSA.
    EXPECT_EQ(tls1_cipher_unusable(s, ssl3_cipher_by_id(0x0300C02F), SSL_SECOP_CIPHER_SUPPORTED), 1)
        << "ECDHE-RSA needs an RSA scheme";
    EXPECT_EQ(tls1_cipher_unusable(s, ssl3_cipher_by_id(0x0300C02B), SSL_SECOP_CIPHER_SUPPORTED), 0);
}

}  // namespace

namespace {

TEST(PeerSigalgDefault, KeyTypesAndCurves)
{
    Pair p(tls12_client_method());
    SSL_CONNECTION *s = p.sc();
    SSL_set_security_level(p.ssl, 0);  // the defaults are SHA-1 schemes
    EVP_PKEY *rsa = cfgtest::load_key("rsa-leaf.key");
    EVP_PKEY *ed = cfgtest::load_key("ed25519-leaf.key");
    ASSERT_NE(rsa, nullptr);
    ASSERT_NE(ed, nullptr);
    ASSERT_EQ(tls1_record_default_peer_sigalg(s, rsa), 1);
    // A TLS 1.2 peer that sends no scheme list is taken to use SHA-1 with its key type, which for
    // RSA is 0x0201.
    EXPECT_EQ(s->peer_sigalg->sigalg, 0x0201);
    EXPECT_EQ(tls1_record_default_peer_sigalg(s, ed), 0) << "Ed25519 has no default scheme";
    const EVP_MD *md = nullptr;
    // Ed25519 hashes inside the signature algorithm, so the call succeeds and hands back a null
    // digest. Callers must read the return value, not the pointer, to detect a failure.
    ASSERT_EQ(tls1_sigalg_digest(p.ctx, tls1_lookup_sigalg(p.ctx, 0x0807), &md), 1);
    EXPECT_EQ(md, nullptr);
    ASSERT_EQ(tls1_sigalg_digest(p.ctx, tls1_lookup_sigalg(p.ctx, 0x0503), &md), 1);
    EXPECT_NE(md, nullptr);
    // The default list contains 0x0503, which is bound to P-384. Once the list is narrowed to
    // 0x0403 and Ed25519, P-256 is the one curve still named, so the same query turns to 0.
    EXPECT_EQ(tls1_sigalgs_name_curve(s, NID_secp384r1), 1);
    ASSERT_EQ(SSL_set1_sigalgs_list(p.ssl, "ecdsa_secp256r1_sha256:ed25519"), 1);
    EXPECT_EQ(tls1_sigalgs_name_curve(s, NID_secp384r1), 0);
    EXPECT_EQ(tls1_sigalgs_name_curve(s, NID_prime256v1), 1);
    EVP_PKEY_free(rsa);
    EVP_PKEY_free(ed);
}

}  // namespace

namespace {

// The schemes are written into a growing buffer and read back two bytes at a time, so the test
// sees what would go on the wire. The writer's own result goes out through ok, separate from the
// list, because a call can fail after some schemes are written.
Schemes written(SSL_CONNECTION *s, const Schemes &list, int *ok)
{
    BUF_MEM *buf = BUF_MEM_new();
    WPACKET pkt;
    EXPECT_TRUE(WPACKET_init(&pkt, buf));
    *ok = tls12_copy_sigalgs(s, &pkt, list.data(), list.size());
    size_t n = 0;
    WPACKET_get_total_written(&pkt, &n);
    WPACKET_finish(&pkt);
    Schemes out;
    for (size_t i = 0; i + 1 < n; i += 2)
        out.push_back((uint16_t)((unsigned char)buf->data[i] << 8 | (unsigned char)buf->data[i + 1]));
    // The bytes were copied into out before this point, since the buffer's data goes away with it.
    BUF_MEM_free(buf);
    return out;
}

TEST(OwnSigalgs, WrittenListAndTheSigningRule)
{
    Pair p13(tls13_client_method());
    int ok = 0;
    // Rows of TLS 1.2 only and disabled rows are left out.
    EXPECT_EQ(written(p13.sc(), {0x0807, 0x0201, 0x0840, 0x0403}, &ok), (Schemes{0x0807, 0x0403}));
    // Ed25519 and the P-256 scheme can both sign a TLS 1.3 handshake, and one such scheme is
    // enough for success.
    EXPECT_EQ(ok, 1);
    // Only RSA PKCS#1 schemes: nothing that counts for signing at TLS 1.3.
    ERR_clear_error();
    // The returned list is ignored here, as the case is about the result code.
    written(p13.sc(), {0x0401, 0x0501}, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_TRUE(tsrn_test::has_error(ERR_LIB_SSL, ERR_GET_REASON(SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM)));
    Pair p12(tls12_client_method());
    p12.sc()->version = TLS1_2_VERSION;
    // Level 0 is needed for 0x0201, since SHA-1 is too weak for the default level. At TLS 1.2 the
    // PKCS#1 schemes do count for signing, so a list made of them succeeds.
    SSL_set_security_level(p12.ssl, 0);
    EXPECT_EQ(written(p12.sc(), {0x0401, 0x0201}, &ok), (Schemes{0x0401, 0x0201}));
    EXPECT_EQ(ok, 1);
}

TEST(OwnSigalgs, ServerWithoutPeerListsFlagsTheDefaults)
{
    Pair p(tls12_server_method());
    SSL_CONNECTION *s = p.sc();
    s->version = TLS1_2_VERSION;
    SSL_set_security_level(p.ssl, 0);
    // With no list from the peer, each slot is judged by its default scheme: SHA-1 with RSA for
    // the RSA slot and SHA-1 with ECDSA for the ECC slot. A slot is flagged if that default is in
    // the own list. Level 0 above lets the SHA-1 schemes take part.
    ASSERT_EQ(tls1_set_server_sigalgs(s), 1);
    EXPECT_EQ(s->valid_flags[SSL_PKEY_RSA], 2u) << "rsa_pkcs1_sha1 is in the own list";
    EXPECT_EQ(s->valid_flags[SSL_PKEY_ECC], 2u);
    EXPECT_EQ(s->valid_flags[SSL_PKEY_ED25519], 0u) << "no default scheme";
    ASSERT_EQ(SSL_set1_sigalgs_list(p.ssl, "ecdsa_secp256r1_sha256"), 1);
    ASSERT_EQ(tls1_set_server_sigalgs(s), 1);
    // The new list lacks 0x0201, so the flag must go. This shows that a second run starts from
    // cleared flags and does not add to the old ones.
    EXPECT_EQ(s->valid_flags[SSL_PKEY_RSA], 0u);
}

}  // namespace
