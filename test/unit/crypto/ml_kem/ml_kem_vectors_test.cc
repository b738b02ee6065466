// ML-KEM against the NIST ACVP known answers and the Wycheproof sets: key
// generation from the seed, encapsulation with a fixed message,
// decapsulation of valid and modified ciphertexts, and the key checks. The
// ACVP sets run on the selected path and on the portable one.
#include <gtest/gtest.h>

#include <string>

#include "cap_override.h"
#include "ml_kem_test_util.h"
#include "tessarn/err.h"

using namespace mlkem_test;

namespace {

class MlKemAcvp : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override
    {
        if (GetParam())
            scope_.clear_all();
    }
    TsrnCapScope scope_;
};

INSTANTIATE_TEST_SUITE_P(Paths, MlKemAcvp, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Portable" : "Selected"; });

TEST_P(MlKemAcvp, KeyGen)
{
    const auto doc = load_json("acvp/ML-KEM-keyGen-FIPS203.json");
    int n = 0;
    for (const auto &g : doc["testGroups"]) {
        const int type = type_of(g["parameterSet"]);
        for (const auto &t : g["tests"]) {
            SCOPED_TRACE(t["tcId"].get<int>());
            Bytes seed = hex(t["d"]);
            const Bytes z = hex(t["z"]);
            seed.insert(seed.end(), z.begin(), z.end());
            Key k = new_key(type);
            ASSERT_NE(tsrn_ml_kem_set_seed(seed.data(), seed.size(), k.get()), nullptr);
            Bytes ek(k->vinfo->pubkey_len);
            ASSERT_EQ(tsrn_ml_kem_genkey(ek.data(), ek.size(), k.get()), 1);
            EXPECT_EQ(ek, hex(t["ek"]));
            EXPECT_EQ(encoded_public(k.get()), ek);
            EXPECT_EQ(encoded_private(k.get()), hex(t["dk"]));
            n++;
        }
    }
    EXPECT_GT(n, 0);
}

TEST_P(MlKemAcvp, EncapDecapAndKeyChecks)
{
    const auto doc = load_json("acvp/ML-KEM-encapDecap-FIPS203.json");
    for (const auto &g : doc["testGroups"]) {
        const int type = type_of(g["parameterSet"]);
        const std::string fn = g["function"];
        for (const auto &t : g["tests"]) {
            SCOPED_TRACE(fn + " " + std::to_string(t["tcId"].get<int>()));
            Key k = new_key(type);
            if (fn == "encapsulation") {
                const Bytes ek = hex(t["ek"]), m = hex(t["m"]);
                ASSERT_EQ(tsrn_ml_kem_parse_public_key(ek.data(), ek.size(), k.get()), 1);
                Bytes c(k->vinfo->ctext_len), key(32);
                ASSERT_EQ(tsrn_ml_kem_encap_seed(c.data(), c.size(), key.data(), key.size(),
                                                 m.data(), m.size(), k.get()),
                          1);
                EXPECT_EQ(c, hex(t["c"]));
                EXPECT_EQ(key, hex(t["k"]));
            } else if (fn == "decapsulation") {
                const Bytes dk = hex(t["dk"]), c = hex(t["c"]);
                ASSERT_EQ(tsrn_ml_kem_parse_private_key(dk.data(), dk.size(), k.get()), 1);
                Bytes key(32);
                ASSERT_EQ(tsrn_ml_kem_decap(key.data(), key.size(), c.data(), c.size(), k.get()),
                          1);
                EXPECT_EQ(key, hex(t["k"]));
            } else if (fn == "encapsulationKeyCheck") {
                const Bytes ek = hex(t["ek"]);
                EXPECT_EQ(tsrn_ml_kem_parse_public_key(ek.data(), ek.size(), k.get()),
                          t["testPassed"].get<bool>() ? 1 : 0);
            } else if (fn == "decapsulationKeyCheck") {
                const Bytes dk = hex(t["dk"]);
                EXPECT_EQ(tsrn_ml_kem_parse_private_key(dk.data(), dk.size(), k.get()),
                          t["testPassed"].get<bool>() ? 1 : 0);
            } else {
                ADD_FAILURE() << "unknown function " << fn;
            }
            ERR_clear_error();
        }
    }
}

// Runs fn(type, test, valid) over every test of the three files
// wycheproof/mlkem_<set><suffix>.json, and checks that decapsulating c with
// the key gives K when the test is valid and fails otherwise.
template <typename Fn> void for_each_test(const std::string &suffix, Fn fn)
{
    for (const char *set : {"512", "768", "1024"}) {
        const auto doc = load_json(std::string("wycheproof/mlkem_") + set + suffix + ".json");
        for (const auto &g : doc["testGroups"]) {
            const int type = type_of(g["parameterSet"]);
            for (const auto &t : g["tests"]) {
                SCOPED_TRACE(std::string(set) + suffix + " tc " +
                             std::to_string(t["tcId"].get<int>()));
                fn(type, t, t["result"] == "valid");
                ERR_clear_error();
            }
        }
    }
}

void check_decapsulation(const ML_KEM_KEY *k, const nlohmann::json &t, bool valid)
{
    if (t.contains("ek")) {
        EXPECT_EQ(encoded_public(k), hex(t["ek"]));
    }
    const Bytes c = hex(t["c"]);
    Bytes key(32);
    EXPECT_EQ(tsrn_ml_kem_decap(key.data(), key.size(), c.data(), c.size(), k), valid ? 1 : 0);
    if (valid) {
        EXPECT_EQ(key, hex(t["K"]));
    }
}

// Key generation from the seed, then decapsulation; bad seed or ciphertext
// lengths are refused.
TEST(MlKemWycheproof, SeedThenDecapsulate)
{
    for_each_test("_test", [](int type, const nlohmann::json &t, bool valid) {
        const Bytes seed = hex(t["seed"]);
        Key k = new_key(type);
        if (tsrn_ml_kem_set_seed(seed.data(), seed.size(), k.get()) == nullptr) {
            EXPECT_FALSE(valid);
            return;
        }
        ASSERT_EQ(tsrn_ml_kem_genkey(nullptr, 0, k.get()), 1);
        check_decapsulation(k.get(), t, valid);
    });
}

// Encapsulation with a fixed m; public keys of a wrong length or with a
// coefficient of q or above are refused.
TEST(MlKemWycheproof, Encapsulate)
{
    for_each_test("_encaps_test", [](int type, const nlohmann::json &t, bool valid) {
        const Bytes ek = hex(t["ek"]), m = hex(t["m"]);
        Key k = new_key(type);
        const int parsed = tsrn_ml_kem_parse_public_key(ek.data(), ek.size(), k.get());
        if (!valid) {
            EXPECT_EQ(parsed, 0);
            EXPECT_FALSE(tsrn_ml_kem_have_pubkey(k.get()));
            return;
        }
        ASSERT_EQ(parsed, 1);
        Bytes c(k->vinfo->ctext_len), key(32);
        ASSERT_EQ(tsrn_ml_kem_encap_seed(c.data(), c.size(), key.data(), key.size(), m.data(),
                                         m.size(), k.get()),
                  1);
        EXPECT_EQ(c, hex(t["c"]));
        EXPECT_EQ(key, hex(t["K"]));
    });
}

// Decapsulation from an encoded private key: bad key encodings and bad
// ciphertext lengths fail; malleable ciphertexts still decapsulate.
TEST(MlKemWycheproof, SemiExpandedDecapsulate)
{
    for_each_test("_semi_expanded_decaps_test", [](int type, const nlohmann::json &t, bool valid) {
        const Bytes dk = hex(t["dk"]);
        Key k = new_key(type);
        if (tsrn_ml_kem_parse_private_key(dk.data(), dk.size(), k.get()) != 1) {
            EXPECT_FALSE(valid);
            EXPECT_FALSE(tsrn_ml_kem_have_pubkey(k.get()));
            return;
        }
        check_decapsulation(k.get(), t, valid);
    });
}

}  // namespace
