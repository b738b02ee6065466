// Key wrap and key wrap with padding over every AES routine set: the RFC
// examples, Wycheproof, random inputs against independent libraries, the
// integrity checks (with the output wiped), refused lengths, in-place use
// and buffers at a guard page.
#include <gtest/gtest.h>

#include <gcrypt.h>
#include <nettle/aes.h>
#include <nettle/nist-keywrap.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "../mode_engine_test_util.h"
#include "guard_page.h"

using namespace mode_test;

namespace {

using WrapFn = size_t (*)(const void *, const unsigned char *, unsigned char *, const unsigned char *,
                          size_t, block128_f);

class KeyWrap : public AesSetTest {
protected:
    // Wraps out of place and in place (both must agree), returns the result.
    Bytes wrap(bool padded, const Bytes &key, const Bytes &in, const unsigned char *iv = nullptr)
    {
        AesKey k(GetParam(), key);
        const WrapFn f = padded ? CRYPTO_kwp128_wrap : CRYPTO_kw128_wrap;
        Bytes out(in.size() + 16, 0xee);
        const size_t n = f(&k.ek, iv, out.data(), in.data(), in.size(), GetParam().enc);
        out.resize(n);
        Bytes buf = in;
        buf.resize(in.size() + 16);
        EXPECT_EQ(n, f(&k.ek, iv, buf.data(), buf.data(), in.size(), GetParam().enc));
        buf.resize(n);
        EXPECT_EQ(out, buf) << "in place";
        return out;
    }

    // Unwraps out of place and in place; returns the result length (0 on
    // failure) and the bytes the output buffer holds over its first
    // in.size() - 8 bytes (or in.size() when shorter).
    size_t unwrap(bool padded, const Bytes &key, const Bytes &in, Bytes &out,
                  const unsigned char *iv = nullptr)
    {
        AesKey k(GetParam(), key);
        const WrapFn f = padded ? CRYPTO_kwp128_unwrap : CRYPTO_kw128_unwrap;
        const size_t span = in.size() >= 8 ? in.size() - 8 : in.size();
        out.assign(span, 0xee);
        const size_t n = f(&k.dk, iv, out.data(), in.data(), in.size(), GetParam().dec);
        Bytes buf = in;
        EXPECT_EQ(n, f(&k.dk, iv, buf.data(), buf.data(), in.size(), GetParam().dec));
        if (n != 0) {
            EXPECT_EQ(Bytes(out.begin(), out.begin() + n), Bytes(buf.begin(), buf.begin() + n)) << "in place";
        }
        return n;
    }

    void round_trip(bool padded, const Bytes &key, const Bytes &data, const Bytes &want,
                    const unsigned char *iv = nullptr)
    {
        EXPECT_EQ(to_hex(want), to_hex(wrap(padded, key, data, iv)));
        Bytes out;
        EXPECT_EQ(data.size(), unwrap(padded, key, want, out, iv));
        out.resize(data.size());
        EXPECT_EQ(to_hex(data), to_hex(out));
    }

    // A failed unwrap: 0; an input of acceptable length leaves nothing but
    // zeros in the output, a refused length leaves the output untouched.
    void refused_unwrap(bool padded, const Bytes &key, const Bytes &in, const unsigned char *iv = nullptr)
    {
        Bytes out;
        EXPECT_EQ(0u, unwrap(padded, key, in, out, iv));
        const bool length_ok = in.size() % 8 == 0 && in.size() >= (padded ? 16u : 24u);
        EXPECT_EQ(Bytes(out.size(), length_ok ? 0 : 0xee), out);
    }

    // Wycheproof: valid cases wrap and unwrap exactly; everything else (bad
    // sizes, modified integrity values or padding, single-semiblock inputs,
    // which key wrap does not take) is refused without leaving output behind.
    void wycheproof(bool padded, const char *path)
    {
        const auto cases = read_wycheproof(path);
        ASSERT_GE(cases.size(), 150u);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what());
            const Bytes key = c.bytes("key"), msg = c.bytes("msg"), ct = c.bytes("ct");
            if (c["result"] == "valid") {
                round_trip(padded, key, msg, ct);
                continue;
            }
            if (!ct.empty())
                refused_unwrap(padded, key, ct);
            if (!msg.empty() && (ct.empty() || (!padded && msg.size() < 16))) {
                EXPECT_EQ(0u, wrap(padded, key, msg).size());
            }
        }
    }
};

