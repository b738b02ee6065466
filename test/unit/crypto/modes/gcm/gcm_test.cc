// The GCM engine: the published GCM test cases (McGrew and Viega) and the
// Wycheproof AES-GCM and GMAC files through a small driver, Nettle on random
// messages split at every boundary with plain and bulk calls mixed, the
// length limits and calling-order rules, and buffers that end at an
// inaccessible page; all under every GHASH family.
#include <cstring>
#include <fstream>

#include "gcm_test_util.h"
#include "gcm_vectors.h"
#include "guard_page.h"

using namespace gcm_test;

namespace {

struct Key {
    AES_KEY aes;
    explicit Key(const Bytes &k) { EXPECT_EQ(0, AES_set_encrypt_key(k.data(), (int)k.size() * 8, &aes)); }
};

// The driver a cipher adapter would be: it refuses an empty IV (the engine
// takes any length) and reports a tag mismatch as failure.
struct Driver {
    AES_KEY aes;
    GCM128_CONTEXT ctx;

    explicit Driver(const Bytes &key)
    {
        EXPECT_EQ(0, AES_set_encrypt_key(key.data(), (int)key.size() * 8, &aes));
        CRYPTO_gcm128_init(&ctx, &aes, aes_block);
    }

    bool encrypt(const Bytes &iv, const Bytes &aad, const Bytes &pt, Bytes &ct, Bytes &tag)
    {
        if (iv.empty())
            return false;
        CRYPTO_gcm128_set_iv(&ctx, iv.data(), iv.size());
        ct.assign(pt.size(), 0);
        tag.assign(16, 0);
        if (CRYPTO_gcm128_aad(&ctx, aad.data(), aad.size()) != 0 ||
            CRYPTO_gcm128_encrypt(&ctx, pt.data(), ct.data(), pt.size()) != 0)
            return false;
        CRYPTO_gcm128_get_tag(&ctx, tag.data(), tag.size());
        return true;
    }

    bool decrypt(const Bytes &iv, const Bytes &aad, const Bytes &ct, const Bytes &tag, Bytes &pt)
    {
        if (iv.empty() || tag.empty())
            return false;
        CRYPTO_gcm128_set_iv(&ctx, iv.data(), iv.size());
        pt.assign(ct.size(), 0);
        return CRYPTO_gcm128_aad(&ctx, aad.data(), aad.size()) == 0 &&
               CRYPTO_gcm128_decrypt_bulk(&ctx, ct.data(), pt.data(), ct.size(), aes_ctr32) == 0 &&
               CRYPTO_gcm128_check_tag(&ctx, tag.data(), tag.size()) == 0;
    }
};

// Feeds AAD and message in the given pieces, alternating plain and bulk
// calls; returns the output and the tag.
Bytes run_pieces(GCM128_CONTEXT *ctx, const Bytes &iv, const Bytes &aad, const std::vector<size_t> &aad_cuts,
                 const Bytes &msg, const std::vector<size_t> &msg_cuts, bool dec, Bytes *tag)
{
    CRYPTO_gcm128_set_iv(ctx, iv.data(), iv.size());
    size_t prev = 0;
    for (size_t cut : aad_cuts) {
        EXPECT_EQ(0, CRYPTO_gcm128_aad(ctx, aad.data() + prev, cut - prev));
        prev = cut;
    }
    EXPECT_EQ(0, CRYPTO_gcm128_aad(ctx, aad.data() + prev, aad.size() - prev));
    Bytes out(msg.size());
    prev = 0;
    int i = 0;
    auto step = [&](size_t end) {
        const uint8_t *in = msg.data() + prev;
        uint8_t *o = out.data() + prev;
        const size_t n = end - prev;
        int r;
        if (i++ % 2)
            r = dec ? CRYPTO_gcm128_decrypt_bulk(ctx, in, o, n, aes_ctr32) : CRYPTO_gcm128_encrypt_bulk(ctx, in, o, n, aes_ctr32);
        else
            r = dec ? CRYPTO_gcm128_decrypt(ctx, in, o, n) : CRYPTO_gcm128_encrypt(ctx, in, o, n);
        EXPECT_EQ(0, r);
        prev = end;
    };
    for (size_t cut : msg_cuts)
        step(cut);
    step(msg.size());
    tag->assign(16, 0);
    CRYPTO_gcm128_get_tag(ctx, tag->data(), 16);
    return out;
}

class Gcm : public ::testing::TestWithParam<Family> {
protected:
    void SetUp() override
    {
        if (!GetParam().runnable())
            GTEST_SKIP() << "processor lacks the instructions";
        GetParam().force(scope_);
    }

