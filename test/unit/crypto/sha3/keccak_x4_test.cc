// Four SHAKE computations side by side: every kernel the processor runs
// (portable, AVX2, AVX-512VL; forced through the capability vector) against
// single-stream SHAKE of each lane's input, over lengths around the block
// sizes, split absorbs and squeezes, and buffers at an inaccessible page.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "../sha/hash_test_util.h"
#include "cap_override.h"
#include "guard_page.h"
#include "sha3_test_util.h"

using namespace hashtest;
using namespace sha3test;

namespace {

// The mask is 0xc0030000. The positions are those CPUID leaf 7 gives in EBX to AVX-512 F, DQ, BW
// and VL, and word 2 of the capability vector is tested and cleared by the same bit numbers below.
constexpr uint32_t kAvx512Bits = (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31);

enum class Path { Portable, Avx2, Avx512vl };

// The parameter chooses the path, and SetUp shapes the capability vector before the test body
// runs. A path the processor lacks is skipped there, so a body that does run can rely on the
// chosen path being present.
class KeccakX4 : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override
    {
        // Availability is judged from the saved words, which are read before this method clears
        // anything.
        const auto &saved = scope_.saved();
        switch (GetParam()) {
        case Path::Portable:
            scope_.clear_all();
            break;
        case Path::Avx2:
            // Bit 5 of word 2 is AVX2. GTEST_SKIP returns from SetUp, and googletest then leaves
            // out the test body.
            if (!((saved[2] >> 5) & 1))
                GTEST_SKIP() << "AVX2 not available";
            // All four AVX-512 bits go, while the AVX2 bit stays set, so a processor with both
            // still takes the AVX2 path here.
            for (int bit : {16, 17, 30, 31})
                scope_.clear(2, bit);
            break;
        case Path::Avx512vl:
            // The comparison is with the full mask, not with zero: a processor that has only bits
            // 16 and 17 gives a non-zero result and must still be skipped. Nothing is cleared for
            // this path.
            if ((saved[2] & kAvx512Bits) != kAvx512Bits)
                GTEST_SKIP() << "AVX-512VL not available; skipping SHAKE x4 tests";
            break;
        }
    }

    // A member, not a local of SetUp, so that the changed capabilities last through the test body.
    // Googletest builds a new fixture object for each test and parameter.
    TsrnCapScope scope_;
};

// One row of entry points, so that each test can loop over both strengths with the same code. A
// single length serves all four lanes, and the context comes first in absorb but last in squeeze.
struct Shake {
    size_t bits, rate;
    void (*init)(KECCAK1600_X4_CTX *);
    void (*absorb)(KECCAK1600_X4_CTX *, const unsigned char *, const unsigned char *,
                   const unsigned char *, const unsigned char *, size_t);
    void (*squeeze)(unsigned char *, unsigned char *, unsigned char *, unsigned char *, size_t,
                    KECCAK1600_X4_CTX *);
    void (*oneshot)(unsigned char *, unsigned char *, unsigned char *, unsigned char *, size_t,
                    const unsigned char *, const unsigned char *, const unsigned char *,
                    const unsigned char *, size_t);
};

// The rates follow from (1600 - 2 * bits) / 8: 128 gives 168 bytes and 256 gives 136.
const Shake kShakes[] = {
    {128, 168, tsrn_shake128_x4_init, tsrn_shake128_x4_absorb, tsrn_shake128_x4_squeeze,
     tsrn_shake128_x4},
    {256, 136, tsrn_shake256_x4_init, tsrn_shake256_x4_absorb, tsrn_shake256_x4_squeeze,
     tsrn_shake256_x4},
};

// Four buffers, one for each lane. They are made equally long because the calls take one length
// for all lanes.
struct Four {
    Bytes b[4];
    explicit Four(size_t n) : b{Bytes(n), Bytes(n), Bytes(n), Bytes(n)} {}
};

// Each lane draws its own bytes, so for all but the shortest lengths a kernel that mixes up lanes
// gives a wrong result. The generators have fixed seeds, which makes a failure repeatable.
Four random_four(std::mt19937_64 &rng, size_t n)
{
    Four f(n);
    for (auto &x : f.b)
        x = random_bytes(rng, n);
    return f;
}

// The same offset and length apply to all four lanes, and off + n must not exceed the buffer size.
// With off equal to the size, n has to be 0.
void absorb(const Shake &s, KECCAK1600_X4_CTX *c, const Four &in, size_t off, size_t n)
{
    s.absorb(c, in.b[0].data() + off, in.b[1].data() + off, in.b[2].data() + off,
             in.b[3].data() + off, n);
}

