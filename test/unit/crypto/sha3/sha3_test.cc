// The Keccak sponge: published examples, agreement with independent
// implementations over many lengths and splits, the phase rules, copying,
// and the plain state between calls.
#include <gtest/gtest.h>
#include <nettle/nettle-meta.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <type_traits>

#include "../sha/hash_test_util.h"
#include "cap_override.h"
#include "guard_page.h"
#include "sha3_test_util.h"

using namespace hashtest;
using namespace sha3test;

// The tests below copy contexts with memcpy, even in the middle of a computation, which is defined
// only for a trivially copyable type.
static_assert(std::is_trivially_copyable_v<KECCAK1600_CTX>);
// Pins the layout at compile time. The 25 lanes of 8 bytes take the first 200, and the 168 bytes
// up to rate hold a block of the largest rate in use, that of SHAKE128. Moving or resizing a field
// stops the build here.
static_assert(offsetof(KECCAK1600_CTX, lanes) == 0 && offsetof(KECCAK1600_CTX, block) == 200 &&
              offsetof(KECCAK1600_CTX, rate) == 368 && offsetof(KECCAK1600_CTX, digest_len) == 376 &&
              offsetof(KECCAK1600_CTX, block_fill) == 384 && offsetof(KECCAK1600_CTX, pad) == 392 &&
              offsetof(KECCAK1600_CTX, method) == 400 && offsetof(KECCAK1600_CTX, phase) == 424);

namespace {

// Pairs a digest size with the nettle algorithm that serves as reference; the name is used only in
// failure messages.
struct Sha3Variant {
    const char *name;
    size_t bits;
    const nettle_hash *peer;
};

const Sha3Variant kSha3[] = {
    {"SHA3-224", 224, &nettle_sha3_224},
    {"SHA3-256", 256, &nettle_sha3_256},
    {"SHA3-384", 384, &nettle_sha3_384},
    {"SHA3-512", 512, &nettle_sha3_512},
};

// Runs one message through init, a single update and final. The output size is taken from the
// digest_len that the initialiser set. The checks are EXPECT because ASSERT cannot be used in a
// function that returns a value.
Bytes sha3(unsigned char pad, size_t bits, const uint8_t *in, size_t len)
{
    KECCAK1600_CTX c = sha3_ctx(pad, bits);
    Bytes out(c.digest_len);
    EXPECT_EQ(tsrn_sha3_update(&c, in, len), 1);
    EXPECT_EQ(tsrn_sha3_final(&c, out.data(), out.size()), 1);
    return out;
}

// The length comes from strlen, so only text without a zero byte can be passed.
Bytes sha3_of(const char *s, size_t bits, unsigned char pad = KECCAK_PAD_SHA3)
{
    return sha3(pad, bits, reinterpret_cast<const uint8_t *>(s), strlen(s));
}

Bytes str_bytes(const char *s) { return Bytes(s, s + strlen(s)); }

} // namespace

