// CBC ciphertext stealing: RFC 3962 Appendix B (CS3), the three variants
// against a model built on Nettle's AES-CBC for every length up to four
// blocks, and the one-update contract and "cts_mode" parameter.
#include <nettle/aes.h>
#include <nettle/cbc.h>

#include <cstring>
#include <random>

#include "cipher_test_util.h"
#include "tessarn/proverr.h"

using namespace cipher_test;

namespace {

// "I would like the General Gau's Chicken, please, and wonton soup."
const char kRfc3962Plain[] =
    "4920776f756c64206c696b65207468652047656e6572616c20476175277320"
    "436869636b656e2c20706c656173652c20616e6420776f6e746f6e20736f75702e";
const char kRfc3962Key[] = "636869636b656e207465726979616b69";

// One known answer: the first len bytes of the plaintext, the CS3 ciphertext in hex, and the
// chaining value left afterwards. That value is the last block CBC produced, which CS3 puts ahead
// of the tail, so for 48 bytes next_iv is bytes 16 to 31 of out and not its end.
struct Rfc3962 {
    size_t len;
    const char *out, *next_iv;
} kRfc3962[] = {
    {17, "c6353568f2bf8cb4d8a580362da7ff7f97", "c6353568f2bf8cb4d8a580362da7ff7f"},
    {31, "fc00783e0efdb2c1d445d4c8eff7ed2297687268d6ecccc0c07b25e25ecfe5",
     "fc00783e0efdb2c1d445d4c8eff7ed22"},
    {32, "39312523a78662d5be7fcbcc98ebf5a897687268d6ecccc0c07b25e25ecfe584",
     "39312523a78662d5be7fcbcc98ebf5a8"},
    {47,
     "97687268d6ecccc0c07b25e25ecfe584b3fffd940c16a18c1b5549d2f838029e"
     "39312523a78662d5be7fcbcc98ebf5",
     "b3fffd940c16a18c1b5549d2f838029e"},
    {48,
     "97687268d6ecccc0c07b25e25ecfe5849dad8bbb96c4cdc03bc103e1a194bbd8"
     "39312523a78662d5be7fcbcc98ebf5a8",
     "9dad8bbb96c4cdc03bc103e1a194bbd8"},
    {64,
     "97687268d6ecccc0c07b25e25ecfe58439312523a78662d5be7fcbcc98ebf5a8"
     "4807efe836ee89a526730dbc2f7bc8409dad8bbb96c4cdc03bc103e1a194bbd8",
     "4807efe836ee89a526730dbc2f7bc840"},
};

// CBC over whole blocks with Nettle.
Bytes nettle_cbc(const Bytes &key, Bytes iv, const Bytes &in)
{
    // AES-128 whatever the key's length, so key must hold 16 bytes, and in must be a multiple of
    // 16 for cbc_encrypt. The iv is taken by value because Nettle overwrites it with the last
    // ciphertext block.
    aes128_ctx k;
    aes128_set_encrypt_key(&k, key.data());
    Bytes out(in.size());
    cbc_encrypt(&k, (nettle_cipher_func *)aes128_encrypt, 16, iv.data(), in.size(), out.data(),
                in.data());
    return out;
}

// Ciphertext stealing built from plain CBC of the zero-padded message.
Bytes model_cts(int variant, const Bytes &key, const Bytes &iv, const Bytes &pt)
{
    // Needs at least 16 bytes of pt: a shorter message pads to one block at most, and the step
    // back of 32 bytes below would leave the buffer.
    const size_t len = pt.size(), r = len % 16;
    Bytes padded(pt);
    padded.resize((len + 15) / 16 * 16, 0);
    Bytes c = nettle_cbc(key, iv, padded);
    // A single block has no neighbour to swap with, and CS1 and CS2 are plain CBC on whole blocks.
    // CS3 goes on, since it swaps the last two blocks even then.
    if (len == 16 || (r == 0 && variant != 3))
        return c;
    const size_t n = c.size() / 16, tail = r == 0 ? 16 : r;
    Bytes head(c.begin(), c.end() - 32);
    // The next-to-last block is cut to the tail and the last one kept whole. The cut bytes are not
    // lost: the padding there was zero, so decrypting the last block gives them back. With 17
    // bytes, c is 32 bytes, head is empty, cn1 is one byte (97 in the RFC vector) and cn is 16, so
    // the total is 17 again.
    Bytes cn1(c.end() - 32, c.end() - 32 + (long)tail), cn(c.end() - 16, c.end());
    (void)n;
    Bytes out(head);
    // CS1 keeps CBC order, with the short block before the full one. CS3 swaps them, as does CS2,
    // which reaches this point only with a partial tail.
    if (variant == 1) {
        out.insert(out.end(), cn1.begin(), cn1.end());
        out.insert(out.end(), cn.begin(), cn.end());
    } else {
        out.insert(out.end(), cn.begin(), cn.end());
        out.insert(out.end(), cn1.begin(), cn1.end());
    }
    return out;
}

// Shares a one-shot helper that selects the CTS variant through a parameter at initialisation.
class AesCts : public DefaultProviderTest {
protected:
    CipherRun run(const char *name, const char *variant, const Bytes &key, const Bytes &iv,
                  const Bytes &in, int enc)
    {
        EVP_CIPHER *c = EVP_CIPHER_fetch(libctx, name, nullptr);
        // EXPECT and not ASSERT, because gtest's fatal assertions work only in functions returning
        // void.
        EXPECT_NE(c, nullptr);
        // A writable copy for the parameter; variant may have at most seven characters plus the
        // terminator.
        char mode[8];
        std::strcpy(mode, variant);
        TSRN_PARAM p[] = {TSRN_PARAM_construct_utf8_string(TSRN_CIPHER_PARAM_CTS_MODE, mode, 0),
                          TSRN_PARAM_construct_end()};
        CipherRun r = crypt(c, key, iv, in, enc, {}, -1, p);
        EVP_CIPHER_free(c);
        return r;
    }
};

TEST_F(AesCts, Rfc3962AppendixB)
{
    const Bytes key = hex(kRfc3962Key), iv(16, 0), pt = hex(kRfc3962Plain);
    EVP_CIPHER *c = EVP_CIPHER_fetch(libctx, "AES-128-CBC-CTS", nullptr);
    ASSERT_NE(c, nullptr);
    for (const Rfc3962 &v : kRfc3962) {
        SCOPED_TRACE(v.len);
        const Bytes in(pt.begin(), pt.begin() + (long)v.len);
        char mode[] = "CS3";
        TSRN_PARAM p[] = {TSRN_PARAM_construct_utf8_string(TSRN_CIPHER_PARAM_CTS_MODE, mode, 0),
                          TSRN_PARAM_construct_end()};
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        ASSERT_EQ(EVP_CipherInit_with_params(ctx, c, key.data(), iv.data(), 1, p), 1);
        unsigned char out[64];
        int outl = 0;
        ASSERT_EQ(EVP_CipherUpdate(ctx, out, &outl, in.data(), (int)in.size()), 1);
        EXPECT_EQ(to_hex(Bytes(out, out + outl)), v.out);
        unsigned char next[16];
        // Read after the update, so this is the chaining value the message left behind, not the IV
        // given at initialisation.
        TSRN_PARAM g[] = {TSRN_PARAM_construct_octet_string(TSRN_CIPHER_PARAM_UPDATED_IV, next, 16),
                          TSRN_PARAM_construct_end()};
        ASSERT_EQ(EVP_CIPHER_CTX_get_params(ctx, g), 1);
        EXPECT_EQ(to_hex(Bytes(next, next + 16)), v.next_iv);
        EVP_CIPHER_CTX_free(ctx);

        CipherRun d = run("AES-128-CBC-CTS", "CS3", key, iv, hex(v.out), 0);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.out, in);
    }
    EVP_CIPHER_free(c);
}

