// SipHash: the published vectors, Wycheproof for three round counts,
// libsodium on random splits, the size switch and the refusals.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <random>
#include <type_traits>

#include "../sha/hash_test_util.h"
#include "crypto/siphash.h"

using namespace hashtest;

// Compares tags from the library's context functions with constants, vector files and libsodium.
// The siphash helper runs the usual order of calls, which is to set the size, initialise, update
// in pieces and finalise, while the last two tests call the functions directly to try other orders
// and refused arguments. Those tests also copy contexts by assignment and compare them with
// memcmp, which is why the context has to be trivially copyable.
static_assert(std::is_trivially_copyable_v<SIPHASH_CTX>);

namespace {

const uint8_t kKey[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Gives the bytes 0, 1, 2 and so on, wrapping to 0 after 255; seq(15) is the message of the first
// vector.
Bytes seq(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(i);
    return b;
}

// Zero for c and d selects the default rounds, which MatchesLibsodium shows to be 2 and 4. The
// default split makes one update of the whole message, and an empty message makes none. The split
// must not be 0, or the loop would never advance.
Bytes siphash(const uint8_t *key, const Bytes &msg, size_t size, int c = 0, int d = 0,
              size_t split = SIZE_MAX)
{
    SIPHASH_CTX ctx{};
    EXPECT_EQ(SipHash_set_hash_size(&ctx, size), 1);
    EXPECT_EQ(SipHash_Init(&ctx, key, c, d), 1);
    for (size_t off = 0; off < msg.size(); off += split)
        SipHash_Update(&ctx, msg.data() + off, std::min(split, msg.size() - off));
    Bytes out(size);
    EXPECT_EQ(SipHash_Final(&ctx, out.data(), size), 1);
    return out;
}

} // namespace

TEST(SipHash, PublishedVectors)
{
    // The paper's Appendix A: 15-byte message, result 0xa129ca6149be45e5.
    EXPECT_EQ(hex(siphash(kKey, seq(15), 8)), "e545be4961ca29a1");
    // First entries of the reference 64- and 128-bit tables.
    EXPECT_EQ(hex(siphash(kKey, {}, 8)), "310e0edd47db6f72");
    EXPECT_EQ(hex(siphash(kKey, seq(1), 8)), "fd67dc93c539f874");
    EXPECT_EQ(hex(siphash(kKey, {}, 16)), "a3817f04ba25a8e66df67214c7550293");
    // The splits lie on both sides of the 8-byte word: 15 bytes go in as 7, 7 and 1 with a split
    // of 7, and as 9 and 6 with a split of 9.
    for (size_t split : {1u, 3u, 7u, 8u, 9u})
        EXPECT_EQ(hex(siphash(kKey, seq(15), 8, 0, 0, split)), "e545be4961ca29a1");
}

TEST(SipHash, Wycheproof)
{
    // Only the first entry names std::tuple; it sets the element type for the braced entries after
    // it.
    for (auto [file, c, d] : {std::tuple{"siphash_1_3_test.json", 1, 3},
                              {"siphash_2_4_test.json", 2, 4}, {"siphash_4_8_test.json", 4, 8}}) {
        const auto cases = read_mac_file(vector_path(file));
        // Without a minimum count, an empty or cut-off file would pass with nothing checked.
        ASSERT_GT(cases.size(), 30u) << file;
        for (const auto &t : cases) {
            ASSERT_EQ(t.key.size(), 16u);
            const Bytes tag = siphash(t.key.data(), t.msg, t.tag_bits / 8, c, d, 5);
            // For a case marked invalid the computed tag must differ from the one in the file.
            EXPECT_EQ(tag == t.tag, t.valid) << file << " tcId " << t.id;
        }
    }
}

// SipHash-2-4 with 8- and 16-byte output against libsodium, fed whole and
// in pieces, over lengths that cross the 255-byte length wrap.
TEST(SipHash, MatchesLibsodium)
{
    ASSERT_GE(sodium_init(), 0);
    std::mt19937_64 rng(9);
    // Steps by 1 up to 40, then by 17, so the run goes 244, 261 and ends at 295.
    for (size_t len = 0; len < 300; len += (len < 40 ? 1 : 17)) {
        const Bytes key = random_bytes(rng, 16), msg = random_bytes(rng, len);
        Bytes w8(8), w16(16);
        crypto_shorthash_siphash24(w8.data(), msg.data(), len, key.data());
        crypto_shorthash_siphashx24(w16.data(), msg.data(), len, key.data());
        const size_t split = 1 + rng() % 11;
        EXPECT_EQ(siphash(key.data(), msg, 8, 0, 0, split), w8) << len;
        EXPECT_EQ(siphash(key.data(), msg, 16, 0, 0, split), w16) << len;
        // Explicit rounds 2 and 4 must give the same tag as the zeros above.
        EXPECT_EQ(siphash(key.data(), msg, 8, 2, 4), w8) << len;
    }
}

// Size choices before or right after init select the same variant; refused
// sizes change nothing.
TEST(SipHash, SizeSwitch)
{
    const Bytes msg = seq(20);
    const Bytes want8 = siphash(kKey, msg, 8), want16 = siphash(kKey, msg, 16);
    uint8_t out[16];

    SIPHASH_CTX after{};
    ASSERT_EQ(SipHash_Init(&after, kKey, 0, 0), 1);
    // With no size chosen, init settles on 16.
    EXPECT_EQ(SipHash_hash_size(&after), 16u);
    ASSERT_EQ(SipHash_set_hash_size(&after, 8), 1);
    SipHash_Update(&after, msg.data(), msg.size());
    ASSERT_EQ(SipHash_Final(&after, out, 8), 1);
    EXPECT_EQ(Bytes(out, out + 8), want8);

    SIPHASH_CTX back{};
    SipHash_set_hash_size(&back, 8);
    SipHash_Init(&back, kKey, 0, 0);
    EXPECT_EQ(SipHash_hash_size(&back), 8u);
    ASSERT_EQ(SipHash_set_hash_size(&back, 0), 1); // 0 selects 16
    SipHash_Update(&back, msg.data(), msg.size());
    ASSERT_EQ(SipHash_Final(&back, out, 16), 1);
    EXPECT_EQ(Bytes(out, out + 16), want16);

    for (size_t bad : {4u, 12u, 32u}) {
        // The snapshot is taken anew for each bad size, so every refusal is checked by itself.
        SIPHASH_CTX before = back;
        EXPECT_EQ(SipHash_set_hash_size(&back, bad), 0);
        EXPECT_EQ(memcmp(&before, &back, sizeof(back)), 0);
    }
}

TEST(SipHash, FinalRefusalsAndRepeats)
{
    uint8_t out[16];
    // A zeroed context that was never initialised is refused at either size.
    SIPHASH_CTX zero{};
    EXPECT_EQ(SipHash_Final(&zero, out, 16), 0);
    EXPECT_EQ(SipHash_Final(&zero, out, 8), 0);

    SIPHASH_CTX c{};
    SipHash_Init(&c, kKey, 0, 0);
    // The size is 16 here, so asking Final for 8 or 0 bytes is a mismatch.
    EXPECT_EQ(SipHash_Final(&c, out, 8), 0);
    EXPECT_EQ(SipHash_Final(&c, out, 0), 0);
    // The refused init must also leave the key and state usable, since the same context goes on to
    // hash the message below.
    EXPECT_EQ(SipHash_Init(&c, kKey, -1, 4), 0);

    // Final leaves the context as it was: repeated finals agree and a later
    // update continues the same message.
    const Bytes msg = seq(40);
    // 25 bytes are three full words and one byte over, so the finals run with a partial word
    // pending.
    SipHash_Update(&c, msg.data(), 25);
    SIPHASH_CTX before = c;
    uint8_t again[16];
    ASSERT_EQ(SipHash_Final(&c, out, 16), 1);
    ASSERT_EQ(SipHash_Final(&c, again, 16), 1);
    EXPECT_EQ(memcmp(out, again, 16), 0);
    EXPECT_EQ(memcmp(&before, &c, sizeof(c)), 0);
    SipHash_Update(&c, msg.data() + 25, 15);
    ASSERT_EQ(SipHash_Final(&c, out, 16), 1);
    EXPECT_EQ(Bytes(out, out + 16), siphash(kKey, msg, 16));
}