void squeeze(const Shake &s, KECCAK1600_X4_CTX *c, Four &out, size_t off, size_t n)
{
    s.squeeze(out.b[0].data() + off, out.b[1].data() + off, out.b[2].data() + off,
              out.b[3].data() + off, n, c);
}

// The values sit on and beside the rates 136 and 168, with 0 for a block of padding alone. 400
// needs several blocks: 2 * 168 + 64, or 2 * 136 + 128.
const size_t kInLens[] = {0, 1, 17, 100, 135, 136, 137, 168, 169, 200, 400};
// 136 and 168 end exactly on a block of one of the variants; 512 runs into a fourth block for
// both, as 3 * 168 + 8 and 3 * 136 + 104.
const size_t kOutLens[] = {16, 32, 64, 136, 168, 256, 512};

} // namespace

TEST_P(KeccakX4, EachLaneEqualsSingleStream)
{
    std::mt19937_64 rng(11);
    for (const auto &s : kShakes) {
        for (size_t inlen : kInLens) {
            Four in = random_four(rng, inlen);
            for (size_t outlen : kOutLens) {
                // The one-shot call fills the first set and the init, absorb, squeeze sequence the
                // second. Both are held against the reference, so a fault shared by the two still
                // shows.
                Four one(outlen), ctx_out(outlen);
                s.oneshot(one.b[0].data(), one.b[1].data(), one.b[2].data(), one.b[3].data(),
                          outlen, in.b[0].data(), in.b[1].data(), in.b[2].data(),
                          in.b[3].data(), inlen);
                KECCAK1600_X4_CTX c;
                s.init(&c);
                absorb(s, &c, in, 0, inlen);
                squeeze(s, &c, ctx_out, 0, outlen);
                for (int k = 0; k < 4; k++) {
                    const Bytes want = peer_shake(s.bits, in.b[k].data(), inlen, outlen);
                    ASSERT_EQ(one.b[k], want) << s.bits << " in " << inlen << " out " << outlen;
                    ASSERT_EQ(ctx_out.b[k], want) << s.bits << " in " << inlen << " out " << outlen;
                }
            }
        }
    }
}

// 400 bytes absorbed in two calls split anywhere; output squeezed as L then
// 64 bytes, or in random pieces.
TEST_P(KeccakX4, SplitAbsorbAndSqueeze)
{
    std::mt19937_64 rng(12);
    for (const auto &s : kShakes) {
        const Four in = random_four(rng, 400);
        // SHAKE output of a shorter length is a prefix of a longer one, so a single 1100-byte
        // reference per lane serves all three loops below.
        Bytes want[4];
        for (int k = 0; k < 4; k++)
            want[k] = peer_shake(s.bits, in.b[k].data(), 400, 1100);
        // The ends of the range, 0 and 400, make one of the two absorbs empty. Cuts at a multiple
        // of the rate start the second call on an empty block, and the others start it inside a
        // partly filled one.
        for (size_t cut = 0; cut <= 400; cut++) {
            KECCAK1600_X4_CTX c;
            s.init(&c);
            absorb(s, &c, in, 0, cut);
            absorb(s, &c, in, cut, 400 - cut);
            Four out(64);
            squeeze(s, &c, out, 0, 64);
            for (int k = 0; k < 4; k++)
                ASSERT_EQ(out.b[k], Bytes(want[k].begin(), want[k].begin() + 64)) << cut;
        }
        // The second squeeze has to resume where the first stopped: within a block, as after 16
        // bytes, or right at its end, as after 168 bytes at rate 168.
        for (size_t l : kOutLens) {
            KECCAK1600_X4_CTX c;
            s.init(&c);
            absorb(s, &c, in, 0, 400);
            Four out(l + 64);
            squeeze(s, &c, out, 0, l);
            squeeze(s, &c, out, l, 64);
            for (int k = 0; k < 4; k++)
                ASSERT_EQ(out.b[k], Bytes(want[k].begin(), want[k].begin() + l + 64)) << l;
        }
        for (int trial = 0; trial < 10; trial++) {
            KECCAK1600_X4_CTX c;
            s.init(&c);
            absorb(s, &c, in, 0, 400);
            Four out(1100);
            for (size_t off = 0; off < 1100;) {
                // Pieces run from 0 to 2 * rate bytes, cut to what is left. A piece of 0 makes no
                // progress but must not disturb the stream.
                size_t n = std::min<size_t>(1100 - off, rng() % (2 * s.rate + 1));
                squeeze(s, &c, out, off, n);
                off += n;
            }
            for (int k = 0; k < 4; k++)
                ASSERT_EQ(out.b[k], want[k]);
        }
    }
}

