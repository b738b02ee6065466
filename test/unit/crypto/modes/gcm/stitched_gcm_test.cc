// The AES-NI stitched GCM routines, through the GCM engine keyed with the
// AES-NI routine set (its threshold lowered so that every run reaches
// them): published vectors, Nettle on long messages in random pieces, and
// the routines alone against counter mode plus sequential GHASH.
#include <cstring>

#include "gcm_test_util.h"
#include "gcm_vectors.h"
#include "guard_page.h"

using namespace gcm_test;

namespace {

struct StitchedDriver {
    AES_KEY aes;
    GCM128_CONTEXT ctx;

    explicit StitchedDriver(const Bytes &key)
    {
        EXPECT_EQ(0, aesni_set_encrypt_key(key.data(), (int)key.size() * 8, &aes));
        GCM128_KERNELS set = tsrn_aes_gcm_impl_aesni.kernels;
        set.stitched_min = 0;
        EXPECT_EQ(0, gcm128_init_kernels(&ctx, &aes, &set));
        EXPECT_NE(nullptr, ctx.stitched_enc);
    }

    // Message in the given pieces (cut positions); returns output and tag.
    Bytes run(const Bytes &iv, const Bytes &aad, const Bytes &msg, const std::vector<size_t> &cuts, bool dec,
              Bytes *tag, bool in_place = false)
    {
        CRYPTO_gcm128_set_iv(&ctx, iv.data(), iv.size());
        EXPECT_EQ(0, CRYPTO_gcm128_aad(&ctx, aad.data(), aad.size()));
        Bytes out = in_place ? msg : Bytes(msg.size());
        const uint8_t *src = in_place ? out.data() : msg.data();
        size_t prev = 0;
        auto step = [&](size_t end) {
            const int r = dec ? CRYPTO_gcm128_decrypt(&ctx, src + prev, out.data() + prev, end - prev)
                              : CRYPTO_gcm128_encrypt(&ctx, src + prev, out.data() + prev, end - prev);
            EXPECT_EQ(0, r);
            prev = end;
        };
        for (size_t c : cuts)
            step(c);
        step(msg.size());
        tag->assign(16, 0);
        CRYPTO_gcm128_get_tag(&ctx, tag->data(), 16);
        return out;
    }
};

// The engine takes the stitched pair only over the GHASH family whose key
// table it reads.
TEST(StitchedGcmSelection, OnlyWithTheAvxGhash)
{
    if (!tsrn_cap_aesni())
        GTEST_SKIP() << "processor lacks AES-NI";
    AES_KEY aes;
    const Bytes raw(16, 3);
    ASSERT_EQ(0, aesni_set_encrypt_key(raw.data(), 128, &aes));
    GCM128_CONTEXT ctx;
    ASSERT_EQ(0, gcm128_init_kernels(&ctx, &aes, &tsrn_aes_gcm_impl_aesni.kernels));
    EXPECT_EQ(has_avx(), ctx.stitched_enc != nullptr);
    TsrnCapScope scope;
    scope.clear(1, 22); // no MOVBE: the carry-less family without AVX
    ASSERT_EQ(0, gcm128_init_kernels(&ctx, &aes, &tsrn_aes_gcm_impl_aesni.kernels));
    EXPECT_EQ(nullptr, ctx.stitched_enc);
    EXPECT_EQ(nullptr, ctx.stitched_dec);
}

class StitchedGcm : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tsrn_cap_aesni() || !has_avx())
            GTEST_SKIP() << "processor lacks the instructions";
    }
};

TEST_F(StitchedGcm, PublishedVectors)
{
    for (const Message &m : published_cases()) {
        StitchedDriver d(m.key);
        Bytes tag;
        EXPECT_EQ(to_hex(m.ct), to_hex(d.run(m.iv, m.aad, m.pt, {}, false, &tag)));
        EXPECT_EQ(to_hex(m.tag), to_hex(tag));
        EXPECT_EQ(m.pt, d.run(m.iv, m.aad, m.ct, {}, true, &tag));
        EXPECT_EQ(to_hex(m.tag), to_hex(tag));
    }
    const auto cases = wycheproof("aes_gcm_test.json");
    ASSERT_GT(cases.size(), 200u);
    for (const auto &c : cases) {
        if (c.iv.empty())
            continue; // refused by the cipher before the engine sees it
        SCOPED_TRACE(testing::Message() << "tcId " << c.id);
        StitchedDriver d(c.key);
        Bytes tag;
        const Bytes pt = d.run(c.iv, c.aad, c.ct, {}, true, &tag);
        if (c.result == "valid") {
            EXPECT_EQ(c.msg, pt);
            EXPECT_EQ(to_hex(c.tag), to_hex(tag));
            EXPECT_EQ(to_hex(c.ct), to_hex(d.run(c.iv, c.aad, c.msg, {}, false, &tag)));
            EXPECT_EQ(to_hex(c.tag), to_hex(tag));
        } else if (c.result == "invalid") {
            EXPECT_NE(to_hex(c.tag), to_hex(tag));
        }
    }
}

