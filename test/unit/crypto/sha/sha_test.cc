// SHA-1 / SHA-2 records: published examples, agreement with an independent
// implementation, truncation, transform, copying, wiping, SSLv3 control.
#include <gtest/gtest.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>

#include <cstddef>
#include <thread>

#include "crypto/md5.h"
#include "crypto/sha.h"
#include "hash_test_util.h"

using namespace hashtest;

// Field order of the records is relied on by code that pokes them directly.
static_assert(offsetof(SHA_CTX, h) == 0 && offsetof(SHA_CTX, bits_lo) == 20 &&
              offsetof(SHA_CTX, bits_hi) == 24 && offsetof(SHA_CTX, buf) == 28 &&
              offsetof(SHA_CTX, fill) == 92 && sizeof(SHA_CTX) == 96);
// Eight 32-bit words take bytes 0 to 31, the two counters end at 40 and the 64-byte buffer at 104;
// fill and digest_len, four bytes each, bring the total to 112.
static_assert(offsetof(SHA256_CTX, h) == 0 && offsetof(SHA256_CTX, bits_lo) == 32 &&
              offsetof(SHA256_CTX, bits_hi) == 36 && offsetof(SHA256_CTX, buf) == 40 &&
              offsetof(SHA256_CTX, fill) == 104 && offsetof(SHA256_CTX, digest_len) == 108 &&
              sizeof(SHA256_CTX) == 112);
// Counters are 64-bit here, so the 128-byte buffer starts at 64 + 8 + 8 = 80. The total of 216 is
// a multiple of 8, which leaves no padding bytes at the end.
static_assert(offsetof(SHA512_CTX, h) == 0 && offsetof(SHA512_CTX, bits_lo) == 64 &&
              offsetof(SHA512_CTX, bits_hi) == 72 && offsetof(SHA512_CTX, buf) == 80 &&
              offsetof(SHA512_CTX, fill) == 208 && offsetof(SHA512_CTX, digest_len) == 212 &&
              sizeof(SHA512_CTX) == 216);
static_assert(std::is_trivially_copyable_v<SHA_CTX> && std::is_trivially_copyable_v<SHA256_CTX> &&
              std::is_trivially_copyable_v<SHA512_CTX>);

