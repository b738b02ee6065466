// The chain verification fuzz target run directly: over its seeds (PKITS
// paths of one leaf and one intermediate) and over mutations of them. The
// target aborts when an outcome is inconsistent.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

TEST(X509VerifyFuzz, SeedsAndMutations)
{
    std::vector<std::vector<uint8_t>> corpus;
    for (const auto &e : std::filesystem::directory_iterator("x509_verify_fuzz_corpus")) {
        std::ifstream f(e.path(), std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    ASSERT_GE(corpus.size(), 10u);
    for (const auto &s : corpus)
        LLVMFuzzerTestOneInput(s.data(), s.size());
    std::mt19937 rng(73);
    for (int i = 0; i < 400; i++) {
        std::vector<uint8_t> b = corpus[rng() % corpus.size()];
        for (int k = 1 + (int)(rng() % 4); k > 0 && b.size() > 2; k--) {
            const size_t at = 2 + rng() % (b.size() - 2);
            switch (rng() % 3) {
            case 0:
                b[at] ^= (uint8_t)(1u << (rng() % 8));
                break;
            case 1:
                b.resize(at);
                break;
            default:
                b.insert(b.begin() + (long)at, (uint8_t)rng());
                break;
            }
        }
        LLVMFuzzerTestOneInput(b.data(), b.size());
    }
}

}  // namespace
