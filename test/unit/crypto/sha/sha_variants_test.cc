// Every processor implementation of the SHA block functions, forced through
// the capability vector, against the portable one: all block counts of
// interest, all alignments, input inside the record, mixed implementations
// on one record, and inputs ending at an inaccessible page.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cap_override.h"
#include "crypto/sha.h"
#include "guard_page.h"
#include "hash_test_util.h"

namespace {

using hashtest::random_bytes;

struct Bit {
    int word, bit;
};

enum class Family { Sha1, Sha256, Sha512 };

struct Variant {
    const char *name;
    Family family;
    std::vector<Bit> needs; // features the machine must have
    std::vector<Bit> clear; // bits cleared to reach the variant
    bool set_intel;         // the AVX variants are taken only on Intel
};

const Bit kSsse3{1, 9}, kAvx{1, 28}, kXop{1, 11}, kBmi1{2, 3}, kAvx2{2, 5}, kBmi2{2, 8},
    kSha{2, 29}, kIntel{0, 30};

const Variant kVariants[] = {
    {"sha1_scalar", Family::Sha1, {}, {kSsse3}, false},
    {"sha1_shani", Family::Sha1, {kSsse3, kSha}, {}, false},
    {"sha1_avx2", Family::Sha1, {kSsse3, kBmi1, kAvx2, kBmi2}, {kSha}, false},
    {"sha1_avx", Family::Sha1, {kSsse3, kAvx}, {kSha, kAvx2}, true},
    {"sha1_ssse3", Family::Sha1, {kSsse3}, {kSha, kAvx2, kIntel}, false},
    {"sha256_shani", Family::Sha256, {kSsse3, kSha}, {}, false},
    {"sha256_avx2", Family::Sha256, {kBmi1, kAvx2, kBmi2}, {kSha}, false},
    {"sha256_avx", Family::Sha256, {kSsse3, kAvx}, {kSha, kAvx2}, true},
    {"sha256_ssse3", Family::Sha256, {kSsse3}, {kSha, kAvx2, kIntel}, false},
    {"sha256_scalar", Family::Sha256, {}, {kSha, kAvx2, kSsse3}, false},
    {"sha512_xop", Family::Sha512, {kXop}, {}, false},
    {"sha512_avx2", Family::Sha512, {kBmi1, kAvx2, kBmi2}, {kXop}, false},
    {"sha512_avx", Family::Sha512, {kSsse3, kAvx}, {kXop, kAvx2}, true},
    {"sha512_scalar", Family::Sha512, {}, {kXop, kAvx2, kIntel}, false},
};

// Applies a variant's capability changes for the lifetime of the object.
class Forced {
public:
    explicit Forced(const Variant &v)
    {
        for (const auto &b : v.needs)
            if (!((scope_.saved()[b.word] >> b.bit) & 1))
                missing_ = true;
        auto words = scope_.saved();
        for (const auto &b : v.clear)
            words[b.word] &= ~(1u << b.bit);
        if (v.set_intel)
            words[0] |= 1u << 30;
        scope_.set(words);
    }
    bool missing() const { return missing_; }

private:
    TsrnCapScope scope_;
    bool missing_ = false;
};

size_t block_len(Family f) { return f == Family::Sha512 ? 128 : 64; }

// Runs the family's dispatching block function over a record image.
void run_blocks(Family f, void *rec, const uint8_t *in, size_t n)
{
    switch (f) {
    case Family::Sha1:
        sha1_blocks(static_cast<SHA_CTX *>(rec), in, n);
        break;
    case Family::Sha256:
        sha256_blocks(static_cast<SHA256_CTX *>(rec), in, n);
        break;
    case Family::Sha512:
        sha512_blocks(static_cast<SHA512_CTX *>(rec), in, n);
        break;
    }
}

const char *selected_name(Family f)
{
    switch (f) {
    case Family::Sha1:
        return tsrn_sha1_blocks_name();
    case Family::Sha256:
        return tsrn_sha256_blocks_name();
    case Family::Sha512:
        return tsrn_sha512_blocks_name();
    }
    return "";
}

void run_scalar(Family f, void *rec, const uint8_t *in, size_t n)
{
    switch (f) {
    case Family::Sha1:
        sha1_blocks_scalar(static_cast<SHA_CTX *>(rec), in, n);
        break;
    case Family::Sha256:
        sha256_blocks_scalar(static_cast<SHA256_CTX *>(rec), in, n);
        break;
    case Family::Sha512:
        sha512_blocks_scalar(static_cast<SHA512_CTX *>(rec), in, n);
        break;
    }
}

// A record image with random contents in every field.
using Record = std::array<uint8_t, sizeof(SHA512_CTX)>;

Record random_record(std::mt19937_64 &rng)
{
    Record r;
    for (auto &b : r)
        b = static_cast<uint8_t>(rng());
    return r;
}

class ShaVariant : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override
    {
        forced_ = std::make_unique<Forced>(GetParam());
        if (forced_->missing())
            GTEST_SKIP() << GetParam().name << " needs features this processor lacks";
        // The dispatcher must take exactly the variant under test.
        ASSERT_STREQ(GetParam().name, selected_name(GetParam().family));
    }
    void TearDown() override { forced_.reset(); }
    std::unique_ptr<Forced> forced_;
};

