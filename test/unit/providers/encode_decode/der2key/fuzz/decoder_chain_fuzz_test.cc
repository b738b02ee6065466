// The decoder chain fuzz target run directly: over its seeds (the test
// provider's chains and the default provider's key decoders with keys of
// every type) and over mutations of them. The target aborts when a refused
// input moved the cursor or the caller's key, or a decoded one did not.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

TEST(DecoderChainFuzz, SeedsAndMutations)
{
    std::vector<std::vector<uint8_t>> corpus;
    size_t real = 0;
    for (const auto &e : std::filesystem::directory_iterator("decoder_chain_fuzz_corpus")) {
        std::ifstream f(e.path(), std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        if (e.path().filename().string().rfind("real_", 0) == 0)
            real++;
    }
    ASSERT_GE(real, 26u);
    for (const auto &s : corpus)
        LLVMFuzzerTestOneInput(s.data(), s.size());
    std::mt19937 rng(69);
    for (int i = 0; i < 1500; i++) {
        std::vector<uint8_t> b = corpus[rng() % corpus.size()];
        for (int k = 1 + (int)(rng() % 3); k > 0 && b.size() > 2; k--) {
            switch (rng() % 4) {
            case 0:
                b[1 + rng() % (b.size() - 1)] ^= (uint8_t)(1u << (rng() % 8));
                break;
            case 1:
                b.resize(1 + rng() % b.size());
                break;
            case 2:
                b[0] ^= (uint8_t)(1u << (rng() % 8));
                break;
            default:
                b.insert(b.begin() + 1 + (long)(rng() % b.size()), (uint8_t)rng());
                break;
            }
        }
        LLVMFuzzerTestOneInput(b.data(), b.size());
    }
}

}  // namespace
