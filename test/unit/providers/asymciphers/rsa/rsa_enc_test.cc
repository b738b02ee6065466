// RSA encryption and decryption through the default provider: Wycheproof
// OAEP (two and three primes) and PKCS#1 v1.5 decryption with implicit and
// explicit rejection, the parameter rules, size queries, the TLS
// pre-master unwrap and its version answers.
#include "../../../crypto/rsa/wycheproof_json.h"
#include "../../signature/rsa/rsa_prov_test_util.h"
#include "tessarn/rand.h"

#include <optional>
#include "wycheproof_rsa.h"

namespace {

using namespace rsaprov;
using nlohmann::json;

Parts private_parts(const json &k)
{
    Parts p{k["modulus"],   k["publicExponent"], k["privateExponent"], k["prime1"], k["prime2"],
            k["exponent1"], k["exponent2"],      k["coefficient"],     {}};
    if (k.contains("otherPrimeInfos"))
        for (const auto &x : k["otherPrimeInfos"])
            p.extra.push_back({x[0], x[1], x[2]});
    return p;
}

class RsaEnc : public DefaultProviderTest {
  protected:
    Pctx init(EVP_PKEY *pkey, bool decrypt, const Params &p)
    {
        Pctx ctx(EVP_PKEY_CTX_new_from_pkey(libctx, pkey, nullptr));
        ParamsPtr arr = p.build();
        const int r = decrypt ? EVP_PKEY_decrypt_init_ex(ctx.get(), arr.get())
                              : EVP_PKEY_encrypt_init_ex(ctx.get(), arr.get());
        EXPECT_EQ(r, 1);
        return ctx;
    }

    // Decryption into a buffer of out_size bytes: the plaintext, or
    // nullopt when refused.
    std::optional<Bytes> decrypt(EVP_PKEY_CTX *ctx, const Bytes &ct, size_t out_size)
    {
        Bytes out(out_size + 1, 0xee);
        size_t len = out_size;
        if (EVP_PKEY_decrypt(ctx, out.data(), &len, ct.data(), ct.size()) != 1) {
            // A refusal leaves the caller's buffer and length as they were.
            EXPECT_EQ(out, Bytes(out_size + 1, 0xee));
            EXPECT_EQ(len, out_size);
            return std::nullopt;
        }
        EXPECT_LE(len, out_size);
        EXPECT_EQ(out[out_size], 0xee);  // nothing past the stated size
        out.resize(len);
        return out;
    }