// The processor implementations only: comparing the portable routine with
// itself would check nothing.
class ShaFastVariant : public ShaVariant {};

std::vector<Variant> fast_variants()
{
    std::vector<Variant> out;
    for (const auto &v : kVariants)
        if (!std::string(v.name).ends_with("_scalar"))
            out.push_back(v);
    return out;
}

} // namespace

// Same chaining value as the portable code for counts 1..9, 16, 17 and for
// every input alignment; nothing but the chaining words changes.
TEST_P(ShaFastVariant, MatchesPortableForCountsAndAlignments)
{
    const Family f = GetParam().family;
    const size_t bl = block_len(f);
    std::mt19937_64 rng(11);
    for (size_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17}) {
        for (size_t align = 0; align < 32; align += (n < 4 ? 1 : 7)) {
            std::vector<uint8_t> buf = random_bytes(rng, n * bl + 32);
            Record want = random_record(rng), got = want;
            run_scalar(f, want.data(), buf.data() + align, n);
            run_blocks(f, got.data(), buf.data() + align, n);
            ASSERT_EQ(got, want) << GetParam().name << " n=" << n << " align=" << align;
        }
    }
}

// Input taken from the record's own buffer.
TEST_P(ShaVariant, InputInsideRecord)
{
    const Family f = GetParam().family;
    std::mt19937_64 rng(12);
    Record want = random_record(rng), got = want;
    size_t buf_off = f == Family::Sha1 ? offsetof(SHA_CTX, buf)
                     : f == Family::Sha256 ? offsetof(SHA256_CTX, buf)
                                            : offsetof(SHA512_CTX, buf);
    std::vector<uint8_t> copy(want.begin() + buf_off, want.begin() + buf_off + block_len(f));
    run_scalar(f, want.data(), copy.data(), 1);
    run_blocks(f, got.data(), got.data() + buf_off, 1);
    EXPECT_EQ(got, want);
}

// A record advanced partly by this implementation and partly by the
// portable one ends where the portable one alone ends.
TEST_P(ShaFastVariant, MixedWithPortable)
{
    const Family f = GetParam().family;
    const size_t bl = block_len(f);
    std::mt19937_64 rng(13);
    std::vector<uint8_t> msg = random_bytes(rng, 10 * bl);
    Record want = random_record(rng), got = want;
    run_scalar(f, want.data(), msg.data(), 10);
    run_blocks(f, got.data(), msg.data(), 3);
    run_scalar(f, got.data(), msg.data() + 3 * bl, 2);
    run_blocks(f, got.data(), msg.data() + 5 * bl, 5);
    EXPECT_EQ(got, want);
}

// Inputs that end right before an inaccessible page are processed without a
// fault, for odd and even counts.
TEST_P(ShaVariant, NoReadPastInput)
{
    const Family f = GetParam().family;
    const size_t bl = block_len(f);
    std::mt19937_64 rng(14);
    for (size_t n = 1; n <= 5; n++) {
        GuardedBuffer gb(n * bl);
        std::vector<uint8_t> msg = random_bytes(rng, n * bl);
        memcpy(gb.data(), msg.data(), msg.size());
        Record want = random_record(rng), got = want;
        run_scalar(f, want.data(), msg.data(), n);
        run_blocks(f, got.data(), gb.data(), n);
        EXPECT_EQ(got, want) << "n=" << n;
    }
}

