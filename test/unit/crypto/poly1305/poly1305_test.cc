// Poly1305: RFC 8439 tags (including the carry edge cases) on every routine
// pair, every pair against the portable one and against libsodium and
// Nettle over random keys, messages and splits, context copies, the wipe
// at the end, and the record XOR helpers.
#include <gtest/gtest.h>
#include <nettle/aes.h>
#include <nettle/poly1305.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cap_override.h"
#include "crypto/poly1305.h"
#include "../../../../crypto/poly1305/poly1305_local.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes unhex(const std::string &s)
{
    Bytes out;
    for (size_t i = 0; i + 1 < s.size();) {
        if (s[i] == ' ') {
            i++;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

Bytes text(const char *s) { return Bytes(s, s + std::strlen(s)); }

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes random_bytes(std::mt19937_64 &rng, size_t n)
{
    Bytes b(n);
    for (auto &v : b)
        v = static_cast<uint8_t>(rng());
    return b;
}

struct Bit {
    int word, bit;
};
const Bit kAvx{1, 28}, kAvx2{2, 5}, kAvx512f{2, 16}, kIfma{2, 21};

bool has(const Bit &b) { return (tsrn_cpucap()[b.word] >> b.bit) & 1; }

struct Pair {
    const char *name;
    std::vector<Bit> needs, clear;
    poly1305_blocks_f blocks;
};

const Pair kPairs[] = {
    {"scalar", {}, {kAvx, kAvx2, kAvx512f}, poly1305_blocks_scalar},
    {"avx_2lane", {kAvx}, {kAvx2, kAvx512f}, poly1305_blocks_avx_2lane},
    {"avx2_4lane", {kAvx2}, {kAvx512f}, poly1305_blocks_avx2_4lane},
    {"avx512_8lane", {kAvx2, kAvx512f}, {kIfma}, poly1305_blocks_avx2_4lane},
    {"avx512ifma_8lane", {kAvx2, kAvx512f, kIfma}, {}, poly1305_blocks_avx512ifma_8lane},
};

// Forces one routine pair for as long as it lives (the AVX-512 stage is
// chosen on every call, so the scope must cover the whole computation).
class Forced {
public:
    explicit Forced(const Pair &p)
    {
        for (const auto &b : p.needs)
            missing_ |= !has(b);
        for (const auto &b : p.clear)
            scope_.clear(b.word, b.bit);
    }
    bool missing() const { return missing_; }

private:
    TsrnCapScope scope_;
    bool missing_ = false;
};

// Feeds msg in the given pieces (the rest in one call).
Bytes tag(const Bytes &key, const Bytes &msg, const std::vector<size_t> &pieces = {})
{
    POLY1305_CTX ctx;
    Poly1305_Init(&ctx, key.data());
    size_t off = 0;
    for (size_t p : pieces) {
        p = std::min(p, msg.size() - off);
        Poly1305_Absorb(&ctx, msg.data() + off, p);
        off += p;
    }
    Poly1305_Absorb(&ctx, msg.data() + off, msg.size() - off);
    Bytes mac(16);
    Poly1305_Finish(&ctx, mac.data());
    return mac;
}

Bytes sodium_tag(const Bytes &key, const Bytes &msg)
{
    Bytes mac(16);
    crypto_onetimeauth_poly1305(mac.data(), msg.data(), msg.size(), key.data());
    return mac;
}

struct Rfc {
    const char *name;
    Bytes key, msg, tag;
};

const char *kIetf =
    "Any submission to the IETF intended by the Contributor for publication as all or part of an "
    "IETF Internet-Draft or RFC and any statement made within the context of an IETF activity is "
    "considered an \"IETF Contribution\". Such statements include oral statements in IETF "
    "sessions, as well as written and electronic communications made at any time or place, which "
    "are addressed to";

std::vector<Rfc> rfc_cases()
{
    const Bytes z16(16, 0), ff16(16, 0xff);
    const Bytes r1 = unhex("01000000000000000000000000000000");
    const Bytes r2 = unhex("02000000000000000000000000000000");
    const Bytes r10 = unhex("01000000000000000400000000000000");
    const Bytes s36 = unhex("36e5f6b5c5e06070f0efca96227a863e");
    return {
        {"2.5.2", unhex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b"),
         text("Cryptographic Forum Research Group"), unhex("a8061dc1305136c6c22b8baf0c0127a9")},
        {"A.3 #1", Bytes(32, 0), Bytes(64, 0), z16},
        {"A.3 #2", cat({z16, s36}), text(kIetf), s36},
        {"A.3 #3", cat({s36, z16}), text(kIetf), unhex("f3477e7cd95417af89a6b8794c310cf0")},
        {"A.3 #4", unhex("1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0"),
         text("'Twas brillig, and the slithy toves\nDid gyre and gimble in the wabe:\nAll mimsy "
              "were the borogoves,\nAnd the mome raths outgrabe."),
         unhex("4541669a7eaaee61e708dc7cbcc5eb62")},
        {"A.3 #5", cat({r2, z16}), ff16, unhex("03000000000000000000000000000000")},
        {"A.3 #6", cat({r2, ff16}), r2, unhex("03000000000000000000000000000000")},
        {"A.3 #7", cat({r1, z16}),
         cat({ff16, unhex("f0ffffffffffffffffffffffffffffff"), unhex("11000000000000000000000000000000")}),
         unhex("05000000000000000000000000000000")},
        {"A.3 #8", cat({r1, z16}),
         cat({ff16, unhex("fbfefefefefefefefefefefefefefefe"), Bytes(16, 0x01)}), z16},
        {"A.3 #9", cat({r2, z16}), unhex("fdffffffffffffffffffffffffffffff"),
         unhex("faffffffffffffffffffffffffffffff")},
        {"A.3 #10", cat({r10, z16}),
         unhex("e33594d7505e43b900000000000000003394d7505e4379cd0100000000000000"
               "0000000000000000000000000000000001000000000000000000000000000000"),
         unhex("14000000000000005500000000000000")},
        {"A.3 #11", cat({r10, z16}),
         unhex("e33594d7505e43b900000000000000003394d7505e4379cd010000000000000000000000000000000000000000000000"),
         unhex("13000000000000000000000000000000")},
    };
}

class Pairs : public ::testing::TestWithParam<Pair> {};

TEST_P(Pairs, RfcVectorsAndInstalledRoutine)
{
    Forced f(GetParam());
    if (f.missing())
        GTEST_SKIP() << GetParam().name << " needs processor features this machine lacks";
    for (const auto &c : rfc_cases()) {
        EXPECT_EQ(tag(c.key, c.msg), c.tag) << c.name;
        EXPECT_EQ(tag(c.key, c.msg, {1, 2, 3, 15, 17}), c.tag) << c.name << " split";
    }
    POLY1305_CTX ctx;
    Poly1305_Init(&ctx, rfc_cases()[0].key.data());
    EXPECT_EQ(ctx.blocks_fn, GetParam().blocks);
    EXPECT_EQ(ctx.emit_fn, GetParam().blocks == poly1305_blocks_scalar ? poly1305_emit_scalar
                                                                        : poly1305_emit_vector);
}

// Lengths around the 128- and 512-byte switches and the pass sizes, in one
// call and in random pieces that cross them, against the portable pair and
// libsodium; keys and messages with all bits set stress the lazy carries.
TEST_P(Pairs, MatchesPortableAndLibsodium)
{
    ASSERT_GE(sodium_init(), 0);
    Forced f(GetParam());
    if (f.missing())
        GTEST_SKIP() << GetParam().name << " needs processor features this machine lacks";
    std::mt19937_64 rng(1305);
    std::vector<size_t> lens = {0,   1,   15,  16,  17,  31,  32,  48,  63,  64,  65,  80,  112,
                                127, 128, 129, 144, 176, 192, 240, 255, 256, 257, 272, 384, 496,
                                511, 512, 513, 528, 560, 576, 640, 1000, 1024, 1040, 2048, 4096 + 48};
    for (int i = 0; i < 150; i++)
        lens.push_back(rng() % 5000);
    for (size_t len : lens) {
        for (int shape = 0; shape < 3; shape++) {
            Bytes key = random_bytes(rng, 32), msg = random_bytes(rng, len);
            if (shape == 1)
                std::fill(key.begin(), key.end(), 0xff), std::fill(msg.begin(), msg.end(), 0xff);
            if (shape == 2)
                std::fill(msg.begin(), msg.end(), 0xff);
            const Bytes want = sodium_tag(key, msg);
            ASSERT_EQ(tag(key, msg), want) << "len " << len << " shape " << shape;
            std::vector<size_t> pieces;
            for (size_t off = 0; off < len;) {
                size_t p = rng() % 3 == 0 ? rng() % 700 : rng() % 40;
                pieces.push_back(p);
                off += p;
            }
            ASSERT_EQ(tag(key, msg, pieces), want) << "len " << len << " split";
        }
    }
    // Short calls (base 2^64), a long call (switch to limbs), short calls
    // again (single-block peels through the conversions), repeatedly.
    Bytes key = random_bytes(rng, 32), msg = random_bytes(rng, 6000);
    const std::vector<size_t> pieces = {16, 33, 7, 600, 16, 1, 15, 48, 130, 17, 16, 512,
                                        3,  64, 16, 1024, 5, 11, 16, 128, 16, 16, 1, 700};
    EXPECT_EQ(tag(key, msg, pieces), sodium_tag(key, msg));
}

INSTANTIATE_TEST_SUITE_P(Poly1305, Pairs, ::testing::ValuesIn(kPairs),
                         [](const auto &info) { return std::string(info.param.name); });

// Nettle offers Poly1305 with s = AES-128(k, nonce); the same s through our
// context must give Nettle's tag.
// An accumulator the base-2^26 routines left in limbs goes on correctly
// through the base-2^44 routine (it hands such a state back to them).
TEST(Poly1305, IfmaAfterBase26Accumulator)
{
    if (!has(kAvx2) || !has(kAvx512f) || !has(kIfma))
        GTEST_SKIP() << "needs AVX-512 IFMA";
    ASSERT_GE(sodium_init(), 0);
    std::mt19937_64 rng(44);
    const Bytes key = random_bytes(rng, 32), msg = random_bytes(rng, 600 + 1024 + 48);
    POLY1305_CTX ctx;
    Poly1305_Init(&ctx, key.data());
    poly1305_blocks_avx2_4lane(ctx.block_state, msg.data(), 600, 1); // leaves limbs
    ctx.blocks_fn = poly1305_blocks_avx512ifma_8lane;
    Poly1305_Absorb(&ctx, msg.data() + 592, msg.size() - 592);
    Bytes mac(16);
    Poly1305_Finish(&ctx, mac.data());
    EXPECT_EQ(mac, sodium_tag(key, msg));
}

TEST(Poly1305, MatchesNettle)
{
    std::mt19937_64 rng(8439);
    for (int i = 0; i < 200; i++) {
        const Bytes aes_key = random_bytes(rng, 16), r = random_bytes(rng, 16),
                    nonce = random_bytes(rng, 16), msg = random_bytes(rng, rng() % 3000);
        poly1305_aes_ctx nctx;
        poly1305_aes_set_key(&nctx, cat({aes_key, r}).data());
        poly1305_aes_set_nonce(&nctx, nonce.data());
        poly1305_aes_update(&nctx, msg.size(), msg.data());
        Bytes want(16);
        poly1305_aes_digest(&nctx, 16, want.data());

        aes128_ctx aes;
        aes128_set_encrypt_key(&aes, aes_key.data());
        Bytes s(16);
        aes128_encrypt(&aes, 16, s.data(), nonce.data());
        EXPECT_EQ(tag(cat({r, s}), msg), want) << "len " << msg.size();
    }
}

TEST(Poly1305, EmptyMessageGivesS)
{
    std::mt19937_64 rng(5);
    const Bytes key = random_bytes(rng, 32);
    EXPECT_EQ(tag(key, {}), Bytes(key.begin() + 16, key.end()));
}

// A byte copy taken mid-message (in either accumulator form) finishes
// independently with the same tag; Finish leaves every byte zero.
TEST(Poly1305, CopyMidStreamAndWipe)
{
    std::mt19937_64 rng(77);
    const Bytes key = random_bytes(rng, 32), msg = random_bytes(rng, 1500);
    const Bytes want = sodium_tag(key, msg);
    for (size_t cut : {5, 16, 100, 700}) {
        POLY1305_CTX a;
        Poly1305_Init(&a, key.data());
        Poly1305_Absorb(&a, msg.data(), cut);
        POLY1305_CTX b;
        std::memcpy(&b, &a, sizeof(a));
        Poly1305_Absorb(&a, msg.data() + cut, msg.size() - cut);
        Poly1305_Absorb(&b, msg.data() + cut, msg.size() - cut);
        Bytes ta(16), tb(16);
        Poly1305_Finish(&a, ta.data());
        Poly1305_Finish(&b, tb.data());
        EXPECT_EQ(ta, want);
        EXPECT_EQ(tb, want);
        const auto *p = reinterpret_cast<const unsigned char *>(&a);
        EXPECT_TRUE(std::all_of(p, p + sizeof(a), [](unsigned char c) { return c == 0; }));
    }
}

TEST(Poly1305, PrepareKeyWithoutKey)
{
    uint64_t st[POLY1305_STATE_WORDS];
    std::fill(st, st + POLY1305_STATE_WORDS, ~uint64_t(0));
    POLY1305_FUNCS pair{};
    EXPECT_EQ(poly1305_prepare_key(st, nullptr, &pair), 0);
    EXPECT_EQ(st[0] | st[1] | st[2], 0u);
    EXPECT_EQ(pair.blocks, nullptr);
}

TEST(Poly1305, XorPadHelpers)
{
    std::mt19937_64 rng(16);
    for (size_t len : {1, 15, 16, 17, 31, 32, 100, 192}) {
        const Bytes in = random_bytes(rng, len), ks = random_bytes(rng, len);
        alignas(16) unsigned char pad[224];
        std::memset(pad, 0xee, sizeof(pad));
        std::memcpy(pad, ks.data(), len);
        Bytes out(len);
        const size_t end = (len + 15) / 16 * 16;
        unsigned char *ret = keystream_xor_pad_encrypt(out.data(), in.data(), pad, len);
        EXPECT_EQ(ret, pad + end);
        for (size_t i = 0; i < len; i++)
            ASSERT_EQ(out[i], in[i] ^ ks[i]);
        EXPECT_EQ(0, std::memcmp(pad, out.data(), len)); // the ciphertext
        for (size_t i = len; i < end; i++)
            EXPECT_EQ(pad[i], 0) << len;
        EXPECT_EQ(pad[end], 0xee) << "beyond the padded end";

        // Decryption in place leaves the incoming ciphertext in pad.
        std::memcpy(pad, ks.data(), len);
        Bytes buf = out;
        ret = keystream_xor_pad_decrypt(buf.data(), buf.data(), pad, len);
        EXPECT_EQ(ret, pad + end);
        EXPECT_EQ(buf, in);
        EXPECT_EQ(0, std::memcmp(pad, out.data(), len));
        for (size_t i = len; i < end; i++)
            EXPECT_EQ(pad[i], 0);
    }
}

// The block loop the vector routines and the one-pass cipher call for their
// scalar runs against the portable one: every count from 0 to 40, with and
// without the pad bit, from accumulators at zero, random and at the top of
// their range, with clamped keys at random and with every allowed bit set,
// blocks at random and all ones. The tags must agree, and go on agreeing
// after more blocks.
TEST(Poly1305, BlockLoopCallMatchesPortable)
{
    using namespace tsrn_poly1305;
    std::mt19937_64 rng(4444);
    const uint64_t c0 = 0x0ffffffc0fffffffULL, c1 = 0x0ffffffc0ffffffcULL;
    const uint32_t s0[4] = {0, 0, 0, 0};
    for (int shape = 0; shape < 4; shape++) {
        const bool ones = shape & 1, top = shape & 2;
        const uint64_t r0 = ones ? c0 : rng() & c0, r1 = ones ? c1 : rng() & c1;
        const R64 r = {r0, r1, r1 + (r1 >> 2)};
        Bytes msg = random_bytes(rng, 16 * 43);
        if (ones)
            std::fill(msg.begin(), msg.end(), 0xff);
        for (const H64 h0 : {H64{0, 0, 0}, H64{rng(), rng(), rng() % 4}, H64{~0ULL, ~0ULL, top ? 4ULL : 3ULL}}) {
            for (size_t n = 0; n <= 40; n++) {
                for (uint64_t pad : {0, 1}) {
                    H64 one = h0, two = h0;
                    blocks64(one, r, msg.data(), n, pad);
                    blocks64_call(two, r, msg.data(), n, pad);
                    unsigned char want[16], got[16];
                    emit64(one, want, s0);
                    emit64(two, got, s0);
                    ASSERT_EQ(0, std::memcmp(want, got, 16)) << "shape " << shape << " n " << n << " pad " << pad;
                    blocks64(one, r, msg.data() + 16 * 40, 3, 1);
                    blocks64(two, r, msg.data() + 16 * 40, 3, 1);
                    emit64(one, want, s0);
                    emit64(two, got, s0);
                    ASSERT_EQ(0, std::memcmp(want, got, 16)) << "then three more, shape " << shape << " n " << n;
                }
            }
        }
    }
}

}  // namespace
