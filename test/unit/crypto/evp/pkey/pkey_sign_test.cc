// Signatures: the refusal rules of the constructor, one-shot signing and
// verification, digest signing and verification on a digest context (copy
// rule, finalisation, one-shot, re-initialisation, the digest context's
// parameters), and the sign-final and verify-final calls.
#include <cstring>

#include "pkey_test_util.h"

namespace {

const unsigned char kMsg[] = "a message to sign";
const size_t kMsgLen = sizeof(kMsg) - 1;

Bytes expected_tag(const Bytes &priv, const unsigned char *data, size_t len)
{
    Bytes pub = PkeyTest::pub_of(priv);
    Bytes t(16);
    fake_pkey_tag(pub.data(), pub.size(), data, len, t.data());
    return t;
}

TEST_F(PkeyTest, SignatureTablesRefusedWithTheRuleBroken)
{
    struct Case {
        const char *name;
        const char *text;
    };
    const Case cases[] = {
        {"BAD-SIG-SIGNFN", "missing BAD-SIG-SIGNFN signing function:bad"},
        {"BAD-SIG-DSUPDATE", "missing BAD-SIG-DSUPDATE digest_sign function:bad"},
        {"BAD-SIG-DSNOINIT", "missing BAD-SIG-DSNOINIT digest_sign_init:bad"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(refused_in_fresh_context(
            [&](TSRN_LIB_CTX *ctx) { return EVP_SIGNATURE_fetch(ctx, c.name, nullptr); },
            c.text));
    }
    EXPECT_TRUE(refused_in_fresh_context(
        [](TSRN_LIB_CTX *ctx) { return EVP_KEM_fetch(ctx, "BAD-KEM", nullptr); }));
    EXPECT_TRUE(refused_in_fresh_context(
        [](TSRN_LIB_CTX *ctx) { return EVP_KEYEXCH_fetch(ctx, "BAD-KEX", nullptr); }));
    EXPECT_TRUE(refused_in_fresh_context(
        [](TSRN_LIB_CTX *ctx) { return EVP_ASYM_CIPHER_fetch(ctx, "BAD-ASYM", nullptr); }));
    // The complete tables of the same provider are accepted.
    EVP_KEM *kem = EVP_KEM_fetch(lib, "FAKE-KEM", props('a'));
    EVP_KEYEXCH *kex = EVP_KEYEXCH_fetch(lib, "FAKE-KEX", props('a'));
    EVP_ASYM_CIPHER *asym = EVP_ASYM_CIPHER_fetch(lib, "FAKE-ASYM", props('a'));
    EXPECT_NE(kem, nullptr);
    EXPECT_NE(kex, nullptr);
    EXPECT_NE(asym, nullptr);
    EVP_KEM_free(kem);
    EVP_KEYEXCH_free(kex);
    EVP_ASYM_CIPHER_free(asym);
}

TEST_F(PkeyTest, SignAndVerifyAcrossInstances)
{
    Bytes priv = priv_bytes(1);
    EVP_PKEY *k = make_key('a', priv, "g");
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(lib, k, nullptr);
    ASSERT_EQ(EVP_PKEY_sign_init(ctx), 1);
    size_t len = 0;
    ASSERT_EQ(EVP_PKEY_sign(ctx, nullptr, &len, kMsg, kMsgLen), 1);
    EXPECT_EQ(len, 16u);
    EXPECT_EQ(ERR_peek_error(), 0u);
    Bytes sig(len);
    ASSERT_EQ(EVP_PKEY_sign(ctx, sig.data(), &len, kMsg, kMsgLen), 1);
    EXPECT_EQ(sig, expected_tag(priv, kMsg, kMsgLen));
    size_t small = 8;
    EXPECT_EQ(EVP_PKEY_sign(ctx, sig.data(), &small, kMsg, kMsgLen), 0);
    EXPECT_EVP_ERROR(EVP_R_PROVIDER_SIGNATURE_FAILURE);
    EXPECT_EQ(last_error_data(), "FAKE-SIG sign:fake signature");

    // An explicit signature of the other instance: the key goes there and
    // the transfer is cached on the key.
    EVP_SIGNATURE *sb = EVP_SIGNATURE_fetch(lib, "FAKE-SIG", props('b'));
    ASSERT_NE(sb, nullptr);
    EVP_PKEY_CTX *vctx = EVP_PKEY_CTX_new_from_pkey(lib, k, nullptr);
    ASSERT_EQ(EVP_PKEY_verify_init_ex2(vctx, sb, nullptr), 1);
    EXPECT_TRUE(fake_pkey_log().has("b:verify_init:"));
    EXPECT_EQ(evp_keymgmt_util_cache_count(k), 1u);
    EXPECT_EQ(EVP_PKEY_verify(vctx, sig.data(), sig.size(), kMsg, kMsgLen), 1);
    sig[0] ^= 1;
    EXPECT_EQ(EVP_PKEY_verify(vctx, sig.data(), sig.size(), kMsg, kMsgLen), 0);
    EXPECT_EVP_ERROR(EVP_R_PROVIDER_SIGNATURE_FAILURE);
    ASSERT_EQ(EVP_PKEY_verify_init_ex2(vctx, sb, nullptr), 1);
    EXPECT_EQ(fake_pkey_log().exports[0], 1);  // served from the cache

    // Wrong operation state.
    EXPECT_EQ(EVP_PKEY_sign(vctx, sig.data(), &len, kMsg, kMsgLen), -1);
    EXPECT_EVP_ERROR(EVP_R_OPERATION_NOT_INITIALIZED);
    EXPECT_EQ(EVP_PKEY_sign(nullptr, sig.data(), &len, kMsg, kMsgLen), -1);
    EXPECT_EQ(EVP_PKEY_verify_init(nullptr), -1);

    // A context without a key.
    EVP_PKEY_CTX *nokey = EVP_PKEY_CTX_new_from_name(lib, "FAKE-KEY", props('a'));
    EXPECT_EQ(EVP_PKEY_sign_init(nokey), 0);
    EXPECT_EVP_ERROR(EVP_R_NO_KEY_SET);
    EXPECT_EQ(EVP_PKEY_sign_init_ex2(nokey, sb, nullptr), 0);
    EVP_PKEY_CTX_free(nokey);

    EVP_SIGNATURE_free(sb);
    EVP_PKEY_CTX_free(vctx);
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(k);
}

TEST_F(PkeyTest, DigestSignStreamingCopyRuleAndFinalisation)
{
    Bytes priv = priv_bytes(2);
    EVP_PKEY *k = make_key('a', priv, "g");
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = nullptr;
    ASSERT_EQ(EVP_DigestSignInit_ex(md, &pctx, nullptr, lib, nullptr, k, nullptr), 1);
    EXPECT_EQ(EVP_MD_CTX_get0_pkey_ctx(md), pctx);
    // The key manager's default digest is used and named to the provider.
    EXPECT_TRUE(fake_pkey_log().has("a:digest_sign_init-md:SHA2-256"));
    ASSERT_EQ(EVP_DigestSignUpdate(md, kMsg, 5), 1);
    ASSERT_EQ(EVP_DigestUpdate(md, kMsg + 5, kMsgLen - 5), 1);  // handed over
    size_t len = 0;
    ASSERT_EQ(EVP_DigestSignFinal(md, nullptr, &len), 1);
    EXPECT_EQ(len, 16u);
    Bytes sig(len);
    ASSERT_EQ(EVP_DigestSignFinal(md, sig.data(), &len), 1);
    EXPECT_EQ(sig, expected_tag(priv, kMsg, kMsgLen));
    // Without flag 0x200 a copy finished: the context goes on.
    ASSERT_EQ(EVP_DigestSignUpdate(md, kMsg, 1), 1);
    ASSERT_EQ(EVP_DigestSignFinal(md, sig.data(), &len), 1);
    Bytes longer(kMsg, kMsg + kMsgLen);
    longer.push_back(kMsg[0]);
    EXPECT_EQ(sig, expected_tag(priv, longer.data(), longer.size()));

    // With flag 0x200 the context itself finishes and is then finalised.
    EVP_MD_CTX_set_flags(md, EVP_MD_CTX_FLAG_FINALISE);
    ASSERT_EQ(EVP_DigestSignFinal(md, sig.data(), &len), 1);
    EXPECT_EQ(EVP_DigestSignFinal(md, sig.data(), &len), 0);
    EXPECT_EVP_ERROR(EVP_R_FINAL_ERROR);
    EXPECT_EQ(EVP_DigestSignUpdate(md, kMsg, 1), 0);
    EXPECT_EVP_ERROR(EVP_R_UPDATE_ERROR);
    EVP_MD_CTX_clear_flags(md, EVP_MD_CTX_FLAG_FINALISE);

    // Re-initialisation without a key keeps the provider's key and passes
    // the previous digest's name.
    fake_pkey_log().clear();
    ASSERT_EQ(EVP_DigestSignInit_ex(md, nullptr, nullptr, lib, nullptr, nullptr, nullptr), 1);
    EXPECT_TRUE(fake_pkey_log().has("a:digest_sign_init-md:SHA2-256 nokey"));
    ASSERT_EQ(EVP_DigestSign(md, sig.data(), &len, kMsg, kMsgLen), 1);
    EXPECT_EQ(sig, expected_tag(priv, kMsg, kMsgLen));

    // A verifying update on a signing context feeds nothing of the
    // signature; a signing update on a verifying context is refused.
    EVP_MD_CTX *vmd = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestVerifyInit_ex(vmd, nullptr, "SHA2-256", lib, nullptr, k, nullptr), 1);
    EXPECT_EQ(EVP_DigestSignUpdate(vmd, kMsg, 1), 0);
    EXPECT_EVP_ERROR(EVP_R_INITIALIZATION_ERROR);
    ASSERT_EQ(EVP_DigestVerifyUpdate(vmd, kMsg, kMsgLen), 1);
    EXPECT_EQ(EVP_DigestVerifyFinal(vmd, sig.data(), sig.size()), 1);
    EXPECT_EQ(EVP_DigestVerifyFinal(vmd, sig.data(), sig.size()), 1);  // a copy finished
    EXPECT_EQ(EVP_DigestVerify(vmd, sig.data(), sig.size(), kMsg, kMsgLen), 0);
    EXPECT_EVP_ERROR(EVP_R_PROVIDER_SIGNATURE_FAILURE);  // the data was added twice

    // Copying a digest-sign context duplicates its key-operation context.
    EVP_MD_CTX *copy = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestSignInit_ex(md, nullptr, nullptr, lib, nullptr, k, nullptr), 1);
    ASSERT_EQ(EVP_DigestSignUpdate(md, kMsg, kMsgLen), 1);
    ASSERT_EQ(EVP_MD_CTX_copy_ex(copy, md), 1);
    EXPECT_NE(EVP_MD_CTX_get0_pkey_ctx(copy), EVP_MD_CTX_get0_pkey_ctx(md));
    ASSERT_EQ(EVP_DigestSignFinal(copy, sig.data(), &len), 1);
    EXPECT_EQ(sig, expected_tag(priv, kMsg, kMsgLen));