// Whole digests through the records for every length up to a few blocks,
// fed unaligned and in two pieces, against the portable code.
TEST_P(ShaVariant, DigestsMatchPortable)
{
    const Family f = GetParam().family;
    std::mt19937_64 rng(15);
    std::vector<uint8_t> msg = random_bytes(rng, 4 * block_len(f) + 8);
    for (size_t len = 0; len + 3 <= msg.size(); len++) {
        unsigned char got[64], want[64];
        size_t half = len / 3;
        const uint8_t *p = msg.data() + 3;
        if (f == Family::Sha1) {
            SHA_CTX c;
            SHA1_Init(&c);
            SHA1_Update(&c, p, half);
            SHA1_Update(&c, p + half, len - half);
            SHA1_Final(got, &c);
            TsrnCapScope portable;
            portable.clear_all();
            SHA1_Init(&c);
            SHA1_Update(&c, p, len);
            SHA1_Final(want, &c);
            ASSERT_EQ(memcmp(got, want, 20), 0) << len;
        } else if (f == Family::Sha256) {
            SHA256_CTX c;
            SHA224_Init(&c);
            SHA256_Update(&c, p, half);
            SHA256_Update(&c, p + half, len - half);
            SHA224_Final(got, &c);
            TsrnCapScope portable;
            portable.clear_all();
            SHA224_Init(&c);
            SHA256_Update(&c, p, len);
            SHA224_Final(want, &c);
            ASSERT_EQ(memcmp(got, want, 28), 0) << len;
        } else {
            SHA512_CTX c;
            SHA512_Init(&c);
            SHA512_Update(&c, p, half);
            SHA512_Update(&c, p + half, len - half);
            SHA512_Final(got, &c);
            TsrnCapScope portable;
            portable.clear_all();
            SHA512_Init(&c);
            SHA512_Update(&c, p, len);
            SHA512_Final(want, &c);
            ASSERT_EQ(memcmp(got, want, 64), 0) << len;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, ShaVariant, ::testing::ValuesIn(kVariants),
                         [](const auto &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(All, ShaFastVariant, ::testing::ValuesIn(fast_variants()),
                         [](const auto &info) { return std::string(info.param.name); });

// Where the two-block AVX2 routine is chosen, a one-block call takes the
// one-block vector routine instead (the AVX2 one would schedule a spare
// block); both routines, called directly, still get any count right.
TEST(Sha512Dispatch, OneBlockCallTakesOneBlockRoutine)
{
    const Variant *avx2 = nullptr;
    for (const auto &v : kVariants)
        if (std::string(v.name) == "sha512_avx2")
            avx2 = &v;
    ASSERT_NE(avx2, nullptr);
    Forced forced(*avx2);
    if (forced.missing() || !tsrn_cap_ssse3() || !tsrn_cap_avx())
        GTEST_SKIP() << "sha512_avx2 needs features this processor lacks";

    EXPECT_STREQ(tsrn_sha512_blocks_name_for(1), "sha512_avx_bmi2");
    for (size_t n : {2, 3, 16})
        EXPECT_STREQ(tsrn_sha512_blocks_name_for(n), "sha512_avx2") << n;

    std::mt19937_64 rng(16);
    std::vector<uint8_t> msg = random_bytes(rng, 128);
    Record want = random_record(rng), via_dispatch = want, via_avx2 = want;
    sha512_blocks_scalar(reinterpret_cast<SHA512_CTX *>(want.data()), msg.data(), 1);
    sha512_blocks(reinterpret_cast<SHA512_CTX *>(via_dispatch.data()), msg.data(), 1);
    sha512_blocks_avx2(reinterpret_cast<SHA512_CTX *>(via_avx2.data()), msg.data(), 1);
    EXPECT_EQ(via_dispatch, want);
    EXPECT_EQ(via_avx2, want);

    // The one-block routine called directly on a longer run.
    std::vector<uint8_t> run = random_bytes(rng, 5 * 128);
    Record run_want = random_record(rng), run_got = run_want;
    sha512_blocks_scalar(reinterpret_cast<SHA512_CTX *>(run_want.data()), run.data(), 5);
    sha512_blocks_avx_bmi2(reinterpret_cast<SHA512_CTX *>(run_got.data()), run.data(), 5);
    EXPECT_EQ(run_got, run_want);
}

// The SHA extensions' paired routine (one block into each of two states, the
// rounds overlapped), the end of an HMAC (a last inner block, then the outer
// block over its digest) and the same with the MAC keyed as an HMAC key of
// its own, against the portable block routine, from random states and
// blocks; without the extensions, the routine set has none of them and
// callers use the block routine alone.
TEST(Sha256Routines, PairAndHmacTailMatchThePortableRoutine)
{
    TSRN_SHA256_ROUTINES r;
    {
        TsrnCapScope scope;
        scope.clear(2, 29);
        tsrn_sha256_routines(&r);
        EXPECT_EQ(r.pair, nullptr);
        EXPECT_EQ(r.hmac_tail, nullptr);
        EXPECT_EQ(r.hmac_tail_key, nullptr);
        EXPECT_NE(r.block, nullptr);
    }
    if (!tsrn_cap_sha() || !tsrn_cap_ssse3())
        GTEST_SKIP() << "no SHA extensions";
    tsrn_sha256_routines(&r);
    EXPECT_EQ(r.block, sha256_blocks_shani);
    EXPECT_EQ(r.pair, sha256_pair_shani);
    EXPECT_EQ(r.hmac_tail, sha256_hmac_tail_shani);
    EXPECT_EQ(r.hmac_tail_key, sha256_hmac_tail_key_shani);

    std::mt19937_64 rng(256);
    for (int trial = 0; trial < 200; trial++) {
        const std::vector<uint8_t> ma = random_bytes(rng, 64), mb = random_bytes(rng, 64);
        Record ra = random_record(rng), rb = random_record(rng);
        Record wa = ra, wb = rb;
        sha256_blocks_scalar(reinterpret_cast<SHA256_CTX *>(wa.data()), ma.data(), 1);
        sha256_blocks_scalar(reinterpret_cast<SHA256_CTX *>(wb.data()), mb.data(), 1);
        // Two states at once.
        sha256_pair_shani(reinterpret_cast<SHA256_CTX *>(ra.data()), ma.data(),
                          reinterpret_cast<SHA256_CTX *>(rb.data()), mb.data());
        EXPECT_EQ(ra, wa) << trial;
        EXPECT_EQ(rb, wb) << trial;

        // The tail: h (of ra's first words) over ma, then outer over the
        // digest padded as a 32-byte message after one block.
        SHA256_CTX inner, outer;
        std::memcpy(&inner, random_record(rng).data(), sizeof(inner));
        std::memcpy(&outer, random_record(rng).data(), sizeof(outer));
        uint32_t h[8], o[8];
        std::memcpy(h, inner.h, sizeof(h));
        std::memcpy(o, outer.h, sizeof(o));
        sha256_blocks_scalar(&inner, ma.data(), 1);
        unsigned char block[64] = {0};
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 4; j++)
                block[4 * i + j] = (unsigned char)(inner.h[i] >> (24 - 8 * j));
        block[32] = 0x80;
        block[62] = 768 >> 8;
        block[63] = 768 & 0xff;
        sha256_blocks_scalar(&outer, block, 1);
        unsigned char want[32], got[32];
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 4; j++)
                want[4 * i + j] = (unsigned char)(outer.h[i] >> (24 - 8 * j));
        sha256_hmac_tail_shani(h, ma.data(), o, got);
        EXPECT_EQ(std::memcmp(got, want, 32), 0) << trial;

        // The MAC as a key: its block (the MAC, then zeros) XOR ipad and
        // XOR opad, each compressed from SHA-256's initial value.
        static const uint32_t iv[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                       0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
        SHA256_CTX kin, kout;
        unsigned char bin[64], bout[64];
        for (int i = 0; i < 64; i++) {
            const unsigned char kb = i < 32 ? want[i] : 0;
            bin[i] = kb ^ 0x36;
            bout[i] = kb ^ 0x5c;
        }
        std::memcpy(kin.h, iv, sizeof(iv));
        std::memcpy(kout.h, iv, sizeof(iv));
        sha256_blocks_scalar(&kin, bin, 1);
        sha256_blocks_scalar(&kout, bout, 1);
        uint32_t key_inner[8], key_outer[8];
        sha256_hmac_tail_key_shani(h, ma.data(), o, key_inner, key_outer);
        EXPECT_EQ(std::memcmp(key_inner, kin.h, 32), 0) << trial;
        EXPECT_EQ(std::memcmp(key_outer, kout.h, 32), 0) << trial;
    }
}
