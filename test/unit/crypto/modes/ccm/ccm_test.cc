// CCM over every AES routine set: published examples, Wycheproof, random
// parameters against an independent library, the length and call limits,
// the adapter's wipe on a failed decryption, and buffers at a guard page.
#include <gtest/gtest.h>

#include <nettle/aes.h>
#include <nettle/ccm.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "../mode_engine_test_util.h"
#include "guard_page.h"

using namespace mode_test;

namespace {

// A portable CCM bulk routine over the block function of the test, so the
// bulk entry points are checked against the block-at-a-time ones.
block128_f g_bulk_block;

void bulk_ccm(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
              const unsigned char ivec[16], unsigned char mac[16], bool enc)
{
    unsigned char ctr[16], s[16];
    memcpy(ctr, ivec, 16);
    for (size_t b = 0; b < blocks; b++, in += 16, out += 16) {
        g_bulk_block(ctr, s, key);
        for (int i = 15; i >= 8 && ++ctr[i] == 0; i--) {
        }
        unsigned char p[16];
        for (int i = 0; i < 16; i++)
            p[i] = enc ? in[i] : (unsigned char)(in[i] ^ s[i]);
        for (int i = 0; i < 16; i++) {
            out[i] = (unsigned char)(in[i] ^ s[i]);
            mac[i] ^= p[i];
        }
        g_bulk_block(mac, mac, key);
    }
}

void bulk_enc(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
              const unsigned char ivec[16], unsigned char mac[16])
{
    bulk_ccm(in, out, blocks, key, ivec, mac, true);
}

void bulk_dec(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
              const unsigned char ivec[16], unsigned char mac[16])
{
    bulk_ccm(in, out, blocks, key, ivec, mac, false);
}

// The bulk routines the tests hand the engine: the set's own or the
// portable ones above.
ccm128_f g_stream_enc, g_stream_dec;

struct Message {
    Bytes nonce, aad, pt;
    size_t M;
};

inline size_t L_of(const Message &m) { return 15 - m.nonce.size(); }

// Encrypts through the adapter; returns ciphertext || tag. `where` may be
// the plaintext itself (in place) or a separate buffer of the same length.
Bytes seal(CCM128_CONTEXT &ctx, const Message &m, bool bulk, bool in_place)
{
    EXPECT_EQ(1, ccm_adapter_set_iv(&ctx, m.nonce.data(), m.nonce.size(), m.pt.size()));
    EXPECT_EQ(1, ccm_adapter_set_aad(&ctx, m.aad.data(), m.aad.size()));
    Bytes buf = m.pt, out(m.pt.size()), tag(m.M);
    unsigned char *dst = in_place ? buf.data() : out.data();
    EXPECT_EQ(1, ccm_adapter_auth_encrypt(&ctx, bulk ? g_stream_enc : nullptr, buf.data(), dst,
                                          m.pt.size(), tag.data(), m.M));
    Bytes r(dst, dst + m.pt.size());
    r.insert(r.end(), tag.begin(), tag.end());
    return r;
}

// Decrypts ciphertext || tag through the adapter; returns 1/0 and the
// output buffer as the adapter left it.
int open(CCM128_CONTEXT &ctx, const Message &m, const Bytes &sealed, bool bulk, bool in_place,
         Bytes &out)
{
    const size_t n = sealed.size() - m.M;
    EXPECT_EQ(1, ccm_adapter_set_iv(&ctx, m.nonce.data(), m.nonce.size(), n));
    EXPECT_EQ(1, ccm_adapter_set_aad(&ctx, m.aad.data(), m.aad.size()));
    Bytes buf(sealed.begin(), sealed.begin() + n);
    out.assign(n, 0xee);
    unsigned char *dst = in_place ? buf.data() : out.data();
    const int ok = ccm_adapter_auth_decrypt(&ctx, bulk ? g_stream_dec : nullptr, buf.data(), dst, n,
                                            sealed.data() + n, m.M);
    if (in_place)
        out = buf;
    return ok;
}

class Ccm : public AesSetTest {
protected:
    void SetUp() override
    {
        AesSetTest::SetUp();
        g_bulk_block = GetParam().enc;
        g_stream_enc = GetParam().ccm_enc != nullptr ? GetParam().ccm_enc : bulk_enc;
        g_stream_dec = GetParam().ccm_dec != nullptr ? GetParam().ccm_dec : bulk_dec;
    }