    EVP_MD_CTX *plain = EVP_MD_CTX_new();
    EXPECT_EQ(EVP_DigestSign(plain, sig.data(), &len, kMsg, kMsgLen), 0);
    EXPECT_EVP_ERROR(EVP_R_INITIALIZATION_ERROR);
    EVP_MD_CTX_free(plain);
    EVP_MD_CTX_free(copy);
    EVP_MD_CTX_free(vmd);
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(k);
}

TEST_F(PkeyTest, DigestSignOneShotMarksFinalised)
{
    Bytes priv = priv_bytes(3);
    EVP_PKEY *k = make_key('b', priv, "g");  // instance b offers one-shot signing
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestSignInit_ex(md, nullptr, "SHA2-256", lib, props('b'), k, nullptr), 1);
    size_t len = 0;
    ASSERT_EQ(EVP_DigestSign(md, nullptr, &len, kMsg, kMsgLen), 1);
    Bytes sig(len);
    ASSERT_EQ(EVP_DigestSign(md, sig.data(), &len, kMsg, kMsgLen), 1);
    EXPECT_EQ(count_events("b:digest_sign:"), 2u);
    EXPECT_EQ(sig, expected_tag(priv, kMsg, kMsgLen));
    EXPECT_EQ(EVP_DigestSign(md, sig.data(), &len, kMsg, kMsgLen), 0);
    EXPECT_EVP_ERROR(EVP_R_FINAL_ERROR);

    EVP_MD_CTX *vmd = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestVerifyInit_ex(vmd, nullptr, "SHA2-256", lib, props('b'), k, nullptr), 1);
    EXPECT_EQ(EVP_DigestVerify(vmd, sig.data(), sig.size(), kMsg, kMsgLen), 1);
    EXPECT_EQ(EVP_DigestVerify(vmd, sig.data(), sig.size(), kMsg, kMsgLen), 0);
    EXPECT_EVP_ERROR(EVP_R_FINAL_ERROR);
    EXPECT_EQ(EVP_DigestSignInit(vmd, nullptr, nullptr, reinterpret_cast<ENGINE *>(1), k), 0);
    EVP_MD_CTX_free(vmd);
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(k);
}

