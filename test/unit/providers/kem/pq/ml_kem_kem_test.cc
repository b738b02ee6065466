// The ML-KEM KEM through the provider: NIST ACVP and Wycheproof known
// answers (keys imported from seeds or encodings, "ikme" as the
// encapsulation entropy), the buffer rules and the "ikme" lifecycle.
#include <optional>

#include "../../keymgmt/pq/pq_test_util.h"

namespace {

using namespace pqtest;
using kmtest::take_error;

// Compares the provider's ML-KEM with JSON known answers and then tests its context rules on
// freshly generated keys. The fixture's import, encap and decap each work on a new key or context,
// so the vector loops carry no operation state from one case to the next. The tests of "ikme" and
// buffer sizes call the EVP functions on one context instead, because the order of calls is what
// they check. The error queue is shared, so loops clear it after steps that may fail.
struct Encap {
    Bytes ct, secret;
    // Stays 0 if the context, the init or the size query fails; otherwise it holds the result of
    // the encapsulation itself.
    int ret = 0;
};

class MlKemKemTest : public DefaultProviderTest {
  protected:
    // Builds a key from a single named octet string. A null result means the provider refused it,
    // which several tests expect.
    Pkey import(const char *set, int selection, const char *name, const Bytes &v)
    {
        ParamsPtr p = Params().oct(name, v).build();
        return fromdata(libctx, set, selection, p.get());
    }
    // Asks for the sizes first and then encapsulates into buffers of exactly those sizes. With a
    // null ikme the entropy is random; otherwise the given bytes make the result repeatable.
    Encap encap(EVP_PKEY *pkey, const Bytes *ikme)
    {
        Encap out;
        Ctx ctx(EVP_PKEY_CTX_new_from_pkey(libctx, pkey, nullptr));
        ParamsPtr p = ikme != nullptr ? Params().oct("ikme", *ikme).build() : ParamsPtr();
        if (ctx == nullptr || EVP_PKEY_encapsulate_init(ctx.get(), p.get()) != 1)
            return out;
        size_t ctlen = 0, slen = 0;
        if (EVP_PKEY_encapsulate(ctx.get(), nullptr, &ctlen, nullptr, &slen) != 1)
            return out;
        out.ct.resize(ctlen);
        out.secret.resize(slen);
        out.ret = EVP_PKEY_encapsulate(ctx.get(), out.ct.data(), &ctlen, out.secret.data(), &slen);
        return out;
    }
    // Returns nothing when a step fails, which keeps a refusal apart from a secret that is merely
    // wrong. The buffer is 32 bytes because ML-KEM secrets have that length in all parameter sets.
    std::optional<Bytes> decap(EVP_PKEY *pkey, const Bytes &ct)
    {
        Ctx ctx(EVP_PKEY_CTX_new_from_pkey(libctx, pkey, nullptr));
        Bytes secret(32);
        size_t slen = secret.size();
        if (ctx == nullptr || EVP_PKEY_decapsulate_init(ctx.get(), nullptr) != 1 ||
            EVP_PKEY_decapsulate(ctx.get(), secret.data(), &slen, ct.data(), ct.size()) != 1)
            return std::nullopt;
        return secret;
    }
};

TEST_F(MlKemKemTest, AcvpKeyGenFromSeed)
{
    auto j = load_json("acvp/ML-KEM-keyGen-FIPS203.json");
    int n = 0;
    for (const auto &g : j["testGroups"]) {
        const std::string set = g["parameterSet"];
        for (const auto &t : g["tests"]) {
            // The seed is d followed by z; swapping the two would give another key.
            Bytes seed = hex(t["d"]), z = hex(t["z"]);
            seed.insert(seed.end(), z.begin(), z.end());
            Pkey k = import(set.c_str(), EVP_PKEY_KEYPAIR, "seed", seed);
            ASSERT_NE(k, nullptr) << set << " tc " << t["tcId"];
            EXPECT_EQ(octets(k.get(), "pub"), hex(t["ek"])) << t["tcId"];
            EXPECT_EQ(octets(k.get(), "priv"), hex(t["dk"])) << t["tcId"];
            // The key must also keep its seed and hand it back unchanged, not only the expanded
            // encodings.
            EXPECT_EQ(octets(k.get(), "seed"), seed) << t["tcId"];
            n++;
        }
    }
    // Without this count a vector file with no tests would pass unnoticed.
    EXPECT_GT(n, 0);
}

TEST_F(MlKemKemTest, AcvpEncapDecapAndKeyChecks)
{
    auto j = load_json("acvp/ML-KEM-encapDecap-FIPS203.json");
    for (const auto &g : j["testGroups"]) {
        const std::string set = g["parameterSet"], fn = g["function"];
        for (const auto &t : g["tests"]) {
            const auto tc = t["tcId"].get<int>();
            if (fn == "encapsulation") {
                // Only the public half is imported, and m stands in for the random entropy, so
                // ciphertext and secret can both be compared exactly.
                Pkey k = import(set.c_str(), EVP_PKEY_PUBLIC_KEY, "pub", hex(t["ek"]));
                ASSERT_NE(k, nullptr) << tc;
                Bytes m = hex(t["m"]);
                Encap e = encap(k.get(), &m);
                ASSERT_EQ(e.ret, 1) << tc;
                EXPECT_EQ(e.ct, hex(t["c"])) << tc;
                EXPECT_EQ(e.secret, hex(t["k"])) << tc;
            } else if (fn == "decapsulation") {
                Pkey k = import(set.c_str(), EVP_PKEY_KEYPAIR, "priv", hex(t["dk"]));
                ASSERT_NE(k, nullptr) << tc;
                auto s = decap(k.get(), hex(t["c"]));
                // Decapsulation has to succeed even for a ciphertext that does not match the key:
                // ML-KEM then answers with a pseudorandom secret and no error, and that secret is
                // the expected k.
                ASSERT_TRUE(s.has_value()) << tc;
                EXPECT_EQ(*s, hex(t["k"])) << tc;
            } else {
                // The remaining functions are the key checks. The import does the checking, so
                // whether a key comes back must agree with testPassed.
                const bool priv = fn == "decapsulationKeyCheck";
                Pkey k = priv ? import(set.c_str(), EVP_PKEY_KEYPAIR, "priv", hex(t["dk"]))
                              : import(set.c_str(), EVP_PKEY_PUBLIC_KEY, "pub", hex(t["ek"]));
                EXPECT_EQ(k != nullptr, t["testPassed"].get<bool>()) << fn << " " << tc;
                ERR_clear_error();
            }
        }
    }
}

// The pointer refers to a static string that the next call overwrites. Use it at once, as the
// callers do by passing it straight to import; do not keep results for two groups.
const char *set_of(const nlohmann::json &g)
{
    static std::string s;
    s = g["parameterSet"].get<std::string>();
    return s.c_str();
}

TEST_F(MlKemKemTest, WycheproofSeedsAndDecapsulation)
{
    for (const char *f : {"wycheproof/mlkem_512_test.json", "wycheproof/mlkem_768_test.json",
                          "wycheproof/mlkem_1024_test.json"}) {
        auto j = load_json(f);
        for (const auto &g : j["testGroups"]) {
            for (const auto &t : g["tests"]) {
                const bool valid = t["result"] == "valid";
                const auto tc = t["tcId"].get<int>();
                Pkey k = import(set_of(g), EVP_PKEY_KEYPAIR, "seed", hex(t["seed"]));
                ERR_clear_error();
                // A refused seed is acceptable only for a vector not marked valid, and there is
                // nothing left to decapsulate with.
                if (k == nullptr) {
                    EXPECT_FALSE(valid) << f << " " << tc;
                    continue;
                }
                // Not each vector has to carry a public key, so the comparison is optional.
                if (t.contains("ek")) {
                    EXPECT_EQ(octets(k.get(), "pub"), hex(t["ek"])) << f << " " << tc;
                }
                auto s = decap(k.get(), hex(t["c"]));
                ERR_clear_error();
                if (valid) {
                    ASSERT_TRUE(s.has_value()) << f << " " << tc;
                    EXPECT_EQ(*s, hex(t["K"])) << f << " " << tc;
                } else {
                    // Failure is not the only right outcome here: implicit rejection may return a
                    // secret, as long as it is not the listed one.
                    EXPECT_TRUE(!s.has_value() || *s != hex(t["K"])) << f << " " << tc;
                }
            }
        }
    }
}

TEST_F(MlKemKemTest, WycheproofEncapsulationWithIkme)
{
    for (const char *f : {"wycheproof/mlkem_512_encaps_test.json",
                          "wycheproof/mlkem_768_encaps_test.json",
                          "wycheproof/mlkem_1024_encaps_test.json"}) {
        auto j = load_json(f);
        for (const auto &g : j["testGroups"]) {
            for (const auto &t : g["tests"]) {
                const bool valid = t["result"] == "valid";
                const auto tc = t["tcId"].get<int>();
                Pkey k = import(set_of(g), EVP_PKEY_PUBLIC_KEY, "pub", hex(t["ek"]));
                Bytes m = hex(t["m"]);
                // A refused key leaves ret at 0, so an invalid vector may be stopped either at
                // import or at encapsulation.
                Encap e = k != nullptr ? encap(k.get(), &m) : Encap{};
                ERR_clear_error();
                if (!valid) {
                    EXPECT_NE(e.ret, 1) << f << " " << tc;
                    continue;
                }
                ASSERT_EQ(e.ret, 1) << f << " " << tc;
                EXPECT_EQ(e.ct, hex(t["c"])) << f << " " << tc;
                EXPECT_EQ(e.secret, hex(t["K"])) << f << " " << tc;
            }
        }
    }
}

TEST_F(MlKemKemTest, WycheproofExpandedKeysRefusedAtImport)
{
    for (const char *f : {"wycheproof/mlkem_512_semi_expanded_decaps_test.json",
                          "wycheproof/mlkem_768_semi_expanded_decaps_test.json",
                          "wycheproof/mlkem_1024_semi_expanded_decaps_test.json"}) {
        auto j = load_json(f);
        for (const auto &g : j["testGroups"]) {
            for (const auto &t : g["tests"]) {
                const auto tc = t["tcId"].get<int>();
                std::vector<std::string> flags = t["flags"];
                // The flags tell a broken key from a broken ciphertext: a flag containing
                // "DecapsulationKey" means the import itself must fail.
                const bool bad_key =
                    std::find_if(flags.begin(), flags.end(), [](const std::string &s) {
                        return s.find("DecapsulationKey") != std::string::npos;
                    }) != flags.end();
                Pkey k = import(set_of(g), EVP_PKEY_KEYPAIR, "priv", hex(t["dk"]));
                ERR_clear_error();
                if (bad_key) {
                    EXPECT_EQ(k, nullptr) << f << " " << tc;
                    continue;
                }
                ASSERT_NE(k, nullptr) << f << " " << tc;
                auto s = decap(k.get(), hex(t["c"]));
                ERR_clear_error();
                if (t["result"] == "valid") {
                    ASSERT_TRUE(s.has_value()) << f << " " << tc;
                    EXPECT_EQ(*s, hex(t["K"])) << f << " " << tc;
                } else {
                    // With a good key the fault lies in the ciphertext, and here decapsulation
                    // must report failure; unlike in the seed test, a differing secret is not
                    // enough.
                    EXPECT_FALSE(s.has_value()) << f << " " << tc;
                }
            }
        }
    }
}

TEST_F(MlKemKemTest, IkmeIsConsumedByOneEncapsulation)
{
    Pkey k = keygen(libctx, "ML-KEM-768");
    ASSERT_NE(k, nullptr);
    // A fixed 32-byte value, so that a separate context can repeat the first encapsulation.
    const Bytes m(32, 0x5a);
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(libctx, k.get(), nullptr));
    ParamsPtr p = Params().oct("ikme", m).build();
    ASSERT_EQ(EVP_PKEY_encapsulate_init(ctx.get(), p.get()), 1);
    Bytes ct1(1088), ct2(1088), s1(32), s2(32);
    size_t ctlen = ct1.size(), slen = 32;
    // A size query leaves the entropy pending.
    size_t q = 0;
    // Null buffers ask for sizes only; 1088 is the ML-KEM-768 ciphertext length.
    ASSERT_EQ(EVP_PKEY_encapsulate(ctx.get(), nullptr, &q, nullptr, &slen), 1);
    EXPECT_EQ(q, 1088u);
    ASSERT_EQ(EVP_PKEY_encapsulate(ctx.get(), ct1.data(), &ctlen, s1.data(), &slen), 1);
    // The same context with no new init: "ikme" has been used up, so this call draws fresh
    // entropy.
    ASSERT_EQ(EVP_PKEY_encapsulate(ctx.get(), ct2.data(), &ctlen, s2.data(), &slen), 1);
    // A new context with the same entropy must reproduce the first result, which also shows that
    // the size query did not use it up.
    Encap again = encap(k.get(), &m);
    EXPECT_EQ(again.ct, ct1);
    EXPECT_EQ(again.secret, s1);
    EXPECT_NE(ct2, ct1);
    // The randomly made ciphertext must still be a working one, not just a different one.
    auto d = decap(k.get(), ct2);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(*d, s2);
}

