// RIPEMD-160: the designers' test messages and agreement with an
// independent implementation.
#include <gtest/gtest.h>
#include <nettle/ripemd160.h>

#include <cstddef>

#include "../sha/hash_test_util.h"
#include "crypto/ripemd.h"
#include "crypto/sha.h"

using namespace hashtest;

// Five 4-byte state words end at 20, two length words at 28 and the 64-byte buffer at 92, where
// fill begins. The size must equal SHA_CTX's because InitMatchesSha1Init compares the two contexts
// as raw bytes.
static_assert(offsetof(RIPEMD160_CTX, h) == 0 && offsetof(RIPEMD160_CTX, bits_lo) == 20 &&
              offsetof(RIPEMD160_CTX, bits_hi) == 24 && offsetof(RIPEMD160_CTX, buf) == 28 &&
              offsetof(RIPEMD160_CTX, fill) == 92 && sizeof(RIPEMD160_CTX) == sizeof(SHA_CTX));

namespace {
Digest rmd_digest()
{
    return make_digest<RIPEMD160_CTX>("RIPEMD160", 20, 64, RIPEMD160_Init, RIPEMD160_Update,
                                      RIPEMD160_Final, &nettle_ripemd160);
}
} // namespace

TEST(Ripemd160, PublishedMessages)
{
    // The last message is exactly 15625 blocks of 64 bytes, so its padding needs a block of its
    // own.
    const struct {
        std::string msg;
        const char *hex;
    } kats[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
    };
    Digest d = rmd_digest();
    // The fixed seed makes the random splits repeat from run to run.
    std::mt19937_64 rng(9);
    for (const auto &k : kats) {
        Bytes msg(k.msg.begin(), k.msg.end());
        EXPECT_EQ(hex(d.run(msg)), k.hex) << k.msg.size();
        EXPECT_EQ(hex(run_split(d, msg, rng)), k.hex) << k.msg.size() << " in pieces";
    }
}

TEST(Ripemd160, InitMatchesSha1Init)
{
    RIPEMD160_CTX r;
    SHA_CTX s;
    // The two fills differ in every bit, so a byte that neither init writes makes the comparison
    // fail instead of matching by chance.
    memset(&r, 0xaa, sizeof(r));
    memset(&s, 0x55, sizeof(s));
    RIPEMD160_Init(&r);
    SHA1_Init(&s);
    EXPECT_EQ(memcmp(&r, &s, sizeof(r)), 0);
}