// Every key size, lengths around the routines' thresholds and long ones,
// cut at random places (so that open blocks and open associated data reach
// the driver), separate and in place: Nettle's output and tag.
TEST_F(StitchedGcm, MatchesNettleInRandomPieces)
{
    std::mt19937_64 rng(0x5717);
    for (size_t key_len : {16, 24, 32}) {
        const Bytes key = random_bytes(rng, key_len);
        StitchedDriver d(key);
        for (size_t len : {95, 96, 191, 287, 288, 300, 383, 384, 1000, 4101, 20000}) {
            for (int trial = 0; trial < 4; trial++) {
                SCOPED_TRACE(testing::Message() << key_len << " " << len << " trial " << trial);
                const Bytes iv = random_bytes(rng, trial == 3 ? 20 : 12);
                const Bytes aad = random_bytes(rng, trial * 7), msg = random_bytes(rng, len);
                std::vector<size_t> cuts;
                if (trial > 0)
                    for (size_t p = rng() % (len / 2 + 1); p < len; p += 1 + rng() % (trial == 1 ? 40 : 700))
                        cuts.push_back(p);
                Bytes want_tag, tag;
                const Bytes want = nettle_gcm(key, iv, aad, msg, false, &want_tag);
                ASSERT_EQ(to_hex(want), to_hex(d.run(iv, aad, msg, cuts, false, &tag, trial == 2)));
                ASSERT_EQ(to_hex(want_tag), to_hex(tag));
                ASSERT_EQ(msg, d.run(iv, aad, want, cuts, true, &tag, trial == 2));
                ASSERT_EQ(to_hex(want_tag), to_hex(tag));
            }
        }
    }
}

// The routines alone: their result, output, counter block and accumulator
// equal counter mode over 6 * floor(len / 96) blocks plus sequential GHASH
// of the ciphertext, or nothing at all below the thresholds; counters on
// either side of the last byte's wrap and across the 32-bit wrap; input and
// output at an inaccessible page.
TEST_F(StitchedGcm, RoutinesEqualCounterModeAndGhash)
{
    struct Case {
        size_t len;
        uint64_t want;
        uint32_t counter;
    };
    const Case cases[] = {
        {95, 0, 2},          {96, 96, 2},          {191, 96, 2},         {192, 192, 2},
        {287, 192, 2},       {288, 288, 2},        {383, 288, 2},        {384, 384, 2},
        {1536, 1536, 0xf9},  {1536, 1536, 0xfa},   {1536, 1536, 0xfffffffa}, {960, 960, 0xfffffff9},
        {4000, 3936, 0x1ff}, {1000, 960, 0xffffff00},
    };
    std::mt19937_64 rng(0x6a);
    for (int narrow = 0; narrow < 2; narrow++)
    for (size_t key_len : {16, 24, 32}) {
        TsrnCapScope scope;
        if (narrow)
            scope.clear(3, 9); // no VAES: one batch per pass on 128-bit registers
        const Bytes key = random_bytes(rng, key_len);
        StitchedDriver d(key);
        AES_KEY table_key; // the reference's counter mode runs on the table-driven AES
        ASSERT_EQ(0, AES_set_encrypt_key(key.data(), (int)key_len * 8, &table_key));
        for (const Case &c : cases) {
            for (int dec = 0; dec < 2; dec++) {
                SCOPED_TRACE(testing::Message() << (narrow ? "128-bit " : "") << key_len << " len " << c.len << " counter " << c.counter
                                                << (dec ? " dec" : " enc"));
                const uint64_t want = dec || c.len >= 288 ? c.want : 0;
                const Bytes msg = random_bytes(rng, c.len);
                Bytes ctr = random_bytes(rng, 16);
                for (int i = 0; i < 4; i++)
                    ctr[12 + i] = (uint8_t)(c.counter >> (24 - 8 * i));
                const Bytes acc = random_bytes(rng, 16);

                // Reference: counter mode then GHASH of the ciphertext.
                Bytes ref_out(c.len, 0), ref_ctr = ctr, ref_acc = acc;
                if (want) {
                    aes_ctr32(msg.data(), ref_out.data(), want / 16, &table_key, ctr.data());
                    const uint32_t next = c.counter + (uint32_t)(want / 16);
                    for (int i = 0; i < 4; i++)
                        ref_ctr[12 + i] = (uint8_t)(next >> (24 - 8 * i));
                    d.ctx.funcs.ghash(ref_acc.data(), d.ctx.key_table, dec ? msg.data() : ref_out.data(), want);
                }

                GuardedBuffer in(c.len), out(c.len);
                std::memcpy(in.data(), msg.data(), c.len);
                std::memset(out.data(), 0, c.len);
                std::memcpy(d.ctx.counter_block, ctr.data(), 16);
                std::memcpy(d.ctx.accumulator, acc.data(), 16);
                auto fn = dec ? aesni_gcm_decrypt : aesni_gcm_encrypt;
                EXPECT_EQ(want, fn(in.data(), out.data(), c.len, &d.aes, d.ctx.counter_block, d.ctx.accumulator));
                EXPECT_EQ(to_hex(ref_out), to_hex(out.data(), c.len));
                EXPECT_EQ(to_hex(ref_ctr), to_hex(d.ctx.counter_block, 16));
                EXPECT_EQ(to_hex(ref_acc), to_hex(d.ctx.accumulator, 16));

                // In place.
                std::memcpy(d.ctx.counter_block, ctr.data(), 16);
                std::memcpy(d.ctx.accumulator, acc.data(), 16);
                EXPECT_EQ(want, fn(in.data(), in.data(), c.len, &d.aes, d.ctx.counter_block, d.ctx.accumulator));
                const Bytes ref_in_place = want ? Bytes(ref_out.begin(), ref_out.begin() + (long)want) : Bytes();
                EXPECT_EQ(to_hex(ref_in_place), to_hex(in.data(), want));
                EXPECT_EQ(to_hex(ref_acc), to_hex(d.ctx.accumulator, 16));
            }
        }
    }
}

} // namespace
