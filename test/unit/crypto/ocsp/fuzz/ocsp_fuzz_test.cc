// The OCSP fuzz target run directly: over its seeds (responses of every
// responder kind and the GnuTLS requests) and over mutations of them. The
// target aborts when verification succeeds without a holding signature, a
// result leaves its range, or a request does not round-trip.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

TEST(OcspFuzz, SeedsAndMutations)
{
    std::vector<std::vector<uint8_t>> corpus;
    for (const auto &e : std::filesystem::directory_iterator("ocsp_fuzz_corpus")) {
        std::ifstream f(e.path(), std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    ASSERT_GE(corpus.size(), 10u);
    for (const auto &s : corpus)
        LLVMFuzzerTestOneInput(s.data(), s.size());
    std::mt19937 rng(74);
    for (int i = 0; i < 400; i++) {
        std::vector<uint8_t> b = corpus[rng() % corpus.size()];
        for (int k = 1 + (int)(rng() % 3); k > 0 && b.size() > 2; k--) {
            switch (rng() % 3) {
            case 0:
                b[1 + rng() % (b.size() - 1)] ^= (uint8_t)(1u << (rng() % 8));
                break;
            case 1:
                b.resize(1 + rng() % b.size());
                break;
            default:
                b.insert(b.begin() + 1 + (long)(rng() % (b.size() - 1)), (uint8_t)rng());
                break;
            }
        }
        LLVMFuzzerTestOneInput(b.data(), b.size());
    }
}

}  // namespace