// A digest context that drives digest signing or verification hands its
// parameter calls to the signature when the signature takes them ("fakepk-b"),
// and otherwise keeps them away from it ("fakepk-a").
TEST_F(PkeyTest, DigestContextParametersGoToTheSignature)
{
    Bytes priv = priv_bytes(9);
    for (bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verify" : "sign");
        fake_pkey_log().clear();
        EVP_PKEY *k = make_key('b', priv, "g");
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        ASSERT_EQ(verify ? EVP_DigestVerifyInit_ex(md, nullptr, "SHA2-256", lib, props('b'), k,
                                                   nullptr)
                         : EVP_DigestSignInit_ex(md, nullptr, "SHA2-256", lib, props('b'), k,
                                                 nullptr),
                  1);
        size_t xoflen = 42;
        TSRN_PARAM set[] = {TSRN_PARAM_construct_size_t("xoflen", &xoflen),
                            TSRN_PARAM_construct_end()};
        EXPECT_EQ(EVP_MD_CTX_set_params(md, set), 1);
        EXPECT_TRUE(fake_pkey_log().has("b:sig_set_ctx_md_params:xoflen=42"));

        const TSRN_PARAM *gettable = EVP_MD_CTX_gettable_params(md);
        ASSERT_NE(gettable, nullptr);
        EXPECT_NE(TSRN_PARAM_locate_const(gettable, "size"), nullptr);
        size_t size = 0;
        TSRN_PARAM get[] = {TSRN_PARAM_construct_size_t("size", &size),
                            TSRN_PARAM_construct_end()};
        EXPECT_EQ(EVP_MD_CTX_get_params(md, get), 1);
        EXPECT_EQ(size, 16u);
        // The size query reads the signature's answer, not SHA-256's 32.
        EXPECT_EQ(EVP_MD_CTX_get_size(md), 16);
        EXPECT_TRUE(fake_pkey_log().has("b:sig_get_ctx_md_params:size"));
        EVP_MD_CTX_free(md);
        EVP_PKEY_free(k);
    }

    fake_pkey_log().clear();
    EVP_PKEY *k = make_key('a', priv, "g");
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestSignInit_ex(md, nullptr, "SHA2-256", lib, props('a'), k, nullptr), 1);
    size_t xoflen = 42;
    TSRN_PARAM set[] = {TSRN_PARAM_construct_size_t("xoflen", &xoflen),
                        TSRN_PARAM_construct_end()};
    EVP_MD_CTX_set_params(md, set);
    EXPECT_EQ(count_events("a:sig_"), 0u);
    EVP_MD_CTX_free(md);
    EVP_PKEY_free(k);
}

