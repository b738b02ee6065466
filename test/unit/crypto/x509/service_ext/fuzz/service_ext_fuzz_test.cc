// The service-extension fuzz target run directly over its seeds and
// mutations of them. The target aborts when a decoded value does not encode
// again and decode.
#include <gtest/gtest.h>

#include "fuzz_replay.h"

TEST(ServiceExtFuzz, SeedsAndMutations)
{
    EXPECT_GE(fuzz_replay("x509v3_service_ext_fuzz_corpus", 208, 3000), 15u);
}