// The empty message gives a block of nothing but padding. Hashing it with both pad bytes at 256
// bits gives two unrelated digests, so the pad byte has to reach the state.
TEST(Sha3, PublishedExamples)
{
    EXPECT_EQ(hex(sha3_of("", 224)), "6b4e03423667dbb73b6e15454f0eb1abd4597f9a1b078e3f5b5a6bc7");
    EXPECT_EQ(hex(sha3_of("", 256)),
              "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
    EXPECT_EQ(hex(sha3_of("abc", 256)),
              "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
    EXPECT_EQ(hex(sha3_of("abc", 384)),
              "ec01498288516fc926459f58e2c6ad8df9b473cb0fc08c2596da7cf0e49be4b2"
              "98d88cea927ac7f539f1edf228376d25");
    EXPECT_EQ(hex(sha3_of("abc", 512)),
              "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e"
              "10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0");
    // Pre-standard Keccak-256 (pad byte 0x01).
    EXPECT_EQ(hex(sha3_of("", 256, KECCAK_PAD_KECCAK)),
              "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
    EXPECT_EQ(hex(shake(128, nullptr, 0, 32)),
              "7f9c2ba4e88f827d616045507605853ed73b8093f6efbc88eb1a6eacfa66ef26");
    EXPECT_EQ(hex(shake(256, nullptr, 0, 64)),
              "46b9dd2b0ba88d13233b3feb743eeb243fcd52ea62b81b82b50c27646ed5762f"
              "d75dc4ddd8c0f200cb05019d67b592f6fc821c49479ab48640292eacb3b7c4be");
}

// Every length up to three blocks and a bit, whole and in random pieces,
// including rate - 1 (pad byte and 0x80 share one byte), rate and rate + 1.
// The permutation paths against the scalar rounds on the complemented
// state: the 512-bit form (chosen on Intel processors; the vendor bit is set
// so that it runs on any processor with AVX-512) and the and-not rounds for
// BMI processors. The permutation itself, and every rate over every length
// from 0 to 1024 bytes from a misaligned buffer in odd pieces, with long
// SHAKE outputs.
TEST(Sha3, PermutationPathsMatchScalar)
{
    // Usable tells whether the processor can run the path at all, and force changes a scope that
    // the caller owns, so the path stays forced until the caller's scope ends.
    struct Path {
        const char *name;
        bool usable;
        void (*force)(TsrnCapScope &);
    };
    // The usable flags are worked out here, before this test changes any capability. The second
    // entry clears just bit 16 of word 2, so the BMI bits stay in effect.
    const Path paths[] = {
        {"avx512", tsrn_cap_avx512f() != 0,
         [](TsrnCapScope &s) {
             auto words = s.saved();
             words[0] |= 1u << 30; // Intel
             s.set(words);
         }},
        {"bmi", tsrn_cap_bmi1() && tsrn_cap_bmi2(), [](TsrnCapScope &s) { s.clear(2, 16); }},
    };
    // Runs f with both faster paths switched off, in a scope nested inside that of the path under
    // test. The loops below call it before and between forced runs, so they depend on the forced
    // capabilities being back when it returns.
    auto scalar = [](auto f) {
        TsrnCapScope s;
        s.clear(2, 16); // AVX-512F
        s.clear(2, 8);  // BMI2
        return f();
    };
    std::mt19937_64 rng(5);
    // The 8 spare bytes make room for the misaligned start: the largest offset is 7, and 7 + 1024
    // is still inside the buffer.
    const Bytes buf = random_bytes(rng, 1024 + 8);
    struct Kind {
        unsigned char pad;
        size_t bits;
        size_t out;
    };
    // An out of 0 selects a fixed-length digest ended by final; any other value is the number of
    // bytes to squeeze. 400 and 300 each run into a third block: 2 * 168 + 64 and 2 * 136 + 28.
    const Kind kinds[] = {{KECCAK_PAD_SHA3, 224, 0}, {KECCAK_PAD_SHA3, 256, 0}, {KECCAK_PAD_SHA3, 384, 0},
                          {KECCAK_PAD_SHA3, 512, 0}, {KECCAK_PAD_SHAKE, 128, 400}, {KECCAK_PAD_SHAKE, 256, 300}};
    for (const Path &p : paths) {
        if (!p.usable)
            continue;
        SCOPED_TRACE(p.name);
        // Declared inside the loop so that the changes made for one path end before the next one
        // is forced.
        TsrnCapScope scope;
        p.force(scope);
        for (int i = 0; i < 4; i++) {
            // Both arrays start from the same random state; a goes through the forced path and b
            // through the scalar rounds, and all 200 bytes must agree.
            uint64_t a[25], b[25];
            for (auto &w : a)
                w = rng();
            memcpy(b, a, sizeof(a));
            keccak1600_permute(a);
            scalar([&] { keccak1600_permute(b); return 0; });
            ASSERT_EQ(0, memcmp(a, b, sizeof(a)));
        }
        for (const Kind &k : kinds) {
            for (size_t len = 0; len <= 1024; len++) {
                // The input starts 1 to 7 bytes into the buffer; a length of 10, for example,
                // starts at offset 4.
                const uint8_t *in = buf.data() + 1 + len % 7;
                // Drawn once outside the lambda, so the scalar and the forced run split the
                // message alike. The 1 + matters: a piece of 0 would keep the loop below from
                // ending.
                const size_t piece = 1 + rng() % 300;
                // The context is created inside the lambda, so initialising, absorbing and output
                // all happen under the capabilities in force at the call. A length of 0 makes no
                // update call at all.
                auto run = [&] {
                    KECCAK1600_CTX c = k.out ? shake_ctx(k.bits) : sha3_ctx(k.pad, k.bits);
                    for (size_t off = 0; off < len; off += piece)
                        EXPECT_EQ(tsrn_sha3_update(&c, in + off, std::min(piece, len - off)), 1);
                    Bytes out(k.out ? k.out : c.digest_len);
                    if (k.out)
                        EXPECT_EQ(tsrn_sha3_squeeze(&c, out.data(), out.size()), 1);
                    else
                        EXPECT_EQ(tsrn_sha3_final(&c, out.data(), out.size()), 1);
                    return out;
                };
                const Bytes want = scalar(run);
                ASSERT_EQ(run(), want) << k.bits << " len " << len << " piece " << piece;
            }
        }
    }
}

TEST(Sha3, MatchesNettleOverLengthsAndSplits)
{
    std::mt19937_64 rng(1);
    for (const auto &v : kSha3) {
        // The capacity is twice the digest size, which gives rates of 144, 136, 104 and 72 bytes
        // for the four variants.
        const size_t rate = (1600 - 2 * v.bits) / 8;
        const Bytes data = random_bytes(rng, 3 * rate + 9);
        for (size_t len = 0; len <= data.size(); len++) {
            const Bytes want = peer_digest(v.peer, data.data(), len);
            ASSERT_EQ(sha3(KECCAK_PAD_SHA3, v.bits, data.data(), len), want) << v.name << " " << len;

            KECCAK1600_CTX c = sha3_ctx(KECCAK_PAD_SHA3, v.bits);
            for (size_t off = 0; off < len;) {
                // Pieces run from 0 to rate + 2 bytes, so an update may be empty, top up a partial
                // block, or fill one and leave bytes over.
                size_t n = std::min<size_t>(len - off, rng() % (rate + 3));
                ASSERT_EQ(tsrn_sha3_update(&c, data.data() + off, n), 1);
                off += n;
            }
            Bytes got(c.digest_len);
            ASSERT_EQ(tsrn_sha3_final(&c, got.data(), got.size()), 1);
            ASSERT_EQ(got, want) << v.name << " split " << len;
        }
        // One byte at a time.
        KECCAK1600_CTX c = sha3_ctx(KECCAK_PAD_SHA3, v.bits);
        // Each block is now gathered from single bytes. The results of these calls are not checked
        // one by one, but a refused byte would change the digest.
        for (uint8_t b : data)
            tsrn_sha3_update(&c, &b, 1);
        Bytes got(c.digest_len);
        tsrn_sha3_final(&c, got.data(), got.size());
        EXPECT_EQ(got, peer_digest(v.peer, data.data(), data.size())) << v.name;
    }
}

TEST(Sha3, ShakeMatchesGcryptForAnySqueezeSplit)
{
    std::mt19937_64 rng(2);
    for (size_t bits : {128u, 256u}) {
        const size_t rate = (1600 - 2 * bits) / 8;
        for (size_t len : {size_t{0}, size_t{1}, rate - 1, rate, rate + 1, 3 * rate + 5}) {
            const Bytes in = random_bytes(rng, len);
            // The reference is longer than four blocks: 689 bytes at rate 168 and 561 at rate 136.
            const Bytes want = peer_shake(bits, in.data(), len, 4 * rate + 17);
            for (int trial = 0; trial < 20; trial++) {
                KECCAK1600_CTX c = shake_ctx(bits);
                ASSERT_EQ(tsrn_sha3_update(&c, in.data(), len), 1);
                Bytes got;
                while (got.size() < want.size()) {
                    // A piece may be empty or as long as 2 * rate + 1 bytes, so one call can
                    // finish a block, take a whole one and begin another.
                    size_t n = std::min<size_t>(want.size() - got.size(), rng() % (2 * rate + 2));
                    Bytes part(n);
                    ASSERT_EQ(tsrn_sha3_squeeze(&c, part.data(), n), 1);
                    got.insert(got.end(), part.begin(), part.end());
                }
                ASSERT_EQ(got, want) << bits << " " << len;
            }
            // Final serves any length in one call.
            KECCAK1600_CTX c = shake_ctx(bits);
            tsrn_sha3_update(&c, in.data(), len);
            Bytes got(want.size());
            ASSERT_EQ(tsrn_sha3_final(&c, got.data(), got.size()), 1);
            EXPECT_EQ(got, want);
        }
    }
}

TEST(Sha3, ShakeSqueezeSplitsGiveOneStream)
{
    const Bytes in = str_bytes("split squeeze");
    const Bytes whole = shake(256, in.data(), in.size(), 773);
    KECCAK1600_CTX c = shake_ctx(256);
    tsrn_sha3_update(&c, in.data(), in.size());
    Bytes got;
    // The pieces add up to 773. At rate 136 the first two end exactly on a block, the third passes
    // the next boundary by one byte to 273, and the empty one falls inside a block.
    for (size_t n : {1u, 135u, 137u, 0u, 500u}) {
        Bytes part(n);
        ASSERT_EQ(tsrn_sha3_squeeze(&c, part.data(), n), 1);
        got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(got, whole);
}

// Each phase accepts exactly the calls of its row and leaves the context
// byte for byte as it was when it refuses one.
TEST(Sha3, PhaseRules)
{
    const uint8_t msg[3] = {1, 2, 3};
    uint8_t out[200];

    // Takes the context by value, so the call works on a copy and one prepared context can be
    // tried with several calls. The result is true only for a return of 0; the byte comparison is
    // a separate check.
    auto refused = [&](KECCAK1600_CTX c, auto call) {
        KECCAK1600_CTX before = c;
        int r = call(&c);
        EXPECT_EQ(memcmp(&before, &c, sizeof(c)), 0);
        return r == 0;
    };
    auto update = [&](KECCAK1600_CTX *c) { return tsrn_sha3_update(c, msg, 3); };
    auto final32 = [&](KECCAK1600_CTX *c) { return tsrn_sha3_final(c, out, 32); };
    auto squeeze = [&](KECCAK1600_CTX *c) { return tsrn_sha3_squeeze(c, out, 10); };

    KECCAK1600_CTX finished = shake_ctx(128);
    tsrn_sha3_update(&finished, msg, 3);
    ASSERT_EQ(tsrn_sha3_final(&finished, out, 32), 1);
    EXPECT_EQ(finished.phase, KECCAK1600_PHASE_FINAL);
    EXPECT_TRUE(refused(finished, update));
    EXPECT_TRUE(refused(finished, final32));
    EXPECT_TRUE(refused(finished, squeeze));
    // An update of 0 bytes succeeds even in this phase, although the same call with 3 bytes was
    // refused above.
    EXPECT_EQ(tsrn_sha3_update(&finished, msg, 0), 1);

    KECCAK1600_CTX squeezing = shake_ctx(128);
    ASSERT_EQ(tsrn_sha3_squeeze(&squeezing, out, 0), 1); // a 0-byte squeeze already pads
    EXPECT_EQ(squeezing.phase, KECCAK1600_PHASE_SQUEEZING);
    EXPECT_TRUE(refused(squeezing, update));
    EXPECT_TRUE(refused(squeezing, final32));
    EXPECT_EQ(tsrn_sha3_update(&squeezing, msg, 0), 1);
    // Nothing was ever absorbed, so this must be the start of SHAKE128 of the empty message. The
    // empty squeeze and the empty update before it must not have moved the stream.
    Bytes empty_stream(10);
    ASSERT_EQ(tsrn_sha3_squeeze(&squeezing, empty_stream.data(), 10), 1);
    EXPECT_EQ(empty_stream, peer_shake(128, nullptr, 0, 10));

    // Final with outlen 0 changes nothing and the context stays open.
    KECCAK1600_CTX open = sha3_ctx(KECCAK_PAD_SHA3, 256);
    // The message goes in as 1 byte here and 2 bytes after the empty final; the digest at the end
    // is that of all three, so the first byte must have been kept.
    tsrn_sha3_update(&open, msg, 1);
    KECCAK1600_CTX before = open;
    ASSERT_EQ(tsrn_sha3_final(&open, out, 0), 1);
    EXPECT_EQ(memcmp(&before, &open, sizeof(open)), 0);
    ASSERT_EQ(tsrn_sha3_update(&open, msg + 1, 2), 1);
    ASSERT_EQ(tsrn_sha3_final(&open, out, 32), 1);
    EXPECT_EQ(Bytes(out, out + 32), peer_digest(&nettle_sha3_256, msg, 3));

    // A digest without a squeeze routine refuses to squeeze.
    KECCAK1600_CTX fixed = sha3_ctx(KECCAK_PAD_SHA3, 256);
    // The helper installed the generic method, so the pointer is removed by hand to get a context
    // that is valid in every other way.
    fixed.method.squeeze = nullptr;
    EXPECT_TRUE(refused(fixed, squeeze));
}

TEST(Sha3, ResetAndCopyContinueTheSameComputation)
{
    std::mt19937_64 rng(3);
    const Bytes a = random_bytes(rng, 300), b = random_bytes(rng, 200);
    // The two parts joined, as input for the reference and for the run after the reset.
    Bytes ab(a);
    ab.insert(ab.end(), b.begin(), b.end());

    KECCAK1600_CTX c = shake_ctx(256);
    tsrn_sha3_update(&c, a.data(), a.size());
    KECCAK1600_CTX copy;
    // 300 bytes are two blocks of 136 and 28 left over, so the copied context includes a partly
    // filled block.
    memcpy(&copy, &c, sizeof(c));
    tsrn_sha3_update(&c, b.data(), b.size());
    tsrn_sha3_update(&copy, b.data(), b.size());
    Bytes x(150), y(150);
    tsrn_sha3_squeeze(&c, x.data(), 50);
    // 50 bytes of the first output block are used up at this point, so the copy must carry the
    // position as well as the lanes. Its next 100 bytes have to equal bytes 50 to 149 of the
    // original stream, which cross the block end at 136.
    memcpy(&copy, &c, sizeof(c)); // mid-squeeze copy
    tsrn_sha3_squeeze(&c, x.data() + 50, 100);
    tsrn_sha3_squeeze(&copy, y.data(), 100);
    EXPECT_EQ(x, peer_shake(256, ab.data(), ab.size(), 150));
    EXPECT_EQ(Bytes(y.begin(), y.begin() + 100), Bytes(x.begin() + 50, x.end()));

    // No initialiser is called again, so the rate, the pad byte and the method have to survive the
    // reset for the same stream to come out.
    tsrn_sha3_reset(&c);
    EXPECT_EQ(c.phase, KECCAK1600_PHASE_INITIAL);
    tsrn_sha3_update(&c, ab.data(), ab.size());
    Bytes z(150);
    tsrn_sha3_squeeze(&c, z.data(), z.size());
    EXPECT_EQ(z, x);
}

// Between calls the lanes are the plain FIPS 202 state: padding one block by
// hand onto them and permuting gives the digest.
TEST(Sha3, LanesArePlainBetweenCalls)
{
    std::mt19937_64 rng(4);
    // 136 bytes is exactly the rate of SHA3-256, so the block is absorbed in full and the buffer
    // is left empty for the padding done by hand.
    const Bytes msg = random_bytes(rng, 136);
    KECCAK1600_CTX c = sha3_ctx(KECCAK_PAD_SHA3, 256);
    tsrn_sha3_update(&c, msg.data(), msg.size());
    ASSERT_EQ(c.block_fill, 0u);
    ASSERT_EQ(c.phase, KECCAK1600_PHASE_ABSORBING);

    uint64_t lanes[25];
    memcpy(lanes, c.lanes, sizeof(lanes));
    // The padding block holds no message bytes. The pad byte 0x06 goes into byte 0, the low end of
    // lane 0, and the closing 0x80 into byte 135, which is byte 7 of lane 16 and therefore its top
    // 8 bits.
    lanes[0] ^= 0x06;
    lanes[16] ^= 0x80ull << 56;
    keccak1600_permute(lanes);
    Bytes got(32);
    // The digest is the first four lanes in little-endian order, so copying memory directly relies
    // on a little-endian host.
    memcpy(got.data(), lanes, 32);
    EXPECT_EQ(got, peer_digest(&nettle_sha3_256, msg.data(), msg.size()));
}

TEST(Sha3, InitialisersRefuseUnusableSizes)
{
    // By the rate formula, 64 and 124 would give 184 and 169 bytes, more than the 168-byte block
    // holds; 300 gives 125, not a whole number of lanes; 800 leaves 0, and beyond that the
    // unsigned subtraction would wrap.
    for (size_t bits : {size_t{0}, size_t{64}, size_t{124}, size_t{300}, size_t{770}, size_t{800},
                        size_t{801}, size_t{4096}}) {
        KECCAK1600_CTX c;
        // A non-zero fill makes any write show up, even one that only stores zeros. Both
        // initialisers must leave the context untouched when they refuse.
        memset(&c, 0xa5, sizeof(c));
        KECCAK1600_CTX before = c;
        EXPECT_EQ(tsrn_sha3_init(&c, KECCAK_PAD_SHA3, bits), 0) << bits;
        EXPECT_EQ(tsrn_keccak_init(&c, KECCAK_PAD_SHAKE, bits, 256), 0) << bits;
        EXPECT_EQ(memcmp(&before, &c, sizeof(c)), 0);
    }
    KECCAK1600_CTX c{};
    // The last two arguments are independent: 128 sets the rate to 168, and 256 is the output size
    // in bits, stored as 32 bytes.
    ASSERT_EQ(tsrn_keccak_init(&c, KECCAK_PAD_CSHAKE, 128, 256), 1);
    EXPECT_EQ(c.rate, 168u);
    EXPECT_EQ(c.digest_len, 32u);
}

TEST(Sha3, Shake256New)
{
    // Here the library supplies the context ready for use, so no init call comes before the first
    // update. It has to go back through tsrn_shake256_free, which also accepts null.
    KECCAK1600_CTX *c = tsrn_shake256_new();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->rate, 136u);
    EXPECT_EQ(c->digest_len, KECCAK1600_NO_FIXED_LENGTH);
    const Bytes in = str_bytes("heap context");
    tsrn_sha3_update(c, in.data(), in.size());
    Bytes out(64);
    tsrn_sha3_squeeze(c, out.data(), out.size());
    EXPECT_EQ(out, peer_shake(256, in.data(), in.size(), 64));
    tsrn_shake256_free(c);
    tsrn_shake256_free(nullptr);
}

// Input that ends right before an unmapped page, and output written up to
// one, for lengths around the block size.
TEST(Sha3, NoAccessPastTheEnds)
{
    // The lengths lie around the rate of 136, and 300 adds a partial third block. One length
    // serves for both the input and the output buffer.
    for (size_t len : {1u, 7u, 135u, 136u, 137u, 300u}) {
        GuardedBuffer in(len), out(len);
        for (size_t i = 0; i < len; i++)
            in.data()[i] = static_cast<uint8_t>(i * 7);
        KECCAK1600_CTX c = shake_ctx(256);
        tsrn_sha3_update(&c, in.data(), len);
        tsrn_sha3_squeeze(&c, out.data(), len);
        EXPECT_EQ(Bytes(out.data(), out.data() + len), peer_shake(256, in.data(), len, len));
    }
}
