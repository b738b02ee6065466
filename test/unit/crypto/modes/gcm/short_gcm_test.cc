// The AES-NI short-message GCM routines (the first call of a message of up
// to GCM128_SHORT_MAX bytes, E_K(J0) with the counter blocks and the tag in
// one pass), through the GCM engine, against the same engine on the
// portable constant-time AES set: every length up to 1 KiB, associated
// data up to 64 bytes, IVs of 12 and other lengths, calls split anywhere,
// in place and at odd addresses, the counter across its 32-bit wrap, and
// decryption refusing a wrong tag.
#include <cstring>

#include "gcm_test_util.h"
#include "guard_page.h"

using namespace gcm_test;

namespace {

struct Engine {
    AES_KEY aes;
    GCM128_CONTEXT ctx;

    Engine(const TSRN_AES_GCM_IMPL &impl, const Bytes &key)
    {
        EXPECT_EQ(0, impl.set_encrypt_key(key.data(), (int)key.size() * 8, &aes));
        EXPECT_EQ(0, gcm128_init_kernels(&ctx, &aes, &impl.kernels));
    }
};

// How one message is fed to the engine.
struct Feed {
    std::vector<size_t> aad_cuts, msg_cuts; // cut positions
    bool in_place;
    size_t offset;       // of the data buffers from an aligned address
    uint32_t wrap_at;    // 0, or the low counter word forced for J0
};

// Output and tag of one message; for decryption also the verdicts on the
// given tag and on that tag with one bit flipped.
struct Result {
    Bytes out, tag;
    int good = -2, bad = -2;
};

Result run(Engine &e, const Bytes &iv, const Bytes &aad, const Bytes &msg, const Feed &f, bool dec,
           const Bytes &check_tag = {})
{
    GCM128_CONTEXT *ctx = &e.ctx;
    CRYPTO_gcm128_set_iv(ctx, iv.data(), iv.size());
    if (f.wrap_at != 0) {
        // The same J0 low word on either engine: tag_mask is J0, the
        // counter block J0 + 1 (mod 2^32).
        const uint32_t c = f.wrap_at, n = c + 1;
        for (int i = 0; i < 4; i++) {
            ctx->tag_mask[12 + i] = (uint8_t)(c >> (24 - 8 * i));
            ctx->counter_block[12 + i] = (uint8_t)(n >> (24 - 8 * i));
        }
    }
    size_t prev = 0;
    for (size_t c : f.aad_cuts) {
        EXPECT_EQ(0, CRYPTO_gcm128_aad(ctx, aad.data() + prev, c - prev));
        prev = c;
    }
    EXPECT_EQ(0, CRYPTO_gcm128_aad(ctx, aad.data() + prev, aad.size() - prev));

    std::vector<uint8_t> in_buf(msg.size() + 32), out_buf(msg.size() + 32);
    uint8_t *in = in_buf.data() + f.offset, *out = f.in_place ? in : out_buf.data() + (f.offset ^ 5);
    if (!msg.empty())
        std::memcpy(in, msg.data(), msg.size());
    prev = 0;
    auto step = [&](size_t end) {
        const int r = dec ? CRYPTO_gcm128_decrypt(ctx, in + prev, out + prev, end - prev)
                          : CRYPTO_gcm128_encrypt(ctx, in + prev, out + prev, end - prev);
        EXPECT_EQ(0, r);
        prev = end;
    };
    for (size_t c : f.msg_cuts)
        step(c);
    step(msg.size());
    Result res;
    res.out.assign(out, out + msg.size());
    if (dec) {
        // Both verdicts need the same state: the flipped tag is checked on
        // a copy taken before the first check.
        GCM128_CONTEXT copy = *ctx;
        Bytes wrong = check_tag;
        wrong[(msg.size() + aad.size()) % 16] ^= (uint8_t)(1u << (msg.size() % 8));
        res.good = CRYPTO_gcm128_check_tag(ctx, check_tag.data(), 16);
        res.bad = CRYPTO_gcm128_check_tag(&copy, wrong.data(), 16);
        res.tag.assign(ctx->accumulator, ctx->accumulator + 16);
    } else {
        res.tag.assign(16, 0);
        CRYPTO_gcm128_get_tag(ctx, res.tag.data(), 16);
    }
    return res;
}

// The message encrypted on both engines, then decrypted on both with the
// right tag and with a wrong one.
void round_trip(Engine &fast, Engine &portable, const Bytes &iv, const Bytes &aad, const Bytes &msg, const Feed &f)
{
    const Result want = run(portable, iv, aad, msg, f, false);
    const Result got = run(fast, iv, aad, msg, f, false);
    EXPECT_EQ(to_hex(want.out), to_hex(got.out));
    EXPECT_EQ(to_hex(want.tag), to_hex(got.tag));
    for (Engine *e : {&fast, &portable}) {
        const Result back = run(*e, iv, aad, want.out, f, true, want.tag);
        EXPECT_EQ(to_hex(msg), to_hex(back.out));
        EXPECT_EQ(0, back.good);
        EXPECT_EQ(1, back.bad);
    }
}

class ShortGcm : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tsrn_cap_aesni() || !has_avx())
            GTEST_SKIP() << "processor lacks the instructions";
    }
};

TEST_F(ShortGcm, KeyedOnlyBesideTheStitchedPair)
{
    const Bytes key(16, 9);
    Engine e(tsrn_aes_gcm_impl_aesni, key);
    EXPECT_NE(nullptr, e.ctx.short_enc);
    EXPECT_NE(nullptr, e.ctx.short_dec);
    TsrnCapScope scope;
    scope.clear(1, 22); // no MOVBE: the carry-less GHASH family, another key table
    Engine narrow(tsrn_aes_gcm_impl_aesni, key);
    EXPECT_EQ(nullptr, narrow.ctx.short_enc);
    EXPECT_EQ(nullptr, narrow.ctx.short_dec);
}

