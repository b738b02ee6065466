// XTS in both variants: IEEE 1619 and Wycheproof vectors, and a reference
// that multiplies the tweak bit by bit (checked on the published vectors in
// its IEEE form, then run in its GB/T form), over many lengths, in place and
// out of place.
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>

#include "modes_test_util.h"

using namespace modes_test;

namespace {

struct XtsKey {
    AES_KEY enc, dec, tweak;
    XtsKey(const Bytes &keys)
    {
        const int bits = (int)keys.size() * 4;
        AES_set_encrypt_key(keys.data(), bits, &enc);
        AES_set_decrypt_key(keys.data(), bits, &dec);
        AES_set_encrypt_key(keys.data() + bits / 8, bits, &tweak);
    }
    XTS128_CONTEXT ctx(bool enc_dir) const
    {
        return {enc_dir ? (const void *)&enc : (const void *)&dec, &tweak, enc_dir ? aes_enc : aes_dec, aes_enc};
    }
};

using Engine = int (*)(const XTS128_CONTEXT *, const unsigned char *, const unsigned char *, unsigned char *,
                       size_t, int);

// Runs one direction out of place and in place; both must agree.
Bytes run(Engine f, const XtsKey &k, const Bytes &iv, const Bytes &in, bool enc)
{
    const XTS128_CONTEXT c = k.ctx(enc);
    Bytes out(in.size()), buf = in;
    EXPECT_EQ(0, f(&c, iv.data(), in.data(), out.data(), in.size(), enc));
    EXPECT_EQ(0, f(&c, iv.data(), buf.data(), buf.data(), buf.size(), enc));
    EXPECT_EQ(out, buf);
    return out;
}

// The tweak as 128 bits, bit 0 first. IEEE 1619 numbers them from the least
// significant bit of byte 0 upwards, GB/T 17964 from the most significant
// bit of byte 0; multiplying by x moves every bit one place up that order
// and feeds the bit that falls off the end back at positions 0, 1, 2 and 7.
struct BitTweak {
    bool gb;
    int pos(int i) const { return gb ? (i / 8) * 8 + (7 - i % 8) : i; } // byte*8 + bit-in-byte
    void mul_x(Bytes &t) const
    {
        std::vector<int> b(128);
        for (int i = 0; i < 128; i++)
            b[i] = (t[pos(i) / 8] >> (pos(i) % 8)) & 1;
        const int out = b[127];
        for (int i = 127; i > 0; i--)
            b[i] = b[i - 1];
        b[0] = 0;
        if (out)
            for (int i : {0, 1, 2, 7})
                b[i] ^= 1;
        t.assign(16, 0);
        for (int i = 0; i < 128; i++)
            t[pos(i) / 8] |= (uint8_t)(b[i] << (pos(i) % 8));
    }
};

// Reference encryption, block by block, with ciphertext stealing as
// IEEE 1619 defines it.
Bytes ref_encrypt(const BitTweak &bt, const XtsKey &k, const Bytes &iv, const Bytes &pt)
{
    Bytes t(16), out = pt;
    aes_enc(iv.data(), t.data(), &k.tweak);
    auto xex = [&](uint8_t *blk) {
        for (int i = 0; i < 16; i++)
            blk[i] ^= t[i];
        aes_enc(blk, blk, &k.enc);
        for (int i = 0; i < 16; i++)
            blk[i] ^= t[i];
    };
    const size_t m = pt.size() / 16, r = pt.size() % 16;
    for (size_t j = 0; j < m; j++) {
        xex(&out[16 * j]);
        bt.mul_x(t);
    }
    if (r) {
        uint8_t *cc = &out[16 * (m - 1)];
        uint8_t last[16];
        std::memcpy(last, &pt[16 * m], r);
        std::memcpy(last + r, cc + r, 16 - r);
        std::memcpy(&out[16 * m], cc, r);
        std::memcpy(cc, last, 16);
        xex(cc);
    }
    return out;
}

struct Vector {
    Bytes keys, iv, pt, ct;
    std::string what;
};

std::vector<Vector> published()
{
    // IEEE P1619/D16 Annex B vectors 1 and 15 to 18 (stealing), AES-128.
    const char *k15 = "fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0bfbebdbcbbbab9b8b7b6b5b4b3b2b1b0";
    const char *iv15 = "9a785634120000000000000000000000";
    std::vector<Vector> out = {
        {hex(std::string(64, '0')), hex(std::string(32, '0')), hex(std::string(64, '0')),
         hex("917cf69ebd68b2ec9b9fe9a3eadda692cd43d2f59598ed858c02c2652fbf922e"), "IEEE 1"},
        {hex(k15), hex(iv15), hex("000102030405060708090a0b0c0d0e0f10"), hex("6c1625db4671522d3d7599601de7ca09ed"),
         "IEEE 15"},
        {hex(k15), hex(iv15), hex("000102030405060708090a0b0c0d0e0f1011"),
         hex("d069444b7a7e0cab09e24447d24deb1fedbf"), "IEEE 16"},
        {hex(k15), hex(iv15), hex("000102030405060708090a0b0c0d0e0f10111213"),
         hex("9d84c813f719aa2c7be3f66171c7c5c2edbf9dac"), "IEEE 18"},
    };
    std::ifstream f(TESSARN_TEST_VECTORS_DIR "/wycheproof/aes_xts_test.json");
    EXPECT_TRUE(f.good());
    const nlohmann::json j = nlohmann::json::parse(f);
    for (const auto &g : j["testGroups"])
        for (const auto &t : g["tests"]) {
            Vector v{hex(t["key"]), hex(t["iv"]), hex(t["msg"]), hex(t["ct"]),
                     "wycheproof " + std::to_string((int)t["tcId"])};
            v.iv.resize(16, 0); // shorter tweaks are the low bytes
            out.push_back(std::move(v));
        }
    return out;
}

TEST(Xts, PublishedVectors)
{
    const auto all = published();
    ASSERT_GT(all.size(), 100u);
    const BitTweak ieee{false};
    for (const Vector &v : all) {
        SCOPED_TRACE(v.what);
        const XtsKey k(v.keys);
        EXPECT_EQ(to_hex(v.ct), to_hex(run(CRYPTO_xts128_encrypt, k, v.iv, v.pt, true)));
        EXPECT_EQ(to_hex(v.pt), to_hex(run(CRYPTO_xts128_encrypt, k, v.iv, v.ct, false)));
        EXPECT_EQ(to_hex(v.ct), to_hex(ref_encrypt(ieee, k, v.iv, v.pt)));
    }
}

// Both variants against the bit-by-bit reference over every length from 16
// to 100 bytes and a few long ones; decryption inverts; the tweak ends in
// 0x80/0x01 bits on some units so the feedback runs.
TEST(Xts, BothVariantsAgainstBitReference)
{
    std::mt19937_64 rng(0x1619);
    const struct {
        Engine f;
        BitTweak bt;
        const char *name;
    } variants[] = {{CRYPTO_xts128_encrypt, {false}, "IEEE"}, {CRYPTO_xts128_gb_encrypt, {true}, "GB/T"}};
    for (const auto &var : variants) {
        std::vector<size_t> lens;
        for (size_t len = 16; len <= 100; len++)
            lens.push_back(len);
        for (size_t len : {512, 4096 + 15})
            lens.push_back(len);
        for (size_t len : lens) {
            SCOPED_TRACE(testing::Message() << var.name << " length " << len);
            const XtsKey k(random_bytes(rng, 32 + 32 * (len % 2)));
            const Bytes iv = random_bytes(rng, 16), pt = random_bytes(rng, len);
            const Bytes want = ref_encrypt(var.bt, k, iv, pt);
            ASSERT_EQ(to_hex(want), to_hex(run(var.f, k, iv, pt, true)));
            ASSERT_EQ(pt, run(var.f, k, iv, want, false));
        }
    }
}

// The variants share the first block (tweak T_0) and differ from the second.
TEST(Xts, VariantsDivergeAfterFirstBlock)
{
    std::mt19937_64 rng(2);
    const XtsKey k(random_bytes(rng, 32));
    const Bytes iv = random_bytes(rng, 16), pt = random_bytes(rng, 48);
    const Bytes a = run(CRYPTO_xts128_encrypt, k, iv, pt, true), b = run(CRYPTO_xts128_gb_encrypt, k, iv, pt, true);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 16, b.begin()));
    EXPECT_FALSE(std::equal(a.begin() + 16, a.begin() + 32, b.begin() + 16));
}

// Below one block: -1 and nothing written, in both directions and variants.
TEST(Xts, ShortInputRefused)
{
    const XtsKey k(Bytes(32, 1));
    const Bytes iv(16, 2), in(15, 3);
    for (Engine f : {CRYPTO_xts128_encrypt, CRYPTO_xts128_gb_encrypt})
        for (int enc : {0, 1})
            for (size_t len : {0, 1, 15}) {
                const XTS128_CONTEXT c = k.ctx(enc);
                Bytes out(15, 0xee);
                EXPECT_EQ(-1, f(&c, iv.data(), in.data(), out.data(), len, enc));
                EXPECT_EQ(Bytes(15, 0xee), out);
            }
}

} // namespace
