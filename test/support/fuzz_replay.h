// Runs a fuzz target linked into a test over its seed corpus (a folder
// linked next to the test binary) and over random mutations of the seeds:
// bit flips, truncations and inserted bytes after the first (mode) byte,
// and, for targets that pick what to do from that byte, a new mode byte.
#ifndef TESSARN_TEST_FUZZ_REPLAY_H
#define TESSARN_TEST_FUZZ_REPLAY_H

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// Makes a new first byte from the old one and a random number.
using FuzzModeMutator = uint8_t (*)(uint8_t mode, uint32_t random);

// The number of seeds replayed. With a mode mutator, rewriting the first
// byte is a fourth kind of mutation.
inline size_t fuzz_replay(const std::string &corpus_dir, uint32_t seed, int mutations,
                          FuzzModeMutator mode = nullptr)
{
    std::vector<std::vector<uint8_t>> corpus;
    for (const auto &e : std::filesystem::directory_iterator(corpus_dir)) {
        std::ifstream f(e.path(), std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    if (corpus.empty())
        return 0;
    for (const auto &s : corpus)
        LLVMFuzzerTestOneInput(s.data(), s.size());
    std::mt19937 rng(seed);
    for (int i = 0; i < mutations; i++) {
        std::vector<uint8_t> b = corpus[rng() % corpus.size()];
        for (int k = 1 + static_cast<int>(rng() % 4); k > 0 && b.size() > 1; k--) {
            switch (rng() % (mode != nullptr ? 4 : 3)) {
            case 0:
                b[1 + rng() % (b.size() - 1)] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 1:
                b.resize(1 + rng() % b.size());
                break;
            case 3:
                b[0] = mode(b[0], rng());
                break;
            default:
                b.insert(b.begin() + 1 + static_cast<long>(rng() % b.size()),
                         static_cast<uint8_t>(rng()));
                break;
            }
        }
        LLVMFuzzerTestOneInput(b.data(), b.size());
    }
    return corpus.size();
}

#endif