    // Every way through the engine gives `want` and opens back to the plaintext.
    void check(const Bytes &key, const Message &m, const Bytes &want)
    {
        AesKey k(GetParam(), key);
        CCM128_CONTEXT ctx;
        CRYPTO_ccm128_init(&ctx, (unsigned)m.M, (unsigned)L_of(m), &k.ek, GetParam().enc);
        for (int bulk = 0; bulk < 2; bulk++) {
            for (int in_place = 0; in_place < 2; in_place++) {
                SCOPED_TRACE(testing::Message() << "bulk " << bulk << " in place " << in_place);
                const Bytes sealed = seal(ctx, m, bulk, in_place);
                EXPECT_EQ(to_hex(want), to_hex(sealed));
                Bytes back;
                EXPECT_EQ(1, open(ctx, m, sealed, bulk, in_place, back));
                EXPECT_EQ(m.pt, back);
            }
        }
    }
};

Bytes counting(size_t n, uint8_t from)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (uint8_t)(from + i);
    return b;
}

TEST_P(Ccm, PublishedExamples)
{
    // SP 800-38C Appendix C, examples 1 to 4 (example 4 has 2^16 bytes of
    // associated data, which takes the FF FE length form).
    const Bytes k1 = hex("404142434445464748494a4b4c4d4e4f");
    check(k1, {hex("10111213141516"), counting(8, 0), counting(4, 0x20), 4},
          hex("7162015b4dac255d"));
    check(k1, {hex("1011121314151617"), counting(16, 0), counting(16, 0x20), 6},
          hex("d2a1f0e051ea5f62081a7792073d593d1fc64fbfaccd"));
    check(k1, {hex("101112131415161718191a1b"), counting(20, 0), counting(24, 0x20), 8},
          hex("e3b201a9f5b71a7a9b1ceaeccd97e70b6176aad9a4428aa5484392fbc1b09951"));
    check(k1, {hex("101112131415161718191a1b1c"), counting(65536, 0), counting(32, 0x20), 14},
          hex("69915dad1e84c6376a68c2967e4dab615ae0fd1faec44cc484828529463ccf72"
              "b4ac6bec93e8598e7f0dadbcea5b"));
    // RFC 3610 section 8, packet vector 1.
    check(hex("c0c1c2c3c4c5c6c7c8c9cacbcccdcecf"),
          {hex("00000003020100a0a1a2a3a4a5"), counting(8, 0), counting(23, 8), 8},
          hex("588c979a61c663d2f066d0c2c0f989806d5f6b61dac38417e8d12cfdf926e0"));
}

// Wycheproof: parameters outside M in {4, 6, ..., 16} and nonces of 7 to
// 13 bytes are refused before the engine (as the provider does); the rest
// must seal to the listed output when valid and fail to open, leaving no
// plaintext, when not.
TEST_P(Ccm, Wycheproof)
{
    const auto cases = read_wycheproof(TESSARN_TEST_VECTORS_DIR "/wycheproof/aes_ccm_test.json");
    ASSERT_GE(cases.size(), 500u);
    size_t ran = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what());
        const Bytes key = c.bytes("key"), tag = c.bytes("tag");
        Message m{c.bytes("iv"), c.bytes("aad"), c.bytes("msg"), tag.size()};
        Bytes sealed = c.bytes("ct");
        sealed.insert(sealed.end(), tag.begin(), tag.end());
        const bool valid = c["result"] == "valid";
        const bool params_ok = m.nonce.size() >= 7 && m.nonce.size() <= 13 && m.M >= 4 &&
                               m.M <= 16 && m.M % 2 == 0;
        if (!params_ok) {
            EXPECT_FALSE(valid);
            continue;
        }
        ran++;
        AesKey k(GetParam(), key);
        CCM128_CONTEXT ctx;
        CRYPTO_ccm128_init(&ctx, (unsigned)m.M, (unsigned)L_of(m), &k.ek, GetParam().enc);
        if (valid) {
            EXPECT_EQ(to_hex(sealed), to_hex(seal(ctx, m, false, false)));
        }
        for (int bulk = 0; bulk < 2; bulk++) {
            Bytes out;
            EXPECT_EQ(valid ? 1 : 0, open(ctx, m, sealed, bulk, bulk == 1, out));
            EXPECT_EQ(valid ? m.pt : Bytes(out.size(), 0), out);
        }
    }
    EXPECT_GE(ran, 400u);
}

