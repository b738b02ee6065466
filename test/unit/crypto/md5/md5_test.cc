// MD5 and MD5-SHA1: RFC 1321 examples, agreement with an independent
// implementation, transform, wiping, and the SSLv3 control.
#include <gtest/gtest.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>

#include <cstddef>

#include "../sha/hash_test_util.h"
#include "crypto/md5.h"

using namespace hashtest;

// Checks MD5 and the 36-byte MD5-SHA1 pair against fixed vectors and against nettle. Two factories
// bundle each context type with its init, update and final calls into a Digest, which the shared
// hash helpers can then run. Other tests drive the contexts by hand, because they look at chaining
// words, leftover buffer bytes or a control call that a finished digest cannot show.
static_assert(offsetof(MD5_CTX, h) == 0 && offsetof(MD5_CTX, bits_lo) == 16 &&
              offsetof(MD5_CTX, bits_hi) == 20 && offsetof(MD5_CTX, buf) == 24 &&
              offsetof(MD5_CTX, fill) == 88 && sizeof(MD5_CTX) == 92);
// 92 is sizeof(MD5_CTX), so the SHA-1 state follows with no gap. Trivial copying lets the control
// test snapshot a context by assignment and compare it with memcmp.
static_assert(offsetof(MD5_SHA1_CTX, md5) == 0 && offsetof(MD5_SHA1_CTX, sha1) == 92 &&
              std::is_trivially_copyable_v<MD5_SHA1_CTX>);

namespace {

Digest md5_digest()
{
    return make_digest<MD5_CTX>("MD5", 16, 64, MD5_Init, MD5_Update, MD5_Final, &nettle_md5);
}

Digest md5_sha1_digest()
{
    // 36 is 16 bytes of MD5 plus 20 of SHA-1. No single nettle hash gives that pair, so the peer
    // is null and the test joins two peer digests itself.
    return make_digest<MD5_SHA1_CTX>("MD5-SHA1", 36, 64, tsrn_md5_sha1_init,
                                     tsrn_md5_sha1_update, tsrn_md5_sha1_final, nullptr);
}

} // namespace

TEST(Md5, Rfc1321Suite)
{
    const struct {
        const char *msg, *hex;
    } kats[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    Digest d = md5_digest();
    for (const auto &k : kats) {
        Bytes msg(k.msg, k.msg + strlen(k.msg));
        EXPECT_EQ(hex(d.run(msg)), k.hex) << k.msg;
        MD5_CTX c;
        MD5_Init(&c);
        // Single-byte updates make the context buffer input between calls: the 80-byte message
        // completes one 64-byte block and leaves 16 bytes for the final call.
        for (uint8_t b : msg)
            MD5_Update(&c, &b, 1);
        unsigned char out[16];
        MD5_Final(out, &c);
        EXPECT_EQ(hex(Bytes(out, out + 16)), k.hex) << k.msg << " bytewise";
        EXPECT_EQ(Bytes(c.buf, c.buf + 64), Bytes(64, 0));
        EXPECT_EQ(c.fill, 0u);
    }
}

TEST(Md5, TransformChangesOnlyChainingWords)
{
    // This is "abc" padded by hand: 0x80 ends the message and byte 56 holds its length, 3 * 8 = 24
    // bits. One transform therefore yields the whole digest.
    unsigned char blk[64] = {'a', 'b', 'c', 0x80};
    blk[56] = 24;
    MD5_CTX c;
    MD5_Init(&c);
    MD5_CTX before = c;
    MD5_Transform(&c, blk);
    EXPECT_EQ(c.h[0], 0x98500190u); // first digest word, read little-endian
    EXPECT_EQ(memcmp(&c.bits_lo, &before.bits_lo, sizeof(c) - offsetof(MD5_CTX, bits_lo)), 0);
}

TEST(Md5Sha1, IsMd5FollowedBySha1)
{
    std::mt19937_64 rng(6);
    Digest d = md5_sha1_digest();
    // 55 is the longest message that fits one block with its padding (55 + 1 + 8 = 64); 56 needs a
    // second.
    for (size_t len : {0, 1, 55, 56, 64, 200}) {
        Bytes msg = random_bytes(rng, len);
        Bytes want = peer_digest(&nettle_md5, msg.data(), len);
        Bytes s = peer_digest(&nettle_sha1, msg.data(), len);
        want.insert(want.end(), s.begin(), s.end());
        EXPECT_EQ(run_split(d, msg, rng), want) << len;
    }
}

TEST(Md5Sha1, Ssl3MasterSecretControl)
{
    std::mt19937_64 rng(8);
    Bytes m = random_bytes(rng, 90), secret = random_bytes(rng, 48);
    MD5_SHA1_CTX c;
    tsrn_md5_sha1_init(&c);
    tsrn_md5_sha1_update(&c, m.data(), m.size());
    EXPECT_EQ(tsrn_md5_sha1_ctrl(&c, 30, 48, secret.data()), -2);
    // A wrong length must leave the state untouched, since the valid call below continues from it.
    MD5_SHA1_CTX before = c;
    EXPECT_EQ(tsrn_md5_sha1_ctrl(&c, TSRN_DIGEST_CTRL_SSL3_MASTER_SECRET, 47, secret.data()), 0);
    EXPECT_EQ(memcmp(&c, &before, sizeof(c)), 0);
    ASSERT_EQ(tsrn_md5_sha1_ctrl(&c, TSRN_DIGEST_CTRL_SSL3_MASTER_SECRET, 48, secret.data()), 1);
    unsigned char got[36];
    ASSERT_EQ(tsrn_md5_sha1_final(got, &c), 1);

    // Rebuilds H(secret, 0x5c pad, H(message, secret, 0x36 pad)) from plain peer digests.
    auto ssl3 = [&](const nettle_hash *h, size_t padlen) {
        Bytes inner = m;
        inner.insert(inner.end(), secret.begin(), secret.end());
        inner.insert(inner.end(), padlen, 0x36);
        Bytes ih = peer_digest(h, inner.data(), inner.size());
        Bytes outer = secret;
        outer.insert(outer.end(), padlen, 0x5c);
        outer.insert(outer.end(), ih.begin(), ih.end());
        return peer_digest(h, outer.data(), outer.size());
    };
    Bytes want = ssl3(&nettle_md5, 48);
    Bytes s = ssl3(&nettle_sha1, 40);
    want.insert(want.end(), s.begin(), s.end());
    EXPECT_EQ(Bytes(got, got + 36), want);
}
