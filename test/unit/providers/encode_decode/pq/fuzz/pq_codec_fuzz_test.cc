// The post-quantum codec fuzz target run directly: over its seeds and over
// mutations of them. The target aborts when a round trip breaks or a
// failed hybrid decapsulation leaves part of a secret behind.
#include <gtest/gtest.h>

#include <cstdint>

#include "fuzz_replay.h"

namespace {

// The first byte picks one of the target's 22 operations.
uint8_t any_operation(uint8_t, uint32_t random)
{
    return static_cast<uint8_t>(random % 22);
}

TEST(PqCodecFuzz, SeedsAndMutations)
{
    EXPECT_GE(fuzz_replay("pq_codec_fuzz_corpus", 64, 600, any_operation), 20u);
}

}  // namespace
