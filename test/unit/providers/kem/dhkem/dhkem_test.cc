// DHKEM (RFC 9180) through the KEM calls: key pairs from keying material,
// base and authenticated encapsulation against an independent Nettle-based
// DHKEM on the Appendix A inputs, round trips on P-384 and X448, sizes and
// refusals.
#include "../../exchange/exch_test_util.h"
#include "dhkem_reference.h"

namespace {

using namespace exchtest;

constexpr int kPair = TSRN_KEYMGMT_SELECT_KEYPAIR;

class Dhkem : public ExchangeTest {
  protected:
    // A key pair from "dhkem-ikm".
    PkeyPtr derived(const char *type, const char *group, const Bytes &ikm)
    {
        Params p;
        if (group != nullptr)
            p.str("group", group);
        p.oct("dhkem-ikm", ikm);
        return generate(type, p);
    }
    Bytes raw_pub(EVP_PKEY *k, bool ec)
    {
        Exported e = export_pkey(k, ec ? TSRN_KEYMGMT_SELECT_ALL : kPair);
        return unhex(e["pub"]);
    }
    Bytes raw_priv(EVP_PKEY *k, bool ec)
    {
        Exported e = export_pkey(k, ec ? TSRN_KEYMGMT_SELECT_ALL : kPair);
        return unhex(e["priv"]);
    }
    // Encapsulates to r (with sender s when given); *rc gets the result.
    std::pair<Bytes, Bytes> encap(EVP_PKEY *r, EVP_PKEY *s, const Bytes *ikme, int *rc = nullptr)
    {
        CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(libctx, r, nullptr));
        Params p;
        if (ikme != nullptr)
            p.oct("ikme", *ikme);
        ParamsPtr pp = p.build();
        int res = ctx == nullptr ? 0
                  : s == nullptr ? EVP_PKEY_encapsulate_init(ctx.get(), pp.get())
                                 : EVP_PKEY_auth_encapsulate_init(ctx.get(), s, pp.get());
        size_t elen = 0, slen = 0;
        if (res == 1)
            res = EVP_PKEY_encapsulate(ctx.get(), nullptr, &elen, nullptr, &slen);
        Bytes enc(elen), secret(slen);
        if (res == 1)
            res = EVP_PKEY_encapsulate(ctx.get(), enc.data(), &elen, secret.data(), &slen);
        if (rc != nullptr)
            *rc = res;
        if (res != 1)
            return {};
        enc.resize(elen);
        secret.resize(slen);
        return {enc, secret};
    }
    Bytes decap(EVP_PKEY *r, EVP_PKEY *s, const Bytes &enc, int *rc = nullptr)
    {
        CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(libctx, r, nullptr));
        int res = ctx == nullptr ? 0
                  : s == nullptr ? EVP_PKEY_decapsulate_init(ctx.get(), nullptr)
                                 : EVP_PKEY_auth_decapsulate_init(ctx.get(), s, nullptr);
        size_t slen = 0;
        if (res == 1)
            res = EVP_PKEY_decapsulate(ctx.get(), nullptr, &slen, enc.data(), enc.size());
        Bytes secret(slen);
        if (res == 1)
            res = EVP_PKEY_decapsulate(ctx.get(), secret.data(), &slen, enc.data(), enc.size());
        if (rc != nullptr)
            *rc = res;
        if (res != 1)
            return {};
        secret.resize(slen);
        return secret;
    }
};