TEST_P(KeyWrap, RfcExamples)
{
    const Bytes kek = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const Bytes data = hex("00112233445566778899aabbccddeeff000102030405060708090a0b0c0d0e0f");
    auto K = [&](size_t n) { return Bytes(kek.begin(), kek.begin() + n); };
    auto D = [&](size_t n) { return Bytes(data.begin(), data.begin() + n); };
    // RFC 3394 section 4.
    round_trip(false, K(16), D(16), hex("1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5"));
    round_trip(false, K(24), D(16), hex("96778b25ae6ca435f92b5b97c050aed2468ab8a17ad84e5d"));
    round_trip(false, K(32), D(16), hex("64e8c3f9ce0f5ba263e9777905818a2a93c8191e7d6e8ae7"));
    round_trip(false, K(24), D(24), hex("031d33264e15d33268f24ec260743edce1c6c7ddee725a936ba814915c6762d2"));
    round_trip(false, K(32), D(24), hex("a8f9bc1612c68b3ff6e6f4fbe30e71e4769c8b80a32cb8958cd5d17d6b254da1"));
    round_trip(false, K(32), D(32),
               hex("28c9f404c4b810f4cbccb35cfb87f8263f5786e2d80ed326cbc7f0e71a99f43bfb988b9b7a02dd21"));
    // RFC 5649 section 6.
    const Bytes kek2 = hex("5840df6e29b02af1ab493b705bf16ea1ae8338f4dcc176a8");
    round_trip(true, kek2, hex("c37b7e6492584340bed12207808941155068f738"),
               hex("138bdeaa9b8fa7fc61f97742e72248ee5ae6ae5360d1ae6a5f54f373fa543b6a"));
    round_trip(true, kek2, hex("466f7250617369"), hex("afbeb0f07dfbf5419200f2ccb50bb24f"));
}


TEST_P(KeyWrap, WycheproofKw) { wycheproof(false, TESSARN_TEST_VECTORS_DIR "/wycheproof/aes_wrap_test.json"); }

TEST_P(KeyWrap, WycheproofKwp) { wycheproof(true, TESSARN_TEST_VECTORS_DIR "/wycheproof/aes_kwp_test.json"); }

// Random keys, lengths and initial values against Nettle (key wrap) and
// libgcrypt (key wrap with padding, default initial value).
TEST_P(KeyWrap, MatchesIndependentLibraries)
{
    ASSERT_NE(nullptr, gcry_check_version(nullptr));
    std::mt19937_64 rng(0x3394);
    for (int iter = 0; iter < 60; iter++) {
        const Bytes key = aes_test::random_bytes(rng, iter % 2 ? 32 : 16);
        const Bytes iv = aes_test::random_bytes(rng, 8);
        const Bytes data = aes_test::random_bytes(rng, 16 + 8 * (iter % 30));
        Bytes want(data.size() + 8);
        if (key.size() == 16) {
            aes128_ctx nk;
            aes128_set_encrypt_key(&nk, key.data());
            nist_keywrap16(&nk, (nettle_cipher_func *)aes128_encrypt, iv.data(), want.size(), want.data(), data.data());
        } else {
            aes256_ctx nk;
            aes256_set_encrypt_key(&nk, key.data());
            nist_keywrap16(&nk, (nettle_cipher_func *)aes256_encrypt, iv.data(), want.size(), want.data(), data.data());
        }
        SCOPED_TRACE(testing::Message() << "kw " << data.size());
        round_trip(false, key, data, want, iv.data());
    }
    for (size_t len = 1; len <= 70; len++) {
        const Bytes key = aes_test::random_bytes(rng, len % 2 ? 32 : 16);
        const Bytes data = aes_test::random_bytes(rng, len);
        gcry_cipher_hd_t h;
        ASSERT_EQ(0u, gcry_cipher_open(&h, key.size() == 16 ? GCRY_CIPHER_AES128 : GCRY_CIPHER_AES256,
                                       GCRY_CIPHER_MODE_AESWRAP, GCRY_CIPHER_EXTENDED));
        ASSERT_EQ(0u, gcry_cipher_setkey(h, key.data(), key.size()));
        Bytes want(((len + 7) & ~size_t(7)) + 8);
        ASSERT_EQ(0u, gcry_cipher_encrypt(h, want.data(), want.size(), data.data(), data.size()));
        gcry_cipher_close(h);
        SCOPED_TRACE(testing::Message() << "kwp " << len);
        round_trip(true, key, data, want);
    }
}

