// The ML-DSA half of the lattice fuzz target, run directly: over its seeds
// (which it must accept without a failed check) and over random and
// mutated inputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "../../../../fuzz/mldsa_fuzz_part.h"

namespace {

struct Seed {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<Seed> seeds()
{
    std::vector<Seed> out;
    for (const auto &e : std::filesystem::directory_iterator("mldsa_fuzz_corpus")) {
        const std::string name = e.path().filename().string();
        if (name.rfind("mldsa-", 0) != 0)
            continue;
        std::ifstream f(e.path(), std::ios::binary);
        out.push_back({name, {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()}});
        EXPECT_GE(out.back().bytes.size(), 2u) << name;
        EXPECT_GE(out.back().bytes[0], 0x80) << name << ": not in the ML-DSA selector range";
    }
    return out;
}

TEST(MlDsaFuzz, SeedsAndMutations)
{
    const auto corpus = seeds();
    ASSERT_GE(corpus.size(), 12u);
    std::mt19937 rng(51);
    for (const auto &[name, s] : corpus) {
        // The key seeds reach the decoders' success or refusal paths as named.
        const int type = 1457 + s[1] % 3;
        mldsa_fuzz::Holder k(type);
        if (name.rfind("mldsa-pk-", 0) == 0) {
            EXPECT_EQ(tsrn_ml_dsa_pk_decode(k.key, s.data() + 2, s.size() - 2),
                      name.find("short") == std::string::npos)
                << name;
        } else if (name.rfind("mldsa-sk-", 0) == 0) {
            EXPECT_EQ(tsrn_ml_dsa_sk_decode(k.key, s.data() + 2, s.size() - 2),
                      name.find("bad") == std::string::npos)
                << name;
        }
        ERR_clear_error();
        fuzz_mldsa(s.data() + 1, s.size() - 1);
        // Flip a few bytes of the payload, or cut it short.
        for (int i = 0; i < 4; i++) {
            auto m = s;
            m[2 + rng() % (m.size() - 2)] ^= (uint8_t)(1u << (rng() % 8));
            if (i == 3)
                m.resize(m.size() - 1 - rng() % 64);
            fuzz_mldsa(m.data() + 1, m.size() - 1);
        }
    }
    for (int i = 0; i < 200; i++) {
        std::vector<uint8_t> r(1 + rng() % 8000);
        for (auto &b : r)
            b = (uint8_t)rng();
        fuzz_mldsa(r.data(), r.size());
    }
    fuzz_mldsa(nullptr, 0);
}

} // namespace