// The inputs of RFC 9180 Appendix A (A.1, A.3 and A.6, modes base and
// auth); the expected values come from the independent DHKEM.
TEST_F(Dhkem, MatchesIndependentDhkem)
{
    struct Case {
        const dhkemref::Suite *suite;
        const char *type, *group;
    } cases[] = {{&dhkemref::kX25519, "X25519", nullptr},
                 {&dhkemref::kP256, "EC", "P-256"},
                 {&dhkemref::kP521, "EC", "P-521"}};
    const Bytes ikm_e = unhex("7268600d403fce431561aef583ee1613527cff655c1343f29812e66706df3234");
    const Bytes ikm_r = unhex("6db9df30aa07dd42ee5e8181afdb977e538f5e1fec8a06223f33f7013e525037");
    const Bytes ikm_s = unhex("94b020ce91d73fca4649006c7e7329a67b40c55e9e93cc907d282bbbff386f58");
    // P-521 needs 66 bytes of keying material.
    const Bytes long_e = dhkemref::cat({ikm_e, ikm_e, ikm_r}),
                long_r = dhkemref::cat({ikm_r, ikm_s, ikm_e}),
                long_s = dhkemref::cat({ikm_s, ikm_e, ikm_r});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.suite->name);
        const dhkemref::Suite &s = *c.suite;
        const bool ec = c.group != nullptr;
        const bool big = s.nsk > 32;
        const Bytes &e_in = big ? long_e : ikm_e, &r_in = big ? long_r : ikm_r,
                    &s_in = big ? long_s : ikm_s;
        const dhkemref::KeyPair want_r = dhkemref::derive_key_pair(s, r_in);
        const dhkemref::KeyPair want_s = dhkemref::derive_key_pair(s, s_in);
        const dhkemref::KeyPair want_e = dhkemref::derive_key_pair(s, e_in);
        ASSERT_FALSE(want_r.pk.empty());

        PkeyPtr r = derived(c.type, c.group, r_in);
        PkeyPtr snd = derived(c.type, c.group, s_in);
        ASSERT_NE(r, nullptr);
        ASSERT_NE(snd, nullptr);
        // DeriveKeyPair: the same key pair (X25519's private key as
        // derived, before clamping, is not what the key holds).
        EXPECT_EQ(hex(raw_pub(r.get(), ec)), hex(want_r.pk));
        if (ec) {
            EXPECT_EQ(hex(raw_priv(r.get(), ec)), hex(want_r.sk));
        }

        // Base mode: skEm/pkEm (enc) and the shared secret.
        auto [enc, secret] = encap(r.get(), nullptr, &e_in);
        auto [want_enc, want_secret] = dhkemref::encap(s, e_in, want_r.pk);
        EXPECT_EQ(hex(enc), hex(want_e.pk));
        EXPECT_EQ(hex(enc), hex(want_enc));
        EXPECT_EQ(hex(secret), hex(want_secret));
        EXPECT_EQ(hex(decap(r.get(), nullptr, enc)), hex(want_secret));

        // Auth mode.
        auto [aenc, asecret] = encap(r.get(), snd.get(), &e_in);
        auto [want_aenc, want_asecret] = dhkemref::encap(s, e_in, want_r.pk, &want_s);
        EXPECT_EQ(hex(aenc), hex(want_aenc));
        EXPECT_EQ(hex(asecret), hex(want_asecret));
        EXPECT_NE(asecret, secret);
        EXPECT_EQ(hex(decap(r.get(), snd.get(), aenc)), hex(want_asecret));
        // With another sender public key decapsulation succeeds with
        // another secret.
        PkeyPtr other = derived(c.type, c.group, e_in);
        const Bytes wrong = decap(r.get(), other.get(), aenc);
        EXPECT_FALSE(wrong.empty());
        EXPECT_NE(wrong, asecret);
    }
}

TEST_F(Dhkem, RoundTripsAndSizes)
{
    struct Case {
        const char *type, *group;
        size_t enc, secret;
    } cases[] = {{"X25519", nullptr, 32, 32},  {"X448", nullptr, 56, 64},
                 {"EC", "P-256", 65, 32},      {"EC", "P-384", 97, 48},
                 {"EC", "P-521", 133, 64}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group != nullptr ? c.group : c.type);
        Params p;
        if (c.group != nullptr)
            p.str("group", c.group);
        PkeyPtr r = generate(c.type, p), s = generate(c.type, p);
        ASSERT_NE(r, nullptr);
        CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(libctx, r.get(), nullptr));
        ASSERT_EQ(EVP_PKEY_encapsulate_init(ctx.get(), nullptr), 1);
        size_t elen = 0, slen = 0;
        ASSERT_EQ(EVP_PKEY_encapsulate(ctx.get(), nullptr, &elen, nullptr, &slen), 1);
        EXPECT_EQ(elen, c.enc);
        EXPECT_EQ(slen, c.secret);
        // Random ephemeral keys: two encapsulations differ, both decapsulate.
        auto [e1, k1] = encap(r.get(), nullptr, nullptr);
        auto [e2, k2] = encap(r.get(), nullptr, nullptr);
        EXPECT_NE(e1, e2);
        EXPECT_EQ(decap(r.get(), nullptr, e1), k1);
        EXPECT_EQ(decap(r.get(), nullptr, e2), k2);
        auto [ea, ka] = encap(r.get(), s.get(), nullptr);
        EXPECT_EQ(decap(r.get(), s.get(), ea), ka);
        // Too small buffers.
        Bytes enc(c.enc), secret(c.secret);
        elen = c.enc;
        slen = c.secret - 1;
        EXPECT_EQ(EVP_PKEY_encapsulate(ctx.get(), enc.data(), &elen, secret.data(), &slen), 0);
        LastError e = take_error();
        EXPECT_EQ(e.reason, PROV_R_BAD_LENGTH);
        EXPECT_EQ(e.data, "*secretlen too small");
        elen = c.enc - 1;
        slen = c.secret;
        EXPECT_EQ(EVP_PKEY_encapsulate(ctx.get(), enc.data(), &elen, secret.data(), &slen), 0);
        EXPECT_EQ(take_error().data, "*enclen too small");
    }
}

