// Multi-lane SHA-1 / SHA-256: every variant, forced through the capability
// vector, advances each lane exactly as the single-stream block function.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cap_override.h"
#include "crypto/sha.h"
#include "guard_page.h"

namespace {

// Runs the multi-lane SHA-1 and SHA-256 compress calls once per row of a variant table and
// compares each lane with the scalar block function. The fixture skips a row whose needed
// capability bits are absent, then clears other bits to steer the call to that row's path; the
// override belongs to a fixture member and so covers the whole test body. Random states and inputs
// go through one lane call, and the same starting words go lane by lane through the reference.
// LaneFamily hides the context type and word count, so one set of cases serves both hashes.
struct LaneVariant {
    const char *name;
    // Pairs of capability word and bit: {1, 28} is bit 28 of word 1. All must be set in the saved
    // words or the test is skipped.
    std::vector<std::pair<int, int>> needs;
    std::vector<std::pair<int, int>> clear;
};

// Clearing rules out the rows above: avx drops {2, 29} and {2, 5}. The ssse3 and portable rows
// leave {2, 5} set, because the avx2 row also needs {1, 28}, which they clear.
const LaneVariant kLaneVariants[] = {
    {"sha_pairs", {{2, 29}, {1, 9}}, {}},
    {"avx2", {{1, 28}, {2, 5}}, {{2, 29}}},
    {"avx", {{1, 28}}, {{2, 29}, {2, 5}}},
    {"ssse3", {{1, 9}}, {{2, 29}, {1, 28}}},
    {"portable", {}, {{2, 29}, {1, 28}, {1, 9}}},
};

// SHA-1 or SHA-256 behind one interface: rows of the lane context and the
// single-stream reference.
template <int Words>
struct LaneFamily;

// The primary template has no definition, so a word count other than 5 or 8 fails to compile.
template <>
struct LaneFamily<5> {
    using Ctx = SHA1_LANES_CTX;
    // Relies on the rows lying back to back from A in word order; row(c, 2)[5] is word 2 of lane
    // 5.
    static uint32_t *row(Ctx &c, int w) { return (&c.A)[w]; }
    static void compress(Ctx *c, const HASH_LANE_DESC *d, int n) { sha1_lanes_compress(c, d, n); }
    static void reference(uint32_t *h, const uint8_t *in, size_t n)
    {
        // The scalar function wants a whole record, so the five words travel through a zeroed one
        // and back; its other fields are dropped.
        SHA_CTX one{};
        memcpy(one.h, h, 20);
        sha1_blocks_scalar(&one, in, n);
        memcpy(h, one.h, 20);
    }
    static constexpr uint32_t kAbc[5] = {0xa9993e36u, 0x4706816au, 0xba3e2571u, 0x7850c26cu,
                                         0x9cd0d89du};
    static constexpr uint32_t kInit[5] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u,
                                          0xc3d2e1f0u};
};

template <>
struct LaneFamily<8> {
    using Ctx = SHA256_LANES_CTX;
    static uint32_t *row(Ctx &c, int w) { return (&c.A)[w]; }
    static void compress(Ctx *c, const HASH_LANE_DESC *d, int n)
    {
        sha256_lanes_compress(c, d, n);
    }
    static void reference(uint32_t *h, const uint8_t *in, size_t n)
    {
        SHA256_CTX one{};
        memcpy(one.h, h, 32);
        sha256_blocks_scalar(&one, in, n);
        memcpy(h, one.h, 32);
    }
    static constexpr uint32_t kAbc[8] = {0xba7816bfu, 0x8f01cfeau, 0x414140deu, 0x5dae2223u,
                                         0xb00361a3u, 0x96177a9cu, 0xb410ff61u, 0xf20015adu};
    static constexpr uint32_t kInit[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                          0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
};

class Lanes : public ::testing::TestWithParam<LaneVariant> {
protected:
    void SetUp() override
    {
        auto words = scope_.saved();
        // The skip returns from SetUp before set() is reached, so a processor without the feature
        // never runs with altered words.
        for (auto [w, b] : GetParam().needs)
            if (!((words[w] >> b) & 1))
                GTEST_SKIP() << GetParam().name << " needs features this processor lacks";
        for (auto [w, b] : GetParam().clear)
            words[w] &= ~(1u << b);
        scope_.set(words);
    }

