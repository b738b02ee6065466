// The DH fuzz target run directly: over its seeds and over mutations of
// them. The target aborts when a refused input changed the key or record.
#include <gtest/gtest.h>

#include "fuzz_replay.h"

TEST(DhFuzz, SeedsAndMutations)
{
    EXPECT_GE(fuzz_replay("dh_fuzz_corpus", 55, 1500), 10u);
}