// A given "ikme" makes one deterministic encapsulation; the next one is
// random again.
TEST_F(Dhkem, IkmeServesOneEncapsulation)
{
    PkeyPtr r = generate("EC", std::move(Params().str("group", "P-256")));
    const Bytes ikme(32, 0x42);
    CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(libctx, r.get(), nullptr));
    ParamsPtr pp = Params().oct("ikme", ikme).build();
    ASSERT_EQ(EVP_PKEY_encapsulate_init(ctx.get(), pp.get()), 1);
    Bytes e1(65), k1(32), e2(65), k2(32);
    size_t el = 65, kl = 32;
    ASSERT_EQ(EVP_PKEY_encapsulate(ctx.get(), e1.data(), &el, k1.data(), &kl), 1);
    ASSERT_EQ(EVP_PKEY_encapsulate(ctx.get(), e2.data(), &el, k2.data(), &kl), 1);
    EXPECT_NE(e1, e2);
    EXPECT_EQ(e1, encap(r.get(), nullptr, &ikme).first);
    EXPECT_EQ(e1[0], 4);
}

TEST_F(Dhkem, Refusals)
{
    PkeyPtr p256 = generate("EC", std::move(Params().str("group", "P-256")));
    // Short keying material.
    int rc = 0;
    const Bytes short_ikm(31, 1);
    encap(p256.get(), nullptr, &short_ikm, &rc);
    EXPECT_NE(rc, 1);
    LastError e = take_error();
    EXPECT_EQ(e.reason, PROV_R_INVALID_INPUT_LENGTH);
    EXPECT_EQ(e.data, "ikm length is :31, should be at least 32");
    // The operation name.
    CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(libctx, p256.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_encapsulate_init(ctx.get(), nullptr), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_params(ctx.get(), Params().str("operation", "dhkem").build().get()), 1);
    EXPECT_LE(EVP_PKEY_CTX_set_params(ctx.get(), Params().str("operation", "HPKE").build().get()), 0);
    EXPECT_EQ(ERR_peek_last_error(), 0u);
    // Encapsulated keys of the wrong length or off the curve.
    Bytes enc = encap(p256.get(), nullptr, nullptr).first;
    ASSERT_EQ(enc.size(), 65u);
    decap(p256.get(), nullptr, Bytes(enc.begin(), enc.end() - 1), &rc);
    EXPECT_NE(rc, 1);
    e = take_error();
    EXPECT_EQ(e.reason, PROV_R_INVALID_KEY);
    EXPECT_EQ(e.data, "Invalid enc public key");
    enc[64] ^= 1;
    EXPECT_TRUE(decap(p256.get(), nullptr, enc).empty());
    ERR_clear_error();
    // Curves without a suite.
    PkeyPtr k1 = generate("EC", std::move(Params().str("group", "secp256k1")));
    CtxPtr kctx(EVP_PKEY_CTX_new_from_pkey(libctx, k1.get(), nullptr));
    EXPECT_EQ(EVP_PKEY_encapsulate_init(kctx.get(), nullptr), -2);
    PkeyPtr p224 = generate("EC", std::move(Params().str("group", "P-224")));
    CtxPtr pctx(EVP_PKEY_CTX_new_from_pkey(libctx, p224.get(), nullptr));
    EXPECT_NE(EVP_PKEY_encapsulate_init(pctx.get(), nullptr), 1);
    EXPECT_EQ(take_error().reason, PROV_R_INVALID_CURVE);
    // A sender of another curve.
    PkeyPtr x25519 = generate("X25519", Params()), x448 = generate("X448", Params());
    encap(x25519.get(), x448.get(), nullptr, &rc);
    EXPECT_NE(rc, 1);
    PkeyPtr p384 = generate("EC", std::move(Params().str("group", "P-384")));
    encap(p256.get(), p384.get(), nullptr, &rc);
    EXPECT_NE(rc, 1);
    ERR_clear_error();
    // Decapsulation needs the private key.
    Exported pub = export_pkey(x25519.get(), kPair);
    const Bytes pb = unhex(pub["pub"]);
    PkeyPtr pub_only(EVP_PKEY_new_raw_public(libctx, "X25519", nullptr, pb.data(), pb.size()));
    decap(pub_only.get(), nullptr, Bytes(32, 9), &rc);
    EXPECT_NE(rc, 1);
    ERR_clear_error();
}

}  // namespace