    TsrnCapScope scope_;
};

TEST_P(Gcm, KeyingSelectsTheFamily)
{
    Driver d(Bytes(16, 1));
    EXPECT_EQ(GetParam().funcs.ghash, d.ctx.funcs.ghash);
}

TEST_P(Gcm, PublishedTestCases)
{
    int n = 0;
    for (const Message &m : published_cases()) {
        SCOPED_TRACE(testing::Message() << "test case " << ++n);
        Driver d(m.key);
        Bytes ct, tag, pt;
        ASSERT_TRUE(d.encrypt(m.iv, m.aad, m.pt, ct, tag));
        EXPECT_EQ(to_hex(m.ct), to_hex(ct));
        EXPECT_EQ(to_hex(m.tag), to_hex(tag));
        EXPECT_TRUE(d.decrypt(m.iv, m.aad, m.ct, m.tag, pt));
        EXPECT_EQ(m.pt, pt);
    }
}

// Valid cases encrypt to the expected output and decrypt with a matching
// tag; invalid ones are refused (empty IV) or fail the tag check.
TEST_P(Gcm, Wycheproof)
{
    for (const char *file : {"aes_gcm_test.json", "aes_gmac_test.json"}) {
        const auto cases = wycheproof(file);
        ASSERT_GT(cases.size(), 300u) << file;
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << file << " tcId " << c.id);
            Driver d(c.key);
            Bytes ct, tag, pt;
            const bool enc_ok = d.encrypt(c.iv, c.aad, c.msg, ct, tag);
            const bool dec_ok = d.decrypt(c.iv, c.aad, c.ct, c.tag, pt);
            if (c.result == "valid") {
                ASSERT_TRUE(enc_ok);
                EXPECT_EQ(to_hex(c.ct), to_hex(ct));
                EXPECT_EQ(to_hex(c.tag), to_hex(tag));
                EXPECT_TRUE(dec_ok);
                EXPECT_EQ(c.msg, pt);
            } else if (c.result == "invalid") {
                EXPECT_FALSE(dec_ok);
            }
        }
    }
}

// AAD and message split at every boundary (two and three pieces), plain and
// bulk calls mixed, both directions, any IV length: Nettle's output.
TEST_P(Gcm, AnySplitMatchesNettle)
{
    std::mt19937_64 rng(0x9c);
    for (size_t key_len : {16, 32}) {
        const Bytes key = random_bytes(rng, key_len);
        Driver d(key);
        for (size_t iv_len : {12, 1, 16, 17, 60}) {
            const Bytes iv = random_bytes(rng, iv_len);
            const Bytes aad = random_bytes(rng, 37), msg = random_bytes(rng, 83);
            Bytes want_tag, tag;
            const Bytes want = nettle_gcm(key, iv, aad, msg, false, &want_tag);
            for (size_t a = 0; a <= aad.size(); a++)
                for (size_t m = 0; m <= msg.size(); m++) {
                    SCOPED_TRACE(testing::Message() << "IV " << iv_len << " AAD cut " << a << " message cut " << m);
                    std::vector<size_t> mc = {m};
                    if (m + 17 < msg.size())
                        mc.push_back(m + 17);
                    const Bytes ct = run_pieces(&d.ctx, iv, aad, {a}, msg, mc, false, &tag);
                    ASSERT_EQ(to_hex(want), to_hex(ct));
                    ASSERT_EQ(to_hex(want_tag), to_hex(tag));
                    const Bytes pt = run_pieces(&d.ctx, iv, aad, {a}, ct, mc, true, &tag);
                    ASSERT_EQ(msg, pt);
                    ASSERT_EQ(to_hex(want_tag), to_hex(tag));
                }
        }
    }
}