    // One call with the given counts (lanes past counts.size() do not
    // exist); every active lane's input ends at an inaccessible page.
    // Checks each lane against the reference; returns false on mismatch.
    template <int Words>
    void check(const std::vector<int32_t> &counts, int n, std::mt19937_64 &rng)
    {
        using F = LaneFamily<Words>;
        typename F::Ctx ctx;
        // Fills all eight lanes even when n is 1, so a write into lanes 4 to 7 would show up.
        for (int w = 0; w < Words; w++)
            for (int l = 0; l < 8; l++)
                F::row(ctx, w)[l] = static_cast<uint32_t>(rng());
        typename F::Ctx before = ctx;

        // Owns the inputs that desc points into, so it has to outlive both the compress call and
        // the reference runs.
        std::vector<std::unique_ptr<GuardedBuffer>> bufs;
        std::vector<HASH_LANE_DESC> desc(counts.size());
        for (size_t l = 0; l < counts.size(); l++) {
            desc[l].blocks = counts[l];
            desc[l].input = nullptr;
            if (counts[l] > 0) {
                bufs.push_back(std::make_unique<GuardedBuffer>(64 * counts[l]));
                for (size_t i = 0; i < 64u * counts[l]; i++)
                    bufs.back()->data()[i] = static_cast<uint8_t>(rng());
                desc[l].input = bufs.back()->data();
            }
        }
        std::vector<HASH_LANE_DESC> desc_copy = desc;
        F::compress(&ctx, desc.data(), n);

        for (size_t i = 0; i < desc.size(); i++) {
            EXPECT_EQ(desc[i].input, desc_copy[i].input);
            EXPECT_EQ(desc[i].blocks, desc_copy[i].blocks);
        }
        for (int l = 0; l < 8; l++) {
            uint32_t want[8], got[8];
            for (int w = 0; w < Words; w++) {
                want[w] = F::row(before, w)[l];
                got[w] = F::row(ctx, w)[l];
            }
            // The lane test comes first because desc holds only 4 * n entries; with n = 1, lanes 4
            // to 7 must equal their starting words.
            if (l < 4 * n && desc[l].blocks > 0)
                F::reference(want, desc[l].input, static_cast<size_t>(desc[l].blocks));
            EXPECT_EQ(memcmp(got, want, 4 * Words), 0)
                << GetParam().name << " words=" << Words << " n=" << n << " lane " << l;
        }
    }

    template <int Words>
    void all_cases()
    {
        std::mt19937_64 rng(21);
        // n counts groups of four lanes.
        for (int n : {1, 2}) {
            // Mixed counts from 1 to 40.
            for (int round = 0; round < 3; round++) {
                std::vector<int32_t> counts(4 * n);
                for (auto &c : counts)
                    c = 1 + static_cast<int32_t>(rng() % 40);
                check<Words>(counts, n, rng);
            }
            // Lanes that finish early keep their words while others go on.
            std::vector<int32_t> ramp;
            for (int l = 0; l < 4 * n; l++)
                ramp.push_back(l + 1);
            check<Words>(ramp, n, rng);
            // Idle lanes (zero or negative count, no input) after active ones.
            std::vector<int32_t> idle(4 * n, 0);
            // Gives counts 3, 1, 0, -5; with n = 2 the whole second group is idle.
            idle[0] = 3;
            idle[1] = 1;
            idle[3] = -5;
            check<Words>(idle, n, rng);
            // Nothing to do at all.
            check<Words>(std::vector<int32_t>(4 * n, 0), n, rng);
        }
    }

    TsrnCapScope scope_;
};

} // namespace

TEST_P(Lanes, Sha1MatchesSingleStream) { all_cases<5>(); }

TEST_P(Lanes, Sha256MatchesSingleStream) { all_cases<8>(); }

// A group with no work ends the call: later groups stay unchanged.
TEST_P(Lanes, IdleFirstGroupEndsCall)
{
    SHA256_LANES_CTX ctx;
    memset(&ctx, 0x11, sizeof(ctx));
    SHA256_LANES_CTX before = ctx;
    std::vector<uint8_t> data(64, 1);
    HASH_LANE_DESC desc[8] = {};
    // Lanes 0 to 3 stay zeroed, so the only work sits in the second group, and its four lanes
    // share one block.
    for (int l = 4; l < 8; l++)
        desc[l] = {data.data(), 1};
    sha256_lanes_compress(&ctx, desc, 2);
    // The eight-lane variant treats all eight lanes as one group.
    if (std::string(GetParam().name) == "avx2")
        EXPECT_NE(memcmp(&ctx, &before, sizeof(ctx)), 0);
    else
        EXPECT_EQ(memcmp(&ctx, &before, sizeof(ctx)), 0);
}

// The padded one-block message "abc" from the initial value gives the
// standard digest words in every lane position.
TEST_P(Lanes, AbcInEveryLane)
{
    unsigned char blk[64] = {'a', 'b', 'c', 0x80};
    // The length field is big-endian and in bits: 3 bytes make 24, which fits its last byte.
    blk[63] = 24;
    HASH_LANE_DESC desc[8];
    for (auto &d : desc)
        d = {blk, 1};

    SHA1_LANES_CTX c1;
    SHA256_LANES_CTX c2;
    for (int l = 0; l < 8; l++) {
        for (int w = 0; w < 5; w++)
            LaneFamily<5>::row(c1, w)[l] = LaneFamily<5>::kInit[w];
        for (int w = 0; w < 8; w++)
            LaneFamily<8>::row(c2, w)[l] = LaneFamily<8>::kInit[w];
    }
    sha1_lanes_compress(&c1, desc, 2);
    sha256_lanes_compress(&c2, desc, 2);
    for (int l = 0; l < 8; l++) {
        for (int w = 0; w < 5; w++)
            EXPECT_EQ(LaneFamily<5>::row(c1, w)[l], LaneFamily<5>::kAbc[w]) << "lane " << l;
        for (int w = 0; w < 8; w++)
            EXPECT_EQ(LaneFamily<8>::row(c2, w)[l], LaneFamily<8>::kAbc[w]) << "lane " << l;
    }
}

// Test names may hold only letters, digits and underscores and must be unique, which the variant
// names satisfy.
INSTANTIATE_TEST_SUITE_P(All, Lanes, ::testing::ValuesIn(kLaneVariants),
                         [](const auto &info) { return std::string(info.param.name); });