// Lengths outside each operation's range are refused before any byte is
// read or written (so small buffers stand in for the large lengths).
TEST_P(KeyWrap, RefusedLengths)
{
    const Bytes key(16, 0x42);
    AesKey k(GetParam(), key);
    struct Case {
        WrapFn f;
        const char *name;
        bool unwrap;
        std::vector<size_t> lens;
    } cases[] = {
        {CRYPTO_kw128_wrap, "kw wrap", false, {0, 8, 15, 17, 20, (size_t(1) << 31) + 8}},
        {CRYPTO_kw128_unwrap, "kw unwrap", true, {0, 8, 16, 23, 25, (size_t(1) << 31) + 16}},
        {CRYPTO_kwp128_wrap, "kwp wrap", false, {0, size_t(1) << 31, SIZE_MAX}},
        {CRYPTO_kwp128_unwrap, "kwp unwrap", true, {0, 8, 15, 17, 23, (size_t(1) << 31), (size_t(1) << 31) - 7}},
    };
    unsigned char in[64] = {0}, out[64];
    for (const auto &c : cases) {
        for (size_t len : c.lens) {
            memset(out, 0x5a, sizeof(out));
            EXPECT_EQ(0u, c.f(c.unwrap ? (const void *)&k.dk : &k.ek, nullptr, out, in, len,
                              c.unwrap ? GetParam().dec : GetParam().enc))
                << c.name << " " << len;
            EXPECT_EQ(Bytes(64, 0x5a), Bytes(out, out + 64)) << c.name << " " << len;
        }
    }
    // The shortest accepted inputs.
    EXPECT_EQ(24u, wrap(false, key, Bytes(16, 1)).size());
    EXPECT_EQ(16u, wrap(true, key, Bytes(1, 1)).size());
    EXPECT_EQ(16u, wrap(true, key, Bytes(8, 1)).size());
    EXPECT_EQ(24u, wrap(true, key, Bytes(9, 1)).size());
}