namespace {

// Each row gives name, digest length, block size, the three operations and the peer's hash.
// Truncated variants share the record type of their full hash; the SHA512-224 and SHA512-256 rows
// even share its update and final, so their shorter output has to come from what their init
// stored.
std::vector<Digest> sha_digests()
{
    return {
        make_digest<SHA_CTX>("SHA1", 20, 64, SHA1_Init, SHA1_Update, SHA1_Final, &nettle_sha1),
        make_digest<SHA256_CTX>("SHA224", 28, 64, SHA224_Init, tsrn_sha256_update, SHA224_Final,
                                &nettle_sha224),
        make_digest<SHA256_CTX>("SHA256", 32, 64, SHA256_Init, SHA256_Update, SHA256_Final,
                                &nettle_sha256),
        make_digest<SHA512_CTX>("SHA384", 48, 128, SHA384_Init, tsrn_sha512_update, SHA384_Final,
                                &nettle_sha384),
        make_digest<SHA512_CTX>("SHA512", 64, 128, SHA512_Init, SHA512_Update, SHA512_Final,
                                &nettle_sha512),
        make_digest<SHA512_CTX>("SHA512-224", 28, 128, tsrn_sha512_224_init, SHA512_Update,
                                SHA512_Final, &nettle_sha512_224),
        make_digest<SHA512_CTX>("SHA512-256", 32, 128, tsrn_sha512_256_init, SHA512_Update,
                                SHA512_Final, &nettle_sha512_256),
    };
}

// Looks a digest up by its text name. The table is built on the first call and lives until exit,
// so the returned reference stays valid; an unknown name aborts, so a mistyped entry cannot pass
// unnoticed.
const Digest &digest_named(const std::string &n)
{
    static const std::vector<Digest> all = sha_digests();
    for (const auto &d : all)
        if (n == d.name)
            return d;
    abort();
}

const char kAbc[] = "abc";
// 56 bytes: with the 0x80 byte and an 8-byte length this needs 65 bytes, one more than a 64-byte
// block, so the padding spills into a second block.
const char k448[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// 112 bytes: the same overflow for 128-byte blocks, since 112 + 1 + 16 = 129.
const char k896[] = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmno"
                    "ijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

// One expected result. digest must be a name from sha_digests(), and msg is measured with strlen,
// so it cannot hold a zero byte.
struct Kat {
    const char *digest;
    const char *msg;
    const char *hex;
};

// FIPS 180-4 examples.
const Kat kKats[] = {
    {"SHA1", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"SHA1", kAbc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"SHA1", k448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"SHA224", kAbc, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {"SHA224", k448, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
    {"SHA256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"SHA256", kAbc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"SHA256", k448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"SHA384", kAbc,
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {"SHA384", k896,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {"SHA512", kAbc,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
     "454d4423643ce80e2a9ac94fa54ca49f"},
    {"SHA512", k896,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
     "c7d329eeb6dd26545e96e55b874be909"},
    {"SHA512-224", kAbc, "4634270f707b6a54daae7530460842e20e37ed265ceee9a43e8924aa"},
    {"SHA512-224", k896, "23fec5bb94d60b23308192640b0c453335d664734fe40e7268674af9"},
    {"SHA512-256", kAbc, "53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23"},
    {"SHA512-256", k896, "3928e184fb8690f840da3988121d31be65cb9d3ef83ee6146feac861e19b563a"},
};

} // namespace

TEST(Sha, PublishedExamplesWholeAndBytewise)
{
    for (const auto &k : kKats) {
        const Digest &d = digest_named(k.digest);
        Bytes msg(k.msg, k.msg + strlen(k.msg));
        EXPECT_EQ(hex(d.run(msg)), k.hex) << k.digest << " '" << k.msg << "'";

        std::vector<uint8_t> ctx(d.ctx_size);
        Bytes out(d.digest_len);
        d.init(ctx.data());
        for (uint8_t b : msg)
            d.update(ctx.data(), &b, 1);
        // A null pointer with length zero must change nothing, even just before the final
        // operation.
        d.update(ctx.data(), nullptr, 0);
        d.final(ctx.data(), out.data());
        EXPECT_EQ(hex(out), k.hex) << k.digest << " bytewise";
    }
}

// The last block is built in place over whatever the record's buffer held:
// every length up to three blocks and a bit, one-shot and in two pieces,
// from records whose memory starts as set bits, against the independent
// library (the length field's byte order differs for MD5).
TEST(Sha, PaddingOverDirtyRecordMatchesPeer)
{
    std::vector<Digest> all = sha_digests();
    all.push_back(make_digest<MD5_CTX>("MD5", 16, 64, MD5_Init, MD5_Update, MD5_Final, &nettle_md5));
    std::mt19937_64 rng(92);
    const Bytes msg = random_bytes(rng, 3 * 128 + 9);
    for (const auto &d : all) {
        // Covers every fill level, including the steps where the length field stops fitting: 55 to
        // 56 bytes for 64-byte blocks, 111 to 112 for 128-byte ones.
        for (size_t len = 0; len <= 3 * d.block_size + 9; len++) {
            const Bytes want = peer_digest(d.peer, msg.data(), len);
            // The first cut sends everything in one call and leaves an empty second update; at len
            // 201 the other cut is 100, which leaves 36 bytes waiting when the block size is 64.
            for (size_t cut : {len, len / 2}) {
                std::vector<uint8_t> ctx(d.ctx_size, 0xa5);
                Bytes out(d.digest_len);
                d.init(ctx.data());
                d.update(ctx.data(), msg.data(), cut);
                d.update(ctx.data(), msg.data() + cut, len - cut);
                d.final(ctx.data(), out.data());
                ASSERT_EQ(hex(out), hex(want)) << d.name << " len " << len << " cut " << cut;
            }
        }
    }
}

TEST(Sha, MillionA)
{
    // 1000000 is 15625 blocks of 64 bytes exactly, so the closing block holds nothing but padding.
    Bytes a(1000000, 'a');
    EXPECT_EQ(hex(digest_named("SHA1").run(a)), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(hex(digest_named("SHA256").run(a)),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha, Sha256_192IsTruncatedSha256)
{
    Bytes msg(k448, k448 + strlen(k448));
    SHA256_CTX c;
    // Zeroed so the last check can tell that bytes 24 to 31 were left alone.
    unsigned char out[32] = {0};
    ASSERT_EQ(tsrn_sha256_192_init(&c), 1);
    SHA256_Update(&c, msg.data(), msg.size());
    ASSERT_EQ(SHA256_Final(out, &c), 1);
    Bytes full = digest_named("SHA256").run(msg);
    EXPECT_EQ(Bytes(out, out + 24), Bytes(full.begin(), full.begin() + 24));
    EXPECT_EQ(Bytes(out + 24, out + 32), Bytes(8, 0));
}

// The final operation writes exactly digest_len bytes or fails writing none.
TEST(Sha, Sha256FinalHonoursDigestLength)
{
    Bytes msg(100, 0x5a);
    Bytes full = digest_named("SHA256").run(msg);
    // Accepted lengths need not be whole words: 17 ends one byte into the fifth word. Zero and the
    // lengths above 32 are refused, with 0xffffffff at the far end of the range.
    struct {
        uint32_t len;
        int ret;
        size_t written;
    } cases[] = {{16, 1, 16}, {24, 1, 24}, {17, 1, 17}, {2, 1, 2},
                 {32, 1, 32}, {33, 0, 0},  {0, 0, 0},   {0xffffffffu, 0, 0}};
    for (const auto &tc : cases) {
        SHA256_CTX c;
        SHA256_Init(&c);
        c.digest_len = tc.len;
        SHA256_Update(&c, msg.data(), msg.size());
        // Eight bytes longer than a full digest, so a write past digest_len shows as a lost 0xee
        // even at length 32.
        Bytes out(40, 0xee);
        EXPECT_EQ(SHA256_Final(out.data(), &c), tc.ret) << tc.len;
        Bytes want(full.begin(), full.begin() + tc.written);
        want.resize(40, 0xee);
        EXPECT_EQ(out, want) << tc.len;
        // The 100-byte message leaves 36 bytes pending, so zero here means the final operation
        // reset the fill level, on refusal too.
        EXPECT_EQ(c.fill, 0u);
    }
}

TEST(Sha, Sha512FinalHonoursDigestLength)
{
    Bytes msg(300, 0xa5);
    Bytes full = digest_named("SHA512").run(msg);
    // Being shorter than 64 is not enough here: 40 is refused, whereas the SHA-256 final takes
    // even 17.
    for (uint32_t len : {24u, 32u, 48u, 64u, 40u, 0u}) {
        SHA512_CTX c;
        SHA512_Init(&c);
        c.digest_len = len;
        SHA512_Update(&c, msg.data(), msg.size());
        Bytes out(64, 0xee);
        bool ok = len == 24 || len == 32 || len == 48 || len == 64;
        EXPECT_EQ(SHA512_Final(out.data(), &c), ok ? 1 : 0) << len;
        Bytes want(full.begin(), full.begin() + (ok ? len : 0));
        want.resize(64, 0xee);
        EXPECT_EQ(out, want) << len;
    }
    SHA512_CTX c;
    SHA512_Init(&c);
    SHA512_Update(&c, msg.data(), msg.size());
    // digest_len is still a valid 64 here, so the missing output pointer is the sole reason for
    // failure.
    EXPECT_EQ(SHA512_Final(nullptr, &c), 0);
}

// One transform of the padded block of "abc" on a fresh record gives the
// digest words and leaves counters, buffer and fill alone.
TEST(Sha, TransformChangesOnlyChainingWords)
{
    unsigned char blk[128] = {'a', 'b', 'c', 0x80};
    blk[63] = 24;
    SHA_CTX c1;
    SHA1_Init(&c1);
    SHA_CTX before1 = c1;
    SHA1_Transform(&c1, blk);
    EXPECT_EQ(c1.h[0], 0xa9993e36u);
    EXPECT_EQ(c1.h[4], 0x9cd0d89du);
    EXPECT_EQ(memcmp(&c1.bits_lo, &before1.bits_lo, sizeof(c1) - offsetof(SHA_CTX, bits_lo)), 0);

    SHA256_CTX c2;
    SHA256_Init(&c2);
    SHA256_CTX before2 = c2;
    SHA256_Transform(&c2, blk);
    EXPECT_EQ(c2.h[0], 0xba7816bfu);
    EXPECT_EQ(c2.h[7], 0xf20015adu);
    EXPECT_EQ(memcmp(&c2.bits_lo, &before2.bits_lo, sizeof(c2) - offsetof(SHA256_CTX, bits_lo)),
              0);

    unsigned char blk2[128] = {'a', 'b', 'c', 0x80};
    // SHA-512 blocks are 128 bytes, so the bit length, 3 * 8 = 24, goes into byte 127.
    blk2[127] = 24;
    SHA512_CTX c3;
    SHA512_Init(&c3);
    // A known pattern in the buffer would reveal a transform that used it as scratch space.
    memset(c3.buf, 0x33, sizeof(c3.buf));
    SHA512_CTX before3 = c3;
    SHA512_Transform(&c3, blk2);
    EXPECT_EQ(c3.h[0], 0xddaf35a193617abaull);
    EXPECT_EQ(memcmp(&c3.bits_lo, &before3.bits_lo, sizeof(c3) - offsetof(SHA512_CTX, bits_lo)),
              0);
}

TEST(Sha, CopiedRecordContinuesIndependently)
{
    std::mt19937_64 rng(7);
    Bytes msg = random_bytes(rng, 333);
    for (const auto &d : sha_digests()) {
        std::vector<uint8_t> ctx(d.ctx_size), copy(d.ctx_size);
        d.init(ctx.data());
        // 150 bytes are two 64-byte blocks or one 128-byte block plus 22, so the copy is taken
        // with a partial block in the buffer.
        d.update(ctx.data(), msg.data(), 150);
        memcpy(copy.data(), ctx.data(), d.ctx_size);
        d.update(ctx.data(), msg.data() + 150, msg.size() - 150);
        d.update(copy.data(), msg.data() + 150, msg.size() - 150);
        Bytes a(d.digest_len), b(d.digest_len);
        d.final(ctx.data(), a.data());
        d.final(copy.data(), b.data());
        EXPECT_EQ(a, d.run(msg)) << d.name;
        EXPECT_EQ(b, a) << d.name;
    }
}

TEST(Sha, Ssl3MasterSecretControl)
{
    std::mt19937_64 rng(3);
    Bytes m = random_bytes(rng, 77), secret = random_bytes(rng, 48);

    SHA_CTX c;
    SHA1_Init(&c);
    SHA1_Update(&c, m.data(), m.size());
    // An unknown command returns -2, while a known one with bad arguments returns 0.
    EXPECT_EQ(tsrn_sha1_ctrl(&c, 30, 48, secret.data()), -2);
    SHA_CTX before = c;
    EXPECT_EQ(tsrn_sha1_ctrl(&c, TSRN_DIGEST_CTRL_SSL3_MASTER_SECRET, 47, secret.data()), 0);
    EXPECT_EQ(memcmp(&c, &before, sizeof(c)), 0);
    EXPECT_EQ(tsrn_sha1_ctrl(nullptr, TSRN_DIGEST_CTRL_SSL3_MASTER_SECRET, 48, secret.data()), 0);
    // After this call only SHA1_Final is left, so the call itself has to finish the inner hash and
    // feed the secret and the 0x5c bytes into the outer one.
    ASSERT_EQ(tsrn_sha1_ctrl(&c, TSRN_DIGEST_CTRL_SSL3_MASTER_SECRET, 48, secret.data()), 1);
    unsigned char got[20];
    SHA1_Final(got, &c);

    // SHA-1(secret, 40 x 0x5c, SHA-1(M, secret, 40 x 0x36)) from the
    // independent implementation.
    Bytes inner_msg = m;
    // The inner input is 77 + 48 + 40 = 165 bytes; the outer one is 48 + 40 + 20 = 108.
    inner_msg.insert(inner_msg.end(), secret.begin(), secret.end());
    inner_msg.insert(inner_msg.end(), 40, 0x36);
    Bytes inner = peer_digest(&nettle_sha1, inner_msg.data(), inner_msg.size());
    Bytes outer_msg = secret;
    outer_msg.insert(outer_msg.end(), 40, 0x5c);
    outer_msg.insert(outer_msg.end(), inner.begin(), inner.end());
    EXPECT_EQ(Bytes(got, got + 20), peer_digest(&nettle_sha1, outer_msg.data(), outer_msg.size()));
}

TEST(Sha, OneShotSha1)
{
    Bytes msg(kAbc, kAbc + 3);
    unsigned char out[20];
    EXPECT_EQ(SHA1(msg.data(), msg.size(), out), out);
    EXPECT_EQ(hex(Bytes(out, out + 20)), "a9993e364706816aba3e25717850c26c9cd0d89d");

    // Without a buffer the digest lands in a per-thread buffer.
    unsigned char *mine = SHA1(msg.data(), msg.size(), nullptr);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(hex(Bytes(mine, mine + 20)), "a9993e364706816aba3e25717850c26c9cd0d89d");
    unsigned char *theirs = nullptr;
    // Hashes an empty message, whose digest differs from that of "abc", so a buffer shared between
    // threads would overwrite mine.
    std::thread t([&] { theirs = SHA1(nullptr, 0, nullptr); });
    t.join();
    // Compares addresses only: the thread has ended, so what theirs points to must not be read.
    EXPECT_NE(theirs, mine);
    EXPECT_EQ(hex(Bytes(mine, mine + 20)), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