// Random tag and length-field sizes, associated data across the 2-byte /
// FF FE boundary and messages with every tail length, against Nettle.
TEST_P(Ccm, MatchesNettle)
{
    std::mt19937_64 rng(0xcc3);
    const size_t aad_lens[] = {0, 1, 13, 14, 15, 16, 17, 31, 65279, 65280, 65281};
    for (int iter = 0; iter < 120; iter++) {
        const Bytes key = aes_test::random_bytes(rng, iter % 2 ? 32 : 16);
        const size_t L = 2 + rng() % 7;
        Message m;
        m.M = 4 + 2 * (rng() % 7);
        m.nonce = aes_test::random_bytes(rng, 15 - L);
        m.aad = aes_test::random_bytes(rng, aad_lens[iter % 11]);
        m.pt = aes_test::random_bytes(rng, iter < 100 ? (size_t)iter : 1000 + rng() % 3000);

        Bytes want(m.pt.size() + m.M);
        if (key.size() == 16) {
            aes128_ctx nk;
            aes128_set_encrypt_key(&nk, key.data());
            ccm_encrypt_message(&nk, (nettle_cipher_func *)aes128_encrypt, m.nonce.size(), m.nonce.data(),
                                m.aad.size(), m.aad.data(), m.M, want.size(), want.data(), m.pt.data());
        } else {
            aes256_ctx nk;
            aes256_set_encrypt_key(&nk, key.data());
            ccm_encrypt_message(&nk, (nettle_cipher_func *)aes256_encrypt, m.nonce.size(), m.nonce.data(),
                                m.aad.size(), m.aad.data(), m.M, want.size(), want.data(), m.pt.data());
        }
        SCOPED_TRACE(testing::Message() << "M " << m.M << " L " << L << " aad " << m.aad.size()
                                        << " msg " << m.pt.size());
        check(key, m, want);
    }
}

TEST_P(Ccm, NonceAndLengthChecks)
{
    AesKey k(GetParam(), hex("404142434445464748494a4b4c4d4e4f"));
    CCM128_CONTEXT ctx;
    CRYPTO_ccm128_init(&ctx, 8, 2, &k.ek, GetParam().enc);
    const Bytes n14 = counting(14, 0x10);
    unsigned char buf[64] = {0}, tag[16];

    // L = 2 takes 13 nonce bytes: 12 are refused, 14 are cut to 13.
    EXPECT_EQ(-1, CRYPTO_ccm128_set_iv(&ctx, n14.data(), 12, 5));
    ASSERT_EQ(0, CRYPTO_ccm128_set_iv(&ctx, n14.data(), 14, 5));
    ASSERT_EQ(0, CRYPTO_ccm128_encrypt(&ctx, buf, buf, 5));
    Bytes t14(8);
    ASSERT_EQ(8u, CRYPTO_ccm128_get_tag(&ctx, t14.data(), 8));
    ASSERT_EQ(0, CRYPTO_ccm128_set_iv(&ctx, n14.data(), 13, 5));
    memset(buf, 0, sizeof(buf));
    ASSERT_EQ(0, CRYPTO_ccm128_encrypt(&ctx, buf, buf, 5));
    Bytes t13(8);
    ASSERT_EQ(8u, CRYPTO_ccm128_get_tag(&ctx, t13.data(), 8));
    EXPECT_EQ(t13, t14);

    // Only a tag of exactly M bytes is given out.
    EXPECT_EQ(0u, CRYPTO_ccm128_get_tag(&ctx, tag, 10));
    EXPECT_EQ(0u, CRYPTO_ccm128_get_tag(&ctx, tag, 6));
    EXPECT_EQ(0, ccm_adapter_get_tag(&ctx, tag, 16));
    EXPECT_EQ(1, ccm_adapter_get_tag(&ctx, tag, 8));

    // A length that does not fit in L = 2 bytes is accepted by set_iv and
    // refused by the message call, which writes nothing.
    Bytes big(65536, 0x5a);
    ASSERT_EQ(0, CRYPTO_ccm128_set_iv(&ctx, n14.data(), 13, big.size()));
    EXPECT_EQ(-1, CRYPTO_ccm128_encrypt(&ctx, big.data(), big.data(), big.size()));
    EXPECT_EQ(Bytes(65536, 0x5a), big);
    // A message shorter or longer than announced.
    for (size_t len : {9u, 11u}) {
        ASSERT_EQ(0, CRYPTO_ccm128_set_iv(&ctx, n14.data(), 13, 10));
        memset(buf, 0x33, sizeof(buf));
        EXPECT_EQ(-1, CRYPTO_ccm128_encrypt(&ctx, buf, buf + 32, len));
        ASSERT_EQ(0, CRYPTO_ccm128_set_iv(&ctx, n14.data(), 13, 10));
        EXPECT_EQ(-1, CRYPTO_ccm128_decrypt_bulk(&ctx, buf, buf + 32, len, g_stream_dec));
        EXPECT_EQ(Bytes(64, 0x33), Bytes(buf, buf + 64));
    }
    // The adapter wipes the output on a length mismatch too.
    ASSERT_EQ(1, ccm_adapter_set_iv(&ctx, n14.data(), 13, 10));
    memset(buf, 0x33, sizeof(buf));
    EXPECT_EQ(0, ccm_adapter_auth_decrypt(&ctx, nullptr, buf, buf + 32, 11, tag, 8));
    EXPECT_EQ(Bytes(11, 0), Bytes(buf + 32, buf + 43));
    EXPECT_EQ(0, ccm_adapter_auth_encrypt(&ctx, nullptr, buf, buf + 32, 11, tag, 8));
}