TEST_P(KeccakX4, SqueezingStateRules)
{
    std::mt19937_64 rng(13);
    for (const auto &s : kShakes) {
        const Four in = random_four(rng, s.rate);
        KECCAK1600_X4_CTX c;
        s.init(&c);
        absorb(s, &c, in, 0, s.rate); // exactly one block: permuted at once
        EXPECT_EQ(c.block_pos, 0u);
        Four out(100);
        squeeze(s, &c, out, 0, 0); // already switches to squeezing
        EXPECT_EQ(c.squeezing, 1);
        absorb(s, &c, in, 0, 10); // ignored
        // The reference covers only the first block of input. If the 10 late bytes had entered the
        // state, or the empty squeeze had used up output, these 100 bytes would differ.
        squeeze(s, &c, out, 0, 100);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(out.b[k], peer_shake(s.bits, in.b[k].data(), s.rate, 100));

        // Four identical inputs give four identical outputs.
        Four same(50);
        // The assignment replaces each 50-byte buffer by one of s.rate bytes; the absorb below
        // reads only the first 50.
        for (auto &x : same.b)
            x = in.b[0];
        KECCAK1600_X4_CTX d;
        s.init(&d);
        absorb(s, &d, same, 0, 50);
        squeeze(s, &d, out, 0, 100);
        for (int k = 1; k < 4; k++)
            EXPECT_EQ(out.b[k], out.b[0]);

        tsrn_shake_x4_cleanse(&d);
        // The whole context is compared, so the lanes, the block position and the squeezing flag
        // must all be zero after the cleanse.
        const KECCAK1600_X4_CTX zero{};
        EXPECT_EQ(memcmp(&d, &zero, sizeof(d)), 0);
    }
}

// Inputs that end right before an unmapped page and outputs written up to
// one: the partial-lane code reads and writes nothing past the lengths.
TEST_P(KeccakX4, NoAccessPastTheEnds)
{
    for (const auto &s : kShakes) {
        // 7 and 9 lie beside the 8-byte lane size, and the middle values lie around the two rates.
        // 340 ends in a partial block for both: 2 * 168 + 4 and 2 * 136 + 68. The same length is
        // used for input and output.
        for (size_t len : {1u, 7u, 9u, 135u, 136u, 137u, 168u, 169u, 340u}) {
            GuardedBuffer in[4] = {GuardedBuffer(len), GuardedBuffer(len), GuardedBuffer(len),
                                   GuardedBuffer(len)};
            GuardedBuffer out[4] = {GuardedBuffer(len), GuardedBuffer(len), GuardedBuffer(len),
                                    GuardedBuffer(len)};
            // The pattern depends on the lane, so the four inputs differ. Values wrap at 256: byte
            // 100 of lane 2 is 302, stored as 46.
            for (int k = 0; k < 4; k++)
                for (size_t i = 0; i < len; i++)
                    in[k].data()[i] = static_cast<uint8_t>(i * 3 + k);
            s.oneshot(out[0].data(), out[1].data(), out[2].data(), out[3].data(), len,
                      in[0].data(), in[1].data(), in[2].data(), in[3].data(), len);
            for (int k = 0; k < 4; k++)
                ASSERT_EQ(Bytes(out[k].data(), out[k].data() + len),
                          peer_shake(s.bits, in[k].data(), len, len))
                    << len;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, KeccakX4,
                         ::testing::Values(Path::Portable, Path::Avx2, Path::Avx512vl),
                         [](const auto &info) {
                             // The returned text becomes the suffix of the test name. The default
                             // branch serves Avx512vl and gives every path through the lambda a
                             // return value.
                             switch (info.param) {
                             case Path::Portable:
                                 return "portable";
                             case Path::Avx2:
                                 return "avx2";
                             default:
                                 return "avx512vl";
                             }
                         });

// Non-zero, and the mask of the four bits, only when all four are set.
TEST(KeccakX4Capability, NeedsAllFourBits)
{
    TsrnCapScope scope;
    // A copy with the four bits forced on, so the test does not depend on the processor. That
    // works because only the capability query is called here and no AVX-512 kernel runs.
    auto words = scope.saved();
    words[2] |= kAvx512Bits;
    scope.set(words);
    EXPECT_EQ(keccak1600_avx512vl_capable(), kAvx512Bits);
    for (int bit : {16, 17, 30, 31}) {
        // Setting the full words again before each clear leaves exactly one of the four bits
        // missing in each round.
        scope.set(words);
        scope.clear(2, bit);
        EXPECT_EQ(keccak1600_avx512vl_capable(), 0u) << bit;
    }
}
