// The 512-bit vector AES routines: their eligibility tests on forced
// capability vectors and the CBC dispatcher's hand-offs (both run on any
// processor), and, where the processor has AVX-512 with VAES, every routine
// against the AES-NI routines and the portable modes over many lengths,
// splits, key sizes, in place and at an inaccessible page.
#include <gtest/gtest.h>

#include <cstring>

#include "aes_test_util.h"
#include "crypto/modes.h"
#include "guard_page.h"

using namespace aes_test;

namespace {

// Adapts the portable block routine to the callback form of CRYPTO_cfb128_encrypt, which passes
// the key as an untyped pointer. The key must be a record made by AES_set_encrypt_key.
void table_enc(const unsigned char in[16], unsigned char out[16], const void *key)
{
    AES_encrypt_block(in, out, static_cast<const AES_KEY *>(key));
}

// Word 2 / word 3 bits.
constexpr int F = 16, DQ = 17, BW = 30, VL = 31, VBMI2 = 6, VAES = 9, VPCLMUL = 10;

// One eligibility test with the value it returns when all its bits are set, and the bits it needs
// in words 2 and 3.
struct Eligibility {
    const char *name;
    int (*test)();
    int value;
    std::vector<int> word2, word3;
};

TEST(Wide512Eligibility, EveryBitIsRequired)
{
    // A non-zero answer is not always 1. For cfb it is the VAES bit itself, 1 << 9 = 0x200; for
    // xts it is the three word 3 bits together, 0x40 + 0x200 + 0x400 = 0x640.
    const Eligibility rows[] = {
        {"cfb", aes_cfb128_vaes_capable, 0x200, {F, DQ, BW, VL}, {VAES}},
        {"cbc", aes_cbc_decrypt_vaes_capable, 1, {F, DQ, BW, VL}, {VAES}},
        {"xts", aes_xts_avx512_capable, 0x640, {F, DQ, BW, VL}, {VBMI2, VAES, VPCLMUL}},
    };
    EXPECT_EQ(1, aes_cbc_vaes_built());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TsrnCapScope scope;
        auto words = scope.saved();
        // The needed bits are added to the saved vector, so the test works on any processor. Only
        // the eligibility functions run under it, not the vector code.
        for (int b : row.word2)
            words[2] |= 1u << b;
        for (int b : row.word3)
            words[3] |= 1u << b;
        scope.set(words);
        EXPECT_EQ(row.value, row.test());
        for (int word : {2, 3})
            for (int b : word == 2 ? row.word2 : row.word3) {
                SCOPED_TRACE(testing::Message() << "word " << word << " bit " << b);
                // Starts again from the full set each time, so exactly one needed bit is missing
                // and a zero answer can be traced to that bit.
                auto w = words;
                w[word] &= ~(1u << b);
                scope.set(w);
                EXPECT_EQ(0, row.test());
            }
    }
}