// Messages of every length to 1 KiB and associated data of every length to
// 64 bytes, each fed whole or in pieces, against the portable engine; the
// cases are drawn so that each length meets several AAD lengths and feeds.
TEST_F(ShortGcm, MatchesThePortableEngine)
{
    std::mt19937_64 rng(0x5407);
    for (size_t key_len : {16, 24, 32}) {
        const Bytes key = random_bytes(rng, key_len);
        Engine fast(tsrn_aes_gcm_impl_aesni, key), portable(tsrn_aes_gcm_impl_ct64, key);
        ASSERT_NE(nullptr, fast.ctx.short_enc);
        ASSERT_EQ(nullptr, portable.ctx.short_enc);
        for (size_t len = 0; len <= 1024; len += len < 200 ? 1 : 1 + rng() % 23) {
            for (int trial = 0; trial < 4; trial++) {
                const size_t aad_len = len <= 130 && trial == 0 ? len % 65 : rng() % 65;
                const Bytes iv = random_bytes(rng, trial == 3 ? 1 + rng() % 40 : 12);
                const Bytes aad = random_bytes(rng, aad_len), msg = random_bytes(rng, len);
                Feed f{{}, {}, trial == 1, (size_t)(rng() % 16), 0};
                if (trial >= 2 && aad_len > 1)
                    f.aad_cuts.push_back(1 + rng() % (aad_len - 1));
                if (trial == 2 && len > 1) {
                    f.msg_cuts.push_back(1 + rng() % (len - 1)); // a short first call, then the rest
                } else if (trial == 3) {
                    for (size_t p = rng() % 40; p < len; p += 1 + rng() % 50)
                        f.msg_cuts.push_back(p); // an empty first call when p is 0
                }
                SCOPED_TRACE(testing::Message() << key_len << " len " << len << " aad " << aad_len << " trial "
                                                << trial << " iv " << iv.size());
                round_trip(fast, portable, iv, aad, msg, f);
                if (HasFailure())
                    return;
            }
        }
    }
}

// J0 just below the 32-bit counter wrap, so that E_K(J0) and the data's
// counter blocks straddle it; and the whole message against Nettle for a
// 12-byte IV, where J0 is known.
TEST_F(ShortGcm, CounterWrapAndNettle)
{
    std::mt19937_64 rng(0x3a9);
    for (size_t key_len : {16, 32}) {
        const Bytes key = random_bytes(rng, key_len);
        Engine fast(tsrn_aes_gcm_impl_aesni, key), portable(tsrn_aes_gcm_impl_ct64, key);
        for (uint32_t wrap_at : {0xfffffff9u, 0xfffffffdu, 0xfffffffeu, 0xffffffffu}) {
            for (size_t len : {1, 15, 16, 17, 64, 80, 95, 96, 97}) {
                SCOPED_TRACE(testing::Message() << key_len << " J0 word " << wrap_at << " len " << len);
                const Bytes iv = random_bytes(rng, 12), aad = random_bytes(rng, 13), msg = random_bytes(rng, len);
                round_trip(fast, portable, iv, aad, msg, Feed{{}, {}, false, 0, wrap_at});
            }
        }
        for (size_t len = 1; len <= GCM128_SHORT_MAX; len++) {
            const Bytes iv = random_bytes(rng, 12), aad = random_bytes(rng, len % 20), msg = random_bytes(rng, len);
            Bytes want_tag;
            const Bytes want = nettle_gcm(key, iv, aad, msg, false, &want_tag);
            const Result got = run(fast, iv, aad, msg, Feed{{}, {}, false, 0, 0}, false);
            EXPECT_EQ(to_hex(want), to_hex(got.out)) << len;
            EXPECT_EQ(to_hex(want_tag), to_hex(got.tag)) << len;
        }
    }
}

// The routines read and write nothing past the message: input and output
// end right before an inaccessible page.
TEST_F(ShortGcm, StaysInsideTheBuffers)
{
    std::mt19937_64 rng(0x77);
    const Bytes key = random_bytes(rng, 16), iv = random_bytes(rng, 12), aad = random_bytes(rng, 13);
    Engine fast(tsrn_aes_gcm_impl_aesni, key), portable(tsrn_aes_gcm_impl_ct64, key);
    for (size_t len = 1; len <= GCM128_SHORT_MAX; len++) {
        const Bytes msg = random_bytes(rng, len);
        const Result want = run(portable, iv, aad, msg, Feed{{}, {}, false, 0, 0}, false);
        for (int dec = 0; dec < 2; dec++) {
            GuardedBuffer in(len), out(len);
            std::memcpy(in.data(), dec ? want.out.data() : msg.data(), len);
            CRYPTO_gcm128_set_iv(&fast.ctx, iv.data(), iv.size());
            ASSERT_EQ(0, CRYPTO_gcm128_aad(&fast.ctx, aad.data(), aad.size()));
            ASSERT_EQ(0, dec ? CRYPTO_gcm128_decrypt(&fast.ctx, in.data(), out.data(), len)
                             : CRYPTO_gcm128_encrypt(&fast.ctx, in.data(), out.data(), len));
            EXPECT_EQ(to_hex(dec ? msg : want.out), to_hex(out.data(), len)) << len;
            if (dec) {
                EXPECT_EQ(0, CRYPTO_gcm128_check_tag(&fast.ctx, want.tag.data(), 16)) << len;
            }
        }
    }
}

} // namespace