TEST_F(MlKemKemTest, RefusedIkmeAndBufferRules)
{
    Pkey k = keygen(libctx, "ML-KEM-512");
    ASSERT_NE(k, nullptr);
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(libctx, k.get(), nullptr));
    // One byte either side of the 32 that are required, so both shorter and longer entropy is
    // refused.
    for (size_t len : {31u, 33u}) {
        ParamsPtr p = Params().oct("ikme", Bytes(len, 1)).build();
        EXPECT_NE(EVP_PKEY_encapsulate_init(ctx.get(), p.get()), 1) << len;
        EXPECT_EQ(take_error().reason, PROV_R_INVALID_SEED_LENGTH);
    }
    // Both values have a valid length, so the repetition alone causes the refusal.
    ParamsPtr twice = Params().oct("ikme", Bytes(32, 1)).oct("ikme", Bytes(32, 2)).build();
    EXPECT_NE(EVP_PKEY_encapsulate_init(ctx.get(), twice.get()), 1);
    auto e = take_error();
    EXPECT_EQ(e.reason, PROV_R_REPEATED_PARAMETER);
    EXPECT_EQ(e.data, "param ikme is repeated");

    // The refused inits leave the context usable, and a plain init on it succeeds.
    ASSERT_EQ(EVP_PKEY_encapsulate_init(ctx.get(), nullptr), 1);
    Bytes ct(768), s(32);
    // One byte short of the 768-byte ML-KEM-512 ciphertext, with the secret length correct.
    size_t ctlen = 767, slen = 32;
    EXPECT_EQ(EVP_PKEY_encapsulate(ctx.get(), ct.data(), &ctlen, s.data(), &slen), 0);
    e = take_error();
    EXPECT_EQ(e.reason, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
    EXPECT_EQ(e.data, "ciphertext buffer too small");
    // The ciphertext length is put right again so that only the secret buffer is short.
    ctlen = 768;
    slen = 31;
    EXPECT_EQ(EVP_PKEY_encapsulate(ctx.get(), ct.data(), &ctlen, s.data(), &slen), 0);
    EXPECT_EQ(take_error().reason, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
    // The refused call must leave the caller's ciphertext length as it was.
    EXPECT_EQ(ctlen, 768u);

    // Decapsulation: "ikme" is accepted and ignored; a short secret buffer
    // is refused; a ciphertext of the wrong length fails.
    ParamsPtr ikme = Params().oct("ikme", Bytes(31, 1)).build();
    ASSERT_EQ(EVP_PKEY_decapsulate_init(ctx.get(), ikme.get()), 1);
    slen = 31;
    EXPECT_EQ(EVP_PKEY_decapsulate(ctx.get(), s.data(), &slen, ct.data(), ct.size()), 0);
    EXPECT_EQ(take_error().reason, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
    // With a null buffer the incoming length does not matter: it starts at 0 and comes back as 32.
    slen = 0;
    EXPECT_EQ(EVP_PKEY_decapsulate(ctx.get(), nullptr, &slen, ct.data(), ct.size()), 1);
    EXPECT_EQ(slen, 32u);
    slen = 32;
    // The buffer is large enough this time, so the 767-byte ciphertext is what fails.
    EXPECT_NE(EVP_PKEY_decapsulate(ctx.get(), s.data(), &slen, ct.data(), ct.size() - 1), 1);
    ERR_clear_error();
}

TEST_F(MlKemKemTest, PublicKeyCannotDecapsulate)
{
    Pkey full = keygen(libctx, "ML-KEM-1024");
    ASSERT_NE(full, nullptr);
    // Exporting and importing just the public encoding yields a key with no private part.
    Pkey pub = import("ML-KEM-1024", EVP_PKEY_PUBLIC_KEY, "pub", octets(full.get(), "pub"));
    ASSERT_NE(pub, nullptr);
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(libctx, pub.get(), nullptr));
    // The refusal comes at init, before any ciphertext is seen.
    EXPECT_NE(EVP_PKEY_decapsulate_init(ctx.get(), nullptr), 1);
    EXPECT_TRUE(queue_has(PROV_R_MISSING_KEY));
    // The same public key can still encapsulate, and the full key recovers the secret, so the
    // refusal above is not due to a bad import.
    Encap e = encap(pub.get(), nullptr);
    ASSERT_EQ(e.ret, 1);
    EXPECT_EQ(e.ct.size(), 1568u);
    auto s = decap(full.get(), e.ct);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(*s, e.secret);
}

}  // namespace
