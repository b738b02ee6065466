// Published vectors (FIPS-197 Appendix C, SP 800-38A Appendix F) through
// every implementation, and the key-setup contracts.
#include <gtest/gtest.h>

#include <cstring>

#include "aes_test_util.h"

using namespace aes_test;

namespace {

// All fields are hex text. The tests take the key size from the length of the string: 48 digits
// give 24 bytes and so 192 bits.
struct BlockVector {
    const char *key, *pt, *ct;
};

const BlockVector kFips197[] = {
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
     "8ea2b7ca516745bfeafc49904b496089"},
};

// Four blocks, 64 bytes in all, shared by every key size and mode in the table below.
const char kSp800Plain[] = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                           "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

// The three results of encrypting kSp800Plain under one key. Each is 128 hex digits, so block i
// starts at digit 32 * i.
struct ModeVector {
    const char *key, *ecb, *cbc, *ctr;
};

const ModeVector kSp800[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c",
     "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3f8223207104725dd4",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7",
     "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "bd334f1d6e45f25ff712a214571fa5cc974104846d0ad3ad7734ecb3ecee4eefef7afd2270e2e60adce0ba2face6444e9a4b41ba738d6c72fb16691603c18e0e",
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd",
     "1abc932417521ca24f2b0459fe7e6e0b090339ec0aa6faefd5ccc2c6f4ce8e941e36b26bd1ebc670d1bd1d665620abf74f78a7f6d29809585a97daec58c6b050"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3ff067d8d8f9e24ecc7",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b",
     "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c52b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"},
};

class AesVectors : public ::testing::TestWithParam<Impl> {
protected:
    // The check must come before any call through I(), because running an instruction the
    // processor lacks would end the whole test program.
    void SetUp() override
    {
        if (!GetParam().available())
            GTEST_SKIP() << "processor lacks the instructions";
    }
    const TSRN_AES_IMPL &I() const { return *GetParam().impl; }
};

TEST_P(AesVectors, Fips197AppendixC)
{
    for (const auto &v : kFips197) {
        Bytes key = hex(v.key), pt = hex(v.pt);
        AES_KEY ek, dk;
        // The cast binds before the multiplication, so 16 key bytes give 128 bits.
        ASSERT_EQ(0, I().set_encrypt_key(key.data(), (int)key.size() * 8, &ek));
        ASSERT_EQ(0, I().set_decrypt_key(key.data(), (int)key.size() * 8, &dk));
        uint8_t buf[16];
        I().encrypt(pt.data(), buf, &ek);
        // One side is a std::string, so this compares the text and not the pointers.
        EXPECT_EQ(v.ct, to_hex(buf, 16)) << key.size() * 8;
        I().decrypt(buf, buf, &dk); // in place
        EXPECT_EQ(v.pt, to_hex(buf, 16)) << key.size() * 8;
    }
}

TEST_P(AesVectors, Sp800_38a)
{
    const Bytes pt = hex(kSp800Plain);
    const Bytes iv = hex("000102030405060708090a0b0c0d0e0f");
    // The last word is 0xfcfdfeff, so the step to the second block already carries out of the
    // lowest byte and gives 0xfcfdff00.
    const Bytes ctr0 = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    for (const auto &v : kSp800) {
        Bytes key = hex(v.key);
        const int bits = (int)key.size() * 8;
        AES_KEY ek, dk, bek, bdk;
        ASSERT_EQ(0, I().set_encrypt_key(key.data(), bits, &ek));
        ASSERT_EQ(0, I().set_decrypt_key(key.data(), bits, &dk));
        ASSERT_EQ(0, I().bulk_set_encrypt_key(key.data(), bits, &bek));
        ASSERT_EQ(0, I().bulk_set_decrypt_key(key.data(), bits, &bdk));
        Bytes out(64);
        // ECB has no chaining, so four separate single-block calls give the published result.
        for (int i = 0; i < 4; i++)
            I().encrypt(pt.data() + 16 * i, out.data() + 16 * i, &ek);
        EXPECT_EQ(v.ecb, to_hex(out)) << bits;

        Bytes ivc = iv;
        I().cbc_enc(pt.data(), out.data(), 64, &ek, ivc.data(), 1);
        EXPECT_EQ(v.cbc, to_hex(out)) << bits;
        // The last ciphertext block must be left in the IV. It begins at byte 48, which is digit
        // 96 of the hex text.
        EXPECT_EQ(std::string(v.cbc).substr(96), to_hex(ivc));
        ivc = iv;
        Bytes back(64);
        // Decrypts the ciphertext just produced, with the bulk schedule, so the expected output is
        // the common plaintext. The output goes to its own buffer, as out is still the source.
        I().cbc_dec(out.data(), back.data(), 64, &bdk, ivc.data(), 0);
        EXPECT_EQ(kSp800Plain, to_hex(back)) << bits;

        // The length here is a count of blocks, while the CBC routines above take bytes.
        I().ctr32(pt.data(), out.data(), 4, &bek, ctr0.data());
        EXPECT_EQ(v.ctr, to_hex(out)) << bits;
    }
}

