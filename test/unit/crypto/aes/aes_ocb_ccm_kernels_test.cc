// The AES-NI OCB and CCM block loops alone against block-at-a-time
// references on the table-driven AES: every start index parity and group
// remainder, unaligned and in-place buffers at an inaccessible page, and
// the CCM counter's 64-bit wrap.
#include <gtest/gtest.h>

#include <cstring>

#include "aes_test_util.h"
#include "guard_page.h"

using namespace aes_test;

namespace {

// Runs the AES-NI OCB and CCM loops on random messages and compares them with references computed
// one block at a time by the table-driven AES. Keys expands one raw key into encryption and
// decryption records for both families, so reference and kernel work from the same key. Each case
// first computes the expected data and running state, then calls the kernel twice, out of place
// and in place, with fresh copies of the state it updates. The fixture skips the tests when the
// processor lacks the AES instructions.
struct Keys {
    AES_KEY table_enc, table_dec, ni_enc, ni_dec;
    explicit Keys(const Bytes &k)
    {
        const int bits = (int)k.size() * 8;
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return from the
        // function and cannot be used in a constructor.
        EXPECT_EQ(0, AES_set_encrypt_key(k.data(), bits, &table_enc));
        EXPECT_EQ(0, AES_set_decrypt_key(k.data(), bits, &table_dec));
        EXPECT_EQ(0, aesni_set_encrypt_key(k.data(), bits, &ni_enc));
        EXPECT_EQ(0, aesni_expand_decrypt_key(k.data(), bits, &ni_dec));
    }
};

void xor16(uint8_t *a, const uint8_t *b)
{
    for (int i = 0; i < 16; i++)
        a[i] ^= b[i];
}

class AesniKernels : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!has_aesni())
            GTEST_SKIP() << "processor lacks the AES instructions";
    }
};

// The reference updates the offset for each block, XORs it in before and after the cipher, and
// adds the plaintext to the checksum. The kernel must match in data, final offset and final
// checksum.
TEST_F(AesniKernels, OcbEqualsBlockByBlock)
{
    std::mt19937_64 rng(0x0cb);
    // Random entries suffice because the reference and the kernel read the same table. The highest
    // block number is 16 + 39 = 55, so the largest index used is 5, reached at block 32.
    uint8_t l_table[8][16];
    for (auto &l : l_table)
        for (auto &b : l)
            b = (uint8_t)rng();
    for (int narrow = 0; narrow < 2; narrow++)
    for (size_t key_len : {16, 24, 32}) {
        TsrnCapScope scope;
        if (narrow)
            scope.clear(3, 9); // no VAES: the 128-bit loop only
        const Keys k(random_bytes(rng, key_len));
        // Block numbers start at 1: zero has no lowest set bit, and __builtin_ctzll(0) is
        // undefined.
        for (uint64_t first : {1, 2, 3, 4, 7, 8, 9, 16}) {
            for (size_t blocks = 0; blocks <= 40; blocks++) {
                for (int dec = 0; dec < 2; dec++) {
                    SCOPED_TRACE(testing::Message() << (narrow ? "128-bit " : "") << key_len << " first " << first << " blocks " << blocks
                                                    << (dec ? " dec" : " enc"));
                    const Bytes msg = random_bytes(rng, 16 * blocks), off0 = random_bytes(rng, 16),
                                sum0 = random_bytes(rng, 16);
                    Bytes want(msg.size()), off = off0, sum = sum0;
                    for (size_t b = 0; b < blocks; b++) {
                        // The number of trailing zero bits picks the entry: block 7 uses entry 0,
                        // block 8 entry 3, block 12 entry 2. The offset accumulates, so blocks
                        // must be taken in order.
                        xor16(off.data(), l_table[__builtin_ctzll(first + b)]);
                        uint8_t t[16];
                        std::memcpy(t, &msg[16 * b], 16);
                        xor16(t, off.data());
                        if (dec)
                            AES_decrypt_block(t, t, &k.table_dec);
                        else
                            AES_encrypt_block(t, t, &k.table_enc);
                        xor16(t, off.data());
                        std::memcpy(&want[16 * b], t, 16);
                        // The checksum covers plaintext, which is the result t when decrypting and
                        // the input when encrypting.
                        xor16(sum.data(), dec ? t : &msg[16 * b]);
                    }
                    auto fn = dec ? aesni_ocb_dec : aesni_ocb_enc;
                    const AES_KEY *key = dec ? &k.ni_dec : &k.ni_enc;
                    for (int in_place = 0; in_place < 2; in_place++) {
                        // Unaligned buffers ending at the guard page.
                        GuardedBuffer in(msg.size() + 3), out(msg.size() + 1);
                        uint8_t *src = in.data() + 3, *dst = in_place ? src : out.data() + 1;
                        // An empty vector may return a null data(), which memcpy must not be given
                        // even for zero bytes.
                        if (!msg.empty())
                            std::memcpy(src, msg.data(), msg.size());
                        // The kernel updates offset and checksum in place, so each run needs its
                        // own copies. With zero blocks both must come back equal to off0 and sum0.
                        Bytes o = off0, s = sum0;
                        fn(src, dst, blocks, key, first, o.data(), l_table, s.data());
                        EXPECT_EQ(to_hex(want), to_hex(dst, msg.size()));
                        EXPECT_EQ(to_hex(off), to_hex(o));
                        EXPECT_EQ(to_hex(sum), to_hex(s));
                    }
                }
            }
        }
    }
}