// Encryption is charged two block calls per block plus one; past 2^61 under
// one key every encryption fails until the key is set again. Decryption is
// never limited.
TEST_P(Ccm, CallLimitIsSticky)
{
    AesKey k(GetParam(), hex("000102030405060708090a0b0c0d0e0f"));
    CCM128_CONTEXT ctx;
    CRYPTO_ccm128_init(&ctx, 16, 8, &k.ek, GetParam().enc);
    const unsigned char nonce[7] = {1, 2, 3, 4, 5, 6, 7};
    unsigned char buf[32] = {0};

    // 32 bytes without associated data cost B0 + 5 = 6 calls.
    ctx.cipher_calls = (uint64_t(1) << 61) - 6;
    ASSERT_EQ(0, CRYPTO_ccm128_set_iv(&ctx, nonce, 7, 32));
    EXPECT_EQ(0, CRYPTO_ccm128_encrypt(&ctx, buf, buf, 32));
    EXPECT_EQ(uint64_t(1) << 61, ctx.cipher_calls);

    memset(buf, 0x77, sizeof(buf));
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(0, CRYPTO_ccm128_set_iv(&ctx, nonce, 7, 0));
        EXPECT_EQ(-2, CRYPTO_ccm128_encrypt(&ctx, buf, buf, 0));
        ASSERT_EQ(0, CRYPTO_ccm128_set_iv(&ctx, nonce, 7, 32));
        EXPECT_EQ(-2, CRYPTO_ccm128_encrypt_bulk(&ctx, buf, buf, 32, g_stream_enc));
    }
    EXPECT_EQ(Bytes(32, 0x77), Bytes(buf, buf + 32));
    ASSERT_EQ(0, CRYPTO_ccm128_set_iv(&ctx, nonce, 7, 32));
    EXPECT_EQ(0, CRYPTO_ccm128_decrypt(&ctx, buf, buf, 32));

    CRYPTO_ccm128_init(&ctx, 16, 8, &k.ek, GetParam().enc);
    ASSERT_EQ(0, CRYPTO_ccm128_set_iv(&ctx, nonce, 7, 32));
    EXPECT_EQ(0, CRYPTO_ccm128_encrypt(&ctx, buf, buf, 32));
    EXPECT_EQ(6u, ctx.cipher_calls);
}