INSTANTIATE_TEST_SUITE_P(All, AesVectors, ::testing::ValuesIn(all_impls()), impl_name);

// ---- key setup contracts ----

TEST(AesKeySetup, RoundCountsPerFamily)
{
    // Long enough for the largest size; the smaller sizes read only the first 16 or 24 bytes.
    const Bytes key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    for (int bits : {128, 192, 256}) {
        AES_KEY k;
        ASSERT_EQ(0, AES_set_encrypt_key(key.data(), bits, &k));
        // 128, 192 and 256 bits give 10, 12 and 14 here. The vector-permutation and AES-NI setups
        // store one less, 9, 11 and 13, so a record's round count must be read by the rules of the
        // family that wrote it.
        EXPECT_EQ(bits / 32 + 6, k.rounds);
        ASSERT_EQ(0, AES_set_decrypt_key(key.data(), bits, &k));
        EXPECT_EQ(bits / 32 + 6, k.rounds);
        if (tsrn_cap_ssse3()) {
            ASSERT_EQ(0, vperm_aes_set_encrypt_key(key.data(), bits, &k));
            EXPECT_EQ(bits / 32 + 5, k.rounds);
        }
        if (tsrn_cap_aesni()) {
            ASSERT_EQ(0, aesni_set_encrypt_key(key.data(), bits, &k));
            EXPECT_EQ(bits / 32 + 5, k.rounds);
        }
    }
}

TEST(AesKeySetup, BadArgumentsLeaveRecordUntouched)
{
    using SetKey = int (*)(const unsigned char *, int, AES_KEY *);
    std::vector<SetKey> fns = {AES_set_encrypt_key, AES_set_decrypt_key, ct64_aes_set_encrypt_key,
                               ct64_aes_set_decrypt_key};
    // These two are added only when the processor can run them; the four above need no check.
    if (tsrn_cap_aesni()) {
        fns.push_back(aesni_set_encrypt_key);
        fns.push_back(aesni_expand_decrypt_key);
    }
    // 64 bytes, so that even the 512-bit request names a key that really is that long and only the
    // size can be the reason for refusal.
    const uint8_t key[64] = {1};
    for (SetKey f : fns) {
        for (int bits : {0, 64, 100, 512}) {
            AES_KEY k;
            // The fill pattern makes a stray write visible: after the refused call every byte of
            // the record must still be 0xa5.
            std::memset(&k, 0xa5, sizeof(k));
            EXPECT_EQ(-2, f(key, bits, &k)) << bits;
            for (size_t i = 0; i < sizeof(k); i++)
                ASSERT_EQ(0xa5, reinterpret_cast<uint8_t *>(&k)[i]);
        }
        AES_KEY k;
        EXPECT_EQ(-1, f(nullptr, 128, &k));
        EXPECT_EQ(-1, f(key, 128, nullptr));
        // With both pointers null and a bad size the answer is still -1, so the null check comes
        // before the size check.
        EXPECT_EQ(-1, f(nullptr, 100, nullptr));
    }
}