// The reference encrypts the counter block for keystream, then XORs the plaintext into the MAC and
// encrypts that, one block at a time.
TEST_F(AesniKernels, CcmEqualsBlockByBlock)
{
    std::mt19937_64 rng(0xcc);
    for (size_t key_len : {16, 24, 32}) {
        const Keys k(random_bytes(rng, key_len));
        // The last two starts put the wrap inside a run: from 0xfffffffffffffffe the third block
        // uses counter 0, from 0xffffffffffffffff the second does.
        for (uint64_t start : {0ull, 5ull, 0xfffffffffffffffeull, 0xffffffffffffffffull}) {
            for (size_t blocks : {1, 2, 3, 9, 17}) {
                for (int dec = 0; dec < 2; dec++) {
                    SCOPED_TRACE(testing::Message() << key_len << " counter " << start << " blocks " << blocks
                                                    << (dec ? " dec" : " enc"));
                    const Bytes msg = random_bytes(rng, 16 * blocks), mac0 = random_bytes(rng, 16);
                    Bytes iv = random_bytes(rng, 16);
                    // Stores start big-endian in bytes 8 to 15: i = 0 shifts by 56 for the top
                    // byte, i = 7 by 0 for the lowest.
                    for (int i = 0; i < 8; i++)
                        iv[8 + i] = (uint8_t)(start >> (56 - 8 * i));
                    const Bytes iv0 = iv;
                    Bytes want(msg.size()), mac = mac0, ctr = iv;
                    for (size_t b = 0; b < blocks; b++) {
                        uint8_t s[16];
                        AES_encrypt_block(ctr.data(), s, &k.table_enc);
                        // Increments byte 15 and moves left only while a byte turns to zero, so 00
                        // ff becomes 01 00. Stopping at byte 8 drops the final carry and leaves
                        // bytes 0 to 7 unchanged.
                        for (int i = 15; i >= 8 && ++ctr[i] == 0; i--) {
                        }
                        for (int i = 0; i < 16; i++)
                            want[16 * b + i] = msg[16 * b + i] ^ s[i];
                        // The MAC covers plaintext, which for decryption is want, so the XOR loop
                        // above has to run first.
                        xor16(mac.data(), dec ? &want[16 * b] : &msg[16 * b]);
                        AES_encrypt_block(mac.data(), mac.data(), &k.table_enc);
                    }
                    auto fn = dec ? aesni_ccm64_dec : aesni_ccm64_enc;
                    for (int in_place = 0; in_place < 2; in_place++) {
                        GuardedBuffer in(msg.size() + 5), out(msg.size() + 7);
                        uint8_t *src = in.data() + 5, *dst = in_place ? src : out.data() + 7;
                        std::memcpy(src, msg.data(), msg.size());
                        Bytes m = mac0;
                        // Decryption also takes ni_enc, since CCM uses only the forward cipher for
                        // both keystream and MAC.
                        fn(src, dst, blocks, &k.ni_enc, iv.data(), m.data());
                        EXPECT_EQ(to_hex(want), to_hex(dst, msg.size()));
                        EXPECT_EQ(to_hex(mac), to_hex(m));
                        // The kernel advances its counter internally and must leave the caller's
                        // iv as it was, which also lets the in-place run start from the same
                        // value.
                        EXPECT_EQ(iv0, iv);
                    }
                }
            }
        }
    }
}

} // namespace