// Long messages over the 3072-byte chunks, in random pieces, in place.
TEST_P(Gcm, LongMessagesInRandomPieces)
{
    std::mt19937_64 rng(0x10c);
    const Bytes key = random_bytes(rng, 16);
    Driver d(key);
    for (size_t len : {3071, 3072, 3073, 6144 + 48, 20000}) {
        SCOPED_TRACE(len);
        const Bytes iv = random_bytes(rng, 12), aad = random_bytes(rng, len % 97), msg = random_bytes(rng, len);
        Bytes want_tag, tag;
        const Bytes want = nettle_gcm(key, iv, aad, msg, false, &want_tag);
        std::vector<size_t> cuts;
        for (size_t p = rng() % 5000; p < len; p += rng() % 5000)
            cuts.push_back(p);
        EXPECT_EQ(want, run_pieces(&d.ctx, iv, aad, {aad.size() / 3}, msg, cuts, false, &tag));
        EXPECT_EQ(want_tag, tag);
        Bytes buf = msg;
        CRYPTO_gcm128_set_iv(&d.ctx, iv.data(), iv.size());
        ASSERT_EQ(0, CRYPTO_gcm128_aad(&d.ctx, aad.data(), aad.size()));
        ASSERT_EQ(0, CRYPTO_gcm128_encrypt_bulk(&d.ctx, buf.data(), buf.data(), len, aes_ctr32));
        EXPECT_EQ(0, CRYPTO_gcm128_check_tag(&d.ctx, want_tag.data(), 16));
        EXPECT_EQ(want, buf);
        CRYPTO_gcm128_set_iv(&d.ctx, iv.data(), iv.size());
        ASSERT_EQ(0, CRYPTO_gcm128_aad(&d.ctx, aad.data(), aad.size()));
        ASSERT_EQ(0, CRYPTO_gcm128_decrypt(&d.ctx, buf.data(), buf.data(), len));
        EXPECT_EQ(0, CRYPTO_gcm128_check_tag(&d.ctx, want_tag.data(), 16));
        EXPECT_EQ(msg, buf);
    }
}

// Input and output end at an inaccessible page, with every tail length.
TEST_P(Gcm, NoAccessPastBuffers)
{
    std::mt19937_64 rng(3);
    const Bytes key = random_bytes(rng, 16), iv = random_bytes(rng, 12);
    Driver d(key);
    for (size_t len = 0; len <= 100; len++) {
        SCOPED_TRACE(len);
        const Bytes msg = random_bytes(rng, len);
        GuardedBuffer aad(len), in(len), out(len);
        if (len) {
            std::memcpy(aad.data(), msg.data(), len);
            std::memcpy(in.data(), msg.data(), len);
        }
        Bytes want_tag, tag(16);
        const Bytes want = nettle_gcm(key, iv, msg, msg, false, &want_tag);
        CRYPTO_gcm128_set_iv(&d.ctx, iv.data(), 12);
        ASSERT_EQ(0, CRYPTO_gcm128_aad(&d.ctx, aad.data(), len));
        ASSERT_EQ(0, CRYPTO_gcm128_encrypt_bulk(&d.ctx, in.data(), out.data(), len, aes_ctr32));
        CRYPTO_gcm128_get_tag(&d.ctx, tag.data(), 16);
        ASSERT_EQ(want, Bytes(out.data(), out.data() + len));
        ASSERT_EQ(want_tag, tag);
    }
}

INSTANTIATE_TEST_SUITE_P(All, Gcm, ::testing::ValuesIn(families()), family_name);

class GcmRules : public ::testing::Test {
protected:
    GcmRules() : d_(hex("feffe9928665731c6d6a8f9467308308")) {}
    Driver d_;
    GCM128_CONTEXT &ctx() { return d_.ctx; }
};

// A 12-byte IV is used as it stands: the tag mask is E_K(IV || 1) and the
// first data block uses counter 2.
TEST_F(GcmRules, TwelveByteIvIsUsedDirectly)
{
    const Bytes iv = hex("cafebabefacedbaddecaf888");
    CRYPTO_gcm128_set_iv(&ctx(), iv.data(), 12);
    Bytes y(16);
    std::memcpy(y.data(), iv.data(), 12);
    y[15] = 1;
    Bytes mask(16);
    aes_block(y.data(), mask.data(), &d_.aes);
    EXPECT_EQ(mask, Bytes(ctx().tag_mask, ctx().tag_mask + 16));
    y[15] = 2;
    EXPECT_EQ(y, Bytes(ctx().counter_block, ctx().counter_block + 16));
}