    Bytes encrypt(EVP_PKEY_CTX *ctx, const Bytes &msg)
    {
        size_t len = 0;
        EXPECT_EQ(EVP_PKEY_encrypt(ctx, nullptr, &len, msg.data(), msg.size()), 1);
        Bytes out(len);
        EXPECT_EQ(EVP_PKEY_encrypt(ctx, out.data(), &len, msg.data(), msg.size()), 1);
        out.resize(len);
        return out;
    }
};

TEST_F(RsaEnc, WycheproofOaep)
{
    for (const char *file : wycheproof_rsa::kOaepFiles) {
        SCOPED_TRACE(file);
        const json doc = rsatest::load_wycheproof(file);
        int checked = 0;
        for (const auto &g : doc["testGroups"]) {
            Pkey pkey = import_key(libctx, "RSA", private_parts(g["privateKey"]));
            ASSERT_NE(pkey, nullptr);
            const size_t k = (size_t)EVP_PKEY_get_size(pkey.get());
            for (const auto &t : g["tests"]) {
                SCOPED_TRACE(t["tcId"].get<int>());
                Params p;
                p.str("pad-mode", "oaep").str("digest", md_name(g["sha"]));
                p.str("mgf1-digest", md_name(g["mgfSha"])).oct("oaep-label", unhex(t["label"]));
                Pctx ctx = init(pkey.get(), true, p);
                const auto out = decrypt(ctx.get(), unhex(t["ct"]), k);
                if (t["result"] == "valid") {
                    ASSERT_TRUE(out.has_value());
                    EXPECT_EQ(*out, unhex(t["msg"]));
                } else if (t["result"] == "invalid") {
                    EXPECT_FALSE(out.has_value());
                }
                if (!out.has_value()) {
                    EXPECT_NE(ERR_peek_error(), 0u);
                }
                ERR_clear_error();
                checked++;
            }
        }
        EXPECT_GT(checked, 0);
    }
}

// Explicit rejection ("implicit-rejection" 0) gives each case its verdict;
// with the default a bad padding yields the same synthetic message on each
// call and no error, while a malformed ciphertext (empty, too long, not
// below n) still fails.
TEST_F(RsaEnc, WycheproofPkcs1)
{
    for (const char *file :
         {"rsa_pkcs1_2048_test.json", "rsa_pkcs1_3072_test.json", "rsa_pkcs1_4096_test.json"}) {
        SCOPED_TRACE(file);
        const json doc = rsatest::load_wycheproof(file);
        int synthetic = 0;
        for (const auto &g : doc["testGroups"]) {
            Pkey pkey = import_key(libctx, "RSA", private_parts(g["privateKey"]));
            const size_t k = (size_t)EVP_PKEY_get_size(pkey.get());
            for (const auto &t : g["tests"]) {
                SCOPED_TRACE(t["tcId"].get<int>());
                const Bytes ct = unhex(t["ct"]), msg = unhex(t["msg"]);
                const bool valid = t["result"] == "valid";
                const auto &flags = t["flags"];
                const bool malformed =
                    std::find(flags.begin(), flags.end(), "InvalidCiphertextFormat") != flags.end();
                Pctx expl = init(pkey.get(), true, Params().u("implicit-rejection", 0));
                const auto e = decrypt(expl.get(), ct, k);
                if (valid) {
                    ASSERT_TRUE(e.has_value());
                    EXPECT_EQ(*e, msg);
                } else {
                    EXPECT_FALSE(e.has_value());
                    EXPECT_NE(ERR_peek_error(), 0u);
                }
                ERR_clear_error();

                Pctx impl = init(pkey.get(), true, Params());
                const auto a = decrypt(impl.get(), ct, k), b = decrypt(impl.get(), ct, k);
                if (valid) {
                    ASSERT_TRUE(a.has_value());
                    EXPECT_EQ(*a, msg);
                } else if (malformed && (ct.empty() || ct.size() >= k)) {
                    // Too long, empty, or not below n: refused with a reason.
                    EXPECT_FALSE(a.has_value());
                    EXPECT_NE(ERR_peek_error(), 0u);
                } else if (a.has_value()) {
                    ASSERT_TRUE(b.has_value());
                    EXPECT_EQ(*a, *b);
                    EXPECT_LE(a->size(), k - 11);
                    EXPECT_EQ(ERR_peek_error(), 0u);
                    synthetic++;
                }
                ERR_clear_error();
            }
        }
        EXPECT_GT(synthetic, 0);
    }
}

TEST_F(RsaEnc, Parameters)
{
    static const rsatest::KeyParts kp = rsatest::gmp_key(2048, 2, 63);
    Pkey pkey = import_key(libctx, "RSA", to_parts(kp));
    auto get_str = [](EVP_PKEY_CTX *ctx, const char *key) {
        char buf[64] = "";
        TSRN_PARAM q[] = {TSRN_PARAM_construct_utf8_string(key, buf, sizeof(buf)),
                          TSRN_PARAM_construct_end()};
        EXPECT_EQ(EVP_PKEY_CTX_get_params(ctx, q), 1) << key;
        return std::string(buf);
    };
    // "oeap" is an alias of "oaep"; the digest is applied before the
    // padding, so no SHA-1 default is taken, and MGF1 follows the digest.
    Pctx ctx = init(pkey.get(), false, Params().str("pad-mode", "oeap").str("digest", "SHA2-256"));
    EXPECT_EQ(get_str(ctx.get(), "pad-mode"), "oaep");
    EXPECT_EQ(get_str(ctx.get(), "digest"), "SHA2-256");
    EXPECT_EQ(get_str(ctx.get(), "mgf1-digest"), "SHA2-256");
    unsigned implicit = 7;
    TSRN_PARAM q[] = {TSRN_PARAM_construct_uint("implicit-rejection", &implicit),
                      TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_PKEY_CTX_get_params(ctx.get(), q), 1);
    EXPECT_EQ(implicit, 1u);  // on by default

    // "pss" is an unknown name here (padding 0, accepted); the number 6 is
    // refused; a plain RSA key reports its size for a size query.
    Pctx c2 = init(pkey.get(), false, Params());
    ParamsPtr pss = Params().str("pad-mode", "pss").build();
    EXPECT_EQ(EVP_PKEY_CTX_set_params(c2.get(), pss.get()), 1);
    ParamsPtr six = Params().i("pad-mode", 6).build();
    EXPECT_EQ(EVP_PKEY_CTX_set_params(c2.get(), six.get()), 0);
    ERR_clear_error();
    size_t len = 0;
    Bytes msg(10, 1);
    EXPECT_EQ(EVP_PKEY_encrypt(c2.get(), nullptr, &len, msg.data(), msg.size()), 1);
    EXPECT_EQ(len, 256u);

    // Round trips for each padding, with a label for OAEP.
    struct Case {
        const char *what;
        Params p;
        size_t msglen;
    } cases[] = {
        {"pkcs1", Params(), 245},
        {"none", Params().i("pad-mode", 3), 256},
        {"oaep sha1", Params().str("pad-mode", "oaep"), 214},
        {"oaep sha512 label",
         Params()
             .str("pad-mode", "oaep")
             .str("digest", "SHA2-512")
             .str("mgf1-digest", "SHA2-256")
             .oct("oaep-label", Bytes{1, 2, 3}),
         126},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes m(c.msglen);
        for (size_t i = 0; i < m.size(); i++)
            m[i] = (unsigned char)(i + 1);
        if (c.msglen == 256)
            m[0] = 0;  // below the modulus
        Pctx e = init(pkey.get(), false, c.p);
        const Bytes ct = encrypt(e.get(), m);
        Pctx d = init(pkey.get(), true, c.p);
        const auto out = decrypt(d.get(), ct, 256);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(*out, m);
        // An output buffer below the modulus size is refused.
        Bytes small(255);
        size_t slen = small.size();
        EXPECT_EQ(EVP_PKEY_decrypt(d.get(), small.data(), &slen, ct.data(), ct.size()), 0);
        EXPECT_TRUE(had_prov_error(PROV_R_BAD_LENGTH));
    }

    // RSA-PSS keys do not encrypt.
    Pkey pss_key = import_key(libctx, "RSA-PSS", to_parts(kp));
    Pctx c3(EVP_PKEY_CTX_new_from_pkey(libctx, pss_key.get(), nullptr));
    EXPECT_LE(EVP_PKEY_encrypt_init(c3.get()), 0);
    ERR_clear_error();
}

// The TLS unwrap (padding 7): 48 bytes for a matching version, 48 other
// bytes and success for a mismatching one, a refusal without a version.
TEST_F(RsaEnc, TlsPremasterUnwrap)
{
    static const rsatest::KeyParts kp = rsatest::gmp_key(2048, 2, 64);
    Pkey pkey = import_key(libctx, "RSA", to_parts(kp));
    Bytes pms(48);
    ASSERT_EQ(RAND_bytes_ex(libctx, pms.data(), pms.size(), 0), 1);
    pms[0] = 0x03;
    pms[1] = 0x03;
    Pctx e = init(pkey.get(), false, Params());
    const Bytes ct = encrypt(e.get(), pms);

    Pctx none = init(pkey.get(), true, Params().i("pad-mode", 7));
    size_t len = 0;
    ASSERT_EQ(EVP_PKEY_decrypt(none.get(), nullptr, &len, ct.data(), ct.size()), 1);
    EXPECT_EQ(len, 48u);
    EXPECT_FALSE(decrypt(none.get(), ct, 48).has_value());
    EXPECT_TRUE(had_prov_error(PROV_R_BAD_TLS_CLIENT_VERSION));
    Bytes small(47);
    size_t slen = small.size();
    EXPECT_EQ(EVP_PKEY_decrypt(none.get(), small.data(), &slen, ct.data(), ct.size()), 0);
    EXPECT_TRUE(had_prov_error(PROV_R_BAD_LENGTH));

    Pctx match = init(pkey.get(), true, Params().i("pad-mode", 7).u("tls-client-version", 0x0303));
    const auto ok = decrypt(match.get(), ct, 48);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, pms);

    Pctx other = init(pkey.get(), true, Params().i("pad-mode", 7).u("tls-client-version", 0x0302));
    const auto r1 = decrypt(other.get(), ct, 48);
    ASSERT_TRUE(r1.has_value());
    EXPECT_EQ(r1->size(), 48u);
    EXPECT_NE(*r1, pms);
    EXPECT_EQ(ERR_peek_error(), 0u);

    // The negotiated version is the second accepted one.
    Pctx alt = init(pkey.get(), true,
                    Params()
                        .i("pad-mode", 7)
                        .u("tls-client-version", 0x0302)
                        .u("tls-negotiated-version", 0x0303));
    const auto r2 = decrypt(alt.get(), ct, 48);
    ASSERT_TRUE(r2.has_value());
    EXPECT_EQ(*r2, pms);
}

}  // namespace