TEST_F(PkeyTest, SignFinalAndVerifyFinalOverADigest)
{
    Bytes priv = priv_bytes(4);
    EVP_PKEY *k = make_key('a', priv, "g");
    EVP_MD *sha = EVP_MD_fetch(lib, "SHA2-256", nullptr);
    ASSERT_NE(sha, nullptr);
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    ASSERT_EQ(EVP_DigestInit_ex(md, sha, nullptr), 1);
    ASSERT_EQ(EVP_DigestUpdate(md, kMsg, kMsgLen), 1);
    unsigned char sig[16];
    unsigned int siglen = 0;
    ASSERT_EQ(EVP_SignFinal_ex(md, sig, &siglen, k, lib, nullptr), 1);
    ASSERT_EQ(siglen, 16u);
    EXPECT_TRUE(fake_pkey_log().has("a:sig_set_ctx_params:digest=SHA2-256"));
    // The signature covers the digest value of the message.
    unsigned char dg[32];
    size_t dglen = sizeof(dg);
    ASSERT_EQ(EVP_Q_digest(lib, "SHA2-256", nullptr, kMsg, kMsgLen, dg, &dglen), 1);
    EXPECT_EQ(Bytes(sig, sig + 16), expected_tag(priv, dg, dglen));
    // The digest context was finished on a copy and can go on.
    EXPECT_EQ(EVP_VerifyFinal_ex(md, sig, siglen, k, lib, nullptr), 1);
    sig[3] ^= 0x40;
    EXPECT_EQ(EVP_VerifyFinal_ex(md, sig, siglen, k, lib, nullptr), 0);
    EVP_MD_CTX_free(md);
    EVP_MD_free(sha);
    EVP_PKEY_free(k);
}

