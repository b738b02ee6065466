// XTS through every routine set and every forced processor variant:
// published vectors, an independent library on every length with and
// without ciphertext stealing, tweaks that carry across the halves, and
// buffers that end at an inaccessible page.
#include <gtest/gtest.h>

#include <nettle/aes.h>
#include <nettle/xts.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "aes_test_util.h"
#include "guard_page.h"
#include "mode_vectors.h"

using namespace aes_test;

namespace {

struct XtsVariant {
    const char *name;
    const TSRN_AES_IMPL *fixed; // null: the set tsrn_aes_select() gives
    const char *expect;         // its name when selected
    bool (*runnable)();
    std::function<void(TsrnCapScope &)> force;
};

void PrintTo(const XtsVariant &v, std::ostream *os) { *os << v.name; }

bool has_vaes() { return has_aesni() && tsrn_cap_vaes() && tsrn_cap_avx2(); }

std::vector<XtsVariant> xts_variants()
{
    return {
        {"aesni", nullptr, "aesni", has_aesni, [](TsrnCapScope &) {}},
        {"aesni_wide", nullptr, "aesni", has_vaes, [](TsrnCapScope &s) { s.clear(2, 16); }},
        {"aesni_wide_shift_fold", nullptr, "aesni", has_vaes, [](TsrnCapScope &s) { s.clear(3, 10); }},
        {"aesni_128", nullptr, "aesni", has_aesni, [](TsrnCapScope &s) { s.clear(3, 9); }},
        {"aesni_128_shift_fold", nullptr, "aesni", has_aesni, [](TsrnCapScope &s) { s.clear(3, 9); s.clear(1, 1); }},
        {"ssse3", nullptr, "ssse3", has_ssse3, [](TsrnCapScope &s) { s.clear(1, 25); }},
        {"vperm", &tsrn_aes_impl_vperm, "vperm", has_ssse3, [](TsrnCapScope &) {}},
        {"ct64", nullptr, "ct64", always, [](TsrnCapScope &s) { s.clear(1, 25); s.clear(1, 9); }},
        {"table", &tsrn_aes_impl_table, "table", always, [](TsrnCapScope &) {}},
    };
}

// One XTS key (data key then tweak key, bits each) prepared for a set.
struct XtsKeys {
    AES_KEY ek, dk, tk;
    XtsKeys(const TSRN_AES_IMPL &I, const uint8_t *keys, int bits)
    {
        EXPECT_EQ(0, I.bulk_set_encrypt_key(keys, bits, &ek));
        EXPECT_EQ(0, I.bulk_set_decrypt_key(keys, bits, &dk));
        EXPECT_EQ(0, I.bulk_set_encrypt_key(keys + bits / 8, bits, &tk));
    }
};

// The independent reference (128- and 256-bit keys).
Bytes nettle_xts(int bits, const Bytes &keys, const Bytes &iv, const Bytes &in, bool dec)
{
    Bytes out(in.size());
    if (bits == 128) {
        xts_aes128_key x;
        if (dec) {
            xts_aes128_set_decrypt_key(&x, keys.data());
            xts_aes128_decrypt_message(&x, iv.data(), in.size(), out.data(), in.data());
        } else {
            xts_aes128_set_encrypt_key(&x, keys.data());
            xts_aes128_encrypt_message(&x, iv.data(), in.size(), out.data(), in.data());
        }
    } else {
        xts_aes256_key x;
        if (dec) {
            xts_aes256_set_decrypt_key(&x, keys.data());
            xts_aes256_decrypt_message(&x, iv.data(), in.size(), out.data(), in.data());
        } else {
            xts_aes256_set_encrypt_key(&x, keys.data());
            xts_aes256_encrypt_message(&x, iv.data(), in.size(), out.data(), in.data());
        }
    }
    return out;
}

struct XtsVector {
    Bytes keys, iv, pt, ct;
    std::string what;
};

std::vector<XtsVector> ieee1619()
{
    std::vector<XtsVector> out;
    int n = 0;
    for (const auto &r : ieee1619::kAes128)
        out.push_back({hex(r.keys), hex(r.iv), hex(r.pt), hex(r.ct), "IEEE 1619 #" + std::to_string(++n)});
    return out;
}

std::string next_string(const std::string &s, size_t &pos, const char *field)
{
    const std::string tag = std::string("\"") + field + "\"";
    size_t p = s.find(tag, pos);
    if (p == std::string::npos)
        return {};
    p = s.find('"', s.find(':', p + tag.size()) + 1);
    const size_t e = s.find('"', p + 1);
    pos = e + 1;
    return s.substr(p + 1, e - p - 1);
}

// Wycheproof XTS: AES-128, -192 and -256, tweaks of 1 to 16 bytes (shorter
// tweaks are the low bytes of the 128-bit value).
std::vector<XtsVector> wycheproof()
{
    std::ifstream f(TESSARN_TEST_VECTORS_DIR "/wycheproof/aes_xts_test.json");
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string s = ss.str();
    std::vector<XtsVector> out;
    for (size_t pos = s.find("\"tcId\""); pos != std::string::npos; pos = s.find("\"tcId\"", pos)) {
        const size_t colon = s.find(':', pos);
        const std::string id = std::to_string(std::stoi(s.substr(colon + 1)));
        pos = colon;
        XtsVector v;
        v.keys = hex(next_string(s, pos, "key"));
        v.iv = hex(next_string(s, pos, "iv"));
        v.iv.resize(16, 0);
        v.pt = hex(next_string(s, pos, "msg"));
        v.ct = hex(next_string(s, pos, "ct"));
        v.what = "wycheproof tcId " + id;
        out.push_back(std::move(v));
    }
    return out;
}

class AesXts : public ::testing::TestWithParam<XtsVariant> {
protected:
    void SetUp() override
    {
        if (!GetParam().runnable())
            GTEST_SKIP() << "processor lacks the instructions";
        GetParam().force(scope_);
        impl_ = GetParam().fixed ? GetParam().fixed : tsrn_aes_select();
        ASSERT_STREQ(GetParam().expect, impl_->name);
    }