TEST_F(AesCts, EveryVariantAndLengthAgainstTheModel)
{
    // A fixed seed, so a failing length fails again with the same key, IV and text.
    std::mt19937 rng(3962);
    const char *names[] = {"AES-128-CBC-CTS", "AES-192-CBC-CTS", "AES-256-CBC-CTS"};
    for (int variant = 1; variant <= 3; variant++) {
        const std::string mode = "CS" + std::to_string(variant);
        // Starts at 16 because less than one block is refused; up to 64 it meets every tail size
        // from 1 to 16 several times.
        for (size_t len = 16; len <= 64; len++) {
            Bytes key(16), iv(16), pt(len);
            for (auto *b : {&key, &iv, &pt})
                for (auto &x : *b)
                    x = (uint8_t)rng();
            CipherRun e = run(names[0], mode.c_str(), key, iv, pt, 1);
            ASSERT_TRUE(e.ok) << mode << " " << len;
            ASSERT_EQ(e.out, model_cts(variant, key, iv, pt)) << mode << " " << len;
            CipherRun d = run(names[0], mode.c_str(), key, iv, e.out, 0);
            ASSERT_TRUE(d.ok);
            ASSERT_EQ(d.out, pt) << mode << " " << len;
        }
        // The longer keys round-trip too.
        for (const char *name : {names[1], names[2]}) {
            // Round trip only, since the model knows just AES-128. The 41 bytes leave a 9-byte
            // tail, so all three variants really steal.
            const Bytes key(name == names[1] ? 24 : 32, 9), iv(16, 1), pt(41, 0x6f);
            CipherRun e = run(name, mode.c_str(), key, iv, pt, 1);
            ASSERT_TRUE(e.ok);
            EXPECT_EQ(run(name, mode.c_str(), key, iv, e.out, 0).out, pt) << name;
        }
    }
}

