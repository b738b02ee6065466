// SLH-DSA against the NIST ACVP known answers: key generation from the
// three seeds for all twelve sets, the internal signing function on the
// message (deterministic and with additional randomness), and the internal
// verification for all twelve sets.
#include <gtest/gtest.h>

#include "slh_dsa_test_util.h"

using namespace slhdsa_test;

namespace {

// Key generation of the small sets builds a 2^8 or 2^9-leaf tree: the
// first case of each runs always, the rest with the slow cases.
void run_keygen(bool slow_part)
{
    int count = 0;
    const auto doc = load_json("acvp/SLH-DSA-keyGen-FIPS205.json");
    for (const auto &g : doc["testGroups"]) {
        const std::string set = g["parameterSet"];
        bool first = true;
        for (const auto &t : g["tests"]) {
            const bool slow = is_small_set(set) && !first;
            first = false;
            if (slow != slow_part)
                continue;
            SCOPED_TRACE(set + " tcId " + std::to_string(t["tcId"].get<int>()));
            Bytes ent = hex(t["skSeed"]);
            for (const char *f : {"skPrf", "pkSeed"}) {
                const Bytes b = hex(t[f]);
                ent.insert(ent.end(), b.begin(), b.end());
            }
            Key k = new_key(set);
            Ctx c = new_ctx(k.get());
            ASSERT_EQ(tsrn_slh_dsa_generate_key(c.get(), k.get(), nullptr, ent.data(), ent.size()), 1);
            const uint8_t *priv = tsrn_slh_dsa_key_get_priv(k.get());
            const uint8_t *pub = tsrn_slh_dsa_key_get_pub(k.get());
            EXPECT_EQ(Bytes(priv, priv + tsrn_slh_dsa_key_get_priv_len(k.get())), hex(t["sk"]));
            EXPECT_EQ(Bytes(pub, pub + tsrn_slh_dsa_key_get_pub_len(k.get())), hex(t["pk"]));
            count++;
        }
    }
    EXPECT_GT(count, 0);
}

// The sigGen file's small-set groups take seconds per signature.
void run_siggen(bool slow_part)
{
    const auto results = load_results("acvp/SLH-DSA-sigGen-FIPS205.expectedResults.json");
    int count = 0;
    const auto doc = load_json("acvp/SLH-DSA-sigGen-FIPS205.prompt.json");
    for (const auto &g : doc["testGroups"]) {
        const std::string set = g["parameterSet"];
        if (is_small_set(set) != slow_part)
            continue;
        const bool deterministic = g["deterministic"];
        for (const auto &t : g["tests"]) {
            SCOPED_TRACE(set + " tcId " + std::to_string(t["tcId"].get<int>()));
            Key k = key_from(set, hex(t["sk"]), true);
            const Bytes rnd = deterministic ? Bytes() : hex(t["additionalRandomness"]);
            const Bytes sig =
                sign(k.get(), hex(t["message"]), {}, deterministic ? nullptr : rnd.data(), 0);
            const auto &want = results.at({g["tgId"].get<int>(), t["tcId"].get<int>()});
            EXPECT_EQ(sig, hex(want["signature"]));
            count++;
        }
    }
    EXPECT_GT(count, 0);
}

TEST(SlhDsaAcvp, KeyGen)
{
    run_keygen(false);
}

TEST(SlhDsaAcvp, SLOW_KeyGenSmallSets)
{
    run_keygen(true);
}

TEST(SlhDsaAcvp, SigGenFastSets)
{
    run_siggen(false);
}

TEST(SlhDsaAcvp, SLOW_SigGenSmallSets)
{
    run_siggen(true);
}

TEST(SlhDsaAcvp, SigVer)
{
    const auto results = load_results("acvp/SLH-DSA-sigVer-FIPS205.expectedResults.json");
    int pass = 0, fail = 0;
    const auto doc = load_json("acvp/SLH-DSA-sigVer-FIPS205.prompt.json");
    for (const auto &g : doc["testGroups"]) {
        const std::string set = g["parameterSet"];
        for (const auto &t : g["tests"]) {
            SCOPED_TRACE(set + " tcId " + std::to_string(t["tcId"].get<int>()));
            Key k = key_from(set, hex(t["pk"]), false);
            const bool want =
                results.at({g["tgId"].get<int>(), t["tcId"].get<int>()})["testPassed"];
            EXPECT_EQ(verify(k.get(), hex(t["message"]), hex(t["signature"]), {}, 0), want ? 1 : 0);
            (want ? pass : fail)++;
        }
    }
    EXPECT_GT(pass, 0);
    EXPECT_GT(fail, 0);
}

} // namespace
