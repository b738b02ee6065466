// The OCSP fuzz target run directly: over its seeds (responses of every
// responder kind and the GnuTLS requests) and over mutations of them. The
// target aborts when verification succeeds without a holding signature, a
// result leaves its range, or a request does not round-trip.
#include <gtest/gtest.h>

#include "fuzz_replay.h"

TEST(OcspFuzz, SeedsAndMutations)
{
    EXPECT_GE(fuzz_replay("ocsp_fuzz_corpus", 74, 400), 10u);
}
