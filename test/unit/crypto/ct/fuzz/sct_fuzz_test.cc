// The SCT list fuzz target run directly over its seeds and mutations of
// them. The target aborts when a decoded list does not re-encode stably or
// a refused input moved the cursor; the sanitizer builds catch leaks of
// partly built lists.
#include <gtest/gtest.h>

#include "fuzz_replay.h"

TEST(SctFuzz, SeedsAndMutations)
{
    EXPECT_GE(fuzz_replay("sct_fuzz_corpus", 76, 3000), 8u);
}