TEST_F(AesCts, OneUpdatePerInitialisation)
{
    EVP_CIPHER *c = EVP_CIPHER_fetch(libctx, "AES-128-CBC-CTS", nullptr);
    ASSERT_NE(c, nullptr);
    const Bytes key(16, 2), iv(16, 3), in(40, 4);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_CipherInit_with_params(ctx, c, key.data(), iv.data(), 1, nullptr), 1);
    unsigned char out[64];
    int outl = 0;
    // Less than one block is refused without using up the single update, so the 40-byte call after
    // it still succeeds.
    EXPECT_EQ(EVP_CipherUpdate(ctx, out, &outl, in.data(), 15), 0);
    ASSERT_EQ(EVP_CipherUpdate(ctx, out, &outl, in.data(), 40), 1);
    EXPECT_EQ(outl, 40);
    EXPECT_EQ(EVP_CipherUpdate(ctx, out, &outl, in.data(), 40), 0);
    // The update already wrote the whole message, 40 bytes in and 40 out, so final succeeds and
    // adds nothing.
    EXPECT_EQ(EVP_CipherFinal_ex(ctx, out, &outl), 1);
    EXPECT_EQ(outl, 0);
    // Re-initialised without an IV, the message starts from the last IV.
    const Bytes first(out, out + 40);
    ASSERT_EQ(EVP_CipherInit_with_params(ctx, nullptr, nullptr, nullptr, 1, nullptr), 1);
    ASSERT_EQ(EVP_CipherUpdate(ctx, out, &outl, in.data(), 40), 1);
    // Equal output shows that both the key and the IV given at the first initialisation were kept;
    // continuing from the updated chaining value would give a different ciphertext.
    EXPECT_EQ(Bytes(out, out + 40), first);
    // A null output buffer asks for the length.
    ASSERT_EQ(EVP_CipherInit_with_params(ctx, nullptr, nullptr, nullptr, 1, nullptr), 1);
    EXPECT_EQ(EVP_CipherUpdate(ctx, nullptr, &outl, in.data(), 33), 1);
    EXPECT_EQ(outl, 33);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
}

TEST_F(AesCts, ModeParameter)
{
    EVP_CIPHER *c = EVP_CIPHER_fetch(libctx, "AES-256-CBC-CTS", nullptr);
    ASSERT_NE(c, nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    const Bytes key(32, 1), iv(16, 2);
    ASSERT_EQ(EVP_CipherInit_with_params(ctx, c, key.data(), iv.data(), 1, nullptr), 1);
    char name[8] = {0};
    // g points at name, so the same array serves both queries and each one overwrites the previous
    // answer.
    TSRN_PARAM g[] = {TSRN_PARAM_construct_utf8_string(TSRN_CIPHER_PARAM_CTS_MODE, name, sizeof(name)),
                      TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_CIPHER_CTX_get_params(ctx, g), 1);
    // No parameters were passed at initialisation, so this is the default variant.
    EXPECT_STREQ(name, "CS1");
    // Lower case is accepted, and the context reports the canonical upper-case name.
    char cs2[] = "cs2";
    TSRN_PARAM s[] = {TSRN_PARAM_construct_utf8_string(TSRN_CIPHER_PARAM_CTS_MODE, cs2, 0),
                      TSRN_PARAM_construct_end()};
    ASSERT_EQ(EVP_CIPHER_CTX_set_params(ctx, s), 1);
    ASSERT_EQ(EVP_CIPHER_CTX_get_params(ctx, g), 1);
    EXPECT_STREQ(name, "CS2");
    char bad[] = "CS4";
    TSRN_PARAM b[] = {TSRN_PARAM_construct_utf8_string(TSRN_CIPHER_PARAM_CTS_MODE, bad, 0),
                      TSRN_PARAM_construct_end()};
    // An unknown variant makes the call fail with a reason code instead of leaving the old mode
    // silently in force.
    EXPECT_EQ(EVP_CIPHER_CTX_set_params(ctx, b), 0);
    EXPECT_EQ(last_reason(), PROV_R_FAILED_TO_SET_PARAMETER);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
}

}  // namespace
