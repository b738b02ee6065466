// Differential tests against an independent library on random keys and data.
#include <gtest/gtest.h>

#include <nettle/aes.h>
#include <nettle/cbc.h>
#include <nettle/ctr.h>
#include <nettle/xts.h>

#include <cstring>

#include "aes_test_util.h"

using namespace aes_test;

namespace {

// The reference: one key, any of the three sizes.
struct Ref {
    // Only the pair of contexts matching bits is set up by the constructor; the others stay
    // uninitialized and must not be read.
    aes128_ctx e128, d128;
    aes192_ctx e192, d192;
    aes256_ctx e256, d256;
    int bits;

    // Any size other than 128 or 192 takes the 256-bit branch, which reads 32 key bytes.
    Ref(const uint8_t *key, int b) : bits(b)
    {
        if (b == 128) {
            aes128_set_encrypt_key(&e128, key);
            aes128_set_decrypt_key(&d128, key);
        } else if (b == 192) {
            aes192_set_encrypt_key(&e192, key);
            aes192_set_decrypt_key(&d192, key);
        } else {
            aes256_set_encrypt_key(&e256, key);
            aes256_set_decrypt_key(&d256, key);
        }
    }
    // Nettle's mode functions take the context as an untyped pointer, so the compiler cannot catch
    // a mismatch. ectx must go with efn, and dctx with dfn, all choosing by the same bits.
    const void *ectx() const { return bits == 128 ? (const void *)&e128 : bits == 192 ? (const void *)&e192 : (const void *)&e256; }
    const void *dctx() const { return bits == 128 ? (const void *)&d128 : bits == 192 ? (const void *)&d192 : (const void *)&d256; }
    // The cast is needed because each Nettle cipher function takes its own context type, while
    // nettle_cipher_func takes const void *.
    nettle_cipher_func *efn() const
    {
        return bits == 128 ? (nettle_cipher_func *)aes128_encrypt
               : bits == 192 ? (nettle_cipher_func *)aes192_encrypt
                             : (nettle_cipher_func *)aes256_encrypt;
    }
    nettle_cipher_func *dfn() const
    {
        return bits == 128 ? (nettle_cipher_func *)aes128_decrypt
               : bits == 192 ? (nettle_cipher_func *)aes192_decrypt
                             : (nettle_cipher_func *)aes256_decrypt;
    }
    // One call covers the whole buffer, whose size must be a multiple of 16.
    Bytes ecb(const Bytes &in) const
    {
        Bytes out(in.size());
        efn()(ectx(), in.size(), out.data(), in.data());
        return out;
    }
    // iv is taken by value because Nettle writes the last ciphertext block back into it; the
    // caller's iv stays usable for the routine under test.
    Bytes cbc_enc(const Bytes &in, Bytes iv) const
    {
        Bytes out(in.size());
        cbc_encrypt(ectx(), efn(), 16, iv.data(), in.size(), out.data(), in.data());
        return out;
    }
    Bytes cbc_dec(const Bytes &in, Bytes iv) const
    {
        Bytes out(in.size());
        cbc_decrypt(dctx(), dfn(), 16, iv.data(), in.size(), out.data(), in.data());
        return out;
    }
    // CTR uses the forward cipher in either direction. Nettle increments all 16 bytes as one
    // big-endian number, so it matches a 32-bit counter only while the low four bytes do not wrap.
    Bytes ctr(const Bytes &in, Bytes iv) const
    {
        Bytes out(in.size());
        ctr_crypt(ectx(), efn(), 16, iv.data(), in.size(), out.data(), in.data());
        return out;
    }
};

class AesVsNettle : public ::testing::TestWithParam<Impl> {
protected:
    // A skip raised in SetUp keeps the test body from running, so no unsupported instruction is
    // reached.
    void SetUp() override
    {
        if (!GetParam().available())
            GTEST_SKIP() << "processor lacks the instructions";
    }
    const TSRN_AES_IMPL &I() const { return *GetParam().impl; }
};

TEST_P(AesVsNettle, RandomKeysAndData)
{
    // Mixing in the name gives each implementation its own sequence of keys and data.
    std::mt19937_64 rng(0x5eed ^ std::hash<std::string>()(I().name));
    for (int trial = 0; trial < 12; trial++) {
        for (int bits : {128, 192, 256}) {
            Bytes key = random_bytes(rng, bits / 8);
            Ref ref(key.data(), bits);
            // Four records because the table has separate single-block and bulk key setups.
            // encrypt, decrypt and cbc_enc take ek or dk; cbc_dec takes bdk and ctr32 takes bek.
            // Keep that pairing when adding calls.
            AES_KEY ek, dk, bek, bdk;
            ASSERT_EQ(0, I().set_encrypt_key(key.data(), bits, &ek));
            ASSERT_EQ(0, I().set_decrypt_key(key.data(), bits, &dk));
            ASSERT_EQ(0, I().bulk_set_encrypt_key(key.data(), bits, &bek));
            ASSERT_EQ(0, I().bulk_set_decrypt_key(key.data(), bits, &bdk));
            const size_t blocks = 1 + rng() % 40;
            Bytes pt = random_bytes(rng, 16 * blocks), iv = random_bytes(rng, 16);
            // With byte 12 zero the counter starts below 2^24, and 40 blocks add at most 39, far
            // short of 2^32.
            iv[12] = 0; // keep the 32-bit counter from wrapping (the reference carries)

            Bytes out(pt.size());
            for (size_t i = 0; i < blocks; i++)
                I().encrypt(pt.data() + 16 * i, out.data() + 16 * i, &ek);
            EXPECT_EQ(ref.ecb(pt), out) << bits;
            Bytes back(pt.size());
            for (size_t i = 0; i < blocks; i++)
                I().decrypt(out.data() + 16 * i, back.data() + 16 * i, &dk);
            EXPECT_EQ(pt, back);

            Bytes ivc = iv;
            I().cbc_enc(pt.data(), out.data(), pt.size(), &ek, ivc.data(), 1);
            EXPECT_EQ(ref.cbc_enc(pt, iv), out) << bits;
            ivc = iv;
            // The plaintext is fed in as if it were ciphertext, so decryption is compared with the
            // reference directly and does not depend on cbc_enc being right.
            I().cbc_dec(pt.data(), out.data(), pt.size(), &bdk, ivc.data(), 0);
            EXPECT_EQ(ref.cbc_dec(pt, iv), out) << bits;

            I().ctr32(pt.data(), out.data(), blocks, &bek, iv.data());
            EXPECT_EQ(ref.ctr(pt, iv), out) << bits;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, AesVsNettle, ::testing::ValuesIn(all_impls()), impl_name);

// Bit-sliced XTS in both directions, with and without ciphertext stealing,
// out of place and in place.
TEST(AesXtsVsNettle, BitslicedAllShapes)
{
    if (!tsrn_cap_ssse3())
        GTEST_SKIP();
    std::mt19937_64 rng(99);
    // XTS-AES is defined for 128-bit and 256-bit keys only, so 192 is left out.
    for (int bits : {128, 256}) {
        // 16 is the shortest length XTS accepts. Others sit around the 8-block mark: 127 is 7
        // blocks and 15 bytes, 129 is 8 blocks and 1 byte. 2053 is 128 blocks and 5 bytes.
        for (size_t len : {16, 17, 31, 32, 47, 112, 127, 128, 129, 143, 144, 255, 2048, 2053}) {
            // bits / 4 bytes hold two keys: for 128 bits that is 32 bytes, the data key in the
            // first 16 and the tweak key in the last 16.
            Bytes keys = random_bytes(rng, bits / 4), iv = random_bytes(rng, 16);
            Bytes pt = random_bytes(rng, len), want(len), got(len);
            AES_KEY ek, dk, tk;
            AES_set_encrypt_key(keys.data(), bits, &ek);
            AES_set_decrypt_key(keys.data(), bits, &dk);
            // The tweak is encrypted even when data is decrypted, so tk is an encryption record
            // and serves both directions.
            AES_set_encrypt_key(keys.data() + bits / 8, bits, &tk);
            if (bits == 128) {
                xts_aes128_key x;
                // Nettle takes both keys as one string, data key first, the same layout as keys.
                xts_aes128_set_encrypt_key(&x, keys.data());
                xts_aes128_encrypt_message(&x, iv.data(), len, want.data(), pt.data());
            } else {
                xts_aes256_key x;
                xts_aes256_set_encrypt_key(&x, keys.data());
                xts_aes256_encrypt_message(&x, iv.data(), len, want.data(), pt.data());
            }
            bitsliced_aes_xts_encrypt(pt.data(), got.data(), len, &ek, &tk, iv.data());
            EXPECT_EQ(to_hex(want), to_hex(got)) << bits << " " << len;
            Bytes inplace = pt;
            bitsliced_aes_xts_encrypt(inplace.data(), inplace.data(), len, &ek, &tk, iv.data());
            EXPECT_EQ(want, inplace) << bits << " " << len;

            bitsliced_aes_xts_decrypt(want.data(), got.data(), len, &dk, &tk, iv.data());
            EXPECT_EQ(pt, got) << bits << " " << len;
            // inplace holds ciphertext from the in-place encryption above, so this must bring back
            // pt.
            bitsliced_aes_xts_decrypt(inplace.data(), inplace.data(), len, &dk, &tk, iv.data());
            EXPECT_EQ(pt, inplace) << bits << " " << len;
        }
    }
}

} // namespace
