// Camellia: RFC 3713 appendix A, key set-up refusals, the 192-bit key
// form, CBC with partial blocks, and libgcrypt on random data.
#include <gtest/gtest.h>

#include "../block_cipher_test_util.h"
#include "crypto/camellia.h"

using namespace bc_test;

namespace {

const Bytes kPlain = hex("0123456789abcdeffedcba9876543210");

TEST(Camellia, Rfc3713Vectors)
{
    const struct {
        const char *key, *ct;
        // Expected ks.grand_rounds: 3 for the 128-bit key, 4 for the 192-bit and 256-bit keys.
        int grand;
    } cases[] = {
        {"0123456789abcdeffedcba9876543210", "67673138549669730857065648eabe43", 3},
        {"0123456789abcdeffedcba98765432100011223344556677", "b4993401b3e996f84ee5cee7d79b09b9", 4},
        {"0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
         "9acc237dff16d76c20ef7c919e3a7509", 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const Bytes key = hex(c.key);
        CAMELLIA_KEY ks;
        ASSERT_EQ(0, tsrn_camellia_set_key(key.data(), (int)key.size() * 8, &ks));
        EXPECT_EQ(c.grand, ks.grand_rounds);
        Bytes ct(16), pt(16);
        tsrn_camellia_encrypt(kPlain.data(), ct.data(), &ks);
        EXPECT_EQ(c.ct, to_hex(ct));
        tsrn_camellia_decrypt(ct.data(), pt.data(), &ks);
        EXPECT_EQ(kPlain, pt);
        // In-place use: input and output are one buffer, so a routine that stored output before it
        // had read the whole block would fail here.
        Bytes buf = kPlain;
        tsrn_camellia_encrypt(buf.data(), buf.data(), &ks);
        EXPECT_EQ(ct, buf);
        tsrn_camellia_decrypt(buf.data(), buf.data(), &ks);
        EXPECT_EQ(kPlain, buf);
        // The bits-based forms over the bare table.
        camellia_encrypt_block((int)key.size() * 8, kPlain.data(), ks.subkeys, buf.data());
        EXPECT_EQ(ct, buf);
        camellia_decrypt_block((int)key.size() * 8, ct.data(), ks.subkeys, buf.data());
        EXPECT_EQ(kPlain, buf);
    }
}

TEST(Camellia, KeySetupRefusals)
{
    // Thirty-two bytes are enough for a 256-bit key, so the refusals below turn on the bits
    // argument and not on a short buffer.
    const Bytes key(32, 7);
    CAMELLIA_KEY ks;
    // 129 and 255 lie next to accepted sizes, so rounding to bytes or a plain range check would
    // let them through. The result is -2, distinct from the -1 for a null pointer.
    for (int bits : {0, 64, 129, 255, 320})
        EXPECT_EQ(-2, tsrn_camellia_set_key(key.data(), bits, &ks)) << bits;
    // The size is valid in both null cases, which leaves the pointer as the only reason to refuse.
    EXPECT_EQ(-1, tsrn_camellia_set_key(nullptr, 128, &ks));
    EXPECT_EQ(-1, tsrn_camellia_set_key(key.data(), 128, nullptr));
}

TEST(Camellia, ShortKeyIsComplementedLongKey)
{
    const Bytes k192 = hex("0123456789abcdeffedcba98765432100011223344556677");
    Bytes k256 = k192;
    // Appends the complement of bytes 16 to 23: 0x00 becomes 0xff, 0x77 becomes 0x88, and the key
    // grows from 24 to 32 bytes. The cast drops the high bits that ~ produces after promotion to
    // int.
    for (int i = 16; i < 24; i++)
        k256.push_back((uint8_t)~k192[i]);
    CAMELLIA_KEY a, b;
    ASSERT_EQ(0, tsrn_camellia_set_key(k192.data(), 192, &a));
    ASSERT_EQ(0, tsrn_camellia_set_key(k256.data(), 256, &b));
    // Compares the whole table. Both structs start uninitialised, so this also relies on key
    // set-up writing every byte of subkeys for these two sizes.
    EXPECT_EQ(0, memcmp(a.subkeys, b.subkeys, sizeof a.subkeys));
    EXPECT_EQ(4, a.grand_rounds);
}

TEST(Camellia, CbcPartialBlocks)
{
    const Bytes key = hex("000102030405060708090a0b0c0d0e0f"), iv0(16, 0x5a);
    CAMELLIA_KEY ks;
    tsrn_camellia_set_key(key.data(), 128, &ks);
    std::mt19937_64 rng(1);
    const Bytes msg = random_bytes(rng, 20);

    // Forty bytes of 0xee leave 8 beyond the 32 that will be written, so an overrun shows up as a
    // changed filler byte.
    Bytes iv = iv0, out(40, 0xee);
    // Length 0 must neither write output nor advance the IV; the 20-byte call below depends on iv
    // still being iv0.
    camellia_cbc_encrypt(msg.data(), out.data(), 0, &ks, iv.data(), 1);
    EXPECT_EQ(iv0, iv);
    EXPECT_EQ(Bytes(40, 0xee), out);

    // 20 bytes encrypt as 32: the second block holds the last 4 bytes
    // zero-padded; the IV becomes that block.
    camellia_cbc_encrypt(msg.data(), out.data(), 20, &ks, iv.data(), 1);
    Bytes padded = msg;
    padded.resize(32, 0);
    // libgcrypt takes whole blocks only, so the reference encrypts the message padded by hand with
    // 12 zero bytes.
    const Bytes want = gcry(GCRY_CIPHER_CAMELLIA128, GCRY_CIPHER_MODE_CBC, key, iv0, padded, true);
    EXPECT_EQ(to_hex(want), to_hex(Bytes(out.begin(), out.begin() + 32)));
    EXPECT_EQ(Bytes(8, 0xee), Bytes(out.begin() + 32, out.end()));
    EXPECT_EQ(Bytes(want.begin() + 16, want.end()), iv);

    // Decrypting those 32 bytes with length 20 writes 20 bytes.
    Bytes back(32, 0xee);
    // Encryption left the last ciphertext block in iv, so it has to go back to the starting value
    // before decrypting.
    iv = iv0;
    // The input still has to hold all 32 bytes, because the final block is decrypted whole and
    // only its first 4 bytes are kept.
    camellia_cbc_encrypt(want.data(), back.data(), 20, &ks, iv.data(), 0);
    EXPECT_EQ(msg, Bytes(back.begin(), back.begin() + 20));
    EXPECT_EQ(Bytes(12, 0xee), Bytes(back.begin() + 20, back.end()));
    // The next IV is the full second ciphertext block, even though only part of its plaintext was
    // written.
    EXPECT_EQ(Bytes(want.begin() + 16, want.end()), iv);
}

TEST(Camellia, MatchesLibgcrypt)
{
    std::mt19937_64 rng(3713);
    // Indexed by i % 3 in step with klen below: 16, 24 and 32 bytes. Reordering the list would
    // pair keys with the wrong algorithm.
    const int algos[] = {GCRY_CIPHER_CAMELLIA128, GCRY_CIPHER_CAMELLIA192, GCRY_CIPHER_CAMELLIA256};
    for (int i = 0; i < 150; i++) {
        const size_t klen = 16 + 8 * (i % 3);
        const Bytes key = random_bytes(rng, klen), iv = random_bytes(rng, 16);
        // One to eight whole blocks, 16 to 128 bytes, since the ECB comparison has no partial
        // blocks.
        const Bytes pt = random_bytes(rng, 16 * (1 + rng() % 8));
        CAMELLIA_KEY ks;
        ASSERT_EQ(0, tsrn_camellia_set_key(key.data(), (int)klen * 8, &ks));
        Bytes ct(pt.size()), back(pt.size());
        for (size_t off = 0; off < pt.size(); off += 16) {
            tsrn_camellia_encrypt(pt.data() + off, ct.data() + off, &ks);
            tsrn_camellia_decrypt(ct.data() + off, back.data() + off, &ks);
        }
        ASSERT_EQ(to_hex(gcry(algos[i % 3], GCRY_CIPHER_MODE_ECB, key, {}, pt, true)), to_hex(ct));
        ASSERT_EQ(pt, back);
        // CBC both ways, in place, in two calls.
        Bytes buf = pt, v = iv;
        // Rounds half the message down to a block boundary: 48 bytes split as 16 and 32. A
        // one-block message gives 0, so the first call is empty and must leave v alone.
        const size_t half = 16 * (pt.size() / 32);
        camellia_cbc_encrypt(buf.data(), buf.data(), half, &ks, v.data(), 1);
        // Continues from the v that the first call left, so the two calls match one long CBC run
        // only if the IV was updated correctly.
        camellia_cbc_encrypt(buf.data() + half, buf.data() + half, pt.size() - half, &ks, v.data(), 1);
        ASSERT_EQ(to_hex(gcry(algos[i % 3], GCRY_CIPHER_MODE_CBC, key, iv, pt, true)), to_hex(buf));
        // v now holds the last ciphertext block; decryption must start from the original IV.
        v = iv;
        camellia_cbc_encrypt(buf.data(), buf.data(), pt.size(), &ks, v.data(), 0);
        ASSERT_EQ(pt, buf);
    }
}

} // namespace

namespace {

TEST(Camellia, CounterModeRoutine)
{
    for (int bits : {128, 256}) {
        // The buffer is 32 bytes for both sizes; the 128-bit schedule needs only the first 16.
        const Bytes key(32, (uint8_t)bits);
        CAMELLIA_KEY ks;
        tsrn_camellia_set_key(key.data(), bits, &ks);
        // The lambda is the single-block reference for the counter routine. It captures nothing,
        // so it can serve as a plain function pointer, and it casts the untyped key back to
        // CAMELLIA_KEY.
        check_ctr32(camellia_ctr32_encrypt_blocks,
                    [](const unsigned char *in, unsigned char *out, const void *k) {
                        tsrn_camellia_encrypt(in, out, static_cast<const CAMELLIA_KEY *>(k));
                    },
                    &ks);
    }
}

} // namespace