// Integrity failures wipe the output: a different initial value, and padded
// inputs whose length field or padding is wrong (built by wrapping chosen
// integrity blocks directly).
TEST_P(KeyWrap, IntegrityFailuresWipeOutput)
{
    std::mt19937_64 rng(99);
    const Bytes key = aes_test::random_bytes(rng, 16), data = aes_test::random_bytes(rng, 32);
    const unsigned char iv[8] = {1, 2, 3, 4, 5, 6, 7, 8}, iv2[8] = {1, 2, 3, 4, 5, 6, 7, 9};
    const Bytes w = wrap(false, key, data, iv);
    Bytes out;
    EXPECT_EQ(32u, unwrap(false, key, w, out, iv));
    refused_unwrap(false, key, w, iv2);
    refused_unwrap(false, key, w); // default initial value
    Bytes flipped = w;
    flipped[20] ^= 4;
    refused_unwrap(false, key, flipped, iv);

    // Padded: AIV || length over P bytes of data (P = 16 uses the multi-
    // block path, P = 8 the single block).
    AesKey k(GetParam(), key);
    auto forge = [&](uint32_t mli, const Bytes &p, const unsigned char *prefix) {
        unsigned char a[8] = {prefix[0], prefix[1], prefix[2], prefix[3], (unsigned char)(mli >> 24),
                              (unsigned char)(mli >> 16), (unsigned char)(mli >> 8), (unsigned char)mli};
        Bytes c(p.size() + 8);
        if (p.size() == 8) {
            memcpy(c.data(), a, 8);
            memcpy(c.data() + 8, p.data(), 8);
            GetParam().enc(c.data(), c.data(), &k.ek);
        } else {
            EXPECT_EQ(c.size(), CRYPTO_kw128_wrap(&k.ek, a, c.data(), p.data(), p.size(), GetParam().enc));
        }
        return c;
    };
    const unsigned char aiv[4] = {0xa6, 0x59, 0x59, 0xa6}, bad[4] = {0xa6, 0x59, 0x59, 0xa7};
    struct Case {
        const char *what;
        uint32_t mli;
        Bytes p;
        const unsigned char *prefix;
        size_t ok;
    } cases[] = {
        {"good, 13 of 16", 13, hex("0102030405060708090a0b0c0d000000"), aiv, 13},
        {"good, 5 of 8", 5, hex("0102030405000000"), aiv, 5},
        {"good, 16 of 16", 16, hex("0102030405060708090a0b0c0d0e0f10"), aiv, 16},
        {"wrong prefix", 13, hex("0102030405060708090a0b0c0d000000"), bad, 0},
        {"wrong prefix, one block", 5, hex("0102030405000000"), bad, 0},
        {"length 0", 0, hex("0000000000000000"), aiv, 0},
        {"length above P", 17, hex("0102030405060708090a0b0c0d0e0f10"), aiv, 0},
        {"length above P, one block", 9, hex("0102030405060708"), aiv, 0},
        {"length P - 8", 8, hex("01020304050607080000000000000000"), aiv, 0},
        {"non-zero padding", 13, hex("0102030405060708090a0b0c0d000100"), aiv, 0},
        {"non-zero padding, one block", 5, hex("0102030405000001"), aiv, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes in = forge(c.mli, c.p, c.prefix);
        if (c.ok) {
            EXPECT_EQ(c.ok, unwrap(true, key, in, out));
            EXPECT_EQ(c.p, out);
        } else {
            refused_unwrap(true, key, in);
        }
    }
}

// Inputs and outputs that end at an inaccessible page, and in-place use there.
TEST_P(KeyWrap, GuardPage)
{
    std::mt19937_64 rng(17);
    const Bytes key = aes_test::random_bytes(rng, 32);
    AesKey k(GetParam(), key);
    for (int padded = 0; padded < 2; padded++) {
        const WrapFn w = padded ? CRYPTO_kwp128_wrap : CRYPTO_kw128_wrap;
        const WrapFn u = padded ? CRYPTO_kwp128_unwrap : CRYPTO_kw128_unwrap;
        for (size_t len = padded ? 1 : 16; len <= 72; len += padded ? 1 : 8) {
            SCOPED_TRACE(testing::Message() << (padded ? "kwp " : "kw ") << len);
            const Bytes data = aes_test::random_bytes(rng, len);
            const Bytes want = wrap(padded, key, data);
            const size_t wl = want.size();
            GuardedBuffer in(len), out(wl), back(wl - 8), both(wl);
            memcpy(in.data(), data.data(), len);
            ASSERT_EQ(wl, w(&k.ek, nullptr, out.data(), in.data(), len, GetParam().enc));
            EXPECT_EQ(want, Bytes(out.data(), out.data() + wl));
            ASSERT_EQ(len, u(&k.dk, nullptr, back.data(), out.data(), wl, GetParam().dec));
            EXPECT_EQ(data, Bytes(back.data(), back.data() + len));
            memcpy(both.data(), data.data(), len);
            ASSERT_EQ(wl, w(&k.ek, nullptr, both.data(), both.data(), len, GetParam().enc));
            EXPECT_EQ(want, Bytes(both.data(), both.data() + wl));
            ASSERT_EQ(len, u(&k.dk, nullptr, both.data(), both.data(), wl, GetParam().dec));
            EXPECT_EQ(data, Bytes(both.data(), both.data() + len));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AesSets, KeyWrap, ::testing::ValuesIn(aes_sets()), set_name);

} // namespace
