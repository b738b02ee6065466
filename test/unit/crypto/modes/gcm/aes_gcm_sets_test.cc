// The AES-GCM routine sets: the choice from the capability vector, and every
// set the processor can run through the GCM engine against the table-driven
// set, over lengths on both sides of the stitched threshold, cut into random
// pieces, separate and in place, both directions.
#include <cstring>

#include "crypto/gcm_wide.h"
#include "gcm_test_util.h"

using namespace gcm_test;

namespace {

struct SetCase {
    const TSRN_AES_GCM_IMPL *impl;
    bool (*runnable)();
};

bool has_aesni() { return tsrn_cap_aesni() != 0; }
bool has_ssse3() { return tsrn_cap_ssse3() != 0; }
bool has_wide() { return has_aesni() && aes_gcm_wide_capable() != 0; }

const SetCase kSets[] = {
    {&tsrn_aes_gcm_impl_wide, has_wide},
    {&tsrn_aes_gcm_impl_aesni, has_aesni},
    {&tsrn_aes_gcm_impl_bitsliced, has_ssse3},
    {&tsrn_aes_gcm_impl_ct64, always},
    {&tsrn_aes_gcm_impl_table, always},
};

void PrintTo(const SetCase &c, std::ostream *os) { *os << c.impl->name; }

// A context keyed with one set.
struct Keyed {
    AES_KEY ks;
    GCM128_CONTEXT ctx;
    Keyed(const TSRN_AES_GCM_IMPL *impl, const Bytes &key)
    {
        EXPECT_EQ(0, impl->set_encrypt_key(key.data(), (int)key.size() * 8, &ks));
        EXPECT_EQ(0, gcm128_init_kernels(&ctx, &ks, &impl->kernels));
    }
    Bytes run(const Bytes &iv, const Bytes &aad, const Bytes &msg, const std::vector<size_t> &cuts, bool dec,
              bool in_place, Bytes *tag)
    {
        CRYPTO_gcm128_set_iv(&ctx, iv.data(), iv.size());
        EXPECT_EQ(0, CRYPTO_gcm128_aad(&ctx, aad.data(), aad.size()));
        Bytes out = in_place ? msg : Bytes(msg.size());
        const uint8_t *src = in_place ? out.data() : msg.data();
        size_t prev = 0;
        std::vector<size_t> ends = cuts;
        ends.push_back(msg.size());
        for (size_t end : ends) {
            const int r = dec ? CRYPTO_gcm128_decrypt(&ctx, src + prev, out.data() + prev, end - prev)
                              : CRYPTO_gcm128_encrypt(&ctx, src + prev, out.data() + prev, end - prev);
            EXPECT_EQ(0, r);
            prev = end;
        }
        tag->assign(16, 0);
        CRYPTO_gcm128_get_tag(&ctx, tag->data(), 16);
        return out;
    }
};

class AesGcmSet : public ::testing::TestWithParam<SetCase> {
protected:
    void SetUp() override
    {
        if (!GetParam().runnable())
            GTEST_SKIP() << "processor lacks the instructions";
    }
};

TEST_P(AesGcmSet, MatchesTableSetInPieces)
{
    std::mt19937_64 rng(0x9c3);
    for (size_t key_len : {16, 24, 32}) {
        const Bytes key = random_bytes(rng, key_len);
        Keyed fast(GetParam().impl, key), ref(&tsrn_aes_gcm_impl_table, key);
        std::vector<size_t> lens;
        for (size_t n = 0; n <= 100; n++)
            lens.push_back(n);
        for (size_t n : {255, 256, 257, 1279, 1280, 1281, 1375, 1376, 3072, 3073, 5000, 20011})
            lens.push_back(n);
        for (size_t len : lens) {
            const int trial = (int)(len % 4);
            SCOPED_TRACE(testing::Message() << key_len << " len " << len << " trial " << trial);
            const Bytes iv = random_bytes(rng, trial == 3 ? 17 : 12);
            const Bytes aad = random_bytes(rng, (size_t)trial * 9), msg = random_bytes(rng, len);
            std::vector<size_t> cuts;
            if (trial > 0 && len > 1)
                for (size_t p = rng() % (len / 2 + 1); p < len; p += 1 + rng() % (trial == 1 ? 30 : 1500))
                    cuts.push_back(p);
            Bytes want_tag, tag;
            const Bytes want = ref.run(iv, aad, msg, {}, false, false, &want_tag);
            ASSERT_EQ(to_hex(want), to_hex(fast.run(iv, aad, msg, cuts, false, trial == 2, &tag)));
            ASSERT_EQ(to_hex(want_tag), to_hex(tag));
            ASSERT_EQ(msg, fast.run(iv, aad, want, cuts, true, trial == 2, &tag));
            ASSERT_EQ(to_hex(want_tag), to_hex(tag));
        }
    }
}

// Messages whose tag mask E_K(J0) is not computed with message blocks:
// associated data alone (the tag computes it), nothing at all, a first
// data call that is empty or shorter than a block, and one past the run
// that is computed together with J0.
TEST_P(AesGcmSet, TagMaskWithoutOrAfterShortFirstBlocks)
{
    std::mt19937_64 rng(0x7a9);
    for (size_t key_len : {16, 32}) {
        const Bytes key = random_bytes(rng, key_len);
        Keyed fast(GetParam().impl, key), ref(&tsrn_aes_gcm_impl_table, key);
        struct Case {
            size_t aad, msg;
            std::vector<size_t> cuts;
        };
        const Case cases[] = {{0, 0, {}},     {1, 0, {}},      {13, 0, {}},     {16, 0, {}},
                              {100, 0, {}},   {13, 5, {0}},    {13, 64, {0}},   {13, 15, {}},
                              {13, 40, {7}},  {0, 112, {}},    {13, 127, {}},   {13, 128, {}}};
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << key_len << " aad " << c.aad << " msg " << c.msg);
            const Bytes iv = random_bytes(rng, 12), aad = random_bytes(rng, c.aad), msg = random_bytes(rng, c.msg);
            Bytes want_tag, tag;
            const Bytes want = ref.run(iv, aad, msg, {}, false, false, &want_tag);
            ASSERT_EQ(to_hex(want), to_hex(fast.run(iv, aad, msg, c.cuts, false, false, &tag)));
            ASSERT_EQ(to_hex(want_tag), to_hex(tag));
            ASSERT_EQ(msg, fast.run(iv, aad, want, c.cuts, true, false, &tag));
            ASSERT_EQ(to_hex(want_tag), to_hex(tag));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, AesGcmSet, ::testing::ValuesIn(kSets),
                         [](const ::testing::TestParamInfo<SetCase> &i) { return std::string(i.param.impl->name); });

// The choice follows the capability vector: AES-NI (wide where the six
// AVX-512 bits are present), else SSSE3, else the portable bit-sliced set;
// the table set is never chosen.
TEST(AesGcmSelect, FollowsCapabilities)
{
    TsrnCapScope scope;
    if (has_aesni()) {
        EXPECT_EQ(has_wide() ? &tsrn_aes_gcm_impl_wide : &tsrn_aes_gcm_impl_aesni, tsrn_aes_gcm_select());
        scope.clear(3, 9); // no VAES
        EXPECT_EQ(&tsrn_aes_gcm_impl_aesni, tsrn_aes_gcm_select());
    }
    scope.clear(1, 25); // no AES-NI
    EXPECT_EQ(has_ssse3() ? &tsrn_aes_gcm_impl_bitsliced : &tsrn_aes_gcm_impl_ct64, tsrn_aes_gcm_select());
    scope.clear(1, 9); // no SSSE3
    EXPECT_EQ(&tsrn_aes_gcm_impl_ct64, tsrn_aes_gcm_select());
}

} // namespace