// An empty encrypt call while an AAD block is open closes that block; no
// more AAD is accepted after it, and the tag is that of the whole AAD.
TEST_F(GcmRules, EmptyDataCallEndsAssociatedData)
{
    const Bytes key = hex("feffe9928665731c6d6a8f9467308308"), iv(12, 7), aad = hex("0102030405"), msg(20, 0x5a);
    Bytes want_tag, tag(16), out(20);
    const Bytes want = nettle_gcm(key, iv, aad, msg, false, &want_tag);
    CRYPTO_gcm128_set_iv(&ctx(), iv.data(), 12);
    ASSERT_EQ(0, CRYPTO_gcm128_aad(&ctx(), aad.data(), 5));
    ASSERT_EQ(0, CRYPTO_gcm128_encrypt(&ctx(), nullptr, nullptr, 0));
    EXPECT_EQ(0u, ctx().aad_partial);
    const GCM128_CONTEXT before = ctx();
    EXPECT_EQ(-2, CRYPTO_gcm128_aad(&ctx(), aad.data(), 1));
    EXPECT_EQ(-2, CRYPTO_gcm128_aad(&ctx(), aad.data(), 0));
    EXPECT_EQ(0, std::memcmp(&before, &ctx(), sizeof(before)));
    ASSERT_EQ(0, CRYPTO_gcm128_encrypt(&ctx(), msg.data(), out.data(), 20));
    CRYPTO_gcm128_get_tag(&ctx(), tag.data(), 16);
    EXPECT_EQ(want, out);
    EXPECT_EQ(want_tag, tag);
}

TEST_F(GcmRules, NoAssociatedDataAfterMessageData)
{
    uint8_t b[3] = {1, 2, 3};
    CRYPTO_gcm128_set_iv(&ctx(), b, 3);
    ASSERT_EQ(0, CRYPTO_gcm128_aad(&ctx(), b, 3));
    ASSERT_EQ(0, CRYPTO_gcm128_decrypt(&ctx(), b, b, 2));
    const GCM128_CONTEXT before = ctx();
    EXPECT_EQ(-2, CRYPTO_gcm128_aad(&ctx(), b, 1));
    EXPECT_EQ(0, std::memcmp(&before, &ctx(), sizeof(before)));
}

// The message limit of 2^36 - 32 bytes per IV (reached by setting the count
// rather than encrypting 64 GiB), and the AAD limit of 2^61 bytes.
TEST_F(GcmRules, LengthLimits)
{
    uint8_t buf[32] = {0};
    CRYPTO_gcm128_set_iv(&ctx(), buf, 12);
    ctx().msg_len = GCM128_MAX_MSG_LEN - 17;
    EXPECT_EQ(0, CRYPTO_gcm128_encrypt(&ctx(), buf, buf, 16));
    EXPECT_EQ(0, CRYPTO_gcm128_check_len(&ctx(), 1));
    EXPECT_EQ(0, CRYPTO_gcm128_encrypt(&ctx(), buf, buf, 1));
    EXPECT_EQ(GCM128_MAX_MSG_LEN, ctx().msg_len);
    const GCM128_CONTEXT before = ctx();
    std::memset(buf, 0x11, sizeof(buf));
    EXPECT_EQ(-1, CRYPTO_gcm128_check_len(&ctx(), 1));
    EXPECT_EQ(-1, CRYPTO_gcm128_encrypt(&ctx(), buf, buf, 1));
    EXPECT_EQ(-1, CRYPTO_gcm128_decrypt_bulk(&ctx(), buf, buf, 16, aes_ctr32));
    EXPECT_EQ(-1, CRYPTO_gcm128_encrypt(&ctx(), buf, buf, UINT64_MAX));
    EXPECT_EQ(0, std::memcmp(&before, &ctx(), sizeof(before)));
    EXPECT_EQ(0x11, buf[0]);

    CRYPTO_gcm128_set_iv(&ctx(), buf, 12);
    ctx().aad_len = GCM128_MAX_AAD_LEN - 1;
    EXPECT_EQ(0, CRYPTO_gcm128_aad(&ctx(), buf, 1));
    EXPECT_EQ(-1, CRYPTO_gcm128_aad(&ctx(), buf, 1));
    CRYPTO_gcm128_set_iv(&ctx(), buf, 12);
    ctx().aad_len = 5;
    EXPECT_EQ(-1, CRYPTO_gcm128_aad(&ctx(), buf, UINT64_MAX - 2));
    EXPECT_EQ(5u, ctx().aad_len);
}

