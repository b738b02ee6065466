// The decoder chain fuzz target run directly: over its seeds (the test
// provider's chains and the default provider's key decoders with keys of
// every type) and over mutations of them. The target aborts when a refused
// input moved the cursor or the caller's key, or a decoded one did not.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_replay.h"

namespace {

// One bit of the first (mode) byte flipped.
uint8_t flip_mode_bit(uint8_t mode, uint32_t random)
{
    return static_cast<uint8_t>(mode ^ (1u << (random % 8)));
}

TEST(DecoderChainFuzz, SeedsAndMutations)
{
    const char *corpus = "decoder_chain_fuzz_corpus";
    // Seeds of real keys of every type, beside the test provider's chains.
    size_t real = 0;
    for (const auto &e : std::filesystem::directory_iterator(corpus))
        if (e.path().filename().string().rfind("real_", 0) == 0)
            real++;
    ASSERT_GE(real, 26u);
    fuzz_replay(corpus, 69, 1500, flip_mode_bit);
}

}  // namespace