// What the dispatcher hands on without its kernels (runs anywhere with AES-NI).
TEST(Wide512Cbc, DispatcherHandOffs)
{
    if (!has_aesni())
        GTEST_SKIP() << "processor lacks the AES instructions";
    std::mt19937_64 rng(0xcbc);
    const Bytes key = random_bytes(rng, 16), iv = random_bytes(rng, 16), msg = random_bytes(rng, 80);
    AES_KEY ek, dk;
    ASSERT_EQ(0, aesni_set_encrypt_key(key.data(), 128, &ek));
    ASSERT_EQ(0, aesni_expand_decrypt_key(key.data(), 128, &dk));

    // Encryption is the AES-NI routine's.
    Bytes want(80), got(80), iv1 = iv, iv2 = iv;
    aesni_cbc_encrypt(msg.data(), want.data(), 80, &ek, iv1.data(), 1);
    aes_cbc_decrypt_vaes(msg.data(), got.data(), 80, &ek, iv2.data(), 1);
    EXPECT_EQ(want, got);
    EXPECT_EQ(iv1, iv2);

    // Decryption of less than a block, or of nothing, writes nothing.
    for (size_t len : {0, 8, 15}) {
        Bytes out(16, 0xaa), v = iv;
        aes_cbc_decrypt_vaes(msg.data(), out.data(), len, &dk, v.data(), 0);
        EXPECT_EQ(Bytes(16, 0xaa), out);
        EXPECT_EQ(iv, v);
    }

    // A record with another round count goes to the AES-NI routine, with
    // the length as given.
    AES_KEY odd = dk;
    // AES-NI key setup stores 9, 11 or 13, so 10 never comes from it. The length of 40 is two
    // blocks and 8 bytes, which shows whether the tail reaches the other routine or is cut off on
    // the way.
    odd.rounds = 10;
    Bytes a(40, 0), b(40, 0), va = iv, vb = iv;
    aesni_cbc_encrypt(msg.data(), a.data(), 40, &odd, va.data(), 0);
    aes_cbc_decrypt_vaes(msg.data(), b.data(), 40, &odd, vb.data(), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(va, vb);
}

class Wide512 : public ::testing::Test {
protected:
    // AES-NI is asked for as well, because the tests set up their keys with its routines and two
    // of them also take their expected output from it.
    static bool runnable(int (*test)())
    {
        return has_aesni() && test() != 0;
    }
};

TEST_F(Wide512, CfbEqualsPortable)
{
    if (!runnable(aes_cfb128_vaes_capable))
        GTEST_SKIP() << "processor lacks AVX-512 with VAES";
    std::mt19937_64 rng(0xcfb);
    for (size_t key_len : {16, 24, 32}) {
        const Bytes key = random_bytes(rng, key_len);
        // The same key in two record forms: the portable one for the expected output and the
        // AES-NI one for the routines under test. Both are encryption schedules, since CFB uses
        // the forward cipher in both directions.
        AES_KEY table, ni;
        ASSERT_EQ(0, AES_set_encrypt_key(key.data(), (int)key_len * 8, &table));
        ASSERT_EQ(0, aesni_set_encrypt_key(key.data(), (int)key_len * 8, &ni));
        for (size_t len : {0, 1, 15, 16, 17, 63, 64, 255, 256, 257, 300, 1000, 4096}) {
            for (int dec = 0; dec < 2; dec++) {
                // A piece of 0 stands for the whole message in one call. The others split it so
                // that calls start and end inside a block and must carry the state on.
                for (size_t piece : {(size_t)0, (size_t)1, (size_t)5, (size_t)300}) {
                    SCOPED_TRACE(testing::Message() << key_len << " len " << len << " piece " << piece
                                                    << (dec ? " dec" : " enc"));
                    const Bytes msg = random_bytes(rng, len), iv = random_bytes(rng, 16);
                    Bytes want(len), want_iv = iv;
                    int want_num = 0;
                    CRYPTO_cfb128_encrypt(msg.data(), want.data(), len, &table, want_iv.data(), &want_num, !dec,
                                          table_enc);
                    GuardedBuffer in(len), out(len);
                    // An empty vector may have a null data pointer, which must not be given to
                    // memcpy.
                    if (len)
                        std::memcpy(in.data(), msg.data(), len);
                    Bytes v = iv;
                    uint64_t num = 0;
                    auto fn = dec ? aes_cfb128_vaes_decrypt : aes_cfb128_vaes_encrypt;
                    // The test on at == 0 gives an empty message its one call. Length 17 in pieces
                    // of 5 runs as 5, 5, 5 and 2 bytes and leaves num at 1.
                    for (size_t at = 0; at < len || at == 0; at += piece ? piece : len) {
                        const size_t n = piece && piece < len - at ? piece : len - at;
                        fn(in.data() + at, out.data() + at, n, &ni, v.data(), &num);
                        // Without this an empty message with piece 0 would loop forever, since the
                        // step is then 0 and at never moves.
                        if (len == 0)
                            break;
                    }
                    EXPECT_EQ(to_hex(want), to_hex(out.data(), len));
                    // The IV and the offset are compared as well as the data, because a later call
                    // would continue from them.
                    EXPECT_EQ(to_hex(want_iv), to_hex(v));
                    EXPECT_EQ((uint64_t)want_num, num);
                    // In place, one call.
                    Bytes buf = msg, v2 = iv;
                    uint64_t num2 = 0;
                    fn(buf.data(), buf.data(), len, &ni, v2.data(), &num2);
                    EXPECT_EQ(want, buf);
                }
            }
        }
    }
}

TEST_F(Wide512, XtsEqualsAesni)
{
    if (!runnable(aes_xts_avx512_capable))
        GTEST_SKIP() << "processor lacks AVX-512 with VAES and VPCLMULQDQ";
    std::mt19937_64 rng(0x515);
    struct Pair {
        int bits;
        // Taking the type from one routine makes the compiler check that the other three have the
        // same signature.
        decltype(&aes_xts128_avx512_encrypt) enc, dec;
    };
    for (const Pair &p : {Pair{128, aes_xts128_avx512_encrypt, aes_xts128_avx512_decrypt},
                          Pair{256, aes_xts256_avx512_encrypt, aes_xts256_avx512_decrypt}}) {
        const Bytes k1 = random_bytes(rng, p.bits / 8), k2 = random_bytes(rng, p.bits / 8);
        AES_KEY ek, dk, tk;
        ASSERT_EQ(0, aesni_set_encrypt_key(k1.data(), p.bits, &ek));
        ASSERT_EQ(0, aesni_expand_decrypt_key(k1.data(), p.bits, &dk));
        // An encryption schedule for the tweak key, used by both directions; only the data key has
        // a separate decryption schedule.
        ASSERT_EQ(0, aesni_set_encrypt_key(k2.data(), p.bits, &tk));
        std::vector<size_t> lens;
        // Each length up to 600 covers every remainder modulo 16 at many block counts. 4111 adds
        // 15 bytes to 256 blocks, for a long run with a partial tail.
        for (size_t l = 0; l <= 600; l++)
            lens.push_back(l);
        lens.push_back(4096);
        lens.push_back(4111);
        for (size_t len : lens) {
            SCOPED_TRACE(testing::Message() << p.bits << " len " << len);
            const Bytes msg = random_bytes(rng, len), iv = random_bytes(rng, 16);
            // Both outputs start from the same fill, so bytes that neither routine writes still
            // compare equal.
            Bytes want(len, 0x5a), back(len, 0x5a);
            aesni_xts_enc(msg.data(), want.data(), len, &ek, &tk, iv.data());
            GuardedBuffer in(len), out(len);
            if (len) {
                std::memcpy(in.data(), msg.data(), len);
                std::memset(out.data(), 0x5a, len);
            }
            p.enc(in.data(), out.data(), len, &ek, &tk, iv.data());
            ASSERT_EQ(to_hex(want), to_hex(out.data(), len));
            p.dec(out.data(), out.data(), len, &dk, &tk, iv.data());
            // From 16 bytes on the round trip must return the message. Below that the buffer must
            // still equal what encryption left, so decryption may not change it.
            ASSERT_EQ(len < 16 ? to_hex(want) : to_hex(msg), to_hex(out.data(), len));
        }
    }
}

TEST_F(Wide512, CbcDecryptEqualsAesni)
{
    if (!runnable(aes_cbc_decrypt_vaes_capable))
        GTEST_SKIP() << "processor lacks AVX-512 with VAES";
    std::mt19937_64 rng(0xcbd);
    for (size_t key_len : {16, 24, 32}) {
        const Bytes key = random_bytes(rng, key_len);
        AES_KEY dk;
        ASSERT_EQ(0, aesni_expand_decrypt_key(key.data(), (int)key_len * 8, &dk));
        // Goes up in whole blocks to 304 and then in steps of 40, so the later lengths alternate
        // between an 8-byte tail and none: 344 is 21 blocks and 8 bytes, 384 is 24 blocks.
        for (size_t len = 16; len <= 1024 + 40; len += (len < 300 ? 16 : 40)) {
            SCOPED_TRACE(testing::Message() << key_len << " len " << len);
            const Bytes msg = random_bytes(rng, len), iv = random_bytes(rng, 16);
            Bytes want(len, 0x77), want_iv = iv;
            // The reference gets the length rounded down to whole blocks, so its tail keeps the
            // 0x77 fill. The routine under test gets the full length and must leave the same tail.
            aesni_cbc_encrypt(msg.data(), want.data(), len & ~(size_t)15, &dk, want_iv.data(), 0);
            GuardedBuffer in(len), out(len);
            std::memcpy(in.data(), msg.data(), len);
            std::memset(out.data(), 0x77, len);
            Bytes v = iv;
            aes_cbc_decrypt_vaes(in.data(), out.data(), len, &dk, v.data(), 0);
            ASSERT_EQ(to_hex(want), to_hex(out.data(), len)); // trailing bytes untouched
            ASSERT_EQ(want_iv, v);
            Bytes buf = msg, v2 = iv;
            aes_cbc_decrypt_vaes(buf.data(), buf.data(), len & ~(size_t)15, &dk, v2.data(), 0);
            // Only whole blocks are compared, as the tails differ by design: buf still holds
            // message bytes there, while want holds the fill.
            ASSERT_EQ(Bytes(want.begin(), want.begin() + (long)(len & ~(size_t)15)),
                      Bytes(buf.begin(), buf.begin() + (long)(len & ~(size_t)15)));
        }
    }
}

} // namespace