TEST_F(GcmRules, TagCheckAndOutput)
{
    const Message m = published_cases()[3];
    struct {
        const uint8_t *tag;
        size_t len;
        int want;
    } checks[] = {
        {m.tag.data(), 16, 0}, {m.tag.data(), 12, 0}, {m.tag.data(), 1, 0},
        {m.tag.data(), 17, -1}, {nullptr, 16, -1}, {m.tag.data(), 0, -1},
    };
    for (const auto &c : checks) {
        SCOPED_TRACE(c.len);
        Bytes pt(m.ct.size());
        CRYPTO_gcm128_set_iv(&ctx(), m.iv.data(), m.iv.size());
        ASSERT_EQ(0, CRYPTO_gcm128_aad(&ctx(), m.aad.data(), m.aad.size()));
        ASSERT_EQ(0, CRYPTO_gcm128_decrypt(&ctx(), m.ct.data(), pt.data(), pt.size()));
        EXPECT_EQ(c.want, CRYPTO_gcm128_check_tag(&ctx(), c.tag, c.len));
    }
    Bytes bad = m.tag;
    bad[15] ^= 1;
    Bytes pt(m.ct.size());
    CRYPTO_gcm128_set_iv(&ctx(), m.iv.data(), m.iv.size());
    ASSERT_EQ(0, CRYPTO_gcm128_aad(&ctx(), m.aad.data(), m.aad.size()));
    ASSERT_EQ(0, CRYPTO_gcm128_decrypt(&ctx(), m.ct.data(), pt.data(), pt.size()));
    EXPECT_EQ(1, CRYPTO_gcm128_check_tag(&ctx(), bad.data(), 16));

    // A 20-byte request writes the 16 tag bytes only.
    Bytes tag(20, 0xee), ct(m.pt.size());
    CRYPTO_gcm128_set_iv(&ctx(), m.iv.data(), m.iv.size());
    ASSERT_EQ(0, CRYPTO_gcm128_aad(&ctx(), m.aad.data(), m.aad.size()));
    ASSERT_EQ(0, CRYPTO_gcm128_encrypt(&ctx(), m.pt.data(), ct.data(), ct.size()));
    CRYPTO_gcm128_get_tag(&ctx(), tag.data(), 20);
    EXPECT_EQ(to_hex(m.tag) + "eeeeeeee", to_hex(tag));
}

// A hashed IV whose counter starts at FFFFFFFE: the counter wraps to zero
// and bytes 0 to 11 of the counter block never change (output from Nettle).
TEST_F(GcmRules, CounterWrapsWithinLowWord)
{
    const Bytes key = hex("feffe9928665731c6d6a8f9467308308");
    std::mt19937_64 rng(1);
    // Search a 16-byte IV whose Y0 ends in FFFFFFFx using the engine's own
    // IV hashing only to pick the IV; the expected output comes from Nettle.
    Bytes iv;
    for (uint64_t i = 0;; i++) {
        Bytes cand = random_bytes(rng, 16);
        CRYPTO_gcm128_set_iv(&ctx(), cand.data(), 16);
        const uint8_t *c = ctx().counter_block;
        if (c[12] == 0xff && c[13] == 0xff && (c[14] & 0xf0) == 0xf0) {
            iv = cand;
            break;
        }
        ASSERT_LT(i, 1u << 22);
    }
    CRYPTO_gcm128_set_iv(&ctx(), iv.data(), iv.size());
    const Bytes head(ctx().counter_block, ctx().counter_block + 12);
    const Bytes msg = random_bytes(rng, 16 * 4096 + 5);
    Bytes want_tag, tag;
    const Bytes want = nettle_gcm(key, iv, {}, msg, false, &want_tag);
    for (bool bulk : {false, true}) {
        CRYPTO_gcm128_set_iv(&ctx(), iv.data(), iv.size());
        Bytes out(msg.size());
        ASSERT_EQ(0, bulk ? CRYPTO_gcm128_encrypt_bulk(&ctx(), msg.data(), out.data(), msg.size(), aes_ctr32)
                          : CRYPTO_gcm128_encrypt(&ctx(), msg.data(), out.data(), msg.size()));
        EXPECT_EQ(head, Bytes(ctx().counter_block, ctx().counter_block + 12));
        tag.assign(16, 0);
        CRYPTO_gcm128_get_tag(&ctx(), tag.data(), 16);
        EXPECT_EQ(want, out);
        EXPECT_EQ(want_tag, tag);
    }
}

} // namespace
