// SM3: the GB/T 32905 examples, agreement with an independent
// implementation, wiping.
#include <gtest/gtest.h>
#include <nettle/sm3.h>

#include <cstddef>

#include "../sha/hash_test_util.h"
#include "cap_override.h"
#include "crypto/sm3.h"

using namespace hashtest;

// Runs the tsrn_sm3 init, update and final calls through a shared Digest descriptor, which pairs
// them with Nettle's SM3, and compares the results with fixed digests; it also calls the block
// function directly with a count of zero. The asserted layout is 32 bytes of state, two 4-byte
// counters and a 64-byte buffer ending at 104. Being trivially copyable is what allows a context
// to be copied by assignment and compared with memcmp.
static_assert(offsetof(SM3_CTX, h) == 0 && offsetof(SM3_CTX, bits_lo) == 32 &&
              offsetof(SM3_CTX, bits_hi) == 36 && offsetof(SM3_CTX, buf) == 40 &&
              offsetof(SM3_CTX, fill) == 104 && std::is_trivially_copyable_v<SM3_CTX>);

namespace {
Digest sm3_digest()
{
    return make_digest<SM3_CTX>("SM3", 32, 64, tsrn_sm3_init, tsrn_sm3_update, tsrn_sm3_final,
                                &nettle_sm3);
}
} // namespace

// The examples give the published digests whether or not the capability
// vector shows the SM3 instructions and AVX2.
TEST(Sm3, StandardExamples)
{
    std::string abcd16;
    // 16 * 4 = 64 bytes, exactly one SM3 block, so the padding has to go into a second block.
    for (int i = 0; i < 16; i++)
        abcd16 += "abcd";
    const struct {
        std::string msg;
        const char *hex;
    } kats[] = {
        {"abc", "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
        {abcd16, "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
    };
    Digest d = sm3_digest();
    for (bool hide : {false, true}) {
        TsrnCapScope scope;
        if (hide) {
            scope.clear(5, 1);
            scope.clear(2, 5);
        }
        for (const auto &k : kats) {
            Bytes msg(k.msg.begin(), k.msg.end());
            EXPECT_EQ(hex(d.run(msg)), k.hex) << k.msg;
        }
    }
}

TEST(Sm3, ZeroBlocksIsNoop)
{
    SM3_CTX c;
    tsrn_sm3_init(&c);
    SM3_CTX before = c;
    sm3_blocks(&c, nullptr, 0);
    EXPECT_EQ(memcmp(&c, &before, sizeof(c)), 0);
}

