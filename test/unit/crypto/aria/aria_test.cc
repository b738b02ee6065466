// ARIA: RFC 5794 appendix A through both schedules, key set-up refusals,
// a record without a schedule, and Botan on random data.
#include <gtest/gtest.h>

#include <botan/ffi.h>

#include "../block_cipher_test_util.h"
#include "crypto/aria.h"

using namespace bc_test;

namespace {

// Exercises the ARIA block function one 16-byte block at a time. The same function serves both
// directions, so a test first sets up an encryption or decryption record, and the schedule in it
// decides what the call does. Fixed vectors pin the results, refused calls are checked to write
// nothing, and random keys compare the output with an independent library.
const Bytes kPlain = hex("00112233445566778899aabbccddeeff");
// The 128 and 192-bit cases use the first 16 and 24 of these 32 bytes.
const Bytes kKeyBytes = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

TEST(Aria, Rfc5794Vectors)
{
    const struct {
        int bits;
        const char *ct;
    } cases[] = {
        {128, "d718fbd6ab644c739da95f3be6451778"},
        {192, "26449c1805dbe7aa25a468ce263a9e79"},
        {256, "f92bd7c79fb72e2f2b8f80c1972d24fc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bits);
        ARIA_KEY ek, dk;
        ASSERT_EQ(0, tsrn_aria_set_encrypt_key(kKeyBytes.data(), c.bits, &ek));
        ASSERT_EQ(0, tsrn_aria_set_decrypt_key(kKeyBytes.data(), c.bits, &dk));
        // Gives 12, 14 and 16 rounds; for 192 bits, (192 + 256) / 32 = 14.
        EXPECT_EQ((c.bits + 256) / 32, ek.rounds);
        Bytes ct(16), pt(16);
        tsrn_aria_encrypt(kPlain.data(), ct.data(), &ek);
        EXPECT_EQ(c.ct, to_hex(ct));
        tsrn_aria_encrypt(ct.data(), pt.data(), &dk);
        EXPECT_EQ(kPlain, pt);
        Bytes buf = kPlain;
        // Input and output may be the same buffer, so each direction is repeated in place.
        tsrn_aria_encrypt(buf.data(), buf.data(), &ek);
        EXPECT_EQ(ct, buf);
        tsrn_aria_encrypt(buf.data(), buf.data(), &dk);
        EXPECT_EQ(kPlain, buf);
    }
}

TEST(Aria, KeySetupRefusalsLeaveTheRecord)
{
    ARIA_KEY ks;
    // A known pattern in the whole record makes a stray write by a refused call show up in the
    // final memcmp.
    memset(&ks, 0x3c, sizeof ks);
    const ARIA_KEY before = ks;
    for (auto set : {tsrn_aria_set_encrypt_key, tsrn_aria_set_decrypt_key}) {
        for (int bits : {0, 64, 136, 320})
            EXPECT_EQ(-2, set(kKeyBytes.data(), bits, &ks)) << bits;
        EXPECT_EQ(-1, set(kKeyBytes.data(), 128, nullptr));
        EXPECT_EQ(-1, set(nullptr, 128, &ks));
    }
    EXPECT_EQ(0, memcmp(&before, &ks, sizeof ks));
}

TEST(Aria, RecordWithoutScheduleWritesNothing)
{
    ARIA_KEY ks;
    ASSERT_EQ(0, tsrn_aria_set_encrypt_key(kKeyBytes.data(), 128, &ks));
    // Key set-up yields 12, 14 or 16 rounds, so 18 marks a record that the cipher must ignore.
    ks.rounds = 18;
    Bytes out(16, 0xee);
    tsrn_aria_encrypt(kPlain.data(), out.data(), &ks);
    EXPECT_EQ(Bytes(16, 0xee), out);
}

TEST(Aria, MatchesBotan)
{
    std::mt19937_64 rng(5794);
    for (int i = 0; i < 150; i++) {
        // Cycles through 128, 192 and 256 bits, fifty keys each.
        const int bits = 128 + 64 * (i % 3);
        const Bytes key = random_bytes(rng, bits / 8), pt = random_bytes(rng, 64);
        ARIA_KEY ek, dk;
        ASSERT_EQ(0, tsrn_aria_set_encrypt_key(key.data(), bits, &ek));
        ASSERT_EQ(0, tsrn_aria_set_decrypt_key(key.data(), bits, &dk));
        Bytes ct(64), back(64), want(64);
        for (size_t off = 0; off < 64; off += 16) {
            tsrn_aria_encrypt(pt.data() + off, ct.data() + off, &ek);
            tsrn_aria_encrypt(ct.data() + off, back.data() + off, &dk);
        }
        botan_block_cipher_t bc = nullptr;
        ASSERT_EQ(0, botan_block_cipher_init(&bc, ("ARIA-" + std::to_string(bits)).c_str()));
        ASSERT_EQ(0, botan_block_cipher_set_key(bc, key.data(), key.size()));
        // Botan takes the four blocks in one call; they are enciphered independently, so the
        // result must equal four single-block calls.
        ASSERT_EQ(0, botan_block_cipher_encrypt_blocks(bc, pt.data(), want.data(), 4));
        botan_block_cipher_destroy(bc);
        ASSERT_EQ(to_hex(want), to_hex(ct));
        ASSERT_EQ(pt, back);
    }
}

} // namespace
