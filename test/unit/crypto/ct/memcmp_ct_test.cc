// Run under valgrind memcheck (see deps.cmake): the compared bytes are
// marked undefined, so any branch or memory index that depends on them is
// reported as an error.
#include <gtest/gtest.h>
#include <valgrind/memcheck.h>

#include <cstring>

#include "tessarn/crypto.h"

TEST(ConstantTime, MemcmpDoesNotBranchOnItsInputs)
{
    for (size_t n : {size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{64}}) {
        unsigned char a[64], b[64];
        memset(a, 0x11, sizeof(a));
        memset(b, 0x11, sizeof(b));
        b[n - 1] ^= 1;
        VALGRIND_MAKE_MEM_UNDEFINED(a, n);
        VALGRIND_MAKE_MEM_UNDEFINED(b, n);
        int r = CRYPTO_memcmp(a, b, n);
        VALGRIND_MAKE_MEM_DEFINED(&r, sizeof(r));
        EXPECT_EQ(r, 1) << n;
    }
}

namespace {

volatile int g_taken, g_not_taken;

// Deliberately leaky: branches on its (secret) argument.
__attribute__((noinline)) void leaky_select(unsigned char secret)
{
    if (secret & 1)
        g_taken = g_taken + 1;
    else
        g_not_taken = g_not_taken + 1;
}

}  // namespace

// The harness must catch a routine that is not constant time: memcheck's
// error count rises when the leaky routine runs on a marked secret.
TEST(HarnessControl, SecretDependentBranchIsFlagged)
{
    unsigned char secret = 0x5b;
    VALGRIND_MAKE_MEM_UNDEFINED(&secret, 1);
    const unsigned before = VALGRIND_COUNT_ERRORS;
    leaky_select(secret);
    EXPECT_GT(VALGRIND_COUNT_ERRORS, before);
}