TEST(AesKeySetup, DecryptScheduleIsReversedEncryptSchedule)
{
    std::mt19937_64 rng(7);
    for (int bits : {128, 192, 256}) {
        Bytes key = random_bytes(rng, 32);
        AES_KEY ek, dk;
        ASSERT_EQ(0, AES_set_encrypt_key(key.data(), bits, &ek));
        ASSERT_EQ(0, AES_set_decrypt_key(key.data(), bits, &dk));
        const int R = ek.rounds;
        // A round key is four words, so the last one starts at word 4 * R, which is word 40 for a
        // 128-bit key. Only the two outer keys are plain copies in swapped places. Those between
        // also go through InvMixColumns, so they are not compared here.
        EXPECT_EQ(0, std::memcmp(dk.round_keys, ek.round_keys + 4 * R, 16));
        EXPECT_EQ(0, std::memcmp(dk.round_keys + 4 * R, ek.round_keys, 16));
    }
}

// Both AES-NI key-schedule methods (chosen by AVX without XOP) give the
// table-driven round keys byte for byte.
TEST(AesKeySetup, AesniSchedulesMatchTableSchedule)
{
    if (!tsrn_cap_aesni())
        GTEST_SKIP();
    std::mt19937_64 rng(11);
    for (int method = 0; method < 2; method++) {
        // A new scope for each pass, so the cleared bit belongs to the second pass only. The first
        // pass uses the method that the processor's own bits select.
        TsrnCapScope scope;
        if (method == 1)
            scope.clear(1, 28); // no AVX: key-generation-assist method
        for (int trial = 0; trial < 20; trial++) {
            for (int bits : {128, 192, 256}) {
                Bytes key = random_bytes(rng, 32);
                AES_KEY t, a;
                ASSERT_EQ(0, AES_set_encrypt_key(key.data(), bits, &t));
                ASSERT_EQ(0, aesni_set_encrypt_key(key.data(), bits, &a));
                // The two families store different round counts for the same schedule. The lengths
                // below are therefore taken from t: 128 bits give 11 round keys, or 176 bytes.
                EXPECT_EQ(t.rounds - 1, a.rounds);
                EXPECT_EQ(to_hex((uint8_t *)t.round_keys, 16 * (t.rounds + 1)),
                          to_hex((uint8_t *)a.round_keys, 16 * (t.rounds + 1)))
                    << "bits " << bits << " method " << method;
                // The records are reused for the decryption schedules, whose inner round keys are
                // transformed ones and have to match as well.
                ASSERT_EQ(0, AES_set_decrypt_key(key.data(), bits, &t));
                ASSERT_EQ(0, aesni_expand_decrypt_key(key.data(), bits, &a));
                EXPECT_EQ(to_hex((uint8_t *)t.round_keys, 16 * (t.rounds + 1)),
                          to_hex((uint8_t *)a.round_keys, 16 * (t.rounds + 1)))
                    << "bits " << bits << " method " << method;
            }
        }
    }
}

// Round key 0 of a vector-permutation encryption record is in the changed
// basis, and the last slot of a decryption record is the permuted raw key.
TEST(AesKeySetup, VpermRecordLayout)
{
    if (!tsrn_cap_ssse3())
        GTEST_SKIP();
    // Each key byte equals its own index, so the expected text below reads directly as the
    // permutation: position 1 holds 09 because byte 9 moved there.
    const Bytes key = hex("000102030405060708090a0b0c0d0e0f");
    AES_KEY e, d;
    vperm_aes_set_encrypt_key(key.data(), 128, &e);
    vperm_aes_set_decrypt_key(key.data(), 128, &d);
    EXPECT_NE(0, std::memcmp(e.round_keys, key.data(), 16));
    // ShiftRows power 2 applied to 00..0f.
    EXPECT_EQ("0009020b040d060f08010a030c050e07", to_hex((uint8_t *)(d.round_keys + 4 * (d.rounds + 1)), 16));
}

} // namespace
