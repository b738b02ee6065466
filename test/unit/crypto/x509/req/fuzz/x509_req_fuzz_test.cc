// The request, attribute-certificate, SPKAC and RFC 3779 text fuzz target
// run directly over its seeds and over mutations of them (the first byte,
// which picks the parser, is kept). The target aborts when a decoded
// record does not encode stably or a built resource is not canonical.
#include <gtest/gtest.h>

#include "fuzz_replay.h"

TEST(X509ReqFuzz, SeedsAndMutations)
{
    EXPECT_GE(fuzz_replay("x509_req_fuzz_corpus", 77, 3000), 20u);
}