    // Encrypts and decrypts out of place and in place; returns the
    // ciphertext and checks the round trip.
    Bytes round_trip(const XtsKeys &k, const Bytes &iv, const Bytes &pt, const Bytes &want)
    {
        const TSRN_AES_IMPL &I = *impl_;
        const Bytes ivsave = iv;
        Bytes ct(pt.size()), back(pt.size());
        I.xts_enc(pt.data(), ct.data(), pt.size(), &k.ek, &k.tk, iv.data());
        EXPECT_EQ(to_hex(want), to_hex(ct));
        I.xts_dec(ct.data(), back.data(), ct.size(), &k.dk, &k.tk, iv.data());
        EXPECT_EQ(pt, back);
        Bytes buf = pt;
        I.xts_enc(buf.data(), buf.data(), buf.size(), &k.ek, &k.tk, iv.data());
        EXPECT_EQ(want, buf);
        I.xts_dec(buf.data(), buf.data(), buf.size(), &k.dk, &k.tk, iv.data());
        EXPECT_EQ(pt, buf);
        EXPECT_EQ(ivsave, iv);
        return ct;
    }

    TsrnCapScope scope_;
    const TSRN_AES_IMPL *impl_ = nullptr;
};

TEST_P(AesXts, PublishedVectors)
{
    auto all = ieee1619();
    auto wp = wycheproof();
    ASSERT_GE(wp.size(), 100u) << "Wycheproof XTS file missing or unreadable";
    all.insert(all.end(), wp.begin(), wp.end());
    for (const auto &v : all) {
        SCOPED_TRACE(v.what);
        const int bits = (int)v.keys.size() * 4;
        XtsKeys k(*impl_, v.keys.data(), bits);
        round_trip(k, v.iv, v.pt, v.ct);
    }
}

// Every length from one block to 49 blocks plus 15 bytes (all tails, the
// 8- and 16-block passes, stealing after each; the sets without those
// passes take every length up to 20 blocks and a sample above), and a few
// long ones, against the reference in both directions.
TEST_P(AesXts, EveryLengthAgainstNettle)
{
    std::mt19937_64 rng(0x715);
    const bool aesni = std::string(GetParam().expect) == "aesni";
    for (int bits : {128, 256}) {
        std::vector<size_t> lens;
        for (size_t len = 16; len <= 16 * 49 + 15; len++)
            if (aesni || len < 16 * 21 || len % 7 == 0)
                lens.push_back(len);
        for (size_t len : {1024, 4096 + 7, 16 * 1024 + 1})
            lens.push_back(len);
        for (size_t len : lens) {
            SCOPED_TRACE(testing::Message() << bits << " bits, length " << len);
            Bytes keys = random_bytes(rng, bits / 4), iv = random_bytes(rng, 16), pt = random_bytes(rng, len);
            XtsKeys k(*impl_, keys.data(), bits);
            const Bytes ct = round_trip(k, iv, pt, nettle_xts(bits, keys, iv, pt, false));
            ASSERT_FALSE(HasFailure());
            // Decryption of data the reference produced from other
            // plaintext: the held-back block and its tweak order matter.
            Bytes other = random_bytes(rng, len), got(len);
            const Bytes oct = nettle_xts(bits, keys, iv, other, false);
            impl_->xts_dec(oct.data(), got.data(), len, &k.dk, &k.tk, iv.data());
            ASSERT_EQ(other, got);
        }
    }
}

// First tweaks whose doubling carries across the 64-bit halves, out of the
// top (0x87 feedback), or both on every step; chosen by decrypting the wanted
// tweak under the tweak key.
TEST_P(AesXts, TweakCarries)
{
    std::mt19937_64 rng(0xc0ffee);
    const char *tweaks[] = {
        "00000000000000800000000000000000", // top bit of the low half
        "00000000000000000000000000000080", // top bit of the whole value
        "ffffffffffffffffffffffffffffffff",
        "0000000000000080000000000000ff80",
        "87000000000000000000000000000000",
    };
    for (int bits : {128, 256}) {
        for (const char *t0 : tweaks) {
            for (size_t len : {16 * 40 + 5, 16 * 33, 16 * 17 + 9}) {
                SCOPED_TRACE(testing::Message() << bits << " bits, T0 " << t0 << ", length " << len);
                Bytes keys = random_bytes(rng, bits / 4), pt = random_bytes(rng, len), iv(16);
                AES_KEY tdk;
                AES_set_decrypt_key(keys.data() + bits / 8, bits, &tdk);
                AES_decrypt_block(hex(t0).data(), iv.data(), &tdk);
                XtsKeys k(*impl_, keys.data(), bits);
                round_trip(k, iv, pt, nettle_xts(bits, keys, iv, pt, false));
                ASSERT_FALSE(HasFailure());
            }
        }
    }
}

// Input and output end exactly at an inaccessible page: nothing is read or
// written past length, in either direction, with or without stealing.
TEST_P(AesXts, GuardPages)
{
    std::mt19937_64 rng(31);
    Bytes keys = random_bytes(rng, 64), iv = random_bytes(rng, 16);
    for (int bits : {128, 256}) {
        XtsKeys k(*impl_, keys.data(), bits);
        for (size_t len : {16, 17, 31, 32, 127, 128, 129, 143, 255, 256, 257, 271, 511, 512, 527, 600}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, length " << len);
            GuardedBuffer in(len), out(len);
            Bytes pt = random_bytes(rng, len);
            std::memcpy(in.data(), pt.data(), len);
            impl_->xts_enc(in.data(), out.data(), len, &k.ek, &k.tk, iv.data());
            Bytes want = nettle_xts(bits, keys, iv, pt, false);
            ASSERT_EQ(0, std::memcmp(out.data(), want.data(), len));
            impl_->xts_dec(out.data(), in.data(), len, &k.dk, &k.tk, iv.data());
            impl_->xts_dec(out.data(), out.data(), len, &k.dk, &k.tk, iv.data());
            ASSERT_EQ(0, std::memcmp(in.data(), pt.data(), len));
            ASSERT_EQ(0, std::memcmp(out.data(), pt.data(), len));
        }
    }
}

// Long data units at odd addresses, against the portable set: lengths from
// one to over 256 blocks, whole and with stealing, where the sixteen-block
// passes run many times round their tweak ring; input and output misaligned
// apart, together and in place, both directions and all three key sizes.
TEST_P(AesXts, LongUnitsMisalignedAgainstPortable)
{
    std::mt19937_64 rng(0x5eed);
    const TSRN_AES_IMPL &P = tsrn_aes_impl_ct64;
    std::vector<size_t> lens = {16 * 64, 16 * 64 + 1, 4096, 4096 + 15, 16 * 257 + 9};
    for (size_t len = 16; len < 4096; len += 16 * 13 + 7)
        lens.push_back(len);
    struct Offsets {
        size_t in, out; // out == SIZE_MAX: in place
    };
    const Offsets offsets[] = {{1, 0}, {0, 3}, {7, 7}, {5, SIZE_MAX}, {0, SIZE_MAX}};
    for (int bits : {128, 192, 256}) {
        const Bytes keys = random_bytes(rng, bits / 4), iv = random_bytes(rng, 16);
        XtsKeys k(*impl_, keys.data(), bits), pk(P, keys.data(), bits);
        for (size_t len : lens) {
            const Bytes pt = random_bytes(rng, len);
            Bytes want(len), back(len);
            P.xts_enc(pt.data(), want.data(), len, &pk.ek, &pk.tk, iv.data());
            P.xts_dec(want.data(), back.data(), len, &pk.dk, &pk.tk, iv.data());
            ASSERT_EQ(pt, back) << "portable round trip, " << bits << " bits, length " << len;
            for (const Offsets &o : offsets) {
                SCOPED_TRACE(testing::Message() << bits << " bits, length " << len << ", offsets " << o.in << "/"
                                                << (o.out == SIZE_MAX ? std::string("in place")
                                                                      : std::to_string(o.out)));
                Bytes ibuf(len + 8), obuf(len + 8);
                uint8_t *src = ibuf.data() + o.in;
                uint8_t *dst = o.out == SIZE_MAX ? src : obuf.data() + o.out;
                std::memcpy(src, pt.data(), len);
                impl_->xts_enc(src, dst, len, &k.ek, &k.tk, iv.data());
                ASSERT_EQ(0, std::memcmp(dst, want.data(), len));
                std::memcpy(src, want.data(), len);
                impl_->xts_dec(src, dst, len, &k.dk, &k.tk, iv.data());
                ASSERT_EQ(0, std::memcmp(dst, pt.data(), len));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, AesXts, ::testing::ValuesIn(xts_variants()),
                         [](const testing::TestParamInfo<XtsVariant> &i) { return std::string(i.param.name); });

// Inputs shorter than one block are left alone.
TEST(AesXtsShort, BelowOneBlockWritesNothing)
{
    if (!tsrn_cap_aesni())
        GTEST_SKIP();
    AES_KEY ek, dk;
    uint8_t key[16] = {1}, iv[16] = {2}, in[16] = {3}, out[16];
    aesni_set_encrypt_key(key, 128, &ek);
    aesni_expand_decrypt_key(key, 128, &dk);
    for (uint64_t len : {0, 1, 15}) {
        std::memset(out, 0xa5, sizeof(out));
        aesni_xts_enc(in, out, len, &ek, &ek, iv);
        aesni_xts_dec(in, out, len, &dk, &ek, iv);
        for (uint8_t b : out)
            ASSERT_EQ(0xa5, b) << len;
    }
}

} // namespace
