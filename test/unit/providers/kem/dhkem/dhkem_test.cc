// DHKEM (RFC 9180) through the KEM calls: key pairs from keying material,
// base and authenticated encapsulation against the values of RFC 9180
// Appendix A, round trips on P-384 and X448, sizes and refusals.
#include "../../exchange/exch_test_util.h"
#include "hpke_vectors.h"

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

// RFC 9180 Appendix A, every setup of the DHKEMs built here (X25519, P-256
// and P-521; the appendix has none for P-384 and X448): DeriveKeyPair gives
// the printed key pairs, encapsulation with ikmE gives enc and the shared
// secret (with the sender's key in the Auth modes), and decapsulation gives
// the secret back.
TEST_F(Dhkem, Rfc9180AppendixA)
{
    const nlohmann::json setups = tsrn_test::rfc9180_setups();
    for (const auto &v : setups) {
        SCOPED_TRACE(v["section"].get<std::string>());
        const int kem = v["kem_id"];
        const char *type = kem == 0x20 ? "X25519" : "EC";
        const char *group = kem == 0x10 ? "P-256" : kem == 0x12 ? "P-521" : nullptr;
        ASSERT_TRUE(kem == 0x20 || group != nullptr) << "KEM " << kem;
        const bool ec = group != nullptr;
        const int mode = v["mode"];
        const bool auth = mode == 2 || mode == 3;

        PkeyPtr r = derived(type, group, unhex(v["ikmR"]));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(hex(raw_pub(r.get(), ec)), hex(unhex(v["pkRm"])));
        // The RFC prints the X25519 private key as derived; the key holds
        // it clamped (RFC 7748 section 5). An EC private key comes out as a
        // number, without leading zero bytes.
        Bytes sk = unhex(v["skRm"]);
        if (!ec) {
            sk[0] &= 248;
            sk[31] = static_cast<unsigned char>((sk[31] & 127) | 64);
        } else {
            while (sk.size() > 1 && sk[0] == 0)
                sk.erase(sk.begin());
        }
        EXPECT_EQ(hex(raw_priv(r.get(), ec)), hex(sk));
        PkeyPtr snd;
        if (auth) {
            snd = derived(type, group, unhex(v["ikmS"]));
            ASSERT_NE(snd, nullptr);
            EXPECT_EQ(hex(raw_pub(snd.get(), ec)), hex(unhex(v["pkSm"])));
        }
        const Bytes ikm_e = unhex(v["ikmE"]);
        auto [enc, secret] = encap(r.get(), snd.get(), &ikm_e);
        EXPECT_EQ(hex(enc), hex(unhex(v["enc"])));
        EXPECT_EQ(hex(enc), hex(unhex(v["pkEm"])));
        EXPECT_EQ(hex(secret), hex(unhex(v["shared_secret"])));
        EXPECT_EQ(hex(decap(r.get(), snd.get(), unhex(v["enc"]))),
                  hex(unhex(v["shared_secret"])));
        if (auth) {
            // Another sender key decapsulates to another secret.
            PkeyPtr other = derived(type, group, ikm_e);
            const Bytes wrong = decap(r.get(), other.get(), enc);
            EXPECT_FALSE(wrong.empty());
            EXPECT_NE(hex(wrong), hex(unhex(v["shared_secret"])));
        }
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