TEST_F(PkeyTest, SupportsSigningProbes)
{
    EVP_PKEY *k = make_key('a', priv_bytes(5), "g");
    // The fake provider also carries deliberately malformed key managers; the
    // first fetch in a fresh context records their refusal. Only what the
    // probes themselves record matters here.
    ERR_clear_error();
    EXPECT_EQ(EVP_PKEY_supports_signing(k), 1);
    EXPECT_EQ(EVP_PKEY_supports_sign_digest(k, lib, "SHA2-256", nullptr), 1);
    EXPECT_EQ(ERR_peek_error(), 0u);
    EVP_PKEY *ec = EVP_PKEY_new();
    EVP_PKEY_set_type_by_nid(ec, EVP_PKEY_ED25519);
    EXPECT_EQ(EVP_PKEY_supports_signing(ec), 1);
    EVP_PKEY_set_type_by_nid(ec, EVP_PKEY_X25519);
    EXPECT_EQ(EVP_PKEY_supports_signing(ec), 0);
    // A library context without a key manager for the key's type makes no
    // context for it.
    TSRN_LIB_CTX *bare = TSRN_LIB_CTX_new();
    TSRN_PROVIDER_add_builtin(bare, "fakepk-a", fake_provider_init);
    TSRN_PROVIDER *only = TSRN_PROVIDER_load(bare, "fakepk-a");
    EVP_PKEY_CTX *legacy = EVP_PKEY_CTX_new_from_pkey(bare, ec, nullptr);
    EXPECT_EQ(legacy, nullptr);
    TSRN_PROVIDER_unload(only);
    TSRN_LIB_CTX_free(bare);
    EVP_PKEY_free(ec);
    EVP_PKEY_free(k);
}

}  // namespace