// A wrong tag, a changed ciphertext byte or associated-data byte, or a
// tag length other than M: the adapter refuses and the output is all zero.
TEST_P(Ccm, FailedDecryptionLeavesNoPlaintext)
{
    std::mt19937_64 rng(7);
    AesKey k(GetParam(), aes_test::random_bytes(rng, 16));
    CCM128_CONTEXT ctx;
    CRYPTO_ccm128_init(&ctx, 12, 3, &k.ek, GetParam().enc);
    Message m{aes_test::random_bytes(rng, 12), aes_test::random_bytes(rng, 20),
              aes_test::random_bytes(rng, 45), 12};
    const Bytes sealed = seal(ctx, m, false, false);

    struct Tamper {
        const char *what;
        size_t flip_sealed, flip_aad;
    } tampers[] = {{"tag", 50, SIZE_MAX}, {"ciphertext", 3, SIZE_MAX}, {"aad", SIZE_MAX, 0}};
    for (const auto &t : tampers) {
        SCOPED_TRACE(t.what);
        Message mm = m;
        Bytes s = sealed;
        if (t.flip_sealed != SIZE_MAX)
            s[t.flip_sealed] ^= 1;
        if (t.flip_aad != SIZE_MAX)
            mm.aad[t.flip_aad] ^= 0x80;
        for (int bulk = 0; bulk < 2; bulk++) {
            for (int in_place = 0; in_place < 2; in_place++) {
                Bytes out;
                EXPECT_EQ(0, open(ctx, mm, s, bulk, in_place, out));
                EXPECT_EQ(Bytes(m.pt.size(), 0), out);
            }
        }
    }
    // A truncated tag is refused even when its bytes are right.
    ASSERT_EQ(1, ccm_adapter_set_iv(&ctx, m.nonce.data(), 12, m.pt.size()));
    ccm_adapter_set_aad(&ctx, m.aad.data(), m.aad.size());
    Bytes out(m.pt.size());
    EXPECT_EQ(0, ccm_adapter_auth_decrypt(&ctx, nullptr, sealed.data(), out.data(), m.pt.size(),
                                          sealed.data() + m.pt.size(), 8));
    EXPECT_EQ(Bytes(m.pt.size(), 0), out);
}

// Inputs and outputs that end at an inaccessible page, for every tail length.
TEST_P(Ccm, GuardPage)
{
    std::mt19937_64 rng(11);
    const Bytes key = aes_test::random_bytes(rng, 16);
    AesKey k(GetParam(), key);
    for (size_t len = 0; len <= 80; len++) {
        SCOPED_TRACE(len);
        Message m{aes_test::random_bytes(rng, 13), aes_test::random_bytes(rng, len % 23),
                  aes_test::random_bytes(rng, len), 16};
        CCM128_CONTEXT ctx;
        CRYPTO_ccm128_init(&ctx, 16, 2, &k.ek, GetParam().enc);
        const Bytes want = seal(ctx, m, false, false);
        for (int bulk = 0; bulk < 2; bulk++) {
            GuardedBuffer in(len), out(len), aad(m.aad.size()), nonce(13), tag(16);
            std::copy(m.pt.begin(), m.pt.end(), in.data());
            std::copy(m.aad.begin(), m.aad.end(), aad.data());
            memcpy(nonce.data(), m.nonce.data(), 13);
            ASSERT_EQ(1, ccm_adapter_set_iv(&ctx, nonce.data(), 13, len));
            ccm_adapter_set_aad(&ctx, aad.data(), m.aad.size());
            ASSERT_EQ(1, ccm_adapter_auth_encrypt(&ctx, bulk ? g_stream_enc : nullptr, in.data(),
                                                  out.data(), len, tag.data(), 16));
            EXPECT_EQ(to_hex(want), to_hex(out.data(), len) + to_hex(tag.data(), 16));
            ASSERT_EQ(1, ccm_adapter_set_iv(&ctx, nonce.data(), 13, len));
            ccm_adapter_set_aad(&ctx, aad.data(), m.aad.size());
            EXPECT_EQ(1, ccm_adapter_auth_decrypt(&ctx, bulk ? g_stream_dec : nullptr, out.data(),
                                                  out.data(), len, tag.data(), 16));
            EXPECT_EQ(m.pt, Bytes(out.data(), out.data() + len));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AesSets, Ccm, ::testing::ValuesIn(aes_sets()), set_name);

} // namespace
