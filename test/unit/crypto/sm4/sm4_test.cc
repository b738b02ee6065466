// SM4: the GB/T 32907 examples, the key schedule, in-place use and
// libgcrypt on random keys and blocks.
#include <gtest/gtest.h>

#include "../block_cipher_test_util.h"
#include "crypto/sm4.h"

using namespace bc_test;

namespace {

// Checks the SM4 key schedule and the single-block calls on one fixed key, then on random keys
// against libgcrypt, and hands the counter-mode routine to the shared check_ctr32. Each test first
// expands its key into a local SM4_KEY, and that one schedule serves both encryption and
// decryption. The standard example uses the same 16 bytes as key and plaintext, so kKey is also
// passed as the input block.
const Bytes kKey = hex("0123456789abcdeffedcba9876543210");

TEST(Sm4, StandardExample)
{
    SM4_KEY ks;
    ASSERT_EQ(1, tsrn_sm4_set_key(kKey.data(), &ks));
    // Round keys of the example: the first and the last.
    EXPECT_EQ(0xf12186f9u, ks.rk[0]);
    EXPECT_EQ(0x9124a012u, ks.rk[31]);
    Bytes ct(16), pt(16);
    tsrn_sm4_encrypt(kKey.data(), ct.data(), &ks);
    EXPECT_EQ("681edf34d206965e86b3e94f536e4246", to_hex(ct));
    tsrn_sm4_decrypt(ct.data(), pt.data(), &ks);
    EXPECT_EQ(kKey, pt);
    // In place gives the same results.
    Bytes buf = kKey;
    tsrn_sm4_encrypt(buf.data(), buf.data(), &ks);
    EXPECT_EQ(ct, buf);
    tsrn_sm4_decrypt(buf.data(), buf.data(), &ks);
    EXPECT_EQ(kKey, buf);
}

TEST(Sm4, MillionFoldEncryption)
{
    SM4_KEY ks;
    tsrn_sm4_set_key(kKey.data(), &ks);
    Bytes buf = kKey;
    // Each output is the next input, so an error in any round carries through to the final value.
    for (int i = 0; i < 1000000; i++)
        tsrn_sm4_encrypt(buf.data(), buf.data(), &ks);
    EXPECT_EQ("595298c7c6fd271f0402f804c33d3f66", to_hex(buf));
}

TEST(Sm4, MatchesLibgcrypt)
{
    // The fixed seed gives the same keys and blocks on every run, so a failure can be reproduced.
    std::mt19937_64 rng(32907);
    for (int i = 0; i < 200; i++) {
        const Bytes key = random_bytes(rng, 16), pt = random_bytes(rng, 64);
        SM4_KEY ks;
        tsrn_sm4_set_key(key.data(), &ks);
        Bytes ct(64), back(64);
        // ECB treats blocks independently, so four single-block calls at offsets 0, 16, 32 and 48
        // must equal one 64-byte libgcrypt call.
        for (size_t off = 0; off < 64; off += 16) {
            tsrn_sm4_encrypt(pt.data() + off, ct.data() + off, &ks);
            tsrn_sm4_decrypt(ct.data() + off, back.data() + off, &ks);
        }
        ASSERT_EQ(to_hex(gcry(GCRY_CIPHER_SM4, GCRY_CIPHER_MODE_ECB, key, {}, pt, true)), to_hex(ct));
        ASSERT_EQ(pt, back);
    }
}

} // namespace

namespace {

TEST(Sm4, CounterModeRoutine)
{
    SM4_KEY ks;
    tsrn_sm4_set_key(kKey.data(), &ks);
    // The lambda captures nothing: the schedule reaches it through the untyped k, which it casts
    // back to SM4_KEY.
    check_ctr32(tsrn_sm4_ctr32_encrypt_blocks,
                [](const unsigned char *in, unsigned char *out, const void *k) {
                    tsrn_sm4_encrypt(in, out, static_cast<const SM4_KEY *>(k));
                },
                &ks);
}

} // namespace
